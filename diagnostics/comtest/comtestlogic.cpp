/*
 * Builds and checks the bytes of the COM test terminal's two transceiver queries and turns them
 * into terminal text. The Yaesu side makes the five-byte request, decides when a reply is whole
 * and whether it holds a frequency, then formats it. The Icom side does the same for CI-V frames:
 * StripIcomEcho, BroadcastReplyAddress and IcomFrequencyFrame run on the collected reply before
 * IcomReplyText formats it. The hex helpers build all the display text, and HexEntry keeps the one
 * half-typed digit between key calls.
 */
#include "diagnostics/comtest/comtestlogic.h"

#include <QString>
#include <algorithm>

#include "platform/text.h"

namespace qvn::caldera {

namespace {

// The three bytes that start every frame the radio sends to the controller. The complete check,
// the address read and the frame search all look for them.
const QByteArray IcomFromRadio("\xFE\xFE\xE0", 3);

// The model names of the addresses the picker knows.
struct CivModel {
    int address;
    const char* name;
};
// CivAddressRows uses each address as a row index, so every address here must be below
// CivAddressCount.
constexpr CivModel CivModels[] = {
    {0x04, "IC-735"},      {0x08, "IC-R7000"},     {0x10, "IC-275"},       {0x12, "IC-375"},
    {0x14, "IC-475"},      {0x16, "IC-575"},       {0x18, "IC-1275"},      {0x1A, "IC-R71"},
    {0x1C, "IC-751A"},     {0x1E, "IC-761"},       {0x20, "IC-271"},       {0x22, "IC-471"},
    {0x24, "IC-1271"},     {0x26, "IC-781"},       {0x28, "IC-725"},       {0x2A, "IC-R9000"},
    {0x2C, "IC-765"},      {0x2E, "IC-970"},       {0x30, "IC-726"},       {0x32, "IC-R72"},
    {0x34, "IC-R7100"},    {0x38, "IC-728"},       {0x3A, "IC-729"},       {0x3C, "IC-737"},
    {0x3E, "IC-707"},      {0x40, "IC-736"},       {0x42, "IC-820"},       {0x44, "IC-738"},
    {0x46, "IC-775"},      {0x48, "IC-706"},       {0x4A, "IC-R8500"},     {0x4C, "IC-821"},
    {0x4E, "IC-706MkII"},  {0x50, "IC-756"},       {0x52, "IC-R10"},       {0x56, "IC-746"},
    {0x58, "IC-706MkII-G"}, {0x5A, "IC-R75"},      {0x5C, "IC-756Pro"},    {0x5E, "IC-718"},
    {0x60, "IC-910"},      {0x62, "IC-78"},        {0x64, "IC-756ProII"},  {0x66, "IC-746Pro"},
    {0x68, "IC-703"},      {0x6A, "IC-7800"},      {0x6C, "IC-R20"},       {0x6E, "IC-756ProIII"},
    {0x70, "IC-7000"},     {0x72, "IC-R9500"},     {0x74, "IC-7700"},      {0x76, "IC-7200"},
    {0x78, "IC-RX7"},      {0x7A, "IC-7600"},      {0x7C, "IC-9100"},      {0x80, "IC-7410"},
    {0x86, "ID-51"},       {0x88, "IC-7100"},      {0x8E, "IC-7850/51"},   {0x94, "IC-7300"},
    {0x96, "IC-R8600"},    {0x98, "IC-7610"},      {0x9A, "IC-4100"},      {0x9C, "IC-R30"},
    {0xA2, "IC-9700"},
};

}  // namespace

QByteArray HexByte(quint8 b)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(2, '0');
    // b >> 4 is 0..15 for any byte, so both look-ups stay inside the sixteen digits.
    out[0] = digits[b >> 4];
    out[1] = digits[b & 0x0F];
    return out;
}

QByteArray HexBytes(const QByteArray& bytes)
{
    QByteArray out;
    // Three characters per byte, and the last byte keeps its trailing blank too.
    out.reserve(bytes.size() * 3);
    for (char c : bytes)
        out += HexByte(quint8(c)) + ' ';
    return out;
}

