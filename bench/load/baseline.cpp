// The start-up baseline: a minimal Qt Widgets program showing an empty main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.resize(640, 480);
    w.show();
    return app.exec();
}
