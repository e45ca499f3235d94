// Every stored parser input (testing/regressions/<parser>/<file>) run
// through the parser's fuzz entry: a crash, a sanitizer report or a broken
// promise of the parser fails the case of that file. The known failures
// listed in testing/regressions/known-failures.txt are skipped with their
// reason until their parser is mended.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/entries/fuzzentries.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(QVN_TESTING_SOURCE_DIR) / "testing" / "regressions";

struct Input {
    std::string parser;
    std::string file;
    int (*run)(const uint8_t*, size_t);
};

// How ctest and gtest name a case's input.
void PrintTo(const Input& input, std::ostream* os)
{
    *os << input.parser << '/' << input.file;
}

std::vector<Input> storedInputs()
{
    std::vector<Input> inputs;
    for (const qvn::fuzz::FuzzEntry& entry : qvn::fuzz::fuzzEntries()) {
        std::vector<std::string> files;
        std::error_code ec;
        for (const fs::directory_entry& f : fs::directory_iterator(kRoot / entry.name, ec))
            if (f.is_regular_file())
                files.push_back(f.path().filename().string());
        std::sort(files.begin(), files.end());
        // A parser without inputs shows as a case of its own that fails.
        if (files.empty())
            files.emplace_back();
        for (const std::string& f : files)
            inputs.push_back({entry.name, f, entry.run});
    }
    return inputs;
}

// "parser/file reason" lines; '#' starts a comment line. Read once for all
// the cases.
const std::map<std::string, std::string>& knownFailures()
{
    static const std::map<std::string, std::string> known = [] {
        std::map<std::string, std::string> lines;
        std::ifstream in(kRoot / "known-failures.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            const size_t blank = line.find(' ');
            lines[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        return lines;
    }();
    return known;
}

class StoredInput : public testing::TestWithParam<Input> {};

TEST_P(StoredInput, RunsThroughItsParser)
{
    const Input& input = GetParam();
    ASSERT_FALSE(input.file.empty()) << "no stored inputs in " << (kRoot / input.parser);
    const auto& known = knownFailures();
    if (const auto k = known.find(input.parser + "/" + input.file); k != known.end())
        GTEST_SKIP() << "known failure: " << k->second;

    std::ifstream in(kRoot / input.parser / input.file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << input.file;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(input.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

std::string caseName(const testing::TestParamInfo<Input>& info)
{
    std::string name = info.param.parser + "_" + info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Parsers, StoredInput, testing::ValuesIn(storedInputs()), caseName);

}  // namespace
