// Runs "select * from t" the way a user does: a shown workspace tab with
// "Load All" down and Run SQL, so the rows go through the connection stack,
// the data set with its write-back resolver, the grid's model and its paints.
// For scripts/bench.sh.
//
//   workspace_load sqlite FILE [SQL]
//   workspace_load pg [SQL]              (PG_HOST, PG_PORT, PG_USER, PG_PASSWORD,
//                                         PG_DATABASE and PG_CA from the environment)
//   workspace_load maria [SQL]           (the same with MARIADB_ for PG_)
//   workspace_load export-sqlite FILE OUT  loads, then exports the rows to OUT as CSV
//
// Times count from the start of the process: from LUMIVANE_BENCH_T0 (the
// CLOCK_MONOTONIC nanoseconds at which the caller started this program) when
// it is set, else from the process's start time in /proc. The last line is
// "first_screen=<s> all_rows=<s> [export=<s>] rows=<rows in the grid>
// stall_ms=<ms>": the end of the first paint of the grid showing rows, the
// moment every row is read and shown, the end of the export, and the longest
// the event loop waited for a turn between the click on Run and the last row.
#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "BenchSupport.h"
#include "DMToolsUn.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "gui/PaintThreads.h"
#include "os/TimeZone.h"

namespace {

double monotonicSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The process's start on the CLOCK_MONOTONIC scale, in seconds.
double processStart()
{
    const QByteArray given = qgetenv("LUMIVANE_BENCH_T0");
    if (!given.isEmpty())
        return given.toDouble() / 1e9;
    // Field 22 of /proc/self/stat: the start in clock ticks after boot.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return monotonicSeconds(CLOCK_MONOTONIC);
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double sinceBoot = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    const double bootToNow = monotonicSeconds(CLOCK_BOOTTIME);
    return monotonicSeconds(CLOCK_MONOTONIC) - (bootToNow - sinceBoot);
}

// Notes the end of the first paint of the grid's viewport that shows rows.
class FirstScreen : public QObject {
public:
    FirstScreen(QTableView *grid, double start) : m_grid(grid), m_start(start)
    {
        grid->viewport()->installEventFilter(this);
    }
    double seconds() const { return m_seconds; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inner || m_seconds >= 0 ||
            m_grid->model()->rowCount() == 0)
            return false;
        // The paint runs here, so that its end can be timed.
        m_inner = true;
        QCoreApplication::sendEvent(watched, event);
        m_inner = false;
        m_seconds = monotonicSeconds(CLOCK_MONOTONIC) - m_start;
        return true;
    }

private:
    QTableView *m_grid;
    double m_start;
    double m_seconds = -1;
    bool m_inner = false;
};

using bench::env;

int usage()
{
    std::fprintf(stderr, "usage: workspace_load sqlite FILE [SQL] | pg [SQL] | maria [SQL] | "
                         "export-sqlite FILE OUT\n");
    return 2;
}

// The connection and statement the arguments name; false when they name none.
bool connectionOf(const QStringList &args, TReaderConnection &c, QString &sql)
{
    const QString mode = args.value(1);
    sql = QStringLiteral("select * from t");
    if (mode == QLatin1String("sqlite") || mode == QLatin1String("export-sqlite")) {
        if (args.size() < 3 || (mode == QLatin1String("export-sqlite") && args.size() < 4))
            return false;
        c.ConnectionType = dsSqLite;
        c.DataBase = args[2];
        if (mode == QLatin1String("sqlite") && args.size() > 3)
            sql = args[3];
        return true;
    }
    const char *prefix = nullptr;
    if (mode == QLatin1String("pg")) {
        c.ConnectionType = dsPostgreSQL;
        prefix = "PG_";
    } else if (mode == QLatin1String("maria")) {
        c.ConnectionType = dsMySql;
        prefix = "MARIADB_";
    } else {
        return false;
    }
    auto value = [prefix](const char *name) {
        return env(QByteArray(prefix).append(name).constData());
    };
    c.Server = value("HOST");
    c.Port = value("PORT").toInt();
    c.DataBase = value("DATABASE");
    c.UserName = value("USER");
    c.Password = value("PASSWORD");
    c.SSLCACert = value("CA");
    c.TLS = c.SSLCACert.isEmpty() ? 0 : 1;
    if (args.size() > 2)
        sql = args[2];
    return true;
}

int load(const QStringList &args, double start)
{
    TReaderConnection c;
    QString sql;
    if (!connectionOf(args, c, sql))
        return usage();
    TSqlFrm tab;
    tab.SetConnection(c);
    tab.resize(1000, 700);
    tab.show();
    tab.tbLoadAll->setChecked(true);
    tab.se->setText(sql);
    FirstScreen first(tab.DBGridEh1, start);
    bench::StallMeter stalls;
    stalls.start();
    tab.ToolButton7Click();
    QAbstractItemModel *grid = tab.DBGridEh1->model();
    while (grid->canFetchMore(QModelIndex()))
        grid->fetchMore(QModelIndex());
    tab.DBGridEh1->scrollToBottom();
    QCoreApplication::processEvents();
    stalls.tick();
    const double all = monotonicSeconds(CLOCK_MONOTONIC) - start;
    const lv::SqlLogRow &logged = tab.LogPanel->md->row(tab.LogPanel->md->rowCount() - 1);
    if (logged.Status != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(logged.Message));
        return 1;
    }
    QString exported;
    if (args[1] == QLatin1String("export-sqlite")) {
        TdmTools::ExportDatasetDelimited(tab.mds, args[3], QStringLiteral(","));
        exported =
            QStringLiteral(" export=%1").arg(monotonicSeconds(CLOCK_MONOTONIC) - start, 0, 'f', 4);
    }
    std::printf("first_screen=%.4f all_rows=%.4f%s rows=%d stall_ms=%lld\n", first.seconds(), all,
                qPrintable(exported), grid->rowCount(), static_cast<long long>(stalls.longest()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const double start = processStart();
    lv::os::pinLocalTimeZone(); // as the program's own start does
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lv::limitPaintThreads(); // as the program's own start does
    try {
        return load(app.arguments(), start);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
