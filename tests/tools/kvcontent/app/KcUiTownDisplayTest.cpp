// The town as serve plays it, seen and worked by a player: one run for each
// of its people's services. The player targets the person and talks (the
// talk key), clicks the dialog's button, the window the world opens is
// compared with its golden, one action is taken with the mouse and the keys,
// and what the server received and what the window shows after the answer
// are read back. Each step names its window.
#include "KcUiKit.h"

#include "base/rtl/Array.h"
#include "client/FriendApi.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"
#include "client/TrdCliApi.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrMouse.h"
#include "text/TextApi.h"
#include "ui/game/controls/GmGold.h"
#include "ui/game/party/PtFormation.h"
#include "ui/game/party/PtJoin.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtSearch.h"
#include "ui/game/party/PtSearchHeroList.h"
#include "ui/game/party/PtSearchPartyList.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmTrade.h"
#include "ui/game/merchant/VnCollect.h"
#include "ui/game/observer/ObGameList.h"
#include "ui/game/observer/ObGameSelect.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnGuildRegister.h"
#include "ui/game/windows/GmFriendsList.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/UiNameCreator.h"

namespace kcui {
namespace {

class KcUiTownDisplayTest : public KcUiSpeechDisplayTest {
protected:
    KcUiTownDisplayTest() { scripted = true; }
    // Into the town with its people standing and the belongings arrived;
    // the announcement at entry read and closed with Escape. -> the view.
    u32 IntoTheTown() {
        JoinTheWorld();
        if (HasFatalFailure()) return 0;
        view = EnterQuietly();
        if (!view) return 0;
        EXPECT_TRUE(WaitFor([&] {
            return AvIsAgentValid(kFirst) && AvIsAgentValid(kLast) && AvIsAgentValid(kCorin) && AvIsAgentValid(kLark) &&
                   ItCliHasOwnInventory() && ItCliGetGoldCharacter() != 0;
        })) << "the town's people and the belongings" << Transcript();
        EXPECT_TRUE(WaitFor([&] { return Row(kRowAnnouncement) != 0; })) << "the announcement at entry";
        Press(0x1B);
        EXPECT_TRUE(WaitFor([&] { return Row(kRowAnnouncement) == 0; })) << "Escape closes the announcement";
        return HasFailure() ? 0 : view;
    }
    u32 Row(u32 row) const { return FrameGetChild(view, u32(kGmChildWindowFirst) + row); }
    // The person targeted and talked to with the talk key: the dialog opens
    // with its buttons (newest first).
    void TalkTo(u32 agent, size_t buttons) {
        AvSetSelected(agent);
        AvSetHover(agent);
        const size_t at = Mark();
        Press(' ');
        ASSERT_TRUE(WaitFor([&] { return !Got(64, at).empty(); })) << "the talk reaches the server" << Transcript();
        ASSERT_EQ(Got(64, at)[0].fields[0].num, agent);
        ASSERT_TRUE(WaitFor([&] { return NpcButtonsOf(view).size() == buttons; })) << "the dialog's buttons" << Transcript();
    }
    // A dialog button clicked: its value reaches the server.
    void Answer(size_t button, u32 value) {
        const size_t at = Mark();
        ClickFrame(NpcButtonsOf(view).at(button));
        ASSERT_TRUE(WaitFor([&] { return !Got(66, at).empty(); })) << "the answer reaches the server" << Transcript();
        ASSERT_EQ(Got(66, at)[0].fields[0].num, value);
    }
    // The pointer rests over open ground at the right (or at the left, for a
    // window at the right), so that no tooltip or highlight shows on a
    // window in the picture.
    void PointerAway(float across = 0.97f) {
        const host::WinId w = host::WinId(window);
        const s32 x = s32(across * float(sink.last.width)), y = s32(0.3f * float(sink.last.height));
        host::Point origin;
        if (host::DisplayGetClientOrigin(w, origin)) {
            host::CursorSetPos(origin.x + x, origin.y + y);
            host::DisplaySync();
        }
        host::InjectMouseMove(w, x, y);
    }
    // The window's rectangle of the last picture against its golden.
    void ExpectWindow(const std::string& name, u32 frame, float across = 0.97f) {
        ASSERT_NE(frame, 0u);
        PointerAway(across);
        Settle(24);
        Keep(name + ".png");
        const host::GpuFrameBuffer& f = sink.last;
        const FrRectF r = FrFrameFromId(frame)->rect.outer, root = FrRectRoot();
        const auto px = [&](float x) { return u32(std::clamp((x - root.x0) / (root.x1 - root.x0), 0.0f, 1.0f) * float(f.width)); };
        const auto py = [&](float y) {
            return u32(std::clamp(1 - (y - root.y0) / (root.y1 - root.y0), 0.0f, 1.0f) * float(f.height));
        };
        const u32 x0 = px(r.x0), x1 = px(r.x1), y0 = py(r.y1), y1 = py(r.y0);
        ASSERT_GT(x1, x0 + 100) << "the window has a width";
        ASSERT_GT(y1, y0 + 100) << "the window has a height";
        std::vector<u32> crop;
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x) crop.push_back(f.at(x, y));
        host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/" + name + ".png", name, crop, x1 - x0, y1 - y0, 8,
                                   (x1 - x0) * (y1 - y0) / 50);
    }
    std::vector<loopsrv::Msg> Got(u32 code, size_t from) {
        std::vector<loopsrv::Msg> out;
        const auto& events = Events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].conn == conn && events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    }
    size_t Mark() { return Events().size(); }
    u32 Vendor() const { return Row(kGmRowVendor); }
    u32 Page(u32 id) const {
        const u32 pages = Vendor() ? FrameGetChild(Vendor(), kVnFrameChildPages) : 0;
        return pages ? CtlPageGetPage(pages, s32(id)) : 0;
    }
    static u32 Of(u32 frame, u32 child) { return frame ? FrameGetChild(frame, child) : 0; }
    static u32 ListRow(u32 view, u32 key) {
        const u32 list = view ? CtlViewGetContent(view) : 0;
        return list ? CtlFrameListGetItem(list, key) : 0;
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : Events()) EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    static constexpr u32 kFirst = 201, kLast = 207, kCorin = 210, kLark = 211, kRowAnnouncement = 7;
    u32 view = 0;
};

