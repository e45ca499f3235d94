// The port splitter's hooks in the main window, kept apart from the window
// so that the splitter's tests need no main window.
#include <QPushButton>

#include "diagnostics/mainwindow.h"
#include "diagnostics/splitter/splitterwindow.h"
#include "diagnostics/splitter/splitterframe.h"
#include "diagnostics/splitter/splitlogic.h"
#include "platform/bundle.h"

namespace qvn::caldera {

namespace {
// The main window's launcher, keeping the wait flag of the last start.
class WaitFlagLauncher final : public Launcher {
public:
    explicit WaitFlagLauncher(std::unique_ptr<Launcher> inner) : inner_(std::move(inner)) {}
    bool startProgram(const QString& program, const QStringList& args, bool wait, int* exitCode) override
    {
        LauncherWaitFlag = wait;
        return inner_->startProgram(program, args, wait, exitCode);
    }
    bool openUrl(const QString& url) override { return inner_->openUrl(url); }
    bool openDocument(const QString& path) override { return inner_->openDocument(path); }

private:
    std::unique_ptr<Launcher> inner_;
};
}  // namespace

void WireSplitter(MainWindow& main, Platform& platform)
{
    if (platform.launcher && !dynamic_cast<WaitFlagLauncher*>(platform.launcher.get()))
        platform.launcher = std::make_unique<WaitFlagLauncher>(std::move(platform.launcher));
    MainWindowFeatures& f = main.features();
    f.splitterDriverPresent = [&platform] { return SplitterDriverPresent(*platform.host); };
    f.showSplitter = [] {
        if (TheSplitterWindow)
            TheSplitterWindow->exec();
    };
    f.installSplitterDrivers = [&platform] { InstallSplitterDrivers(platform); };
    f.refreshSplitterFrames = [] {
        if (!TheSplitterWindow)
            return;
        for (SplitterFrame* frame : {TheSplitterWindow->firstFrame, TheSplitterWindow->secondFrame})
            if (frame->butRefresh->isEnabled())
                frame->butRefresh_Click(nullptr);
    };
    if (TheSplitterWindow)
        TheSplitterWindow->mainRefresh = [&main] { main.BtnRefreshClick(nullptr); };
}

}  // namespace qvn::caldera
