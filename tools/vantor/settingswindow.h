#pragma once
// VANTOR's main window "VanTor Settings": the unit's settings as sliders,
// radio choices and time fields, the one-second poll, "Save", factory
// default, the AC control switch and the starts of the other programs.
// The settings and the link live in VantorLink; this window shows them.

#include <QList>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace qvn {
class Dialogs;
class Launcher;
}

namespace qvn::vantor {

class CheckLabel;
class SliderSwitch;
class DiagnosticsWindow;
class VantorLink;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(VantorLink& link, Dialogs& dialogs, Launcher& launcher,
                   QWidget* parent = nullptr);

    // The diagnostics window, which shows "not found" as this one does.
    void setDiagnostics(DiagnosticsWindow* diag);
    // Opens the CalmVoice module panel.
    std::function<void()> ShowModulePanel;
    // "VanTor.ini" in the per-user folder.
    static QString iniFileName();

    // Controls.
    QList<CheckLabel*> choices;  // every radio choice, in window order
    SliderSwitch* w_sequ_end_en;
    SliderSwitch* w_trig_inv;
    SliderSwitch* w_end_inv;
    SliderSwitch* w_vox_delay_user;
    SliderSwitch* w_invert_cat_civ;
    SliderSwitch* w_hushbox_en;
    SliderSwitch* acswitch;
    QSpinBox* w_voice_key_max_down;
    QSpinBox* w_voice_key_max_up;
    QSpinBox* w_ptt_delay;
    QSpinBox* w_vox_delay;
    QFrame* voxRtsPanel;
    QLabel* voxrts;
    QFrame* tonePanel;
    QLabel* rightChannelCaption;
    QLabel* toneCaption;
    QPushButton* defualtbutton;
    QPushButton* diagnosticsbutton;
    QPushButton* audioDiagnosticsButton;
    QPushButton* voiceKeyerButton;
    QPushButton* calmvoicebutton;
    QPushButton* Savebut;
    QPushButton* notfound;
    QLabel* firmwarel;
    QTimer* pollTimer;

    // The value of a radio group: the last checked choice's, 0 when none.
    int RadioValue(int group) const;
    // Unchecks the tag's group and checks the choice with that tag.
    void SetRadio(int tag);
    CheckLabel* choice(int tag) const;

    // Handlers.
    void pollTick();
    void RadioChanged(CheckLabel* sender);
    void switchChanged();
    void timeChanged();
    void acswitchStateChanged(bool on);
    void defualtbuttonClick();
    void SavebutClick();
    void diagnosticsbuttonClick();
    void calmvoicebuttonClick();
    void audioDiagnosticsClick();
    void voiceKeyerClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void refreshControls();
    void readControls();
    QSpinBox* timeField();

    VantorLink& link_;
    Dialogs& dialogs_;
    Launcher& launcher_;
    DiagnosticsWindow* diag_ = nullptr;
    bool closing_ = false;
};

}  // namespace qvn::vantor