// Pell, the collector: "Stones for the wall" asks for twelve river stones;
// the character's twelve are given for the charm, which arrives in a bag.
TEST_F(KcUiTownDisplayTest, PellTakesTwelveRiverStonesForACharm) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kPell = 203, kStones = 121, kCharm = 310, kForTheWall = 11;
    ASSERT_NE(IntoTheTown(), 0u);
    ASSERT_TRUE(ItCliItemIsPlaced(kStones));
    {
        SCOPED_TRACE("Pell's dialog");
        TalkTo(kPell, 2);
        if (HasFatalFailure()) return;
        // Newest first: "Stones for the wall", "Craft".
        Answer(0, kForTheWall);
        if (HasFatalFailure()) return;
    }
    u32 page = 0;
    {
        SCOPED_TRACE("the collector's page");
        ASSERT_TRUE(WaitFor([&] { return (page = Page(0)) && ListRow(Of(page, kVnCollectList), kCharm); })) << Transcript();
        ExpectWindow("town-collector", Vendor());
    }
    {
        SCOPED_TRACE("the collector's page: the stones given");
        ClickFrame(ListRow(Of(page, kVnCollectList), kCharm));
        ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCollectBtnCollect)) != 0; })) << "the charm can be had";
        const size_t at = Mark();
        ClickFrame(Of(page, kVnCollectBtnCollect));
        ASSERT_TRUE(WaitFor([&] { return !Got(81, at).empty(); })) << Transcript();
        const loopsrv::Msg given = Got(81, at)[0];
        EXPECT_EQ(given.fields.at(0).num, 2u) << loopsrv::MsgText(given);
        EXPECT_TRUE(WaitFor([] { return ItCliItemIsPlaced(kCharm) != 0; })) << "the charm arrives" << Transcript();
        EXPECT_TRUE(WaitFor([] { return ItCliItemExists(kStones) == 0; })) << "the stones are gone" << Transcript();
    }
    ExpectNoBadInput();
}

