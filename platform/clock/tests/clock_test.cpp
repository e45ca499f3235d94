// The real clock is only read and asked about its right here; the refused
// set runs in a child process that first gives up the right, so the
// machine's clock never moves.
#include <QFile>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/clock/fakeclock.h"

using namespace qvn;

namespace {

// CAP_SYS_TIME in the effective set, as the kernel reports it.
bool procSaysCanSetTime()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> CAP_SYS_TIME) & 1;
    return false;
}

bool dropSysTime()
{
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &h, d) != 0)
        return false;
    d[CAP_SYS_TIME / 32].effective &= ~(1u << (CAP_SYS_TIME % 32));
    d[CAP_SYS_TIME / 32].permitted &= ~(1u << (CAP_SYS_TIME % 32));
    return ::syscall(SYS_capset, &h, d) == 0;
}

}  // namespace

TEST(RealClock, ReportsTheRightAsTheKernelHasItAndTheSystemZone)
{
    RealClock clock;
    EXPECT_EQ(clock.canSetTime(), procSaysCanSetTime());
    EXPECT_EQ(clock.timeZone(), QTimeZone::systemTimeZone());
    EXPECT_LT(qAbs(clock.now().msecsTo(QDateTime::currentDateTime())), 1000);
}

TEST(RealClock, WithoutTheRightSettingIsRefusedAndNothingMoves)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!dropSysTime())
            ::_exit(2);
        RealClock clock;
        if (clock.canSetTime())
            ::_exit(3);
        // Without the right the kernel refuses; with it this would still be
        // the moment it already is.
        ::_exit(clock.setTime(QDateTime::currentDateTimeUtc()) ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RealClock, AnInvalidMomentIsRefusedBeforeTheSystemIsAsked)
{
    RealClock clock;
    EXPECT_FALSE(clock.setTime(QDateTime()));
}

TEST(FakeClock, MovesOnlyWhenAllowedAndRecordsEveryRequest)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    const QDateTime later = start.addSecs(5);
    clock.allowed = false;
    EXPECT_FALSE(clock.setTime(later));
    EXPECT_EQ(clock.now(), start);
    clock.allowed = true;
    EXPECT_TRUE(clock.setTime(later));
    EXPECT_EQ(clock.now(), later);
    EXPECT_EQ(clock.sets, (QList<QDateTime>{later, later}));
}
