// Windows pictured with the content's texts and art, each compared with its
// golden on the part of the picture where its layout puts it.
#include "KcUiKit.h"

#include "client/AcctCliApi.h"
#include "client/ChCliVendor.h"
#include "engine/controls/CtlTextBtn.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkToc.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnMerchant.h"
#include "ui/world/GmViewNotify.h"
#include "client/CharMsg.h"
#include "ui/game/score/ScoreSummary.h"
#include "ui/game/attributes/AttribFrame.h"
#include "ui/world/GmViewWindows.h"
#include "client/MsnTeam.h"
#include "ui/hud/GmMatch.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/GdCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/hud/GmAgentDialogue.h"
#include "client/ChCliHero.h"
#include "ui/game/windows/GmAppearancePicker.h"
#include "ui/game/windows/GmHairStyle.h"
#include "ui/game/windows/GmMercenaryRoster.h"

namespace kcui {
namespace {

// The merchant's buy page with the content's texts (tests/data/ui/
// vendor-buy-texts.png, the window's part of the picture): the goods with
// their prices, the chosen one in the detail row, and a refusal's text under
// the page.
TEST_F(KcUiDisplayTest, TheMerchantsBuyPageWithARefusalMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    using loopsrv::Num;
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(UntilTheWorldShows()) << Transcript();
    const u32 view = FrameGetChild(game, kUiGameWorld);
    auto send = [&](const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); };
    send({328, {Num(world.agent), Num(0)}});
    send({324, {Num(world.agent), Num(2500)}});
    const u32 goods[3][3] = {{50, 11, 7}, {51, 2, 40}, {52, 11, 0}};
    // Item names travel coded, as the server sends them.
    const char16_t* names[3] = {u"Lantern", u"Rope", u"Bread"};
    for (int i = 0; i < 3; ++i) {
        const auto& g = goods[i];
        send({355, {Num(g[0]), Num(77), Num(g[1]), Num(0), Num(0), Num(1), Num(0), Num(g[1] == 11 ? 0x80000 : 0), Num(g[2])}});
        send({357, {Num(g[0]), Num(0), Num(1), loopsrv::Text(TextChars(TextFormat(8, {TextStr(7, names[i])}))), Num(0)}});
    }
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(52); })) << Transcript();
    const u32 ids[3] = {50, 51, 52};
    ChCliTransaction buy{};
    buy.kind = kVnKindBuy;
    buy.agent = world.agent;
    buy.isNew = 1;
    buy.values[0] = std::bit_cast<u32>(1.0f);
    buy.count = 3;
    buy.list = ids;
    FrameBroadcast(UI_MSG_TRANSACTION, uintptr_t(&buy), 0);
    const u32 window = FrameGetChild(view, u32(kGmChildWindowFirst) + u32(kGmRowVendor));
    ASSERT_NE(window, 0u);
    const u32 page = CtlPageGetPage(FrameGetChild(window, kVnFrameChildPages), 0);
    ASSERT_NE(page, 0u);
    CtlBtnClick(FrameGetChild(page, kVnBuyBtnBuy));
    const u32 refused[2] = {kVnKindBuy, 3};
    FrameBroadcast(UI_MSG_TRANSACTION_FAILED, uintptr_t(refused), 0);
    ASSERT_NE(FrameGetChild(page, kVnBuyError), 0u);
    Settle(24);
    Keep("vendor-buy-texts.png");
    // The window's part of the picture, where the form "GmView-Vendor" puts
    // it (40, 120, 420 x 480 of 1024 x 768, from the top).
    const host::GpuFrameBuffer& f = sink.last;
    const float scale = f.width / 1024.0f;
    const u32 x0 = u32(40 * scale), x1 = std::min(f.width, u32(460 * scale));
    const u32 y0 = u32(120 * scale), y1 = std::min(f.height, u32(600 * scale));
    ASSERT_GT(x1, x0);
    ASSERT_GT(y1, y0);
    std::vector<u32> crop;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) crop.push_back(f.at(x, y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/vendor-buy-texts.png", "vendor-buy-texts", crop, x1 - x0,
                               y1 - y0, 8, (x1 - x0) * (y1 - y0) / 50);
}