// Juno, the guild registrar: "Register a guild" takes a typed name and tag;
// registered, the guild is the character's own and its fee leaves the gold.
TEST_F(KcUiTownDisplayTest, JunoRegistersATypedGuild) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kJuno = 205, kRegister = 6, kFee = 100, kRegistered = 9;
    ASSERT_NE(IntoTheTown(), 0u);
    {
        SCOPED_TRACE("Juno's dialog");
        TalkTo(kJuno, 3);
        if (HasFatalFailure()) return;
        // Newest first: "Account name", "Guild services", "Register a guild".
        Answer(2, kRegister);
        if (HasFatalFailure()) return;
    }
    u32 page = 0;
    {
        SCOPED_TRACE("the registration page");
        ASSERT_TRUE(WaitFor([&] { return (page = Page(0)) && Of(page, kVnRegForm); })) << Transcript();
        ExpectWindow("town-registrar", Vendor());
    }
    {
        SCOPED_TRACE("the registration page: a guild registered");
        const u32 gold = ItCliGetGoldCharacter();
        const u32 form = CtlViewGetContent(Of(page, kVnRegForm));
        Type(Of(Of(form, kVnRegFormName), kUiNameCreatorEdit), u"Reed Lanterns");
        Type(Of(Of(form, kVnRegFormTag), kUiNameCreatorEdit), u"RL");
        ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnRegBtnRegister)) != 0; })) << "Register is enabled";
        const size_t at = Mark();
        ClickFrame(Of(page, kVnRegBtnRegister));
        ASSERT_TRUE(WaitFor([&] { return !Got(61, at).empty(); })) << Transcript();
        const loopsrv::Msg m = Got(61, at)[0];
        EXPECT_EQ(m.fields.at(0).num, kFee) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields.at(1).text, u"Reed Lanterns") << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields.at(2).text, u"RL") << loopsrv::MsgText(m);
        EXPECT_TRUE(WaitFor([] { return GuCliGetOwnGuildIndex() == kRegistered; })) << "the guild is the own" << Transcript();
        EXPECT_TRUE(WaitFor([&] { return ItCliGetGoldCharacter() == gold - kFee; })) << "the fee is paid";
        EXPECT_TRUE(WaitFor([&] { return Vendor() == 0; })) << "the page closes" << Transcript();
    }
    ExpectNoBadInput();
}

// The friends list: O opens it; a click on the "Online" group's name opens
// the group with its add field; a typed name reaches the account server, and
// "Iris Cole", online, stands in the group.
TEST_F(KcUiTownDisplayTest, TheFriendsListAddsANameThatStandsOnline) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kRowFriends = 13, kOnline = 0;
    ASSERT_NE(IntoTheTown(), 0u);
    u32 window = 0, list = 0;
    const auto item = [&](u32 key) {
        const u32 group = list ? CtlFrameListGetItem(list, kGmFriendsGroupKey + kOnline) : 0;
        return group ? CtlFrameListGetItem(FrameGetChild(group, kGmFriendsGroupList), key) : 0u;
    };
    {
        SCOPED_TRACE("the friends list");
        Press('O');
        ASSERT_TRUE(WaitFor([&] {
            window = Row(kRowFriends);
            const u32 body = window ? FrameGetChild(window, kGmFriendsBody) : 0;
            list = body ? CtlViewGetContent(FrameGetChild(body, kGmFriendsView)) : 0;
            return item(kGmFriendsItemHeader) != 0;
        })) << "O opens the list with its groups" << Transcript();
    }
    {
        SCOPED_TRACE("the friends list: the online group's name clicked");
        ClickFrame(FrameGetChild(item(kGmFriendsItemHeader), 1));
        ASSERT_TRUE(WaitFor([&] { return item(kGmFriendsItemFriendEdit) && FrameIsVisible(item(kGmFriendsItemFriendEdit)); }))
                << "the add field opens";
        ExpectWindow("town-friends", window);
    }
    {
        SCOPED_TRACE("the friends list: a name added");
        const size_t at = Mark();
        Type(item(kGmFriendsItemFriendEdit), u"Iris Cole");
        Press(0x0D);
        std::u16string asked;
        ASSERT_TRUE(WaitFor([&] {
            const auto& events = Events();
            for (size_t i = at; i < events.size(); ++i)
                if (events[i].kind == loopsrv::EventKind::Recv && (events[i].msg.code == 0x0C || events[i].msg.code == 0x1A))
                    asked = events[i].msg.fields.back().text;
            return !asked.empty();
        })) << "the name reaches the account server" << Transcript();
        EXPECT_EQ(asked, u"Iris Cole");
        EXPECT_TRUE(WaitFor([&] {
            const FriendEntry* e = FriendFindByName(u"Iris Cole");
            const u32 members = item(kGmFriendsItemMembers);
            return e && members && CtlFrameListGetItem(members, e->slot) != 0;
        })) << "she stands in the online group" << Transcript();
    }
    ExpectNoBadInput();
}

