#pragma once
// Talkgate's plain logic: the choice of capture, preview and transmit devices
// from the device lists, the voice-key selection carried in the unit's state
// reply and in VANTOR's broadcasts, recording names and the button colours.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace qvn::talkgate {

// The message buttons' colours, as TColor values (0x00BBGGRR).
constexpr unsigned IdleButtonColor = 15973754;      // light blue
constexpr unsigned TransmitButtonColor = 2465519;   // orange
QColor ColorOf(unsigned tcolor);

// The WAV file filter of the file fields and the save dialog, and its Qt form.
inline constexpr char WavFilter[] = "WAV Files|*.wav";
QString WavFilterForDialog();

// The window's two widths.
constexpr int CompactWidth = 214;
constexpr int FullWidth = 700;

struct DeviceChoice {
    int listIndex = -1;                   // the entry the list shows selected, -1 none
    std::optional<QString> device;        // the device the component is set to, if any
    QString transmitDevice;               // output lists only: the transmit device, empty when none
    friend bool operator==(const DeviceChoice&, const DeviceChoice&) = default;
};

// Capture list: the first entry naming "DEFAULT" wins and ends the walk;
// otherwise the last entry that does not name "VANTOR". With no choice the
// first entry is shown selected, but no device is set.
DeviceChoice ChooseCaptureDevice(const QStringList& names);
// Output list: the last entry naming "DEFAULT" wins, else the first that
// does not name "VANTOR". The last entry naming both "VANTOR" and
// "MAIN/SUB" is the transmit device. With no choice the first entry is
// shown selected, but no device is set.
DeviceChoice ChooseOutputDevice(const QStringList& names);

// The voice-key selection (0 none, 1 to 3 the message) carried in bits 5-6
// of the unit's I/O byte 5.
int SelectionOfLParam(qint32 lParam);
// The same from a state reply line ("$IN" + 12 hex digits ...); nullopt when
// the line's byte 5 (characters 14-15) is missing or not hex.
std::optional<int> SelectionOfStateLine(const QByteArray& line);

// Why nothing is transmitted when no output device is the unit's.
QString NoTransmitDeviceText();

// Why nothing is transmitted or recorded when the sound device cannot be
// opened (the sound server is gone or the device is not there).
QString SoundUnavailableText();

// What is said when VANTOR does not confirm keying or unkeying the radio.
QString KeyNotConfirmedText();
QString UnkeyNotConfirmedText();

// A recording's file name: ".wav" added when the name has no extension.
QString WithWavExtension(const QString& fileName);

}  // namespace qvn::talkgate
