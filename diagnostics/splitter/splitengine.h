#pragma once
// One splitter frame's ports: makes the virtual ports with the kit, joins
// them to the physical port, forwards data and line changes while the split
// exists, and removes the ports again once no program uses them.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace qvn {
class Dialogs;
class HostStore;
class SerialPort;
class SerialPortFactory;
class VirtualPortKit;
}

namespace qvn::caldera {

// The frame's choices.
struct SplitNames {
    QString linkvaro, radio, ptt, dtr;
    bool split = false;  // "Split CW/FSK"
};

// The waits of a removal: steps and their length (tests shorten them).
struct SplitTimings {
    int detachSteps = 50, detachStepMs = 20;
    int goneSteps = 30, goneStepMs = 100;
    int endSteps = 15, endStepMs = 200;
};
extern SplitTimings SplitWaits;

class SplitEngine {
public:
    // tag 1 or 2 chooses the port numbers given to the kit (12/13/14, 22/23/24).
    SplitEngine(int tag, VirtualPortKit* kit, SerialPortFactory* serial, Dialogs& dialogs,
                HostStore& host);
    ~SplitEngine();

    void setParent(QWidget* w) { parent_ = w; }
    SplitNames names;

    quint32 RadioHandle = 0, PttHandle = 0, CwHandle = 0;
    bool RadioCreated = false, RadioAttached = false;
    bool PttCreated = false, PttAttached = false;
    bool CwCreated = false, CwAttached = false;
    SerialPort* Comm() const { return comm_.get(); }

    bool CommOpen() const;
    bool AnyPortActive() const;
    bool AllPortsReady() const;

    void PortsCreateAndAttach();
    // Removes the split; askInUse false skips the "Ports In Use!" question
    // (the interface is gone: the ports go, or wait for their programs).
    void PortsDetachAndRemove(bool askInUse = true);

    // The interface port failed (unplugged) while the split existed; called
    // from the event loop, after the port has closed. The frame undoes the
    // split with PortsDetachAndRemove(false).
    std::function<void(const QString& error)> onInterfaceLost;

    int OnRadioPortEvent(int event, quint32 value, quint32 third);
    int OnPttPortEvent(int event, quint32 value, quint32 third);
    int OnCwPortEvent(int event, quint32 value, quint32 third);
    void OnPhysicalRx();
    void HookPhysicalRx();
    // Moves what a program wrote to the radio port on to the interface, as
    // far as the interface's output queue has room; the rest waits in the
    // kit (which then stops taking from the program) until the queue drains.
    void PumpRadioToInterface();

    void ShowKitError();
    bool PortsInUseProbe(QString& text);
    bool RemovePortChecked(bool& created, const QString& name);
    void WaitDetach();
    bool WaitPortGone(const QString& name);
    bool COMsActive(const QString& a, const QString& b, const QString& c) const;

private:
    bool createStep(const QString& name, const QString& friendly, bool& created);
    bool attachStep(const QString& name, int which, quint32& handle, bool& attached);
    int askOpen(quint32 pid);
    void readAndDiscard(quint32 handle);
    bool setLine(int event, quint32 value);
    void comError(const QString& text, unsigned icon);

    int tag_;
    VirtualPortKit* kit_;
    Dialogs& dialogs_;
    HostStore& host_;
    QWidget* parent_ = nullptr;
    std::unique_ptr<SerialPort> comm_;
    SerialPortFactory* serial_;
    bool hooked_ = false;
};

}  // namespace qvn::caldera
