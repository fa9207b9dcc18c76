// The PvP item window as the player sees it: the weapon page with an item,
// an upgrade and the third dye chosen, the upgrade lists beside the item
// list and the create button enabled. The art is flat-coloured sheets, one
// colour per cell, and the harness has no string file, so the picture holds
// icons, colours and the layout. To make the golden again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='PvpGolden.*'

#include "PvpFixture.h"

#include <set>

namespace kvtest {
namespace {

class PvpGolden : public PvpLaidOut {};

TEST_F(PvpGolden, TheWeaponPageShowsTheChosenItemUpgradeAndDye) {
    WriteDialogArt();
    Unlocks({kUp1, kUp2, kUp3});
    ShowWindow();
    ASSERT_NE(Open(), 0u);
    Saved(kOwn, {});
    Run(32);
    ASSERT_TRUE(Enabled(Child(kPvpCreateButton)));
    Click(List(0, kPvpPageItems), kAny);
    Click(List(0, kPvpPageUpgrades1), kUp1);
    Send(Of(Page(0), kPvpPageDye), GM_COLORPICK_MSG_CLICK, 2);
    Run(400);
    const PvpPageChoice c = Choice(0);
    EXPECT_EQ(c.itemRow, u32(kAny));
    EXPECT_EQ(c.upgrades[0], u32(kUp1));
    EXPECT_EQ(c.dye, kPvpDyes[2]);
    std::set<u32> files;
    for (const GameUiDrawItem& d : DrawList(window))
        if (d.file) files.insert(d.file);
    EXPECT_FALSE(files.empty()) << "the page draws its pictures";
    Golden("pvp-item-window", 8, 400);
}

}  // namespace
}  // namespace kvtest
