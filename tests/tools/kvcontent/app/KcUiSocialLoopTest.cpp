// Players together against the loopback server: the chat, trades, the guild,
// the party and the party search with its match scores.
#include "KcUiKit.h"

#include "client/ChCliScore.h"
#include "ui/game/score/ScoreSummary.h"
#include "client/MsnScore.h"
#include "client/PyCliSearch.h"
#include "engine/controls/CtlEdit.h"
#include "ui/game/party/PtBattleGuide.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/party/PtSearch.h"
#include "ui/game/party/PtSearchPartyList.h"
#include "ui/game/score/ScoreBox.h"
#include "ui/game/score/ScoreChart.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/UiFrameQueue.h"

namespace kcui {
namespace {

// Chat against the loopback server: typed lines on every tab and a whisper
// reach the game role as 106 with their prefixes; lines the role sends show
// in the log, and a template link there opens the template.
std::vector<std::u16string> s_templates;
u32 TemplateRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_TEMPLATE_OPEN && w) {
        s_templates.push_back(reinterpret_cast<const GmChatTemplateOpen*>(w)->code);
        s_templates.push_back(reinterpret_cast<const GmChatTemplateOpen*>(w)->name);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class KcUiChatLoopTest : public KcUiWorldActTest {
protected:
    u32 Chat() { return FrameFindChildByNameHash(view, StrHashIW(u"Chat")); }
    u32 Edit() { return FrameGetChild(Chat(), kGmChatChildMessage); }
    void Key(u32 edit, u32 key, u32 modifiers = 0) {
        const FrKeyMsg k{key, 0, modifiers};
        FrameNotifyParent(edit, 13, reinterpret_cast<uintptr_t>(&k), 0);
    }
    void Type(const std::u16string& text) {
        CtlEditSetText(Edit(), text.c_str());
        FrameNotifyParent(Edit(), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    // The shown text of the log's newest line.
    std::u16string Newest() {
        const u32 list = GmChatLogGetList(FrameGetChild(Chat(), kGmChatChildLog));
        u32 f = 0, k = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_LAST, 0, &f, &k);
        if (!f) return {};
        TArray<char16_t> t(128);
        CtlTextMlGetText(FrameGetChild(f, 0), &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    static std::u16string Words(const u16* coded) {
        std::u16string s;
        for (const u16* p = coded; p && *p; ++p) s += char16_t(*p);
        return s;
    }
    // The first piece of a link in the markup of the log's newest line.
    u32 LinkPiece(u32 value) {
        const u32 list = GmChatLogGetList(FrameGetChild(Chat(), kGmChatChildLog));
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_LAST, 0, &item, &key);
        const u32 markup = item ? FrameGetChild(item, 0) : 0;
        for (u32 c = markup ? FrameGetRelative(markup, FR_REL_FIRST_SIBLING, 0) : 0; c;
             c = FrameGetRelative(markup, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == CTL_TEXT_ML_CHILD_LINK_PIECE && FrameGetUserValue(c) == value) return c;
        return 0;
    }
    std::u16string EditText(u32 id) {
        char16_t b[64] = {};
        CtlEditGetText(FrameGetChild(Chat(), id), 64, b);
        return b;
    }
};

TEST_F(KcUiChatLoopTest, TypedLinesReachTheServerAndServerLinesShowWithLinks) {
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_NE(Chat(), 0u);
    size_t at = Mark();
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN, 0, 0);
    const std::pair<u32, const char16_t*> tabs[] = {{49, u"all"}, {53, u"alliance"}, {50, u"guild"},
                                                     {51, u"team"}, {52, u"trade"}};
    for (const auto& [key, text] : tabs) {
        Type(u"");
        Key(Edit(), key, 4);
        Type(text);
        Key(Edit(), 20);
        FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN, 0, 0);
    }
    FrameSendMessage(Chat(), GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Bob"), 0);
    Type(u"psst");
    Key(Edit(), 20);
    ASSERT_TRUE(WaitFor([&] { return Got(conn, 106, at).size() >= 6; })) << Transcript();
    std::vector<std::u16string> lines;
    for (const loopsrv::Msg& m : Got(conn, 106, at)) lines.push_back(m.fields[0].text);
    const std::vector<std::u16string> want = {u"!all", u"%alliance", u"@guild", u"#team", u"$trade", u"\"Bob,psst"};
    EXPECT_EQ(lines, want);

    // A named line with a template group, then a player's line.
    const u32 recorder = FrameCreate(0, 0, 0x7777, TemplateRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_TEMPLATE_OPEN);
    AcctSkillTemplate t{};
    t.primary = 1;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    const std::u16string body = u"try [Fire build;" + std::u16string(code) + u"]";
    loopsrv::ServerSend(server, conn, loopsrv::Msg{94, {loopsrv::Text(Words(TextFormat(8, {TextStr(7, body.c_str())})))}});
    loopsrv::ServerSend(server, conn, loopsrv::Msg{97, {loopsrv::Num(0), loopsrv::Text(u"Dee"), loopsrv::Text(u"")}});
    ASSERT_TRUE(WaitFor([&] { return Newest().find(u"<a=2") != std::u16string::npos; })) << Transcript();
    const std::u16string shown = Newest();
    EXPECT_NE(shown.find(u"Dee"), std::u16string::npos);
    EXPECT_NE(shown.find(u"Fire build"), std::u16string::npos);
    // With its filters open the chat shows its history and takes the mouse:
    // the player clicks the link, then the sender's name.
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_FILTERS, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkPiece(2) && LinkPiece(1) && FrameIsDisplayed(LinkPiece(2)); }))
        << "the line is laid out with its links";
    Click(LinkPiece(2));
    ASSERT_TRUE(WaitFor([&] { return s_templates.size() >= 2; })) << "the link opens the template";
    ASSERT_EQ(s_templates.size(), 2u);
    EXPECT_EQ(s_templates[0], code);
    EXPECT_EQ(s_templates[1], u"Fire build");
    // The code window the link opened closes again, and the chat is in reach.
    for (u32 row = kGmRowTemplateFirst; row < kGmRowTemplateFirst + 7; ++row) GmViewWindowShow(view, row, 0, 0);
    Steps(2);
    Click(LinkPiece(1));
    ASSERT_TRUE(WaitFor([&] { return EditText(kGmChatChildName) == u"Dee"; })) << "the sender's name starts a whisper";
    at = Mark();
    Type(u"hello");
    Key(Edit(), 20);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 106, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 106, at)[0].fields[0].text, u"\"Dee,hello");
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// Trades between the player and a second player against the loopback
// server's trade partner: the partner's invitation or the player's own ask,
// both offers, the acceptance over a customised item, the lock and the
// completion, and the partner's refusal and change of mind. The server plays
// the partner; the test plays the player through the window layer.
struct TradeRecord {
    std::vector<std::vector<u16>> chat;  // notice lines
    std::vector<std::u16string> sounds;
};
TradeRecord& Traded() {
    static TradeRecord r;
    return r;
}

// The notice lines of the chat.
u32 TradeRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(w);
        if (line && line->kind == kCommKindNotice) {
            std::vector<u16> words;
            for (const u16* p = line->text; p && *p; ++p) words.push_back(*p);
            Traded().chat.push_back(words);
        }
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// How many recorded notice lines begin with a text.
size_t NoticeLines(u32 text) {
    const u16* head = TextGet(text);
    std::vector<u16> id;
    for (const u16* p = head; p && *p; ++p) id.push_back(*p);
    return size_t(std::count_if(Traded().chat.begin(), Traded().chat.end(), [&](const std::vector<u16>& line) {
        return line.size() >= id.size() && std::equal(id.begin(), id.end(), line.begin());
    }));
}

class KcUiTradeLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kPartner = 7, kPartnerAgent = 60, kBag = 41, kItem = 10;
    KcUiTradeLoopTest() {
        partner.enabled = true;
        partner.player = kPartner;
        partner.agent = kPartnerAgent;
        partner.name = u"Bren";
        // Two items, the first with a text of its own, and 12,500 gold.
        partner.goods = {{20, 77, 1, u"Thing", u"Mine"}, {21, 77, 1, u"Thing", u""}};
        partner.gold = 12500;
    }
    // A trade leaves a second player beside the entry and the server's trade
    // state behind: the world is not handed on.
    void TearDown() override {
        ISndMain::SetPlayTrace(nullptr);
        GmApiSetOwnerLookupForTest(nullptr);
        Traded() = {};
        TearDownWorld();
    }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Into the world beside the partner, with an item in the player's bag
    // and 3,000 gold; the chat and the sounds recorded.
    u32 Start() {
        using loopsrv::Num;
        Traded() = {};
        loopsrv::ServerSetTradePartnerScenario(server, partner);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        Send(conn, {328, {Num(world.agent), Num(0)}});
        Send(conn, {323, {Num(world.agent), Num(1), Num(1), Num(kBag), Num(20), Num(0)}});
        Send(conn, {355, {Num(kItem), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
        Send(conn, {357, {Num(kItem), Num(0), Num(1), loopsrv::Text(u"Thing"), Num(0)}});
        Send(conn, {322, {Num(world.agent), Num(kItem), Num(kBag), Num(0)}});
        Send(conn, {324, {Num(world.agent), Num(3000)}});
        EXPECT_TRUE(WaitFor([&] {
            return AvIsAgentValid(kPartnerAgent) != 0 && ItCliItemExists(21) && ItCliItemExists(kItem);
        })) << Transcript();
        const u32 recorder = FrameCreate(0, 0, 0x7778, TradeRecorderProc, 0, nullptr);
        FrameRegisterNotify(recorder, UI_MSG_CHAT_LINE);
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { Traded().sounds.push_back(name); });
        return conn;
    }
    u32 Trade() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowTrade); }
    u32 Child(u32 id) { return FrameGetChild(Trade(), id); }
    GmTradeView State() {
        GmTradeView v{};
        if (const u32 t = Trade()) GmTradeGetView(t, &v);
        return v;
    }
    GmTradeCartView Cart(u32 id) {
        GmTradeCartView c{};
        GmTradeCartGetView(Child(id), &c);
        return c;
    }
    // Clicks a button of the window once it shows and takes clicks.
    void PressButton(u32 id) {
        ASSERT_TRUE(WaitFor([&] { return Child(id) && FrameIsDisplayed(Child(id)) && FrameIsEnabled(Child(id)); }))
            << "button " << id << " in state " << State().state;
        Click(Child(id));
    }
    // The partner answers the invitation's prompt: "BtnView" opens the trade.
    void AnswerTheInvitation(u32 conn) {
        const size_t at = Mark();
        Send(conn, {0, {loopsrv::Num(kPartner)}});
        ASSERT_TRUE(WaitFor([&] { return Trade() != 0 && !Got(conn, 0, at).empty(); })) << Transcript();
        EXPECT_EQ(State().state, u32(kGmTradeStatePrompt));
        EXPECT_EQ(State().partner, kPartner);
        PressButton(kGmTradeBtnView);
        ASSERT_TRUE(WaitFor([&] { return State().state == kGmTradeStateEditing; })) << Transcript();
    }
    // Accepts and answers the confirmation for the customised item with yes.
    void AcceptWithConfirmation(u32 conn) {
        const size_t at = Mark();
        PressButton(kGmTradeBtnAccept);
        ASSERT_TRUE(WaitFor([&] { return Child(kGmTradeConfirm) != 0; })) << Transcript();
        EXPECT_TRUE(Got(conn, 7, at).empty()) << "nothing before the answer";
        FrameNotifyParent(Child(kGmTradeConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return !Got(conn, 7, at).empty(); })) << Transcript();
    }
    // Types into one of the gold entry's edits as the player does.
    void TypeGold(u32 edit, const char16_t* text) {
        const u32 e = FrameGetChild(Child(kGmTradeGoldEditPlayer), edit);
        CtlEditSetText(e, text);
        FrameNotifyParent(e, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    u32 PlayerGold() { return FrameSendMessage(Child(kGmTradeGoldEditPlayer), GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0); }
    // The client's trade messages as the partner received them: code and words.
    std::vector<std::vector<u32>> TradeTranscript() {
        std::vector<std::vector<u32>> out;
        for (const loopsrv::Msg& m : loopsrv::ServerTradeMessages(server)) {
            std::vector<u32> words{m.code};
            for (const loopsrv::Field& f : m.fields) words.push_back(f.num);
            out.push_back(words);
        }
        return out;
    }
    size_t ChatLines(u32 text) { return NoticeLines(text); }
    size_t Sounded(u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        return size_t(std::count(Traded().sounds.begin(), Traded().sounds.end(), std::u16string(name)));
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : Events())
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    loopsrv::TradePartnerScenario partner;
};

TEST_F(KcUiTradeLoopTest, ThePartnersInvitationEndsInACarriedOutTrade) {
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    // 1. The invitation shows the prompt; "BtnView" opens the trade beside
    // the inventory.
    AnswerTheInvitation(conn);
    if (HasFatalFailure()) return;
    EXPECT_NE(FrameGetChild(view, kGmChildInventory), 0u) << "the inventory opens beside it";
    // 2. An item offered (2), gold above what is carried clamps, then a
    // valid amount, and the offer submitted (3).
    u32 accepted = 0;
    const FrDragMsg drop{1, 1, 5, kItem, uintptr_t(&accepted), 0, 0};
    const u32 slots = FrameGetChild(Child(kGmTradeCartPlayer), kGmTradeCartSlots);
    FrMsgSend(FrFrameFromId(FrameGetChild(slots, 6)), FrMsgDrop, uintptr_t(&drop), 0);
    ASSERT_TRUE(WaitFor([&] { return State().transaction == 0 && Cart(kGmTradeCartPlayer).count == 1; }))
        << Transcript();
    TypeGold(kGmGoldEditPlat, u"9");
    EXPECT_LE(PlayerGold(), 3000u) << "never more than is carried";
    TypeGold(kGmGoldEditPlat, u"1");
    TypeGold(kGmGoldEditGold, u"250");
    EXPECT_EQ(PlayerGold(), 1250u);
    PressButton(kGmTradeBtnModify);
    ASSERT_TRUE(WaitFor([&] { return State().state == kGmTradeStateSubmitted && State().transaction == 0; }))
        << Transcript();
    // 3. The partner's offer shows: two items and its gold.
    ASSERT_TRUE(WaitFor([&] { return Cart(kGmTradeCartPartner).count == 2; })) << Transcript();
    EXPECT_TRUE(FrameIsVisible(Child(kGmTradeCartPartner)));
    EXPECT_TRUE(FrameIsVisible(Child(kGmTradeGoldPartner)));
    u32 gold = 0, count = 0;
    const TrdCliEntry* entries = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &entries);
    EXPECT_EQ(gold, 12500u);
    // 4. Accepting asks about the customised item; yes sends 7.
    AcceptWithConfirmation(conn);
    if (HasFatalFailure()) return;
    // 5. The lock, then the trade carried out: the window closes with a
    // line for each side's offer and the trade's sound.
    ASSERT_TRUE(WaitFor([&] { return Trade() == 0; })) << Transcript();
    EXPECT_EQ(ChatLines(1100), 1u) << "what the partner gave";
    EXPECT_EQ(ChatLines(1101), 1u) << "what the player gave";
    EXPECT_EQ(ChatLines(1113), 0u);
    EXPECT_EQ(Sounded(134909), 1u);
    // The client's trade messages, as the partner saw them: the invitation's
    // answer, the item, the submit and the acceptance, once each.
    const std::vector<std::vector<u32>> want = {{0, kPartner}, {2, kItem, 1}, {3, 1250}, {7}};
    EXPECT_EQ(TradeTranscript(), want) << Transcript();
    // A blow of the own character on the partner floats its number over it.
    Send(conn, {165, {loopsrv::Num(16), loopsrv::Num(kPartnerAgent), loopsrv::Num(world.agent),
                      loopsrv::Num(std::bit_cast<u32>(-0.1f))}});
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(view, kAtBaseFloat + kPartnerAgent) != 0; })) << Transcript();
    ExpectNoBadInput();
}

// The player asks with "BtnTrade" over the selected partner (80); the partner
// changes its offer once after the player accepted: the window goes back to
// the submitted step, warns, and a second acceptance carries the trade out.
TEST_F(KcUiTradeLoopTest, ThePlayerAsksAndThePartnerChangesItsOfferAfterTheAcceptance) {
    partner.changeAfterAccept = true;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    // The partner under the mouse and selected shows the button, whose click
    // asks for a trade with it; the selection keeps it while the mouse moves
    // onto the button.
    const u32 button = FrameGetChild(view, kGmChildBtnTrade);
    ASSERT_TRUE(WaitFor([&] {
        AvSetSelected(kPartnerAgent);
        AvSelectSetHover(kPartnerAgent);
        return button && FrameIsDisplayed(button);
    })) << "the trade button shows";
    Click(button);
    ASSERT_TRUE(WaitFor([&] { return State().state == kGmTradeStateEditing; })) << Transcript();
    EXPECT_EQ(State().partner, kPartner);
    PressButton(kGmTradeBtnModify);
    ASSERT_TRUE(WaitFor([&] {
        return State().state == kGmTradeStateSubmitted && State().transaction == 0 &&
               Cart(kGmTradeCartPartner).count == 2;
    })) << Transcript();
    AcceptWithConfirmation(conn);
    if (HasFatalFailure()) return;
    // The partner withdrew and offered again: back to the submitted step,
    // with the warning over its offer.
    ASSERT_TRUE(WaitFor([&] {
        return State().state == kGmTradeStateSubmitted && (State().partnerFlags & 2) &&
               Cart(kGmTradeCartPartner).count == 2;
    })) << Transcript();
    EXPECT_TRUE(FrameIsVisible(Child(kGmTradeTxtWarnModified))) << "the warning shows";
    AcceptWithConfirmation(conn);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Trade() == 0; })) << Transcript();
    EXPECT_EQ(ChatLines(1100), 1u);
    EXPECT_EQ(ChatLines(1101), 0u) << "the player gave nothing";
    EXPECT_EQ(Sounded(134909), 1u);
    const std::vector<std::vector<u32>> want = {{80, kPartnerAgent}, {3, 0}, {7}, {7}};
    EXPECT_EQ(TradeTranscript(), want) << Transcript();
    ExpectNoBadInput();
}

