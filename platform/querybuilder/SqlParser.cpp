/*
 * Turns the text of a SELECT statement into the query builder's model: a QueryExpr of union parts,
 * each a SubQuery with sources, join links, column rows that hold criteria, grouping and sorting,
 * and any WHERE or HAVING text left over. A Parser lexes the text once and drops comments, bounds
 * parenthesis nesting and records each parenthesis's partner, then descends in a fixed order:
 * union terms, the head's row limits, select list, FROM and joins, WHERE, GROUP BY, HAVING, ORDER
 * BY and the tail's row limits. scanEnd first finds where each item ends, and the sub-parsers then
 * consume tokens up to that point. Conditions become AND/OR trees of text atoms, which are split
 * into "expression criterion" pairs and placed on rows. Sub-queries inside expressions are parsed
 * where they stand, written in a canonical layout and stored with their tokens in a SubQueryCache,
 * so that their text is not read again.
 */
#include "SqlParser.h"

#include "SqlParser_p.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace lv::qb {

QString SqlParseError::text() const
{
    // An empty token text means the failure was at the End token, whose text is empty. Otherwise
    // the offset is shown one-based, so offset 0 prints as position 1.
    if (m_token.isEmpty())
        return QStringLiteral("%1 at the end of the text").arg(m_message);
    return QStringLiteral("%1: \"%2\" at position %3").arg(m_message, m_token).arg(m_offset + 1);
}

namespace detail {

bool isWordIn(const Token &t, std::initializer_list<const char *> words)
{
    // Only unquoted words match, so a quoted "AND" never counts as a keyword. Token::is does the
    // case-blind comparison.
    if (t.kind != TokenKind::Word)
        return false;
    for (const char *w : words)
        if (t.is(w))
            return true;
    return false;
}

// Words after which "(" opens a list or a group rather than an argument
// list, and after which "-" is a sign.
bool isOperatorWord(const Token &t)
{
    // renderTokens, checkExpression and bindsToExpression also use this list to tell a function
    // name before "(" from a keyword before a group.
    return isWordIn(t, {"AND",  "OR",        "NOT",    "IN",      "EXISTS",   "ANY",    "ALL",
                        "SOME", "WHEN",      "THEN",   "ELSE",    "CASE",     "AS",     "ON",
                        "IS",   "LIKE",      "ILIKE",  "BETWEEN", "SELECT",   "FROM",   "WHERE",
                        "BY",   "HAVING",    "UNION",  "ESCAPE",  "DISTINCT", "RETURN", "SIMILAR",
                        "TO",   "INTERSECT", "EXCEPT", "MINUS"});
}

const TacBaseSyntaxProvider &effectiveSyntax(const TacBaseSyntaxProvider &syntax)
{
    // A universal provider that has detected a concrete dialect is replaced by that dialect, so
    // the dialect tests below see it. Otherwise the provider given stands.
    if (const auto *u = dynamic_cast<const TacUniversalSyntaxProvider *>(&syntax))
        if (const TacBaseSyntaxProvider *d = u->detected())
            return *d;
    return syntax;
}

bool hasLooseLogicalOperators(const TacBaseSyntaxProvider &syntax)
{
    // True only for the MySQL provider, given directly or detected by the universal one. The
    // parser also uses this test to allow MySQL's repeated select options.
    return dynamic_cast<const TacMYSQLSyntaxProvider *>(&effectiveSyntax(syntax)) != nullptr;
}

bool hasOffsetAlone(const TacBaseSyntaxProvider &syntax)
{
    // True only when the effective dialect is the PostgreSQL provider.
    return dynamic_cast<const TacPGSQLSyntaxProvider *>(&effectiveSyntax(syntax)) != nullptr;
}

bool isLooseLogicalOperator(const Token &t, const TacBaseSyntaxProvider &syntax)
{
    // XOR as a word, or "||" as an operator. On any dialect that fails hasLooseLogicalOperators
    // the answer is false, and these tokens stay ordinary operators.
    if (!(t.is("XOR") || (t.kind == TokenKind::Operator && t.text == QLatin1String("||"))))
        return false;
    return hasLooseLogicalOperators(syntax);
}

namespace {

// A name's key: quoted names as they are; unquoted ones folded as the
// server folds them. Servers that do not fold compare column names without
// case, but qualifiers (table names and aliases) may be case-sensitive there.
QString foldedName(const QString &name, bool quoted, bool qualifier, lv::sql::NameCase folding)
{
    // A quoted name is compared exactly as written between its quotes.
    if (quoted)
        return name;
    switch (folding) {
    case lv::sql::NameCase::Lower:
        return name.toLower();
    case lv::sql::NameCase::Upper:
        return name.toUpper();
    case lv::sql::NameCase::Kept:
        break;
    }
    // Kept folding lowers column names only. Under it, "T.Name" keys as qualifier "T" and column
    // "name", while "t.NAME" keys as qualifier "t" and column "name": the columns match and the
    // qualifiers do not.
    return qualifier ? name : name.toLower();
}

} // namespace

QString nameKey(const QString &name, bool quoted, const TacBaseSyntaxProvider &syntax)
{
    // The "n:" prefix keeps a name's key apart from the keys of other tokens, which begin with
    // their kind number. The name is always folded as a column, never as a qualifier.
    return QStringLiteral("n:") +
           foldedName(name, quoted, false, lv::sql::bareNameCase(syntax.stack()));
}

QString expressionKey(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    // Builds one key for any two spellings of the same expression. Comments, spacing and the End
    // token are dropped, names are folded, and every other token becomes its kind number, ":" and
    // its text, with a separator character between tokens.
    QVector<Token> t;
    try {
        t = tokenize(text, syntax.lexerRules());
    } catch (const SqlLexError &) {
        // Text that does not lex gets the empty key.
        return {};
    }
    const lv::sql::NameCase folding = lv::sql::bareNameCase(syntax.stack());
    QString key;
    for (qsizetype k = 0; k < t.size(); ++k) {
        const Token &tok = t[k];
        if (tok.kind == TokenKind::Comment || tok.kind == TokenKind::End)
            continue;
        qsizetype next = k + 1;
        while (next < t.size() && t[next].kind == TokenKind::Comment)
            ++next;
        // A name counts as a qualifier when the next real token is ".". In "t.c", t keeps its case
        // under Kept folding while c is lowered.
        const bool qualifier = next < t.size() && t[next].isSymbol(".");
        // The separator goes only between tokens, so the key has none at its start.
        if (!key.isEmpty())
            key += QChar(0x1f);
        // A quoted name is unquoted before it is folded as quoted. Under Lower folding, quoted "a"
        // and a bare A both key as "n:a".
        if (tok.kind == TokenKind::Word)
            key += QStringLiteral("n:") + foldedName(tok.text, false, qualifier, folding);
        else if (tok.kind == TokenKind::QuotedName)
            key += QStringLiteral("n:") +
                   foldedName(syntax.UnquoteIdentifier(tok.text), true, qualifier, folding);
        else
            key += QString::number(int(tok.kind)) + QLatin1Char(':') + tok.text;
    }
    // Example under Upper folding: "x.y=1" and "X . Y = 1" give the same key, because "x" and "X"
    // both become "n:X" and the spacing is gone.
    return key;
}

QString rowLimitLoss(const SubQuery &q, const TacBaseSyntaxProvider &syntax)
{
    const RowLimitSyntax limitSyntax = syntax.rowLimitSyntax();
    // The offset can be written only when the dialect supports one, and, under TOP syntax, only
    // alongside a limit. With TOP, no limit and offset 10, offsetWritten is false and the second
    // message is returned.
    const bool offsetWritten =
        syntax.SupportsOffset() && (limitSyntax != RowLimitSyntax::Top || q.limit >= 0);
    // The limit is checked before the offset, so a query that loses both reports the limit only.
    // An empty result means both can be written.
    if (q.limit >= 0 && limitSyntax == RowLimitSyntax::None)
        return QStringLiteral("%1 has no row limit: the limit of %2 rows cannot be written")
            .arg(syntax.Name())
            .arg(q.limit);
    if (q.offset > 0 && !offsetWritten)
        return QStringLiteral("%1 cannot skip rows here: the offset of %2 rows cannot be written")
            .arg(syntax.Name())
            .arg(q.offset);
    return {};
}

namespace {

// Whether a token outside parentheses and CASE in `text` passes `test`.
template <typename Test> bool anyTopLevelToken(const QVector<Token> &t, Test test)
{
    // Tokens inside parentheses or inside CASE ... END are skipped. Parenthesis tokens themselves
    // are never tested. An END closes a CASE only while one is open.
    int depth = 0;
    int cases = 0;
    for (const Token &tok : t) {
        if (tok.kind == TokenKind::LeftParen)
            ++depth;
        else if (tok.kind == TokenKind::RightParen)
            --depth;
        else if (depth > 0)
            continue;
        else if (tok.is("CASE"))
            ++cases;
        else if (tok.is("END") && cases > 0)
            --cases;
        else if (cases == 0 && test(tok))
            return true;
    }
    return false;
}

} // namespace

bool bindsLooserThanAnd(const QVector<Token> &tokens, const TacBaseSyntaxProvider &syntax)
{
    // An OR at the top level, or MySQL's XOR or "||", means the text would regroup if it were
    // ANDed without parentheses. "a OR b" ANDed with c reads as "a OR (b AND c)".
    return anyTopLevelToken(tokens, [&syntax](const Token &tok) {
        return tok.is("OR") || isLooseLogicalOperator(tok, syntax);
    });
}

bool bindsLooserThanAnd(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    // Text that does not lex answers false.
    try {
        return bindsLooserThanAnd(tokenize(text, syntax.lexerRules()), syntax);
    } catch (const SqlLexError &) {
        return false;
    }
}

bool isSubQueryToken(const Token &t)
{
    // Recognizes the single Word token that rangeText makes for a rewritten sub-query: its text is
    // longer than 7 characters and starts with "(" or "SELECT ".
    return t.kind == TokenKind::Word && t.text.size() > 7 &&
           (t.text.startsWith(QLatin1Char('(')) || t.text.startsWith(QLatin1String("SELECT ")));
}

QVector<Token> knownTokens(const QString &text, const SubQueryCache *cache, const LexerRules &rules)
{
    // The cache holds tokens where a sub-query's canonical text is one token. Reading them back
    // keeps that sub-query whole. Any other text is lexed again, and a lex error is thrown to the
    // caller.
    if (cache) {
        const auto known = cache->texts.constFind(text);
        if (known != cache->texts.constEnd())
            return *known;
    }
    return tokenize(text, rules);
}

bool bindsLooserThanComparison(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    QVector<Token> t;
    try {
        t = tokenize(text, syntax.lexerRules());
    } catch (const SqlLexError &) {
        return false;
    }
    // A comparison, a logical word or a loose operator at the top level, outside CASE, means a
    // criterion appended after the text would regroup it. "a + b" answers false, while "a = b" and
    // "x LIKE y" answer true.
    static const QSet<QString> comparisons{"=", "<>", "!=", "<", ">", "<=", ">="};
    // The scan uses the same depth and CASE rules as anyTopLevelToken, with a different test at
    // the end.
    int depth = 0;
    int cases = 0;
    for (const Token &tok : t) {
        if (tok.kind == TokenKind::LeftParen)
            ++depth;
        else if (tok.kind == TokenKind::RightParen)
            --depth;
        else if (depth > 0)
            continue;
        else if (tok.is("CASE"))
            ++cases;
        else if (tok.is("END") && cases > 0)
            --cases;
        else if (cases > 0)
            continue;
        else if ((tok.kind == TokenKind::Operator && comparisons.contains(tok.text)) ||
                 isLooseLogicalOperator(tok, syntax) ||
                 isWordIn(tok, {"AND", "OR", "NOT", "IS", "LIKE", "ILIKE", "IN", "BETWEEN"}))
            return true;
    }
    return false;
}

bool isConstantExpression(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    QVector<Token> t;
    try {
        t = tokenize(text, syntax.lexerRules());
    } catch (const SqlLexError &) {
        return false;
    }
    // Leading comments and signs are skipped. "+-3" still counts as a constant.
    qsizetype k = 0;
    while (k < t.size() &&
           (t[k].kind == TokenKind::Comment || t[k].isSymbol("-") || t[k].isSymbol("+")))
        ++k;
    if (k >= t.size())
        return false;
    // The empty text leaves only the End token here, which is no literal, so it answers false.
    const Token &value = t[k];
    const bool literal = value.kind == TokenKind::Number || value.kind == TokenKind::String ||
                         isWordIn(value, {"NULL", "TRUE", "FALSE"});
    // A sign is allowed only before a number: "-5" is constant, "-'x'" and "-NULL" are not. NULL,
    // TRUE and FALSE count only as unquoted words.
    if (!literal || (k > 0 && value.kind != TokenKind::Number))
        return false;
    // After the literal, only comments and End may follow, so "1 + 1" is not constant.
    for (++k; k < t.size(); ++k)
        if (t[k].kind != TokenKind::Comment && t[k].kind != TokenKind::End)
            return false;
    return true;
}

bool rowNumLimitsResult(const SubQuery &q)
{
    // ROWNUM filters rows before DISTINCT, grouping, HAVING, sorting and aggregation. Its bound is
    // the result's row limit only when the query has none of these.
    if (q.distinct || !q.havingRest.isEmpty())
        return false;
    for (const ColumnRow &c : q.columns) {
        if (c.grouping || c.sortType != SortType::None || !c.aggregate.isEmpty())
            return false;
        // A HAVING criterion on a row counts like a HAVING clause. Criteria that are blank after
        // trimming are ignored.
        if (c.effectiveConditionType() == ConditionType::Having)
            for (const QString &crit : c.criteria)
                if (!crit.trimmed().isEmpty())
                    return false;
    }
    return true;
}

QString renderTokens(const QVector<Token> &tokens, int from, int to)
{
    // Rebuilds text from tokens [from, to) in one layout: single spaces, with the exceptions
    // below. Comments and End are dropped, so any spacing of the same tokens gives the same text.
    // For example, "f ( a , b )" becomes "f(a, b)" and "x :: int" becomes "x::int".
    QString out;
    // prev and beforePrev point only at tokens that were written. A dropped comment is passed over
    // when the spacing is judged.
    const Token *prev = nullptr;
    const Token *beforePrev = nullptr;
    for (int k = from; k < to; ++k) {
        const Token &t = tokens[k];
        if (t.kind == TokenKind::Comment || t.kind == TokenKind::End)
            continue;
        if (prev) {
            // One space between tokens by default.
            bool space = true;
            const bool prevOp = prev->kind == TokenKind::Operator;
            // No space before "," or ")" and none after "(".
            if (t.kind == TokenKind::Comma || t.kind == TokenKind::RightParen ||
                prev->kind == TokenKind::LeftParen)
                space = false;
            else if (t.isSymbol(".") || prev->isSymbol(".") || t.isSymbol("::") ||
                     prev->isSymbol("::"))
                // a dot next to a number would join it: "x. 3" is no "x.3"
                space = (t.isSymbol(".") && prev->kind == TokenKind::Number) ||
                        (prev->isSymbol(".") && t.kind == TokenKind::Number);
            else if (t.kind == TokenKind::LeftParen)
                space = !((prev->kind == TokenKind::Word && !isOperatorWord(*prev)) ||
                          prev->kind == TokenKind::QuotedName);
            else if (prevOp && t.kind != TokenKind::Operator &&
                     (prev->text == QLatin1String("-") || prev->text == QLatin1String("+"))) {
                // a sign: after nothing, an operator, "(", "," or an operator word
                const bool unary = !beforePrev || beforePrev->kind == TokenKind::Operator ||
                                   beforePrev->kind == TokenKind::LeftParen ||
                                   beforePrev->kind == TokenKind::Comma ||
                                   isOperatorWord(*beforePrev);
                // Trace of "a - -1": the first "-" follows a and keeps its spaces. The second
                // follows an operator but is itself an operator, so it keeps a space too. Then 1
                // follows a "-" whose predecessor is an operator, so the sign is unary and gives
                // "a - -1". Likewise "x = - 1" becomes "x = -1".
                space = !unary;
            }
            if (space)
                out += QLatin1Char(' ');
        }
        // Example of the "(" rule above: "count (x)" becomes "count(x)", while "IN (1)" and "AND
        // (x)" keep their space because IN and AND are operator words.
        out += t.text;
        beforePrev = prev;
        prev = &t;
    }
    return out;
}

} // namespace detail

