/*
 * Implements the companion launcher, the start-on-logon switch and the Utility dialog.
 * SetStartOnLogon stamps a log, removes old shortcuts and changes the logon task. Only when the
 * task step succeeds does it save the mode and set StartupModeSetting. The dialog builds its
 * eleven buttons from the kButtons table, stores each through a member pointer and connects its
 * handler. FormCreate then disables the DVD-restricted buttons, and UpdateUtilityCaptions sets
 * captions from the globals, syncs the main window's rcstart item and refits the layout.
 * WireUtility installs these routines as main-window callbacks that capture references.
 */
#include "diagnostics/utilitywindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "diagnostics/mainwindow.h"
#include "diagnostics/settings/calsettings.h"
#include "common/folders.h"
#include "diagnostics/startup.h"
#include "platform/bundle.h"
#include "platform/clock/clock.h"
#include "platform/files/savefile.h"
#include "platform/tasks.h"

namespace qvn::caldera {

// Starts the program with no arguments and without waiting. On failure, an error box with no
// parent names the program.
void LaunchCompanion(Platform& platform, const QString& fileName)
{
    if (!platform.launcher->startProgram(fileName, {}, false))
        platform.dialogs->show(nullptr, QStringLiteral("Unable to start ") + fileName, mb::Ok | mb::IconError);
}

void RunDriverInstaller(Platform& platform)
{
    LaunchCompanion(platform, QStringLiteral("setwright.exe"));
}

// Under DvdFlag, returns false before any log, file or task change.
bool SetStartOnLogon(Platform& platform, bool on)
{
    if (DvdFlag)
        return false;
    // With no clock, "Not Admin" is traced.
    DebugPrint(platform.clock && platform.clock->canSetTime() ? QStringLiteral("ADMIN") : QStringLiteral("Not Admin"));

    const QString folder = GetMakerDataFolder();
    // A folder that cannot be created is reported with a plain Ok, but the routine carries on; the
    // log then simply fails to open.
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        platform.dialogs->show(nullptr, QStringLiteral("Unable to create \"") + folder + QLatin1Char('"'), mb::Ok);

    // One time stamp line a call.
    QFile log(folder + QLatin1String(kLogonLogFile));
    // Append mode adds one line per call. The English locale makes MMM the English three-letter
    // month whatever the user's locale.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QLocale(QLocale::English)
                      .toString(QDateTime::currentDateTime(), QStringLiteral("dd-MMM-yy hh:mm"))
                      .toLatin1() +
                  "\r\n");

    // Start-up shortcuts of earlier versions.
    const QString startup = GetStartupFolder();
    // Only these three names are removed; other files in the folder stay, and a missing file just
    // makes the remove fail quietly.
    for (const char* old : {"Shortcut to Caldera.exe.lnk", "Shortcut to Caldera.bat.lnk", "QVN Diagnostic Utility.lnk"})
        QFile::remove(startup + QLatin1String(old));

    // The logon task runs Caldera into the notification area. Only a task
    // that was really created or removed changes the recorded state.
    if (platform.tasks) {
        const QString task = QLatin1String(kLogonTaskName);
        QString error;
        // Creating registers the application's own path with the "+TOOLTRAY" argument; turning off
        // deletes the task. Without a tasks object this whole step is skipped, and the setting is
        // still recorded.
        const bool done = on ? platform.tasks->createLogonTask(task, QApplication::applicationFilePath(),
                                                               {QStringLiteral("+TOOLTRAY")}, &error)
                             : platform.tasks->deleteTask(task, &error);
        // Returns before the settings file and StartupModeSetting change, so callers' captions and
        // menu check keep the old state.
        if (!done) {
            DebugPrint(QStringLiteral("Logon task not changed: ") + error);
            platform.dialogs->show(nullptr,
                                   (on ? QStringLiteral("Unable to start Caldera on logon. ")
                                       : QStringLiteral("Unable to stop Caldera starting on logon. ")) +
                                       error,
                                   mb::Ok | mb::IconError);
            return false;
        }
    }

