#pragma once
// The "Utility" window, which gathers Caldera's less frequent tasks, and the
// routines other parts of Caldera call: starting a companion program and
// starting Caldera at each logon of the user.

#include <QDialog>

class QPushButton;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class MainWindow;

// The logon task's name, its log and the start-up shortcuts of old versions
// that are removed when the setting changes.
inline constexpr const char* kLogonTaskName = "QVNTOOLS";
inline constexpr const char* kLogonLogFile = "qvnlog.txt";

// Starts a program that lies beside Caldera, without arguments and without
// waiting; a start that fails says so.
void LaunchCompanion(Platform& platform, const QString& fileName);
void RunDriverInstaller(Platform& platform);

// Makes Caldera start into the notification area at each logon of the user,
// or stops that. Nothing under "+DVD". The log gets a time stamp line, old
// start-up shortcuts go, and "mode" of section "startup" in the settings file
// and StartupModeSetting take the new state. When the autostart entry cannot
// be written or removed the user is told why and the setting stays as it
// was; false then (and under "+DVD").
bool SetStartOnLogon(Platform& platform, bool on);

class UtilityWindow : public QDialog {
    Q_OBJECT
public:
    UtilityWindow(MainWindow& main, Platform& platform);

    void FormCreate();
    void UpdateUtilityCaptions();

    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton6Click();
    void AdvGlowButton7Click();
    void AdvGlowButton8Click();
    void AdvGlowButton9Click();
    void AdvGlowButton10Click();
    void AdvGlowButton11Click();
    void AdvGlowButton12Click();

    QPushButton* driversButton;
    QPushButton* emailReportButton;
    QPushButton* saveReportButton;
    QPushButton* startOnLogonButton;
    QPushButton* bluetoothButton;
    QPushButton* trayButton;
    QPushButton* productsButton;
    QPushButton* newsletterButton;
    QPushButton* questionButton;
    QPushButton* firmwareButton;
    QPushButton* gpsDriverButton;

private:
    void openPage(const QString& path);
    // Gives the buttons the height their captions need (33 px at least) and
    // the window the room for them.
    void fitButtons();

    MainWindow& main_;
    Platform& platform_;
};

// Creates the window, shows it modally and frees it.
void ShowUtilityWindow(MainWindow& main, Platform& platform);

// Connects the main window's utility, logon and companion commands.
void WireUtility(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
