// Runs a script file in a workspace tab with Run Script, the way a user does
// (a tab that connects on its first run), and prints the seconds from the
// click until the run has ended. scripts/bench.sh script sets it beside the
// server's own client running the same file.
//
//   script_run sqlite DATABASE SCRIPT
//   script_run postgresql SCRIPT   (PG_HOST, PG_PORT, PG_USER, PG_PASSWORD,
//                                   PG_DATABASE, PG_CA from the environment)
//   script_run mariadb SCRIPT      (MARIADB_HOST, ... MARIADB_CA likewise)
//
// The script's statements end with ";". Every statement must succeed.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <Qsci/qsciscintilla.h>
#include <cstdio>

#include "BenchSupport.h"
#include "ServiceConnection.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "os/TimeZone.h"

namespace {

int runScript(const QString &kind, const QString &database, const QString &scriptFile)
{
    QFile f(scriptFile);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(scriptFile));
        return 1;
    }
    TSqlFrm tab;
    tab.SetConnection(bench::serviceConnection(kind, database));
    tab.resize(1000, 700);
    tab.show();
    tab.peSeparator->setCurrentText(QStringLiteral(";"));
    tab.se->setText(QString::fromUtf8(f.readAll()));
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    tab.tbRunScriptClick();
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int logged = tab.LogPanel->md->rowCount();
    for (int i = 0; i < logged; ++i)
        if (tab.LogPanel->md->row(i).Status != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(tab.LogPanel->md->row(i).Message));
            return 1;
        }
    std::printf("seconds=%.4f statements=%d\n", seconds, logged);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    lv::os::pinLocalTimeZone(); // as the program's own start does
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool sqlite = args.value(0) == QLatin1String("sqlite");
    if (args.size() != (sqlite ? 3 : 2)) {
        std::fprintf(stderr, "usage: script_run sqlite DATABASE SCRIPT | postgresql SCRIPT | "
                             "mariadb SCRIPT\n");
        return 2;
    }
    try {
        return runScript(args[0], sqlite ? args[1] : QString(), args.last());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
