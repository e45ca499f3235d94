// Window and box captions are exactly the programs' own: Qt adds nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

// The probe reads each caption back from the X server with xprop, so the test needs both a display
// and that tool; without them it is skipped rather than failed.
TEST(ProgramCaptions, WindowAndBoxShowTheirExactCaption)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xprop").isEmpty())
        GTEST_SKIP() << "needs an X display and xprop";
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationDirPath() + "/captionprobe", {});
    // The probe closes its own box after 300 ms and then exits, so a wait that runs out means it
    // hung.
    ASSERT_TRUE(probe.waitForFinished(20000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
    // One line per caption, the window's first and then the box's, exactly as xprop prints them.
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()),
              "_NET_WM_NAME(UTF8_STRING) = \"Setwright\"\n"
              "_NET_WM_NAME(UTF8_STRING) = \"Confirm\"\n");
}
