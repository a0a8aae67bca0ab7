/*
 * Splits SQL text into tokens by per-dialect rules, and on top of that splits scripts into
 * statements, strips line comments and answers simple questions about a query's shape. makeRules
 * turns each Dialect into a ScanRules set of switches and lists, which scanRules builds once and
 * hands out by reference. Scanner walks the text with its position i: next() tries the readers in
 * a fixed order (blanks and comments, quoted text, numbers and words, parameters, punctuation) and
 * falls back to an operator. Besides the position, the only state carried from one token to the
 * next is whether the scanner is inside an executable comment. splitStatements, stripLineComments,
 * isCompoundQuery and tableOccurrences each drive a Scanner over the whole text, so a delimiter,
 * keyword or comment mark inside a string or quoted name is never taken for one.
 */
#include "SqlScanner.h"

#include <QStringView>
#include <initializer_list>

namespace lv::sql {

namespace {

// The characters PostgreSQL builds operators of.
bool isFreeOperatorChar(QChar c)
{
    // Only ASCII characters are listed, and neither '.' nor ':' is among them, so on PostgreSQL a
    // lone dot or colon falls through to the one-character case of readOperator.
    switch (c.unicode()) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '<':
    case '>':
    case '=':
    case '~':
    case '!':
    case '@':
    case '#':
    case '%':
    case '^':
    case '&':
    case '|':
    case '`':
    case '?':
        return true;
    default:
        return false;
    }
}

// A multi-character PostgreSQL operator may end in + or - only when it
// holds one of these (so that a*-1 is a * -1).
bool keepsTrailingSign(QChar c)
{
    // Checked on every character of a run but the last: when none of them is listed here,
    // readOperator drops the trailing signs, so x<-1 reads as x < -1, while @- stays one operator.
    switch (c.unicode()) {
    case '~':
    case '!':
    case '@':
    case '#':
    case '%':
    case '^':
    case '&':
    case '|':
    case '`':
    case '?':
        return true;
    default:
        return false;
    }
}

bool isAsciiDigit(QChar c)
{
    // Only ASCII digits, unlike QChar::isDigit, so a digit of another script never starts a
    // number.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Keeps the items in the order given, which matters for the operator lists below.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out << QString::fromLatin1(s);
    return out;
}

ScanRules makeRules(Dialect dialect)
{
    // Starts from whatever ScanRules holds by default; each case sets only what its dialect
    // changes.
    ScanRules r;
    const QStringList common = list({"<>", "<=", ">=", "!=", "||"});
    switch (dialect) {
    case Dialect::Generic:
        // Any of the servers a driver may stand for: every quoting form
        // counts, so that no delimiter inside one of them cuts a statement.
        r.bracketNames = true;
        r.bracketEscapes = true;
        r.backQuoteNames = true;
        r.dollarQuotes = true;
        r.unicodeEscapes = true;
        // Letters that a one-letter word may carry right before a quote to make a string, as in
        // N'x' or X'0F'; readWord matches them against the upper-cased letter.
        r.stringPrefixes = QStringLiteral("NXBE");
        // readOperator takes the first list entry the text starts with, so a longer operator must
        // stand before any shorter one it begins with: with "->" first, ->> would read as -> and
        // then >.
        r.operators =
            list({"->>", "<>", "<=", ">=", "!=", "||", "::", "->", "=>", "<<", ">>", "!<", "!>"});
        // The characters readParameter accepts as the first character of a parameter.
        r.parameterStarts = QStringLiteral("?:@$");
        break;
    case Dialect::Standard:
        r.unicodeEscapes = true;
        // 'a', a line break, then 'b' reads as one string token.
        r.stringJoin = StringJoin::AcrossLines;
        r.stringPrefixes = QStringLiteral("NXB");
        r.operators = common;
        r.parameterStarts = QStringLiteral("?:");
        break;
    case Dialect::PostgreSQL:
        // Every non-ASCII character counts as part of a name here, non-ASCII blanks included (see
        // isBlank).
        r.highCharsInNames = true;
        // Backslash escapes hold only in strings with the E prefix.
        r.escapeStrings = true;
        r.unicodeEscapes = true;
        r.dollarQuotes = true;
        r.nestedComments = true;
        // Operators are read as runs of operator characters instead of from the operators list,
        // which this case does not set.
        r.freeOperators = true;
        r.stringJoin = StringJoin::AcrossLines;
        r.stringPrefixes = QStringLiteral("EBXN");
        r.parameterStarts = QStringLiteral(":$");
        break;
    case Dialect::MySql:
        r.highCharsInNames = true;
        r.doubleQuoteNames = false;
        r.backQuoteNames = true;
        r.backslashEscapes = true;
        r.hashComments = true;
        // "--" starts a comment only with a blank or control character after it, so 5--1 is 5 -
        // -1.
        r.dashCommentNeedsBlank = true;
        r.executableComments = true;
        // _utf8mb4'x' and the like become one string token.
        r.charsetIntroducers = true;
        // 'a' 'b' reads as one string even on one line, and across comments between the parts.
        r.stringJoin = StringJoin::Adjacent;
        r.stringPrefixes = QStringLiteral("NXB");
        // "<=>" stands before "<=" for the first-match rule.
        r.operators =
            list({"<=>", "->>", ":=", "<<", ">>", "<=", ">=", "<>", "!=", "&&", "||", "->"});
        r.parameterStarts = QStringLiteral("?@");
        break;
    case Dialect::SQLite:
        r.highCharsInNames = true;
        r.bracketNames = true;
        r.backQuoteNames = true;
        r.stringPrefixes = QStringLiteral("X");
        r.operators = list({"->>", "==", "<<", ">>", "<>", "<=", ">=", "!=", "||", "->"});
        r.parameterStarts = QStringLiteral("?:@$");
        break;
    case Dialect::SqlServer:
        r.bracketNames = true;
        r.bracketEscapes = true;
        r.nestedComments = true;
        r.stringPrefixes = QStringLiteral("N");
        r.operators = list({"<>", "<=", ">=", "!=", "!<", "!>", "||", "::"});
        // '$', '#' and '@' may sit inside a name, and '#' may also start one, so #t is one word;
        // '@' is no word start, so @x reads as a parameter.
        r.wordChars = QStringLiteral("$#@");
        r.wordStarts = QStringLiteral("#");
        r.parameterStarts = QStringLiteral("?@");
        break;
    case Dialect::Access:
        r.doubleQuoteNames = false; // Jet reads "..." as text
        r.bracketNames = true;
        r.backQuoteNames = true;
        // #…# is read as a string token.
        r.hashDates = true;
        r.operators = common;
        r.parameterStarts = QStringLiteral("?");
        break;
    case Dialect::Oracle:
        // q'[…]' and nq'[…]' are read as strings.
        r.alternativeQuotes = true;
        r.stringPrefixes = QStringLiteral("N");
        r.operators = list({"<>", "<=", ">=", "!=", "^=", "~=", "||", ":=", "=>", "**"});
        // '$' and '#' may sit inside names but not start them.
        r.wordChars = QStringLiteral("$#");
        r.parameterStarts = QStringLiteral("?:");
        break;
    case Dialect::Firebird:
        r.alternativeQuotes = true;
        r.stringPrefixes = QStringLiteral("X");
        r.operators =
            list({"<>", "<=", ">=", "!=", "^=", "~=", "!<", "~<", "^<", "!>", "~>", "^>", "||"});
        r.parameterStarts = QStringLiteral("?:");
        break;
    case Dialect::Informix:
        // { … } is a comment, with no nesting.
        r.braceComments = true;
        r.operators = list({"<>", "<=", ">=", "!=", "==", "||", "::"});
        r.parameterStarts = QStringLiteral("?:");
        break;
    }
    return r;
}

} // namespace

