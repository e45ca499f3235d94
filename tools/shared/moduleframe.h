#pragma once
// The CalmVoice DSP module's framed byte protocol: one request frame out, one
// reply frame back. A frame is 0x04, the length byte L (the number of bytes
// from the length byte to the end, so the frame is L + 1 bytes), then the
// command code (request) or its echo (reply), then the data.
//
// Positions in the comments below count from 1 as the module's documents do:
// byte 1 is the start byte, byte 2 the length, byte 3 the code or echo.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace qvn::module {

constexpr quint8 FrameStart = 0x04;
// A read code with this bit set writes the same value.
constexpr quint8 WriteBit = 0x40;
// The echo of a reply is the request's code with the two top bits cleared.
constexpr quint8 EchoMask = 0x3F;
// The length byte limits a payload (code and data) to 254 bytes.
constexpr int MaxPayload = 254;

// Command codes.
constexpr quint8 Version = 0x01;      // reply: three bytes a, b, c
constexpr quint8 Name = 0x02;         // reply: the name, one byte per character
constexpr quint8 SetName = 0x42;      // 'B' + the new name
constexpr quint8 Status = 0x03;       // reply: one status byte
constexpr quint8 Mode = 0x04;         // reply: one mode byte
constexpr quint8 VolumeLevel = 0x08;  // reply: two bytes, the second the level
constexpr quint8 FilterLevel = 0x09;
constexpr quint8 ToneLevel = 0x0A;
constexpr quint8 ReadMemory = 0x3D;   // '=' size, address low, address high
constexpr quint8 WriteMemory = 0x7D;  // '}' size, address low, high, value bytes
constexpr quint8 Identify = 0x3F;     // '?' reply: identification text
constexpr quint8 Firmware = 0xC2;     // 0x01 + image bytes, or 0x02 at the end
constexpr quint8 FirmwareBlock = 0x01;
constexpr quint8 FirmwareEnd = 0x02;
constexpr quint8 FirmwareEcho = 'b';  // the echo of every firmware command
constexpr int FirmwareBlockBytes = 64;

// Status byte bits.
constexpr quint8 StatusPassThru = 0x01;
constexpr quint8 StatusPaused = 0x02;
constexpr quint8 StatusClip = 0x04;
constexpr quint8 StatusPttInput = 0x80;

// Mode byte bits (clear: Analog / automatic pause control).
constexpr quint8 ModeVolumeDigital = 0x01;
constexpr quint8 ModeFilterDigital = 0x02;
constexpr quint8 ModeToneDigital = 0x04;
constexpr quint8 ModePauseByPtt = 0x08;

// Byte positions (from 1) of the value that a read-modify-write replaces.
constexpr int ModeBytePos = 4;
constexpr int LevelBytePos = 5;

// The result of a transaction that got no usable reply.
inline QByteArray noReply() { return QByteArrayLiteral("?"); }

// 0x04, payload length + 1, payload.
QByteArray makeFrame(const QByteArray& payload);

// A reply is complete when the buffer holds more than 2 bytes and at least
// L + 1 of them (bytes beyond belong to the result too).
bool replyComplete(const QByteArray& buffer);

// A transaction result is a reply (at least 2 bytes) or "?".
inline bool isReply(const QByteArray& result) { return result.size() >= 2; }

// Whether a result answers the request: its byte 3 is the request code with
// the top two bits cleared, or 'b' for a firmware command.
bool replyMatches(const QByteArray& result, const QByteArray& payload);

// The data of a reply: bytes 4 to L + 1 (what of them the result holds).
QByteArray replyData(const QByteArray& reply);

// Byte n (from 1) of a reply; nullopt when the reply is shorter.
std::optional<quint8> replyByte(const QByteArray& reply, int pos);

// The version reply's three numbers joined by "."; "?" for anything else.
QString versionText(const QByteArray& result);

// The name cell's text: "Empty" for a reply without data, the data bytes
// as characters otherwise; nullopt when the read failed.
std::optional<QString> nameText(const QByteArray& result);

// The write payload of a read-modify-write: the read reply with byte pos
// replaced, without its first two bytes, and bit 6 set on the echo so it
// becomes the write code. nullopt when the read failed or is too short.
std::optional<QByteArray> writeBackPayload(const QByteArray& readReply, int pos, quint8 value);

// Level byte (0..255) as a whole percent, rounded to the nearest.
int levelPercent(quint8 level);
// Percent to level byte: round(p x 2.55), a half to the even neighbour. A
// percent outside 0..100 counts as the nearest end (so 150 gives 255 and
// -10 gives 0, never a wrapped byte).
quint8 percentToLevel(qint64 percent);

// A memory read payload ('=', size, address low, address high).
QByteArray memoryReadPayload(int size, quint16 address);
// A memory write ('}', size, address low, address high), then the
// low-order size bytes of value, least significant first.
QByteArray memoryWritePayload(int size, quint16 address, qint64 value);
// The value of a memory read reply: its first size data bytes as an unsigned
// little-endian number (more, up to four, when the reply carried more);
// nullopt for no reply or one with fewer than size data bytes.
std::optional<quint32> memoryValue(const QByteArray& reply, int size);
// A reply's data bytes (at most four) as an unsigned little-endian number.
quint32 littleEndianValue(const QByteArray& data);

}  // namespace qvn::module
