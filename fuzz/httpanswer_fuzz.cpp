// libFuzzer target: HTTP answers to the report, token and public address requests.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneHttpAnswer)
