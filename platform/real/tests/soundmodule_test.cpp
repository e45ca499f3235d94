// A program that uses only the audio service (as Sonprobe and Talkgate do)
// loads the sound services module: the module asks nothing of the program
// that such a program lacks, the mixer's interface included.
#include <gtest/gtest.h>

#include "platform/audio/audiosystem.h"
#include "platform/real/soundservices.h"

TEST(SoundServicesModule, LoadsInAProgramWithoutTheMixer)
{
    // The audio service as such a program makes it, before the module loads.
    const std::unique_ptr<qvn::AudioSystem> audio = qvn::makeAudioOnFirstUse();
    const std::unique_ptr<qvn::AudioCapture> capture = audio->makeCapture(2);
    ASSERT_TRUE(capture);

    const qvn::SoundServices& s = qvn::soundServices();
    EXPECT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    EXPECT_TRUE(s.makeAudioSystem);
    EXPECT_TRUE(s.makeMixer);
}
