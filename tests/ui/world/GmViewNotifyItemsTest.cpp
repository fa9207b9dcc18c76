// The world view's answers to items and trade: the trade request against a
// running trade, the salvage and upgrade requests, items moved between bags
// and dropped on agents, and the answers of its own prompts and dialogs.

#include "../GameUi.h"

#include "avatars/AvApi.h"
#include "client/FriendApi.h"
#include "client/FriendTable.h"
#include "client/ItCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/DlgMsg.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/UiError.h"
#include "ui/UiFrameQueue.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmChatLog.h"
#include "ui/game/windows/GmGoldSplit.h"
#include "ui/game/windows/GmItemSplit.h"
#include "ui/game/windows/GmTrade.h"
#include "net/LogCapture.h"
#include "ui/world/GmApi.h"
#include "../RecordingFrame.h"
#include "ui/world/GmViewInput.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewNotifyItems.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kAgent = 40, kOther = 41, kOtherPlayer = 6;
constexpr u32 kBag1 = 41, kStorage = 48;
constexpr u32 kStorageIndex = 8;

// A trade window that answers for its partner and keeps what it was told.
u32 s_partner = 0;
std::vector<u32> s_tradeMessages;
u32 TradeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == GM_TRADE_MSG_PARTNER && w) *reinterpret_cast<u32*>(w) = s_partner;
    if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) s_tradeMessages.push_back(info->code);
    return FrameDefProc(info, w, l);
}

// Hears the trade requests as the world view does.
std::vector<uintptr_t> s_requests;
u32 RequestListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_TRADE_REQUEST);
    if (info->code == UI_MSG_TRADE_REQUEST) s_requests.push_back(w);
    return FrameDefProc(info, w, l);
}

// Hears the observer mode's leave request and keeps the messages a frame
// was sent.
u32 s_leaves = 0;
u32 LeaveListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_OBSERVE_LEAVE);
    if (info->code == UI_MSG_OBSERVE_LEAVE) ++s_leaves;
    return FrameDefProc(info, w, l);
}
std::vector<std::pair<u32, uintptr_t>> s_messages;
// Keeps the control messages the mission status gets, with the word its
// record points at.
u32 RecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase)
        s_messages.push_back({info->code, w ? *reinterpret_cast<const u32*>(w) : 0});
    return FrameDefProc(info, w, l);
}

class GmViewNotifyItemsTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_partner = 0;
        s_tradeMessages.clear();
        EnterWorld(12, 1, kAgent);
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
        ASSERT_TRUE(Recv(323, {Num(kAgent), Num(1), Num(1), Num(kBag1), Num(20), Num(0)}));
        ASSERT_TRUE(Recv(323, {Num(kAgent), Num(4), Num(kStorageIndex), Num(kStorage), Num(20), Num(0)}));
        Run(16);
        ForgetSent();
    }
    void TearDown() override {
        // The quit test ends the context: its table is gone, and the lookup
        // is a plain setting that needs none.
        if (live)
            Do([] { GmApiSetOwnerLookupForTest(nullptr); });
        else
            GmApiSetOwnerLookupForTest(nullptr);
        GameUi::TearDown();
    }
    // An item of the item table (an item without a row counts as locked for
    // salvage) with its flags and stack; with a kit modifier, a salvage kit.
    void Item(u32 item, u32 flags, u32 quantity = 1, u32 kitModifier = 0) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(0)}));
        if (kitModifier) {
            ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), Text(u"Kit"), Num(1),
                                   Num((606u << 20) | (kitModifier << 8))}));
        } else {
            ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), Text(u"Sword"), Num(0)}));
        }
    }
    void Place(u32 item, u32 bagId, u32 slot) { ASSERT_TRUE(Recv(322, {Num(kAgent), Num(item), Num(bagId), Num(slot)})); }
    void AddOther() {
        OtherArrives(kOtherPlayer, kOther, u"Bo", 300, 200);
        ASSERT_NE(AvIsAgentValid(kOther), 0);
        Do([] { GmApiSetOwnerLookupForTest([](u32 agent) { return agent == kOther ? kOtherPlayer : 0u; }); });
        ForgetSent();
    }
    u32 Child(u32 id) { return FrameGetChild(View(), id); }
    void Answer(u32 child, u32 code, uintptr_t w = 0) {
        Do([&] { FrameNotifyParent(Child(child), code, w, 0); });
    }
    void Kit(u32 kit) {
        const u32 r[2] = {0, kit};
        Notify(UI_MSG_SALVAGE_KIT, uintptr_t(r));
    }
    std::vector<u32> SentCodes() {
        std::vector<u32> out;
        for (const loopsrv::Msg& m : Sent()) out.push_back(m.code);
        return out;
    }
};

