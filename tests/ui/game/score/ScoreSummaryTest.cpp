// The score summary banner over the world view: one white line or two team
// sides, a burst where a side's text changed, null texts that keep what is
// shown, and the single line laid out under the sides.

#include "../../GameUi.h"

#include <map>
#include <string>

#include "base/rtl/Array.h"
#include "client/CharMsg.h"
#include "const/ConstColor.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/game/compass/CompassQuestEffect.h"
#include "ui/game/score/ScoreSummary.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

// A coded text of its own id, kept (the text ring is reused).
const char16_t* C(u32 id) {
    static std::map<u32, std::u16string> kept;
    auto it = kept.find(id);
    if (it == kept.end()) it = kept.emplace(id, std::u16string(TextChars(TextGet(id)))).first;
    return it->second.c_str();
}

class ScoreSummaryTest : public GameUi {
protected:
    void Enter() {
        EnterWorld(12, 1, 40);
        ASSERT_NE(View(), 0u);
    }
    // The record as the character client broadcasts it.
    void Summary(u32 team1, const char16_t* text1, u32 team2, const char16_t* text2) {
        const CharMsgTwoTexts r{team1, text1, team2, text2, 0};
        Notify(UI_MSG_SERVER_TEXTS_194, uintptr_t(&r));
        Run(32);
    }
    u32 Banner() { return FrameGetChild(View(), kGmChildScore); }
    u32 Part(u32 id) {
        const u32 b = Banner();
        return b ? FrameGetChild(b, id) : 0;
    }
    std::u16string Source(u32 id) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> t{32};
            if (const u32 f = Part(id)) CtlTextGetSourceText(f, &t);
            if (t.Count()) out = t.Ptr();
        });
        return out;
    }
    u32 Colour(u32 id) {
        u32 c = 0;
        Do([&] { c = CtlTextGetColor(Part(id)); });
        return c;
    }
    FrRectF Rect(u32 frame) {
        FrRectF r{};
        Do([&] {
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(frame, &at, &size, nullptr, nullptr);
            r = {at.x, at.y, at.x + size.w, at.y + size.h};
        });
        return r;
    }
    u32 Bursts() { return (Part(kScoreSummaryBurst1) ? 1 : 0) + (Part(kScoreSummaryBurst2) ? 1 : 0); }
};

TEST_F(ScoreSummaryTest, OneLineAndTwoSidesNeverShowTogether) {
    Enter();
    Summary(0, C(1001), 0, C(1002));
    ASSERT_NE(Banner(), 0u);
    EXPECT_TRUE(FrameHasHandler(Banner(), ScoreSummaryProc));
    EXPECT_EQ(Source(kScoreSummaryLine), C(1001));
    EXPECT_EQ(Colour(kScoreSummaryLine), 0xFFFFFFFFu);
    EXPECT_EQ(Part(kScoreSummarySide1), 0u);

    Summary(1, C(1003), 2, C(1004));
    EXPECT_EQ(Part(kScoreSummaryLine), 0u) << "the sides replace the line";
    EXPECT_EQ(Source(kScoreSummarySide1), C(1003));
    EXPECT_EQ(Source(kScoreSummarySide2), C(1004));
    u32 alt1 = 0, alt2 = 0;
    Do([&] {
        ConstColorGetTeamAlt(&alt1, 1);
        ConstColorGetTeamAlt(&alt2, 2);
    });
    EXPECT_EQ(Colour(kScoreSummarySide1), alt1);
    EXPECT_EQ(Colour(kScoreSummarySide2), alt2);
    EXPECT_EQ(Bursts(), 2u) << "the single line's record stored its texts too";

    Summary(0, C(1005), 0, nullptr);
    EXPECT_EQ(Part(kScoreSummarySide1), 0u);
    EXPECT_EQ(Part(kScoreSummarySide2), 0u);
    EXPECT_EQ(Source(kScoreSummaryLine), C(1005));

    // A team index past the colour table takes its last colour.
    Summary(1, C(1003), 200, C(1004));
    u32 last = 0;
    Do([&] { ConstColorGetTeamAlt(&last, kConstColorTeamCount); });
    EXPECT_EQ(Colour(kScoreSummarySide2), last);
    EXPECT_EQ(Part(kScoreSummaryLine), 0u);
}

// The game channel's record (194) as the server sends it: the two sides'
// texts travel coded, with marks below 32 that the channel must keep, and
// the second record's changed side bursts.
TEST_F(ScoreSummaryTest, TheGameChannelsRecordShowsBothSidesAndBurstsOnAChange) {
    Enter();
    std::u16string texts[3];
    Do([&] {
        const char16_t* literal[3] = {u"Blue: 1", u"Red: 0", u"Red: 1"};
        for (u32 i = 0; i < 3; ++i) texts[i] = TextChars(TextFormat(8, {TextStr(7, literal[i])}));
    });
    LogCapture log;
    ASSERT_TRUE(Recv(194, {loopsrv::Num(1), loopsrv::Num(2), loopsrv::Num(0), loopsrv::Text(texts[0]),
                           loopsrv::Text(texts[1])}));
    Run(32);
    EXPECT_EQ(Source(kScoreSummarySide1), texts[0]);
    EXPECT_EQ(Source(kScoreSummarySide2), texts[1]);
    ASSERT_TRUE(Recv(194, {loopsrv::Num(1), loopsrv::Num(2), loopsrv::Num(0), loopsrv::Text(texts[0]),
                           loopsrv::Text(texts[2])}));
    Run(16);
    EXPECT_EQ(Source(kScoreSummarySide2), texts[2]);
    EXPECT_EQ(Part(kScoreSummaryBurst1), 0u);
    EXPECT_NE(Part(kScoreSummaryBurst2), 0u);
    EXPECT_EQ(log.Count("not coded"), 0u) << "the coded texts keep their marks";
}

