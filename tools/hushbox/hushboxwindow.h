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

class NewFieldDialog;
class ArrayDumpDialog;

class HushboxWindow : public QMainWindow {
    Q_OBJECT
public:
    HushboxWindow(SerialPortFactory& ports, DeviceStore& devices, Dialogs& dialogs,
                  ModuleTransactor::Options options = {}, QWidget* parent = nullptr);
    ~HushboxWindow() override;

    HushboxLogic& logic() { return logic_; }
    // The dialogs created with the window (after it, as the program starts them).
    void setDialogs(NewFieldDialog* newField, ArrayDumpDialog* arrayDump);

    QTabBar* tabs;
    QToolButton* addPortButton;
    ModuleGridTable* Grid;
    QToolButton* addFieldButton;
    QToolButton* removeFieldButton;
    QPushButton* refreshButton;
    QPushButton* dumpButton;
    QPushButton* autoRefreshSwitch;
    QPushButton* updateButton;
    QProgressBar* progress;
    QPushButton* identifyButton;
    QTimer refreshTimer;

    void FormCreate();
    void tabsChange(int index);
    void refreshTick();
    void autoRefreshClick();
    void refreshClick();
    void updateClick();
    void identifyClick();
    void dumpClick();
    void addPortClick();
    void addFieldClick();
    void removeFieldClick();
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
    NewFieldDialog* newField_ = nullptr;
    ArrayDumpDialog* arrayDump_ = nullptr;
    bool filling_ = false;
    bool closed_ = false;
    bool closeRetry_ = false;
};

}  // namespace qvn::hushbox
