/*
 * Loads libsndfile once per process and uses it in two classes: WaveLogger writes the blocks of
 * one splitter output into a 16-bit PCM WAV file, and WavePlayer reads any file the library opens
 * as float frames for a pulling output. Each class treats a non-null SNDFILE handle as its running
 * or open state. start() and open() close any earlier file first. Each failure stores a message
 * for lastError(), and the logger also emits errorOccurred(). The player marks the end when a read
 * comes back short, but closes and emits stopped() only when playedOut() is called after that.
 */
#include "platform/audio/wavfile.h"

#include <sndfile.h>

#include <QFile>
#include <algorithm>

#include "platform/lazylibrary.h"

namespace qvn {

namespace {

// libsndfile and its codecs, loaded on the first WAV file recorded or
// played rather than at every start of a program.
struct SndfileApi {
    // Callers use these pointers only after checking that error is empty.
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_readf_float) readf_float = nullptr;
    decltype(&::sf_writef_float) writef_float = nullptr;
    QString error;  // empty once loaded
};

const SndfileApi& sndfile()
{
    // A function-local static, so the library is loaded and bound on the first call only, with
    // thread-safe one-time initialisation; a failed load is kept as well, so later calls get the
    // same error without trying again.
    static const SndfileApi api = [] {
        SndfileApi a;
        LazyLibrary lib({{"sndfile", 1}}, QStringLiteral("The sound file library (libsndfile)"));
        lib.bind(a.open, "sf_open");
        lib.bind(a.close, "sf_close");
        lib.bind(a.command, "sf_command");
        lib.bind(a.strerror, "sf_strerror");
        lib.bind(a.readf_float, "sf_readf_float");
        lib.bind(a.writef_float, "sf_writef_float");
        a.error = lib.error();
        return a;
    }();
    return api;
}

}  // namespace

WaveLogger::~WaveLogger()
{
    stop();
}

void WaveLogger::setInput(ChannelSplitter* splitter, int output)
{
    // Disconnecting an empty connection does nothing, so the first call needs no check; a null
    // splitter leaves the logger with no input.
    disconnect(connection_);
    if (!splitter) return;
    connection_ = connect(splitter, &ChannelSplitter::blockReady, this,
                          [this, output](int channel, const AudioBlock& block) {
                              // The splitter emits the blocks of every channel, and only the
                              // chosen output is written.
                              if (channel == output) write(block);
                          });
}

bool WaveLogger::start(const QString& fileName, int sampleRate, int channels)
{
    // Closing first lets start() begin a new file without leaving the old handle open.
    stop();
    const SndfileApi& sf = sndfile();
    if (!sf.error.isEmpty()) {
        error_ = sf.error;
        Q_EMIT errorOccurred(error_);
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf.open(QFile::encodeName(fileName).constData(), SFM_WRITE, &info);
    if (!file_) {
        // With a null handle, sf_strerror reports the error of the last failed open.
        error_ = QString::fromLocal8Bit(sf.strerror(nullptr));
        Q_EMIT errorOccurred(error_);
        return false;
    }
    // Samples at full scale are clipped rather than wrapped.
    sf.command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Kept so that write() can reject blocks with another channel layout.
    channels_ = channels;
    error_.clear();
    return true;
}

void WaveLogger::stop()
{
    if (!file_) return;
    sndfile().close(file_);
    file_ = nullptr;
}

void WaveLogger::write(const AudioBlock& block)
{
    // A mismatched block, e.g. a stereo block for a mono file, is dropped rather than written with
    // the wrong interleaving.
    if (!file_ || block.channels != channels_) return;
    const SndfileApi& sf = sndfile();
    if (sf.writef_float(file_, block.samples.constData(), block.frames()) != block.frames()) {
        error_ = QString::fromLocal8Bit(sf.strerror(file_));
        // Closing before the signal means handlers already see isRunning() false, and later blocks
        // are dropped, so a write error is reported once.
        stop();
        Q_EMIT errorOccurred(error_);
    }
}

WavePlayer::~WavePlayer()
{
    close();
}

bool WavePlayer::open(const QString& fileName)
{
    close();
    const SndfileApi& sf = sndfile();
    if (!sf.error.isEmpty()) {
        error_ = sf.error;
        return false;
    }
    SF_INFO info{};
    file_ = sf.open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (!file_) {
        error_ = QString::fromLocal8Bit(sf.strerror(nullptr));
        return false;
    }
    rate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
    ended_ = false;
    error_.clear();
    return true;
}

void WavePlayer::close()
{
    if (file_) sndfile().close(file_);
    file_ = nullptr;
    frames_ = 0;
    ended_ = false;
}

qint64 WavePlayer::durationMs() const
{
    if (!file_ || rate_ <= 0 || frames_ <= 0) return 0;
    // Example: 96000 frames at 48000 Hz gives 2000 ms; the guard above avoids division by a zero
    // rate.
    return qint64(double(frames_) * 1000.0 / rate_);
}

int WavePlayer::read(float* out, int frames)
{
    if (!file_ || ended_) return 0;
    const sf_count_t got = sndfile().readf_float(file_, out, frames);
    // A short read marks the end, but the frames it did get are still returned so the output plays
    // the tail; later calls return 0.
    if (got < frames) ended_ = true;
    // A negative count from the library becomes 0.
    return int(std::max<sf_count_t>(got, 0));
}

void WavePlayer::playedOut()
{
    // Calls made before the end has been read are ignored.
    if (!ended_) return;
    close();
    Q_EMIT stopped();
}

}  // namespace qvn
