// The dialogue bubble in its heads-up queue: how long a line stays (its
// reading time, or 4 seconds once another line waits), a later line cutting
// the shown one short, a removal by the queue without the done notice, the
// figure's side, and the chat line each shown bubble writes.

#include "../GameUi.h"

#include "avatars/CpsData.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "kvcontent/KcWriters.h"
#include "ui/UiFrameQueue.h"
#include "ui/hud/GmAgentDialogue.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewNotify.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

struct Heard {
    u32 channel, agent, suppress;
    std::u16string tag;
};
std::vector<Heard> s_chat;

u32 ChatListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_CHAT_AGENT);
    if (info->code == UI_MSG_CHAT_AGENT && w) {
        const auto* c = reinterpret_cast<const CharMsgChatAgent*>(w);
        s_chat.push_back({c->channel, c->agent, c->zero, c->tag ? c->tag : u""});
    }
    return FrameDefProc(info, w, l);
}

// The services before the late line's decode was held.
FrGraphicsServices s_unheld{};

class GmAgentDialogueTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_chat.clear();
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
        Do([&] { FrameCreate(View(), 0, 299, ChatListenerProc, 0, nullptr); });
    }
    // A line of the first queue (kind 1) or the second (kind 0).
    void Say(u32 agent, const char16_t* text, u32 ms, u32 kind = 1, const char16_t* name = u"Gwen") {
        const CharMsgNamedText r{agent, name, text, ms, kind};
        Notify(UI_MSG_SERVER_NAMED_TEXT, uintptr_t(&r));
    }
    u32 Queue(u32 kind = 1) { return FrameGetChild(View(), kind ? kGmChildNpcDialogue1 : kGmChildNpcDialogue2); }
    u32 Bubble(u32 agent, u32 kind = 1) {
        const u32 q = Queue(kind);
        return q ? FrameGetChild(q, agent) : 0;
    }
    // Decodes of a coded text holding words never finish on their own, as a
    // text whose string file is still on its way: the test says when the
    // text is ready.
    void HoldDecodes() {
        Do([] {
            s_unheld = FrGr();
            FrGraphicsServices held = s_unheld;
            held.TextDecodeStart = [](const u16* coded, FrDecodeDoneProc done, void* context) -> TextRequest* {
                const std::u16string text(coded ? reinterpret_cast<const char16_t*>(coded) : u"");
                if (text.find(u"late words") != std::u16string::npos) return nullptr;
                return s_unheld.TextDecodeStart(coded, done, context);
            };
            FrSetGraphicsHooksForTest(&held);
        });
    }
    float Seconds(u32 bubble) {
        float s = 0;
        Do([&] { s = GmAgentDialogueSeconds(bubble); });
        return s;
    }
};

TEST_F(GmAgentDialogueTest, ALineStaysItsReadingTimeAndWritesOneChatLine) {
    ASSERT_NE(Queue(), 0u);
    Say(7, u"twenty characters...", 0);
    const u32 b = Bubble(7);
    ASSERT_NE(b, 0u);
    Run(16);
    EXPECT_FLOAT_EQ(Seconds(b), 3.5f);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].channel, 11u);
    EXPECT_EQ(s_chat[0].agent, 7u);
    EXPECT_EQ(s_chat[0].tag, u"Gwen");
    EXPECT_EQ(s_chat[0].suppress, 1u) << "no speech bubble of its own";
    Run(3400);
    EXPECT_NE(Bubble(7), 0u);
    Run(1300);
    EXPECT_EQ(Bubble(7), 0u) << "faded out and gone";
    EXPECT_EQ(s_chat.size(), 1u);
}