const ScanRules &scanRules(Dialect dialect)
{
    // Built on the first call (a function-local static, initialised once even with several
    // threads) and indexed by the dialect's value, so the entries must stay in the order of
    // Dialect's enumerators.
    static const ScanRules rules[] = {
        makeRules(Dialect::Generic),  makeRules(Dialect::Standard), makeRules(Dialect::PostgreSQL),
        makeRules(Dialect::MySql),    makeRules(Dialect::SQLite),   makeRules(Dialect::SqlServer),
        makeRules(Dialect::Access),   makeRules(Dialect::Oracle),   makeRules(Dialect::Firebird),
        makeRules(Dialect::Informix),
    };
    return rules[int(dialect)];
}

bool Scanner::isWordChar(QChar c) const
{
    // Letters and digits of any script count, and where highCharsInNames is set, every non-ASCII
    // character does too.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || r.wordChars.contains(c) ||
           (r.highCharsInNames && c.unicode() > 0x7f);
}

bool Scanner::isWordStart(QChar c) const
{
    // A digit never starts a word, so 1abc is read by readNumber, which takes the letters into the
    // same token.
    return c.isLetter() || c == QLatin1Char('_') || r.wordStarts.contains(c) ||
           (r.highCharsInNames && c.unicode() > 0x7f);
}

bool Scanner::isBlank(QChar c) const
{
    // Where non-ASCII characters belong to names, a non-ASCII space is a word character and so
    // must not also be a blank.
    return c.isSpace() && !(r.highCharsInNames && c.unicode() > 0x7f);
}

bool Scanner::lineCommentAt(qsizetype k) const
{
    // '#' starts a comment only where hashComments is set; elsewhere readQuotedText may still take
    // it, as the opener of an Access date.
    const QChar c = at(k);
    if (c == QLatin1Char('#'))
        return r.hashComments;
    if (c != QLatin1Char('-') || at(k + 1) != QLatin1Char('-'))
        return false;
    if (!r.dashCommentNeedsBlank)
        return true;
    // MySQL: a blank or control character (or the end) must follow.
    const QChar after = at(k + 2);
    // "--" as the last two characters of the text is a comment too.
    return k + 2 >= s.size() || after.isSpace() || after.unicode() < 0x20 ||
           after.unicode() == 0x7f;
}

// Up to the closing `close`; a doubled one stands for itself.
void Scanner::readQuoted(Token &t, QChar close, bool backslash)
{
    // i stands on the opening quote; stepping past it first keeps an opening quote that equals the
    // closing one from ending the text at once.
    ++i;
    for (;;) {
        if (i >= s.size()) {
            // The token runs to the end of the text; i is clamped because a backslash as the last
            // character moves i past the end.
            t.unterminated = true;
            i = s.size();
            return;
        }
        const QChar c = s[i];
        if (backslash && c == QLatin1Char('\\')) {
            // A backslash takes the next character with it, so \' does not close the text.
            i += 2;
            continue;
        }
        ++i;
        if (c == close) {
            // A doubled closing quote is part of the text: 'it''s' is one token.
            if (at(i) == close) {
                ++i;
                continue;
            }
            return;
        }
    }
}