// Corin, another account's character, trades: the nearest-player key (F in
// the town) targets him, the trade button asks him; his offer shows (a coil
// of rope, five flint stones, 2,500 gold), gold above what is carried is
// refused, the player's 200 are offered, accepted, and the trade carried
// out: his goods arrive in the second bag and the gold is what was carried,
// less 200, plus 2,500.
TEST_F(KcUiTownDisplayTest, CorinTradesHisGoodsForGold) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kRope = 401, kFlint = 402, kGiven = 200, kHis = 2500;
    ASSERT_NE(IntoTheTown(), 0u);
    const u32 carried = ItCliGetGoldCharacter();
    const auto trade = [&] { return FrameGetChild(view, kGmChildTrade); };
    const auto state = [&] {
        GmTradeView v{};
        if (const u32 t = trade()) GmTradeGetView(t, &v);
        return v;
    };
    const auto child = [&](u32 id) { return Of(trade(), id); };
    const auto ready = [&](u32 id) { return child(id) && FrameIsDisplayed(child(id)) && FrameIsEnabled(child(id)); };
    {
        SCOPED_TRACE("the nearest player targeted, the trade asked");
        Press('F');
        ASSERT_TRUE(WaitFor([&] { return AvGetHoverOrSelected() == kCorin; })) << "F targets Corin, the nearest player";
        const u32 button = FrameGetChild(view, kGmChildBtnTrade);
        ASSERT_TRUE(WaitFor([&] { return button && FrameIsDisplayed(button); })) << "the trade button shows";
        ClickFrame(button);
        ASSERT_TRUE(WaitFor([&] { return state().state == kGmTradeStateEditing && state().partner == 2; })) << Transcript();
    }
    {
        SCOPED_TRACE("the trade window with Corin's offer");
        ASSERT_TRUE(WaitFor([&] {
            u32 gold = 0, count = 0;
            const TrdCliEntry* entries = nullptr;
            TrdCliGetPartnerOffer(&gold, &count, &entries);
            return gold == kHis && count == 2;
        })) << Transcript();
        ExpectWindow("town-trade", trade());
    }
    {
        SCOPED_TRACE("the trade window: gold offered, accepted, carried out");
        const auto field = [&](u32 id) { return Of(child(kGmTradeGoldEditPlayer), id); };
        // Backspace empties a field the player typed in.
        const auto clear = [&](u32 id) {
            FrameSetFocus(field(id));
            for (int i = 0; i < 6; ++i) Press(0x08);
        };
        Type(field(kGmGoldEditPlat), u"9");
        EXPECT_LE(FrameSendMessage(child(kGmTradeGoldEditPlayer), GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0), carried)
            << "never more than is carried";
        clear(kGmGoldEditPlat);
        clear(kGmGoldEditGold);
        Type(field(kGmGoldEditGold), u"200");
        ASSERT_EQ(FrameSendMessage(child(kGmTradeGoldEditPlayer), GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0), kGiven);
        ASSERT_TRUE(WaitFor([&] { return ready(kGmTradeBtnModify); }));
        ClickFrame(child(kGmTradeBtnModify));
        ASSERT_TRUE(WaitFor([&] { return state().state == kGmTradeStateSubmitted && ready(kGmTradeBtnAccept); }))
            << Transcript();
        ClickFrame(child(kGmTradeBtnAccept));
        // A confirmation, where one is asked, is answered yes.
        if (WaitFor([&] { return child(kGmTradeConfirm) != 0 || trade() == 0; }) && child(kGmTradeConfirm))
            Press(0x0D);
        ASSERT_TRUE(WaitFor([&] { return trade() == 0; })) << "the trade is carried out" << Transcript();
        EXPECT_TRUE(WaitFor([] { return ItCliItemIsPlaced(kRope) && ItCliItemIsPlaced(kFlint); })) << "his goods arrive";
        EXPECT_TRUE(WaitFor([&] { return ItCliGetGoldCharacter() == carried - kGiven + kHis; }))
            << ItCliGetGoldCharacter();
        std::vector<std::vector<u32>> got;
        for (const loopsrv::Msg& m : loopsrv::ServerTradeMessages(server)) {
            std::vector<u32> words{m.code};
            for (const loopsrv::Field& f : m.fields) words.push_back(f.num);
            got.push_back(words);
        }
        const std::vector<std::vector<u32>> want = {{80, kCorin}, {3, kGiven}, {7}};
        EXPECT_EQ(got, want) << Transcript();
    }
    ExpectNoBadInput();
}

