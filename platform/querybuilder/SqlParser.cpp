#include "SqlParser.h"

#include "SqlParser_p.h"

#include <QSet>

namespace lv::qb {

QString SqlParseError::text() const
{
    if (m_token.isEmpty())
        return QStringLiteral("%1 at the end of the text").arg(m_message);
    return QStringLiteral("%1: \"%2\" at position %3").arg(m_message, m_token).arg(m_offset + 1);
}

namespace detail {

bool isWordIn(const Token &t, std::initializer_list<const char *> words)
{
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
    return isWordIn(t, {"AND",  "OR",        "NOT",    "IN",      "EXISTS",   "ANY",    "ALL",
                        "SOME", "WHEN",      "THEN",   "ELSE",    "CASE",     "AS",     "ON",
                        "IS",   "LIKE",      "ILIKE",  "BETWEEN", "SELECT",   "FROM",   "WHERE",
                        "BY",   "HAVING",    "UNION",  "ESCAPE",  "DISTINCT", "RETURN", "SIMILAR",
                        "TO",   "INTERSECT", "EXCEPT", "MINUS"});
}

QString renderTokens(const QVector<Token> &tokens, int from, int to)
{
    QString out;
    const Token *prev = nullptr;
    const Token *beforePrev = nullptr;
    for (int k = from; k < to; ++k) {
        const Token &t = tokens[k];
        if (t.kind == TokenKind::Comment || t.kind == TokenKind::End)
            continue;
        if (prev) {
            bool space = true;
            const bool prevOp = prev->kind == TokenKind::Operator;
            if (t.kind == TokenKind::Comma || t.kind == TokenKind::RightParen ||
                prev->kind == TokenKind::LeftParen)
                space = false;
            else if (t.isSymbol(".") || prev->isSymbol(".") || t.isSymbol("::") ||
                     prev->isSymbol("::"))
                space = false;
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
                space = !unary;
            }
            if (space)
                out += QLatin1Char(' ');
        }
        out += t.text;
        beforePrev = prev;
        prev = &t;
    }
    return out;
}

} // namespace detail

using namespace detail;

namespace {

const QSet<QString> &aggregateNames()
{
    static const QSet<QString> s{QStringLiteral("COUNT"), QStringLiteral("SUM"),
                                 QStringLiteral("AVG"), QStringLiteral("MIN"),
                                 QStringLiteral("MAX")};
    return s;
}

enum class Stop { SelectList, From, Condition, JoinCondition, List };

class Parser {
public:
    Parser(const QString &text, const TacBaseSyntaxProvider &syntax) : m_syntax(syntax)
    {
        try {
            for (const Token &t : tokenize(text, syntax.lexerRules()))
                if (t.kind != TokenKind::Comment)
                    m_t.append(t);
        } catch (const SqlLexError &e) {
            throw SqlParseError(e.message(), text.mid(e.offset(), 20), e.offset());
        }
    }

    QueryExpr parseStatement()
    {
        QueryExpr q = parseQueryExpr();
        while (cur().kind == TokenKind::Semicolon)
            ++m_i;
        if (cur().kind != TokenKind::End)
            fail("Unexpected text after the end of the query");
        return q;
    }

private:
    const Token &cur() const { return m_t[m_i]; }
    const Token &peek(int n = 1) const { return m_t[std::min<qsizetype>(m_i + n, m_t.size() - 1)]; }

    [[noreturn]] void fail(const QString &message) const { failAt(message, cur()); }
    [[noreturn]] static void failAt(const QString &message, const Token &t)
    {
        throw SqlParseError(message, t.text, t.offset);
    }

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
        QueryExpr q;
        q.parts.clear();
        UnionPart first;
        first.query = parseUnionTerm();
        q.parts.append(first);
        for (;;) {
            UnionPart part;
            if (accept("UNION"))
                part.op = accept("ALL") ? UnionOperator::UnionAll
                                        : (accept("DISTINCT"), UnionOperator::Union);
            else if (accept("EXCEPT") || accept("MINUS"))
                part.op = UnionOperator::Except;
            else if (accept("INTERSECT"))
                part.op = UnionOperator::Intersect;
            else
                break;
            part.query = parseUnionTerm();
            q.parts.append(part);
        }
        return q;
    }

