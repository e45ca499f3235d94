// Parse time of host registry files: hives of 10 to 2000 devices, written in
// tree order (as the store writes them) and with their keys shuffled (as
// fixture and hand-written hosts may be), parsed and one value read, beside a
// bare line-by-line parse of the same file (decode the text, read its lines,
// split each at '='). Best of several rounds, in processor time of this thread.
// Then hosts of 1000 and 10000 devices laid out as the fixture hosts write
// them (each device's key, its Device Parameters, then its driver key), and
// the same after the store rewrote them in tree order: a cold read through a
// store of its own (read, lock, parse) beside a bare read of the same file
// (read, decode, split at '='), and how each grows for ten times the devices.
// --fixture-only: only the latter; --no-pin: the allocator left at its
// defaults in this process too.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <malloc.h>
#include <random>
#include <vector>
#include <time.h>

#include "platform/hoststore/registrystore.h"
#include "testing/hostbuilder.h"

using namespace qvn;

namespace {

const QString kEnum = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\USB\\");
const QString kClass =
    QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e978-e325-11ce-bfc1-08002be10318}\\");
const QString kComMap = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");

QByteArray hiveOf(int devices)
{
    RegHive h = RegHive::parse({}, QStringLiteral("HKLM"));
    for (int i = 0; i < devices; ++i) {
        const QString num = QString::number(i).rightJustified(4, QLatin1Char('0'));
        const QString hw = QStringLiteral("VID_10C4&PID_%1").arg(0xE000 + i % 64, 4, 16).toUpper();
        const QString key = kEnum + hw + QLatin1Char('\\') + num;
        const QString port = QStringLiteral("COM%1").arg(i + 3);
        h.setValue(key, QStringLiteral("DeviceDesc"), RegValue::makeString(QStringLiteral("USB Serial Port")));
        h.setValue(key, QStringLiteral("FriendlyName"),
                   RegValue::makeString(QStringLiteral("USB Serial Port (%1)").arg(port)));
        h.setValue(key, QStringLiteral("HardwareID"),
                   RegValue::makeMultiString({QStringLiteral("USB\\") + hw + QStringLiteral("&REV_0100"),
                                              QStringLiteral("USB\\") + hw}));
        h.setValue(key, QStringLiteral("Driver"),
                   RegValue::makeString(QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}\\") + num));
        h.setValue(key, QStringLiteral("Present"), RegValue::makeDWord(1));
        h.setValue(key, QStringLiteral("DevNodeStatus"), RegValue::makeDWord(0x0180600A));
        h.setValue(key, QStringLiteral("Problem"), RegValue::makeDWord(0));
        h.setValue(key, QStringLiteral("DeviceType"), RegValue::makeDWord(27));
        h.setValue(key + QStringLiteral("\\Device Parameters"), QStringLiteral("PortName"),
                   RegValue::makeString(port));
        h.setValue(kClass + num, QStringLiteral("DriverVersion"), RegValue::makeString(QStringLiteral("6.7.6.2130")));
        h.setValue(kClass + num, QStringLiteral("DriverDate"), RegValue::makeString(QStringLiteral("4-20-2020")));
        h.setValue(kComMap, QStringLiteral("/dev/ttyUSB%1").arg(i), RegValue::makeString(port));
    }
    h.setValue(QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter"), QStringLiteral("ComDB"),
               RegValue::makeBinary(QByteArray(256, '\xff')));
    return h.serialize();
}

// The same keys in another order: the file's key sections shuffled.
QByteArray shuffled(const QByteArray& text)
{
    QList<QByteArray> sections = text.split('[');
    const QByteArray head = sections.takeFirst();
    std::mt19937 random(2026);
    std::shuffle(sections.begin(), sections.end(), random);
    QByteArray out = head;
    for (const QByteArray& s : sections) {
        out += '[';
        out += s;
        if (!s.endsWith("\r\n\r\n"))
            out += "\r\n";
    }
    return out;
}

// The baseline: the text decoded, its lines read and split at '='.
qsizetype bareParse(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QPair<QString, QString>> pairs;
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    while (p < end) {
        const QChar* e = p;
        while (e < end && *e != u'\n' && *e != u'\r')
            ++e;
        const QStringView line(p, e - p);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0)
            pairs.append({line.left(eq).toString(), line.mid(eq + 1).toString()});
        p = e < end ? e + 1 : end;
    }
    return pairs.size();
}

