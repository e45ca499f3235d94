/*
 * Keeps the fake virtual serial kit's ports in a QMap keyed by upper-case name; every lookup
 * upper-cases, so "com6" and "COM6" are one port. Each kit call appends to calls and sets
 * lastError_, with scripted errors taken before the real checks. Attaching hands out handles
 * counting up from 100, and 0 marks a detached port. The test plays the program through raise,
 * which calls the stored routine, and programWrites, which fills the inQueue that read drains.
 */
#include "platform/vport/fakeportkit.h"

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"

namespace qvn {

namespace {
QString nodeFor(const QString& name)
{
    return QStringLiteral("fakekit/") + name.toUpper();
}
}  // namespace

bool FakePortKit::attached(const QString& name) const
{
    auto it = ports.find(name.toUpper());
    return it != ports.end() && it->handle != 0;
}

QByteArray FakePortKit::toProgram(const QString& name) const
{
    auto it = ports.find(name.toUpper());
    return it != ports.end() ? it->toProgram : QByteArray();
}

int FakePortKit::raise(const QString& name, int event, quint32 value)
{
    auto it = ports.find(name.toUpper());
    if (it == ports.end() || !it->routine)
        return 0;
    // The routine is copied before the call, so a routine that detaches its own port cannot
    // destroy the function while it runs.
    EventRoutine routine = it->routine;
    return routine(event, value, 0);
}

void FakePortKit::programWrites(const QString& name, const QByteArray& data)
{
    auto it = ports.find(name.toUpper());
    if (it == ports.end())
        return;
    it->inQueue.append(data);
    raise(name, kitev::Data, quint32(data.size()));
}

bool FakePortKit::load()
{
    calls << QStringLiteral("load");
    return loadResult;
}

bool FakePortKit::apiInit()
{
    calls << QStringLiteral("init");
    // Set on every call, so a success clears an earlier error.
    lastError_ = initResult ? 0 : kiterr::NotInitialised;
    return initResult;
}

QString FakePortKit::info() const
{
    // Casts away const only to log the call from a const method.
    const_cast<FakePortKit*>(this)->calls << QStringLiteral("info");
    return QStringLiteral("fake kit");
}

void FakePortKit::apiClose()
{
    calls << QStringLiteral("close");
}

// Each scripted error is used once, in order; an empty or missing list means success. For example,
// {PortExists, 0} fails the first create, and the second proceeds normally.
quint32 FakePortKit::takeError(QMap<QString, QList<quint32>>& table, const QString& name)
{
    auto it = table.find(name.toUpper());
    if (it == table.end() || it->isEmpty())
        return 0;
    return it->takeFirst();
}

bool FakePortKit::createPort(const QString& name, const QString& friendlyName)
{
    calls << QStringLiteral("create %1 %2").arg(name, friendlyName);
    // Scripted errors come before the existence check, so they win even for a new name.
    lastError_ = takeError(createErrors, name);
    if (lastError_ != 0)
        return false;
    if (exists(name)) {
        lastError_ = kiterr::PortExists;
        return false;
    }
    // operator[] creates the Port with its defaults: detached, no routine, empty queues.
    ports[name.toUpper()].friendly = friendlyName;
    if (host_)
        host_->devices().setComName(nodeFor(name), name.toUpper());
    return true;
}

quint32 FakePortKit::attach(const QString& name, EventRoutine routine, int portNumber)
{
    calls << QStringLiteral("attach %1 %2").arg(name).arg(portNumber);
    lastError_ = takeError(attachErrors, name);
    if (lastError_ != 0)
        return 0;
    auto it = ports.find(name.toUpper());
    if (it == ports.end()) {
        lastError_ = kiterr::NoSuchPort;
        return 0;
    }
    if (it->handle != 0) {
        lastError_ = kiterr::AlreadyAttached;
        return 0;
    }
    // Handles are never reused: 100, 101, 102 follow in order, even across detaches.
    it->handle = nextHandle_++;
    it->portNumber = portNumber;
    it->routine = std::move(routine);
    return it->handle;
}

FakePortKit::Port* FakePortKit::byHandle(quint32 handle)
{
    // Handle 0 never matches, so detached ports, which hold 0, are never found.
    for (auto it = ports.begin(); it != ports.end(); ++it)
        if (handle != 0 && it->handle == handle)
            return &*it;
    return nullptr;
}

qint32 FakePortKit::inQueueBytes(quint32 handle)
{
    Port* p = byHandle(handle);
    return p ? qint32(p->inQueue.size()) : 0;
}

QByteArray FakePortKit::read(quint32 handle, qint32 count)
{
    Port* p = byHandle(handle);
    if (!p)
        return {};
    // Searches again only to get the port's name for the log.
    for (auto it = ports.begin(); it != ports.end(); ++it)
        if (&*it == p)
            calls << QStringLiteral("read %1 %2").arg(it.key()).arg(count);
    // left returns fewer bytes when fewer are queued. For example, with "FA;" queued, read 2
    // returns "FA" and leaves ";".
    const QByteArray out = p->inQueue.left(count);
    p->inQueue.remove(0, out.size());
    return out;
}

bool FakePortKit::write(quint32 handle, const QByteArray& data)
{
    Port* p = byHandle(handle);
    if (!p)
        return false;
    p->toProgram.append(data);
    return true;
}

void FakePortKit::detach(quint32 handle)
{
    for (auto it = ports.begin(); it != ports.end(); ++it) {
        if (handle != 0 && it->handle == handle) {
            calls << QStringLiteral("detach ") + it.key();
            it->handle = 0;
            it->routine = nullptr;
            return;
        }
    }
    // A handle that matches no attached port is logged as "detach ?".
    calls << QStringLiteral("detach ?");
}

int FakePortKit::openCount(const QString& name)
{
    auto it = ports.find(name.toUpper());
    return it != ports.end() ? it->opens : 0;
}

bool FakePortKit::removePort(const QString& name)
{
    calls << QStringLiteral("remove ") + name;
    lastError_ = takeError(removeErrors, name);
    if (lastError_ != 0) {
        // With this set, a failed removal still drops the port and its host entry, yet returns
        // false.
        if (removeFailureDropsName) {
            ports.remove(name.toUpper());
            if (host_)
                host_->devices().removeComName(nodeFor(name));
        }
        return false;
    }
    // QMap::remove returns the number of entries removed, so 0 means there was no such port.
    if (!ports.remove(name.toUpper())) {
        lastError_ = kiterr::NoSuchPort;
        return false;
    }
    if (host_)
        host_->devices().removeComName(nodeFor(name));
    return true;
}

QString FakePortKit::errorMessage(quint32 code) const
{
    // A test-supplied text wins; otherwise the kit's standard text for the code is used.
    return messages.value(code, kitErrorText(code));
}

}  // namespace qvn
