/*
 * Reads firmware files and builds the texts the loader window shows for them. One bounded,
 * non-blocking read of regular files feeds two callers: FirmwareFileHeader::read takes only the 16
 * header bytes for listing, and ReadFirmwareFile takes the whole file for upload and splits it
 * into header and image. ListFirmwareItems keeps the folder's "*.bin" files whose header names the
 * hardware id and formats them with FirmwareItemText. FileNameOfItem takes the file name back out
 * of such an item, so those two formats must stay in step.
 */
#include "diagnostics/firmware/firmwarefile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/folders.h"

namespace qvn::caldera {

// Only bytes 4 to 9 are read; the other header bytes are ignored. The hardware id is
// little-endian: bytes 0x43 and 0x10 at offsets 4 and 5 give 0x1043.
std::optional<FirmwareFileHeader> FirmwareFileHeader::parse(const QByteArray& bytes)
{
    if (bytes.size() < Size)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    FirmwareFileHeader h;
    h.hardwareId = std::uint16_t(b[4] | (b[5] << 8));
    h.versionMinor = b[6];
    h.versionMajor = b[7];
    h.finish1 = b[8];
    h.finish2 = b[9];
    return h;
}

namespace {

// Reads up to limit bytes of a regular file (all of it for a negative
// limit). The open never waits: a named pipe or device node is refused by
// its type before anything is read from it.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, QString* error)
{
    // Stores the reason and yields nullopt, so each failure below is one line; error must point to
    // a string.
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        *error = why;
        return std::nullopt;
    };
    // O_NONBLOCK keeps the open of a named pipe with no writer from waiting, so the type check
    // below can refuse it. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Closes the descriptor on every return after a successful open.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The type is checked on the open descriptor, so the file checked is the file read.
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    // For the header, limit 16 on a 10-byte file gives want 10, and parse then refuses it as
    // short. A negative limit takes the whole size that fstat reported.
    const qint64 want = limit < 0 ? qint64(st.st_size) : std::min<qint64>(limit, st.st_size);
    QByteArray bytes(want, '\0');
    qint64 got = 0;
    // read may return fewer bytes than asked, so the loop continues until want is reached. EINTR
    // is retried, and 0 means the end of the file.
    while (got < want) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(want - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        got += n;
    }
    // A file that shrank after fstat ends early and is refused here instead of being returned with
    // zero padding.
    if (got < want)
        return fail(QStringLiteral("the file is shorter than it was (%1 of %2 bytes read)").arg(got).arg(want));
    return bytes;
}

}  // namespace

// Failures only leave a trace; the caller sees nullopt and skips the file.
std::optional<FirmwareFileHeader> FirmwareFileHeader::read(const QString& path)
{
    QString error;
    const std::optional<QByteArray> bytes = readRegularFile(path, Size, &error);
    if (!bytes) {
        DebugPrint(QStringLiteral("Firmware file skipped: ") + path + QStringLiteral(": ") + error);
        return std::nullopt;
    }
    const auto header = parse(*bytes);
    if (!header)
        DebugPrint(QStringLiteral("Firmware file skipped: ") + path +
                   QStringLiteral(": shorter than its 16-byte header"));
    return header;
}

std::optional<FirmwareImage> ReadFirmwareFile(const QString& path, QString* error)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, -1, error);
    if (!bytes)
        return std::nullopt;
    const auto header = FirmwareFileHeader::parse(*bytes);
    if (!header) {
        *error = QStringLiteral("shorter than its 16-byte header");
        return std::nullopt;
    }
    // The image is everything after byte 16 and is empty for a header-only file.
    return FirmwareImage{*header, bytes->mid(FirmwareFileHeader::Size)};
}

QString FirmwareReadFailedText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Failed to read the firmware file!\r\n") + fileName + QStringLiteral(": ") +
           reason + QStringLiteral("\r\nNothing was sent to the device.");
}

// High byte, then the low byte as two digits: 0x0105 gives "1.05".
QString VersionText(std::uint16_t version)
{
    return QString::asprintf("%d.%.2d", version >> 8, version & 0xFF);
}

