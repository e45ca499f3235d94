#pragma once
// The unit's port over the USB serial link: the unit's ids and filter.

#include "tools/shared/usbseriallink.h"
#include "tools/vantor/unitport.h"

namespace qvn::vantor {

class UsbSerialUnitPort final : public UnitPort {
public:
    UsbSerialUnitPort(UsbSerialLink& link, quint16 vendorId) : link_(link), vendorId_(vendorId) {}
    bool openUnitPort(Receiver onReceive) override;
    bool isOpen() const override { return link_.IsOpen(); }
    void close() override { link_.Close(); }
    bool send(const QByteArray& bytes) override { return link_.Send(bytes); }
    void setLine(int kind, bool on) override { link_.SetLine(quint8(kind), on); }
    int getLine(int kind, int def) override { return link_.GetLine(quint8(kind), def); }

private:
    UsbSerialLink& link_;
    quint16 vendorId_;
};

}  // namespace qvn::vantor
