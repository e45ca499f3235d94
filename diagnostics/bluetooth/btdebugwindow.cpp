/*
 * Shows the channel's trace lines in a read-only log above a centred Clear button. The member
 * BtDebugLog appends a line only while debugEnabled is set and returns true, showing the window
 * when hidden; the free BtDebugLog forwards to TheBtDebugWindow when it exists. Clear empties the
 * log and hides the window.
 */
#include "diagnostics/bluetooth/btdebugwindow.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvn::caldera {

// Set by the constructor, cleared by the destructor of the registered window.
BtDebugWindow* TheBtDebugWindow = nullptr;

BtDebugWindow::BtDebugWindow(Platform&, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FBTDebug"));
    setWindowTitle(QStringLiteral("Bluetooth Debug Messages"));
    resize(434, 149);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    logText = new QPlainTextEdit(this);
    // The log and its controls keep the object names "Memo1", "Panel1" and "Button1".
    logText->setObjectName(QStringLiteral("Memo1"));
    logText->setReadOnly(true);
    logText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(logText, 1);

    buttonPanel = new QFrame(this);
    buttonPanel->setObjectName(QStringLiteral("Panel1"));
    buttonPanel->setFixedHeight(35);
    auto* bottom = new QHBoxLayout(buttonPanel);
    bottom->setContentsMargins(6, 4, 6, 4);
    clearButton = new QPushButton(QStringLiteral("Clear"), buttonPanel);
    clearButton->setObjectName(QStringLiteral("Button1"));
    bottom->addStretch(1);
    bottom->addWidget(clearButton);
    bottom->addStretch(1);
    layout->addWidget(buttonPanel);
    connect(clearButton, &QPushButton::clicked, this, &BtDebugWindow::Button1Click);

    TheBtDebugWindow = this;
}

BtDebugWindow::~BtDebugWindow()
{
    if (TheBtDebugWindow == this)
        TheBtDebugWindow = nullptr;
}

void BtDebugWindow::BtDebugLog(const QString& line)
{
    // An unset debugEnabled counts as off, so nothing shows until the switch is wired.
    if (!debugEnabled || !debugEnabled())
        return;
    if (!isVisible())
        show();
    // Request and received lines carry their line ends; the log shows each
    // without a blank line after it.
    QString shown = line;
    // Any run of '\n' and '\r' goes: "MSG:\tOK\r\n" is shown as "MSG:\tOK".
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r')))
        shown.chop(1);
    logText->appendPlainText(shown);
}

void BtDebugWindow::Button1Click()
{
    logText->clear();
    // Hiding after clearing leaves the window closed until the next line reopens it.
    hide();
}

void BtDebugLog(const QString& line)
{
    // Without a registered window the line is lost.
    if (TheBtDebugWindow)
        TheBtDebugWindow->BtDebugLog(line);
}

}  // namespace qvn::caldera
