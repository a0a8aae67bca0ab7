// Names that are reserved words of the server, put into a query through the
// designer (tables added, fields ticked) and run on the real server: the
// generated text must quote every one the server would read as a key word.
#include "ServiceRecords.h"
#include "dataset/DataSet.h"
#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/MetadataProviders.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SyntaxProviders.h"
#include "uni/UniConnection.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

using namespace lv;
using namespace lv::qb;

namespace {

struct Server {
    const char *label;
    const char *service;    // null: no server needed
    BuilderDialect dialect; // as the builder window gets it for the connection
    QChar quote;
    std::function<void(UniConnection &, const QString &dir)> setUp;
};

void PrintTo(const Server &s, std::ostream *os)
{
    *os << s.label;
}

std::vector<Server> servers()
{
    return {
        {"PostgreSQL", "PG_PORT", BuilderDialect::PostgreSql, '"',
         [](UniConnection &c, const QString &) { lv::test::configurePostgres(c); }},
        {"MariaDB", "MARIADB_PORT", BuilderDialect::MySql500, '`',
         [](UniConnection &c, const QString &) { lv::test::configureMariadb(c); }},
        {"SQLite", nullptr, BuilderDialect::Sqlite, '"',
         [](UniConnection &c, const QString &dir) {
             c.setProviderName("SQLITE");
             c.setDatabase(dir + "/reserved.sqlite");
             c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
         }},
    };
}

// Two tables and their columns, every name a reserved word of one of the
// servers (PostgreSQL, MariaDB, SQLite); the values tell the columns apart.
struct Table {
    QString name;
    QStringList columns;
};
const Table tables[] = {
    {"returning", {"isnull", "notnull", "div", "mod"}},
    {"condition", {"read", "release", "returning", "order"}},
};

class QueryBuilderQuoting : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        if (GetParam().service)
            LV_REQUIRE_SERVICE(GetParam().service);
        ASSERT_TRUE(m_dir.isValid());
        GetParam().setUp(m_provider.Connection(), m_dir.path());
        int value = 1;
        for (const Table &t : tables) {
            QStringList columns, values;
            for (const QString &c : t.columns) {
                columns << q(c) + " INTEGER";
                values << QString::number(value++);
            }
            run("DROP TABLE IF EXISTS " + q(t.name));
            run(QStringLiteral("CREATE TABLE %1 (%2)").arg(q(t.name), columns.join(", ")));
            m_created << t.name;
            run(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(q(t.name), values.join(", ")));
        }
    }

    void TearDown() override
    {
        for (const QString &t : m_created) {
            try {
                run("DROP TABLE " + q(t));
            } catch (const std::exception &) {
                // best effort
            }
        }
        m_provider.Disconnect();
    }

    QString q(const QString &name) const
    {
        const QChar c = GetParam().quote;
        return c + name + c;
    }
    void run(const QString &sql) { m_provider.Connection().execSQL(sql); }

    QTemporaryDir m_dir;
    TacUniDACMetadataProvider m_provider;
    QStringList m_created;
};

TEST_P(QueryBuilderQuoting, ReservedNamesBuiltInTheDesignerRunOnTheServer)
{
    std::unique_ptr<TacBaseSyntaxProvider> syntax = syntaxProviderForDialect(GetParam().dialect);
    TacQueryBuilder qb;
    qb.setSyntaxProvider(syntax.get());
    qb.setMetadataProvider(&m_provider);
    qb.setWorkOffline(false);
    qb.RefreshMetadata();
    TacSQLBuilderPlainText text;
    text.setQueryBuilder(&qb.core());

    // The user adds both tables and ticks every field of each.
    int source = 0;
    for (const Table &t : tables) {
        const int index = qb.MetadataContainer().find({}, {}, t.name);
        ASSERT_GE(index, 0) << t.name.toStdString();
        ASSERT_EQ(qb.addObject(index), source);
        for (const QString &c : t.columns)
            ASSERT_TRUE(qb.setFieldChecked(source, c, true)) << c.toStdString();
        ++source;
    }
    const QString sql = text.SQL();
    std::unique_ptr<DataSet> ds = m_provider.CreateDataSet(sql);
    try {
        ds->open();
    } catch (const std::exception &e) {
        FAIL() << "the server refuses the built text: " << e.what() << "\n" << sql.toStdString();
    }
    ASSERT_EQ(ds->fieldCount(), 8) << sql.toStdString();
    ASSERT_FALSE(ds->eof());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ds->field(k).asInteger(), k + 1) << sql.toStdString();

    // The builder reads its own text back to the same query.
    const QString again = sql;
    ASSERT_TRUE(qb.setSQL(again)) << sql.toStdString();
    EXPECT_EQ(text.SQL(), sql);
}

INSTANTIATE_TEST_SUITE_P(Servers, QueryBuilderQuoting, ::testing::ValuesIn(servers()),
                         [](const auto &test) { return std::string(test.param.label); });

} // namespace
