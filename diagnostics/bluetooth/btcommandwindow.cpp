/*
 * Builds the free-command window: command and value fields and a GET/SET/None choice, each of
 * which rebuilds the line through BuildBlastCommand on every change, and a Blast button that sends
 * that line through the Bluetooth configuration window's SendBtRawLine. The button follows the
 * channel's busyChanged, so it is disabled while a command waits, provided the configuration
 * window existed when this one was built. The window registers itself in TheBtCommandWindow and
 * clears it on destruction only while it is still the registered one.
 */
#include "diagnostics/bluetooth/btcommandwindow.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "diagnostics/bluetooth/bluetoothwindow.h"
#include "diagnostics/bluetooth/btchannel.h"
#include "diagnostics/bluetooth/btprotocol.h"
#include "platform/bundle.h"

namespace qvn::caldera {

BtCommandWindow* TheBtCommandWindow = nullptr;

BtCommandWindow::BtCommandWindow(Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform)
{
    setObjectName(QStringLiteral("FBTBlast"));
    setWindowTitle(QStringLiteral("Blast Commands"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // The positions and sizes are the least: each row starts below what
    // the row above needs in the window's font, and the window grows by as
    // much.
    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    // The larger of the least height and the size hint: a hint of 20 with least 22 gives 22, a
    // hint of 26 gives 26.
    auto height = [](QWidget* w, int least) { return std::max(least, w->sizeHint().height()); };
    QLabel* commandLabel = label(QStringLiteral("Command String:"), 8, 8);
    label(QStringLiteral("Value:"), 176, 8);
    // QRect::bottom() is the last row inside the caption, so +1 is the first free row; the edits
    // start there or at 26, whichever is lower.
    const int editTop = std::max(26, commandLabel->geometry().bottom() + 1);
    commandEdit = new QLineEdit(this);
    commandEdit->setObjectName(QStringLiteral("commandEdit"));
    commandEdit->setGeometry(8, editTop, 156, height(commandEdit, 22));
    valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    valueEdit->setGeometry(176, editTop, 161, height(valueEdit, 22));
    QLabel* example = label(QStringLiteral("EG. AT*DNAME"), 8, std::max(50, commandEdit->geometry().bottom() + 1 + 2));
    example->setStyleSheet(QStringLiteral("color: gray;"));

    typeGroup = new QGroupBox(QStringLiteral("Type"), this);
    typeGroup->setObjectName(QStringLiteral("typeGroup"));
    auto* row = new QHBoxLayout(typeGroup);
    row->setContentsMargins(8, 2, 8, 2);
    typeGet = new QRadioButton(QStringLiteral("GET"), typeGroup);
    typeSet = new QRadioButton(QStringLiteral("SET"), typeGroup);
    typeOther = new QRadioButton(QStringLiteral("None/Other"), typeGroup);
    auto* group = new QButtonGroup(this);
    // Ids 0, 1 and 2 follow the same order as typeIndex.
    int id = 0;
    for (QRadioButton* b : {typeGet, typeSet, typeOther}) {
        row->addWidget(b, 1);
        group->addButton(b, id++);
    }
    // A checked default raises no click, so command_ stays empty until the first edit, as an empty
    // command gives anyway.
    typeOther->setChecked(true);
    typeGroup->setGeometry(8, std::max(66, example->geometry().bottom() + 1), 329, height(typeGroup, 42));

    // The caption and the field in a row: the field starts where the
    // caption ends, whatever the font.
    auto* sendRow = new QWidget(this);
    auto* send = new QHBoxLayout(sendRow);
    send->setContentsMargins(0, 0, 0, 0);
    send->setSpacing(6);
    send->addWidget(new QLabel(QStringLiteral("Command to send:"), sendRow));
    fullCommandEdit = new QLineEdit(sendRow);
    fullCommandEdit->setObjectName(QStringLiteral("fullCommandEdit"));
    send->addWidget(fullCommandEdit, 1);
    fullCommandEdit->setReadOnly(true);
    fullCommandEdit->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    sendRow->setGeometry(8, typeGroup->geometry().bottom() + 1 + 6, 329, height(sendRow, 22));

    blastButton = new QPushButton(QStringLiteral("Blast"), this);
    blastButton->setObjectName(QStringLiteral("blastButton"));
    blastButton->setGeometry(0, sendRow->geometry().bottom() + 1 + 7, 345, height(blastButton, 30));
    // Fixed width; the height ends at the button's last row.
    setFixedSize(345, blastButton->geometry().bottom() + 1);

    connect(commandEdit, &QLineEdit::textChanged, this, &BtCommandWindow::commandEditChange);
    connect(valueEdit, &QLineEdit::textChanged, this, &BtCommandWindow::valueEditChange);
    connect(group, &QButtonGroup::idClicked, this, &BtCommandWindow::typeGroupClick);
    connect(blastButton, &QPushButton::clicked, this, &BtCommandWindow::blastButtonClick);

    // No second line while the channel waits for an answer.
    if (TheBluetoothWindow)
        connect(TheBluetoothWindow->channel(), &BtChannel::busyChanged, blastButton,
                [this](bool busy) { blastButton->setEnabled(!busy); });
    TheBtCommandWindow = this;
}

BtCommandWindow::~BtCommandWindow()
{
    if (TheBtCommandWindow == this)
        TheBtCommandWindow = nullptr;
}

int BtCommandWindow::typeIndex() const
{
    // Neither GET nor SET checked counts as 2.
    return typeGet->isChecked() ? 0 : typeSet->isChecked() ? 1 : 2;
}

void BtCommandWindow::setTypeIndex(int index)
{
    (index == 0 ? typeGet : index == 1 ? typeSet : typeOther)->setChecked(true);
    // setChecked raises no idClicked, so the line is rebuilt here.
    typeGroupClick();
}

void BtCommandWindow::ShowBlastWindow()
{
    if (!isVisible())
        show();
}

void BtCommandWindow::BuildBlastCommand()
{
    // Empty while the command field is empty; otherwise the built line is upper-cased, value
    // included.
    command_ = caldera::BuildBlastCommand(commandEdit->text(), BtBlastType(typeIndex()),
                                          valueEdit->text());
    fullCommandEdit->setText(command_);
}

void BtCommandWindow::blastButtonClick()
{
    // Sent only when the configuration window exists and has its port ready; otherwise the user is
    // told to open the port first.
    if (TheBluetoothWindow && TheBluetoothWindow->ready())
        TheBluetoothWindow->SendBtRawLine(command_);
    else
        platform_.dialogs->show(this,
                                QStringLiteral("Port must first be opened in the Bluetooth Config window"));
}

}  // namespace qvn::caldera
