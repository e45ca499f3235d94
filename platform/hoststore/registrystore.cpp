#include "platform/hoststore/registrystore.h"
#include "platform/files/filelock.h"
#include "platform/files/savefile.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvn {

QString systemErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The operation completed successfully.\r\n");
    case 1:
        return QStringLiteral("Incorrect function.\r\n");
    case winerr::FileNotFound:
        return QStringLiteral("The system cannot find the file specified.\r\n");
    case winerr::PathNotFound:
        return QStringLiteral("The system cannot find the path specified.\r\n");
    case winerr::AccessDenied:
        return QStringLiteral("Access is denied.\r\n");
    case 6:
        return QStringLiteral("The handle is invalid.\r\n");
    case winerr::InvalidData:
        return QStringLiteral("The data is invalid.\r\n");
    case winerr::WriteFault:
        return QStringLiteral("The system cannot write to the specified device.\r\n");
    case 32:
        return QStringLiteral(
            "The process cannot access the file because it is being used by another process.\r\n");
    case winerr::InvalidParameter:
        return QStringLiteral("The parameter is incorrect.\r\n");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- RegValue

// Each maker puts its data at its type's place in the variant (a place of
// another type would not take that data).

RegValue RegValue::makeString(QString s)
{
    RegValue v;
    v.data_.emplace<int(RegType::String)>(std::move(s));
    return v;
}

RegValue RegValue::makeExpandString(QString s)
{
    RegValue v;
    v.data_.emplace<int(RegType::ExpandString)>(Expandable{std::move(s)});
    return v;
}

RegValue RegValue::makeDWord(quint32 d)
{
    RegValue v;
    v.data_.emplace<int(RegType::DWord)>(d);
    return v;
}

RegValue RegValue::makeBinary(QByteArray b)
{
    RegValue v;
    v.data_.emplace<int(RegType::Binary)>(std::move(b));
    return v;
}

RegValue RegValue::makeMultiString(QStringList l)
{
    RegValue v;
    v.data_.emplace<int(RegType::MultiString)>(std::move(l));
    return v;
}

const QString& RegValue::string() const
{
    static const QString none;
    if (const QString* s = std::get_if<int(RegType::String)>(&data_))
        return *s;
    if (const Expandable* x = std::get_if<int(RegType::ExpandString)>(&data_))
        return x->text;
    return none;
}

quint32 RegValue::dword() const
{
    const quint32* d = std::get_if<int(RegType::DWord)>(&data_);
    return d ? *d : 0;
}

const QByteArray& RegValue::binary() const
{
    static const QByteArray none;
    const QByteArray* b = std::get_if<int(RegType::Binary)>(&data_);
    return b ? *b : none;
}

const QStringList& RegValue::strings() const
{
    static const QStringList none;
    const QStringList* l = std::get_if<int(RegType::MultiString)>(&data_);
    return l ? *l : none;
}

QByteArray RegValue::rawData() const
{
    QByteArray out;
    switch (type()) {
    case RegType::String:
    case RegType::ExpandString:
        out = string().toUtf8();
        out.append('\0');
        break;
    case RegType::DWord:
        out.resize(4);
        for (int i = 0; i < 4; ++i)
            out[i] = char((dword() >> (8 * i)) & 0xFF);
        break;
    case RegType::Binary:
        out = binary();
        break;
    case RegType::MultiString:
        for (const QString& s : strings()) {
            out.append(s.toUtf8());
            out.append('\0');
        }
        out.append('\0');
        break;
    }
    return out;
}

// ------------------------------------------------------------- file format

