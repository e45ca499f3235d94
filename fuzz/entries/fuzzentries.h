#pragma once
// The parsers' fuzz entries: each takes arbitrary bytes, drives one parser
// the way the programs feed it (whole file, line by line or chunk by chunk)
// and checks what the parser promises of its result. A broken promise
// aborts, so a fuzzer and the regression test both see it as a crash.
//
// The fuzz targets (fuzz/target.cpp, built once per name of fuzzEntries())
// and the regression test (fuzz/tests) call the same entries, so every
// stored input runs both ways.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvn::fuzz {

// Registry export text ("REGEDIT4") of a hive of the host store.
int fuzzOneRegistry(const uint8_t* data, size_t size);
// An initialisation file ("name.ini").
int fuzzOneIni(const uint8_t* data, size_t size);
// Setwright's driver list "qvndrivers.csv".
int fuzzOneDriverList(const uint8_t* data, size_t size);
// The GPS receiver's characters: NMEA sentences, RMC fields, the locator.
int fuzzOneNmea(const uint8_t* data, size_t size);
// The Vantor unit's receive stream: "$" reply lines and module frames.
int fuzzOneUnitStream(const uint8_t* data, size_t size);
// A reply of the CalmVoice DSP module.
int fuzzOneModuleFrame(const uint8_t* data, size_t size);
// The Bluetooth interface's replies to a command.
int fuzzOneBtReply(const uint8_t* data, size_t size);
// A firmware image file.
int fuzzOneFirmware(const uint8_t* data, size_t size);
// An HTTP answer (headers, a blank line, the body) to the report's token
// request and form post and to the public address lookup.
int fuzzOneHttpAnswer(const uint8_t* data, size_t size);

// The entries by the name of their input folder (testing/regressions/<name>).
struct FuzzEntry {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};
std::span<const FuzzEntry> fuzzEntries();

// A QCoreApplication for the entries that need events or Qt's file
// services, created once when the process has none.
void ensureApplication();

// What a fuzz target does once before its first input: the application,
// and trace lines dropped (the fuzzer would spend its time writing them).
void prepareFuzzing();

// Aborts with the entry's name and the broken promise.
[[noreturn]] void fuzzFailure(const char* entry, const char* what);

}  // namespace qvn::fuzz

#define QVN_FUZZ_EXPECT(entry, cond)                      \
    do {                                                  \
        if (!(cond))                                      \
            ::qvn::fuzz::fuzzFailure(entry, #cond);       \
    } while (0)
