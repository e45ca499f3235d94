#pragma once
// Fakes of the platform services for tests.

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "platform/bundle.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"
#include "testing/qtprinters.h"

namespace qvn::testing {

// Dialogs with scripted answers. Every call is recorded; answers are taken
// from the queue in order (a message box with no scripted answer gives the
// first button of its kind: Ok, Yes, Abort, Retry).
class FakeDialogs final : public Dialogs {
public:
    struct Call {
        QString kind;  // "message", "input", "save", "open", "folder"
        QString text;
        QString caption;
        unsigned flags = 0;
        int waitDepth = 0;  // waits running when it opened (platform/wait.h); 0 outside any
    };
    QList<Call> calls;
    std::deque<int> buttons;                      // answers of message boxes
    std::deque<std::optional<QString>> inputs;    // answers of input boxes
    std::deque<QString> files;                    // answers of file dialogs
    // Called while a box is "open", e.g. to check state at that moment.
    std::function<void(const Call&)> onCall;

    int messageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override;
    using Dialogs::inputQuery;
    // Recorded with the icon in flags.
    std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& initial,
                                      unsigned icon) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& fileName, const QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    // Recorded as kind "append" (a save dialog that never asks to replace).
    QString appendFileName(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& fileName, const QString& filter) override;
    // Recorded as kind "folder" (text: the initial folder); answers from files.
    QString selectFolder(QWidget* parent, const QString& caption, const QString& folder) override;

    QStringList texts() const;  // the texts of all message boxes, in order

private:
    // Records a file dialog of this kind and gives the next scripted answer.
    QString fileAnswer(const QString& kind, const QString& text, const QString& caption);
};

// A launcher that records what would have been started.
class FakeLauncher final : public Launcher {
public:
    struct Start {
        QString program;
        QStringList args;
        bool wait = false;
    };
    QList<Start> starts;
    QStringList urls;
    QStringList documents;
    bool succeed = true;
    int exitCode = 0;
    std::function<void(const Start&)> onStart;

    bool startProgram(const QString& program, const QStringList& args, bool wait,
                      int* exitCode = nullptr) override;
    bool openUrl(const QString& url) override;
    bool openDocument(const QString& path) override;
};

// Captures trace lines while alive.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    QStringList lines;
};

// A platform bundle for tests: the host store at hostRoot (usually a
// TempEnv's), FakeDialogs and FakeLauncher. Tests point the other services
// at fakes of their own.
struct FakePlatform : Platform {
    explicit FakePlatform(const QString& hostRoot);
    FakeDialogs* const fakeDialogs;
    FakeLauncher* const fakeLauncher;
};

}  // namespace qvn::testing