    SubQuery parseUnionTerm()
    {
        if (cur().kind == TokenKind::LeftParen) {
            const Token open = cur();
            ++m_i;
            QueryExpr inner = parseQueryExpr();
            if (inner.parts.size() != 1)
                failAt(QStringLiteral("Nested unions are not supported"), open);
            expectSymbol(TokenKind::RightParen, ")");
            return inner.parts.first().query;
        }
        if (!cur().is("SELECT"))
            fail(QStringLiteral("Expected SELECT"));
        return parseSelect();
    }

    bool isLimitValue(const Token &t) const
    {
        return t.kind == TokenKind::Number || t.kind == TokenKind::Parameter;
    }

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

    SubQuery parseSelect()
    {
        SubQuery q;
        expect("SELECT");
        if (accept("DISTINCT")) {
            q.distinct = true;
            if (cur().is("ON"))
                fail(QStringLiteral("DISTINCT ON is not supported"));
        } else {
            accept("ALL");
        }
        // row limits that stand in the select head
        for (;;) {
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
                if (cur().is("START") && peek().is("AT")) {
                    m_i += 2;
                    q.offset = std::max<qint64>(0, limitValue() - 1);
                }
            } else if (cur().is("FIRST") && isLimitValue(peek())) {
                ++m_i;
                q.limit = limitValue();
            } else if (cur().is("SKIP") && isLimitValue(peek())) {
                ++m_i;
                q.offset = limitValue();
            } else {
                break;
            }
        }
        parseSelectList(q);
        if (accept("FROM"))
            parseFrom(q);
        if (cur().is("INTO"))
            fail(QStringLiteral("SELECT ... INTO is not supported"));
        if (accept("WHERE")) {
            Condition where = parseCondition(Stop::Condition);
            takeRowNum(q, where);
            splitConditions(q, where, ConditionType::Where);
        }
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
        parseTailLimit(q);
        return q;
    }

    void parseTailLimit(SubQuery &q)
    {
        for (;;) {
            if (accept("LIMIT")) {
                const qint64 a = limitValue();
                if (cur().kind == TokenKind::Comma) {
                    ++m_i;
                    q.offset = a;
                    q.limit = limitValue();
                } else {
                    q.limit = a;
                }
            } else if (accept("OFFSET")) {
                q.offset = limitValue();
                if (!accept("ROWS"))
                    accept("ROW");
            } else if (cur().is("FETCH")) {
                ++m_i;
                if (!accept("FIRST"))
                    expect("NEXT");
                q.limit = isLimitValue(cur()) ? limitValue() : 1;
                if (!accept("ROWS"))
                    expect("ROW");
                expect("ONLY");
            } else if (cur().is("ROWS") && isLimitValue(peek())) {
                ++m_i;
                const qint64 a = limitValue();
                if (accept("TO")) {
                    const qint64 b = limitValue();
                    q.offset = std::max<qint64>(0, a - 1);
                    q.limit = std::max<qint64>(0, b - a + 1);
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
        const Token &t = m_t[k];
        if (isWordIn(t, {"JOIN", "INNER", "CROSS", "FULL", "NATURAL"}))
            return true;
        // LEFT( and RIGHT( are functions
        return isWordIn(t, {"LEFT", "RIGHT"}) && m_t[k + 1].kind != TokenKind::LeftParen;
    }

    bool isClauseWord(const Token &t) const
    {
        return isWordIn(t, {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT",
                            "INTERSECT", "MINUS", "LIMIT", "OFFSET", "FETCH", "INTO", "FOR",
                            "WINDOW", "ROWS"});
    }

    // The end of the expression or condition that starts at m_i: the first
    // token at depth 0 that closes it.
    int scanEnd(Stop stop) const
    {
        int depth = 0;
        int k = int(m_i);
        int outerOpen = -1;
        for (;; ++k) {
            const Token &t = m_t[k];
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
            if (t.kind == TokenKind::Comma && stop != Stop::Condition)
                return k;
            if (t.kind == TokenKind::Word && isClauseWord(t)) {
                if (t.is("ROWS") && !(k + 1 < m_t.size() && isLimitValue(m_t[k + 1])))
                    continue;
                return k;
            }
            if (stop == Stop::JoinCondition && (isJoinStart(k) || t.is("WHERE")))
                return k;
            if (stop == Stop::SelectList && t.is("FROM"))
                return k;
        }
    }

    // Expression text; sub-queries inside it are kept in the one-line
    // layout, so that a text and its generated form give the same model.
    QString rangeText(int from, int to) const
    {
        static const SqlTextOptions canonical = [] {
            SqlTextOptions o;
            o.RightMargin = 0;
            return o;
        }();
        return renderWithSubQueries(m_t, from, to, m_syntax, canonical,
                                    canonical.ExpressionsSubQueryFormat);
    }

    SqlName nameOf(const Token &t) const
    {
        if (t.kind == TokenKind::QuotedName)
            return {m_syntax.UnquoteIdentifier(t.text), true};
        return {t.text, false};
    }

    bool isAliasToken(const Token &t) const
    {
        return t.kind == TokenKind::QuotedName ||
               (t.kind == TokenKind::Word && !m_syntax.IsReservedWord(t.text) && !isClauseWord(t));
    }

    // --- SELECT list

    void parseSelectList(SubQuery &q)
    {
        for (;;) {
            const int from = int(m_i);
            const int to = scanEnd(Stop::SelectList);
            if (to == from)
                fail(QStringLiteral("Expected an expression"));
            q.columns.append(selectItem(from, to));
            m_i = to;
            if (cur().kind != TokenKind::Comma)
                break;
            ++m_i;
        }
    }

    static bool endsOperand(const Token &t)
    {
        return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName ||
               t.kind == TokenKind::Number || t.kind == TokenKind::String ||
               t.kind == TokenKind::RightParen || t.kind == TokenKind::Parameter;
    }

    ColumnRow selectItem(int from, int to) const
    {
        ColumnRow row;
        int exprEnd = to;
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
        } else if (to - from >= 2 && isAliasToken(m_t[to - 1]) && endsOperand(m_t[to - 2]) &&
                   !isOperatorWord(m_t[to - 2])) {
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
            row.aggregate = m_t[from].text.toUpper();
            row.expression = rangeText(from + 2, exprEnd - 1);
        } else {
            row.expression = rangeText(from, exprEnd);
        }
        return row;
    }

    int matchingParen(int open) const
    {
        int depth = 0;
        for (int k = open; k < m_t.size(); ++k) {
            if (m_t[k].kind == TokenKind::LeftParen)
                ++depth;
            else if (m_t[k].kind == TokenKind::RightParen && --depth == 0)
                return k;
        }
        return -1;
    }

    // --- FROM

    void parseFrom(SubQuery &q)
    {
        parseTableRef(q);
        for (;;) {
            if (cur().kind == TokenKind::Comma) {
                ++m_i;
                parseTableRef(q);
                continue;
            }
            if (cur().is("NATURAL"))
                fail(QStringLiteral("NATURAL joins are not supported"));
            if (accept("CROSS")) {
                expect("JOIN");
                parseTableRef(q);
                continue;
            }
            if (!isJoinStart(int(m_i)))
                return;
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
            if (cur().is("USING"))
                fail(QStringLiteral("JOIN ... USING is not supported"));
            expect("ON");
            joinOn(q, kind, parseCondition(Stop::JoinCondition));
        }
    }

    void parseTableRef(SubQuery &q)
    {
        DataSource s;
        if (cur().kind == TokenKind::LeftParen) {
            const Token open = cur();
            if (!(peek().is("SELECT") || peek().kind == TokenKind::LeftParen))
                failAt(QStringLiteral("Joins in parentheses are not supported"), open);
            ++m_i;
            s.isDerived = true;
            *s.derived = parseQueryExpr();
            expectSymbol(TokenKind::RightParen, ")");
        } else {
            QVector<SqlName> parts;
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
            if (parts.size() > 3)
                fail(QStringLiteral("A name has at most three parts"));
            if (cur().kind == TokenKind::LeftParen)
                fail(QStringLiteral("Table functions are not supported"));
            s.name = parts.takeLast();
            if (!parts.isEmpty())
                s.schema = parts.takeLast();
            if (!parts.isEmpty())
                s.database = parts.takeLast();
        }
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

    // The source a qualifier ("t", "s.t", "db.s.t") names, -1 when none.
    int resolveQualifier(const SubQuery &q, const QStringList &parts, int upto) const
    {
        for (int k = 0; k <= upto && k < q.sources.size(); ++k) {
            const DataSource &s = q.sources[k];
            auto same = [](const QString &a, const QString &b) {
                return a.compare(b, Qt::CaseInsensitive) == 0;
            };
            if (!s.alias.isEmpty()) {
                if (parts.size() == 1 && same(parts[0], s.alias.text))
                    return k;
                continue;
            }
            if (s.isDerived)
                continue;
            const QStringList full{s.database.text, s.schema.text, s.name.text};
            const qsizetype n = parts.size();
            if (n > 3)
                continue;
            bool ok = true;
            for (qsizetype p = 0; p < n && ok; ++p)
                ok = same(parts[n - 1 - p], full[2 - p]);
            if (ok)
                return k;
        }
        return -1;
    }

    struct FieldRef {
        int source = -1;
        QString field; // as written
    };

    // "q.f", "s.t.f": a field of a known source.
    bool fieldRef(const QVector<Token> &t, int from, int to, const SubQuery &q, int upto,
                  FieldRef &out) const
    {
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
        parts.removeLast();
        out.source = resolveQualifier(q, parts, upto);
        out.field = t[to - 1].text;
        return out.source >= 0;
    }

    void joinOn(SubQuery &q, JoinKind kind, const Condition &on)
    {
        const int joined = int(q.sources.size() - 1);
        QVector<Condition> atoms;
        if (on.kind == Condition::Kind::Atom)
            atoms.append(on);
        else if (on.kind == Condition::Kind::And)
            atoms = on.children;
        QVector<Link> links;
        Condition rest;
        bool allAtoms = on.kind != Condition::Kind::Or;
        for (const Condition &a : atoms) {
            if (a.kind != Condition::Kind::Atom) {
                rest.children.append(a);
                continue;
            }
            const QVector<Token> t = tokenize(a.text, m_syntax.lexerRules());
            const int n = int(t.size() - 1);
            int eq = -1;
            for (int k = 0; k < n; ++k)
                if (t[k].isSymbol("=")) {
                    eq = k;
                    break;
                }
            FieldRef l, r;
            if (eq > 0 && fieldRef(t, 0, eq, q, joined, l) &&
                fieldRef(t, eq + 1, n, q, joined, r) && l.source != r.source &&
                (l.source == joined || r.source == joined)) {
                const int earlier = l.source == joined ? r.source : l.source;
                Link link{l.source, l.field, r.source, r.field, kind};
                if (link.leftSource != earlier)
                    link.kind = mirrored(kind);
                links.append(link);
            } else {
                rest.children.append(a);
            }
        }
        DataSource &s = q.sources[joined];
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

    Condition parseCondition(Stop stop)
    {
        const int end = scanEnd(stop);
        Condition c = parseOr(end);
        if (m_i != end)
            fail(QStringLiteral("Unexpected text in the condition"));
        if (c.kind == Condition::Kind::Atom)
            return Condition{Condition::Kind::And, {}, {c}};
        return c;
    }

    static void addChild(Condition &into, Condition child)
    {
        if (child.kind == into.kind)
            into.children += child.children;
        else
            into.children.append(std::move(child));
    }

    Condition parseOr(int end)
    {
        Condition first = parseAnd(end);
        if (!(m_i < end && cur().is("OR")))
            return first;
        Condition node{Condition::Kind::Or, {}, {}};
        addChild(node, first);
        while (m_i < end && accept("OR"))
            addChild(node, parseAnd(end));
        return node;
    }

    Condition parseAnd(int end)
    {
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
        if (m_i >= end)
            fail(QStringLiteral("Expected a condition"));
        if (cur().kind == TokenKind::LeftParen && !peek().is("SELECT")) {
            const int close = matchingParen(int(m_i));
            const Token &after = m_t[close + 1];
            if (close >= 0 && close < end &&
                (close + 1 == end || after.is("AND") || after.is("OR"))) {
                ++m_i;
                Condition inner = parseOr(close);
                if (m_i != close)
                    fail(QStringLiteral("Unexpected text in the condition"));
                ++m_i;
                return inner;
            }
        }
        // an atom runs to the next AND/OR at depth 0; BETWEEN owns one AND
        const int from = int(m_i);
        int depth = 0;
        bool between = false;
        int k = from;
        for (; k < end; ++k) {
            const Token &t = m_t[k];
            if (t.kind == TokenKind::LeftParen)
                ++depth;
            else if (t.kind == TokenKind::RightParen)
                --depth;
            else if (depth == 0 && t.is("BETWEEN"))
                between = true;
            else if (depth == 0 && t.is("AND") && between)
                between = false;
            else if (depth == 0 && (t.is("AND") || t.is("OR")))
                break;
        }
        if (k == from)
            fail(QStringLiteral("Expected a condition"));
        m_i = k;
        return Condition::atom(rangeText(from, k));
    }

    // Oracle's ROWNUM <= n among the top-level ANDs is the row limit.
    void takeRowNum(SubQuery &q, Condition &where) const
    {
        if (m_syntax.rowLimitSyntax() != RowLimitSyntax::RowNum ||
            where.kind != Condition::Kind::And)
            return;
        for (qsizetype k = 0; k < where.children.size(); ++k) {
            const Condition &a = where.children[k];
            if (a.kind != Condition::Kind::Atom)
                continue;
            const QVector<Token> t = tokenize(a.text, m_syntax.lexerRules());
            if (t.size() == 4 && t[0].is("ROWNUM") && (t[1].isSymbol("<=") || t[1].isSymbol("<")) &&
                t[2].kind == TokenKind::Number) {
                const qint64 n = t[2].text.toLongLong();
                q.limit = t[1].isSymbol("<") ? std::max<qint64>(0, n - 1) : n;
                where.children.removeAt(k);
                return;
            }
        }
    }

    // --- WHERE and HAVING into rows

    struct Criterion {
        QString expression;
        QString criterion;
    };

    bool splitAtom(const Condition &a, Criterion &out) const
    {
        if (a.kind != Condition::Kind::Atom)
            return false;
        const QVector<Token> t = tokenize(a.text, m_syntax.lexerRules());
        const int n = int(t.size() - 1);
        if (n < 2 || isWordIn(t[0], {"NOT", "EXISTS"}))
            return false;
        int depth = 0;
        for (int k = 0; k < n; ++k) {
            if (t[k].kind == TokenKind::LeftParen) {
                ++depth;
                continue;
            }
            if (t[k].kind == TokenKind::RightParen) {
                --depth;
                continue;
            }
            if (depth > 0 || k == 0)
                continue;
            static const QSet<QString> comparisons{"=", "<>", "!=", "<", ">", "<=", ">="};
            const bool compare =
                (t[k].kind == TokenKind::Operator && comparisons.contains(t[k].text)) ||
                isWordIn(t[k], {"LIKE", "ILIKE", "IN", "BETWEEN", "IS"}) ||
                (t[k].is("NOT") && isWordIn(t[k + 1], {"LIKE", "ILIKE", "IN", "BETWEEN"}));
            if (!compare)
                continue;
            // the criterion's own words upper case: "IS NOT NULL", "LIKE"
            QVector<Token> crit = t.mid(k);
            for (qsizetype c = 0; c < crit.size() && crit[c].kind == TokenKind::Word; ++c)
                if (isWordIn(crit[c], {"NOT", "LIKE", "ILIKE", "IN", "BETWEEN", "IS", "NULL"}))
                    crit[c].text = crit[c].text.toUpper();
            out.expression = renderTokens(t, 0, k);
            out.criterion = renderTokens(crit, 0, int(crit.size()));
            return k + 1 < n;
        }
        return false;
    }

    bool allSplittable(const Condition &term) const
    {
        Criterion c;
        if (term.kind == Condition::Kind::Atom)
            return splitAtom(term, c);
        if (term.kind != Condition::Kind::And)
            return false;
        for (const Condition &a : term.children)
            if (!splitAtom(a, c))
                return false;
        return true;
    }

    static void putCriterion(SubQuery &q, const Criterion &c, int orColumn, ConditionType type)
    {
        for (ColumnRow &row : q.columns) {
            if (row.fullExpression().compare(c.expression, Qt::CaseInsensitive) != 0)
                continue;
            bool hasAny = false;
            for (const QString &s : row.criteria)
                hasAny = hasAny || !s.isEmpty();
            if (hasAny && row.conditionType != type)
                continue;
            if (row.criteria.value(orColumn).isEmpty()) {
                while (row.criteria.size() <= orColumn)
                    row.criteria.append(QString());
                row.criteria[orColumn] = c.criterion;
                row.conditionType = type;
                return;
            }
        }
        ColumnRow row;
        row.expression = c.expression;
        row.output = false;
        row.conditionType = type;
        while (row.criteria.size() <= orColumn)
            row.criteria.append(QString());
        row.criteria[orColumn] = c.criterion;
        q.columns.append(row);
    }

    void putTerm(SubQuery &q, const Condition &term, int orColumn, ConditionType type) const
    {
        const QVector<Condition> atoms =
            term.kind == Condition::Kind::Atom ? QVector<Condition>{term} : term.children;
        for (const Condition &a : atoms) {
            Criterion c;
            splitAtom(a, c);
            putCriterion(q, c, orColumn, type);
        }
    }

    void splitConditions(SubQuery &q, const Condition &cond, ConditionType type) const
    {
        Condition &rest = type == ConditionType::Where ? q.whereRest : q.havingRest;
        rest = Condition{};
        if (cond.isEmpty())
            return;
        const QVector<Condition> top =
            cond.kind == Condition::Kind::And ? cond.children : QVector<Condition>{cond};
        // the first OR whose every branch splits into rows gives the Or columns
        int orAt = -1;
        for (int k = 0; k < top.size() && orAt < 0; ++k) {
            const Condition &c = top[k];
            if (c.kind != Condition::Kind::Or)
                continue;
            bool ok = true;
            for (const Condition &b : c.children)
                ok = ok && allSplittable(b);
            if (ok)
                orAt = k;
        }
        if (orAt >= 0) {
            const Condition &group = top[orAt];
            for (int col = 0; col < group.children.size(); ++col)
                putTerm(q, group.children[col], col, type);
            for (int k = 0; k < top.size(); ++k)
                if (k != orAt)
                    rest.children.append(top[k]);
            return;
        }
        for (const Condition &c : top) {
            Criterion crit;
            if (splitAtom(c, crit))
                putCriterion(q, crit, 0, type);
            else
                rest.children.append(c);
        }
    }

    // --- GROUP BY and ORDER BY

    QVector<std::pair<int, int>> listItems()
    {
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

    void parseGroupBy(SubQuery &q)
    {
        for (const auto &[from, to] : listItems()) {
            const QString e = rangeText(from, to);
            bool found = false;
            for (ColumnRow &row : q.columns)
                if (!row.grouping && row.aggregate.isEmpty() &&
                    row.expression.compare(e, Qt::CaseInsensitive) == 0) {
                    row.grouping = true;
                    found = true;
                    break;
                }
            if (!found) {
                ColumnRow row;
                row.expression = e;
                row.output = false;
                row.grouping = true;
                q.columns.append(row);
            }
        }
    }

    void parseOrderBy(SubQuery &q)
    {
        int order = 0;
        for (auto [from, to] : listItems()) {
            SortType sort = SortType::Asc;
            if (to - from >= 2 && isWordIn(m_t[to - 1], {"ASC", "DESC"})) {
                sort = m_t[to - 1].is("DESC") ? SortType::Desc : SortType::Asc;
                --to;
            }
            const QString e = rangeText(from, to);
            ColumnRow *target = nullptr;
            for (ColumnRow &row : q.columns) {
                if (row.sortType != SortType::None)
                    continue;
                if (row.fullExpression().compare(e, Qt::CaseInsensitive) == 0 ||
                    (row.output && !row.alias.isEmpty() && to - from == 1 &&
                     nameOf(m_t[from]).text.compare(row.alias.text, Qt::CaseInsensitive) == 0 &&
                     row.expression != QLatin1String("*"))) {
                    target = &row;
                    break;
                }
            }
            if (!target) {
                ColumnRow row;
                row.expression = e;
                row.output = false;
                q.columns.append(row);
                target = &q.columns.last();
            }
            target->sortType = sort;
            target->sortOrder = ++order;
        }
    }

    const TacBaseSyntaxProvider &m_syntax;
    QVector<Token> m_t;
    qsizetype m_i = 0;
};

} // namespace

bool isSelectStatement(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    try {
        for (const Token &t : tokenize(text, syntax.lexerRules())) {
            if (t.kind == TokenKind::Comment || t.kind == TokenKind::LeftParen)
                continue;
            return t.is("SELECT");
        }
    } catch (const SqlLexError &) {
        // text that does not lex is no SELECT we could load
    }
    return false;
}

QueryExpr parseQuery(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    return Parser(text, syntax).parseStatement();
}

QString normalizeExpression(const QString &text, const TacBaseSyntaxProvider &syntax)
{
    try {
        const QVector<Token> t = tokenize(text, syntax.lexerRules());
        return renderTokens(t, 0, int(t.size()));
    } catch (const SqlLexError &e) {
        throw SqlParseError(e.message(), text.mid(e.offset(), 20), e.offset());
    }
}

} // namespace lv::qb