// The partner refuses the player's submit: the window stays on the editing
// step with its controls back, and the player cancels the trade.
TEST_F(KcUiTradeLoopTest, ARefusedSubmitLeavesTheOfferOpenAndCancelEndsTheTrade) {
    partner.refuse = 3;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    AnswerTheInvitation(conn);
    if (HasFatalFailure()) return;
    const size_t at = Mark();
    PressButton(kGmTradeBtnModify);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 3, at).empty() && State().transaction == 0; })) << Transcript();
    Steps(4);
    EXPECT_EQ(State().state, u32(kGmTradeStateEditing));
    EXPECT_TRUE(FrameIsEnabled(Child(kGmTradeBtnModify))) << "the controls take input again";
    EXPECT_TRUE(FrameIsEnabled(Child(kGmTradeGoldEditPlayer)));
    PressButton(kGmTradeBtnCancel);
    ASSERT_TRUE(WaitFor([&] { return Trade() == 0; })) << Transcript();
    EXPECT_EQ(ChatLines(1113), 1u) << "the trade was cancelled";
    EXPECT_EQ(ChatLines(1100), 0u);
    EXPECT_EQ(Sounded(134907), 1u);
    EXPECT_EQ(Sounded(134909), 0u);
    const std::vector<std::vector<u32>> want = {{0, kPartner}, {3, 0}, {1}};
    EXPECT_EQ(TradeTranscript(), want) << Transcript();
    ExpectNoBadInput();
}

// The guild window against the loopback server (GuildScenario): the player
// leads a guild of six with an allied guild and another guild's alliance
// invitation; the scenario answers every guild request.
class KcUiGuildLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kRowGuild = 14, kAlly = 6;
    void TearDown() override {
        FrTextSetWatchForTest(nullptr);
        Traded() = {};
        KcUiWorldActTest::TearDown();
    }
    u32 Enter() {
        loopsrv::GuildScenario g;
        g.enabled = true;
        g.members = {{u"Bryn", 4, 1, 0}, {u"Cale", 3, 1, 0}, {u"Dara", 3, 0, 30}, {u"Eli", 2, 0, 90}, {u"Fen", 3, 0, 0}};
        g.inviteResults = {0, 12};
        g.removeResult = 13;
        loopsrv::ServerSetGuildScenario(server, g);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        EXPECT_TRUE(WaitFor([] { return GuCliHasGuildData() != 0 && GuCliGetCounter(0) != 0; })) << Transcript();
        // Gold for the invitations' cost.
        loopsrv::ServerSend(server, conn, {328, {loopsrv::Num(world.agent), loopsrv::Num(0)}});
        loopsrv::ServerSend(server, conn, {324, {loopsrv::Num(world.agent), loopsrv::Num(1000)}});
        EXPECT_TRUE(WaitFor([] { return ItCliHasOwnInventory() && ItCliGetGoldCharacter() == 1000; })) << Transcript();
        Traded() = {};
        const u32 recorder = FrameCreate(0, 0, 0x7779, TradeRecorderProc, 0, nullptr);
        FrameRegisterNotify(recorder, UI_MSG_CHAT_LINE);
        LaidOut().clear();
        FrTextSetWatchForTest(NoteLaidOut);
        return conn;
    }
    u32 Window() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kRowGuild); }
    u32 Nav() { return Window() ? FrameGetChild(Window(), kGuildWindowContent) : 0; }
    u32 Pages() { return Nav() ? FrameGetChild(Nav(), kGuildNavPages) : 0; }
    u32 Page(u32 index) {
        FrameSendMessage(Pages(), CTL_PAGE_MSG_SHOW, index, 0);
        Steps(2);
        return CtlPageGetPage(Pages(), s32(index));
    }
    // The roster page's categories, without turning to it.
    u32 Categories() {
        const u32 roster = Pages() ? CtlPageGetPage(Pages(), GUILD_PAGE_ROSTER) : 0;
        return roster ? CtlViewGetContent(FrameGetChild(roster, kGuildRosterMembers)) : 0;
    }
    static std::vector<u32> Keys(u32 list) { return kvtest::FrameListKeys(list); }
    std::vector<std::u16string> Names(u32 rank) {
        std::vector<std::u16string> out;
        const u32 c = CtlFrameListGetItem(Categories(), rank);
        if (!c) return out;
        for (u32 slot : Keys(FrameGetChild(c, kGuildCategoryRows)))
            if (const GuildRosterEntry* e = GuCliGetRosterEntry(slot)) out.push_back(e->displayName);
        return out;
    }
    u32 Row(const std::u16string& name) {
        for (u32 rank = 1; rank <= 5; ++rank) {
            const u32 c = CtlFrameListGetItem(Categories(), rank);
            const u32 rows = c ? FrameGetChild(c, kGuildCategoryRows) : 0;
            for (u32 slot : rows ? Keys(rows) : std::vector<u32>{})
                if (const GuildRosterEntry* e = GuCliGetRosterEntry(slot); e && name == e->displayName)
                    return CtlFrameListGetItem(rows, slot);
        }
        return 0;
    }
    // The player chooses an action in a member's menu and confirms it.
    void Act(const std::u16string& name, u32 value) {
        const u32 row = Row(name);
        ASSERT_NE(row, 0u) << std::string(name.begin(), name.end());
        FrameNotifyParent(FrameGetChild(row, kGuildMemberMenu), UI_DROP_MENU_NOTIFY_PICKED, value, 0);
        ASSERT_NE(FrameGetChild(row, kGuildMemberConfirm), 0u);
        FrameNotifyParent(FrameGetChild(row, kGuildMemberConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
        Steps(2);
    }
    // Types a name into the invited category's field, presses Invite and confirms the cost.
    void Invite(const char16_t* name) {
        const u32 c = CtlFrameListGetItem(Categories(), 1);
        const u32 field = c ? FrameGetChild(c, kGuildCategoryInvite) : 0;
        ASSERT_NE(field, 0u) << "the leader may invite";
        const u32 edit = FrameGetChild(field, kGuildInviteEditName);
        CtlEditSetText(edit, name);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        CtlBtnClick(FrameGetChild(field, kGuildInviteEditButton));
        ASSERT_NE(FrameGetChild(field, kGuildInviteEditConfirm), 0u) << "the cost is asked";
        FrameNotifyParent(FrameGetChild(field, kGuildInviteEditConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
        Steps(2);
    }
    std::vector<loopsrv::Msg> Requests(u32 code) {
        std::vector<loopsrv::Msg> out;
        for (const loopsrv::Msg& m : loopsrv::ServerGuildMessages(server))
            if (m.code == code) out.push_back(m);
        return out;
    }
    size_t ChatLines(u32 text) { return NoticeLines(text); }
};

TEST_F(KcUiGuildLoopTest, TheWindowFollowsTheServerThroughEveryPage) {
    ASSERT_NE(Enter(), 0u);
    // 1. Key action 186 opens the window on the roster: six members by rank.
    Bind(186, 'G');
    host::InjectVk(host::WinId(window), 'G', true);
    Steps(2);
    host::InjectVk(host::WinId(window), 'G', false);
    ASSERT_TRUE(WaitFor([&] { return Pages() != 0; })) << Transcript();
    u32 current = 99;
    FrameSendMessage(Pages(), CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current));
    EXPECT_EQ(current, u32(GUILD_PAGE_ROSTER));
    EXPECT_EQ(Keys(Categories()), (std::vector<u32>{5, 4, 3, 1, 2}));
    EXPECT_EQ(Names(5), std::vector<std::u16string>{world.name});
    EXPECT_EQ(Names(4), std::vector<std::u16string>{u"Bryn"});
    EXPECT_EQ(Names(3), (std::vector<std::u16string>{u"Cale", u"Dara", u"Fen"})) << "online, last seen, never seen";
    EXPECT_EQ(Names(2), std::vector<std::u16string>{u"Eli"});
    // 2. A member invited by name: 188 with value 2, the chat line, the row.
    Invite(u"Gale");
    ASSERT_TRUE(WaitFor([&] { return Requests(188).size() == 1 && ChatLines(1841) == 1; })) << Transcript();
    EXPECT_EQ(Requests(188)[0].fields[1].text, u"Gale");
    EXPECT_EQ(Requests(188)[0].fields[2].num, 2u);
    ASSERT_TRUE(WaitFor([&] { return Names(1) == std::vector<std::u16string>{u"Gale"}; }));
    // The second invitation is refused with 12: the error box names him.
    Invite(u"Hal");
    ASSERT_TRUE(WaitFor([&] { return WasLaidOut(u"There is no character named Hal."); })) << Transcript();
    EXPECT_TRUE(Names(1) == std::vector<std::u16string>{u"Gale"});
    // 3. A promotion and a removal reach the server; the promoted member moves.
    Act(u"Cale", GUILD_REQ_PROMOTE_MEMBER);
    ASSERT_TRUE(WaitFor([&] { return Names(4).size() == 2; })) << Transcript();
    EXPECT_EQ(Requests(197).at(0).fields[1].text, u"Cale");
    Act(u"Fen", GUILD_REQ_KICK_MEMBER);
    ASSERT_TRUE(WaitFor([&] { return Row(u"Fen") == 0; })) << Transcript();
    EXPECT_EQ(Requests(194).at(0).fields[1].text, u"Fen");
    EXPECT_EQ(Names(3), std::vector<std::u16string>{u"Dara"});
    // 4. The alliance invitation declined: 191, and its list goes.
    const u32 alliance = Page(GUILD_PAGE_ALLIANCE);
    ASSERT_NE(alliance, 0u);
    const u32 invites = FrameGetChild(alliance, kGuildAllianceInvites);
    ASSERT_NE(invites, 0u);
    const u32 rows = CtlViewGetContent(FrameGetChild(invites, kGuildInviteListRows));
    ASSERT_EQ(Keys(rows).size(), 1u);
    CtlFrameListGroupSet(rows, Keys(rows)[0]);
    CtlBtnClick(FrameGetChild(invites, kGuildInviteListDecline));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(alliance, kGuildAllianceInvites) == 0; })) << Transcript();
    EXPECT_EQ(Requests(191).size(), 1u);
    // 5. Removing the allied guild: 193, refused with 13.
    FrameSendMessage(alliance, GUILD_ALLIANCE_MSG_SELECT, kAlly, 0);
    CtlBtnClick(FrameGetChild(alliance, kGuildAllianceRemove));
    ASSERT_NE(FrameGetChild(alliance, kGuildAllianceConfirm), 0u);
    FrameNotifyParent(FrameGetChild(alliance, kGuildAllianceConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return WasLaidOut(u"Allies cannot be removed from the alliance now."); }))
        << Transcript();
    EXPECT_EQ(Requests(193).size(), 1u);
    // 6. A new message of the day: 198, and it shows with its author.
    const u32 motd = FrameGetChild(Page(GUILD_PAGE_STATUS), kGuildStatusMotd);
    ASSERT_NE(motd, 0u);
    CtlBtnClick(FrameGetChild(motd, kGuildMotdBtnEdit));
    CtlEditSetText(FrameGetChild(motd, kGuildMotdEdit), u"Raid at nine");
    CtlBtnClick(FrameGetChild(motd, kGuildMotdBtnSubmit));
    ASSERT_TRUE(WaitFor([&] { return std::u16string(GuCliGetAnnouncement()) == u"Raid at nine"; })) << Transcript();
    EXPECT_EQ(Requests(198).at(0).fields[1].text, u"Raid at nine");
    ASSERT_TRUE(WaitFor([&] { return WasLaidOut(u"Set by " + world.name); }));
    char16_t shown[64] = {};
    CtlEditGetText(FrameGetChild(motd, kGuildMotdEdit), 64, shown);
    EXPECT_EQ(std::u16string(shown), u"Raid at nine");
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// ---- The party window and the quest log against the server (PartyQuestScenario) ----