TEST_F(GmViewNotifyItemsTest, ATradeRequestRaisesTheCurrentPartnersTradeAndCancelsAnyOther) {
    AddOther();
    u32 trade = 0;
    Do([&] { trade = FrameCreate(View(), 0, kGmChildTrade, TradeProc, 0, nullptr); });
    s_partner = kOtherPlayer;
    Notify(UI_MSG_TRADE_REQUEST, kOther);
    EXPECT_EQ(Child(kGmChildTrade), trade) << "the running trade stays";
    EXPECT_EQ(s_tradeMessages.back(), GM_TRADE_MSG_VIEW);
    EXPECT_FALSE(WasSent(80));

    s_partner = kOtherPlayer + 1;
    Notify(UI_MSG_TRADE_REQUEST, kOther);
    EXPECT_EQ(Child(kGmChildTrade), 0u) << "another partner's trade ends";
    ExpectSent(80, {kOther});

    // "BtnTrade" asks for a trade with the marked agent, as core action 4 does.
    Do([&] { FrameCreate(View(), 0, 298, RequestListenerProc, 0, nullptr); });
    s_requests.clear();
    Answer(kGmChildBtnTrade, CTL_BTN_NOTIFY_ACTIVATED);
    u32 marked = 0;
    Do([&] { marked = AvGetHoverOrSelected(); });
    EXPECT_EQ(s_requests, std::vector<uintptr_t>{marked});
    // An agent that does not exist asks nothing.
    Notify(UI_MSG_TRADE_REQUEST, 0x1000000);
    EXPECT_FALSE(WasSent(80));
}

TEST_F(GmViewNotifyItemsTest, ATradeStartOpensThePromptOrTheTradeBesideTheInventory) {
    AddOther();
    const GmViewTradeStarted asked{1, kOtherPlayer};
    Notify(UI_MSG_TRADE_STARTED, uintptr_t(&asked));
    u32 type = 0;
    Do([&] {
        if (const FriendEntry* f = FriendFindByName(u"Bo")) type = f->type;
    });
    EXPECT_EQ(type, 4u) << "the partner joins the recent trades";
    const u32 trade = Child(u32(kGmChildWindowFirst) + kGmRowTrade);
    ASSERT_NE(trade, 0u);
    EXPECT_EQ(Child(u32(kGmChildWindowFirst) + kGmRowInventory), 0u) << "the prompt comes alone";
    // A second start while a trade is open changes nothing.
    const GmViewTradeStarted again{0, kOtherPlayer};
    Notify(UI_MSG_TRADE_STARTED, uintptr_t(&again));
    EXPECT_EQ(Child(u32(kGmChildWindowFirst) + kGmRowTrade), trade);
    Do([&] { FrameDestroy(trade); });
    Notify(UI_MSG_TRADE_STARTED, uintptr_t(&again));
    EXPECT_NE(Child(u32(kGmChildWindowFirst) + kGmRowTrade), 0u);
    EXPECT_NE(Child(u32(kGmChildWindowFirst) + kGmRowInventory), 0u);
    EXPECT_FALSE(GmViewChildHiddenFor(kGmChildBtnTrade, kGmHideOwn)) << "no trade button while trading";
}

TEST_F(GmViewNotifyItemsTest, ATradeWithAPlayerTheClientDoesNotKnowOpensNothing) {
    LogCapture log;
    for (u32 prompt : {1u, 0u}) {
        const GmViewTradeStarted stranger{prompt, kOtherPlayer + 50};
        Notify(UI_MSG_TRADE_STARTED, uintptr_t(&stranger));
        EXPECT_EQ(Child(u32(kGmChildWindowFirst) + kGmRowTrade), 0u) << prompt;
        EXPECT_EQ(Child(u32(kGmChildWindowFirst) + kGmRowInventory), 0u) << prompt;
    }
    EXPECT_EQ(log.Count("does not know"), 2u);
}

