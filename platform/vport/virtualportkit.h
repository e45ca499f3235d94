#pragma once
// The virtual serial port kit: named virtual COM ports that other programs
// open like any serial port, while the program that made them (the port
// splitter) sees their traffic and line settings as events.
//
// The real kit makes each port a pseudo-terminal registered in the host's
// COM name map (PtyPortKit); tests use FakePortKit.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace qvn {

// Events a port's event routine receives (other numbers may come and are
// ignored by the splitter).
namespace kitev {
constexpr int Opened = 0;       // a program opened the port
constexpr int OpenRequest = 2;  // a program asks to open it; value = its process id
constexpr int Closed = 3;       // the program closed it
constexpr int Data = 4;         // the program wrote data (read it with inQueueBytes/read)
constexpr int Dtr = 5;          // value 0 = off, other = on
constexpr int Rts = 6;
constexpr int BaudRate = 7;     // bits per second
constexpr int DataBits = 8;     // 4 to 8
constexpr int Parity = 9;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
constexpr int StopBits = 10;    // 0 one, 1 one and a half, 2 two
}  // namespace kitev

// The kit's error numbers (lastError()).
namespace kiterr {
constexpr quint32 None = 0;
constexpr quint32 NotInitialised = 1;    // the kit's driver is not installed
constexpr quint32 PortExists = 100;      // createPort: the port is already there
constexpr quint32 NameTaken = 101;       // createPort: another device has that name
constexpr quint32 CreateFailed = 102;    // createPort: no pseudo-terminal to be had
constexpr quint32 InvalidName = 103;     // not a "COMn" name
constexpr quint32 AlreadyAttached = 200; // attach: the port has an event routine already
constexpr quint32 PortInUse = 201;       // removePort: removed when its user closes it
constexpr quint32 NoSuchPort = 202;
constexpr quint32 InvalidHandle = 203;
constexpr quint32 HostWriteFailed = 204; // the host store refused the change
}  // namespace kiterr

class VirtualPortKit {
public:
    // (event, value, extra) -> 1 to allow an open request, else 0.
    using EventRoutine = std::function<int(int event, quint32 value, quint32 extra)>;

    virtual ~VirtualPortKit() = default;

    // Where the kit's library lies, and loading it; true when usable.
    virtual QString libraryPath() const = 0;
    virtual bool load() = 0;
    // Starts the kit: false (lastError NotInitialised) when its driver is
    // missing. close() ends it, removing every port it made.
    virtual bool apiInit() = 0;
    virtual QString info() const = 0;
    virtual void apiClose() = 0;

    // Makes the virtual port "COMn" with its device name. False with
    // lastError() set; PortExists when this kit made it already.
    virtual bool createPort(const QString& name, const QString& friendlyName) = 0;
    // Gives the port an event routine; the handle, 0 on failure
    // (AlreadyAttached when it has one).
    virtual quint32 attach(const QString& name, EventRoutine routine, int portNumber) = 0;
    // Bytes the program wrote that wait to be read. While InQueueLimit bytes
    // wait, the kit takes nothing more from the program (its writes wait, as
    // on a serial line with flow control) until they are read.
    static constexpr qint32 InQueueLimit = 64 * 1024;
    virtual qint32 inQueueBytes(quint32 handle) = 0;
    virtual QByteArray read(quint32 handle, qint32 count) = 0;
    // Bytes to the program on the port. While no program holds the port they
    // are dropped, as a serial line hands nothing to a program not there.
    virtual bool write(quint32 handle, const QByteArray& data) = 0;
    // How many opens of the port by programs are outstanding (any program,
    // whatever serial library it uses); 0 for an unknown port.
    virtual int openCount(const QString& name) = 0;
    virtual void detach(quint32 handle) = 0;
    // Removes the port; false with PortInUse when a program holds it (it goes
    // when that program closes it).
    virtual bool removePort(const QString& name) = 0;

    virtual quint32 lastError() const = 0;
    virtual QString errorMessage(quint32 code) const = 0;
};

// The kit's texts for its error numbers; empty for an unknown one.
QString kitErrorText(quint32 code);

}  // namespace qvn
