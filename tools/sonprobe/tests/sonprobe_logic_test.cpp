// Device choice and time-base arithmetic.
#include <gtest/gtest.h>

#include "tools/sonprobe/devicechoice.h"
#include "tools/sonprobe/timebase.h"
#include "tools/sonprobe/widgets.h"

using namespace qvn::sonprobe;
using qvn::RoundHalfEven;

// Each case passes output and input names to ChooseDevices and checks the mode flag and the chosen
// indices, where -1 means nothing was picked; the names mix upper and lower case.
TEST(DeviceChoice, OutputsInputsAndMode)
{
    struct Case {
        const char* what;
        QStringList outputs, inputs;
        bool vantor;
        int output, stereo, mono;
    } cases[] = {
        {"both names first: that one", {"Vantor Linkvaro A", "Linkvaro B"}, {}, true, 0, -1, -1},
        {"LINKVARO wins the output, VANTOR sets the mode", {"Linkvaro B", "Vantor Linkvaro A"}, {}, true, 0, -1, -1},
        {"Vantor captures by channel names", {"Speakers (VANTOR)"},
         {"Vantor Mic/Sub", "Mic", "VANTOR Main/Sub", "vantor main/sub 2"}, true, 0, 2, 0},
        {"single: first LINKVARO or VANTOR capture", {"Speakers", "Linkvaro USB"},
         {"Mic", "Main/Sub input", "USB vantor line", "Linkvaro In"}, false, 1, 2, -1},
        {"nothing matches", {"Speakers"}, {"Mic"}, false, -1, -1, -1},
        // As the sound server describes the units named by the shipped udev
        // rule: the card's name, then the profile (docs/sound-devices.md).
        {"server: Vantor, its transmit input named in the server",
         {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo"},
         {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MIC/SUB", "Linkvaro-Vantor MAIN/SUB Analog Stereo"},
         true, 1, 2, 1},
        {"server: Vantor with the card name only", {"Linkvaro-Vantor MAIN/SUB Analog Stereo"},
         {"Linkvaro-Vantor MAIN/SUB Analog Stereo", "Linkvaro-Vantor MAIN/SUB Mono"}, true, 0, 0, -1},
        {"server: Linkvaro-Vexlo", {"Built-in Audio Analog Stereo", "Linkvaro-Vexlo Sound Analog Stereo"},
         {"Built-in Audio Analog Stereo", "Linkvaro-Vexlo Sound Mono"}, false, 1, 1, -1},
        {"server: a unit without the rule reads as its USB product", {"USB Audio CODEC Analog Stereo"},
         {"USB Audio CODEC Analog Stereo"}, false, -1, -1, -1},
    };
    // SCOPED_TRACE tags any failure with the case's text, so the failing case can be told from the
    // others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceChoice d = ChooseDevices(c.outputs, c.inputs);
        EXPECT_EQ(d.vantorMode, c.vantor);
        EXPECT_EQ(d.output(), c.output);
        EXPECT_EQ(d.stereoInput, c.stereo);
        EXPECT_EQ(d.monoInput, c.mono);
    }
    // Listed B first, the VANTOR entry is still applied before the LINKVARO one.
    const DeviceChoice d = ChooseDevices({"Linkvaro B", "Vantor Linkvaro A"}, {});
    // With "Linkvaro B" at index 0 and "Vantor Linkvaro A" at 1, each match keeps its own index,
    // and output() still gives 0, as in the second case above.
    EXPECT_EQ(d.vantorOutput, 1);
    EXPECT_EQ(d.linkvaroOutput, 0);
}

// The axis spans ten divisions, so 48000 samples/s × 1 ms × 10 / 1000 gives 480 samples, and 44100
// gives 441.
TEST(TimeBase, SamplesLabelsAndSnapping)
{
    // 48000/s: 1 ms per division is 480 samples, labelled "1 ms/div";
    // the axis read back (0..480) is 1 ms again.
    EXPECT_EQ(SamplesForTimeBase(48000, 1), 480);
    EXPECT_EQ(TimeBaseLabel(480, 48000), "1 ms/div");
    EXPECT_EQ(MsPerDivOfAxis(0, 480, 48000), 1);
    EXPECT_EQ(SamplesForTimeBase(48000, 2), 960);
    EXPECT_EQ(SamplesForTimeBase(44100, 1), 441);
    EXPECT_EQ(TimeBaseLabel(4410, 44100), "10 ms/div");
    // Every step survives the round trip at the usual rates.
    for (double rate : {8000.0, 11025.0, 44100.0, 48000.0})
        for (int ms : {1, 2, 5, 10, 20, 50, 100})
            EXPECT_EQ(MsPerDivOfAxis(0, SamplesForTimeBase(rate, ms), rate), ms) << rate << " " << ms;

    // Each pair is {input, snapped}: up to 1 gives 1, 2 gives 2, 3 to 7 give 5, 8 to 15 give 10,
    // and so on; 1000 stops at the top step of 100.
    const int snaps[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 5}, {7, 5}, {8, 10}, {15, 10}, {16, 20},
                            {35, 20}, {36, 50}, {75, 50}, {76, 100}, {1000, 100}};
    for (const auto& s : snaps) EXPECT_EQ(SnapMsPerDiv(s[0]), s[1]) << s[0];

    // Each row is {current, after zoom in, after zoom out}, walking the 1-2-5 steps; 1 has no step
    // below it and 100 none above, so both stay put.
    const int zoom[][3] = {{1, 1, 2}, {2, 1, 5}, {5, 2, 10}, {10, 5, 20}, {20, 10, 50}, {50, 20, 100}, {100, 50, 100}};
    for (const auto& z : zoom) {
        EXPECT_EQ(ZoomInStep(z[0]), z[1]) << z[0];
        EXPECT_EQ(ZoomOutStep(z[0]), z[2]) << z[0];
    }
    // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(1.002), 1);
}

