#include "platform/devices/udevdevicesource.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <cerrno>
#include <libudev.h>
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/devices/devicenaming.h"
#include "platform/devices/hostsync.h"
#include "platform/hoststore/hoststore.h"

namespace qvn {

namespace {

// Owning wrappers for the libudev objects.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

QString attr(udev_device* d, const char* name)
{
    const char* v = d ? udev_device_get_sysattr_value(d, name) : nullptr;
    return v ? QString::fromUtf8(v).trimmed() : QString();
}

int hexAttr(udev_device* d, const char* name)
{
    bool ok = false;
    QString v = attr(d, name);
    if (v.startsWith(QLatin1String("0x")))
        v = v.mid(2);
    const int n = v.toInt(&ok, 16);
    return ok ? n : 0;
}

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString driverOf(udev_device* d)
{
    return d ? text(udev_device_get_driver(d)) : QString();
}

// Calls fn(device) for each device of a subsystem whose name matches one of
// the patterns (all names when none).
template <typename Fn>
void forEachDevice(udev* u, const char* subsystem, std::initializer_list<const char*> names, Fn fn)
{
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u));
    if (!e)
        return;
    udev_enumerate_add_match_subsystem(e.get(), subsystem);
    for (const char* n : names)
        udev_enumerate_add_match_sysname(e.get(), n);
    udev_enumerate_scan_devices(e.get());
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
    {
        UdevPtr<udev_device> d(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
        if (d)
            fn(d.get());
    }
}

QString moduleName(const QString& driver)
{
    QString m = driver;
    return m.replace(QLatin1Char('-'), QLatin1Char('_'));
}

}  // namespace

// The udev monitor that tells of plugged and unplugged devices, and what the
// last sync found and left the hive as.
struct UdevDeviceSource::Watch {
    UdevPtr<udev> u;
    UdevPtr<udev_monitor> monitor;
    bool scanned = false;       // `found` holds a scan still true to the machine
    QList<FoundDevice> found;
    bool inStep = false;        // the hive file at `stamp` holds `found`
    HiveStamp stamp;
    // Devices whose remove event came while a scan still found them, with
    // the walks left that look at the machine again for them.
    QHash<QString, int> leaving;
    // Walks left that look at the machine again after the monitor lost
    // events; ends early when a scan finds what the scan before it found.
    int doubtWalks = 0;

    Watch() : u(udev_new())
    {
        if (!u)
            return;
        // udevd's events come once it has set up the device (its node and
        // properties); without udevd only the kernel's own are there.
        const char* from = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
        monitor.reset(udev_monitor_new_from_netlink(u.get(), from));
        if (!monitor)
            return;
        for (const char* subsystem : {"tty", "usb", "sound"})
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, nullptr);
        if (udev_monitor_enable_receiving(monitor.get()) < 0)
            monitor.reset();
    }

    // Whether the device at this sysfs path is still there.
    bool stillThere(const QString& sysPath) const
    {
        return UdevPtr<udev_device>(udev_device_new_from_syspath(u.get(), QFile::encodeName(sysPath).constData())) !=
               nullptr;
    }
};

UdevDeviceSource::UdevDeviceSource() : kernel_(runningKernel()), watch_(std::make_unique<Watch>()) {}
UdevDeviceSource::UdevDeviceSource(Kernel kernel)
    : kernel_(std::move(kernel)), watch_(std::make_unique<Watch>())
{
}
UdevDeviceSource::~UdevDeviceSource() = default;

void UdevDeviceSource::rescan()
{
    watch_->scanned = false;
}

UdevDeviceSource::Events UdevDeviceSource::takeEvents()
{
    Events ev;
    if (!watch_->monitor) {
        ev.any = true;  // nothing tells of changes: each sync scans
        return ev;
    }
    udev_monitor* m = watch_->monitor.get();
    pollfd p{udev_monitor_get_fd(m), POLLIN, 0};
    // A flood that never ends counts as lost events; the rest waits for the
    // next sync.
    for (int taken = 0; ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR)); ++taken) {
        if (taken == MaxEventsPerSync) {
            ev.lost = true;
            break;
        }
        errno = 0;
        UdevPtr<udev_device> d(udev_monitor_receive_device(m));
        if (!d) {
            // The socket's queue was full and the kernel dropped events
            // (reported once; the events queued before are still there).
            if (errno == ENOBUFS) {
                ev.lost = true;
                continue;
            }
            break;
        }
        ev.any = true;
        if (qstrcmp(udev_device_get_action(d.get()), "remove") == 0)
            ev.removed.append(text(udev_device_get_syspath(d.get())));
    }
    return ev;
}