TEST_F(GmViewNotifyItemsTest, SalvageIsSentConfirmedOrHandedToTheSalvageWindow) {
    constexpr u32 kKit = 30, kPlainKit = 31;
    Item(kKit, 0, 1, 3);
    Item(kPlainKit, 0, 1, 0);  // no modifier: 8
    struct Case {
        u32 kit, flags;
        std::vector<u32> sent;
        u32 confirm;  // the confirmation child, 0 none
        bool window;
    } cases[] = {
        {kKit, 0, {128}, 0, false},
        {kKit, 0x20000, {}, kGmChildSalvageConfirm, false},
        {kPlainKit, 0, {128}, 0, false},
        {kPlainKit, 0x100, {126}, 0, false},            // locked: text 2516 and 126
        {kPlainKit, 0x100 | 0x10000, {}, 0, true},     // locked but allowed: the window
        {kPlainKit, 0x400000, {}, 0, true},
        {kPlainKit, 0x800000, {}, kGmChildSalvageRareConfirm, false},
    };
    u32 item = 50;
    for (const Case& c : cases) {
        Item(++item, c.flags);
        Kit(c.kit);
        ForgetSent();
        const u32 r[5] = {kAgent, item, 1, 2, 3};
        Notify(UI_MSG_SALVAGE_REQUEST, uintptr_t(r));
        EXPECT_EQ(SentCodes(), c.sent) << std::hex << c.flags;
        for (u32 box : {u32(kGmChildSalvageConfirm), u32(kGmChildSalvageRareConfirm)})
            EXPECT_EQ(Child(box) != 0, box == c.confirm) << std::hex << c.flags;
        const u32 window = Child(kGmChildWindowFirst + 40);
        EXPECT_EQ(window != 0, c.window) << std::hex << c.flags;
        Do([&] {
            for (u32 id : {u32(kGmChildSalvageConfirm), u32(kGmChildSalvageRareConfirm), kGmChildWindowFirst + 40u})
                if (const u32 f = FrameGetChild(View(), id)) FrameDestroy(f);
        });
    }
    // The boxes' answers.
    struct Answered {
        u32 flags, box, code, sent;
    } answers[] = {
        {0x20000, kGmChildSalvageConfirm, DLG_MSG_NOTIFY_BUTTON6, 128},
        {0x800000, kGmChildSalvageRareConfirm, DLG_MSG_NOTIFY_BUTTON6, 127},
        {0x800000, kGmChildSalvageRareConfirm, DLG_MSG_NOTIFY_BUTTON4, 126},
    };
    for (const Answered& a : answers) {
        Item(++item, a.flags);
        Kit(a.box == kGmChildSalvageConfirm ? kKit : kPlainKit);
        const u32 r[5] = {kAgent, item, 1, 2, 3};
        Notify(UI_MSG_SALVAGE_REQUEST, uintptr_t(r));
        ForgetSent();
        Answer(a.box, a.code);
        EXPECT_EQ(SentCodes(), std::vector<u32>{a.sent});
    }
    // Both ends of a salvage send the follow-up, each time.
    ForgetSent();
    Notify(UI_MSG_SALVAGE_DONE);
    Notify(UI_MSG_SALVAGE_DONE_2);
    Notify(UI_MSG_SALVAGE_DONE);
    EXPECT_EQ(SentCodes(), (std::vector<u32>{127, 127, 127}));
}

TEST_F(GmViewNotifyItemsTest, TheUpgradePairIsKeptAndConfirmedWithTheServersWord) {
    Item(60, 0);
    Item(61, 0);
    Place(60, kBag1, 0);
    ForgetSent();
    // {-, sound class, target, component}, as the item slots send it: the
    // start asks about the target alone, for its owner.
    const u32 request[4] = {0, 2, 60, 61};
    Notify(UI_MSG_UPGRADE_REQUEST, uintptr_t(request));
    u32 pair[4];
    Do([&] { GmViewUpgradePairGet(pair); });
    EXPECT_EQ(std::vector<u32>(pair, pair + 4), (std::vector<u32>{60, 2, 0, 61}));
    ExpectSent(134, {kAgent, 60});
    const u32 confirm[5] = {kAgent, 99, 0, 0, 0};
    Notify(UI_MSG_UPGRADE_CONFIRM, uintptr_t(confirm));
    Do([&] { GmViewUpgradePairGet(pair); });
    EXPECT_EQ(pair[2], 99u);
    ExpectSent(133, {99, 60});
    Notify(UI_MSG_UPGRADE_OPEN);
    EXPECT_NE(Child(kGmChildWindowFirst + 22), 0u);
    Notify(UI_MSG_UPGRADE_CLOSE);
    EXPECT_EQ(Child(kGmChildWindowFirst + 22), 0u);
    // A target nobody holds, or no item at all, starts nothing.
    for (u32 target : {61u, 62u}) {
        ForgetSent();
        const u32 stray[4] = {0, 1, target, 60};
        Notify(UI_MSG_UPGRADE_REQUEST, uintptr_t(stray));
        EXPECT_TRUE(SentCodes().empty()) << target;
    }
}