namespace {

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

QString lowerPath(QStringView path)
{
    return oneCase<&QString::toLower>(path);
}

size_t pathHash(QStringView path)
{
    return oneCaseHash<&QString::toLower>(path);
}

bool samePath(QStringView a, QStringView b)
{
    return sameInOneCase<&QString::toLower>(a, b);
}

// Whether a key path starts with a prefix given in lower case.
bool startsWithLower(const QString& path, const QString& lowerPrefix)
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

size_t foldedNameHash(QStringView name)
{
    return oneCaseHash<&QString::toCaseFolded>(name);
}

bool sameFoldedName(QStringView a, QStringView b)
{
    return sameInOneCase<&QString::toCaseFolded>(a, b);
}

// The long name of a root given by its long or short name in any case, or
// empty.
QString canonicalRoot(QStringView name)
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
bool isCleanPath(QStringView path)
{
    bool clean = !path.startsWith(u'\\') && !path.endsWith(u'\\');
    for (qsizetype i = 1; clean && i < path.size(); ++i)
        clean = !(path[i] == u'\\' && path[i - 1] == u'\\');
    return clean;
}

// The path without its empty components.
QString cleanPath(const QString& path)
{
    if (isCleanPath(path))
        return path;
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString quoted(const QString& s)
{
    QString r;
    r.reserve(s.size() + 2);
    r.append(QLatin1Char('"'));
    for (const QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            r.append(QLatin1Char('\\'));
        r.append(c);
    }
    r.append(QLatin1Char('"'));
    return r;
}

// Text kept as hex data (hex(1), hex(2), hex(7)) is UTF-8; data that is not
// valid UTF-8 is read as Latin-1, the 8-bit text files held before.
QString textOfBytes(QByteArrayView b, bool utf8)
{
    return utf8 ? QString::fromUtf8(b) : QString::fromLatin1(b);
}

// The text of hex(1)/hex(2) data: its characters without the terminating
// zero. A zero inside the text is kept, as the store writes a string
// holding one this way.
QString hexText(const QByteArray& b)
{
    const QByteArrayView t = b.endsWith('\0') ? QByteArrayView(b).chopped(1) : QByteArrayView(b);
    return textOfBytes(t, t.isValidUtf8());
}

QStringList splitMulti(const QByteArray& b)
{
    const bool utf8 = QByteArrayView(b).isValidUtf8();
    QStringList r;
    qsizetype pos = 0;
    while (pos < b.size()) {
        const qsizetype z = b.indexOf('\0', pos);
        const QByteArrayView one = QByteArrayView(b).sliced(pos, (z < 0 ? b.size() : z) - pos);
        if (one.isEmpty())
            break;
        r.append(textOfBytes(one, utf8));
        if (z < 0)
            break;
        pos = z + 1;
    }
    return r;
}

// ---- reading: the parser works on the file's own characters
//
// A file in UTF-8 (or Latin-1, the files written before) is read as bytes:
// every character the format gives a meaning to is ASCII, which no UTF-8
// sequence holds, so lines, brackets, quotes and '=' are found in the bytes
// and only the pieces kept (paths, names, texts, lines kept as they stand)
// are decoded, each on its own. The memory a parse takes then grows with
// the keys and values it makes, not with a decoded copy of the whole file.
// A UTF-16 file is read from its decoded text, which is no larger than it.

// The characters of a file read as bytes: each piece decoded as UTF-8 or as
// Latin-1, as the whole file is one or the other.
class ByteText {
public:
    using Ch = char;
    explicit ByteText(bool utf8) : utf8_(utf8) {}
    QString decode(const char* b, const char* e) const
    {
        const QByteArrayView piece(b, e - b);
        if (!utf8_ || isAsciiPiece(piece))
            return QString::fromLatin1(piece);
        if (piece.startsWith("\xEF\xBB\xBF")) {
            // A byte-order mark inside the text is a character of it, where
            // fromUtf8 would take it for the mark of the piece and drop it.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                          QStringDecoder::Flag::ConvertInitialBom);
            return utf8(piece);
        }
        return QString::fromUtf8(piece);
    }

private:
    // Most pieces are ASCII, which reads the same in Latin-1, made at its
    // size in one go.
    static bool isAsciiPiece(QByteArrayView piece)
    {
        const char* b = piece.data();
        const qsizetype n = piece.size();
        quint64 any = 0;
        qsizetype i = 0;
        for (quint64 eight; i + 8 <= n; i += 8) {
            std::memcpy(&eight, b + i, sizeof eight);
            any |= eight;
        }
        for (; i < n; ++i)
            any |= uchar(b[i]);
        return (any & 0x8080808080808080ull) == 0;
    }
    bool utf8_;
};

// The characters of a file decoded whole (UTF-16).
struct WideText {
    using Ch = QChar;
    QString decode(const QChar* b, const QChar* e) const { return QString(b, e - b); }
};

constexpr char16_t codeOf(char c)
{
    return char16_t(uchar(c));
}

constexpr char16_t codeOf(QChar c)
{
    return c.unicode();
}

// The first CR or LF in [p, end), or end; sixteen bytes or eight characters
// at a time where the processor has SSE2.
const char* lineBreak(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned found = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(sixteen, lf), _mm_cmpeq_epi8(sixteen, cr))));
        if (found)
            return p + std::countr_zero(found);
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

const QChar* lineBreak(const QChar* p, const QChar* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i cr = _mm_set1_epi16('\r');
    for (; end - p >= 8; p += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned found = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(eight, lf), _mm_cmpeq_epi16(eight, cr))));
        if (found)
            return p + std::countr_zero(found) / 2;
    }
#endif
    while (p < end && *p != u'\n' && *p != u'\r')
        ++p;
    return p;
}

template <typename Ch>
bool isBlank(Ch c)
{
    return codeOf(c) == u' ' || codeOf(c) == u'\t';
}

template <typename Ch>
bool startsWithNoCase(const Ch* p, const Ch* end, const char* word)
{
    for (; *word; ++word, ++p) {
        if (p >= end || (codeOf(*p) | 0x20) != uchar(*word))
            return false;
    }
    return true;
}