// The game role, as the test plays it, keeps the own party and the quests:
// it answers the client's invitations, kicks and leaving with party
// snapshots and member records, and the quest requests with details,
// markers and removals. The second player stands beside the entry.
class KcUiPartyLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kParty = 3, kPartner = 7, kPartnerAgent = 60;
    KcUiPartyLoopTest() {
        partner.enabled = true;
        partner.player = kPartner;
        partner.agent = kPartnerAgent;
        partner.name = u"Bren";
    }
    // The party and the partner stay with the server: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // The scripted world brings its own second player.
    u32 Start() {
        if (!scripted) loopsrv::ServerSetTradePartnerScenario(server, partner);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        const u32 other = scripted ? worldPartner.agent : kPartnerAgent;
        EXPECT_TRUE(WaitFor([&] { return AvIsAgentValid(other) != 0; })) << Transcript();
        return conn;
    }
    // The own party with the player as its leader.
    void OwnParty(u32 conn, std::vector<u32> players) {
        using loopsrv::Num;
        Send(conn, {468, {Num(kParty)}});
        for (u32 p : players) Send(conn, {461, {Num(kParty), Num(p), Num(1)}});
        Send(conn, {469, {Num(kParty)}});
        Send(conn, {436, {Num(kParty), Num(1)}});
    }
    u32 Party() { return FrameGetChild(view, kGmChildParty); }
    u32 Panel() { return FrameGetChild(Party(), kPtFramePanel); }
    // A member's entry in the own party's roster of the invite panel.
    u32 Member(u32 list, u32 key) {
        const u32 r = CtlViewGetContent(FrameGetChild(FrameGetChild(Panel(), kPtPanelInvite), kPtInviteView));
        return r ? CtlFrameListGetItem(FrameGetChild(r, list), key) : 0u;
    }
    u32 Quest() { return FrameGetChild(view, u32(kGmChildWindowFirst) + 39); }
    static std::u16string Coded(const char16_t* literal) {
        return TextChars(TextFormat(8, {TextStr(7, literal)}));
    }
    u32 Groups() {
        const u32 list = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList));
        const u32 groups = list ? FrameGetChild(list, 0) : 0;
        u32 n = 0, f = 0, key = 0;
        for (CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &f, &key); f;
             CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &f, &key))
            ++n;
        return n;
    }
    // The quests of the group that lists this one, in list order.
    std::vector<u32> EntriesOf(u32 quest) {
        const u32 list = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList));
        const u32 groups = list ? FrameGetChild(list, 0) : 0;
        u32 f = 0, key = 0;
        for (CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &f, &key); f;
             CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &f, &key)) {
            const u32 entries = FrameGetChild(f, kQuestGroupEntries);
            std::vector<u32> quests;
            u32 e = 0, ek = 0;
            for (CtlFrameListGetNextItem(entries, CTL_FLIST_FIRST, 0, &e, &ek); e;
                 CtlFrameListGetNextItem(entries, CTL_FLIST_AFTER, ek, &e, &ek))
                quests.push_back(ek - 0x80000000u);
            if (std::find(quests.begin(), quests.end(), quest) != quests.end()) return quests;
        }
        return {};
    }
    loopsrv::TradePartnerScenario partner;
};

TEST_F(KcUiPartyLoopTest, ThePartyWindowInvitesTheTargetedPlayerAndLeaves) {
    using loopsrv::Num;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    OwnParty(conn, {world.player});
    ASSERT_TRUE(WaitFor([&] { return Party() != 0 && Panel() != 0; })) << Transcript();

    // The second player targeted, as a click on it or the target key leaves
    // it (selected and the target), and the invite button clicked.
    size_t at = Mark();
    AvSetSelected(kPartnerAgent);
    AvSetHover(kPartnerAgent);
    Steps(4);
    const u32 invite = FrameGetChild(FrameGetChild(Panel(), kPtPanelInvite), kPtInviteButton);
    ASSERT_TRUE(WaitFor([&] { return invite && FrameIsDisplayed(invite) && FrameIsEnabled(invite); }));
    Click(invite);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 167, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 167, at)[0].fields.at(0).num, kPartner);
    Send(conn, {461, {Num(kParty), Num(kPartner), Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return PyCliGetPartyPlayerEntryCount(0) == 2; })) << Transcript();

    // The leave button shows with two members; leaving sends 169.
    const u32 leave = FrameGetChild(Panel(), kPtPanelLeave);
    ASSERT_TRUE(WaitFor([&] { return leave && FrameIsDisplayed(leave); }));
    at = Mark();
    Click(leave);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 169, at).empty(); })) << Transcript();
}

