// The player trade window on the running client: the invitation, every
// request with the server's yes and no, the queue of removals that reopens
// a submitted offer first, the confirmation for customised items, the
// partner's changes, and the chat lines of the end.

#include "../../GameUiContent.h"

#include "../controls/IconKit.h"

#include "avatars/CpsTex.h"

#include "client/CommCli.h"
#include "client/TrdCliApi.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "text/TextApi.h"
#include "ui/controls/UiMake.h"
#include "ui/game/windows/GmTrade.h"
#include "ui/game/controls/GmGold.h"
#include "ui/hud/GmTradeCart.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kOwn = 40, kBag1 = 41, kPartner = 7;

std::vector<std::vector<u16>> g_chat;

std::vector<u16> Words(const u16* coded) {
    std::vector<u16> out;
    for (const u16* p = coded; p && *p; ++p) out.push_back(*p);
    return out;
}

u32 ChatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(w);
        if (line && line->kind == kCommKindNotice) g_chat.push_back(Words(line->text));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class GmTradeTest : public GameUiContent {
protected:
    void SetUp() override {
        GameUiContent::SetUp();
        g_chat.clear();
        EnterWorld(12, 0, kOwn);
        ASSERT_TRUE(Recv(89, {Num(kPartner), Text(u"Bren")}));
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        ASSERT_TRUE(Recv(323, {Num(kOwn), Num(1), Num(1), Num(kBag1), Num(20), Num(0)}));
        Item(10, 1, kBag1, 0);
        Item(11, 1, kBag1, 1);
        Do([] {
            const u32 chat = FrameCreate(FrameGetChild(UiRootGet(), kUiRootGame), 0, 300, ChatProc, 0, nullptr);
            FrameRegisterNotify(chat, UI_MSG_CHAT_LINE);
        });
    }
    void TearDown() override {
        g_chat.clear();
        GameUiContent::TearDown();
    }
    void Item(u32 item, u32 quantity, u32 bag, u32 slot, u32 flags = 0) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(flags), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), Text(u"Thing"), Num(0)}));
        if (bag) {
            ASSERT_TRUE(Recv(322, {Num(kOwn), Num(item), Num(bag), Num(slot)}));
        }
    }
    // The trade opens, by the partner (0) or at the player's request (5), and
    // the world view opens its window with the notification's record.
    void Open(bool incoming, u32 partner = kPartner) {
        ASSERT_TRUE(Recv(incoming ? 0 : 5, {Num(partner)}));
        const GmTradeCreate record{incoming ? 1u : 0u, partner};
        Do([&] { window = GmViewWindowShow(View(), kGmRowTrade, 1, uintptr_t(&record)); });
        ASSERT_NE(window, 0u);
        ForgetSent();
    }
    GmTradeView State() {
        GmTradeView v{};
        Do([&] { EXPECT_TRUE(GmTradeGetView(window, &v)); });
        return v;
    }
    u32 Child(u32 id) { return FrameGetChild(window, id); }
    // A button's click, as the button tells its window.
    void Click(u32 id) {
        Do([&] { FrameNotifyParent(Child(id), 6, 0, 0); });
    }
    void Answer(u32 result) { ASSERT_TRUE(Recv(1, {Num(result)})); }
    // Drops an inventory item on the player's cart.
    void Offer(u32 item) {
        u32 answer = 0;
        const FrDragMsg d{1, 1, 5, item, uintptr_t(&answer), 0, 0};
        Do([&] {
            const u32 slot = FrameGetChild(FrameGetChild(Child(kGmTradeCartPlayer), kGmTradeCartSlots), 6);
            FrMsgSend(FrFrameFromId(slot), FrMsgDrop, uintptr_t(&d), 0);
        });
    }
    // A double click on a slot of the player's cart takes its item out.
    void TakeOut(u32 key) {
        const FrMouseMsg twice{0, 1, 5, 5, 1, 1, 0};
        Do([&] {
            const u32 slot = FrameGetChild(FrameGetChild(Child(kGmTradeCartPlayer), kGmTradeCartSlots), key);
            FrMsgSend(FrFrameFromId(slot), FrMsgMouseDown, uintptr_t(&twice), 0);
        });
    }
    GmTradeCartView Cart(u32 id) {
        GmTradeCartView v{};
        Do([&] { EXPECT_TRUE(GmTradeCartGetView(Child(id), &v)); });
        return v;
    }
    bool Enabled(u32 id) { return FrameIsEnabled(Child(id)) != 0; }
    bool Shown(u32 id) { return FrameIsVisible(Child(id)) != 0; }
    bool StartsWith(const std::vector<u16>& line, u32 text) {
        std::vector<u16> id;
        Enter();
        id = Words(TextGet(text));
        return line.size() >= id.size() && std::equal(id.begin(), id.end(), line.begin());
    }
    // Brings a trade the player opened to the accepted step.
    void ToAccepted() {
        Open(false);
        Click(kGmTradeBtnModify);
        Answer(0);
        ASSERT_TRUE(Recv(3, {Num(500)}));
        Click(kGmTradeBtnAccept);
        Answer(0);
        ASSERT_EQ(State().state, kGmTradeStateAccepted);
        ForgetSent();
    }

    u32 window = 0;
};