// Whether [p, end) is that ASCII text, or starts with it.
template <typename Ch>
bool startsWithAscii(const Ch* p, const Ch* end, QLatin1StringView text)
{
    if (end - p < text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (codeOf(p[i]) != uchar(text[i].toLatin1()))
            return false;
    return true;
}

template <typename Ch>
bool isAscii(const Ch* p, const Ch* end, QLatin1StringView text)
{
    return end - p == text.size() && startsWithAscii(p, end, text);
}

// Texts met again and again while a file is read (value names) are made
// once and shared; they are known by the file's own characters.
template <typename Text>
class TextCache {
public:
    using Ch = typename Text::Ch;
    QString get(const Text& text, const Ch* b, const Ch* e)
    {
        if (e - b > 48)
            return text.decode(b, e);
        const QByteArrayView raw(reinterpret_cast<const char*>(b), (e - b) * qsizetype(sizeof(Ch)));
        const size_t h = qHash(raw);
        Entry& slot = slots_[h % slots_.size()];
        if (slot.hash == h && !slot.text.isNull() && slot.raw == raw)
            return slot.text;
        QString made = text.decode(b, e);
        // The first texts met are kept: the names every key repeats come
        // early, and names met once (a long COM name map) take no place.
        if (slot.text.isNull()) {
            slot.hash = h;
            slot.raw = raw.toByteArray();
            slot.text = made;
        }
        return made;
    }

private:
    struct Entry {
        size_t hash = 0;
        QByteArray raw;
        QString text;
    };
    std::array<Entry, 128> slots_;
};

// A quoted text at p (*p == '"') with \\ and \" escapes; returns the position
// after the closing quote, or null when there is none.
template <typename Text>
const typename Text::Ch* parseQuoted(const Text& text, const typename Text::Ch* p, const typename Text::Ch* end,
                                     QString* out, TextCache<Text>* cache = nullptr)
{
    using Ch = typename Text::Ch;
    const Ch* start = ++p;
    while (p < end && codeOf(*p) != u'"' && codeOf(*p) != u'\\')
        ++p;
    if (p < end && codeOf(*p) == u'"') {
        *out = cache ? cache->get(text, start, p) : text.decode(start, p);
        return p + 1;
    }
    // Escapes: the closing quote found first, the text then made at its size.
    qsizetype escapes = 0;
    for (; p < end && codeOf(*p) != u'"'; ++p) {
        if (codeOf(*p) == u'\\' && p + 1 < end) {
            ++p;
            ++escapes;
        }
    }
    if (p >= end)
        return nullptr;
    QVarLengthArray<Ch, 256> plain((p - start) - escapes);
    Ch* o = plain.data();
    for (const Ch* q = start; q < p; ++q)
        *o++ = codeOf(*q) == u'\\' ? *++q : *q;
    *out = text.decode(plain.data(), plain.data() + plain.size());
    return p + 1;
}

// "aa,bb, cc" -> bytes; false on anything that is not a byte list.
template <typename Ch>
bool parseHexBytes(const Ch* p, const Ch* end, QByteArray* bytes)
{
    // Every byte but the last takes a digit and a comma at least: the bytes
    // are written in place, and the array cut to their number at the end.
    bytes->resize((end - p + 1) / 2 + 1);
    char* const first = bytes->data();
    char* o = first;
    auto skipBlanks = [&] {
        while (p < end && isBlank(*p))
            ++p;
    };
    skipBlanks();
    while (p < end) {
        const int hi = hexDigitValue(*p);
        if (hi < 0)
            return false;
        const int lo = p + 1 < end ? hexDigitValue(p[1]) : -1;
        if (lo < 0) {
            *o++ = char(hi);
            p += 1;
        } else {
            *o++ = char(hi * 16 + lo);
            p += 2;
        }
        skipBlanks();
        if (p >= end)
            break;
        if (codeOf(*p) != u',')
            return false;
        ++p;
        skipBlanks();
    }
    bytes->truncate(o - first);
    return true;
}

// The data part of a value line ("\"text\"", "dword:...", "hex...:...").
// Every number is checked for its length before it is taken. Hex data that
// becomes text is read into *scratch, which keeps its room for the next.
template <typename Text>
std::optional<RegValue> parseData(const Text& text, const typename Text::Ch* p, const typename Text::Ch* end,
                                  TextCache<Text>* cache = nullptr, QByteArray* scratch = nullptr)
{
    if (p < end && codeOf(*p) == u'"') {
        QString quotedText;
        if (!parseQuoted(text, p, end, &quotedText, cache))
            return std::nullopt;
        return RegValue::makeString(std::move(quotedText));
    }
    if (startsWithNoCase(p, end, "dword:")) {
        p += 6;
        quint32 v = 0;
        int digits = 0;
        for (; p < end && hexDigitValue(*p) >= 0; ++p) {
            if (++digits > 8)
                return std::nullopt;
            v = v << 4 | quint32(hexDigitValue(*p));
        }
        while (p < end && isBlank(*p))
            ++p;
        if (digits == 0 || p != end)
            return std::nullopt;
        return RegValue::makeDWord(v);
    }
    if (!startsWithNoCase(p, end, "hex"))
        return std::nullopt;
    p += 3;
    int kind = 3;  // hex: = binary
    if (p < end && codeOf(*p) == u'(') {
        ++p;
        kind = 0;
        int digits = 0;
        for (; p < end && hexDigitValue(*p) >= 0; ++p) {
            if (++digits > 4)
                return std::nullopt;
            kind = kind * 16 + hexDigitValue(*p);
        }
        if (digits == 0 || p >= end || codeOf(*p) != u')')
            return std::nullopt;
        ++p;
    }
    if (p >= end || codeOf(*p) != u':')
        return std::nullopt;
    QByteArray own;
    QByteArray& bytes = kind == 3 || !scratch ? own : *scratch;
    if (!parseHexBytes(p + 1, end, &bytes))
        return std::nullopt;
    switch (kind) {
    case 1:
        return RegValue::makeString(hexText(bytes));
    case 2:
        return RegValue::makeExpandString(hexText(bytes));
    case 3:
        return RegValue::makeBinary(std::move(bytes));
    case 4:
        if (bytes.size() != 4)
            return std::nullopt;
        return RegValue::makeDWord(quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 |
                                   quint32(quint8(bytes[2])) << 16 |
                                   quint32(quint8(bytes[3])) << 24);
    case 7:
        return RegValue::makeMultiString(splitMulti(bytes));
    default:
        return std::nullopt;  // types the suite does not use
    }
}

// Whether a line read as a value line would go on to the next one: its last
// character before trailing blanks is a backslash.
bool endsInContinuation(QStringView line)
{
    qsizetype e = line.size();
    while (e > 0 && isBlank(line[e - 1]))
        --e;
    return e > 0 && line[e - 1] == u'\\';
}

// The first line of an export file.
template <typename Ch>
bool isHeader(const Ch* b, const Ch* e)
{
    return isAscii(b, e, QLatin1StringView("REGEDIT4")) ||
           startsWithAscii(b, e, QLatin1StringView("Windows Registry Editor Version "));
}

// The long name of the root a key line names ([b, e)), or empty; the long
// names as the store writes them are known without decoding.
template <typename Text>
QString rootOfKeyLine(const Text& text, const typename Text::Ch* b, const typename Text::Ch* e)
{
    if (isAscii(b, e, QLatin1StringView("HKEY_LOCAL_MACHINE")))
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    if (isAscii(b, e, QLatin1StringView("HKEY_CURRENT_USER")))
        return QStringLiteral("HKEY_CURRENT_USER");
    return canonicalRoot(text.decode(b, e));
}

// Writes "hex...:" data the way regedit does: lines of at most 80
// characters, continued with a backslash and two blanks.
void appendHex(QString& out, const QString& head, const QByteArray& bytes)
{
    QString line = head;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes[i]);
        const bool last = i + 1 == bytes.size();
        if (line.size() + (last ? 2 : 3) > 79) {
            out.append(line);
            out.append(QLatin1String("\\\r\n"));
            line = QStringLiteral("  ");
        }
        line.append(QLatin1Char(digits[b >> 4]));
        line.append(QLatin1Char(digits[b & 15]));
        if (!last)
            line.append(QLatin1Char(','));
    }
    out.append(line);
    out.append(QLatin1String("\r\n"));
}

