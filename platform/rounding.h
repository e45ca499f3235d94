#pragma once
// Rounding as the programs' run-time library does it: to the nearest
// integer, an exact half to the even neighbour (2.5 gives 2, 3.5 gives 4).

#include <QtGlobal>
#include <cmath>

namespace qvn {

inline qint64 RoundHalfEven(double v)
{
    const double down = std::floor(v);
    const double frac = v - down;
    if (frac > 0.5)
        return qint64(down) + 1;
    if (frac < 0.5)
        return qint64(down);
    return std::fmod(down, 2.0) == 0 ? qint64(down) : qint64(down) + 1;
}

}  // namespace qvn
