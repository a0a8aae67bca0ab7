/*
 * Table-driven checks of the SQL splitter. splitStatements cuts a script at a delimiter only
 * outside quotes, comments and dollar-quoted bodies, and for SQLite outside trigger bodies; it
 * trims each piece and drops empty ones. isSingleStatement reports whether a text holds exactly
 * one non-empty statement for a dialect. The dialect decides whether a backslash escapes a quote.
 * Each failing case prints its input so the broken row can be found.
 */
#include "sql/SqlScanner.h"

#include <gtest/gtest.h>

namespace {

TEST(UniScript, SplitsAtTheDelimiterOutsideQuotesAndComments)
{
    // One row of the table: the delimiter, the script, and the statements expected back in order.
    struct Case {
        const char *delimiter;
        const char *text;
        QStringList expected;
    };
    // Worked rows: in 'it''s;' the doubled quote stays inside the literal, so its semicolon does
    // not cut. A leading block comment and empty pieces such as ";;  ;" leave only "select 1". A
    // $tag$ body hides its semicolons, but "$1" opens no body. An unterminated quote keeps the
    // rest as one statement. GO and / cut only when alone on a line, case-blind and with spaces
    // around, not in 'GO', goods or 1 / 2. An empty delimiter cuts nothing.
    const QVector<Case> cases = {
        {";", "select 1; select 2", {"select 1", "select 2"}},
        {";",
         "select 'a;b'; select \"c;d\" from `e;f`",
         {"select 'a;b'", "select \"c;d\" from `e;f`"}},
        {";", "select 'it''s;'; x", {"select 'it''s;'", "x"}},
        {";", "select 1 -- no; split\n; select 2", {"select 1 -- no; split", "select 2"}},
        {";", "/* a; b */ select 1;;  ; \n", {"select 1"}},
        {";",
         "do $$ begin perform 1; end $$; select $1",
         {"do $$ begin perform 1; end $$", "select $1"}},
        {";",
         "create function f() as $body$ a; b $body$; x",
         {"create function f() as $body$ a; b $body$", "x"}},
        {";", "select 'unterminated; still one", {"select 'unterminated; still one"}},
        {"GO",
         "select 1\nGO\nselect 2\n go \nselect 'GO'\n",
         {"select 1", "select 2", "select 'GO'"}},
        {"GO", "select category from goods\nGO", {"select category from goods"}},
        {"/",
         "begin null; end;\n/\nselect 1 / 2 from dual\n/",
         {"begin null; end;", "select 1 / 2 from dual"}},
        {"", "select 1; select 2", {"select 1; select 2"}},
    };
    // The delimiter is passed as text, so word and symbol delimiters go through the same call.
    for (const Case &c : cases)
        EXPECT_EQ(
            lv::sql::splitStatements(QString::fromUtf8(c.text), QString::fromUtf8(c.delimiter)),
            c.expected)
            << c.text;
}

// The native read paths take a text only when it is one statement.
TEST(UniScript, OneStatementIsDecidedByTheSplitter)
{
    using D = lv::sql::Dialect;
    // The text, the dialect it is read in, and whether it counts as one statement.
    struct Case {
        const char *text;
        D dialect;
        bool single;
    };
    // A trailing semicolon with spaces is still one statement. Empty text, or only a separator and
    // a comment, is not one. In PostgreSQL a plain 'a\' ends at the second quote, so the remaining
    // text is a second statement.
    const Case cases[] = {
        {"select 1", D::Generic, true},
        {"  select 1 ;  ", D::Generic, true},
        {"select 'a;b', \"c;d\" from t", D::Generic, true},
        {"select 1 -- a;b\n", D::Generic, true},
        {"select 1 /* ; */ + 1;", D::Generic, true},
        {"select $$a;b$$", D::Generic, true},
        {"select E'it\\'s;' ", D::PostgreSQL, true},
        {"select 'it\\'s;' ", D::MySql, true},
        {"select 1; select 2", D::Generic, false},
        {"select 'a\\'; select 2", D::PostgreSQL, false},
        {"", D::Generic, false},
        {" ; -- only a comment", D::Generic, false},
    };
    // The answer is a bool, so there is no split list to compare; the text is printed on failure
    // instead.
    for (const Case &c : cases)
        EXPECT_EQ(lv::sql::isSingleStatement(QString::fromUtf8(c.text), c.dialect), c.single)
            << c.text;
}

TEST(UniScript, BackslashesEscapeOnlyWhereTheServerReadsThemSo)
{
    using E = lv::sql::Dialect;
    // The dialect, the script, and the statements expected after cutting at ";".
    struct Case {
        E dialect;
        const char *text;
        QStringList expected;
    };
    // The E or e prefix counts only as a word of its own, so in name'\' the backslash escapes
    // nothing. In MySQL both quote kinds take escapes, and '\\' is one backslash followed by a
    // closing quote. In a SQLite trigger, the quoted name "begin", old.end and CASE ... END start
    // or end no body. A bare begin; ... end; is cut at every semicolon.
    const QVector<Case> cases = {
        // Standard SQL (PostgreSQL plain strings, SQLite, Firebird): a
        // backslash before the closing quote ends nothing.
        {E::Generic,
         "select 'C:\\' as p; insert into t values('x')",
         {"select 'C:\\' as p", "insert into t values('x')"}},
        {E::PostgreSQL,
         "select 'C:\\' as p; insert into t values('x')",
         {"select 'C:\\' as p", "insert into t values('x')"}},
        // PostgreSQL E'' strings and MySQL strings take escapes.
        {E::PostgreSQL, "select E'it\\'s; one'; select 2", {"select E'it\\'s; one'", "select 2"}},
        {E::PostgreSQL, "select e'\\\\'; select 2", {"select e'\\\\'", "select 2"}},
        // a name ending in e is no prefix
        {E::PostgreSQL, "select name'\\'; select 2", {"select name'\\'", "select 2"}},
        {E::MySql, "select 'it\\'s; one'; select 2", {"select 'it\\'s; one'", "select 2"}},
        {E::MySql, "select \"a\\\"; b\"; select 2", {"select \"a\\\"; b\"", "select 2"}},
        {E::MySql, "select 'C:\\\\'; select 2", {"select 'C:\\\\'", "select 2"}},
        // a SQLite trigger's body is one statement with the trigger; CASE
        // ... END inside it ends no body
        {E::SQLite,
         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET a = 1; DELETE FROM u; END; SELECT "
         "2",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET a = 1; DELETE FROM u; END",
          "SELECT 2"}},
        {E::SQLite,
         "create temp trigger if not exists \"begin\" before delete on t when old.end > 0 begin\n"
         "  select case when old.a then raise(abort, 'no; never') end;\n  delete from u;\nend;\n"
         "select 3; select 4",
         {"create temp trigger if not exists \"begin\" before delete on t when old.end > 0 begin\n"
          "  select case when old.a then raise(abort, 'no; never') end;\n  delete from u;\nend",
          "select 3", "select 4"}},
        // other statements with BEGIN and END are cut as before
        {E::SQLite,
         "begin; delete from u; end; select 5",
         {"begin", "delete from u", "end", "select 5"}},
    };
    // The delimiter is given explicitly so that the third argument can set the dialect.
    for (const Case &c : cases)
        EXPECT_EQ(
            lv::sql::splitStatements(QString::fromUtf8(c.text), QStringLiteral(";"), c.dialect),
            c.expected)
            << c.text;
}

} // namespace
