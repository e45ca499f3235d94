#pragma once
// VANTOR's "Diagnostics" window: every input and output signal of the unit
// in two grids, the test mode switch, the output toggles and the PC port's
// modem lines. The rows and their values come from DiagModel.

#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qvn::vantor {

class CheckLabel;
class DiagModel;

class DiagnosticsWindow : public QDialog {
    Q_OBJECT
public:
    explicit DiagnosticsWindow(DiagModel& model, QWidget* parent = nullptr);

    QTableWidget* outputGrid;
    QTableWidget* inputGrid;
    QLabel* activeLamp;    // the legend's pictures
    QLabel* inactiveLamp;
    QLabel* diagl;
    CheckLabel* dmode;
    QPushButton* notfound;

    // Fills both grids and shows the window modally.
    void ShowDiagnostics();
    // Fills both grids without showing the window.
    void fillGrids();

private:
    void refresh();
    void fill(QTableWidget* t, bool outputs);
    DiagModel& model_;
    QPixmap lamps_[2];  // the value cells' pictures: inactive, active
};

}  // namespace qvn::vantor
