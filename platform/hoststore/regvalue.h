#pragma once
// A registry value: its type and its data, and the bytes a reader of the
// registry API is handed for it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <variant>

namespace qvn {

enum class RegType { String, ExpandString, DWord, Binary, MultiString };

// One value: its type and the data that type holds, and nothing else (a
// hive holds a great many of them). Reading the data of another type gives
// that type's empty value (an empty text, 0, no bytes, no strings).
class RegValue {
public:
    RegValue() = default;  // an empty String

    // Each takes its data over.
    static RegValue makeString(QString s);
    static RegValue makeExpandString(QString s);
    static RegValue makeDWord(quint32 v);
    static RegValue makeBinary(QByteArray b);
    static RegValue makeMultiString(QStringList l);

    RegType type() const { return RegType(data_.index()); }
    const QString& string() const;       // String, ExpandString
    quint32 dword() const;               // DWord
    const QByteArray& binary() const;    // Binary
    const QStringList& strings() const;  // MultiString

    // The value's data as the registry API hands it to a reader: UTF-8 text
    // with its terminating zero, a multi-string's strings each ended by a zero
    // plus a final zero, four little-endian bytes of a dword, binary as is.
    QByteArray rawData() const;

    friend bool operator==(const RegValue&, const RegValue&) = default;

private:
    // An ExpandString's text, told from a String's by its type.
    struct Expandable {
        QString text;
        friend bool operator==(const Expandable&, const Expandable&) = default;
    };
    // One alternative per RegType, in its order.
    std::variant<QString, Expandable, quint32, QByteArray, QStringList> data_;
};

}  // namespace qvn

// Its data is a Qt container or a number held in a variant, whose index
// stands beside it: it may be moved in memory as it is.
Q_DECLARE_TYPEINFO(qvn::RegValue, Q_RELOCATABLE_TYPE);