QString DeviceTitle(std::uint16_t id)
{
    // The low four bits are the revision. 0x1043 takes the first case with revision 3, and 0x1081
    // takes the second with revision 2, because of the +1. Any other id is shown as four
    // upper-case hex digits, for example 0x2001 as "0x 2001".
    switch (id & 0xFFF0) {
    case 0x1040:
        return QStringLiteral("Arcmatch Rev") + QString::number(id & 0xF) + QStringLiteral(": ");
    case 0x1080:
        return QStringLiteral("Zentra Voltarch Rev") + QString::number((id & 0xF) + 1) +
               QStringLiteral(": ");
    default:
        return QStringLiteral("USB Device: HW= 0x ") +
               QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
    }
}

QString DeviceBoxText(std::uint16_t hardwareId, std::uint16_t firmwareVersion)
{
    return DeviceTitle(hardwareId) + QStringLiteral("FW= ") + VersionText(firmwareVersion);
}

QString FirmwareItemText(const FirmwareFileHeader& h, const QString& fileName)
{
    return QString::asprintf("Firmware %d.%.2d: ", int(h.versionMajor), int(h.versionMinor)) +
           fileName;
}

QString FileNameOfItem(const QString& itemText)
{
    const qsizetype colon = itemText.indexOf(QLatin1Char(':'));
    // Skips the ':' and the space after it: "Firmware 1.06: fw.bin" gives "fw.bin". The first
    // colon is the one after the version, so a colon in a file name is kept. Text with no colon
    // gives an empty name.
    return colon < 0 ? QString() : itemText.mid(colon + 2);
}

QStringList ListFirmwareItems(const QString& folder, std::uint16_t hardwareId)
{
    // The collator uses the user's locale, ignores case and is not numeric, so "10" sorts before
    // "9".
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);

    QStringList sorted;  // ascending, equal texts once
    const QDir dir(folder);
    // Hidden files too, but no named pipes, sockets or device nodes.
    const QStringList names = dir.entryList({QStringLiteral("*.bin")}, QDir::Files | QDir::Hidden,
                                            QDir::Name);
    for (const QString& name : names) {
        const auto header = FirmwareFileHeader::read(dir.filePath(name));
        if (!header || header->hardwareId != hardwareId)
            continue;
        const QString item = FirmwareItemText(*header, name);
        // Binary-search insertion keeps the list ascending. An item the collator finds equal, such
        // as one that differs only in case, is dropped, and the name listed earlier is kept.
        auto at = std::lower_bound(sorted.begin(), sorted.end(), item,
                                   [&](const QString& a, const QString& b) {
                                       return collator.compare(a, b) < 0;
                                   });
        if (at != sorted.end() && collator.compare(*at, item) == 0)
            continue;
        sorted.insert(at, item);
    }
    // Reversing gives descending order, so "Firmware 2.00" comes before "Firmware 1.06"; text
    // order puts 9.xx above 10.xx.
    std::reverse(sorted.begin(), sorted.end());
    return sorted;
}

QString UpdateModePrompt(const QString& productName)
{
    const QString upper = productName.toUpper();
    // The first matching substring of the upper-cased product name wins; any other name gets the
    // generic prompt.
    if (upper.contains(QLatin1String("ARCMATCH")))
        return QStringLiteral(
            "Power off your unit.\r\nTo enter Software Update mode on the Arcmatch, power back on "
            "while pressing the left and right buttons.\r\nOnce in this mode, click OK to continue.");
    if (upper.contains(QLatin1String("ZENTRA")))
        return QStringLiteral(
            "Power off your unit.\r\nTo enter Software Update mode on the Zentra Voltarch, power "
            "back on while pressing the suspend button.\r\nOnce in this mode, click OK to continue.");
    return QStringLiteral(
        "Enter Software Update mode on your unit.\r\nOnce in this mode, click OK to continue.");
}

}  // namespace qvn::caldera
