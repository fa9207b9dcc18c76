// The world keys' decisions: what a hero skill key asks of the hero's slot,
// and the prop probe's log line.

#include <gtest/gtest.h>

#include "platform/storage/File.h"
#include "ui/world/GmViewInput.h"

namespace kvtest {
namespace {

TEST(GmViewKeyRules, AHeroSkillKeyActsOnlyOnASlotThatHoldsASkill) {
    using C = GmHeroSkillCommand;
    struct Case {
        u32 skill, held, instance, active;
        C want;
    };
    const Case cases[] = {
        {0, 1, 1, 0, C::None},    // an empty slot: not even the toggle
        {0, 0, 1, 0, C::None},    // an empty slot in a team game
        {0, 0, 1, 1, C::None},    //
        {7, 1, 0, 0, C::Toggle},  // action 208 held toggles in any game
        {7, 1, 1, 1, C::Toggle},  //
        {7, 0, 1, 0, C::Use},     // a team game uses the skill
        {7, 0, 1, 1, C::Cancel},  // or cancels it while it is active
        {7, 0, 0, 0, C::None},    // other games command no hero
        {7, 0, 2, 1, C::None},    //
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmViewHeroSkillCommand(c.skill, c.held, c.instance, c.active), c.want)
            << c.skill << " " << c.held << " " << c.instance << " " << c.active;
}

TEST(GmViewKeyRules, ThePropProbeNamesTheModelByFileOrByName) {
    char16_t byId[16] = {};
    FileIdToName(0x2A51, byId);
    struct Case {
        u32 hit;
        const char16_t* name;
        std::string want;
    };
    const Case cases[] = {
        {0, nullptr, "No prop intersection found"},
        {1, byId, "Intersection with prop file 0x2a51 found"},
        {1, u"props/Gate.mdl", "Intersection with prop file \"props/Gate.mdl\" found"},
        {1, nullptr, "Intersection with prop file \"\" found"},
    };
    for (const Case& c : cases) EXPECT_EQ(GmViewPropProbeText(c.hit, c.name), c.want) << c.want;
}

}  // namespace
}  // namespace kvtest
