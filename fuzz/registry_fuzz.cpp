// libFuzzer target: Registry export text ("REGEDIT4") of a hive of the host store.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneRegistry)
