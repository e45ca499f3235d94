#include "tools/hushbox/portpicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace qvn::hushbox {

Tfpdpick::Tfpdpick(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fpdpick"));
    setWindowTitle(QStringLiteral("Pick Something"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(180);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout(this);
    row->addWidget(ComboBox1, 1);
    row->addWidget(BitBtn1);
}

QString PickFromList(const QStringList& entries, QWidget* parent)
{
    Tfpdpick pick(parent);
    pick.ComboBox1->addItems(entries);
    if (!entries.isEmpty())
        pick.ComboBox1->setCurrentIndex(0);
    else
        pick.ComboBox1->setEditText(QStringLiteral("ComboBox1"));
    if (pick.exec() != QDialog::Accepted)
        return {};
    return pick.ComboBox1->currentText();
}

}  // namespace qvn::hushbox
