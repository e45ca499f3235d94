#pragma once
// What the "Volume" window shows and does, without its widgets: the input
// and output lines of the mixer, the line picked on each side, its level
// and whether it is the default device, and why the sound server cannot be
// used when it cannot.
//
// Every question to the mixer is one that does not wait: the window's
// thread never sleeps on a sound server that is slow, frozen or gone. Levels
// are read and written by the line's identity. After a call that failed
// (the server went away or did not answer in time) the levels are not read
// again until the mixer says the server answers; when the mixer says lines
// came or went, or the server came back, the lists are read again.
//
// Each side wants one line, by its identity (the sound server's own name of
// the device, which stays the same when the server restarts or the device
// is plugged in again): the device's line, picked from the first list that
// has lines, until the user picks another. A list without the wanted line
// (a server whose devices come back one by one, a device unplugged) selects
// nothing: no level is read or written and no default set on any line of
// it; a later list that holds the line selects it again. A write or a
// default change that the server refuses is shown and stops nothing.

#include <QObject>
#include <QString>

#include "common/devicemanager.h"

namespace qvn {
class SoundMixer;
}

namespace qvn::caldera {

// The line sharing the longest common prefix (case-sensitive) with a device
// name, the first of equals; -1 when no line shares even the first character.
int LongestPrefixLine(const QStringList& lines, const QString& deviceName);

// The line for a device name: the longest common prefix (case-sensitive),
// the first of equals; when no line starts with the name's first character,
// the last of the unbroken run of lines from the top that contain it; else
// the first line. -1 for an empty list.
int PickMixerLine(const QStringList& lines, const QString& deviceName);

class VolumeModel : public QObject {
    Q_OBJECT
public:
    struct Side {
        MixerLineList lines;
        QString wanted;          // the identity of the line this side wants; empty: none picked yet
        int selected = -1;       // in lines, the wanted line; -1: none (not listed)
        int level = 0;           // the selected line's level in percent, as last read
        bool isDefault = false;  // the selected line is the default device of its kind
    };

    explicit VolumeModel(SoundMixer& mixer, QObject* parent = nullptr);

    // Lists the lines and picks the device's on each side.
    void start(const QString& deviceName);

    // kind: 'I' the input side, any other letter the output side.
    const Side& side(QChar kind) const;
    const MixerLineItem* selectedLine(QChar kind) const;
    // The user picks another line on a side: it becomes the side's wanted
    // line, and its level and default mark are read.
    void select(QChar kind, int index);
    // Writes a level to the selected line (nothing without one).
    void writeLevel(QChar kind, int percent);
    // Reads the levels of both selected lines, unless the server is known
    // not to answer or a read is still out.
    void poll();
    // Makes the selected line the default device of its kind.
    void makeDefault(QChar kind);

    // Why the server cannot be used (the mixer's own words); empty when it can.
    QString status() const { return status_; }
    // Whether poll() asks the server.
    bool polling() const { return polling_; }
    // The lines have been listed at least once.
    bool listed() const { return listed_; }

Q_SIGNALS:
    void linesListed(QChar kind);           // a side's lines and selection are new
    void levelRead(QChar kind, int percent);
    void defaultRead(QChar kind);
    void statusChanged();

private:
    Side& sideOf(QChar kind);
    void listLines();
    void takeLines(const QList<MixerLineInfo>& lines, const QString& error);
    void readLevel(QChar kind);
    void readDefault(QChar kind);
    void failed(const QString& error);
    void answered();
    void serverChanged();
    void setStatus(const QString& text);

    SoundMixer& mixer_;
    QString deviceName_;
    Side in_;
    Side out_;
    int listing_ = 0;          // the list request whose answer counts
    bool reading_[2] = {false, false};  // a level read is out (input, output)
    bool polling_ = true;
    bool listed_ = false;
    QString status_;
};

}  // namespace qvn::caldera
