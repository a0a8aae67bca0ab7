// Query builder metadata against the test servers: object lists with user
// and system objects, fields on demand, awkward names, and a query built
// from the metadata run through the provider.
#include "querybuilder/MetadataProviders.h"
#include "querybuilder/QueryBuilderCore.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SyntaxProviders.h"

#include "ServiceRecords.h"
#include "ado/AdoConnection.h"
#include "dataset/DataSet.h"
#include "uni/DbError.h"
#include "uni/Unavailable.h"
#include "uni/UniConnection.h"
#include "uni/UniQuery.h"

#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

using namespace lv;
using namespace lv::qb;

namespace {

// Reads a test service setting; an unset one gives an empty string, which is then passed on to the
// connection setters as is.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// Doubles every quote character inside the name, then wraps it. For example, with q = '"', the
// name Mx "T" 1a2b becomes "Mx ""T"" 1a2b", which the server reads back as the original name.
QString quoted(const QString &name, QChar q)
{
    QString n = name;
    n.replace(q, QString(q) + q);
    return q + n + q;
}

// One row of the parameterised suite. `quote` is used both to write the set-up DDL and as the
// identifier quote syntax detection must find. `kind` is compared with the provider's
// serverKind(). The two flags decide which expectations a test applies.
struct ServerCase {
    const char *label;
    const char *service; // null: no server needed
    // Makes the provider; `dir` is a temporary folder for file databases.
    std::function<std::unique_ptr<TacBaseMetadataProvider>(const QString &dir)> make;
    QChar quote;
    ServerKind kind;
    bool reportsKeys;   // the catalog tells primary keys
    bool reportsSystem; // system objects are in the list
};

void PrintTo(const ServerCase &c, std::ostream *os)
{
    *os << c.label;
}

// Builds a UniDAC-based provider and hands its connection to `setUp` for configuration; nothing is
// opened here.
std::unique_ptr<TacBaseMetadataProvider> uni(const std::function<void(UniConnection &)> &setUp)
{
    auto p = std::make_unique<TacUniDACMetadataProvider>();
    setUp(p->Connection());
    return p;
}

// An ADO-based provider with only its connection string set.
std::unique_ptr<TacBaseMetadataProvider> ado(const QString &connectionString)
{
    auto p = std::make_unique<TacADOMetadataProvider>();
    p->Connection().setConnectionString(connectionString);
    return p;
}

// SQLite is the only case with no service, so it always runs; it and the ODBC SQLite case keep
// their database files in the fixture's temporary folder. Of the ODBC cases, OdbcSQLite reports
// neither keys nor system objects, and OdbcPostgreSQL reports system objects but not keys.
std::vector<ServerCase> cases()
{
    return {
        {"PostgreSQL", "PG_PORT",
         [](const QString &) {
             return uni([](UniConnection &c) { lv::test::configurePostgres(c); });
         },
         '"', ServerKind::PostgreSQL, true, true},
        {"MariaDB", "MARIADB_PORT",
         [](const QString &) {
             return uni([](UniConnection &c) { lv::test::configureMariadb(c); });
         },
         '`', ServerKind::MySQL, true, true},
        {"Firebird", "FIREBIRD_DSN",
         [](const QString &) {
             return uni([](UniConnection &c) {
                 c.setProviderName("INTERBASE");
                 // The Firebird DSN setting is used as the database name.
                 c.setDatabase(sv("FIREBIRD_DSN"));
                 c.setUsername(sv("FIREBIRD_USER"));
                 c.setPassword(sv("FIREBIRD_PASSWORD"));
             });
         },
         '"', ServerKind::Firebird, true, true},
        {"SQLite", nullptr,
         [](const QString &dir) {
             return uni([dir](UniConnection &c) {
                 c.setProviderName("SQLITE");
                 // The file name holds a blank.
                 c.setDatabase(dir + "/query builder.sqlite");
                 c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
             });
         },
         '"', ServerKind::SQLite, true, true},
        {"OdbcSQLite", "ODBC_SQLITE_DSN",
         [](const QString &dir) {
             return ado(
                 QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER=%1;Database=%2\"")
                     .arg(sv("ODBC_SQLITE_DRIVER"), dir + "/odbc builder.sqlite"));
         },
         '"', ServerKind::SQLite, false, false},
        {"OdbcPostgreSQL", "ODBC_PG_DSN",
         [](const QString &) {
             // The password is wrapped in double quotes so that it is read as one
             // connection-string value.
             return ado(QStringLiteral("Provider=MSDASQL;Data Source=%1;User ID=%2;Password=\"%3\"")
                            .arg(sv("ODBC_PG_DSN"), sv("PG_USER"), sv("PG_PASSWORD")));
         },
         '"', ServerKind::PostgreSQL, false, true},
    };
}

