// The vendor window, its pages, rows, pane and shared pieces, fed every
// notification they register with hostile payloads (unknown items, foreign
// inventories, kinds past the table, missing payloads): nothing ends the
// program, and the window stands.

#include "VnFixture.h"
#include "../../hud/HudHostile.h"

namespace kvtest {
namespace {

struct Code {
    u32 code;
    HudPayload kind;
};
// Every code the vendor frames register, by how its payload is read.
constexpr Code kCodes[] = {
    {UI_MSG_TRANSACTION_FAILED, kHudRecord}, {UI_MSG_TRANSACTION_DONE, kHudRecord},
    {UI_MSG_ITEM_ADDED, kHudRecord},         {UI_MSG_ITEM_EQUIPPED, kHudRecord},
    {UI_MSG_ITEM_REMOVED, kHudRecord},       {UI_MSG_ITEM_UNEQUIPPED, kHudRecord},
    {UI_MSG_ITEM_UPDATED, kHudRecord},       {UI_MSG_GOLD_CHANGED, kHudRecord},
    {UI_MSG_BAG_ADDED, kHudRecord},          {UI_MSG_BAG_REMOVED, kHudRecord},
    {UI_MSG_ICON_INVALIDATED, kHudWord},     {UI_MSG_CHAR_STAT_CHANGED, kHudWord},
    {UI_MSG_ACCT_FEATURE, kHudRecord},
};

class VnHostileTest : public VnFixture {};

TEST_F(VnHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    Goods(200, 11, 7, kStackable, 3);
    Put(200, 0, 0);
    SetGold(500);
    Run(16);
    OpenMerchant({200});
    ASSERT_NE(Window(), 0u);
    std::vector<u32> shared;
    Do([&] {
        shared.push_back(FrameCreate(game, VN_POINTS_COLOR, 400, VnRewardPointsProc, 0, nullptr));
        shared.push_back(FrameCreate(game, VN_POINTS_COLOR | VN_POINTS_BALANCE, 401, VnRewardPointsProc, 0, nullptr));
        shared.push_back(FrameCreate(game, VN_FEATURES_STYLE, 402, VnAccountFeaturesSummaryProc, 0, nullptr));
    });
    const std::initializer_list<u32> ids = {0, 1, 4, 5, 11, 16, kOwn, 200, 999, 65536, 0x7FFFFFFF};
    for (const Code& c : kCodes)
        HudHostileFeed(c.code, c.kind, ids, [&](u32 code, uintptr_t w) { Notify(code, w); });
    // Records the world view hands the vendor window.
    struct Rec {
        u32 kind, count;
        bool list;
        float factor;
    } records[] = {
        {7, 0, false, 1}, {17, 0, false, 1}, {0xFFFFFFFF, 0, false, 1}, {kVnKindBuy, 0, false, 1},
        {kVnKindBuy, 0xFFFFFFFF, false, 1}, {kVnKindBuy, 2, true, __builtin_nanf("")},
        {kVnKindBuy, 3, true, 1e30f}, {kVnKindSell, 5, false, 1},
    };
    const u32 goods[3] = {200, 0, 999};
    for (const Rec& r : records) {
        ChCliTransaction t{};
        t.kind = r.kind;
        t.agent = kMerchant;
        t.values[0] = std::bit_cast<u32>(r.factor);
        t.count = r.count;
        t.list = r.list ? goods : nullptr;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    Run(16);
    EXPECT_NE(Window(), 0u) << "the window stands";
    EXPECT_EQ(VnFrameGetPageCount(Window()), 6u) << "the usable records added pages";
    for (u32 f : shared) EXPECT_TRUE(FrameIsValid(f));
    EXPECT_NE(Pane(), 0u);
}

}  // namespace
}  // namespace kvtest
