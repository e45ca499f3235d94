#pragma once
// Helpers the fuzz entries share.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/dialogs.h"

namespace qvn::fuzz {

// The input as bytes (no copy: valid while the input is).
inline QByteArray inputBytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A folder of the process's own for the entries that read files; removed
// when the process ends.
QString scratchFolder();
// Replaces scratchFolder()/name with the bytes; returns its path.
QString writeScratchFile(const QString& name, const QByteArray& bytes);

// Answers every box with OK (never Yes) and counts them.
class QuietDialogs final : public Dialogs {
public:
    int shown = 0;
    int messageBox(QWidget*, const QString&, const QString&, unsigned) override
    {
        ++shown;
        return id::Ok;
    }
    std::optional<QString> inputQuery(QWidget*, const QString&, const QString&, const QString&, unsigned) override
    {
        return std::nullopt;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

}  // namespace qvn::fuzz
