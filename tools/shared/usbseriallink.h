#pragma once
// The USB serial link to the Vantor unit: finds the COM port of a USB device
// by vendor id, product id and an instance-id filter, opens it at 115200 8N1
// with RTS and DTR off, hands every received chunk to a callback, writes
// byte by byte and sets or reads the modem lines.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace qvn {

class DeviceStore;
class SerialPort;
class SerialPortFactory;

// Searches the present devices for a COM port whose instance id names the
// vendor and product ids and holds the filter after its tenth character
// (an empty filter matches any). Returns the port name, empty when none
// matched; instanceId is set only on a match. verbose adds the search trace.
QString FindUsbComPort(DeviceStore& devices, quint16 vendorId, quint16 productId,
                       const QString& filter, QString* instanceId, bool verbose = true);

// The COM number of a port name ("COM12" -> 12, "com4" -> 4, "COM3x" -> 3);
// 0 when the name carries none.
int ComNumberOf(const QString& portName);

class UsbSerialLink {
public:
    using ReceiveRoutine = std::function<void(const QByteArray&)>;

    // verbose: VANTOR's build with its search traces; Talkgate's is quiet.
    UsbSerialLink(SerialPortFactory& factory, DeviceStore& devices, bool verbose = true);
    ~UsbSerialLink();
    UsbSerialLink(const UsbSerialLink&) = delete;
    UsbSerialLink& operator=(const UsbSerialLink&) = delete;

    // Created by the first OpenUsbComPort and kept from then on.
    std::unique_ptr<qvn::SerialPort> SerialPort;
    ReceiveRoutine OnReceive;
    QString UsbInstanceId;

    // The filter may hold two alternatives separated by "|": the second is
    // tried (at most 10 characters of it) when the first finds no port.
    bool OpenUsbComPort(quint16 vendorId, quint16 productId, ReceiveRoutine onReceive,
                        const QString& filter);
    void Close();
    bool IsOpen() const;
    // Writes the bytes one at a time; false when a write failed.
    bool Send(const QByteArray& text);
    // Line kinds: 1 DTR, 2 RTS (set), 3 DSR, 4 CTS, 5 RI, 6 DCD (read only).
    void SetLine(quint8 kind, bool on);
    int GetLine(quint8 kind, int def) const;
    // Reads what arrived and hands it to OnReceive in one piece.
    void PortTriggerAvail();

private:
    SerialPortFactory& factory_;
    DeviceStore& devices_;
    bool verbose_;
    bool dtr_ = false;
    bool rts_ = false;
};

}  // namespace qvn
