// Loads every row of a large result into a workspace tab's result table and
// grid through Run SQL with "Load All" down, and sets the time and memory beside
// those of the command-line clients writing the same rows to /dev/null.
//
//   run_load [rows]
//
// SQLite: a temporary file with `rows` rows (default 1,000,000) of eight
// columns. PostgreSQL: the same rows in a table of the test server named by
// PG_HOST, PG_PORT, PG_USER, PG_PASSWORD, PG_DATABASE, PG_CA (from the environment or
// from the file in LUMIVANE_SERVICES_ENV); left out when none is given.
//
// Each load runs in a process of its own, so every peak is its own.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "os/TimeZone.h"
#include "uni/UniConnection.h"

// The process environment, copied into every child's environment in runChild so a child sees the
// parent's variables plus any extra ones.
extern char **environ;

namespace {

// Server-side table that makePostgresTable creates and that both childLoad and psql read; the
// SQLite side reads table R instead.
const char *const benchTable = "lv_bench_rows";

// Reads KEY=VALUE lines from the file named by LUMIVANE_SERVICES_ENV, then lets each PG_ variable
// set in the environment override it, so a file line PG_PORT=5433 with PG_PORT=6000 exported gives
// 6000; an unset or unreadable file leaves only the environment.
QHash<QString, QString> serviceValues()
{
    QHash<QString, QString> values;
    QFile f(qEnvironmentVariable("LUMIVANE_SERVICES_ENV"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            // Skips lines with no '=' (index -1) and lines that start with '=' (empty key); the
            // value is everything after the first '=', so PG_PASSWORD=a=b gives "a=b".
            if (eq > 0)
                values.insert(QString::fromUtf8(line.left(eq)),
                              QString::fromUtf8(line.mid(eq + 1)));
        }
    for (const char *name :
         {"PG_HOST", "PG_PORT", "PG_USER", "PG_PASSWORD", "PG_DATABASE", "PG_CA"})
        if (qEnvironmentVariableIsSet(name))
            values.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    return values;
}

// Result of one child run: ok stays false unless the child started and exited with status 0.
struct Outcome {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a program with its standard output sent to `output`; wall time and
// the child's own peak memory.
Outcome runChild(const QStringList &args, const QString &output, const QStringList &extraEnv = {})
{
    // The byte arrays must outlive argv and envp, which hold only pointers into their data.
    std::vector<QByteArray> argBytes;
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (char **e = environ; *e; ++e)
        envBytes.emplace_back(*e);
    for (const QString &e : extraEnv)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = output.toLocal8Bit();
    // Sends the child's standard output (descriptor 1) to the output file, created or truncated
    // with mode 0600; standard error stays shared, so the child's messages reach the console.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Outcome o;
    QElapsedTimer timer;
    // The timer starts before the spawn, so process start-up is part of the wall time.
    timer.start();
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], which lets the clients be named as plain "sqlite3"
    // or "psql".
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return o;
    }
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills usage with that child's resources alone, so
    // ru_maxrss is its own peak resident size and not the parent's.
    wait4(pid, &status, 0, &usage);
    o.seconds = timer.elapsed() / 1000.0;
    o.peakKiB = usage.ru_maxrss;
    // A child killed by a signal is not WIFEXITED and counts as failed.
    o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!o.ok)
        std::fprintf(stderr, "%s failed\n", argv[0]);
    return o;
}

// Any kind other than "sqlite" is treated as PostgreSQL; the login prompt is turned off so no
// dialog waits for input.
void configure(lv::UniConnection &c, const QString &kind, const QString &file,
               const QHash<QString, QString> &sv)
{
    c.setLoginPrompt(false);
    if (kind == QLatin1String("sqlite")) {
        c.setProviderName("SQLITE");
        c.setDatabase(file);
        return;
    }
    c.setProviderName("POSTGRESQL");
    c.setServer(sv.value("PG_HOST"));
    c.setPort(sv.value("PG_PORT").toInt());
    c.setDatabase(sv.value("PG_DATABASE"));
    c.setUsername(sv.value("PG_USER"));
    c.setPassword(sv.value("PG_PASSWORD"));
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
    c.specificOptions().setValue("PostgreSQL.SSLCACert", sv.value("PG_CA"));
}

