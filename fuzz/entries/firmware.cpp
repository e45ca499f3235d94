// Firmware image files: the header read from the file, the whole file read
// for an upload, and the loader's list of a folder holding it.

#include "diagnostics/firmware/firmwarefile.h"
#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"

namespace qvn::fuzz {

int fuzzOneFirmware(const uint8_t* data, size_t size)
{
    constexpr const char* E = "firmware";
    using namespace qvn::caldera;
    ensureApplication();
    const QByteArray bytes = inputBytes(data, size);
    const auto header = FirmwareFileHeader::parse(bytes);
    QVN_FUZZ_EXPECT(E, header.has_value() == (bytes.size() >= FirmwareFileHeader::Size));

    const QString path = writeScratchFile(QStringLiteral("image.bin"), bytes);
    QString error;
    const auto image = ReadFirmwareFile(path, &error);
    QVN_FUZZ_EXPECT(E, image.has_value() == header.has_value());
    if (!image)
        return 0;
    QVN_FUZZ_EXPECT(E, image->image.size() == bytes.size() - FirmwareFileHeader::Size);
    QVN_FUZZ_EXPECT(E, image->header.hardwareId == header->hardwareId);

    const QString item = FirmwareItemText(*header, QStringLiteral("image.bin"));
    QVN_FUZZ_EXPECT(E, FileNameOfItem(item) == QStringLiteral("image.bin"));
    const QStringList items = ListFirmwareItems(scratchFolder(), header->hardwareId);
    QVN_FUZZ_EXPECT(E, items.contains(item));
    DeviceBoxText(header->hardwareId, quint16(header->versionMajor << 8 | header->versionMinor));
    return 0;
}

}  // namespace qvn::fuzz
