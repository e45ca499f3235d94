#pragma once
// Firmware image files ("*.bin") of the maker's boards and the texts the
// firmware loader shows for them: a 16-byte header, then the image, whose
// byte n goes to device address n.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace qvn::caldera {

struct FirmwareFileHeader {
    static constexpr int Size = 16;

    std::uint16_t hardwareId = 0;  // offset 4, little-endian
    std::uint8_t versionMinor = 0;  // offset 6
    std::uint8_t versionMajor = 0;  // offset 7
    std::uint8_t finish1 = 0;       // offset 8, sent back in Finish
    std::uint8_t finish2 = 0;       // offset 9, sent back in Finish

    // Reads the header from the first bytes of a file; nullopt when fewer
    // than 16 bytes are given.
    static std::optional<FirmwareFileHeader> parse(const QByteArray& bytes);
    // Reads the header of a file; nullopt (traced) when it is no regular
    // file, cannot be read or is shorter than the header. Never blocks on a
    // named pipe or device node.
    static std::optional<FirmwareFileHeader> read(const QString& path);
};

// A whole firmware file: its header and the image behind it.
struct FirmwareImage {
    FirmwareFileHeader header;
    QByteArray image;
};

// Reads a firmware file whole before anything is sent to a device. On
// failure nullopt and the reason in error: no regular file, shorter than its
// header, or the system's text of a failed open or read (a file that
// shrank after it was listed reads short and is refused).
std::optional<FirmwareImage> ReadFirmwareFile(const QString& path, QString* error);

// The message when a listed firmware file cannot be read whole at upload.
QString FirmwareReadFailedText(const QString& fileName, const QString& reason);

// "%d.%.2d" of a version word: high byte major, low byte minor.
QString VersionText(std::uint16_t version);

// The board's name by its hardware id, as the device box starts.
QString DeviceTitle(std::uint16_t hardwareId);

// The device box: title, then "FW= " and the version.
QString DeviceBoxText(std::uint16_t hardwareId, std::uint16_t firmwareVersion);

// "Firmware %d.%.2d: %s" of a header and the file's name without folder.
QString FirmwareItemText(const FirmwareFileHeader& header, const QString& fileName);

// The file name of a list item: the text from two characters after its
// first ':'.
QString FileNameOfItem(const QString& itemText);

// The items of the "*.bin" files in a folder whose header names the
// hardware id, in descending text order (case-insensitive, by the user's
// locale, equal texts once). Only regular files are opened; unreadable and
// short files are left out with a trace.
QStringList ListFirmwareItems(const QString& folder, std::uint16_t hardwareId);

// What the user is asked to do to put the named product into its update mode.
QString UpdateModePrompt(const QString& productName);

}  // namespace qvn::caldera
