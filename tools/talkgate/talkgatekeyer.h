#pragma once
// Talkgate's voice keyer without its window: the five-second poll of the
// Vantor unit, the unit's replies and VANTOR's broadcasts that select a
// message, keying the radio (the port's RTS line, or a request to VANTOR),
// and playing, previewing and recording the messages.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/audio/audiosystem.h"
#include "platform/audio/components.h"
#include "platform/audio/wavfile.h"
#include "tools/talkgate/talkgatelogic.h"
#include "tools/vantor/unitprotocol.h"

class QTimer;
class QWidget;

namespace qvn {
class Dialogs;
class MessageBus;
namespace vantor {
class UnitPort;
}
}  // namespace qvn

namespace qvn::talkgate {

class TalkgateKeyer : public QObject {
    Q_OBJECT
public:
    TalkgateKeyer(vantor::UnitPort& port, MessageBus& bus, AudioSystem& audio, Dialogs& dialogs,
                  QObject* parent = nullptr);
    ~TalkgateKeyer() override;

    // Keyer state.
    bool PortOpen = false;
    QString TransmitDevice;
    bool PlaybackBusy = false;
    bool PlaybackStopped = false;
    int PollPause = 0;
    int VoiceKeySelection = 0;
    QByteArray LastUnitLine;

    // The file of message 1 to 3, as the window's file fields hold it.
    std::function<QString(int)> messageFile;
    // Starting folder of the save dialog of a new recording.
    QString saveFolder;
    // How long a playback may run past the file's own length before it is
    // ended anyway (a device that stalls must not keep the radio keyed).
    int playoutMarginMs = 2000;
    // How long VANTOR may take to answer a keying request.
    int keyAnswerMs = 1000;

    AudioCapture& capture() { return *capture_; }
    AudioOutput& output() { return *output_; }
    bool isRecording() const { return recording_; }
    const vantor::LineSplitter& replyBuffer() const { return reply_; }

    // Fills the device choices from the audio service's lists (capture and
    // output devices set as chosen; TransmitDevice found).
    DeviceChoice chooseCaptureDevice(const QStringList& names);
    DeviceChoice chooseOutputDevice(const QStringList& names);

    // One tick of the poll.
    void Timer1Timer();
    // The unit's received text.
    void OnUnitData(const QByteArray& text);
    // A message from the bus; only "QVNTALKGATE" is handled.
    void ProcessVANTORmsg(const QString& name, qint32 wParam, qint32 lParam);

    // Keys the radio, plays the file on the transmit device to its end and
    // unkeys. Returns at once (false) for a missing file or while a
    // transmission or preview runs; without a transmit device, or when that
    // device cannot be opened, it says so and keys nothing.
    bool TransmitMessage(const QString& file, int n);
    // Plays the file on the preview device, without keying.
    bool PreviewMessage(const QString& file);
    // Records into file (empty: the user is asked for a name; ".wav" is
    // added to a name without extension) until stopRecording(). False when
    // nothing was recorded (a capture device that cannot be opened is said).
    bool RecordMessage(QString& file, QWidget* dialogParent = nullptr);
    // The STOP button: ends a recording.
    void stopRecording();
    // Ends a running transmission or preview (the window is closing).
    void abortPlayback();

signals:
    void transmitting(int n, bool on);      // message button n's colour
    void rowIconsVisible(bool visible);     // record and play pictures
    void recordingChanged(bool recording);  // the STOP button shown
    void keyed(bool on);                    // the radio keyed or unkeyed
    void finished();                        // a transmission, preview or recording ended

private:
    // Keys or unkeys: by RTS while the port is held, else by asking VANTOR,
    // which answers once it has set the line. False without that answer.
    bool key(bool on);
    // Plays the file and waits until it has ended; afterwards runs once the
    // playback ends, right then, even while other waits (a dialog opened
    // meanwhile) still hold the stack.
    bool play(const QString& file, std::function<void()> afterwards);
    // Ends the playback; a failure is told to the user once the radio is
    // unkeyed.
    void endPlayback(const QString& failure = QString());
    // Tells the user of a failure once no wait is running (a box opened
    // inside the keyer's wait would hold that wait under it).
    void tell(const QString& text, QWidget* parent = nullptr);
    void selectMessage(int s);
    void handleUnitLine(const QByteArray& line);

    vantor::UnitPort& port_;
    MessageBus& bus_;
    Dialogs& dialogs_;
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<AudioOutput> output_;
    WavePlayer player_;
    ChannelSplitter splitter_;
    WaveLogger logger_;
    vantor::LineSplitter reply_;
    QList<QByteArray> unitLines_;  // received, not yet handled
    bool handlingLines_ = false;
    bool recording_ = false;
    bool playing_ = false;
    std::function<void()> afterPlayback_;
    QTimer* playbackLimit_ = nullptr;
};

}  // namespace qvn::talkgate
