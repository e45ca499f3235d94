/*
 * Splits the bytes the program writes to the pseudo-terminal into module frames and "$" command
 * lines. Frames go to the attached module, and its answer is written straight back. Command lines
 * go to the unit model, and its reply passes through reply(), which holds it, delays it or sends
 * it. Plugging the unit in again drops any half-received input and any held replies.
 */
#include "testing/vantorsim/vantorsim.h"

#include "common/qvnconstants.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "testing/modulesim/moduledevice.h"

#include <QTimer>
#include <utility>

namespace qvn::sim {

VantorSim::VantorSim(HostStore& host, int comNumber, QObject* parent)
    : PtyDeviceSim(host, comNumber, parent)
{
}

VantorSim::~VantorSim() = default;

QString VantorSim::instanceId()
{
    // Each id is padded to four hex digits, and toUpper() then makes the hex letters upper-case;
    // the rest of the id is already upper-case.
    return QStringLiteral("USB\\VID_%1&PID_%2&MI_01\\7&2F3A51C&0&0001")
        .arg(QVN_VENDOR_ID, 4, 16, QLatin1Char('0'))
        .arg(QVN_PID_VANTOR, 4, 16, QLatin1Char('0'))
        .toUpper();
}

void VantorSim::onPlugged()
{
    pending_.clear();
    held_.clear();
}

void VantorSim::releaseReplies()
{
    holdReplies = false;
    // std::exchange empties held_ as it hands the held lines over, so they go out in one write and
    // are not sent again.
    if (!held_.isEmpty())
        sendRaw(std::exchange(held_, QByteArray()));
}

void VantorSim::reply(const QByteArray& line)
{
    if (holdReplies)
        held_.append(line);
    else if (replyDelayMs > 0)
        QTimer::singleShot(replyDelayMs, this, [this, line] {
            // A delayed reply is dropped if the unit was unplugged while its timer ran.
            if (plugged())
                sendRaw(line);
        });
    else
        sendRaw(line);
}

void VantorSim::received(const QByteArray& bytes)
{
    pending_.append(bytes);
    for (;;) {
        // The unit tells module frames from command lines by their first
        // byte: a 0x04 before the next carriage return starts a frame.
        const qsizetype frame = pending_.indexOf('\x04');
        const qsizetype cr = pending_.indexOf('\r');
        if (frame >= 0 && (cr < 0 || frame < cr)) {
            // Example: with pending_ "\x04\x03ab", the length byte is 3, so total is 4 bytes
            // counted from the 0x04; with fewer bytes present, the loop waits for the next read.
            if (pending_.size() < frame + 2)
                break;
            const qsizetype total = quint8(pending_.at(frame + 1)) + 1;
            if (pending_.size() < frame + total)
                break;
            const QByteArray bytes = pending_.mid(frame, total);
            // Any bytes before the frame are discarded together with it.
            pending_.remove(0, frame + total);
            if (module_)
                sendRaw(module_->receive(bytes));
            continue;
        }
        if (cr < 0)
            break;
        QByteArray line = pending_.left(cr);
        pending_.remove(0, cr + 1);
        // Anything before the '$' is dropped, and a line with no '$' gets no reply and no signal.
        const qsizetype dollar = line.indexOf('$');
        if (dollar < 0)
            continue;
        line.remove(0, dollar);
        reply(unit.handle(line));
        emit commandHandled(line);
    }
    // Bounds the buffer when the input never completes a frame or a line.
    if (pending_.size() > 4096)
        pending_.clear();
}

}  // namespace qvn::sim
