/*
 * Holds the refresh's two serial probes. TestGpsPort turns a port text into a COM name and checks
 * that the shared GPS port object can open it at 9600 baud. ProbeDeviceVersion opens a fresh port
 * from the factory at 19200 baud, sends ESC and a blank, and waits half a second.
 * ParseVersionReply then pulls the version out of the reply.
 */
#include "diagnostics/probes.h"

#include "common/folders.h"
#include "platform/dialogs.h"
#include "platform/serial/serialport.h"

namespace qvn::caldera {

bool TestGpsPort(SerialPort& gpsPort, const QString& port)
{
    bool ok = false;
    // Everything after the first three characters is read as a number, so "COM04" gives the name
    // COM4. Text with no number there leaves ok false.
    const int number = port.mid(3, 9).toInt(&ok);
    const QString name = QStringLiteral("COM%1").arg(number);
    // The open GPS port passes without being touched; another candidate cannot
    // be tried while it is open, and passing it would move monitoring away from
    // the receiver that works.
    if (gpsPort.isOpen())
        return ok && gpsPort.portName().compare(name, Qt::CaseInsensitive) == 0;
    if (!ok) {
        DebugPrint(QStringLiteral("Bad port: ") + port);
        return false;
    }
    LineSettings s = gpsPort.lineSettings();
    s.baud = 9600;
    gpsPort.setLineSettings(s);
    if (!gpsPort.open(name))
        return false;
    gpsPort.close();
    return true;
}

QString ParseVersionReply(const QByteArray& reply)
{
    const int brand = reply.indexOf("Ostrel");
    if (brand < 0)
        return QStringLiteral("?");
    // Example: "Ostrel PSU 1.35 ready" is cut at the blank before the first point to "1.35 ready",
    // whose leading run is "1.35". With no point, or no blank before it, the text still starts at
    // the brand's letter, so the run is empty and the answer is "?".
    QByteArray rest = reply.mid(brand);
    const int point = rest.indexOf('.');
    if (point >= 0) {
        const int blank = rest.lastIndexOf(' ', point);
        if (blank >= 0)
            rest = rest.mid(blank + 1);
    }
    int len = 0;
    while (len < rest.size() && ((rest[len] >= '0' && rest[len] <= '9') || rest[len] == '.'))
        ++len;
    return len > 0 ? QString::fromLatin1(rest.left(len)) : QStringLiteral("?");
}

QString ProbeDeviceVersion(SerialPortFactory& ports, Dialogs& dialogs, int n)
{
    const auto port = ports.create();
    LineSettings s = port->lineSettings();
    s.baud = 19200;
    port->setLineSettings(s);
    port->setDtr(false);
    port->setRts(false);
    const QString name = QStringLiteral("COM%1").arg(n);
    if (!port->open(name)) {
        DebugPrint(QStringLiteral("Exception: ") + port->errorString());
        dialogs.messageBox(nullptr, QStringLiteral("Unable to open COM%1").arg(n),
                           QStringLiteral("Error"), mb::Ok | mb::IconError);
        return {};
    }
    port->setDtr(false);
    port->setRts(false);
    port->readAll();
    port->write(QByteArray("\x1b ", 2));
    WaitSeconds(0.5);
    const QByteArray reply = port->readAll();
    port->close();
    return ParseVersionReply(reply);
}

}  // namespace qvn::caldera
