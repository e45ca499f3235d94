#include "tools/hushbox/arraydumpdialog.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/dialogs.h"
#include "tools/hushbox/newfielddialog.h"

namespace qvn::hushbox {

TFdarray::TFdarray(ModuleTransactor& link, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), dump_(link)
{
    setObjectName(QStringLiteral("Fdarray"));
    setWindowTitle(QStringLiteral("Array Dump"));

    filename = new QLineEdit(this);
    filename->setObjectName(QStringLiteral("filename"));
    // This platform has no drive Z: the file starts in the home folder.
    filename->setText(QDir::homePath() + QStringLiteral("/dump.txt"));
    browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString f = dialogs_.openFileName(this, QString(), filename->text(), QString());
        if (!f.isEmpty())
            filename->setText(f);
    });
    auto hexField = [this](const char* name, const QString& mask) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setInputMask(mask);
        e->setText(QString(mask.size(), QLatin1Char('0')));
        return e;
    };
    Label3 = new QLabel(QStringLiteral("Trigger Adress:"), this);
    taddress = hexField("taddress", QStringLiteral("HHHH"));
    Label1 = new QLabel(QStringLiteral("Reset:"), this);
    rvalue = hexField("rvalue", QStringLiteral("HH"));
    Label2 = new QLabel(QStringLiteral("Address:"), this);
    aaddress = hexField("aaddress", QStringLiteral("HHHH"));
    BitBtn1 = new QPushButton(QStringLiteral("Collect"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &TFdarray::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    Timer1.setInterval(100);
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, &TFdarray::Timer1Timer);

    auto* form = new QFormLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(filename, 1);
    fileRow->addWidget(browse);
    form->addRow(fileRow);
    form->addRow(Label3, taddress);
    form->addRow(Label1, rvalue);
    form->addRow(Label2, aaddress);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    form->addRow(buttons);
    resize(360, sizeHint().height());
}

void TFdarray::ShowArrayDump()
{
    BitBtn1->setVisible(true);
    exec();
}

void TFdarray::done(int result)
{
    Timer1.stop();
    dump_.Abandon();
    QDialog::done(result);
}

void TFdarray::BitBtn1Click()
{
    BitBtn1->setVisible(false);
    dump_.Start();
    Timer1.start();
}

void TFdarray::Timer1Timer()
{
    Timer1.stop();
    dump_.TriggerAddress = quint16(HexFieldValue(*taddress) & 0xFFFF);
    dump_.ResetValue = quint8(HexFieldValue(*rvalue) & 0xFF);
    dump_.ArrayAddress = quint16(HexFieldValue(*aaddress) & 0xFFFF);
    dump_.FileName = filename->text();
    switch (dump_.Tick()) {
    case ArrayDump::Next::Continue:
        Timer1.start();
        break;
    case ArrayDump::Next::Stop:
        if (!dump_.errorString().isEmpty())
            dialogs_.messageBox(this, dump_.errorString(), Dialogs::applicationTitle(),
                                mb::Ok | mb::IconError);
        break;
    case ArrayDump::Next::Finished:
        BitBtn1->setVisible(true);
        accept();
        break;
    }
}

}  // namespace qvn::hushbox
