// Timed heads-up notices: the notice text, the hint and the unlock blurb in
// the world view's queues: when each starts, how long it stays, the next one
// starting as the current one's timer fires, the hint's picture side and
// skill slot, the blurb's chat line and double click, and the parameters
// that cannot make an item.

#include "../GameUi.h"
#include "../game/controls/IconKit.h"

#include "client/AcctCliApi.h"
#include "client/CharMsg.h"
#include "client/CommCli.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrContent.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "net/LogCapture.h"
#include "ui/UiFrameQueue.h"
#include "ui/hud/GmHint.h"
#include "ui/hud/GmNotifyText.h"
#include "ui/hud/GmUnlockBlurb.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmViewNotify.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

std::vector<std::u16string> s_chat;
std::vector<u32> s_hintTargets;

u32 HintListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_HINT_TARGET) {
        s_hintTargets.push_back(u32(w));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class GmNotifyTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_chat.clear();
        s_hintTargets.clear();
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
            if (code != UI_MSG_CHAT_LINE) return;
            const auto* line = reinterpret_cast<const CommCliChatLine*>(first);
            if (line->kind == 10) s_chat.push_back(TextChars(line->text));
        });
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
        Do([&] {
            listener = FrameCreate(0, 0, 0x7771, HintListenerProc, 0, nullptr);
            FrameRegisterNotify(listener, UI_MSG_HINT_TARGET);
        });
    }
    void TearDown() override {
        Do([&] {
            if (FrameIdIsLive(listener)) FrameDestroy(listener);
        });
        CliSetBroadcastHooksForTest(nullptr);
        GameUi::TearDown();
    }
    // The items of a queue, oldest first.
    std::vector<u32> Items(u32 queueId, FrProc proc) {
        std::vector<u32> out;
        Do([&] {
            const u32 q = FrameGetChild(View(), queueId);
            for (u32 c = q ? FrameGetRelative(q, FR_REL_FIRST_SIBLING, 0) : 0; c;
                 c = FrameGetRelative(q, FR_REL_NEXT_SIBLING, c))
                if (FrameHasHandler(c, proc)) out.push_back(c);
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    float Alpha(u32 frame) {
        float a = -1;
        Do([&] { a = FrameIsValid(frame) ? FrameGetAlpha(frame) : -1; });
        return a;
    }
    // Steps until the item fades in; the milliseconds that took.
    u32 UntilShown(u32 item, u32 limit = 30000) {
        u32 ms = 0;
        while (Alpha(item) <= 0 && ms < limit) {
            Run(16);
            ms += 16;
        }
        return ms;
    }
    // From the start of its fade-in, the milliseconds until the item begins
    // to fade out (its timer 0).
    u32 Hold(u32 item) {
        u32 ms = 16;
        Run(16);
        while (Alpha(item) < 1 && ms < 2000) Run(16), ms += 16;  // the fade-in
        while (Alpha(item) >= 1 && ms < 60000) Run(16), ms += 16;
        return ms;
    }
    u32 listener = 0;
};

// Notices on a shown window, where frames are laid out and take the mouse.
class GmNotifyShownTest : public GmNotifyTest {
protected:
    GmNotifyShownTest() { layOut = true; }
    // A point inside the frame, in root units.
    FrPointF Centre(u32 frame) {
        FrPointF c{};
        Do([&] {
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(frame, &at, &size, nullptr, nullptr);
            FrameMapPoint(&c, frame, {size.w / 2, size.h / 2}, 0);
        });
        return c;
    }
};

// A hint with a display time starts as soon as its queue makes it current,
// without its text, and ends a second after its time; it broadcasts its id
// and, for ids 6 to 13, shows the own bar slot's skill.
TEST_F(GmNotifyTest, AHintOfFifteenSecondsStartsAtOnceAndEndsAfterSixteen) {
    const CharMsgTimed hint{1, nullptr, 0, 15000, 8};
    Notify(UI_MSG_SERVER_TIMED, uintptr_t(&hint));
    const std::vector<u32> items = Items(kGmChildHint, GmHintProc);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_LE(UntilShown(items[0]), 64u);
    ASSERT_EQ(s_hintTargets.size(), 1u);
    EXPECT_EQ(s_hintTargets[0], 8u);
    const u32 hold = Hold(items[0]);
    EXPECT_NEAR(double(hold), 16000.0, 100.0);
    Run(1200);
    EXPECT_TRUE(Items(kGmChildHint, GmHintProc).empty()) << "faded out and gone";
}

// A custom unlock without description stays seven seconds and writes its
// chat line as it starts; a second notice starts when the first one's timer
// fires, while the first still fades out.
TEST_F(GmNotifyTest, ACustomUnlockWithoutDescriptionStaysSevenSecondsAndTheNextFollows) {
    const AcctCliPvpChanged custom{3, TextGet(818), nullptr, 0};
    Notify(UI_MSG_ACCT_PVP_CHANGED, uintptr_t(&custom));
    const CharMsgTimed hint{1, nullptr, 0, 3000, 18};
    std::vector<u32> blurbs = Items(kGmChildUnlockBlurb, GmUnlockBlurbProc);
    ASSERT_EQ(blurbs.size(), 1u);
    EXPECT_LE(UntilShown(blurbs[0]), 64u);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(s_chat[0].c_str()), 1157));
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(s_chat[0].c_str()), 818)) << "with the name";
    Notify(UI_MSG_SERVER_TIMED, uintptr_t(&hint));
    const std::vector<u32> hints = Items(kGmChildHint, GmHintProc);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(Alpha(hints[0]), 0.0f) << "waits its turn";
    const u32 hold = Hold(blurbs[0]);
    EXPECT_NEAR(double(hold), 7000.0, 100.0);
    Run(48);
    EXPECT_GT(Alpha(hints[0]), 0.0f) << "the next starts at once";
    EXPECT_GT(Alpha(blurbs[0]), 0.0f) << "while the first fades out";
}

