// libFuzzer target: Setwright's driver list "qvndrivers.csv".
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneDriverList)
