// libFuzzer target: An initialisation file ("name.ini").
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneIni)