// A skill unlock shows the skill's icon as its picture.
TEST_F(GmNotifyTest, ASkillUnlockShowsTheSkillsIcon) {
    const u32 skill[1] = {1};
    Notify(UI_MSG_ACCT_SKILL_ADDED, uintptr_t(skill));
    const std::vector<u32> blurbs = Items(kGmChildUnlockBlurb, GmUnlockBlurbProc);
    ASSERT_EQ(blurbs.size(), 1u);
    u32 picture = 0;
    Do([&] { picture = FrameGetChild(blurbs[0], kGmBlurbSkill); });
    EXPECT_NE(picture, 0u);
}

// Parameters that cannot make an item (an empty notice, a hint with neither
// text nor time, an unlock of an unknown kind) log one line each and the item
// goes, so that the queues move on.
TEST_F(GmNotifyTest, ItemsThatCannotBeMadeGoAndTheQueuesMoveOn) {
    LogCapture log;
    static const char16_t kEmpty[] = u"";
    Notify(UI_MSG_SERVER_TEXT, uintptr_t(kEmpty));
    const CharMsgTimed blank{2, nullptr, 0, 0, 18};
    Notify(UI_MSG_SERVER_TIMED, uintptr_t(&blank));
    Do([&] {
        const u32 q = FrameGetChild(View(), kGmChildUnlockBlurb);
        if (!q) return;
        const u32 data[1] = {0};
        const GmUnlockBlurbParam odd{7, uintptr_t(data)};
        UiChildRequest r{0, 0, GmUnlockBlurbProc, uintptr_t(&odd)};
        u32 out = 0;
        FrameSendMessage(q, UI_QUEUE_MSG_ADD, uintptr_t(&r), uintptr_t(&out));
    });
    Run(48);
    EXPECT_TRUE(Items(kGmChildNotifyText, GmNotifyTextProc).empty());
    EXPECT_TRUE(Items(kGmChildHint, GmHintProc).empty());
    EXPECT_GE(log.Count("GmNotify"), 2u);
    // The next notice is not held up.
    const CharMsgTimed hint{3, nullptr, 0, 2000, 18};
    Notify(UI_MSG_SERVER_TIMED, uintptr_t(&hint));
    const std::vector<u32> hints = Items(kGmChildHint, GmHintProc);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_LE(UntilShown(hints[0]), 64u);
}