TEST_F(GmTradeTest, EachRequestWaitsForTheServerAndMovesOnlyOnItsYes) {
    Open(false);
    EXPECT_EQ(State().state, kGmTradeStateEditing);
    enum Act { kModify, kAccept, kOffer, kTakeOut, kClose };
    struct Step {
        Act act;
        u32 sent, result, state;
    };
    const Step steps[] = {
        {kModify, 3, 1, kGmTradeStateEditing},  {kModify, 3, 0, kGmTradeStateSubmitted},  // submit
        {kModify, 6, 1, kGmTradeStateSubmitted}, {kModify, 6, 0, kGmTradeStateEditing},   // retract
        {kModify, 3, 0, kGmTradeStateSubmitted},
        {kAccept, 7, 1, kGmTradeStateSubmitted}, {kAccept, 7, 0, kGmTradeStateAccepted},  // accept
        {kModify, 4, 1, kGmTradeStateAccepted},  {kModify, 4, 0, kGmTradeStateEditing},   // modify
        {kOffer, 2, 1, kGmTradeStateEditing},    {kOffer, 2, 0, kGmTradeStateEditing},    // an item
        {kTakeOut, 5, 0, kGmTradeStateEditing},                                           // its removal
        {kClose, 1, 1, kGmTradeStateEditing},
    };
    ASSERT_TRUE(Recv(3, {Num(500)})) << "the partner's offer, so that accepting is possible";
    for (const Step& s : steps) {
        const u32 before = Cart(kGmTradeCartPlayer).count;
        switch (s.act) {
            case kModify: Click(kGmTradeBtnModify); break;
            case kAccept: Click(kGmTradeBtnAccept); break;
            case kOffer: Offer(10); break;
            case kTakeOut: TakeOut(0); break;
            case kClose: Do([&] { EXPECT_EQ(FrameClose(window), 0u) << "the close waits for the server"; }); break;
        }
        ExpectSent(s.sent);
        const u32 request = State().transaction;
        EXPECT_NE(request, 0u) << s.sent;
        for (u32 id : {kGmTradeBtnModify, kGmTradeBtnCancel, kGmTradeBtnAccept, kGmTradeGoldEditPlayer})
            EXPECT_FALSE(Enabled(id)) << s.sent << ": child " << id << " waits with the request";
        EXPECT_EQ(Cart(kGmTradeCartPlayer).readOnly, 1u);
        Answer(s.result);
        const GmTradeView v = State();
        EXPECT_EQ(v.state, s.state) << s.sent << " answered " << s.result;
        EXPECT_EQ(v.transaction, 0u);
        EXPECT_TRUE(Enabled(kGmTradeBtnModify) && Enabled(kGmTradeBtnCancel)) << s.sent;
        EXPECT_EQ(Enabled(kGmTradeGoldEditPlayer), s.state == kGmTradeStateEditing) << s.sent;
        // Accepting is for a submitted offer against the partner's, once.
        EXPECT_EQ(Enabled(kGmTradeBtnAccept), s.state == kGmTradeStateSubmitted) << s.sent << " in state " << s.state;
        EXPECT_EQ(v.modifyText, s.state == kGmTradeStateEditing ? 1107u : 1102u) << s.sent;
        if (s.act == kOffer) EXPECT_EQ(Cart(kGmTradeCartPlayer).count, s.result == 0 ? before + 1 : before) << "kept or dropped";
        if (s.act == kTakeOut) EXPECT_EQ(v.queued, 0u);
    }
    // The close's yes ends the window with its chat line.
    Do([&] { FrameClose(window); });
    ExpectSent(1);
    Answer(0);
    EXPECT_EQ(FrameGetChild(View(), kGmChildWindowFirst + kGmRowTrade), 0u);
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(StartsWith(g_chat[0], 1113));
}

