#pragma once
// Every message box, question, input box and file dialog of the suite goes
// through Dialogs, so tests script the answers. Flags and answers are the
// Windows message-box ones the programs were written with.

#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace qvn {

namespace mb {
// Buttons
constexpr unsigned Ok = 0x0;
constexpr unsigned OkCancel = 0x1;
constexpr unsigned AbortRetryIgnore = 0x2;
constexpr unsigned YesNoCancel = 0x3;
constexpr unsigned YesNo = 0x4;
constexpr unsigned RetryCancel = 0x5;
constexpr unsigned ButtonMask = 0xF;
// Icons
constexpr unsigned IconError = 0x10;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconWarning = 0x30;
constexpr unsigned IconInformation = 0x40;
constexpr unsigned IconMask = 0xF0;
// Extra Help button, which closes the box with its own answer.
constexpr unsigned Help = 0x4000;
}  // namespace mb

namespace id {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
constexpr int Help = 9;
}  // namespace id

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box; returns the id:: of the button pressed.
    virtual int messageBox(QWidget* parent, const QString& text, const QString& caption,
                           unsigned flags) = 0;
    // An input box with an icon beside the prompt (one of mb::Icon*, 0 for
    // none); nullopt on Cancel.
    virtual std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                              const QString& prompt, const QString& initial,
                                              unsigned icon) = 0;
    // The same without an icon.
    std::optional<QString> inputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                                      const QString& initial)
    {
        return inputQuery(parent, caption, prompt, initial, 0);
    }
    // File dialogs; empty on Cancel. filter in Qt form ("Text files (*.txt)").
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& fileName, const QString& filter) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    // A save dialog for a file that is appended to when it exists: it asks
    // nothing about replacing one.
    virtual QString appendFileName(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& fileName, const QString& filter) {
        return saveFileName(parent, caption, folder, fileName, filter);
    }
    // A folder selection; empty on Cancel (the default answers Cancel).
    virtual QString selectFolder(QWidget* parent, const QString& caption, const QString& folder) {
        return {};
    }

    // The application title that plain boxes carry as caption.
    static QString applicationTitle();
    // Every program sets its title with this at start. It becomes the
    // application name; Qt's application display name stays unset, because
    // Qt would append that to every window's and box's caption
    // ("Setwright — QVN Driver Installer").
    static void setApplicationTitle(const QString& title);
    // A plain box with the application title as caption.
    int show(QWidget* parent, const QString& text, unsigned flags = mb::Ok) {
        return messageBox(parent, text, applicationTitle(), flags);
    }
};

// The input box the real dialogs show: the icon (when one is asked for) left
// of the prompt, an edit field with the initial text selected, OK and Cancel.
// Not shown; the caller runs it.
QDialog* makeInputBox(QWidget* parent, const QString& caption, const QString& prompt,
                      const QString& initial, unsigned icon);

// The real dialogs (Qt message boxes and file dialogs).
class QtDialogs final : public Dialogs {
public:
    int messageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override;
    using Dialogs::inputQuery;
    std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& initial,
                                      unsigned icon) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& fileName, const QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString appendFileName(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& fileName, const QString& filter) override;
    QString selectFolder(QWidget* parent, const QString& caption, const QString& folder) override;
};

}  // namespace qvn
