// The heads-up set in an explorable instance as the player sees it, drawn
// with the test content set and placed where its forms put it: the target
// frame over a hovered foe, the weapon bar with two sets (a sword over a
// buckler, a blade alone), the start menu open, the mission progress bar and
// the level bar, every label in its text and font. Planted faults (an item
// with another picture, a menu entry with another text) must change the
// picture. To make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmHudGolden.*'

#include "../GameUiContent.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "frames/FrKey.h"
#include "frames/FrRect.h"
#include "prefs/PrApi.h"
#include "ui/controls/UiMake.h"
#include "ui/hud/GmAgentSelection.h"
#include "ui/hud/GmStartMenu.h"
#include "ui/hud/GmWeaponBar.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kOwn = 40, kFoe = 60, kFoePlayer = 6;
constexpr u32 kSword = 10, kShield = 11, kBlade = 12;
// The items' models in the content set, each with its interface picture.
constexpr u32 kSwordModel = 14682, kShieldModel = 14631, kBladeModel = 14630;

// What a fault plants: the off hand's item with another model's picture, or
// a menu row's name with another text.
struct HudFault {
    const char* what;
    u32 shieldModel = kShieldModel;
    u32 row = kGmStartMenuRows, text = 0;
};

class GmHudGolden : public GameUiContent {
protected:
    GmHudGolden() { UseContentSet(); }
    void SetUp() override {
        GameUiContent::SetUp();
        if (HasFatalFailure()) return;
        Do([&] {
            for (u32 i = 0; i < 4; ++i) kept[i] = PrGetFlag(kGmWeaponBarPrefFirst + i);
            for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, i < 2);
            // The buttons show their sets' keys: the key map is the program's
            // and other tests bind keys, so the sets get keys 1 to 4 alone.
            FrameGetKeyMap(kFrKeyCount, keptKeys);
            u32 keys[kFrKeyCount];
            for (u32 k = 0; k < kFrKeyCount; ++k)
                keys[k] = keptKeys[k] >= 129 && keptKeys[k] <= 132 ? k : keptKeys[k];
            for (u32 i = 0; i < 4; ++i) keys['1' + i] = 129 + i;
            FrameSetKeyMap(kFrKeyCount, keys);
        });
    }
    void TearDown() override {
        Do([&] {
            for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, kept[i]);
            FrameSetKeyMap(kFrKeyCount, keptKeys);
        });
        GameUiContent::TearDown();
    }
    // The world entered with the own inventory and its two weapon sets, the
    // foe hovered, the menu opened by a click on its button; then every
    // item's picture and text is waited for.
    void Shown(const HudFault& fault) {
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        const u32 models[3] = {kSwordModel, fault.shieldModel, kBladeModel};
        for (const u32 item : {kSword, kShield, kBlade}) {
            ASSERT_TRUE(Recv(355, {Num(item), Num(models[item - kSword]), Num(item == kShield ? 12 : 2), Num(0), Num(0),
                                   Num(0), Num(0), Num(0), Num(0)}));
            ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(1), loopsrv::Text(u"Thing"), Num(0)}));
        }
        ASSERT_TRUE(Recv(331, {Num(kOwn), Num(0), Num(kSword), Num(kShield)}));
        ASSERT_TRUE(Recv(331, {Num(kOwn), Num(1), Num(kBlade), Num(0)}));
        ASSERT_TRUE(Recv(418, {Num(0), loopsrv::Text(u""), loopsrv::Text(u""), Num(2), F32(0), F32(0.6f),
                               Num(0xFF30C030), Num(0xFFFFFFFF)}));
        OtherArrives(kFoePlayer, kFoe, u"Foe", 300, 200);
        Do([&] {
            if (CCharView* v = AvCharView(kFoe)) v->allegiance = 3;
            if (!AvViewsShown()) AvShowAll();
            AvSetHover(kFoe);
        });
        Run(64);
        const u32 target = Find(u"Target"), weapons = Find(u"WeaponBar"), menu = Find(u"StartMenuBar");
        ASSERT_NE(target, 0u);
        ASSERT_NE(weapons, 0u);
        ASSERT_NE(menu, 0u);
        ASSERT_NE(Find(u"MissionProgress"), 0u);
        ASSERT_NE(Find(u"LevelProgress"), 0u);
        // The menu opened by a click on its button.
        FrPointF at{};
        Do([&] {
            FrSizeF size{};
            FrameGetGeometry(menu, nullptr, &size, nullptr, nullptr);
            FrameMapPoint(&at, menu, {10, size.h / 2}, 0);
        });
        Move(at.x, at.y);
        Run(16);
        Press(0, at.x, at.y, 1);
        Run(16);
        Release(0, at.x, at.y);
        Run(64);
        u32 popup = 0;
        bool panel = false, slots = false;
        u32 set[2] = {};
        Do([&] {
            popup = FrameGetChild(menu, kGmStartMenuPopup);
            panel = FrameIsVisible(FrameGetChild(target, kGmSelectionPanel)) != 0;
            slots = FrameGetChild(weapons, kGmWeaponBarSlotFirst) && FrameGetChild(weapons, kGmWeaponBarSlotFirst + 1) &&
                    !FrameGetChild(weapons, kGmWeaponBarSlotFirst + 2);
            GmWeaponSlotView v{};
            if (GmWeaponSlotGetView(FrameGetChild(weapons, kGmWeaponBarSlotFirst), &v)) {
                set[0] = v.main;
                set[1] = v.off;
            }
        });
        ASSERT_NE(popup, 0u) << "the menu is open";
        EXPECT_TRUE(panel) << "the hovered foe shows in the target frame";
        ASSERT_TRUE(slots) << "two weapon sets shown";
        ASSERT_EQ(set[0], kSword) << "the first set's main hand";
        ASSERT_EQ(set[1], kShield) << "the first set's off hand";
        slot = FrameGetChild(weapons, kGmWeaponBarSlotFirst);
        if (fault.row < kGmStartMenuRows) {
            const u32 name = FrameGetChild(FrameGetChild(popup, fault.row), kGmStartMenuRowName);
            ASSERT_NE(name, 0u) << "the menu row " << fault.row;
            Do([&] { UiSetText(name, fault.text); });
        }
        ASSERT_TRUE(RunUntil([&] { return PicturesUnpacked({kSwordModel, fault.shieldModel, kBladeModel}) &&
                                          DrawnTexts(popup).size() >= 10; }))
            << "every item's picture and the menu's texts";
        Settle();
    }
    u32 kept[4] = {};
    u32 keptKeys[kFrKeyCount] = {};
    u32 slot = 0;  // the first weapon set's button
};

