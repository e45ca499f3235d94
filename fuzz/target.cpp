// A libFuzzer target: the fuzz entry named QVN_FUZZ_NAME, which
// fuzz/CMakeLists.txt sets for each <name>_fuzz it builds from this file.

#include <cstring>

#include "fuzz/entries/fuzzentries.h"

namespace {

using Run = int (*)(const uint8_t* data, size_t size);

Run targetEntry()
{
    static const Run run = [] {
        for (const qvn::fuzz::FuzzEntry& entry : qvn::fuzz::fuzzEntries())
            if (std::strcmp(entry.name, QVN_FUZZ_NAME) == 0)
                return entry.run;
        qvn::fuzz::fuzzFailure(QVN_FUZZ_NAME, "the target's name is an entry of fuzzEntries()");
    }();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qvn::fuzz::prepareFuzzing();
    targetEntry();  // a name without an entry stops before the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return targetEntry()(data, size);
}
