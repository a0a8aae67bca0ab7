// The shared SQL scanner: tokens, statements and "--" comments, per dialect.
#include "sql/SqlScanner.h"

#include <gtest/gtest.h>

namespace {

using lv::sql::Dialect;
using lv::sql::TokenKind;

// Each token but blanks as "kind:text".
QStringList tokens(const QString &text, Dialect dialect)
{
    // Scans with the dialect's rules and prints each token as a one-letter kind, a colon and the
    // token's source text. Punctuation keeps only its text, so a comma shows as "," alone. An
    // unterminated token gets "(open)" appended, as in "S:'a(open)".
    QStringList out;
    for (const lv::sql::Token &t : lv::sql::scan(text, lv::sql::scanRules(dialect))) {
        const char *kind = "";
        switch (t.kind) {
        case TokenKind::Space:
            // This continues the for loop, not the switch, so blanks leave no entry.
            continue;
        case TokenKind::LineComment:
        // Both comment forms map to C, so expectations cannot tell a line comment from a block
        // comment.
        case TokenKind::BlockComment:
            kind = "C";
            break;
        case TokenKind::ExecutableCommentStart:
            kind = "X";
            break;
        case TokenKind::ExecutableCommentEnd:
            kind = "Y";
            break;
        case TokenKind::Word:
            kind = "W";
            break;
        case TokenKind::QuotedName:
            kind = "Q";
            break;
        case TokenKind::String:
            kind = "S";
            break;
        case TokenKind::Number:
            kind = "N";
            break;
        case TokenKind::Operator:
            kind = "O";
            break;
        case TokenKind::Parameter:
            kind = "P";
            break;
        case TokenKind::LeftParen:
        case TokenKind::RightParen:
        case TokenKind::Comma:
        case TokenKind::Semicolon:
            kind = "";
            break;
        case TokenKind::Other:
            kind = "?";
            break;
        }
        // The text is cut from the source by offset and length, so quotes, prefixes and anything a
        // joined string spans appear exactly as written, including a comment between two parts.
        const QString text1 = text.mid(t.offset, t.length);
        out << (*kind ? QString::fromLatin1(kind) + u':' + text1 : text1) +
                   (t.unterminated ? QStringLiteral("(open)") : QString());
    }
    return out;
}

// Every expectation goes through tokens() above, so it lists no blanks and uses that function's
// kind letters.
TEST(SqlScanner, TokensFollowTheDialect)
{
    struct Case {
        Dialect dialect;
        const char *text;
        QStringList expected;
    };
    // Each row gives a dialect, an input and the expected tokens. String joining differs by
    // dialect. MySQL joins 'a' to a following 'b' across a comment and a newline, and also across
    // a plain blank. PostgreSQL joins parts only when a newline lies between them, so 'b' 'c' on
    // one line stay apart. SQLite joins none.
    const Case cases[] = {
        // MySQL and MariaDB: "--" needs a blank after it; executable comments
        // hold SQL; <=> and := are one operator each
        {Dialect::MySql, "SELECT 5--1", {"W:SELECT", "N:5", "O:-", "O:-", "N:1"}},
        {Dialect::MySql, "SELECT 5-- 1", {"W:SELECT", "N:5", "C:-- 1"}},
        {Dialect::MySql, "SELECT 5--\n", {"W:SELECT", "N:5", "C:--"}},
        {Dialect::MySql, "SELECT 5 --", {"W:SELECT", "N:5", "C:--"}},
        {Dialect::MySql, "1 # a\n2", {"N:1", "C:# a", "N:2"}},
        {Dialect::MySql,
         "SELECT /*!50001 1 + */ 2",
         {"W:SELECT", "X:/*!50001", "N:1", "O:+", "Y:*/", "N:2"}},
        {Dialect::MySql,
         "/*M!100100 a '*/' */ b",
         {"X:/*M!100100", "W:a", "S:'*/'", "Y:*/", "W:b"}},
        {Dialect::MySql, "/*+ hint */ 1 */", {"C:/*+ hint */", "N:1", "O:*", "O:/"}},
        {Dialect::MySql, "a<=>b", {"W:a", "O:<=>", "W:b"}},
        {Dialect::MySql, "@x:=1", {"P:@x", "O::=", "N:1"}},
        {Dialect::MySql, "a&&b||c", {"W:a", "O:&&", "W:b", "O:||", "W:c"}},
        {Dialect::MySql, "j->>'$.a'", {"W:j", "O:->>", "S:'$.a'"}},
        {Dialect::MySql, "'it\\'s' \"q\\\"\"", {"S:'it\\'s' \"q\\\"\""}}, // adjacent strings join
        {Dialect::MySql, "'a' /* c */\n'b', 'c'", {"S:'a' /* c */\n'b'", ",", "S:'c'"}},
        {Dialect::MySql,
         "X'4D' B'01' N'n' _utf8mb4'u'",
         {"S:X'4D'", "S:B'01'", "S:N'n'", "S:_utf8mb4'u'"}},
        {Dialect::MySql, "`a``b`.c", {"Q:`a``b`", "O:.", "W:c"}},
        {Dialect::MySql, "@@session.x @'v w'", {"P:@@session", "O:.", "W:x", "P:@'v w'"}},
        // PostgreSQL: operators are whole runs, prefixed literals one token
        {Dialect::PostgreSQL,
         "a@>b a<@b j#>>'{a}' a&&b s!~*'x' a||b j?|c",
         {"W:a", "O:@>", "W:b",   "W:a",   "O:<@", "W:b",  "W:j", "O:#>>", "S:'{a}'", "W:a", "O:&&",
          "W:b", "W:s",  "O:!~*", "S:'x'", "W:a",  "O:||", "W:b", "W:j",   "O:?|",    "W:c"}},
        // an operator ends in + or - only with a special character in it
        {Dialect::PostgreSQL,
         "a*-1 b@-1 c<-2",
         {"W:a", "O:*", "O:-", "N:1", "W:b", "O:@-", "N:1", "W:c", "O:<", "O:-", "N:2"}},
        {Dialect::PostgreSQL,
         "x::int a+--c\n1",
         {"W:x", "O:::", "W:int", "W:a", "O:+", "C:--c", "N:1"}},
        {Dialect::PostgreSQL,
         "U&\"d\\0061t\" U&'d\\0061t' B'101' X'1F' E'it\\'s' N'n'",
         {"Q:U&\"d\\0061t\"", "S:U&'d\\0061t'", "S:B'101'", "S:X'1F'", "S:E'it\\'s'", "S:N'n'"}},
        {Dialect::PostgreSQL, "'C:\\' x", {"S:'C:\\'", "W:x"}},
        {Dialect::PostgreSQL, "/* a /* b */ c */ 1", {"C:/* a /* b */ c */", "N:1"}},
        {Dialect::PostgreSQL,
         "$tag$ a $x$ ; $tag$ $$a--b$$",
         {"S:$tag$ a $x$ ; $tag$", "S:$$a--b$$"}},
        {Dialect::PostgreSQL, "'a'\n'b' 'c' 'd'", {"S:'a'\n'b'", "S:'c'", "S:'d'"}},
        {Dialect::PostgreSQL, "'a' -- x\n  'b'", {"S:'a' -- x\n  'b'"}},
        {Dialect::PostgreSQL,
         "$1 a$b 1_000 0x1F 1.5e-3",
         {"P:$1", "W:a$b", "N:1_000", "N:0x1F", "N:1.5e-3"}},
        {Dialect::PostgreSQL, "/* open /* */", {"C:/* open /* */(open)"}},
        // SQLite
        {Dialect::SQLite, "[a--b] [x]]", {"Q:[a--b]", "Q:[x]", "O:]"}},
        {Dialect::SQLite,
         "a==b x'ab' ?1 :n @n $n",
         {"W:a", "O:==", "W:b", "S:x'ab'", "P:?1", "P::n", "P:@n", "P:$n"}},
        {Dialect::SQLite, "'a'\n'b' \"c\"\"d\"", {"S:'a'", "S:'b'", "Q:\"c\"\"d\""}},
        // SQL Server, Access, Oracle, Informix
        {Dialect::SqlServer,
         "[a]]b] N'x' #tmp @p @@rowcount /* /* */ */",
         {"Q:[a]]b]", "S:N'x'", "W:#tmp", "P:@p", "P:@@rowcount", "C:/* /* */ */"}},
        {Dialect::Access,
         "#2024-01-31# \"text\" [a b]",
         {"S:#2024-01-31#", "S:\"text\"", "Q:[a b]"}},
        {Dialect::Oracle,
         "q'[it's]' nq'{x}' Q'!a!' v$session a:=:b",
         {"S:q'[it's]'", "S:nq'{x}'", "S:Q'!a!'", "W:v$session", "W:a", "O::=", "P::b"}},
        {Dialect::Informix, "a { c } b", {"W:a", "C:{ c }", "W:b"}},
        // unterminated text runs to the end
        {Dialect::Standard, "'a", {"S:'a(open)"}},
        {Dialect::Standard, "\"a", {"Q:\"a(open)"}},
    };
    // The input text goes into the failure message to identify the case.
    for (const Case &c : cases)
        EXPECT_EQ(tokens(QString::fromUtf8(c.text), c.dialect), c.expected) << c.text;
}

// splitStatements takes the delimiter as its own argument, so a script can end statements with $$
// or a GO line instead of a semicolon.
TEST(SqlScanner, StatementsSplitWhereTheServerEndsThem)
{
    struct Case {
        Dialect dialect;
        const char *delimiter;
        const char *text;
        QStringList expected;
    };
    const Case cases[] = {
        {Dialect::PostgreSQL,
         ";",
         "SELECT $$a--b$$ AS x; SELECT 2",
         {"SELECT $$a--b$$ AS x", "SELECT 2"}},
        {Dialect::PostgreSQL,
         ";",
         "SELECT 1 /* a /* ; */ ; */; SELECT 2",
         {"SELECT 1 /* a /* ; */ ; */", "SELECT 2"}},
        {Dialect::PostgreSQL, ";", "SELECT E'\\';'; SELECT 2", {"SELECT E'\\';'", "SELECT 2"}},
        {Dialect::SQLite,
         ";",
         "SELECT [a;b] FROM t; SELECT 2",
         {"SELECT [a;b] FROM t", "SELECT 2"}},
        {Dialect::MySql, ";", "SELECT 5--1; SELECT 2", {"SELECT 5--1", "SELECT 2"}},
        {Dialect::MySql, ";", "SELECT 1 # c;d\n; SELECT 2", {"SELECT 1 # c;d", "SELECT 2"}},
        {Dialect::MySql, ";", "SELECT 'a\\';b'; SELECT 2", {"SELECT 'a\\';b'", "SELECT 2"}},
        // an executable comment is a statement, not a comment before one
        {Dialect::MySql,
         ";",
         "/*!40101 SET NAMES utf8 */;\n/* note */ SELECT 1",
         {"/*!40101 SET NAMES utf8 */", "SELECT 1"}},
        // a delimiter may stand right after a word
        {Dialect::MySql,
         "$$",
         "CREATE PROCEDURE p() BEGIN SELECT 1; END$$\nSELECT 2$$",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; END", "SELECT 2"}},
        {Dialect::Oracle,
         ";",
         "SELECT q'[a;b]' FROM dual; SELECT 2 FROM dual",
         {"SELECT q'[a;b]' FROM dual", "SELECT 2 FROM dual"}},
        // a GO line inside a string or comment is no delimiter
        {Dialect::SqlServer,
         "GO",
         "select 'a\nGO\n'\nGO\n/* x\nGO\n*/ select 2\ngo",
         {"select 'a\nGO\n'", "select 2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::sql::splitStatements(QString::fromUtf8(c.text),
                                           QString::fromUtf8(c.delimiter), c.dialect),
                  c.expected)
            << c.text;
    // The same text can be one statement or two depending on the dialect. $$;$$ is a string only
    // in PostgreSQL. In MySQL, "--;" with no blank after the dashes is no comment, so its
    // semicolon splits the text, while Generic keeps it one statement.
    EXPECT_TRUE(lv::sql::isSingleStatement("SELECT $$;$$", Dialect::PostgreSQL));
    EXPECT_FALSE(lv::sql::isSingleStatement("SELECT $$;$$", Dialect::MySql));
    EXPECT_TRUE(lv::sql::isSingleStatement("SELECT 1 -- ;", Dialect::MySql));
    EXPECT_FALSE(lv::sql::isSingleStatement("SELECT 1 --;SELECT 2", Dialect::MySql));
    EXPECT_TRUE(lv::sql::isSingleStatement("SELECT 1 --;SELECT 2", Dialect::Generic));
}

TEST(SqlScanner, LineCommentsGoWhereTheDialectHasThem)
{
    struct Case {
        Dialect dialect;
        const char *in;
        const char *out;
    };
    // A removed comment keeps its line break, so "SELECT 1 -- c", a newline, "-- d", a newline and
    // "FROM t" leaves "SELECT 1 " followed by both newlines and "FROM t". Where the text also
    // holds "--" inside a dollar quote, a bracket name or a string, the expected output is the
    // input unchanged, trailing comment included. Inside a MySQL executable comment the line
    // comment is removed, while inside a PostgreSQL block comment it stays.
    const Case cases[] = {
        {Dialect::PostgreSQL, "SELECT $$a--b$$ AS x", "SELECT $$a--b$$ AS x"},
        {Dialect::PostgreSQL, "SELECT $$a\n--b$$ AS x -- c", "SELECT $$a\n--b$$ AS x -- c"},
        {Dialect::PostgreSQL, "SELECT 1 -- c\n-- d\nFROM t", "SELECT 1 \n\nFROM t"},
        {Dialect::PostgreSQL, "/* a /* b */ -- c */ SELECT 1", "/* a /* b */ -- c */ SELECT 1"},
        {Dialect::SQLite, "SELECT [a--b] FROM t", "SELECT [a--b] FROM t"},
        {Dialect::SQLite, "SELECT [a\n--b] FROM t -- c", "SELECT [a\n--b] FROM t -- c"},
        {Dialect::MySql, "SELECT 5--1", "SELECT 5--1"},
        {Dialect::MySql, "SELECT 5 -- 1", "SELECT 5 "},
        {Dialect::MySql, "SELECT 'a\\'--' -- c", "SELECT 'a\\'--' -- c"},
        {Dialect::MySql, "SELECT 1 # c", "SELECT 1 # c"}, // the server skips it
        {Dialect::MySql, "/*!40101 SET a = 1 -- x\n*/", "/*!40101 SET a = 1 \n*/"},
    };
    // Outputs are compared as whole strings, so the blank before a removed comment matters:
    // "SELECT 5 -- 1" must become "SELECT 5 " with its trailing blank.
    for (const Case &c : cases)
        EXPECT_EQ(lv::sql::stripLineComments(QString::fromUtf8(c.in), c.dialect),
                  QString::fromUtf8(c.out))
            << c.in;
}

} // namespace

// Which table a result's rows come from: how often a table stands in the
// FROM lists, and whether rows of several selects are combined.
TEST(SqlScanner, TablesOfAQueryAreCountedWhereTheyStand)
{
    struct Case {
        const char *sql;
        const char *table;
        Dialect dialect;
        int count;
    };
    // Matching ignores case and a schema prefix, so H1SJ and public.h1sj both count for h1sj.
    // Quoted names are compared after unquoting, so `we``ird` matches we`ird. Tables inside
    // subqueries and common table expressions are counted. A function in FROM and a name used only
    // to qualify a column are not.
    const Case cases[] = {
        {"select a.id, b.tag from h1sj a join h1sj b on b.id = a.id + 1", "h1sj",
         Dialect::PostgreSQL, 2},
        {"SELECT * FROM H1SJ a, public.h1sj b", "h1sj", Dialect::PostgreSQL, 2},
        {"select h1sj.id, h1sj.tag from h1sj where h1sj.id > 0", "h1sj", Dialect::SQLite, 1},
        {"select * from t where id in (select id from t)", "t", Dialect::Generic, 2},
        {"select * from (select id from t) x, u", "u", Dialect::Generic, 1},
        {"select * from (select id from t) x, u", "t", Dialect::Generic, 1},
        {"select * from a left join \"x;delete from t--\" b using (id)", "x;delete from t--",
         Dialect::PostgreSQL, 1},
        {"select * from `we``ird` w straight_join `we``ird` v", "we`ird", Dialect::MySql, 2},
        {"select [a b].x from [a b]", "a b", Dialect::SQLite, 1},
        // Names in strings, comments and column lists are no tables.
        {"select 'from t', t.x /* from t */ from s -- join t\n where t = 1", "t", Dialect::Generic,
         0},
        {"select * from v", "t", Dialect::SQLite, 0},
        {"select * from t order by (select 1), t.x", "t", Dialect::Generic, 1},
        {"with c as (select * from t) select * from c join t on t.id = c.id", "t",
         Dialect::PostgreSQL, 2},
        {"select * from generate_series(1, 3) t", "generate_series", Dialect::PostgreSQL, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::sql::tableOccurrences(QString::fromUtf8(c.sql), QString::fromUtf8(c.table),
                                            c.dialect),
                  c.count)
            << c.sql;

    // A set operator makes a query compound wherever it stands, including inside a WITH clause or
    // a derived table. The same word in a string, a quoted name or a comment does not.
    const std::pair<const char *, bool> compound[] = {
        {"select id, tag from h1ua union all select id, tag from h1ub order by 2", true},
        {"SELECT x FROM a INTERSECT SELECT x FROM b", true},
        {"select x from a except select x from b", true},
        {"with u as (select x from a union select x from b) select * from u", true},
        {"select * from (select x from a union select x from b) d", true},
        {"select 'union', \"union\" from a -- union\n", false},
        {"select x from a where x in (1, 2)", false},
    };
    // Structured bindings split each pair, and every case is checked with the PostgreSQL dialect.
    for (const auto &[sql, expected] : compound)
        EXPECT_EQ(lv::sql::isCompoundQuery(QString::fromUtf8(sql), Dialect::PostgreSQL), expected)
            << sql;
}
