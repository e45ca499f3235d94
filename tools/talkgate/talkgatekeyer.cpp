#include "tools/talkgate/talkgatekeyer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "common/folders.h"
#include "platform/bus/messagebus.h"
#include "platform/dialogs.h"
#include "platform/wait.h"
#include "tools/vantor/unitport.h"
#include "tools/vantor/unitprotocol.h"

namespace qvn::talkgate {

namespace {
constexpr int RtsLine = 2;

// Waits, processing events, until done() holds; no deadline. False when the
// application is quitting: its event loops then return at once without
// handling events, so waiting on would only spin.
bool waitUntil(const std::function<bool()>& done)
{
    constexpr int Round = 60000;
    while (!done()) {
        QElapsedTimer round;
        round.start();
        if (!waitFor(Round, done) && round.elapsed() < Round - 1000 && !done())
            return false;
    }
    return true;
}
}  // namespace

TalkgateKeyer::TalkgateKeyer(vantor::UnitPort& port, MessageBus& bus, AudioSystem& audio,
                             Dialogs& dialogs, QObject* parent)
    : QObject(parent), port_(port), bus_(bus), dialogs_(dialogs),
      capture_(audio.makeCapture(1)), output_(audio.makeOutput())
{
    capture_->setBufferSize(4096);
    splitter_.setInput(capture_.get());
    logger_.setInput(&splitter_, 0);
    // End of playback.
    connect(&player_, &WavePlayer::stopped, this, [this] { endPlayback(); });
    // An output that cannot play ends the playback too, rather than leaving
    // the radio keyed for good.
    connect(output_.get(), &AudioOutput::errorOccurred, this, [this](const QString& text) {
        DebugPrint(text);
        endPlayback(text);
    });
    // So does one that never finishes.
    playbackLimit_ = new QTimer(this);
    playbackLimit_->setSingleShot(true);
    connect(playbackLimit_, &QTimer::timeout, this, [this] {
        DebugPrint(QStringLiteral("Playback did not end"));
        endPlayback(QStringLiteral("The sound device did not finish the message in time."));
    });
    // A capture device or WAV writer that fails while a recording runs ends
    // the recording and says so (told once the audio signal has returned).
    const auto recordingFailed = [this](const QString& text) {
        if (!recording_)
            return;
        stopRecording();
        tell(text);
    };
    connect(capture_.get(), &AudioCapture::errorOccurred, this, recordingFailed, Qt::QueuedConnection);
    connect(&logger_, &WaveLogger::errorOccurred, this, recordingFailed, Qt::QueuedConnection);
    connect(&bus_, &MessageBus::received, this, &TalkgateKeyer::ProcessVANTORmsg);
}

TalkgateKeyer::~TalkgateKeyer()
{
    // A playback still running ends here, and with it the key.
    blockSignals(true);
    endPlayback();
    output_->setEnabled(false);
    output_->setSource(nullptr);
    logger_.stop();
    capture_->stop();
}

DeviceChoice TalkgateKeyer::chooseCaptureDevice(const QStringList& names)
{
    const DeviceChoice c = ChooseCaptureDevice(names);
    if (c.device)
        capture_->setDevice(*c.device);
    return c;
}

DeviceChoice TalkgateKeyer::chooseOutputDevice(const QStringList& names)
{
    const DeviceChoice c = ChooseOutputDevice(names);
    if (c.device)
        output_->setDevice(*c.device);
    TransmitDevice = c.transmitDevice;
    return c;
}

void TalkgateKeyer::Timer1Timer()
{
    if (PollPause > 0) {
        --PollPause;
        return;
    }
    if (!PortOpen)
        PortOpen = port_.openUnitPort([this](const QByteArray& text) { OnUnitData(text); });
    if (PortOpen && !port_.send(QByteArrayLiteral("$IN\r"))) {
        port_.close();
        PortOpen = false;
    }
}

void TalkgateKeyer::OnUnitData(const QByteArray& text)
{
    unitLines_.append(reply_.receive(text));
    // A line may start a transmission, whose wait takes in more data: those
    // lines queue up behind and are handled here once it is over, in order.
    if (handlingLines_)
        return;
    handlingLines_ = true;
    while (!unitLines_.isEmpty())
        handleUnitLine(unitLines_.takeFirst());
    handlingLines_ = false;
}

void TalkgateKeyer::handleUnitLine(const QByteArray& line)
{
    if (line != LastUnitLine)
        DebugPrint(QString::fromLatin1(line));
    LastUnitLine = line;
    if (!line.startsWith("$IN"))
        return;
    // A state line without a readable byte 5 selects nothing.
    const std::optional<int> s = SelectionOfStateLine(line);
    if (!s)
        return;
    if (*s != VoiceKeySelection && *s >= 1 && *s <= 3)
        TransmitMessage(messageFile ? messageFile(*s) : QString(), *s);
    VoiceKeySelection = *s;
}

void TalkgateKeyer::ProcessVANTORmsg(const QString& name, qint32 wParam, qint32 lParam)
{
    if (name != QLatin1String(vantor::TalkgateMessageName))
        return;
    PollPause = 2;
    if (wParam == vantor::PortFreeValue) {
        port_.close();
        PortOpen = false;
        return;
    }
    // Values no state can carry are ignored.
    if (vantor::ClassifyTalkgateMessage(wParam, lParam) != vantor::TalkgateNotice::InputState)
        return;
    selectMessage(SelectionOfLParam(lParam));
}

void TalkgateKeyer::selectMessage(int s)
{
    if (s == VoiceKeySelection)
        return;
    VoiceKeySelection = s;
    if (s >= 1 && s <= 3)
        TransmitMessage(messageFile ? messageFile(s) : QString(), s);
}

bool TalkgateKeyer::key(bool on)
{
    if (PortOpen) {
        port_.setLine(RtsLine, on);
        // A port that went away while keying is given up.
        if (!port_.isOpen()) {
            port_.close();
            PortOpen = false;
        }
    }
    if (!PortOpen &&
        !bus_.request(QString::fromLatin1(vantor::VantorMessageName),
                      on ? vantor::KeyOnValue : vantor::KeyOffValue, 0, keyAnswerMs)) {
        DebugPrint(on ? QStringLiteral("VANTOR did not key") : QStringLiteral("VANTOR did not unkey"));
        return false;
    }
    emit keyed(on);
    return true;
}

bool TalkgateKeyer::play(const QString& file, std::function<void()> afterwards)
{
    output_->setEnabled(false);
    PlaybackStopped = false;
    if (!player_.open(file)) {
        // Not a sound file: nothing to play.
        DebugPrint(player_.lastError());
        PlaybackStopped = true;
        afterwards();
        return false;
    }
    afterPlayback_ = std::move(afterwards);
    playing_ = true;
    playbackLimit_->start(int(std::min<qint64>(player_.durationMs() + playoutMarginMs, 24 * 3600 * 1000)));
    output_->setSource(&player_);
    output_->setEnabled(true);
    if (!waitUntil([this] { return !playing_; }))
        endPlayback();  // the application is quitting: unkey now
    return true;
}

void TalkgateKeyer::endPlayback(const QString& failure)
{
    PlaybackStopped = true;
    pokeWaits();
    if (!playing_)
        return;
    playing_ = false;
    playbackLimit_->stop();
    output_->setEnabled(false);
    output_->setSource(nullptr);
    player_.close();
    if (auto afterwards = std::exchange(afterPlayback_, nullptr))
        afterwards();
    if (!failure.isEmpty())
        tell(QStringLiteral("The message was cut short: %1").arg(failure));
}

void TalkgateKeyer::tell(const QString& text, QWidget* parent)
{
    afterWaits(this, [this, text, parent = QPointer<QWidget>(parent)] {
        dialogs_.show(parent, text, mb::Ok | mb::IconError);
    });
}

bool TalkgateKeyer::TransmitMessage(const QString& file, int n)
{
    if (!QFileInfo(file).isFile() || PlaybackBusy)
        return false;
    // Without the unit's sound device there is no transmission: a message
    // on another device would go out with the radio keyed and silent.
    if (TransmitDevice.isEmpty()) {
        DebugPrint(QStringLiteral("No transmit device"));
        tell(NoTransmitDeviceText());
        return false;
    }
    // The transmit device is opened (anew, after a failure: a sound server
    // that was restarted) before the radio is keyed; a radio keyed with no
    // sound to send would go out silent.
    const QString previewDevice = output_->device();
    output_->setDevice(TransmitDevice);
    if (!output_->open()) {
        output_->setDevice(previewDevice);
        DebugPrint(QStringLiteral("Transmit device not available"));
        tell(SoundUnavailableText());
        return false;
    }
    PlaybackBusy = true;
    emit transmitting(n, true);
    if (!key(true)) {
        // Not confirmed: no audio. VANTOR may still have keyed on a late
        // answer, so it is asked to unkey.
        key(false);
        output_->setDevice(previewDevice);
        emit transmitting(n, false);
        PlaybackBusy = false;
        tell(KeyNotConfirmedText());
        emit finished();
        return false;
    }
    // Unkeyed as soon as the playback ends.
    play(file, [this, n, previewDevice] {
        emit transmitting(n, false);
        const bool unkeyed = key(false);
        output_->setDevice(previewDevice);
        PlaybackBusy = false;
        if (!unkeyed)
            tell(UnkeyNotConfirmedText());
        emit finished();
    });
    return true;
}

bool TalkgateKeyer::PreviewMessage(const QString& file)
{
    if (!QFileInfo(file).isFile() || PlaybackBusy)
        return false;
    PlaybackBusy = true;
    emit rowIconsVisible(false);
    play(file, [this] {
        emit rowIconsVisible(true);
        PlaybackBusy = false;
        emit finished();
    });
    return true;
}

void TalkgateKeyer::abortPlayback()
{
    endPlayback();
}

bool TalkgateKeyer::RecordMessage(QString& file, QWidget* dialogParent)
{
    if (file.isEmpty()) {
        const QString chosen =
            dialogs_.saveFileName(dialogParent, QString(), saveFolder, QString(), WavFilterForDialog());
        if (chosen.isEmpty())
            return false;
        file = chosen;
    }
    file = WithWavExtension(file);
    if (QFileInfo::exists(file) &&
        dialogs_.messageBox(dialogParent, QStringLiteral("Overwrite file?"), Dialogs::applicationTitle(),
                            mb::YesNo | mb::IconQuestion) != id::Yes)
        return false;

    emit rowIconsVisible(false);
    recording_ = true;
    emit recordingChanged(true);
    // The capture device is opened anew for each recording (after a
    // failure: a sound server that was restarted).
    bool ok = capture_->start();
    QString failure;
    if (!ok) {
        DebugPrint(QStringLiteral("Capture device not available"));
        failure = SoundUnavailableText();
    } else if (!logger_.start(file, capture_->sampleRate(), 1)) {
        ok = false;
        capture_->stop();
        failure = logger_.lastError();
    }
    // A recording cut short by the application quitting still ends its file.
    if (!ok || !waitUntil([this] { return !recording_; }))
        stopRecording();
    emit rowIconsVisible(true);
    emit finished();
    if (!failure.isEmpty())
        tell(failure, dialogParent);
    return ok;
}

void TalkgateKeyer::stopRecording()
{
    if (recording_) {
        recording_ = false;
        emit recordingChanged(false);
    }
    logger_.stop();
    capture_->stop();
    pokeWaits();
}

}  // namespace qvn::talkgate
