#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qvn {

QString Dialogs::applicationTitle()
{
    return QCoreApplication::applicationName();
}

void Dialogs::setApplicationTitle(const QString& title)
{
    QCoreApplication::setApplicationName(title);
}

int QtDialogs::messageBox(QWidget* parent, const QString& text, const QString& caption,
                          unsigned flags)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    switch (flags & mb::IconMask) {
    case mb::IconError: box.setIcon(QMessageBox::Critical); break;
    case mb::IconQuestion: box.setIcon(QMessageBox::Question); break;
    case mb::IconWarning: box.setIcon(QMessageBox::Warning); break;
    case mb::IconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }

    struct B {
        const char* label;
        int answer;
        QMessageBox::ButtonRole role;
    };
    QList<B> buttons;
    switch (flags & mb::ButtonMask) {
    case mb::OkCancel: buttons = {{"OK", id::Ok, QMessageBox::AcceptRole}, {"Cancel", id::Cancel, QMessageBox::RejectRole}}; break;
    case mb::AbortRetryIgnore: buttons = {{"&Abort", id::Abort, QMessageBox::RejectRole}, {"&Retry", id::Retry, QMessageBox::AcceptRole}, {"&Ignore", id::Ignore, QMessageBox::AcceptRole}}; break;
    case mb::YesNoCancel: buttons = {{"&Yes", id::Yes, QMessageBox::YesRole}, {"&No", id::No, QMessageBox::NoRole}, {"Cancel", id::Cancel, QMessageBox::RejectRole}}; break;
    case mb::YesNo: buttons = {{"&Yes", id::Yes, QMessageBox::YesRole}, {"&No", id::No, QMessageBox::NoRole}}; break;
    case mb::RetryCancel: buttons = {{"&Retry", id::Retry, QMessageBox::AcceptRole}, {"Cancel", id::Cancel, QMessageBox::RejectRole}}; break;
    default: buttons = {{"OK", id::Ok, QMessageBox::AcceptRole}}; break;
    }
    if (flags & mb::Help)
        buttons.append({"Help", id::Help, QMessageBox::ActionRole});

    QHash<QAbstractButton*, int> answers;
    for (const B& b : buttons)
        answers.insert(box.addButton(QString::fromLatin1(b.label), b.role), b.answer);
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(answers.key(buttons.first().answer)));

    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked && answers.contains(clicked))
        return answers.value(clicked);
    // Closed with Escape or the title bar: Cancel where there is one.
    for (const B& b : buttons)
        if (b.answer == id::Cancel || b.answer == id::No)
            return b.answer;
    return buttons.isEmpty() ? id::Ok : buttons.first().answer;
}

std::optional<QString> QtDialogs::inputQuery(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& initial)
{
    bool ok = false;
    const QString s = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return s;
}

QString QtDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& fileName, const QString& filter)
{
    QString start = folder;
    if (!fileName.isEmpty())
        start = folder.isEmpty() ? fileName : folder + '/' + fileName;
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

QString QtDialogs::appendFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& fileName, const QString& filter)
{
    QString start = folder;
    if (!fileName.isEmpty())
        start = folder.isEmpty() ? fileName : folder + '/' + fileName;
    return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString QtDialogs::selectFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

}  // namespace qvn
