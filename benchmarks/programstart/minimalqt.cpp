// The yardstick of the program start benchmark: a Qt Widgets program that
// shows one window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("One window"));
    window.resize(400, 300);
    window.show();
    return app.exec();
}