void appendValue(QString& out, const QString& name, const RegValue& v)
{
    const QString head = name.isEmpty() ? QStringLiteral("@=") : quoted(name) + QLatin1Char('=');
    switch (v.type()) {
    case RegType::String: {
        // Line breaks and zeros cannot stand in a quoted text: such a
        // string is kept as hex(1) (its UTF-8 bytes and a zero).
        bool plain = true;
        for (const QChar c : v.string()) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) {
                plain = false;
                break;
            }
        }
        if (plain) {
            out.append(head);
            out.append(quoted(v.string()));
            out.append(QLatin1String("\r\n"));
        } else {
            appendHex(out, head + QLatin1String("hex(1):"), v.rawData());
        }
        break;
    }
    case RegType::ExpandString:
        appendHex(out, head + QLatin1String("hex(2):"), v.rawData());
        break;
    case RegType::DWord:
        out.append(head);
        out.append(QStringLiteral("dword:%1").arg(v.dword(), 8, 16, QLatin1Char('0')));
        out.append(QLatin1String("\r\n"));
        break;
    case RegType::Binary:
        appendHex(out, head + QLatin1String("hex:"), v.binary());
        break;
    case RegType::MultiString:
        appendHex(out, head + QLatin1String("hex(7):"), v.rawData());
        break;
    }
}

// Keys with at least this many values get a table of their names while a
// file is read, so a long key (the COM name map) reads in linear time.
constexpr int kNameTableFrom = 8;

}  // namespace

// ------------------------------------------------------------------ RegKey

bool sameRegName(const QString& a, const QString& b)
{
    return sameFoldedName(a, b);
}

const RegValue* RegKey::find(const QString& name) const
{
    for (const auto& pair : values) {
        if (sameRegName(pair.first, name))
            return &pair.second;
    }
    return nullptr;
}

RegValue* RegKey::find(const QString& name)
{
    for (auto& pair : values) {
        if (sameRegName(pair.first, name))
            return &pair.second;
    }
    return nullptr;
}

// ----------------------------------------------------------------- RegHive

RegHive RegHive::parse(const QByteArray& bytes, const QString& rootName)
{
    RegHive hive;
    hive.rootName_ = canonicalRoot(rootName);
    if (hive.rootName_.isEmpty())
        hive.rootName_ = rootName;
    hive.indexValid_ = true;

    // As decodeSettingsText reads the file: UTF-16 by its mark, UTF-8 with
    // its mark, else UTF-8 when the bytes are valid UTF-8, else Latin-1.
    const QByteArrayView all(bytes);
    const bool wide = all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF");
    const bool marked = !wide && all.startsWith("\xEF\xBB\xBF");
    const QByteArrayView rest = marked ? all.sliced(3) : all;
    const bool utf8 = !wide && rest.isValidUtf8();
    if (wide || (marked && !utf8)) {
        // UTF-16, or UTF-8 by its mark whose damaged bytes become
        // replacement characters: read from the text decoded whole.
        const QString text = decodeSettingsText(bytes);
        hive.readText(WideText{}, text.constData(), text.constData() + text.size());
    } else {
        hive.readText(ByteText(utf8), rest.data(), rest.data() + rest.size());
    }
    return hive;
}

