#include "platform/inifile/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <vector>

#include <cerrno>
#include <cstring>

#include "platform/files/filelock.h"
#include "platform/files/savefile.h"

namespace qvn {

namespace {

// One line of the file as it was read, with what it means.
struct Line {
    enum Kind { Other, Section, Key };
    QString text;   // the line as it stands in the file
    Kind kind = Other;
    QString name;   // section or key name, trimmed
    QString value;  // key value, trimmed
};

Line classify(const QString& text)
{
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        line.kind = Line::Section;
        line.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return line;
    }
    if (t.startsWith(QLatin1Char(';')))
        return line;
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq > 0) {
        line.name = t.left(eq).trimmed();
        if (!line.name.isEmpty()) {
            line.kind = Line::Key;
            line.value = t.mid(eq + 1).trimmed();
        }
    }
    return line;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

namespace {

// The file's lines, with the section and key look-ups of the profile rules.
class Document {
public:
    // False when the file exists but cannot be read; a missing file is empty.
    bool load(const QString& fileName, QString* error)
    {
        lines_.clear();
        QByteArray data;
        if (!readSettingsFile(fileName, data, error))
            return false;
        QStringList raw = decodeSettingsText(data).split(QLatin1Char('\n'));
        if (!raw.isEmpty() && raw.last().isEmpty())
            raw.removeLast();  // the line end of the last line
        lines_.reserve(raw.size());
        for (QString& r : raw) {
            if (r.endsWith(QLatin1Char('\r')))
                r.chop(1);
            lines_.push_back(classify(r));
        }
        return true;
    }

    bool save(const QString& fileName, QString* error) const
    {
        QString text;
        for (const Line& l : lines_) {
            text += l.text;
            text += QLatin1String("\r\n");
        }
        const SaveResult r = saveFileAtomically(fileName, encodeSettingsText(text));
        if (!r)
            *error = r.errorText;
        return r.ok;
    }

    // [begin, end) of the first section with this name: begin is its header.
    bool findSection(const QString& section, int* begin, int* end) const
    {
        const int n = int(lines_.size());
        for (int i = 0; i < n; ++i) {
            if (lines_[i].kind == Line::Section && sameName(lines_[i].name, section)) {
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
    int findKey(const QString& section, const QString& key) const
    {
        int begin, end;
        if (!findSection(section, &begin, &end))
            return -1;
        for (int i = begin + 1; i < end; ++i)
            if (lines_[i].kind == Line::Key && sameName(lines_[i].name, key))
                return i;
        return -1;
    }

    QStringList keys(const QString& section) const
    {
        QStringList out;
        int begin, end;
        if (!findSection(section, &begin, &end))
            return out;
        QSet<QString> seen;
        for (int i = begin + 1; i < end; ++i) {
            if (lines_[i].kind != Line::Key)
                continue;
            const QString folded = lines_[i].name.toLower();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                out << lines_[i].name;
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
            const QString folded = l.name.toLower();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                out << l.name;
            }
        }
        return out;
    }

    const Line& at(int i) const { return lines_[i]; }

    void setValue(const QString& section, const QString& key, const QString& value)
    {
        const int k = findKey(section, key);
        if (k >= 0) {
            // Keep the key's spelling as the file has it.
            lines_[k] = classify(lines_[k].name + QLatin1Char('=') + value);
            return;
        }
        int begin, end;
        if (!findSection(section, &begin, &end)) {
            if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
                lines_.push_back(classify(QString()));
            lines_.push_back(classify(QLatin1Char('[') + section + QLatin1Char(']')));
            lines_.push_back(classify(key + QLatin1Char('=') + value));
            return;
        }
        // After the section's last non-blank line, so blank lines that part
        // it from the next section stay where they are.
        int at = end;
        while (at > begin + 1 && lines_[at - 1].text.trimmed().isEmpty())
            --at;
        lines_.insert(lines_.begin() + at, classify(key + QLatin1Char('=') + value));
    }

    void erase(int begin, int end) { lines_.erase(lines_.begin() + begin, lines_.begin() + end); }

private:
    std::vector<Line> lines_;
};

QString oneLine(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    Document doc;
    if (!doc.load(fileName_, nullptr))
        return def;
    const int k = doc.findKey(section, key);
    return k < 0 ? def : doc.at(k).value;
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

template <typename Change>
bool IniFile::update(Change change)
{
    error_.clear();
    const QString dir = QFileInfo(fileName_).absolutePath();
    if (!QDir().mkpath(dir)) {
        error_ = QStringLiteral("Cannot create folder %1").arg(dir);
        return false;
    }
    // An exclusive lock on "<file>.lock" beside the settings file for the
    // whole read, change and replace, so that writers in other processes
    // (and other objects of this one) never lose each other's keys.
    const FileLock lock(fileName_ + QStringLiteral(".lock"), true, fileName_);
    if (!lock.locked()) {
        error_ = lock.errorString();
        return false;
    }
    Document doc;
    if (!doc.load(fileName_, &error_))
        return false;
    if (!change(doc))
        return true;  // nothing to change: the file stays as it is
    return doc.save(fileName_, &error_);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return update([&](Document& doc) {
        doc.setValue(section, key, oneLine(value));
        return true;
    });
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::readSection(const QString& section) const
{
    Document doc;
    if (!doc.load(fileName_, nullptr))
        return {};
    return doc.keys(section);
}

QStringList IniFile::readSections() const
{
    Document doc;
    if (!doc.load(fileName_, nullptr))
        return {};
    return doc.sections();
}

bool IniFile::sectionExists(const QString& section) const
{
    return !readSection(section).isEmpty();
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    Document doc;
    return doc.load(fileName_, nullptr) && doc.findKey(section, key) >= 0;
}

bool IniFile::eraseSection(const QString& section)
{
    if (!QFileInfo::exists(fileName_))
        return true;  // nothing to remove, and no folder or lock made for it
    return update([&](Document& doc) {
        int begin, end;
        if (!doc.findSection(section, &begin, &end))
            return false;
        doc.erase(begin, end);
        return true;
    });
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    if (!QFileInfo::exists(fileName_))
        return true;
    return update([&](Document& doc) {
        const int k = doc.findKey(section, key);
        if (k < 0)
            return false;
        doc.erase(k, k + 1);
        return true;
    });
}

}  // namespace qvn
