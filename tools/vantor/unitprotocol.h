#pragma once
// The Vantor unit's serial protocol: "$" command and reply lines, the two
// records carried in replies (UnitIoState, SettingsImage), the settings
// image built from and applied to the settings window's controls, the
// receive demultiplexer that cuts the stream into reply lines and module
// frames, and the values of the two port hand-over messages.
//
// Plain logic: no widgets, so every routine is driven directly by tests.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "common/qvnconstants.h"

namespace qvn::vantor {

// Finding the unit's port: the maker's vendor id (qvnconstants.h), this
// product id and the instance-id filter "B\" or else "MI_01".
constexpr std::uint16_t UnitProductId = QVN_PID_VANTOR;
inline constexpr char UnitFilter[] = "B\\|MI_01";

// ---------------------------------------------------------------- hex

// The byte of the two hex digits at pos (0-based); nullopt when either is
// missing or not a hex digit.
std::optional<quint8> hexByteAt(QByteArrayView text, qsizetype pos);
// n bytes as 2n upper-case hex digits.
QByteArray toHex(const quint8* bytes, int n);

// ---------------------------------------------------------------- records

// The six input/output bytes of a state reply.
struct UnitIoState {
    std::array<quint8, 6> bytes{};

    // From the first 12 hex digits of a state payload (the text after "$IN");
    // nullopt when fewer than 12 or any is not hex.
    static std::optional<UnitIoState> fromPayload(QByteArrayView payload);
    // Bits first..first+width-1 of a byte, as a number.
    int bits(int byte, int first, int width = 1) const;
};

// The seven settings bytes of a settings reply or a settings command.
using SettingsImage = std::array<quint8, 7>;

// Radio group values of the settings window.
namespace mode {
constexpr int Off = 0, FootTap = 1, AnalogKeypad = 2;
}
namespace tone {
constexpr int Off = 0, CW = 1, RTTY = 2;
}
namespace voxrts {
constexpr int PerSwitch = 0, ForceOff = 1, ForceVox = 2, ForceRts = 3;
}

// What the settings window's controls hold, and the state the interlocks
// give its two panels. The window shows this; it owns no settings of its own.
struct SettingsControls {
    bool voxDelayUser = false;   // w_vox_delay_user
    bool sequEndEn = false;      // w_sequ_end_en
    bool trigInv = false;        // w_trig_inv ("High" when on)
    bool endInv = false;         // w_end_inv ("High" when on)
    bool invertCatCiv = false;   // w_invert_cat_civ
    bool hushboxEn = false;      // w_hushbox_en
    // Radio values. Every choice is checked at start, so each group reads as
    // its last choice. Mode can hold 3, a value the unit may report that has
    // no choice: the window then checks none and the value is written back.
    int mode = mode::AnalogKeypad;
    int tone = tone::RTTY;
    int voxRts = voxrts::ForceRts;
    int pttDelay = 0;     // w_ptt_delay, ms
    int voxDelay = 0;     // w_vox_delay, ms
    int maxDown = 0;      // w_voice_key_max_down, ms
    int maxUp = 0;        // w_voice_key_max_up, ms

    // Interlock state: the tone panel and the VOX/RTS panel of the settings window,
    // enabled, and whether their captions are blue (else grey).
    bool tonePanelEnabled = true;
    bool toneCaptionsBlue = true;
    bool voxRtsPanelEnabled = true;
    bool voxrtsCaptionBlue = true;

