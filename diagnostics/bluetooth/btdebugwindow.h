#pragma once
// "Bluetooth Debug Messages": the trace lines of the Bluetooth command
// channel, shown only when Caldera was started with "+BTDEBUG".

#include <QDialog>
#include <functional>

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class BtDebugWindow : public QDialog {
    Q_OBJECT
public:
    explicit BtDebugWindow(Platform& platform, QWidget* parent = nullptr);
    ~BtDebugWindow() override;

    // Whether the log is switched on (the "+BTDEBUG" switch); off until set.
    std::function<bool()> debugEnabled;

    // Adds a line at the end, showing the window first when it is hidden;
    // nothing unless the log is switched on.
    void BtDebugLog(const QString& line);
    // "Clear": empties the log and hides the window.
    void Button1Click();

    QPlainTextEdit* logText;
    QFrame* buttonPanel;
    QPushButton* clearButton;
};

extern BtDebugWindow* TheBtDebugWindow;

// A line for the debug log window, when there is one.
void BtDebugLog(const QString& line);

}  // namespace qvn::caldera
