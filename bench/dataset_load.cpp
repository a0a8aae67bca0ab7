// Loads a large SQLite result into a data set and its item model, and prints
// how long that takes and how much memory it needs.
//
//   dataset_load [rows] [file]
//
// Without a file, a temporary one with `rows` rows (default 1,000,000) of
// eight columns is made first: integers, reals, short and long texts, dates,
// date-times and two columns with nulls.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

#include "dataset/DataSetModel.h"
#include "dataset/SqlDataSet.h"

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool makeFile(lv::SqlConnection &connection, int rows)
{
    QSqlQuery q(connection.database());
    if (!q.exec("CREATE TABLE R (I INTEGER, F REAL, S VARCHAR(20), L TEXT, D DATE, T DATETIME, "
                "N INTEGER, M VARCHAR(40))")) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return false;
    }
    connection.database().transaction();
    q.prepare("INSERT INTO R VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const QString longText = QString("a longer text that a memo column might hold, ").repeated(4);
    const QDate day(2000, 1, 1);
    const QDateTime moment(day, QTime(8, 30));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(i);
        q.addBindValue(i * 0.25);
        q.addBindValue(QString("name %1").arg(i % 1000));
        q.addBindValue(longText + QString::number(i));
        q.addBindValue(day.addDays(i % 9000));
        q.addBindValue(moment.addSecs(i));
        q.addBindValue(i % 2 ? QVariant(i) : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(i % 3 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString("x")));
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return connection.database().commit();
}

} // namespace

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
        if (!makeFile(connection, rows))
            return 1;
        std::printf("made %d rows in %.2f s\n", rows, made.elapsed() / 1000.0);
    }
    const long peakBefore = peakKiB();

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
    std::printf("peak memory:       %.1f MiB (%.1f MiB before loading)\n", peakKiB() / 1024.0,
                peakBefore / 1024.0);
    return 0;
}
