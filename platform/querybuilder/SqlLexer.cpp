#include "SqlLexer.h"

namespace lv::qb {

bool Token::is(const char *word) const
{
    return kind == TokenKind::Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

class Lexer {
public:
    Lexer(const QString &text, const LexerRules &rules) : s(text), r(rules) {}

    QVector<Token> run()
    {
        QVector<Token> out;
        bool space = false;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c.isSpace()) {
                ++i;
                space = true;
                continue;
            }
            Token t;
            t.offset = int(i);
            t.spaceBefore = space;
            space = false;
            lexOne(t);
            t.text = s.mid(t.offset, i - t.offset);
            if (t.kind == TokenKind::Comment)
                space = true;
            out.append(t);
        }
        Token end;
        end.offset = int(s.size());
        end.spaceBefore = space;
        out.append(end);
        return out;
    }

private:
    QChar at(qsizetype k) const { return k < s.size() ? s[k] : QChar(); }

    [[noreturn]] void fail(const char *what, qsizetype where) const
    {
        throw SqlLexError(QString::fromLatin1(what), int(where));
    }

    // Reads up to the closing `close`, a doubled one standing for itself.
    void quoted(QChar close, bool backslash, const char *what)
    {
        const qsizetype start = i;
        ++i;
        for (;;) {
            if (i >= s.size())
                fail(what, start);
            const QChar c = s[i];
            if (backslash && c == QLatin1Char('\\')) {
                i += 2;
                continue;
            }
            ++i;
            if (c == close) {
                if (at(i) == close) {
                    ++i;
                    continue;
                }
                return;
            }
        }
    }

    bool dollarQuote()
    {
        // $tag$ ... $tag$ where tag is empty or a word
        qsizetype k = i + 1;
        while (k < s.size() && isWordChar(s[k]) && s[k] != QLatin1Char('$'))
            ++k;
        if (at(k) != QLatin1Char('$') || (k > i + 1 && s[i + 1].isDigit()))
            return false;
        const QString tag = s.mid(i, k - i + 1);
        const qsizetype close = s.indexOf(tag, k + 1);
        if (close < 0)
            fail("The quoted text is not closed", i);
        i = close + tag.size();
        return true;
    }

    void lexOne(Token &t)
    {
        const QChar c = s[i];
        const QChar n = at(i + 1);
        if (c == QLatin1Char('-') && n == QLatin1Char('-')) {
            while (i < s.size() && s[i] != QLatin1Char('\n'))
                ++i;
            t.kind = TokenKind::Comment;
            return;
        }
        if (c == QLatin1Char('#') && r.hashComments) {
            while (i < s.size() && s[i] != QLatin1Char('\n'))
                ++i;
            t.kind = TokenKind::Comment;
            return;
        }
        if (c == QLatin1Char('/') && n == QLatin1Char('*')) {
            const qsizetype close = s.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0)
                fail("The comment is not closed", i);
            i = close + 2;
            t.kind = TokenKind::Comment;
            return;
        }
        if (c == QLatin1Char('\'')) {
            quoted(QLatin1Char('\''), r.backslashEscapes, "The string is not closed");
            t.kind = TokenKind::String;
            return;
        }
        // E'...' (escapes), N'...' (national), X'...' (binary)
        if ((c == QLatin1Char('E') || c == QLatin1Char('e') || c == QLatin1Char('N') ||
             c == QLatin1Char('n') || c == QLatin1Char('X') || c == QLatin1Char('x')) &&
            n == QLatin1Char('\'')) {
            ++i;
            const bool escapes = c.toUpper() == QLatin1Char('E') || r.backslashEscapes;
            quoted(QLatin1Char('\''), escapes, "The string is not closed");
            t.kind = TokenKind::String;
            return;
        }
        if (c == QLatin1Char('"')) {
            if (r.doubleQuoteNames) {
                quoted(QLatin1Char('"'), false, "The quoted name is not closed");
                t.kind = TokenKind::QuotedName;
            } else {
                quoted(QLatin1Char('"'), r.backslashEscapes, "The string is not closed");
                t.kind = TokenKind::String;
            }
            return;
        }
        if (c == QLatin1Char('[') && r.bracketNames) {
            quoted(QLatin1Char(']'), false, "The quoted name is not closed");
            t.kind = TokenKind::QuotedName;
            return;
        }
        if (c == QLatin1Char('`') && r.backQuoteNames) {
            quoted(QLatin1Char('`'), false, "The quoted name is not closed");
            t.kind = TokenKind::QuotedName;
            return;
        }
        if (c == QLatin1Char('$') && r.dollarQuotes && dollarQuote()) {
            t.kind = TokenKind::String;
            return;
        }
        if (c.isDigit() || (c == QLatin1Char('.') && n.isDigit())) {
            lexNumber();
            t.kind = TokenKind::Number;
            return;
        }
        if (isWordStart(c)) {
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            t.kind = TokenKind::Word;
            return;
        }
        if (c == QLatin1Char('?')) {
            ++i;
            t.kind = TokenKind::Parameter;
            return;
        }
        if ((c == QLatin1Char(':') || c == QLatin1Char('@')) && isWordStart(n)) {
            i += 2;
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            t.kind = TokenKind::Parameter;
            return;
        }
        if (c == QLatin1Char('@') && n == QLatin1Char('@') && isWordStart(at(i + 2))) {
            i += 3;
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            t.kind = TokenKind::Parameter;
            return;
        }
        ++i;
        switch (c.unicode()) {
        case '(':
            t.kind = TokenKind::LeftParen;
            return;
        case ')':
            t.kind = TokenKind::RightParen;
            return;
        case ',':
            t.kind = TokenKind::Comma;
            return;
        case ';':
            t.kind = TokenKind::Semicolon;
            return;
        default:
            break;
        }
        t.kind = TokenKind::Operator;
        static const char *const pairs[] = {"<>", "<=", ">=", "!=", "||", "::", "!<",
                                            "!>", "<<", ">>", "->", "=>", "~*", "!~"};
        for (const char *p : pairs)
            if (c == QLatin1Char(p[0]) && n == QLatin1Char(p[1])) {
                ++i;
                // "->>" of JSON paths
                if (p[0] == '-' && at(i) == QLatin1Char('>'))
                    ++i;
                return;
            }
    }

    void lexNumber()
    {
        if (s[i] == QLatin1Char('0') &&
            (at(i + 1) == QLatin1Char('x') || at(i + 1) == QLatin1Char('X')) &&
            isxdigit(at(i + 2).toLatin1())) {
            i += 2;
            while (i < s.size() && isxdigit(s[i].toLatin1()))
                ++i;
            return;
        }
        while (i < s.size() && s[i].isDigit())
            ++i;
        if (at(i) == QLatin1Char('.') && at(i + 1) != QLatin1Char('.')) {
            ++i;
            while (i < s.size() && s[i].isDigit())
                ++i;
        }
        if ((at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) &&
            (at(i + 1).isDigit() ||
             ((at(i + 1) == QLatin1Char('+') || at(i + 1) == QLatin1Char('-')) &&
              at(i + 2).isDigit()))) {
            i += 2;
            while (i < s.size() && s[i].isDigit())
                ++i;
        }
    }

    const QString &s;
    const LexerRules &r;
    qsizetype i = 0;
};

} // namespace

QVector<Token> tokenize(const QString &text, const LexerRules &rules)
{
    return Lexer(text, rules).run();
}

} // namespace lv::qb
