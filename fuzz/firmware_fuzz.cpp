// libFuzzer target: A firmware image file.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneFirmware)
