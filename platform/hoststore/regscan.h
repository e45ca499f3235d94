#pragma once
// The characters of a registry export file as its reader scans them: bytes
// or decoded text, line breaks found many at a time, ASCII words matched in
// place, and the names met again and again made once and shared.
//
// A file in UTF-8 (or Latin-1, the files written before) is read as bytes:
// every character the format gives a meaning to is ASCII, which no UTF-8
// sequence holds, so lines, brackets, quotes and '=' are found in the bytes
// and only the pieces kept (paths, names, texts, lines kept as they stand)
// are decoded, each on its own. The memory a parse takes then grows with
// the keys and values it makes, not with a decoded copy of the whole file.
// A UTF-16 file is read from its decoded text, which is no larger than it.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvn::detail {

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
inline const char* lineBreak(const char* p, const char* end)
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

inline const QChar* lineBreak(const QChar* p, const QChar* end)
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

}  // namespace qvn::detail