TEST_F(KcUiPartyLoopTest, HenchmanReadyMainButtonAndJoinPanelReachTheServer) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kHenchman = 70, kOffered = 8;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    OwnParty(conn, {world.player});
    ASSERT_TRUE(WaitFor([&] { return Party() != 0 && Panel() != 0; })) << Transcript();
    const auto roster = [&] {
        return CtlViewGetContent(FrameGetChild(FrameGetChild(Panel(), kPtPanelInvite), kPtInviteView));
    };
    const auto item = [&](u32 list, u32 key) {
        const u32 r = roster();
        return r ? CtlFrameListGetItem(FrameGetChild(r, list), key) : 0u;
    };

    // A henchman joins; selected in the roster, the member action sends 176.
    Send(conn, {449, {Num(kParty), Num(kHenchman), Text(u"Mhenlo"), Num(1), Num(2)}});
    ASSERT_TRUE(WaitFor([&] { return item(kPtRosterHenchmen, kHenchman) != 0; })) << Transcript();
    size_t at = Mark();
    Click(item(kPtRosterHenchmen, kHenchman));
    const u32 action = FrameGetChild(Panel(), kPtPanelAction);
    ASSERT_TRUE(WaitFor([&] { return action && FrameIsDisplayed(action) && FrameIsEnabled(action); }));
    Click(action);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 176, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 176, at)[0].fields.at(0).num, kHenchman);
    Send(conn, {450, {Num(kParty), Num(kHenchman)}});
    ASSERT_TRUE(WaitFor([&] { return item(kPtRosterHenchmen, kHenchman) == 0; })) << Transcript();

    // The own entry's ready menu: "ready" sends 182 {1}.
    const u32 own = item(kPtRosterPlayers, world.player);
    ASSERT_NE(own, 0u);
    const u32 menu = FrameGetChild(own, kPtPlayerReady);
    ASSERT_NE(menu, 0u);
    at = Mark();
    FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, kPtReadyItemReady, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 182, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 182, at)[0].fields.at(0).num, 1u);

    // The main button sends 172; the refusal's text shows in a message box.
    const u32 main = FrameGetChild(Panel(), kPtPanelMain);
    ASSERT_TRUE(WaitFor([&] { return main && FrameIsDisplayed(main) && FrameIsEnabled(main); }));
    at = Mark();
    Click(main);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 172, at).empty(); })) << Transcript();
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    Send(conn, {487, {Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(Panel(), kPtPanelConfirmResult) != 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return WasLaidOut(u"Your party cannot start now."); }));
    FrTextSetWatchForTest(nullptr);
    FrameDestroy(FrameGetChild(Panel(), kPtPanelConfirmResult));

    // A party offers itself: the join panel selects it, and its answer sends 163.
    Send(conn, {468, {Num(kOffered)}});
    Send(conn, {461, {Num(kOffered), Num(kPartner), Num(1)}});
    Send(conn, {469, {Num(kOffered)}});
    Send(conn, {455, {Num(kOffered)}});
    const u32 accept = FrameGetChild(FrameGetChild(Panel(), kPtPanelJoin), kPtJoinAccept);
    ASSERT_TRUE(WaitFor([&] {
        const u32 a = FrameGetChild(FrameGetChild(Panel(), kPtPanelJoin), kPtJoinAccept);
        return a && FrameIsDisplayed(a) && FrameIsEnabled(a);
    })) << Transcript();
    at = Mark();
    Click(accept ? accept : FrameGetChild(FrameGetChild(Panel(), kPtPanelJoin), kPtJoinAccept));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 163, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 163, at)[0].fields.at(0).num, kOffered);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The world's quests, as its script gives them: "The Old Lantern" (1,
// active, with its marker) and "Stones for the Wall" (2), both of the area
// "Pondside".
class KcUiQuestLoopTest : public KcUiPartyLoopTest {
protected:
    KcUiQuestLoopTest() { scripted = true; }
};

TEST_F(KcUiQuestLoopTest, TheQuestLogOpensOnItsKeyAndAsksTheServer) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    constexpr u32 kLantern = 1, kStones = 2;
    ASSERT_TRUE(WaitFor([] { return ChCliQuestExists(kLantern) && ChCliQuestExists(kStones); })) << Transcript();
    Bind(142, 'J');
    size_t at = Mark();
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() != 0; })) << "\"Quest\" opens";
    EXPECT_EQ(Groups(), 1u);
    // The names arrive decoded after the entries were listed, and the area
    // group sorts its entries again: "Stones for the Wall" above "The Old
    // Lantern".
    EXPECT_TRUE(WaitFor([&] { return EntriesOf(kLantern) == std::vector<u32>{kStones, kLantern}; })) << Transcript();
    // The log opens on the active quest, whose details it asks for.
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 20, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 20, at)[0].fields.at(0).num, kLantern);

    at = Mark();
    const u32 list = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList));
    const QuestKey stones{kQuestKeyQuest, kStones};
    FrameSendMessage(list, QUEST_LIST_MSG_SELECT, uintptr_t(&stones), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 23, at).empty() && !Got(conn, 20, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 20, at)[0].fields.at(0).num, kStones);
    ASSERT_TRUE(WaitFor([&] {
        const u32 pane = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogDetail));
        const u32 tasks = pane ? FrameGetChild(pane, kQuestDetailTasks) : 0;
        return tasks && CtlFrameListGetItem(tasks, 0) && CtlFrameListGetItem(tasks, 1);
    })) << "two task lines" << Transcript();

    // Abandoned: 19 for the quest; the server's removal takes the entry away.
    at = Mark();
    const u32 abandon = FrameGetChild(Quest(), kQuestLogAbandon);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(abandon) && FrameIsEnabled(abandon); }));
    Click(abandon);
    const u32 box = FrameGetChild(Quest(), kQuestLogAbandonBox);
    ASSERT_NE(box, 0u);
    Click(FrameGetChild(box, DLG_MSG_CHILD_BUTTON5));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 19, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 19, at)[0].fields.at(0).num, kStones);
    ASSERT_TRUE(WaitFor([] { return ChCliQuestExists(kStones) == 0; })) << Transcript();
    QuestKey selected{};
    FrameSendMessage(list, QUEST_LIST_MSG_SELECTION, 0, uintptr_t(&selected));
    EXPECT_NE(selected, stones);
    EXPECT_EQ(Groups(), 1u);
    // The first quest cannot be abandoned: the button says why.
    const QuestKey lantern{kQuestKeyQuest, kLantern};
    FrameSendMessage(list, QUEST_LIST_MSG_SELECT, uintptr_t(&lantern), 0);
    EXPECT_TRUE(WaitFor([&] { return FrameIsDisplayed(abandon) && !FrameIsEnabled(abandon); }));

    // Two mission objectives: their entry joins the list; chosen, it clears
    // the active quest (21) and its pane holds both lines.
    at = Mark();
    Send(conn, {189, {Num(1), Num(0), Text(Coded(u"Win the match"))}});
    Send(conn, {189, {Num(2), Num(0), Text(Coded(u"Hold the gate"))}});
    ASSERT_TRUE(WaitFor([] {
        u32 i = 0, n = 0;
        while (ChCliQuestEntryIterNext(&i) != ~0u) ++n;
        return n == 2;
    })) << Transcript();
    FrameSendMessage(list, QUEST_LIST_MSG_SELECT, uintptr_t(&kQuestMissionKey), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 21, at).empty(); })) << Transcript();
    ASSERT_TRUE(WaitFor([&] {
        const u32 pane = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogDetail));
        const u32 lines = pane ? CtlViewGetContent(FrameGetChild(pane, 0)) : 0;
        return lines && CtlFrameListGetItem(lines, 1) && CtlFrameListGetItem(lines, 2);
    })) << "two objective lines";
    EXPECT_EQ(Groups(), 2u);
}

// The broadcasts of the party entries a test listens to, with their first word.
std::vector<std::pair<u32, u32>>& PartyHeard() {
    static std::vector<std::pair<u32, u32>> heard;
    return heard;
}

u32 PartyRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_PET_COMMANDER_OPEN || info->code == UI_MSG_PET_COMMANDER_CLOSE) {
        PartyHeard().push_back({info->code, w ? *reinterpret_cast<const u32*>(w) : 0u});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

TEST_F(KcUiPartyLoopTest, TheHeroPickerBringsAHeroAndTheMemberActionSendsItAway) {
    using loopsrv::Num;
    constexpr u32 kHero = 4, kOtherHero = 9, kHeroAgent = 101;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    OwnParty(conn, {world.player});
    // Two idle heroes of the account, of primary professions 3 and 1.
    Send(conn, {116, {Num(kOtherHero), Num(10), Num(3), Num(0), Num(0), Num(0), Num(0), Num(0)}});
    Send(conn, {116, {Num(kHero), Num(10), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0)}});
    const auto own = [&] { return Member(kPtRosterPlayers, world.player); };
    const auto picker = [&] { return FrameGetChild(FrameGetChild(own(), kPtPlayerPicker), kPtPickerList); };
    ASSERT_TRUE(WaitFor([&] { return picker() && CtlDropListGetCount(picker()) == 3; })) << Transcript();
    const u32 list = picker();
    std::vector<u32> offered;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) offered.push_back(CtlDropListGetItemData(list, s32(i)));
    ASSERT_EQ(offered, (std::vector<u32>{0, kHero, kOtherHero})) << "the prompt, then by profession";

    // The player picks the first hero: 36 asks for it; the server activates
    // it and adds it to the party, and it stands under the player.
    size_t at = Mark();
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 1, 0);
    FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 36, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 36, at)[0].fields.at(0).num, kHero);
    Send(conn, {115, {Num(kHero), Num(kHeroAgent), Num(kHeroAgent), Num(0)}});
    Send(conn, {452, {Num(kParty), Num(world.player), Num(kHeroAgent), Num(kHero), Num(0)}});
    const auto hero = [&] { return own() ? FrameGetChild(own(), kPtPlayerHeroBase + kHeroAgent) : 0u; };
    ASSERT_TRUE(WaitFor([&] { return hero() != 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return picker() && CtlDropListGetCount(picker()) == 2; })) << "the hero is no longer idle";

    // Selected, the hero is sent away by the member action: 37 for it, and
    // the server's removal takes its entry.
    Click(hero());
    const u32 action = FrameGetChild(Panel(), kPtPanelAction);
    ASSERT_TRUE(WaitFor([&] { return action && FrameIsDisplayed(action) && FrameIsEnabled(action); })) << Transcript();
    at = Mark();
    Click(action);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 37, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 37, at)[0].fields.at(0).num, kHero);
    Send(conn, {453, {Num(kParty), Num(world.player), Num(kHeroAgent)}});
    Send(conn, {118, {Num(kHeroAgent)}});
    ASSERT_TRUE(WaitFor([&] { return own() && hero() == 0; })) << Transcript();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// In a team instance the window is the own team's roster: the player's pet