using namespace detail;

namespace {

// Names are stored upper case. selectItem upper-cases the word before looking it up.
const QSet<QString> &aggregateNames()
{
    static const QSet<QString> s{QStringLiteral("COUNT"), QStringLiteral("SUM"),
                                 QStringLiteral("AVG"), QStringLiteral("MIN"),
                                 QStringLiteral("MAX")};
    return s;
}

// What ends an item in scanEnd. List stops at a top-level comma. SelectList also stops at FROM.
// Condition lets commas through. JoinCondition also stops where a join starts or at WHERE.
enum class Stop { SelectList, From, Condition, JoinCondition, List };

// An OR with more branches than this stays text rather than Or columns.
constexpr int MaxOrColumns = 32;

// Parses one text. m_t is the token list without comments and always ends with End, m_i is the
// cursor, and m_match maps each "(" to its ")". parseStatement or singleExpression is the entry
// point. The methods below move m_i forward, and rewritten sub-queries go to *m_cache.
class Parser {
public:
    Parser(const QString &text, const TacBaseSyntaxProvider &syntax) : m_syntax(syntax)
    {
        // the servers read statement text up to a NUL: nothing after it
        // would reach them as the builder holds it
        if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
            throw SqlParseError(QStringLiteral("The text holds a NUL character"), QString(),
                                int(nul));
        // Comments are dropped here, so every index used later refers to the list without
        // comments.
        try {
            for (const Token &t : tokenize(text, syntax.lexerRules()))
                if (t.kind != TokenKind::Comment)
                    m_t.append(t);
        } catch (const SqlLexError &e) {
            // A lex error becomes a parse error. Up to 20 characters of the text at the error's
            // offset stand in as the token shown.
            throw SqlParseError(e.message(), text.mid(e.offset(), 20), e.offset());
        }
        // every level of the recursive descent opens a parenthesis: bound
        // them before descending
        int depth = 0;
        // A ")" with nothing open does not lower the count below zero. "))((" therefore counts a
        // depth of 2, not 0.
        for (const Token &t : m_t) {
            if (t.kind == TokenKind::LeftParen && ++depth > MaxNestingDepth)
                failAt(
                    QStringLiteral("Parentheses nest deeper than %1 levels").arg(MaxNestingDepth),
                    t);
            if (t.kind == TokenKind::RightParen && depth > 0)
                --depth;
        }
        // Any "(" left without a ")" keeps -1. For "(a(b)", index 2 maps to 4 and index 0 stays
        // -1. A stray ")" is ignored.
        m_match.fill(-1, m_t.size());
        QVector<int> open;
        for (int k = 0; k < m_t.size(); ++k) {
            if (m_t[k].kind == TokenKind::LeftParen)
                open.append(k);
            else if (m_t[k].kind == TokenKind::RightParen && !open.isEmpty())
                m_match[open.takeLast()] = k;
        }
    }

    // Empty text fails with "Expected SELECT", because the End token is not SELECT.
    QueryExpr parseStatement()
    {
        QueryExpr q = parseQueryExpr();
        // Any number of trailing semicolons is accepted. Any other text after them fails.
        while (cur().kind == TokenKind::Semicolon)
            ++m_i;
        if (cur().kind != TokenKind::End)
            fail("Unexpected text after the end of the query");
        return q;
    }

    // The tokens as one expression or criterion: text that goes on past
    // one (a second clause, a statement, an alias) is refused where it
    // does.
    QString singleExpression() const
    {
        // scanEnd stops at a top-level comma, a clause word, an unmatched ")", a semicolon or End.
        // Anything but End means the text holds more than one expression: "a, b" fails at the ",".
        const int end = scanEnd(Stop::List);
        if (m_t[end].kind != TokenKind::End)
            failAt(QStringLiteral("The text is not one expression"), m_t[end]);
        // Clause words hidden inside grouping parentheses are refused here. The text is then
        // rendered as written: sub-queries are not rewritten into the canonical layout, since
        // rangeText is not used.
        checkExpression(0, end);
        return renderTokens(m_t, 0, end);
    }

private:
    // m_t ends with End, so a scan that stops at End never reads past the list. peek clamps to
    // that last token.
    const Token &cur() const { return m_t[m_i]; }
    const Token &peek(int n = 1) const { return m_t[std::min<qsizetype>(m_i + n, m_t.size() - 1)]; }

    // Reports the error at the current token.
    [[noreturn]] void fail(const QString &message) const { failAt(message, cur()); }
    [[noreturn]] static void failAt(const QString &message, const Token &t)
    {
        throw SqlParseError(message, t.text, t.offset);
    }

    // Compares the word case-blind and consumes it only on a match.
    bool accept(const char *word)
    {
        if (cur().is(word)) {
            ++m_i;
            return true;
        }
        return false;
    }
    void expect(const char *word)
    {
        if (!accept(word))
            fail(QStringLiteral("Expected %1").arg(QString::fromLatin1(word)));
    }
    void expectSymbol(TokenKind kind, const char *what)
    {
        if (cur().kind != kind)
            fail(QStringLiteral("Expected \"%1\"").arg(QString::fromLatin1(what)));
        ++m_i;
    }

    // --- query expressions

