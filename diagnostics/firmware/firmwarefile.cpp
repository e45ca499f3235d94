#include "diagnostics/firmware/firmwarefile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>

namespace qvn::caldera {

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

std::optional<FirmwareFileHeader> FirmwareFileHeader::read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(f.read(Size));
}

QString VersionText(std::uint16_t version)
{
    return QString::asprintf("%d.%.2d", version >> 8, version & 0xFF);
}

QString DeviceTitle(std::uint16_t id)
{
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
    return colon < 0 ? QString() : itemText.mid(colon + 2);
}

QStringList ListFirmwareItems(const QString& folder, std::uint16_t hardwareId)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);

    QStringList sorted;  // ascending, equal texts once
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.bin")},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const auto header = FirmwareFileHeader::read(dir.filePath(name));
        if (!header || header->hardwareId != hardwareId)
            continue;
        const QString item = FirmwareItemText(*header, name);
        auto at = std::lower_bound(sorted.begin(), sorted.end(), item,
                                   [&](const QString& a, const QString& b) {
                                       return collator.compare(a, b) < 0;
                                   });
        if (at != sorted.end() && collator.compare(*at, item) == 0)
            continue;
        sorted.insert(at, item);
    }
    std::reverse(sorted.begin(), sorted.end());
    return sorted;
}

QString UpdateModePrompt(const QString& productName)
{
    const QString upper = productName.toUpper();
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