// Lark, another account's character, asks the player's party of one to
// join hers: the party window's join panel lists her party; the player
// accepts, and stands in Lark's party, which she leads.
TEST_F(KcUiTownDisplayTest, LarkAsksThePlayerToJoinHerParty) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kLarkParty = 2, kLarkPlayer = 3;
    ASSERT_NE(IntoTheTown(), 0u);
    const auto party = [&] { return FrameGetChild(view, kGmChildParty); };
    const auto join = [&] { return Of(Of(party(), kPtFramePanel), kPtPanelJoin); };
    const auto accept = [&] { return Of(join(), kPtJoinAccept); };
    {
        SCOPED_TRACE("the party window with Lark's offer");
        ASSERT_TRUE(WaitFor([&] { return party() && join() && FrameIsDisplayed(join()); })) << Transcript();
        const u32 roster = PtJoinRoster(join());
        const auto row = [&] { return roster ? CtlFrameListGetItem(FrameGetChild(roster, kPtRosterJoin), kLarkParty) : 0; };
        ASSERT_TRUE(WaitFor([&] { return row() != 0; })) << "Lark's party is listed";
        Steps(4);
        if (!(accept() && FrameIsEnabled(accept()))) ClickFrame(row());
        ASSERT_TRUE(WaitFor([&] { return accept() && FrameIsDisplayed(accept()) && FrameIsEnabled(accept()); }));
        ExpectWindow("town-party-join", party(), 0.03f);
        const u32 button = FrameGetChild(view, kGmChildBtnTrade);
        ASSERT_NE(button, 0u);
        const FrRectF a = FrFrameFromId(party())->rect.outer, b = FrFrameFromId(button)->rect.outer;
        EXPECT_TRUE(a.y0 >= b.y1 || a.y1 <= b.y0 || a.x1 <= b.x0 || a.x0 >= b.x1)
            << "the party window leaves the trade button free";
    }
    {
        SCOPED_TRACE("the party window: Lark's party joined");
        const size_t at = Mark();
        ClickFrame(accept());
        ASSERT_TRUE(WaitFor([&] { return !Got(163, at).empty(); })) << Transcript();
        EXPECT_EQ(Got(163, at)[0].fields.at(0).num, kLarkParty);
        ASSERT_TRUE(WaitFor([&] { return PyCliGetPartyId() == kLarkParty && PyCliGetPartyPlayerEntryCount(0) == 2; }))
            << Transcript();
        EXPECT_EQ(PyCliIsLeader(), 0u) << "Lark leads";
        u32 pos = 0;
        EXPECT_TRUE(PyCliPartyFindPlayerEntry(0, kLarkPlayer, &pos));
        EXPECT_TRUE(WaitFor([&] { return join() == 0 || !FrameIsDisplayed(join()); })) << "nothing is offered now";
    }
    ExpectNoBadInput();
}

