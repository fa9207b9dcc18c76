// The hero unlock, guild and account name pages, all open, fed every
// notification they register with hostile payloads: nothing ends the
// program and the pages stand.

#include "VnFixture.h"
#include "../../hud/HudHostile.h"

namespace kvtest {
namespace {

// Pairs a notification with the form its argument takes, so that the feeder can build bad values
// of the matching form.
struct Code {
    u32 code;
    HudPayload kind;
};
constexpr Code kCodes[] = {
    {UI_MSG_TRANSACTION_FAILED, kHudRecord}, {UI_MSG_TRANSACTION_DONE, kHudRecord}, {UI_MSG_CHAR_STAT_CHANGED, kHudWord},
    {UI_MSG_GOLD_CHANGED, kHudRecord},       {UI_MSG_SERVER_ENTRIES, kHudPointers}, {UI_MSG_GUILD_CLEARED, kHudWord},
    {UI_MSG_GUILD_THIRD_CHANGED, kHudRecord},
};

class VnUnlocksHostileTest : public VnFixture {};

TEST_F(VnUnlocksHostileTest, HostilePayloadsLeaveEveryPageStanding) {
    // One transaction of each kind is sent without closing the window in between, so the four
    // pages stand side by side.
    for (u32 kind : {kVnKindHeroUnlock, kVnKindGuildRegister, kVnKindGuildServices, kVnKindAccountName}) {
        ChCliTransaction t{};
        t.kind = kind;
        t.agent = kMerchant;
        t.values[0] = 0xFFFFFFFF;  // every service bit offered
        t.values[1] = 0xFFFFFFFF;
        t.value = 0xFFFFFFFF;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    // The fifth transaction adds no page to the vendor window, whose count stays at 4. It is
    // answered by a separate window under the view, looked up and checked on its own.
    ChCliTransaction faction{};
    faction.kind = kVnKindGuildFaction;
    faction.agent = kMerchant;
    faction.values[0] = 1;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&faction));
    ASSERT_EQ(VnFrameGetPageCount(Window()), 4u);
    const u32 npc = FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowNpcInteract2));
    ASSERT_NE(npc, 0u);
    // The values cover zero, small numbers, both sides of the 24-bit boundary (0xFFFFFF and
    // 0x1000000) and the largest u32.
    const std::initializer_list<u32> ids = {0, 1, 5, 6, 8, 14, 37, 38, 0xFF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    for (const Code& c : kCodes) HudHostileFeed(c.code, c.kind, ids, [&](u32 code, uintptr_t w) { Notify(code, w); });
    Run(4);
    EXPECT_EQ(VnFrameGetPageCount(Window()), 4u) << "nothing was pending, so nothing closed";
    // The count alone would not show a page whose frame has gone, so each of the pages 0 to 3 is
    // checked as well.
    for (u32 id = 0; id < 4; ++id) EXPECT_TRUE(FrameIsValid(Page(id))) << id;
    EXPECT_TRUE(FrameIsValid(npc));
}

}  // namespace
}  // namespace kvtest
