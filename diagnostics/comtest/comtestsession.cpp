/*
 * Runs the COM test terminal over one owned SerialPort: typed keys become sent bytes, and received
 * bytes become terminal text and log lines. All text goes through AppendTerminal, which writes to
 * the data log before calling the window's display hook. The two queries share QueryReply and the
 * YaesuBusy/IcomBusy flags. A query clears QueryReply, sets its flag, sends and then waits, while
 * ComPortTriggerAvail routes every chunk into QueryReply as long as a flag is set. Log file faults
 * end the log and show their box later, from the event loop.
 */
#include "diagnostics/comtest/comtestsession.h"

#include <QPointer>
#include <QTimer>

#include "common/folders.h"
#include "platform/dialogs.h"
#include "platform/serial/serialport.h"

namespace qvn::caldera {

namespace {

// Half a second for a transceiver's answer.
constexpr double ReplyWaitSeconds = 0.5;

}  // namespace

ComTestSession::ComTestSession(std::unique_ptr<SerialPort> port, Dialogs& dialogs, QObject* parent)
    : QObject(parent), port_(std::move(port)), dialogs_(dialogs)
{
    // dataReceived drives ComPortTriggerAvail, which is where a waiting query's reply is
    // collected.
    connect(port_.get(), &SerialPort::dataReceived, this, &ComTestSession::ComPortTriggerAvail);
    connect(port_.get(), &SerialPort::failed, this, &ComTestSession::portFailed);
}

ComTestSession::~ComTestSession()
{
    log_.End();
    Close();
}

bool ComTestSession::Open(int n, qint32 baud)
{
    LineSettings s = port_->lineSettings();
    // A rate of 0 or less keeps the port's present rate, as when the baud box text is no number.
    if (baud > 0)
        s.baud = baud;
    port_->setLineSettings(s);
    // Low before opening and again after it: RTS may key a radio.
    port_->setDtr(false);
    port_->setRts(false);
    // The port name is built from the number: n = 3 opens "COM3".
    if (!port_->open(QStringLiteral("COM%1").arg(n))) {
        DebugPrint(QStringLiteral("Exception: ") + port_->errorString());
        dialogs_.messageBox(dialogParent, QStringLiteral("Unable to open COM%1").arg(n),
                            QStringLiteral("Error"), mb::Ok | mb::IconError);
        return false;
    }
    port_->setDtr(false);
    port_->setRts(false);
    return true;
}

void ComTestSession::Close()
{
    if (port_->isOpen())
        port_->close();
}

void ComTestSession::SetBaud(qint32 baud)
{
    if (baud <= 0)
        return;
    LineSettings s = port_->lineSettings();
    s.baud = baud;
    port_->setLineSettings(s);
}

void ComTestSession::send(const QByteArray& bytes)
{
    port_->write(bytes);
}

void ComTestSession::waitForReply()
{
    // A counter rather than a flag, so nested waits keep Waiting() true until the outermost one
    // returns.
    ++waiting_;
    WaitSeconds(ReplyWaitSeconds);
    --waiting_;
}

void ComTestSession::AppendTerminal(TermColour colour, const QByteArray& text)
{
    QString error;
    // The log gets the text before the display, and a write fault does not stop the display.
    if (!log_.WriteText(text, &error))
        logFault(error);
    if (display)
        display(colour, text);
}

void ComTestSession::logFault(const QString& error)
{
    // The log ends, the terminal goes on; the box comes after the step that
    // hit the fault, so no received data waits behind it.
    log_.End();
    if (logStopped)
        logStopped();
    // The box is deferred to the event loop, and the guard skips it if the session is gone by
    // then.
    QPointer<ComTestSession> self(this);
    QTimer::singleShot(0, this, [self, error] {
        if (self)
            self->dialogs_.show(self->dialogParent, error, mb::Ok | mb::IconError);
    });
}

void ComTestSession::portFailed(const QString& error)
{
    DebugPrint(QStringLiteral("Exception: ") + error);
    AppendTerminal(TermColour::Red, error.toLatin1() + "\r\n");
}

void ComTestSession::KeyTyped(QChar c)
{
    if (!Hex) {
        // Characters outside Latin-1 cannot be sent as one byte and are dropped.
        if (c.unicode() > 0xFF)
            return;  // no 8-bit character
        const QByteArray byte(1, char(c.unicode()));
        send(byte);
        if (Echo)
            AppendTerminal(TermColour::Lime, byte);
        return;
    }
    const HexEntry::Result r = HexDigits.key(c);
    // An empty echo means the key was no hex digit, so nothing is shown or sent.
    if (r.echo.isEmpty())
        return;
    if (Echo)
        AppendTerminal(TermColour::Lime, r.echo);
    // A byte goes out only on the second digit of a pair.
    if (r.byte)
        send(QByteArray(1, *r.byte));
}

void ComTestSession::ComPortTriggerAvail()
{
    const QByteArray bytes = port_->readAll();
    if (bytes.isEmpty())
        return;
    // While either query waits, data is neither shown nor logged. Each flag drops as soon as its
    // reply is complete, so bytes arriving after that show in the terminal.
    if (YaesuBusy || IcomBusy) {
        QueryReply += bytes;
        if (YaesuBusy && YaesuReplyComplete(QueryReply))
            YaesuBusy = false;
        if (IcomBusy && IcomReplyComplete(QueryReply))
            IcomBusy = false;
        return;
    }
    QByteArray shown;
    for (char b : bytes) {
        shown += ReceivedDisplayText(QByteArray(1, b), Hex);
        ReceivedLine += b;
        // At each line feed the collected ReceivedLine goes to the data log; a fault ends the log
        // but not the display.
        if (b == '\n') {
            QString error;
            if (!log_.LogReceivedLine(ReceivedLine, &error))
                logFault(error);
        }
    }
    AppendTerminal(TermColour::White, shown);
}

void ComTestSession::YaesuQuery(bool checkBusy)
{
    // checkBusy is false for the Icom button's context menu, which starts a query even while one
    // waits.
    if (checkBusy && YaesuBusy)
        return;
    QueryReply.clear();
    YaesuBusy = true;
    send(YaesuRequest());
    AppendTerminal(TermColour::Lime, YaesuSentText());
    waitForReply();
    // Cleared after the wait whether or not a whole reply came.
    YaesuBusy = false;
    if (QueryReply.isEmpty()) {
        AppendTerminal(TermColour::Red, "Timeout\r\n");
        return;
    }
    if (!YaesuFrequencyReply(QueryReply)) {
        AppendTerminal(TermColour::White, UnusableReplyText(QueryReply));
        AppendTerminal(TermColour::Red, BadResponseText());
        return;
    }
    AppendTerminal(TermColour::White, YaesuReplyText(QueryReply));
}

void ComTestSession::IcomQuery()
{
    QueryReply.clear();
    IcomBusy = true;
    const quint8 address = quint8(CivAddress);
    const QByteArray request = IcomRequest(address);
    send(request);
    AppendTerminal(TermColour::Lime, IcomSentText(address));
    waitForReply();
    IcomBusy = false;
    // The echo is removed after the wait, so the checks in IcomClick see only the radio's bytes.
    StripIcomEcho(QueryReply, request);
}

void ComTestSession::IcomClick(bool controlHeld, const QString& baudText)
{
    if (IcomBusy) {
        // With Control held while a query waits, a "Busy" box is shown and the stuck flag is
        // cleared. Without Control the click is ignored.
        if (!controlHeld)
            return;
        dialogs_.show(dialogParent, QStringLiteral("Busy"));
        IcomBusy = false;
        return;
    }
    const auto pick = [this] { return pickCivAddress ? pickCivAddress() : NoCivAddress; };
    // With Control held the picker decides. Cancelling it gives NoCivAddress, so a broadcast
    // follows.
    if (controlHeld)
        CivAddress = pick();
    if (CivAddress == NoCivAddress) {
        // Address 0 broadcasts. A reply FE FE E0 94 ... makes 94 the radio's address, and the
        // addressed query below then runs with it.
        CivAddress = 0;  // broadcast
        IcomQuery();
        if (QueryReply.isEmpty()) {
            AppendTerminal(TermColour::Red, "No response to broadcast\r\n");
            if (baudText != QLatin1String("19200"))
                AppendTerminal(TermColour::Red, "Try 19200 baud\r\n");
            // With no answer the picker offers a manual choice, and cancelling it ends the click.
            CivAddress = pick();
        } else if (const auto address = BroadcastReplyAddress(QueryReply)) {
            CivAddress = *address;
            AppendTerminal(TermColour::Silver, "Radio Address = " + HexByte(*address) + "\r\n");
        } else {
            CivAddress = NoCivAddress;
            AppendTerminal(TermColour::Red, "Bad response to broadcast\r\n");
        }
    }
    if (CivAddress == NoCivAddress)
        return;
    IcomQuery();
    if (QueryReply.isEmpty()) {
        AppendTerminal(TermColour::Red, "Timeout\r\n");
        return;
    }
    // With address 0 (picked as broadcast), any radio's frequency frame is taken.
    const qsizetype frame = IcomFrequencyFrame(QueryReply, quint8(CivAddress));
    if (frame < 0) {
        AppendTerminal(TermColour::White, UnusableReplyText(QueryReply));
        AppendTerminal(TermColour::Red, BadResponseText());
        return;
    }
    AppendTerminal(TermColour::White, IcomReplyText(QueryReply, frame));
}

bool ComTestSession::StartLog(const QString& fileName)
{
    QString error;
    if (log_.Start(fileName, &error))
        return true;
    dialogs_.show(dialogParent, error, mb::Ok | mb::IconError);
    return false;
}

}  // namespace qvn::caldera
