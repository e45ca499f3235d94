#pragma once
// The "Audio Test" window: a sine tone of adjustable frequency and volume on
// an output device, and the live level of the left and right channels of an
// input device on two bars. Both devices are picked by the device's name
// from the mixer line lists and can be changed while the window is open.

#include <QDialog>
#include <memory>

#include "common/devicemanager.h"
#include "platform/audio/components.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace qvn {
class AudioCapture;
class AudioOutput;
class AudioSystem;
class SoundMixer;
}

namespace qvn::caldera {

// A vertical level bar from 0 to 100 with green, yellow and red zones.
class ZoneBar : public QWidget {
    Q_OBJECT
public:
    explicit ZoneBar(QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int percent);
    QSize sizeHint() const override { return {22, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int value_ = 0;
};

// A meter value (full scale 65536) as a bar position: the percentage of
// 65536 rounded half to even, at most 100.
int MeterPercent(double value);

class AudioTestWindow : public QDialog {
    Q_OBJECT
public:
    AudioTestWindow(AudioSystem& audio, SoundMixer& mixer, QWidget* owner = nullptr);
    ~AudioTestWindow() override;

    // Lists the lines, picks the device's, and starts tone and capture once
    // the mixer's answer comes.
    void Prepare(const QString& deviceName);

    // Handlers
    void freqChange();
    void volChange();
    void incomboChange();
    void outcomboChange();
    void outlClick();
    void ALVUMeter1ValueChange(int channel, double value);

    ZoneBar* leftLevelBar;
    ZoneBar* rightLevelBar;
    QComboBox* incombo;
    QComboBox* outcombo;
    QSlider* vol;
    QSlider* freq;
    QCheckBox* outl;
    QCheckBox* outr;
    // What went wrong on each side: the mixer's word when it listed no lines
    // (no sound server), the capture's or the output's own.
    QLabel* instatus;
    QLabel* outstatus;

    ToneGenerator toneGenerator;
    ChannelMerger channelMask;  // the generator on the channels outl and outr name
    std::unique_ptr<AudioOutput> audioOutput;
    std::unique_ptr<AudioCapture> audioCapture;
    LevelMeter levelMeter;

private:
    // The device of the line selected in a list, by its identity; empty
    // (the default device) when the list has no selection.
    QString selectedDevice(QChar kind) const;
    void showLines(const QList<MixerLineInfo>& lines, const QString& error, const QString& deviceName);
    void startCapture();
    void showStatus(QChar kind);

    QString listError_[2];    // the mixer's, per side (input, output)
    QString deviceError_[2];  // the capture's, the output's

    SoundMixer& mixer_;
    MixerLineList inLines_;
    MixerLineList outLines_;
};

// Shows the window modally for one device of the device table.
void RunAudioTest(AudioSystem& audio, SoundMixer& mixer, const QString& deviceName, QWidget* owner);

}  // namespace qvn::caldera
