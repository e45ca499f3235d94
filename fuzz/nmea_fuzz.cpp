// libFuzzer target: The GPS receiver's characters: NMEA sentences, RMC fields, the locator.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneNmea)