    QueryExpr parseQueryExpr()
    {
        // The parts start empty here, whatever QueryExpr's default holds, so they are exactly the
        // terms read.
        QueryExpr q;
        q.parts.clear();
        UnionPart first;
        first.query = parseUnionTerm(first.parenthesized);
        q.parts.append(first);
        for (;;) {
            UnionPart part;
            // UNION DISTINCT is read as plain UNION: the comma expression consumes an optional
            // DISTINCT and yields Union. EXCEPT and MINUS both become Except.
            if (accept("UNION"))
                part.op = accept("ALL") ? UnionOperator::UnionAll
                                        : (accept("DISTINCT"), UnionOperator::Union);
            else if (accept("EXCEPT") || accept("MINUS"))
                part.op = UnionOperator::Except;
            else if (accept("INTERSECT"))
                part.op = UnionOperator::Intersect;
            else
                break;
            part.query = parseUnionTerm(part.parenthesized);
            q.parts.append(part);
        }
        return q;
    }

    // A SELECT, or one in parentheses: its own ORDER BY and row limit then
    // apply to it alone, so the parentheses are part of the query.
    SubQuery parseUnionTerm(bool &parenthesized)
    {
        // The flag is cleared first, so a caller's UnionPart reports parentheses only for the term
        // just read.
        parenthesized = false;
        if (cur().kind == TokenKind::LeftParen) {
            parenthesized = true;
            const Token open = cur();
            ++m_i;
            QueryExpr inner = parseQueryExpr();
            // A term in parentheses may hold a whole query expression, but only one part can be
            // kept. "((SELECT 1) UNION (SELECT 2))" is refused, while "((SELECT 1))" recurses down
            // to the one SELECT.
            if (inner.parts.size() != 1)
                failAt(QStringLiteral("Nested unions are not supported"), open);
            expectSymbol(TokenKind::RightParen, ")");
            return inner.parts.first().query;
        }
        // Inside parentheses the text must begin with "(" or SELECT. "(VALUES ...)" fails here.
        if (!cur().is("SELECT"))
            fail(QStringLiteral("Expected SELECT"));
        return parseSelect();
    }

    // A parameter is enough to recognize the limit syntax, but limitValue accepts only numbers.
    // "LIMIT ?" therefore fails with "Expected a whole number".
    bool isLimitValue(const Token &t) const
    {
        return t.kind == TokenKind::Number || t.kind == TokenKind::Parameter;
    }

    // A decimal or a number too large for qint64 fails the conversion. A negative value is
    // refused.
    qint64 limitValue()
    {
        const Token &t = cur();
        bool ok = false;
        const qint64 v = t.text.toLongLong(&ok);
        if (t.kind != TokenKind::Number || !ok || v < 0)
            fail(QStringLiteral("Expected a whole number"));
        ++m_i;
        return v;
    }

    // Steps run in clause order. Each scanEnd stops at the next clause word, so the clause that
    // follows is seen by the step after.
    SubQuery parseSelect()
    {
        SubQuery q;
        expect("SELECT");
        parseSelectOptions(q);
        // row limits that stand in the select head
        const int headLimit = int(m_i);
        for (;;) {
            // TOP (n) only with a plain number in the parentheses. m_i += 2 skips TOP and "(",
            // limitValue reads n, and ++m_i skips ")".
            if (cur().is("TOP") && peek().kind == TokenKind::LeftParen &&
                peek(2).kind == TokenKind::Number && peek(3).kind == TokenKind::RightParen) {
                m_i += 2;
                q.limit = limitValue();
                ++m_i;
                if (cur().is("PERCENT") || cur().is("WITH"))
                    fail(QStringLiteral("TOP ... PERCENT and WITH TIES are not supported"));
            } else if (cur().is("TOP") && isLimitValue(peek())) {
                ++m_i;
                q.limit = limitValue();
                if (cur().is("PERCENT") || cur().is("WITH"))
                    fail(QStringLiteral("TOP ... PERCENT and WITH TIES are not supported"));
                // START AT is one-based: START AT 1 gives offset 0 and START AT 11 gives offset
                // 10. The max keeps START AT 0 from giving -1.
                if (cur().is("START") && peek().is("AT")) {
                    m_i += 2;
                    q.offset = std::max<qint64>(0, limitValue() - 1);
                }
            } else if (cur().is("FIRST") && isLimitValue(peek())) {
                // The loop takes the head forms in any order and repeats them. A later limit or
                // offset overwrites an earlier one: "FIRST 5 SKIP 10" gives limit 5 and offset 10.
                ++m_i;
                q.limit = limitValue();
            } else if (cur().is("SKIP") && isLimitValue(peek())) {
                ++m_i;
                q.offset = limitValue();
            } else {
                break;
            }
        }
        // True when any head form consumed tokens.
        const bool limitInHead = int(m_i) != headLimit;
        parseSelectList(q);
        // FROM is optional: "SELECT 1" has no sources.
        if (accept("FROM"))
            parseFrom(q);
        // INTO is refused both before FROM (the select list stops at it as a clause word) and
        // after the sources.
        if (cur().is("INTO"))
            fail(QStringLiteral("SELECT ... INTO is not supported"));
        // The ROWNUM atom is taken out of WHERE before the split, so it never becomes a row's
        // criterion. It goes back as text if it does not limit the result.
        Condition rowNum;
        if (accept("WHERE")) {
            Condition where = parseCondition(Stop::Condition);
            // takeRowNum only looks when the dialect's row limit is ROWNUM and the condition is an
            // AND.
            rowNum = takeRowNum(q, where);
            splitConditions(q, where, ConditionType::Where);
        }
        // GROUP and ORDER count only when BY follows.
        if (cur().is("GROUP") && peek().is("BY")) {
            m_i += 2;
            parseGroupBy(q);
        }
        if (accept("HAVING"))
            splitConditions(q, parseCondition(Stop::Condition), ConditionType::Having);
        if (cur().is("ORDER") && peek().is("BY")) {
            m_i += 2;
            parseOrderBy(q);
        }
        const int tailLimit = int(m_i);
        parseTailLimit(q);
        // a limit the dialect cannot write back would be lost
        if (limitInHead || int(m_i) != tailLimit) {
            // Checked only when a limit or offset was written in the text, so a query without one
            // never fails here. The error points at the first token of the head or tail form that
            // was read.
            const QString loss = rowLimitLoss(q, m_syntax);
            if (!loss.isEmpty())
                failAt(loss, m_t[limitInHead ? headLimit : tailLimit]);
        }
        // ROWNUM limits the rows before grouping and sorting: only where it
        // is the limit of the result does it become the row limit
        if (!rowNum.isEmpty() && !rowNumLimitsResult(q)) {
            // Example: "WHERE ROWNUM <= 5 GROUP BY a" keeps "ROWNUM <= 5" as WHERE text, and the
            // query has no row limit.
            q.limit = -1;
            q.whereRest.children += rowNum.children;
        }
        // Reached only when the ROWNUM did become the limit. An outer "SELECT *" around a sorted
        // or grouped query is then folded into that query.
        if (!rowNum.isEmpty() && q.limit >= 0)
            unwrapRowNum(q);
        return q;
    }

    // DISTINCT or ALL; MySQL's DISTINCTROW is DISTINCT. MySQL's other
    // options (SQL_NO_CACHE, HIGH_PRIORITY, ...) stand in any order among
    // them: the model cannot hold them, and they are no column.
    void parseSelectOptions(SubQuery &q)
    {
        // On MySQL the loop repeats until a token is no option, so "SELECT DISTINCT ... DISTINCT"
        // is read there. Elsewhere it runs once.
        const bool mysql = hasLooseLogicalOperators(m_syntax);
        bool all = false;
        // "SELECT ALL DISTINCT" and "SELECT DISTINCT ALL" both fail. DISTINCT ON and the MySQL
        // options listed below fail at their first word.
        for (bool first = true; first || mysql; first = false) {
            if (cur().is("DISTINCT") || (mysql && cur().is("DISTINCTROW"))) {
                if (all)
                    fail(QStringLiteral("ALL and DISTINCT exclude each other"));
                ++m_i;
                q.distinct = true;
                if (cur().is("ON"))
                    fail(QStringLiteral("DISTINCT ON is not supported"));
            } else if (cur().is("ALL")) {
                if (q.distinct)
                    fail(QStringLiteral("ALL and DISTINCT exclude each other"));
                ++m_i;
                all = true;
            } else if (mysql &&
                       isWordIn(cur(), {"HIGH_PRIORITY", "STRAIGHT_JOIN", "SQL_SMALL_RESULT",
                                        "SQL_BIG_RESULT", "SQL_BUFFER_RESULT", "SQL_CACHE",
                                        "SQL_NO_CACHE", "SQL_CALC_FOUND_ROWS"})) {
                fail(QStringLiteral("The select option %1 is not supported")
                         .arg(cur().text.toUpper()));
            } else {
                return;
            }
        }
    }

    // "SELECT * FROM (q) WHERE ROWNUM <= n" is how a query that groups or
    // sorts is limited: the limit of q itself.
    static void unwrapRowNum(SubQuery &q)
    {
        // The outer query must be exactly "SELECT *" over one unaliased, unjoined derived table,
        // with a single unparenthesized part and no other clause. The inner query must carry no
        // limit of its own and must group, sort, aggregate or use DISTINCT. If it did none of
        // these, the ROWNUM would already stand as that query's limit.
        ColumnRow star;
        star.expression = QStringLiteral("*");
        // Comparing with a default row whose expression is "*" means the one column has no alias,
        // criteria, sorting or aggregate.
        if (q.distinct || q.offset > 0 || q.sources.size() != 1 || !q.links.isEmpty() ||
            q.columns.size() != 1 || !(q.columns[0] == star) || !q.whereRest.isEmpty() ||
            !q.havingRest.isEmpty())
            return;
        // The derived table's part may not be parenthesized, or its own ORDER BY and limit would
        // apply to it alone.
        const DataSource &s = q.sources[0];
        if (!s.isDerived || !s.alias.isEmpty() || !s.joinCondition.isEmpty() ||
            s.derived->parts.size() != 1 || s.derived->parts[0].parenthesized)
            return;
        const SubQuery &inner = s.derived->parts[0].query;
        if (inner.limit >= 0 || inner.offset > 0 || rowNumLimitsResult(inner))
            return;
        SubQuery limited = inner;
        limited.limit = q.limit;
        // The outer query is dropped. Its ROWNUM atom was already taken out, so nothing else of it
        // is lost.
        q = limited;
    }

