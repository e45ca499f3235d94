#include "platform/inifile/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <time.h>

#include "platform/files/filelock.h"
#include "platform/files/savefile.h"

namespace qvn {


namespace {

// The file's lines, with the section and key look-ups of the profile rules.
// The lines are views into the file's decoded text (shared, never changed)
// or into texts of their own for the lines a change made, so a large file
// costs one text and a small record a line, and a copy to change is cheap.
class Document {
public:
    // One line: its text as it stands, what it is, and where its name and
    // value (trimmed) lie within it.
    struct Line {
        enum Kind : quint8 { Other, Section, Key };
        QStringView text;
        Kind kind = Other;
        qsizetype nameAt = 0, nameSize = 0;
        qsizetype valueAt = 0, valueSize = 0;
        QStringView name() const { return text.sliced(nameAt, nameSize); }
        QStringView value() const { return text.sliced(valueAt, valueSize); }
    };

    // The lines of a file's bytes; a missing file is an empty document.
    void parse(const QByteArray& data)
    {
        lines_.clear();
        owned_.clear();
        text_ = decodeSettingsText(data);
        const QChar* const begin = text_.constData();
        const qsizetype size = text_.size();
        qsizetype at = 0;
        while (at < size) {
            qsizetype lf = text_.indexOf(QLatin1Char('\n'), at);
            const qsizetype next = lf < 0 ? size : lf + 1;
            if (lf < 0)
                lf = size;
            qsizetype stop = lf;
            if (stop > at && begin[stop - 1] == QLatin1Char('\r'))
                --stop;
            lines_.push_back(classify(QStringView(begin + at, stop - at)));
            at = next;
        }
    }

    QByteArray bytes() const
    {
        qsizetype total = 0;
        for (const Line& l : lines_)
            total += l.text.size() + 2;
        QString text;
        text.reserve(total);
        for (const Line& l : lines_) {
            text += l.text;
            text += QLatin1String("\r\n");
        }
        return encodeSettingsText(text);
    }

    // [begin, end) of the first section with this name: begin is its header.
    bool findSection(QStringView section, int* begin, int* end) const
    {
        const int n = int(lines_.size());
        for (int i = 0; i < n; ++i) {
            if (lines_[i].kind == Line::Section && sameName(lines_[i].name(), section)) {
                int j = i + 1;
                while (j < n && lines_[j].kind != Line::Section)
                    ++j;
                *begin = i;
                *end = j;
                return true;
            }
        }
        return false;
    }

    // Index of the first line of the key in the first section, or -1.
    int findKey(QStringView section, QStringView key) const
    {
        int begin, end;
        if (!findSection(section, &begin, &end))
            return -1;
        for (int i = begin + 1; i < end; ++i)
            if (lines_[i].kind == Line::Key && sameName(lines_[i].name(), key))
                return i;
        return -1;
    }

    QStringList keys(QStringView section) const
    {
        QStringList out;
        int begin, end;
        if (!findSection(section, &begin, &end))
            return out;
        QSet<QString> seen;
        for (int i = begin + 1; i < end; ++i) {
            if (lines_[i].kind != Line::Key)
                continue;
            const QString folded = lines_[i].name().toString().toLower();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                out << lines_[i].name().toString();
            }
        }
        return out;
    }

    QStringList sections() const
    {
        QStringList out;
        QSet<QString> seen;
        for (const Line& l : lines_) {
            if (l.kind != Line::Section)
                continue;
            const QString folded = l.name().toString().toLower();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                out << l.name().toString();
            }
        }
        return out;
    }

    const Line& at(int i) const { return lines_[size_t(i)]; }

    void setValue(const QString& section, const QString& key, const QString& value)
    {
        const int k = findKey(section, key);
        if (k >= 0) {
            // Keep the key's spelling as the file has it.
            lines_[size_t(k)] = line(lines_[size_t(k)].name().toString() + QLatin1Char('=') + value);
            return;
        }
        int begin, end;
        if (!findSection(section, &begin, &end)) {
            if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
                lines_.push_back(line(QString()));
            lines_.push_back(line(QLatin1Char('[') + section + QLatin1Char(']')));
            lines_.push_back(line(key + QLatin1Char('=') + value));
            return;
        }
        // After the section's last non-blank line, so blank lines that part
        // it from the next section stay where they are.
        int at = end;
        while (at > begin + 1 && lines_[size_t(at - 1)].text.trimmed().isEmpty())
            --at;
        lines_.insert(lines_.begin() + at, line(key + QLatin1Char('=') + value));
    }

