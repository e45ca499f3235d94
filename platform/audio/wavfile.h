#pragma once
// WAV files through libsndfile: a logger that writes blocks of one channel
// as 16-bit PCM, and a player that an output pulls a file from.

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "platform/audio/audiosystem.h"
#include "platform/audio/components.h"

typedef struct sf_private_tag SNDFILE;

namespace qvn {

// Writes the blocks of one output of a splitter into a WAV file
// (uncompressed 16-bit PCM) between start() and stop().
class WaveLogger final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WaveLogger() override;

    // Takes the blocks of channel `output` of the splitter, replacing the
    // previous connection.
    void setInput(ChannelSplitter* splitter, int output);
    // Creates (or replaces) the file; false with lastError() when it cannot.
    bool start(const QString& fileName, int sampleRate, int channels = 1);
    // Ends the file. Nothing happens when no file is open.
    void stop();
    bool isRunning() const { return file_ != nullptr; }
    QString lastError() const { return error_; }
    void write(const qvn::AudioBlock& block);

Q_SIGNALS:
    void errorOccurred(const QString& text);

private:
    SNDFILE* file_ = nullptr;
    int channels_ = 1;
    QString error_;
    QMetaObject::Connection connection_;
};

// Plays a WAV file (any format libsndfile reads) as a pull source. When an
// output has played it to its end, stopped() is emitted.
class WavePlayer final : public QObject, public PullSource {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WavePlayer() override;

    // Opens the file; false with lastError() when it cannot be read.
    bool open(const QString& fileName);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    QString lastError() const { return error_; }

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    int read(float* out, int frames) override;
    bool atEnd() const override { return ended_; }
    void playedOut() override;
    // The playing time of the open file in milliseconds (0 when none is open).
    qint64 durationMs() const;

Q_SIGNALS:
    void stopped();

private:
    SNDFILE* file_ = nullptr;
    int rate_ = 48000;
    int channels_ = 1;
    qint64 frames_ = 0;
    bool ended_ = false;
    QString error_;
};

}  // namespace qvn
