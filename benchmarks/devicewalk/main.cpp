// Times, over generated hosts of 10, 50, 200, 1000 and 2000 devices (in tree
// order and shuffled), the hive parse, one device walk, the quiet sync of the
// device sources that opening a port by its COM name makes first, a full and
// a quiet device list refresh and a refill of the splitter's port lists (as
// the frame makes it, and up to 200 devices as it was made before, with up
// to five walks per name in the map), beside two
// baselines taken in the same run, interleaved with the figures: the udev
// database export (`udevadm info --export-db`, or the same walk of the udev
// database through libudev where udevadm is missing) and a bare parse, the
// full RegHive::parse of the registry file's bytes (without the store's file
// read and lock). The refresh runs with the machine's own udev source and no
// mixer, serial or web services.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <libudev.h>
#include <vector>

#include "common/qvnconstants.h"
#include "diagnostics/refresh.h"
#include "diagnostics/splitter/splitlogic.h"
#include "platform/devices/udevdevicesource.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"

using namespace qvn;

namespace {

QString dword(quint32 v)
{
    return QStringLiteral("dword:%1").arg(v, 8, 16, QLatin1Char('0'));
}

// One key of the generated hive: its path and its value lines.
struct Block {
    QString path;
    QString values;
};

// A host of n devices: half of them serial ports (one in ten a Linkvaro,
// the others bridges of other makers), half other USB devices; every port
// with its COM number, friendly name, driver key and COM name map entry.
QByteArray makeHive(int n, bool shuffled)
{
    const QString enumKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\");
    const QString classKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Class\\");
    const QString ports = QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}");
    const QString hid = QStringLiteral("{745a17a0-74d3-11d0-b6fe-00a0c90f57da}");
    std::vector<Block> blocks;
    QString serialComm;
    int com = 0;
    for (int i = 0; i < n; ++i) {
        const bool serial = i % 2 == 0;
        QString id;
        QString v;
        if (serial) {
            ++com;
            const bool maker = com % 10 == 1;
            id = maker ? QStringLiteral("USB\\VID_%1&PID_%2\\LV%3")
                             .arg(SILABS_VENDOR_ID, 4, 16, QLatin1Char('0'))
                             .arg(QVN_PRODUCT_ID_A, 4, 16, QLatin1Char('0'))
                             .arg(i, 5, 10, QLatin1Char('0'))
                             .toUpper()
                       : QStringLiteral("USB\\VID_067B&PID_2303\\PL%1").arg(i, 5, 10, QLatin1Char('0'));
            const QString desc = maker ? QStringLiteral("Silicon Labs CP210x USB to UART Bridge")
                                       : QStringLiteral("Prolific USB-to-Serial Comm Port");
            v = QStringLiteral("\"DeviceDesc\"=\"%1\"\r\n\"FriendlyName\"=\"%1 (COM%2)\"\r\n").arg(desc).arg(com);
            v += QStringLiteral("\"Class\"=\"Ports\"\r\n\"ClassGUID\"=\"%1\"\r\n").arg(ports);
            v += QStringLiteral("\"Driver\"=\"%1\\\\%2\"\r\n").arg(ports).arg(com, 4, 10, QLatin1Char('0'));
            v += QStringLiteral("\"DeviceType\"=") + dword(27) + QStringLiteral("\r\n");
            blocks.push_back({enumKey + id + QStringLiteral("\\Device Parameters"),
                              QStringLiteral("\"PortName\"=\"COM%1\"\r\n").arg(com)});
            blocks.push_back({classKey + ports + QStringLiteral("\\%1").arg(com, 4, 10, QLatin1Char('0')),
                              QStringLiteral("\"DriverDesc\"=\"%1\"\r\n\"DriverVersion\"=\"3.1.0.0\"\r\n"
                                             "\"DriverDate\"=\"9-29-2023\"\r\n")
                                  .arg(desc)});
            serialComm += QStringLiteral("\"/dev/ttyUSB%1\"=\"COM%2\"\r\n").arg(com - 1).arg(com);
        } else {
            id = QStringLiteral("USB\\VID_046D&PID_C52B\\HD%1").arg(i, 5, 10, QLatin1Char('0'));
            v = QStringLiteral("\"DeviceDesc\"=\"USB Input Device\"\r\n\"Class\"=\"HIDClass\"\r\n"
                               "\"ClassGUID\"=\"%1\"\r\n").arg(hid);
        }
        v += QStringLiteral("\"Present\"=") + dword(1) + QStringLiteral("\r\n\"DevNodeStatus\"=") +
             dword(0x600A) + QStringLiteral("\r\n\"Problem\"=") + dword(0) + QStringLiteral("\r\n");
        blocks.push_back({enumKey + id, v});
    }
    blocks.push_back({QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM"), serialComm});
    if (shuffled) {
        QRandomGenerator rng(20261214u + quint32(n));
        std::shuffle(blocks.begin(), blocks.end(), rng);
    } else {
        std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
            return a.path.compare(b.path, Qt::CaseInsensitive) < 0;
        });
    }
    QString text = QStringLiteral("REGEDIT4\r\n");
    for (const Block& b : blocks)
        text += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\") + b.path + QStringLiteral("]\r\n") + b.values;
    text += QStringLiteral("\r\n");
    return text.toLatin1();
}

