// libFuzzer target: A reply of the CalmVoice DSP module.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneModuleFrame)
