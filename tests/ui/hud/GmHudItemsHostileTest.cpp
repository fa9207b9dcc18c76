// The target frame, the damage monitor, the weapon bar and the item tooltips
// fed every notification they register with hostile payloads (unknown agents
// and items, set indices above 3, missing payloads): nothing ends the
// program, the windows stand and nothing goes to the server.

#include "../game/inventory/InvFixture.h"
#include "HudHostile.h"

#include "ui/hud/GmAgentSelection.h"
#include "ui/hud/GmDmgMonitor.h"
#include "ui/game/controls/GmTipItem.h"
#include "ui/hud/GmWeaponBar.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr HudPayload kWord = kHudWord, kRecord = kHudRecord;
struct Code {
    u32 code;
    HudPayload kind;
};
constexpr Code kCodes[] = {
    {UI_MSG_DAMAGE_TAKEN, kRecord},      {UI_MSG_TARGET_CHANGED, kRecord},     {UI_MSG_ITEM_UPDATED, kRecord},
    {UI_MSG_WEAPON_SET_ACTIVE, kRecord}, {UI_MSG_ITEM_SERVER_VALUE, kRecord},  {UI_MSG_WEAPON_SET_CHANGED, kRecord},
    {UI_MSG_PREF_CHANGED, kWord},        {UI_MSG_ICON_INVALIDATED, kWord},
};

class GmHudItemsHostileTest : public InvFixture {};

TEST_F(GmHudItemsHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    // A real item, so that the bar and the tooltips have something to lose when the bad payloads
    // come.
    constexpr u32 kSword = 10;
    Item(kSword, 2);
    Put(kSword, 0, 0);
    // Weapon set 0 of the own agent gets the sword in the main hand and 0, no item, in the off
    // hand. This comes before the bar is created.
    ASSERT_TRUE(Recv(331, {Num(kOwn), Num(0), Num(kSword), Num(0)}));
    std::vector<u32> frames;
    u32 bar = 0, monitor = 0;
    Do([&] {
        const u32 v = View();
        u32 id = 800;
        frames.push_back(FrameCreate(v, 0, id++, GmAgentSelectionProc, 0, nullptr));
        monitor = FrameCreate(v, 0, id++, GmDmgMonitorProc, 0, nullptr);
        FrameSetRect(monitor, {0, 0}, {300, 300});
        frames.push_back(monitor);
        bar = FrameCreate(v, 0, id++, GmWeaponBarProc, 0, nullptr);
        frames.push_back(bar);
        // Each tooltip record is a named local of this block, so it lives through the creation
        // loop below. Known and unknown ids are mixed on purpose: the pair holds the sword beside
        // 0xFFFFFF, and the stack holds the sword with a count field of 0.
        const GmTipItemRecord held{kSword, 255}, unknown{0xFFFFFF, 255};
        const GmTipItemPairRecord pair{kSword, 0xFFFFFF, 255};
        const GmTipItemStackRecord stack{kSword, 0, 255};
        const GmTipItemKindRecord kind{0xFFFFFFFF};
        const GmTipItemRecord file{0xFFFFFFFF, 0};
        for (const auto& [proc, record] : std::initializer_list<std::pair<FrProc, const void*>>{
                 {GmTipItemProc, &held},
                 {GmTipItemProc, &unknown},
                 {GmTipItemPairProc, &pair},
                 {GmTipItemStackProc, &stack},
                 {GmTipItemKindProc, &kind},
                 {GmTipItemFileProc, &file},
                 {GmTipPvpItemProc, &file}})
            frames.push_back(FrameCreate(v, 0x400, id++, proc, uintptr_t(&record), nullptr));
    });
    // The new frames run for 32 ms before the first payload, so they are fed as standing windows
    // and not as ones just created.
    Run(32);
    // Clears the record of sent messages after the setup, so the WasSent check at the end covers
    // only what the payloads caused.
    ForgetSent();
    for (const Code& c : kCodes) {
        // As set indices, 0 is valid, 4 is the first one past the last set and 7 lies further out.
        // The three large values serve as unknown agents and items.
        HudHostileFeed(c.code, c.kind, {0u, 4u, 7u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
    }
    for (u32 f : frames) {
        bool live = false;
        Do([&] { live = FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
    GmWeaponBarView v{};
    // The result is checked as well as the fields, because a view that was never filled in could
    // still show 0 as its current set.
    Do([&] { EXPECT_TRUE(GmWeaponBarGetView(bar, &v)); });
    // The bar must still stand on set 0 with -1 as its requested set. Had it taken 4, 7 or a
    // larger value as a set, one of these two fields would show it.
    EXPECT_EQ(v.current, 0u);
    EXPECT_EQ(v.requested, -1);
    EXPECT_FALSE(WasSent(57));
}

}  // namespace
}  // namespace kvtest
