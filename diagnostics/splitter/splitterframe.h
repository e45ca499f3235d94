#pragma once
// One splitter frame: the physical port of an interface, its virtual radio,
// PTT and CW/FSK ports, the buttons and the status bar. The port work is
// SplitEngine's; the lists and settings come from splitlogic.

#include <QWidget>
#include <memory>

#include "diagnostics/splitter/splitengine.h"
#include "diagnostics/splitter/splitlogic.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class SplitterWindow;

class SplitterFrame : public QWidget {
    Q_OBJECT
public:
    SplitterFrame(SplitterWindow& owner, int tag, Platform& platform, QWidget* parent);
    ~SplitterFrame() override;

    int Tag() const { return tag_; }

    // Handlers
    void FormCreate();
    void FormDestroy();
    void butCreate_Click();
    void butDelete_Click();
    void butRefresh_Click(QObject* sender);
    void Timer1Timer();
    void uninstall_buttonClick();
    void cmbLinkvaroChange();
    void selComChange();
    void chkSplitClick();
    void chkSplitStartClick();

    void GUIUpdate(const QString& text);
    // The interface port went away under a split: the split is undone and
    // the frame shows it is not connected.
    void InterfaceLost();
    void UpdateStatusBar(bool withState);

    // Port lists and settings.
    void COMPulldownsPopulate(bool otherDone);
    bool COMPulldownsIsValid() const;
    void LoadPortSettings();
    void SavePortSettings();
    bool MatchesSavedSettings() const;
    // The texts of the four lists (the hidden CW/FSK list too).
    QStringList SelectedNames() const;

    SplitEngine& engine() { return *engine_; }
    int PortState = 0;
    Uptime uptime;
    QStringList VirtualPorts;
    bool VirtualPortsReady = false;  // the frame's own lists exist

    QPushButton* butDelete;
    QPushButton* butCreate;
    QLabel* linkvaroLabel;
    QLabel* pttLabel;
    QLabel* radioLabel;
    QComboBox* cmbLinkvaro;
    QComboBox* cmbPTT;
    QComboBox* cmbRadio;
    QPushButton* butRefresh;
    QLabel* statusText;
    QLabel* uptimeText;
    QFrame* portsPanel;
    QTimer* uptimeTimer;
    QFrame* buttonPanel;
    QCheckBox* chkSplit;
    QLabel* cwFskLabel;
    QComboBox* cmbDTR;
    QCheckBox* chkSplitStart;
    QPushButton* uninstall_button;
    QFrame* statusBar;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // Widens the check boxes, the buttons and their panel and heightens the
    // status bar to what their texts need; the frame grows by as much.
    void fitToTexts();
    void syncNames();
    void beginAction();
    void endAction();
    // Undoes the split (asking about ports in use when askInUse) and shows
    // the outcome; ends the action begun by the caller.
    void removeSplit(bool askInUse, const QString& doneText);
    void setItems(QComboBox* box, const QStringList& items, const QString& select);
    // A save of the settings file that failed: its name and the reason.
    void tellUnsaved(const QString& error);
    SplitterWindow& owner_;
    int tag_;
    Platform& platform_;
    std::unique_ptr<SplitEngine> engine_;
    bool created_ = false;
    bool busy_ = false;
    int buttonPanelWidth_ = 80;
    int statusHeight_ = 20;
};

}  // namespace qvn::caldera