void Scanner::readString(Token &t, QChar quote, bool backslash)
{
    t.kind = TokenKind::String;
    readQuoted(t, quote, backslash);
    // An unterminated string already reaches the end, so nothing can follow it.
    if (!t.unterminated)
        joinContinuations(t, quote, backslash);
}

// Strings the server reads as one with the string just read.
void Scanner::joinContinuations(Token &t, QChar quote, bool backslash)
{
    // Looks ahead with k instead of i, so when nothing joins, the blanks and comments after the
    // string are left for the next tokens.
    if (r.stringJoin == StringJoin::None)
        return;
    qsizetype k = i;
    bool newline = false;
    for (;;) {
        const QChar c = at(k);
        if (k < s.size() && isBlank(c)) {
            // Only AcrossLines needs to know whether a line break was passed.
            newline = newline || c == QLatin1Char('\n') || c == QLatin1Char('\r');
            ++k;
        } else if (lineCommentAt(k)) {
            // The comment stops before its '\n', which the blank branch then reads, setting
            // newline: on PostgreSQL 'a' -- x, a line break, then 'b' joins.
            while (k < s.size() && s[k] != QLatin1Char('\n'))
                ++k;
        } else if (r.stringJoin == StringJoin::Adjacent && c == QLatin1Char('/') &&
                   at(k + 1) == QLatin1Char('*') && at(k + 2) != QLatin1Char('!')) {
            const qsizetype close = s.indexOf(QLatin1String("*/"), k + 2);
            if (close < 0)
                return;
            k = close + 2;
        } else {
            break;
        }
    }
    const QChar next = at(k);
    bool joins = false;
    // Standard and PostgreSQL join only single-quoted parts with at least one line break between
    // them; MySQL joins on the same line too, and joins a double-quoted part when double quotes
    // make strings there.
    if (r.stringJoin == StringJoin::AcrossLines)
        joins = newline && next == QLatin1Char('\'') && quote == QLatin1Char('\'');
    else
        joins = next == QLatin1Char('\'') || (next == QLatin1Char('"') && !r.doubleQuoteNames);
    if (!joins)
        return;
    // The token grows over the blanks and comments up to the next part.
    i = k;
    // PostgreSQL reads the continuation by the rules of the first part.
    const bool escapes = r.stringJoin == StringJoin::AcrossLines ? backslash : r.backslashEscapes;
    // readString calls joinContinuations again, so 'a' 'b' 'c' becomes one token.
    readString(t, next, escapes);
}

bool Scanner::readDollarQuote(Token &t)
{
    // $tag$ … $tag$, the tag empty or a name that does not start with a digit
    qsizetype k = i + 1;
    // The tag may hold letters and digits of any script and '_'.
    while (k < s.size() && (s[k].isLetterOrNumber() || s[k] == QLatin1Char('_')))
        ++k;
    // When no '$' closes the tag, or the tag starts with a digit, i is left unchanged and false is
    // returned, so $1 goes on to readParameter.
    if (at(k) != QLatin1Char('$') || (k > i + 1 && s[i + 1].isDigit()))
        return false;
    // The tag holds both dollar signs: "$fn$" for $fn$, "$$" for $$.
    const QString tag = s.mid(i, k - i + 1);
    // Searching from after the opening tag keeps $$ from matching its own second '$'.
    const qsizetype close = s.indexOf(tag, k + 1);
    t.kind = TokenKind::String;
    if (close < 0) {
        t.unterminated = true;
        i = s.size();
    } else {
        i = close + tag.size();
    }
    return true;
}

// q'[…]': the character after the quote opens, its partner (or itself)
// followed by a quote closes.
bool Scanner::readAlternativeQuote(Token &t)
{
    // i stands on the quote after q or nq, so i + 1 is the opening delimiter.
    const QChar open = at(i + 1);
    // A blank or the end of the text cannot open the quote; the token then stays the word read so
    // far.
    if (i + 1 >= s.size() || open.isSpace())
        return false;
    // Any character without a partner closes itself, as in q'!…!'.
    QChar close = open;
    switch (open.unicode()) {
    case '[':
        close = QLatin1Char(']');
        break;
    case '(':
        close = QLatin1Char(')');
        break;
    case '{':
        close = QLatin1Char('}');
        break;
    case '<':
        close = QLatin1Char('>');
        break;
    default:
        break;
    }
    t.kind = TokenKind::String;
    qsizetype k = i + 2;
    // The text ends at the first closing delimiter followed by a quote, so q'[it's]' is read
    // whole.
    while (k + 1 < s.size() && !(s[k] == close && s[k + 1] == QLatin1Char('\'')))
        ++k;
    if (k + 1 >= s.size()) {
        t.unterminated = true;
        i = s.size();
    } else {
        i = k + 2;
    }
    return true;
}

void Scanner::readBlockComment(Token &t)
{
    t.kind = TokenKind::BlockComment;
    int depth = 1;
    i += 2;
    while (i < s.size()) {
        if (r.nestedComments && s[i] == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            ++depth;
            i += 2;
        } else if (s[i] == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
            i += 2;
            if (--depth == 0)
                return;
        } else {
            ++i;
        }
    }
    // Reached only when the text ran out, with i at the end.
    t.unterminated = true;
}

