// The dialog window on the running client: one answer per dialog whatever is
// clicked, the close answer, web-page answers held until the page's outcome,
// the choices of the dialog text above the server's answers, the window's
// width and height rules, the entry icons, and the records from outside that
// make no window or entry.

#include "../../GameUi.h"
#include "../inventory/InvFixture.h"

#include <algorithm>

#include "client/CharMsg.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/GdCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "frames/FrRelation.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

std::vector<std::string> s_opened;
u32 UrlRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_OPEN_URL);
    if (info->code == UI_MSG_OPEN_URL && w) s_opened.emplace_back(reinterpret_cast<const char*>(w));
    return FrameDefProc(info, w, l);
}

class GmNpcTest : public GameUi {
protected:
    GmNpcTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
        s_opened.clear();
        Do([&] { FrameCreate(View(), 0, 777, UrlRecorderProc, 0, nullptr); });
        ForgetSent();
    }
    // A literal as a coded text, built where the game's texts are.
    std::u16string Coded(const char16_t* text) {
        std::u16string out;
        Do([&] { out = TextChars(TextFormat(8, {TextStr(7, text)})); });
        return out;
    }
    u32 Open(u32 kind, const char16_t* text = u"Hello") {
        const std::u16string coded = text ? Coded(text) : std::u16string();
        const CharMsgDialog d{kind, 0, text ? coded.c_str() : nullptr};
        Notify(UI_MSG_DIALOG_OPEN, uintptr_t(&d));
        Run(32);
        return Find(u"NPCInteract");
    }
    void Answer(u32 icon, u32 value, u32 extra = 0, const char16_t* text = u"Answer") {
        const std::u16string coded = text ? Coded(text) : std::u16string();
        const GdCliDialogText a{icon, text ? coded.c_str() : nullptr, value, extra};
        Notify(UI_MSG_DIALOG_TEXT, uintptr_t(&a));
        Run(32);
    }
    u32 Body(u32 window) {
        u32 b = 0;
        Do([&] { b = CtlViewGetContent(FrameGetChild(window, kGmNpcView)); });
        return b;
    }
    // The body's entries in sibling order: {child id, user value}.
    std::vector<std::pair<u32, u32>> Entries(u32 window) {
        std::vector<std::pair<u32, u32>> out;
        const u32 body = Body(window);
        Do([&] {
            for (u32 c = FrameGetRelative(body, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(body, FR_REL_NEXT_SIBLING, c))
                if (FrameGetChildId(c) != kGmNpcText) out.push_back({FrameGetChildId(c), FrameGetUserValue(c)});
        });
        return out;
    }
    u32 Entry(u32 window, u32 value) {
        const u32 body = Body(window);
        u32 found = 0;
        Do([&] {
            for (u32 c = FrameGetRelative(body, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(body, FR_REL_NEXT_SIBLING, c))
                if (FrameGetChildId(c) != kGmNpcText && FrameGetUserValue(c) == value) found = c;
        });
        return found;
    }
    void Click(u32 frame) {
        ASSERT_NE(frame, 0u);
        FrPointF p{};
        Do([&] { FrameMapPoint(&p, frame, {8, 8}, 0); });
        Move(p.x, p.y);
        Run(16);
        Press(0, p.x, p.y, 1);
        Run(16);
        Release(0, p.x, p.y, 0);
        Run(16);
    }
    u32 DialogSends() { return u32(AllSent(66).size() + AllSent(90).size()); }
    // The values of every sent message of a code, from the start.
    std::vector<u32> Values(u32 code) {
        std::vector<u32> out;
        for (const loopsrv::Msg& m : AllSent(code)) out.push_back(m.fields.empty() ? ~0u : m.fields[0].num);
        return out;
    }
};

TEST(GmNpcIcons, KindsMapToTheirListAndCell) {
    struct Case {
        u32 icon;
        bool shown;
        u32 list, cell;
    };
    for (const Case& c : {Case{0, true, 0, 20}, Case{3, true, 0, 2}, Case{11, true, 1, 0}, Case{19, true, 1, 20},
                          Case{23, true, 0, 4}, Case{28, true, 1, 16}, Case{12, false, 0, 0}, Case{27, false, 0, 0},
                          Case{29, false, 0, 0}, Case{0xFFFFFFFF, false, 0, 0}}) {
        u32 list = 9, cell = 99;
        EXPECT_EQ(GmNpcIconCell(c.icon, &list, &cell), c.shown) << c.icon;
        if (c.shown) EXPECT_EQ(std::make_pair(list, cell), std::make_pair(c.list, c.cell)) << c.icon;
    }
}

// Whatever is clicked after the first answer sends nothing more; the kind
// picks the message, and a kind of neither never sends.
TEST_F(GmNpcTest, ADialogIsAnsweredOnceByItsKind) {
    struct Case {
        u32 kind;
        u32 code;  // 0: nothing
    };
    for (const Case& c : {Case{1, 66}, Case{0, 90}, Case{2, 0}}) {
        const u32 w = Open(c.kind);
        ASSERT_NE(w, 0u) << c.kind;
        Answer(0, 5);
        Answer(3, 6);
        Click(Entry(w, 5));
        Click(Entry(w, 5));
        Click(Entry(w, 6));
        if (c.code) {
            EXPECT_EQ(Values(c.code), std::vector<u32>{5}) << c.kind;
            EXPECT_EQ(DialogSends(), 1u) << c.kind;
        } else {
            EXPECT_EQ(DialogSends(), 0u) << c.kind;
        }
        EXPECT_TRUE(Find(u"NPCInteract")) << "the server closes it";
        Do([&] { FrameDestroy(w); });
        Run(16);
        ForgetSent();
    }
}

TEST_F(GmNpcTest, TheCloseAnswerClosesWithoutSendingAlsoAfterAnAnswer) {
    for (bool answeredFirst : {false, true}) {
        const u32 w = Open(1);
        Answer(0, 4);
        Answer(15, kGmNpcValueClose);
        if (answeredFirst) Click(Entry(w, 4));
        Click(Entry(w, kGmNpcValueClose));
        EXPECT_EQ(Find(u"NPCInteract"), 0u) << answeredFirst;
        EXPECT_EQ(AllSent(66).size(), answeredFirst ? 1u : 0u);
        ForgetSent();
    }
}

// A page answer waits for the page's outcome; an outcome with nothing held
// sends nothing, and a page without an address answers at once.
TEST_F(GmNpcTest, APageAnswerGoesOutOnlyWithThePagesOutcome) {
    const u32 w = Open(1);
    Notify(UI_MSG_URL_OPENED, uintptr_t("https://other.invalid/"));
    EXPECT_EQ(AllSent(66).size(), 0u) << "nothing was held";
    Answer(kGmNpcIconPage, 9, 5);
    Click(Entry(w, 9));
    EXPECT_EQ(s_opened.size(), 1u) << "the page was asked for";
    EXPECT_EQ(AllSent(66).size(), 0u);
    Notify(UI_MSG_URL_DECLINED, uintptr_t("x"));
    Notify(UI_MSG_URL_OPENED, uintptr_t("x"));
    EXPECT_EQ(Values(66), std::vector<u32>{9});

    struct Case {
        u32 extra;
        const char* why;
    };
    for (const Case& c : {Case{0, "no page"}, Case{52, "a page id past the table"}}) {
        Do([&] { FrameDestroy(w); });
        const u32 again = Open(1);
        s_opened.clear();
        ForgetSent();
        Answer(kGmNpcIconPage, 3, c.extra);
        Click(Entry(again, 3));
        EXPECT_EQ(Values(66), std::vector<u32>{3}) << c.why;
        EXPECT_TRUE(s_opened.empty()) << c.why;
        Do([&] { FrameDestroy(again); });
    }
}

// The choices of the dialog text's markup stand above the server's
// answers, in their order, even when the answers came first.
TEST_F(GmNpcTest, TheTextsChoicesStandAboveTheAnswers) {
    const u32 w = Open(1);
    Answer(0, 1);
    Answer(0, 2);
    // The text control reports the choices its markup declares each time it
    // lays the text out; the harness has no string file to carry markup.
    const u32 body = Body(w);
    char16_t yes[] = u"yes", no[] = u"no";
    const CtlTextMlLink links[2] = {{127, yes}, {40, no}};
    const CtlTextMlLinkList list{links, 2};
    for (int i = 0; i < 2; ++i)
        Do([&] { FrameNotifyParent(FrameGetChild(body, kGmNpcText), CTL_TEXT_ML_NOTIFY_LINKS, uintptr_t(&list), 0); });
    Run(32);
    EXPECT_EQ(Entries(w), (std::vector<std::pair<u32, u32>>{
                              {kGmNpcChoice, 127}, {kGmNpcChoice, 40}, {kGmNpcAnswer, 1}, {kGmNpcAnswer, 2}}));
    Click(Entry(w, 40));
    EXPECT_EQ(Values(66), std::vector<u32>{40});
}

// Buttons along the bottom, each at least 100 wide: three make the window
// 300 wide, fewer leave it at 272. The view never asks more than 350.
TEST_F(GmNpcTest, ButtonsWidenTheWindowAndTheViewStaysWithin350) {
    std::u16string longText;
    for (int i = 0; i < 200; ++i) longText += u"line<br>";
    const u32 w = Open(1, longText.c_str());
    auto size = [&] {
        FrSizeF s{};
        Do([&] { s = FrameMeasure(w, {2000, 2000}); });
        return s;
    };
    // The dialog frame around the window adds its border to both.
    const float border = size().w - 272.0f;
    EXPECT_GE(border, 0.0f);
    float viewHeight = 0;
    Do([&] { viewHeight = FrameMeasure(FrameGetChild(w, kGmNpcView), {272, 350}).h; });
    EXPECT_LE(viewHeight, 350.0f);
    EXPECT_LE(size().h, 350.0f + 100.0f) << "the view is held to 350, the name and border add little";
    Answer(kGmNpcIconButton, 1, 0, u"A");
    Answer(kGmNpcIconButton, 2, 0, u"B");
    EXPECT_EQ(size().w - border, 272.0f);
    Answer(kGmNpcIconButton, 3, 0, u"C");
    EXPECT_GE(size().w - border, 300.0f);
    // The real buttons answer as the entries do: once.
    u32 first = 0;
    Do([&] {
        for (u32 c = FrameGetRelative(w, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(w, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == kGmNpcButton && FrameGetUserValue(c) == 2) first = c;
    });
    ASSERT_NE(first, 0u);
    Do([&] {
        CtlBtnClick(first);
        CtlBtnClick(first);
    });
    Run(16);
    EXPECT_EQ(Values(66), std::vector<u32>{2});
}

TEST_F(GmNpcTest, EntriesShowTheirIconBySkillListOrNone) {
    const u32 w = Open(1);
    Answer(3, 1);
    Answer(kGmNpcIconSkill, 2, 7);
    Answer(99, 3);
    Do([&] {
        EXPECT_NE(FrameGetChild(Entry(w, 1), kGmNpcEntryIcon), 0u);
        EXPECT_NE(FrameGetChild(Entry(w, 2), kGmNpcEntrySkill), 0u);
        EXPECT_EQ(FrameGetChild(Entry(w, 2), kGmNpcEntryIcon), 0u);
        EXPECT_EQ(FrameGetChild(Entry(w, 3), kGmNpcEntryIcon), 0u);
        EXPECT_EQ(FrameGetChild(Entry(w, 3), kGmNpcEntrySkill), 0u);
    });
}

// The server names the speaker of a gadget's dialog: an agent that is no
// gadget the client knows gets no name, one log line, and the dialog shows.
TEST_F(GmNpcTest, AGadgetsDialogFromAnAgentThatIsNoGadgetShowsWithoutAName) {
    LogCapture log;
    const std::u16string coded = Coded(u"Hello");
    const CharMsgDialog d{0, kOwn, coded.c_str()};
    Notify(UI_MSG_DIALOG_OPEN, uintptr_t(&d));
    Run(32);
    const u32 w = Find(u"NPCInteract");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(FrameGetChild(w, kGmNpcName), 0u);
    EXPECT_EQ(log.Count("which is no gadget"), 1u);
}

// The speaker's name comes from the server's record of the character: a
// coded name shows as it is, a plain one (no coded text, which would stop
// the decoder) shows as written, as a literal, with one log line.
TEST_F(GmNpcTest, ASpeakersNameShowsWhetherTheServerCodedItOrNot) {
    const float inf = __builtin_inff();
    using loopsrv::Num;
    const struct {
        bool coded;
        u32 logged;
    } cases[] = {{true, 0}, {false, 1}};
    constexpr u32 kCodedName = 1114;  // any text of the game
    u32 index = 3, agent = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coded ? "coded" : "plain");
        LogCapture log;
        // The record holds a few units: a coded name names one of the game.s texts.
        std::u16string name = u"Bo", expected = Coded(u"Bo");
        if (c.coded) Do([&] { name = expected = TextChars(TextGet(kCodedName)); });
        ASSERT_TRUE(Recv(87, {Num(index), Num(0), Num(0), Num(0), Num(0), Num(0x200), Num(0), Num(0), loopsrv::Text(name)}));
        ASSERT_TRUE(Recv(34, {Num(agent), Num(kChCliNpcBase + index), Num(1), Num(0), Pt(kSpawn[0] + 60, kSpawn[1]), Num(0),
                              Pt(1, 0), Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000),
                              Num(0), Pt(0, 0), Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)}));
        ASSERT_TRUE(Recv(36, {Num(agent), Num(3)}));
        Run(16);
        const std::u16string text = Coded(u"Good day");
        const CharMsgDialog d{1, agent, text.c_str()};
        Notify(UI_MSG_DIALOG_OPEN, uintptr_t(&d));
        Run(32);
        const u32 w = Find(u"NPCInteract");
        ASSERT_NE(w, 0u);
        std::u16string shown;
        Do([&] {
            TArray<char16_t> t;
            if (const u32 label = FrameGetChild(w, kGmNpcName)) CtlTextGetSourceText(label, &t);
            if (t.Count()) shown.assign(t.Ptr());
        });
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(log.Count("GmNpc: agent"), c.logged);
        Do([&] { FrameDestroy(w); });
        Run(16);
        ++index;
        ++agent;
    }
}

