#pragma once
// One request/reply transaction with the CalmVoice DSP module, the
// read-modify-write of its settings and the firmware sender. One object per
// program, shared by everything in it that talks to the module.
//
// The two programs differ only in how bytes travel: HUSHBOX writes frames to
// its own serial port and appends what the port receives; VANTOR writes them
// through the Vantor unit's link and appends each module frame that the
// unit's receive demultiplexer cuts out. Both hand their send routine to the
// constructor and feed AppendModuleReply. VANTOR also traces "Timeout" when a
// transaction gives up (Options::traceTimeout).

#include <QByteArray>
#include <QString>
#include <functional>

namespace qvn {

class ModuleTransactor {
public:
    // Writes one whole frame; false when it could not be sent (no port).
    using SendRoutine = std::function<bool(const QByteArray& frame)>;

    struct Options {
        bool traceTimeout = false;  // VANTOR: "Timeout" after the last attempt
        int attempts = 3;
        int attemptMs = 500;        // wait for a reply per attempt
        int busyWaitMs = 1000;      // wait for a running transaction
    };

    explicit ModuleTransactor(SendRoutine send);
    ModuleTransactor(SendRoutine send, Options options);

    // Bytes received since the last send, in arrival order.
    QByteArray ModuleReplyBuffer;
    // Set while a transaction runs.
    bool Busy = false;

    // Appends received bytes (a chunk or a whole frame) and wakes the wait.
    void AppendModuleReply(const QByteArray& bytes);

    // Sends the payload framed and returns the reply (the whole buffer at
    // the moment it held a complete frame) or "?" after the attempts ran out.
    // Processes events while it waits. A frame that cannot be sent ends the
    // transaction at once with "?"; so does a payload longer than the length
    // byte can count (254 bytes), which is never sent.
    QByteArray ModuleTransact(const QByteArray& payload);

    // Ends every transaction running now at once: its wait stops, it makes
    // no further attempt and returns "?" (a read-modify-write then writes
    // nothing). Transactions started afterwards run as usual.
    void CancelRunning();

    // Read-modify-write: reads with readCode, replaces byte pos (4: mode,
    // 5: level) with value and writes it back with the write code. Nothing
    // is written when the read fails; false then.
    bool WriteByRead(quint8 readCode, int pos, quint8 value);
    bool WriteMode(quint8 mode);
    bool WriteLevel(quint8 levelCode, quint8 level);

    // Streams a firmware image: blocks of 0xC2 0x01 and up to 64 image
    // bytes, then 0xC2 0x02. progress gets the percent after every byte
    // (only when it changes); showProgress shows the bar before and hides it
    // after. Returns an empty text, the file's error text when it cannot be
    // read, or the reason when the module did not accept a block (the upload
    // stops there, without the end command) or the end command; the bar is
    // hidden then too. While an image is being sent (a
    // click handled inside one of its waits) a second one is not started:
    // its blocks would land in the middle of the first image.
    QString SendFirmwareFile(const QString& fileName,
                             const std::function<void(int)>& progress = {},
                             const std::function<void(bool)>& showProgress = {});
    bool SendingFirmware() const { return sendingFirmware_; }

private:
    SendRoutine send_;
    Options options_;
    bool sendingFirmware_ = false;
    // Counts CancelRunning calls; a transaction that sees it change gives up.
    quint64 cancels_ = 0;
};

}  // namespace qvn