    friend bool operator==(const SettingsControls&, const SettingsControls&) = default;
};

// The time fields: 0 to 12750 ms in steps of 50, one byte each.
constexpr int TimeStep = 50;
constexpr int TimeMax = 12750;

// Fills the image from the controls and applies the interlocks to the
// controls. Bits of the image that no setting owns keep their value.
void BuildSettingsImage(SettingsControls& c, SettingsImage& image);
// Builds once more and renders bytes 0 to 6 as 14 upper-case hex digits.
QByteArray SettingsImageHex(SettingsControls& c, SettingsImage& image);
// Sets the controls from the image; the panels' interlock state is left alone.
void ApplySettingsImage(const SettingsImage& image, SettingsControls& c);

struct SettingsReply {
    SettingsImage image{};
    QString firmware;  // "Firmware: 1.03"
};
// A settings payload (the text after "$ST"): 14 hex digits, then optionally
// the firmware number in 4 hex digits. nullopt when the settings bytes are
// short or not hex; the reply is then ignored.
std::optional<SettingsReply> ParseSettingsReply(QByteArrayView payload);
// "Firmware: " + v div 100 + "." + (v div 10) mod 10 + v mod 10.
QString FirmwareText(int v);

// ---------------------------------------------------------------- hand-over

// Names of the two messages through which VANTOR and Talkgate share the port.
inline constexpr char TalkgateMessageName[] = "QVNTALKGATE";
inline constexpr char VantorMessageName[] = "QVNVANTOR";

// "QVNTALKGATE" -1/-1: VANTOR does not hold the port; whoever does, frees it.
constexpr qint32 PortFreeValue = -1;
// "QVNVANTOR": Talkgate asks VANTOR to key or unkey the radio (lParam 0).
constexpr qint32 KeyOnValue = 4097;
constexpr qint32 KeyOffValue = 4096;

struct InputBroadcast {
    qint32 wParam = 0;  // UnitIoState bytes 0-1, byte 0 high
    qint32 lParam = 0;  // bytes 2-5, byte 2 highest
    friend bool operator==(const InputBroadcast&, const InputBroadcast&) = default;
};
// The "QVNTALKGATE" values of a state reply line ("$IN" + 12 hex digits ...);
// nullopt when the line is not a well-formed state reply.
std::optional<InputBroadcast> InputBroadcastOf(QByteArrayView line);

// What a received "QVNTALKGATE" means. Anything but the values above is
// ignored by the receiver.
enum class TalkgateNotice { Ignore, PortFree, InputState };
TalkgateNotice ClassifyTalkgateMessage(qint32 wParam, qint32 lParam);

// What a received "QVNVANTOR" asks for.
enum class KeyRequest { None, KeyOn, KeyOff };
KeyRequest ClassifyVantorMessage(qint32 wParam, qint32 lParam);

// ---------------------------------------------------------------- receive

// Cuts the unit's reply text into lines, for VANTOR and Talkgate alike. A
// line starts at a "$" and ends at the next carriage return, which is not
// part of it; a "$" inside an unfinished line starts it anew (the earlier one
// lost its end). Text outside a line is dropped. Every complete line is
// handed out, in the order received. A line that grows past MaxLine is
// dropped whole, with a trace, up to its end.
class LineSplitter {
public:
    static constexpr qsizetype MaxLine = 4096;

    QList<QByteArray> receive(QByteArrayView data);
    // Part of a line waits for its carriage return.
    bool inLine() const { return inLine_; }
    const QByteArray& pending() const { return pending_; }

private:
    QByteArray pending_;
    bool inLine_ = false;
    bool overlong_ = false;  // the line under way is being dropped
};

// Cuts the unit's receive stream into reply lines and module frames.
// Module frames start with the byte 0x04 between lines; their second byte L
// counts the bytes after the 0x04. Reply lines are cut by LineSplitter.
// Every complete line and frame of a chunk is handed out, in stream order.
class UnitReceiver {
public:
    struct Event {
        enum Kind { Line, Frame } kind;
        QByteArray data;
        friend bool operator==(const Event&, const Event&) = default;
    };

    QList<Event> receive(QByteArrayView chunk);

    const QByteArray& lineBuffer() const { return lines_.pending(); }
    const QByteArray& frameBuffer() const { return frameBuffer_; }

private:
    LineSplitter lines_;
    QByteArray frameBuffer_;
};

}  // namespace qvn::vantor
