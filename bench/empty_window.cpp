// The yardstick for start-up: an empty Qt Widgets main window, shown, then
// the program says "painted" on standard output and ends once its first paint
// is done (LUMIVANE_QUIT_WHEN_IDLE=shown: once its event loop is idle, painted
// or not; settled: once its paints have stopped, saying how long ago the last
// was done), as the program measured beside it does.
//
// With --text the window has a one-menu bar and a status text. The empty
// window draws no text, so it never loads the font database (which Qt then
// does on exit); any window with a word on it does, before its first paint.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

namespace {

// As the program has it: the lines for the one measuring come from a
// function of this name, where an instruction counter cuts its count.
[[gnu::noinline]] void sayToMeasurer(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// "painted" once the first paint is done; then the end, or with settled,
// "settled ago_ms=" once no paint has come for 500 ms.
class QuitAfterPaint : public QObject {
public:
    explicit QuitAfterPaint(bool settled) : m_settled(settled)
    {
        m_quiet.setSingleShot(true);
        m_quiet.setTimerType(Qt::PreciseTimer);
        m_quiet.setInterval(500);
        connect(&m_quiet, &QTimer::timeout, this, [this] {
            const QByteArray line =
                "settled ago_ms=" + QByteArray::number(m_sinceLastPaint.elapsed()) + '\n';
            sayToMeasurer(line.constData());
            QCoreApplication::quit();
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] { painted(); });
        }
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

    const bool m_settled;
    bool m_pending = false;
    bool m_saidPainted = false;
    QElapsedTimer m_sinceLastPaint;
    QTimer m_quiet;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 768);
    if (app.arguments().contains(QStringLiteral("--text"))) {
        window.menuBar()->addMenu(QStringLiteral("&File"));
        window.statusBar()->showMessage(QStringLiteral("Ready"));
    }
    window.show();
    QuitAfterPaint quitAfterPaint(qgetenv("LUMIVANE_QUIT_WHEN_IDLE") == "settled");
    if (qgetenv("LUMIVANE_QUIT_WHEN_IDLE") == "shown")
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    else
        app.installEventFilter(&quitAfterPaint);
    return app.exec();
}
