#include "diagnostics/programmain.h"

#include <QApplication>

#include "diagnostics/bluetooth/bluetoothwindow.h"
#include "diagnostics/bluetooth/btcommandwindow.h"
#include "diagnostics/bluetooth/btdebugwindow.h"
#include "diagnostics/bluetooth/btwire.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/comtest/comtestwire.h"
#include "diagnostics/firmware/firmwarewindow.h"
#include "diagnostics/firmware/wirefirmware.h"
#include "diagnostics/gps/gpswire.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/utilitywindow.h"
#include "diagnostics/probes.h"
#include "diagnostics/helpfile.h"
#include "diagnostics/report/report.h"
#include "diagnostics/report/wirereport.h"
#include "common/sysinfo.h"
#include "common/folders.h"
#include "diagnostics/splitter/splitterwindow.h"
#include "diagnostics/startup.h"
#include "diagnostics/sound/wiresound.h"
#include "diagnostics/windows/configuredialog.h"
#include "diagnostics/windows/shells.h"
#include "platform/bundle.h"
#include "platform/dialogs.h"
#include "platform/firstframe.h"
#include "platform/programstart.h"
#include "platform/real/realservices.h"
#include "platform/http/httptransport.h"
#include "platform/serial/serialport.h"
#include "platform/uptime.h"

namespace qvn::caldera {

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
    InitMainUnit();      // device names, main timer state

    // Switches.
    ApplySwitches(ReadSwitches(args, tickCountMs), int(args.size()));

    // Application set-up.
    Dialogs::setApplicationTitle(QStringLiteral("Device Diagnostics Program"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The main window first: it is shown while it is built.
    auto w = std::make_unique<CalderaWindows>();
    w->main = std::make_unique<MainWindow>(platform);
    return w;
}

void CreateOtherWindows(CalderaWindows& w, Platform& platform)
{
    // The other windows, in their order.
    w.others.push_back(std::make_unique<BluetoothWindow>(platform));
    w.others.push_back(std::make_unique<WaitWindow>(platform));
    w.others.push_back(std::make_unique<BtDebugWindow>(platform));
    w.others.push_back(std::make_unique<BtCommandWindow>(platform));
    w.others.push_back(std::make_unique<FirmwareWindow>(platform));
    auto setup = std::make_unique<ConfigureDialog>(platform);
    w.main->setSetupDialog(setup.get());
    w.others.push_back(std::move(setup));
    w.others.push_back(std::make_unique<SplitterWindow>(platform));
}

void WireMainWindow(MainWindow& main, Platform& platform, SerialPort* gpsPort)
{
    MainWindowFeatures& f = main.features();

    // Companion programs, the driver installer, the utility window and the
    // start on logon.
    WireUtility(main, platform);

    // The serial probes of the refresh.
    if (SerialPortFactory* ports = platform.serial)
        f.refresh.probeDeviceVersion = [ports, &platform](int n) {
            return ProbeDeviceVersion(*ports, *platform.dialogs, n);
        };
    if (gpsPort)
        f.refresh.testGpsPort = [gpsPort](const QString& port) { return TestGpsPort(*gpsPort, port); };

    // The system information the full refresh shows.
    SystemInfoSource& sys = f.refresh.system;
    sys.cpuSpeedMhz = [] { return GetCpuSpeedMhz(); };
    sys.pcName = [] { return GetPcName(); };
    sys.localIpAddress = [] { return GetLocalIpAddress(); };
    if (HttpTransport* http = platform.http)
        sys.publicIpAddress = [http] {
            const ReportWebSettings web = WebSettings();
            return GetPublicIpAddress(*http, web.publicIpService());
        };
    // The system the user really runs, unless the host names one of its own.
    sys.windowsName = [&platform] { return GetShownSystemName(*platform.host); };
    sys.windowsVersionText = [&platform] { return GetShownSystemVersion(*platform.host); };
    sys.logonUserName = [] { return GetLogonUserName(); };
    sys.totalMemoryMb = [] { return GetTotalMemoryMb(); };

    WireVolume(main, platform);
    WireReport(main, platform);
    WireFirmwareLoader(main, platform);
    WireBluetooth(main, platform);
    if (gpsPort && platform.clock)
        WireGps(main, platform, *gpsPort);
    WireSplitter(main, platform);
    WireComTest(main, platform);
}

int ProgramMain(int argc, char** argv)
{
    if (const int status = prepareProgramStart(argc, argv))
        return status;
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();

    auto platform = Platform::makeReal();
    // Caldera posts no messages: no bus. The web and USB libraries start on
    // their first use.
    startRealSerial(*platform);
    startRealHttp(*platform);
    startRealMixer(*platform);
    startRealAudio(*platform);
    startRealUsb(*platform);
    startRealPortKit(*platform);
    // The GPS port, kept for the whole run.
    std::unique_ptr<SerialPort> gpsPort = platform->serial->create();
    auto windows = StartCaldera(*platform, args, tickCount());
    // The main window is on the screen before the other windows are built
    // and it is wired to the platform; its first refresh comes a second later.
    afterFirstFrame(*windows->main, [&] {
        CreateOtherWindows(*windows, *platform);
        WireMainWindow(*windows->main, *platform, gpsPort.get());
    });
    const int code = app.exec();
    windows.reset();
    gpsPort.reset();
    FinalizeMainUnit();
    ClearHelpFile();
    return code;
}

}  // namespace qvn::caldera
