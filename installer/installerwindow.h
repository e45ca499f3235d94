#pragma once
// Setwright's one window: the driver packages of the driver list with their
// status, the install, update and uninstall of the selected packages, their
// logs, and the command-line actions for the port splitter's drivers.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "installer/driverlist.h"
#include "installer/knowndevices.h"
#include "installer/portsplit.h"
#include "installer/rowstatus.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace qvn {
class Dialogs;
class HostStore;
class Launcher;
}  // namespace qvn

namespace qvn::setwright {

// Status colours of the name column and of the legend.
QColor statusColour(int code);

class InstallerWindow : public QWidget {
    Q_OBJECT
public:
    // driversFolder and programFolder end in '/'; empty takes the usual ones.
    InstallerWindow(HostStore& host, Dialogs& dialogs, Launcher& launcher,
                    QString driversFolder = {}, QString programFolder = {},
                    QWidget* parent = nullptr);

    // Start-up: rights, logs, driver list, first refresh, command line.
    // False when the program is to end now.
    bool FormCreate(const QStringList& args);

    bool HasAdminRights() const;
    int GetOsMajor() const;
    bool RunningUnderWow64() const;
    void RefreshDriverList();
    void ShowBusy(const QString& text);
    void HideBusy();
    bool busy() const { return busy_; }

    // Mark (image index) of a shown row: 1 selected, 0 not.
    int mark(int row) const;
    int rowCount() const;

    QTableWidget* List;
    QLabel* alert;
    QPushButton* installButton;
    QPushButton* uninstallButton;
    QPushButton* updateButton;
    QPushButton* viewlogb;
    QList<QWidget*> legendSquares;  // the four legend squares
    QList<QLabel*> legendLabels;    // and their labels
    QIcon markIcons[2];

    QList<int> RowStatusCodes;
    QList<RowVersion> RowVersions;
    QStringList RowHardwareIds;
    QStringList ShownInfPaths;

    // The pause of ShowBusy, seconds.
    double busyPauseSeconds = 1.5;

public Q_SLOTS:
    void ListClick(int row, int column);
    void installClick();
    void uninstallClick();
    void viewlogbClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ListDrawItem(int row);
    void setMark(int row, int image);
    QString packageFolder(int row) const;  // ends in '/'
    QString rowName(int row) const;
    void extractLogs(const QString& folder);
    void finishPortSplit(bool restart);

    HostStore& host_;
    Dialogs& dialogs_;
    Launcher& launcher_;
    QString driversFolder_;
    DriverTables& tables_;
    KnownDeviceTable devices_;
    SetupLogs logs_;
    ProgramRunner runner_;
    PortSplitter portSplit_;
    bool busy_ = false;
};

}  // namespace qvn::setwright
