#pragma once
// The GPS time keeper: the GPS port's polling (open, configure, reopen a
// silent receiver, close when monitoring is off), the received sentences,
// and the PC clock's correction. It shows its results through GpsView, which
// the GPS window implements and tests fake.

#include <QDateTime>
#include <QTimeZone>
#include <QObject>
#include <QString>
#include <functional>

#include "diagnostics/gps/nmea.h"

class QWidget;

namespace qvn {
class Dialogs;
class SerialPort;
class SystemClock;
}  // namespace qvn

namespace qvn::caldera {

// The rows of the GPS window's grid.
namespace gpsrow {
constexpr int Threshold = 0;
constexpr int GpsTime = 1;
constexpr int PcTime = 2;
constexpr int Difference = 3;
constexpr int Corrections = 4;
constexpr int Latitude = 5;
constexpr int Longitude = 6;
constexpr int Grid = 7;
constexpr int Count = 8;
}  // namespace gpsrow

enum class GpsStatusColour { Red, Green };

class GpsView {
public:
    virtual ~GpsView() = default;
    virtual bool monitoringEnabled() const = 0;  // "Enable GPS monitoring" ticked
    virtual QString thresholdText() const = 0;   // the threshold cell
    virtual void setStatus(const QString& text, GpsStatusColour colour) = 0;
    virtual void setRow(int row, const QString& value) = 0;  // column 1 of a grid row
    virtual QString row(int row) const = 0;
};

class GpsTimeKeeper : public QObject {
    Q_OBJECT
public:
    // The port is the program's one GPS port, which the device list refresh
    // also tests; the keeper reads whatever arrives on it.
    GpsTimeKeeper(SerialPort& port, SystemClock& clock, GpsView& view, QObject* parent = nullptr);

    // One poll of the main timer with the port the refresh found ("COM4").
    void PollGpsPort(const QString& portText);
    // The port's data-available event: reads every waiting character.
    void ComPortTriggerAvail();
    // Sends one configuration sentence, then pauses 50 ms while events run.
    void SendGpsConfigLine(const QByteArray& body);
    // Sets the clock to now plus the seconds; false when that was refused.
    bool ShiftPcClock(double seconds);
    // The current offset of UTC from local time, in days.
    double GetZoneBias() const;

    int correctionCount() const { return correctionCount_; }
    int fixCount() const { return fixCount_; }
    int ticksWithoutRmc() const { return ticksWithoutRmc_; }
    QString lastPortText() const { return lastPortText_; }
    QDateTime gpsTime() const { return gpsTime_; }

    // The pause after each configuration line (tests may shorten it).
    std::function<void(double seconds)> pause;

private:
    // pcStamp: the PC's time when the sentence's "$" arrived.
    void handleRmc(const QByteArray& sentence, const QDateTime& pcStamp);
    void portFailed();

    SerialPort& port_;
    SystemClock& clock_;
    GpsView& view_;
    QString lastPortText_;
    NmeaLineBuffer buffer_;
    QDateTime pcStamp_;
    QDateTime gpsTime_;
    int correctionCount_ = 0;
    int fixCount_ = 0;
    int ticksWithoutRmc_ = 0;
};

// Whether the PC clock may be set (nothing moves).
bool CanSetClock(SystemClock& clock);
// The same, telling the user when it may not.
void CheckClockAccess(SystemClock& clock, Dialogs& dialogs, QWidget* parent);

}  // namespace qvn::caldera
