#pragma once
// A Vantor unit as its serial side shows it: settings kept and stored,
// factory defaults, the six input/output bytes, the output mask of the test
// mode, and the answers to the "$" command lines.

#include <QByteArray>
#include <QList>
#include <array>

namespace qvn::sim {

class VantorUnit {
public:
    VantorUnit();

    using Settings = std::array<quint8, 7>;
    using IoState = std::array<quint8, 6>;

    static Settings factoryDefaults();

    Settings settings;     // in use
    Settings stored;       // in the unit's EEPROM
    IoState io{};          // inputs and outputs
    std::array<quint8, 3> mask{};  // outputs the PC drives (bytes 3, 4, 5)
    int firmware = 103;    // shown as 1.03
    QByteArray label = "VT01";
    QList<QByteArray> commands;  // every command line received

    // One command line (without its carriage return); the reply line with
    // its carriage return, empty when the unit does not answer.
    QByteArray handle(const QByteArray& line);
    // The unit was powered up again: stored settings in use, no test mode.
    void powerCycle();
};

}  // namespace qvn::sim
