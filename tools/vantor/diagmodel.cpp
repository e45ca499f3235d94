/*
 * Holds the two diagnostics tables and turns the user's clicks into unit commands. Each row is
 * tied either to a bit field of the unit's I/O state or to a modem line of the port. buildRows
 * fills the outputs and inputs lists. Each state payload that arrives through the link's
 * inputState signal replaces the model's copy of the state, refreshes every row's value text and
 * the test-mode flag, and emits changed. Test-mode switches and output toggles are queued as
 * Pending entries. sendPending sends them in click order and keeps a running copy of output bytes
 * 3 to 5, so toggles that follow one another build on each other.
 */
#include "tools/vantor/diagmodel.h"

#include "tools/vantor/vantorlink.h"

#include <algorithm>

namespace qvn::vantor {

DiagModel::DiagModel(VantorLink& link, QObject* parent) : QObject(parent), link_(link)
{
    connect(&link_, &VantorLink::inputState, this, &DiagModel::ApplyInputState);
}

void DiagModel::AddSignalRow(int byte, int bit, const QString& name, int width, const QString& kind)
{
    SignalRow r;
    r.name = name;
    r.byte = byte;
    r.bit = bit;
    // A width of 0 is stored as 1, so the row still covers one bit and shows a picture.
    r.width = width == 0 ? 1 : width;
    // The polarity is the kind with its first character dropped and then trimmed: "I  AL" gives
    // "AL", and "I" gives an empty polarity.
    r.polarity = kind.mid(1).trimmed();
    r.inUse = true;
    (kind.contains('I') ? inputs : outputs).append(r);
}

void DiagModel::buildRows()
{
    outputs.clear();
    inputs.clear();
    // Only these two sequencer rows take their polarity from the link's current controls, so
    // buildRows must run again after those controls change.
    const QString trig = link_.controls.trigInv ? QStringLiteral("O AH") : QStringLiteral("O AL");
    const QString end = link_.controls.endInv ? QStringLiteral("I  AH") : QStringLiteral("I  AL");
    AddSignalRow(0, 0, "RTS 1", 1, "I  AL");
    AddSignalRow(0, 1, "DTR 1", 1, "I  AL");
    AddSignalRow(3, 0, "DSR", 1, "O AL");
    AddSignalRow(0, 2, "RTS 2", 1, "I  AL");
    AddSignalRow(0, 3, "DTR 2", 1, "I  AL");
    AddSignalRow(3, 1, "CTS 2", 1, "O AL");
    AddSignalRow(3, 2, "DSR 2", 1, "O AL");
    AddSignalRow(3, 3, "DCD 2", 1, "O AL");
    AddSignalRow(3, 4, "RI 2", 1, "O AL");
    AddSignalRow(4, 1, "AC Control (J2)", 1, "O AH");
    AddSignalRow(4, 3, "FSK/CW (J7)(J8)", 1, "O AH");
    AddSignalRow(1, 0, "Squelch (J12)", 1, "I  AL");
    AddSignalRow(1, 1, "Foot In (J13)", 1, "I  AL");
    AddSignalRow(4, 2, "Sequ Trigger (J14)", 1, trig);
    AddSignalRow(1, 2, "Sequ End (J15)", 1, end);
    AddSignalRow(4, 4, "Invert CAT/CIV", 1, "O AH");
    AddSignalRow(1, 3, "COM en", 1, "I  AH");
    AddSignalRow(1, 6, "VOX en", 1, "I  AH");
    AddSignalRow(1, 4, "VOX", 1, "I  AH");
    AddSignalRow(1, 5, "VOX Delay", 1, "I  AH");
    AddSignalRow(4, 0, "PTT Activate", 1, "O AH");
    AddSignalRow(2, 0, "Right Audio Now", 1, "I AH");
    AddSignalRow(2, 1, "Right Audio Recent", 1, "I AH");
    AddSignalRow(4, 5, "Hushbox Reset", 1, "O AL");
    AddSignalRow(4, 6, "Hushbox Audio en", 1, "O AH");
    AddSignalRow(4, 7, "Hushbox PTT", 1, "O AL");
    AddSignalRow(5, 2, "Foot Red LED (D1)", 1, "O AH");
    AddSignalRow(5, 3, "Foot Green LED (D1)", 1, "O AH");
    AddSignalRow(5, 1, "Sequ Trigger LED (D2)", 1, "O AH");
    AddSignalRow(5, 4, "Sequ End LED (D3)", 1, "O AH");
    AddSignalRow(5, 0, "Squelch LED (D4)", 1, "O AH");
    AddSignalRow(5, 5, "Voice Key", 2, "I");
    AddSignalRow(2, 0, "UART RTS 2", ModemLineWidth, "O AL");
    AddSignalRow(1, 0, "UART DTR 2", ModemLineWidth, "O AL");
    AddSignalRow(3, 0, "UART DSR 1", ModemLineWidth, "I AL");
    AddSignalRow(4, 0, "UART CTS 1", ModemLineWidth, "I AL");
    AddSignalRow(5, 0, "UART RI 1", ModemLineWidth, "I AL");
    AddSignalRow(6, 0, "UART DCD 1", ModemLineWidth, "I AL");
    emit changed();
}

QString DiagModel::SignalValueText(int byte, int bit, int width) const
{
    // Modem-line rows read the port's line, not the state, and keep only the low 7 bits: a line
    // value of 0x81 shows "1".
    if (width == ModemLineWidth)
        return QString::number(link_.port().getLine(byte, ModemLineWidth) & 0x7F);
    return QString::number(state.bits(byte, bit, width));
}

void DiagModel::refreshValues()
{
    // Every row that buildRows adds has inUse set, so each row gets a fresh value here.
    for (QList<SignalRow>* grid : {&outputs, &inputs})
        for (SignalRow& r : *grid)
            if (r.inUse)
                r.value = SignalValueText(r.byte, r.bit, r.width);
}

void DiagModel::ApplyInputState(const QByteArray& payload)
{
    // A payload that does not parse is ignored: the state, label, values and testMode stay as they
    // were, and no changed signal is emitted.
    const auto s = UnitIoState::fromPayload(payload);
    if (!s)
        return;
    state = *s;
    // The label is the four payload characters at offsets 12 to 15, read as Latin-1.
    label = QString::fromLatin1(payload.mid(12, 4));
    refreshValues();
    // The test-mode flag follows bit 7 of state byte 1, so a reply can undo a switch the user
    // moved.
    testMode = state.bits(1, 7);
    emit changed();
}

void DiagModel::dmodeClick(bool checked)
{
    testMode = checked;
    pending_.append({Pending::Mode, 0, 0, 0, checked});
    sendPending();
}

void DiagModel::gridDblClickCell(int gridRow)
{
    // Grid row 0 is the title and rows past the end have no signal; grid row n maps to
    // outputs[n-1].
    if (gridRow < 1 || gridRow > outputs.size())
        return;  // the title row has no signal
    SignalRow& r = outputs[gridRow - 1];
    // The value text flips between "0" and "1"; any other text becomes "0".
    r.value = r.value == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0");
    const int v = r.value.toInt();
    emit changed();
    // Modem lines are set on the port at once and never enter the queue.
    if (r.isModemLine()) {
        link_.port().setLine(r.byte, v != 0);
        return;
    }
    pending_.append({Pending::Output, r.byte, r.bit, r.width, v != 0});
    sendPending();
}

void DiagModel::sendPending()
{
    // Each command waits for the previous reply while events run, so a click
    // can come in meanwhile: it joins the queue, and the run below sends it
    // after the commands before it, in click order.
    if (sending_)
        return;
    sending_ = true;
    // The outputs the toggles build on: the unit's as last reported, then
    // each toggle's result; a state reply meanwhile still shows the unit's
    // outputs from before and does not undo a toggle under way.
    std::array<quint8, 3> driven{state.bytes[3], state.bytes[4], state.bytes[5]};
    while (!pending_.isEmpty()) {
        const Pending p = pending_.takeFirst();
        if (p.kind == Pending::Mode) {
            link_.SendUnitCommand(p.on ? QByteArray("$MK1FFF1F") : QByteArray("$MK000000"));
            continue;
        }
        // Queued rows outside state bytes 3 to 5 send nothing.
        if (p.byte < 3 || p.byte > 5)
            continue;  // only bytes 3 to 5 are outputs
        // Worked example: a row with width 1 and bit 2 gives the mask 0x04, so turning it off in
        // byte 0x0F leaves 0x0B.
        const int mask = ((1 << p.width) - 1) << p.bit;
        quint8& b = driven[size_t(p.byte - 3)];
        b = quint8((b & ~mask) | (((p.on ? 1 : 0) << p.bit) & mask));
        // The toggled bytes are written into the state as well, so they stay in place until the
        // next reply replaces them.
        std::copy(driven.begin(), driven.end(), state.bytes.begin() + 3);
        const QByteArray outputsNow = "$OT" + toHex(driven.data(), 3);
        // Each output command is preceded by the same command the test-mode switch sends when it
        // is turned on.
        link_.SendUnitCommand("$MK1FFF1F");
        link_.SendUnitCommand(outputsNow);
    }
    sending_ = false;
}

}  // namespace qvn::vantor