// stands in its group with the numbered button that opens its commander.
TEST_F(KcUiPartyLoopTest, InATeamInstanceThePetStandsInTheRosterWithItsCommanderButton) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kPet = 85;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    PartyHeard().clear();
    const u32 recorder = FrameCreate(0, 0, 0x7779, PartyRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_PET_COMMANDER_OPEN);
    FrameRegisterNotify(recorder, UI_MSG_PET_COMMANDER_CLOSE);
    // The own team is the own party; the player's character leads it.
    Send(conn, {431, {Num(kParty), Num(world.agent), Num(0), Num(2), Num(3), Text(u"Blue")}});
    OwnParty(conn, {world.player});
    Send(conn, {180, {Num(kPet), Num(world.agent), Text(u"Wolf"), Num(0), Num(0), Num(0)}});
    Send(conn, {172, {Num(kPet), Num(world.agent), Num(0)}});
    const auto roster = [&] { return CtlViewGetContent(FrameGetChild(Party(), kPtFrameRoster)); };
    const auto pet = [&] {
        const u32 r = roster();
        return r ? CtlFrameListGetItem(FrameGetChild(r, kPtRosterPets), kPet) : 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return Party() && roster() && pet(); })) << Transcript();
    EXPECT_EQ(CtlFrameListGetItem(FrameGetChild(roster(), kPtRosterMinions), kPet), 0u) << "not among other minions";
    const u32 button = FrameGetChild(pet(), kPtTeamAgentCommander);
    ASSERT_TRUE(WaitFor([&] { return button && FrameIsDisplayed(button); })) << "the commander button";
    u32 number = 0, agent = kPet;
    FrameBroadcast(UI_MSG_PET_NUMBER_QUERY, uintptr_t(&agent), uintptr_t(&number));
    EXPECT_EQ(number, 1u) << "no heroes: the first pet is number 1";
    const size_t at = Mark();
    Click(button);
    ASSERT_TRUE(WaitFor([] { return !PartyHeard().empty(); }));
    EXPECT_EQ(PartyHeard()[0], (std::pair<u32, u32>{UI_MSG_PET_COMMANDER_OPEN, kPet}));
    Steps(4);
    EXPECT_TRUE(Got(conn, 24, at).empty()) << "opening the commander asks the server nothing";
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The quest's marker comes with the server's answer to the selection, and the
// log opened again shows that quest rather than the objectives; the server
// marks one objective done and words another anew.
TEST_F(KcUiPartyLoopTest, AQuestMarkerAndTheObjectivesChangesReachTheLog) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    const std::u16string ford = Coded(u"Ford");
    Send(conn, {81, {Num(1), Num(0), Text(ford), Text(Coded(u"Wolf")), Text(u""), Num(877)}});
    Send(conn, {81, {Num(2), Num(0), Text(ford), Text(Coded(u"Bear")), Text(u""), Num(877)}});
    // Objectives with bullets (value 1).
    Send(conn, {189, {Num(1), Num(1), Text(Coded(u"Win the match"))}});
    Send(conn, {189, {Num(2), Num(1), Text(Coded(u"Hold the gate"))}});
    ASSERT_TRUE(WaitFor([] {
        u32 i = 0, n = 0;
        while (ChCliQuestEntryIterNext(&i) != ~0u) ++n;
        return ChCliQuestExists(2) && n == 2;
    })) << Transcript();
    Bind(142, 'J');
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() != 0; })) << "\"Quest\" opens";
    const auto selection = [&] {
        QuestKey k{};
        FrameSendMessage(CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList)), QUEST_LIST_MSG_SELECTION, 0,
                         uintptr_t(&k));
        return k;
    };
    EXPECT_EQ(selection(), kQuestMissionKey) << "no active quest: the objectives";

    // The bear chosen: 23 asks for its marker, and the server places it.
    size_t at = Mark();
    const QuestKey bear{kQuestKeyQuest, 2};
    FrameSendMessage(CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList)), QUEST_LIST_MSG_SELECT,
                     uintptr_t(&bear), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 23, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 23, at)[0].fields.at(0).num, 2u);
    EXPECT_EQ(Got(conn, 23, at)[0].fields.at(1).num, 1u) << "no marker yet";
    Send(conn, {78, {Num(2), kvtest::Pt(world.spawn[0] + 500, world.spawn[1]), Num(world.plane), Num(0)}});
    ASSERT_TRUE(WaitFor([] {
        u32 quest = 0;
        MapPos p{};
        ChCliGetActiveQuest(&quest, &p, nullptr);
        return quest == 2 && !std::isinf(p.x);
    })) << Transcript();
    // Closed and opened again, the log shows the placed quest, not the objectives.
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() == 0 || !FrameIsDisplayed(Quest()); }));
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() != 0 && FrameIsDisplayed(Quest()); }));
    EXPECT_EQ(selection(), bear);

    // The objectives chosen (21); the server marks the first done (190) and
    // words the second anew (191).
    at = Mark();
    FrameSendMessage(CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList)), QUEST_LIST_MSG_SELECT,
                     uintptr_t(&kQuestMissionKey), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 21, at).empty(); })) << Transcript();
    const auto line = [&](u32 id) {
        const u32 pane = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogDetail));
        const u32 lines = pane ? CtlViewGetContent(FrameGetChild(pane, 0)) : 0;
        return lines ? CtlFrameListGetItem(lines, id) : 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return line(1) && line(2); })) << "two objective lines";
    const auto bullet = [&](u32 id) { return CtlImageListGetImage(FrameGetChild(line(id), kQuestTaskBullet)); };
    EXPECT_EQ(bullet(1), 1u) << "open";
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    Send(conn, {190, {Num(1)}});
    Send(conn, {191, {Num(2), Text(Coded(u"Take the gate"))}});
    EXPECT_TRUE(WaitFor([&] { return bullet(1) == 0; })) << "done" << Transcript();
    EXPECT_EQ(bullet(2), 1u);
    EXPECT_TRUE(WaitFor([&] { return WasLaidOut(u"Take the gate"); })) << Transcript();
    FrTextSetWatchForTest(nullptr);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The party search against the loopback server, in the world's outpost: the
// window on its key with the listed parties in their categories, listing the
// own party and changing only its type, asking to join and the request's row
// on top, an incoming request accepted, and unlisting. On the map made a
// battle map, the leader's battle guide; in an instance, the score chart,
// the summary banner and the score boxes of a match. The server's lines are
// the test's own; the game role answers nothing by itself.
class KcUiPartySearchLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kParty = 3, kRowSearch = 29, kRowBattle = 27, kRowScore = 41;
    void TearDown() override {
        TearDownWorld();
        ConstMissionSetForTest(world.mapId, nullptr);
    }
    // The world's map as another kind of map, before the entry: the client
    // reads its row's type.
    void MapType(u32 type) {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(world.mapId), sizeof row);
        row[3] = type;
        ConstMissionSetForTest(world.mapId, row);
    }
    // The own party, led by the player.
    void OwnParty() {
        using loopsrv::Num;
        Send({468, {Num(kParty)}});
        Send({461, {Num(kParty), Num(world.player), Num(1)}});
        Send({469, {Num(kParty)}});
        Send({436, {Num(kParty), Num(1)}});
    }
    void Send(const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // A listed party (479): its id, search type, leader, sort value and text.
    void List(u32 id, u32 type, const char16_t* leader, u32 sort, const char16_t* text = u"") {
        using loopsrv::Num;
        Send({479, {Num(id), Num(1), Num(0), Num(2), Num(0), Num(type), Num(0), loopsrv::Text(text),
                    loopsrv::Text(leader), Num(1), Num(2), Num(20), Num(sort)}});
    }
    u32 Window() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kRowSearch); }
    u32 Child(u32 id) { return Window() ? FrameGetChild(Window(), id) : 0; }
    u32 Categories() {
        const u32 page = CtlPageGetPage(Child(kPtSearchPages), s32(kPtSearchPageParties));
        return page ? CtlViewGetContent(FrameGetChild(page, kPtSearchPartyView)) : 0;
    }
    // The parties of a category in their order.
    std::vector<u32> Parties(u32 type) {
        const u32 cat = Categories() ? CtlFrameListGetItem(Categories(), type) : 0;
        return cat ? kvtest::FrameListKeys(FrameGetChild(cat, kPtSearchCategoryList)) : std::vector<u32>{};
    }
    void Select(u32 type, u32 id) {
        const u32 cat = CtlFrameListGetItem(Categories(), type);
        ASSERT_NE(cat, 0u);
        const u32 row = CtlFrameListGetItem(FrameGetChild(cat, kPtSearchCategoryList), id);
        ASSERT_NE(row, 0u);
        Click(row);
    }
    void Describe(const char16_t* text, u32 type) {
        const u32 d = Child(kPtSearchDescription);
        CtlEditSetText(FrameGetChild(d, kPtSearchDescEdit), text);
        const u32 drop = FrameGetChild(d, kPtSearchDescType);
        for (u32 i = 0; i < CtlDropListGetCount(drop); ++i)
            if (CtlDropListGetItemData(drop, s32(i)) == type) FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, i, 0);
    }
    u32 conn = 0;
};

