#pragma once
// Sonprobe's main window: levels of the Linkvaro interface's capture
// channels, scope and waterfall windows on them, recording of one channel,
// and two tone generators or a WAV file sent to the interface.

#include <QWidget>
#include <memory>

#include "platform/audio/audiosystem.h"
#include "platform/audio/components.h"
#include "platform/audio/wavfile.h"
#include "platform/dialogs.h"
#include "tools/sonprobe/widgets.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;

namespace qvn::sonprobe {

class ProbeWindow : public QWidget {
    Q_OBJECT
public:
    ProbeWindow(Dialogs& dialogs, AudioSystem& audio, QWidget* parent = nullptr);
    ~ProbeWindow() override;

    bool vantorMode() const { return vantorMode_; }

    // Controls.
    QTabWidget* pages;
    QWidget* radioPage;
    QWidget* generatorPage;
    QLabel *stereoLabel, *monoLabel, *mainLabel, *subLabel, *txLabel;
    QComboBox *smdevices, *mmdevices, *sdevices;
    LevelBar *subLevelBar, *mainLevelBar, *txLevelBar;
    QPushButton *mainScopeButton, *subScopeButton, *txScopeButton, *mainWaterfallButton,
        *subWaterfallButton, *txWaterfallButton, *mainRecordButton, *subRecordButton, *txRecordButton,
        *radioDevicesButton, *generatorDevicesButton;
    QLabel* recordlab;
    QPushButton* recordbut;
    QLabel *toneGeneratorLabel, *leftToneLabel, *rightToneLabel, *leftFrequencyUnit, *rightFrequencyUnit, *leftVolumeUnit, *rightVolumeUnit;
    OnOffSwitch* tgen;
    QSlider *lvslide, *lfslide, *rvslide, *rfslide;
    QDoubleSpinBox *lvedit, *lfedit, *rvedit, *rfedit;
    QPushButton* calmvoicebutton;

    // Audio graph.
    std::unique_ptr<AudioCapture> stereoCapture;  // stereo: Main left, Sub right
    std::unique_ptr<AudioCapture> txCapture;  // mono: TX
    LevelMeter stereoMeter, txMeter;
    ToneGenerator leftGenerator, rightGenerator;
    ChannelMerger generatorMerger;
    std::unique_ptr<AudioOutput> audioOutput;
    WavePlayer wavePlayer;
    ChannelSplitter channelSplitter;
    WaveLogger waveLogger;

    // Handlers. FormCreate sets the generators and chooses the devices; the
    // window's first choice comes once its first frame is on the screen
    // (listing the devices starts the sound system).
    void FormCreate();
    bool devicesChosen() const { return devicesChosen_; }
    void AdvGlassButton1Click();
    void AdvGlassButton2Click();
    void AdvGlassButton3Click();
    void AdvGlassButton4Click();
    void AdvGlassButton5Click();
    void AdvGlassButton6Click();
    void AdvGlassButton7Click();
    void AdvGlassButton8Click();
    void AdvGlassButton9Click();
    void AdvGlassButton10Click() { FormCreate(); }
    void AdvGlassButton11Click() { FormCreate(); }
    void smdevicesChange();
    void mmdevicesChange();
    void sdevicesChange();
    void tgenStateChanged();
    void lfeditChange();
    void lfslideChange();
    void lveditChange();
    void lvslideChange();
    void rfeditChange();
    void rfslideChange();
    void rveditChange();
    void rvslideChange();
    void calmvoicebuttonClick();
    void recordbutClick();
    void ALVUMeter1ValueChange(int channel, double value);
    void ALVUMeter2ValueChange(int channel, double value);
    void ALWavePlayer1Stop();
    void ALAudioOut1Error(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The captures start once the window is shown, so that opening the
    // sound devices never holds back the window.
    void showEvent(QShowEvent* event) override;

private:
    void buildRadioPage();
    void buildGeneratorPage();
    void record(AudioCapture& capture, int output);
    void restartCapture(AudioCapture& capture, const QString& device);
    void startCaptures();
    void setGenerators();
    void chooseDevices();
    void showVantorChannels(bool shown);
    bool capturesLive_ = false;   // the window was shown: captures run
    bool devicesChosen_ = false;  // the first choice was made
    void showComponentError(const QString& text);

    Dialogs& dialogs_;
    AudioSystem& audio_;
    bool vantorMode_ = false;
};

}  // namespace qvn::sonprobe
