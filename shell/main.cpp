// Program entry. The program's singletons come into being in a fixed order,
// because each may use the ones before it:
//   1. the main window TMFrm (adds its first tab page; wires the first
//      workspace and reads the start-up argument when it is first shown,
//      once everything below exists);
//   2. the import data module TimpDM;
//   3. the repository TMdm (opens the repository, history first);
//   4. the tools module TdmTools (images, styles, highlighters);
//   5. the options dialog TLumivaneOptionsDlgFrm (applies the stored theme
//      and grid options when the main window is shown).
// Modules are created here in that order as they join the program.
#include "DBConnectionDialogUn.h"
#include "DMToolsUn.h"
#include "LumivaneOptionsDlgUn.h"
#include "MUn.h"
#include "MdmUn.h"
#include "SqlUn.h"
#include "VelTools.h"
#include "gui/PaintThreads.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "os/TimeZone.h"
#include "settings/IniStorage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// A logout or "kill" ends the program through its own window, so the
// settings are written as on Exit.
void closeOnTerminationSignals(QWidget &mainWindow)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainWindow, [&mainWindow] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        mainWindow.close();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// A line for the one measuring start-up, on standard output. Kept a function
// of its own, never inlined, so that an instruction counter can cut its
// count where it is called (callgrind --dump-before=*sayToMeasurer*).
[[gnu::noinline]] void sayToMeasurer(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Watches the window's paints for start-up measurements. After the first
// paint is done it says "painted"; then it either ends the program, or
// (settled) waits until no paint has come for QuietMs and says
// "settled ago_ms=<ms since the last paint was done>" before ending it.
class QuitAfterPaint : public QObject {
public:
    static constexpr int QuietMs = 500;

    QuitAfterPaint(QWidget &window, bool settled)
        : QObject(&window), m_window(window), m_settled(settled)
    {
        m_quiet.setSingleShot(true);
        m_quiet.setTimerType(Qt::PreciseTimer);
        m_quiet.setInterval(QuietMs);
        connect(&m_quiet, &QTimer::timeout, this, [this] {
            const QByteArray line =
                "settled ago_ms=" + QByteArray::number(m_sinceLastPaint.elapsed()) + '\n';
            sayToMeasurer(line.constData());
            QCoreApplication::quit();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget *>(watched)->window() != &m_window || m_pending)
            return false;
        // The whole window is painted and shown before the queued call.
        m_pending = true;
        QTimer::singleShot(0, this, [this] { painted(); });
        return false;
    }

private:
    void painted()
    {
        m_pending = false;
        m_sinceLastPaint.start();
        if (!m_saidPainted) {
            m_saidPainted = true;
            sayToMeasurer("painted\n");
            if (!m_settled) {
                qApp->removeEventFilter(this);
                QCoreApplication::quit();
                return;
            }
        }
        m_quiet.start();
    }

    QWidget &m_window;
    const bool m_settled;
    bool m_pending = false;
    bool m_saidPainted = false;
    QElapsedTimer m_sinceLastPaint;
    QTimer m_quiet;
};

// For start-up measurements (LUMIVANE_QUIT_WHEN_IDLE): "shown" ends the
// program as soon as the shown window is idle, painted or not; "settled" once
// its paints have stopped; any other value once its first paint is done.
void quitForMeasuring(QWidget &window)
{
    const QByteArray mode = qgetenv("LUMIVANE_QUIT_WHEN_IDLE");
    if (mode == "shown") {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    qApp->installEventFilter(new QuitAfterPaint(window, mode == "settled"));
}

} // namespace

int main(int argc, char **argv)
{
    // Under a file size limit the first write past it would end the program
    // with SIGXFSZ; ignored, the write fails with EFBIG instead and the
    // writer reports it ("File too large"), keeping the old file.
    std::signal(SIGXFSZ, SIG_IGN);
    lv::os::pinLocalTimeZone();
    QApplication app(argc, argv);
    lv::limitPaintThreads();
    QApplication::setApplicationName(QStringLiteral("Lumivane"));
    QApplication::setOrganizationName(QStringLiteral("Orrinford"));
    // Texts without an encoding of their own (the reserved words among
    // them) are read in the code page that Lumivane.ini names.
    QString codePageError;
    try {
        const lv::IniStorage settings(lv::IniStorage::defaultPath());
        lv::setAnsiCodePage(
            settings.readString({}, QStringLiteral("AnsiCodePage")).trimmed().toLatin1());
    } catch (const lv::ToolsError &e) {
        codePageError = QString::fromUtf8(e.what()) +
                        QStringLiteral(" (AnsiCodePage in Lumivane.ini); Windows-1252 is used.");
    }
    // The library's process-wide values (user name, reserved words, grid
    // options) exist before any form or module reads them.
    lv::initializeTools();

    TMFrm mainForm;
    if (!codePageError.isEmpty())
        lv::Prompt::warning(&mainForm, codePageError);
    closeOnTerminationSignals(mainForm);

    auto importModule = std::make_unique<TimpDM>();
    impDM = importModule.get();
    impDM->setHostKeyQuestion([&mainForm](const lv::ssh::HostKeyQuestion &q) {
        const QString text =
            QStringLiteral("The SSH server %1 (port %2) is not known yet. It presents this %3 "
                           "host key:\n\n%4\n\nTrust this key and remember it for this server?")
                .arg(q.host)
                .arg(q.port)
                .arg(q.keyType, q.fingerprint);
        return lv::Prompt::question(&mainForm, text, QStringLiteral("Unknown SSH host key"),
                                    QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    });

    // The workspaces' new, edit and clone commands edit in the connection
    // editor.
    lv::setConnectionEditorFactory(MakeConnectionEditor);

    auto repository = std::make_unique<TMdm>();
    // A repository that cannot be opened is reported; the window still opens
    // with empty lists.
    if (!repository->LastError().isEmpty())
        lv::Prompt::error(&mainForm, repository->LastError());

    auto tools = std::make_unique<TdmTools>();
    dmTools = tools.get();

    auto options = std::make_unique<TLumivaneOptionsDlgFrm>(&mainForm);
    LumivaneOptionsDlgFrm = options.get();

    mainForm.show();
    if (qEnvironmentVariableIsSet("LUMIVANE_QUIT_WHEN_IDLE"))
        quitForMeasuring(mainForm);
    int code = mainForm.ExitCode();
    if (code == 0)
        code = app.exec();
    impDM = nullptr;
    return code;
}
