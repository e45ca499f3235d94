/*
 * Reads and writes the list of custom fields, one record per line: a label, a tab, then the
 * module's raw memory-read payload for that field. On save, a payload holding a NUL, CR or LF byte
 * is written as "$" plus upper-case hex instead, since those bytes would cut or split the line on
 * load. On load, that form is turned back into bytes before ParseFieldRecord checks the payload's
 * length, command byte and size.
 */
#include "tools/hushbox/fieldlist.h"

#include <QDir>
#include <QFileInfo>

#include "common/folders.h"
#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"
#include "platform/text.h"
#include "tools/hushbox/savefailure.h"
#include "tools/shared/moduleframe.h"

namespace qvn::hushbox {

namespace m = qvn::module;

namespace {
// '=', size, address low, address high.
constexpr int ReadPayloadBytes = 4;

bool needsHex(const QByteArray& payload)
{
    return payload.contains('\0') || payload.contains('\n') || payload.contains('\r');
}

// A line for a trace: printable ASCII as it is, other bytes as %XX.
QByteArray traceText(const QByteArray& line)
{
    QByteArray out;
    for (const char c : line) {
        // '%' is escaped too, so the trace cannot be misread: "a%" becomes "a%25".
        if (c >= 0x20 && c < 0x7F && c != '%')
            out += c;
        else
            out += '%' + QByteArray(1, c).toHex().toUpper();
    }
    return out;
}

// "$" and hex digits back to bytes; nullopt when it is no such text.
std::optional<QByteArray> fromHexForm(const QByteArray& text)
{
    // A '$' followed by an even, nonzero count of digits is required: "$0A" passes, while "$0" and
    // "$" do not.
    if (!text.startsWith('$') || text.size() % 2 == 0 || text.size() < 3)
        return std::nullopt;
    for (int i = 1; i < text.size(); ++i)
        if (hexDigitValue(text.at(i)) < 0)
            return std::nullopt;
    return QByteArray::fromHex(text.mid(1));
}
}  // namespace

QByteArray CustomField::readPayload() const
{
    return m::memoryReadPayload(size, address);
}

QByteArray CustomField::writePayload(qint64 value) const
{
    return m::memoryWritePayload(size, address, value);
}

QByteArray CustomField::record() const
{
    return label + '\t' + readPayload();
}

std::optional<CustomField> ParseFieldRecord(const QByteArray& record)
{
    const qsizetype tab = record.indexOf('\t');
    if (tab < 0)
        return std::nullopt;
    const QByteArray payload = record.mid(tab + 1);
    // Only four-byte read payloads with a valid size are accepted, and the address bytes come low
    // byte first: 0x34 then 0x12 give 0x1234.
    if (payload.size() != ReadPayloadBytes || quint8(payload.at(0)) != m::ReadMemory ||
        !ValidFieldSize(quint8(payload.at(1))))
        return std::nullopt;
    CustomField f;
    f.label = record.left(tab);
    f.size = quint8(payload.at(1));
    f.address = quint16(quint8(payload.at(2)) | (quint8(payload.at(3)) << 8));
    return f;
}

QString CustomField::caption() const
{
    return decodeSettingsText(label);
}

QByteArray MakeFieldRecord(const QString& label, int size, quint16 address)
{
    return CustomField{encodeSettingsText(label), size, address}.record();
}

bool LoadFieldList(const QString& fileName, QList<CustomField>& fields, QString* error)
{
    QByteArray data;
    if (!readSettingsFile(fileName, data, error))
        return false;
    // Everything from the first NUL on is ignored.
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    // fields is cleared only after the file was read, so a failed read leaves the caller's list as
    // it was.
    fields.clear();
    // Lines end in CR LF, CR or LF; a last line without an end counts too.
    qsizetype i = 0;
    while (i < data.size()) {
        qsizetype end = i;
        while (end < data.size() && data.at(end) != '\r' && data.at(end) != '\n')
            ++end;
        QByteArray line = data.mid(i, end - i);
        const qsizetype tab = line.indexOf('\t');
        // Only the text after the first tab is tried as the hex form, so a label containing '$' is
        // unaffected.
        if (tab >= 0) {
            if (const auto raw = fromHexForm(line.mid(tab + 1)))
                line = line.left(tab + 1) + *raw;
        }
        // Lines that do not parse are traced and skipped rather than failing the load; empty lines
        // are skipped without a trace.
        if (const auto field = ParseFieldRecord(line))
            fields.append(*field);
        else if (!line.isEmpty())
            DebugPrint(QStringLiteral("Field line skipped: ") + QString::fromLatin1(traceText(line)));
        // CR LF counts as one line end, while a lone CR or LF ends a line by itself, so "a\r\rb"
        // has an empty middle line.
        if (end < data.size() && data.at(end) == '\r' && end + 1 < data.size() &&
            data.at(end + 1) == '\n')
            ++end;
        i = end + 1;
    }
    return true;
}

bool SaveFieldList(const QString& fileName, const QList<CustomField>& fields, QString* error)
{
    // A folder that cannot be made is told with its own reason, not as a
    // file missing from it.
    QString why;
    if (!makeFolder(QFileInfo(fileName).absolutePath(), &why)) {
        if (error)
            *error = why;
        return false;
    }
    QByteArray data;
    for (const CustomField& field : fields) {
        const QByteArray payload = field.readPayload();
        // Example: address 0x0A00 puts a NUL byte and an LF byte into the payload, so that record
        // is written in the hex form.
        if (needsHex(payload))
            data += field.label + '\t' + '$' + payload.toHex().toUpper();
        else
            data += field.record();
        data += "\r\n";
    }
    // The save's result also supplies the error text when the write fails.
    const SaveResult saved = saveFileAtomically(fileName, data);
    if (!saved && error)
        *error = saveFailureText(fileName, saved);
    return bool(saved);
}

}  // namespace qvn::hushbox
