/*
 * Implements test fakes of the platform's dialogs and launcher, a trace capture and a platform
 * bundle. Each dialog call is recorded into calls with the current wait depth, then answered from
 * the front of a per-kind queue, or with a default when that queue is empty. The launcher records
 * each request and answers with the configured succeed and exitCode. FakePlatform hands both fakes
 * to the bundle and keeps typed pointers so tests can script them.
 */
#include "testing/fakes.h"

#include "platform/trace.h"
#include "platform/wait.h"

namespace qvn::testing {

int FakeDialogs::messageBox(QWidget*, const QString& text, const QString& caption, unsigned flags)
{
    // waitDepth() is read when the box opens, so a test can tell whether it appeared inside a
    // running wait.
    Call c{QStringLiteral("message"), text, caption, flags, waitDepth()};
    calls.append(c);
    // onCall runs after recording, so the callback finds this call as the last entry of calls.
    if (onCall)
        onCall(c);
    if (!buttons.empty()) {
        int b = buttons.front();
        buttons.pop_front();
        return b;
    }
    // The default depends on the button set: YesNo and YesNoCancel give Yes, AbortRetryIgnore
    // gives Abort, RetryCancel gives Retry, and anything else gives Ok.
    switch (flags & mb::ButtonMask) {
    case mb::YesNo:
    case mb::YesNoCancel: return id::Yes;
    case mb::AbortRetryIgnore: return id::Abort;
    case mb::RetryCancel: return id::Retry;
    default: return id::Ok;
    }
}

std::optional<QString> FakeDialogs::inputQuery(QWidget*, const QString& caption,
                                                const QString& prompt, const QString& initial,
                                                unsigned icon)
{
    Call c{QStringLiteral("input"), prompt, caption, icon, waitDepth()};
    calls.append(c);
    if (onCall)
        onCall(c);
    // An empty queue answers as if the initial text were accepted; a queued nullopt answers as a
    // cancel, and a queued string answers with that text.
    if (inputs.empty())
        return initial;
    const bool ok = inputs.front().has_value();
    const QString text = ok ? *inputs.front() : QString();
    inputs.pop_front();
    if (!ok)
        return std::nullopt;
    return text;
}

QString FakeDialogs::fileAnswer(const QString& kind, const QString& text, const QString& caption)
{
    // File dialogs skip onCall and record flags as 0; an empty queue gives an empty string.
    calls.append({kind, text, caption, 0, waitDepth()});
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QString FakeDialogs::saveFileName(QWidget*, const QString& caption, const QString&,
                                  const QString& fileName, const QString&)
{
    return fileAnswer(QStringLiteral("save"), fileName, caption);
}

QString FakeDialogs::appendFileName(QWidget*, const QString& caption, const QString&,
                                    const QString& fileName, const QString&)
{
    return fileAnswer(QStringLiteral("append"), fileName, caption);
}

QString FakeDialogs::openFileName(QWidget*, const QString& caption, const QString& folder,
                                  const QString&)
{
    // Open and folder dialogs record the initial folder as text, while save and append record the
    // suggested file name.
    return fileAnswer(QStringLiteral("open"), folder, caption);
}

QString FakeDialogs::selectFolder(QWidget*, const QString& caption, const QString& folder)
{
    return fileAnswer(QStringLiteral("folder"), folder, caption);
}

QStringList FakeDialogs::texts() const
{
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == QLatin1String("message"))
            out << c.text;
    return out;
}

bool FakeLauncher::startProgram(const QString& program, const QStringList& args, bool wait,
                                int* code)
{
    Start s{program, args, wait};
    starts.append(s);
    if (onStart)
        onStart(s);
    if (code)
        *code = exitCode;
    return succeed;
}

bool FakeLauncher::openUrl(const QString& url)
{
    urls << url;
    return succeed;
}

bool FakeLauncher::openDocument(const QString& path)
{
    documents << path;
    return succeed;
}

TraceCapture::TraceCapture()
{
    // The sink appends to this object's lines until the destructor installs an empty sink.
    setTraceSink([this](const QString& l) { lines << l; });
}

TraceCapture::~TraceCapture()
{
    setTraceSink({});
}

// The const typed pointers are set in the initializer list, then the same objects are handed to
// the bundle's dialogs and launcher holders through reset.
FakePlatform::FakePlatform(const QString& hostRoot)
    : fakeDialogs(new FakeDialogs), fakeLauncher(new FakeLauncher)
{
    host = std::make_unique<HostStore>(hostRoot);
    dialogs.reset(fakeDialogs);
    launcher.reset(fakeLauncher);
}

}  // namespace qvn::testing
