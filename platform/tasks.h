#pragma once
// Programs started at each logon of the user. Each task is an XDG autostart
// entry, "<name>.desktop" in the autostart folder, that runs one program with
// its arguments; the desktop starts it when the user logs on. No elevation
// and no script files are involved.

#include <QString>
#include <QStringList>

namespace qvn {

class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    // Creates or replaces the task; false, with the reason in error when
    // given, when it cannot be written.
    virtual bool createLogonTask(const QString& name, const QString& program, const QStringList& args,
                                 QString* error = nullptr) = 0;
    // Removes the task; true when it is gone (also when there was none).
    virtual bool deleteTask(const QString& name, QString* error = nullptr) = 0;
    virtual bool hasTask(const QString& name) const = 0;
};

class AutostartTaskScheduler final : public TaskScheduler {
public:
    // folder: the autostart folder; empty for $XDG_CONFIG_HOME/autostart
    // (else ~/.config/autostart), looked up at each call.
    explicit AutostartTaskScheduler(QString folder = {}) : folder_(std::move(folder)) {}

    bool createLogonTask(const QString& name, const QString& program, const QStringList& args,
                         QString* error = nullptr) override;
    bool deleteTask(const QString& name, QString* error = nullptr) override;
    bool hasTask(const QString& name) const override;

    QString entryPath(const QString& name) const;

private:
    QString folder() const;
    QString folder_;
};

// The "Exec" value of a desktop entry for a program and its arguments: each
// one quoted, with the escapes the desktop entry format asks for. Empty when
// a part holds a line break or another control character, which an entry
// cannot carry.
QString desktopExecLine(const QString& program, const QStringList& args);

}  // namespace qvn