// The measured side: a workspace tab runs "select * from" the table with
// "Load All" down (Run SQL), then its grid is scrolled to the last row.
int childLoad(const QString &kind, const QString &file, const QString &reportFile)
{
    // Runs in its own process, so it reads the service values again rather than receiving them.
    const QHash<QString, QString> sv = serviceValues();
    TReaderConnection c;
    // Table R is the one the sqlite3 client also reads in main.
    QString table = QStringLiteral("R");
    if (kind == QLatin1String("sqlite")) {
        c.ConnectionType = dsSqLite;
        c.DataBase = file;
    } else {
        c.ConnectionType = dsPostgreSQL;
        c.Server = sv.value("PG_HOST");
        c.Port = sv.value("PG_PORT").toInt();
        c.DataBase = sv.value("PG_DATABASE");
        c.UserName = sv.value("PG_USER");
        c.Password = sv.value("PG_PASSWORD");
        c.TLS = 1;
        c.SSLCACert = sv.value("PG_CA");
        table = QString::fromLatin1(benchTable);
    }
    TSqlFrm tab;
    tab.SetConnection(c);
    tab.resize(1000, 700);
    tab.show();
    tab.tbLoadAll->setChecked(true);
    tab.se->setText(QStringLiteral("select * from ") + table);
    QAbstractItemModel *grid = tab.DBGridEh1->model();
    // Lets the tab show and lay out before the timer starts, so that work is not measured.
    QCoreApplication::processEvents();

    // Peak memory before the load; compare subtracts it from the child's final peak to get the
    // growth caused by the load.
    const long before = bench::peakKiB();
    QElapsedTimer timer;
    timer.start();
    tab.ToolButton7Click();
    // Pulls any rows the model has not fetched yet, then scrolls and processes events so the last
    // rows are laid out before the time is taken.
    while (grid->canFetchMore(QModelIndex()))
        grid->fetchMore(QModelIndex());
    tab.DBGridEh1->scrollToBottom();
    QCoreApplication::processEvents();
    const double seconds = timer.elapsed() / 1000.0;
    // Success is judged by the last log row only; a nonzero status prints its message and exits
    // with 1, which runChild reports as a failure.
    const lv::SqlLogRow &logged = tab.LogPanel->md->row(tab.LogPanel->md->rowCount() - 1);
    if (logged.Status != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(logged.Message));
        return 1;
    }
    QFile report(reportFile);
    if (!report.open(QIODevice::WriteOnly))
        return 1;
    // One line of four space-separated values (rows, seconds, peak before in KiB, row store in
    // KiB) that compare parses in that order.
    report.write(QStringLiteral("%1 %2 %3 %4\n")
                     .arg(grid->rowCount())
                     .arg(seconds)
                     .arg(before)
                     .arg(tab.mds->store().memoryUsed() / 1024)
                     .toUtf8());
    return 0;
}