void Scanner::readNumber()
{
    const QChar radix = at(i + 1).toLower();
    // The prefix counts only with a hex digit after it; a bare 0x is read as 0, and the trailing
    // loop below takes the x into the same token.
    if (s[i] == QLatin1Char('0') &&
        (radix == QLatin1Char('x') || radix == QLatin1Char('b') || radix == QLatin1Char('o')) &&
        isHexDigit(at(i + 2))) {
        i += 2;
        while (i < s.size() && (isHexDigit(s[i]) || s[i] == QLatin1Char('_')))
            ++i;
    } else {
        // '_' is taken only when a digit follows it, as in 1_000.
        auto digits = [this] {
            while (i < s.size() &&
                   (isAsciiDigit(s[i]) || (s[i] == QLatin1Char('_') && isAsciiDigit(at(i + 1)))))
                ++i;
        };
        digits();
        // A dot followed by another dot is no decimal point, so in 1..5 the 1 ends before the
        // dots.
        if (at(i) == QLatin1Char('.') && at(i + 1) != QLatin1Char('.')) {
            ++i;
            digits();
        }
        const QChar e = at(i);
        // An exponent counts only with a digit after the e or its sign: 1.5e-3 reads whole, while
        // in 1e the e is left to the trailing loop.
        if ((e == QLatin1Char('e') || e == QLatin1Char('E')) &&
            (isAsciiDigit(at(i + 1)) ||
             ((at(i + 1) == QLatin1Char('+') || at(i + 1) == QLatin1Char('-')) &&
              isAsciiDigit(at(i + 2))))) {
            // Steps over the e and its sign or first digit.
            i += 2;
            digits();
        }
    }
    // 1abc: a name on MySQL, junk elsewhere; one token either way, so that
    // nothing reads it as a number and a name after it.
    while (i < s.size() && isWordChar(s[i]))
        ++i;
}

void Scanner::readOperator(Token &t)
{
    t.kind = TokenKind::Operator;
    const QChar c = s[i];
    const QChar n = at(i + 1);
    if (r.freeOperators) {
        // ':' is no operator character, so "::" and ":=" are taken before the run rule.
        if (c == QLatin1Char(':') && (n == QLatin1Char(':') || n == QLatin1Char('='))) {
            i += 2;
            return;
        }
        if (isFreeOperatorChar(c)) {
            qsizetype end = i;
            while (end < s.size() && isFreeOperatorChar(s[end])) {
                // a comment starts inside the run: the operator ends before it
                if (end > i && ((s[end] == QLatin1Char('-') && at(end + 1) == QLatin1Char('-')) ||
                                (s[end] == QLatin1Char('/') && at(end + 1) == QLatin1Char('*'))))
                    break;
                ++end;
            }
            qsizetype length = end - i;
            // Trailing '+' and '-' are dropped unless an earlier character of the run is listed in
            // keepsTrailingSign: *- becomes *, so a*-1 is a * -1.
            if (length > 1 &&
                (s[i + length - 1] == QLatin1Char('+') || s[i + length - 1] == QLatin1Char('-'))) {
                bool keep = false;
                for (qsizetype k = i; k < i + length - 1 && !keep; ++k)
                    keep = keepsTrailingSign(s[k]);
                while (!keep && length > 1 &&
                       (s[i + length - 1] == QLatin1Char('+') ||
                        s[i + length - 1] == QLatin1Char('-')))
                    --length;
            }
            i += length;
            return;
        }
    } else {
        // The first entry the text starts with wins.
        for (const QString &op : r.operators)
            if (QStringView(s).mid(i).startsWith(op)) {
                i += op.size();
                return;
            }
    }
    // No listed operator matched: the token is one character.
    ++i;
    // Non-ASCII characters and characters that are neither punctuation nor symbols, such as
    // control characters, become Other.
    if (c.unicode() > 0x7f || (!c.isPunct() && !c.isSymbol()))
        t.kind = TokenKind::Other;
}

bool Scanner::readSpaceOrComment(Token &t)
{
    const QChar c = s[i];
    const QChar n = at(i + 1);
    // On PostgreSQL, MySQL and SQLite a non-ASCII space is no blank, so it reaches
    // readNumberOrWord as a word start instead.
    if (isBlank(c)) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        t.kind = TokenKind::Space;
        return true;
    }
    if (m_inExecutable && c == QLatin1Char('*') && n == QLatin1Char('/')) {
        m_inExecutable = false;
        i += 2;
        t.kind = TokenKind::ExecutableCommentEnd;
        return true;
    }
    if (lineCommentAt(i)) {
        // The comment stops before '\n', which stays for the next blank token.
        while (i < s.size() && s[i] != QLatin1Char('\n'))
            ++i;
        t.kind = TokenKind::LineComment;
        return true;
    }
    if (c == QLatin1Char('/') && n == QLatin1Char('*')) {
        const QChar bang = at(i + 2);
        if (r.executableComments && (bang == QLatin1Char('!') ||
                                     (bang == QLatin1Char('M') && at(i + 3) == QLatin1Char('!')))) {
            i += bang == QLatin1Char('!') ? 3 : 4;
            // the server version from which on the text counts (5 or 6 digits)
            for (int d = 0; d < 6 && isAsciiDigit(at(i)); ++d)
                ++i;
            m_inExecutable = true;
            t.kind = TokenKind::ExecutableCommentStart;
            return true;
        }
        readBlockComment(t);
        return true;
    }
    if (c == QLatin1Char('{') && r.braceComments) {
        // The first '}' closes the comment; an unclosed one runs to the end.
        const qsizetype close = s.indexOf(QLatin1Char('}'), i + 1);
        t.kind = TokenKind::BlockComment;
        t.unterminated = close < 0;
        i = close < 0 ? s.size() : close + 1;
        return true;
    }
    return false;
}

