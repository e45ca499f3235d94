/*
 * Runs one request at a time over the serial port. SendBtCommand or SendBtRawLine clears the reply
 * state, checks and writes the line, then repeats waitStep in StepMs slices until reply handling
 * clears replyWait_ or inquiry_, or the limit passes. BtRxChar, connected in setPort, gathers the
 * port's characters into lines and gives each to HandleBtReplyLine, which records the value after
 * '=' and, during an inquiry, emits each device until the end word arrives. busy_ is held by a
 * guard for the whole send and wait, so a command asked for meanwhile returns false without
 * sending anything.
 */
#include "diagnostics/bluetooth/btchannel.h"

#include "diagnostics/bluetooth/btprotocol.h"
#include "platform/serial/serialport.h"
#include "platform/wait.h"

namespace qvn::caldera {

namespace {

// Appended to every time-out message, after the name of what was sent.
const QString kTimeoutTail =
    QStringLiteral("\r\nMake sure you are connected to the correct port.");

// Sets a flag for the lifetime of the guard and restores it after.
class FlagGuard {
public:
    // Sets true at once and false in the destructor, so each return path of a command, early ones
    // included, clears the busy state; copying is deleted so the false is set only once.
    explicit FlagGuard(std::function<void(bool)> set) : set_(std::move(set)) { set_(true); }
    ~FlagGuard() { set_(false); }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    std::function<void(bool)> set_;
};

}  // namespace

BtChannel::BtChannel(QObject* parent) : QObject(parent)
{
    // The default step processes events through the platform wait; only the ms and done arguments
    // are passed on.
    waitStep = [](int ms, const std::function<bool()>& done) { waitFor(ms, done); };
}

void BtChannel::setPort(SerialPort* port)
{
    // Drops the previous port's connection first, so a replaced port no longer feeds BtRxChar.
    QObject::disconnect(dataConn_);
    port_ = port;
    if (port_)
        dataConn_ = connect(port_, &SerialPort::dataReceived, this, &BtChannel::BtRxChar);
}

void BtChannel::setBusy(bool on)
{
    // busyChanged is raised only on a real change, so listeners see each start and end once.
    if (busy_ == on)
        return;
    busy_ = on;
    emit busyChanged(on);
}

void BtChannel::trace(const QString& line)
{
    emit traced(masked(line));
}

QString BtChannel::masked(const QString& text) const
{
    if (secret_.isEmpty())
        return text;
    QString t = text;
    // Every occurrence is replaced: with secret "1234", "SET BT AUTH * 1234" is traced as "SET BT
    // AUTH * [PIN, 4 characters]".
    return t.replace(secret_, QStringLiteral("[PIN, %1 characters]").arg(secret_.size()));
}

bool BtChannel::write(const QString& line)
{
    if (!port_ || !port_->isOpen())
        return false;
    // Latin-1 bytes and one '\n' terminator; false without an open port.
    return port_->write(line.toLatin1() + '\n');
}

bool BtChannel::SendBtCommand(int index, bool isSet, int scriptLine, const QString& value,
                              const QString& secret)
{
    // Refused before any state changes, so a running command keeps its buffer, reply and secret.
    if (busy_ || index < 0 || index >= BtCommandCount)
        return false;
    FlagGuard busy([this](bool on) { setBusy(on); });
    lineBuffer_.clear();
    replyValue_.clear();
    // Kept after the command ends, so a late echo is still hidden by BtRxChar.
    secret_ = secret;

    const QString description = BtDescription(index, isSet, scriptLine, value);
    const QString request = BuildBtRequest(index, isSet, value);
    if (!send(request, description))
        return false;

    // The inquiry row waits for the end of the inquiry; every other row waits for one reply line.
    if (!awaitReply(index == btcmd::Inquiry, description))
        return false;

    // For a set, the reply's value must echo the sent value, ignoring case: sending "9600" to the
    // baud row expects "AT*BAUDR=9600". A get succeeds with whatever replyValue_ holds.
    if (index != btcmd::Inquiry && isSet &&
        QString::compare(value, replyValue_, Qt::CaseInsensitive) != 0) {
        trace(QStringLiteral("Error: Unexpected Response"));
        trace(QStringLiteral("Expected: ") + request);
        trace(QStringLiteral("Received: ") + replyValue_);
        ReportBtFailure(QStringLiteral("Command Failed!"),
                        QStringLiteral("Unexpected response from ") + description);
        return false;
    }
    return true;
}

bool BtChannel::SendBtRawLine(const QString& line)
{
    if (busy_)
        return false;
    FlagGuard busy([this](bool on) { setBusy(on); });
    lineBuffer_.clear();
    replyValue_.clear();
    secret_.clear();

    // The quoted line names the command in failure messages.
    const QString quoted = QLatin1Char('"') + line + QLatin1Char('"');
    if (!send(line, quoted))
        return false;
    // Any occurrence of the inquiry word makes this an inquiry wait; the secret was cleared, so
    // this line and its replies are traced in full.
    return awaitReply(line.contains(QLatin1String(BtCommands[btcmd::Inquiry].word)), quoted);
}

bool BtChannel::send(const QString& line, const QString& sent)
{
    // Checked before tracing and writing, so a refused line never reaches the port.
    if (!BtLineIsSendable(line)) {
        trace(QStringLiteral("Error: Control Character"));
        ReportBtFailure(QStringLiteral("Command Failed!"),
                        QStringLiteral("Not sent: ") + sent +
                            QStringLiteral(" holds a line break or another control character."));
        return false;
    }
    trace(QStringLiteral("TX:\t") + line + QLatin1Char('\n'));
    if (!write(line)) {
        trace(QStringLiteral("Error: COM Error"));
        ReportBtFailure(QStringLiteral("COM Error!"), QStringLiteral("Failed to send ") + sent);
        return false;
    }
    return true;
}

bool BtChannel::awaitReply(bool inquiry, const QString& sent)
{
    bool ok;
    if (inquiry) {
        inquiry_ = true;
        // Raised before the wait so listeners empty their device list before the first
        // deviceFound.
        emit inquiryStarted();
        ok = WaitBtInquiry();
    } else {
        replyWait_ = true;
        ok = WaitBtReply(ReplyLimitMs);
    }
    if (!ok) {
        trace(QStringLiteral("Error: Timeout"));
        ReportBtFailure(QStringLiteral("Command Failed!"),
                        QStringLiteral("Timed out waiting for response(s) from ") + sent + kTimeoutTail);
    }
    return ok;
}

bool BtChannel::WaitBtReply(int limitMs)
{
    int elapsed = 0;
    bool failed = false;
    while (replyWait_) {
        // A step returns early once HandleBtReplyLine clears the flag during event processing;
        // elapsed counts whole steps, so 10000 ms is at most 200 steps.
        waitStep(StepMs, [this] { return !replyWait_; });
        elapsed += StepMs;
        if (elapsed >= limitMs) {
            // A reply handled in this last step still counts as too late.
            replyWait_ = false;
            failed = true;
        }
    }
    return !failed;
}

bool BtChannel::WaitBtInquiry()
{
    int elapsed = 0;
    int counter = 0;
    bool failed = false;
    while (inquiry_) {
        waitStep(StepMs, [this] { return !inquiry_; });
        elapsed += StepMs;
        // Every fifth step adds one, so the 25000 ms limit reaches exactly 100, the top of the
        // progress range.
        if (elapsed % 250 == 0)
            emit inquiryProgress(++counter);
        if (elapsed >= InquiryLimitMs) {
            inquiry_ = false;
            failed = true;
        }
    }
    return !failed;
}

void BtChannel::BtRxChar()
{
    if (!port_)
        return;
    const QString text = QString::fromLatin1(port_->readAll());
    if (text.isEmpty())
        return;
    // After a command that carried a secret, the raw text is traced by its
    // length only: a chunk may hold part of the secret, also when its echo
    // comes late, after the wait gave up.
    if (!secret_.isEmpty())
        emit traced(QStringLiteral("RX:\t[%1 characters]").arg(text.size()));
    else
        trace(QStringLiteral("RX:\t") + text);
    // Data arriving while nothing waits is traced but not assembled into lines.
    if (!replyWait_ && !inquiry_)
        return;
    for (QChar c : text) {
        // '\n' ends a line and '\r' is dropped: "AT*DNAME=X\r\n" becomes the line "AT*DNAME=X".
        if (c == QLatin1Char('\n')) {
            // The interface may break its device reply after "AT": the
            // address on the next line continues it.
            if (lineBuffer_ == QLatin1String("AT*DVICE=AT")) {
                // The trailing "AT" is dropped: "AT*DVICE=AT" then "12:34:56:78:9A:BC" give one
                // line "AT*DVICE=12:34:56:78:9A:BC".
                lineBuffer_ = QStringLiteral("AT*DVICE=");
                continue;
            }
            const QString line = lineBuffer_;
            lineBuffer_.clear();
            HandleBtReplyLine(line);
        } else if (c != QLatin1Char('\r')) {
            lineBuffer_ += c;
        }
    }
}

void BtChannel::HandleBtReplyLine(const QString& line)
{
    // Any line ends a reply wait, also during an inquiry; the value is the text after the first
    // '='.
    replyWait_ = false;
    replyValue_ = BtReplyValue(line);
    trace(QStringLiteral("MSG:\t") + line);
    if (inquiry_) {
        // A line equal to the table's inquiry-end word, in any case, ends the inquiry; other lines
        // with a non-blank value are reported as found devices.
        if (QString::compare(line, QLatin1String(BtCommands[btcmd::InquiryEnd].word),
                             Qt::CaseInsensitive) == 0)
            inquiry_ = false;
        else if (!replyValue_.trimmed().isEmpty())
            emit deviceFound(replyValue_);
    }
}

}  // namespace qvn::caldera
