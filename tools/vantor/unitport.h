#pragma once
// The Vantor unit's port as VANTOR uses it: found by the unit's USB ids,
// opened, written, its modem lines set and read. The real one is the USB
// serial link; tests use a fake.

#include <QByteArray>
#include <functional>

namespace qvn::vantor {

class UnitPort {
public:
    using Receiver = std::function<void(const QByteArray&)>;
    virtual ~UnitPort() = default;
    // Searches for the unit and opens its port; received chunks go to onReceive.
    virtual bool openUnitPort(Receiver onReceive) = 0;
    // Whether the port is still open (false once the device went away).
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual bool send(const QByteArray& bytes) = 0;
    // Line kinds: 1 DTR, 2 RTS (outputs), 3 DSR, 4 CTS, 5 RI, 6 DCD (inputs).
    virtual void setLine(int kind, bool on) = 0;
    virtual int getLine(int kind, int def) = 0;
};

}  // namespace qvn::vantor
