#pragma once
// HUSHBOX's main window "CalmVoice(r)": the module's firmware version, name,
// status bits, mode switches, levels and the user's memory fields in a
// two-column grid, with one tab per port. The logic is HushboxLogic.

#include <QMainWindow>
#include <QTimer>

#include "tools/hushbox/hushboxlogic.h"
#include "tools/shared/modulegridview.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabBar;
class QToolButton;

namespace qvn {
class DeviceStore;
class Dialogs;
class SerialPortFactory;
}  // namespace qvn

namespace qvn::hushbox {

class TFNewField;
class TFdarray;

class Tfmain : public QMainWindow {
    Q_OBJECT
public:
    Tfmain(SerialPortFactory& ports, DeviceStore& devices, Dialogs& dialogs,
           ModuleTransactor::Options options = {}, QWidget* parent = nullptr);
    ~Tfmain() override;

    HushboxLogic& logic() { return logic_; }
    // The dialogs created with the window (after it, as the program starts them).
    void setDialogs(TFNewField* newField, TFdarray* darray);

    QTabBar* tabs;
    QToolButton* AdvPicture1;
    ModuleGridTable* Grid;
    QToolButton* AdvPicture2;
    QToolButton* AdvPicture3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn4;
    QPushButton* VrPowerButton1;
    QPushButton* BitBtn2;
    QProgressBar* progress;
    QPushButton* BitBtn3;
    QTimer Timer1;

    void FormCreate();
    void tabsChange(int index);
    void Timer1Timer();
    void VrPowerButton1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void AdvPicture1Click();
    void AdvPicture2Click();
    void AdvPicture3Click();
    void GridEditCellDone(int row);
    void GridRadioClick(int row, int item);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showError(const QString& text);
    void fillTabs(const QStringList& names);
    void showGrid();
    void placeProgress();

    Dialogs& dialogs_;
    HushboxLogic logic_;
    TFNewField* newField_ = nullptr;
    TFdarray* darray_ = nullptr;
    bool filling_ = false;
    bool closed_ = false;
    bool closeRetry_ = false;
};

}  // namespace qvn::hushbox
