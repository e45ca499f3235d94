#pragma once
// The fake audio service for tests: device lists set by the test, captures
// that the test feeds with samples, outputs that the test pulls from.

#include <QList>
#include <QPointer>

#include "platform/audio/audiosystem.h"

namespace qvn {

class FakeAudioCapture final : public AudioCapture {
    Q_OBJECT
public:
    explicit FakeAudioCapture(int channels, QObject* parent = nullptr) : AudioCapture(channels, parent) {}
    QString device() const override { return device_; }
    void setDevice(const QString& description) override;
    bool start() override;
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }

    // Feeds captured frames (interleaved) as the device would while running.
    void feed(const QList<float>& interleaved);
    // The device fails as a real one does: closed, then said.
    void fail(const QString& text);
    // Every device change and start, in order ("device:<name>", "start").
    QStringList history;
    bool failStart = false;
    using AudioCapture::setSampleRate;

private:
    QString device_;
    bool running_ = false;
};

class FakeAudioOutput final : public AudioOutput {
    Q_OBJECT
public:
    QString device() const override { return device_; }
    void setDevice(const QString& description) override { device_ = description; }
    void setSource(PullSource* source) override { source_ = source; }
    PullSource* source() const override { return source_; }
    void setEnabled(bool on) override { enabled_ = on; }
    bool isEnabled() const override { return enabled_; }
    bool open() override { return !failOpen; }
    // The device fails as a real one does: the playing ends, then it is said.
    void fail(const QString& text);
    bool failOpen = false;  // the device cannot be opened (open() says so)

    // Pulls frames from the source as the device would while enabled; when an
    // ended source has nothing more, tells it that it was played out.
    QList<float> pull(int frames);

private:
    QString device_;
    PullSource* source_ = nullptr;
    bool enabled_ = false;
};

class FakeAudioSystem final : public AudioSystem {
public:
    QStringList outputs;
    QStringList inputs;
    // Every capture and output made, in order (they belong to the caller).
    QList<QPointer<FakeAudioCapture>> captures;
    QList<QPointer<FakeAudioOutput>> outputsMade;

    QStringList outputDevices() override { return outputs; }
    QStringList inputDevices() override { return inputs; }
    std::unique_ptr<AudioCapture> makeCapture(int channels) override;
    std::unique_ptr<AudioOutput> makeOutput() override;
};

}  // namespace qvn
