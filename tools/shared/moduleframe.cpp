/*
 * Builds and reads the module's framed messages without keeping any state. makeFrame wraps a
 * payload for sending, replyComplete decides when a received buffer holds a whole reply, and
 * replyMatches checks its echo against the request. The other helpers take a reply apart, turn a
 * read reply into the payload that writes it back, and convert between level bytes and
 * percentages.
 */
#include "tools/shared/moduleframe.h"

#include <algorithm>

namespace qvn::module {

QByteArray makeFrame(const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 2);
    frame.append(char(FrameStart));
    // The length byte counts the payload plus itself, so a 3-byte payload gives 4; above
    // MaxPayload the count wraps in the quint8.
    frame.append(char(quint8(payload.size() + 1)));
    frame.append(payload);
    return frame;
}

bool replyComplete(const QByteArray& buffer)
{
    // Example: 04 03 01 05 has L = 3 and is complete at 4 bytes; two bytes are never enough,
    // whatever L says.
    return buffer.size() > 2 && buffer.size() >= int(quint8(buffer.at(1))) + 1;
}

bool replyMatches(const QByteArray& result, const QByteArray& payload)
{
    if (result.size() < 3 || payload.isEmpty())
        return false;
    const quint8 echo = quint8(result.at(2));
    const quint8 code = quint8(payload.at(0));
    // Example: SetName 0x42 masks to echo 0x02; the firmware code 0xC2 masks to 0x02 as well, and
    // its own echo FirmwareEcho is also accepted.
    return echo == (code & EchoMask) || (echo == FirmwareEcho && code == Firmware);
}

QByteArray replyData(const QByteArray& reply)
{
    if (reply.size() < 3)
        return {};
    // end is L + 1, capped at what arrived; L = 5 in a 6-byte reply gives mid(3, 3), and L = 2
    // gives no data.
    const int end = qMin(int(quint8(reply.at(1))) + 1, int(reply.size()));
    return end > 3 ? reply.mid(3, end - 3) : QByteArray();
}

std::optional<quint8> replyByte(const QByteArray& reply, int pos)
{
    if (pos < 1 || pos > reply.size())
        return std::nullopt;
    // pos counts from 1, so pos 4 reads index 3, the first data byte.
    return quint8(reply.at(pos - 1));
}

QString versionText(const QByteArray& result)
{
    if (!isReply(result) || result.size() < 6)
        return QStringLiteral("?");
    return QStringLiteral("%1.%2.%3")
        .arg(quint8(result.at(3)))
        .arg(quint8(result.at(4)))
        .arg(quint8(result.at(5)));
}

std::optional<QString> nameText(const QByteArray& result)
{
    if (!isReply(result))
        return std::nullopt;
    const QByteArray data = replyData(result);
    if (data.isEmpty())
        return QStringLiteral("Empty");
    return QString::fromLatin1(data);
}

std::optional<QByteArray> writeBackPayload(const QByteArray& readReply, int pos, quint8 value)
{
    // Example: Mode reply 04 03 04 0B with pos 4 and value 0x09 becomes 04 03 04 09, then 04 09,
    // then 44 09.
    if (!isReply(readReply) || readReply.size() < pos || pos < 3)
        return std::nullopt;
    QByteArray payload = readReply;
    payload[pos - 1] = char(value);
    payload.remove(0, 2);
    payload[0] = char(quint8(payload.at(0)) | WriteBit);
    return payload;
}

int levelPercent(quint8 level)
{
    // level x 100 / 255 never ends in an exact half.
    const int n = int(level) * 100;
    int q = n / 255;
    // Rounds to the nearest: level 128 gives n = 12800, q = 50 and remainder 50; 100 is not above
    // 255, so the result is 50.
    if (2 * (n % 255) > 255)
        ++q;
    return q;
}

quint8 percentToLevel(qint64 percent)
{
    // Exact: p x 2.55 = p x 255 / 100, rounded half to even.
    const qint64 n = std::clamp<qint64>(percent, 0, 100) * 255;
    qint64 q = n / 100;
    const qint64 r = n % 100;
    // Example: 50 percent gives n = 12750, q = 127, r = 50; q is odd, so the result is 128.
    if (r > 50 || (r == 50 && (q & 1)))
        ++q;
    return quint8(q);
}

QByteArray memoryReadPayload(int size, quint16 address)
{
    QByteArray p;
    p.append(char(ReadMemory));
    p.append(char(quint8(size)));
    p.append(char(address & 0xFF));
    p.append(char((address >> 8) & 0xFF));
    return p;
}

QByteArray memoryWritePayload(int size, quint16 address, qint64 value)
{
    QByteArray p = memoryReadPayload(size, address);
    p[0] = char(WriteMemory);
    for (int i = 0; i < size; ++i)
        p.append(char(i < 8 ? quint8((quint64(value) >> (8 * i)) & 0xFF) : 0));
    return p;
}

std::optional<quint32> memoryValue(const QByteArray& reply, int size)
{
    if (!isReply(reply))
        return std::nullopt;
    const QByteArray data = replyData(reply);
    if (data.size() < size)
        return std::nullopt;
    return littleEndianValue(data);
}

quint32 littleEndianValue(const QByteArray& data)
{
    quint32 v = 0;
    // Begins at the last of the first four bytes and shifts each earlier byte in below it, so data
    // 34 12 gives 0x1234.
    for (int i = qMin(int(data.size()), 4) - 1; i >= 0; --i)
        v = (v << 8) | quint8(data.at(i));
    return v;
}

}  // namespace qvn::module