// The refresh's window, without a window.
class NoView final : public caldera::RefreshView {
public:
    int rows = 0;
    QString labels[9];
    void clearGrid() override { rows = 0; }
    void setLabel(int number, const QString& text) override { labels[number % 9] = text; }
    QString label(int number) const override { return labels[number % 9]; }
    void addRow(const caldera::GridRow&) override { ++rows; }
    void endGrid() override {}
    void setGpsButtonEnabled(bool) override {}
    void showWarningPanel() override {}
    bool showAllMode() const override { return true; }
    bool askYesNo(const QString&, const QString&) override { return false; }
};

// Counts the walks begun (a source is synced once per walk).
class WalkCounter final : public DeviceSource {
public:
    int walks = 0;
    void sync(HostStore&) override { ++walks; }
};

// The udev database, read whole as `udevadm info --export-db` prints it.
QString udevExportBaseline()
{
    static const QString udevadm = QStandardPaths::findExecutable(QStringLiteral("udevadm"));
    return udevadm.isEmpty() ? QStringLiteral("libudev export") : QStringLiteral("udevadm --export-db");
}

void udevExport()
{
    static const QString udevadm = QStandardPaths::findExecutable(QStringLiteral("udevadm"));
    if (!udevadm.isEmpty()) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(udevadm, {QStringLiteral("info"), QStringLiteral("--export-db")});
        p.waitForFinished(-1);
        return;
    }
    udev* u = udev_new();
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_scan_devices(e);
    size_t bytes = 0;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
    {
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!d)
            continue;
        udev_list_entry* prop;
        udev_list_entry_foreach(prop, udev_device_get_properties_list_entry(d))
        {
            bytes += strlen(udev_list_entry_get_name(prop));
            if (const char* v = udev_list_entry_get_value(prop))
                bytes += strlen(v);
        }
        udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    [[maybe_unused]] static volatile size_t sink;
    sink = bytes;
}

// Median milliseconds of reps runs.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Figures {
    double udev, bareParse, parse, walk, sync, full, quiet, refill, perName;
    int walks, perNameWalks, rows, names;
};

// The interface port test as the refill made it before: a walk for each
// candidate row until one finds the port.
bool interfacePortByWalks(HostStore& host, const QString& name)
{
    const struct {
        quint16 vid, pid;
    } rows[] = {{QVN_VENDOR_ID, 0x0003},
                {SILABS_VENDOR_ID, QVN_PRODUCT_ID_A},
                {SILABS_VENDOR_ID, QVN_PRODUCT_ID_C},
                {FTDI_VENDOR_ID, QVN_PRODUCT_ID_K},
                {QVN_VENDOR_ID, QVN_PID_VANTOR}};
    for (const auto& r : rows)
        if (caldera::FindPortDevice(host, r.vid, r.pid, name, 0))
            return true;
    return false;
}

