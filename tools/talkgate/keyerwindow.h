#pragma once
// Talkgate's window "VanTor Voice Keying": three message buttons and
// "Setup" in the compact layout; titles, files, record and play pictures,
// the capture and preview devices and the start-at-logon box in the full one.

#include <QString>
#include <QWidget>
#include <array>

#include "tools/talkgate/talkgatekeyer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace qvn {
class AudioSystem;
class Dialogs;
class MessageBus;
class TaskScheduler;
namespace vantor {
class UnitPort;
}
}  // namespace qvn

namespace qvn::talkgate {

// Where Talkgate keeps its files.
struct TalkgateFolders {
    QString dataFolder;       // the per-user folder, ending in '/'
    QString documentsFolder;  // the user's documents folder
    static TalkgateFolders standard();
};

// The start-at-logon entry ("Talkgate" in the autostart folder).
inline constexpr char StartupEntryName[] = "Talkgate";

class KeyerWindow : public QWidget {
    Q_OBJECT
public:
    KeyerWindow(vantor::UnitPort& port, MessageBus& bus, AudioSystem& audio, Dialogs& dialogs,
               TaskScheduler& tasks, TalkgateFolders folders, QWidget* parent = nullptr);
    ~KeyerWindow() override;

    TalkgateKeyer& keyer() { return keyer_; }
    int CompactLeft = 0;

    void LoadSettings();
    void SaveSettings();
    void HideRowIcons();
    void ShowRowIcons();

    // Handlers.
    void Timer1Timer();
    void butClick(int n);
    void FormKeyDown(int key);
    void RecordPictureClick(int n);
    void PlayPictureClick(int n);
    void recordbutClick();
    void AdvGlassButton4Click();
    void runonbootClick();
    void wavBrowseClick(int n);

    // Controls.
    std::array<QLabel*, 3> rowLabels{};
    std::array<QPushButton*, 3> buts{};
    std::array<QLineEdit*, 3> titles{};
    std::array<QLineEdit*, 3> wavs{};
    std::array<QToolButton*, 3> wavBrowse{};
    std::array<QToolButton*, 3> recordPictures{};  // AdvGDIPPicture1, 3, 6
    std::array<QToolButton*, 3> playPictures{};    // AdvGDIPPicture2, 4, 5
    QPushButton* setupButton = nullptr;
    QComboBox* smdevices = nullptr;
    QComboBox* sdevices = nullptr;
    QPushButton* recordbut = nullptr;
    QCheckBox* runonboot = nullptr;
    QTimer* pollTimer = nullptr;
    QString defaultDir;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate();
    void listDevices();
    void setButtonColor(int n, unsigned tcolor);
    bool fullLayout() const;
    void setLayoutWidth(int width);
    // Sizes the body to its layout and the window to the layout shown.
    void fitToBody();

    TalkgateKeyer keyer_;
    Dialogs& dialogs_;
    AudioSystem& audio_;
    TaskScheduler& tasks_;
    TalkgateFolders folders_;
    bool closePending_ = false;
    QWidget* body = nullptr;
    bool compact_ = true;
};

}  // namespace qvn::talkgate
