/*
 * Simulates the unit's command handling on bytes alone. feed cuts incoming bytes into lines at
 * each LF and passes each line to handle, which builds the reply from values and the test knobs.
 * The constructor sets the values a get answers before any set.
 */
#include "testing/btsim/airounit.h"

namespace qvn::sim {

AiroUnit::AiroUnit()
{
    values = {
        {"AT*VERSN", "1.1"},   {"AT*LABEL", "Linkvaro Airo"}, {"AT*MGANH", "13"},
        {"AT*AGANH", "14"},    {"AT*MGANP", "13"},            {"AT*AGANP", "14"},
        {"AT*BAUDR", "9600"},  {"AT*PARTY", "0"},             {"AT*SBITS", "2"},
        {"AT*DVICE", "00:00:00:00:00:00"}, {"AT*DNAME", ""},  {"AT*DISC", "0"},
        {"AT*COMMO", "0"},
    };
}

QByteArray AiroUnit::feed(const QByteArray& bytes)
{
    pending_.append(bytes);
    QByteArray out;
    qsizetype lf;
    while ((lf = pending_.indexOf('\n')) >= 0) {
        QByteArray line = pending_.left(lf);
        pending_.remove(0, lf + 1);
        out += handle(line);
    }
    // A partial line that grows past 4096 bytes without an LF is dropped whole.
    if (pending_.size() > 4096)
        pending_.clear();
    return out;
}

QByteArray AiroUnit::handle(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    received.append(line);
    // The line is logged even while the unit is set to stay silent.
    if (!answer)
        return {};

    if (line == "AT*INQRY?") {
        QByteArray out;
        for (const QByteArray& d : inquiryDevices)
            out += "AT*INQPR=" + d + lineEnd;
        if (endInquiry)
            out += "AT*INQCT" + lineEnd;
        return out;
    }
    const qsizetype eq = line.indexOf('=');
    // The set form is tested before the get form, so a line holding both '=' and '?' counts as a
    // set. A line that starts with '=' falls through to the get test.
    if (eq > 0) {
        const QByteArray word = line.left(eq);
        QByteArray value = line.mid(eq + 1);
        if (!values.contains(word) && word != "AT*BLAST")
            return "ERROR" + lineEnd;
        if (word == "AT*BLAST")
            blastLines.append(value);
        else
            values[word] = value;
        // Only the echo gets the extra X; the stored value stays as sent.
        if (wrongEcho.contains(word))
            value += 'X';
        return word + '=' + value + lineEnd;
    }
    if (line.endsWith('?')) {
        const QByteArray word = line.left(line.size() - 1);
        if (!values.contains(word))
            return "ERROR" + lineEnd;
        const QByteArray value = values.value(word);
        if (word == "AT*DVICE" && splitDeviceReply)
            return "AT*DVICE=AT" + lineEnd + value + lineEnd;
        return word + '=' + value + lineEnd;
    }
    return "ERROR" + lineEnd;
}

}  // namespace qvn::sim
