// The agent name label on the running client: the texts of an agent, a
// player and nobody, the freeze while absent, and the profession texts.

#include "../../GameUi.h"

#include <string>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "client/ItCliApi.h"
#include "engine/agent/AgAgent.h"
#include "client/ChCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlTextMl.h"
#include "text/TextApi.h"
#include "ui/game/controls/GmAgentNameLabel.h"

namespace kvtest {
namespace {

// Drives one agent name label with messages and client notifications and compares its two text
// children with coded strings built directly from the client and text calls. The fixture enters
// the world as agent kOwn and keeps a single label per test. Send changes what the label shows,
// Text reads back what it holds, and Coded produces the expected value in the same form. Since
// coded words are compared, the tests need no decoded strings.
constexpr u32 kOwn = 40;

// Copies a zero-terminated coded string; a null pointer gives an empty string.
std::u16string Words(const u16* coded) {
    std::u16string s;
    while (coded && *coded) s.push_back(char16_t(*coded++));
    return s;
}

class GmAgentNameLabelTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(0, 0, kOwn);
        Do([&] { label = FrameCreate(root, 0, 301, GmAgentNameLabelProc, 0, nullptr); });
    }
    void TearDown() override {
        Do([&] { FrameDestroy(label); });
        GameUi::TearDown();
    }
    void Send(u32 code, uintptr_t w) {
        Do([&] { FrameSendMessage(label, code, w, 0); });
    }
    // Reads the source text of a child, not its drawn form, and stops at the first zero or at the
    // end of the array, whichever comes first.
    std::u16string Text(u32 child) {
        std::u16string s;
        Do([&] {
            TArray<char16_t> t(64);
            CtlTextMlGetSourceText(FrameGetChild(label, child), &t);
            for (u32 i = 0; i < t.Count() && t[i]; ++i) s.push_back(t[i]);
        });
        return s;
    }
    std::u16string Coded(const std::function<const u16*()>& make) {
        std::u16string s;
        // The words are copied inside the same Do that makes them, so no test holds on to a
        // pointer into the text system.
        Do([&] { s = Words(make()); });
        return s;
    }
    u32 label = 0;
};

TEST_F(GmAgentNameLabelTest, NobodyGivesTwoEmptyTexts) {
    // A real agent is shown first, so the empty texts below prove that the old ones were replaced
    // and not merely that nothing was ever set.
    Send(GM_NAME_LABEL_SET_AGENT, kOwn);
    Send(GM_NAME_LABEL_SET_AGENT, 0);
    const std::u16string empty = Coded([] { return TextGet(1); });
    EXPECT_EQ(Text(kGmNameLabelName), empty);
    EXPECT_EQ(Text(kGmNameLabelProfession), empty);
    Notify(UI_MSG_AGENT_VIEW_ADDED, 0);
    EXPECT_EQ(Text(kGmNameLabelName), empty) << "stays empty";
}

TEST_F(GmAgentNameLabelTest, AgentAndPlayerNames) {
    Send(GM_NAME_LABEL_SET_AGENT, kOwn);
    EXPECT_EQ(Text(kGmNameLabelName), Coded([] { return ChCliGetAgentName(kOwn); }));
    Send(GM_NAME_LABEL_SET_PLAYER, kPlayer);
    EXPECT_EQ(Text(kGmNameLabelName), Coded([] { return ChCliGetPlayerName(kPlayer); }));
    // The level is the slot byte the agent's view took from its character record.
    u8 slot = 255;
    // slot starts at 255, so the check below fails if the view has no slot to give.
    Do([&] { slot = AvGetCharSlot(kOwn); });
    EXPECT_NE(slot, 255);
    EXPECT_NE(Text(kGmNameLabelProfession), Coded([] { return TextGet(1); }));
    // The label was last set by player, yet the expected text is built from the agent: kPlayer has
    // to lead to kOwn's professions and level.
    EXPECT_EQ(Text(kGmNameLabelProfession), Coded([] { return GmAgentProfessionText(kOwn, 1); }));
}

