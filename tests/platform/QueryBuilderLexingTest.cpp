// The query builder reads operators, literals and comments as the server
// does: a query it loads and writes back returns the same rows on the real
// server, or it is refused with its offset; it never means something else.
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SqlParser.h"
#include "querybuilder/SyntaxProviders.h"
#include "uni/DbError.h"
#include "uni/UniConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace lv::qb;

namespace {

struct Probe {
    const char *server; // PostgreSQL, MariaDB or SQLite
    const char *sql;
    bool refused = false; // the builder must refuse it (at `refusedAt`)
    int refusedAt = 0;
};

void PrintTo(const Probe &p, std::ostream *os)
{
    *os << p.server << ": " << p.sql;
}

void configure(lv::UniConnection &c, const QString &server, const QString &dir)
{
    if (server == QLatin1String("PostgreSQL")) {
        lv::test::configurePostgres(c);
    } else if (server == QLatin1String("MariaDB")) {
        lv::test::configureMariadb(c);
    } else {
        c.setProviderName("SQLITE");
        c.setDatabase(dir + "/lexing.sqlite");
        c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
    }
    c.setLoginPrompt(false);
}

QStringList rows(lv::UniConnection &c, const QString &sql)
{
    auto source = c.openQuery(sql);
    QStringList out;
    QVector<QVariant> values;
    while (source->fetch(100, values) > 0) {
        for (const QVariant &v : values)
            out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        values.clear();
    }
    return out;
}

class BuilderLexing : public ::testing::TestWithParam<Probe> {};

TEST_P(BuilderLexing, SameRowsOrRefused)
{
    const Probe &p = GetParam();
    const QString server = QString::fromUtf8(p.server);
    if (server == QLatin1String("PostgreSQL"))
        LV_REQUIRE_SERVICE("PG_PORT");
    if (server == QLatin1String("MariaDB"))
        LV_REQUIRE_SERVICE("MARIADB_PORT");
    QTemporaryDir dir;
    lv::UniConnection c;
    configure(c, server, dir.path());
    std::unique_ptr<TacBaseSyntaxProvider> syntax;
    if (server == QLatin1String("PostgreSQL"))
        syntax = std::make_unique<TacPGSQLSyntaxProvider>();
    else if (server == QLatin1String("MariaDB"))
        syntax = std::make_unique<TacMYSQLSyntaxProvider>();
    else
        syntax = std::make_unique<TacSQLiteSyntaxProvider>();

    const QString sql = QString::fromUtf8(p.sql);
    const QStringList expected = rows(c, sql);
    QueryExpr model;
    try {
        model = parseQuery(sql, *syntax);
    } catch (const SqlParseError &e) {
        EXPECT_TRUE(p.refused) << e.text().toStdString();
        if (p.refused) {
            EXPECT_EQ(e.offset(), p.refusedAt);
        }
        return;
    }
    ASSERT_FALSE(p.refused) << "loaded: " << generateSql(model, *syntax, {}).toStdString();
    SqlTextOptions oneLine;
    oneLine.MainQueryFormat = oneLineSelectFormat();
    for (const SqlTextOptions &options : {SqlTextOptions(), oneLine}) {
        const QString text = generateSql(model, *syntax, options);
        QStringList got;
        try {
            got = rows(c, text);
        } catch (const lv::DbError &e) {
            ADD_FAILURE() << text.toStdString() << ": " << e.what();
            continue;
        }
        EXPECT_EQ(got, expected) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BuilderLexing,
    ::testing::Values(
        // PostgreSQL operators are whole runs of operator characters
        Probe{"PostgreSQL", "SELECT '{\"a\":{\"b\":\"x\"}}'::jsonb #>> '{a,b}' AS c"},
        Probe{"PostgreSQL", "SELECT '{\"a\":1}'::jsonb @> '{\"a\":1}'::jsonb AS a, "
                            "'{\"a\":1}'::jsonb <@ '{\"a\":1,\"b\":2}'::jsonb AS b"},
        Probe{"PostgreSQL", "SELECT 'abc' !~* 'B' AS e, 'a' || 'b' AS f, 2*-1 AS g"},
        // prefixed literals, continued strings, nested comments, dollar quotes
        Probe{"PostgreSQL", "SELECT B'101' AS g, E'a\\'b' AS h, U&'d\\0061t' AS u"},
        Probe{"PostgreSQL", "SELECT 'a'\n'b' AS s"},
        Probe{"PostgreSQL", "SELECT 1 /* x /* y */ z */ AS n"},
        Probe{"PostgreSQL", "SELECT $t$a--b$t$ AS d"},
        // MariaDB: "--" needs a blank; <=> is one operator; adjacent strings join
        Probe{"MariaDB", "SELECT 5--1 AS x"},
        Probe{"MariaDB", "SELECT 1 <=> NULL AS a, NULL <=> NULL AS b"},
        Probe{"MariaDB", "SELECT 'a' 'b' AS s"},
        // an executable comment holds SQL the builder cannot keep in its place
        Probe{"MariaDB", "SELECT /*!50000 7 + */ 1 AS x", true, 7},
        Probe{"MariaDB", "SELECT /*M!100000 7 + */ 1 AS x", true, 7},
        Probe{"SQLite", "SELECT 1 AS [a--b], 'x' AS [c;d]"}));

} // namespace
