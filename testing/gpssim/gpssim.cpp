/*
 * Drives a simulated GPS receiver on PtyDeviceSim's pseudo-terminal port. A timer calls sendEpoch,
 * which sends the receiver's epoch for utcNow(). Bytes from the program go to the receiver and
 * raise lineReceived. The default clock reads offsetMs on each call, so a new offset applies from
 * the next epoch.
 */
#include "testing/gpssim/gpssim.h"

#include <QFile>

#include "common/qvnconstants.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"

namespace qvn::sim {

GpsSim::GpsSim(HostStore& host, int comNumber, QObject* parent)
    : PtyDeviceSim(host, comNumber, parent)
{
    utcNow = [this] { return QDateTime::currentDateTimeUtc().addMSecs(offsetMs); };
    connect(&timer_, &QTimer::timeout, this, &GpsSim::sendEpoch);
}

GpsSim::~GpsSim() = default;

QString GpsSim::instanceId()
{
    return QStringLiteral("USB\\VID_%1&PID_01A7\\5&1C0E6E3&0&2")
        .arg(UBLOX_VENDOR_ID, 4, 16, QLatin1Char('0'))
        .toUpper();
}

void GpsSim::sendEpoch()
{
    sendRaw(receiver.epoch(utcNow()));
}

bool GpsSim::sendCapture(const QString& path)
{
    QFile file(path);
    // An unreadable capture sends nothing.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    sendRaw(file.readAll());
    return true;
}

void GpsSim::start(int intervalMs)
{
    timer_.start(intervalMs);
}

void GpsSim::stop()
{
    timer_.stop();
}

void GpsSim::received(const QByteArray& bytes)
{
    receiver.receive(bytes);
    // Emitted for every chunk, even one that completed no line.
    emit lineReceived();
}

}  // namespace qvn::sim
