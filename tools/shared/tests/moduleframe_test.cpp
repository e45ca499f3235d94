/*
 * Checks the module protocol's pure frame helpers with byte lists built by bytes(): building
 * request frames, deciding when a reply frame is complete, matching a reply's echo to its request
 * code, reading version, name and data out of replies, building write-back payloads, converting
 * levels to percent and back, and the memory read and write payloads. No link or device takes
 * part, so each expectation is a direct function of its input bytes.
 */
#include <gtest/gtest.h>

#include "testing/qtprinters.h"
#include "tools/shared/moduleframe.h"
#include "tools/shared/tests/moduletesthelp.h"

namespace m = qvn::module;

using qvn::testing::bytes;

TEST(ModuleFrame, RequestFrameCarriesPayloadLengthPlusOne)
{
    // The length byte is the payload size plus one: one payload byte gives 0x02, four give 0x05.
    EXPECT_EQ(m::makeFrame(bytes({0x01})), bytes({0x04, 0x02, 0x01}));
    EXPECT_EQ(m::makeFrame(bytes({0x3D, 0x02, 0x50, 0x2A})),
              bytes({0x04, 0x05, 0x3D, 0x02, 0x50, 0x2A}));
    // 254 payload bytes give 255 (0xFF), the largest length the byte can hold.
    EXPECT_EQ(m::makeFrame(QByteArray(254, 'x')).at(1), char(0xFF));
}

