#include "diagnostics/gps/gpskeeper.h"

#include <cmath>

#include "common/zrfiles.h"
#include "platform/clock/clock.h"
#include "platform/dialogs.h"
#include "platform/serial/serialport.h"

namespace qvn::caldera {

GpsTimeKeeper::GpsTimeKeeper(SerialPort& port, SystemClock& clock, GpsView& view, QObject* parent)
    : QObject(parent), pause([](double s) { WaitSeconds(s); }), port_(port), clock_(clock), view_(view)
{
    // Before the first sentence parses, the GPS time is the zero date.
    gpsTime_ = QDateTime(QDate(1899, 12, 30), QTime(0, 0), clock_.timeZone());
    connect(&port_, &SerialPort::dataReceived, this, &GpsTimeKeeper::ComPortTriggerAvail);
    connect(&port_, &SerialPort::failed, this, &GpsTimeKeeper::portFailed);
}

void GpsTimeKeeper::PollGpsPort(const QString& portText)
{
    QString port = portText;
    if (!view_.monitoringEnabled()) {
        if (port_.isOpen()) {
            port_.close();
            view_.setStatus(QStringLiteral("GPS not Enabled"), GpsStatusColour::Red);
        }
        port.clear();
    }

    ++ticksWithoutRmc_;
    if (port == lastPortText_ && ticksWithoutRmc_ <= 5)
        return;

    if (port_.isOpen()) {
        port_.close();
        view_.setStatus(QStringLiteral("GPS not connected"), GpsStatusColour::Red);
    }
    if (!port.isEmpty()) {
        bool whole = false;
        const int number = GpsPortNumber(port, &whole);
        if (!whole)
            DebugPrint(QStringLiteral("Bad GPS port: ") + port);
        LineSettings s = port_.lineSettings();
        s.baud = 9600;
        port_.setLineSettings(s);
        // A port that does not open stays closed; the status keeps its text.
        if (port_.open(QStringLiteral("COM%1").arg(number))) {
            view_.setStatus(QStringLiteral("GPS Active"), GpsStatusColour::Green);
            fixCount_ = 0;
            ticksWithoutRmc_ = 0;
            for (const QByteArray& body : GpsConfigBodies)
                SendGpsConfigLine(body);
        }
    }
    lastPortText_ = port;
}

void GpsTimeKeeper::SendGpsConfigLine(const QByteArray& body)
{
    port_.write(NmeaLine(body));
    if (pause)
        pause(0.05);
}

void GpsTimeKeeper::ComPortTriggerAvail()
{
    const QByteArray data = port_.readAll();
    for (const char c : data) {
        const NmeaLineBuffer::Step step = buffer_.feed(c);
        if (!step.sentence.isEmpty())
            handleRmc(step.sentence);
        if (step.dollar)
            pcStamp_ = clock_.now();
    }
}

void GpsTimeKeeper::portFailed()
{
    // The receiver went away (unplugged): the port is closed, and the polls
    // reopen it once it is back.
    view_.setStatus(QStringLiteral("GPS not connected"), GpsStatusColour::Red);
}

void GpsTimeKeeper::handleRmc(const QByteArray& sentence)
{
    ticksWithoutRmc_ = 0;
    const QStringList fields = SplitSentenceFields(sentence);

    if (FieldAt(fields, 2) != QLatin1String("A")) {
        view_.setRow(gpsrow::GpsTime, QStringLiteral("Looking for satellites"));
        view_.setRow(gpsrow::PcTime, FormatGpsTime(pcStamp_));
        view_.setRow(gpsrow::Difference, QString());
        view_.setRow(gpsrow::Corrections, QString());
        view_.setRow(gpsrow::Latitude, QString());
        return;
    }

    ++fixCount_;
    const QDateTime utc = RmcUtcTime(fields);
    const bool parsed = utc.isValid();
    if (parsed) {
        const int biasSeconds = int(std::lround(GetZoneBias() * 86400.0));
        gpsTime_ = utc.toTimeZone(QTimeZone(-biasSeconds));
    } else {
        DebugPrint(QStringLiteral("Can not parse: \"") + QString::fromLatin1(sentence) + QLatin1Char('"'));
    }

    view_.setRow(gpsrow::GpsTime, FormatGpsTime(gpsTime_));
    view_.setRow(gpsrow::PcTime, FormatGpsTime(pcStamp_));
    const double difference = double(pcStamp_.msecsTo(gpsTime_)) / 1000.0;
    view_.setRow(gpsrow::Difference, FormatSeconds(difference));
    view_.setRow(gpsrow::Corrections, QString::number(correctionCount_));

    // A position field that is not a number ends the sentence here.
    const auto latitude = CoordinateText(FieldAt(fields, 3), 2, FieldAt(fields, 4) == QLatin1String("S"));
    if (!latitude)
        return;
    view_.setRow(gpsrow::Latitude, *latitude);
    const auto longitude = CoordinateText(FieldAt(fields, 5), 3, FieldAt(fields, 6) == QLatin1String("W"));
    if (!longitude)
        return;
    view_.setRow(gpsrow::Longitude, *longitude);
    const auto lat = ParseDecimal(*latitude), lon = ParseDecimal(*longitude);
    if (!lat || !lon)
        return;
    view_.setRow(gpsrow::Grid, MaidenheadLocator(*lat, *lon));

    const double threshold = GpsThreshold(view_.thresholdText());
    // Only a time that this sentence gave may move the clock: a sentence that
    // did not parse would otherwise shift it by the age of the last one.
    if (parsed && std::abs(difference) > threshold && fixCount_ > 5) {
        ShiftPcClock(difference);
        ++correctionCount_;
    }
}

bool GpsTimeKeeper::ShiftPcClock(double seconds)
{
    const QDateTime t = clock_.now().addMSecs(std::llround(seconds * 1000.0));
    return clock_.setTime(t);
}

double GpsTimeKeeper::GetZoneBias() const
{
    const QDateTime now = clock_.now();
    const int offsetSeconds = clock_.timeZone().offsetFromUtc(now);
    return -double(offsetSeconds) / 60.0 / 1440.0;
}

bool CanSetClock(SystemClock& clock)
{
    return clock.canSetTime();
}

void CheckClockAccess(SystemClock& clock, Dialogs& dialogs, QWidget* parent)
{
    if (!CanSetClock(clock))
        dialogs.show(parent,
                     QStringLiteral("Program is not running in Admin mode so the PC clock can not be changed."));
}

}  // namespace qvn::caldera
