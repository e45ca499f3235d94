/*
 * Converts between the unit's hex text and its byte records, and cuts the serial stream into reply
 * lines and module frames. BuildSettingsImage packs the window's controls into the seven-byte
 * image, applying the tone and VOX/RTS interlocks to the controls on the way, and SettingsImageHex
 * renders that image for a "$ST" command. In the other direction, ParseSettingsReply and
 * ApplySettingsImage carry a "$ST" reply back into the controls. InputBroadcastOf turns a "$IN"
 * line into the two hand-over values, and the Classify functions read incoming hand-over messages.
 * UnitReceiver keeps the frame in progress and passes line text to its LineSplitter; both keep
 * state across calls, so chunks must be fed in stream order.
 */
#include "tools/vantor/unitprotocol.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>

#include "common/folders.h"

namespace qvn::vantor {

namespace {

// Replaces bits first..first+width-1 of byte with the low bits of value and leaves the others;
// e.g. first 5, width 2, value 3 gives mask 0x60 and sets bits 5 and 6. Bits of value above width
// are cut off by the mask.
void setBits(quint8& byte, int first, int width, int value)
{
    const int mask = ((1 << width) - 1) << first;
    byte = quint8((byte & ~mask) | ((value << first) & mask));
}

// Milliseconds to whole TimeStep units, truncated and held to 0..255: 175 ms gives 3 (150 ms),
// 20000 ms gives 255 (12750 ms), a negative time gives 0.
quint8 timeByte(int ms)
{
    return quint8(std::clamp(ms / TimeStep, 0, 255));
}

}  // namespace

std::optional<quint8> hexByteAt(QByteArrayView text, qsizetype pos)
{
    // Both digits must lie inside the text, so a pos at the last character is rejected.
    if (pos < 0 || pos + 2 > text.size())
        return std::nullopt;
    const int hi = hexDigitValue(text[pos]);
    const int lo = hexDigitValue(text[pos + 1]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    // E.g. "A3" gives 10*16+3 = 163.
    return quint8(hi * 16 + lo);
}

QByteArray toHex(const quint8* bytes, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(2 * n);
    for (int i = 0; i < n; ++i) {
        // High nibble first, so the byte 0x3F renders as "3F".
        out.append(digits[bytes[i] >> 4]);
        out.append(digits[bytes[i] & 0x0F]);
    }
    return out;
}

// ---------------------------------------------------------------- records

std::optional<UnitIoState> UnitIoState::fromPayload(QByteArrayView payload)
{
    // Byte i comes from digits 2i and 2i+1; anything after the twelfth digit is not looked at.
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
    // An out-of-range byte index reads as 0; bits(4, 1) reads bit 1 of byte 4 as 0 or 1.
    if (byte < 0 || byte >= 6)
        return 0;
    return (bytes[size_t(byte)] >> first) & ((1 << width) - 1);
}

void BuildSettingsImage(SettingsControls& c, SettingsImage& image)
{
    // Bytes 0 and 1 from the controls as they stand, before the interlocks.
    quint8& b0 = image[0];
    // Stored inverted: bit 1 set means voxDelayUser is off, which ApplySettingsImage reads back
    // the same way.
    setBits(b0, 1, 1, c.voxDelayUser ? 0 : 1);
    setBits(b0, 2, 2, c.mode);
    // With sequEndEn the two-bit field gets 2, so bit 5 is set and bit 4 cleared; bit 4 is cleared
    // in both cases.
    setBits(b0, 4, 2, c.sequEndEn ? 2 : 0);
    setBits(b0, 6, 1, c.sequEndEn ? 1 : 0);
    // A tone is spread over two bytes: RTTY sets bit 7 here, and any tone sets bit 4 of byte 1.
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
        c.tonePanelEnabled = false;
        c.toneCaptionsBlue = false;
    } else {
        c.tonePanelEnabled = true;
        c.toneCaptionsBlue = true;
    }

    // A tone needs the unit to key by RTS; once the tone is off again the
    // panel comes back at "Per Switch".
    if (c.tone != tone::Off) {
        c.voxRts = voxrts::ForceRts;
        c.voxRtsPanelEnabled = false;
        c.voxrtsCaptionBlue = false;
    } else {
        c.voxRtsPanelEnabled = true;
        // A grey caption means a tone had forced RTS, so only then is the value reset; a choice
        // the user made while no tone was on survives.
        if (!c.voxrtsCaptionBlue)
            c.voxRts = voxrts::PerSwitch;
        c.voxrtsCaptionBlue = true;
    }

    // Written after the interlocks, so a tone chosen in this build already puts ForceRts (3) into
    // bits 5-6.
    setBits(b1, 5, 2, c.voxRts);

    image[2] = timeByte(c.pttDelay);
    image[3] = timeByte(c.voxDelay);
    image[4] = timeByte(c.maxDown);
    image[5] = timeByte(c.maxUp);
    // Byte 6 of a built image is always zero, whatever a reply had put there.
    image[6] = 0;
}

QByteArray SettingsImageHex(SettingsControls& c, SettingsImage& image)
{
    // Builds first so the hex matches the controls after the interlocks; the controls may change
    // as a side effect.
    BuildSettingsImage(c, image);
    return toHex(image.data(), int(image.size()));
}

void ApplySettingsImage(const SettingsImage& image, SettingsControls& c)
{
    const quint8 b0 = image[0];
    const quint8 b1 = image[1];
    // Bits 4-5 of byte 0 are not read back; only bit 6 gives sequEndEn.
    c.voxDelayUser = !(b0 & 0x02);
    c.sequEndEn = b0 & 0x40;
    c.invertCatCiv = b1 & 0x01;
    c.hushboxEn = b1 & 0x02;
    c.trigInv = b1 & 0x04;
    c.endInv = b1 & 0x08;

    // Each time byte counts TimeStep units: 3 gives 150 ms, 255 gives 12750 ms.
    c.pttDelay = image[2] * TimeStep;
    c.voxDelay = image[3] * TimeStep;
    c.maxDown = image[4] * TimeStep;
    c.maxUp = image[5] * TimeStep;

    // Two bits, so mode can come back as 3.
    c.mode = (b0 >> 2) & 3;
    c.voxRts = (b1 >> 5) & 3;
    // Bit 7 of byte 0 is checked first, so RTTY wins when both tone bits are set.
    c.tone = (b0 & 0x80) ? tone::RTTY : ((b1 & 0x10) ? tone::CW : tone::Off);
}

QString FirmwareText(int v)
{
    // v = 103 gives "Firmware: 1.03"; v = 1234 gives "Firmware: 12.34"; v = 0 gives "Firmware:
    // 0.00".
    return QStringLiteral("Firmware: %1.%2%3").arg(v / 100).arg((v / 10) % 10).arg(v % 10);
}

std::optional<SettingsReply> ParseSettingsReply(QByteArrayView payload)
{
    // The seven bytes take digits 0 to 13, so a payload with fewer than 14 hex digits is rejected.
    SettingsReply r;
    for (int i = 0; i < 7; ++i) {
        const auto b = hexByteAt(payload, 2 * i);
        if (!b)
            return std::nullopt;
        r.image[size_t(i)] = *b;
    }
    int v = 0;
    // The digits are read as hex and there may be fewer than four: "0067" gives 0x67 = 103, shown
    // as "Firmware: 1.03".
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
    // Big-endian: bytes 12 34 56 78 9A BC give wParam 0x1234 and lParam 0x56789ABC; lParam is
    // negative whenever byte 2 is 0x80 or more.
    m.wParam = qint32((quint32(b[0]) << 8) | b[1]);
    m.lParam = qint32((quint32(b[2]) << 24) | (quint32(b[3]) << 16) | (quint32(b[4]) << 8) | b[5]);
    return m;
}

TalkgateNotice ClassifyTalkgateMessage(qint32 wParam, qint32 lParam)
{
    // The -1/-1 pair is tested first; -1 with any other lParam is negative and falls through to
    // Ignore.
    if (wParam == PortFreeValue && lParam == PortFreeValue)
        return TalkgateNotice::PortFree;
    // This covers every wParam a state line can produce (two bytes), whatever lParam is.
    if (wParam >= 0 && wParam <= 0xFFFF)
        return TalkgateNotice::InputState;
    return TalkgateNotice::Ignore;
}

KeyRequest ClassifyVantorMessage(qint32 wParam, qint32 lParam)
{
    // Only lParam 0 together with exactly 4097 or 4096 counts as a request.
    if (lParam != 0)
        return KeyRequest::None;
    if (wParam == KeyOnValue)
        return KeyRequest::KeyOn;
    if (wParam == KeyOffValue)
        return KeyRequest::KeyOff;
    return KeyRequest::None;
}

// ---------------------------------------------------------------- receive

QList<QByteArray> LineSplitter::receive(QByteArrayView data)
{
    QList<QByteArray> lines;
    const qsizetype n = data.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (!inLine_) {
            // Outside a line, everything up to the next '$' is skipped; if there is none, the rest
            // of the chunk is dropped.
            const qsizetype dollar = data.indexOf('$', pos);
            if (dollar < 0)
                break;
            inLine_ = true;
            // The '$' is kept, so lines are handed out as "$IN…" and "$ST…", which is what callers
            // match on.
            pending_ = QByteArray(1, '$');
            pos = dollar + 1;
            continue;
        }
        qsizetype end = pos;
        // A carriage return ends the line and a '$' restarts it; e.g. "x$A$B\r" drops x and "$A"
        // and hands out "$B".
        while (end < n && data[end] != '\r' && data[end] != '$')
            ++end;
        if (!overlong_) {
            pending_.append(data.sliced(pos, end - pos));
            // MaxLine counts the leading '$' too.
            if (pending_.size() > MaxLine) {
                DebugPrint(QStringLiteral("Reply line longer than %1 bytes dropped").arg(MaxLine));
                overlong_ = true;
                pending_.clear();
            }
        }
        // The chunk ended mid-line: pending_, inLine_ and overlong_ carry over to the next call.
        if (end == n)
            break;
        if (data[end] == '\r') {
            if (!overlong_)
                lines.append(pending_);
            inLine_ = false;
            pending_.clear();
        } else {
            // inLine_ stays true and the new line starts from this '$'.
            pending_ = QByteArray(1, '$');
        }
        // Either kind of end also stops dropping an overlong line, so the restarted or next line
        // is kept.
        overlong_ = false;
        pos = end + 1;
    }
    return lines;
}

