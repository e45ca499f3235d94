#include <QApplication>
#include <QMainWindow>

// Placeholder window until the program's own windows are built.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("VanTor Voice Keying"));
    w.resize(480, 320);
    w.show();
    return app.exec();
}
