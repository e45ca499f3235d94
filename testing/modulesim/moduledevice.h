#pragma once
// The CalmVoice DSP module as the programs see it on the wire: it cuts
// request frames out of the bytes it receives and answers each with one
// reply frame. Tests set its state, make it silent or slow to answer, and
// look at what it was asked.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>

namespace qvn::sim {

class ModuleDevice {
public:
    ModuleDevice();

    // State.
    std::array<quint8, 3> version{1, 4, 2};
    QByteArray name = "Hushbox";
    quint8 status = 0;
    quint8 mode = 0;
    // Two bytes per level (first byte, level byte), by code 0x08, 0x09, 0x0A.
    std::array<std::array<quint8, 2>, 3> levels{{{0x11, 0}, {0x22, 0}, {0x33, 0}}};
    QByteArray identification = "CalmVoice DSP";
    QByteArray memory;  // 64 KiB

    // Behaviour.
    bool silent = false;       // answers nothing
    int ignoreFirst = 0;       // the next n requests go unanswered
    bool wrongEcho = false;    // answers with a mismatching echo
    QByteArray trailing;       // extra bytes after every reply
    int shortBy = 0;           // memory reads answer this many bytes fewer than asked
    bool refuseFirmware = false;  // firmware commands are answered 'x', not 'b'

    // What it was asked, whole frames in order.
    QList<QByteArray> requests;
    QByteArray firmwareImage;  // the image bytes received in blocks
    int firmwareEnds = 0;      // end-of-image commands received

    // Feeds received bytes; returns the bytes to send back.
    QByteArray receive(const QByteArray& bytes);
    // The reply to one request frame (empty: no answer).
    QByteArray answer(const QByteArray& frame);

    quint8 level(quint8 code) const { return levels[size_t(code - 0x08)][1]; }
    void setLevel(quint8 code, quint8 v) { levels[size_t(code - 0x08)][1] = v; }

private:
    QByteArray pending_;
};

}  // namespace qvn::sim
