// The yardstick for start-up: an empty Qt Widgets main window, shown, then
// the program says "painted" on standard output and ends once its first paint
// is done (LUMIVANE_QUIT_WHEN_IDLE=shown: once its event loop is idle, painted
// or not), as the program measured beside it does.
#include <QApplication>
#include <QMainWindow>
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
    window.show();
    QuitAfterPaint quitAfterPaint;
    if (qgetenv("LUMIVANE_QUIT_WHEN_IDLE") == "shown")
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    else
        app.installEventFilter(&quitAfterPaint);
    return app.exec();
}
