// The costs a crafter's row and a trader's quote show, with their texts, on
// the software device: material counts in the amount colour when held and
// red when short, skill points red past the balance, and gold amounts red
// past the carried gold (none is carried here), as the quote shows its price.

#include <gtest/gtest.h>

#include <string>

#include "client/ChCliValues.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "host/gpu/GpuGolden.h"
#include "text/TextApi.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/controls/GmGold.h"

namespace kvtest {
namespace {

class VnCostsPicture : public UiTextScene {
protected:
    VnCostsPicture() {
        strings[1] = u"";
        strings[4] = u"%num1%";
    }
    void TearDown() override {
        u32 none[kPointKinds] = {};
        ChCliSetPointBalances(none);
        UiTextScene::TearDown();
    }
};

TEST_F(VnCostsPicture, ShortCostsShowInRed) {
    u32 balances[kPointKinds] = {};
    balances[kVnCraftPointsCounter] = 2;
    ChCliSetPointBalances(balances);
    const u32 dialog = Dialog(40, 40, 420, 160);
    // Materials: 4 of 14 held, 40 of 14 held.
    const VnCraftElement held{5, 4, 14}, short_{5, 40, 14};
    const u32 a = Child(dialog, VnCraftMaterialProc, 0x701, 10, 10, 80, 24, 0, 0);
    const u32 b = Child(dialog, VnCraftMaterialProc, 0x701, 110, 10, 80, 24, 0, 1);
    FrameSendMessage(a, VN_CRAFT_MSG_SET, uintptr_t(&held), 0);
    FrameSendMessage(b, VN_CRAFT_MSG_SET, uintptr_t(&short_), 0);
    // Skill points: 2 of the balance of 2, then 3.
    const u32 p = Child(dialog, VnCraftSkillPointProc, 0x301, 10, 50, 80, 24, 0, 2);
    const u32 q = Child(dialog, VnCraftSkillPointProc, 0x301, 110, 50, 80, 24, 0, 3);
    FrameSendMessage(p, VN_CRAFT_MSG_SET, 2, 0);
    FrameSendMessage(q, VN_CRAFT_MSG_SET, 3, 0);
    // Gold: a plain cost, and a quote of 160 against no carried gold.
    const u32 plain = Child(dialog, GmGoldProc, 0, 10, 100, 120, 24, 0, 4);
    const u32 quote = Child(dialog, GmGoldProc, GM_GOLD_RED_CARRIED, 210, 100, 120, 24, 0, 5);
    FrameSendMessage(plain, GM_GOLD_MSG_SET_AMOUNT, 300, 0);
    FrameSendMessage(quote, GM_GOLD_MSG_SET_AMOUNT, 160, 0);
    for (u32 f : {a, b, p, q}) FrameShow(f, 1);
    Frames(40);
    // The dialog stands at (40, 40): the held count left, the short one right.
    const auto count = [&](bool (*pred)(u32), s32 x0, s32 x1) {
        u32 n = 0;
        for (s32 y = 40; y < 90; ++y)
            for (s32 x = x0; x < x1; ++x) n += pred(At(x, y)) ? 1 : 0;
        return n;
    };
    const auto red = [](u32 c) { return (c >> 16 & 255) > 180 && (c >> 8 & 255) < 110 && (c & 255) < 110; };
    const auto amber = [](u32 c) { return (c >> 16 & 255) > 180 && (c >> 8 & 255) > 170 && (c & 255) > 110 && (c & 255) < 220; };
    EXPECT_GT(count(amber, 40, 140), 0u) << "a held material count in the amount colour";
    EXPECT_EQ(count(red, 40, 140), 0u);
    EXPECT_GT(count(red, 140, 240), 0u) << "a short one in red";
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/vendor-costs.png", "vendor-costs", frames.pixels, frames.width,
                               frames.height, 24, 40);
}

}  // namespace
}  // namespace kvtest