bool Scanner::readQuotedText(Token &t)
{
    const QChar c = s[i];
    // A single quote always opens a string.
    if (c == QLatin1Char('\'')) {
        readString(t, c, r.backslashEscapes);
        return true;
    }
    if (c == QLatin1Char('"')) {
        if (r.doubleQuoteNames) {
            t.kind = TokenKind::QuotedName;
            readQuoted(t, c, false);
        } else {
            readString(t, c, r.backslashEscapes);
        }
        return true;
    }
    if (c == QLatin1Char('[') && r.bracketNames) {
        t.kind = TokenKind::QuotedName;
        // With bracketEscapes, ]] inside brackets stands for ]; without it the first ] closes the
        // name.
        if (r.bracketEscapes) {
            readQuoted(t, QLatin1Char(']'), false);
        } else {
            const qsizetype close = s.indexOf(QLatin1Char(']'), i + 1);
            t.unterminated = close < 0;
            i = close < 0 ? s.size() : close + 1;
        }
        return true;
    }
    if (c == QLatin1Char('`') && r.backQuoteNames) {
        t.kind = TokenKind::QuotedName;
        readQuoted(t, c, false);
        return true;
    }
    // When the '$' opens no dollar quote, the other readers get it, so $1 becomes a parameter.
    if (c == QLatin1Char('$') && r.dollarQuotes && readDollarQuote(t))
        return true;
    if (c == QLatin1Char('#') && r.hashDates) {
        const qsizetype close = s.indexOf(QLatin1Char('#'), i + 1);
        t.kind = TokenKind::String;
        t.unterminated = close < 0;
        i = close < 0 ? s.size() : close + 1;
        return true;
    }
    return false;
}

bool Scanner::readNumberOrWord(Token &t)
{
    const QChar c = s[i];
    // .5 is a number; a dot before anything else is left to the operator reader.
    if (isAsciiDigit(c) || (c == QLatin1Char('.') && isAsciiDigit(at(i + 1)))) {
        readNumber();
        t.kind = TokenKind::Number;
        return true;
    }
    if (!isWordStart(c))
        return false;
    readWord(t);
    return true;
}

void Scanner::readWord(Token &t)
{
    const QChar c = s[i];
    const qsizetype start = i;
    while (i < s.size() && isWordChar(s[i]))
        ++i;
    t.kind = TokenKind::Word;
    const qsizetype length = i - start;
    const QChar after = at(i);
    const QChar first = c.toUpper();
    // A quote that may open a string right after the word.
    const bool quoteAfter =
        after == QLatin1Char('\'') || (after == QLatin1Char('"') && !r.doubleQuoteNames);
    // A one-letter word right before a single quote, whose upper case is in stringPrefixes, takes
    // the string into its token; on PostgreSQL E'a\'b' reads with backslash escapes.
    if (length == 1 && after == QLatin1Char('\'') && r.stringPrefixes.contains(first)) {
        // E'…', N'…', X'…', B'…'
        readString(t, after, r.backslashEscapes || (first == QLatin1Char('E') && r.escapeStrings));
    } else if (r.alternativeQuotes && after == QLatin1Char('\'') &&
               (first == QLatin1Char('Q') || (length == 2 && first == QLatin1Char('N') &&
                                              s[start + 1].toUpper() == QLatin1Char('Q')))) {
        // When no alternative quote can open, the token stays the word read so far and the quote
        // is read next as an ordinary string.
        if (!readAlternativeQuote(t) && length == 1)
            t.kind = TokenKind::Word;
    } else if (r.unicodeEscapes && length == 1 && first == QLatin1Char('U') &&
               after == QLatin1Char('&') &&
               (at(i + 1) == QLatin1Char('\'') || at(i + 1) == QLatin1Char('"'))) {
        // Steps onto the quote after '&': U&'…' becomes a string and U&"…" a quoted name, both
        // without backslash escapes.
        ++i;
        if (s[i] == QLatin1Char('\'')) {
            readString(t, s[i], false);
        } else {
            t.kind = TokenKind::QuotedName;
            readQuoted(t, s[i], false);
        }
    } else if (r.charsetIntroducers && quoteAfter && c == QLatin1Char('_') && length > 1) {
        // _utf8mb4'…'
        readString(t, after, r.backslashEscapes);
    }
}