    void parseTailLimit(SubQuery &q)
    {
        // The tail forms are read in any order and repeated; later values overwrite earlier ones.
        for (;;) {
            if (accept("LIMIT")) {
                const qint64 a = limitValue();
                // MySQL's "LIMIT offset, count": "LIMIT 5, 10" gives offset 5 and limit 10.
                if (cur().kind == TokenKind::Comma) {
                    ++m_i;
                    q.offset = a;
                    q.limit = limitValue();
                } else {
                    // Example: "LIMIT 9223372036854775807 OFFSET 20" keeps only the offset, since
                    // a limit of the largest qint64 becomes -1.
                    q.limit = a;
                }
                // the largest count is how LIMIT says "no limit" before OFFSET
                if (q.limit == std::numeric_limits<qint64>::max())
                    q.limit = -1;
            } else if (accept("OFFSET")) {
                // ROW or ROWS may follow OFFSET, as in "OFFSET 10 ROWS".
                q.offset = limitValue();
                if (!accept("ROWS"))
                    accept("ROW");
            } else if (cur().is("FETCH")) {
                // FETCH FIRST or FETCH NEXT, then an optional count, ROW or ROWS, and ONLY are all
                // required in that order.
                ++m_i;
                if (!accept("FIRST"))
                    expect("NEXT");
                // "FETCH FIRST ROW ONLY" without a count means one row.
                q.limit = isLimitValue(cur()) ? limitValue() : 1;
                if (!accept("ROWS"))
                    expect("ROW");
                expect("ONLY");
            } else if (cur().is("ROWS") && isLimitValue(peek())) {
                // ROWS counts only when a limit value follows it. Otherwise scanEnd treats ROWS as
                // ordinary text.
                ++m_i;
                const qint64 a = limitValue();
                // "ROWS a TO b" is a one-based inclusive range: "ROWS 11 TO 20" gives offset 10
                // and limit 10. A reversed range such as 5 TO 3 gives limit 0. "ROWS n" alone
                // gives limit n.
                if (accept("TO")) {
                    const qint64 b = limitValue();
                    // An end of the largest qint64 means no upper bound, so the limit is -1.
                    q.offset = std::max<qint64>(0, a - 1);
                    q.limit = b == std::numeric_limits<qint64>::max()
                                  ? -1
                                  : std::max<qint64>(0, b - a + 1);
                } else {
                    q.limit = a;
                }
            } else {
                return;
            }
        }
    }

    // --- token ranges

    bool isJoinStart(int k) const
    {
        // A name that ends the text is followed by End, so k + 1 below stays inside the list.
        const Token &t = m_t[k];
        if (isWordIn(t, {"JOIN", "INNER", "CROSS", "FULL", "NATURAL"}))
            return true;
        // LEFT( and RIGHT( are functions
        return isWordIn(t, {"LEFT", "RIGHT"}) && m_t[k + 1].kind != TokenKind::LeftParen;
    }

    // ROWS is listed, but scanEnd ends an item at it only when a limit value follows.
    bool isClauseWord(const Token &t) const
    {
        return isWordIn(t, {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT",
                            "INTERSECT", "MINUS", "LIMIT", "OFFSET", "FETCH", "INTO", "FOR",
                            "WINDOW", "ROWS"});
    }

    // FROM of "IS [NOT] DISTINCT FROM", an operator.
    bool isDistinctFrom(int k) const
    {
        // In "a IS DISTINCT FROM b" and "a IS NOT DISTINCT FROM b", FROM is part of an operator.
        // The k >= 2 check keeps the lookback inside the list.
        return m_t[k].is("FROM") && k >= 2 && m_t[k - 1].is("DISTINCT") &&
               isWordIn(m_t[k - 2], {"IS", "NOT"});
    }

    // The end of the expression or condition that starts at m_i: the first
    // token at depth 0 that closes it.
    int scanEnd(Stop stop) const
    {
        // Returns the index of the stopping token without consuming it. m_i is not moved.
        int depth = 0;
        int k = int(m_i);
        int outerOpen = -1;
        for (;; ++k) {
            const Token &t = m_t[k];
            // An open parenthesis at End or at a semicolon fails at the outermost "(" still open.
            if (t.kind == TokenKind::End || t.kind == TokenKind::Semicolon) {
                if (depth > 0)
                    failAt(QStringLiteral("The parenthesis is not closed"), m_t[outerOpen]);
                return k;
            }
            if (t.kind == TokenKind::LeftParen) {
                if (depth++ == 0)
                    outerOpen = k;
                continue;
            }
            if (t.kind == TokenKind::RightParen) {
                if (depth == 0)
                    return k;
                --depth;
                continue;
            }
            if (depth > 0)
                continue;
            // Under Stop::Condition a top-level comma stays inside the atom's text.
            if (t.kind == TokenKind::Comma && stop != Stop::Condition)
                return k;
            if (t.kind == TokenKind::Word && isClauseWord(t)) {
                // ROWS without a number after it is kept as expression text.
                if (t.is("ROWS") && !(k + 1 < m_t.size() && isLimitValue(m_t[k + 1])))
                    continue;
                if (isDistinctFrom(k))
                    continue;
                return k;
            }
            // An ON condition stops before the next join or WHERE: "ON a.x = b.x LEFT JOIN c" ends
            // at LEFT.
            if (stop == Stop::JoinCondition && (isJoinStart(k) || t.is("WHERE")))
                return k;
            // Under SelectList, FROM is where the select list ends.
            if (stop == Stop::SelectList && t.is("FROM"))
                return k;
        }
    }

    // Expression text; sub-queries inside it are kept in the one-line
    // layout, so that a text and its generated form give the same model.
    // A sub-query that does not parse stays as its tokens.
    QString rangeText(int from, int to)
    {
        // Refused words fail before any sub-query is parsed.
        checkExpression(from, to);
        QVector<Token> out;
        out.reserve(to - from);
        // Set when at least one sub-query was rewritten. Only then are the rendered text and its
        // tokens remembered.
        bool holdsSubQuery = false;
        for (int k = from; k < to; ++k) {
            const Token &t = m_t[k];
            out.append(t);
            // Only "(" directly followed by SELECT opens a sub-query here. "((SELECT 1))" is
            // rewritten at its inner parenthesis.
            if (t.kind != TokenKind::LeftParen || k + 1 >= to || !m_t[k + 1].is("SELECT"))
                continue;
            const int close = matchingParen(k);
            QString inner;
            if (close < 0 || close >= to || !subQueryText(k, close, inner))
                continue;
            Token text;
            text.kind = TokenKind::Word;
            text.text = inner;
            out.append(text);
            out.append(m_t[close]);
            // A rewritten sub-query stands as three tokens: "(", one Word holding the canonical
            // text, and ")". k jumps to the ")" so that the sub-query's own tokens are skipped.
            k = close;
            holdsSubQuery = true;
        }
        // The Word token's text may contain spaces. Lexing this rendered text again would split
        // it, which is why the tokens are kept in the cache.
        QString rendered = renderTokens(out, 0, int(out.size()));
        if (holdsSubQuery)
            remember(rendered, std::move(out));
        return rendered;
    }

    // Keeps the tokens a text holding a sub-query was written from, so that
    // neither this parser nor the writer reads that sub-query's text again.
    void remember(const QString &text, QVector<Token> tokens) const
    {
        // The stored tokens must end with End like tokenize's output, because readers take size()
        // - 1 as the number of real tokens.
        if (tokens.isEmpty() || tokens.last().kind != TokenKind::End)
            tokens.append(Token{});
        m_cache->texts.emplace(text, std::move(tokens));
    }

    // The sub-query in the parentheses open..close, parsed where it stands
    // (so that nesting costs no second parse) and written in the canonical
    // layout; false when it does not parse.
    bool subQueryText(int open, int close, QString &out)
    {
        // m_i is saved and restored on success and on failure, so the caller's scan over the range
        // goes on unchanged.
        const qsizetype saved = m_i;
        m_i = open + 1;
        try {
            const QueryExpr q = parseQueryExpr();
            // The sub-query must end exactly at the given ")". "(SELECT 1 x y)" fails to parse and
            // stays as written.
            const bool whole = m_i == close;
            m_i = saved;
            if (!whole)
                return false;
            out = writeCanonicalSubQuery(q, m_syntax, m_cache);
            m_cache->queries.insert(out, q);
            return true;
        } catch (const SqlParseError &) {
            // A parse error inside is swallowed: the tokens stay as written and no cache entry is
            // made.
            m_i = saved;
            return false;
        }
    }

    // Words that end a clause may not stand inside an expression, except in
    // a sub-query or in the parentheses of a call (CAST(x AS t),
    // EXTRACT(d FROM x)): text such as "(a = 1 AS x FROM t)" is refused.
    void checkExpression(int from, int to) const
    {
        // A stack with one entry per open parenthesis: true for a grouping parenthesis and for the
        // outer level, false for a call's argument list. Refused words are checked only at
        // grouping levels. "CAST(x AS int)" passes, while "(a AS x)" and a bare "a AS b" fail at
        // AS.
        QVector<bool> grouping{true};
        for (int k = from; k < to; ++k) {
            const Token &t = m_t[k];
            if (t.kind == TokenKind::LeftParen) {
                // A parenthesized sub-query whose ")" lies in range is skipped whole: its own FROM
                // and WHERE are allowed.
                if (k + 1 < to && m_t[k + 1].is("SELECT")) {
                    const int close = matchingParen(k);
                    if (close > k && close < to) {
                        k = close;
                        continue;
                    }
                }
                // A "(" after a non-operator word or a quoted name opens a call's arguments. A "("
                // at the start of the range, or after an operator or operator word, opens a group.
                const Token *prev = k > from ? &m_t[k - 1] : nullptr;
                const bool call =
                    prev && ((prev->kind == TokenKind::Word && !isOperatorWord(*prev)) ||
                             prev->kind == TokenKind::QuotedName);
                grouping.append(!call);
                continue;
            }
            if (t.kind == TokenKind::RightParen) {
                // The outer entry is never popped, so a stray ")" cannot empty the stack.
                if (grouping.size() > 1)
                    grouping.removeLast();
                continue;
            }
            // Only unquoted words are checked. The FROM of IS [NOT] DISTINCT FROM is allowed.
            if (t.kind != TokenKind::Word || !grouping.last() || isDistinctFrom(k))
                continue;
            if (isWordIn(t, {"SELECT", "FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION",
                             "EXCEPT", "INTERSECT", "MINUS", "LIMIT", "OFFSET", "FETCH", "INTO",
                             "WINDOW", "AS"}))
                failAt(QStringLiteral("Unexpected word in the expression"), t);
        }
    }

    SqlName nameOf(const Token &t) const
    {
        // A quoted token is unquoted and marked quoted.
        if (t.kind == TokenKind::QuotedName)
            return {m_syntax.UnquoteIdentifier(t.text), true};
        // A plain identifier stays as written and unquoted.
        if (m_syntax.isPlainIdentifier(t.text))
            return {t.text, false};
        // a keyword or other name the writer must quote: quoted as the
        // server reads it unquoted
        QString folded = t.text;
        // Anything else, such as a keyword used as a name or a word with unusual characters, is
        // marked quoted and folded as the server folds it unquoted. Writing it back quoted then
        // keeps its meaning: under Upper folding, the word user becomes a quoted "USER".
        const lv::sql::NameCase folding = lv::sql::bareNameCase(m_syntax.stack());
        // Only ASCII characters are folded. Other characters, and every character under Kept
        // folding, stay as written.
        for (QChar &c : folded)
            if (c.unicode() < 128)
                c = folding == lv::sql::NameCase::Upper   ? c.toUpper()
                    : folding == lv::sql::NameCase::Lower ? c.toLower()
                                                          : c;
        return {folded, true};
    }

