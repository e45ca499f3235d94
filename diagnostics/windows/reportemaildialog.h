#pragma once
// The "e-mail" dialog: the user's address and comment for the system report
// that goes to the maker's support form; the report is shown read-only.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvn::caldera {

class ReportEmailDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportEmailDialog(QWidget* parent = nullptr);
    QLabel* addressLabel;
    QLabel* commentLabel;
    QLabel* reportLabel;
    QLineEdit* eemail;
    QPlainTextEdit* ebody;
    QPlainTextEdit* ereadonly;
    QPushButton* sendButton;
};

// Shows the dialog with the report; true when "Send" was pressed, and only
// then are address and comment set. The dialog is freed afterwards.
bool AskEmailDetails(QString& address, QString& comment, const QString& report,
                     QWidget* parent = nullptr);

}  // namespace qvn::caldera
