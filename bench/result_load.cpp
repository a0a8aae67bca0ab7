// Reads a whole result the way "Load All" does (connection stack, data set,
// grid model) and prints how long the reading took, for scripts/bench.sh.
//
//   result_load sqlite FILE [SQL]
//   result_load pg [SQL]                  (PG_HOST, PG_PORT, PG_USER, PG_PASSWORD,
//                                          PG_DATABASE and PG_CA from the environment)
//   result_load maria [SQL]               (the same with MARIADB_ for PG_)
//   result_load export-sqlite FILE OUT    reads, then times the export to OUT (.csv)
//
// The last line is "seconds=<reading or export time> rows=<rows read>".
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "BenchSupport.h"
#include "DMToolsUn.h"
#include "dataset/DataSetModel.h"
#include "uni/SqlStack.h"

namespace {

using bench::env;

int usage()
{
    std::fprintf(stderr, "usage: result_load sqlite FILE [SQL] | pg [SQL] | maria [SQL] | "
                         "export-sqlite FILE OUT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return usage();
    const QString mode = args[1];
    lv::SqlStackConfig config;
    QString sql = QStringLiteral("select * from t");
    if (mode == QLatin1String("sqlite") || mode == QLatin1String("export-sqlite")) {
        if (args.size() < 3 || (mode == QLatin1String("export-sqlite") && args.size() < 4))
            return usage();
        config.driver = QStringLiteral("QSQLITE");
        config.kind = QStringLiteral("SQLite");
        config.databaseName = args[2];
        config.dialect = lv::SqlDialect::SQLite;
        if (mode == QLatin1String("sqlite") && args.size() > 3)
            sql = args[3];
    } else if (mode == QLatin1String("pg")) {
        config.driver = QStringLiteral("QPSQL");
        config.kind = QStringLiteral("PostgreSQL");
        config.hostName = env("PG_HOST");
        config.port = env("PG_PORT").toInt();
        config.userName = env("PG_USER");
        config.password = env("PG_PASSWORD");
        config.databaseName = env("PG_DATABASE");
        if (!env("PG_CA").isEmpty())
            config.connectOptions =
                QStringLiteral("sslmode=verify-full;sslrootcert=") + env("PG_CA");
        config.dialect = lv::SqlDialect::PostgreSQL;
        if (args.size() > 2)
            sql = args[2];
    } else if (mode == QLatin1String("maria")) {
        config.driver = QStringLiteral("QMYSQL");
        config.kind = QStringLiteral("MySQL");
        config.hostName = env("MARIADB_HOST");
        config.port = env("MARIADB_PORT").toInt();
        config.userName = env("MARIADB_USER");
        config.password = env("MARIADB_PASSWORD");
        config.databaseName = env("MARIADB_DATABASE");
        if (!env("MARIADB_CA").isEmpty())
            config.connectOptions = QStringLiteral("SSL_CA=") + env("MARIADB_CA");
        config.dialect = lv::SqlDialect::MySQL;
        if (args.size() > 2)
            sql = args[2];
    } else {
        return usage();
    }

    try {
        lv::SqlStack stack(config);
        stack.open();
        lv::DataSet ds;
        lv::DataSetModel model(&ds);
        ds.setPacketRecords(65535);
        ds.setOpener([&] { return stack.openQuery(sql); });
        QElapsedTimer timer;
        timer.start();
        ds.open();
        ds.fetchAll();
        double seconds = timer.nsecsElapsed() / 1e9;
        if (mode == QLatin1String("export-sqlite")) {
            timer.restart();
            TdmTools::ExportDatasetDelimited(&ds, args[3], QStringLiteral(","));
            seconds = timer.nsecsElapsed() / 1e9;
        }
        std::printf("store=%lld\n", static_cast<long long>(ds.store().memoryUsed()));
        std::printf("seconds=%.4f rows=%d\n", seconds, model.rowCount());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