    bool isAliasToken(const Token &t) const
    {
        // Reserved words and clause words cannot be aliases, so in "FROM t WHERE ..." WHERE is not
        // read as t's alias.
        return t.kind == TokenKind::QuotedName ||
               (t.kind == TokenKind::Word && !m_syntax.IsReservedWord(t.text) && !isClauseWord(t));
    }

    // --- SELECT list

    void parseSelectList(SubQuery &q)
    {
        // Each item runs to a top-level comma or to FROM or another clause word. An empty item, as
        // in "SELECT , a" or "SELECT FROM t", fails.
        for (;;) {
            const int from = int(m_i);
            const int to = scanEnd(Stop::SelectList);
            // The row is built from the item's range, and m_i then moves to its end.
            if (to == from)
                fail(QStringLiteral("Expected an expression"));
            q.columns.append(selectItem(from, to));
            m_i = to;
            if (cur().kind != TokenKind::Comma)
                break;
            ++m_i;
        }
    }

    // Words that take part in an expression next to them; never an alias
    // written without AS, nor the end of an expression an alias may follow.
    static bool bindsToExpression(const Token &t)
    {
        // These words join the tokens around them. "x IS NULL" has no alias NULL, and "a AND b"
        // has no alias b.
        return isOperatorWord(t) ||
               isWordIn(t, {"DIV",      "MOD",     "XOR",  "COLLATE",   "BINARY", "INTERVAL",
                            "REGEXP",   "RLIKE",   "GLOB", "MATCH",     "SOUNDS", "AT",
                            "ZONE",     "TIME",    "DATE", "TIMESTAMP", "ISNULL", "NOTNULL",
                            "UNKNOWN",  "UESCAPE", "OVER", "FILTER",    "WITHIN", "ARRAY",
                            "ROW",      "CAST",    "NULL", "TRUE",      "FALSE",  "END",
                            "OVERLAPS", "AGAINST"});
    }

    // Units of INTERVAL: "INTERVAL 1 DAY" and "interval '1' day" end with
    // them.
    static bool isIntervalUnit(const Token &t)
    {
        // "INTERVAL 1 DAY" has no alias DAY, because a unit as the last token is never an alias.
        return isWordIn(t, {"YEAR",
                            "MONTH",
                            "WEEK",
                            "DAY",
                            "HOUR",
                            "MINUTE",
                            "SECOND",
                            "QUARTER",
                            "MICROSECOND",
                            "MILLISECOND",
                            "YEARS",
                            "MONTHS",
                            "DAYS",
                            "HOURS",
                            "MINUTES",
                            "SECONDS",
                            "YEAR_MONTH",
                            "DAY_HOUR",
                            "DAY_MINUTE",
                            "DAY_SECOND",
                            "DAY_MICROSECOND",
                            "HOUR_MINUTE",
                            "HOUR_SECOND",
                            "HOUR_MICROSECOND",
                            "MINUTE_SECOND",
                            "MINUTE_MICROSECOND",
                            "SECOND_MICROSECOND"});
    }

    // "expr alias" without AS: the last token is a name that cannot belong
    // to the expression, after a token that ends a whole operand.
    bool isImplicitAlias(const Token &last, const Token &before) const
    {
        // The token before the alias must end an operand: in "a + b", "+" does not, so b is no
        // alias. In "a b", b is an alias.
        if (!isAliasToken(last) || !endsOperand(before))
            return false;
        // A word that joins an expression, or an interval unit, is never taken as an alias.
        if (last.kind == TokenKind::Word && (bindsToExpression(last) || isIntervalUnit(last)))
            return false;
        // The token before may not be a joining word, except one that itself ends an operand.
        // "CASE ... END e" and "NULL n" take aliases e and n, while "a AND b" does not.
        return !(before.kind == TokenKind::Word && bindsToExpression(before) && !before.is("END") &&
                 !isWordIn(before, {"NULL", "TRUE", "FALSE", "UNKNOWN", "ISNULL", "NOTNULL"}));
    }

    // Whether [from, to) ends with "::type" and the type's last word is
    // the last token: "x::character varying" has no alias "varying".
    bool endsWithCastType(int from, int to) const
    {
        // Only the last "::" outside parentheses counts. "x::character varying" gives no alias,
        // while "x::character varying v" does, because the type then ends before v.
        int cast = -1;
        for (int k = from, depth = 0; k < to; ++k) {
            if (m_t[k].kind == TokenKind::LeftParen)
                ++depth;
            else if (m_t[k].kind == TokenKind::RightParen)
                --depth;
            else if (depth == 0 && m_t[k].isSymbol("::"))
                cast = k;
        }
        // A "::" that is the last token gives to, so nothing after it is an alias.
        return cast >= 0 && castTypeEnd(cast + 1, to) == to;
    }

    // The end of the type name that starts at k, read as PostgreSQL reads
    // its types of several words: "character varying(10)", "double
    // precision", "bit varying", "timestamp(3) with time zone", "interval
    // day to second".
    int castTypeEnd(int k, int to) const
    {
        // Both helpers stay inside the range: a word or a parenthesis at or past `to` is not part
        // of the type.
        const auto word = [&](int at, std::initializer_list<const char *> w) {
            return at < to && isWordIn(m_t[at], w);
        };
        // Skips "(n)" or "(p, s)" when its ")" lies inside the range. Otherwise the position is
        // unchanged.
        const auto precision = [&](int at) {
            if (at < to && m_t[at].kind == TokenKind::LeftParen) {
                const int close = matchingParen(at);
                if (close > at && close < to)
                    return close + 1;
            }
            return at;
        };
        int i = k;
        // Schema parts such as "pg_catalog." are skipped, so the type's own words are read.
        while (i + 2 < to && m_t[i + 1].isSymbol(".")) // pg_catalog.int4
            i += 2;
        // Nothing left after the "::" counts as a type that reaches the end.
        if (i >= to)
            return to;
        // first is the type's first word. The steps below extend i only when that word starts one
        // of the multi-word types.
        const Token &first = m_t[i++];
        if (first.is("NATIONAL") && word(i, {"CHARACTER", "CHAR"}))
            ++i;
        if (isWordIn(first, {"CHARACTER", "CHAR", "NCHAR", "NATIONAL", "BIT"}) &&
            word(i, {"VARYING"}))
            ++i;
        if (first.is("DOUBLE") && word(i, {"PRECISION"}))
            ++i;
        // "interval day to second" takes its units; "interval day" takes one unit.
        if (first.is("INTERVAL") && i < to && isIntervalUnit(m_t[i])) {
            ++i;
            if (word(i, {"TO"}) && i + 1 < to && isIntervalUnit(m_t[i + 1]))
                i += 2;
        }
        i = precision(i);
        // The precision comes before WITH or WITHOUT TIME ZONE, as in "timestamp(3) with time
        // zone".
        if (isWordIn(first, {"TIME", "TIMESTAMP"}) && word(i, {"WITH", "WITHOUT"}) &&
            word(i + 1, {"TIME"}) && word(i + 2, {"ZONE"}))
            i += 3;
        return i;
    }

    static bool endsOperand(const Token &t)
    {
        // Tokens that can end an operand. An operator, "(" or "," cannot come right before an
        // implicit alias.
        return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName ||
               t.kind == TokenKind::Number || t.kind == TokenKind::String ||
               t.kind == TokenKind::RightParen || t.kind == TokenKind::Parameter;
    }

    ColumnRow selectItem(int from, int to)
    {
        // Trace of "SUM(x) AS total": AS and the alias are split off, then SUM is kept apart as
        // the aggregate and x is the expression.
        ColumnRow row;
        int exprEnd = to;
        // At least one token must remain before AS. A string alias loses its outer characters, and
        // each doubled quote becomes one: 'it''s' gives it's, marked quoted.
        if (to - from >= 3 && m_t[to - 2].is("AS") &&
            (m_t[to - 1].kind == TokenKind::Word || m_t[to - 1].kind == TokenKind::QuotedName ||
             m_t[to - 1].kind == TokenKind::String)) {
            const Token &a = m_t[to - 1];
            row.alias = a.kind == TokenKind::String
                            ? SqlName{a.text.mid(1, a.text.size() - 2)
                                          .replace(QStringLiteral("''"), QStringLiteral("'")),
                                      true}
                            : nameOf(a);
            exprEnd = to - 2;
        } else if (to - from >= 2 && isImplicitAlias(m_t[to - 1], m_t[to - 2]) &&
                   !endsWithCastType(from, to)) {
            // The implicit alias is the last token, and the expression ends before it.
            row.alias = nameOf(m_t[to - 1]);
            exprEnd = to - 1;
        }
        // F(x) with F an aggregate: the row keeps F apart
        if (exprEnd - from >= 4 && m_t[from].kind == TokenKind::Word &&
            aggregateNames().contains(m_t[from].text.toUpper()) &&
            m_t[from + 1].kind == TokenKind::LeftParen &&
            m_t[exprEnd - 1].kind == TokenKind::RightParen &&
            matchingParen(from + 1) == exprEnd - 1 &&
            !isWordIn(m_t[from + 2], {"DISTINCT", "ALL"})) {
            // Only a call that covers the whole expression is split. "SUM(a)" gives aggregate SUM
            // and expression "a". "SUM(a) + 1", "COUNT(DISTINCT a)" and "COUNT()" stay whole
            // expressions.
            row.aggregate = m_t[from].text.toUpper();
            row.expression = rangeText(from + 2, exprEnd - 1);
        } else {
            row.expression = rangeText(from, exprEnd);
        }
        return row;
    }

    // value(open, -1) also answers -1 for an index outside the list.
    int matchingParen(int open) const { return m_match.value(open, -1); }

    // --- FROM

