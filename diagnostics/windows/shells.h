#pragma once
// Caldera's windows that are created at start-up and kept for the whole run.
// Each is a window of its own class; their contents come with the features
// they serve.

#include <QDialog>

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

// A hidden window with its caption and client size, created at start-up.
class StartupWindow : public QDialog {
    Q_OBJECT
public:
    StartupWindow(const char* objectName, const QString& caption, int width, int height,
                  QWidget* parent = nullptr);
};


}  // namespace qvn::caldera