QString UdevDeviceSource::kernelDate(const QString& v)
{
    // "... Debian 6.1.55-1 (2023-09-29)"
    static const QRegularExpression iso(QStringLiteral("\\b(\\d{4})-(\\d{2})-(\\d{2})\\b"));
    // "... SMP PREEMPT_DYNAMIC Mon Apr  8 15:52:55 UTC 2024"
    static const QRegularExpression ctime(
        QStringLiteral("\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\s+(\\d{1,2})\\s+"
                       "\\d{1,2}:\\d{2}:\\d{2}(?:\\s+\\S+)?\\s+(\\d{4})\\b"));
    QDate date;
    if (const auto m = iso.match(v); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (const auto c = ctime.match(v); c.hasMatch()) {
        static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        date = QDate(c.captured(3).toInt(), months.indexOf(c.captured(1)) + 1, c.captured(2).toInt());
    }
    if (!date.isValid())
        return {};
    return QStringLiteral("%1-%2-%3").arg(date.month()).arg(date.day()).arg(date.year());
}

UdevDeviceSource::Kernel UdevDeviceSource::runningKernel()
{
    Kernel k;
    struct utsname u {};
    if (::uname(&u) == 0) {
        k.release = QString::fromUtf8(u.release);
        k.date = kernelDate(QString::fromUtf8(u.version));
    }
    return k;
}

QList<FoundDevice> UdevDeviceSource::scan() const
{
    QList<FoundDevice> out;
    UdevPtr<udev> u(udev_new());
    if (!u)
        return out;

    QHash<QString, QPair<QString, QString>> textCache;
    const DriverTextsFn texts = [&](const QString& driver) {
        auto it = textCache.find(driver);
        if (it != textCache.end())
            return *it;
        QString version = kernel_.release;
        QFile f(QStringLiteral("/sys/module/") + moduleName(driver) + QStringLiteral("/version"));
        if (f.open(QIODevice::ReadOnly)) {
            const QString v = QString::fromUtf8(f.readAll()).trimmed();
            if (!v.isEmpty())
                version = v;
        }
        return *textCache.insert(driver, {version, kernel_.date});
    };

    // USB devices and their interfaces, in one pass (sorted by path, so a
    // device comes before its interfaces).
    QMap<QString, UsbDeviceInfo> usb;
    QHash<QString, QPair<QString, int>> interfaceAt;  // interface path -> device path, index
    forEachDevice(u.get(), "usb", {}, [&](udev_device* d) {
        const char* type = udev_device_get_devtype(d);
        const QString path = text(udev_device_get_syspath(d));
        if (type && qstrcmp(type, "usb_device") == 0) {
            UsbDeviceInfo info;
            info.sysName = text(udev_device_get_sysname(d));
            if (info.sysName.startsWith(QLatin1String("usb")))
                return;  // a host controller's root hub
            info.vid = quint16(hexAttr(d, "idVendor"));
            info.pid = quint16(hexAttr(d, "idProduct"));
            info.bcdDevice = quint16(hexAttr(d, "bcdDevice"));
            info.deviceClass = hexAttr(d, "bDeviceClass");
            info.numInterfaces = std::max(1, attr(d, "bNumInterfaces").toInt());
            info.serial = attr(d, "serial");
            info.product = attr(d, "product");
            info.manufacturer = attr(d, "manufacturer");
            usb.insert(path, info);
        } else if (type && qstrcmp(type, "usb_interface") == 0) {
            // An interface lives in its device's folder.
            const QString parentPath = path.left(path.lastIndexOf(QLatin1Char('/')));
            auto it = usb.find(parentPath);
            if (it == usb.end())
                return;
            UsbInterfaceInfo i;
            i.number = hexAttr(d, "bInterfaceNumber");
            i.cls = hexAttr(d, "bInterfaceClass");
            i.subClass = hexAttr(d, "bInterfaceSubClass");
            i.driver = driverOf(d);
            interfaceAt.insert(path, {parentPath, int(it->interfaces.size())});
            it->interfaces.append(i);
        }
    });

    // The interface a device below it belongs to, found by its path alone
    // (cheaper than asking udev for each parent).
    auto interfaceOf = [&](const QString& path) -> UsbInterfaceInfo* {
        for (int cut = path.lastIndexOf(QLatin1Char('/')); cut > 0;
             cut = path.lastIndexOf(QLatin1Char('/'), cut - 1)) {
            auto at = interfaceAt.find(path.left(cut));
            if (at != interfaceAt.end())
                return &usb[at->first].interfaces[at->second];
        }
        return nullptr;
    };

    // Serial ports.
    QList<UartInfo> uarts;
    forEachDevice(u.get(), "tty", {"ttyUSB*", "ttyACM*", "ttyS*"}, [&](udev_device* d) {
        const QString name = text(udev_device_get_sysname(d));
        const QString path = text(udev_device_get_syspath(d));
        QString node = text(udev_device_get_devnode(d));
        if (node.isEmpty())
            node = QStringLiteral("/dev/") + name;
        if (name.startsWith(QLatin1String("ttyS"))) {
            // Every 8250 slot has a ttyS node; only those with a UART found
            // behind them (a known port type) are ports.
            if (attr(d, "type").toInt() == 0)
                return;
            udev_device* parent = udev_device_get_parent(d);
            uarts.append({name.mid(4).toInt(), node, parent ? driverOf(parent) : QString()});
            return;
        }
        UsbInterfaceInfo* itf = interfaceOf(path);
        if (!itf)
            return;
        TtyInfo t;
        t.node = node;
        // ".../1-2:1.0/ttyUSB0/tty/ttyUSB0": the usb-serial port holds the
        // port's number within its interface.
        if (name.startsWith(QLatin1String("ttyUSB"))) {
            const QString portPath = path.left(path.lastIndexOf(QLatin1String("/tty/")));
            UdevPtr<udev_device> port(udev_device_new_from_syspath(u.get(), portPath.toUtf8().constData()));
            t.portNumber = attr(port.get(), "port_number").toInt();
        }
        itf->ttys.append(t);
    });

    // Sound cards: on a USB interface, or a built-in card on the PCI bus.
    QList<PciSoundInfo> pciCards;
    forEachDevice(u.get(), "sound", {"card*"}, [&](udev_device* d) {
        if (UsbInterfaceInfo* itf = interfaceOf(text(udev_device_get_syspath(d)))) {
            itf->soundCard = true;
            return;
        }
        udev_device* pci = udev_device_get_parent_with_subsystem_devtype(d, "pci", nullptr);
        if (!pci)
            return;  // a card of no hardware (loopback, dummy)
        PciSoundInfo c;
        c.slot = text(udev_device_get_sysname(pci));
        c.vendor = quint16(hexAttr(pci, "vendor"));
        c.device = quint16(hexAttr(pci, "device"));
        c.subVendor = quint16(hexAttr(pci, "subsystem_vendor"));
        c.subDevice = quint16(hexAttr(pci, "subsystem_device"));
        c.revision = quint8(hexAttr(pci, "revision"));
        c.driver = driverOf(pci);
        c.cardId = attr(d, "id");
        pciCards.append(c);
    });

    QSet<QString> usedIds;
    for (const UsbDeviceInfo& dev : std::as_const(usb))
        out.append(describeUsbDevice(dev, usedIds, texts));
    std::sort(uarts.begin(), uarts.end(), [](const UartInfo& a, const UartInfo& b) { return a.index < b.index; });
    for (const UartInfo& uart : uarts)
        out.append(describeUart(uart, texts));
    for (const PciSoundInfo& c : pciCards)
        out.append(describePciSound(c, texts));
    return out;
}

void UdevDeviceSource::sync(HostStore& host)
{
    if (host.machineReadOnly())
        return;
    Watch& w = *watch_;
    const Events ev = takeEvents();
    if (ev.any)
        w.scanned = false;
    // The kernel sends a remove event before the device leaves sysfs: a scan
    // in between still finds it, so the walks after look again until it is
    // gone. Lost events may have been removes of any device.
    for (const QString& path : ev.removed)
        w.leaving.insert(path, RemoveWalks);
    if (ev.lost)
        w.doubtWalks = RemoveWalks;
    if (!w.leaving.isEmpty() || w.doubtWalks > 0)
        w.scanned = false;
    // Taken before the hive is read: a write after this is seen next time.
    const HiveStamp stamp = host.registry().hiveStamp(QStringLiteral("HKLM"));
    // Any other hive than the one this source last found or left in step
    // with its scan was written by another program, which may know the
    // machine better: the scan is older than the hive and is made again
    // before anything is written.
    if (!w.inStep || w.stamp != stamp)
        w.scanned = false;
    if (w.scanned)
        return;

    const QList<FoundDevice> before = std::exchange(w.found, scan());
    w.scanned = true;
    for (auto it = w.leaving.begin(); it != w.leaving.end();) {
        if (--it.value() <= 0 || !w.stillThere(it.key()))
            it = w.leaving.erase(it);
        else
            ++it;
    }
    if (w.doubtWalks > 0)
        w.doubtWalks = ev.lost || w.found != before ? w.doubtWalks - 1 : 0;

    // Tried on the hive as it is first (no lock is held while the store is
    // not written); written only when it changes something.
    const QString origin = QString::fromLatin1(Origin);
    RegHive probe = host.registry().snapshot(QStringLiteral("HKLM"));
    if (!syncFoundDevices(probe, w.found, origin)) {
        w.inStep = true;
        w.stamp = stamp;
        return;
    }
    HiveStamp written;
    const int result = host.registry().update(
        QStringLiteral("HKLM"), [&](RegHive& h) { syncFoundDevices(h, w.found, origin); }, &written);
    w.inStep = result == winerr::Success && written.exists;
    w.stamp = written;
}

}  // namespace qvn
