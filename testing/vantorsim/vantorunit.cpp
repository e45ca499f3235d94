/*
 * Answers each "$" command line from the public fields of VantorUnit. Queries are formatted as
 * upper-case hex. Setting, mask and output commands are parsed as hex of an exact length and
 * answered "$ER" otherwise. The EEPROM commands copy between settings and stored. A nonzero mask
 * turns on bit 0x80 of io[1], and powerCycle() clears that bit together with the mask.
 */
#include "testing/vantorsim/vantorunit.h"
#include <cctype>

#include <QList>

namespace qvn::sim {

namespace {

QByteArray hex(const quint8* b, int n)
{
    return QByteArray(reinterpret_cast<const char*>(b), n).toHex().toUpper();
}

bool parseHex(const QByteArray& text, quint8* out, int n)
{
    // Exactly two hex digits per byte are required: "$MK0A" has two digits for three bytes and
    // gets "$ER"; the digit check also rejects characters that fromHex would skip.
    if (text.size() != 2 * n)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(text);
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
}

}  // namespace

VantorUnit::Settings VantorUnit::factoryDefaults()
{
    // VOX delay pot in use, foot tap keying, sequencer end off, 100 ms PTT
    // delay, 500 ms VOX time, 600 ms max down, 400 ms max gap.
    return {0x06, 0x00, 0x02, 0x0A, 0x0C, 0x08, 0x00};
}

VantorUnit::VantorUnit() : settings(factoryDefaults()), stored(factoryDefaults())
{
    io[1] = 0x08;  // COM en
}

void VantorUnit::powerCycle()
{
    settings = stored;
    mask = {};
    // Inputs and outputs are kept; only the test-mode bit 0x80 of byte 1 is cleared.
    io[1] &= 0x7F;
}

QByteArray VantorUnit::handle(const QByteArray& line)
{
    commands.append(line);
    static const QByteArray ok = "$OK\r";
    if (line == "$ST") {
        // Example: firmware 103 is 0x0067, sent as bytes 00 67, so the reply is "$ST", 14 hex
        // digits of settings, then "0067".
        const quint8 fw[2] = {quint8(firmware >> 8), quint8(firmware)};
        return "$ST" + hex(settings.data(), 7) + hex(fw, 2) + '\r';
    }
    // Any other line starting "$ST" changes the settings in use, not the stored ones, and only
    // when all 14 digits parse.
    if (line.startsWith("$ST")) {
        Settings s{};
        if (!parseHex(line.mid(3), s.data(), 7))
            return "$ER\r";
        settings = s;
        return ok;
    }
    if (line == "$IN")
        return "$IN" + hex(io.data(), 6) + label + '\r';
    if (line == "$EE") {
        stored = settings;
        return ok;
    }
    if (line == "$EEDEF") {
        settings = stored = factoryDefaults();
        return ok;
    }
    if (line == "$ACON" || line == "$ACOFF") {
        // Only bit 0x02 of byte 4 changes.
        io[4] = quint8(line == "$ACON" ? io[4] | 0x02 : io[4] & ~0x02);
        return ok;
    }
    if (line.startsWith("$MK")) {
        if (!parseHex(line.mid(3), mask.data(), 3))
            return "$ER\r";
        // Any nonzero mask byte turns test mode on; an all-zero mask turns it off.
        const bool test = mask[0] || mask[1] || mask[2];
        io[1] = quint8(test ? io[1] | 0x80 : io[1] & 0x7F);
        return ok;
    }
    if (line.startsWith("$OT")) {
        quint8 out[3];
        if (!parseHex(line.mid(3), out, 3))
            return "$ER\r";
        for (int i = 0; i < 3; ++i)
            io[size_t(3 + i)] = quint8((io[size_t(3 + i)] & ~mask[size_t(i)]) | (out[i] & mask[size_t(i)]));
        return ok;
    }
    // Unknown lines are still recorded in commands.
    return "$ER\r";
}

}  // namespace qvn::sim
