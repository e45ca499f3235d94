/*
 * Loads a shared library at construction, trying candidate names in order and keeping each load
 * error, so error() can say why none loaded or which bound symbols were absent.
 */
#include "platform/lazylibrary.h"

namespace qvn {

LazyLibrary::LazyLibrary(std::initializer_list<std::pair<const char*, int>> names, const QString& what)
    : what_(what)
{
    // The first name that loads ends the search, so failures_ holds only the earlier attempts'
    // messages.
    for (const auto& [name, version] : names) {
        library_.setFileNameAndVersion(QLatin1String(name), version);
        if (library_.load())
            return;
        failures_ << library_.errorString();
    }
}

LazyLibrary::LazyLibrary(const QString& path, const QString& what) : library_(path), what_(what)
{
    if (!library_.load())
        failures_ << library_.errorString();
}

QString LazyLibrary::error() const
{
    if (!library_.isLoaded())
        return QStringLiteral("%1 could not be loaded: %2").arg(what_, failures_.join(QLatin1String("; ")));
    if (!missing_.isEmpty())
        return QStringLiteral("%1 (%2) lacks %3").arg(what_, library_.fileName(), missing_.join(QLatin1String(", ")));
    return {};
}

}  // namespace qvn
