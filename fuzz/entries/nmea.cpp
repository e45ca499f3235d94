// The GPS receiver's characters, one at a time as the port hands them on:
// the line assembly, the RMC fields, time, position and locator.

#include <cmath>

#include "diagnostics/gps/nmea.h"
#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"

namespace qvn::fuzz {

int fuzzOneNmea(const uint8_t* data, size_t size)
{
    constexpr const char* E = "nmea";
    using namespace qvn::caldera;
    NmeaLineBuffer buffer;
    for (size_t i = 0; i < size; ++i) {
        const NmeaLineBuffer::Step step = buffer.feed(char(data[i]));
        // Whatever the input length, the partial line never holds more than MaxLine + 1 characters
        // after a step.
        QVN_FUZZ_EXPECT(E, buffer.line().size() <= NmeaLineBuffer::MaxLine + 1);
        if (step.sentence.isEmpty())
            continue;
        QVN_FUZZ_EXPECT(E, step.sentence.startsWith('$'));
        // A step that completes a sentence reports no rejected text at the same time.
        QVN_FUZZ_EXPECT(E, step.rejected.isEmpty());
        if (!IsRmcSentence(step.sentence))
            continue;
        const QStringList fields = SplitSentenceFields(step.sentence);
        // An RMC sentence splits into at most 13 fields.
        QVN_FUZZ_EXPECT(E, fields.size() <= 13);
        const QDateTime utc = RmcUtcTime(fields);
        if (utc.isValid())
            FormatGpsTime(utc);
        const std::optional<RmcReport> rmc = ParseRmc(fields);
        // Range checks apply only to a parsed report with a fix; ParseRmc may return nothing, or a
        // report without one.
        if (!rmc || !rmc->fix)
            continue;
        QVN_FUZZ_EXPECT(E, std::fabs(rmc->latitudeDegrees) <= 90.0);
        QVN_FUZZ_EXPECT(E, std::fabs(rmc->longitudeDegrees) <= 180.0);
        const QString locator = MaidenheadLocator(rmc->latitudeDegrees, rmc->longitudeDegrees);
        // Any position inside the ranges just checked must give a six-character locator.
        QVN_FUZZ_EXPECT(E, locator.size() == 6);
        for (const QString& field : fields)
            GpsThreshold(field);
    }
    return 0;
}

}  // namespace qvn::fuzz
