/*
 * Builds the dialog's widgets and drives an ArrayDump with a 100 ms timer. Collect hides itself,
 * starts the collection and starts the timer. Each tick stops the timer, copies the current field
 * values into the collection, runs one step, and restarts the timer only on Continue. A failed
 * step shows its error and leaves the timer off, and a finished file write closes the dialog.
 * done() stops the timer and abandons the collection on every close, so a later ShowArrayDump
 * starts with none running.
 */
#include "tools/hushbox/arraydumpdialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/dialogs.h"
#include "platform/files/userfolders.h"
#include "tools/hushbox/newfielddialog.h"

namespace qvn::hushbox {

ArrayDumpDialog::ArrayDumpDialog(ModuleTransactor& link, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), dump_(link)
{
    setObjectName(QStringLiteral("Fdarray"));
    setWindowTitle(QStringLiteral("Array Dump"));

    filename = new QLineEdit(this);
    filename->setObjectName(QStringLiteral("filename"));
    // This platform has no drive Z: the file starts in the home folder.
    filename->setText(userHomeFolder() + QStringLiteral("/dump.txt"));
    browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        // The current path is offered as the starting name; an empty answer leaves the field
        // unchanged.
        const QString f = dialogs_.openFileName(this, QString(), filename->text(), QString());
        if (!f.isEmpty())
            filename->setText(f);
    });
    // Each hex field starts with one zero per mask character, so "HHHH" gives "0000".
    auto hexField = [this](const char* name, const QString& mask) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setInputMask(mask);
        e->setText(QString(mask.size(), QLatin1Char('0')));
        return e;
    };
    triggerAddressLabel = new QLabel(QStringLiteral("Trigger Adress:"), this);
    taddress = hexField("taddress", QStringLiteral("HHHH"));
    resetLabel = new QLabel(QStringLiteral("Reset:"), this);
    rvalue = hexField("rvalue", QStringLiteral("HH"));
    arrayAddressLabel = new QLabel(QStringLiteral("Address:"), this);
    aaddress = hexField("aaddress", QStringLiteral("HHHH"));
    collectButton = new QPushButton(QStringLiteral("Collect"), this);
    collectButton->setObjectName(QStringLiteral("BitBtn1"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    connect(collectButton, &QPushButton::clicked, this, &ArrayDumpDialog::collectClick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The timer repeats, but stepTick stops it on entry and restarts it only after the step
    // returns, so ticks cannot pile up while a step waits for the module.
    stepTimer.setInterval(100);
    stepTimer.setSingleShot(false);
    connect(&stepTimer, &QTimer::timeout, this, &ArrayDumpDialog::stepTick);

    auto* form = new QFormLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(filename, 1);
    fileRow->addWidget(browse);
    form->addRow(fileRow);
    form->addRow(triggerAddressLabel, taddress);
    form->addRow(resetLabel, rvalue);
    form->addRow(arrayAddressLabel, aaddress);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(collectButton);
    buttons->addWidget(cancelButton);
    form->addRow(buttons);
    resize(360, sizeHint().height());
}

void ArrayDumpDialog::ShowArrayDump()
{
    collectButton->setVisible(true);
    exec();
}

void ArrayDumpDialog::done(int result)
{
    // The timer is stopped before Abandon, so no later tick runs a step of the dropped collection.
    stepTimer.stop();
    dump_.Abandon();
    QDialog::done(result);
}

void ArrayDumpDialog::collectClick()
{
    collectButton->setVisible(false);
    dump_.Start();
    stepTimer.start();
}

void ArrayDumpDialog::stepTick()
{
    stepTimer.stop();
    // The fields are read again on every tick, so edits made during a collection apply from the
    // next step; the masks keep the values within 16 and 8 bits.
    dump_.TriggerAddress = quint16(HexFieldValue(*taddress) & 0xFFFF);
    dump_.ResetValue = quint8(HexFieldValue(*rvalue) & 0xFF);
    dump_.ArrayAddress = quint16(HexFieldValue(*aaddress) & 0xFFFF);
    dump_.FileName = filename->text();
    switch (dump_.Tick()) {
    case ArrayDump::Next::Continue:
        stepTimer.start();
        break;
    case ArrayDump::Next::Stop:
        // An empty error means the collection was dropped or restarted while the step waited, so
        // no message box appears.
        if (!dump_.errorString().isEmpty())
            dialogs_.messageBox(this, dump_.errorString(), Dialogs::applicationTitle(),
                                mb::Ok | mb::IconError);
        break;
    case ArrayDump::Next::Finished:
        // Collect is shown again before accept(), which closes through done() and abandons the
        // finished collection.
        collectButton->setVisible(true);
        accept();
        break;
    }
}

}  // namespace qvn::hushbox