TEST_F(GmHudGolden, TheTargetTheWeaponSetsTheOpenMenuAndBothBars) {
    Shown({"none"});
    // The button stacks the bar's art, the two hands' pictures and the key
    // digit each on a content layer of its own: within one layer the quads
    // draw in their materials' order, which earlier tests change.
    const std::u16string bar = {0x3875, 0x0102}, digit = {0x31B7, 0x0102};
    std::vector<u32> layers;  // bar, the pictures in draw order, digit
    u32 barLayer = 10, digitLayer = 10;
    for (const GameUiDrawItem& d : DrawList(slot)) {
        if (d.frame != slot || d.IsText()) continue;
        if (d.texture == bar) barLayer = d.layer;
        else if (d.texture == digit) digitLayer = d.layer;
        else layers.push_back(d.layer);
    }
    ASSERT_EQ(layers.size(), 2u) << "the main hand's and the off hand's pictures";
    EXPECT_LT(barLayer, layers[0]);
    EXPECT_LT(layers[0], layers[1]);
    EXPECT_LT(layers[1], digitLayer);
    // Every file is read before the picture is taken: a few strays where
    // the world behind moves along the horizon.
    Golden("hud-part2", 8, 40);
}

// The golden sees what it is for: an item with another picture, a menu row
// with another text, each changes the picture beyond the strays allowed.
const HudFault kHudFaults[] = {
    {"the buckler drawn as a blade", kBladeModel},
    {"the first menu row named \"Log In\"", kShieldModel, 3, 173},
};

class GmHudGoldenFault : public GmHudGolden, public ::testing::WithParamInterface<u32> {};

TEST_P(GmHudGoldenFault, DiffersFromTheGolden) {
    const HudFault& f = kHudFaults[GetParam()];
    SCOPED_TRACE(f.what);
    Shown(f);
    ExpectDiffersFromGolden("hud-part2", 8, 40);
}

INSTANTIATE_TEST_SUITE_P(Planted, GmHudGoldenFault, ::testing::Range(0u, u32(std::size(kHudFaults))));

}  // namespace
}  // namespace kvtest
