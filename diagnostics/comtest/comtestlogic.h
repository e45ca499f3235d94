#pragma once
// The byte-level pieces of the COM port test terminal: the transceiver
// frequency queries (Yaesu CAT and Icom CI-V), the hex entry of typed
// digits, the display text of received bytes and the rows of the CI-V
// address picker. No widgets, no port: the terminal session and the window
// put them together.

#include <QByteArray>
#include <QChar>
#include <QStringList>
#include <optional>

namespace qvn::caldera {

// The CI-V address "none found yet": the next Icom query broadcasts first.
inline constexpr int NoCivAddress = 0xFFFF;
// Rows of the address picker: one per address 0x00 .. 0xB0.
inline constexpr int CivAddressCount = 177;

// Each byte as two upper-case hex digits followed by a blank ("41 0D ").
QByteArray HexBytes(const QByteArray& bytes);
// All bytes as upper-case hex digits written together ("410D").
QByteArray HexDigitsOf(const QByteArray& bytes);
// One byte as two upper-case hex digits.
QByteArray HexByte(quint8 b);

// What the terminal shows for received bytes: two hex digits and a blank
// per byte in hex mode, otherwise the bytes themselves.
QByteArray ReceivedDisplayText(const QByteArray& bytes, bool hex);

// --- Yaesu CAT -----------------------------------------------------------

// Read frequency and mode: 00 00 00 00 03.
QByteArray YaesuRequest();
QByteArray YaesuSentText();  // the lime line shown when the request goes out
// The reply is complete with exactly five bytes.
bool YaesuReplyComplete(const QByteArray& reply);
// A whole frequency reply: five bytes whose first four are BCD digits, or
// the text form "FA" + 11 digits (Hz) + ";" of radios that answer in text.
bool YaesuFrequencyReply(const QByteArray& reply);
// "Got: 01 42 50 00 01   (014.25000 MHZ USB)\r\n": the bytes, the first 3
// and next 5 hex digits as MHz, the mode of the fifth byte's low nibble.
// The text form reads "(00014.250000 MHZ)". Only for a frequency reply.
QByteArray YaesuReplyText(const QByteArray& reply);
// A reply that is no frequency reply: "Got: " and its bytes, shown before
// BadResponseText.
QByteArray UnusableReplyText(const QByteArray& reply);
QByteArray BadResponseText();
// The mode name of a mode nibble (" USB"), empty for an unknown one.
QByteArray YaesuModeName(int nibble);

// --- Icom CI-V -----------------------------------------------------------

// Read frequency: FE FE <address> E0 03 FD.
QByteArray IcomRequest(quint8 address);
QByteArray IcomSentText(quint8 address);
// A reply from the radio to the controller (FE FE E0 in it) that ends in FD.
bool IcomReplyComplete(const QByteArray& reply);
// Removes everything up to and including the request's own echo on the
// bus, when the reply holds it.
void StripIcomEcho(QByteArray& reply, const QByteArray& request);
// The radio's address: the byte right after the first FE FE E0; nothing
// when the reply has no FE FE E0 followed by a byte.
std::optional<quint8> BroadcastReplyAddress(const QByteArray& reply);
// Where the frequency answer FE FE E0 <address> 03 <five BCD bytes> FD
// starts in the reply, or -1: an NG code, a short frame, another command, a
// missing FD or another radio's answer is none. Address 0 (the broadcast
// address "works for most radios") takes any radio's answer.
qsizetype IcomFrequencyFrame(const QByteArray& reply, quint8 address);
// "Got: <bytes>  (0014.255000 MHZ)\r\n": the five BCD bytes of the
// frequency frame at frameStart, in reverse order, as 4 + 6 digits.
QByteArray IcomReplyText(const QByteArray& reply, qsizetype frameStart = 0);

// The picker's rows, index = address: "00   (works for most radios)",
// "04   IC-735", "05   ", ...
QStringList CivAddressRows();

// --- baud box ------------------------------------------------------------

// A baud rate typed by the user: a positive whole number in decimal digits;
// nothing for any other text.
std::optional<qint32> ParseBaudRate(const QString& text);
// The message for a typed text that is no baud rate.
QString InvalidBaudRateText(const QString& text);

// --- hex entry -----------------------------------------------------------

// Typed characters in hex mode: pairs of hex digits become one byte.
class HexEntry {
public:
    struct Result {
        QByteArray echo;            // what local echo shows ("4", then "1 ")
        std::optional<char> byte;   // a completed byte to send
    };
    // The character is upper-cased; anything but 0-9 and A-F gives nothing.
    Result key(QChar c);
    const QByteArray& pending() const { return digits_; }
    void clear() { digits_.clear(); }

private:
    QByteArray digits_;
};

}  // namespace qvn::caldera
