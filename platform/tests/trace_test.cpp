/*
 * Checks that traceLine cuts a line to one less than its buffer size, leaving room for the zero:
 * 400 characters through the default 260 give 259.
 */
#include <gtest/gtest.h>

#include "platform/trace.h"
#include "testing/fakes.h"

TEST(Trace, LinesAreCutAtTheBufferSize)
{
    qvn::testing::TraceCapture cap;
    const QString longText(400, QLatin1Char('x'));
    qvn::traceLine(longText);          // 260-character buffer
    qvn::traceLine(longText, 1256);    // large buffer
    qvn::traceLine(QStringLiteral("short"));
    ASSERT_EQ(cap.lines.size(), 3);
    EXPECT_EQ(cap.lines[0].size(), 259);
    EXPECT_EQ(cap.lines[1].size(), 400);
    EXPECT_EQ(cap.lines[2], QStringLiteral("short"));
}