class QueryBuilderMetadata : public ::testing::TestWithParam<ServerCase> {
protected:
    // Skips when the case's service is not configured, then creates a table, a view over it and a
    // second table. Every name carries a random hex tag, so runs on shared servers do not collide.
    // Each creation is recorded in m_created right after it succeeds, so TearDown drops whatever
    // exists.
    void SetUp() override
    {
        if (GetParam().service)
            LV_REQUIRE_SERVICE(GetParam().service);
        ASSERT_TRUE(m_dir.isValid());
        m_provider = GetParam().make(m_dir.path());
        // bounded(0x1000, 0xffff) always gives four hex digits. The table name is then 11
        // characters, the view name 11 and the hostile name 15.
        const QString tag =
            QString::number(QRandomGenerator::global()->bounded(0x1000, 0xffff), 16);
        // Firebird 3 names are at most 31 characters
        m_table = QStringLiteral("Mx \"T\" ") + tag;
        // The view's name starts with a keyword and holds a blank.
        m_view = QStringLiteral("select ") + tag;
        // The name holds ';' and "--", which would end or comment out SQL if it were pasted
        // unquoted.
        m_hostile = QStringLiteral("x;delete ") + tag + QStringLiteral("--");
        const QChar q = GetParam().quote;
        const QString varchar = "VARCHAR(20)";
        // Columns: a NOT NULL primary key "Id", a nullable VARCHAR(20) named with a blank, and an
        // INTEGER named by a keyword. The tests read them back in this order.
        run(QStringLiteral("CREATE TABLE %1 (%2 INTEGER NOT NULL PRIMARY KEY, %3 %4, %5 INTEGER)")
                .arg(quoted(m_table, q), quoted("Id", q), quoted("a b", q), varchar,
                     quoted("select", q)));
        m_created << QStringLiteral("DROP TABLE %1").arg(quoted(m_table, q));
        // The doubled quote stores the value it's; BuiltQueryRunsOnTheServer reads it back, and
        // the 7 is what its criterion matches.
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'it''s', 7)").arg(quoted(m_table, q)));
        run(QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM %3")
                .arg(quoted(m_view, q), quoted("Id", q), quoted(m_table, q)));
        // Prepended so that the view is dropped before the table it selects from.
        m_created.prepend(QStringLiteral("DROP VIEW %1").arg(quoted(m_view, q)));
        run(QStringLiteral("CREATE TABLE %1 (%2 INTEGER)")
                .arg(quoted(m_hostile, q), quoted("k", q)));
        m_created << QStringLiteral("DROP TABLE %1").arg(quoted(m_hostile, q));
        // Only the SQLite case that expects system objects creates this table; AUTOINCREMENT is
        // what gives the list a system object for anySystem to find.
        if (GetParam().kind == ServerKind::SQLite && GetParam().reportsSystem)
            // makes SQLite keep its own sqlite_sequence table
            run("CREATE TABLE counter (n INTEGER PRIMARY KEY AUTOINCREMENT)");
    }

    // m_provider is null when SetUp skipped before creating it, or when a test already tore down
    // and reset it. In both cases there is nothing to drop.
    void TearDown() override
    {
        if (!m_provider)
            return;
        // Each drop is tried on its own, so one failure does not keep the later objects.
        for (const QString &sql : m_created) {
            try {
                run(sql);
            } catch (const std::exception &) {
                // best effort; the objects carry a random tag
            }
        }
        m_provider->Disconnect();
    }

    // Sends DDL through the connection of whichever concrete provider the case made; any other
    // provider type runs nothing.
    void run(const QString &sql)
    {
        if (auto *u = dynamic_cast<TacUniDACMetadataProvider *>(m_provider.get()))
            u->Connection().execSQL(sql);
        else if (auto *a = dynamic_cast<TacADOMetadataProvider *>(m_provider.get()))
            a->Connection().execute(sql);
    }

    // First object with that name, whatever its schema. The pointer is into `objects` and is only
    // valid while that vector lives.
    const MetadataObject *find(const QVector<MetadataObject> &objects, const QString &name)
    {
        for (const MetadataObject &o : objects)
            if (o.name == name)
                return &o;
        return nullptr;
    }

    // Declared before m_provider, so it is destroyed after it: the database file is released
    // before the folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<TacBaseMetadataProvider> m_provider;
    QString m_table, m_view, m_hostile;
    QStringList m_created;
};

