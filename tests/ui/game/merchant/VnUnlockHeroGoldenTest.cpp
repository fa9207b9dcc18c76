// The hero unlock page as the player sees it in the merchant's window, drawn
// with the test content set: the help, the balance, an unlocked hero marked
// in grey, the chosen one affordable with its price, and in the detail pane
// its figure, name, profession and description, the price line and the
// buttons. Planted faults (the chosen hero in another figure, its name
// with another text) must change the picture. To make the golden again
// after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='VnUnlockHeroPicture.*'

#include "VnFixture.h"

#include <vector>

#include "client/CharMsg.h"
#include "client/ChCliValues.h"
#include "const/ConstHero.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/game/merchant/VnUnlockHero.h"

namespace kvtest {
namespace {

// The heroes' figures: block figures of the content set.
constexpr u32 kFigure = 14646, kOtherFigure = 14643;

struct HeroFault {
    const char* what;
    u32 figure = kFigure;
    u32 name = 0;  // the detail pane's name shows this text
};

class VnUnlockHeroPicture : public VnFixture {
protected:
    static constexpr u32 kUnlocked = 1, kChosen = 3;
    VnUnlockHeroPicture() { UseContentSet(); }
    void TearDown() override {
        u32 none[kPointKinds] = {};
        Do([&] { ChCliSetPointBalances(none); });
        VnFixture::TearDown();
    }
    // The merchant's hero unlock page with two heroes, the second chosen;
    // every text and the figure waited for.
    u32 Pictured(const HeroFault& fault) {
        u32 balances[kPointKinds] = {};
        balances[kVnHeroCounter] = ConstHeroGet(kChosen)->price + 500;
        Do([&] { ChCliSetPointBalances(balances); });
        Record(kVnKindHeroUnlock, 1);
        Run(16);
        const u32 page = Page(0);
        if (!page) return 0;
        // Hero records as the character client hands them over, one unlocked.
        std::vector<u32> words(2 * kCharMsgEntryWords);
        const u32 heroes[][4] = {{kUnlocked, 1, kVnHeroUnlocked, kOtherFigure}, {kChosen, 5, 0, fault.figure}};
        for (u32 i = 0; i < 2; ++i) {
            u32* r = words.data() + i * kCharMsgEntryWords;
            r[kVnHeroWordId] = heroes[i][0];
            r[kVnHeroWordProfession] = heroes[i][1];
            r[kVnHeroWordFlags] = heroes[i][2];
            r[kVnHeroWordLookB] = heroes[i][3];
        }
        const CharMsgEntries e{0, 2, words.data()};
        Notify(UI_MSG_SERVER_ENTRIES, uintptr_t(&e));
        u32 info = 0, doll = 0;
        Do([&] {
            const u32 list = FrameGetChild(page, kVnHeroList);
            CtlFrameListGroupSet(CtlViewGetContent(FrameGetChild(list, kVnHeroListView)), kChosen);
            info = FrameGetChild(list, kVnHeroListInfo);
            doll = FrameGetChild(info, kVnHeroInfoDoll);
        });
        Run(64);
        EXPECT_TRUE(FrameIsVisible(info)) << "the detail pane fits";
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, kVnHeroBtnUnlock)));
        if (fault.name) Do([&] { CtlTextSetText(FrameGetChild(info, kVnHeroInfoName), TextChars(TextGet(fault.name))); });
        const auto ready = [&] {
            bool figure = false;
            Do([&] {
                const GmDollState* s = GmDollGetState(doll);
                figure = s && s->composite && s->modelReadySeen;
            });
            return figure && DrawnTexts(Window()).size() >= 8;
        };
        EXPECT_TRUE(RunUntil(ready)) << "the figure and the page's texts";
        Settle();
        return page;
    }
};

TEST_F(VnUnlockHeroPicture, TheListMarksEachHeroAndTheChosenOneIsDescribed) {
    ASSERT_NE(Pictured({"none"}), 0u);
    // Every file is read before the picture is taken: a few strays where
    // the world behind moves along the horizon.
    Golden("hero-unlock", 8, 40);
}

// The golden sees what it is for: another figure, another name, each changes
// the picture beyond the strays allowed.
const HeroFault kHeroFaults[] = {
    {"the chosen hero in the other hero's figure", kOtherFigure},
    {"the chosen hero named \"Log In\"", kFigure, 173},
};

class VnUnlockHeroPictureFault : public VnUnlockHeroPicture, public ::testing::WithParamInterface<u32> {};

TEST_P(VnUnlockHeroPictureFault, DiffersFromTheGolden) {
    const HeroFault& f = kHeroFaults[GetParam()];
    SCOPED_TRACE(f.what);
    ASSERT_NE(Pictured(f), 0u);
    ExpectDiffersFromGolden("hero-unlock", 8, 40);
}

INSTANTIATE_TEST_SUITE_P(Planted, VnUnlockHeroPictureFault, ::testing::Range(0u, u32(std::size(kHeroFaults))));

}  // namespace
}  // namespace kvtest