template <typename Text>
void RegHive::readText(const Text& text, const typename Text::Ch* p, const typename Text::Ch* const end)
{
    using Ch = typename Text::Ch;
    // The next line: [begin, stop) as it stands, [b, e) without its leading
    // and trailing blanks; CR, LF and CR LF each end a line.
    struct Line {
        const Ch* begin;
        const Ch* stop;
        const Ch* b;
        const Ch* e;
    };
    auto nextLine = [&] {
        Line l;
        l.begin = p;
        const Ch* q = lineBreak(p, end);
        l.stop = q;
        if (q < end)
            q += (codeOf(*q) == u'\r' && q + 1 < end && codeOf(q[1]) == u'\n') ? 2 : 1;
        p = q;
        l.b = l.begin;
        l.e = l.stop;
        while (l.b < l.e && isBlank(*l.b))
            ++l.b;
        while (l.e > l.b && isBlank(l.e[-1]))
            --l.e;
        return l;
    };

    ParseTree tree;
    // Room for about as many keys as the file has key lines, counted in one
    // pass over the file.
    qsizetype keyLines = 0;
    if constexpr (std::is_same_v<Ch, char>) {
        for (const char* at = p; at < end && (at = static_cast<const char*>(std::memchr(at, '[', size_t(end - at))));
             ++at)
            ++keyLines;
    } else {
        for (const Ch* at = p; at < end; ++at)
            keyLines += codeOf(*at) == u'[';
    }
    keys_.reserve(keyLines);
    index_.reserve(keyLines);
    tree.parent.reserve(keyLines);
    tree.hash.reserve(keyLines);
    int current = -1;  // the key the value lines belong to, -1: none of this hive
    int owner = -1;    // the key a line not understood is kept with, -1: before every key
    // Lines not understood (comments, other roots' keys, removal lines,
    // value types the store does not use) are kept as they stand.
    // A value continued over several lines is kept as one entry, its lines
    // joined with CR LF, so that writing it back can tell where it ends.
    auto keep = [&](const Ch* from, const Ch* to, bool asOne = false) {
        QString joinedLines;
        while (true) {
            const Ch* q = lineBreak(from, to);
            QString line = text.decode(from, q);
            if (asOne) {
                if (!joinedLines.isEmpty())
                    joinedLines.append(QLatin1String("\r\n"));
                joinedLines.append(line);
            } else if (owner < 0) {
                preamble_.append(std::move(line));
            } else {
                keys_[owner].keptLines.append(std::move(line));
            }
            if (q >= to)
                break;
            from = q + ((codeOf(*q) == u'\r' && q + 1 < to && codeOf(q[1]) == u'\n') ? 2 : 1);
        }
        if (asOne) {
            if (owner < 0)
                preamble_.append(std::move(joinedLines));
            else
                keys_[owner].keptLines.append(std::move(joinedLines));
        }
    };
    TextCache<Text> nameCache;
    TextCache<Text> textCache;  // short texts many keys repeat (descriptions, versions)
    QByteArray hexScratch;
    // The values of the key being read are gathered here and handed to the
    // key when its section ends, in a list of their exact number. Once there
    // are many, their names are found through a table of their folded names.
    QList<QPair<QString, RegValue>> pending;
    RegNameIndex names;
    bool named = false;  // whether names holds every pending value
    const auto endSection = [&] {
        if (current < 0)
            return;
        auto& values = keys_[current].values;
        values.reserve(pending.size());
        for (auto& v : pending)
            values.append(std::move(v));
        pending.clear();
        if (std::exchange(named, false))
            names.clear();
    };
    bool first = true;
    std::vector<Ch> joined;  // continued hex data; keeps its room for the next
    while (p < end) {
        const Line line = nextLine();
        const Ch* b = line.b;
        const Ch* e = line.e;
        if (b == e)
            continue;
        if (std::exchange(first, false) && isHeader(b, e))
            continue;
        if (codeOf(*b) == u';') {
            keep(line.begin, line.stop);
            continue;
        }
        if (codeOf(*b) == u'[') {
            // A key line; one without its closing bracket names no key, and
            // the value lines after it belong to none.
            endSection();
            current = -1;
            if (e - b >= 2 && codeOf(e[-1]) == u']' && codeOf(b[1]) != u'-') {
                const Ch* fullBegin = b + 1;
                const Ch* fullEnd = e - 1;
                const Ch* bs = fullBegin;
                while (bs < fullEnd && codeOf(*bs) != u'\\')
                    ++bs;
                const QString root = rootOfKeyLine(text, fullBegin, bs);
                if (!root.isEmpty() && root == rootName_) {
                    const QString path = bs == fullEnd ? QString() : text.decode(bs + 1, fullEnd);
                    current = parsedKey(path, tree, &path);
                    owner = current;
                    // A key met again goes on after the values it has.
                    auto& had = keys_[current].values;
                    if (!had.isEmpty()) {
                        for (auto& v : had)
                            pending.append(std::move(v));
                        had = {};
                    }
                    continue;
                }
            }
            keep(line.begin, line.stop);
            continue;
        }

        // A value line: "name"=data or @=data.
        QString name;
        const Ch* q = b;
        if (codeOf(*q) == u'@') {
            ++q;
        } else if (codeOf(*q) != u'"' || !(q = parseQuoted(text, q, e, &name, &nameCache))) {
            keep(line.begin, line.stop);
            continue;
        }
        while (q < e && isBlank(*q))
            ++q;
        if (q >= e || codeOf(*q) != u'=') {
            keep(line.begin, line.stop);
            continue;
        }
        ++q;
        while (q < e && isBlank(*q))
            ++q;
        const Ch* dataBegin = q;
        const Ch* dataEnd = e;
        const Ch* spanEnd = line.stop;
        if (startsWithNoCase(q, e, "hex") && codeOf(e[-1]) == u'\\') {
            // Long hex data continues on the next lines after a backslash.
            joined.assign(q, e - 1);
            while (p < end) {
                const Line more = nextLine();
                if (more.b != more.e)
                    spanEnd = more.stop;  // a blank line is no line to keep
                const bool again = more.e > more.b && codeOf(more.e[-1]) == u'\\';
                joined.insert(joined.end(), more.b, again ? more.e - 1 : more.e);
                if (!again)
                    break;
            }
            dataBegin = joined.data();
            dataEnd = dataBegin + joined.size();
        }
        std::optional<RegValue> v;
        if (current >= 0 && !(dataEnd - dataBegin == 1 && codeOf(*dataBegin) == u'-'))
            v = parseData(text, dataBegin, dataEnd, &textCache, &hexScratch);
        if (!v) {
            keep(line.begin, spanEnd, spanEnd != line.stop);
            continue;
        }
        int at = -1;
        if (pending.size() < kNameTableFrom) {
            for (int j = 0; j < pending.size() && at < 0; ++j)
                if (sameRegName(pending[j].first, name))
                    at = j;
        } else {
            if (!named) {
                for (int j = 0; j < pending.size(); ++j)
                    names.insert(foldedNameHash(pending[j].first), j);
                named = true;
            }
            const size_t hash = foldedNameHash(name);
            at = names.find(hash, [&](int j) { return sameFoldedName(pending[j].first, name); });
            if (at < 0)
                names.insert(hash, int(pending.size()));
        }
        if (at >= 0)
            pending[at].second = std::move(*v);
        else
            pending.emplaceBack(std::move(name), std::move(*v));
    }
    endSection();
    if (tree.reorder)
        putInTreeOrder(tree.parent);
}

namespace {

// A key path read once: its hash, its parent's, where its last component
// starts and whether it has no empty components.
struct PathScan {
    size_t hash = 0;
    size_t parentHash = 0;
    qsizetype lastSeparator = -1;
    bool clean = true;
};

PathScan scanPath(QStringView path)
{
    PathScan scan;
    char16_t lowered[256];
    if (path.size() <= qsizetype(std::size(lowered))) {
        qsizetype i = 0;
        for (; i < path.size(); ++i) {
            const char16_t c = path[i].unicode();
            if (c >= 128)
                break;
            if (c == u'\\') {
                scan.clean = scan.clean && i > 0 && i != scan.lastSeparator + 1;
                scan.lastSeparator = i;
            }
            lowered[i] = asciiLower(c);
        }
        if (i == path.size()) {
            scan.clean = scan.clean && (path.isEmpty() || scan.lastSeparator != path.size() - 1);
            scan.hash = qHash(QStringView(lowered, i), QHashSeed::globalSeed());
            if (scan.lastSeparator > 0)
                scan.parentHash = qHash(QStringView(lowered, scan.lastSeparator), QHashSeed::globalSeed());
            return scan;
        }
    }
    // Beyond ASCII (or very long): the same, from the text in lower case.
    scan.clean = isCleanPath(path);
    scan.lastSeparator = path.lastIndexOf(u'\\');
    scan.hash = pathHash(path);
    if (scan.lastSeparator > 0)
        scan.parentHash = pathHash(path.first(scan.lastSeparator));
    return scan;
}

}  // namespace

