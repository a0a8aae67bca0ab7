// Loads a large SQLite result into a data set and its item model, and prints
// how long that takes and how much memory it needs.
//
//   dataset_load [rows] [file]
//
// Without a file, a temporary one with `rows` rows (default 1,000,000) of
// eight columns is made first: integers, reals, short and long texts, dates,
// date-times and two columns with nulls.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchSupport.h"
#include "dataset/DataSetModel.h"
#include "dataset/SqlDataSet.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.size() > 1 ? args[1].toInt() : 1000000;
    QTemporaryDir dir;
    const QString file = args.size() > 2 ? args[2] : dir.filePath("bench.sqlite");

    lv::SqlConnection connection("QSQLITE");
    connection.database().setDatabaseName(file);
    connection.open();
    if (args.size() <= 2) {
        QElapsedTimer made;
        made.start();
        if (!bench::makeSqliteTable(connection.database(), rows))
            return 1;
        std::printf("made %d rows in %.2f s\n", rows, made.elapsed() / 1000.0);
    }
    const long peakBefore = bench::peakKiB();

    lv::SqlDataSet ds(&connection);
    ds.setCommandText("select * from R");
    lv::DataSetModel model(&ds);
    QElapsedTimer timer;
    timer.start();
    ds.open();
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    const double loadSeconds = timer.elapsed() / 1000.0;
    if (!model.lastError().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(model.lastError()));
        return 1;
    }

    timer.restart();
    qint64 cells = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            cells += model.data(model.index(r, c)).isValid() ? 1 : 0;
    const double scrollSeconds = timer.elapsed() / 1000.0;

    timer.restart();
    ds.setSort({{2, true}, {0, false}});
    const double sortSeconds = timer.elapsed() / 1000.0;

    std::printf("rows loaded:       %d (%d columns)\n", model.rowCount(), model.columnCount());
    std::printf("load wall time:    %.2f s\n", loadSeconds);
    std::printf("read every cell:   %.2f s (%lld cells)\n", scrollSeconds, cells);
    std::printf("sort two columns:  %.2f s\n", sortSeconds);
    std::printf("row store:         %.1f MiB\n", ds.store().memoryUsed() / 1048576.0);
    std::printf("peak memory:       %.1f MiB (%.1f MiB before loading)\n",
                bench::peakKiB() / 1024.0, peakBefore / 1024.0);
    return 0;
}