QList<UnitReceiver::Event> UnitReceiver::receive(QByteArrayView chunk)
{
    QList<Event> events;
    const qsizetype n = chunk.size();
    qsizetype pos = 0;
    while (pos < n) {
        // A module frame in progress takes the bytes until it is complete.
        if (!frameBuffer_.isEmpty()) {
            // The length byte may come in a later chunk, so it is taken on its own once it
            // arrives.
            if (frameBuffer_.size() < 2)
                frameBuffer_.append(chunk[pos++]);
            // L counts bytes after the 0x04, so the whole frame is L+1 bytes; L = 3 means 0x04, 3
            // and two more bytes.
            const int len = quint8(frameBuffer_.at(1));
            if (len < 2) {
                // No room for any content: the 0x04 and its length byte are dropped.
                frameBuffer_.clear();
                continue;
            }
            // Takes only what the frame still lacks, at most the rest of this chunk; the remainder
            // waits for the next chunk.
            const qsizetype take = std::min<qsizetype>(len + 1 - frameBuffer_.size(), n - pos);
            frameBuffer_.append(chunk.sliced(pos, take));
            pos += take;
            if (frameBuffer_.size() == len + 1)
                events.append({Event::Frame, std::exchange(frameBuffer_, QByteArray())});
            continue;
        }
        // A 0x04 only starts a frame between lines; inside a line it is line text.
        if (!lines_.inLine()) {
            // Between lines: a frame or a line starts, whichever comes first;
            // anything before it is dropped.
            const qsizetype dollar = chunk.indexOf('$', pos);
            const qsizetype frame = chunk.indexOf('\x04', pos);
            if (frame >= 0 && (dollar < 0 || frame < dollar)) {
                frameBuffer_ = QByteArray(1, '\x04');
                pos = frame + 1;
                continue;
            }
            if (dollar < 0)
                break;
            // Starts the slice at the '$' so the splitter sees it and opens the line.
            pos = dollar;
        }
        // Up to the end of this line; what follows may be a frame again.
        const qsizetype cr = chunk.indexOf('\r', pos);
        // Slicing just past the CR lets the splitter close the line and return control here;
        // without a CR, the whole rest of the chunk goes to the splitter.
        const qsizetype end = cr < 0 ? n : cr + 1;
        for (QByteArray& line : lines_.receive(chunk.sliced(pos, end - pos)))
            events.append({Event::Line, std::move(line)});
        pos = end;
    }
    return events;
}

}  // namespace qvn::vantor
