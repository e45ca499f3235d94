/*
 * Runs one splitter frame's ports. PortsCreateAndAttach creates the radio, PTT and, when split,
 * CW/FSK virtual ports with the kit, attaches an event routine to each, and opens the physical
 * interface. It then calls HookPhysicalRx, so interface input is written to the radio port.
 * Radio-port data is pumped out to the interface as room allows. Radio line-setting events are
 * applied to the interface, and the PTT and CW ports drive its DTR and RTS lines. The public
 * Created/Attached flags and handles record what exists, and PortsDetachAndRemove undoes exactly
 * that, waiting for the host's serial device map to drop each port.
 */
#include "diagnostics/splitter/splitengine.h"

#include <QCoreApplication>
#include <QTimer>

#include "diagnostics/splitter/splitlogic.h"
#include "platform/dialogs.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/serialport.h"
#include "platform/vport/virtualportkit.h"
#include "platform/wait.h"

namespace qvn::caldera {

// Shared by every engine and read at each wait, so changing it affects removals already running.
SplitTimings SplitWaits;

namespace {
// The frame's trace routine: its texts reach no one.
void SplitLog(const QString&) {}

// Runs pending Qt events so dialogs and the window stay live between blocking steps and waits.
void processMessages()
{
    QCoreApplication::processEvents();
}
}  // namespace

SplitEngine::SplitEngine(int tag, VirtualPortKit* kit, SerialPortFactory* serial, Dialogs& dialogs,
                         HostStore& host)
    : tag_(tag), kit_(kit), dialogs_(dialogs), host_(host), serial_(serial)
{
    // Without a factory comm_ stays null: CommOpen is false and the last step of
    // PortsCreateAndAttach fails.
    if (serial_)
        comm_ = serial_->create();
}

SplitEngine::~SplitEngine() = default;

bool SplitEngine::CommOpen() const
{
    return comm_ && comm_->isOpen();
}

// True while any part of the split remains, open interface included; the interface-lost handler
// needs this to report anything.
bool SplitEngine::AnyPortActive() const
{
    return CommOpen() || RadioCreated || RadioAttached || PttCreated || PttAttached || CwCreated ||
           CwAttached;
}

// The CW/FSK port counts only when names.split is set.
bool SplitEngine::AllPortsReady() const
{
    return CommOpen() && RadioCreated && RadioAttached && PttCreated && PttAttached &&
           (!names.split || (CwCreated && CwAttached));
}

// Stays silent without a kit, with error code 0 or with an empty message; the message is cut to
// 511 characters.
void SplitEngine::ShowKitError()
{
    if (!kit_)
        return;
    const quint32 code = kit_->lastError();
    if (code == 0)
        return;
    const QString text = kit_->errorMessage(code).left(511);
    if (text.isEmpty())
        return;
    SplitLog(QStringLiteral("FTVSPC ERROR - ") + text);
    dialogs_.messageBox(parent_, text, QStringLiteral("FTVSPCError"), mb::Ok | mb::IconError);
}

bool SplitEngine::createStep(const QString& name, const QString& friendly, bool& created)
{
    // A failed create whose last error is 100 still counts as created, so removal will later try
    // to remove that port.
    if (kit_->createPort(name, friendly) || kit_->lastError() == 100) {
        created = true;
        return true;
    }
    ShowKitError();
    return false;
}

// which picks the routine: 0 radio, 1 PTT, anything else CW/FSK. The kit's port number is 12 +
// which, or 22 + which for tag 2; e.g. tag 1, which 2 gives 14. A zero handle means failure.
bool SplitEngine::attachStep(const QString& name, int which, quint32& handle, bool& attached)
{
    VirtualPortKit::EventRoutine routine;
    switch (which) {
    case 0: routine = [this](int e, quint32 v, quint32 x) { return OnRadioPortEvent(e, v, x); }; break;
    case 1: routine = [this](int e, quint32 v, quint32 x) { return OnPttPortEvent(e, v, x); }; break;
    default: routine = [this](int e, quint32 v, quint32 x) { return OnCwPortEvent(e, v, x); }; break;
    }
    const int portNumber = (tag_ == 2 ? 22 : 12) + which;
    const quint32 h = kit_->attach(name, routine, portNumber);
    if (h != 0) {
        handle = h;
        attached = true;
        return true;
    }
    // A port that has an event routine already is not this frame's: its
    // events would not reach us, so the attach has failed.
    ShowKitError();
    return false;
}

// Order is all creates, then all attaches, then the interface open; after the first failing step
// no later step runs, and PortsDetachAndRemove (asking about ports in use) undoes what the flags
// show. A null kit fails before any step.
void SplitEngine::PortsCreateAndAttach()
{
    bool ok = kit_ != nullptr;
    const auto step = [&](const std::function<bool()>& f) {
        if (ok) {
            ok = f();
            processMessages();
        }
    };
    step([&] { return createStep(names.radio, QStringLiteral("QVN Radio Control"), RadioCreated); });
    step([&] { return createStep(names.ptt, QStringLiteral("QVN PTT Control"), PttCreated); });
    if (names.split)
        step([&] { return createStep(names.dtr, QStringLiteral("QVN CW/FSK Control"), CwCreated); });
    step([&] { return attachStep(names.radio, 0, RadioHandle, RadioAttached); });
    step([&] { return attachStep(names.ptt, 1, PttHandle, PttAttached); });
    if (names.split)
        step([&] { return attachStep(names.dtr, 2, CwHandle, CwAttached); });
    step([&] {
        if (!comm_)
            return false;
        LineSettings s = comm_->lineSettings();
        // The baud is set to 9600 before opening, e.g. names.linkvaro "COM7" opens "COM7".
        s.baud = 9600;
        comm_->setLineSettings(s);
        if (!comm_->open(QStringLiteral("COM") + QString::number(PortNumberOf(names.linkvaro)))) {
            dialogs_.messageBox(parent_, comm_->errorString(), QStringLiteral("COMError"),
                                mb::Ok | mb::IconError);
            return false;
        }
        return true;
    });
    if (!ok)
        PortsDetachAndRemove();
    else
        HookPhysicalRx();
}

void SplitEngine::HookPhysicalRx()
{
    // hooked_ keeps the connections from being made twice when the split is built again, which
    // would forward every chunk twice.
    if (hooked_ || !comm_)
        return;
    hooked_ = true;
    // The connections use comm_ as context, so they end with the serial port object.
    QObject::connect(comm_.get(), &SerialPort::dataReceived, comm_.get(), [this] { OnPhysicalRx(); });
    QObject::connect(comm_.get(), &SerialPort::bytesWritten, comm_.get(), [this] { PumpRadioToInterface(); });
    // The port is closed when this comes; the split is undone from the event
    // loop, not inside the serial port's own handler.
    QObject::connect(comm_.get(), &SerialPort::failed, comm_.get(), [this](const QString& e) {
        QTimer::singleShot(0, comm_.get(), [this, e] {
            // Checked when the timer fires, not when the error came: if the split was already
            // undone, nothing is reported.
            if (onInterfaceLost && !CommOpen() && AnyPortActive())
                onInterfaceLost(e);
        });
    });
}

void SplitEngine::OnPhysicalRx()
{
    const QByteArray data = comm_->readAll();
    // Input is dropped while the radio port is not attached.
    if (!data.isEmpty() && kit_ && RadioAttached)
        kit_->write(RadioHandle, data);
}

// Each round reads at most the smaller of the queued bytes and the write room; e.g. 300 queued and
// 128 room writes 128 and loops, and with no room left it returns until bytesWritten calls it
// again.
void SplitEngine::PumpRadioToInterface()
{
    if (!kit_ || !RadioAttached)
        return;
    for (;;) {
        const qint32 n = kit_->inQueueBytes(RadioHandle);
        if (n < 1)
            return;
        if (!CommOpen()) {
            kit_->read(RadioHandle, n);  // no interface: nowhere to go
            return;
        }
        const qint64 room = comm_->writeRoom();
        if (room <= 0)
            return;  // goes on when the interface's queue drains
        const QByteArray data = kit_->read(RadioHandle, qint32(qMin<qint64>(n, room)));
        // A failed write closes the port and reports it (failed()).
        if (data.isEmpty() || !comm_->write(data))
            return;
    }
}

int SplitEngine::askOpen(quint32 pid)
{
    const int answer = dialogs_.messageBox(
        parent_,
        QStringLiteral("Application with PID ") + QString::number(pid) +
            QStringLiteral(" ) tried open control port, allow?"),
        QStringLiteral("Question"), mb::YesNo | mb::IconQuestion);
    // The answer goes back to the kit as the event's result: 1 allows the open, 0 refuses it.
    return answer == id::Yes ? 1 : 0;
}

// The PTT and CW/FSK ports carry no data path; their input is read out and dropped so the kit is
// not left holding it.
void SplitEngine::readAndDiscard(quint32 handle)
{
    const qint32 n = kit_->inQueueBytes(handle);
    if (n >= 1)
        kit_->read(handle, n);
}

void SplitEngine::comError(const QString& text, unsigned icon)
{
    dialogs_.messageBox(parent_, text, QStringLiteral("COMError"), mb::Ok | icon);
}

// Events 7–10 set baud, data bits, parity and stop bits. An out-of-range value returns false
// before the port is touched, e.g. data bits 9. Other events write the settings back unchanged.
bool SplitEngine::setLine(int event, quint32 value)
{
    if (!comm_)
        return false;
    LineSettings s = comm_->lineSettings();
    switch (event) {
    case 7:
        if (value == 0 || value > 0x7fffffff)
            return false;
        s.baud = qint32(value);
        break;
    case 8:
        if (value < 4 || value > 8)
            return false;
        s.dataBits = int(value);
        break;
    case 9:
        if (value > 4)
            return false;
        s.parity = Parity(value);
        break;
    case 10:
        if (value > 2)
            return false;
        s.stopBits = StopBits(value);
        break;
    }
    return comm_->setLineSettings(s);
}

int SplitEngine::OnRadioPortEvent(int event, quint32 value, quint32)
{
    switch (event) {
    case 0: SplitLog(QStringLiteral("Radio port opened.")); return 0;
    case 3: SplitLog(QStringLiteral("Radio port closed.")); return 0;
    // value is the PID of the program asking to open the port.
    case 2: return askOpen(value);
    // Data from a program is moved on to the interface.
    case 4: PumpRadioToInterface(); return 0;
    case 7:
        if (!setLine(event, value))
            comError(QStringLiteral("Error setting Linkvaro baud rate."), 0);
        return 0;
    case 8:
        if (!setLine(event, value))
            comError(QStringLiteral("Error setting Linkvaro data bits."), 0);
        return 0;
    case 9:
        if (!setLine(event, value))
            comError(QStringLiteral("Error Setting Linkvaro parity"), 0);
        return 0;
    case 10:
        if (!setLine(event, value))
            comError(QStringLiteral("Error setting Linkvaro stop bits."), 0);
        return 0;
    default: return 0;
    }
}

int SplitEngine::OnPttPortEvent(int event, quint32 value, quint32)
{
    switch (event) {
    case 0: SplitLog(QStringLiteral("PTT port opened.")); return 0;
    case 3: SplitLog(QStringLiteral("PTT port closed.")); return 0;
    case 2: return askOpen(value);
    case 4: readAndDiscard(PttHandle); return 0;
    case 5:
        // With a split the CW/FSK port owns DTR, so the PTT port's DTR changes are ignored.
        if (!names.split && comm_)
            comm_->setDtr(value != 0);
        return 0;
    case 6:
        if (comm_)
            comm_->setRts(value != 0);
        return 0;
    default: return 0;
    }
}

int SplitEngine::OnCwPortEvent(int event, quint32 value, quint32)
{
    switch (event) {
    case 0: SplitLog(QStringLiteral("CW/FSK port opened.")); return 0;
    case 3: SplitLog(QStringLiteral("CW/FSK port closed.")); return 0;
    case 2: return askOpen(value);
    case 4: readAndDiscard(CwHandle); return 0;
    case 5:
        if (comm_)
            comm_->setDtr(value != 0);
        return 0;
    default: return 0;
    }
}

// Returns true, with empty text, when no port is open; otherwise text names the busy ports. A port
// is checked only when its flag is set and its name is not empty.
bool SplitEngine::PortsInUseProbe(QString& text)
{
    // The kit counts every open of its ports, by any program and whatever
    // serial library it uses.
    QStringList busy;
    const auto tryPort = [&](bool flag, const QString& name) {
        if (flag && !name.isEmpty() && kit_ &&
            kit_->openCount(QStringLiteral("COM") + QString::number(PortNumberOf(name))) > 0)
            busy << name;
    };
    tryPort(RadioCreated, names.radio);
    tryPort(PttAttached, names.ptt);
    tryPort(CwAttached, names.dtr);
    text = busy.isEmpty() ? QString() : PortsInUseText(busy);
    return busy.isEmpty();
}

// Always waits the full time, 50 × 20 ms = about 1 s by default, with no early exit.
void SplitEngine::WaitDetach()
{
    for (int i = 0; i < SplitWaits.detachSteps; ++i) {
        processMessages();
        waitFor(SplitWaits.detachStepMs);
    }
}

// Polls the host's serial device map up to 30 × 100 ms = 3 s by default, returning true as soon as
// the name is gone.
bool SplitEngine::WaitPortGone(const QString& name)
{
    for (int i = 0; i < SplitWaits.goneSteps; ++i) {
        processMessages();
        if (!COMActive(host_, name)) {
            SplitLog(name + QStringLiteral(" detached."));
            return true;
        }
        waitFor(SplitWaits.goneStepMs);
    }
    SplitLog(name + QStringLiteral(" NOT detached!"));
    return false;
}

bool SplitEngine::COMsActive(const QString& a, const QString& b, const QString& c) const
{
    const QStringList active = SerialCommNames(host_);
    // The third name counts only when split.
    return active.contains(a, Qt::CaseInsensitive) || active.contains(b, Qt::CaseInsensitive) ||
           (names.split && active.contains(c, Qt::CaseInsensitive));
}

// Not created means nothing to remove, so true. The flag is cleared first and set back only after
// a final failure.
bool SplitEngine::RemovePortChecked(bool& created, const QString& name)
{
    if (!created)
        return true;
    created = false;
    const auto deferred = [&] {
        dialogs_.messageBox(parent_,
                            name + QStringLiteral(" will be deleted after the application which is using it is closed."),
                            QStringLiteral("FTVSPCError"), mb::Ok | mb::IconInformation);
        return true;
    };
    // Up to two attempts. A removal returns true once the port leaves the device map, or after the
    // wait times out. Error 201 only tells the user that the port will go later and returns true.
    // A failed call still returns true if the port has vanished.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (kit_->removePort(name)) {
            WaitPortGone(name);
            return true;
        }
        if (kit_->lastError() == 201)
            return deferred();
        if (WaitPortGone(name))
            return true;
    }
    ShowKitError();
    created = true;
    return false;
}