TEST_F(GmViewNotifyItemsTest, AMoveGoesAtOnceOrAsksFirst) {
    // The item to move, and in the target slot of bag 1 another one.
    struct Case {
        u32 flags, displacedFlags;
        bool fromStorage;
        u32 bag, split;
        u32 dialog;  // the child that asks; 0 none
        u32 sent;    // what goes at once; 0 nothing
    } cases[] = {
        {0, 0, false, 1, 0, 0, 120},                                 // a plain move
        {0, 0, false, 1, 1, kGmChildMoveSplit, 0},                   // a split asks how many
        {0x1, 0, false, kStorageIndex, 0, kGmChildItemStore, 0},     // into storage with item flags
        {0x1, 0, false, kStorageIndex, 1, kGmChildItemStoreSplit, 0},
        {0x1, 0, false, 1, 1, kGmChildItemStoreSplit, 0},            // a flagged split asks first
        {0x1, 0, false, 1, 0, 0, 120},                               // flags alone, no storage
        {0, 0x1, true, 1, 0, kGmChildItemStore, 0},                  // displacing a flagged item from storage
        {0, 0x1, false, 1, 0, 0, 120},                               // the same between bags
    };
    u32 item = 70, slot = 0;
    for (const Case& c : cases) {
        const u32 moved = ++item, target = slot++, from = slot++;
        Item(moved, c.flags, 5);
        Place(moved, c.fromStorage ? kStorage : kBag1, from);
        Item(++item, c.displacedFlags);
        Place(item, kBag1, target);
        ForgetSent();
        const u32 r[4] = {moved, c.bag, target, c.split};
        Notify(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(r));
        for (u32 id : {kGmChildMoveSplit, u32(kGmChildItemStore), u32(kGmChildItemStoreSplit)})
            EXPECT_EQ(Child(id) != 0, id == c.dialog) << "item " << moved << " child " << id;
        const auto sent = SentCodes();
        EXPECT_EQ(sent.empty() ? 0u : sent.front(), c.sent) << "item " << moved;
        Do([&] {
            for (u32 id : {kGmChildMoveSplit, u32(kGmChildItemStore), u32(kGmChildItemStoreSplit)})
                if (const u32 f = FrameGetChild(View(), id)) FrameDestroy(f);
        });
    }
    // A flagged item into storage: the dialog's yes moves it where it said.
    Item(90, 0x1, 5);
    Place(90, kBag1, 19);
    const u32 r[4] = {90, kStorageIndex, 2, 0};
    Notify(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(r));
    ASSERT_NE(Child(kGmChildItemStore), 0u);
    u32 place[2] = {};
    Do([&] { FrameSendMessage(Child(kGmChildItemStore), GM_ITEM_DIALOG_MSG_GET_PLACE, uintptr_t(place), 0); });
    EXPECT_EQ(std::vector<u32>(place, place + 2), (std::vector<u32>{kStorageIndex, 2}));
}

TEST_F(GmViewNotifyItemsTest, ThePromptsAndDialogsAnswersAreCarriedOut) {
    Item(80, 0, 5);
    Place(80, kBag1, 0);
    ASSERT_TRUE(Recv(324, {Num(kAgent), Num(300)}));
    ForgetSent();
    // 104: the gold prompt drops its amount.
    const GmGoldSplitAnswer gold{250};
    Do([&] { FrameCreate(View(), 0, kGmChildGoldSplit, RecordingFrameProc, 0, nullptr); });
    Answer(kGmChildGoldSplit, GM_GOLD_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&gold));
    ExpectSent(54, {250});
    // 105: the stack prompt drops its quantity.
    const GmItemSplitAnswer part{80, 2};
    Do([&] { FrameCreate(View(), 0, kGmChildItemSplit, RecordingFrameProc, 0, nullptr); });
    Answer(kGmChildItemSplit, GM_ITEM_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&part));
    ExpectSent(51, {80, 2});
    // 106: the move's prompt moves the quantity to the place it keeps.
    const u32 move[4] = {80, 1, 4, 1};
    Notify(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(move));
    ASSERT_NE(Child(kGmChildMoveSplit), 0u);
    const GmItemSplitAnswer three{80, 3};
    ForgetSent();
    Answer(kGmChildMoveSplit, GM_ITEM_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&three));
    ExpectSent(123, {80, 3});
    // An item that is gone meanwhile is not asked for.
    const GmItemSplitAnswer gone{999, 1};
    Answer(kGmChildItemSplit, GM_ITEM_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&gone));
    EXPECT_FALSE(WasSent(51));
}

