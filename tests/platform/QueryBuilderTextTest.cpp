// Query builder core: parsing SELECT text into the model and writing it
// back, per dialect.
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SqlParser.h"
#include "querybuilder/SyntaxProviders.h"

#include <gtest/gtest.h>

using namespace lv::qb;

namespace {

// Same lookup as in the semantic tests: an unknown name records a failure and falls back to
// provider 0.
std::unique_ptr<TacBaseSyntaxProvider> dialect(const char *name)
{
    for (int i = 0; i < syntaxProviderCount(); ++i)
        if (syntaxProviderName(i) == QLatin1String(name))
            return createSyntaxProvider(i);
    ADD_FAILURE() << "no dialect " << name;
    return createSyntaxProvider(0);
}

// One parse and one write with no comparison; a parse error propagates to the calling test.
QString parseAndWrite(const QString &sql, const TacBaseSyntaxProvider &syntax,
                      const SqlTextOptions &options = {})
{
    return generateSql(parseQuery(sql, syntax), syntax, options);
}

// Parse, write, parse again: the same model and the same text.
void expectRoundTrip(const QString &sql, const TacBaseSyntaxProvider &syntax,
                     const SqlTextOptions &options = {})
{
    SCOPED_TRACE(sql.toStdString());
    // A parse error of sql itself is not caught here, so callers such as the prefix test can catch
    // it; only a refusal of the generated text fails inside the helper.
    const QueryExpr first = parseQuery(sql, syntax);
    const QString text = generateSql(first, syntax, options);
    QueryExpr second;
    try {
        second = parseQuery(text, syntax);
    } catch (const SqlParseError &e) {
        // FAIL returns from this helper only, recording the failure and the generated text.
        FAIL() << "generated text does not parse: " << e.text().toStdString() << "\n"
               << text.toStdString();
    }
    // The reparsed model must equal the first one.
    EXPECT_TRUE(first == second) << text.toStdString();
    // Writing the reparsed model must give the same text character for character, so the layout is
    // stable after one round.
    EXPECT_EQ(generateSql(second, syntax, options).toStdString(), text.toStdString());
}

// A registered dialect name and a query in that dialect.
struct RoundTripCase {
    const char *dialect;
    const char *sql;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each case round-trips in the default layout and then in a narrow one.
TEST_P(RoundTrip, SameModelAndText)
{
    const auto syntax = dialect(GetParam().dialect);
    expectRoundTrip(QString::fromUtf8(GetParam().sql), *syntax);
    // and in a layout with everything on one line, wrapped narrow
    SqlTextOptions narrow;
    // A 24-column margin forces breaks between tokens while every part stays on one line, and the
    // parenthesising options are flipped, so neither wrapping nor extra parentheses may change the
    // model.
    narrow.RightMargin = 24;
    narrow.MainQueryFormat.MainPartsFromNewLine = false;
    narrow.MainQueryFormat.NewLineAfterPartKeywords = false;
    narrow.MainQueryFormat.SelectListFormat.NewLineAfterItem = false;
    narrow.MainQueryFormat.WhereFormat.NewLineAfter = nlNone;
    narrow.ParenthesizeSingleCriterion = true;
    narrow.ParenthesizeANDGroups = false;
    expectRoundTrip(QString::fromUtf8(GetParam().sql), *syntax, narrow);
}

// Cases cover joins, unions, grouping, limits, quoting and comments across the dialects, each
// parsed, written and parsed again.
const RoundTripCase roundTripCases[] = {
    // joins of every kind, aliases, field pairs and extra ON conditions
    {"PostgreSQL", "select a.x, b.y as yy from a join b on a.id = b.aid"},
    {"PostgreSQL", "SELECT * FROM a LEFT JOIN b ON b.aid = a.id RIGHT OUTER JOIN c ON c.id = b.cid "
                   "FULL JOIN d ON d.k = a.k AND d.k2 = c.k2 AND d.flag = 1"},
    {"PostgreSQL", "SELECT * FROM a INNER JOIN b ON a.x > b.y, c CROSS JOIN d"},
    {"PostgreSQL",
     "SELECT * FROM s.t JOIN u ON s.t.id = u.id LEFT JOIN v ON (v.a = u.a OR v.b = 1)"},
    // derived tables and unions
    {"PostgreSQL", "SELECT d.n FROM (SELECT count(*) AS n FROM t WHERE t.k = 1) d"},
    {"PostgreSQL", "SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v EXCEPT "
                   "SELECT d FROM w INTERSECT SELECT e FROM x"},
    {"PostgreSQL", "SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) q JOIN r ON r.a = q.a"},
    // grouping, having, order, distinct, limits
    {"PostgreSQL", "SELECT DISTINCT a, sum(b) FROM t GROUP BY a HAVING sum(b) > 10 AND count(*) "
                   "< 5 ORDER BY a DESC, 2 LIMIT 10 OFFSET 20"},
    {"PostgreSQL", "SELECT a FROM t ORDER BY lower(a) NULLS LAST, b ASC"},
    // criteria in several Or columns, conditions that stay text
    {"PostgreSQL", "SELECT a, b FROM t WHERE a = 1 AND b LIKE 'x%' OR a BETWEEN 2 AND 3"},
    {"PostgreSQL", "SELECT a FROM t WHERE (a = 1 OR b = 2) AND NOT c IS NULL AND EXISTS (SELECT 1 "
                   "FROM u WHERE u.a = t.a) AND a IN (1, 2, 3) AND d IS NOT NULL"},
    {"PostgreSQL", "SELECT a FROM t WHERE a > 1 AND a < 10 AND (b = 1 AND c = 2 OR d = 3)"},
    // one condition in parentheses, NOT over a group
    {"PostgreSQL", "SELECT a FROM t WHERE (a IS DISTINCT FROM b) AND (NOT (a = 1 OR b = 2))"},
    {"PostgreSQL", "SELECT a FROM t WHERE ((a IS NOT DISTINCT FROM b)) OR NOT (a = 1) OR (b IN "
                   "(1, 2))"},
    {"MySQL", "SELECT a FROM t WHERE (a = 1 || b = 2) AND NOT (a <=> b) AND (b = 3 XOR a = 4)"},
    // sub-queries inside expressions
    {"PostgreSQL", "select (select max(u.x) from u where u.id = t.id) as m, a from t where exists "
                   "(select 1 from v where v.a = t.a and v.b like 'q%' order by v.a asc) and a in "
                   "(select (select 1) from w)"},
    {"PostgreSQL", "SELECT -a, a - -1, x::text, 'it''s', $$d$q$$, E'\\x' FROM t WHERE a <> -1"},
    // quoted and hostile names, comments
    {"PostgreSQL", "SELECT \"Mixed Case\".\"a\"\"b\", t.\"select\" FROM \"Mixed Case\" JOIN "
                   "\"x;delete from t--\" t ON t.\"1st\" = \"Mixed Case\".\"id\" -- comment\n"
                   "WHERE /* inline */ t.\"a b\" = 'x -- not a comment'"},
    {"MySQL", "select `a``b`, \"text\" from `my db`.`t 1` as t where t.c = 'it\\'s' # comment\n"
              "limit 5, 10"},
    {"Microsoft SQL Server", "SELECT TOP 5 [a]]b], t.[c d] FROM [dbo].[T T] t LEFT JOIN [u] ON "
                             "[u].id = t.id ORDER BY t.[c d]"},
    {"Microsoft Access", "SELECT TOP 3 [Order Details].* FROM [Order Details] WHERE "
                         "[Order Details].qty > 1"},
    {"SQLite", "SELECT [a], `b`, \"c\" FROM \"t\" LIMIT 1"},
    {"Firebird", "SELECT FIRST 10 SKIP 5 r.rdb$relation_name FROM rdb$relations r WHERE "
                 "r.rdb$system_flag = 0"},
    {"Interbase", "SELECT a FROM t ROWS 11 TO 20"},
    {"Informix", "SELECT SKIP 2 FIRST 4 a FROM t"},
    {"Oracle", "SELECT a FROM t WHERE a = 1 AND ROWNUM <= 10"},
    {"DB2", "SELECT a FROM t FETCH FIRST 7 ROWS ONLY"},
    {"ANSI SQL/2003", "SELECT a FROM t OFFSET 3 ROWS FETCH FIRST 7 ROWS ONLY"},
    {"Sybase", "SELECT TOP 5 a FROM t"},
    {"Microsoft SQL Server", "SELECT TOP (5) a FROM t"},
    {"ANSI SQL/92", "SELECT t.a FROM t WHERE t.b = 1"},
    {"ANSI SQL/89", "SELECT t.a FROM t, u WHERE t.b = u.b"},
    {"Universal", "SELECT [a], `b`, \"c\" FROM t LIMIT 3"},
};

// gtest names these instances by their index in roundTripCases.
INSTANTIATE_TEST_SUITE_P(Dialects, RoundTrip, ::testing::ValuesIn(roundTripCases));

TEST(QueryBuilderText, DefaultLayout)
{
    const auto pg = dialect("PostgreSQL");
    const QString text = parseAndWrite(
        "select t.a, count(*) n from orders t left join customers c on t.customer = c.id "
        "where t.a > 1 and c.name like 'A%' group by t.a having count(*) > 2 "
        "order by t.a desc limit 10 offset 5",
        *pg);
    // Upper-case keywords and functions, AS before the alias, LEFT JOIN written as LEFT OUTER
    // JOIN, two-space indentation and AND at the end of a line.
    EXPECT_EQ(text.toStdString(), "SELECT\n"
                                  "  t.a,\n"
                                  "  COUNT(*) AS n\n"
                                  "FROM\n"
                                  "  orders t\n"
                                  "  LEFT OUTER JOIN customers c ON t.customer = c.id\n"
                                  "WHERE\n"
                                  "  t.a > 1 AND\n"
                                  "  c.name LIKE 'A%'\n"
                                  "GROUP BY\n"
                                  "  t.a\n"
                                  "HAVING\n"
                                  "  COUNT(*) > 2\n"
                                  "ORDER BY\n"
                                  "  t.a DESC\n"
                                  "LIMIT 10 OFFSET 5");
}

TEST(QueryBuilderText, ConditionLayouts)
{
    const auto pg = dialect("PostgreSQL");
    // Two OR branches, the second holding a parenthesised OR, test how AND and OR groups are
    // parenthesised and broken.
    const QString sql = "SELECT a FROM t WHERE a = 1 AND b = 2 OR c = 3 AND (d = 4 OR e = 5)";
    SqlTextOptions o;
    o.RightMargin = 0;
    o.MainQueryFormat.MainPartsFromNewLine = false;
    o.MainQueryFormat.NewLineAfterPartKeywords = false;
    o.MainQueryFormat.WhereFormat.NewLineAfter = nlNone;
    // the OR group that splits into rows comes first; the rest is ANDed after it
    EXPECT_EQ(parseAndWrite(sql, *pg, o).toStdString(),
              "SELECT a FROM t WHERE (a = 1 AND b = 2) OR (c = 3 AND (d = 4 OR e = 5))");
    // Every single condition gets parentheses and AND groups none, so (d = 4) and (e = 5) are
    // wrapped while their group keeps its own pair.
    o.ParenthesizeANDGroups = false;
    o.ParenthesizeSingleCriterion = true;
    EXPECT_EQ(parseAndWrite(sql, *pg, o).toStdString(),
              "SELECT a FROM t WHERE (a = 1) AND (b = 2) OR (c = 3) AND ((d = 4) OR (e = 5))");
    o.ParenthesizeSingleCriterion = false;
    // nlTopmostOr breaks the line only after the top-level OR; the nested OR stays on its line.
    o.MainQueryFormat.WhereFormat.NewLineAfter = nlTopmostOr;
    EXPECT_EQ(parseAndWrite(sql, *pg, o).toStdString(),
              "SELECT a FROM t WHERE a = 1 AND b = 2 OR\n  c = 3 AND (d = 4 OR e = 5)");
    // nlAllLogical breaks after every AND and OR; IndentNestedConditions 4 indents conditions
    // inside parentheses further, so e = 5 gets 6 spaces, the usual 2 plus 4.
    o.MainQueryFormat.WhereFormat.NewLineAfter = nlAllLogical;
    o.MainQueryFormat.WhereFormat.IndentNestedConditions = 4;
    EXPECT_EQ(
        parseAndWrite(sql, *pg, o).toStdString(),
        "SELECT a FROM t WHERE a = 1 AND\n  b = 2 OR\n  c = 3 AND\n  (d = 4 OR\n      e = 5)");
}

TEST(QueryBuilderText, SubQueriesInExpressionsFollowTheirLayout)
{
    const auto pg = dialect("PostgreSQL");
    const QString sql = "select a from t where exists (select 1 from u where u.a = t.a)";
    SqlTextOptions o;
    // The main query is on one line; the sub-query inside EXISTS takes ExpressionsSubQueryFormat,
    // which here also writes it on one line.
    o.MainQueryFormat = oneLineSelectFormat();
    EXPECT_EQ(parseAndWrite(sql, *pg, o).toStdString(),
              "SELECT a FROM t WHERE exists (SELECT 1 FROM u WHERE u.a = t.a)");
    // A default format with IndentInPart 4 for expression sub-queries puts the sub-query on
    // several lines with a 4-space indent while the main query stays on one line.
    o.ExpressionsSubQueryFormat = TSQLBuilderSelectFormat{};
    o.ExpressionsSubQueryFormat.IndentInPart = 4;
    EXPECT_EQ(parseAndWrite(sql, *pg, o).toStdString(),
              "SELECT a FROM t WHERE exists (SELECT\n    1\nFROM\n    u\nWHERE\n    u.a = t.a)");
    expectRoundTrip(sql, *pg, o);
}

TEST(QueryBuilderText, RightMarginBreaksBetweenTokensOnly)
{
    const auto pg = dialect("PostgreSQL");
    SqlTextOptions o;
    // A 20-column margin on a literal and a quoted name longer than that.
    o.RightMargin = 20;
    const QString text = parseAndWrite(
        "SELECT 'a long literal with blanks inside it' AS x, \"a quoted name with blanks\", "
        "aaaa + bbbb + cccc + dddd + eeee FROM t",
        *pg, o);
    // Quoted text is never split, so the literal and the name appear whole.
    EXPECT_TRUE(text.contains("'a long literal with blanks inside it'")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"a quoted name with blanks\"")) << text.toStdString();
    // Lines holding a quote are left out of the length check, since a quoted token longer than 20
    // cannot fit; every other line must stay within the margin.
    for (const QString &line : text.split('\n')) {
        if (!line.contains('\'') && !line.contains('"')) {
            EXPECT_LE(line.size(), 20) << text.toStdString();
        }
    }
    // RightMargin 0 turns wrapping off, so the long expression stays on one line.
    o.RightMargin = 0;
    EXPECT_TRUE(
        parseAndWrite("SELECT aaaa + bbbb + cccc + dddd + eeee + ffff + gggg FROM t", *pg, o)
            .contains("aaaa + bbbb + cccc + dddd + eeee + ffff + gggg"));
}

TEST(QueryBuilderText, RowLimitsPerDialect)
{
    struct Case {
        const char *dialect;
        const char *expected;
    };
    const Case cases[] = {
        {"Microsoft SQL Server", "SELECT TOP 10 a FROM t"},
        {"Microsoft Access", "SELECT TOP 10 a FROM t"},
        {"PostgreSQL", "SELECT a FROM t LIMIT 10 OFFSET 20"},
        {"SQLite", "SELECT a FROM t LIMIT 10 OFFSET 20"},
        {"MySQL", "SELECT a FROM t LIMIT 10 OFFSET 20"},
        {"Firebird", "SELECT FIRST 10 SKIP 20 a FROM t"},
        {"Informix", "SELECT SKIP 20 FIRST 10 a FROM t"},
        {"Interbase", "SELECT a FROM t ROWS 21 TO 30"},
        {"ANSI SQL/2003", "SELECT a FROM t OFFSET 20 ROWS FETCH FIRST 10 ROWS ONLY"},
        {"Oracle", "SELECT a FROM t WHERE ROWNUM <= 10"},
        {"ANSI SQL/92", "SELECT a FROM t"},
    };
    // The model is built directly, with one column a, one source t, limit 10 and offset 20, so
    // every dialect writes the same query.
    SubQuery q;
    ColumnRow a;
    a.expression = "a";
    q.columns.append(a);
    DataSource t;
    t.name = {"t"};
    q.sources.append(t);
    q.limit = 10;
    q.offset = 20;
    QueryExpr e;
    e.parts[0].query = q;
    SqlTextOptions o;
    o.MainQueryFormat.MainPartsFromNewLine = false;
    o.MainQueryFormat.NewLineAfterPartKeywords = false;
    // Interbase's ROWS 21 TO 30 is offset + 1 to offset + limit; ANSI SQL/92 writes no limit at
    // all.
    for (const Case &c : cases) {
        const auto syntax = dialect(c.dialect);
        EXPECT_EQ(generateSql(e, *syntax, o).toStdString(), c.expected) << c.dialect;
    }
    // The MySQL 3.00 dialect, reached by enum rather than by name, writes the offset first: LIMIT
    // 20, 10.
    auto my3 = syntaxProviderForDialect(BuilderDialect::MySql300);
    EXPECT_EQ(generateSql(e, *my3, o).toStdString(), "SELECT a FROM t LIMIT 20, 10");
}

TEST(QueryBuilderText, NamesQuotedPerDialect)
{
    // A name holding a statement separator and a comment start, used at the end to check that
    // quoting keeps it one name.
    const QString hostile = QStringLiteral("x;delete from t--");
    struct Case {
        const char *dialect;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {"PostgreSQL", "plain", "plain"},
        {"PostgreSQL", "Mixed", "\"Mixed\""}, // folding to lower case would change it
        {"PostgreSQL", "select", "\"select\""},
        {"PostgreSQL", "1st", "\"1st\""},
        {"PostgreSQL", "a\"b", "\"a\"\"b\""},
        {"Firebird", "NAME", "NAME"},
        {"Firebird", "UPPER", "\"UPPER\""}, // a reserved word there
        {"Firebird", "lower", "\"lower\""},
        {"PostgreSQL", "isnull", "\"isnull\""},
        {"PostgreSQL", "returning", "\"returning\""},
        {"PostgreSQL", "value", "value"}, // not reserved there
        {"MySQL", "Mixed", "`Mixed`"},    // every name, as the rest of the program
        {"MySQL", "a`b", "`a``b`"},
        {"MySQL", "div", "`div`"},
        {"SQLite", "notnull", "\"notnull\""},
        {"Oracle", "lower", "\"lower\""},
        {"Oracle", "LOWER", "\"LOWER\""}, // reserved in the standard
        {"Oracle", "A#1", "A#1"},
        {"Oracle", "ROWNUM", "\"ROWNUM\""},
        {"DB2", "abc", "\"abc\""},
        {"DB2", "ABC", "ABC"},
        {"Informix", "ABC", "\"ABC\""},
        {"Informix", "abc", "abc"},
        {"Microsoft Access", "a]b", "[a]]b]"},
        {"Sybase", "Top", "[Top]"},
        {"Universal", "select", "\"select\""},
        {"Universal", "Mixed", "Mixed"},
        {"Microsoft SQL Server", "a]b", "[a]]b]"},
        {"Microsoft SQL Server", "x;delete from t--", "[x;delete from t--]"},
        {"SQLite", "has blank", "\"has blank\""},
    };
    for (const Case &c : cases) {
        const auto syntax = dialect(c.dialect);
        // QuoteIdentifierIfNeed quotes only where the dialect needs it, for example for reserved
        // words, case that would fold, a leading digit or special characters, and doubles any
        // quote character inside the name.
        EXPECT_EQ(syntax->QuoteIdentifierIfNeed(QString::fromUtf8(c.name)).toStdString(),
                  c.expected)
            << c.dialect;
        // Quoting and then unquoting gives back the exact name for every case, embedded quote
        // characters included.
        EXPECT_EQ(syntax->UnquoteIdentifier(syntax->QuoteIdentifier(QString::fromUtf8(c.name))),
                  QString::fromUtf8(c.name));
    }
    // a hostile name written into the text stays one name when parsed back
    const auto pg = dialect("PostgreSQL");
    // A model with one source and no columns is written with *, so the reparsed model has one
    // column "*".
    QueryExpr e;
    DataSource s;
    s.name = {hostile, true};
    e.parts[0].query.sources.append(s);
    // Quoting keeps the semicolon and the -- inside one identifier, so reading the text back
    // yields exactly one source with the whole name.
    const QString text = generateSql(e, *pg, {});
    const QueryExpr back = parseQuery(text, *pg);
    ASSERT_EQ(back.parts[0].query.sources.size(), 1);
    EXPECT_EQ(back.parts[0].query.sources[0].name.text, hostile);
    ASSERT_EQ(back.parts[0].query.columns.size(), 1);
    EXPECT_EQ(back.parts[0].query.columns[0].expression, "*");
}

TEST(QueryBuilderText, QuoteAllIdentifiers)
{
    const auto sql92 = dialect("ANSI SQL/92");
    SqlTextOptions o;
    // Every identifier is quoted, aliases and the table included, while the function name COUNT is
    // not.
    o.QuoteAllIdentifiers = true;
    o.MainQueryFormat.MainPartsFromNewLine = false;
    o.MainQueryFormat.NewLineAfterPartKeywords = false;
    o.MainQueryFormat.SelectListFormat.NewLineAfterItem = false;
    EXPECT_EQ(parseAndWrite("SELECT s.a AS x, COUNT(s.b) FROM Sheet1 s WHERE s.a > 1", *sql92, o)
                  .toStdString(),
              "SELECT \"s\".\"a\" AS \"x\", COUNT(\"s\".\"b\") FROM \"Sheet1\" \"s\" WHERE "
              "\"s\".\"a\" > 1");
}

TEST(QueryBuilderText, JoinedSourceFollowsTheSourceItLinksTo)
{
    // t2 links to t0 although t1 stands between them: the join must not
    // land on t1's side of the comma, where t0 cannot be named
    const auto pg = dialect("PostgreSQL");
    QueryExpr e;
    for (const char *name : {"t0", "t1", "t2"}) {
        DataSource s;
        s.name = {name};
        e.parts[0].query.sources.append(s);
    }
    // Link{2, "id", 0, "id", Left} joins t2 to t0 from t2's side; written with t0 first it becomes
    // t0 RIGHT OUTER JOIN t2, placed before the comma and t1.
    e.parts[0].query.links.append(Link{2, "id", 0, "id", JoinKind::Left});
    SqlTextOptions o;
    o.MainQueryFormat = oneLineSelectFormat();
    EXPECT_EQ(generateSql(e, *pg, o).toStdString(),
              "SELECT * FROM t0 RIGHT OUTER JOIN t2 ON t2.id = t0.id, t1");
}

// ORDER BY reads a bare name as an output alias first: what the text sorted
// by stays what it sorts by, an alias named twice included.
TEST(QueryBuilderText, SortNamesKeepWhatTheyNamed)
{
    const auto pg = dialect("PostgreSQL");
    SqlTextOptions o;
    o.MainQueryFormat = oneLineSelectFormat();
    // Pairs of a query and the end its written text must have.
    const char *const cases[][2] = {
        {"SELECT a AS b, b AS a FROM t ORDER BY a", "ORDER BY a"},
        {"SELECT a AS b, b AS a FROM t ORDER BY a, a DESC, b", "ORDER BY a, a DESC, b"},
        {"SELECT a AS b, b AS a FROM t ORDER BY t.a, t.b", "ORDER BY t.a, t.b"},
        {"SELECT a AS b, b AS a FROM t ORDER BY b, a", "ORDER BY b, a"},
    };
    for (const auto &[sql, order] : cases) {
        // Sort items that name output aliases, columns with a table prefix, or the same alias
        // twice all come out as they were written.
        const QString text = parseAndWrite(sql, *pg, o);
        EXPECT_TRUE(text.endsWith(QLatin1String(order))) << sql << "\n" << text.toStdString();
        expectRoundTrip(sql, *pg, o);
    }
}

TEST(QueryBuilderText, ModelOfJoinsAndCriteria)
{
    const auto pg = dialect("PostgreSQL");
    const QueryExpr e = parseQuery(
        "SELECT a.x FROM a LEFT JOIN b ON b.aid = a.id AND b.k = 1 WHERE a.x = 1 OR a.x = 2", *pg);
    // The only part of the query; the join becomes one link between the two sources.
    const SubQuery &q = e.parts[0].query;
    ASSERT_EQ(q.sources.size(), 2);
    ASSERT_EQ(q.links.size(), 1);
    // written "b.aid = a.id" in a LEFT JOIN of b: seen from b it is a right join
    EXPECT_EQ(q.links[0].leftSource, 1);
    EXPECT_EQ(q.links[0].leftField, "aid");
    EXPECT_EQ(q.links[0].kind, JoinKind::Right);
    // The link takes the field pair aid = id, and the extra b.k = 1 stays as the single child of
    // b's join condition.
    EXPECT_EQ(q.sources[1].joinCondition.children.size(), 1);
    ASSERT_EQ(q.columns.size(), 1);
    // Two OR conditions on the same column become two criteria of that column, one per Or column,
    // leaving nothing in whereRest.
    EXPECT_EQ(q.columns[0].criteria, QStringList({"= 1", "= 2"}));
    EXPECT_TRUE(q.whereRest.isEmpty());
}

TEST(QueryBuilderText, ParseErrorsCarryTokenAndOffset)
{
    const auto pg = dialect("PostgreSQL");
    struct Case {
        const char *sql;
        const char *token;
        int offset;
    };
    // Offsets are 0-based character positions: in "SELECT a FROM WHERE x" WHERE starts at 14, and
    // an empty token at offset 21 is the end of the 21-character "SELECT a FROM t WHERE".
    const Case cases[] = {
        {"SELECT a FROM WHERE x", "WHERE", 14},
        {"SELECT a, FROM t", "FROM", 10},
        {"SELECT a FROM t WHERE 'open", "'open", 22},
        {"SELECT a FROM t NATURAL JOIN u", "NATURAL", 16},
        {"SELECT a FROM t JOIN u USING (id)", "USING", 23},
        {"SELECT a FROM t) x", ")", 15},
        {"SELECT a FROM t WHERE", "", 21},
        {"SELECT a FROM t WHERE a IN (1, (2)", "(", 27},
        {"SELECT TOP 5 PERCENT a FROM t", "PERCE", 13},
        {"SELECT DISTINCT ON (a) a FROM t", "ON", 16},
    };
    for (const Case &c : cases) {
        try {
            parseQuery(QString::fromUtf8(c.sql), *pg);
            ADD_FAILURE() << "no error for " << c.sql;
        } catch (const SqlParseError &e) {
            // Only the first five characters of the token are compared, so "'open" and "PERCE" for
            // PERCENT match.
            EXPECT_EQ(e.token().left(5), QString::fromUtf8(c.token).left(5)) << c.sql;
            EXPECT_EQ(e.offset(), c.offset) << c.sql;
            EXPECT_FALSE(e.text().isEmpty());
        }
    }
    // the servers read up to a NUL, wherever it stands
    for (const qsizetype at : {22, 27}) {
        QString sql = QStringLiteral("SELECT a FROM t WHERE a = 'x'");
        sql.insert(at, QChar(0));
        try {
            parseQuery(sql, *pg);
            ADD_FAILURE() << "no error for a NUL at " << at;
        } catch (const SqlParseError &e) {
            EXPECT_EQ(e.offset(), at);
        }
    }
}

// Every prefix of a rich query either parses and round-trips, or fails with
// a parse error pointing into the text; nothing else.
TEST(QueryBuilderText, EveryPrefixParsesOrFailsCleanly)
{
    const auto pg = dialect("PostgreSQL");
    const QString sql =
        "SELECT DISTINCT t.a AS x, count(*), (SELECT max(b) FROM u) FROM t LEFT JOIN u ON "
        "u.id = t.id AND u.k > 1, (SELECT a FROM v UNION SELECT b FROM w) d WHERE t.a = 1 "
        "AND (t.b LIKE 'q%' OR t.c BETWEEN 1 AND 2) OR t.d IN (1, 2) GROUP BY t.a HAVING "
        "count(*) > 1 ORDER BY 1 DESC LIMIT 5 OFFSET 2;";
    // n runs from 0 to the full length inclusive, so the empty text and the whole statement with
    // its semicolon are both tried.
    for (qsizetype n = 0; n <= sql.size(); ++n) {
        const QString prefix = sql.left(n);
        try {
            // A prefix either round-trips or throws SqlParseError with an offset from 0 up to the
            // prefix length, which allows an error at the very end; any other exception escapes
            // and fails the test.
            expectRoundTrip(prefix, *pg);
        } catch (const SqlParseError &e) {
            EXPECT_GE(e.offset(), 0);
            EXPECT_LE(e.offset(), prefix.size()) << prefix.toStdString();
        }
    }
}

TEST(QueryBuilderText, SelectStatementsAreRecognised)
{
    const auto pg = dialect("PostgreSQL");
    // Leading whitespace, a comment and an opening parenthesis before SELECT are accepted; an
    // UPDATE, a WITH statement and empty text are not SELECT statements.
    EXPECT_TRUE(isSelectStatement("  -- c\n (select 1)", *pg));
    EXPECT_FALSE(isSelectStatement("update t set a = 1", *pg));
    EXPECT_FALSE(isSelectStatement("with q as (select 1) select * from q", *pg));
    EXPECT_FALSE(isSelectStatement("", *pg));
}

} // namespace
