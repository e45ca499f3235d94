#include "diagnostics/gps/gpskeeper.h"

#include <cmath>

#include "common/folders.h"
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
            // Sentences that waited in the port's input queue while it was
            // closed are old: each would be taken as the time now.
            port_.discardInput();
            buffer_.clear();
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
    // Of the RMC sentences that arrive together only the newest tells the
    // time now: those before it waited behind it (a burst from a buffer),
    // and their times are already past.
    const QByteArray data = port_.readAll();
    QByteArray newest;
    QDateTime newestStamp;
    for (const char c : data) {
        const NmeaLineBuffer::Step step = buffer_.feed(c);
        if (!step.rejected.isEmpty())
            DebugPrint(step.rejected);
        if (!step.sentence.isEmpty() && IsRmcSentence(step.sentence)) {
            newest = step.sentence;
            newestStamp = pcStamp_;
        }
        if (step.dollar)
            pcStamp_ = clock_.now();
    }
    if (!newest.isEmpty())
        handleRmc(newest, newestStamp);
}

void GpsTimeKeeper::portFailed()
{
    // The receiver went away (unplugged): the port is closed, and the polls
    // reopen it once it is back.
    view_.setStatus(QStringLiteral("GPS not connected"), GpsStatusColour::Red);
}

void GpsTimeKeeper::handleRmc(const QByteArray& sentence, const QDateTime& pcStamp)
{
    // The receiver still sends RMC, also when this one does not parse.
    ticksWithoutRmc_ = 0;
    const std::optional<RmcReport> rmc = ParseRmc(SplitSentenceFields(sentence));
    if (!rmc) {
        // No row changes and no fix: the rows keep the last sentence that
        // parsed, and no earlier GPS time stands in for this one's.
        DebugPrint(QStringLiteral("Can not parse: \"") + QString::fromLatin1(sentence) + QLatin1Char('"'));
        return;
    }

    if (!rmc->fix) {
        view_.setRow(gpsrow::GpsTime, QStringLiteral("Looking for satellites"));
        view_.setRow(gpsrow::PcTime, FormatGpsTime(pcStamp));
        view_.setRow(gpsrow::Difference, QString());
        view_.setRow(gpsrow::Corrections, QString());
        view_.setRow(gpsrow::Latitude, QString());
        return;
    }

    ++fixCount_;
    const int biasSeconds = int(std::lround(GetZoneBias() * 86400.0));
    gpsTime_ = rmc->utc.toTimeZone(QTimeZone(-biasSeconds));

    view_.setRow(gpsrow::GpsTime, FormatGpsTime(gpsTime_));
    view_.setRow(gpsrow::PcTime, FormatGpsTime(pcStamp));
    const double difference = double(pcStamp.msecsTo(gpsTime_)) / 1000.0;
    view_.setRow(gpsrow::Difference, FormatSeconds(difference));
    view_.setRow(gpsrow::Corrections, QString::number(correctionCount_));
    view_.setRow(gpsrow::Latitude, rmc->latitude);
    view_.setRow(gpsrow::Longitude, rmc->longitude);
    view_.setRow(gpsrow::Grid, MaidenheadLocator(rmc->latitudeDegrees, rmc->longitudeDegrees));

    const double threshold = GpsThreshold(view_.thresholdText());
    if (std::abs(difference) > threshold && fixCount_ > 5) {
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
