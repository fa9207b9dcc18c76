// Hostile payloads for every code the PvP item, observer, credits and feat
// windows register: nothing ends the program and every window lives on.

#include "ObFixture.h"

#include "../../hud/HudHostile.h"
#include "client/CliUiMsg.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/FeatBoard.h"
#include "ui/game/observer/ObserveHud.h"
#include "ui/game/pvpitem/PvpItemCreate.h"

namespace kvtest {
namespace {

// Opens the observer window and four more frames in one world view, then sends thirteen UI
// messages whose payloads hold odd ids, or nulls where a record carries pointers. Frames run after
// each code, so work put off to a later tick happens before the next code arrives. The test passes
// when the process survives and the five frame ids are still live at the end.
class ObHostileTest : public ObFixture {};

TEST_F(ObHostileTest, EveryRegisteredCodeTakesHostilePayloads) {
    EnterWorld(kMap, kMsCliInstanceTeams, kAgent, 0);
    ASSERT_TRUE(Recv(90, {Num(kPlayer), Num(kAgent), Num(0x00300001), Num(0), Num(0x800), Num(0), Text(u"Aria")}));
    ASSERT_TRUE(Recv(431, {Num(0), Num(100), Num(0), Num(1), Num(0), Text(u"Team")}));
    Open();
    List({{5, 12, 10, 9, 0, {{3, true, u"Red"}, {4, false, u"Blue"}}}, {7, 12, 30, 0, 2, {}}});
    std::vector<u32> frames = {window};
    Do([&] {
        frames.push_back(GmViewWindowShow(View(), kGmRowPvpItemCreate, 1, 0));
        const u32 board[2] = {0, 0};
        const u32 f = GmViewWindowShow(View(), 12, 1, 0);
        FrameSendMessage(f, UI_MSG_AGENT_KIND_2, uintptr_t(board), 0);
        frames.push_back(f);
        const u32 hud = FrameCreate(View(), 0, 0x7100, ObservedPartiesHudProc, 0, nullptr);
        frames.push_back(hud);
        frames.push_back(FrameCreate(View(), 0, 0x7101, ObserveAutoProc, 0, nullptr));
    });
    // The strip's own tests send this message before they look up the strip, so it goes out here
    // before any ranking is fed.
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    Run(16);
    // Records that carry pointers get only null and zeros.
    struct Code {
        u32 code;
        HudPayload kind;
    };
    const Code codes[] = {
        {UI_MSG_ATTRIBUTE_CHANGED, kHudPointers}, {UI_MSG_ACCT_PVP_CHANGED, kHudPointers}, {UI_MSG_ITEM_EQUIPPED, kHudRecord},
        {UI_MSG_ITEM_REMOVED, kHudRecord},      {UI_MSG_ITEM_UNEQUIPPED, kHudRecord},  {UI_MSG_INVENTORY_BLOCK, kHudRecord},
        {UI_MSG_ACCT_PVP_COMMITTED, kHudRecord}, {UI_MSG_OBSERVE_DONE, kHudRecord},    {UI_MSG_OBSERVER_RANK, kHudRecord},
        {UI_MSG_OBSERVE_LIST, kHudRecord},      {UI_MSG_PARTY_SERVER_FLAG_SET, kHudRecord},
        {UI_MSG_AGENT_KIND_2, kHudRecord},      {UI_MSG_FEATURED_READY, kHudRecord},
    };
    for (const Code& c : codes) {
        // The agent and game 5 exist here, so those two values can match real records. The others
        // are zero and large numbers, with 0xFFFFFF and 0x1000000 on either side of the 24-bit
        // limit.
        HudHostileFeed(c.code, c.kind, {0u, kAgent, 5u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
    }
    // A frame that was never created has id 0 and fails here too.
    for (u32 f : frames) {
        bool live = false;
        Do([&] { live = f && FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
}

}  // namespace
}  // namespace kvtest
