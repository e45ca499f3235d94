/*
 * Exercises the version probe and the GPS port check against pseudo-terminals registered in a
 * temporary host store. ParseVersionReply is checked on plain strings. ProbeDeviceVersion and
 * TestGpsPort run against PtyPort devices. The last test runs RefreshDeviceList so that the probed
 * version reaches the device name and the warning panel. FakeDialogs and TraceCapture record the
 * error boxes and trace lines.
 */
#include <gtest/gtest.h>

#include "diagnostics/probes.h"
#include "diagnostics/refresh.h"
#include "common/devicemanager.h"
#include "common/qvnconstants.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/ptyport.h"
#include "platform/serial/qtserialport.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;

TEST(VersionReply, TakesTheNumberAfterTheBlankBeforeThePoint)
{
    struct Case {
        const char* reply;
        const char* version;
    } cases[] = {
        {"\r\nOstrel Zentra Voltarch v 1.32\r\n", "1.32"},
        {"Ostrel Zentra v1.32\r\n", "?"},          // no blank before the number
        {"Zentra v 1.32\r\n", "?"},                // no brand word
        {"ostrel v 1.32", "?"},                    // the brand word is case-sensitive
        {"Ostrel 2.10.4 build", "2.10.4"},
        {"Ostrel no version here", "?"},
        {"", "?"},
    };
    // The reply needs the case-sensitive "Ostrel" and a blank right before the digits, and the
    // version runs through the digits and points. So "Ostrel 2.10.4 build" gives "2.10.4"; any
    // miss gives "?".
    for (const Case& c : cases)
        EXPECT_EQ(ParseVersionReply(c.reply), QString::fromLatin1(c.version)) << c.reply;
}

// A power product on a pseudo-terminal that answers ESC and blank with its
// banner.
TEST(VersionProbe, AsksThePowerProductOverItsComPort)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    PtyPort device(host, "COM6");
    ASSERT_TRUE(device.isValid()) << device.errorString().toStdString();
    // The device answers only bytes that include ESC followed by a blank, so the probe must send
    // that pair.
    QObject::connect(&device, &PtyPort::dataReceived, [&] {
        if (device.readAll().contains("\x1b "))
            device.write("Ostrel Zentra Voltarch v 1.31\r\n");
    });
    QtSerialPortFactory ports(host);
    qvn::testing::FakeDialogs dialogs;
    EXPECT_EQ(ProbeDeviceVersion(ports, dialogs, 6), "1.31");
    EXPECT_TRUE(dialogs.calls.isEmpty());

    // A port that is not there: the error box and an empty answer.
    EXPECT_EQ(ProbeDeviceVersion(ports, dialogs, 77), "");
    // The recorder keeps every call, so a size of 1 also shows that the successful probe raised no
    // box.
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].text, "Unable to open COM77");
    EXPECT_EQ(dialogs.calls[0].caption, "Error");
}

TEST(GpsPortTest, OpensAndClosesTheCandidate)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    PtyPort receiver(host, "COM4");
    ASSERT_TRUE(receiver.isValid());
    QtSerialPort gps(host);
    qvn::testing::TraceCapture traces;
    // A present receiver passes and is left closed at 9600 baud; a missing COM5 fails, and the
    // bare "COM" is traced as a bad port.
    EXPECT_TRUE(TestGpsPort(gps, "COM4"));
    EXPECT_FALSE(gps.isOpen());
    EXPECT_EQ(gps.lineSettings().baud, 9600);
    EXPECT_FALSE(TestGpsPort(gps, "COM5"));
    EXPECT_FALSE(TestGpsPort(gps, "COM"));
    EXPECT_TRUE(traces.lines.contains("Bad port: COM"));
    // The open GPS port passes untouched; another receiver does not take its place.
    ASSERT_TRUE(gps.open("COM4"));
    // The port already open passes without being closed; any other candidate fails and leaves COM4
    // open.
    EXPECT_TRUE(TestGpsPort(gps, "COM4"));
    EXPECT_FALSE(TestGpsPort(gps, "COM9"));
    EXPECT_TRUE(gps.isOpen());
    EXPECT_EQ(gps.portName(), "COM4");
}

// The refresh asks a Zentra on a pseudo-terminal for its version: the name
// carries the answer and only a version below 1.32 raises the notice.
TEST(VersionProbe, RefreshNamesTheZentraByItsAnswer)
{
    struct Case {
        QByteArray banner;
        QString name;
        int warnings;
    } cases[] = {
        {"Ostrel Zentra Voltarch v 1.31\r\n", "QVN Zentra Voltarch 1.31", 1},
        {"Ostrel Zentra Voltarch v 1.32\r\n", "QVN Zentra Voltarch 1.32", 0},
        {"Zentra Voltarch\r\n", "QVN Zentra Voltarch ?", 0},
    };
    for (const Case& c : cases) {
        qvn::testing::TempEnv env;
        // The id carries QVN_VENDOR_ID as four zero-padded hex digits with PID 0013, and the host
        // entry places it on COM6, where the pseudo-terminal answers.
        const QString id = QStringLiteral("USB\\VID_%1&PID_0013\\Z1")
                               .arg(QVN_VENDOR_ID, 4, 16, QLatin1Char('0')).toUpper();
        qvn::testing::writeHostDevices(env.hostRoot(), {{id, "Zentra (COM6)", "", "COM6", 27, "", ""}});
        HostStore host(env.hostRoot());
        PtyPort device(host, "COM6");
        ASSERT_TRUE(device.isValid());
        QObject::connect(&device, &PtyPort::dataReceived, [&] {
            if (device.readAll().contains("\x1b "))
                device.write(c.banner);
        });
        QtSerialPortFactory ports(host);
        qvn::testing::FakeDialogs dialogs;
        RefreshServices services;
        services.probeDeviceVersion = [&](int n) { return ProbeDeviceVersion(ports, dialogs, n); };

        struct View : RefreshView {
            int warnings = 0;
            QMap<int, QString> labels;
            void clearGrid() override {}
            void setLabel(int n, const QString& t) override { labels[n] = t; }
            QString label(int n) const override { return labels.value(n); }
            void addRow(const GridRow&) override {}
            void endGrid() override {}
            void setGpsButtonEnabled(bool) override {}
            void showWarningPanel() override { ++warnings; }
            bool showAllMode() const override { return false; }
            bool askYesNo(const QString&, const QString&) override { return false; }
        } view;
        // WarningDismissed is global and would persist from the previous case, so it is reset to
        // let the notice show.
        WarningDismissed = false;
        RefreshDeviceList(true, host.devices(), view, services, {});
        ASSERT_EQ(DeviceCount, 1);
        // Entries start at index 1. A 1.31 banner raises one notice, 1.32 raises none, and a
        // banner without a version names the device with "?".
        EXPECT_EQ(DeviceTable[1].Name, c.name);
        EXPECT_EQ(view.warnings, c.warnings);
    }
}