TEST_F(ScoreSummaryTest, AChangedSideBurstsInsideTheOuterEndOfItsText) {
    Enter();
    Summary(1, C(1006), 2, C(1007));
    EXPECT_EQ(Bursts(), 0u) << "the first record never bursts";
    Do([&] { FrameSetRect(Banner(), {100, 100}, {400, 60}); });
    Run(32);
    Summary(1, C(1006), 2, C(1007));
    EXPECT_EQ(Bursts(), 0u) << "unchanged texts do not burst";
    Summary(1, C(1006), 2, C(1008));
    ASSERT_EQ(Bursts(), 1u);
    const u32 burst = Part(kScoreSummaryBurst2);
    ASSERT_NE(burst, 0u);
    EXPECT_TRUE(FrameHasHandler(burst, CompassQuestEffectProc));
    const FrRectF side = Rect(Part(kScoreSummarySide2)), at = Rect(burst);
    EXPECT_FLOAT_EQ(at.x0, side.x1 - 12) << "12 units inside the right end";
    EXPECT_FLOAT_EQ(at.y0, (side.y0 + side.y1) / 2);
    EXPECT_FLOAT_EQ(at.x1 - at.x0, 1.0f);
    // Side 1 bursts 12 units inside its left end.
    Summary(1, C(1009), 2, C(1008));
    ASSERT_NE(Part(kScoreSummaryBurst1), 0u);
    EXPECT_FLOAT_EQ(Rect(Part(kScoreSummaryBurst1)).x0, Rect(Part(kScoreSummarySide1)).x0 + 12);
}

TEST_F(ScoreSummaryTest, NullTextsKeepTheShownTextsAndStoreEmptyCopies) {
    Enter();
    Summary(1, C(1006), 2, C(1007));
    Summary(1, nullptr, 2, nullptr);
    EXPECT_EQ(Source(kScoreSummarySide1), C(1006)) << "nothing new to show";
    EXPECT_EQ(Source(kScoreSummarySide2), C(1007));
    EXPECT_EQ(Bursts(), 0u);
    // The stored copies are empty now: a new text has nothing to differ from.
    Summary(1, C(1010), 2, C(1011));
    EXPECT_EQ(Bursts(), 0u);
    EXPECT_EQ(Source(kScoreSummarySide1), C(1010));
}

TEST_F(ScoreSummaryTest, TheSingleLineLiesUnderTheSides) {
    Enter();
    Summary(0, C(1001), 0, nullptr);
    const u32 banner = Banner();
    FrSizeF line{};
    Do([&] { line = FrameMeasure(banner, {400, 100}); });
    // Laid out by hand at a known size: line under, sides above in halves.
    Do([&] { FrameSetRect(banner, {100, 100}, {400, 60}); });
    Run(32);
    const FrRectF one = Rect(Part(kScoreSummaryLine));
    EXPECT_FLOAT_EQ(one.y0, 0.0f);
    EXPECT_FLOAT_EQ(one.x1, 400.0f);
    EXPECT_FLOAT_EQ(one.y1 - one.y0, line.h) << "the banner measures as its line";

    Summary(3, C(1012), 4, C(1013));
    Do([&] { FrameSetRect(banner, {100, 100}, {400, 60}); });
    Run(32);
    const FrRectF a = Rect(Part(kScoreSummarySide1)), b = Rect(Part(kScoreSummarySide2));
    EXPECT_FLOAT_EQ(a.x0, 0.0f);
    EXPECT_FLOAT_EQ(b.x0, 200.0f);
    EXPECT_FLOAT_EQ(a.x1 - a.x0, 200.0f);
    EXPECT_FLOAT_EQ(a.y0, 0.0f) << "without the line the sides stand at the bottom";
    EXPECT_FLOAT_EQ(a.y1 - a.y0, b.y1 - b.y0);
}

TEST_F(ScoreSummaryTest, AnUpdateWithoutItsRecordChangesNothing) {
    Enter();
    Summary(1, C(1006), 2, C(1007));
    Do([&] { FrameSendMessage(Banner(), SCORE_SUMMARY_MSG_SET, 0, 0); });
    EXPECT_EQ(Source(kScoreSummarySide1), C(1006));
    const CharMsgTwoTexts zero{};
    Notify(UI_MSG_SERVER_TEXTS_194, uintptr_t(&zero));
    Run(16);
    EXPECT_NE(Banner(), 0u);
    // Texts that are not coded strings count as none, with a log line; an
    // empty one shows as nothing.
    LogCapture log;
    Summary(1, u"plain", 2, u"");
    EXPECT_EQ(log.Count("not coded"), 1u);
    EXPECT_EQ(Source(kScoreSummarySide2), u"");
}

}  // namespace
}  // namespace kvtest