TEST_P(QueryBuilderMetadata, ListsObjectsAndReadsFieldsOnDemand)
{
    // Objects come back without their fields; fields are read only on request, as the fieldsLoaded
    // check below shows.
    const QVector<MetadataObject> objects = m_provider->LoadObjects();
    const MetadataObject *table = find(objects, m_table);
    const MetadataObject *view = find(objects, m_view);
    const MetadataObject *hostile = find(objects, m_hostile);
    ASSERT_TRUE(table && view && hostile);
    EXPECT_EQ(table->kind, MetadataObjectKind::Table);
    EXPECT_FALSE(table->system);
    EXPECT_EQ(view->kind, MetadataObjectKind::View);
    EXPECT_FALSE(table->fieldsLoaded);
    // Must equal the case's flag exactly: a case that reports system objects has to list at least
    // one, and a case that does not must list none.
    bool anySystem = false;
    for (const MetadataObject &o : objects)
        anySystem = anySystem || o.system;
    EXPECT_EQ(anySystem, GetParam().reportsSystem);

    // Fields come in column order; the size of "a b" comes from VARCHAR(20).
    const QVector<MetadataField> fields = m_provider->LoadFields(*table);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0].name, "Id");
    EXPECT_EQ(fields[1].name, "a b");
    EXPECT_EQ(fields[2].name, "select");
    EXPECT_FALSE(fields[0].nullable);
    EXPECT_TRUE(fields[1].nullable);
    EXPECT_EQ(fields[1].size, 20);
    EXPECT_FALSE(fields[1].typeName.isEmpty());
    // Only cases whose catalog reports primary keys are held to the key flags.
    if (GetParam().reportsKeys) {
        EXPECT_TRUE(fields[0].primaryKey);
        EXPECT_FALSE(fields[1].primaryKey);
    }
    // The view selects only "Id", and the hostile table has only "k".
    EXPECT_EQ(m_provider->LoadFields(*view).size(), 1);
    EXPECT_EQ(m_provider->LoadFields(*hostile).size(), 1);

    // a name that would change catalog SQL if pasted matches nothing
    MetadataObject injected = *table;
    // If this name were pasted into catalog SQL it would match every row; quoted as a value, it
    // matches no object.
    injected.name = "x' OR '1'='1";
    EXPECT_TRUE(m_provider->LoadFields(injected).isEmpty());
    // "_" is a wildcard of catalog patterns, never of names
    injected.name = m_table;
    // Index 1 is the 'x' of "Mx". Read as a LIKE pattern, the changed name would still match the
    // real table, so an empty result shows the name is compared literally.
    injected.name[1] = '_';
    EXPECT_TRUE(m_provider->LoadFields(injected).isEmpty());
}

