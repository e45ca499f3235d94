#pragma once
// The command channel to the Linkvaro Airo: one request line at a time over
// the interface's serial port, the wait for its reply line (or for the end
// of a device inquiry), the echo check of a set, the failure messages and
// the trace lines of the Bluetooth debug log.
//
// Everything runs on the GUI thread: the waits process events, and the
// port's data event assembles reply lines while they do. A second command
// asked for while one waits is refused (nothing is sent).
//
// The channel knows nothing of the window that uses it: the trace lines,
// failures and inquiry results go out through its signals, each as it
// happens, while the command runs.

#include <QObject>
#include <QString>
#include <functional>

namespace qvn {
class SerialPort;
}

namespace qvn::caldera {

class BtChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int ReplyLimitMs = 10000;
    static constexpr int InquiryLimitMs = 25000;
    static constexpr int StepMs = 50;

    explicit BtChannel(QObject* parent = nullptr);

    // The port the channel talks through (owned by the window); its data
    // event runs BtRxChar. Null detaches.
    void setPort(SerialPort* port);
    SerialPort* port() const { return port_; }

    // Sends one command of the table and waits for its reply. For a set
    // (any row but the inquiry) the reply must echo the value. secret, when
    // given, is a part of the value that no trace line shows (its length
    // is traced in its place).
    bool SendBtCommand(int index, bool isSet, int scriptLine, const QString& value,
                       const QString& secret = QString());
    // Sends a free line and waits for one reply line, or for the end of
    // an inquiry when the line holds "AT*INQRY"; no echo check.
    bool SendBtRawLine(const QString& line);

    // The port's data event.
    void BtRxChar();
    void HandleBtReplyLine(const QString& line);
    bool WaitBtReply(int limitMs);
    bool WaitBtInquiry();

    QString replyValue() const { return replyValue_; }
    bool replyWaiting() const { return replyWait_; }
    bool inquiring() const { return inquiry_; }
    // A command is being sent or waits for its answer.
    bool busy() const { return busy_; }

    // Tells the user of a failure (of a command, or of what the caller was
    // to send through the channel): raises failed().
    void ReportBtFailure(const QString& title, const QString& instruction)
    {
        emit failed(title, instruction);
    }

    // One step of the waits: process events for up to ms milliseconds,
    // returning early once done() holds. Tests replace it to run the steps
    // without the clock.
    std::function<void(int ms, const std::function<bool()>& done)> waitStep;

signals:
    void busyChanged(bool busy);
    // One line of the Bluetooth debug log.
    void traced(const QString& line);
    // A failure to show the user: the caption and text of an error box.
    void failed(const QString& title, const QString& instruction);
    // An inquiry starts: the devices found before are no longer listed.
    void inquiryStarted();
    // A device that answered the inquiry.
    void deviceFound(const QString& item);
    // The inquiry's progress while it waits (1 to 100).
    void inquiryProgress(int position);

private:
    // Waits for the reply to what was sent (an inquiry: for its devices until
    // it ends); a time-out is traced and shown, naming what was sent.
    bool awaitReply(bool inquiry, const QString& sent);
    // Traces and writes one line; a line that holds a control character is
    // refused before anything is sent. A refusal or a failed write is traced
    // and shown, naming what was to be sent.
    bool send(const QString& line, const QString& sent);
    bool write(const QString& line);
    void trace(const QString& line);
    QString masked(const QString& text) const;
    void setBusy(bool on);

    SerialPort* port_ = nullptr;
    QMetaObject::Connection dataConn_;
    QString lineBuffer_;
    QString replyValue_;
    bool replyWait_ = false;
    bool inquiry_ = false;
    bool busy_ = false;
    // The secret of the command running or last run; it is never traced.
    QString secret_;
    bool secretPending_ = false;  // its reply has not been handled yet
};

}  // namespace qvn::caldera
