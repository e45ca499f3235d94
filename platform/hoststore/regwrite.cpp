// Writing a hive as export text (RegHive::serialize): its keys, its values
// in the form regedit writes them, and the lines it kept as they stood.
#include "platform/hoststore/reghive.h"
#include "platform/files/savefile.h"
#include "platform/hoststore/regscan.h"

namespace qvn {

using namespace detail;

namespace {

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

// Whether a line read as a value line would go on to the next one: its last
// character before trailing blanks is a backslash.
bool endsInContinuation(QStringView line)
{
    qsizetype e = line.size();
    while (e > 0 && isBlank(line[e - 1]))
        --e;
    return e > 0 && line[e - 1] == u'\\';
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

}  // namespace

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

}  // namespace qvn