TEST_P(QueryBuilderMetadata, BuiltQueryRunsOnTheServer)
{
    // With auto-detection on, RefreshMetadata sets the dialect from the provider. The quote it
    // then reports must be the case's quote.
    TacUniversalSyntaxProvider syntax;
    syntax.setAutoDetectServer(true);
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&syntax);
    core.setMetadataProvider(m_provider.get());
    core.setOffline(false);
    core.RefreshMetadata();
    ASSERT_NE(syntax.detected(), nullptr);
    EXPECT_EQ(syntax.quoteBegin(), GetParam().quote);
    EXPECT_EQ(m_provider->serverKind(), GetParam().kind);

    TacMetadataContainer &container = core.MetadataContainer();
    // Looks up by name with the first two arguments empty; a negative index means the table is not
    // listed.
    const int index = container.find({}, {}, m_table);
    ASSERT_GE(index, 0);
    // Reads the fields into the container's own copy of the object, which then shows fieldsLoaded.
    container.loadFields(index);
    const QVector<MetadataField> fields = container.fields(index);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_TRUE(container.objects()[index].fieldsLoaded);

    const MetadataObject object = container.objects()[index];
    // Edits the first sub-query of the model through a callback.
    core.query().editSubQuery({0}, [&](SubQuery &q) {
        q.sources.append(core.dataSourceFor(object, q));
        // The second source is the same object, so the core must give it an alias to tell the two
        // apart; the assertion after the edit checks this.
        q.sources.append(core.dataSourceFor(object, q)); // the same table again: an alias
        // A LEFT join of source 0 to source 1 on the quoted "Id" of each.
        q.links.append(Link{0, syntax.QuoteIdentifierIfNeed("Id"), 1,
                            syntax.QuoteIdentifierIfNeed("Id"), JoinKind::Left});
        for (const MetadataField &f : fields) {
            ColumnRow row;
            // Each column is qualified by the second source's alias. If there is no alias the
            // expression is left empty, and the alias assertion below fails.
            row.expression = q.sources[1].alias.isEmpty()
                                 ? QString()
                                 : syntax.QuoteIdentifierIfNeed(q.sources[1].alias.text) + "." +
                                       syntax.QuoteIdentifierIfNeed(f.name);
            // The alias also holds a blank, for example "a b x", which is checked against the
            // result's field name.
            row.alias = {f.name + " x", true};
            q.columns.append(row);
        }
        // Column 2 is "select" of the second source; "= 7" keeps the one inserted row.
        q.columns[2].criteria = QStringList{"= 7"};
        q.limit = 5;
    });
    ASSERT_FALSE(core.query().root().parts[0].query.sources[1].alias.isEmpty());

    TacSQLBuilderPlainText builder;
    builder.setQueryBuilder(&core);
    const QString sql = builder.SQL();
    // Runs the generated text through the case's own provider, so the dialect's quoting is tested
    // on the real server.
    std::unique_ptr<DataSet> ds = m_provider->CreateDataSet(sql);
    try {
        ds->open();
    } catch (const std::exception &e) {
        FAIL() << e.what() << "\n" << sql.toStdString();
    }
    ASSERT_EQ(ds->fieldCount(), 3) << sql.toStdString();
    EXPECT_EQ(ds->field(1).name(), "a b x");
    EXPECT_EQ(ds->field(1).asString(), "it's");
    EXPECT_EQ(ds->field(2).asInteger(), 7);

    // the same text loads back into the designer and gives the same text
    ASSERT_TRUE(core.setSQL(sql));
    EXPECT_EQ(builder.SQL(), sql);
}

// A plain one-table SELECT must give a dataset with a resolver, so that an edit posts back to the
// table. The new value holds quotes, to test how the resolver writes values. The table has one
// row, so the check reads that row.
TEST_P(QueryBuilderMetadata, ResultOfOneTableIsWrittenBack)
{
    const QChar q = GetParam().quote;
    const QString table = quoted(m_table, q);
    std::unique_ptr<DataSet> ds = m_provider->CreateDataSet(
        QStringLiteral("SELECT %1, %2 FROM %3").arg(quoted("Id", q), quoted("a b", q), table));
    ds->open();
    ASSERT_NE(ds->resolver(), nullptr);
    ds->edit();
    ds->field(1).setValue(QStringLiteral("new 'text'"));
    ds->post();
    std::unique_ptr<DataSet> check =
        m_provider->CreateDataSet(QStringLiteral("SELECT %1 FROM %2").arg(quoted("a b", q), table));
    check->open();
    EXPECT_EQ(check->field(0).asString(), "new 'text'");
}