int RegHive::parsedKey(QStringView path, ParseTree& tree, const QString* made)
{
    const PathScan scan = scanPath(path);
    if (!scan.clean) {
        const QString cleaned = cleanPath(path.toString());
        return parsedKey(cleaned, tree, &cleaned);
    }
    // Keys mostly follow their parent or a sibling: those need no lookup.
    const QStringView up = path.first(std::max<qsizetype>(scan.lastSeparator, 0));
    const auto isUp = [&](int k) {
        return k >= 0 && tree.hash[k] == scan.parentHash && samePath(keys_[k].path, up);
    };
    int parent = -1;
    if (scan.lastSeparator > 0) {
        if (isUp(tree.last))
            parent = tree.last;
        else if (tree.last >= 0 && isUp(tree.parent[tree.last]))
            parent = tree.parent[tree.last];
    }
    // A key is made after its parent, so the last key made has no children
    // yet: a key under it is new, and needs no lookup either.
    if (parent < 0 || parent != keys_.size() - 1) {
        const int found = indexOf(path, scan.hash);
        if (found >= 0) {
            tree.last = found;
            return found;
        }
    }
    if (scan.lastSeparator > 0 && parent < 0 && (parent = indexOf(up, scan.parentHash)) < 0)
        parent = parsedKey(up, tree);  // made, with its own parents
    // In tree order a new key goes right after its parent's last descendant:
    // at the end while the parent is the last key or one of its ancestors.
    // Otherwise the keys are put in order once the whole file is read.
    if (!tree.reorder && parent >= 0) {
        int a = int(keys_.size()) - 1;
        while (a >= 0 && a != parent)
            a = tree.parent[a];
        tree.reorder = a != parent;
    }
    RegKey k;
    k.path = made ? *made : path.toString();
    keys_.append(std::move(k));
    tree.parent.append(parent);
    tree.hash.append(scan.hash);
    const int at = int(keys_.size()) - 1;
    index_.insert(scan.hash, at);
    tree.last = at;
    return at;
}

void RegHive::putInTreeOrder(const QList<int>& parent)
{
    // Depth first, the children of a key in the order they were first met:
    // where each key would stand had it been inserted in tree order.
    const int n = int(keys_.size());
    QList<int> firstChild(n, -1), nextSibling(n, -1), lastChild(n, -1), tops;
    for (int i = 0; i < n; ++i) {
        const int up = parent[i];
        if (up < 0) {
            tops.append(i);
            continue;
        }
        if (lastChild[up] < 0)
            firstChild[up] = i;
        else
            nextSibling[lastChild[up]] = i;
        lastChild[up] = i;
    }
    QList<int> newPosition(n, -1);
    int placed = 0;
    for (const int top : tops) {
        int i = top;
        while (i >= 0) {
            newPosition[i] = placed++;
            if (firstChild[i] >= 0) {
                i = firstChild[i];
                continue;
            }
            while (i != top && nextSibling[i] < 0)
                i = parent[i];
            i = i == top ? -1 : nextSibling[i];
        }
    }
    index_.remap([&](int at) { return newPosition[at]; });
    // The keys are moved to their places in the list they are in, one cycle
    // of the permutation after the other: no second list of keys is made.
    QList<int>& to = newPosition;
    for (int i = 0; i < n; ++i) {
        while (to[i] != i) {
            const int j = to[i];
            keys_.swapItemsAt(i, j);
            std::swap(to[i], to[j]);
        }
    }
}

QByteArray RegHive::serialize() const
{
    QString out;
    out.reserve(keys_.size() * 160 + 16);
    out.append(QLatin1String("REGEDIT4\r\n"));
    // Lines kept as they stand (a continued value as one entry). One that
    // still ends in a backslash was ended by a blank line, which must follow
    // it again so the next entry reads as itself; the last of a block is
    // followed by a blank line anyway. The reader takes a backslash before
    // trailing blanks as a continuation too, so the writer looks past them.
    const auto appendKept = [&out](const QStringList& lines) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            out.append(lines[i]);
            out.append(QLatin1String("\r\n"));
            if (i + 1 < lines.size() && endsInContinuation(lines[i]))
                out.append(QLatin1String("\r\n"));
        }
    };
    appendKept(preamble_);
    const QString root = rootName_.isEmpty() ? QStringLiteral("HKEY_LOCAL_MACHINE") : rootName_;
    for (const RegKey& k : keys_) {
        out.append(QLatin1String("\r\n["));
        out.append(root);
        if (!k.path.isEmpty()) {
            out.append(QLatin1Char('\\'));
            out.append(k.path);
        }
        out.append(QLatin1String("]\r\n"));
        for (const auto& [name, v] : k.values)
            appendValue(out, name, v);
        appendKept(k.keptLines);
    }
    // Every block above ends before a blank line: the next key's or this one.
    out.append(QLatin1String("\r\n"));
    return encodeSettingsText(out);
}

void RegNameIndex::clear()
{
    slots_.clear();
    count_ = 0;
}

void RegNameIndex::reserve(qsizetype count)
{
    qsizetype size = 16;
    while (size < 2 * count)
        size *= 2;
    if (size <= slots_.size())
        return;
    const QList<Slot> old = std::exchange(slots_, QList<Slot>(size, Slot{0, -1}));
    const size_t mask = size_t(size) - 1;
    for (const Slot& s : old) {
        if (s.at < 0)
            continue;
        size_t i = s.hash & mask;
        while (slots_[qsizetype(i)].at >= 0)
            i = (i + 1) & mask;
        slots_[qsizetype(i)] = s;
    }
}

