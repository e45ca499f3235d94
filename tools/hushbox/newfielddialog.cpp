#include "tools/hushbox/newfielddialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/zrfiles.h"
#include "tools/hushbox/fieldlist.h"

namespace qvn::hushbox {

quint32 HexFieldValue(const QLineEdit& field)
{
    return field.text().trimmed().toUInt(nullptr, 16);
}

TFNewField::TFNewField(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FNewField"));
    setWindowTitle(QStringLiteral("Add"));
    Label1 = new QLabel(QStringLiteral("Label:"), this);
    elabel = new QLineEdit(this);
    elabel->setObjectName(QStringLiteral("elabel"));
    Label2 = new QLabel(QStringLiteral("Size:"), this);
    esize = new QComboBox(this);
    esize->setObjectName(QStringLiteral("esize"));
    esize->setEditable(true);
    esize->setInsertPolicy(QComboBox::NoInsert);
    esize->addItems({QStringLiteral("One byte"), QStringLiteral("Two bytes"),
                     QStringLiteral("Four bytes")});
    esize->setCurrentIndex(0);
    Label3 = new QLabel(QStringLiteral("Adress:"), this);
    eaddress = new QLineEdit(this);
    eaddress->setObjectName(QStringLiteral("eaddress"));
    eaddress->setInputMask(QStringLiteral("HHHH"));
    eaddress->setText(QStringLiteral("0000"));
    BitBtn1 = new QPushButton(QStringLiteral("Add"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* form = new QFormLayout(this);
    form->addRow(Label1, elabel);
    form->addRow(Label2, esize);
    form->addRow(Label3, eaddress);
    form->addRow(BitBtn1);
}

int TFNewField::SelectedFieldSize() const
{
    const int i = esize->currentIndex();
    if (i < 0 || esize->currentText() != esize->itemText(i))
        return 0;
    static constexpr int sizes[] = {1, 2, 4};
    return i < 3 ? sizes[i] : 0;
}

QByteArray TFNewField::Record() const
{
    return MakeFieldRecord(elabel->text(), SelectedFieldSize(),
                           quint16(HexFieldValue(*eaddress) & 0xFFFF));
}

QByteArray TFNewField::AskNewField()
{
    if (exec() != QDialog::Accepted)
        return {};
    const QByteArray record = Record();
    DebugPrint(QStringLiteral(">>>") + QString::fromLatin1(record));
    return record;
}

}  // namespace qvn::hushbox
