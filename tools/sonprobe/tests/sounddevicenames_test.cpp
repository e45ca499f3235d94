// Sonprobe's device choice on descriptions as the sound server makes them:
// the card's name (docs/sound-devices.md, udev/79-quorvane-sound.rules)
// followed by the profile.
#include <gtest/gtest.h>

#include "tools/sonprobe/devicechoice.h"

using namespace qvn::sonprobe;

// Each case lists descriptions in the server's order. The expected numbers are positions in those
// lists, and -1 means nothing was chosen.
TEST(DeviceChoiceOnServerDescriptions, UnitsNamedByTheShippedRuleAreFound)
{
    struct Case {
        const char* what;
        QStringList outputs, inputs;
        bool vantor;
        // In the first case the expected stereo input is 2, the third input, "MAIN/SUB Analog
        // Stereo", and the expected mono input is 1, "MIC/SUB".
        int output, stereo, mono;
    } cases[] = {
        {"Vantor, its transmit input named in the sound server",
         {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo",
          "Built-in Audio Digital Stereo (HDMI)"},
         {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MIC/SUB", "Linkvaro-Vantor MAIN/SUB Analog Stereo"},
         true, 1, 2, 1},
        {"Vantor with the card name only: no transmit input",
         {"Linkvaro-Vantor MAIN/SUB Analog Stereo"},
         {"Linkvaro-Vantor MAIN/SUB Analog Stereo", "Linkvaro-Vantor MAIN/SUB Mono"}, true, 0, 0, -1},
        {"Linkvaro-Vexlo", {"Built-in Audio Analog Stereo", "Linkvaro-Vexlo Sound Analog Stereo"},
         {"Built-in Audio Analog Stereo", "Linkvaro-Vexlo Sound Mono"}, false, 1, 1, -1},
        {"a unit without the rule reads as its USB product", {"USB Audio CODEC Analog Stereo"},
         {"USB Audio CODEC Analog Stereo"}, false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // Tags any failure below with the case's description, so the log shows which case broke.
        SCOPED_TRACE(c.what);
        const DeviceChoice d = ChooseDevices(c.outputs, c.inputs);
        EXPECT_EQ(d.vantorMode, c.vantor);
        // The output comes through a method, while the two inputs are read as fields.
        EXPECT_EQ(d.output(), c.output);
        EXPECT_EQ(d.stereoInput, c.stereo);
        EXPECT_EQ(d.monoInput, c.mono);
    }
}
