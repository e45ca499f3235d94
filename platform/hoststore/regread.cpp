// Reading a hive from its export text (RegHive::parse): the file's lines,
// key lines and value lines with their data.
#include "platform/hoststore/reghive.h"
#include "platform/files/savefile.h"
#include "platform/hoststore/regnames.h"
#include "platform/hoststore/regscan.h"
#include "platform/text.h"

#include <QVarLengthArray>

#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvn {

using namespace detail;

namespace {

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

// Keys with at least this many values get a table of their names while a
// file is read, so a long key (the COM name map) reads in linear time.
constexpr int kNameTableFrom = 8;

}  // namespace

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

}  // namespace qvn
