#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Lumivane"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Lumivane"));
    w.show();
    return app.exec();
}