// Records from outside that the window cannot show make no window or
// entry, with one log line each; the program goes on.
TEST_F(GmNpcTest, RecordsWithoutTextMakeNothing) {
    LogCapture log;
    EXPECT_EQ(Open(1, nullptr), 0u) << "the world view drops it";
    // Opened straight through the registry, the window refuses it itself.
    const CharMsgDialog empty{1, 0, u""};
    Do([&] { GmViewWindowShow(View(), kGmRowNpcInteract, 1, uintptr_t(&empty)); });
    Run(32);
    EXPECT_EQ(Find(u"NPCInteract"), 0u);
    EXPECT_EQ(log.Count("GmNpc: a dialog without a text"), 1u);
    // A text that is no coded text would reach the decoder's assertion.
    const CharMsgDialog raw{1, 0, u"plain"};
    Do([&] { GmViewWindowShow(View(), kGmRowNpcInteract, 1, uintptr_t(&raw)); });
    Run(32);
    EXPECT_EQ(Find(u"NPCInteract"), 0u);
    EXPECT_EQ(log.Count("GmNpc: a dialog without a coded text"), 1u);
    const u32 w = Open(1);
    Answer(0, 7, 0, nullptr);
    Notify(UI_MSG_DIALOG_TEXT, 0);
    const GdCliDialogText plain{0, u"plain", 8, 0};
    Notify(UI_MSG_DIALOG_TEXT, uintptr_t(&plain));
    Run(16);
    EXPECT_TRUE(Entries(w).empty());
    EXPECT_EQ(log.Count("GmNpc: a dialog answer without"), 3u);
}