TEST(ModuleFrame, ReplyIsCompleteAtLengthPlusOneBytes)
{
    // A buffer is complete once it holds L + 1 bytes, where L is its second byte, and never with
    // fewer than three: {4,5,1,1,4,2} has 6 = 5 + 1 bytes, while {4,0,7} is complete even though L
    // + 1 is only 1.
    const struct {
        QByteArray buffer;
        bool complete;
    } cases[] = {
        {{}, false},
        {bytes({0x04, 0x02}), false},               // two bytes are never enough
        {bytes({0x04, 0x02, 0x02}), true},          // L = 2: no data (no name)
        {bytes({0x04, 0x05, 0x01, 1, 4}), false},
        {bytes({0x04, 0x05, 0x01, 1, 4, 2}), true},
        {bytes({0x04, 0x02, 0x02, 0x99, 0x98}), true},  // more than one frame
        {bytes({0x04, 0x00, 0x07}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m::replyComplete(c.buffer), c.complete) << c.buffer.toHex().constData();
}

TEST(ModuleFrame, EchoMatching)
{
    const struct {
        QByteArray result;
        int code;
        bool matches;
    } cases[] = {
        {bytes({4, 3, 0x01, 9}), 0x01, true},
        {bytes({4, 2, 0x04}), 0x44, true},   // a write is answered with the read's echo
        {bytes({4, 2, 'b'}), 0xC2, true},    // firmware commands are answered with 'b'
        {bytes({4, 2, 0x02}), 0xC2, true},   // 0xC2 AND 0x3F
        {bytes({4, 2, 'b'}), 0x22, false},
        {bytes({4, 2, 0x05}), 0x04, false},
        {"?", 0x3F, false},                  // "?" never matches, not even '?'
        {bytes({4, 2}), 0x04, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m::replyMatches(c.result, QByteArray(1, char(c.code))), c.matches)
            << c.result.toHex().constData() << " for " << c.code;
    // An empty request code matches no reply.
    EXPECT_FALSE(m::replyMatches(bytes({4, 2, 0}), {}));
}

TEST(ModuleFrame, VersionAndNameTexts)
{
    // The data bytes after the echo are joined with dots in decimal.
    EXPECT_EQ(m::versionText(bytes({4, 5, 1, 2, 10, 255})), "2.10.255");
    EXPECT_EQ(m::versionText("?"), "?");
    EXPECT_EQ(m::nameText(bytes({4, 2, 2})), "Empty");
    EXPECT_EQ(m::nameText(bytes({4, 4, 2, 'H', 'i'})), "Hi");
    // nameText gives no value at all for "?", whereas versionText passes "?" through.
    EXPECT_FALSE(m::nameText("?").has_value());
    // Bytes beyond the frame are no part of the data.
    EXPECT_EQ(m::replyData(bytes({4, 3, 2, 'A', 'B'})), "A");
}

TEST(ModuleFrame, WriteBackReplacesTheValueAndMakesTheEchoAWriteCode)
{
    // The echo 0x04 becomes the write code 0x44, and the byte at the position is replaced while
    // the bytes before it stay as read.
    EXPECT_EQ(m::writeBackPayload(bytes({4, 3, 0x04, 0x0F}), m::ModeBytePos, 0x05),
              bytes({0x44, 0x05}));
    EXPECT_EQ(m::writeBackPayload(bytes({4, 4, 0x09, 0x22, 0x10}), m::LevelBytePos, 0x80),
              bytes({0x49, 0x22, 0x80}));
    EXPECT_FALSE(m::writeBackPayload("?", m::LevelBytePos, 1));
    // A reply too short to hold the position gives no payload.
    EXPECT_FALSE(m::writeBackPayload(bytes({4, 3, 0x09, 0x22}), m::LevelBytePos, 1));
}

TEST(ModuleFrame, LevelPercentRounding)
{
    // Percent is level * 100 / 255 rounded: 2 gives 0.78, which is 1; 127 gives 49.8 and 128 gives
    // 50.2, both 50.
    const std::pair<int, int> shown[] = {{0, 0},    {1, 0},    {2, 1},     {127, 50},
                                         {128, 50}, {254, 100}, {255, 100}};
    for (auto [level, percent] : shown)
        EXPECT_EQ(m::levelPercent(quint8(level)), percent) << level;
    // Halves go to the even neighbour; a percent beyond either end counts as
    // that end.
    const std::pair<int, int> written[] = {{0, 0},    {10, 26},  {30, 76},   {50, 128},
                                           {70, 178}, {90, 230}, {100, 255}, {101, 255},
                                           {150, 255}, {-1, 0},  {-10, 0},   {200, 255}};
    for (auto [percent, level] : written)
        EXPECT_EQ(m::percentToLevel(percent), level) << percent;
}

TEST(ModuleFrame, MemoryPayloads)
{
    const QByteArray read = m::memoryReadPayload(2, 0x2A50);
    // Code 0x3D, the size, then the address low byte first.
    EXPECT_EQ(read, bytes({0x3D, 0x02, 0x50, 0x2A}));
    // As many value bytes as the size.
    EXPECT_EQ(m::memoryWritePayload(2, 0x2A50, 0x12345678),
              bytes({0x7D, 0x02, 0x50, 0x2A, 0x78, 0x56}));
    // The value is cut to the size in bytes: -1 with size 1 becomes 0xFF.
    EXPECT_EQ(m::memoryWritePayload(1, 0x2A50, -1), bytes({0x7D, 0x01, 0x50, 0x2A, 0xFF}));
    EXPECT_EQ(m::memoryWritePayload(4, 0x0001, -2),
              bytes({0x7D, 0x04, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
    // A reply holds a value when it carries at least the size in data bytes.
    const struct {
        QByteArray reply;
        int size;
        std::optional<quint32> value;
    } values[] = {{bytes({4, 3, 0x3D, 7}), 1, 7u},
                  {bytes({4, 2, 0x3D}), 1, std::nullopt},
                  {bytes({4, 5, 0x3D, 1, 2, 3}), 4, std::nullopt},
                  {bytes({4, 6, 0x3D, 0x50, 0x2A, 0, 0}), 4, 10832u},
                  {"?", 1, std::nullopt}};
    for (const auto& v : values)
        EXPECT_EQ(m::memoryValue(v.reply, v.size), v.value) << v.reply.toHex().data();
    // Four 0xFF bytes give the largest quint32.
    EXPECT_EQ(m::littleEndianValue(bytes({0xFF, 0xFF, 0xFF, 0xFF})), 4294967295u);
    EXPECT_EQ(m::littleEndianValue(bytes({0x50, 0x2A})), 10832u);
}