    void erase(int begin, int end) { lines_.erase(lines_.begin() + begin, lines_.begin() + end); }

private:
    static bool sameName(QStringView a, QStringView b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    // Where a trimmed part [from, to) of text lies, as an offset and a size.
    static void trimmedPart(QStringView text, qsizetype from, qsizetype to, qsizetype* at, qsizetype* size)
    {
        while (from < to && text[from].isSpace())
            ++from;
        while (to > from && text[to - 1].isSpace())
            --to;
        *at = from;
        *size = to - from;
    }

    static Line classify(QStringView text)
    {
        Line line;
        line.text = text;
        qsizetype b, n;
        trimmedPart(text, 0, text.size(), &b, &n);
        const QStringView t = text.sliced(b, n);
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            line.kind = Line::Section;
            trimmedPart(text, b + 1, close < 0 ? b + n : b + close, &line.nameAt, &line.nameSize);
            return line;
        }
        if (t.startsWith(QLatin1Char(';')))
            return line;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0) {
            trimmedPart(text, b, b + eq, &line.nameAt, &line.nameSize);
            if (line.nameSize > 0) {
                line.kind = Line::Key;
                trimmedPart(text, b + eq + 1, b + n, &line.valueAt, &line.valueSize);
            }
        }
        return line;
    }

    // A line a change made, with its text kept by the document.
    Line line(QString text)
    {
        owned_.push_back(std::move(text));
        return classify(owned_.back());
    }

    QString text_;           // the file's text the read lines view
    QList<QString> owned_;   // the texts of lines a change made
    std::vector<Line> lines_;
};

QString oneLine(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// What tells one state of a file from another: another writer's replace
// gives a new inode, a write in place a new size, modification or change
// time. The change time cannot be set back by anyone, so a write that puts
// the modification time back is still seen.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Stamp of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const Stamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The file system takes its times from a clock that moves in ticks (up to
// 10 ms): two writes within one tick can leave the same stamp. A file whose
// change time lies this close to the moment its stamp was taken may still
// change without a new stamp, so what was read of it is not kept.
constexpr qint64 kStampSettleNs = 100 * 1000 * 1000;

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 realTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// The files read in this process, by absolute name: their parsed lines, kept
// while the file's stamp stays the same. Every access checks the stamp
// (one stat), so a change by any writer is seen at the next access.
class DocumentCache {
public:
    static DocumentCache& instance()
    {
        static DocumentCache cache;
        return cache;
    }

    std::shared_ptr<const Document> find(const QString& name, const Stamp& stamp)
    {
        if (!enabled_.load())
            return nullptr;
        QMutexLocker lock(&mutex_);
        const auto it = entries_.find(name);
        if (it == entries_.end() || !(it->stamp == stamp))
            return nullptr;
        it->lastUse = ++uses_;
        return it->document;
    }

    // Keeps what was read of a file whose stamp was taken at takenAt, when
    // the stamp is settled; forgets the file otherwise.
    void keep(const QString& name, const Stamp& stamp, qint64 takenAt, std::shared_ptr<const Document> document)
    {
        QMutexLocker lock(&mutex_);
        if (!enabled_.load() || takenAt - nanoseconds(stamp.changed) < kStampSettleNs) {
            entries_.remove(name);
            return;
        }
        if (!entries_.contains(name) && entries_.size() >= kFiles) {
            // The file used longest ago gives way.
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->lastUse < oldest->lastUse)
                    oldest = it;
            entries_.erase(oldest);
        }
        entries_.insert(name, Entry{stamp, std::move(document), ++uses_});
    }

    void forget(const QString& name)
    {
        QMutexLocker lock(&mutex_);
        entries_.remove(name);
    }

    void setEnabled(bool on)
    {
        QMutexLocker lock(&mutex_);
        enabled_ = on;
        if (!on)
            entries_.clear();
    }

private:
    static constexpr int kFiles = 16;
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const Document> document;
        quint64 lastUse = 0;
    };
    QMutex mutex_;
    QHash<QString, Entry> entries_;
    quint64 uses_ = 0;
    std::atomic<bool> enabled_{true};
};

// The file's document: the one kept while its stamp is the same, else read
// and parsed. A missing file is an empty document. Null when the file exists
// but cannot be read (*error then says why).
std::shared_ptr<const Document> loadDocument(const QString& fileName, QString* error)
{
    const QString name = QFileInfo(fileName).absoluteFilePath();
    struct stat st {};
    const qint64 takenAt = realTimeNow();
    const QByteArray native = QFile::encodeName(fileName);
    const bool stated = ::stat(native.constData(), &st) == 0;
    if (!stated && errno == ENOENT) {
        DocumentCache::instance().forget(name);
        return std::make_shared<const Document>();
    }
    // Only a regular file is kept; anything else goes to the reader, which
    // tells why it cannot be read.
    const bool keepable = stated && S_ISREG(st.st_mode);
    const Stamp stamp = keepable ? Stamp::of(st) : Stamp{};
    if (keepable) {
        if (auto kept = DocumentCache::instance().find(name, stamp))
            return kept;
    }
    QByteArray data;
    if (!readSettingsFile(fileName, data, error))
        return nullptr;
    auto document = std::make_shared<Document>();
    document->parse(data);
    if (keepable)
        DocumentCache::instance().keep(name, stamp, takenAt, document);
    return document;
}

}  // namespace

