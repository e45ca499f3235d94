#pragma once
// The text HUSHBOX shows for a file it could not write: the file's name as
// the system writes it, then the system's reason.

#include <QDir>
#include <QString>

#include "platform/files/savefile.h"

namespace qvn::hushbox {

inline QString saveFailureText(const QString& path, const SaveResult& saved)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), saved.errorText);
}

}  // namespace qvn::hushbox
