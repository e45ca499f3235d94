#pragma once
// Counts what happens to one file, seen from outside the code under test
// (inotify on its folder): how often it was opened, and how often it was
// replaced (a file renamed onto its name, as every save of the suite does).
// A stat of the file is no access and is not counted.

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace qvn::testing {

class FileAccessCounter {
public:
    explicit FileAccessCounter(const QString& path)
        : name_(QFile::encodeName(QFileInfo(path).fileName()))
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              IN_OPEN | IN_MOVED_TO | IN_CREATE);
    }
    ~FileAccessCounter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileAccessCounter(const FileAccessCounter&) = delete;
    FileAccessCounter& operator=(const FileAccessCounter&) = delete;

    bool watching() const { return fd_ >= 0; }
    int opens()
    {
        drain();
        return opens_;
    }
    int replaces()
    {
        drain();
        return replaces_;
    }
    // Counts from zero again.
    void reset()
    {
        drain();
        opens_ = replaces_ = 0;
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && name_ == e->name) {
                    if (e->mask & IN_OPEN)
                        ++opens_;
                    if (e->mask & (IN_MOVED_TO | IN_CREATE))
                        ++replaces_;
                }
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

    QByteArray name_;
    int fd_ = -1;
    int opens_ = 0;
    int replaces_ = 0;
};

}  // namespace qvn::testing
