// The yardstick for start-up: an empty Qt Widgets main window, shown, then
// the program says "painted" on standard output and ends once its first paint
// is done (LUMIVANE_QUIT_WHEN_IDLE=shown: once its event loop is idle, painted
// or not), as the program measured beside it does.
//
// With --text the window has a one-menu bar and a status text. The empty
// window draws no text, so it never loads the font database (which Qt then
// does on exit); any window with a word on it does, before its first paint.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

namespace {

class QuitAfterPaint : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
            qApp->removeEventFilter(this);
        }
        return false;
    }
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
    QuitAfterPaint quitAfterPaint;
    if (qgetenv("LUMIVANE_QUIT_WHEN_IDLE") == "shown")
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    else
        app.installEventFilter(&quitAfterPaint);
    return app.exec();
}
