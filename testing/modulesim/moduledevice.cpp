/*
 * Cuts request frames out of a byte stream and answers each one from the device's public fields.
 * receive() keeps unfinished input in pending_ and drops bytes before each 0x04 start byte. It
 * cuts a frame once the length byte says the frame is complete and hands it to answer(). answer()
 * records every frame in requests, applies silent and ignoreFirst, and dispatches on the command
 * byte. Each reply built by reply() may then get a flipped echo and trailing bytes.
 */
#include "testing/modulesim/moduledevice.h"

namespace qvn::sim {

namespace {
// Reply layout: 0x04, a length byte equal to data.size()+2, the echo byte, then the data; two data
// bytes d0 d1 give 04 04 echo d0 d1, which receive() would read back as a five-byte frame.
QByteArray reply(quint8 echo, const QByteArray& data = {})
{
    QByteArray r;
    r.append(char(0x04));
    r.append(char(quint8(data.size() + 2)));
    r.append(char(echo));
    r.append(data);
    return r;
}
}  // namespace

// 64 KiB of zeros, so every address masked with 0xFFFF is in range.
ModuleDevice::ModuleDevice() : memory(0x10000, '\0') {}

QByteArray ModuleDevice::receive(const QByteArray& bytes)
{
    pending_.append(bytes);
    QByteArray out;
    for (;;) {
        // Bytes before the next 0x04 are dropped; with no 0x04 anywhere, the whole buffer is
        // discarded.
        const qsizetype start = pending_.indexOf(char(0x04));
        if (start < 0) {
            pending_.clear();
            break;
        }
        pending_.remove(0, start);
        if (pending_.size() < 2)
            break;
        // The length byte counts everything after the 0x04, so a frame 04 02 01 is length 2 plus
        // 1, three bytes.
        const int total = quint8(pending_.at(1)) + 1;
        // An incomplete frame stays in pending_ until more bytes arrive.
        if (pending_.size() < total)
            break;
        const QByteArray frame = pending_.left(total);
        pending_.remove(0, total);
        out.append(answer(frame));
    }
    return out;
}

QByteArray ModuleDevice::answer(const QByteArray& frame)
{
    // Every frame is recorded, including those that get no answer.
    requests.append(frame);
    // A length byte of 0 or 1 yields a frame with no command byte, which is never answered.
    if (silent || frame.size() < 3)
        return {};
    if (ignoreFirst > 0) {
        --ignoreFirst;
        return {};
    }
    const quint8 code = quint8(frame.at(2));
    const QByteArray data = frame.mid(3);
    // Only the low six bits are echoed, so the write code 0x42 echoes 0x02.
    quint8 echo = code & 0x3F;
    QByteArray out;
    auto memAt = [&](int size, int addr) {
        QByteArray b;
        for (int i = 0; i < size; ++i)
            b.append(memory.at((addr + i) & 0xFFFF));
        return b;
    };
    switch (code) {
    case 0x01:
        out = reply(echo, QByteArray(reinterpret_cast<const char*>(version.data()), 3));
        break;
    case 0x02:
        out = reply(echo, name);
        break;
    case 0x42:
        name = data;
        out = reply(echo);
        break;
    case 0x03:
        out = reply(echo, QByteArray(1, char(status)));
        break;
    case 0x04:
        out = reply(echo, QByteArray(1, char(mode)));
        break;
    case 0x44:
        if (!data.isEmpty())
            mode = quint8(data.at(0));
        out = reply(echo);
        break;
    case 0x08: case 0x09: case 0x0A: {
        const auto& l = levels[size_t(code - 0x08)];
        out = reply(echo, QByteArray(reinterpret_cast<const char*>(l.data()), 2));
        break;
    }
    case 0x48: case 0x49: case 0x4A:
        if (data.size() >= 2)
            levels[size_t(code - 0x48)][1] = quint8(data.at(1));
        out = reply(echo);
        break;
    case 0x3D:
        if (data.size() >= 3) {
            // Data is count, address low, address high; the count drops by shortBy but never below
            // zero, so 16 with shortBy 4 returns 12 bytes; fewer than three data bytes give no
            // reply.
            const int addr = quint8(data.at(1)) | (quint8(data.at(2)) << 8);
            out = reply(echo, memAt(qMax(0, quint8(data.at(0)) - shortBy), addr));
        }
        break;
    case 0x7D:
        if (data.size() >= 3) {
            const int size = quint8(data.at(0));
            const int addr = quint8(data.at(1)) | (quint8(data.at(2)) << 8);
            // Copies at most size bytes and stops early when the frame carries fewer.
            for (int i = 0; i < size && 3 + i < data.size(); ++i)
                memory[(addr + i) & 0xFFFF] = data.at(3 + i);
            out = reply(echo);
        }
        break;
    case 0x3F:
        out = reply(echo, identification);
        break;
    case 0xC2:
        // First data byte 0x01 appends the rest to firmwareImage and 0x02 counts an end; while
        // refusing, nothing is stored, and the reply carries the letter in place of the echo.
        if (!refuseFirmware && !data.isEmpty() && quint8(data.at(0)) == 0x01)
            firmwareImage.append(data.mid(1));
        else if (!refuseFirmware && !data.isEmpty() && quint8(data.at(0)) == 0x02)
            ++firmwareEnds;
        out = reply(refuseFirmware ? 'x' : 'b');
        break;
    // Unknown codes get no reply.
    default:
        break;
    }
    // Flips bit 0x20 of the echo, e.g. 0x02 becomes 0x22.
    if (!out.isEmpty() && wrongEcho)
        out[2] = char(quint8(out.at(2)) ^ 0x20);
    if (!out.isEmpty())
        out.append(trailing);
    return out;
}

}  // namespace qvn::sim