void RegNameIndex::insert(size_t hash, int at)
{
    if (2 * (count_ + 1) > slots_.size())
        reserve(count_ + 1);
    const size_t mask = size_t(slots_.size()) - 1;
    size_t i = hash & mask;
    while (slots_[qsizetype(i)].at >= 0)
        i = (i + 1) & mask;
    slots_[qsizetype(i)] = Slot{quint32(hash), at};
    ++count_;
}

void RegHive::reindex() const
{
    if (indexValid_)
        return;
    index_.clear();
    index_.reserve(keys_.size());
    for (int i = 0; i < keys_.size(); ++i)
        index_.insert(pathHash(keys_[i].path), i);
    indexValid_ = true;
}

int RegHive::indexOf(QStringView path) const
{
    return indexOf(path, pathHash(path));
}

int RegHive::indexOf(QStringView path, size_t hash) const
{
    reindex();
    return index_.find(hash, [&](int at) { return samePath(keys_[at].path, path); });
}

const RegKey* RegHive::key(const QString& path) const
{
    const int i = indexOf(path);
    return i < 0 ? nullptr : &keys_[i];
}

int RegHive::ensureKeyAt(const QString& path)
{
    const size_t hash = pathHash(path);
    const int existing = indexOf(path, hash);
    if (existing >= 0)
        return existing;
    const int bs = path.lastIndexOf(QLatin1Char('\\'));
    const int parent = bs > 0 ? ensureKeyAt(path.left(bs)) : -1;
    int insertAt = keys_.size();
    if (parent >= 0 && parent != keys_.size() - 1) {
        // A new key goes right after its parent's last descendant, so the
        // keys stay in tree order as regedit writes them.
        const QString prefix = lowerPath(QStringView(path).first(bs)) + QLatin1Char('\\');
        if (!startsWithLower(keys_.last().path, prefix)) {
            insertAt = parent + 1;
            while (insertAt < keys_.size() && startsWithLower(keys_[insertAt].path, prefix))
                ++insertAt;
        }
    }
    RegKey k;
    // A key keeps its whole path as it was first written, so an instance id
    // reads back as it was entered even when its parent was first written in
    // another case.
    k.path = path;
    if (insertAt == keys_.size()) {
        keys_.append(std::move(k));
    } else {
        keys_.insert(insertAt, std::move(k));
        index_.remap([insertAt](int at) { return at >= insertAt ? at + 1 : at; });
    }
    index_.insert(hash, insertAt);
    ++changes_;
    return insertAt;
}

const RegKey& RegHive::ensureKey(const QString& path)
{
    return keys_[ensureKeyAt(path)];
}

bool RegHive::removeKey(const QString& path)
{
    if (indexOf(path) < 0)
        return false;
    const QString prefix = path + QLatin1Char('\\');
    keys_.removeIf([&](const RegKey& k) {
        return path.isEmpty() || sameRegName(k.path, path) ||
               k.path.startsWith(prefix, Qt::CaseInsensitive);
    });
    indexValid_ = false;
    ++changes_;
    return true;
}

