// The overhead attachments' start-up: the order of the kinds' steps, the
// party marker image list, and a second start-up without a shutdown.

#include <gtest/gtest.h>

#include "engine/controls/UiScene.h"
#include "ui/overhead/AtSteps.h"
#include "ui/store/AtPartyStart.h"

namespace kvtest {
namespace {

class AtPartyStartTest : public UiTextScene {};

TEST_F(AtPartyStartTest, StepsRunInOrder) {
    AtStepsTakeForTest();
    AtPartyStartup();
    EXPECT_EQ(AtStepsTakeForTest(), (std::vector<std::string>{"AtBaseStartup", "AtAvoidStartup", "AtGlobalsStartup",
                                                             "AtModelNumberStartup", "AtModelTextStartup"}));
    AtPartyStep(7);
    EXPECT_EQ(AtStepsTakeForTest(), (std::vector<std::string>{"AtAvoidStep 0 7"}));
    AtPartyShutdown();
    EXPECT_EQ(AtStepsTakeForTest(),
              (std::vector<std::string>{"AtBaseShutdown", "AtAvoidShutdown", "AtModelNumberShutdown"}));
    EXPECT_EQ(AtPartyImages(), nullptr);
    AtPartyStartup();
    AtPartyShutdown();
}

TEST_F(AtPartyStartTest, StartingTwiceIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AtPartyStartup();
            AtPartyStartup();
        },
        "started twice");
}

}  // namespace
}  // namespace kvtest
