// What the player sees of the guild window on its roster page, laid out by
// the content's placement: the navigation with its tabs and the travel
// button, the categories by rank, online and offline rows with their menu
// buttons, and the invite fields. The art is flat-coloured sheets and the
// harness has no string file, so the picture holds shapes and layout (the
// display road pictures the same page with its texts). To make the golden
// again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GuildPicture.*'

#include <string>

#include "../DialogArt.h"
#include "GuildFixture.h"
#include "frames/FrForm.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildWindow.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kRowGuild = 14;

class GuildPicture : public GuildUi {
protected:
    // The window makes the request queue itself.
    GuildPicture() : GuildUi(false) { layOut = true; }
    void SetUp() override {
        GuildUi::SetUp();
        if (HasFatalFailure()) return;
        // Where the registry's dialogs stand, the guild's layouts and the
        // group header's, as the content gives them.
        const std::u16string forms =
            ContentForms("GmView-Dialog") + ContentForms("Guild") + ContentForms("UiCtlGroupHeader");
        ASSERT_NE(forms.find(u"Guild="), std::u16string::npos) << "the content's forms";
        ASSERT_NE(forms.find(u"[GuildRoster]"), std::u16string::npos) << "the content's forms";
        WriteText(kDialogFormsFile, forms);
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
        // The member menu's button and the group headers' open mark.
        InvWriteSheet(kGuildMemberMenuFile, 64, 32, 32, 16);
        InvWriteSheet(14282, 64, 64, 32, 32);
    }
    void Member(const char16_t* name, u32 rank, u32 online, u32 seen) {
        ASSERT_TRUE(Recv(299, {Text(name), Text(name), Text(u""), Text(u""), Num(0), Num(seen), Num(0), Num(online),
                               Num(rank)}));
    }
};

TEST_F(GuildPicture, TheRosterPageWithItsCategoriesAndRows) {
    OwnRecord(50);
    Join(5);
    Member(u"Bryn", 4, 1, 0);
    Member(u"Cale", 3, 1, 0);
    Member(u"Dara", 3, 0, 30);
    Member(u"Fen", 3, 0, 0);
    Member(u"Eli", 2, 0, 90);
    ASSERT_TRUE(Recv(288, {}));
    ShowWindow();
    Do([&] { GmViewWindowToggle(View(), kRowGuild); });
    const u32 window = FrameGetChild(View(), kGmChildWindowFirst + kRowGuild);
    ASSERT_NE(window, 0u);
    u32 content = 0;
    Do([&] { content = FrameGetChild(window, kGuildWindowContent); });
    ASSERT_NE(content, 0u);
    Run(400);
    Golden("guild-roster", 8, 400);
}

}  // namespace
}  // namespace kvtest