// The window has no place of its own among the saved ones: the content's
// dialog layout gives it one, or it would open at the corner with no size.
TEST_F(GmNpcTest, TheContentsDialogLayoutPlacesTheWindow) {
    const std::u16string forms = ContentForms("GmView-Dialog");
    ASSERT_NE(forms.find(u"NPCInteract="), std::u16string::npos) << "the content places the window";
    constexpr u32 kDialogForms = 0x4208;
    WriteText(kDialogForms, forms);
    Do([] {
        char16_t name[16] = {};
        FileIdToName(kDialogForms, name);
        FrameLoadForms(name);
    });
    const u32 w = Open(1);
    ASSERT_NE(w, 0u);
    FrPointF at{};
    FrSizeF size{}, root{};
    Do([&] {
        FrameGetGeometry(w, &at, &size, nullptr, nullptr);
        root = FrRootGetSize();
    });
    EXPECT_GE(size.w, 272.0f);
    EXPECT_GE(size.h, 100.0f);
    EXPECT_GT(at.x, 0.0f);
    EXPECT_LE(at.x + size.w, root.w);
    EXPECT_LE(at.y + size.h, root.h);
}

// Answers and outcomes the server or another window could send: skill ids
// past the table, icon kinds and page numbers no list knows, and outcomes
// with junk or nothing behind them. Each answer still makes its entry, the
// window stays, and nothing goes out until the player picks; the unknown page
// then answers at once.
TEST_F(GmNpcTest, HostileAnswersAndOutcomesEndNothingAndSendNothing) {
    LogCapture log;
    const u32 w = Open(1);
    ASSERT_NE(w, 0u);
    struct Case {
        u32 icon, value, extra;
    };
    const Case answers[] = {
        {kGmNpcIconSkill, 1, 3410},       {kGmNpcIconSkill, 2, 0xFFFFFFFF}, {0xFFFFFFFF, 3, 0},
        {kGmNpcIconPage, 4, 0xFFFFFFFF},  {kGmNpcIconPage, 5, 52},          {7, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : answers) Answer(c.icon, c.value, c.extra);
    const u32 junk[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0};
    for (u32 code : {UI_MSG_URL_DECLINED, UI_MSG_URL_OPENED}) {
        Notify(code, 0);
        Notify(code, uintptr_t(junk));
    }
    Run(32);
    EXPECT_EQ(Find(u"NPCInteract"), w);
    std::vector<u32> values;
    for (const auto& e : Entries(w)) values.push_back(e.second);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<u32>{1, 2, 3, 4, 5, 0xFFFFFFFF}));
    Do([&] {
        EXPECT_NE(FrameGetChild(Entry(w, 1), kGmNpcEntrySkill), 0u) << "an unknown skill draws no figure, ends nothing";
        EXPECT_EQ(FrameGetChild(Entry(w, 3), kGmNpcEntryIcon), 0u);
    });
    EXPECT_EQ(DialogSends(), 0u);
    Click(Entry(w, 4));
    EXPECT_EQ(Values(66), std::vector<u32>{4}) << "a page no one knows answers at once";
    EXPECT_EQ(log.Count("GmNpc: web page 4294967295 of an answer is not known"), 1u);
    EXPECT_TRUE(s_opened.empty());
    Click(Entry(w, 5));
    EXPECT_EQ(DialogSends(), 1u);
}

}  // namespace
}  // namespace kvtest
