// The real bundle starts only its core; each further service starts when a
// program asks for it, once.
#include <gtest/gtest.h>

#include "platform/audio/audiosystem.h"
#include "platform/mixer/soundmixer.h"
#include "platform/real/realservices.h"
#include "testing/tempenv.h"

using namespace qvn;

TEST(RealPlatform, StartsOnlyItsCoreAndEachServiceOnceWhenAsked)
{
    qvn::testing::TempEnv env;
    auto p = Platform::makeReal();
    ASSERT_TRUE(p->host && p->dialogs && p->launcher && p->tasks && p->clock);
    EXPECT_EQ(p->host->root(), env.hostRoot());
    // No bus connection, no libraries of services nobody asked for.
    EXPECT_EQ(p->bus, nullptr);
    EXPECT_EQ(p->serial, nullptr);
    EXPECT_EQ(p->http, nullptr);
    EXPECT_EQ(p->mixer, nullptr);
    EXPECT_EQ(p->audio, nullptr);
    EXPECT_EQ(p->usb, nullptr);
    EXPECT_EQ(p->vport, nullptr);

    SerialPortFactory& serial = startRealSerial(*p);
    EXPECT_EQ(p->serial, &serial);
    EXPECT_EQ(&startRealSerial(*p), &serial);
    VirtualPortKit& kit = startRealPortKit(*p);
    EXPECT_EQ(p->vport, &kit);
    EXPECT_EQ(p->bus, nullptr);
    p.reset();  // the kept services go before the host they use
}

// The sound services come from their module on first use: it loads against
// this program's own symbols and its services answer (the mixer either lists
// the sound server's lines or says why it cannot reach one).
TEST(RealPlatform, SoundServicesLoadTheirModuleOnFirstUse)
{
    qvn::testing::TempEnv env;
    auto p = Platform::makeReal();
    SoundMixer& mixer = startRealMixer(*p);
    AudioSystem& audio = startRealAudio(*p);
    const QList<MixerLineInfo> lines = mixer.lines();
    EXPECT_FALSE(mixer.lastError().contains("sound services")) << mixer.lastError().toStdString();
    EXPECT_TRUE(!lines.isEmpty() || !mixer.lastError().isEmpty());
    auto capture = audio.makeCapture(2);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->channels(), 2);
    QString error;
    QObject::connect(capture.get(), &AudioCapture::errorOccurred, [&](const QString& text) { error = text; });
    if (!capture->start()) {
        EXPECT_FALSE(error.contains("sound services")) << error.toStdString();
    }
    capture->stop();
    p.reset();
}