// The guild window on its roster page (tests/data/ui/guild-roster-texts.png):
// the guild's name and status line, the navigation, the categories by rank
// with their titles, online members and members last seen a while ago.
TEST_F(KcUiTextsDisplayTest, TheGuildRosterMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    loopsrv::GuildScenario g;
    g.enabled = true;
    g.members = {{u"Bryn", 4, 1, 0}, {u"Cale", 3, 1, 0}, {u"Dara", 3, 0, 30}, {u"Eli", 2, 0, 90}, {u"Fen", 3, 0, 0}};
    loopsrv::ServerSetGuildScenario(server, g);
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(WaitFor([] { return GuCliHasGuildData() != 0 && GuCliGetCounter(0) != 0; })) << Transcript();
    constexpr u32 kRowGuild = 14;
    GmViewWindowToggle(view, kRowGuild);
    const u32 window = FrameGetChild(view, u32(kGmChildWindowFirst) + kRowGuild);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(window, kGuildWindowContent) != 0; }));
    Settle(24);
    // The dialog layout "Guild".
    ExpectCrop("guild-roster-texts", 212, 100, 600, 580);
}

// The score summary banner over the world (tests/data/ui/score-summary-texts.png):
// the two sides of a match in their teams' colours.
TEST_F(KcUiTextsDisplayTest, TheScoreSummaryMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    Settle();
    // Server texts travel coded.
    const std::u16string blue = TextChars(TextFormat(8, {TextStr(7, u"Blue: 12")}));
    const std::u16string red = TextChars(TextFormat(8, {TextStr(7, u"Red: 9")}));
    const CharMsgTwoTexts sides{1, blue.c_str(), 2, red.c_str(), 0};
    FrameBroadcast(UI_MSG_SERVER_TEXTS_194, uintptr_t(&sides), 0);
    ASSERT_NE(FrameGetChild(view, kGmChildScore), 0u);
    ASSERT_NE(FrameGetChild(FrameGetChild(view, kGmChildScore), kScoreSummarySide2), 0u);
    Settle(24);
    // The banner: the middle 40 % of the width, 95 units under the top.
    ExpectCrop("score-summary-texts", 300, 40, 424, 120);
}

// The attributes window with the content's texts and art
// (tests/data/ui/attributes-window.png, the window's part of the picture):
// the own character's name, professions and experience, and the first page,
// as the start menu's entry opens it in an outpost.

TEST_F(KcUiDisplayTest, TheAttributesWindowMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(UntilTheWorldShows()) << Transcript();
    const u32 view = FrameGetChild(game, kUiGameWorld);
    // The pointer rests where the login road's last click left it, which may
    // be over the window: it moves to open ground, so that no tooltip shows.
    {
        const host::WinId w = host::WinId(window);
        const s32 x = s32(0.9f * float(sink.last.width)), y = s32(0.45f * float(sink.last.height));
        host::Point origin;
        if (host::DisplayGetClientOrigin(w, origin)) {
            host::CursorSetPos(origin.x + x, origin.y + y);
            host::DisplaySync();
        }
        host::InjectMouseMove(w, x, y);
        Settle();
    }
    AttribFrameForgetPage();
    const u32 attributes = GmViewWindowShow(view, kGmRowAttributes, 1, 0);
    ASSERT_NE(attributes, 0u);
    Settle(24);
    Keep("attributes-window.png");
    // The window's rectangle in the picture's pixels (frame units grow upward).
    const host::GpuFrameBuffer& f = sink.last;
    const FrRectF r = FrFrameFromId(attributes)->rect.outer, root = FrRectRoot();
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
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/attributes-window.png", "attributes-window", crop, x1 - x0,
                               y1 - y0, 8, (x1 - x0) * (y1 - y0) / 50);
}