TEST_F(GmAgentDialogueTest, ALaterLineCutsTheShownOneShort) {
    struct Case {
        u32 after;        // ms between the lines
        float remaining;  // seconds the first keeps; 0: it ends at once
    } cases[] = {{1000, 3}, {5000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        s_chat.clear();
        Say(7, u"one", 10000);
        Run(16);
        ASSERT_NE(Bubble(7), 0u);
        EXPECT_FLOAT_EQ(Seconds(Bubble(7)), 11.0f);
        Run(c.after - 16);
        Say(8, u"two", 10000);
        if (c.remaining > 0) {
            EXPECT_NEAR(Seconds(Bubble(7)), c.remaining, 0.02f);
            Run(u32(c.remaining * 1000) + 100);
        }
        Run(1100);
        EXPECT_EQ(Bubble(7), 0u);
        ASSERT_NE(Bubble(8), 0u);
        EXPECT_EQ(s_chat.size(), 2u) << "the second is shown";
        Do([&] { FrameSendMessage(Queue(), UI_QUEUE_MSG_DESTROY_CHILDREN, 0, 0); });
        ASSERT_EQ(Bubble(8), 0u);
    }
}

TEST_F(GmAgentDialogueTest, WithALineWaitingALongOneStaysFourSeconds) {
    Say(7, u"one", 10000);
    Say(8, u"two", 10000);
    Run(16);
    // The first took its turn before the second came: the second hurried it.
    EXPECT_NEAR(Seconds(Bubble(7)), 4.0f, 0.02f);
}

TEST_F(GmAgentDialogueTest, ARemovalByTheQueueFadesWithoutTheDoneNotice) {
    Say(7, u"one", 10000);
    Run(16);
    const u32 b = Bubble(7);
    ASSERT_NE(b, 0u);
    u32 keep = 1;
    Do([&] { FrameSendMessage(b, UI_QUEUE_CHILD_MAY_HIDE, uintptr_t(&keep), 0); });
    EXPECT_EQ(keep, 0u) << "the bubble hides itself";
    Say(8, u"two", 10000);
    Run(16);
    EXPECT_EQ(s_chat.size(), 1u) << "no notice 7: the queue did not move on";
    Run(1100);
    EXPECT_EQ(Bubble(7), 0u);
}

// The server's name and line are coded (string 8 with a text parameter) and
// reach their text controls as sent; one that breaks the grammar reaches them
// as a literal, so no server text meets the decoder unchecked.
TEST_F(GmAgentDialogueTest, CodedNamesAndLinesPassAndBrokenOnesBecomeLiterals) {
    struct Case {
        const char* name;
        const char16_t* speaker;
        const char16_t* line;
        std::u16string nameSource, lineSource;
    } cases[] = {
        {"coded", u"\x0108\x0107" u"Gwen\x0001", u"\x0108\x0107" u"hello\x0001", u"\x0108\x0107" u"Gwen\x0001",
         u"\x0108\x0107" u"hello\x0001"},
        {"without the parameter's end", u"\x0108\x0107" u"Gwen", u"\x0108\x0107" u"hello",
         u"\x0108\x0107\x0108\x0107" u"Gwen\x0001", u"\x0108\x0107\x0108\x0107" u"hello\x0001"},
    };
    u32 agent = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Say(agent, c.line, 10000, 1, c.speaker);
        Run(16);
        const u32 b = Bubble(agent);
        ASSERT_NE(b, 0u);
        auto source = [&](u32 child) {
            std::u16string out;
            Do([&] {
                TArray<char16_t> t;
                CtlTextMlGetSourceText(FrameGetChild(b, child), &t);
                out.assign(t.Ptr(), t.Count() && !t[t.Count() - 1] ? t.Count() - 1 : t.Count());
            });
            return out;
        };
        EXPECT_EQ(source(kGmAgentDialogueName), c.nameSource);
        EXPECT_EQ(source(kGmAgentDialogueLine), c.lineSource);
        Run(100);  // the decoder has had both
        Do([&] { FrameSendMessage(Queue(), UI_QUEUE_MSG_DESTROY_CHILDREN, 0, 0); });
        ++agent;
    }
}

// A line whose text is not ready at its turn waits with no time and shows
// once its text arrives; a text that arrives while another bubble is the
// queue's current one only times it, and it shows at its own turn.
TEST_F(GmAgentDialogueTest, ALateTextShowsTheBubbleOnlyWhenItIsCurrent) {
    const char16_t* coded = u"\x0108\x0107" u"late words\x0001";
    auto deliver = [&](u32 bubble) {
        Do([&] {
            const u32 line = FrameGetChild(bubble, kGmAgentDialogueLine);
            FrameNotifyParent(line, CTL_TEXT_ML_NOTIFY_DECODED, 0, 0);
        });
        Run(16);
    };
    HoldDecodes();
    // Alone, so current: it waits, then shows on its text.
    Say(9, coded, 0);
    Run(16);
    const u32 alone = Bubble(9);
    ASSERT_NE(alone, 0u);
    EXPECT_EQ(Seconds(alone), 0.0f) << "no time before its text";
    EXPECT_TRUE(s_chat.empty()) << "not shown without its time";
    deliver(alone);
    EXPECT_GT(Seconds(alone), 1.0f);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].agent, 9u);
    Do([&] { FrameSendMessage(Queue(), UI_QUEUE_MSG_DESTROY_CHILDREN, 0, 0); });
    Run(16);
    s_chat.clear();
    // Behind a shown line: its text times it but does not show it.
    Say(7, u"first", 10000);
    Say(8, coded, 0);
    Run(16);
    const u32 behind = Bubble(8);
    ASSERT_NE(behind, 0u);
    deliver(behind);
    EXPECT_GT(Seconds(behind), 0.0f);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].agent, 7u) << "only the current one wrote its line";
    Do([&] { EXPECT_FLOAT_EQ(FrameGetAlpha(behind), 0); });
    Run(4000 + 200);  // the first, hurried to 4 s, ends; the second's turn
    ASSERT_EQ(s_chat.size(), 2u);
    EXPECT_EQ(s_chat[1].agent, 8u);
}