    void parseFrom(SubQuery &q)
    {
        // The qualifier index grows with each source read, so a join condition can name only
        // tables read before it, or the joined table itself.
        Qualifiers qualifiers;
        parseTableRef(q);
        addQualifiers(qualifiers, q);
        // Index of the first source after the last comma. A join's links may not reach back before
        // it.
        int itemStart = 0; // the first source after the last comma
        for (;;) {
            // Comma-separated sources are added with no link between them.
            if (cur().kind == TokenKind::Comma) {
                ++m_i;
                itemStart = int(q.sources.size());
                parseTableRef(q);
                addQualifiers(qualifiers, q);
                continue;
            }
            if (cur().is("NATURAL"))
                fail(QStringLiteral("NATURAL joins are not supported"));
            // CROSS JOIN has no ON and adds no links.
            if (accept("CROSS")) {
                expect("JOIN");
                parseTableRef(q);
                addQualifiers(qualifiers, q);
                q.sources.last().crossJoin = true;
                continue;
            }
            // The FROM list ends at the first token that is no comma, CROSS, NATURAL or join
            // start.
            if (!isJoinStart(int(m_i)))
                return;
            // Plain JOIN and INNER JOIN are inner. LEFT, RIGHT and FULL take an optional OUTER.
            JoinKind kind = JoinKind::Inner;
            if (accept("LEFT"))
                kind = JoinKind::Left;
            else if (accept("RIGHT"))
                kind = JoinKind::Right;
            else if (accept("FULL"))
                kind = JoinKind::FullOuter;
            else
                accept("INNER");
            if (kind != JoinKind::Inner)
                accept("OUTER");
            expect("JOIN");
            parseTableRef(q);
            addQualifiers(qualifiers, q);
            if (cur().is("USING"))
                fail(QStringLiteral("JOIN ... USING is not supported"));
            expect("ON");
            // The token after ON, kept to report a condition that reaches before the comma.
            const Token &on = cur();
            // Only links added by this join are checked below.
            const qsizetype linksBefore = q.links.size();
            joinOn(q, kind, parseCondition(Stop::JoinCondition), qualifiers);
            // the writer puts a join with the earliest table it links: one
            // before the comma would move it there, out of its place
            for (const Link &l : q.links.mid(linksBefore))
                if (std::min(l.leftSource, l.rightSource) < itemStart)
                    failAt(QStringLiteral("The join condition names a table before the comma"), on);
        }
    }

    void parseTableRef(SubQuery &q)
    {
        // A derived source must start with "(SELECT" or "((". "(a JOIN b)" fails.
        DataSource s;
        // A derived table's inner query may itself be a union.
        if (cur().kind == TokenKind::LeftParen) {
            const Token open = cur();
            // Two opening parentheses are let through, so "((SELECT ...) UNION (SELECT ...))" can
            // be read as a derived table.
            if (!(peek().is("SELECT") || peek().kind == TokenKind::LeftParen))
                failAt(QStringLiteral("Joins in parentheses are not supported"), open);
            ++m_i;
            s.isDerived = true;
            *s.derived = parseQueryExpr();
            expectSymbol(TokenKind::RightParen, ")");
        } else {
            QVector<SqlName> parts;
            // Dotted parts are read until no "." follows. A reserved word in a name has to be
            // quoted.
            for (;;) {
                const Token &t = cur();
                if (t.kind == TokenKind::QuotedName ||
                    (t.kind == TokenKind::Word && !m_syntax.IsReservedWord(t.text)))
                    parts.append(nameOf(t));
                else
                    fail(QStringLiteral("Expected the name of a table"));
                ++m_i;
                if (!cur().isSymbol("."))
                    break;
                ++m_i;
            }
            // At most database.schema.table.
            if (parts.size() > 3)
                fail(QStringLiteral("A name has at most three parts"));
            // "f(...)" as a source fails, since a table name may not be followed by "(".
            if (cur().kind == TokenKind::LeftParen)
                fail(QStringLiteral("Table functions are not supported"));
            // Parts are taken from the right: "a.b" gives schema a and name b.
            s.name = parts.takeLast();
            if (!parts.isEmpty())
                s.schema = parts.takeLast();
            if (!parts.isEmpty())
                s.database = parts.takeLast();
        }
        // After AS any alias token may follow. Without AS, a word that starts a join is not an
        // alias, so "t LEFT JOIN u" gives t no alias.
        if (accept("AS")) {
            if (!isAliasToken(cur()))
                fail(QStringLiteral("Expected an alias"));
            s.alias = nameOf(cur());
            ++m_i;
        } else if (isAliasToken(cur()) && !isJoinStart(int(m_i))) {
            s.alias = nameOf(cur());
            ++m_i;
        }
        q.sources.append(s);
    }

    // The qualifiers of the sources read so far ("t", "s.t", "db.s.t"; an
    // alias alone for a source that has one), each to the first source it
    // names: a join looks its names up in constant time.
    using Qualifiers = QHash<QString, int>;

    static QString qualifierKey(const QStringList &parts)
    {
        // Case-folded for every dialect, so qualifier lookups here ignore case.
        return parts.join(QChar(0x1f)).toCaseFolded();
    }

    static void addQualifiers(Qualifiers &index, const SubQuery &q)
    {
        // Indexes only the source just appended.
        const int k = int(q.sources.size() - 1);
        const DataSource &s = q.sources[k];
        QStringList keys;
        // An aliased source is found only by its alias. An unaliased table is found by "t", "s.t"
        // and "db.s.t". An unaliased derived table gets no key and cannot be named.
        if (!s.alias.isEmpty())
            keys << qualifierKey({s.alias.text});
        else if (!s.isDerived)
            keys << qualifierKey({s.name.text}) << qualifierKey({s.schema.text, s.name.text})
                 << qualifierKey({s.database.text, s.schema.text, s.name.text});
        // A key already present keeps its first source: with two unaliased tables t, "t.x" names
        // the first.
        for (const QString &key : keys)
            if (!index.contains(key))
                index.insert(key, k);
    }

    // A field's source index, -1 until one is found, and the field's text with its quotes.
    struct FieldRef {
        int source = -1;
        QString field; // as written
    };

    // "q.f", "s.t.f": a field of a known source.
    bool fieldRef(const QVector<Token> &t, int from, int to, const Qualifiers &qualifiers,
                  FieldRef &out) const
    {
        // The range must be name . name (. name ...), an odd count of at least three: "t.x" has 3
        // tokens and "s.t.x" has 5.
        if ((to - from) < 3 || (to - from) % 2 == 0)
            return false;
        QStringList parts;
        for (int k = from; k < to; ++k) {
            if ((k - from) % 2 == 1) {
                if (!t[k].isSymbol("."))
                    return false;
                continue;
            }
            if (t[k].kind != TokenKind::Word && t[k].kind != TokenKind::QuotedName)
                return false;
            parts << m_syntax.UnquoteIdentifier(t[k].text);
        }
        // The last part is the field. The rest is the qualifier looked up.
        parts.removeLast();
        // A qualifier of more than three parts names no source.
        out.source = parts.size() > 3 ? -1 : qualifiers.value(qualifierKey(parts), -1);
        out.field = t[to - 1].text;
        return out.source >= 0;
    }

    void joinOn(SubQuery &q, JoinKind kind, const Condition &on, const Qualifiers &qualifiers)
    {
        // The source just joined. Each link must touch it and one earlier source.
        const int joined = int(q.sources.size() - 1);
        QVector<Condition> atoms;
        if (on.kind == Condition::Kind::Atom)
            atoms.append(on);
        else if (on.kind == Condition::Kind::And)
            atoms = on.children;
        QVector<Link> links;
        Condition rest;
        // An OR condition keeps all its text as the join condition, so no link is taken from it.
        bool allAtoms = on.kind != Condition::Kind::Or;
        for (const Condition &a : atoms) {
            if (a.kind != Condition::Kind::Atom) {
                rest.children.append(a);
                continue;
            }
            // Each atom is lexed again to find its "=".
            const QVector<Token> t = tokenize(a.text, m_syntax.lexerRules());
            const int n = int(t.size() - 1);
            int eq = -1;
            // The first "=" at any depth splits the atom. n excludes End.
            for (int k = 0; k < n; ++k)
                if (t[k].isSymbol("=")) {
                    eq = k;
                    break;
                }
            FieldRef l, r;
            // "a.x = b.y" becomes a link only when both sides are fields of different known
            // sources and one of them is the joined source. "a.x = 1" or "a.x = b.y + 1" stays in
            // the remaining condition.
            if (eq > 0 && fieldRef(t, 0, eq, qualifiers, l) &&
                fieldRef(t, eq + 1, n, qualifiers, r) && l.source != r.source &&
                (l.source == joined || r.source == joined)) {
                const int earlier = l.source == joined ? r.source : l.source;
                Link link{l.source, l.field, r.source, r.field, kind};
                // The link keeps its sides as written. When the joined source is written on the
                // left, the kind passes through mirrored().
                if (link.leftSource != earlier)
                    link.kind = mirrored(kind);
                links.append(link);
            } else {
                rest.children.append(a);
            }
        }
        DataSource &s = q.sources[joined];
        // With no link, the whole ON condition, a single atom wrapped in an AND, stays on the
        // source with the join kind. With links, the kind lives in the links and only the
        // remaining atoms stay as the source's condition.
        if (!allAtoms || links.isEmpty()) {
            s.joinCondition =
                on.kind == Condition::Kind::Atom ? Condition{Condition::Kind::And, {}, {on}} : on;
            s.joinKind = kind;
            return;
        }
        q.links += links;
        s.joinCondition = rest;
    }

    // --- conditions

    // MySQL's XOR and "||" bind looser than AND: a condition that uses them
    // at its own level stays one atom, in parentheses, so that it keeps its
    // grouping wherever it is written.
    bool looseOperatorIn(int from, int end) const
    {
        // Only MySQL has loose logical operators, so elsewhere the answer is false without a scan.
        if (!hasLooseLogicalOperators(m_syntax))
            return false;
        int depth = 0;
        for (int k = from; k < end; ++k) {
            const Token &t = m_t[k];
            if (t.kind == TokenKind::LeftParen)
                ++depth;
            else if (t.kind == TokenKind::RightParen)
                --depth;
            else if (depth == 0 && isLooseLogicalOperator(t, m_syntax))
                return true;
        }
        return false;
    }

    Condition parseCondition(Stop stop)
    {
        // The result is never a bare atom: it is an AND, possibly of one atom, or an OR.
        const int end = scanEnd(stop);
        // MySQL example: "a = 1 XOR b = 2" becomes one AND holding the atom "(a = 1 XOR b = 2)".
        if (m_i < end && looseOperatorIn(int(m_i), end)) {
            const int from = int(m_i);
            const Condition c =
                Condition::atom(QLatin1Char('(') + rangeText(from, end) + QLatin1Char(')'));
            m_i = end;
            return Condition{Condition::Kind::And, {}, {c}};
        }
        // parseOr must consume exactly up to the end that scanEnd found. Otherwise text such as "a
        // = 1 b" fails.
        Condition c = parseOr(end);
        if (m_i != end)
            fail(QStringLiteral("Unexpected text in the condition"));
        if (c.kind == Condition::Kind::Atom)
            return Condition{Condition::Kind::And, {}, {c}};
        return c;
    }

    static void addChild(Condition &into, Condition child)
    {
        // Flattens nested nodes of the same kind: "a AND (b AND c)" becomes one AND of three
        // atoms.
        if (child.kind == into.kind)
            into.children += child.children;
        else
            into.children.append(std::move(child));
    }

    Condition parseOr(int end)
    {
        // AND binds tighter than OR: "a OR b AND c" is OR(a, AND(b, c)). With no OR, the single
        // child is returned unwrapped.
        Condition first = parseAnd(end);
        if (!(m_i < end && cur().is("OR")))
            return first;
        // The OR node is built only after the first OR is seen.
        Condition node{Condition::Kind::Or, {}, {}};
        addChild(node, first);
        while (m_i < end && accept("OR"))
            addChild(node, parseAnd(end));
        return node;
    }

