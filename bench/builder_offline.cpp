// The query builder going offline on a large schema: the fields of every
// table read from the catalog in one query per kind of object, against the
// same read one object at a time, and the metadata tree regrouping a
// catalogue of 10,000 objects (real widgets, offscreen when no display is
// set). The tables are made here: in the PostgreSQL service named by the
// PG_* variables (scripts/bench.sh exports them), in a schema of their own
// that is dropped afterwards, or in a temporary SQLite file with "sqlite".
//
//   builder_offline [tables] [sqlite]
//
// The last line: ratio= (one query per kind against one per object) and the
// two times with their goals.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "gui/querybuilder/MetadataTreePane.h"
#include "querybuilder/MetadataProviders.h"
#include "uni/UniConnection.h"

using namespace lv::qb;

namespace {

constexpr char Schema[] = "lv_bench_offline";

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Drops the tables a few hundred a transaction, then the schema.
void dropSchema(lv::UniConnection &c)
{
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

QVector<MetadataObject> benchObjects(TacUniDACMetadataProvider &provider, bool sqlite)
{
    QVector<MetadataObject> out;
    for (const MetadataObject &o : provider.LoadObjects())
        if (sqlite || o.schema == QLatin1String(Schema))
            out.append(o);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tables = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const bool sqlite = argc > 2 && QByteArray(argv[2]) == "sqlite";
    QTemporaryDir dir;

    TacUniDACMetadataProvider provider;
    lv::UniConnection &c = provider.Connection();
    if (sqlite) {
        c.setProviderName("SQLITE");
        c.setDatabase(dir.filePath("offline.sqlite"));
        c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
    } else {
        if (env("PG_PORT").isEmpty()) {
            std::fprintf(stderr, "PG_* variables missing (run through scripts/bench.sh)\n");
            return 2;
        }
        c.setProviderName("POSTGRESQL");
        c.setServer(env("PG_HOST"));
        c.setPort(env("PG_PORT").toInt());
        c.setDatabase(env("PG_DATABASE"));
        c.setUsername(env("PG_USER"));
        c.setPassword(env("PG_PASSWORD"));
        c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
        c.specificOptions().setValue("PostgreSQL.SSLCACert", env("PG_CA"));
    }
    const QString columns = QStringLiteral(
        "(id integer primary key, code varchar(16), name varchar(64), amount numeric(12, 2), "
        "made date, note text, flag boolean, parent integer)");
    try {
        c.open();
        if (sqlite) {
            c.execSQL("BEGIN");
            for (int i = 0; i < tables; ++i)
                c.execSQL(QStringLiteral("CREATE TABLE t%1 %2").arg(i).arg(columns));
            c.execSQL("COMMIT");
        } else {
            dropSchema(c);
            c.execSQL(QStringLiteral("CREATE SCHEMA %1").arg(Schema));
            // a few hundred tables a transaction: each one holds a lock
            for (int from = 0; from < tables; from += 250)
                c.execSQL(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format("
                                         "'CREATE TABLE %3.t%s %4', i); END LOOP; END $$")
                              .arg(from)
                              .arg(std::min(tables, from + 250) - 1)
                              .arg(Schema, columns));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "setting up the tables failed: %s\n", e.what());
        return 1;
    }

    double bulkMs = 0, perObjectMs = 0;
    int fields = 0, fieldsOneByOne = 0;
    try {
        // The objects read once, as the window has them before going offline.
        const QVector<MetadataObject> objects = benchObjects(provider, sqlite);
        QVector<MetadataObject> a = objects, b = objects;
        QElapsedTimer t;
        t.start();
        provider.LoadAllFields(a);
        bulkMs = t.nsecsElapsed() / 1e6;
        t.restart();
        provider.TacBaseMetadataProvider::LoadAllFields(b);
        perObjectMs = t.nsecsElapsed() / 1e6;
        for (const MetadataObject &o : a)
            fields += int(o.fields.size());
        for (const MetadataObject &o : b)
            fieldsOneByOne += int(o.fields.size());
        std::printf("%s, %d tables: fields of every object in one query per kind: %.0f ms "
                    "(%d fields)\n",
                    sqlite ? "SQLite" : "PostgreSQL", int(objects.size()), bulkMs, fields);
        std::printf("the same one query per object: %.0f ms (%d fields)\n", perObjectMs,
                    fieldsOneByOne);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "reading the catalog failed: %s\n", e.what());
        return 1;
    }
    if (!sqlite) {
        try {
            dropSchema(c);
        } catch (const std::exception &) {
            // left for the next run, which drops it first
        }
    }
    if (fields != fieldsOneByOne) {
        std::fprintf(stderr, "the two ways read different fields\n");
        return 1;
    }

    // Regrouping the metadata tree of 10,000 objects: the slowest grouping.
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
    // Three rounds of the nine groupings; the median and the slowest.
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
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("metadata tree regrouping of 10000 objects: median %.0f ms, slowest %.0f ms\n",
                median, times.back());
    std::printf("ratio=%.3f offline_ms=%.0f (goal < 1000) regroup_ms=%.0f (median; goal < 100)\n",
                perObjectMs > 0 ? bulkMs / perObjectMs : 0.0, bulkMs, median);
    return 0;
}
