/*
 * Builds values by placing data at the variant alternative whose index is its RegType, reads it
 * back with get_if so that a read of another type falls to a shared empty value, and turns the
 * data into the bytes a registry reader is handed. rawData reads only through the typed accessors,
 * each chosen by type().
 */
#include "platform/hoststore/regvalue.h"

#include <utility>

namespace qvn {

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
    // A static empty text lets a read of the wrong type return a reference that outlives the call.
    static const QString none;
    if (const QString* s = std::get_if<int(RegType::String)>(&data_))
        return *s;
    if (const Expandable* x = std::get_if<int(RegType::ExpandString)>(&data_))
        return x->text;
    // Any other type, such as a DWord, reads as this empty text.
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
        // "ab" gives the bytes 61 62 00: the UTF-8 text and one terminating zero.
        out = string().toUtf8();
        out.append('\0');
        break;
    case RegType::DWord:
        out.resize(4);
        // Least significant byte first, so 0x12345678 gives 78 56 34 12.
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
        // {"a","b"} gives 61 00 62 00 00, and an empty list gives a single zero byte.
        out.append('\0');
        break;
    }
    return out;
}

}  // namespace qvn