    DebugPrint(QStringLiteral("Updating .ini"));
    // The logon task changed: the record follows it, or the user learns
    // that it could not.
    QString error;
    // A failed save only informs the user: the task did change, so StartupModeSetting still
    // follows it and the result is true. DvdFlag is false here, since the routine returned earlier
    // when it was set.
    if (!saveStartupMode(SettingsFilePath(), on, DvdFlag, &error))
        platform.dialogs->show(nullptr, cannotCreateFileText(SettingsFilePath(), error), mb::Ok | mb::IconError);
    StartupModeSetting = on;
    return true;
}

namespace {

// A button with its picture on the left and its caption wrapped beside it,
// so long captions fit the narrow buttons on two lines; it tells the height
// its lines need at a width, so the window gives it that.
class GlowButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    bool hasHeightForWidth() const override { return true; }
    // Measures the wrapped caption in an unbounded-height box at the text area's width, at least 1
    // px. Example: at 151 px, the text area is 115 px wide; two 13 px lines give 26 + 2 + 2 = 30,
    // which fitButtons raises to 33.
    int heightForWidth(int width) const override
    {
        const QRect text = textRect(QRect(0, 0, width, 0));
        const QRect lines = fontMetrics().boundingRect(QRect(0, 0, std::max(text.width(), 1), 100000),
                                                       Qt::TextWordWrap, this->text());
        return std::max(kPicture, lines.height()) + kMargins.top() + kMargins.bottom();
    }

protected:
    // The style draws only the frame, because text and icon are cleared first. The picture is then
    // painted centred vertically at the inner left, greyed when disabled, and the caption is
    // wrapped into textRect.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        opt.text.clear();
        opt.icon = QIcon();
        p.drawControl(QStyle::CE_PushButton, opt);
        const QRect inner = rect().marginsRemoved(kMargins);
        icon().paint(&p, QRect(inner.left(), inner.center().y() - kPicture / 2, kPicture, kPicture),
                     Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(textRect(rect()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    }

private:
    static constexpr QMargins kMargins{6, 2, 4, 2};  // inside the button's frame
    static constexpr int kPicture = 20;
    static constexpr int kGap = 6;  // between the picture and the caption

    // Takes off the margins and the picture plus gap. For 151 px: 151 − 6 − 4 − 26 = 115 px of
    // text width.
    static QRect textRect(const QRect& button)
    {
        return button.marginsRemoved(kMargins).adjusted(kPicture + kGap, 0, 0, 0);
    }
};

// One button's layout and behaviour: the member pointer that receives the created button, object
// name, top-left, caption, tooltip or null, theme icon with a resource fallback, and slot.
struct ButtonSpec {
    QPushButton* UtilityWindow::*member;
    const char* name;
    int x, y;
    const char* caption;
    const char* hint;
    const char* themeIcon;
    const char* ownIcon;
    void (UtilityWindow::*handler)();
};

constexpr int kButtonWidth = 151;
constexpr int kButtonHeight = 33;
// Rows sit at y = 16 + 48·row, so (y − 16) / 48 gives rows 0 to 4. The GPS button at 257 truncates
// to row 5.
constexpr int kButtonStep = 48;  // from one button's top to the next one's
constexpr int kFirstButton = 16;
constexpr QSize kWindowSize(395, 298);

constexpr const char* kTrayHint = "This setting controls the appearance of this utility on the system tray";

// Creation order follows this table. The two tray-related captions here are replaced by
// UpdateUtilityCaptions before the window is shown.
const ButtonSpec kButtons[] = {
    {&UtilityWindow::driversButton, "AdvGlowButton1", 24, 16, "Install/Uninstall Drivers",
     "Notified Windows about each QVN driver so when it is first plugged in Windows will use the correct driver",
     "system-software-install", "device", &UtilityWindow::AdvGlowButton1Click},
    {&UtilityWindow::saveReportButton, "AdvGlowButton3", 24, 64, "Save Configuration Data",
     "Writes all the driver data to a text file", "document-save", "information", &UtilityWindow::AdvGlowButton3Click},
    {&UtilityWindow::emailReportButton, "AdvGlowButton2", 24, 112, "e-mail Configuration Data to QVN",
     "e-mails all driver data to QVN with a message from you for analysis", "mail-send", "information",
     &UtilityWindow::AdvGlowButton2Click},
    {&UtilityWindow::startOnLogonButton, "AdvGlowButton4", 24, 160, "Install on reboot to system tray", kTrayHint,
     "system-reboot", "utilities", &UtilityWindow::AdvGlowButton4Click},
    {&UtilityWindow::trayButton, "AdvGlowButton7", 24, 208, "Install on reboot to system tray", kTrayHint,
     "preferences-system", "utilities", &UtilityWindow::AdvGlowButton7Click},
    {&UtilityWindow::productsButton, "AdvGlowButton8", 216, 16, "Review all QVN products on the  web", nullptr,
     "web-browser", "help", &UtilityWindow::AdvGlowButton8Click},
    {&UtilityWindow::newsletterButton, "AdvGlowButton9", 216, 64, "Get the QVN Quartly Newsletter",
     "See technical how-to articals and read about the newest products", "text-html", "help",
     &UtilityWindow::AdvGlowButton9Click},
    {&UtilityWindow::questionButton, "AdvGlowButton10", 216, 112, "Send a Technical Question to QVN",
     "QVN will respond by e-mail during bussiness hours", "help-contents", "help", &UtilityWindow::AdvGlowButton10Click},
    {&UtilityWindow::bluetoothButton, "AdvGlowButton6", 216, 160, "Configure Linkvaro Airo ",
     "Opens the configuration utility for Linkvaro Airo", "bluetooth", "serial", &UtilityWindow::AdvGlowButton6Click},
    {&UtilityWindow::firmwareButton, "AdvGlowButton11", 216, 208, "Firmware Updater",
     "Opens the firmware update utility for Arcmatch and Voltarch", "system-software-update", "bootloader",
     &UtilityWindow::AdvGlowButton11Click},
    {&UtilityWindow::gpsDriverButton, "AdvGlowButton12", 216, 257, "Install GPS Drivers",
     "Opens the firmware update utility for Arcmatch and Voltarch", "system-software-install", "gps",
     &UtilityWindow::AdvGlowButton12Click},
};

}  // namespace

// Parented to the main window. FormCreate runs only after every member pointer has been filled.
UtilityWindow::UtilityWindow(MainWindow& main, Platform& platform) : QDialog(&main), main_(main), platform_(platform)
{
    setObjectName(QStringLiteral("fkvutil"));
    setWindowTitle(QStringLiteral("Utility"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF0, 0xFB, 0xFF));  // 0xFFFBF0 as blue, green, red
    setPalette(pal);
    setAutoFillBackground(true);

    for (const ButtonSpec& b : kButtons) {
        auto* button = new GlowButton(QString::fromLatin1(b.caption), this);
        button->setObjectName(QLatin1String(b.name));
        button->setGeometry(b.x, b.y, kButtonWidth, kButtonHeight);
        // A theme icon is used when present; otherwise the ":/caldera/<ownIcon>.svg" resource.
        button->setIcon(QIcon::fromTheme(QLatin1String(b.themeIcon),
                                         QIcon(QStringLiteral(":/caldera/%1.svg").arg(QLatin1String(b.ownIcon)))));
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
        if (b.hint)
            button->setToolTip(QString::fromLatin1(b.hint));
        // The clicked signal's bool argument is dropped for the parameterless handler.
        connect(button, &QPushButton::clicked, this, b.handler);
        this->*b.member = button;
    }
    FormCreate();
}

void UtilityWindow::FormCreate()
{
    if (DvdFlag) {
        driversButton->setEnabled(false);
        startOnLogonButton->setEnabled(false);
        trayButton->setEnabled(false);
    }
    UpdateUtilityCaptions();
}

// The logon caption doubles as state: AdvGlowButton4Click reads its first letter, 'S' for "Start…"
// and 'D' for "Do not…". Captions change height needs, so the layout is refitted last.
void UtilityWindow::UpdateUtilityCaptions()
{
    startOnLogonButton->setText(StartupModeSetting ? QStringLiteral("Do not start on Reboot")
                                               : QStringLiteral("Start on Reboot"));
    trayButton->setText(TraySetting ? QStringLiteral("Remove from tool tray")
                                        : QStringLiteral("Keep program running in tool tray"));
    if (main_.rcstart->isChecked() != StartupModeSetting)
        main_.rcstart->setChecked(StartupModeSetting);
    fitButtons();
}

// Every button takes the tallest height found. Example: if the tallest caption needs 45 px, grown
// is 12, the row-5 button moves down 60 px and the window becomes 358 px tall.
void UtilityWindow::fitButtons()
{
    int height = kButtonHeight;
    for (const ButtonSpec& b : kButtons)
        height = std::max(height, (this->*b.member)->heightForWidth(kButtonWidth));
    // Each row moves down by what the rows above it grew.
    const int grown = height - kButtonHeight;
    int lowest = 0;
    for (const ButtonSpec& b : kButtons) {
        const int row = (b.y - kFirstButton) / kButtonStep;
        QPushButton* button = this->*b.member;
        button->setGeometry(b.x, b.y + row * grown, kButtonWidth, height);
        lowest = std::max(lowest, row);
    }
    setFixedSize(kWindowSize.width(), kWindowSize.height() + lowest * grown);
}

void UtilityWindow::AdvGlowButton1Click()
{
    RunDriverInstaller(platform_);
}

void UtilityWindow::AdvGlowButton2Click()
{
    if (main_.features().sendSurveyReport)
        main_.features().sendSurveyReport();
}

void UtilityWindow::AdvGlowButton3Click()
{
    if (main_.features().saveReport)
        main_.features().saveReport();
}

void UtilityWindow::AdvGlowButton4Click()
{
    // "Start on Reboot" turns the task on; "Do not start on Reboot" turns it off.
    SetStartOnLogon(platform_, startOnLogonButton->text().startsWith(QLatin1Char('S')));
    UpdateUtilityCaptions();
}

void UtilityWindow::AdvGlowButton7Click()
{
    // The main window applies the toggled tray setting, adding or removing its icon at once.
    main_.setTraySetting(!TraySetting);
    UpdateUtilityCaptions();
}

// The dialog is accepted first, so it closes before the port opens. The config window appears only
// if the port callback exists and reports success.
void UtilityWindow::AdvGlowButton6Click()
{
    accept();
    MainWindowFeatures& f = main_.features();
    if (f.openBtPort && f.openBtPort(QStringLiteral("UTIL_PORT_OPEN"), true, false) && f.showBtConfig)
        f.showBtConfig();
}

void UtilityWindow::openPage(const QString& path)
{
    // The path is appended to the configured site. A failure is shown over this dialog.
    const QString url = MakerWebSite() + path;
    if (!platform_.launcher->openUrl(url))
        platform_.dialogs->show(this, QStringLiteral("Unable to open ") + url, mb::Ok | mb::IconError);
}

void UtilityWindow::AdvGlowButton8Click()
{
    openPage(QStringLiteral("/"));
}

void UtilityWindow::AdvGlowButton9Click()
{
    openPage(QStringLiteral("/newsletters.php"));
}

void UtilityWindow::AdvGlowButton10Click()
{
    openPage(QStringLiteral("/contactEmail.php?dept=ts"));
}

void UtilityWindow::AdvGlowButton11Click()
{
    if (main_.features().openFirmwareLoader)
        main_.features().openFirmwareLoader(true, QString());
}

void UtilityWindow::AdvGlowButton12Click()
{
    if (main_.features().installGpsPortDriver)
        main_.features().installGpsPortDriver();
}

// Moves the dialog so its centre meets the main window's centre, runs it modally and destroys it
// on return.
void ShowUtilityWindow(MainWindow& main, Platform& platform)
{
    UtilityWindow form(main, platform);
    form.move(main.geometry().center() - form.rect().center());
    form.exec();
}

// Each callback captures main and platform by reference, so both must outlive the callbacks.
void WireUtility(MainWindow& main, Platform& platform)
{
    MainWindowFeatures& f = main.features();
    f.launchCompanion = [&platform](const QString& program) { LaunchCompanion(platform, program); };
    f.refresh.runDriverInstaller = [&platform] { RunDriverInstaller(platform); };
    f.showUtilityWindow = [&main, &platform] { ShowUtilityWindow(main, platform); };
    f.setStartOnLogon = [&platform](bool on) { SetStartOnLogon(platform, on); };
}

}  // namespace qvn::caldera
