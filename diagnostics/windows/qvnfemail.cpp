/*
 * Asks for the user's e-mail address and a comment beside a read-only view of the report being
 * sent. AskEmailDetails puts the report into the view and runs the fixed-size dialog modally. Send
 * is the only way to accept it. Only on acceptance does it copy the address and comment out and
 * return true; otherwise the caller's strings are left as they were.
 */
#include "diagnostics/windows/qvnfemail.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

namespace qvn::caldera {

TForm1::TForm1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("e-mail"));
    setFixedSize(339, 421);

    Label1 = new QLabel(QStringLiteral("Your e-mail address"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    eemail = new QLineEdit(this);
    eemail->setObjectName(QStringLiteral("eemail"));
    Label2 = new QLabel(QStringLiteral("Comments to add to the e-mail"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ebody = new QPlainTextEdit(this);
    ebody->setObjectName(QStringLiteral("ebody"));
    // The two text boxes have fixed sizes, so the stretch below takes the spare height of the
    // fixed 339x421 dialog.
    ebody->setFixedSize(297, 135);
    Label3 = new QLabel(QStringLiteral("Information being sent:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    ereadonly = new QPlainTextEdit(this);
    ereadonly->setObjectName(QStringLiteral("ereadonly"));
    ereadonly->setReadOnly(true);
    ereadonly->setFixedSize(297, 134);
    BitBtn1 = new QPushButton(QStringLiteral("Send"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Send accepts; closing the window or pressing Escape rejects, and then AskEmailDetails
    // returns false.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(21, 12, 21, 12);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(Label1);
    // A stretch factor of 1 lets the address field take the rest of the row beside its label.
    addressRow->addWidget(eemail, 1);
    layout->addLayout(addressRow);
    layout->addWidget(Label2);
    layout->addWidget(ebody);
    layout->addWidget(Label3);
    layout->addWidget(ereadonly);
    layout->addStretch();
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    // Centred on the desktop.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

bool AskEmailDetails(QString& address, QString& comment, const QString& report, QWidget* parent)
{
    // The dialog is deleted when the function returns, so its fields are read before that.
    auto dialog = std::make_unique<TForm1>(parent);
    dialog->ereadonly->setPlainText(report);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // The address is taken as typed, with no trimming or check, and may be empty; the comment's
    // LFs are widened, so "a\nb" comes back as "a\r\nb".
    address = dialog->eemail->text();
    // Line breaks of the comment are CR LF, as in the report it goes with.
    comment = dialog->ebody->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return true;
}

}  // namespace qvn::caldera
