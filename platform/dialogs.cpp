/*
 * Implements the Qt dialogs: message boxes built from Windows-style flag words, an input box, and
 * file and folder dialogs that hand off to QFileDialog. messageBox splits the flags into an icon
 * part through messageIcon and a button part, then maps each button it creates to its id:: answer,
 * so a click can be turned back into an answer. inputQuery builds its dialog through makeInputBox
 * and reads the text back from the child named "edit", so both places must keep that name. The
 * application title is stored as the Qt application name.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QPushButton>
#include <memory>

namespace qvn {

QString Dialogs::applicationTitle()
{
    return QCoreApplication::applicationName();
}

void Dialogs::setApplicationTitle(const QString& title)
{
    QCoreApplication::setApplicationName(title);
}

namespace {

// The standard icon of a box's icon flag.
QMessageBox::Icon messageIcon(unsigned flags)
{
    // Only the icon bits count: flags 0x24 (YesNo with IconQuestion) mask to 0x20 and give
    // Question, and an unlisted value such as 0x50 gives no icon.
    switch (flags & mb::IconMask) {
    case mb::IconError: return QMessageBox::Critical;
    case mb::IconQuestion: return QMessageBox::Question;
    case mb::IconWarning: return QMessageBox::Warning;
    case mb::IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int QtDialogs::messageBox(QWidget* parent, const QString& text, const QString& caption,
                          unsigned flags)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(messageIcon(flags));

    struct B {
        const char* label;
        int answer;
        QMessageBox::ButtonRole role;
    };
    QList<B> buttons;
    // The low four bits pick the button set; mb::Ok (0) and any value without a case get a single
    // OK button.
    switch (flags & mb::ButtonMask) {
    case mb::OkCancel: buttons = {{"OK", id::Ok, QMessageBox::AcceptRole}, {"Cancel", id::Cancel, QMessageBox::RejectRole}}; break;
    case mb::AbortRetryIgnore: buttons = {{"&Abort", id::Abort, QMessageBox::RejectRole}, {"&Retry", id::Retry, QMessageBox::AcceptRole}, {"&Ignore", id::Ignore, QMessageBox::AcceptRole}}; break;
    case mb::YesNoCancel: buttons = {{"&Yes", id::Yes, QMessageBox::YesRole}, {"&No", id::No, QMessageBox::NoRole}, {"Cancel", id::Cancel, QMessageBox::RejectRole}}; break;
    case mb::YesNo: buttons = {{"&Yes", id::Yes, QMessageBox::YesRole}, {"&No", id::No, QMessageBox::NoRole}}; break;
    case mb::RetryCancel: buttons = {{"&Retry", id::Retry, QMessageBox::AcceptRole}, {"Cancel", id::Cancel, QMessageBox::RejectRole}}; break;
    default: buttons = {{"OK", id::Ok, QMessageBox::AcceptRole}}; break;
    }
    // Help is a bit of its own, so it adds to any set: 0x4004 gives Yes, No and Help.
    if (flags & mb::Help)
        buttons.append({"Help", id::Help, QMessageBox::ActionRole});

    // Keyed by the pointers addButton returns, so clickedButton can be mapped back to its answer.
    QHash<QAbstractButton*, int> answers;
    for (const B& b : buttons)
        answers.insert(box.addButton(QString::fromLatin1(b.label), b.role), b.answer);
    // The first listed button becomes the default; answers.key finds it by answer, which is
    // distinct within each set.
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(answers.key(buttons.first().answer)));

    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // clickedButton is null, or not one of the added buttons, when the box closes without a button
    // press.
    if (clicked && answers.contains(clicked))
        return answers.value(clicked);
    // Closed with Escape or the title bar: Cancel where there is one.
    for (const B& b : buttons)
        if (b.answer == id::Cancel || b.answer == id::No)
            return b.answer;
    // With neither Cancel nor No, the first button answers: Abort for AbortRetryIgnore, Ok for the
    // single OK box.
    return buttons.isEmpty() ? id::Ok : buttons.first().answer;
}

QDialog* makeInputBox(QWidget* parent, const QString& caption, const QString& prompt,
                      const QString& initial, unsigned icon)
{
    // The caller owns the returned dialog; inputQuery wraps it in a unique_ptr so it is deleted
    // after exec even when it has a parent.
    auto* box = new QDialog(parent);
    box->setWindowTitle(caption);
    auto* grid = new QGridLayout(box);
    // Uses the same icon mask as messageBox; with 0 or an unlisted icon no picture is added and
    // column 0 stays empty.
    if (const QMessageBox::Icon standard = messageIcon(icon); standard != QMessageBox::NoIcon) {
        auto* picture = new QLabel(box);
        picture->setObjectName(QStringLiteral("icon"));
        // The message box's own picture for the icon, at its size.
        const QStyle::StandardPixmap pixmap = standard == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
                                              : standard == QMessageBox::Warning   ? QStyle::SP_MessageBoxWarning
                                              : standard == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                                                                   : QStyle::SP_MessageBoxQuestion;
        const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        picture->setPixmap(box->style()->standardIcon(pixmap, nullptr, box).pixmap(size, size));
        picture->setAlignment(Qt::AlignTop);
        // The picture spans the prompt and edit rows in column 0; the prompt and edit sit in
        // column 1, and the buttons span both columns on row 2.
        grid->addWidget(picture, 0, 0, 2, 1);
    }
    auto* label = new QLabel(prompt, box);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(initial, box);
    // inputQuery finds the field by this name after exec; changing it on one side only breaks the
    // lookup.
    edit->setObjectName(QStringLiteral("edit"));
    edit->selectAll();
    edit->setMinimumWidth(260);
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    grid->addWidget(label, 0, 1);
    grid->addWidget(edit, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    // Keeps the dialog at its layout's size, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    return box;
}

std::optional<QString> QtDialogs::inputQuery(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& initial,
                                             unsigned icon)
{
    std::unique_ptr<QDialog> box(makeInputBox(parent, caption, prompt, initial, icon));
    // Any result but Accepted, including Escape or closing the window, gives nullopt.
    if (box->exec() != QDialog::Accepted)
        return std::nullopt;
    return box->findChild<QLineEdit*>(QStringLiteral("edit"))->text();
}

namespace {

// Where a save dialog starts: the folder, with the proposed name in it.
QString saveStart(const QString& folder, const QString& fileName)
{
    // Folder "/home/a" with "log.txt" gives "/home/a/log.txt"; an empty folder passes the bare
    // name, and an empty name starts in the folder.
    if (fileName.isEmpty())
        return folder;
    return folder.isEmpty() ? fileName : folder + '/' + fileName;
}

}  // namespace

QString QtDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& fileName, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, saveStart(folder, fileName), filter);
}

QString QtDialogs::appendFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& fileName, const QString& filter)
{
    // DontConfirmOverwrite lets an existing file be picked without the replace question, since the
    // caller appends to it.
    return QFileDialog::getSaveFileName(parent, caption, saveStart(folder, fileName), filter, nullptr,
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
