// The hero unlock page as the player sees it, with the content's own English
// texts on the software device: the help, the balance, an unlocked hero
// marked in grey, the chosen one affordable with its price, and its name,
// profession and description in the detail pane, the price line and the
// buttons. The figure is hidden, so the picture does
// not follow the composite's art. To make the golden again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='VnUnlockHeroPicture.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/CharMsg.h"
#include "client/ChCliValues.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "const/ConstChar.h"
#include "const/ConstHero.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "host/gpu/GpuGolden.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnUnlockHero.h"

#include "../../UiContent.h"

namespace kvtest {
namespace {

class VnUnlockHeroPicture : public UiTextScene {
protected:
    static constexpr u32 kUnlocked = 1, kChosen = 3;
    VnUnlockHeroPicture() {
        std::vector<u32> ids = {1, 3, 4, 967, 1070, 1076, 35046, 54516, 54517, 54559, 56262};
        for (u32 hero : {kUnlocked, kChosen}) {
            ids.push_back(ConstHeroGet(hero)->name);
            ids.push_back(ConstHeroGet(hero)->description);
        }
        for (u32 p = 0; p < kConstProfessionCount; ++p) ids.push_back(ConstCharGetProfessionName(p));
        strings = ContentStrings(ids);
    }
    void SetUp() override {
        UiTextScene::SetUp();
        // Type of the size the game's windows are made for: the scene's own
        // is so large that the list would leave the detail pane no room.
        FrFontResetTable();
        FrFontSetStep(0);
        const u32 size[2] = {12, 28};
        FrFontDefine(0, 0, 0, 0, size, 0, nullptr, nullptr);
        FrFontClearCache();
    }
    void TearDown() override {
        u32 none[kPointKinds] = {};
        ChCliSetPointBalances(none);
        UiTextScene::TearDown();
    }
};

TEST_F(VnUnlockHeroPicture, TheListMarksEachHeroAndTheChosenOneIsDescribed) {
    ASSERT_FALSE(strings[ConstHeroGet(kChosen)->name].empty()) << "the content names the heroes";
    // The pointer where an earlier test left it would light the name under
    // it; it rests outside the page.
    MovePixel(790, 5);
    u32 balances[kPointKinds] = {};
    balances[kVnHeroCounter] = ConstHeroGet(kChosen)->price + 500;
    ChCliSetPointBalances(balances);
    ChCliTransaction t{};
    t.kind = kVnKindHeroUnlock;
    t.isNew = 1;
    const u32 dialog = Dialog(40, 20, 440, 560);
    const u32 page = Child(dialog, VnUnlockHeroProc, 0, 10, 10, 420, 540, uintptr_t(&t));
    // Hero records as the character client hands them over, one unlocked.
    std::vector<u32> words(2 * kCharMsgEntryWords);
    const u32 heroes[][3] = {{kUnlocked, 1, kVnHeroUnlocked}, {kChosen, 5, 0}};
    for (u32 i = 0; i < 2; ++i) {
        u32* r = words.data() + i * kCharMsgEntryWords;
        r[kVnHeroWordId] = heroes[i][0];
        r[kVnHeroWordProfession] = heroes[i][1];
        r[kVnHeroWordFlags] = heroes[i][2];
    }
    const CharMsgEntries e{0, 2, words.data()};
    FrameBroadcast(UI_MSG_SERVER_ENTRIES, uintptr_t(&e), 0);
    const u32 list = FrameGetChild(page, kVnHeroList);
    const u32 entries = CtlViewGetContent(FrameGetChild(list, kVnHeroListView));
    CtlFrameListGroupSet(entries, kChosen);
    Frames(10);
    const u32 info = FrameGetChild(list, kVnHeroListInfo);
    ASSERT_TRUE(FrameIsVisible(info)) << "the detail pane fits";
    FrameShow(FrameGetChild(info, kVnHeroInfoDoll), 0);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, kVnHeroBtnUnlock)));
    Frames(40);
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/hero-unlock.png", "hero-unlock", frames.pixels, frames.width,
                               frames.height, 24, 40);
}

}  // namespace
}  // namespace kvtest