QByteArray HexDigitsOf(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        out += HexByte(quint8(c));
    return out;
}

QByteArray ReceivedDisplayText(const QByteArray& bytes, bool hex)
{
    return hex ? HexBytes(bytes) : bytes;
}

QByteArray YaesuRequest()
{
    return QByteArray("\x00\x00\x00\x00\x03", 5);
}

QByteArray YaesuSentText()
{
    return "\r\nSent: 00 00 00 00 03 (report frequency) \r\n";
}

bool YaesuReplyComplete(const QByteArray& reply)
{
    // Only the count is checked, and only an exact five: a longer reply never counts as complete.
    // Whether the bytes hold a frequency is decided by YaesuFrequencyReply.
    return reply.size() == 5;
}

namespace {

bool isBcd(char b)
{
    // Both nibbles must be decimal digits: 0x42 passes, 0x4A does not.
    return (quint8(b) >> 4) <= 9 && (quint8(b) & 0x0F) <= 9;
}

bool allBcd(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), isBcd);
}

// "FA" + 11 decimal digits + ";".
bool isTextFrequency(const QByteArray& reply)
{
    // 2 + 11 + 1 = 14 characters, e.g. "FA00014250000;".
    if (reply.size() != 14 || !reply.startsWith("FA") || !reply.endsWith(';'))
        return false;
    const QByteArray digits = reply.mid(2, 11);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool YaesuFrequencyReply(const QByteArray& reply)
{
    // The fifth byte of the binary form carries the mode and is not checked.
    return (reply.size() == 5 && allBcd(reply.left(4))) || isTextFrequency(reply);
}

QByteArray UnusableReplyText(const QByteArray& reply)
{
    return "Got: " + HexBytes(reply) + "\r\n";
}

QByteArray BadResponseText()
{
    return "Bad response\r\n";
}

QByteArray YaesuModeName(int nibble)
{
    switch (nibble) {
    case 0: return " LSB";
    case 1: return " USB";
    case 2: return " CW";
    case 3: return " CWR";
    case 4: return " AM";
    case 6: return " WFM";
    case 8: return " FM";
    case 10: return " DIG";
    case 12: return " PKT";
    default: return {};
    }
}

QByteArray YaesuReplyText(const QByteArray& reply)
{
    if (isTextFrequency(reply)) {
        const QByteArray hz = reply.mid(2, 11);
        // "FA00014250000;" gives hz "00014250000", which is shown as "00014.250000 MHZ".
        return "Got: " + HexBytes(reply) + "  (" + hz.left(5) + '.' + hz.mid(5) + " MHZ)\r\n";
    }
    // The reply 01 42 50 00 01 gives "0142500001", shown as "014.25000 MHZ". The low nibble 1 of
    // byte 4 adds " USB".
    const QByteArray digits = HexDigitsOf(reply);
    QByteArray text = "Got: " + HexBytes(reply) + "  (" + digits.left(3) + '.' + digits.mid(3, 5) +
                      " MHZ";
    // Guards the read of the fifth byte when the input is shorter.
    if (reply.size() >= 5)
        text += YaesuModeName(quint8(reply[4]) & 0x0F);
    return text + ")\r\n";
}

QByteArray IcomRequest(quint8 address)
{
    QByteArray r("\xFE\xFE", 2);
    r += char(address);
    r += QByteArray("\xE0\x03\xFD", 3);
    return r;
}

QByteArray IcomSentText(quint8 address)
{
    return "\r\nSent: FE FE " + HexByte(address) + " E0 03 FD (report frequency) \r\n";
}

bool IcomReplyComplete(const QByteArray& reply)
{
    // Only the last byte is tested for FD, so a reply counts as complete as soon as a chunk ends
    // in FD after a FE FE E0.
    return reply.contains(IcomFromRadio) && reply.endsWith('\xFD');
}

void StripIcomEcho(QByteArray& reply, const QByteArray& request)
{
    // Only the first echo found counts. It and everything before it are removed, and a reply
    // holding no echo is left whole.
    const qsizetype at = reply.indexOf(request);
    if (at >= 0)
        reply.remove(0, at + request.size());
}

std::optional<quint8> BroadcastReplyAddress(const QByteArray& reply)
{
    const qsizetype at = reply.indexOf(IcomFromRadio);
    // at + 3 must be a valid index, so FE FE E0 at the very end gives nothing.
    if (at < 0 || at + 3 >= reply.size())
        return std::nullopt;
    return quint8(reply[at + 3]);
}

qsizetype IcomFrequencyFrame(const QByteArray& reply, quint8 address)
{
    constexpr qsizetype FrameSize = 11;  // FE FE E0 addr 03 f1..f5 FD
    for (qsizetype at = reply.indexOf(IcomFromRadio); at >= 0;
         at = reply.indexOf(IcomFromRadio, at + 1)) {
        // Any later match starts further on and would be short too, so the search ends here.
        if (at + FrameSize > reply.size())
            return -1;
        const QByteArray frame = reply.mid(at, FrameSize);
        // Offsets within the frame: 3 is the address, 4 the command, 5..9 the frequency in BCD and
        // 10 the end byte.
        if ((address == 0 || quint8(frame[3]) == address) && frame[4] == '\x03' &&
            allBcd(frame.mid(5, 5)) && frame[10] == '\xFD')
            return at;
    }
    return -1;
}

QByteArray IcomReplyText(const QByteArray& reply, qsizetype frameStart)
{
    // Bytes 6 to 10 of the frame (counted from 1), last one first.
    QByteArray digits;
    // Walks offsets 9 down to 5 and skips any past the end of reply, which shortens the digits.
    // Example: 00 50 25 14 00 gives "0014255000", shown as "0014.255000 MHZ".
    for (qsizetype i = frameStart + 9; i >= frameStart + 5; --i)
        if (i < reply.size())
            digits += HexByte(quint8(reply[i]));
    return "Got: " + HexBytes(reply) + "  (" + digits.left(4) + '.' + digits.mid(4, 6) +
           " MHZ)\r\n";
}

QStringList CivAddressRows()
{
    QStringList rows;
    rows.reserve(CivAddressCount);
    for (int a = 0; a < CivAddressCount; ++a)
        rows << QString::fromLatin1(HexByte(quint8(a)) + "   ");
    rows[0] += QStringLiteral("(works for most radios)");
    for (const CivModel& m : CivModels)
        rows[m.address] += QLatin1String(m.name);
    return rows;
}

std::optional<qint32> ParseBaudRate(const QString& text)
{
    const QString t = text.trimmed();
    // Nine digits at most keep value below 10^9, inside qint32, so the sum below cannot overflow.
    if (t.isEmpty() || t.size() > 9)
        return std::nullopt;
    qint32 value = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    // Rejects "0" and "000". "+9600" and "-1" have already failed the digit test.
    if (value <= 0)
        return std::nullopt;
    return value;
}

QString InvalidBaudRateText(const QString& text)
{
    return QStringLiteral("\"%1\" is not a baud rate. Type a whole number such as 9600.").arg(text);
}

HexEntry::Result HexEntry::key(QChar c)
{
    const QChar u = c.toUpper();
    // u is upper-cased, so 'a'..'f' pass as 'A'..'F'.
    const int value = (u.unicode() >= '0' && u.unicode() <= '9') || (u >= 'A' && u <= 'F')
                          ? hexDigitValue(u)
                          : -1;
    if (value < 0)
        return {};
    const char digit = char(u.unicode());
    // The first digit of a pair waits in digits_ and is only echoed.
    if (digits_.isEmpty()) {
        digits_ += digit;
        return {QByteArray(1, digit), std::nullopt};
    }
    // The stored digit becomes the high nibble: typing 4 then 1 gives byte 0x41 and the echo "1 ".
    const char byte = char((hexDigitValue(digits_[0]) << 4) | value);
    digits_.clear();
    return {QByteArray(1, digit) + ' ', byte};
}

}  // namespace qvn::caldera