// With the content's texts and art: the match introduction's two team cards
// on their circle (tests/data/ui/match-introduction.png) and a book opened
// by the server, turned to its first text page (tests/data/ui/book-text-page.png).

class KcUiMatchBookDisplayTest : public KcUiTextsDisplayTest {
protected:
    void Send(const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Server texts travel coded.
    static std::u16string Coded(const char16_t* text) { return TextChars(TextFormat(8, {TextStr(7, text)})); }
    void Item(u32 item, u32 value, std::vector<u32> modifiers = {}) {
        using loopsrv::Num;
        Send({355, {Num(item), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
        std::vector<loopsrv::Field> info = {Num(item), Num(value), Num(1), loopsrv::Text(u"Thing"),
                                            Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(Num(m));
        Send({357, info});
    }
};

TEST_F(KcUiMatchBookDisplayTest, TheMatchIntroductionMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    using loopsrv::Num;
    JoinTheWorld();
    if (HasFatalFailure()) return;
    // The world's map entered as an instance with teams.
    world.instance = kMsCliInstanceTeams;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    ASSERT_EQ(MsCliGetInstanceType(), kMsCliInstanceTeams);
    Settle();
    // Two teams with member details: key, colour, kind, name; the first
    // figures order the cards.
    const struct {
        u32 key, colour, first, second;
        const char16_t *name, *lead;
    } teams[] = {{100, 1, 4, 9, u"Blue Wolves", u"Aria"}, {200, 2, 6, 12, u"Red Hawks", u"Bo"}};
    for (u32 i = 0; i < 2; ++i) {
        Send({431, {Num(i), Num(teams[i].key), Num(1), Num(teams[i].colour), Num(2),
                    loopsrv::Text(Coded(teams[i].name))}});
        Send({430, {Num(i), Num(teams[i].first), Num(teams[i].second), loopsrv::Text(Coded(teams[i].lead))}});
    }
    ASSERT_TRUE(WaitFor([] { return MsCliIsTeamKnown(100) && MsCliIsTeamKnown(200); })) << Transcript();
    // The world view creates it on entering a match map; the test world's
    // map is none, so the test creates it as the view would.
    TArray<u32> keys{2};
    keys.Add(100);
    keys.Add(200);
    const u32 match = FrameCreate(view, 0xA0, 0, GmMatchProc, uintptr_t(&keys), u"Match");
    ASSERT_NE(match, 0u);
    // After two seconds the cards fade in together for one.
    ASSERT_TRUE(WaitFor([&] {
        const u32 a = FrameGetChild(match, 100), b = FrameGetChild(match, 200);
        return a && b && FrameGetAlpha(a) == 1.0f && FrameGetAlpha(b) == 1.0f;
    }));
    Settle(24);
    // The view's centre, the cards above and below it.
    ExpectCrop("match-introduction", 312, 134, 400, 500);
}

TEST_F(KcUiMatchBookDisplayTest, TheBooksTextPageMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kEquipBag = 50, kBagId = 41, kBagItem = 100, kBook = 60;
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    Settle();
    // The inventory with book 0 of the table, pages 1 and 3 in it, and the
    // texts of its pages (the item channel keeps eight units of each).
    const u32 agent = world.agent;
    Send({328, {Num(agent), Num(0)}});
    Send({323, {Num(agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}});
    Item(kBagItem, 0);
    Send({323, {Num(agent), Num(1), Num(0), Num(kBagId), Num(10), Num(kBagItem)}});
    Item(kBook, 0, {(647u << 20) | 0, (648u << 20) | 0b101});
    Send({322, {Num(agent), Num(kBook), Num(kBagId), Num(0)}});
    const char16_t* titles[3] = {u"Gate", u"Bridge", u"Tower"};
    for (u32 i = 0; i < 3; ++i)
        Send({316, {Num(0), Num(i), Text(titles[i]), Text(u"Missing"), Text(u"Once"), Text(u"")}});
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kBook) && ItCliGetModifier648(kBook) == 0b101; })) << Transcript();
    Send({315, {Num(kBook), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return BkBookGetState() && BkBookGetState()->current == 0; })) << Transcript();
    Settle();
    // Page 1's line in the contents turns there.
    const u32 content = FrameGetChild(FrameGetChild(view, kGmChildBook), 0);
    u32 toc = 0;
    for (u32 i = 0; i < 2 && !toc; ++i)
        if (const u32 holder = FrameGetChild(FrameGetChild(content, i), BK_LEAF_TOC_LEFT)) toc = FrameGetChild(holder, 0);
    const u32 list = toc ? CtlViewGetContent(FrameGetChild(toc, BK_TOC_LIST)) : 0;
    const u32 line = list ? CtlFrameListGetItem(list, 1) : 0;
    ASSERT_NE(line, 0u);
    FrameNotifyParent(FrameGetChild(line, BK_ENTRY_TITLE), CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([] {
        const BkBook* b = BkBookGetState();
        return b && b->current == 1 && b->turning == -1;
    }));
    Settle(24);
    // The dialog layout "Book".
    ExpectCrop("book-text-page", 256, 140, 512, 450);
}

// The rolling credits on the display with the program's own content
// (tests/data/ui/rolling-credits.png, the middle of the picture): chapter
// 5's categories with their headings, a single name and the two columns of
// names, half a minute into their roll.

class KcUiCreditsDisplayTest : public KcUiDisplayTest {
protected:
    KcUiCreditsDisplayTest() {
        if (std::getenv("KV_DISPLAY_CONTENT")) return;
        contentDat = std::string(KV_CONTENT_SET) + "/content.dat";
        manifestPath = std::string(KV_CONTENT_SOURCE) + "/manifest.tsv";
        accountsPath = std::string(KV_CONTENT_SOURCE) + "/server/accounts.ini";
    }
};

TEST_F(KcUiCreditsDisplayTest, TheRollingCreditsMatchTheirGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(UntilTheWorldShows()) << Transcript();
    Settle();
    const u32 view = FrameGetChild(game, kUiGameWorld);
    loopsrv::ServerSend(server, conn, loopsrv::Msg{399, {loopsrv::Num(5)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildCredits) != 0; })) << Transcript();
    // From here on a fixed count of frames: the roll stands at the same
    // place on every run. Half a minute in quarter-second frames brings the
    // list from below the screen's bottom to its middle.
    for (u32 i = 0; i < 120; ++i) {
        StepAfter(250);
        Enter();
    }
    ASSERT_NE(FrameGetChild(view, kGmChildCredits), 0u) << "still rolling";
    Settle();
    Keep("rolling-credits.png");
    const host::GpuFrameBuffer& f = sink.last;
    const u32 w = 480, h = 360, x0 = (f.width - w) / 2, y0 = f.height / 2 - h / 2;
    std::vector<u32> crop;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) crop.push_back(f.at(x0 + x, y0 + y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/rolling-credits.png", "rolling-credits", crop, w, h, 8,
                               w * h / 50);
}

// A dialogue bubble over the world with the content's fonts and art
// (tests/data/ui/dialogue-bubble.png): the speaker's name, the line and the
// figure of the speaking agent, in the first queue's place.
TEST_F(KcUiSpeechDisplayTest, TheDialogueBubbleMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    const std::u16string line = ServerText(u"The north road stays closed until the thaw.");
    const CharMsgNamedText said{ChCliGetOwnAgentId(), u"Warden Hale", line.c_str(), 0, 1};
    FrameBroadcast(UI_MSG_SERVER_NAMED_TEXT, uintptr_t(&said), 0);
    const u32 queue = FrameGetChild(view, kGmChildNpcDialogue1);
    ASSERT_NE(queue, 0u);
    // Shown whole: faded in, its time running.
    ASSERT_TRUE(WaitFor([&] {
        const u32 bubble = FrameGetChild(queue, said.value);
        return bubble && FrameIsVisible(bubble) && GmAgentDialogueSeconds(bubble) > 0 && FrameGetAlpha(bubble) >= 1.0f;
    }));
    Settle(12);
    // The view's layout "NpcDialogue1".
    ExpectCrop("dialogue-bubble", 312, 260, 400, 160);
}

// The dialog window with the content's fonts and art
// (tests/data/ui/npc-window-texts.png): the dialog text, an answer entry
// with its icon and three answers as buttons along the bottom, where the
// dialog layout puts the window.
TEST_F(KcUiSpeechDisplayTest, TheDialogWindowMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    const std::u16string text = ServerText(u"Well met, traveller. The north road stays closed until the thaw.");
    const CharMsgDialog open{1, 0, text.c_str()};
    FrameBroadcast(UI_MSG_DIALOG_OPEN, uintptr_t(&open), 0);
    const struct {
        u32 icon;
        const char16_t* text;
        u32 value;
    } answers[] = {{3, u"Ask about the thaw", 7}, {kGmNpcIconButton, u"Yes", 1}, {kGmNpcIconButton, u"No", 2},
                   {kGmNpcIconButton, u"Later", 3}};
    for (const auto& a : answers) {
        const std::u16string coded = ServerText(a.text);
        const GdCliDialogText t{a.icon, coded.c_str(), a.value, 0};
        FrameBroadcast(UI_MSG_DIALOG_TEXT, uintptr_t(&t), 0);
    }
    ASSERT_NE(FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowNpcInteract), 0u);
    Settle(24);
    // The dialog layout "NPCInteract".
    ExpectCrop("npc-window-texts", 352, 164, 320, 440);
}