    Condition parseAnd(int end)
    {
        // With no AND, the single primary is returned as it is.
        Condition first = parsePrimary(end);
        if (!(m_i < end && cur().is("AND")))
            return first;
        Condition node{Condition::Kind::And, {}, {}};
        addChild(node, first);
        while (m_i < end && accept("AND"))
            addChild(node, parsePrimary(end));
        return node;
    }

    Condition parsePrimary(int end)
    {
        // Two operators in a row or a trailing one, as in "a = 1 AND", fail here.
        if (m_i >= end)
            fail(QStringLiteral("Expected a condition"));
        // A group is descended into only when it is the whole primary, followed by the end, AND or
        // OR. In "(a + b) = c" the group is part of an atom.
        if (cur().kind == TokenKind::LeftParen && !peek().is("SELECT")) {
            const int close = matchingParen(int(m_i));
            const Token &after = m_t[close + 1];
            if (close >= 0 && close < end &&
                (close + 1 == end || after.is("AND") || after.is("OR"))) {
                // A group holding MySQL's XOR or "||" stays one atom, parentheses included.
                if (looseOperatorIn(int(m_i) + 1, close)) {
                    const Condition atom = Condition::atom(rangeText(int(m_i), close + 1));
                    m_i = close + 1;
                    return atom;
                }
                // The parentheses themselves are dropped: their grouping is kept by the tree.
                ++m_i;
                Condition inner = parseOr(close);
                if (m_i != close)
                    fail(QStringLiteral("Unexpected text in the condition"));
                ++m_i;
                return inner;
            }
        }
        // an atom runs to the next AND/OR at depth 0 outside CASE ... END;
        // BETWEEN owns one AND
        const int from = int(m_i);
        // The atom runs to the next AND or OR at depth 0, outside CASE ... END.
        int depth = 0;
        int cases = 0;
        // The AND after BETWEEN belongs to it: "a BETWEEN 1 AND 2 AND b = 3" gives the atoms "a
        // BETWEEN 1 AND 2" and "b = 3".
        bool between = false;
        int k = from;
        for (; k < end; ++k) {
            const Token &t = m_t[k];
            if (t.kind == TokenKind::LeftParen)
                ++depth;
            else if (t.kind == TokenKind::RightParen)
                --depth;
            else if (depth == 0 && t.is("CASE"))
                ++cases;
            else if (depth == 0 && cases > 0 && t.is("END"))
                --cases;
            else if (depth > 0 || cases > 0)
                continue;
            else if (depth == 0 && t.is("BETWEEN"))
                between = true;
            else if (depth == 0 && t.is("AND") && between)
                between = false;
            else if (depth == 0 && (t.is("AND") || t.is("OR")))
                break;
        }
        // An empty atom, as in "a AND AND b", fails.
        if (k == from)
            fail(QStringLiteral("Expected a condition"));
        m_i = k;
        return Condition::atom(rangeText(from, k));
    }

    // Oracle's ROWNUM <= n among the top-level ANDs is the row limit; the
    // atom taken, or an empty condition.
    Condition takeRowNum(SubQuery &q, Condition &where) const
    {
        // Only for the ROWNUM dialect, and only among the top-level ANDs.
        if (m_syntax.rowLimitSyntax() != RowLimitSyntax::RowNum ||
            where.kind != Condition::Kind::And)
            return {};
        for (qsizetype k = 0; k < where.children.size(); ++k) {
            const Condition &a = where.children[k];
            if (a.kind != Condition::Kind::Atom)
                continue;
            const QVector<Token> t = tokenize(a.text, m_syntax.lexerRules());
            // Only the exact forms "ROWNUM <= n" and "ROWNUM < n" are taken: three tokens plus
            // End. "n >= ROWNUM" stays a condition.
            if (t.size() == 4 && t[0].is("ROWNUM") && (t[1].isSymbol("<=") || t[1].isSymbol("<")) &&
                t[2].kind == TokenKind::Number) {
                const qint64 n = t[2].text.toLongLong();
                // "ROWNUM < 11" gives limit 10. "ROWNUM < 0" gives 0, not -1.
                q.limit = t[1].isSymbol("<") ? std::max<qint64>(0, n - 1) : n;
                // The first matching atom is taken. Any later ROWNUM atom stays in WHERE.
                const Condition taken = where.children.takeAt(k);
                return Condition{Condition::Kind::And, {}, {taken}};
            }
        }
        return {};
    }

    // --- WHERE and HAVING into rows

    struct Criterion {
        // For "a.x >= 5" the expression is "a.x" and the criterion is ">= 5".
        QString expression;
        QString criterion;
    };

    bool splitAtom(const Condition &a, Criterion &out) const
    {
        // Splits at the first comparison at the top level, after the first token.
        if (a.kind != Condition::Kind::Atom)
            return false;
        const QVector<Token> t = knownTokens(a.text, m_cache, m_syntax.lexerRules());
        const int n = int(t.size() - 1);
        // An atom starting with NOT or EXISTS stays whole, as does one with fewer than two tokens.
        if (n < 2 || isWordIn(t[0], {"NOT", "EXISTS"}))
            return false;
        int depth = 0;
        int cases = 0;
        for (int k = 0; k < n; ++k) {
            if (t[k].kind == TokenKind::LeftParen) {
                ++depth;
                continue;
            }
            if (t[k].kind == TokenKind::RightParen) {
                --depth;
                continue;
            }
            if (depth == 0 && t[k].is("CASE"))
                ++cases;
            else if (depth == 0 && cases > 0 && t[k].is("END"))
                --cases;
            // Parentheses and CASE ... END are not searched. A comparison as the first token never
            // splits.
            if (depth > 0 || cases > 0 || k == 0)
                continue;
            static const QSet<QString> comparisons{"=", "<>", "!=", "<", ">", "<=", ">="};
            // "a + 1 NOT LIKE 'x%'" splits into the expression "a + 1" and the criterion "NOT LIKE
            // 'x%'".
            const bool compare =
                (t[k].kind == TokenKind::Operator && comparisons.contains(t[k].text)) ||
                isWordIn(t[k], {"LIKE", "ILIKE", "IN", "BETWEEN", "IS"}) ||
                (t[k].is("NOT") && isWordIn(t[k + 1], {"LIKE", "ILIKE", "IN", "BETWEEN"}));
            if (!compare)
                continue;
            // the criterion's own words upper case: "IS NOT NULL", "LIKE"
            QVector<Token> crit = t.mid(k);
            // Only the leading run of words is upper-cased: "is not null" becomes "IS NOT NULL",
            // "in (1, 2)" becomes "IN (1, 2)", and words after the first non-word keep their case.
            for (qsizetype c = 0; c < crit.size() && crit[c].kind == TokenKind::Word; ++c)
                if (isWordIn(crit[c], {"NOT", "LIKE", "ILIKE", "IN", "BETWEEN", "IS", "NULL"}))
                    crit[c].text = crit[c].text.toUpper();
            // Both halves are rendered from tokens, so a sub-query token already present stays
            // whole.
            out.expression = renderTokens(t, 0, k);
            out.criterion = renderTokens(crit, 0, int(crit.size()));
            // Either half that holds a rewritten sub-query is remembered with its tokens, so it is
            // read back with the sub-query as one token.
            if (std::any_of(crit.cbegin(), crit.cend(), isSubQueryToken))
                remember(out.criterion, crit);
            if (std::any_of(t.cbegin(), t.cbegin() + k, isSubQueryToken))
                remember(out.expression, t.mid(0, k));
            // the writer puts such an expression in parentheses
            if (bindsLooserThanComparison(out.expression, m_syntax))
                return false;
            // False when nothing follows the operator. Returning false leaves the atom as text.
            return k + 1 < n;
        }
        return false;
    }

    bool allSplittable(const Condition &term) const
    {
        // An OR branch can become an Or column only when it is an atom, or an AND of atoms, that
        // all split. A nested OR cannot.
        Criterion c;
        if (term.kind == Condition::Kind::Atom)
            return splitAtom(term, c);
        // Every atom must split. One that does not keeps the whole OR as text.
        if (term.kind != Condition::Kind::And)
            return false;
        for (const Condition &a : term.children)
            if (!splitAtom(a, c))
                return false;
        return true;
    }

    // Rows by the key of their expression (aggregate applied), so that
    // matching stays linear in long conditions.
    using RowIndex = QHash<QString, QVector<int>>;
    RowIndex indexRows(const SubQuery &q) const
    {
        // Several rows can share a key, and they are listed in row order.
        RowIndex index;
        for (int k = 0; k < q.columns.size(); ++k)
            index[expressionKey(q.columns[k].fullExpression(), m_syntax)].append(k);
        return index;
    }

    void putCriterion(SubQuery &q, RowIndex &index, QHash<QString, int> &cursors,
                      const Criterion &c, int orColumn, ConditionType type) const
    {
        // Trace of "a > 1 AND a < 5" with one row for a: the first criterion fills that row's
        // column 0, and the cursor stays on it. The second finds column 0 taken, moves the cursor
        // past the row, and gets a new hidden row.
        const QString key = expressionKey(c.expression, m_syntax);
        // rows passed over stay unfit for this Or column: the next
        // criterion of the same expression starts after them
        int &from = cursors[key + QChar(0x1e) + QString::number(orColumn)];
        // The cursor is kept per expression key and Or column.
        const auto rows = index.constFind(key);
        for (; rows != index.constEnd() && from < rows->size(); ++from) {
            ColumnRow &row = q.columns[rows->at(from)];
            // an aggregate's criteria are HAVING
            if (!row.aggregate.isEmpty() && type == ConditionType::Where)
                continue;
            // A row holds criteria of one condition type only. A row with WHERE criteria is passed
            // over for HAVING, and the other way round.
            bool hasAny = false;
            for (const QString &s : row.criteria)
                hasAny = hasAny || !s.isEmpty();
            if (hasAny && row.conditionType != type)
                continue;
            // value() answers empty for a column past the row's criteria, and the list is then
            // padded up to the column.
            if (row.criteria.value(orColumn).isEmpty()) {
                while (row.criteria.size() <= orColumn)
                    row.criteria.append(QString());
                row.criteria[orColumn] = c.criterion;
                row.conditionType = type;
                return;
            }
        }
        // No fit: a new row, left out of the select list, holds the criterion and is added to the
        // index so that later criteria find it.
        ColumnRow row;
        row.expression = c.expression;
        row.output = false;
        row.conditionType = type;
        while (row.criteria.size() <= orColumn)
            row.criteria.append(QString());
        row.criteria[orColumn] = c.criterion;
        q.columns.append(row);
        index[key].append(int(q.columns.size() - 1));
    }

