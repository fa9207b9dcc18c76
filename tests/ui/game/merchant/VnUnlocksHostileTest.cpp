// The hero unlock, guild, tabard and account name pages, all open, fed
// every notification they register with hostile payloads: nothing ends the
// program and the pages stand.

#include "VnFixture.h"
#include "../../hud/HudHostile.h"

namespace kvtest {
namespace {

struct Code {
    u32 code;
    HudPayload kind;
};
constexpr Code kCodes[] = {
    {UI_MSG_TRANSACTION_FAILED, kHudRecord}, {UI_MSG_TRANSACTION_DONE, kHudRecord}, {UI_MSG_CHAR_STAT_CHANGED, kHudWord},
    {UI_MSG_GOLD_CHANGED, kHudRecord},       {UI_MSG_SERVER_ENTRIES, kHudPointers}, {UI_MSG_GUILD_RECORD, kHudRecord},
    {UI_MSG_GUILD_RECORD_LONG, kHudRecord},  {UI_MSG_GUILD_UPDATED, kHudPointers},  {UI_MSG_GUILD_CLEARED, kHudWord},
    {UI_MSG_GUILD_THIRD_CHANGED, kHudRecord},
};

class VnUnlocksHostileTest : public VnFixture {};

TEST_F(VnUnlocksHostileTest, HostilePayloadsLeaveEveryPageStanding) {
    // A member whose guild tabard lies past every range: the designer opens
    // on it, leaves with the guild and comes back.
    std::vector<loopsrv::Field> guild = {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"),
                                         Text(u"IRN"), Num(50)};
    for (u32 w : {0xFFu, 0xFFu, 0xFFu, 0xFFu, 0xFFu, 0xFFFFu, 0xFFu, 3u, 10u, 0u}) guild.push_back(Num(w));
    ASSERT_TRUE(Recv(292, guild));
    ASSERT_TRUE(Recv(284, {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(5)}));
    for (u32 kind : {kVnKindHeroUnlock, kVnKindGuildRegister, kVnKindGuildServices, kVnKindAccountName, kVnKindTabard}) {
        ChCliTransaction t{};
        t.kind = kind;
        t.agent = kMerchant;
        t.values[0] = 0xFFFFFFFF;  // every service bit offered
        t.values[1] = 0xFFFFFFFF;
        t.value = 0xFFFFFFFF;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    ChCliTransaction faction{};
    faction.kind = kVnKindGuildFaction;
    faction.agent = kMerchant;
    faction.values[0] = 1;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&faction));
    ASSERT_EQ(VnFrameGetPageCount(Window()), 5u);
    const u32 npc = FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowNpcInteract2));
    ASSERT_NE(npc, 0u);
    const std::initializer_list<u32> ids = {0, 1, 5, 6, 8, 14, 37, 38, 0xFF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    for (const Code& c : kCodes) HudHostileFeed(c.code, c.kind, ids, [&](u32 code, uintptr_t w) { Notify(code, w); });
    Run(4);
    EXPECT_EQ(VnFrameGetPageCount(Window()), 5u) << "nothing was pending, so nothing closed";
    for (u32 id = 0; id < 5; ++id) EXPECT_TRUE(FrameIsValid(Page(id))) << id;
    EXPECT_TRUE(FrameIsValid(npc));
}

// The tabard page alone, in both its views: the empty view rebuilds into the
// designer on every guild update while the player has a guild.
TEST_F(VnUnlocksHostileTest, TheTabardPageStandsInBothViews) {
    const Code codes[] = {{UI_MSG_TRANSACTION_FAILED, kHudRecord}, {UI_MSG_TRANSACTION_DONE, kHudRecord},
                          {UI_MSG_GOLD_CHANGED, kHudRecord},       {UI_MSG_GUILD_RECORD, kHudRecord},
                          {UI_MSG_GUILD_RECORD_LONG, kHudRecord},  {UI_MSG_GUILD_UPDATED, kHudPointers},
                          {UI_MSG_GUILD_CLEARED, kHudWord},        {UI_MSG_GUILD_UPDATED, kHudPointers}};
    ChCliTransaction t{};
    t.kind = kVnKindTabard;
    t.agent = kMerchant;
    t.value = 0xFFFFFFFF;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    ASSERT_NE(Page(0), 0u);
    const std::initializer_list<u32> ids = {0, 1, 9, 173, 174, 0xFF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    for (u32 round = 0; round < 2; ++round) {
        for (const Code& c : codes) HudHostileFeed(c.code, c.kind, ids, [&](u32 code, uintptr_t w) { Notify(code, w); });
        Run(4);
        ASSERT_TRUE(FrameIsValid(Page(0))) << round;
        if (round) break;
        std::vector<loopsrv::Field> guild = {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"),
                                             Text(u"IRN"), Num(50)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 3u, 10u, 0u}) guild.push_back(Num(w));
        ASSERT_TRUE(Recv(292, guild));
        ASSERT_TRUE(Recv(284, {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(5)}));
    }
    EXPECT_NE(FrameGetChild(Page(0), 3), 0u) << "the designer again";
}

}  // namespace
}  // namespace kvtest