TEST_F(GmViewNotifyItemsTest, PartyPlayersMetAreRecordedAndTheSearchWindowFollowsItsFlag) {
    AddOther();
    const PartyPlayerEntry own{5, 0, 0}, other{kOtherPlayer, 0, 0};
    const PyCliPlayerNote ownNote{9, &own}, otherNote{9, &other};
    Notify(UI_MSG_PARTY_PLAYER_JOINED, uintptr_t(&ownNote));
    Notify(UI_MSG_PARTY_PLAYER_JOINED, uintptr_t(&otherNote));
    Do([&] {
        EXPECT_EQ(FriendFindByName(u"Aria"), nullptr) << "not the own player";
        const FriendEntry* f = FriendFindByName(u"Bo");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, 3u);
    });
    Notify(UI_MSG_PARTY_SEARCH_TOGGLE);
    EXPECT_NE(Child(kGmChildWindowFirst + 29), 0u);
    const u32 off[1] = {0}, on[1] = {1};
    Notify(UI_MSG_PARTY_ACTIVE, uintptr_t(off));
    EXPECT_NE(Child(kGmChildWindowFirst + 29), 0u);
    Notify(UI_MSG_PARTY_ACTIVE, uintptr_t(on));
    EXPECT_EQ(Child(kGmChildWindowFirst + 29), 0u);
}

TEST_F(GmViewNotifyItemsTest, TemplateWindowsOpenByKindAndCloseOnlyWhenOpen) {
    auto open = [&](u32 kind) { return Child(kGmChildWindowFirst + kGmRowTemplateFirst + kind) != 0; };
    auto query = [&](u32 kind) {
        const u32 ask[2] = {kind, 0};
        u32 out = 0;
        Notify(UI_MSG_TEMPLATE_QUERY, uintptr_t(ask), uintptr_t(&out));
        return out;
    };
    const u32 save[2] = {1, kAgent}, load[2] = {1, kAgent}, manage[1] = {2}, odd[2] = {2, kAgent};
    Notify(UI_MSG_TEMPLATE_SAVE_OPEN, uintptr_t(save));
    EXPECT_TRUE(open(5));
    EXPECT_EQ(query(5), 1u);
    Notify(UI_MSG_TEMPLATE_LOAD_OPEN, uintptr_t(load));
    EXPECT_FALSE(open(2)) << "no loading in an explorable instance";
    Notify(UI_MSG_TEMPLATE_SAVE_OPEN, uintptr_t(odd));
    EXPECT_FALSE(open(6)) << "a kind word of 2";
    Notify(UI_MSG_TEMPLATE_MANAGE_OPEN, uintptr_t(manage));
    const u32 manager = Child(kGmChildWindowFirst + kGmRowTemplateFirst + 4);
    ASSERT_NE(manager, 0u);
    Notify(UI_MSG_TEMPLATE_MANAGE_OPEN, uintptr_t(manage));
    EXPECT_EQ(Child(kGmChildWindowFirst + kGmRowTemplateFirst + 4), manager) << "open already: kept";
    // A template code reopens the window of its kind word.
    const GmChatTemplateOpen code{0, 0, u"code", u"name"};
    Notify(UI_MSG_TEMPLATE_OPEN, uintptr_t(&code));
    EXPECT_TRUE(open(1));
    const u32 close[1] = {1}, closed[1] = {3};
    Notify(UI_MSG_TEMPLATE_CLOSE, uintptr_t(close));
    EXPECT_FALSE(open(1));
    EXPECT_EQ(query(1), 0u);
    Notify(UI_MSG_TEMPLATE_CLOSE, uintptr_t(closed));  // not open: nothing
    EXPECT_TRUE(open(5));
}

