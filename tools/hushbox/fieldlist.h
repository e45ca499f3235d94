#pragma once
// The user's memory fields and their list file "hushboxw.ini": one record
// per line, label, TAB, then the memory read payload ('=', size, address low,
// address high) as raw bytes, lines ended by CR LF.
//
// A payload holding a byte 0x00, 0x0A or 0x0D cannot stand on such a line;
// it is written as "$" and its bytes in hex digits instead (a raw payload
// always starts with '=', so the two forms never meet).

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvn::hushbox {

// The label: the text before the first TAB (the whole record without one).
QString FieldLabel(const QByteArray& record);
// The payload: what follows the first TAB, at most 99 bytes.
QByteArray FieldPayload(const QByteArray& record);
// A record from its parts (the "Add" dialog's result).
QByteArray MakeFieldRecord(const QString& label, int size, quint16 address);

// A missing file reads as an empty list; reading stops at a 0x00 byte.
// False (with the reason) when the file exists but cannot be read.
bool LoadFieldList(const QString& fileName, QList<QByteArray>& fields, QString* error);
// Written atomically; false with the reason when it cannot be written.
bool SaveFieldList(const QString& fileName, const QList<QByteArray>& fields, QString* error);

}  // namespace qvn::hushbox