bool Scanner::readParameter(Token &t)
{
    const QChar c = s[i];
    const QChar n = at(i + 1);
    if (!r.parameterStarts.contains(c))
        return false;
    const qsizetype start = i;
    // A bare ? or a numbered ?1.
    if (c == QLatin1Char('?')) {
        ++i;
        while (i < s.size() && isAsciiDigit(s[i]))
            ++i;
    } else if (c == QLatin1Char('@')) {
        // @@ starts a system variable; a quoted name such as @'name' may follow a single @ only.
        i += n == QLatin1Char('@') ? 2 : 1;
        const QChar q = at(i);
        if (i == start + 1 &&
            (q == QLatin1Char('\'') || q == QLatin1Char('"') || q == QLatin1Char('`'))) {
            // Backslash escapes apply inside quoted user variables, except in back-quoted ones.
            readQuoted(t, q, r.backslashEscapes && q != QLatin1Char('`')); // @'name'
        } else if (isWordStart(q)) {
            while (i < s.size() && isWordChar(s[i]))
                ++i;
        } else {
            // '@' or '@@' with no name after it is no parameter; i goes back so that the other
            // readers get it.
            i = start;
        }
    } else if (c == QLatin1Char(':') || c == QLatin1Char('$')) {
        // :id, :1 and $1 are parameters; i += 2 passes the sigil and the character just checked.
        // With "::", the second ':' is no word start, so readOperator gets it.
        if (isWordStart(n) || isAsciiDigit(n)) {
            i += 2;
            while (i < s.size() && isWordChar(s[i]))
                ++i;
        }
    }
    // Nothing was taken, so the next reader tries.
    if (i == start)
        return false;
    t.kind = TokenKind::Parameter;
    return true;
}

bool Scanner::readPunctuation(Token &t)
{
    // These four characters get kinds of their own, which splitStatements and tableOccurrences
    // rely on.
    switch (s[i].unicode()) {
    case '(':
        t.kind = TokenKind::LeftParen;
        break;
    case ')':
        t.kind = TokenKind::RightParen;
        break;
    case ',':
        t.kind = TokenKind::Comma;
        break;
    case ';':
        t.kind = TokenKind::Semicolon;
        break;
    default:
        return false;
    }
    ++i;
    return true;
}

Token Scanner::next()
{
    Token t;
    // At the end of the text the token is returned with only its offset set.
    t.offset = int(i);
    if (i >= s.size())
        return t;
    if (!readSpaceOrComment(t) && !readQuotedText(t) && !readNumberOrWord(t) && !readParameter(t) &&
        !readPunctuation(t))
        readOperator(t);
    // The length is how far the reader moved i.
    t.length = int(i) - t.offset;
    return t;
}

QVector<Token> scan(const QString &text, const ScanRules &rules)
{
    QVector<Token> out;
    Scanner scanner(text, rules);
    // Every reader moves i forward by at least one character, so the tokens, blanks and comments
    // included, cover the text end to end with no gaps.
    while (!scanner.atEnd())
        out.append(scanner.next());
    return out;
}

namespace {

// GO and "/" end a statement only on a line of their own.
bool lineDelimiter(const QString &delimiter)
{
    // "/" is the one line delimiter that is no word.
    if (delimiter == QLatin1String("/"))
        return true;
    // A delimiter made only of letters, digits and '_', such as GO, must fill a line; ";" or "$$"
    // are found anywhere on a line instead.
    for (QChar c : delimiter)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            return false;
    return !delimiter.isEmpty();
}

// SQLite's CREATE TRIGGER ... BEGIN ... END: a delimiter inside the body
// ends one of the body's statements, not the trigger. CASE ... END inside
// the body is an expression.
class TriggerBody {
public:
    // The statement's next token that is no blank and no comment.
    void feed(QStringView text, TokenKind kind)
    {
        const bool word = kind == TokenKind::Word;
        const auto is = [&](const char *w) {
            return word && text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
        };
        const bool afterDot = m_afterDot;
        // Set for the next call: a word right after "." is part of a qualified name, never a
        // keyword.
        m_afterDot = text == QLatin1String(".");
        switch (m_state) {
        case State::Start:
            // Only the first meaningful token decides; anything but CREATE takes the statement out
            // of trigger handling.
            m_state = is("CREATE") ? State::Create : State::None;
            break;
        case State::Create:
            // TEMP and TEMPORARY keep the state; any other token but TRIGGER ends it.
            if (!is("TEMP") && !is("TEMPORARY"))
                m_state = is("TRIGGER") ? State::Head : State::None;
            break;
        case State::Head:
            if (is("BEGIN") && !afterDot)
                m_state = State::Body;
            break;
        case State::Body:
            // In BEGIN SELECT CASE WHEN 1 THEN 2 END; END, the first END only brings m_cases back
            // to 0, the body stays open and the ';' inside it does not split; the second END
            // closes the body.
            if (is("CASE") && !afterDot)
                ++m_cases;
            else if (is("END") && !afterDot && m_cases > 0)
                --m_cases;
            else if (is("END") && !afterDot)
                m_state = State::None;
            break;
        // None lasts until flush starts a new TriggerBody.
        case State::None:
            break;
        }
    }
    bool inBody() const { return m_state == State::Body; }

private:
    enum class State { Start, Create, Head, Body, None };
    State m_state = State::Start;
    int m_cases = 0;
    bool m_afterDot = false;
};

} // namespace

