#pragma once
// The I/O diagnostics window's logic: its two signal tables, its own copy of
// the unit's state, the test mode switch and the output toggles.

#include <QList>
#include <QObject>
#include <QString>

#include "tools/vantor/unitprotocol.h"

namespace qvn::vantor {

class VantorLink;

// Width that marks a modem line of the USB serial port; the byte index then
// holds the line kind.
constexpr int ModemLineWidth = 101;

struct SignalRow {
    QString name;
    QString polarity;  // "AL", "AH" or empty
    int byte = 0;      // state byte, or the line kind of a modem-line row
    int bit = 0;
    int width = 1;
    bool inUse = false;
    QString value = QStringLiteral("0");

    bool isModemLine() const { return width == ModemLineWidth; }
    bool showsPicture() const { return width == 1 || isModemLine(); }
};

class DiagModel : public QObject {
    Q_OBJECT
public:
    explicit DiagModel(VantorLink& link, QObject* parent = nullptr);

    // Data rows of each grid (grid row n is rows[n-1]; row 0 is the title).
    QList<SignalRow> outputs;
    QList<SignalRow> inputs;
    UnitIoState state;                    // the window's own copy
    QString label = QStringLiteral("??"); // diagl
    bool testMode = false;                // dmode

    // Rebuilds both tables; the polarity of the sequencer rows follows the
    // settings window's sliders now.
    void buildRows();
    void AddSignalRow(int byte, int bit, const QString& name, int width, const QString& kind);
    QString SignalValueText(int byte, int bit, int width) const;
    // A state payload (the text after "$IN").
    void ApplyInputState(const QByteArray& payload);
    // The user moved the test mode switch to on (Test Mode) or off.
    void dmodeClick(bool checked);
    // Double click on a data row of the output grid (1-based grid row).
    // The unit's commands of switches and toggles go out in click order.
    void gridDblClickCell(int gridRow);

signals:
    void changed();

private:
    // A click whose commands wait for their turn.
    struct Pending {
        enum Kind { Mode, Output } kind;
        int byte, bit, width;  // Output: the row's bits
        bool on;               // the switch or the bits' new value
    };
    void refreshValues();
    void sendPending();
    VantorLink& link_;
    QList<Pending> pending_;
    bool sending_ = false;
};

}  // namespace qvn::vantor