qint64 cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Best times of two runs measured in turns (so a busy machine slows both
// alike), in milliseconds.
QPair<double, double> bestOfBoth(const std::function<void()>& one, const std::function<void()>& two)
{
    qint64 least[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    qint64 spent = 0;
    for (int round = 0; round < 15 || (round < 200 && spent < 600000000); ++round) {
        for (int which = 0; which < 2; ++which) {
            const qint64 start = cpuNow();
            (which == 0 ? one : two)();
            const qint64 took = cpuNow() - start;
            least[which] = std::min(least[which], took);
            spent += took;
        }
    }
    return {least[0] / 1e6, least[1] / 1e6};
}

// A host of that many serial ports as writeHostDevices lays it out, with
// the COM name map and ComDB after the devices, as the fixture hosts have.
QByteArray builderHive(int devices)
{
    QList<testing::FixtureDevice> list;
    QString extra = QStringLiteral("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n");
    for (int i = 0; i < devices; ++i) {
        testing::FixtureDevice d;
        const QString port = QStringLiteral("COM%1").arg(i + 3);
        d.id = QStringLiteral("USB\\VID_10C4&PID_%1\\%2")
                   .arg(0xE000 + i % 64, 4, 16)
                   .arg(i, 5, 10, QLatin1Char('0'))
                   .toUpper();
        d.friendly = QStringLiteral("USB Serial Port (%1)").arg(port);
        d.desc = QStringLiteral("USB Serial Port");
        d.port = port;
        d.type = 27;
        d.driverVersion = QStringLiteral("6.7.6.2130");
        d.driverDate = QStringLiteral("4-20-2020");
        list.append(d);
        extra += QStringLiteral("\"/dev/ttyUSB%1\"=\"%2\"\r\n").arg(i).arg(port);
    }
    extra += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter]\r\n"
                            "\"ComDB\"=hex:ff,ff\r\n\r\n");
    QTemporaryDir dir;
    testing::writeHostDevices(dir.path(), list, extra);
    QFile f(dir.filePath(QStringLiteral("registry/HKLM.reg")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ColdFigures {
    double parse = 0, bare = 0;
    qsizetype bytes = 0;
    double warmParse = 0, warmBare = 0;  // in this process, best of several
};

// One cold read in this process, as a program's first: through a store of
// its own (read, lock, parse, one value) or bare (read, decode, split at
// '='). Prints the thread's processor time in ms; false when the value read
// is not the one written.
bool coldOnce(const QString& dir, bool bare, int devices)
{
    const qint64 start = cpuNow();
    QString read;
    qsizetype lines = 0;
    if (bare) {
        QFile f(dir + QStringLiteral("/HKLM.reg"));
        if (f.open(QIODevice::ReadOnly))
            lines = bareParse(f.readAll());
    } else {
        const RegistryStore store(dir);
        read = store.snapshot(QStringLiteral("HKLM"))
                   .value(kComMap, QStringLiteral("/dev/ttyUSB%1").arg(devices - 1))
                   .value_or(RegValue())
                   .string();
    }
    const qint64 took = cpuNow() - start;
    if (bare ? lines == 0 : read != QStringLiteral("COM%1").arg(devices + 2))
        return false;
    std::printf("%.6f\n", took / 1e6);
    return true;
}

// Cold reads of the file and bare reads of it, each in a fresh process (this
// program started again), in turns; the medians.
ColdFigures coldRead(const QByteArray& bytes, int devices)
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("HKLM.reg")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
            return {};
    }
    // In this process first, before the children.
    const QString last = QStringLiteral("/dev/ttyUSB%1").arg(devices - 1);
    const auto [warmParse, warmBare] = bestOfBoth(
        [&] { (void)RegHive::parse(bytes, QStringLiteral("HKLM")).value(kComMap, last); },
        [&] { (void)bareParse(bytes); });
    std::vector<double> times[2];
    for (int round = 0; round < 15; ++round) {
        for (const bool bare : {false, true}) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--cold-once"), dir.path(), bare ? QStringLiteral("bare") : QStringLiteral("store"),
                         QString::number(devices)});
            bool ok = false;
            const double ms = child.waitForFinished(60000) && child.exitCode() == 0
                                  ? child.readAllStandardOutput().trimmed().toDouble(&ok)
                                  : 0;
            if (!ok) {
                std::fprintf(stderr, "a cold read failed: %s\n", child.readAllStandardError().constData());
                return {};
            }
            times[bare].push_back(ms);
        }
    }
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(times[0]), median(times[1]), bytes.size(), warmParse, warmBare};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 5 && app.arguments().at(1) == QStringLiteral("--cold-once"))
        return coldOnce(app.arguments().at(2), app.arguments().at(3) == QStringLiteral("bare"),
                        app.arguments().at(4).toInt())
                   ? 0
                   : 1;
    // The figures in this process are of the parses, not of the allocator's
    // page faults: large blocks are kept in the heap and reused from round
    // to round rather than mapped and faulted in again each time (the cold
    // reads, in fresh processes, keep the allocator's defaults). With
    // --no-pin this process keeps them too.
    const bool pinned = !app.arguments().contains(QStringLiteral("--no-pin"));
    if (pinned) {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    std::printf("allocator: %s\n\n", pinned ? "large blocks kept in the heap (mallopt)" : "defaults (--no-pin)");
    const bool parseOnly = app.arguments().contains(QStringLiteral("--parse-only"));
    if (parseOnly || app.arguments().contains(QStringLiteral("--bare-only"))) {
        // For a profiler: one of the two parses of the largest shuffled hive
        // (with --fixture: of 10000 devices laid out as the fixture hosts
        // write them, and with --tree as well after the store rewrote them;
        // --devices N for another number than 10000),
        // over and over.
        const qsizetype sized = app.arguments().indexOf(QStringLiteral("--devices"));
        const int devices = sized > 0 && sized + 1 < app.arguments().size() ? app.arguments().at(sized + 1).toInt()
                                                                             : 10000;
        QByteArray file = app.arguments().contains(QStringLiteral("--fixture")) ? builderHive(devices)
                                                                                : shuffled(hiveOf(2000));
        if (app.arguments().contains(QStringLiteral("--tree")))
            file = RegHive::parse(file, QStringLiteral("HKLM")).serialize();
        const int rounds = app.arguments().size() > 2 ? app.arguments().at(2).toInt() : 100;
        qsizetype n = 0;
        qint64 least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < rounds; ++i) {
            const qint64 start = cpuNow();
            n += parseOnly ? RegHive::parse(file, QStringLiteral("HKLM")).keys().size() : bareParse(file);
            least = std::min(least, cpuNow() - start);
        }
        std::fprintf(stderr, "least of %d rounds: %.3f ms\n", rounds, least / 1e6);
        return n > 0 || rounds == 0 ? 0 : 1;
    }
    const bool fixtureOnly = app.arguments().contains(QStringLiteral("--fixture-only"));
    if (!fixtureOnly)
        std::printf("%-8s %-10s %9s %14s %14s %7s\n", "devices", "order", "file KiB", "parse+read ms",
                    "bare parse ms", "ratio");
    for (const int devices : {10, 200, 1000, 2000}) {
        if (fixtureOnly)
            break;
        const QByteArray inOrder = hiveOf(devices);
        const QString last = QStringLiteral("/dev/ttyUSB%1").arg(devices - 1);
        for (const bool shuffle : {false, true}) {
            const QByteArray file = shuffle ? shuffled(inOrder) : inOrder;
            QString read;
            qsizetype lines = 0;
            const auto [parse, bare] = bestOfBoth(
                [&] {
                    const RegHive hive = RegHive::parse(file, QStringLiteral("HKLM"));
                    read = hive.value(kComMap, last).value_or(RegValue()).string();
                },
                [&] { lines = bareParse(file); });
            if (read != QStringLiteral("COM%1").arg(devices + 2) || lines == 0) {
                std::fprintf(stderr, "wrong value read: %s\n", qPrintable(read));
                return 1;
            }
            std::printf("%-8d %-10s %9.1f %14.3f %14.3f %7.2f\n", devices, shuffle ? "shuffled" : "tree",
                        file.size() / 1024.0, parse, bare, parse / bare);
        }
    }

    // Hosts laid out as the fixture hosts write them, and the same rewritten
    // in tree order by the store.
    std::printf("\nCold read through a store (read, lock, parse, one value) beside a bare read of the same\n"
                "file (read, decode, split at '='), each in a fresh process, medians of 15; warm: the parse and one\n"
                "value read beside the bare parse of the bytes, in this process, best of several:\n");
    std::printf("%-10s %-8s %9s %12s %12s %7s | %12s %12s %7s\n", "layout", "devices", "file KiB", "cold ms",
                "bare ms", "ratio", "warm ms", "warm bare", "ratio");
    for (const bool rewritten : {false, true}) {
        ColdFigures f[2];
        const int sizes[2] = {1000, 10000};
        for (int s = 0; s < 2; ++s) {
            QByteArray bytes = builderHive(sizes[s]);
            if (rewritten)
                bytes = RegHive::parse(bytes, QStringLiteral("HKLM")).serialize();
            f[s] = coldRead(bytes, sizes[s]);
            if (f[s].bytes == 0)
                return 1;
            std::printf("%-10s %-8d %9.1f %12.3f %12.3f %7.2f | %12.3f %12.3f %7.2f\n", rewritten ? "tree" : "fixture",
                        sizes[s], f[s].bytes / 1024.0, f[s].parse, f[s].bare, f[s].parse / f[s].bare, f[s].warmParse,
                        f[s].warmBare, f[s].warmParse / f[s].warmBare);
            std::fflush(stdout);
        }
        std::printf("%-10s for 10x devices: cold x%.1f, bare x%.1f; warm x%.1f, warm bare x%.1f\n",
                    rewritten ? "tree" : "fixture", f[1].parse / f[0].parse, f[1].bare / f[0].bare,
                    f[1].warmParse / f[0].warmParse, f[1].warmBare / f[0].warmBare);
    }

    // A write that changes nothing, through the store, on the largest hive:
    // it reads the file and compares, but neither serialises nor writes.
    QTemporaryDir dir;
    RegistryStore store(dir.path());
    {
        QFile f(dir.filePath(QStringLiteral("HKLM.reg")));
        if (!f.open(QIODevice::WriteOnly) || f.write(hiveOf(2000)) < 0 || !f.flush())
            return 1;
    }
    store.setString(QStringLiteral("HKLM\\") + kComMap, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("COM3"));
    const RegHive largest = store.snapshot(QStringLiteral("HKLM"));
    const auto [noChange, serialise] = bestOfBoth(
        [&] {
            store.setString(QStringLiteral("HKLM\\") + kComMap, QStringLiteral("/dev/ttyUSB0"),
                            QStringLiteral("COM3"));
        },
        [&] { (void)largest.serialize(); });
    std::printf("\n2000 devices, a write that changes nothing: %.3f ms (serialising the hive alone: %.3f ms)\n",
                noChange, serialise);
    return 0;
}