TEST_P(QueryBuilderMetadata, ContainerWorksOfflineOnceLoaded)
{
    TacMetadataContainer container;
    container.setMetadataProvider(m_provider.get());
    container.refresh();
    const int index = container.find({}, {}, m_table);
    ASSERT_GE(index, 0);
    int last = 0, total = 0;
    // Progress is reported as (done, all); the last call must report done == all.
    container.loadAllFields([&](int done, int all) {
        last = done;
        total = all;
    });
    EXPECT_EQ(last, total);
    EXPECT_TRUE(container.allFieldsLoaded());
    // read as a whole catalog, the fields are those read object by object
    // (this test's own objects: other tests change the shared servers' catalogs
    // meanwhile)
    for (const MetadataObject &o : container.objects()) {
        // Procedures are skipped, and so is every object this test did not create.
        if (o.kind == MetadataObjectKind::Procedure ||
            (o.name != m_table && o.name != m_view && o.name != m_hostile))
            continue;
        EXPECT_EQ(o.fields, m_provider->LoadFields(o))
            << o.schema.toStdString() << "." << o.name.toStdString();
    }
    // the provider goes away: what was read stays
    TearDown();
    m_provider.reset();
    // The container lets go of a provider once it is destroyed, yet keeps the fields it had read.
    EXPECT_EQ(container.metadataProvider(), nullptr);
    EXPECT_EQ(container.fields(index).size(), 3);
}

// Each instance is named by its case's label.
INSTANTIATE_TEST_SUITE_P(Servers, QueryBuilderMetadata, ::testing::ValuesIn(cases()),
                         [](const auto &test) { return std::string(test.param.label); });

// PostgreSQL's fields come from its own catalog; they are to be those of
// its standard columns view. The test user is no superuser: pg_catalog
// holds a table it may not read (pg_authid) and one with a column it may
// not read (pg_subscription's subconninfo).
class QueryBuilderMetadataPostgres : public ::testing::Test {
protected:
    // Skipped without a PostgreSQL service. The schema name gets five hex digits (0x10000 to
    // 0xffffe).
    void SetUp() override
    {
        LV_REQUIRE_SERVICE("PG_PORT");
        lv::test::configurePostgres(m_provider.Connection());
        m_schema = QStringLiteral("lv_qb_cat_") +
                   QString::number(QRandomGenerator::global()->bounded(0x10000, 0xfffff), 16);
        // Each statement takes the schema as %1. Domains and the enum come before the table that
        // uses them; the column is dropped after the table exists; the partition follows its
        // parent.
        const QStringList setUp = {
            "CREATE SCHEMA %1",
            "CREATE DOMAIN %1.positive AS numeric(8, 3) NOT NULL CHECK (VALUE > 0)",
            "CREATE DOMAIN %1.codes AS varchar(5)[]",
            "CREATE TYPE %1.mood AS ENUM ('low', 'high')",
            "CREATE TABLE %1.\"Mixed Case\" (\"Id\" integer PRIMARY KEY, gone integer, "
            "\"a b\" varchar(20) NOT NULL, amount %1.positive, tags %1.codes, m %1.mood, "
            "flags bit(3), bits varbit, c char(4), ts timestamp(3), f4 real, f8 double precision, "
            "n numeric, i2 smallint, i8 bigint, ids integer[], \"t\"\"q\" text)",
            "ALTER TABLE %1.\"Mixed Case\" DROP COLUMN gone",
            "CREATE VIEW %1.v AS SELECT \"Id\", \"a b\" || 'x' AS ab, amount FROM %1.\"Mixed "
            "Case\"",
            "CREATE TABLE %1.parted (k integer NOT NULL, d date, PRIMARY KEY (k, d)) "
            "PARTITION BY RANGE (d)",
            "CREATE TABLE %1.part1 PARTITION OF %1.parted "
            "FOR VALUES FROM ('2020-01-01') TO ('2030-01-01')",
            "CREATE MATERIALIZED VIEW %1.mv AS SELECT \"Id\", i8 FROM %1.\"Mixed Case\"",
        };
        for (const QString &sql : setUp)
            run(sql.arg(m_schema));
    }