TEST_F(GmTradeTest, TheInvitationOpensTheTradeAndTheInventory) {
    Open(true);
    EXPECT_EQ(State().state, kGmTradeStatePrompt);
    EXPECT_NE(Child(kGmTradeTxtPrompt), 0u);
    EXPECT_EQ(Child(kGmTradeBtnModify), 0u);
    u32 shown = 7;
    Do([&] { FrameSendMessage(window, GM_TRADE_MSG_IS_BUSY, uintptr_t(&shown), 0); });
    EXPECT_EQ(shown, 0u);
    Click(kGmTradeBtnView);
    EXPECT_EQ(State().state, kGmTradeStateEditing);
    EXPECT_EQ(Child(kGmTradeTxtPrompt), 0u);
    EXPECT_NE(Child(kGmTradeCartPlayer), 0u);
    EXPECT_NE(FrameGetChild(View(), kGmChildInventory), 0u) << "the world view opened the inventory";
    u32 partner = 0;
    Do([&] { shown = FrameSendMessage(window, GM_TRADE_MSG_IS_BUSY, 0, 0); });
    Do([&] { FrameSendMessage(window, GM_TRADE_MSG_PARTNER, uintptr_t(&partner), 0); });
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(partner, kPartner);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmTradeTest, ACustomisedItemIsConfirmedBeforeTheAcceptance) {
    Item(60, 1, 0, 0);
    ASSERT_TRUE(Recv(318, {Num(60), Text(u"Mine")}));
    Open(false);
    Click(kGmTradeBtnModify);
    Answer(0);
    ASSERT_TRUE(Recv(4, {Num(60), Num(1)}));
    ASSERT_TRUE(Recv(3, {Num(0)}));
    ForgetSent();
    graphics.decodes.clear();
    Click(kGmTradeBtnAccept);
    const u32 box = Child(kGmTradeConfirm);
    ASSERT_NE(box, 0u) << "the confirmation";
    EXPECT_TRUE(Sent().empty()) << "nothing before the answer";
    Run(16);
    bool asked = false;
    for (const std::u16string& d : graphics.decodes)
        asked = asked || StartsWith(std::vector<u16>(d.begin(), d.end()), 1110);
    EXPECT_TRUE(asked) << "text 1110 names the item";
    Do([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BUTTON6, 0, 0); });
    ExpectSent(7);
    EXPECT_EQ(State().transaction, u32(kGmTradeTxAccept));
}

TEST_F(GmTradeTest, TakingOutOfAnAcceptedOfferReopensItFirst) {
    Open(false);
    Offer(10);
    Answer(0);
    Click(kGmTradeBtnModify);
    Answer(0);
    ASSERT_TRUE(Recv(3, {Num(500)}));
    Click(kGmTradeBtnAccept);
    Answer(0);
    ASSERT_EQ(State().state, kGmTradeStateAccepted);
    ForgetSent();
    // The item leaves the inventory while the cart is read-only.
    Do([] { const u32 r[4] = {kOwn, 10, 1, 0}; FrameBroadcast(UI_MSG_ITEM_REMOVED, uintptr_t(r), 0); });
    ExpectSent(4);
    Answer(0);
    EXPECT_EQ(State().state, kGmTradeStateEditing);
    ExpectSent(5, {10, 1});
    EXPECT_FALSE(Enabled(kGmTradeBtnModify)) << "still waiting for the removal";
    Answer(0);
    EXPECT_EQ(State().queued, 0u);
    EXPECT_EQ(State().transaction, 0u);
    EXPECT_TRUE(Enabled(kGmTradeBtnModify));
}