// The stylist and the mercenary roster over the world, with the content's
// figures, fonts and art: what the harness cannot draw.
class KcUiFigureDisplayTest : public KcUiSpeechDisplayTest {
protected:
    void TearDown() override {
        for (u32 key : {kGmHairCredit, 119u, 120u, 121u}) AcctCliSetFeature(key, 0, 0);
        KcUiSpeechDisplayTest::TearDown();
    }
    u32 Open(u32 view, u32 code, const char16_t* name) {
        FrameBroadcast(code, 0, 0);
        return FrameFindChildByNameHash(view, StrHashIW(name));
    }
};

// The mercenary roster (tests/data/ui/mercenary-roster-figures.png): a filled
// slot chosen, its figure cell in the picker's top row beside an empty one,
// its name, the preview figure and the buttons with their texts.
TEST_F(KcUiFigureDisplayTest, TheMercenaryRosterWithItsFiguresMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    AcctCliSetFeature(121, 2, 0);
    ChCliHeroData data{};
    data.hero = ConstCharMercenaryHero(0);
    data.appearanceFlag = 1;
    data.name = u"Kell Dunn";
    HeroDataAdd(&data);
    const u32 window = Open(view, UI_MSG_MERCENARY_ROSTER_OPEN, u"MercenaryRoster");
    ASSERT_NE(window, 0u);
    FrameNotifyParent(FrameGetChild(window, kGmMercPicker), GM_PICKER_NOTIFY_PICKED, 0, 0);
    // The figures turn in over a second.
    Settle(120);
    // The dialog layout "MercenaryRoster".
    ExpectCrop("mercenary-roster-figures", 232, 174, 560, 420);
}

// The stylist over the world (tests/data/ui/stylist-figures.png): the own
// figure in the preview, each picker's figure cells within its row (the hair
// styles' second row waits below, to be scrolled to), the credits, the check
// boxes and the buttons.
TEST_F(KcUiFigureDisplayTest, TheStylistWithItsFiguresMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    AcctCliSetFeature(kGmHairCredit, 1, 0);
    const u32 window = Open(view, UI_MSG_HAIR_STYLE_OPEN, u"HairStyle");
    ASSERT_NE(window, 0u);
    Settle(120);
    // The dialog layout "GmView-Hair".
    ExpectCrop("stylist-figures", 232, 104, 560, 560);
}

}  // namespace
}  // namespace kcui
