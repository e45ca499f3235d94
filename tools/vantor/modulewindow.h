#pragma once
// VANTOR's CalmVoice module panel "CalmVoice(r)": the module's version,
// name, status bits and mode switches in a grid, its three levels on track
// bars, and the firmware "Update". Shown modally from the settings window's
// "Calmvoice" button; the logic is ModulePanel.

#include <QDialog>
#include <QWidget>

#include "tools/vantor/modulepanel.h"
#include "tools/shared/modulegridview.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;

namespace qvn {
class Dialogs;
}

namespace qvn::vantor {

// A track bar from 0 to 255 with step buttons that move it by 8; it shows
// its hint while it is dragged. Tag tells the bars apart.
class TrackBar : public QWidget {
    Q_OBJECT
public:
    TrackBar(int tag, QWidget* parent = nullptr);
    int Tag;
    QSlider* slider;
    QToolButton* down;
    QToolButton* up;
    int position() const;
    // Sets the position without raising changed().
    void setPositionQuietly(int position);
    // The hint text while dragging; empty: none.
    std::function<QString(int)> hint;

signals:
    void changed(int position);

private:
    void showHint();
};

class ModuleWindow : public QDialog {
    Q_OBJECT
public:
    ModuleWindow(ModuleTransactor& transactor, Dialogs& dialogs, QWidget* parent = nullptr);

    ModulePanel& logic() { return logic_; }

    ModuleGridTable* Grid;
    QPushButton* updateButton;
    QProgressBar* progress;
    TrackBar* filterBar;
    TrackBar* toneBar;
    TrackBar* volumeBar;
    QLabel* filterLabel;
    QLabel* toneLabel;
    QLabel* volumeLabel;

    // Shows the panel modally; returns when it is closed.
    void ShowModulePanel();
    TrackBar* trackBar(int tag) const;

    // Handlers.
    void FormCreate();
    void FormClose();
    void GridEditCellDone(int row);
    void GridRadioClick(int row, int item);
    void trackBarChange(TrackBar* sender);
    QString trackBarHint(int position) const;
    void updateClick();
    bool editorOpen() const;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showGrid();
    void centreOnDesktop();
    // Puts the firmware progress over the grid's first rows.
    void placeProgress();

    Dialogs& dialogs_;
    ModulePanel logic_;
};

}  // namespace qvn::vantor
