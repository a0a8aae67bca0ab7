// The query builder going offline on a large schema: the fields of every
// table read from the catalog in one query per kind of object, against the
// same read one object at a time, and the metadata tree regrouping a
// catalogue of 10,000 objects (real widgets, offscreen when no display is
// set). The tables are made here: in the PostgreSQL service named by the
// PG_* variables (scripts/bench.sh exports them), in a schema of their own
// that is dropped afterwards; in the MariaDB service named by the MARIADB_*
// variables, in a database of their own, with "mariadb"; or in a temporary
// SQLite file with "sqlite".
//
//   builder_offline [tables] [sqlite|mariadb]
//
// Both reads run $LUMIVANE_BENCH_RUNS rounds (default 5), and every round
// checks that they read the same fields. The last line: ratio= (one query
// per kind against one per object, medians), the first and the median read
// and the regrouping, with their goals.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "gui/querybuilder/MetadataTreePane.h"
#include "querybuilder/MetadataProviders.h"
#include "uni/UniConnection.h"

using namespace lv::qb;

namespace {

constexpr char Schema[] = "lv_bench_offline";
constexpr char Columns[] =
    "(id integer primary key, code varchar(16), name varchar(64), amount numeric(12, 2), "
    "made date, note text, flag boolean, parent integer)";

enum class Server { PostgreSQL, MariaDB, SQLite };

using bench::env;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The connection to the server of `server`; false when its variables are
// missing.
bool configure(lv::UniConnection &c, Server server, const QTemporaryDir &dir)
{
    if (server == Server::SQLite) {
        c.setProviderName("SQLITE");
        c.setDatabase(dir.filePath("offline.sqlite"));
        c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
        return true;
    }
    const bool pg = server == Server::PostgreSQL;
    const QByteArray prefix = pg ? "PG_" : "MARIADB_";
    const auto value = [&prefix](const char *name) { return env((prefix + name).constData()); };
    if (value("PORT").isEmpty()) {
        std::fprintf(stderr, "%sPORT missing (run through scripts/bench.sh)\n", prefix.constData());
        return false;
    }
    c.setProviderName(pg ? "POSTGRESQL" : "MYSQL");
    c.setServer(value("HOST"));
    c.setPort(value("PORT").toInt());
    c.setDatabase(value("DATABASE"));
    c.setUsername(value("USER"));
    c.setPassword(value("PASSWORD"));
    if (pg) {
        c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
        c.specificOptions().setValue("PostgreSQL.SSLCACert", env("PG_CA"));
    } else {
        c.specificOptions().setValue("MySQL.Protocol", "mpSSL");
        c.specificOptions().setValue("MySQL.SSLCACert", env("MARIADB_CA"));
    }
    return true;
}

// Drops the tables a few hundred a transaction (each holds a lock until
// the end), then the schema.
void dropTables(lv::UniConnection &c, Server server)
{
    if (server == Server::MariaDB) {
        c.execSQL(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(Schema));
        return;
    }
    if (server != Server::PostgreSQL)
        return;
    for (int round = 0; round < 1000; ++round) {
        c.execSQL(QStringLiteral("DO $$ DECLARE r record; BEGIN FOR r IN SELECT tablename FROM "
                                 "pg_tables WHERE schemaname = '%1' LIMIT 250 LOOP EXECUTE "
                                 "format('DROP TABLE %I.%I', '%1', r.tablename); END LOOP; END $$")
                      .arg(Schema));
        auto rows = c.openQuery(
            QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = '%1' LIMIT 1").arg(Schema));
        QVector<QVariant> v;
        if (rows->fetch(1, v) == 0)
            break;
    }
    c.execSQL(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Schema));
}

void makeTables(lv::UniConnection &c, Server server, int tables)
{
    switch (server) {
    case Server::SQLite:
        c.execSQL("BEGIN");
        for (int i = 0; i < tables; ++i)
            c.execSQL(QStringLiteral("CREATE TABLE t%1 %2").arg(i).arg(Columns));
        c.execSQL("COMMIT");
        return;
    case Server::PostgreSQL:
        dropTables(c, server);
        c.execSQL(QStringLiteral("CREATE SCHEMA %1").arg(Schema));
        for (int from = 0; from < tables; from += 250)
            c.execSQL(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format("
                                     "'CREATE TABLE %3.t%s %4', i); END LOOP; END $$")
                          .arg(from)
                          .arg(std::min(tables, from + 250) - 1)
                          .arg(Schema, Columns));
        return;
    case Server::MariaDB:
        dropTables(c, server);
        c.execSQL(QStringLiteral("CREATE DATABASE %1").arg(Schema));
        // one call to the server, not one statement a table
        c.execSQL(QStringLiteral("CREATE PROCEDURE %1.make(n int) BEGIN DECLARE i int DEFAULT 0; "
                                 "WHILE i < n DO SET @s = CONCAT('CREATE TABLE %1.t', i, ' %2'); "
                                 "PREPARE st FROM @s; EXECUTE st; DEALLOCATE PREPARE st; "
                                 "SET i = i + 1; END WHILE; END")
                      .arg(Schema, Columns));
        c.execSQL(QStringLiteral("CALL %1.make(%2)").arg(Schema).arg(tables));
        c.execSQL(QStringLiteral("DROP PROCEDURE %1.make").arg(Schema));
        return;
    }
}

struct Reads {
    std::vector<double> bulk, perObject; // ms, one a round
    int objects = 0, fields = 0;
};

// `rounds` rounds of both reads of the objects as the window has them
// before going offline. False when a round's two reads differ.
bool readRounds(TacUniDACMetadataProvider &provider, bool sqlite, int rounds, Reads &out)
{
    QVector<MetadataObject> objects;
    for (const MetadataObject &o : provider.LoadObjects())
        if (sqlite || o.schema == QLatin1String(Schema))
            objects.append(o);
    out.objects = int(objects.size());
    for (int round = 0; round < rounds; ++round) {
        QVector<MetadataObject> a = objects, b = objects;
        QElapsedTimer t;
        t.start();
        provider.LoadAllFields(a);
        out.bulk.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        provider.TacBaseMetadataProvider::LoadAllFields(b);
        out.perObject.push_back(t.nsecsElapsed() / 1e6);
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                std::fprintf(stderr, "the two ways read different fields of %s\n",
                             qPrintable(a[i].name));
                return false;
            }
        }
        out.fields = 0;
        for (const MetadataObject &o : a)
            out.fields += int(o.fields.size());
    }
    return true;
}

