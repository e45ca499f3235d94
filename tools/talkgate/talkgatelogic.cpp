/*
 * Converts button colours, the WAV filter and recording names, and picks the capture, preview and
 * transmit devices by matching words in device names. It also reads the voice-key selection from
 * bits 5-6 of the unit's byte 5, whether that byte arrives as a broadcast value or as hex in a
 * "$IN" line. No function holds state.
 */
#include "tools/talkgate/talkgatelogic.h"

#include <QFileInfo>

#include "tools/vantor/unitprotocol.h"

namespace qvn::talkgate {

QColor ColorOf(unsigned tcolor)
{
    // Red sits in the low byte: TransmitButtonColor 2465519 is 0x259EEF, giving red 0xEF, green
    // 0x9E and blue 0x25.
    return QColor(int(tcolor & 0xFF), int((tcolor >> 8) & 0xFF), int((tcolor >> 16) & 0xFF));
}

QString WavFilterForDialog()
{
    // "Description|pattern" in the form the dialogs take.
    const QString f = QString::fromLatin1(WavFilter);
    const int bar = f.indexOf(QLatin1Char('|'));
    // For example, "WAV Files|*.wav" becomes "WAV Files (*.wav)".
    return f.left(bar) + QStringLiteral(" (") + f.mid(bar + 1) + QLatin1Char(')');
}

namespace {
bool names(const QString& entry, const char* word)
{
    // Only the entry is upper-cased, so word must be passed in upper case.
    return entry.toUpper().contains(QLatin1String(word));
}
}  // namespace

DeviceChoice ChooseCaptureDevice(const QStringList& list)
{
    DeviceChoice c;
    for (int i = 0; i < list.size(); ++i) {
        // Each non-VANTOR entry replaces the last, so ["Mic", "VANTOR in", "Line"] picks "Line" at
        // index 2.
        if (names(list[i], "DEFAULT")) {
            c.listIndex = i;
            c.device = list[i];
            break;
        }
        if (!names(list[i], "VANTOR")) {
            c.listIndex = i;
            c.device = list[i];
        }
    }
    // This is reached only when every entry names VANTOR.
    if (c.listIndex < 0 && !list.isEmpty())
        c.listIndex = 0;
    return c;
}

DeviceChoice ChooseOutputDevice(const QStringList& list)
{
    DeviceChoice c;
    for (int i = 0; i < list.size(); ++i) {
        // There is no break: a later DEFAULT replaces an earlier one, and the transmit scan goes
        // on.
        if (names(list[i], "DEFAULT")) {
            c.listIndex = i;
            c.device = list[i];
        } else if (!names(list[i], "VANTOR") && c.listIndex < 0) {
            c.listIndex = i;
            c.device = list[i];
        }
        if (names(list[i], "VANTOR") && names(list[i], "MAIN/SUB"))
            c.transmitDevice = list[i];
    }
    if (c.listIndex < 0 && !list.isEmpty())
        c.listIndex = 0;
    return c;
}

int SelectionOfLParam(qint32 lParam)
{
    // lParam 0x40 gives (0x40 >> 5) & 3 = 2, message 2.
    return int((quint32(lParam) >> 5) & 3);
}

std::optional<int> SelectionOfStateLine(const QByteArray& line)
{
    // Characters 14-15 (1-based) hold byte 5.
    const auto b = vantor::hexByteAt(line, 13);
    if (!b)
        return std::nullopt;
    return (*b >> 5) & 3;
}

QString NoTransmitDeviceText()
{
    return QStringLiteral("No transmit device found: no sound output of the VanTor unit "
                          "(VANTOR MAIN/SUB) is present, so nothing was transmitted.");
}

QString SoundUnavailableText()
{
    return QStringLiteral("The sound server or the sound device is not available, so nothing was "
                          "transmitted or recorded.");
}

QString KeyNotConfirmedText()
{
    return QStringLiteral("VANTOR did not confirm keying the radio, so nothing was transmitted.");
}

QString UnkeyNotConfirmedText()
{
    return QStringLiteral("VANTOR did not confirm unkeying the radio: check that the radio is not "
                          "left transmitting.");
}

QString WithWavExtension(const QString& fileName)
{
    if (QFileInfo(fileName).suffix().isEmpty())
        return fileName + QStringLiteral(".wav");
    return fileName;
}

}  // namespace qvn::talkgate