// The answers of the view's own heads-up children and boxes.
TEST_F(GmViewNotifyItemsTest, TheViewsChildrenAnswersOpenCloseAndAsk) {
    // The level progress asks for the skills window.
    Answer(kGmChildLevelProgress, GM_LEVEL_PROGRESS_NOTIFY_OPEN);
    EXPECT_NE(Child(kGmChildWindowFirst + kGmRowDeckBuilder), 0u);

    // The observer box: yes asks to leave, no does not.
    Do([&] { FrameCreate(View(), 0, 298, LeaveListenerProc, 0, nullptr); });
    s_leaves = 0;
    Do([&] { GmViewObserveLeaveConfirm(View()); });
    Answer(kGmChildObserveLeave, DLG_MSG_NOTIFY_BUTTON4);
    EXPECT_EQ(s_leaves, 0u);
    Answer(kGmChildObserveLeave, DLG_MSG_NOTIFY_BUTTON6);
    EXPECT_EQ(s_leaves, 1u);

    // The world map's own close closes it; a closing map is left alone.
    Do([&] { GmViewWorldMapToggle(View()); });
    ASSERT_NE(Child(kGmChildWorldMap), 0u);
    Answer(kGmChildWorldMap, GM_WORLD_MAP_NOTIFY_CLOSE);
    EXPECT_EQ(FrameGetUserValue(Child(kGmChildWorldMap)), u32(kGmMapClosing));
    Answer(kGmChildWorldMap, GM_WORLD_MAP_NOTIFY_CLOSE);
    EXPECT_EQ(FrameGetUserValue(Child(kGmChildWorldMap)), u32(kGmMapClosing));

    // The party battle's error box: only while the battle selection runs it
    // opens the battle window and tells the mission status.
    s_messages.clear();
    Do([&] {
        const u32 line = UiPlacementContainerGetChild(Child(kGmChildMissionStatus), 0);
        ASSERT_NE(line, 0u);
        FramePushHandler(line, RecorderProc, 0);
        UiErrorFrameCreate(View(), kGmChildPartyError, TextGet(1), 0, 0);
    });
    ASSERT_NE(Child(kGmChildPartyError), 0u);
    Answer(kGmChildPartyError, kUiErrorNotifyClosed);
    EXPECT_TRUE(s_messages.empty());
    EXPECT_EQ(Child(kGmChildWindowFirst + 27), 0u);
    Do([] {
        PyCliSetLeader(1);
        PyCliBattleSelectionOn();
    });
    Answer(kGmChildPartyError, kUiErrorNotifyClosed);
    EXPECT_NE(Child(kGmChildWindowFirst + 27), 0u) << "the party battle window";
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0], (std::pair<u32, uintptr_t>{GM_MISSION_STATUS_MSG_BATTLE_MODE, 1}));
}

TEST_F(GmViewNotifyItemsTest, TheNoticesQuitAnswerEndsTheProgram) {
    ASSERT_NE(Child(kGmChildNotifyText), 0u);
    EXPECT_FALSE(QuitPosted());
    Answer(kGmChildNotifyText, GM_NOTIFY_TEXT_NOTIFY_QUIT);
    // The quit frees the device: the harness takes its picture sink back first.
    ReleaseFrames();
    EXPECT_TRUE(QuitPosted());
}

// In observer mode a party window per team: the further ones beside the
// asking window, the own one hidden rather than closed.
class GmViewObservedPartiesTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        Do([] { PrSetFlag(36, 1); });
        EnterWorld(12, 1, 40, 1);
        ASSERT_NE(View(), 0u);
        for (u32 team : {0u, 1u, 2u})
            ASSERT_TRUE(Recv(431, {Num(team), Num(100 + team), Num(0), Num(0), Num(0), Text(u"Team")}));
        Run(16);
        Do([&] { party = FrameCreate(View(), 32, kGmChildParty, RecorderProc, 0, u"Party"); });
        ASSERT_NE(party, 0u);
    }
    void TearDown() override {
        Do([] { PrSetFlag(36, 0); });
        GameUi::TearDown();
    }
    std::vector<u32> Observed() {
        std::vector<u32> out;
        Do([&] {
            for (u32 c = FrameGetRelative(View(), FR_REL_FIRST_SIBLING, 0); c;
                 c = FrameGetRelative(View(), FR_REL_NEXT_SIBLING, c))
                if (FrameGetChildId(c) == kGmChildObservedParty) out.push_back(c);
        });
        return out;
    }
    u32 party = 0;
};