    void TearDown() override
    {
        // An empty schema means SetUp stopped before naming it.
        if (m_schema.isEmpty())
            return;
        try {
            // CASCADE removes every object created in the schema.
            run(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
        } catch (const std::exception &) {
            // best effort; the name carries a random tag
        }
    }

    void run(const QString &sql) { m_provider.Connection().execSQL(sql); }

    // The columns of our schema and pg_catalog as the server's view shows
    // them, one line a column: object, name, type, sizes (0 for none) and
    // nullability.
    QStringList standardView()
    {
        // The "C" collation gives a locale-free order. For these ASCII names it is the order
        // std::sort gives the objects below, so the two lists can be compared line by line.
        auto rows = m_provider.Connection().openPrepared(
            "SELECT table_schema, table_name, column_name, data_type, character_maximum_length, "
            "numeric_precision, numeric_scale, is_nullable FROM information_schema.columns "
            "WHERE table_schema IN (?, 'pg_catalog') "
            "ORDER BY table_schema COLLATE \"C\", table_name COLLATE \"C\", ordinal_position",
            {m_schema});
        QVector<QVariant> v;
        // fetch adds to `v` and nothing clears it, so after the loop `v` holds every row, eight
        // values a row.
        while (rows->fetch(256, v) > 0) {
        }
        QStringList out;
        // Only whole rows of eight values are read. NULL sizes read as 0 through toInt().
        for (qsizetype i = 0; i + 7 < v.size(); i += 8)
            out << line(v[i].toString(), v[i + 1].toString(), v[i + 2].toString(),
                        v[i + 3].toString(), v[i + 4].toInt(), v[i + 5].toInt(), v[i + 6].toInt(),
                        v[i + 7].toString() == "YES");
        return out;
    }

    static QString line(const QString &schema, const QString &table, const QString &name,
                        const QString &type, int size, int precision, int scale, bool nullable)
    {
        // For example: schema.Mixed Case.a b character varying 20,0,0 not null.
        return QStringLiteral("%1.%2.%3 %4 %5,%6,%7 %8")
            .arg(schema, table, name, type)
            .arg(size)
            .arg(precision)
            .arg(scale)
            .arg(nullable ? "null" : "not null");
    }

    // One line per field, taking objects in the given order and fields in their stored order.
    static QStringList lines(const QVector<MetadataObject> &objects)
    {
        QStringList out;
        for (const MetadataObject &o : objects)
            for (const MetadataField &f : o.fields)
                out << line(o.schema, o.name, f.name, f.typeName, f.size, f.precision, f.scale,
                            f.nullable);
        return out;
    }

    // An object with only schema and name set, for asking the fields of objects that did not come
    // from LoadObjects.
    MetadataObject object(const QString &schema, const QString &name) const
    {
        MetadataObject o;
        o.schema = schema;
        o.name = name;
        return o;
    }

    TacUniDACMetadataProvider m_provider;
    QString m_schema;
};

TEST_F(QueryBuilderMetadataPostgres, FieldsAreThoseOfTheStandardColumnsView)
{
    // the objects as the designer lists them
    // (but the materialised view, which the standard view leaves out)
    QVector<MetadataObject> objects;
    // Keeps the test schema's objects (without the materialised view) and all of pg_catalog.
    for (const MetadataObject &o : m_provider.LoadObjects())
        if ((o.schema == m_schema && o.name != QLatin1String("mv")) ||
            o.schema == QLatin1String("pg_catalog"))
            objects.append(o);
    // Sorted by schema, then name, as the standard view's query is ordered.
    std::sort(objects.begin(), objects.end(), [](const MetadataObject &a, const MetadataObject &b) {
        return std::tie(a.schema, a.name) < std::tie(b.schema, b.name);
    });
    QVector<MetadataObject> bulk = objects;
    // Fills each object's fields in place from one catalog read.
    m_provider.LoadAllFields(bulk);
    const QStringList expected = standardView();
    // Compared as joined text, so a failure shows which lines differ.
    EXPECT_EQ(lines(bulk).join('\n').toStdString(), expected.join('\n').toStdString());
    // Reading the whole catalog at once must give the same fields as reading object by object.
    for (const MetadataObject &o : bulk)
        EXPECT_EQ(o.fields, m_provider.LoadFields(o)) << o.name.toStdString();

    // what the fixture is to show
    const QString mixed = m_schema + QStringLiteral(".Mixed Case.");
    // A domain shows its base type and carries its NOT NULL; an array shows as ARRAY and an enum
    // as USER-DEFINED; integer has precision 32.
    EXPECT_TRUE(expected.contains(mixed + "a b character varying 20,0,0 not null"));
    EXPECT_TRUE(expected.contains(mixed + "amount numeric 0,8,3 not null"));
    EXPECT_TRUE(expected.contains(mixed + "tags ARRAY 0,0,0 null"));
    EXPECT_TRUE(expected.contains(mixed + "m USER-DEFINED 0,0,0 null"));
    EXPECT_TRUE(expected.contains(m_schema + ".parted.k integer 0,32,0 not null"));
    // Dropped columns are absent, and so is everything the test user may not read.
    EXPECT_FALSE(expected.join('\n').contains(mixed + "gone"));
    EXPECT_TRUE(expected.join('\n').contains("pg_catalog.pg_subscription.subname"));
    EXPECT_FALSE(expected.join('\n').contains("pg_catalog.pg_subscription.subconninfo"));
    EXPECT_FALSE(expected.join('\n').contains("pg_catalog.pg_authid."));
    // keys; the unreadable table; materialised views, which the standard
    // view leaves out
    const QVector<MetadataField> keyed = m_provider.LoadFields(object(m_schema, "Mixed Case"));
    // 17 columns were created and "gone" was dropped, leaving 16.
    ASSERT_EQ(keyed.size(), 16);
    EXPECT_TRUE(keyed[0].primaryKey);
    EXPECT_FALSE(keyed[1].primaryKey);
    // The unreadable table counts as loaded but has no fields. The materialised view, absent from
    // the standard view, still gets its two columns.
    QVector<MetadataObject> more = {object("pg_catalog", "pg_authid"), object(m_schema, "mv")};
    m_provider.LoadAllFields(more);
    EXPECT_TRUE(more[0].fieldsLoaded);
    EXPECT_TRUE(more[0].fields.isEmpty());
    ASSERT_EQ(more[1].fields.size(), 2);
    EXPECT_EQ(more[1].fields[1].name, "i8");
}

// The designer and the table lists show a materialised view as a view,
// once, beside the schema's table and plain view.
TEST_F(QueryBuilderMetadataPostgres, MaterialisedViewsAreListedAsViews)
{
    // Each entry reads "name view|table [system]"; sorted so the order of listing does not matter.
    QStringList listed;
    for (const MetadataObject &o : m_provider.LoadObjects())
        if (o.schema == m_schema)
            listed << o.name + (o.kind == MetadataObjectKind::View ? " view" : " table") +
                          (o.system ? " system" : "");
    listed.sort();
    // The partitioned table and its partition are both listed as tables, and nothing in the schema
    // is a system object.
    EXPECT_EQ(listed, (QStringList{"Mixed Case table", "mv view", "part1 table", "parted table",
                                   "v view"}));

    UniConnection &connection = m_provider.Connection();
    QStringList views;
    // Asked for views, the connection lists the materialised view with type VIEW.
    for (const MetaObject &o : connection.metaObjects(MetaKind::Views, m_schema))
        views << o.name + "|" + o.type;
    EXPECT_EQ(views, (QStringList{"mv|VIEW", "v|VIEW"}));
    // A lookup of "mv" under the Tables kind finds it once in its own schema and not in "public".
    const auto one = connection.metaObjects(MetaKind::Tables, m_schema, QStringLiteral("mv"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].schema, m_schema);
    EXPECT_TRUE(
        connection.metaObjects(MetaKind::Tables, QStringLiteral("public"), QStringLiteral("mv"))
            .isEmpty());
}

TEST(QueryBuilderMetadataStandIns, OracleAndBdeSayWhatIsMissing)
{
    // Connecting the Oracle provider must throw a DbError that names Oracle and says it is
    // unavailable on this platform, and must leave the provider disconnected and unable to run
    // SQL.
    TacDOAMetadataProvider oracle;
    oracle.Session().server = "orcl";
    try {
        oracle.Connect();
        FAIL() << "the Oracle provider connected";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().contains("Oracle")) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("not available on this platform"));
    }
    EXPECT_FALSE(oracle.Connected());
    EXPECT_FALSE(oracle.CanExecSQL());
    // The BDE provider throws on listing objects, and its dataset throws on open.
    TacBDEMetadataProvider bde;
    bde.Database().driverName = "STANDARD";
    EXPECT_THROW(bde.LoadObjects(), DbError);
    auto ds = bde.CreateDataSet("SELECT 1");
    EXPECT_THROW(ds->open(), DbError);
}

