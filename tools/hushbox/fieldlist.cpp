#include "tools/hushbox/fieldlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/inifile/inifile.h"
#include "platform/text.h"

namespace qvn::hushbox {

namespace {
constexpr int MaxPayloadChars = 99;

bool needsHex(const QByteArray& payload)
{
    return payload.contains('\0') || payload.contains('\n') || payload.contains('\r');
}

// "$" and hex digits back to bytes; nullopt when it is no such text.
std::optional<QByteArray> fromHexForm(const QByteArray& text)
{
    if (!text.startsWith('$') || text.size() % 2 == 0 || text.size() < 3)
        return std::nullopt;
    for (int i = 1; i < text.size(); ++i)
        if (hexDigitValue(text.at(i)) < 0)
            return std::nullopt;
    return QByteArray::fromHex(text.mid(1));
}
}  // namespace

QString FieldLabel(const QByteArray& record)
{
    const qsizetype tab = record.indexOf('\t');
    return QString::fromLatin1(tab < 0 ? record : record.left(tab));
}

QByteArray FieldPayload(const QByteArray& record)
{
    const qsizetype tab = record.indexOf('\t');
    return tab < 0 ? QByteArray() : record.mid(tab + 1, MaxPayloadChars);
}

QByteArray MakeFieldRecord(const QString& label, int size, quint16 address)
{
    QByteArray r = label.toLatin1();
    r.append('\t');
    r.append('=');
    r.append(char(quint8(size)));
    r.append(char(address & 0xFF));
    r.append(char((address >> 8) & 0xFF));
    return r;
}

bool LoadFieldList(const QString& fileName, QList<QByteArray>& fields, QString* error)
{
    QByteArray data;
    if (!readSettingsFile(fileName, data, error))
        return false;
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    fields.clear();
    // Lines end in CR LF, CR or LF; a last line without an end counts too.
    qsizetype i = 0;
    while (i < data.size()) {
        qsizetype end = i;
        while (end < data.size() && data.at(end) != '\r' && data.at(end) != '\n')
            ++end;
        QByteArray line = data.mid(i, end - i);
        const qsizetype tab = line.indexOf('\t');
        if (tab >= 0) {
            if (const auto raw = fromHexForm(line.mid(tab + 1)))
                line = line.left(tab + 1) + *raw;
        }
        fields.append(line);
        if (end < data.size() && data.at(end) == '\r' && end + 1 < data.size() &&
            data.at(end + 1) == '\n')
            ++end;
        i = end + 1;
    }
    return true;
}

bool SaveFieldList(const QString& fileName, const QList<QByteArray>& fields, QString* error)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QByteArray data;
    for (const QByteArray& record : fields) {
        const qsizetype tab = record.indexOf('\t');
        const QByteArray payload = tab < 0 ? QByteArray() : record.mid(tab + 1);
        if (tab >= 0 && needsHex(payload))
            data += record.left(tab + 1) + '$' + payload.toHex().toUpper();
        else
            data += record;
        data += "\r\n";
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace qvn::hushbox
