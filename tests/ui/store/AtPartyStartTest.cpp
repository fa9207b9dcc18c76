// The overhead attachments' start-up under the store's names: a second
// start-up without a shutdown is a programming error. What the start-up,
// step and shutdown do is tested over the running world view (AtBaseTest).

#include <gtest/gtest.h>

#include "engine/controls/UiScene.h"
#include "ui/overhead/AtParty.h"
#include "ui/store/AtPartyStart.h"

namespace kvtest {
namespace {

class AtPartyStartTest : public UiTextScene {};

TEST_F(AtPartyStartTest, StartingTwiceIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AtPartyStartup();
            AtPartyStartup();
        },
        "AtBase");
}

TEST_F(AtPartyStartTest, AShutdownLetsItStartAgain) {
    for (int round = 0; round < 2; ++round) {
        AtPartyStartup();
        AtPartyShutdown();
        EXPECT_EQ(AtPartyIcons(), nullptr) << round;
    }
}

}  // namespace
}  // namespace kvtest
