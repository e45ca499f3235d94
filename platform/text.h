#pragma once
// Small text helpers shared by the parsers of the suite.

#include <QChar>

namespace qvn {

// The value of a hexadecimal digit (either case), -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

inline int hexDigitValue(QChar c)
{
    return c.unicode() < 128 ? hexDigitValue(char(c.unicode())) : -1;
}

}  // namespace qvn
