// Opens a large SQLite result in a workspace tab (real widgets, offscreen
// when no display is set) and prints how long the grid takes to show it, to
// read it to the end, to filter and to sort it, and how much memory it needs.
//
//   workspace_results [rows]
//
// A temporary file with `rows` rows (default 1,000,000) of five columns is
// made first.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <sys/resource.h>

#include "SqlUn.h"
#include "gui/FilterHeader.h"
#include "uni/UniConnection.h"

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Builds table R with `rows` rows and returns false when the file cannot be opened, an insert
// fails or the commit fails; column S repeats every 1000 rows, so "name 7" is stored for i = 7,
// 1007, 2007 and so on.
bool makeFile(const QString &file, int rows)
{
    bool ok = false;
    {
        // The inner block ends db and q before removeDatabase is called, because Qt keeps a named
        // connection in use while any QSqlDatabase copy of it is alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench-make");
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        q.exec("CREATE TABLE R (I INTEGER PRIMARY KEY, F REAL, S VARCHAR(20), L TEXT, N INTEGER)");
        // One transaction around every insert; without it SQLite would commit each row on its own
        // and building the file would take far longer.
        db.transaction();
        q.prepare("INSERT INTO R VALUES (?, ?, ?, ?, ?)");
        const QString text = QStringLiteral("a text of some length that a note column holds ");
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(i);
            q.addBindValue(i * 0.25);
            q.addBindValue(QStringLiteral("name %1").arg(i % 1000));
            q.addBindValue(text + QString::number(i));
            // Odd i stores its value in N and even i a typed null, so half the column is NULL: i =
            // 3 stores 3, i = 4 stores NULL.
            q.addBindValue(i % 2 ? QVariant(i) : QVariant(QMetaType(QMetaType::Int)));
            if (!q.exec()) {
                std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
                return false;
            }
        }
        ok = db.commit();
    }
    QSqlDatabase::removeDatabase("bench-make");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.size() > 1 ? args[1].toInt() : 1000000;
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.sqlite");
    if (!makeFile(file, rows))
        return 1;
    // Taken before the workspace opens, so the two figures printed at the end separate the cost of
    // building the file from the cost of the result.
    const long peakBefore = peakKiB();

    lv::UniConnection uc;
    uc.setProviderName(QStringLiteral("SQLITE"));
    uc.setDatabase(file);
    TSqlFrm frame;
    frame.resize(1200, 800);
    frame.show();
    frame.tbLoadAll->setChecked(true);

    QElapsedTimer timer;
    timer.start();
    // The lambda opens the query through the SQLite connection, and the frame shows it on its Uni
    // result stack; processing events afterwards lets the first rows paint, so firstSeconds covers
    // the open and the first paint.
    frame.OpenResultSet(TSqlFrm::ResultStack::Uni,
                        [&] { return uc.openQuery(QStringLiteral("select * from R")); });
    app.processEvents();
    const double firstSeconds = timer.elapsed() / 1000.0;

    timer.restart();
    QAbstractItemModel *model = frame.DBGridEh1->model();
    // Drains the model's lazy fetching until it reports nothing more, then scrolls to the last row
    // and processes events so the bottom rows paint inside the timed span.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    frame.DBGridEh1->scrollToBottom();
    app.processEvents();
    const double allSeconds = timer.elapsed() / 1000.0;

    timer.restart();
    // Setting the text of column 2's filter editor acts as typing would; the events processed next
    // let the filter run before the row count is read.
    qobject_cast<QLineEdit *>(frame.FilterRow->filterEditor(2))->setText("name 7");
    app.processEvents();
    const double filterSeconds = timer.elapsed() / 1000.0;
    const int filtered = model->rowCount();

    timer.restart();
    // What a click on the title does (QTableView::sortByColumn of Qt 6.4
    // would sort twice).
    frame.FilterRow->setSortIndicator(1, Qt::DescendingOrder);
    app.processEvents();
    const double sortSeconds = timer.elapsed() / 1000.0;

    // The store's row count holds every row read, while the model's count, taken after the filter,
    // holds only those shown.
    std::printf("rows in the grid:   %d (%d shown after the filter)\n",
                frame.mds->store().rowCount(), filtered);
    std::printf("first rows shown:   %.2f s\n", firstSeconds);
    std::printf("read to the end:    %.2f s\n", allSeconds);
    std::printf("filter one column:  %.2f s\n", filterSeconds);
    std::printf("sort the filtered:  %.2f s\n", sortSeconds);
    std::printf("row store:          %.1f MiB\n", frame.mds->store().memoryUsed() / 1048576.0);
    std::printf("peak memory:        %.1f MiB (%.1f MiB before opening)\n", peakKiB() / 1024.0,
                peakBefore / 1024.0);
    return 0;
}
