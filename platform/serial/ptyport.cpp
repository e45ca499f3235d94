/*
 * Implements the pseudo-terminal port: the constructor opens a raw pair, maps the slave's path to
 * the COM name in the host's device store, claims the number and watches the master. Reads drain
 * into received_ and signal dataReceived; writes collect in pending_ and are flushed at once, then
 * again whenever the master turns writable. The destructor marks any announced device absent,
 * undoes the mapping and number claim, and closes both ends.
 */
#include "platform/serial/ptyport.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/fdwrite.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/hoststore/registrystore.h"

namespace qvn {

namespace {
// "COM40" gives 40; a name without the COM prefix, or with no number after it, gives 0, which is
// neither claimed nor released.
int comNumber(const QString& name)
{
    const QString n = name.trimmed().toUpper();
    return n.startsWith(QLatin1String("COM")) ? n.mid(3).toInt() : 0;
}
}  // namespace

PtyPort::PtyPort(HostStore& host, const QString& comName, QObject* parent)
    : QObject(parent), host_(host), comName_(comName.trimmed().toUpper())
{
    char name[256] = {};
    struct termios raw {};
    cfmakeraw(&raw);
    // On failure both descriptors are set to -1, so isValid() is false and the destructor closes
    // nothing.
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        master_ = slave_ = -1;
        return;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = QString::fromLocal8Bit(name);

    // A failed mapping leaves registered_ false and no notifiers, so isValid() is false, but the
    // pair stays open until destruction.
    const int rc = host_.devices().setComName(slavePath_, comName_);
    if (rc != 0) {
        error_ = systemErrorText(rc).trimmed();
        return;
    }
    registered_ = true;
    if (const int n = comNumber(comName_); n > 0)
        host_.devices().claimComNumber(n);

    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyPort::onReadable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // The write notifier stays off until pending_ holds bytes; enabled on a writable master with
    // nothing to send, it would keep firing.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyPort::onWritable);
}

PtyPort::~PtyPort()
{
    // The notifiers go before the descriptors they watch are closed.
    readNotifier_.reset();
    writeNotifier_.reset();
    if (!deviceKey_.isEmpty())
        host_.registry().setValue(deviceKey_, QStringLiteral("Present"), RegValue::makeDWord(0));
    if (registered_) {
        host_.devices().removeComName(slavePath_);
        if (const int n = comNumber(comName_); n > 0)
            host_.devices().releaseComNumber(n);
    }
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

void PtyPort::announceDevice(const QString& instanceId, const QString& description)
{
    // The key is the device store's enum key plus the instance id; the friendly name reads e.g.
    // "Radio (COM40)", and the COM name is stored as PortName under Device Parameters.
    deviceKey_ = QString::fromLatin1(DeviceStore::EnumKey) + QLatin1Char('\\') + instanceId;
    RegistryStore& reg = host_.registry();
    reg.setValue(deviceKey_, QStringLiteral("Present"), RegValue::makeDWord(1));
    reg.setString(deviceKey_, QStringLiteral("DeviceDesc"), description);
    reg.setString(deviceKey_, QStringLiteral("FriendlyName"), description + QStringLiteral(" (%1)").arg(comName_));
    reg.setString(deviceKey_ + QStringLiteral("\\Device Parameters"), QStringLiteral("PortName"), comName_);
}

void PtyPort::write(const QByteArray& data)
{
    // Writes are dropped when the pair never opened.
    if (master_ < 0)
        return;
    pending_.append(data);
    onWritable();
}

void PtyPort::onWritable()
{
    writePending(master_, pending_);  // the rest goes once the pseudo-terminal drains
    // The notifier is null when construction stopped before it was made; otherwise it stays
    // enabled only while bytes remain.
    if (writeNotifier_)
        writeNotifier_->setEnabled(!pending_.isEmpty());
}

void PtyPort::onReadable()
{
    char buf[4096];
    bool got = false;
    // Reads until the nonblocking master has nothing more, retrying on EINTR, and signals once for
    // the whole batch; zero or any other error ends the loop without a report.
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            received_.append(buf, qsizetype(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (got)
        emit dataReceived();
}

}  // namespace qvn