// Drops and recreates the table from generate_series(0, rows - 1), so rows = 1000000 gives i from
// 0 to 999999; a server error is printed and yields false.
bool makePostgresTable(const QHash<QString, QString> &sv, int rows)
{
    lv::UniConnection c;
    configure(c, "postgres", {}, sv);
    try {
        c.execSQL(QStringLiteral("drop table if exists ") + benchTable);
        // The same values as the SQLite file, made on the server.
        c.execSQL(
            QStringLiteral("create table %1 as select i as I, i * 0.25::float8 as F, "
                           "'name ' || (i % 1000) as S, repeat('a longer text that a memo column "
                           "might hold, ', 4) || i as L, date '2000-01-01' + (i % 9000) as D, "
                           "timestamp '2000-01-01 08:30' + i * interval '1 second' as T, "
                           "case when i % 2 = 1 then i end as N, case when i % 3 = 0 then 'x' end "
                           "as M from generate_series(0, %2) as g(i)")
                .arg(benchTable)
                .arg(rows - 1));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// Runs the client once into a file only to learn its output size in bytes, removes the file, and
// returns -1 if the client failed.
qint64 textSize(const QStringList &client, const QString &tmp, const QStringList &env)
{
    const QString file = QDir(tmp).filePath("text.out");
    if (!runChild(client, file, env).ok)
        return -1;
    const qint64 size = QFileInfo(file).size();
    QFile::remove(file);
    return size;
}

// Three child runs: the client into a file for the text size, the client into /dev/null for time
// and peak, then this program with --child on an offscreen platform for the measured load.
void compare(const char *label, const QStringList &client, const QStringList &env,
             const QString &kind, const QString &file, const QString &tmp)
{
    const qint64 text = textSize(client, tmp, env);
    const Outcome theirs = runChild(client, QStringLiteral("/dev/null"), env);
    const QString report = QDir(tmp).filePath("report.txt");
    const Outcome ours =
        runChild({QCoreApplication::applicationFilePath(), "--child", kind, file, report},
                 QStringLiteral("/dev/null"), {"QT_QPA_PLATFORM=offscreen"});
    QFile r(report);
    if (!theirs.ok || !ours.ok || text < 0 || !r.open(QIODevice::ReadOnly)) {
        std::printf("%s: failed\n", label);
        return;
    }
    // Missing fields read as 0 through value(), since QStringList::value returns an empty string
    // out of range.
    const QStringList parts = QString::fromUtf8(r.readAll()).split(u' ');
    const int rows = parts.value(0).toInt();
    const double loadSeconds = parts.value(1).toDouble();
    const long baseKiB = parts.value(2).toLong();
    const long storeKiB = parts.value(3).toLong();
    const double textMiB = text / 1048576.0;
    // Example: a child peak of 400000 KiB and a base of 150000 KiB give 250000 / 1024 ≈ 244.1 MiB;
    // against 100 MiB of text, the ratio printed is 2.44.
    const double grownMiB = (ours.peakKiB - baseKiB) / 1024.0;
    std::printf("%s, %d rows, text %.1f MiB\n", label, rows, textMiB);
    std::printf("  client  %-12s wall %6.2f s   peak %7.1f MiB\n", qPrintable(client.first()),
                theirs.seconds, theirs.peakKiB / 1024.0);
    std::printf("  lumivane run      wall %6.2f s   peak %7.1f MiB (load %.2f s, growth %.1f "
                "MiB, row store %.1f MiB)\n",
                ours.seconds, ours.peakKiB / 1024.0, loadSeconds, grownMiB, storeKiB / 1024.0);
    std::printf("  ratio             time %.2f (goal <= 1.5)   memory growth / text %.2f "
                "(goal <= 2)\n",
                ours.seconds / theirs.seconds, grownMiB / textMiB);
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly five arguments starting with --child mark the measured process that compare spawns
    // with kind, file and report path.
    if (argc == 5 && QByteArray(argv[1]) == "--child") {
        lv::os::pinLocalTimeZone(); // as the program's own start does
        QApplication app(argc, argv);
        try {
            return childLoad(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    // The parent shows no widgets, so a core application is enough.
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-make");
        db.setDatabaseName(file);
        if (!db.open() || !bench::makeSqliteTable(db, rows))
            return 1;
        db.close();
    }
    QSqlDatabase::removeDatabase("bench-make");
    compare("SQLite", {"sqlite3", "-csv", file, "select * from R"}, {}, "sqlite", file, dir.path());

    const QHash<QString, QString> sv = serviceValues();
    // Without a port, the PostgreSQL comparison is skipped and the run still ends with 0.
    if (sv.value("PG_PORT").isEmpty()) {
        std::printf("PostgreSQL: no server given (PG_HOST, PG_PORT, ... or "
                    "LUMIVANE_SERVICES_ENV)\n");
        return 0;
    }
    if (!makePostgresTable(sv, rows))
        return 1;
    // psql -A -t prints unaligned rows without headers or footers, so its output is only the row
    // text, as with sqlite3 -csv.
    compare("PostgreSQL",
            {"psql", "-At", "-h", sv.value("PG_HOST"), "-p", sv.value("PG_PORT"), "-U",
             sv.value("PG_USER"), "-d", sv.value("PG_DATABASE"), "-c",
             QStringLiteral("select * from ") + benchTable},
            {"PGPASSWORD=" + sv.value("PG_PASSWORD"), "PGSSLMODE=verify-ca",
             "PGSSLROOTCERT=" + sv.value("PG_CA")},
            "postgres", {}, dir.path());
    return 0;
}