void SplitEngine::PortsDetachAndRemove(bool askInUse)
{
    QString text;
    // Retry probes again, Abort leaves the split untouched, Ignore goes on with ports still open.
    while (askInUse && !PortsInUseProbe(text)) {
        const int answer = dialogs_.messageBox(
            parent_,
            text + QStringLiteral(" It is recommended to close the software using these ports before deleting them."),
            QStringLiteral("Ports In Use!"), mb::AbortRetryIgnore | mb::IconWarning);
        if (answer == id::Abort)
            return;
        if (answer == id::Ignore)
            break;
    }
    bool r = true, p = true, c = true;
    if (kit_) {
        if (RadioAttached) {
            kit_->detach(RadioHandle);
            RadioAttached = false;
            WaitDetach();
        }
        // Each port is detached before its removal. A failed removal skips the later removals,
        // since p and c need the one before them, but every attached port is still detached.
        r = RemovePortChecked(RadioCreated, names.radio);
        if (PttAttached) {
            kit_->detach(PttHandle);
            PttAttached = false;
            WaitDetach();
        }
        p = r && RemovePortChecked(PttCreated, names.ptt);
        if (CwAttached) {
            kit_->detach(CwHandle);
            CwAttached = false;
            WaitDetach();
        }
        c = p && RemovePortChecked(CwCreated, names.dtr);
    }
    if (CommOpen())
        comm_->close();
    // Waits up to 15 × 200 ms = 3 s by default, stopping early once none of the names is in the
    // device map.
    for (int i = 0; i < SplitWaits.endSteps; ++i) {
        processMessages();
        waitFor(SplitWaits.endStepMs);
        if (!COMsActive(names.ptt, names.radio, names.dtr))
            break;
    }
    if (!c) {
        const int answer = dialogs_.messageBox(
            parent_, QStringLiteral("Errors occurred during port deletion. Ignore errors and cancel connection?"),
            QStringLiteral("Error"), mb::YesNo | mb::IconError);
        // Yes clears the created flags even though ports may still exist, so AnyPortActive and
        // later removals no longer see them.
        if (answer == id::Yes)
            RadioCreated = PttCreated = CwCreated = false;
    }
}

}  // namespace qvn::caldera