TEST_F(GmViewObservedPartiesTest, FurtherWindowsUpToTheTeamsAndClosingThemClearsTheFlag) {
    const GmViewPartyEntry entry{{0, 20, 40, 36}, 1};
    Do([&] { FrameNotifyParent(party, GM_PARTY_NOTIFY_MORE_PARTIES, uintptr_t(&entry), 0); });
    ASSERT_EQ(Observed().size(), 1u);
    const u32 second = Observed()[0];
    Do([&] {
        FrPointF at{}, beside{};
        FrSizeF size{};
        FrameGetGeometry(party, &at, &size, nullptr, nullptr);
        FrameGetGeometry(second, &beside, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(beside.x, at.x + size.w) << "beside the asking window";
        // The further window asks in turn: three teams, the own window counted.
        FrameNotifyParent(second, GM_PARTY_NOTIFY_MORE_PARTIES, uintptr_t(&entry), 0);
        FrameNotifyParent(second, GM_PARTY_NOTIFY_MORE_PARTIES, uintptr_t(&entry), 0);
    });
    EXPECT_EQ(Observed().size(), 2u);
    // A further window asking for the mission choice is refused.
    Do([&] { FrameNotifyParent(second, GM_PARTY_NOTIFY_SELECT_MISSION, 0, 0); });
    EXPECT_EQ(FrameGetChild(View(), kGmChildWindowFirst + kGmRowSelectMission), 0u);

    // The own window is hidden, not closed; the flag stays while others show.
    u32 refuse = 0;
    Do([&] { FrameNotifyParent(party, GM_PARTY_NOTIFY_CLOSE_QUERY, uintptr_t(&refuse), 0); });
    EXPECT_EQ(refuse, 1u);
    EXPECT_EQ(FrameGetChild(View(), kGmChildParty), party);
    Do([&] {
        EXPECT_FALSE(FrameIsVisible(party));
        EXPECT_EQ(PrGetFlag(36), 1u);
    });
    // The further windows close one by one; the last clears the flag.
    for (u32 left : {1u, 0u}) {
        const u32 closing = Observed().back();
        Do([&] {
            FrameNotifyParent(closing, GM_PARTY_NOTIFY_CLOSE_QUERY, 0, 0);
            FrameDestroy(closing);
        });
        EXPECT_EQ(Observed().size(), left);
        Do([&] { EXPECT_EQ(PrGetFlag(36), left ? 1u : 0u) << left; });
    }
}

// The party key in observer mode hides and shows the own window and the
// further ones together, keeps the choice, and brings a missing window back.
TEST_F(GmViewObservedPartiesTest, ThePartyKeyFlipsEveryPartyWindowAndKeepsTheChoice) {
    const GmViewPartyEntry entry{{0, 20, 40, 36}, 1};
    Do([&] { FrameNotifyParent(party, GM_PARTY_NOTIFY_MORE_PARTIES, uintptr_t(&entry), 0); });
    ASSERT_EQ(Observed().size(), 1u);
    const u32 second = Observed()[0];
    // The party key's action as the toolkit hands it to the view.
    const auto press = [&] {
        const FrKeyMsg k{191, 0, 0};
        Do([&] {
            GmViewOnKeyDown(View(), &k);
            GmViewOnKeyUp(View(), &k);
        });
        Run(32);
    };
    for (const u32 shown : {0u, 1u}) {
        press();
        ASSERT_EQ(FrameGetChild(View(), kGmChildParty), party) << "hidden, never closed";
        Do([&] {
            EXPECT_EQ(FrameIsVisible(party) != 0, shown != 0) << shown;
            EXPECT_EQ(FrameIsVisible(second) != 0, shown != 0) << shown;
            EXPECT_EQ(PrGetFlag(36), shown);
        });
    }
    // Hidden, then gone: the key that shows the windows again opens it.
    press();
    Do([&] { FrameDestroy(party); });
    ASSERT_EQ(FrameGetChild(View(), kGmChildParty), 0u);
    press();
    const u32 reopened = FrameGetChild(View(), kGmChildParty);
    ASSERT_NE(reopened, 0u);
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(reopened));
        EXPECT_EQ(PrGetFlag(36), 1u);
    });
}

}  // namespace
}  // namespace kvtest