IniFile::Batch& IniFile::Batch::writeString(const QString& section, const QString& key, const QString& value)
{
    changes_.push_back({Change::Set, section, key, oneLine(value)});
    return *this;
}

IniFile::Batch& IniFile::Batch::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

IniFile::Batch& IniFile::Batch::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

IniFile::Batch& IniFile::Batch::deleteKey(const QString& section, const QString& key)
{
    changes_.push_back({Change::DeleteKey, section, key, {}});
    return *this;
}

IniFile::Batch& IniFile::Batch::eraseSection(const QString& section)
{
    changes_.push_back({Change::EraseSection, section, {}, {}});
    return *this;
}

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const auto doc = loadDocument(fileName_, nullptr);
    if (!doc)
        return def;
    const int k = doc->findKey(section, key);
    return k < 0 ? def : doc->at(k).value().toString();
}

bool IniFile::parseInteger(const QString& text, int* value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.size() > 2 && t.startsWith(QLatin1Char('0')) &&
               (t[1] == QLatin1Char('x') || t[1] == QLatin1Char('X'))) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const bool digit = base == 10 ? (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                      : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!digit)
            return false;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    qint64 v;
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern, as the classic reader does.
        if (magnitude > 0xFFFFFFFFull)
            return false;
        v = qint32(quint32(magnitude));
        if (negative)
            v = -v;
    } else {
        if (magnitude > 0x80000000ull)
            return false;
        v = negative ? -qint64(magnitude) : qint64(magnitude);
    }
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = int(v);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v;
    return parseInteger(readString(section, key, QString()), &v) ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::apply(const Batch& batch)
{
    error_.clear();
    using Change = Batch::Change;
    const std::vector<Change>& changes = batch.changes_;
    if (changes.empty())
        return true;
    const bool creates = std::any_of(changes.begin(), changes.end(),
                                     [](const Change& c) { return c.kind == Change::Set; });
    if (!creates && !QFileInfo::exists(fileName_))
        return true;  // nothing to remove, and no folder or lock made for it
    const QString dir = QFileInfo(fileName_).absolutePath();
    if (!makeFolder(dir, &error_))
        return false;
    // An exclusive lock on "<file>.lock" beside the settings file for the
    // whole read, change and replace, so that writers in other processes
    // (and other objects of this one) never lose each other's keys. The
    // file read under the lock is the one on disk now: a kept document is
    // taken only while the file's stamp is unchanged.
    const FileLock lock(fileName_ + QStringLiteral(".lock"), true, fileName_);
    if (!lock.locked()) {
        error_ = lock.errorString();
        return false;
    }
    const auto read = loadDocument(fileName_, &error_);
    if (!read)
        return false;
    auto doc = std::make_shared<Document>(*read);
    bool changed = false;
    for (const Change& c : changes) {
        switch (c.kind) {
        case Change::Set:
            doc->setValue(c.section, c.key, c.value);
            changed = true;
            break;
        case Change::DeleteKey:
            if (const int k = doc->findKey(c.section, c.key); k >= 0) {
                doc->erase(k, k + 1);
                changed = true;
            }
            break;
        case Change::EraseSection:
            if (int begin, end; doc->findSection(c.section, &begin, &end)) {
                doc->erase(begin, end);
                changed = true;
            }
            break;
        }
    }
    if (!changed)
        return true;  // nothing to change: the file stays as it is
    const SaveResult r = saveFileAtomically(fileName_, doc->bytes());
    const QString name = QFileInfo(fileName_).absoluteFilePath();
    if (!r) {
        error_ = r.errorText;
        return false;
    }
    // What was written is what the next reader gets, as long as the file
    // keeps the stamp it has now (still under the lock).
    struct stat st {};
    const qint64 takenAt = realTimeNow();
    if (::stat(QFile::encodeName(fileName_).constData(), &st) == 0 && S_ISREG(st.st_mode))
        DocumentCache::instance().keep(name, Stamp::of(st), takenAt, std::move(doc));
    else
        DocumentCache::instance().forget(name);
    return true;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return apply(Batch().writeString(section, key, value));
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return apply(Batch().writeInteger(section, key, value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return apply(Batch().writeBool(section, key, value));
}

QStringList IniFile::readSection(const QString& section) const
{
    const auto doc = loadDocument(fileName_, nullptr);
    return doc ? doc->keys(section) : QStringList();
}

QStringList IniFile::readSections() const
{
    const auto doc = loadDocument(fileName_, nullptr);
    return doc ? doc->sections() : QStringList();
}

bool IniFile::sectionExists(const QString& section) const
{
    return !readSection(section).isEmpty();
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    const auto doc = loadDocument(fileName_, nullptr);
    return doc && doc->findKey(section, key) >= 0;
}

bool IniFile::eraseSection(const QString& section)
{
    return apply(Batch().eraseSection(section));
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    return apply(Batch().deleteKey(section, key));
}

void IniFile::setKeepParsedFiles(bool on)
{
    DocumentCache::instance().setEnabled(on);
}

}  // namespace qvn
