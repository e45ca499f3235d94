// The real bundle starts only its core; each further service starts when a
// program asks for it, once.
#include <gtest/gtest.h>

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