TEST_F(GmTradeTest, APartnerChangeAfterAcceptingWarnsOnItsNextOffer) {
    ToAccepted();
    ASSERT_TRUE(Recv(7, {}));
    GmTradeView v = State();
    EXPECT_EQ(v.state, kGmTradeStateSubmitted);
    EXPECT_TRUE(Shown(kGmTradeTxtPartnerModifying));
    EXPECT_FALSE(Shown(kGmTradeTxtWarnModified));
    EXPECT_FALSE(Enabled(kGmTradeBtnAccept));
    ASSERT_TRUE(Recv(3, {Num(800)}));
    EXPECT_TRUE(Shown(kGmTradeTxtWarnModified));
    EXPECT_TRUE(Shown(kGmTradeCartPartner));
    EXPECT_TRUE(Enabled(kGmTradeBtnAccept));
}

TEST_F(GmTradeTest, TheEndReportsWhatEachSideGave) {
    struct Case {
        bool playerGives;
        std::vector<u32> lines;
    };
    const Case cases[] = {{false, {1100}}, {true, {1100, 1101}}};
    for (const Case& c : cases) {
        g_chat.clear();
        Open(false);
        if (c.playerGives) {
            Offer(10);
            Answer(0);
        }
        ASSERT_TRUE(Recv(3, {Num(1500)}));
        ASSERT_TRUE(Recv(9, {}));
        EXPECT_EQ(FrameGetChild(View(), kGmChildWindowFirst + kGmRowTrade), 0u);
        ASSERT_EQ(g_chat.size(), c.lines.size()) << c.playerGives;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(StartsWith(g_chat[i], c.lines[i])) << i;
    }
}

TEST_F(GmTradeTest, StraySignalsChangeNothing) {
    Open(false);
    // No request waits: a server yes, and the modify button once locked.
    Notify(UI_MSG_TRADE_REQUEST_DONE);
    Notify(UI_MSG_TRADE_VALUE, 0);
    GmTradeView v = State();
    EXPECT_EQ(v.state, kGmTradeStateEditing);
    EXPECT_EQ(v.transaction, 0u);
    Answer(3);
    EXPECT_EQ(State().state, kGmTradeStateLocked);
    EXPECT_EQ(Cart(kGmTradeCartPlayer).flags & GM_TRADECART_LOCKED, u32(GM_TRADECART_LOCKED));
    Click(kGmTradeBtnModify);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(State().state, kGmTradeStateLocked);
}