QStringList RegHive::subKeyNames(const QString& path) const
{
    QStringList out;
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('\\');
    for (const RegKey& k : keys_) {
        if (k.path.isEmpty() || !k.path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString rest = k.path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            out.append(rest);
    }
    return out;
}

std::optional<RegValue> RegHive::value(const QString& path, const QString& name) const
{
    const RegKey* k = key(path);
    const RegValue* v = k ? k->find(name) : nullptr;
    if (!v)
        return std::nullopt;
    return *v;
}

void RegHive::setValue(const QString& path, const QString& name, const RegValue& v)
{
    RegKey& k = keys_[ensureKeyAt(path)];
    if (RegValue* existing = k.find(name)) {
        if (*existing == v)
            return;
        *existing = v;
    } else {
        k.values.append({name, v});
    }
    ++changes_;
}

bool RegHive::removeValue(const QString& path, const QString& name)
{
    const int i = indexOf(path);
    if (i < 0)
        return false;
    auto& values = keys_[i].values;
    for (int j = 0; j < values.size(); ++j) {
        if (sameRegName(values[j].first, name)) {
            values.removeAt(j);
            ++changes_;
            return true;
        }
    }
    return false;
}

// ----------------------------------------------------------- RegistryStore

namespace {

// Set while this thread runs an update's change function: the exclusive
// lock is held then, and taking the shared one would wait for ourselves.
thread_local int updateDepth = 0;

// Key paths and value names stand on lines of their own in the file: one
// holding a line break cannot be written without breaking the lines after it.
bool storable(const RegHive& hive)
{
    const auto breaks = [](const QString& s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    for (const RegKey& k : hive.keys()) {
        if (breaks(k.path))
            return false;
        for (const auto& value : k.values)
            if (breaks(value.first))
                return false;
    }
    return true;
}

HiveStamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// The hive file's bytes (empty when missing), or nothing when it is there
// but cannot be read; the reason goes to the trace.
std::optional<QByteArray> readWhole(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!readSettingsFile(path, bytes, &error)) {
        qWarning("RegistryStore: %s not read: %s", qPrintable(path), qPrintable(error));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

RegistryStore::RegistryStore(QString registryDir, bool machineReadOnly)
    : dir_(std::move(registryDir)), readOnly_(machineReadOnly)
{
    while (dir_.size() > 1 && dir_.endsWith(QLatin1Char('/')))
        dir_.chop(1);
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::hiveFile(const QString& root) const
{
    return dir_ + QLatin1Char('/') + root + QStringLiteral(".reg");
}

HiveStamp RegistryStore::hiveStamp(const QString& root) const
{
    return stampOf(hiveFile(root));
}

bool RegistryStore::splitKey(const QString& full, QString* root, QString* path)
{
    const int bs = full.indexOf(QLatin1Char('\\'));
    const QString head = canonicalRoot(QStringView(full).first(bs < 0 ? full.size() : bs));
    if (head.isEmpty())
        return false;
    *root = head == QLatin1String("HKEY_LOCAL_MACHINE") ? QStringLiteral("HKLM")
                                                         : QStringLiteral("HKCU");
    *path = bs < 0 ? QString() : cleanPath(full.mid(bs + 1));
    return true;
}

int RegistryStore::cacheSlot(const QString& root)
{
    return root.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0 ? 0 : 1;
}

RegHive RegistryStore::parseCached(const QString& root, const QByteArray& bytes) const
{
    QMutexLocker lock(&cacheMutex_);
    Cached& c = cache_[cacheSlot(root)];
    if (c.valid && c.bytes == bytes)
        return c.hive;
    c.hive = RegHive::parse(bytes, root);
    c.bytes = bytes;
    c.valid = true;
    return c.hive;
}

RegHive RegistryStore::snapshot(const QString& root) const
{
    const QString r = canonicalRoot(root);
    const QString shortRoot = r == QLatin1String("HKEY_CURRENT_USER") ? QStringLiteral("HKCU")
                                                                      : QStringLiteral("HKLM");
    QByteArray bytes;
    if (updateDepth > 0) {
        bytes = readWhole(hiveFile(shortRoot)).value_or(QByteArray());
    } else if (QDir(dir_).exists()) {
        FileLock lock(dir_ + QStringLiteral("/.lock"), false, dir_);
        bytes = readWhole(hiveFile(shortRoot)).value_or(QByteArray());
    }
    return parseCached(shortRoot, bytes);
}

int RegistryStore::update(const QString& root, const std::function<void(RegHive&)>& change,
                          HiveStamp* written)
{
    if (written)
        *written = {};
    const QString r = canonicalRoot(root);
    if (r.isEmpty())
        return winerr::InvalidParameter;
    const bool machine = r == QLatin1String("HKEY_LOCAL_MACHINE");
    if (machine && readOnly_)
        return winerr::AccessDenied;
    const QString shortRoot = machine ? QStringLiteral("HKLM") : QStringLiteral("HKCU");
    if (updateDepth > 0) {
        // A write from inside a change function would be lost when the outer
        // write replaces the file.
        qWarning("RegistryStore: a registry write inside an update is refused");
        return winerr::InvalidParameter;
    }

    if (!QDir().mkpath(dir_))
        return winerr::AccessDenied;
    FileLock lock(dir_ + QStringLiteral("/.lock"), true, dir_);
    if (!lock.locked()) {
        qWarning("RegistryStore: %s", qPrintable(lock.errorString()));
        return winerr::fromErrno(lock.error());
    }

    const QString file = hiveFile(shortRoot);
    // A hive that is there but cannot be read is not taken as empty: the
    // rewrite would lose everything in it.
    const std::optional<QByteArray> read = readWhole(file);
    if (!read)
        return winerr::AccessDenied;
    const QByteArray before = read.value_or(QByteArray());
    RegHive hive = parseCached(shortRoot, before);
    const quint64 unchanged = hive.changeCount();
    {
        ++updateDepth;
        const auto leave = qScopeGuard([] { --updateDepth; });
        change(hive);
    }
    // The file as this update leaves it, still under the lock.
    const auto leftAsIs = [&] {
        if (written)
            *written = stampOf(file);
        return winerr::Success;
    };
    if (hive.changeCount() == unchanged)
        return leftAsIs();
    if (!storable(hive)) {
        qWarning("RegistryStore: a key or value name holding a line break is refused");
        return winerr::InvalidParameter;
    }
    const QByteArray after = hive.serialize();
    if (after == before)
        return leftAsIs();

    // On any failure the hive file stays as it was.
    const SaveResult saved = saveFileAtomically(file, after);
    if (!saved) {
        qWarning("RegistryStore: %s not written: %s", qPrintable(file), qPrintable(saved.errorText));
        return winerr::fromErrno(saved.error);
    }

    QMutexLocker cacheLock(&cacheMutex_);
    Cached& c = cache_[cacheSlot(shortRoot)];
    c.bytes = after;
    c.hive = hive;
    c.valid = true;
    return leftAsIs();
}

std::optional<RegValue> RegistryStore::value(const QString& key, const QString& name) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return std::nullopt;
    return snapshot(root).value(path, name);
}

QString RegistryStore::stringValue(const QString& key, const QString& name,
                                   const QString& def) const
{
    const std::optional<RegValue> v = value(key, name);
    if (!v || (v->type() != RegType::String && v->type() != RegType::ExpandString))
        return def;
    return v->string();
}

bool RegistryStore::keyExists(const QString& key) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return false;
    if (path.isEmpty())
        return true;
    return snapshot(root).key(path) != nullptr;
}

QStringList RegistryStore::subKeys(const QString& key) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return {};
    return snapshot(root).subKeyNames(path);
}

int RegistryStore::setValue(const QString& key, const QString& name, const RegValue& v)
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return winerr::InvalidParameter;
    return update(root, [&](RegHive& h) { h.setValue(path, name, v); });
}

int RegistryStore::setString(const QString& key, const QString& name, const QString& s)
{
    return setValue(key, name, RegValue::makeString(s));
}

int RegistryStore::deleteValue(const QString& key, const QString& name)
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return winerr::InvalidParameter;
    bool found = false;
    const int rc = update(root, [&](RegHive& h) { found = h.removeValue(path, name); });
    if (rc != winerr::Success)
        return rc;
    return found ? winerr::Success : winerr::FileNotFound;
}

int RegistryStore::createKey(const QString& key)
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return winerr::InvalidParameter;
    if (path.isEmpty())
        return winerr::Success;
    return update(root, [&](RegHive& h) { h.ensureKey(path); });
}

int RegistryStore::deleteKey(const QString& key)
{
    QString root, path;
    if (!splitKey(key, &root, &path) || path.isEmpty())
        return winerr::InvalidParameter;
    bool found = false;
    const int rc = update(root, [&](RegHive& h) { found = h.removeKey(path); });
    if (rc != winerr::Success)
        return rc;
    return found ? winerr::Success : winerr::FileNotFound;
}

}  // namespace qvn
