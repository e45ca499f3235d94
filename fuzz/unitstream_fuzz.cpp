// libFuzzer target: The Vantor unit's receive stream: "$" reply lines and module frames.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneUnitStream)
