// The heads-up set in an explorable instance as the player sees it, placed
// where the content's forms put it: the target frame over a hovered foe,
// the weapon bar with two sets, the start menu open, the mission progress
// bar and the level bar. The art is flat-coloured sheets, one colour per
// cell, so a cell drawn from the wrong place shows. To make the golden
// again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmHudGolden.*'

#include "../GameUi.h"
#include "../game/controls/IconKit.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "frames/FrKey.h"
#include "frames/FrRect.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "ui/hud/GmAgentSelection.h"
#include "ui/hud/GmStartMenu.h"
#include "ui/hud/GmWeaponBar.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kOwn = 40, kFoe = 60, kFoePlayer = 6;
constexpr u32 kSword = 10, kShield = 11, kAxe = 12;
// The weapons' picture: a file no other test writes, as the icon cache
// outlives a test.
constexpr u32 kPicture = 0x4371;

u32 Id(std::initializer_list<char16_t> name) {
    const char16_t n[3] = {*name.begin(), *(name.begin() + 1), 0};
    return FileNameToId(n);
}

class GmHudGolden : public GameUi {
protected:
    GmHudGolden() {
        layOut = true;
        // The heads-up windows' places in the content's forms.
        moreForms = u"Target=392,4,240,48,T\r\nMissionProgress=312,56,400,12,T\r\n"
                    u"WeaponBar=220,670,88,52,B\r\nLevelProgress=312,726,400,8,B\r\n"
                    u"StartMenuBar=0,736,1024,32,LRB\r\n";
    }
    void SetUp() override {
        GameUi::SetUp();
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
        // The target's clear button, the weapon bar, the menu button, list
        // and entry icons, and the progress item. Not the key digits: the
        // weapon bar's tests load that picture missing, and a texture stays
        // known by its name for the rest of the process.
        WriteIconSheet(Id({0x7D9A, 0x0104}), 64, 16, 16, 16);
        WriteIconSheet(Id({0x3875, 0x0102}), 64, 64, 32, 32);
        WriteIconSheet(kPicture, 64, 64);
        WriteIconSheet(Id({0x34A3, 0x0102}), 128, 128, 128, 27);
        WriteIconSheet(Id({0x34A1, 0x0102}), 128, 128, 32, 32);
        WriteIconSheet(Id({0x34A4, 0x0102}), 256, 256, 24, 24);
        WriteIconSheet(Id({0x319C, 0x0102}), 32, 32, 32, 32);
        // The mission bar's fill and border.
        WriteIconSheet(198581, 16, 16, 16, 16);
        WriteIconSheet(198583, 16, 16, 16, 16);
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
        for (const u32 item : {kSword, kShield, kAxe}) {
            ASSERT_TRUE(Recv(355, {Num(item), Num(kPicture), Num(item == kShield ? 12 : 2), Num(0), Num(0), Num(1), Num(0),
                                   Num(0), Num(0)}));
            ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(1), loopsrv::Text(u"Thing"), Num(0)}));
        }
        ASSERT_TRUE(Recv(331, {Num(kOwn), Num(0), Num(kSword), Num(kShield)}));
        ASSERT_TRUE(Recv(331, {Num(kOwn), Num(1), Num(kAxe), Num(0)}));
        ASSERT_TRUE(Recv(332, {Num(kOwn), Num(1)}));
        ASSERT_TRUE(Recv(418, {Num(0), loopsrv::Text(u""), loopsrv::Text(u""), Num(2), F32(0), F32(0.6f),
                               Num(0xFF30C030), Num(0xFFFFFFFF)}));
        OtherArrives(kFoePlayer, kFoe, u"Foe", 300, 200);
        Do([&] {
            if (CCharView* v = AvCharView(kFoe)) v->allegiance = 3;
            if (!AvViewsShown()) AvShowAll();
            AvSetHover(kFoe);
        });
        Run(64);
    }
    void TearDown() override {
        Do([&] {
            for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, kept[i]);
            FrameSetKeyMap(kFrKeyCount, keptKeys);
        });
        GameUi::TearDown();
    }
    u32 kept[4] = {};
    u32 keptKeys[kFrKeyCount] = {};
};

TEST_F(GmHudGolden, TheTargetTheWeaponSetsTheOpenMenuAndBothBars) {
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
    Do([&] {
        popup = FrameGetChild(menu, kGmStartMenuPopup);
        panel = FrameIsVisible(FrameGetChild(target, kGmSelectionPanel)) != 0;
        slots = FrameGetChild(weapons, kGmWeaponBarSlotFirst) && FrameGetChild(weapons, kGmWeaponBarSlotFirst + 1) &&
                !FrameGetChild(weapons, kGmWeaponBarSlotFirst + 2);
    });
    ASSERT_NE(popup, 0u) << "the menu is open";
    EXPECT_TRUE(panel) << "the hovered foe shows in the target frame";
    EXPECT_TRUE(slots) << "two weapon sets shown";
    Golden("hud-part2", 8, 400);
}

}  // namespace
}  // namespace kvtest