TEST(TimeBase, SlotPositions)
{
    // Scope slots fill columns 440 wide, each with three rows 260 tall: slot 5 is column 1, row 1,
    // so (440, 260), and slot 10 is column 3, row 0, so (1320, 0).
    EXPECT_EQ(ScopeSlotPosition(1), QPoint(0, 0));
    EXPECT_EQ(ScopeSlotPosition(3), QPoint(0, 520));
    EXPECT_EQ(ScopeSlotPosition(5), QPoint(440, 260));
    EXPECT_EQ(ScopeSlotPosition(10), QPoint(1320, 0));
    EXPECT_EQ(WaterfallSlotPosition(1), QPoint(440, 0));
    EXPECT_EQ(WaterfallSlotPosition(4), QPoint(880, 0));
}

// Sonprobe's windows send their images through the X connection, unless the
// user's environment chose already: whatever it holds then stays.
TEST(Displays, ImagesGoThroughTheConnectionUnlessTheEnvironmentChose)
{
    // Both the value and whether it was set are kept, since qgetenv alone gives the same empty
    // array for unset and empty; the end of the test puts the environment back for later tests.
    const QByteArray saved = qgetenv("QT_XCB_NO_MITSHM");
    const bool wasSet = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    struct Case {
        const char* before;  // nullptr: not set
        QByteArray after;
    };
    // Each case is {before, expected after}: an unset variable becomes "1", and any value already
    // set, even an empty one, is left as it was.
    for (const Case& c : {Case{nullptr, "1"}, Case{"0", "0"}, Case{"", ""}, Case{"1", "1"}}) {
        if (c.before)
            qputenv("QT_XCB_NO_MITSHM", c.before);
        else
            qunsetenv("QT_XCB_NO_MITSHM");
        qvn::sonprobe::sendImagesThroughTheConnection();
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) << (c.before ? c.before : "(not set)");
        EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), c.after) << (c.before ? c.before : "(not set)");
    }
    // The environment is restored to the saved state, unsetting the variable if it was absent
    // before.
    if (wasSet)
        qputenv("QT_XCB_NO_MITSHM", saved);
    else
        qunsetenv("QT_XCB_NO_MITSHM");
}