QStringList splitStatements(const QString &text, const QString &delimiter, Dialect dialect)
{
    QStringList out;
    // With no delimiter the whole trimmed text is one statement, and blank text gives an empty
    // list.
    if (delimiter.isEmpty()) {
        if (!text.trimmed().isEmpty())
            out << text.trimmed();
        return out;
    }
    const bool byLine = lineDelimiter(delimiter);
    const QStringView view(text);
    // Comments before a statement's first token are left out of it, while comments inside a
    // statement are kept.
    int start = -1; // the statement's first token that is no blank and no comment
    const bool triggers = dialect == Dialect::SQLite;
    TriggerBody trigger;
    auto flush = [&](int end) {
        // Statements that trim to nothing are dropped, so ";;" adds nothing; the trigger state
        // starts afresh for each statement.
        if (start >= 0 && end > start) {
            const QString statement = text.mid(start, end - start).trimmed();
            if (!statement.isEmpty())
                out << statement;
        }
        start = -1;
        trigger = TriggerBody();
    };
    // At the start of a line: delimiter lines there end the statement.
    auto delimiterLines = [&](int pos) {
        for (;;) {
            int end = int(text.indexOf(QLatin1Char('\n'), pos));
            if (end < 0)
                end = int(text.size());
            if (pos >= text.size() ||
                view.mid(pos, end - pos).trimmed().compare(delimiter, Qt::CaseInsensitive) != 0)
                return pos;
            flush(pos);
            // Moves past the '\n', unless this was the last line.
            pos = end < text.size() ? end + 1 : end;
        }
    };
    Scanner scanner(text, scanRules(dialect));
    // A delimiter line may open the text, with no blank token before it.
    if (byLine)
        scanner.seek(delimiterLines(0));
    while (!scanner.atEnd()) {
        const Token t = scanner.next();
        if (t.kind == TokenKind::Space) {
            if (byLine) {
                // Only a blank token holding a line break reaches a new line; the line starts
                // after its last '\n'.
                const qsizetype nl = view.mid(t.offset, t.length).lastIndexOf(QLatin1Char('\n'));
                if (nl >= 0) {
                    const int lineStart = t.offset + int(nl) + 1;
                    const int resume = delimiterLines(lineStart);
                    // The scanner jumps only when delimiter lines were taken; otherwise it goes on
                    // from where it stands.
                    if (resume != lineStart)
                        scanner.seek(resume);
                }
            }
            continue;
        }
        // Comments never start a statement and never hold a delimiter.
        if (t.isComment())
            continue;
        // Quoted tokens are not fed, so a string 'END' does not close a trigger body.
        if (triggers && !t.isQuoted())
            trigger.feed(view.mid(t.offset, t.length), t.kind);
        if (!byLine && !t.isQuoted() && !trigger.inBody()) {
            // END$$ with the delimiter $$: it may stand inside a word
            int found = -1;
            // The delimiter is looked for at each offset of the token, and a match may run on into
            // the following text: with delimiter $$ on Oracle, END$$ is a single word.
            for (int p = t.offset; p < t.end() && found < 0; ++p)
                if (view.mid(p).startsWith(delimiter))
                    found = p;
            if (found >= 0) {
                // Text before the delimiter within the same token starts a statement when none has
                // started, so END$$ alone gives the statement END.
                if (start < 0 && found > t.offset)
                    start = t.offset;
                flush(found);
                // Whatever follows the delimiter is scanned again as new tokens.
                scanner.seek(found + int(delimiter.size()));
                continue;
            }
        }
        if (start < 0)
            start = t.offset;
    }
    // Text after the last delimiter is a statement too, so SELECT 1 with no ';' gives one.
    flush(int(text.size()));
    return out;
}

bool isSingleStatement(const QString &text, Dialect dialect)
{
    // SELECT 1 and SELECT 1; are single statements; blank or comment-only text gives none, and so
    // false.
    return splitStatements(text, QStringLiteral(";"), dialect).size() == 1;
}