// The party search: P in the town lists the district's parties, Bram
// Hollow's and Tessa Reed's, under "Hunting"; Bram's chosen and "Join"
// clicked, the world lists the player's party with the request, Bram takes
// it, and the player stands in his party of three, which he leads and whose
// listing is now the own.
TEST_F(KcUiTownDisplayTest, BramTakesThePlayerIntoHisPartyFromTheSearch) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kRowSearch = 29, kHunting = 0, kBram = 1, kTessa = 2, kBramParty = 4, kBramPlayer = 4;
    ASSERT_NE(IntoTheTown(), 0u);
    const auto search = [&] { return Row(kRowSearch); };
    const auto child = [&](u32 id) { return Of(search(), id); };
    const auto row = [&](u32 id) {
        const u32 pages = child(kPtSearchPages);
        const u32 page = pages ? CtlPageGetPage(pages, s32(kPtSearchPageParties)) : 0;
        const u32 categories = page ? CtlViewGetContent(FrameGetChild(page, kPtSearchPartyView)) : 0;
        const u32 category = categories ? CtlFrameListGetItem(categories, kHunting) : 0;
        return category ? CtlFrameListGetItem(FrameGetChild(category, kPtSearchCategoryList), id) : 0;
    };
    const auto shown = [&](u32 id) { return child(id) && FrameIsDisplayed(child(id)); };
    {
        SCOPED_TRACE("the party search");
        Press('P');
        ASSERT_TRUE(WaitFor([&] { return row(kBram) && row(kTessa); })) << "P lists the parties" << Transcript();
        ClickFrame(row(kBram));
        ASSERT_TRUE(WaitFor([&] { return shown(kPtSearchJoin) && FrameIsEnabled(child(kPtSearchJoin)); }))
            << "Bram's party can be joined";
        ExpectWindow("town-party-search", search());
    }
    {
        SCOPED_TRACE("the party search: Bram's party joined");
        const size_t at = Mark();
        ClickFrame(child(kPtSearchJoin));
        ASSERT_TRUE(WaitFor([&] { return !Got(177, at).empty(); })) << Transcript();
        const loopsrv::Msg asked = Got(177, at)[0];
        EXPECT_EQ(asked.fields.at(2).num, kBram) << "the join lists the own party with its request" << loopsrv::MsgText(asked);
        ASSERT_TRUE(WaitFor([&] { return PyCliGetPartyId() == kBramParty && PyCliGetPartyPlayerEntryCount(0) == 3; }))
            << Transcript();
        EXPECT_EQ(PyCliIsLeader(), 0u) << "Bram leads";
        u32 pos = 0;
        EXPECT_TRUE(PyCliPartyFindPlayerEntry(0, kBramPlayer, &pos));
        EXPECT_TRUE(WaitFor([] { return PyCliSearchGetOwnEntryId() == kBram; })) << "Bram's listing is the own party's";
        // Bram's row counts three of the map's maximum; the player, no longer
        // a leader, can only whisper to him.
        const auto size = [&] {
            TArray<char16_t> t;
            if (const u32 r = row(kBram)) CtlTextMlGetSourceText(FrameGetChild(r, kPtSearchPartySize), &t);
            std::u16string s(t.Ptr(), t.Count());
            while (!s.empty() && s.back() == 0) s.pop_back();
            return s;
        };
        const u16* three = TextFormat(52271, {TextNum(1, 3), TextNum(2, PtMapMaxPartySize()), TextNum(3, 0)});
        EXPECT_TRUE(WaitFor([&] { return size() == reinterpret_cast<const char16_t*>(three); })) << "Bram's party counts three";
        EXPECT_TRUE(WaitFor([&] { return !shown(kPtSearchJoin) && shown(kPtSearchWhisper); })) << "only a whisper is left";
    }
    ExpectNoBadInput();
}