TEST_F(KcUiPartySearchLoopTest, TheSearchListsAsksAcceptsAndUnlists) {
    using loopsrv::Num;
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(PtMapAllowsPartySearch()) << "the world's map is an outpost";
    // The own party, led by the player; three parties listed by others.
    OwnParty();
    List(11, 0, u"Ash", 1);
    List(12, 0, u"Birch", 2);
    List(13, 2, u"Cedar", 3);
    ASSERT_TRUE(WaitFor([] { return PyCliGetSearchEntry(13) != nullptr; })) << Transcript();

    // 1. Key action 191 opens the window on the parties page.
    Bind(191, 'Y');
    Press('Y');
    ASSERT_TRUE(WaitFor([&] { return Categories() != 0; })) << "the search window opens";
    ASSERT_TRUE(WaitFor([&] { return Parties(0).size() == 2 && Parties(2).size() == 1; }));
    EXPECT_EQ(Parties(0), (std::vector<u32>{11, 12}));
    EXPECT_EQ(Parties(2), std::vector<u32>{13});

    // 2. Listing the own party sends 177 with the description.
    size_t at = Mark();
    Describe(u"farm", 2);
    ASSERT_TRUE(FrameIsDisplayed(Child(kPtSearchListed)));
    Click(Child(kPtSearchListed));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 177, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 177, at)[0].fields.at(1).text, u"farm");
    // The server lists it as asked.
    List(20, 2, u"Aria", 4, u"farm");
    Send({480, {Num(20)}});
    // The two lines may arrive in different frames: the listing counts as
    // the own one only once the second has.
    ASSERT_TRUE(WaitFor([&] { return Parties(2).size() == 2 && PyCliSearchGetOwnEntryId() == 20; })) << Transcript();

    // Changing only the search type and confirming with Return in the text
    // sends 181, not a new listing.
    Describe(u"farm", 4);
    Click(FrameGetChild(Child(kPtSearchDescription), kPtSearchDescEdit));
    at = Mark();
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 181, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 181, at)[0].fields.at(0).num, 4u);
    EXPECT_TRUE(Got(conn, 177, at).empty());
    Send({484, {Num(20), Num(4), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Parties(4).size() == 1; })) << Transcript();

    // 3. Asking to join the second party sends 179; the server's request
    // moves that party to the top of its category.
    Select(0, 12);
    at = Mark();
    ASSERT_TRUE(FrameIsDisplayed(Child(kPtSearchJoin)));
    Click(Child(kPtSearchJoin));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 179, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 179, at)[0].fields.at(0).num, 12u);
    Send({477, {Num(20), Num(12)}});
    ASSERT_TRUE(WaitFor([&] { return Parties(0) == std::vector<u32>{12, 11}; })) << Transcript();

    // 4. An incoming request shows its icon; accepting sends 179.
    Send({477, {Num(13), Num(20)}});
    ASSERT_TRUE(WaitFor([&] {
        const u32 cat = CtlFrameListGetItem(Categories(), 2);
        const u32 row = cat ? CtlFrameListGetItem(FrameGetChild(cat, kPtSearchCategoryList), 13) : 0;
        // A row in the list shows a request by its icon; the request's text
        // is the tooltip's.
        const u32 icon = row ? FrameGetChild(row, kPtSearchPartyIcon) : 0;
        return icon && FrameIsDisplayed(icon);
    })) << Transcript();
    Select(2, 13);
    at = Mark();
    ASSERT_TRUE(FrameIsDisplayed(Child(kPtSearchAccept)));
    Click(Child(kPtSearchAccept));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 179, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 179, at)[0].fields.at(0).num, 13u);

    // 5. Unchecking the listing unlists the party (178).
    at = Mark();
    Click(Child(kPtSearchListed));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 178, at).empty(); })) << Transcript();
}

// On a battle map the party panel's battle state shows the guide to the
// leader: leaving it sends 160; shown again, the named battle is chosen and
// named, which sends 171 with the name and closes the guide.
TEST_F(KcUiPartySearchLoopTest, TheLeaderStartsANamedBattleFromTheGuide) {
    using loopsrv::Num;
    MapType(4);
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(PtMapHasBattleGuide()) << "the world's map is a battle map";
    OwnParty();
    // Tournaments the mission client knows, one open (40, for the type 6
    // battle) and one running (41, for type 7): words 1 (the name text) and
    // 18 (the table index: 1 could not be started).
    for (const auto& [id, state] : {std::pair<u32, u32>{40, 0}, {41, 1}}) {
        std::vector<loopsrv::Field> tournament = {Num(id), Num(state)};
        for (u32 w = 1; w <= 21; ++w) tournament.push_back(Num(w == 1 ? 1151 : w == 18 ? 3 : w));
        Send({376, tournament});
    }
    Send({443, {}});
    constexpr u32 kPlain = 1, kNamed = 2, kTourn6 = 3, kTourn7 = 4, kType8 = 5, kType10 = 6;
    const std::pair<u32, u32> battles[] = {{kPlain, 0}, {kNamed, 3}, {kTourn6, 6}, {kTourn7, 7}, {kType8, 8}, {kType10, 10}};
    for (const auto& [index, kind] : battles)
        Send({439, {Num(index), Num(kind), loopsrv::Text(u"Arena"), Num(0), Num(12), Num(index == kTourn6 ? 40 : index == kTourn7 ? 41 : 0)}});
    Send({440, {}});
    const auto guide = [&] { return FrameGetChild(view, u32(kGmChildWindowFirst) + kRowBattle); };
    const auto items = [&] {
        const u32 g = guide();
        return g ? kvtest::FrameListKeys(CtlViewGetContent(FrameGetChild(g, kPtBattleList))) : std::vector<u32>{};
    };
    ASSERT_TRUE(WaitFor([&] { return guide() != 0 && items().size() == 5; }))
        << "the guide shows to the leader, " << testing::PrintToString(items()) << "\n"
        << Transcript();
    EXPECT_TRUE(FrameHasHandler(guide(), PtBattleGuideProc));
    const std::vector<u32> listed = items();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), kType8), 0) << "type 8 is never listed";
    EXPECT_EQ(listed.back(), kNamed) << "the named battle sorts last";

    // 1. Leaving the guide leaves battle selection.
    size_t at = Mark();
    ASSERT_TRUE(FrameIsDisplayed(FrameGetChild(guide(), kPtBattleStop)));
    Click(FrameGetChild(guide(), kPtBattleStop));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 160, at).empty() && guide() == 0; })) << Transcript();
    Send({444, {}});
    Send({443, {}});
    for (const auto& [index, kind] : battles)
        Send({439, {Num(index), Num(kind), loopsrv::Text(u"Arena"), Num(0), Num(12), Num(index == kTourn6 ? 40 : index == kTourn7 ? 41 : 0)}});
    Send({440, {}});
    ASSERT_TRUE(WaitFor([&] { return guide() != 0 && items().size() == 5; })) << "shown again\n" << Transcript();

    // 2. The named battle wants its name before it starts.
    const u32 item = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(guide(), kPtBattleList)), kNamed);
    ASSERT_NE(item, 0u);
    Click(item);
    const u32 start = FrameGetChild(guide(), kPtBattleStart), name = FrameGetChild(guide(), kPtBattleName);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(name) != 0; })) << "the name field shows for a named battle";
    EXPECT_FALSE(FrameIsEnabled(start)) << "no name yet";
    Click(name);
    Type(name, u"Duel");
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(start) != 0; }));
    at = Mark();
    Click(start);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 171, at).empty(); })) << Transcript();
    const loopsrv::Msg chosen = Got(conn, 171, at)[0];
    EXPECT_EQ(chosen.fields.at(0).num, kNamed);
    EXPECT_EQ(chosen.fields.at(1).text, u"Duel");
    EXPECT_TRUE(WaitFor([&] { return guide() == 0; })) << "the guide closes";
    EXPECT_TRUE(Got(conn, 160, at).empty()) << "starting a battle does not leave the selection";
}

