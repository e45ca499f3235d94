#pragma once
// The user's memory fields and their list file "hushboxw.ini": one record
// per line, label, TAB, then the memory read payload ('=', size, address low,
// address high) as raw bytes, lines ended by CR LF.
//
// A payload holding a byte 0x00, 0x0A or 0x0D cannot stand on such a line;
// it is written as "$" and its bytes in hex digits instead (a raw payload
// always starts with '=', so the two forms never meet).
//
// Only a payload that reads 1, 2 or 4 bytes at a two-byte address makes a
// field: the payload is what HUSHBOX sends, so any other bytes after the TAB
// (a rename, a mode change, a memory write...) are skipped with a trace and
// never sent or saved. A field keeps its size and address, and every request
// for it is built from them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qvn::hushbox {

struct CustomField {
    QByteArray label;   // as typed (the bytes before the TAB)
    int size = 1;       // 1, 2 or 4 bytes
    quint16 address = 0;

    // UTF-8 as written now; labels of older files read as Latin-1.
    QString caption() const;
    // '=', size, address low, address high.
    QByteArray readPayload() const;
    // '}', size, address low, address high, then the low-order size bytes
    // of value, least significant first.
    QByteArray writePayload(qint64 value) const;
    // The record as a line of the list (without the line end).
    QByteArray record() const;

    bool operator==(const CustomField&) const = default;
};

// A field size the module reads.
constexpr bool ValidFieldSize(int size) { return size == 1 || size == 2 || size == 4; }

// The field of a record: label, TAB, then exactly a memory read payload of a
// valid size; nullopt for anything else.
std::optional<CustomField> ParseFieldRecord(const QByteArray& record);
// A record from its parts (the "Add" dialog's result).
QByteArray MakeFieldRecord(const QString& label, int size, quint16 address);

// A missing file reads as an empty list; reading stops at a 0x00 byte. Lines
// that make no field are skipped with a trace. False (with the reason) when
// the file exists but cannot be read.
bool LoadFieldList(const QString& fileName, QList<CustomField>& fields, QString* error);
// Written atomically; false with the reason when it cannot be written (the
// file then stays as it was).
bool SaveFieldList(const QString& fileName, const QList<CustomField>& fields, QString* error);

}  // namespace qvn::hushbox
