/*
 * Builds a one-row chooser made of an editable combo box and an OK button. PickFromList fills the
 * combo with the entries, runs the chooser modally, and returns the combo's current text on OK.
 * Because typed text is accepted but never added to the list, the result can be any text the user
 * entered.
 */
#include "tools/hushbox/portpicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace qvn::hushbox {

PortPicker::PortPicker(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fpdpick"));
    setWindowTitle(QStringLiteral("Pick Something"));
    choiceCombo = new QComboBox(this);
    choiceCombo->setObjectName(QStringLiteral("ComboBox1"));
    choiceCombo->setEditable(true);
    choiceCombo->setInsertPolicy(QComboBox::NoInsert);
    // The edit text starts as "ComboBox1", and PickFromList replaces it with the first entry when
    // there are entries.
    choiceCombo->setEditText(QStringLiteral("ComboBox1"));
    choiceCombo->setMinimumWidth(180);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("BitBtn1"));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout(this);
    row->addWidget(choiceCombo, 1);
    row->addWidget(okButton);
}

QString PickFromList(const QStringList& entries, QWidget* parent)
{
    PortPicker pick(parent);
    pick.choiceCombo->addItems(entries);
    if (!entries.isEmpty())
        pick.choiceCombo->setCurrentIndex(0);
    else
        pick.choiceCombo->setEditText(QStringLiteral("ComboBox1"));
    if (pick.exec() != QDialog::Accepted)
        return {};
    // The text is returned exactly as it stands, without trimming.
    return pick.choiceCombo->currentText();
}

}  // namespace qvn::hushbox
