#pragma once
// How the registry's key paths and value names compare: in one case (key
// paths lowered, value names case-folded), by hash or in place, and the
// roots' names and the clean form of a path. Shared by the hive, its text
// format and the store.

#include <QHash>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qvn::detail {

constexpr char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// A text in one case for lookups: ASCII lowered directly, anything else
// through the Unicode tables (lower case for key paths, case folding for
// value names).
using CaseFunction = QString (QString::*)() const &;

template <CaseFunction convert>
QString oneCase(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 128)
            return (text.toString().*convert)();
        o[i] = QChar(asciiLower(c));
    }
    return out;
}

// The hash of a text in that one case; an ASCII text is lowered on the
// stack, not made.
template <CaseFunction convert>
size_t oneCaseHash(QStringView text)
{
    char16_t lowered[256];
    if (text.size() <= qsizetype(std::size(lowered))) {
        qsizetype i = 0;
        for (; i < text.size() && text[i].unicode() < 128; ++i)
            lowered[i] = asciiLower(text[i].unicode());
        if (i == text.size())
            return qHash(QStringView(lowered, i), QHashSeed::globalSeed());
    }
    return qHash(QStringView(oneCase<convert>(text)), QHashSeed::globalSeed());
}

// Whether two texts are the same in that one case. ASCII is compared in
// place; a text with other characters (whose case may differ in length) is
// compared in its one case.
template <CaseFunction convert>
bool sameInOneCase(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    // Mostly written in the same case: what is the same as it stands is
    // passed four characters at a time.
    qsizetype i = 0;
    for (quint64 x, y; i + 4 <= common; i += 4) {
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y)
            break;
    }
    for (; i < common; ++i) {
        const char16_t c = a[i].unicode(), d = b[i].unicode();
        if ((c | d) >= 128)
            return oneCase<convert>(a) == oneCase<convert>(b);
        if (asciiLower(c) != asciiLower(d))
            return false;  // all before it is alike or ASCII: it stands at one place in both
    }
    const QStringView rest = a.size() > common ? a.sliced(common) : b.sliced(common);
    for (const QChar c : rest)
        if (c.unicode() >= 128)
            return oneCase<convert>(a) == oneCase<convert>(b);
    return rest.isEmpty();
}

inline QString lowerPath(QStringView path)
{
    return oneCase<&QString::toLower>(path);
}

inline size_t pathHash(QStringView path)
{
    return oneCaseHash<&QString::toLower>(path);
}

inline bool samePath(QStringView a, QStringView b)
{
    return sameInOneCase<&QString::toLower>(a, b);
}

// Whether a key path starts with a prefix given in lower case.
inline bool startsWithLower(const QString& path, const QString& lowerPrefix)
{
    if (path.size() < lowerPrefix.size())
        return false;
    const QChar* a = path.constData();
    const QChar* b = lowerPrefix.constData();
    for (qsizetype i = 0; i < lowerPrefix.size(); ++i) {
        const char16_t c = a[i].unicode();
        if (c >= 128 || b[i].unicode() >= 128)
            return lowerPath(path.left(lowerPrefix.size())) == lowerPrefix;
        if (asciiLower(c) != b[i].unicode())
            return false;
    }
    return true;
}

inline size_t foldedNameHash(QStringView name)
{
    return oneCaseHash<&QString::toCaseFolded>(name);
}

inline bool sameFoldedName(QStringView a, QStringView b)
{
    return sameInOneCase<&QString::toCaseFolded>(a, b);
}

// The long name of a root given by its long or short name in any case, or
// empty.
inline QString canonicalRoot(QStringView name)
{
    const QString machine = QStringLiteral("HKEY_LOCAL_MACHINE");
    const QString user = QStringLiteral("HKEY_CURRENT_USER");
    // The long name as the store writes it, on every key line of a hive
    // file, is taken without comparing case.
    if (name == machine)
        return machine;
    if (name == user)
        return user;
    const auto is = [name](QLatin1String root) { return name.compare(root, Qt::CaseInsensitive) == 0; };
    if (is(QLatin1String("HKLM")) || is(QLatin1String("HKEY_LOCAL_MACHINE")))
        return machine;
    if (is(QLatin1String("HKCU")) || is(QLatin1String("HKEY_CURRENT_USER")))
        return user;
    return {};
}

// Whether a path has no empty components (leading, trailing or doubled
// backslashes).
inline bool isCleanPath(QStringView path)
{
    bool clean = !path.startsWith(u'\\') && !path.endsWith(u'\\');
    for (qsizetype i = 1; clean && i < path.size(); ++i)
        clean = !(path[i] == u'\\' && path[i - 1] == u'\\');
    return clean;
}

// The path without its empty components.
inline QString cleanPath(const QString& path)
{
    if (isCleanPath(path))
        return path;
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

}  // namespace qvn::detail
