// The feat board as the player sees it: the first page's five ranked
// entries, the first three with their medals, the light band on every
// other row. The art is flat-coloured sheets and the harness has no string
// file, so the picture holds the medals, bands and layout. To make the
// golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='FeatGolden.*'

#include "../DialogArt.h"

#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlView.h"
#include "ui/game/controls/FeatBoard.h"

namespace kvtest {
namespace {

constexpr u32 kMedals = 193161, kBoard = 0, kNpc = 77;

class FeatGolden : public GameUi {
protected:
    FeatGolden() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        if (HasFatalFailure()) return;
        const std::u16string forms = ContentForms("GmView-Dialog");
        ASSERT_NE(forms.find(u"FeatBoard="), std::u16string::npos) << "the content's forms";
        WriteText(kDialogFormsFile, forms);
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
        InvWriteSheet(kMedals, 128, 32, 32, 32);
        EnterWorld(12, 0, 40);
    }
};

TEST_F(FeatGolden, TheFirstPageShowsItsMedalsAndBands) {
    ShowWindow();
    const u32 r[2] = {kNpc, kBoard};
    Notify(UI_MSG_AGENT_KIND_2, uintptr_t(r));
    Run(16);
    for (u32 rank = 0; rank < 5; ++rank)
        ASSERT_TRUE(Recv(405, {Num(kBoard), Num(0), Num(0), Num(rank), Num(100 - rank), Text(u"Party"), Num(0)}));
    ASSERT_TRUE(Recv(406, {Num(kBoard), Num(0)}));
    Run(400);
    const u32 board = Find(u"FeatBoard");
    ASSERT_NE(board, 0u);
    u32 list = 0;
    Do([&] { list = FrameGetChild(CtlViewGetContent(CtlPageGetPage(FrameGetChild(board, kFeatTabs), 0)), kFeatPageList); });
    u32 medals = 0;
    for (const GameUiDrawItem& d : DrawList(list)) medals += d.file == kMedals;
    EXPECT_EQ(medals, 3u) << "ranks 1 to 3";
    Golden("feat-board", 8, 400);
}

}  // namespace
}  // namespace kvtest
