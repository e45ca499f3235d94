#include "tools/vantor/unitprotocol.h"
#include "platform/text.h"

#include <algorithm>

namespace qvn::vantor {

namespace {

void setBits(quint8& byte, int first, int width, int value)
{
    const int mask = ((1 << width) - 1) << first;
    byte = quint8((byte & ~mask) | ((value << first) & mask));
}

quint8 timeByte(int ms)
{
    return quint8(std::clamp(ms / TimeStep, 0, 255));
}

}  // namespace

std::optional<quint8> hexByteAt(QByteArrayView text, qsizetype pos)
{
    if (pos < 0 || pos + 2 > text.size())
        return std::nullopt;
    const int hi = hexDigitValue(text[pos]);
    const int lo = hexDigitValue(text[pos + 1]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    return quint8(hi * 16 + lo);
}

QByteArray toHex(const quint8* bytes, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(2 * n);
    for (int i = 0; i < n; ++i) {
        out.append(digits[bytes[i] >> 4]);
        out.append(digits[bytes[i] & 0x0F]);
    }
    return out;
}

// ---------------------------------------------------------------- records

std::optional<UnitIoState> UnitIoState::fromPayload(QByteArrayView payload)
{
    UnitIoState s;
    for (int i = 0; i < 6; ++i) {
        const auto b = hexByteAt(payload, 2 * i);
        if (!b)
            return std::nullopt;
        s.bytes[size_t(i)] = *b;
    }
    return s;
}

int UnitIoState::bits(int byte, int first, int width) const
{
    if (byte < 0 || byte >= 6)
        return 0;
    return (bytes[size_t(byte)] >> first) & ((1 << width) - 1);
}

void BuildSettingsImage(SettingsControls& c, SettingsImage& image)
{
    // Bytes 0 and 1 from the controls as they stand, before the interlocks.
    quint8& b0 = image[0];
    setBits(b0, 1, 1, c.voxDelayUser ? 0 : 1);
    setBits(b0, 2, 2, c.mode);
    setBits(b0, 4, 2, c.sequEndEn ? 2 : 0);
    setBits(b0, 6, 1, c.sequEndEn ? 1 : 0);
    setBits(b0, 7, 1, c.tone == tone::RTTY ? 1 : 0);

    quint8& b1 = image[1];
    setBits(b1, 0, 1, c.invertCatCiv ? 1 : 0);
    setBits(b1, 1, 1, c.hushboxEn ? 1 : 0);
    setBits(b1, 2, 1, c.trigInv ? 1 : 0);
    setBits(b1, 3, 1, c.endInv ? 1 : 0);
    setBits(b1, 4, 1, c.tone != tone::Off ? 1 : 0);

    // VOX/RTS forced off leaves no tone to send.
    if (c.voxRts == voxrts::ForceOff) {
        c.tone = tone::Off;
        c.rctEnabled = false;
        c.rctCaptionsBlue = false;
    } else {
        c.rctEnabled = true;
        c.rctCaptionsBlue = true;
    }

    // A tone needs the unit to key by RTS; once the tone is off again the
    // panel comes back at "Per Switch".
    if (c.tone != tone::Off) {
        c.voxRts = voxrts::ForceRts;
        c.group3Enabled = false;
        c.voxrtsCaptionBlue = false;
    } else {
        c.group3Enabled = true;
        if (!c.voxrtsCaptionBlue)
            c.voxRts = voxrts::PerSwitch;
        c.voxrtsCaptionBlue = true;
    }

    setBits(b1, 5, 2, c.voxRts);

    image[2] = timeByte(c.pttDelay);
    image[3] = timeByte(c.voxDelay);
    image[4] = timeByte(c.maxDown);
    image[5] = timeByte(c.maxUp);
    image[6] = 0;
}

QByteArray SettingsImageHex(SettingsControls& c, SettingsImage& image)
{
    BuildSettingsImage(c, image);
    return toHex(image.data(), int(image.size()));
}

void ApplySettingsImage(const SettingsImage& image, SettingsControls& c)
{
    const quint8 b0 = image[0];
    const quint8 b1 = image[1];
    c.voxDelayUser = !(b0 & 0x02);
    c.sequEndEn = b0 & 0x40;
    c.invertCatCiv = b1 & 0x01;
    c.hushboxEn = b1 & 0x02;
    c.trigInv = b1 & 0x04;
    c.endInv = b1 & 0x08;

    c.pttDelay = image[2] * TimeStep;
    c.voxDelay = image[3] * TimeStep;
    c.maxDown = image[4] * TimeStep;
    c.maxUp = image[5] * TimeStep;

    c.mode = (b0 >> 2) & 3;
    c.voxRts = (b1 >> 5) & 3;
    c.tone = (b0 & 0x80) ? tone::RTTY : ((b1 & 0x10) ? tone::CW : tone::Off);
}

QString FirmwareText(int v)
{
    return QStringLiteral("Firmware: %1.%2%3").arg(v / 100).arg((v / 10) % 10).arg(v % 10);
}

std::optional<SettingsReply> ParseSettingsReply(QByteArrayView payload)
{
    SettingsReply r;
    for (int i = 0; i < 7; ++i) {
        const auto b = hexByteAt(payload, 2 * i);
        if (!b)
            return std::nullopt;
        r.image[size_t(i)] = *b;
    }
    int v = 0;
    if (payload.size() > 14) {
        // Up to four digits of firmware number; a malformed one reads as 0.
        const QByteArrayView digits = payload.sliced(14, std::min<qsizetype>(4, payload.size() - 14));
        for (char ch : digits) {
            const int d = hexDigitValue(ch);
            if (d < 0) {
                v = 0;
                break;
            }
            v = v * 16 + d;
        }
    }
    r.firmware = FirmwareText(v);
    return r;
}

// ---------------------------------------------------------------- hand-over

std::optional<InputBroadcast> InputBroadcastOf(QByteArrayView line)
{
    if (!line.startsWith("$IN"))
        return std::nullopt;
    const auto s = UnitIoState::fromPayload(line.sliced(3));
    if (!s)
        return std::nullopt;
    const auto& b = s->bytes;
    InputBroadcast m;
    m.wParam = qint32((quint32(b[0]) << 8) | b[1]);
    m.lParam = qint32((quint32(b[2]) << 24) | (quint32(b[3]) << 16) | (quint32(b[4]) << 8) | b[5]);
    return m;
}

TalkgateNotice ClassifyTalkgateMessage(qint32 wParam, qint32 lParam)
{
    if (wParam == PortFreeValue && lParam == PortFreeValue)
        return TalkgateNotice::PortFree;
    if (wParam >= 0 && wParam <= 0xFFFF)
        return TalkgateNotice::InputState;
    return TalkgateNotice::Ignore;
}

KeyRequest ClassifyVantorMessage(qint32 wParam, qint32 lParam)
{
    if (lParam != 0)
        return KeyRequest::None;
    if (wParam == KeyOnValue)
        return KeyRequest::KeyOn;
    if (wParam == KeyOffValue)
        return KeyRequest::KeyOff;
    return KeyRequest::None;
}

// ---------------------------------------------------------------- receive

QList<UnitReceiver::Event> UnitReceiver::receive(QByteArray chunk)
{
    QList<Event> events;
    for (;;) {
        // A module frame in progress takes the chunk until it is complete.
        if (!frameBuffer_.isEmpty()) {
            frameBuffer_.append(chunk);
            if (frameBuffer_.size() < 2)
                return events;
            const int len = quint8(frameBuffer_.at(1));
            if (len < 2) {
                // No room for any content: the 0x04 and its length byte are dropped.
                chunk = frameBuffer_.mid(2);
            } else {
                if (frameBuffer_.size() < len + 1)
                    return events;
                events.append({Event::Frame, frameBuffer_.left(len + 1)});
                chunk = frameBuffer_.mid(len + 1);
            }
            frameBuffer_.clear();
        }

        const qsizetype a = (lineBuffer_ + chunk).indexOf('$') + 1;
        const qsizetype b = lineBuffer_.isEmpty() ? chunk.indexOf('\x04') + 1 : 0;
        if (a == 0 && b == 0)
            return events;

        lineBuffer_.append(chunk);

        if (b > 0 && (a == 0 || b < a)) {
            // A frame starts before any line: everything before it is dropped.
            chunk = lineBuffer_.mid(b);
            frameBuffer_ = QByteArray(1, '\x04');
            lineBuffer_.clear();
            if (chunk.isEmpty())
                return events;
            continue;
        }

        if (a > 1)
            lineBuffer_.remove(0, a - 1);
        const qsizetype cr = lineBuffer_.indexOf('\r');
        if (cr < 0) {
            if (lineBuffer_.size() > MaxLineBuffer)
                lineBuffer_ = lineBuffer_.right(MaxLineBuffer);
            return events;
        }
        events.append({Event::Line, lineBuffer_.left(cr)});
        lineBuffer_.remove(0, cr + 1);
        // A module frame right behind the line would wait in the text and be
        // dropped with it at the next "$": it goes on as a chunk of its own.
        const qsizetype frameAt = lineBuffer_.indexOf('\x04');
        const qsizetype lineAt = lineBuffer_.indexOf('$');
        if (frameAt >= 0 && (lineAt < 0 || frameAt < lineAt)) {
            chunk = lineBuffer_;
            lineBuffer_.clear();
            continue;
        }
        if (lineBuffer_.size() > MaxLineBuffer)
            lineBuffer_ = lineBuffer_.right(MaxLineBuffer);
        return events;
    }
}

}  // namespace qvn::vantor
