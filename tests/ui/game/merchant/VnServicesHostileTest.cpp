// The trader, crafter, collector, customizer, trainer, skill and item unlock pages, all open in one
// vendor window, fed every notification they register with hostile payloads:
// nothing asserts, and every page stands.

#include "VnFixture.h"
#include "../../hud/HudHostile.h"

#include "client/CharMsg.h"
#include "ui/game/merchant/VnCollect.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/merchant/VnCustomize.h"
#include "ui/game/merchant/VnLearnSkill.h"
#include "ui/game/merchant/VnTrade.h"
#include "client/ChCliSkillUse.h"

namespace kvtest {
namespace {

struct Code {
    u32 code;
    HudPayload kind;
};
constexpr Code kCodes[] = {
    {UI_MSG_TRANSACTION_FAILED, kHudRecord}, {UI_MSG_TRANSACTION_DONE, kHudRecord}, {UI_MSG_SERVER_VALUE_249, kHudRecord},
    {UI_MSG_OFFER_SHOW_2, kHudPointers},     {UI_MSG_ITEM_ADDED, kHudRecord},       {UI_MSG_ITEM_REMOVED, kHudRecord},
    {UI_MSG_ITEM_UPDATED, kHudRecord},       {UI_MSG_GOLD_CHANGED, kHudRecord},     {UI_MSG_ICON_INVALIDATED, kHudWord},
    {UI_MSG_CHAR_STAT_CHANGED, kHudWord},    {UI_MSG_SKILL_LEARNED, kHudRecord},    {UI_MSG_PROFESSION_CHANGED, kHudRecord},
    {UI_MSG_SKILL_UNLOCK_OFFER, kHudPointers}, {UI_MSG_ACCT_SKILL_ADDED, kHudRecord},   {UI_MSG_ACCT_FEATURE, kHudRecord},
    {UI_MSG_OFFER_SHOW, kHudPointers},       {UI_MSG_TRANSACTION_VALUE, kHudRecord},
};

class VnServicesHostileTest : public VnFixture {};

TEST_F(VnServicesHostileTest, EveryPageStandsHostilePayloads) {
    Goods(200, 11, 7, kStackable, 3);
    Put(200, 0, 0);
    SetGold(500);
    Run(16);
    // Three products, or three trainer offers {skill, flag}.
    const u32 products[6] = {200, 0, 999, 1, 0xFFFFFFFF, 0};
    const std::u16string text = u"plain";
    struct Rec {
        u32 kind, value, category, lot;
        bool list;
        u32 first;
    } records[] = {
        {kVnKindTraderBuy, 0, 257, 0, false, 0}, {kVnKindTraderSell, 0, 0xFFFFFFFF, 0xFFFFFFFF, false, 0},
        {kVnKindCrafter, 0, 0, 0, true, 0},      {kVnKindCollector, 0, 0, 0, true, 200},
        {kVnKindCustomizer, 0xFFFFFFFF, 0, 0, false, 0}, {kVnKindTrainer, 0, 0, 0, true, 0},
        {kVnKindSkillUnlock, 0, 0, 0, false, 0}, {kVnKindItemUnlock, 0, 0, 0, false, 0},
    };
    bool first = true;
    for (const Rec& r : records) {
        ChCliTransaction t{};
        t.kind = r.kind;
        t.agent = kMerchant;
        t.isNew = first ? 1 : 0;
        first = false;
        t.value = r.value;
        t.values[0] = r.category;
        t.values[1] = r.lot;
        t.count = r.list ? 3 : 0xFFFFFFFF;
        t.list = r.list ? products : nullptr;
        t.text = text.c_str();
        t.first = r.first;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    ASSERT_NE(Window(), 0u);
    ASSERT_EQ(VnFrameGetPageCount(Window()), 8u);
    std::vector<u32> pages;
    for (u32 i = 0; i < 8; ++i) pages.push_back(Page(i));
    const std::initializer_list<u32> ids = {0, 1, 2, 3, 4, 12, 13, 200, 999, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    for (const Code& c : kCodes)
        HudHostileFeed(c.code, c.kind, ids, [&](u32 code, uintptr_t w) { Notify(code, w); });
    // Price lists with odd counts, ids and prices for both trader kinds.
    const u32 odd[4] = {0, 200, 0xFFFFFFFF, 200};
    for (u32 kind : {u32(kVnKindTraderBuy), u32(kVnKindTraderSell), 0xFFFFFFFFu}) {
        const CharMsgOffer2 lists[] = {{kind, 4, odd, odd}, {kind, 2, nullptr, odd}, {kind, 0, nullptr, nullptr}};
        for (const CharMsgOffer2& o : lists) Notify(UI_MSG_OFFER_SHOW_2, uintptr_t(&o));
    }
    // Skill lists with ids past the table and missing lists.
    const u32 skills[3] = {0, 3410, 0xFFFFFFFF};
    const ChCliSkillOffer stocks[] = {{kVnKindSkillUnlock, 3, skills, 3, skills}, {kVnKindSkillUnlock, 3, nullptr, 3, nullptr}};
    for (const ChCliSkillOffer& o : stocks) Notify(UI_MSG_SKILL_UNLOCK_OFFER, uintptr_t(&o));
    // Item unlock lists: none, repeats, unknown items and a missing list;
    // then replacements of a listed row by none, by a repeat and by a stranger.
    const u32 unlockable[5] = {0, 200, 200, 0xFFFFFFFF, 999};
    const CharMsgOffer unlocks[] = {{kVnKindItemUnlock, 5, unlockable}, {kVnKindItemUnlock, 5, nullptr}, {kVnKindItemUnlock, 5, unlockable}};
    for (const CharMsgOffer& o : unlocks) Notify(UI_MSG_OFFER_SHOW, uintptr_t(&o));
    const u32 swaps[][3] = {{kVnKindItemUnlock, 999, 200}, {kVnKindItemUnlock, 999, 0xFFFFFFFF}, {kVnKindItemUnlock, 200, 0}};
    for (const auto& w : swaps) Notify(UI_MSG_TRANSACTION_VALUE, uintptr_t(w));
    Run(16);
    ASSERT_NE(Window(), 0u) << "the window stands";
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(Page(i), pages[i]) << "page " << i;
}

}  // namespace
}  // namespace kvtest
