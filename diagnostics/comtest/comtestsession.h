#pragma once
// The COM port test terminal without its window: the port, what is typed
// and received, the transceiver frequency queries and the data log. The
// window (ComTestWindow) shows what this object hands to its display hook and
// passes its controls' states and clicks in.

#include <QObject>
#include <functional>
#include <memory>

#include "diagnostics/comtest/comdatalog.h"
#include "diagnostics/comtest/comtestlogic.h"

class QWidget;

namespace qvn {
class Dialogs;
class SerialPort;
}  // namespace qvn

namespace qvn::caldera {

// Terminal colours: what is sent or echoed, received data and query
// results, errors and time-outs, the radio address found.
enum class TermColour { Lime, White, Red, Silver };

class ComTestSession : public QObject {
    Q_OBJECT
public:
    ComTestSession(std::unique_ptr<SerialPort> port, Dialogs& dialogs, QObject* parent = nullptr);
    ~ComTestSession() override;

    // The window's side.
    std::function<void(TermColour, const QByteArray&)> display;  // show text in the terminal
    std::function<int()> pickCivAddress;  // the CI-V address picker (NoCivAddress when cancelled)
    std::function<void()> logStopped;     // the log ended on a file fault
    QWidget* dialogParent = nullptr;

    // The "Echo" and "Hex" boxes.
    bool Echo = false;
    bool Hex = false;

    SerialPort& port() { return *port_; }
    ComDataLog& log() { return log_; }

    // Opens COMn at the baud rate with DTR and RTS low before and after
    // opening. On failure: the trace line "Exception: <reason>" and the box
    // "Unable to open COMn"; false.
    bool Open(int n, qint32 baud);
    void Close();
    // A baud rate from the baud box (0 or less is no rate and is left alone).
    void SetBaud(qint32 baud);

    // Shows text in the terminal; a text log gets it first.
    void AppendTerminal(TermColour colour, const QByteArray& text);

    // A typed character: sent as one byte, or in hex mode collected into
    // pairs of hex digits; echoed in lime when "Echo" is on.
    void KeyTyped(QChar c);

    // Received bytes: into the reply of a waiting query, else shown (as hex
    // digits when "Hex" is on) and fed line by line to the data log.
    void ComPortTriggerAvail();

    // Yaesu frequency query; with checkBusy it does nothing while one waits.
    void YaesuQuery(bool checkBusy);
    // The "Icom" click: broadcast for the radio's address when none is known,
    // then an addressed frequency query. controlHeld: a Control key is down
    // (a stuck query is cleared; the address picker is shown). baudText: the
    // baud box, for the hint at another rate.
    void IcomClick(bool controlHeld, const QString& baudText);
    // One CI-V frequency request to CivAddress, reply in QueryReply without
    // the bus echo.
    void IcomQuery();

    // Starts the log at fileName (see ComDataLog::Start); on failure the
    // box with the reason and false.
    bool StartLog(const QString& fileName);
    void EndLog() { log_.End(); }

    // A query is waiting for its reply (the window stays open meanwhile).
    bool Waiting() const { return waiting_ > 0; }

    // The unit's state.
    int CivAddress = NoCivAddress;
    QByteArray QueryReply;
    bool YaesuBusy = false;
    bool IcomBusy = false;
    QByteArray ReceivedLine;
    HexEntry HexDigits;

private:
    void send(const QByteArray& bytes);
    void waitForReply();
    void logFault(const QString& error);
    void portFailed(const QString& error);

    std::unique_ptr<SerialPort> port_;
    Dialogs& dialogs_;
    ComDataLog log_;
    int waiting_ = 0;
};

}  // namespace qvn::caldera
