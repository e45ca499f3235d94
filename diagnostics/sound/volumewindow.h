#pragma once
// The "Volume" window: the recording level of a sound device's input and the
// playback level of its output as two bars, other lines to pick, levels
// written while the bars move, changes made elsewhere followed, and the
// chosen lines made the default devices.

#include <QDialog>
#include <QSlider>
#include <QStringList>

#include "common/devicemanager.h"
#include "diagnostics/sound/volumemodel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace qvn {
class SoundMixer;
}

namespace qvn::caldera {

// Unit state, kept across openings of the window.
extern bool VolumeFormReady;
extern bool InputLevelPending;
extern bool OutputLevelPending;
extern quint32 LevelTickCount;

// Lists the mixer's recording ('I') or playback (other kinds) lines into
// lines and shows their names in the combo, its signals blocked.
void FillMixerCombo(QComboBox* combo, SoundMixer& mixer, MixerLineList& lines, QChar kind);
// The line selected in a combo filled from lines; nullptr when none is.
const MixerLineItem* SelectedMixerLine(const QComboBox* combo, const MixerLineList& lines);

// Whether the device of this identity (a mixer line's id) is the default
// recording ('I') or playback (other kinds) device; exact, case-sensitive.
// Identities, not the names shown: two lines can show the same name. No
// line (an empty identity) is never the default, even when none is set.
bool IsDefaultSoundDevice(SoundMixer& mixer, const QString& id, QChar kind);
void SetDefaultSoundDevice(SoundMixer& mixer, const QString& id, QChar kind);

// A vertical level bar from 0 to 100 % (100 at the top) with its ticks
// labelled "N%" beside it and the one at 50 in black.
class LevelBar : public QWidget {
    Q_OBJECT
public:
    explicit LevelBar(bool labelsLeft, QWidget* parent = nullptr);

    int value() const { return slider_->value(); }
    void setValue(int percent) { slider_->setValue(percent); }
    QSlider* slider() const { return slider_; }
    // Where the tick text of this value ("N%") is drawn: wide enough for the
    // widest tick text in the bar's font.
    QRect tickLabelRect(int percent) const;

Q_SIGNALS:
    void valueChanged(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The room beside the slider for the tick texts.
    int labelWidth() const;
    void fitLabels();
    QSlider* slider_;
    bool labelsLeft_;
};

class VolumeWindow : public QDialog {
    Q_OBJECT
public:
    explicit VolumeWindow(SoundMixer& mixer, QWidget* owner = nullptr);

    // Fills the lists, picks the device's lines and reads their levels; the
    // answers come while the window runs.
    void Prepare(const QString& deviceName);

    // The selected line's level as last read (0 without a selection), and
    // its change.
    int GetSelectedLevel(QChar kind);
    void SetSelectedLevel(QChar kind, int percent);

    // Handlers
    void incomboChange();
    void outcomboChange();
    void volumeinChange();
    void volumeoutChange();
    void indefbutClick();
    void outdefbutClick();
    void Timer1Timer();

    LevelBar* volumein;
    LevelBar* volumeout;
    QLabel* inputPicture;
    QLabel* outputPicture;
    QComboBox* incombo;
    QComboBox* outcombo;
    QPushButton* indefbut;
    QPushButton* outdefbut;
    QLabel* indeflab;
    QLabel* outdeflab;
    QLabel* statuslab;  // why the sound server cannot be used, when it cannot
    QTimer* levelTimer;

    VolumeModel* model;

private:
    void showLines(QChar kind);
    void updateDefault(QChar kind);
    void showStatus();
    void setBar(LevelBar* bar, int percent);

    bool settingBar_ = false;
};

// Shows the window modally for one device of the device table.
void ShowVolumeForm(SoundMixer& mixer, const QString& deviceName, QWidget* owner);

// Connects the main window's "Volume" and "Test" commands and the refresh's
// playback line list to the platform's mixer and audio.

}  // namespace qvn::caldera
