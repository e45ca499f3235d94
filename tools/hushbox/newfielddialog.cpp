/*
 * Builds the "Add" dialog and turns its three entries into a field record. AskNewField runs the
 * dialog modally and, on Add, builds the record with MakeFieldRecord from the label, the size that
 * SelectedFieldSize derives from the combo box, and the address that HexFieldValue reads as
 * hexadecimal. Each record returned is also written to the debug trace.
 */
#include "tools/hushbox/newfielddialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/folders.h"
#include "tools/hushbox/fieldlist.h"

namespace qvn::hushbox {

// The text is trimmed and parsed in base 16, and the ok flag is ignored, so any text that does not
// parse gives 0. For example, "2A50" gives 0x2A50.
quint32 HexFieldValue(const QLineEdit& field)
{
    return field.text().trimmed().toUInt(nullptr, 16);
}

NewFieldDialog::NewFieldDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FNewField"));
    setWindowTitle(QStringLiteral("Add"));
    labelCaption = new QLabel(QStringLiteral("Label:"), this);
    elabel = new QLineEdit(this);
    elabel->setObjectName(QStringLiteral("elabel"));
    sizeCaption = new QLabel(QStringLiteral("Size:"), this);
    esize = new QComboBox(this);
    esize->setObjectName(QStringLiteral("esize"));
    // The combo is editable so a size can be typed, and NoInsert keeps typed text out of the list;
    // SelectedFieldSize reports 0 for such text.
    esize->setEditable(true);
    esize->setInsertPolicy(QComboBox::NoInsert);
    esize->addItems({QStringLiteral("One byte"), QStringLiteral("Two bytes"),
                     QStringLiteral("Four bytes")});
    esize->setCurrentIndex(0);
    addressCaption = new QLabel(QStringLiteral("Adress:"), this);
    eaddress = new QLineEdit(this);
    eaddress->setObjectName(QStringLiteral("eaddress"));
    // The HHHH mask allows at most four hexadecimal digits, which matches the 16-bit address that
    // Record takes.
    eaddress->setInputMask(QStringLiteral("HHHH"));
    eaddress->setText(QStringLiteral("0000"));
    addButton = new QPushButton(QStringLiteral("Add"), this);
    addButton->setObjectName(QStringLiteral("BitBtn1"));
    addButton->setDefault(true);
    connect(addButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* form = new QFormLayout(this);
    form->addRow(labelCaption, elabel);
    form->addRow(sizeCaption, esize);
    form->addRow(addressCaption, eaddress);
    form->addRow(addButton);
}

int NewFieldDialog::SelectedFieldSize() const
{
    const int i = esize->currentIndex();
    // The index alone does not settle the choice: an item's size is used only when the shown text
    // equals that item's text, and any other text gives 0.
    if (i < 0 || esize->currentText() != esize->itemText(i))
        return 0;
    static constexpr int sizes[] = {1, 2, 4};
    // Indexes 0, 1 and 2 map to 1, 2 and 4 bytes, and the i < 3 check keeps the lookup within the
    // table.
    return i < 3 ? sizes[i] : 0;
}

QByteArray NewFieldDialog::Record() const
{
    // The address is masked to its low 16 bits before it goes into the record's two address bytes.
    return MakeFieldRecord(elabel->text(), SelectedFieldSize(),
                           quint16(HexFieldValue(*eaddress) & 0xFFFF));
}

QByteArray NewFieldDialog::AskNewField()
{
    // Every close other than Add, including Esc, yields an empty record, which addFieldClick
    // treats as a cancel.
    if (exec() != QDialog::Accepted)
        return {};
    const QByteArray record = Record();
    DebugPrint(QStringLiteral(">>>") + QString::fromLatin1(record));
    return record;
}

}  // namespace qvn::hushbox
