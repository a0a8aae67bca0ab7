#include "uni/SqlSession.h"
#include "uni/UniQuery.h"

#include <gtest/gtest.h>

namespace {

TEST(UniScript, SplitsAtTheDelimiterOutsideQuotesAndComments)
{
    struct Case {
        const char *delimiter;
        const char *text;
        QStringList expected;
    };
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
    for (const Case &c : cases)
        EXPECT_EQ(lv::splitStatements(QString::fromUtf8(c.text), QString::fromUtf8(c.delimiter)),
                  c.expected)
            << c.text;
}

// The native read paths take a text only when it is one statement.
TEST(UniScript, OneStatementIsDecidedByTheSplitter)
{
    using lv::BackslashEscapes;
    struct Case {
        const char *text;
        BackslashEscapes escapes;
        bool single;
    };
    const Case cases[] = {
        {"select 1", BackslashEscapes::None, true},
        {"  select 1 ;  ", BackslashEscapes::None, true},
        {"select 'a;b', \"c;d\" from t", BackslashEscapes::None, true},
        {"select 1 -- a;b\n", BackslashEscapes::None, true},
        {"select 1 /* ; */ + 1;", BackslashEscapes::None, true},
        {"select $$a;b$$", BackslashEscapes::None, true},
        {"select E'it\\'s;' ", BackslashEscapes::EStrings, true},
        {"select 'it\\'s;' ", BackslashEscapes::InStrings, true},
        {"select 1; select 2", BackslashEscapes::None, false},
        {"select 'a\\'; select 2", BackslashEscapes::EStrings, false},
        {"", BackslashEscapes::None, false},
        {" ; -- only a comment", BackslashEscapes::None, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::singleStatement(QString::fromUtf8(c.text), c.escapes), c.single) << c.text;
}

TEST(UniScript, BackslashesEscapeOnlyWhereTheServerReadsThemSo)
{
    using E = lv::BackslashEscapes;
    struct Case {
        E escapes;
        const char *text;
        QStringList expected;
    };
    const QVector<Case> cases = {
        // Standard SQL (PostgreSQL plain strings, SQLite, Firebird): a
        // backslash before the closing quote ends nothing.
        {E::None,
         "select 'C:\\' as p; insert into t values('x')",
         {"select 'C:\\' as p", "insert into t values('x')"}},
        {E::EStrings,
         "select 'C:\\' as p; insert into t values('x')",
         {"select 'C:\\' as p", "insert into t values('x')"}},
        // PostgreSQL E'' strings and MySQL strings take escapes.
        {E::EStrings, "select E'it\\'s; one'; select 2", {"select E'it\\'s; one'", "select 2"}},
        {E::EStrings, "select e'\\\\'; select 2", {"select e'\\\\'", "select 2"}},
        // a name ending in e is no prefix
        {E::EStrings, "select name'\\'; select 2", {"select name'\\'", "select 2"}},
        {E::InStrings, "select 'it\\'s; one'; select 2", {"select 'it\\'s; one'", "select 2"}},
        {E::InStrings, "select \"a\\\"; b\"; select 2", {"select \"a\\\"; b\"", "select 2"}},
        {E::InStrings, "select 'C:\\\\'; select 2", {"select 'C:\\\\'", "select 2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::splitStatements(QString::fromUtf8(c.text), QStringLiteral(";"), c.escapes),
                  c.expected)
            << c.text;
}

} // namespace
