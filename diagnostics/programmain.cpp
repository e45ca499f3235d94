#include "diagnostics/programmain.h"

#include <QApplication>

#include "diagnostics/kvmain.h"
#include "diagnostics/shared/zrfiles.h"
#include "diagnostics/startup.h"
#include "diagnostics/windows/shells.h"
#include "platform/bundle.h"
#include "platform/uptime.h"

namespace qvn::caldera {

namespace {
QString HelpFile;

void SetHelpFile(const QString& name)
{
    HelpFile = GetProgramFolder() + name;
}
}  // namespace

CalderaWindows::~CalderaWindows()
{
    // Windows go in the reverse order of their creation.
    while (!others.empty())
        others.pop_back();
    main.reset();
}

std::unique_ptr<CalderaWindows> StartCaldera(Platform& platform, const QStringList& args,
                                             quint32 tickCountMs)
{
    // Unit initialisations.
    SetHelpFile(QStringLiteral("Caldera.chm"));
    GetDriversFolder();  // the per-user folder and its Drivers folder exist from now on

    // Switches.
    ApplySwitches(ReadSwitches(args, tickCountMs), int(args.size()));

    // Application set-up.
    QApplication::setApplicationName(QStringLiteral("Device Diagnostics Program"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The windows, in their order.
    auto w = std::make_unique<CalderaWindows>();
    w->main = std::make_unique<Tfkvmain>(platform);
    w->others.push_back(std::make_unique<TFBTConfig>(platform));
    w->others.push_back(std::make_unique<TFWaitWindow>(platform));
    w->others.push_back(std::make_unique<TFBTDebug>(platform));
    w->others.push_back(std::make_unique<TFBTBlast>(platform));
    w->others.push_back(std::make_unique<TUSBFileLoader>(platform));
    w->others.push_back(std::make_unique<Tfsetup>(platform));
    w->others.push_back(std::make_unique<Tfkvsplit>(platform));
    return w;
}

int ProgramMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();

    auto platform = Platform::makeReal();
    auto windows = StartCaldera(*platform, args, tickCount());
    const int code = app.exec();
    windows.reset();
    return code;
}

}  // namespace qvn::caldera
