#pragma once
// The "Configure" dialog shown after the first refresh of a "+STARTUP" run:
// pre-install the drivers, run on reboot.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class ConfigureDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConfigureDialog(Platform& platform, QWidget* parent = nullptr);

    // Shows the dialog modally; true when closed with "Finish Installation".
    bool ShowConfigure(bool& runOnReboot, bool& installDrivers);

    QCheckBox* dodrivers;
    QCheckBox* dostartup;
    QLabel* driversText;
    QLabel* startupText;
    QPushButton* finishButton;

private:
    void AdvGlowButton12Click();
};

}  // namespace qvn::caldera