// An item on the ground is named by its item.
TEST_F(GmAgentNameLabelTest, AnItemOnTheGroundShowsItsItemsName) {
    constexpr u32 kItem = 91, kItemAgent = 80;
    // The item is made first and named by the second message under the same id; the ground agent
    // below refers to it by that id.
    ASSERT_TRUE(Recv(355, {loopsrv::Num(kItem), loopsrv::Num(77), loopsrv::Num(2), loopsrv::Num(0), loopsrv::Num(0),
                           loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0)}));
    ASSERT_TRUE(Recv(357, {loopsrv::Num(kItem), loopsrv::Num(0), loopsrv::Num(1), loopsrv::Text(u"Lantern"),
                           loopsrv::Num(0)}));
    Do([] {
        AgCreateArgs args = {};
        args.agent = kItemAgent;
        args.kind = 1;
        args.position = {kSpawn[0] + 30, kSpawn[1], 0, 0};
        args.facing[0] = 1;
        args.speedFactor = 1;
        args.goal = kAgNone;
        args.segmentEnd = kAgNone;
        const float radii[3] = {0, 0, 0};
        const u32 tags[3] = {0, 0, 0};
        AgAgentCreate(1, args, radii, tags);
        // The agent must exist before its view; the view is what ties agent 80 to item 91.
        AvCreateItemView(kItemAgent, kItem);
    });
    Send(GM_NAME_LABEL_SET_AGENT, kItemAgent);
    const std::u16string name = Coded([] { return ItCliGetItemName(kItem, 255, 0); });
    // Without this, two empty strings would pass the comparison that follows.
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(Text(kGmNameLabelName), name);
    Do([] { AvRemoveItemView(kItemAgent); });
}

TEST_F(GmAgentNameLabelTest, AbsentKeepsItsTextsUntilPresentAgain) {
    Send(GM_NAME_LABEL_SET_AGENT, kOwn);
    const std::u16string before = Text(kGmNameLabelName);
    Send(GM_NAME_LABEL_SET_PRESENT, 0);
    // The client's name really changes while the label is absent, so an unchanged text shows that
    // the notification was held off.
    Do([] { ChCliAgentSetName(kOwn, u"Bree"); });
    const u32 payload[2] = {kOwn, 0};
    Notify(UI_MSG_AGENT_NAME_CHANGED, uintptr_t(payload));
    EXPECT_EQ(Text(kGmNameLabelName), before);
    // Makes sure that the frozen text is the old name and not an empty one.
    EXPECT_NE(before.find(u"Aria"), std::u16string::npos);
    Send(GM_NAME_LABEL_SET_PRESENT, 1);
    // No new notification is sent: becoming present must by itself make the label read the current
    // name.
    EXPECT_NE(Text(kGmNameLabelName).find(u"Bree"), std::u16string::npos);
    // Another agent's change, or a payload without one, is not this label's.
    Do([] { ChCliAgentSetName(kOwn, u"Cade"); });
    // The first word of the payload is the agent, here 41 instead of 40. The client already holds
    // the new name, so any refresh by mistake would bring it into the label.
    const u32 other[2] = {kOwn + 1, 0};
    Notify(UI_MSG_AGENT_NAME_CHANGED, uintptr_t(other));
    Notify(UI_MSG_AGENT_NAME_CHANGED, 0);
    Notify(UI_MSG_AGENT_PROFESSIONS_CHANGED, 0);
    EXPECT_EQ(Text(kGmNameLabelName).find(u"Cade"), std::u16string::npos);
}

TEST_F(GmAgentNameLabelTest, ProfessionTexts) {
    struct Case {
        u32 p, s;
        s32 level;
    };
    // Covers no profession, primary only and both, each with and without a level; -1 stands for no
    // level.
    for (const Case& c : {Case{0, 0, -1}, Case{0, 0, 20}, Case{3, 0, -1}, Case{3, 0, 7}, Case{3, 5, -1},
                          Case{3, 5, 12}}) {
        const GmProfessionTriple t{c.p, c.s, c.level};
        Send(GM_NAME_LABEL_SET_PROFESSION, uintptr_t(&t));
        const std::u16string want = Coded([&]() -> const u16* {
            const u16* p = TextGet(ConstCharGetProfessionText2(c.p));
            const u16* s = TextGet(ConstCharGetProfessionText2(c.s));
            // With neither profession, level 20 gives text 705 with the number 20 in slot 1, and
            // level -1 gives the same empty text that nobody gets.
            if (!c.p && !c.s) return c.level < 0 ? TextGet(1) : TextFormat(705, {TextNum(1, u32(c.level))});
            if (!c.s)
                return c.level < 0 ? TextFormat(825, {TextCoded(10, p)})
                                   : TextFormat(825, {TextCoded(10, p), TextNum(1, u32(c.level))});
            // An unknown level is left out of the arguments, not passed as a number: {3, 5, 12}
            // fills slots 10, 11 and 1, while {3, 5, -1} fills only 10 and 11.
            return c.level < 0 ? TextFormat(826, {TextCoded(10, p), TextCoded(11, s)})
                               : TextFormat(826, {TextCoded(10, p), TextCoded(11, s), TextNum(1, u32(c.level))});
        });
        EXPECT_EQ(Text(kGmNameLabelProfession), want) << c.p << " " << c.s << " " << c.level;
    }
}

}  // namespace
}  // namespace kvtest
