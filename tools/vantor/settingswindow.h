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
class Tfdiag;
class VantorLink;

class TFvantorsettings : public QWidget {
    Q_OBJECT
public:
    TFvantorsettings(VantorLink& link, Dialogs& dialogs, Launcher& launcher,
                     QWidget* parent = nullptr);

    // The diagnostics window, which shows "not found" as this one does.
    void setDiagnostics(Tfdiag* diag);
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
    QFrame* group3;
    QLabel* voxrts;
    QFrame* rct;
    QLabel* rct1;
    QLabel* rct2;
    QPushButton* defualtbutton;
    QPushButton* diagnosticsbutton;
    QPushButton* AdvGlassButton1;
    QPushButton* AdvGlassButton2;
    QPushButton* calmvoicebutton;
    QPushButton* Savebut;
    QPushButton* notfound;
    QLabel* firmwarel;
    QTimer* Timer1;

    // The value of a radio group: the last checked choice's, 0 when none.
    int RadioValue(int group) const;
    // Unchecks the tag's group and checks the choice with that tag.
    void SetRadio(int tag);
    CheckLabel* choice(int tag) const;

    // Handlers.
    void Timer1Timer();
    void RadioChanged(CheckLabel* sender);
    void StateChanged1();
    void StateChanged2();
    void acswitchStateChanged(bool on);
    void defualtbuttonClick();
    void SavebutClick();
    void diagnosticsbuttonClick();
    void calmvoicebuttonClick();
    void AdvGlassButton1Click();
    void AdvGlassButton2Click();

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
    Tfdiag* diag_ = nullptr;
    bool closing_ = false;
};

}  // namespace qvn::vantor
