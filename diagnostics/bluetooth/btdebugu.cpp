/*
 * A dialog with a read-only log and a Clear button. BtDebugLog appends a line only when
 * debugEnabled is set and returns true, showing the window first if it is hidden; the free
 * BtDebugLog forwards to the registered FBTDebug instance, if there is one. Clear empties the log
 * and hides the window until the next logged line.
 */
#include "diagnostics/bluetooth/btdebugu.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvn::caldera {

// Null until a window is built and again after it is destroyed.
TFBTDebug* FBTDebug = nullptr;

TFBTDebug::TFBTDebug(Platform&, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FBTDebug"));
    setWindowTitle(QStringLiteral("Bluetooth Debug Messages"));
    resize(434, 149);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Memo1, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(35);
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(6, 4, 6, 4);
    Button1 = new QPushButton(QStringLiteral("Clear"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    bottom->addStretch(1);
    bottom->addWidget(Button1);
    bottom->addStretch(1);
    layout->addWidget(Panel1);
    connect(Button1, &QPushButton::clicked, this, &TFBTDebug::Button1Click);

    FBTDebug = this;
}

TFBTDebug::~TFBTDebug()
{
    if (FBTDebug == this)
        FBTDebug = nullptr;
}

void TFBTDebug::BtDebugLog(const QString& line)
{
    // An unset switch counts as off.
    if (!debugEnabled || !debugEnabled())
        return;
    if (!isVisible())
        show();
    // Request and received lines carry their line ends; the log shows each
    // without a blank line after it.
    QString shown = line;
    // Strips any run of line ends: "TX:\tAT*VERSN?\n" shows as "TX:\tAT*VERSN?".
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r')))
        shown.chop(1);
    Memo1->appendPlainText(shown);
}

void TFBTDebug::Button1Click()
{
    Memo1->clear();
    // Hidden after clearing; the next logged line shows it again.
    hide();
}

void BtDebugLog(const QString& line)
{
    // Lines are dropped while no window exists.
    if (FBTDebug)
        FBTDebug->BtDebugLog(line);
}

}  // namespace qvn::caldera