QString stripLineComments(const QString &text, Dialect dialect)
{
    QString out;
    out.reserve(text.size());
    int copied = 0;
    int quotedEnd = -1; // where the last string or quoted name ended
    Scanner scanner(text, scanRules(dialect));
    while (!scanner.atEnd()) {
        const Token t = scanner.next();
        if (t.isQuoted())
            quotedEnd = t.end();
        // Only "--" comments are taken out; '#' comments stay.
        if (t.kind != TokenKind::LineComment || text.at(t.offset) != QLatin1Char('-'))
            continue;
        // With no '\n' before the comment, lastIndexOf returns -1, and the +1 makes the line start
        // 0.
        const int lineStart = t.offset == 0 ? 0 : int(text.lastIndexOf(u'\n', t.offset - 1)) + 1;
        int cut = t.offset;
        // A comment alone on its line takes its indentation with it; the line break stays, leaving
        // an empty line.
        if (QStringView(text).mid(lineStart, t.offset - lineStart).trimmed().isEmpty())
            cut = lineStart;
        else if (quotedEnd > lineStart)
            continue; // quoted text on the line: it stays whole
        int end = t.end();
        // The comment token runs up to '\n', so on CRLF text it holds the '\r', which is left in
        // place.
        if (text.at(end - 1) == QLatin1Char('\r'))
            --end; // the line keeps its break
        // Copies the text from the previous cut up to this one.
        out += QStringView(text).mid(copied, cut - copied);
        copied = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

namespace {

// The tokens of `text` that are neither blanks nor comments.
QVector<Token> meaningfulTokens(const QString &text, Dialect dialect)
{
    // The markers of executable comments are dropped while their inside stays, so its words count
    // as code.
    QVector<Token> out;
    Scanner scanner(text, scanRules(dialect));
    while (!scanner.atEnd()) {
        const Token t = scanner.next();
        if (t.kind != TokenKind::Space && !t.isComment() &&
            t.kind != TokenKind::ExecutableCommentStart &&
            t.kind != TokenKind::ExecutableCommentEnd)
            out << t;
    }
    return out;
}

bool isWord(const QString &text, const Token &t, std::initializer_list<const char *> words)
{
    // Only Word tokens match, so a quoted "FROM" is a name, never a keyword.
    if (t.kind != TokenKind::Word)
        return false;
    const QStringView word = QStringView(text).mid(t.offset, t.length);
    for (const char *w : words)
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A name as the server reads it: quotes taken off, a doubled closing quote
// made single. A name in another form (U&"…") stays as written.
QString nameOf(const QString &text, const Token &t)
{
    const QStringView v = QStringView(text).mid(t.offset, t.length);
    // Unterminated names and names too short to hold two quotes come back as written.
    if (t.kind != TokenKind::QuotedName || t.unterminated || v.size() < 2)
        return v.toString();
    const QChar open = v.front();
    // U&"…" starts with U, so it stays as written.
    if (open != u'"' && open != u'`' && open != u'[')
        return v.toString();
    const QChar close = open == u'[' ? QChar(u']') : open;
    QString inner = v.mid(1, v.size() - 2).toString();
    // "a""b" gives a"b, and [a]]b] gives a]b.
    inner.replace(QString(2, close), QString(close));
    return inner;
}

bool isDot(const QString &text, const Token &t)
{
    // On every dialect '.' is read by the one-character case of readOperator, since no operator
    // list entry starts with it and it is no operator character on PostgreSQL.
    return t.kind == TokenKind::Operator && t.length == 1 && text.at(t.offset) == u'.';
}

// The table named at tokens[at] (after FROM, JOIN or a comma of a FROM
// list): the last part of a qualified name; empty for a derived table or a
// function.
QString tableAt(const QString &text, const QVector<Token> &tokens, qsizetype at)
{
    // LATERAL and ONLY before the name are passed over.
    while (at < tokens.size() && isWord(text, tokens[at], {"LATERAL", "ONLY"}))
        ++at;
    QString name;
    while (at < tokens.size() &&
           (tokens[at].kind == TokenKind::Word || tokens[at].kind == TokenKind::QuotedName)) {
        name = nameOf(text, tokens[at++]);
        // A dot continues the name only when a token follows it; the last part wins, so s.t and
        // db.s.t both give t.
        if (at + 1 < tokens.size() && isDot(text, tokens[at]))
            ++at;
        else
            break;
    }
    // '(' right after the name means a function; '(' in place of a name means a derived table:
    // both give an empty result.
    if (at < tokens.size() && tokens[at].kind == TokenKind::LeftParen)
        return {}; // a function of rows
    return name;
}

} // namespace

bool isCompoundQuery(const QString &text, Dialect dialect)
{
    // Any such word outside quotes counts, in subqueries too.
    for (const Token &t : meaningfulTokens(text, dialect))
        if (isWord(text, t, {"UNION", "INTERSECT", "EXCEPT"}) ||
            (dialect == Dialect::Oracle && isWord(text, t, {"MINUS"})))
            return true;
    return false;
}

int tableOccurrences(const QString &text, const QString &table, Dialect dialect)
{
    const QVector<Token> tokens = meaningfulTokens(text, dialect);
    // Per depth of parentheses: whether a FROM list is being read there, where
    // a comma starts another table.
    QVector<bool> inFrom(1, false);
    int count = 0;
    auto countAt = [&](qsizetype at) {
        if (tableAt(text, tokens, at).compare(table, Qt::CaseInsensitive) == 0)
            ++count;
    };
    // In SELECT * FROM a, b JOIN a ON x = y WHERE z IN (SELECT y FROM a), the table a is counted
    // at FROM, at JOIN and in the subquery, giving 3; the comma after FROM a checks b.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (t.kind == TokenKind::LeftParen) {
            // A parenthesis opens a new depth, where no FROM list has started yet.
            inFrom << false;
        } else if (t.kind == TokenKind::RightParen) {
            // The bottom depth is never removed, so a stray ')' cannot empty the stack.
            if (inFrom.size() > 1)
                inFrom.removeLast();
        } else if (t.kind == TokenKind::Semicolon) {
            // Each statement starts again at depth 0 with no FROM list.
            inFrom = QVector<bool>(1, false);
        } else if (t.kind == TokenKind::Comma) {
            // A comma counts only inside a FROM list at this depth, so in SELECT a, b the commas
            // do nothing.
            if (inFrom.last())
                countAt(i + 1);
        } else if (isWord(text, t, {"FROM", "JOIN", "STRAIGHT_JOIN"})) {
            // JOIN keeps the list open, so a later comma still introduces a table.
            inFrom.last() = true;
            countAt(i + 1);
        } else if (isWord(text, t,
                          {"WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "OFFSET", "FETCH",
                           "WINDOW", "UNION", "INTERSECT", "EXCEPT", "MINUS", "FOR", "RETURNING",
                           "INTO", "PLAN", "ROWS", "SELECT"})) {
            // Any of these words ends the FROM list at this depth; ON does not, so a comma after a
            // join condition still introduces a table.
            inFrom.last() = false;
        }
    }
    return count;
}

} // namespace lv::sql
