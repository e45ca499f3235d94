#pragma once
// Firmware files for tests: a 16-byte header and an image.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

namespace qvn::testing {

inline QByteArray firmwareHeader(std::uint16_t hardwareId, std::uint8_t major, std::uint8_t minor,
                                 std::uint8_t finish1 = 0xA5, std::uint8_t finish2 = 0x5A)
{
    QByteArray h(16, '\0');
    h[0] = 'Q';
    h[1] = 'V';
    h[2] = 'N';
    h[4] = char(hardwareId & 0xFF);
    h[5] = char(hardwareId >> 8);
    h[6] = char(minor);
    h[7] = char(major);
    h[8] = char(finish1);
    h[9] = char(finish2);
    h[10] = char(0xEE);  // bytes 10-15 are not read
    h[15] = char(0xEE);
    return h;
}

// Image bytes that differ from block to block and are never all zero.
inline QByteArray firmwareImage(int length)
{
    QByteArray b(length, '\0');
    for (int i = 0; i < length; ++i)
        b[i] = char((i * 7 + i / 251 + 1) & 0xFF);
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace qvn::testing
