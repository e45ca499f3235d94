#pragma once
// Caldera's main window.

#include <QMainWindow>

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class Tfkvmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfkvmain(Platform& platform, QWidget* parent = nullptr);

    // Appends " (major.minor)" of the program's file version to the caption.
    void AppendVersionToCaption();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    Platform& platform_;
};

// The program's file version as built ("1.50.0.0").
QString fileVersion();

}  // namespace qvn::caldera