// Lines the server could send: no speaker the client knows, no name or text,
// a display time far past any reading, an unknown queue kind, no record at
// all. Each makes at most its bubble, and the queues go on.
TEST_F(GmAgentDialogueTest, HostileLinesEndNothing) {
    const CharMsgNamedText cases[] = {
        {0xFFFFFFFF, nullptr, nullptr, 0, 1},
        {0, u"", u"", 0xFFFFFFFF, 0},
        {12345, u"\x0108", u"\x0108\x0107", 0, 7},
        {0x1000000, u"Gwen", u"\xD83D", 1, 0xFFFFFFFF},
    };
    Notify(UI_MSG_SERVER_NAMED_TEXT, 0);
    for (const CharMsgNamedText& r : cases) Notify(UI_MSG_SERVER_NAMED_TEXT, uintptr_t(&r));
    Run(200);
    for (u32 kind : {0u, 1u}) {
        ASSERT_NE(Queue(kind), 0u);
        Do([&] { FrameSendMessage(Queue(kind), UI_QUEUE_MSG_DESTROY_CHILDREN, 0, 0); });
    }
    Run(1100);
    s_chat.clear();
    Say(7, u"still speaking", 0);
    Run(16);
    ASSERT_NE(Bubble(7), 0u);
    EXPECT_EQ(s_chat.size(), 1u);
}

// The figure needs a body the composites can build: every part of race 0,
// profession 3 (the harness players' appearance) for both sexes.
kvcontent::CompositeData PlayerBodies() {
    kvcontent::CompositeData d;
    d.races = 1;
    d.records.push_back(kvcontent::CompositeRecord{});
    const u32 types[] = {1, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 9; ++i) {
        d.lists[{0, 3, types[i]}] = {u16(i + 1)};
        kvcontent::CompositeRecord r;
        r.words[0] = types[i] << 22 | 0x21;
        r.words[1] = r.words[6] = 14500 + i;
        d.records.push_back(r);
    }
    return d;
}

class GmAgentDialogueFigureTest : public GmAgentDialogueTest {
protected:
    GmAgentDialogueFigureTest() { layOut = true; }
    void SetUp() override {
        GmAgentDialogueTest::SetUp();
        Do([] {
            const std::vector<u8> bytes = kvcontent::CompositeWrite(PlayerBodies());
            ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
        });
        ShowWindow();
        OtherArrives(7, kSpeaker, u"Tamsin", 3, 3);
    }
    void TearDown() override {
        Do([] { CpsDataClear(); });
        GmAgentDialogueTest::TearDown();
    }
    // A child's place across its bubble's content.
    struct Box {
        float x, w, across;
    };
    Box Geometry(u32 frame) {
        FrPointF at{};
        FrSizeF size{}, parent{};
        Do([&] { FrameGetGeometry(frame, &at, &size, &parent, nullptr); });
        return {at.x, size.w, parent.w};
    }
    static constexpr u32 kSpeaker = 35;
};

// The second queue's bubbles carry style 0x400: the figure stands at the
// right, 70 wide, the name beside it; the first queue's at the left. A
// speaker with no character view has no figure.
TEST_F(GmAgentDialogueFigureTest, TheFigureTakesItsQueuesSideAndNeedsAModel) {
    OtherArrives(8, kSpeaker + 1, u"Odile", 4, 4);
    const u32 speakers[] = {kSpeaker, kSpeaker + 1};
    for (u32 kind : {0u, 1u}) Say(speakers[kind], u"a line to read", 0, kind);
    Say(9, u"no view behind me", 0);
    Run(16);
    for (u32 kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        const u32 b = Bubble(speakers[kind], kind);
        ASSERT_NE(b, 0u);
        bool right = false;
        Do([&] { right = FrameTestStyle(b, kGmAgentDialogueFigureRight); });
        EXPECT_EQ(right, kind == 0);
        const u32 figure = FrameGetChild(b, kGmAgentDialogueFigure);
        ASSERT_NE(figure, 0u);
        const Box doll = Geometry(figure), name = Geometry(FrameGetChild(b, kGmAgentDialogueName));
        EXPECT_FLOAT_EQ(doll.w, 70);
        if (right) {
            EXPECT_FLOAT_EQ(doll.x, doll.across - 70);
            EXPECT_LE(name.x + name.w, doll.x - 4);
        } else {
            EXPECT_FLOAT_EQ(doll.x, 0);
            EXPECT_GE(name.x, 74);
        }
    }
    // Waiting behind the first queue's bubble, it is built already.
    ASSERT_NE(Bubble(9), 0u);
    EXPECT_EQ(FrameGetChild(Bubble(9), kGmAgentDialogueFigure), 0u);
}

}  // namespace
}  // namespace kvtest