    void putTerm(SubQuery &q, RowIndex &index, QHash<QString, int> &cursors, const Condition &term,
                 int orColumn, ConditionType type) const
    {
        // The atoms were all checked by allSplittable, so each splitAtom here succeeds.
        const QVector<Condition> atoms =
            term.kind == Condition::Kind::Atom ? QVector<Condition>{term} : term.children;
        for (const Condition &a : atoms) {
            Criterion c;
            splitAtom(a, c);
            putCriterion(q, index, cursors, c, orColumn, type);
        }
    }

    void splitConditions(SubQuery &q, const Condition &cond, ConditionType type) const
    {
        // The leftover text is reset first, so any earlier content of it is dropped.
        Condition &rest = type == ConditionType::Where ? q.whereRest : q.havingRest;
        rest = Condition{};
        if (cond.isEmpty())
            return;
        // A condition that is not an AND is handled as a single top-level term.
        const QVector<Condition> top =
            cond.kind == Condition::Kind::And ? cond.children : QVector<Condition>{cond};
        RowIndex index = indexRows(q);
        QHash<QString, int> cursors;
        // the first OR whose every branch splits into rows gives the Or
        // columns; one with more branches than a grid shows stays text
        int orAt = -1;
        // Only the first OR whose every branch splits, with at most MaxOrColumns branches, becomes
        // Or columns.
        for (int k = 0; k < top.size() && orAt < 0; ++k) {
            const Condition &c = top[k];
            if (c.kind != Condition::Kind::Or || c.children.size() > MaxOrColumns)
                continue;
            bool ok = true;
            for (const Condition &b : c.children)
                ok = ok && allSplittable(b);
            if (ok)
                orAt = k;
        }
        // With an OR in columns, the other top-level terms all stay text. "(a = 1 OR a = 2) AND b
        // = 3" puts the two criteria in columns 0 and 1 of a's row and leaves "b = 3" as WHERE
        // text.
        if (orAt >= 0) {
            const Condition &group = top[orAt];
            for (int col = 0; col < group.children.size(); ++col)
                putTerm(q, index, cursors, group.children[col], col, type);
            // Every other term, split or not, is kept as text, in its order.
            for (int k = 0; k < top.size(); ++k)
                if (k != orAt)
                    rest.children.append(top[k]);
            return;
        }
        // Without a usable OR, each atom that splits goes to column 0 and the rest stays text.
        for (const Condition &c : top) {
            Criterion crit;
            if (splitAtom(c, crit))
                putCriterion(q, index, cursors, crit, 0, type);
            else
                rest.children.append(c);
        }
    }

    // --- GROUP BY and ORDER BY

    QVector<std::pair<int, int>> listItems()
    {
        // [from, to) of each comma-separated item. An empty item fails.
        QVector<std::pair<int, int>> items;
        for (;;) {
            const int from = int(m_i);
            const int to = scanEnd(Stop::List);
            if (to == from)
                fail(QStringLiteral("Expected an expression"));
            items.append({from, to});
            m_i = to;
            if (cur().kind != TokenKind::Comma)
                return items;
            ++m_i;
        }
    }

    bool isPosition(int from, int to) const
    {
        // A single number is a column position, as in "ORDER BY 2". It never matches a row's
        // expression, so it gets a hidden row of its own with expression "2".
        return to - from == 1 && m_t[from].kind == TokenKind::Number;
    }

    void parseGroupBy(SubQuery &q)
    {
        // Rows are indexed once. Rows added below are appended to the same index.
        RowIndex index = indexRows(q);
        int order = 0;
        for (const auto &[from, to] : listItems()) {
            const QString e = rangeText(from, to);
            const QString key = expressionKey(e, m_syntax);
            ColumnRow *target = nullptr;
            // a number alone is a column position, no expression
            for (int at : isPosition(from, to) ? QVector<int>() : index.value(key)) {
                ColumnRow &row = q.columns[at];
                if (!row.grouping && row.aggregate.isEmpty()) {
                    target = &row;
                    break;
                }
            }
            // q.columns.last() is taken right after the append, so the pointer is to the new row.
            if (!target) {
                ColumnRow row;
                row.expression = e;
                row.output = false;
                q.columns.append(row);
                index[key].append(int(q.columns.size() - 1));
                target = &q.columns.last();
            }
            target->grouping = true;
            target->groupOrder = ++order;
        }
    }

    // The name key of the column an expression shows as it is ("c",
    // "t.c"); empty for any other expression.
    QString shownColumnName(const QString &expression) const
    {
        // "t.c" and "c" give the key of c; "t.c + 1" gives an empty string.
        QVector<Token> t;
        try {
            t = tokenize(expression, m_syntax.lexerRules());
        } catch (const SqlLexError &) {
            return {};
        }
        // n counts the real tokens. An odd count is needed for name (. name)...
        const qsizetype n = t.size() - 1; // without the end
        if (n < 1 || n % 2 == 0)
            return {};
        for (qsizetype k = 0; k < n; ++k) {
            const bool name = t[k].kind == TokenKind::Word || t[k].kind == TokenKind::QuotedName;
            if (k % 2 == 0 ? !name : !t[k].isSymbol("."))
                return {};
        }
        // The last name is keyed as nameKey keys an alias, so both compare alike.
        const SqlName last = nameOf(t[n - 1]);
        return nameKey(last.text, last.quoted, m_syntax);
    }

    // Whether two output columns that differ take the name `key` (their
    // alias, or the name of the column they show): the servers refuse to
    // sort by it, or pick one.
    bool outputNameIsAmbiguous(const SubQuery &q, const QString &key) const
    {
        // Two visible rows that take the name but have different expressions make it ambiguous.
        // "SELECT a.id, b.id ... ORDER BY id" fails, while "SELECT id, id" does not.
        QString seen;
        for (const ColumnRow &row : q.columns) {
            if (!row.output)
                continue;
            QString name;
            if (!row.alias.isEmpty()) {
                name = nameKey(row.alias.text, row.alias.quoted, m_syntax);
            } else if (row.aggregate.isEmpty()) {
                name = shownColumnName(row.expression);
            }
            if (name != key)
                continue;
            const QString expression = expressionKey(row.fullExpression(), m_syntax);
            // The first row found sets the expression. Any later row with a different one answers
            // true.
            if (!seen.isNull() && seen != expression)
                return true;
            seen = expression;
        }
        return false;
    }

    void parseOrderBy(SubQuery &q)
    {
        // Rows for source expressions, then the output aliases. Rows showing "*" have no alias to
        // sort by.
        RowIndex index = indexRows(q);
        RowIndex aliases;
        // The alias index is built before any hidden row is added, so only rows from the select
        // list can be matched by alias.
        for (int k = 0; k < q.columns.size(); ++k) {
            const ColumnRow &row = q.columns[k];
            if (row.output && !row.alias.isEmpty() && row.expression != QLatin1String("*"))
                aliases[nameKey(row.alias.text, row.alias.quoted, m_syntax)].append(k);
        }
        int order = 0;
        for (auto [from, to] : listItems()) {
            SortType sort = SortType::Asc;
            // ASC or DESC is stripped. Without one the sort is ascending.
            if (to - from >= 2 && isWordIn(m_t[to - 1], {"ASC", "DESC"})) {
                sort = m_t[to - 1].is("DESC") ? SortType::Desc : SortType::Asc;
                --to;
            }
            const QString e = rangeText(from, to);
            ColumnRow *target = nullptr;
            bool aliased = false;
            // a bare name is an output column's alias first, as the server
            // reads it
            if (to - from == 1 &&
                (m_t[from].kind == TokenKind::Word || m_t[from].kind == TokenKind::QuotedName)) {
                // A bare name is looked up among aliases first, as the server reads it.
                const SqlName n = nameOf(m_t[from]);
                const QString key = nameKey(n.text, n.quoted, m_syntax);
                if (outputNameIsAmbiguous(q, key))
                    failAt(QStringLiteral("Two output columns take this name"), m_t[from]);
                // Once the name is an alias, source expressions are not searched, even when every
                // row with that alias is already sorted. A new hidden row then takes the sort.
                aliased = aliases.contains(key);
                for (int at : aliases.value(key)) {
                    if (q.columns[at].sortType == SortType::None) {
                        target = &q.columns[at];
                        break;
                    }
                }
            }
            // an alias named again is no column of the sources
            const QString key = expressionKey(e, m_syntax);
            // The first unsorted row with the same key takes the sort. A lone number never
            // matches, as in parseGroupBy.
            for (int at : isPosition(from, to) ? QVector<int>() : index.value(key)) {
                if (target || aliased)
                    break;
                if (q.columns[at].sortType == SortType::None)
                    target = &q.columns[at];
            }
            // No unsorted match: a hidden row is added for the expression.
            if (!target) {
                ColumnRow row;
                row.expression = e;
                row.output = false;
                q.columns.append(row);
                index[key].append(int(q.columns.size() - 1));
                target = &q.columns.last();
            }
            // sortOrder counts from 1 in the order the items are written.
            target->sortType = sort;
            target->sortOrder = ++order;
        }
    }

public:
    // where read sub-queries and the tokens of texts holding them go
    SubQueryCache *m_cache = &m_ownCache;

private:
    // Held by reference: the provider must outlive the parser. m_cache above points to the
    // parser's own cache unless a caller sets it.
    const TacBaseSyntaxProvider &m_syntax;
    QVector<Token> m_t;
    // Filled once in the constructor.
    QVector<int> m_match; // the ")" of each "(", -1 when none
    // The cursor into m_t. Sub-query parsing saves and restores it.
    qsizetype m_i = 0;
    // Used when no outside cache is set. It lives and dies with the parser.
    SubQueryCache m_ownCache;
};

} // namespace

bool isSelectStatement(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    try {
        // The first token that is neither a comment nor "(" decides: "(SELECT 1)" is a SELECT,
        // while "WITH ..." and the empty text are not.
        for (const Token &t : tokenize(text, syntax.lexerRules())) {
            if (t.kind == TokenKind::Comment || t.kind == TokenKind::LeftParen)
                continue;
            // The answer comes from the first such token alone; the rest of the text is not
            // checked.
            return t.is("SELECT");
        }
    } catch (const SqlLexError &) {
        // text that does not lex is no SELECT we could load
    }
    return false;
}

QueryExpr parseQuery(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    // Sub-queries read along the way go to the parser's own cache and are dropped with it.
    return Parser(text, syntax).parseStatement();
}

QueryExpr detail::parseQueryInto(const QString &text, const TacBaseSyntaxProvider &syntax,
                                 SubQueryCache &cache)
{
    // Sub-queries and remembered tokens go to the caller's cache, so they outlive the parser.
    Parser parser(text, syntax);
    // Set before parsing, since parsing is what fills the cache.
    parser.m_cache = &cache;
    return parser.parseStatement();
}

QString normalizeExpression(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    // One expression in the canonical spacing: "a+ b" becomes "a + b". Sub-queries keep their
    // tokens as written and are not rewritten. Throws SqlParseError for text that is not one
    // expression.
    return Parser(text, syntax).singleExpression();
}

} // namespace lv::qb