TEST(QueryBuilderMetadataStandIns, DataSetOfAProviderThatWentAway)
{
    // The dataset is made while the provider lives. Opening it after the provider is gone must
    // throw a DbError saying "closed".
    auto provider = std::make_unique<TacUniDACMetadataProvider>();
    auto ds = provider->CreateDataSet("SELECT 1");
    provider.reset();
    try {
        ds->open();
        FAIL() << "opened without a provider";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().contains("closed"));
    }
}

} // namespace

// The panes only read: by the time the core says the view changed, the
// fields of every object of the active sub-query are read, and reading them
// from a pane neither reads the catalog nor changes the metadata.
TEST(QueryBuilderFieldLoading, FieldsAreLoadedBeforeTheViewsRebuild)
{
    // A file database in a temporary folder. "unused" is never added, so its fields must stay
    // unread.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TacUniDACMetadataProvider provider;
    provider.Connection().setProviderName("SQLITE");
    provider.Connection().setDatabase(dir.path() + "/fields.sqlite");
    provider.Connection().specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
    provider.Connection().execSQL("CREATE TABLE orders (id INTEGER, customer INTEGER)");
    provider.Connection().execSQL("CREATE TABLE customers (id INTEGER, name TEXT, city TEXT)");
    provider.Connection().execSQL("CREATE TABLE unused (x INTEGER)");

    TacQueryBuilderCore core;
    core.setMetadataProvider(&provider);
    core.setOffline(false);
    core.RefreshMetadata();
    TacMetadataContainer &container = core.MetadataContainer();
    const int orders = container.find({}, {}, "orders");
    const int customers = container.find({}, {}, "customers");
    const int unused = container.find({}, {}, "unused");
    ASSERT_TRUE(orders >= 0 && customers >= 0 && unused >= 0);

    // a read never loads
    int changes = 0;
    // Counts the container's change signals. Reading an unloaded object's fields gives an empty
    // list and sends none.
    QObject::connect(&container, &TacMetadataContainer::changed, [&] { ++changes; });
    EXPECT_TRUE(container.fields(orders).isEmpty());
    EXPECT_FALSE(container.objects()[orders].fieldsLoaded);
    EXPECT_EQ(changes, 0);

    // what a pane sees each time the view changes
    std::vector<QStringList> seen;
    int changesWhileShowing = 0;
    // Acts as a pane. At each view change it reads the fields of every source of the active
    // sub-query, and records any container change those reads cause.
    QObject::connect(&core, &TacQueryBuilderCore::viewChanged, [&] {
        const int before = changes;
        const SubQuery &q = *core.query().subQuery(core.ActiveUnionSubQuery());
        QStringList boxes;
        for (int s = 0; s < q.sources.size(); ++s)
            boxes << core.sourceFields(q, s).join(',');
        seen.push_back(boxes);
        changesWhileShowing += changes - before;
    });
    ASSERT_GE(core.addObject(orders), 0);
    ASSERT_GE(core.addObject(customers), 0);
    // One view change per added object; loading fields sends no extra one.
    ASSERT_EQ(seen.size(), 2u); // once per change, not again for the fields
    EXPECT_EQ(seen[0], QStringList{"id,customer"});
    EXPECT_EQ(seen[1], (QStringList{"id,customer", "id,name,city"}));
    EXPECT_EQ(changesWhileShowing, 0);
    // Each added object's fields are read exactly once, before its view change.
    EXPECT_EQ(changes, 2); // one read per object
    EXPECT_FALSE(container.objects()[unused].fieldsLoaded);

    // text loaded with a known object: its fields are there when shown
    ASSERT_TRUE(core.setSQL("SELECT u.x FROM unused u"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), QStringList{"x"});
    EXPECT_EQ(changesWhileShowing, 0);
}
