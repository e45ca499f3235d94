/*
 * Collects an e-mail address and a comment to go with a report, which the dialog shows read-only.
 * AskEmailDetails loads the report, runs the dialog modally and writes the two out-parameters only
 * when Send accepted it. The dialog has a fixed size, centres itself on the primary screen and is
 * deleted when the function returns.
 */
#include "diagnostics/windows/reportemaildialog.h"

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

ReportEmailDialog::ReportEmailDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("e-mail"));
    setFixedSize(339, 421);

    addressLabel = new QLabel(QStringLiteral("Your e-mail address"), this);
    addressLabel->setObjectName(QStringLiteral("Label1"));
    eemail = new QLineEdit(this);
    eemail->setObjectName(QStringLiteral("eemail"));
    commentLabel = new QLabel(QStringLiteral("Comments to add to the e-mail"), this);
    commentLabel->setObjectName(QStringLiteral("Label2"));
    ebody = new QPlainTextEdit(this);
    ebody->setObjectName(QStringLiteral("ebody"));
    // Fixed sizes for both text boxes leave the spare height to the stretch above the Send button.
    ebody->setFixedSize(297, 135);
    reportLabel = new QLabel(QStringLiteral("Information being sent:"), this);
    reportLabel->setObjectName(QStringLiteral("Label3"));
    ereadonly = new QPlainTextEdit(this);
    ereadonly->setObjectName(QStringLiteral("ereadonly"));
    ereadonly->setReadOnly(true);
    ereadonly->setFixedSize(297, 134);
    sendButton = new QPushButton(QStringLiteral("Send"), this);
    sendButton->setObjectName(QStringLiteral("BitBtn1"));
    // Send is the only accepting action; the close button or Escape rejects the dialog and leaves
    // the caller's strings untouched.
    connect(sendButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(21, 12, 21, 12);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(addressLabel);
    // The address field gets stretch 1 and fills the row to the right of its label.
    addressRow->addWidget(eemail, 1);
    layout->addLayout(addressRow);
    layout->addWidget(commentLabel);
    layout->addWidget(ebody);
    layout->addWidget(reportLabel);
    layout->addWidget(ereadonly);
    layout->addStretch();
    layout->addWidget(sendButton, 0, Qt::AlignHCenter);

    // Centred on the desktop.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

bool AskEmailDetails(QString& address, QString& comment, const QString& report, QWidget* parent)
{
    // Owning the dialog here frees it as the function returns; the fields are read before that.
    auto dialog = std::make_unique<ReportEmailDialog>(parent);
    dialog->ereadonly->setPlainText(report);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // No trimming or validation is done, so an empty address is returned as it is; each LF of the
    // comment becomes CR LF, turning "x\ny" into "x\r\ny".
    address = dialog->eemail->text();
    // Line breaks of the comment are CR LF, as in the report it goes with.
    comment = dialog->ebody->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return true;
}

}  // namespace qvn::caldera