// The hint's picture docks in the top corner on the side nearer the
// screen's edge: top-left while the hint sits in the left half, top-right
// once it is placed in the right half, the text beside it.
TEST_F(GmNotifyShownTest, AHintsPictureTakesTheTopCornerOnItsSide) {
    constexpr u32 kPicture = 0x4301;
    WriteIconSheet(kPicture, 32, 32);
    std::u16string text;
    Do([&] { text = TextChars(TextFormat(8, {TextStr(7, u"Read the map")})); });
    const GmHintParam param{1, text.c_str(), kPicture, 5000, 18};
    u32 hint = 0;
    Do([&] { hint = FrameCreate(View(), 0, 0x7772, GmHintProc, uintptr_t(&param), nullptr); });
    ASSERT_NE(hint, 0u);
    struct Case {
        float x;
        bool left;
    };
    for (const Case& c : {Case{40, true}, Case{700, false}, Case{100, true}}) {
        SCOPED_TRACE(c.x);
        Do([&] { FrameSetRect(hint, {c.x, 300}, {300, 200}); });
        Run(48);
        Do([&] {
            FrPointF p{}, t{};
            FrSizeF ps{}, ts{}, client{};
            FrameGetGeometry(FrameGetChild(hint, kGmHintPicture), &p, &ps, &client, nullptr);
            FrameGetGeometry(FrameGetChild(hint, kGmHintText), &t, &ts, nullptr, nullptr);
            ASSERT_GT(client.h, 150.0f);
            EXPECT_NEAR(ps.w, 96.0f, 0.5f);
            EXPECT_NEAR(ps.h, 96.0f, 0.5f);
            EXPECT_NEAR(p.y + ps.h, client.h, 0.5f) << "against the upper edge (y grows upwards)";
            if (c.left) {
                EXPECT_NEAR(p.x, 0.0f, 0.5f);
                EXPECT_NEAR(t.x, 100.0f, 0.5f) << "the text right of the picture and its gap";
            } else {
                EXPECT_NEAR(p.x + ps.w, client.w, 0.5f);
                EXPECT_NEAR(t.x + ts.w, client.w - 100, 0.5f) << "the text left of the picture and its gap";
            }
        });
    }
    Do([&] { FrameDestroy(hint); });
}

// Hint ids 6 to 13 show the own bar's slot id - 6: id 8 the third slot,
// the only one holding a skill.
TEST_F(GmNotifyTest, HintEightShowsTheThirdSlotsSkill) {
    std::vector<u8> bar(32), copies(32);
    bar[8] = 31;  // slot 2, little-endian
    Recv(223, {loopsrv::Num(31), loopsrv::Num(1)});
    ASSERT_TRUE(Recv(220, {loopsrv::Num(kOwn), loopsrv::Num(8), loopsrv::Bytes(bar), loopsrv::Num(8),
                           loopsrv::Bytes(copies), loopsrv::Num(1)}));
    Run(16);
    const CharMsgTimed hint{1, nullptr, 0, 3000, 8};
    Notify(UI_MSG_SERVER_TIMED, uintptr_t(&hint));
    const std::vector<u32> items = Items(kGmChildHint, GmHintProc);
    ASSERT_EQ(items.size(), 1u);
    u32 skill = 0;
    Do([&] { skill = FrameGetChild(items[0], kGmHintSkill); });
    EXPECT_NE(skill, 0u) << "the slot holds a skill";
}

// A double click on an unlock blurb takes it away at once; the next notice
// follows.
TEST_F(GmNotifyShownTest, ADoubleClickedBlurbGoesAtOnce) {
    const AcctCliPvpChanged custom{3, TextGet(818), nullptr, 0};
    Notify(UI_MSG_ACCT_PVP_CHANGED, uintptr_t(&custom));
    const std::vector<u32> blurbs = Items(kGmChildUnlockBlurb, GmUnlockBlurbProc);
    ASSERT_EQ(blurbs.size(), 1u);
    ASSERT_LE(UntilShown(blurbs[0], 200), 100u);
    // Clear of the other heads-up windows, which have no places here.
    Do([&] { FrameSetRect(FrameGetChild(View(), kGmChildUnlockBlurb), {400, 300}, {200, 200}); });
    Run(100);
    const FrPointF at = Centre(blurbs[0]);
    Move(at.x, at.y);
    Run(16);
    Do([&] { EXPECT_EQ(FrameGetMouseOver(), blurbs[0]); });
    Press(0, at.x, at.y, 1);
    Release(0, at.x, at.y);
    Run(16);
    EXPECT_EQ(Items(kGmChildUnlockBlurb, GmUnlockBlurbProc).size(), 1u) << "a single click keeps it";
    Press(0, at.x, at.y, 1, EVT_MOUSE_DOUBLE);
    Release(0, at.x, at.y);
    Run(16);
    EXPECT_TRUE(Items(kGmChildUnlockBlurb, GmUnlockBlurbProc).empty());
}

}  // namespace
}  // namespace kvtest
