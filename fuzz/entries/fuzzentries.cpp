/*
 * Lists the fuzz entries by name and holds the helpers they share. Those are one process-wide
 * QCoreApplication, silenced tracing, a failure report that aborts, and a temporary scratch folder
 * with a file writer.
 */
#include "fuzz/entries/fuzzentries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "fuzz/entries/fuzzsupport.h"
#include "platform/trace.h"

namespace qvn::fuzz {

std::span<const FuzzEntry> fuzzEntries()
{
    // Static, so the span returned stays valid for the whole run; the array size has to equal the
    // number of entries listed.
    static const std::array<FuzzEntry, 9> entries{{
        {"registry", fuzzOneRegistry},
        {"ini", fuzzOneIni},
        {"driverlist", fuzzOneDriverList},
        {"nmea", fuzzOneNmea},
        {"unitstream", fuzzOneUnitStream},
        {"moduleframe", fuzzOneModuleFrame},
        {"btreply", fuzzOneBtReply},
        {"firmware", fuzzOneFirmware},
        {"httpanswer", fuzzOneHttpAnswer},
    }};
    return entries;
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // argc and argv are static because QCoreApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "qvnfuzz";
    static char* argv[] = {name, nullptr};
    // A static local is made only on the first call that finds no instance and lasts until the
    // process exits.
    static QCoreApplication app(argc, argv);
}

void prepareFuzzing()
{
    ensureApplication();
    setTraceSink([](const QString&) {});
}

void fuzzFailure(const char* entry, const char* what)
{
    // stderr is flushed by hand because abort does not flush stdio buffers.
    std::fprintf(stderr, "%s: broken promise: %s\n", entry, what);
    std::fflush(stderr);
    std::abort();
}

QString scratchFolder()
{
    // QTemporaryDir replaces the XXXXXX with random characters; being static, the folder is made
    // once and removed when the process ends.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qvnfuzz-XXXXXX"));
    if (!dir.isValid())
        fuzzFailure("scratch", "a temporary folder can be made");
    return dir.path();
}

QString writeScratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile f(path);
    // Truncate keeps a shorter input from leaving the tail of an earlier one, and a short write
    // counts as failure; an empty input writes 0 bytes and passes.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fuzzFailure("scratch", "the input can be written to a file");
    return path;
}

}  // namespace qvn::fuzz
