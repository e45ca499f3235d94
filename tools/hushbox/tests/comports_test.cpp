/*
 * Tests EnumerateComPorts against a host store written from fixture devices. Ports whose device id
 * carries the given vendor and product ids are appended to one list, and other serial ports to a
 * second. Devices with a failing problem call, no property read, no port name, a parallel port
 * name, or no presence appear in neither list. The dev helper fills a FixtureDevice and supplies
 * defaults for type, problem and presence.
 */
#include <gtest/gtest.h>

#include "platform/hoststore/hoststore.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/tempenv.h"
#include "tools/hushbox/comports.h"

using qvn::testing::FixtureDevice;

namespace {
// The defaults, type -1, problem 0 and present, are what the "no property read" device in the
// fixture list relies on.
FixtureDevice dev(const QString& id, const QString& friendly, const QString& desc,
                  const QString& port, int type = -1, quint32 problem = 0, bool present = true)
{
    FixtureDevice d;
    d.id = id;
    d.friendly = friendly;
    d.desc = desc;
    d.port = port;
    d.type = type;
    d.problem = problem;
    d.present = present;
    return d;
}
}  // namespace

TEST(EnumerateComPorts, SortsPortsIntoTheConverterModelAndOthers)
{
    qvn::testing::TempEnv env;
    const QString ftdi = "FTDIBUS\\VID_0403+PID_6010+QV51CM";
    qvn::testing::writeHostDevices(
        env.hostRoot(),
        {
            dev(ftdi + "A\\0000", "USB Serial Port (COM7)", "", "COM7", 27),
            dev("USB\\VID_10C4&PID_EA60\\0001", "CP210x (COM3)", "", "COM3", 27),  // other model
            dev("BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}\\7&1", "", "Bluetooth link",
             "COM12", 27),                                                      // no vendor id
            dev(ftdi + "B\\0000", "USB Serial Port (COM8)", "", "COM8", 27),
            dev("ACPI\\PNP0501\\1", "", "Communications Port", "COM1", 27),        // built-in
            dev("USB\\vid_0403&pid_6010\\9", "lower-case marker", "", "COM20", 27),
            dev("USBSTORAGE\\VID_0403&PID_6010\\5", "storage", "", "COM21", 27),
            dev(ftdi + "C\\0000", "problem call fails", "", "COM22", 27, 0xFFFFFFFF),
            dev(ftdi + "D\\0000", "", "", "COM23"),                                // no property read
            dev(ftdi + "E\\0000", "no port name", "", ""),
            dev(ftdi + "F\\0000", "LPT port", "", "LPT1", 27),
            dev(ftdi + "G\\0000", "absent", "", "COM24", 27, 0, false),
        });
    qvn::HostStore host(env.hostRoot());
    // matching starts out holding "kept", which shows that results are appended to the list rather
    // than replacing its contents.
    QStringList matching{"kept"}, other;
    qvn::testing::TraceCapture trace;
    // The two ids match the VID_ and PID_ digits in the ftdi id prefix.
    qvn::hushbox::EnumerateComPorts(host.devices(), 0x0403, 0x6010, matching, other);
    // Only COM7 and COM8 match. COM20 with its lower-case marker and COM21 on another bus end up
    // among the others, while COM22, COM23, the nameless entry, LPT1 and the absent device are
    // left out.
    EXPECT_EQ(matching, (QStringList{"kept", "COM7", "COM8"}));
    other.sort();  // walk order is the store's key order
    EXPECT_EQ(other, (QStringList{"COM1", "COM12", "COM20", "COM21", "COM3"}));
    // Each matching port is traced twice, once as "port>>friendly>>id" and once as "port::id".
    EXPECT_TRUE(trace.lines.contains("COM7>>USB Serial Port (COM7)>>" + ftdi + "A\\0000"));
    EXPECT_TRUE(trace.lines.contains("COM7::" + ftdi + "A\\0000"));
}
