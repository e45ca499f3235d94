// Talkgate's device choice on descriptions as the sound server makes them:
// the card's name (docs/sound-devices.md, udev/79-quorvane-sound.rules)
// followed by the profile.
#include <gtest/gtest.h>

#include "tools/talkgate/talkgatelogic.h"

using namespace qvn::talkgate;

// Each case gives the device lists in the server's order, with the expected preview, transmit and
// record choices.
TEST(TalkgateDeviceChoiceOnServerDescriptions, TheUnitTransmitsAndThePcPreviewsAndRecords)
{
    struct Case {
        const char* what;
        QStringList outputs, inputs;
        QString preview, transmit, record;
    } cases[] = {
        {"the Vantor named by the shipped rule",
         {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo",
          "Built-in Audio Digital Stereo (HDMI)"},
         {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo", "Linkvaro-Vantor MIC/SUB"},
         "Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo", "Built-in Audio Analog Stereo"},
        {"a unit without the rule reads as its USB product: no transmit device",
         {"Built-in Audio Analog Stereo", "USB Audio CODEC Analog Stereo"},
         {"USB Audio CODEC Analog Stereo", "Built-in Audio Analog Stereo"}, "Built-in Audio Analog Stereo", "",
         "Built-in Audio Analog Stereo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceChoice out = ChooseOutputDevice(c.outputs);
        // value_or turns "no device" into an empty string, so an empty expectation means nothing
        // was chosen.
        EXPECT_EQ(out.device.value_or(QString()), c.preview);
        EXPECT_EQ(out.transmitDevice, c.transmit);
        EXPECT_EQ(ChooseCaptureDevice(c.inputs).device.value_or(QString()), c.record);
    }
}
