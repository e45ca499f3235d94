#include "platform/audio/wavfile.h"

#include <sndfile.h>

#include <QFile>
#include <algorithm>

namespace qvn {

WaveLogger::~WaveLogger()
{
    stop();
}

void WaveLogger::setInput(ChannelSplitter* splitter, int output)
{
    disconnect(connection_);
    if (!splitter) return;
    connection_ = connect(splitter, &ChannelSplitter::blockReady, this,
                          [this, output](int channel, const AudioBlock& block) {
                              if (channel == output) write(block);
                          });
}

bool WaveLogger::start(const QString& fileName, int sampleRate, int channels)
{
    stop();
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(QFile::encodeName(fileName).constData(), SFM_WRITE, &info);
    if (!file_) {
        error_ = QString::fromLocal8Bit(sf_strerror(nullptr));
        Q_EMIT errorOccurred(error_);
        return false;
    }
    // Samples at full scale are clipped rather than wrapped.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    channels_ = channels;
    error_.clear();
    return true;
}

void WaveLogger::stop()
{
    if (!file_) return;
    sf_close(file_);
    file_ = nullptr;
}

void WaveLogger::write(const AudioBlock& block)
{
    if (!file_ || block.channels != channels_) return;
    if (sf_writef_float(file_, block.samples.constData(), block.frames()) != block.frames()) {
        error_ = QString::fromLocal8Bit(sf_strerror(file_));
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
    SF_INFO info{};
    file_ = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (!file_) {
        error_ = QString::fromLocal8Bit(sf_strerror(nullptr));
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
    if (file_) sf_close(file_);
    file_ = nullptr;
    frames_ = 0;
    ended_ = false;
}

qint64 WavePlayer::durationMs() const
{
    if (!file_ || rate_ <= 0 || frames_ <= 0) return 0;
    return qint64(double(frames_) * 1000.0 / rate_);
}

int WavePlayer::read(float* out, int frames)
{
    if (!file_ || ended_) return 0;
    const sf_count_t got = sf_readf_float(file_, out, frames);
    if (got < frames) ended_ = true;
    return int(std::max<sf_count_t>(got, 0));
}

void WavePlayer::playedOut()
{
    if (!ended_) return;
    close();
    Q_EMIT stopped();
}

}  // namespace qvn
