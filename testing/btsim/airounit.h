#pragma once
// The Linkvaro Airo's side of its "AT*" command set, as plain logic: each
// line the program sends gets its reply bytes. A get "AT*WORD?" answers
// "AT*WORD=value"; a set "AT*WORD=value" stores the value and echoes it; an
// inquiry "AT*INQRY?" answers one "AT*INQPR=" line per device found and
// the closing line "AT*INQCT". Knobs make it misbehave the ways a test
// needs: silence, a wrong echo, LF-only line ends, an inquiry that never
// ends, the device reply broken after "AT".

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>

namespace qvn::sim {

class AiroUnit {
public:
    AiroUnit();

    // Stored values by command word ("AT*LABEL" -> "Linkvaro Airo").
    QMap<QByteArray, QByteArray> values;
    // Every line received, without its line end, in order.
    QList<QByteArray> received;
    // Values set through "AT*BLAST", in order.
    QList<QByteArray> blastLines;
    // The devices an inquiry finds ("00:1A:7D:DA:71:13 Headset").
    QList<QByteArray> inquiryDevices;

    bool answer = true;          // false: no reply to anything
    bool endInquiry = true;      // false: an inquiry never sends "AT*INQCT"
    QByteArray lineEnd = "\r\n";
    QSet<QByteArray> wrongEcho;  // command words whose set echo is altered
    bool splitDeviceReply = false;  // "AT*DVICE=AT", line end, the address

    // The reply to one line (without its line feed); empty for none.
    QByteArray handle(QByteArray line);

    // The bytes the program writes, split into lines at LF; returns every
    // reply in order.
    QByteArray feed(const QByteArray& bytes);

private:
    QByteArray pending_;
};

}  // namespace qvn::sim