TEST_F(GmTradeTest, TheCloseIsRefusedAndStartsNothingWhileARequestWaits) {
    Open(false);
    Click(kGmTradeBtnModify);
    ExpectSent(3);
    u32 closed = 1;
    Do([&] { closed = FrameClose(window); });
    EXPECT_EQ(closed, 0u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(State().transaction, u32(kGmTradeTxSubmit));
}

TEST_F(GmTradeTest, AnUnknownPartnerReadsAsUnknown) {
    Open(false, 99);
    EXPECT_EQ(State().partner, 99u);
    EXPECT_NE(Child(kGmTradeBtnModify), 0u);
}

TEST_F(GmTradeTest, DecliningTheInvitationWaitsForTheServer) {
    Open(true);
    Click(kGmTradeBtnDecline);
    ExpectSent(1);
    EXPECT_FALSE(Enabled(kGmTradeBtnView));
    EXPECT_FALSE(Enabled(kGmTradeBtnDecline));
    Answer(1);
    EXPECT_TRUE(Enabled(kGmTradeBtnView)) << "the refusal gives the buttons back";
    EXPECT_EQ(State().state, kGmTradeStatePrompt);
    const u32 before = GmViewLastTradeMs();
    Click(kGmTradeBtnDecline);
    ExpectSent(1);
    Answer(0);
    EXPECT_EQ(FrameGetChild(View(), kGmChildWindowFirst + kGmRowTrade), 0u);
    EXPECT_EQ(GmViewLastTradeMs(), before) << "a declined invitation is no trade";
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(StartsWith(g_chat[0], 1113));
}

// The window as the player sees it on the submitted step with both offers,
// drawn with the test content set: the partner's gold and two items (a sword
// with a name of its own and a stone) above the player's gold entry and cart
// with a bag, each item in its picture, every label in its text. To make the
// golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmTradeGoldenTest.TheSubmittedStepShowsBothOffers'
constexpr u32 kSwordModel = 14682, kStoneModel = 14683, kBagModel = 14680;

// What a fault plants: a label showing another text, or the partner's first
// item with another model's picture.
struct TradeFault {
    const char* what;
    u32 label = 0, text = 0;
    u32 swordModel = kSwordModel;
};

class GmTradeGoldenTest : public GmTradeTest {
protected:
    GmTradeGoldenTest() { UseContentSet(); }
    void Submitted(const TradeFault& fault) {
        ASSERT_TRUE(Recv(324, {Num(kOwn), Num(3000)}));
        ModelItem(10, kBagModel, kBag1, 0);
        ModelItem(20, fault.swordModel, 0, 0);
        ASSERT_TRUE(Recv(318, {Num(20), Text(u"Edgewarden")}));
        ModelItem(21, kStoneModel, 0, 0);
        Open(false);
        Offer(10);
        Answer(0);
        Do([&] { FrameSendMessage(Child(kGmTradeGoldEditPlayer), GM_GOLD_EDIT_MSG_SET_VALUE, 1250, 0); });
        ForgetSent();
        Click(kGmTradeBtnModify);
        ExpectSent(3, {1250});
        Answer(0);
        ASSERT_TRUE(Recv(4, {Num(20), Num(1)}));
        ASSERT_TRUE(Recv(4, {Num(21), Num(1)}));
        ASSERT_TRUE(Recv(3, {Num(12500)}));
        ASSERT_EQ(State().state, kGmTradeStateSubmitted);
        ASSERT_EQ(Cart(kGmTradeCartPartner).count, 2u);
        ASSERT_EQ(Cart(kGmTradeCartPlayer).count, 1u);
        if (fault.label) Do([&] { UiSetText(Child(fault.label), fault.text); });
        // Until each item's picture is made and every label has its text.
        const auto ready = [&] {
            return PicturesUnpacked({fault.swordModel, kStoneModel, kBagModel}) && DrawnTexts(window).size() >= 10;
        };
        ASSERT_TRUE(RunUntil(ready)) << "every item's picture and the labels' texts";
        Settle();
    }
    void ModelItem(u32 item, u32 model, u32 bag, u32 slot) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(model), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(1), Text(u"Thing"), Num(0)}));
        if (bag) {
            ASSERT_TRUE(Recv(322, {Num(kOwn), Num(item), Num(bag), Num(slot)}));
        }
    }
};

TEST_F(GmTradeGoldenTest, TheSubmittedStepShowsBothOffers) {
    Submitted({"none"});
    // Every file is read before the picture is taken, so a few strays are
    // enough; a wrong label changes a few hundred pixels.
    Golden("trade-window", 8, 40);
}

// The golden sees what it is for: a label with another text, an item with
// another picture, each changes the picture beyond the strays allowed.
const TradeFault kTradeFaults[] = {
    {"the player's offer labelled with the partner's text", kGmTradeTxtPlayerOffer, 1104},
    {"the sword drawn as a bag", 0, 0, kBagModel},
};

class GmTradeGoldenFault : public GmTradeGoldenTest, public ::testing::WithParamInterface<u32> {};

TEST_P(GmTradeGoldenFault, DiffersFromTheGolden) {
    const TradeFault& f = kTradeFaults[GetParam()];
    SCOPED_TRACE(f.what);
    Submitted(f);
    ExpectDiffersFromGolden("trade-window", 8, 40);
}

INSTANTIATE_TEST_SUITE_P(Planted, GmTradeGoldenFault, ::testing::Range(0u, u32(std::size(kTradeFaults))));

}  // namespace
}  // namespace kvtest