// The nine groupings of a tree of 10,000 objects, three rounds: the median
// and the slowest, in ms.
std::pair<double, double> regroupTimes(QApplication &app)
{
    TacMetadataContainer container;
    for (int i = 0; i < 10000; ++i) {
        MetadataObject o;
        o.database = QStringLiteral("db%1").arg(i % 10);
        o.schema = QStringLiteral("schema%1").arg((i / 10) % 10);
        o.name = QStringLiteral("Object%1").arg(i);
        o.kind = static_cast<MetadataObjectKind>(i % 4);
        o.system = i % 20 == 0;
        o.fieldsLoaded = true;
        container.addObject(o);
    }
    MetadataTreePane tree;
    tree.resize(300, 800);
    tree.show();
    tree.setContainer(&container);
    app.processEvents();
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        for (int g = 0; g < GroupingTypeCount; ++g) {
            QElapsedTimer t;
            t.start();
            tree.setGroupingType(static_cast<GroupingType>(g));
            app.processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    return {median(times), *std::max_element(times.begin(), times.end())};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tables = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const QByteArray kind = argc > 2 ? QByteArray(argv[2]) : QByteArray("postgresql");
    const Server server = kind == "sqlite"    ? Server::SQLite
                          : kind == "mariadb" ? Server::MariaDB
                                              : Server::PostgreSQL;
    const char *label = server == Server::SQLite    ? "SQLite"
                        : server == Server::MariaDB ? "MariaDB"
                                                    : "PostgreSQL";
    const int rounds = qEnvironmentVariableIsSet("LUMIVANE_BENCH_RUNS")
                           ? std::max(1, qEnvironmentVariableIntValue("LUMIVANE_BENCH_RUNS"))
                           : 5;
    QTemporaryDir dir;
    TacUniDACMetadataProvider provider;
    lv::UniConnection &c = provider.Connection();
    if (!configure(c, server, dir))
        return 2;
    try {
        c.open();
        makeTables(c, server, tables);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "setting up the tables failed: %s\n", e.what());
        return 1;
    }
    Reads reads;
    bool same = false;
    try {
        same = readRounds(provider, server == Server::SQLite, rounds, reads);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "reading the catalog failed: %s\n", e.what());
    }
    try {
        dropTables(c, server);
    } catch (const std::exception &) {
        // left for the next run, which drops it first
    }
    if (!same)
        return 1;
    const double bulk = median(reads.bulk), perObject = median(reads.perObject);
    std::printf("%s, %d tables (%d fields), %d rounds: one query per kind: first %.0f ms, "
                "median %.0f ms; one query per object: median %.0f ms; the same fields\n",
                label, reads.objects, reads.fields, int(reads.bulk.size()), reads.bulk.front(),
                bulk, perObject);
    const auto [regroup, slowest] = regroupTimes(app);
    std::printf("metadata tree regrouping of 10000 objects: median %.0f ms, slowest %.0f ms\n",
                regroup, slowest);
    std::printf("ratio=%.3f first_ms=%.0f offline_ms=%.0f (median; goal < 1000) regroup_ms=%.0f "
                "(median; goal < 100)\n",
                perObject > 0 ? bulk / perObject : 0.0, reads.bulk.front(), bulk, regroup);
    return 0;
}
