// libFuzzer target: The Bluetooth interface's replies to a command.
#include "fuzz/entries/fuzzentries.h"

QVN_FUZZ_TARGET(fuzzOneBtReply)