// Companions from the party search: its "Henchmen" page lists Dell and Rosa,
// "Add henchman" hires Dell, who stands in the party marked "(in party)",
// and "Remove" dismisses him; its "Heroes" page lists the account's heroes,
// "Add hero" brings Ardal Venn into the party, and 9 opens his commander.
TEST_F(KcUiTownDisplayTest, HenchmenAndHeroesJoinFromTheSearch) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    constexpr u32 kRowSearch = 29, kRowFirstHero = 0, kDell = 220, kRosa = 221, kArdal = 1, kArdalAgent = 231;
    ASSERT_NE(IntoTheTown(), 0u);
    const auto search = [&] { return Row(kRowSearch); };
    const auto child = [&](u32 id) { return Of(search(), id); };
    const auto pages = [&] { return child(kPtSearchPages); };
    const auto tab = [&](u32 page) { return Of(pages(), ~page); };
    const auto row = [&](u32 page, u32 key) {
        const u32 p = pages() ? CtlPageGetPage(pages(), s32(page)) : 0;
        const u32 list = p ? CtlViewGetContent(FrameGetChild(p, kPtSearchListView)) : 0;
        return list ? CtlFrameListGetItem(list, key) : 0;
    };
    const auto ready = [&](u32 id) { return child(id) && FrameIsDisplayed(child(id)) && FrameIsEnabled(child(id)); };
    {
        SCOPED_TRACE("the party search's henchmen");
        Press('P');
        ASSERT_TRUE(WaitFor([&] { return tab(kPtSearchPageHenchmen) && CtlPageIsTabEnabled(pages(), kPtSearchPageHenchmen); }))
            << "P opens the search, with henchmen to hire" << Transcript();
        ClickFrame(tab(kPtSearchPageHenchmen));
        ASSERT_TRUE(WaitFor([&] { return row(kPtSearchPageHenchmen, kDell) && row(kPtSearchPageHenchmen, kRosa); }));
        ClickFrame(row(kPtSearchPageHenchmen, kDell));
        ASSERT_TRUE(WaitFor([&] { return ready(kPtSearchAddHenchman); })) << "Dell can be hired";
        ExpectWindow("town-party-henchmen", search());
    }
    {
        SCOPED_TRACE("the party search: Dell hired and dismissed");
        size_t at = Mark();
        ClickFrame(child(kPtSearchAddHenchman));
        ASSERT_TRUE(WaitFor([&] { return !Got(166, at).empty(); })) << Transcript();
        EXPECT_EQ(Got(166, at)[0].fields.at(0).num, kDell);
        ASSERT_TRUE(WaitFor([] { return PyCliPartyFindHenchman(0, kDell, nullptr) != 0; })) << Transcript();
        const auto marked = [&] {
            const u32 mark = Of(row(kPtSearchPageHenchmen, kDell), kPtSearchRowInParty);
            return mark && FrameIsDisplayed(mark);
        };
        EXPECT_TRUE(WaitFor(marked)) << "Dell is marked in the party";
        ASSERT_TRUE(WaitFor([&] { return ready(kPtSearchRemove); })) << "and can be dismissed";
        at = Mark();
        ClickFrame(child(kPtSearchRemove));
        ASSERT_TRUE(WaitFor([&] { return !Got(176, at).empty(); })) << Transcript();
        EXPECT_EQ(Got(176, at)[0].fields.at(0).num, kDell);
        EXPECT_TRUE(WaitFor([] { return PyCliPartyFindHenchman(0, kDell, nullptr) == 0; })) << Transcript();
        EXPECT_TRUE(WaitFor([&] { return !marked() && ready(kPtSearchAddHenchman); })) << "Dell can be hired again";
    }
    {
        SCOPED_TRACE("the party search's heroes: Ardal added, and his commander");
        ClickFrame(tab(kPtSearchPageHeroes));
        ASSERT_TRUE(WaitFor([&] { return row(kPtSearchPageHeroes, kArdal) != 0; })) << "the account's heroes";
        ClickFrame(row(kPtSearchPageHeroes, kArdal));
        ASSERT_TRUE(WaitFor([&] { return ready(kPtSearchAddHero); }));
        const size_t at = Mark();
        ClickFrame(child(kPtSearchAddHero));
        ASSERT_TRUE(WaitFor([&] { return !Got(36, at).empty(); })) << Transcript();
        EXPECT_EQ(Got(36, at)[0].fields.at(0).num, kArdal);
        ASSERT_TRUE(WaitFor([] { return PyCliGetPartyHeroCount(0) == 1; })) << Transcript();
        EXPECT_TRUE(WaitFor([&] { return ready(kPtSearchRemove); })) << "Ardal can be taken out";
        Press('9');
        ASSERT_TRUE(WaitFor([&] { return Row(kRowFirstHero) != 0; })) << "9 opens the first hero's commander" << Transcript();
        EXPECT_EQ(FrameSendMessage(Row(kRowFirstHero), GM_AGENT_COMMANDER_MSG_GET_AGENT, 0, 0), kArdalAgent);
    }
    ExpectNoBadInput();
}