// In an instance the score chart draws the two teams' lines, which grow with
// each appended sample, and the summary banner pulses on the side whose text
// changed.
TEST_F(KcUiPartySearchLoopTest, TheScoreWindowsFollowTheMatch) {
    using loopsrv::Num;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // The score history: teams 1 and 2 (mask 0x6), three values a sample.
    const auto words = [](const std::vector<u32>& w) {
        std::vector<u8> b(4 * w.size());
        std::memcpy(b.data(), w.data(), b.size());
        return loopsrv::Bytes(b);
    };
    const auto samples = [&](u32 first, u32 count) {
        std::vector<u32> w;
        for (u32 team = 0; team < 2; ++team)
            for (u32 i = first; i < first + count; ++i)
                for (u32 c = 0; c < 3; ++c) w.push_back((i * 9 + team * 80) % 256);
        Send({193, {Num(u32(w.size())), words(w)}});
    };
    samples(0, 10);
    Send({195, {Num(10), Num(0x6)}});
    // Keys reach the world once the loading screen has gone.
    ASSERT_TRUE(WaitFor([&] {
        u32 cursor = 0, row = 0, rows = 0;
        while (ScoreNextRow(&cursor, &row)) ++rows;
        return rows == 2 && FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameLoad) == 0;
    })) << Transcript();
    Bind(189, 'J');
    Press('J');
    const auto chart = [&] {
        const u32 w = FrameGetChild(view, u32(kGmChildWindowFirst) + kRowScore);
        return w ? FrameGetChild(w, kScoreChartHistory) : 0u;
    };
    const auto state = [&] {
        ScoreHistoryState s{};
        if (chart()) FrameSendMessage(chart(), SCORE_HISTORY_MSG_STATE, 0, uintptr_t(&s));
        return s;
    };
    ASSERT_TRUE(WaitFor([&] { return state().teams == 2 && state().vertices[0] > 0; }))
        << "the chart opens on its key: window " << FrameGetChild(view, u32(kGmChildWindowFirst) + kRowScore)
        << ", chart " << chart() << ", " << state().teams << " teams, " << state().vertices[0] << " vertices in "
        << state().width << " x " << state().height << "\n"
        << Transcript();
    EXPECT_TRUE(FrameHasHandler(chart(), ScoreHistoryProc));
    // The content's label font gives the axis its times; scrolled away and
    // back, each second value's label is made once.
    EXPECT_GT(state().labels, 0u) << "the time labels show";
    for (const u32 offset : {640u, 0u, 640u, 320u, 0u}) FrameSendMessage(chart(), SCORE_HISTORY_MSG_OFFSET, offset, 0);
    EXPECT_EQ(state().labelBuilds, state().cachedLabels);
    EXPECT_GT(state().cachedLabels, state().labels);
    // Samples appended one at a time: both lines grow with each.
    for (u32 n = 10; n < 13; ++n) {
        const ScoreHistoryState before = state();
        samples(n, 1);
        Send({196, {Num(n), Num(0x6)}});
        ASSERT_TRUE(WaitFor([&] {
            const ScoreHistoryState s = state();
            return s.vertices[0] > before.vertices[0] && s.vertices[1] > before.vertices[1];
        })) << "sample " << n << "\n"
            << Transcript();
        EXPECT_EQ(state().vertices[0], state().vertices[1]) << "series of equal length";
    }

    // The summary: the two sides, then side 2's text changed (server texts
    // travel coded).
    const auto coded = [](const char16_t* text) {
        return std::u16string(TextChars(TextFormat(8, {TextStr(7, text)})));
    };
    const auto summary = [&] { return FrameGetChild(view, kGmChildScore); };
    const auto shown = [&](u32 side) {
        TArray<char16_t> t(32);
        if (const u32 f = summary() ? FrameGetChild(summary(), side) : 0) CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    };

    const auto sides = [&](const std::u16string& one, const std::u16string& two) {
        Send({194, {Num(1), Num(2), Num(0), loopsrv::Text(one), loopsrv::Text(two)}});
    };
    sides(coded(u"Blue: 1"), coded(u"Red: 0"));
    ASSERT_TRUE(WaitFor([&] { return summary() && FrameGetChild(summary(), kScoreSummarySide2) != 0; })) << Transcript();
    EXPECT_EQ(FrameGetChild(summary(), kScoreSummaryBurst1), 0u) << "the first record never pulses";
    EXPECT_EQ(FrameGetChild(summary(), kScoreSummaryBurst2), 0u);
    EXPECT_EQ(shown(kScoreSummarySide2), coded(u"Red: 0")) << "the coded text as it came";
    sides(coded(u"Blue: 1"), coded(u"Red: 1"));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(summary(), kScoreSummaryBurst2) != 0; }))
        << "side 2 pulses\n"
        << Transcript();
    EXPECT_EQ(shown(kScoreSummarySide2), coded(u"Red: 1"));
    EXPECT_EQ(FrameGetChild(summary(), kScoreSummaryBurst1), 0u) << "side 1 kept its text";
}

// The score boxes of a match in the mission status window's container: a
// timer counting up, one with a limit counting down, one with a team's icon
// whose changed value pulses.
TEST_F(KcUiPartySearchLoopTest, TheScoreBoxesCountAndPulse) {
    using loopsrv::Num;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const auto coded = [](const char16_t* text) {
        return std::u16string(TextChars(TextFormat(8, {TextStr(7, text)})));
    };
    // The boxes: a timer counting up, one with a limit counting down, one
    // with a team's icon; then the icon box's value changes.
    const auto box = [&](u32 index, u32 flags, u32 limit, const char16_t* label, const char16_t* value, u32 icon,
                         u32 team) {
        Send({424, {Num(index), Num(flags), Num(limit), loopsrv::Text(coded(label)), Num(0xFFFFFFFF),
                    loopsrv::Text(value[0] ? coded(value) : std::u16string()), Num(0xFF00FF00), Num(icon), Num(team)}});
    };
    box(0, kScoreBoxHasTimer, 0, u"Time", u"", kScoreBoxIcons, 0);
    box(1, kScoreBoxHasTimer, 600000, u"Left", u"", kScoreBoxIcons, 0);
    box(2, 0, 0, u"Flags", u"3", 3, 2);
    // The view's child is the placement container; the status frame is its
    // child 0, and the boxes' container the status frame's child.
    const auto container = [&] {
        const u32 place = FrameGetChild(view, kGmChildMissionStatus);
        const u32 status = place ? UiPlacementContainerGetChild(place, 0) : 0;
        return status ? FrameGetChild(status, kGmMsnScoreBox) : 0u;
    };
    const auto part = [&](u32 index, u32 id) {
        const u32 b = container() ? FrameGetChild(container(), index) : 0;
        return b ? FrameGetChild(b, id) : 0u;
    };
    const auto text = [](u32 f) {
        TArray<char16_t> t(32);
        if (f) CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    };
    ASSERT_TRUE(WaitFor([&] { return part(0, kScoreBoxTimer) && part(1, kScoreBoxTimer) && part(2, kScoreBoxIcon); }))
        << "the boxes show in the mission status window's container\n"
        << Transcript();
    EXPECT_TRUE(FrameHasHandler(container(), ScoreBoxListProc));
    const std::u16string up = text(part(0, kScoreBoxTimer)), down = text(part(1, kScoreBoxTimer));
    ASSERT_TRUE(WaitFor([&] { return text(part(0, kScoreBoxTimer)) != up && text(part(1, kScoreBoxTimer)) != down; }))
        << "both timers count";
    EXPECT_GT(MsCliGetScoreBoxTime(0), 0u);
    EXPECT_LT(MsCliGetScoreBoxTime(1), 600000u);
    EXPECT_EQ(part(2, kScoreBoxBurst), 0u) << "the first record never pulses";
    box(2, 0, 0, u"Flags", u"4", 3, 2);
    ASSERT_TRUE(WaitFor([&] { return part(2, kScoreBoxBurst) != 0; })) << "a new value pulses";
    EXPECT_EQ(text(part(2, kScoreBoxValue)), coded(u"4"));
}

// The loop's own guild comes in the long record, which names its hall's map
// kind; the status line shows it (the golden's tolerance would not notice).
TEST_F(KcUiGuildLoopTest, TheStatusLineNamesTheHallsKind) {
    ASSERT_NE(Enter(), 0u);
    EXPECT_EQ(GuCliGetGuildSixthValue(GuCliGetOwnGuildIndex()), 0u);
    GmViewWindowToggle(view, kRowGuild);
    EXPECT_TRUE(WaitFor([] { return WasLaidOut(u"Hall: Map Kind 0 \u00b7"); })) << Transcript();
}

}  // namespace
}  // namespace kcui
