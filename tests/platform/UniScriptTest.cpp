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

} // namespace