// The matches to observe: Y lists the world's two, a guild battle, running,
// and a team arena match, finished; observing the finished one is refused
// and the observe button comes back; observing the running one sends the
// character to the instance as an observer, with the observer's controls.
TEST_F(KcUiTownDisplayTest, YListsTheMatchesAndObservesTheRunningOne) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    // The game view's child that holds the observer's toggles.
    constexpr u32 kRowObserve = 26, kObserverControls = 85, kRunning = 1, kFinished = 2, kGuildBattle = 1, kArena = 4,
                  kInstance = 1;
    ASSERT_NE(IntoTheTown(), 0u);
    const auto window = [&] { return Row(kRowObserve); };
    const auto child = [&](u32 id) { return Of(window(), id); };
    const auto entry = [&](u32 game, u32 type) {
        const u32 view = Of(child(kObSelectList), kObListView);
        const u32 categories = view ? CtlViewGetContent(view) : 0;
        const u32 category = categories ? CtlFrameListGetItem(categories, ObGameCategoryKey(type, 0)) : 0;
        const u32 list = Of(category, kObCategoryEntries);
        return list ? CtlFrameListGetItem(list, game) : 0;
    };
    const auto ready = [&] {
        const u32 b = child(kObSelectObserve);
        return b && FrameIsDisplayed(b) && FrameIsEnabled(b);
    };
    {
        SCOPED_TRACE("the matches to observe");
        const size_t at = Mark();
        Press('Y');
        ASSERT_TRUE(WaitFor([&] { return entry(kRunning, kGuildBattle) && entry(kFinished, kArena); }))
            << "Y lists the world's matches" << Transcript();
        EXPECT_FALSE(Got(150, at).empty()) << "the window asked for them";
        ClickFrame(entry(kFinished, kArena));
        ASSERT_TRUE(WaitFor(ready));
        ExpectWindow("town-observe", window());
    }
    {
        SCOPED_TRACE("the matches to observe: the finished one refused");
        const size_t at = Mark();
        ClickFrame(child(kObSelectObserve));
        ASSERT_TRUE(WaitFor([&] { return !Got(148, at).empty(); })) << Transcript();
        EXPECT_EQ(Got(148, at)[0].fields.at(0).num, kFinished);
        EXPECT_TRUE(WaitFor(ready)) << "the observe button comes back after the refusal";
    }
    {
        SCOPED_TRACE("the running match observed");
        ClickFrame(entry(kRunning, kGuildBattle));
        ASSERT_TRUE(WaitFor(ready));
        const size_t at = Mark();
        ClickFrame(child(kObSelectObserve));
        ASSERT_TRUE(WaitFor([&] { return !Got(148, at).empty(); })) << Transcript();
        EXPECT_EQ(Got(148, at)[0].fields.at(0).num, kRunning);
        ASSERT_TRUE(WaitFor([] { return MsCliGetMapId() == kInstance && MsCliIsObserving() != 0; })) << Transcript();
        EXPECT_TRUE(WaitFor([] {
            const u32 v = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld);
            return v && FrameGetChild(v, kObserverControls) != 0;
        })) << "the observer's controls show";
    }
    ExpectNoBadInput();
}

}  // namespace
}  // namespace kcui