Figures measure(int n, bool shuffled)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/host");
    QDir().mkpath(root + QStringLiteral("/registry"));
    const QByteArray hive = makeHive(n, shuffled);
    {
        QFile f(root + QStringLiteral("/registry/HKLM.reg"));
        f.open(QIODevice::WriteOnly);
        f.write(hive);
    }
    HostStore host(root);
    UdevDeviceSource udev;
    WalkCounter counter;
    host.devices().addSource(&udev);
    host.devices().addSource(&counter);

    NoView view;
    caldera::RefreshServices services;
    services.listMixerLines = [](QChar) { return QStringList(); };
    caldera::RefreshSettings settings;
    // The first refresh enters this machine's own devices in the host.
    caldera::RefreshDeviceList(false, host.devices(), view, services, settings);

    const int reps = n <= 200 ? 9 : n <= 1000 ? 5 : 3;
    const int refillReps = n <= 200 ? 5 : n <= 1000 ? 3 : 1;
    std::vector<double> udevT, bareT, parseT, walkT, syncT, fullT, quietT, refillT, perNameT;
    Figures f{};
    const QByteArray bytes = [&] {
        QFile file(root + QStringLiteral("/registry/HKLM.reg"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    for (int r = 0; r < reps; ++r) {
        udevT.push_back(timeMs(udevExport));
        bareT.push_back(timeMs([&] { RegHive::parse(bytes, QStringLiteral("HKEY_LOCAL_MACHINE")); }));
        // A store of its own: the parse of a program's first read.
        parseT.push_back(timeMs([&] { RegistryStore(root + QStringLiteral("/registry")).snapshot(QStringLiteral("HKLM")); }));
        walkT.push_back(timeMs([&] {
            caldera::FindPortDevice(host, 0x067B, 0x2303, QStringLiteral("COM99999"), 0);
        }));
        syncT.push_back(timeMs([&] { host.devices().syncSources(); }));
        fullT.push_back(timeMs([&] { caldera::RefreshDeviceList(false, host.devices(), view, services, settings); }));
        f.rows = view.rows;
        quietT.push_back(timeMs([&] { caldera::RefreshDeviceList(true, host.devices(), view, services, settings); }));
        if (r < refillReps) {
            counter.walks = 0;
            QStringList names;
            caldera::PortLists lists;
            refillT.push_back(timeMs([&] {
                const caldera::InterfacePorts interfaces(host);
                names = caldera::SerialCommNames(host);
                lists = caldera::BuildPortLists(
                    names, [&](const QString& name) { return interfaces.contains(name); }, {});
            }));
            f.walks = counter.walks;
            f.names = int(names.size());
            if (n <= 200) {
                counter.walks = 0;
                caldera::PortLists before;
                perNameT.push_back(timeMs([&] {
                    host.devices().beginWalk();
                    before = caldera::BuildPortLists(
                        caldera::SerialCommNames(host),
                        [&](const QString& name) { return interfacePortByWalks(host, name); }, {});
                }));
                f.perNameWalks = counter.walks;
                if (before.physical != lists.physical || before.virtualPorts != lists.virtualPorts) {
                    std::fprintf(stderr, "the refill's lists differ from the walk per name's\n");
                    std::exit(1);
                }
            }
        }
    }
    f.udev = median(udevT);
    f.bareParse = median(bareT);
    f.parse = median(parseT);
    f.walk = median(walkT);
    f.sync = median(syncT);
    f.full = median(fullT);
    f.quiet = median(quietT);
    f.refill = median(refillT);
    f.perName = perNameT.empty() ? 0 : median(perNameT);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());

    std::printf("Baselines: udev database = %s; bare parse = RegHive::parse of the file's bytes.\n"
                "Medians in ms; figures and baselines interleaved in one run.\n\n",
                qPrintable(udevExportBaseline()));
    std::printf("%-9s %5s %5s %6s | %8s %8s | %8s %8s %8s %8s %8s %9s %9s %6s | %6s %6s %8s %8s %9s\n", "layout",
                "devs", "ports", "walks", "udev", "bare", "parse", "walk", "sync", "full", "quiet", "refill",
                "per-name", "walks", "pars/b", "full/u", "refill/", "full/dev", "refill/dev");
    std::printf("%-9s %5s %5s %6s | %8s %8s | %8s %8s %8s %8s %8s %9s %9s %6s | %6s %6s %8s %8s %9s\n", "", "", "",
                "", "", "", "", "", "", "", "", "", "(before)", "", "", "", "walk*w", "us", "us");
    for (bool shuffled : {false, true}) {
        Figures at50{}, at200{};
        for (int n : {10, 50, 200, 1000, 2000}) {
            const Figures f = measure(n, shuffled);
            if (n == 50)
                at50 = f;
            if (n == 200)
                at200 = f;
            std::printf("%-9s %5d %5d %6d | %8.2f %8.2f | %8.2f %8.3f %8.3f %8.2f %8.2f %9.2f %9.1f %6d | %6.2f %6.2f "
                        "%8.2f %8.1f %9.1f\n",
                        shuffled ? "shuffled" : "tree", n, f.names, f.walks, f.udev, f.bareParse, f.parse, f.walk,
                        f.sync, f.full, f.quiet, f.refill, f.perName, f.perNameWalks, f.parse / f.bareParse,
                        f.full / f.udev, f.refill / (f.walk * std::max(1, f.walks)), 1000 * f.full / n,
                        1000 * f.refill / n);
            std::fflush(stdout);
        }
        std::printf("%-9s 50 -> 200 devices: refill x%.1f (walk x%.1f), per-name refill x%.1f\n",
                    shuffled ? "shuffled" : "tree", at200.refill / at50.refill, at200.walk / at50.walk,
                    at200.perName / at50.perName);
    }
    return 0;
}
