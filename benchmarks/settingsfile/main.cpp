// Talkgate's settings on a large "Talkgate.ini" (50 MB by default: its own
// keys after a long section of other keys, as a file grown by hand or by
// another tool may be): the start-up read (LoadTalkgateSettings) and the
// close-save (SaveTalkgateSettings) as the program makes them, beside the
// per-key path measured in the same run on the same file: parsed files not
// kept, so every key read reads the whole file, and the save's nine keys
// written one at a time, each a whole locked read, change and replace.
// Wall-clock time, as the user waits for it; the file is left a moment
// after each write so its stamp is settled, as a program's file is.
//
//   settingsfile_benchmark [MEGABYTES] [FOLDER]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "platform/inifile/inifile.h"
#include "tools/talkgate/talkgatesettings.h"

using namespace qvn;
using namespace qvn::talkgate;

namespace {

QByteArray largeFile(qint64 bytes)
{
    QByteArray out;
    out.reserve(bytes + 4096);
    out += "; kept by hand\r\n[History]\r\n";
    for (int i = 0; out.size() < bytes; ++i)
        out += "entry" + QByteArray::number(i) + "=CQ CQ de QVN contest exchange 599 " +
               QByteArray::number(i % 997) + "\r\n";
    out += "[F1]\r\ntitle=CQ contest\r\nfile=/home/op/rec/cq.wav\r\n"
           "[F2]\r\ntitle=QRZ\r\nfile=/home/op/rec/qrz.wav\r\n"
           "[F3]\r\ntitle=73\r\nfile=/home/op/rec/73.wav\r\n"
           "[Form]\r\nleft=220\r\ntop=180\r\nmadedir=2\r\ndefaultdir=/home/op/rec/\r\n";
    return out;
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    QThread::msleep(200);  // settled, as a file written in an earlier run
    return true;
}

// The save as it was made before the batch: one update a key.
bool savePerKey(const QString& path, const TalkgateSettings& s, const QString& dataFolder)
{
    IniFile ini(path);
    for (int i = 0; i < 3; ++i) {
        const QString section = QStringLiteral("F%1").arg(i + 1);
        if (!ini.writeString(section, QStringLiteral("title"), s.titles[size_t(i)]) ||
            !ini.writeString(section, QStringLiteral("file"), s.files[size_t(i)]))
            return false;
    }
    const QString dir = s.files[0].isEmpty() ? dataFolder : s.files[0].left(s.files[0].lastIndexOf('/') + 1);
    return ini.writeInteger(QStringLiteral("Form"), QStringLiteral("left"), s.left) &&
           ini.writeInteger(QStringLiteral("Form"), QStringLiteral("top"), s.top) &&
           ini.writeString(QStringLiteral("Form"), QStringLiteral("defaultdir"), dir);
}

struct Times {
    double startMs = 0;
    double closeMs = 0;
    bool ok = false;
};

Times run(const QString& path, const QByteArray& bytes, const QString& folder, bool perKey)
{
    Times t;
    IniFile::setKeepParsedFiles(!perKey);
    if (!put(path, bytes))
        return t;
    QElapsedTimer clock;
    clock.start();
    TalkgateSettings s = LoadTalkgateSettings(path, folder, folder);
    t.startMs = double(clock.nsecsElapsed()) / 1e6;
    s.titles[1] = QStringLiteral("QRZ?");
    s.left += 1;
    clock.restart();
    t.ok = perKey ? savePerKey(path, s, folder) : SaveTalkgateSettings(path, s, folder);
    t.closeMs = double(clock.nsecsElapsed()) / 1e6;
    t.ok = t.ok && s.titles[0] == QStringLiteral("CQ contest") &&
           IniFile(path).readString(QStringLiteral("F2"), QStringLiteral("title"), {}) == QStringLiteral("QRZ?");
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 50;
    QTemporaryDir dir(args.size() > 2 ? args[2] + QStringLiteral("/settingsfile-XXXXXX") : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("Talkgate.ini"));
    const QByteArray bytes = largeFile(megabytes * 1000 * 1000);
    std::printf("Talkgate.ini of %.1f MB in %s\n", double(bytes.size()) / 1e6, qPrintable(dir.path()));
    std::printf("%-28s %12s %12s\n", "", "start, ms", "close, ms");
    bool ok = true;
    for (int round = 1; round <= 2; ++round) {
        const Times kept = run(path, bytes, dir.path(), false);
        const Times perKey = run(path, bytes, dir.path(), true);
        ok = ok && kept.ok && perKey.ok;
        std::printf("round %d  read once, one write %12.1f %12.1f\n", round, kept.startMs, kept.closeMs);
        std::printf("round %d  per key (before)     %12.1f %12.1f\n", round, perKey.startMs, perKey.closeMs);
        std::printf("round %d  ratio                %12.1f %12.1f\n", round, perKey.startMs / kept.startMs,
                    perKey.closeMs / kept.closeMs);
    }
    if (!ok)
        std::fprintf(stderr, "a load or save did not give the expected file\n");
    return ok ? 0 : 1;
}
