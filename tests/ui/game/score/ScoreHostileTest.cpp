// The score windows fed every notification they register with hostile
// payloads (missing records, zeroed and 0xFF-filled ones, unknown ids): nothing
// ends the program and the windows stand.

#include "../../GameUi.h"

#include <cstring>
#include <vector>

#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/MsnScore.h"
#include "frames/FrApi.h"
#include "text/TextApi.h"
#include "ui/game/score/ScoreBox.h"
#include "ui/game/score/ScoreChart.h"
#include "ui/game/score/ScoreSummary.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

// How a payload is read decides what the loop below may send: kWord codes take the value itself,
// kPointers codes get only null and a zeroed record, and the rest also get records filled with odd
// ids and 0xFF.
enum Kind { kNone, kWord, kRecord, kPointers };
struct Code {
    u32 code;
    Kind kind;
};
constexpr Code kCodes[] = {
    {UI_MSG_SCORE_BOX_ADDED, kPointers}, {UI_MSG_SCORE_BOX_REMOVED, kRecord}, {UI_MSG_SCORE_REBUILT, kNone},
    {UI_MSG_SCORE_APPENDED, kWord},      {UI_MSG_SERVER_TEXTS_194, kPointers},
};

class ScoreHostileTest : public GameUi {};

TEST_F(ScoreHostileTest, HostilePayloadsEndNothing) {
    EnterWorld(12, 1, 40);
    ASSERT_NE(View(), 0u);
    // An own copy: the records below keep bare pointers into it, and the text ring behind TextGet
    // is reused.
    const std::u16string text(TextChars(TextGet(1003)));
    const CharMsgTwoTexts summary{1, text.c_str(), 2, text.c_str(), 0};
    Notify(UI_MSG_SERVER_TEXTS_194, uintptr_t(&summary));
    // Later steps pick these by position: 0 the box list, 1 the chart, 2 the summary banner.
    std::vector<u32> frames;
    Do([&] {
        frames.push_back(FrameCreate(View(), 768, 901, ScoreBoxListProc, 0, nullptr));
        frames.push_back(FrameCreate(View(), 0, 902, ScoreChartProc, 0, nullptr));
        frames.push_back(FrameGetChild(View(), kGmChildScore));
        FrameSetRect(frames[0], {10, 10}, {466, 208});
    });
    const MsCliScoreBox box{0, 0x7, 1000, text.c_str(), 0xFFFFFFFF, text.c_str(), 0xFFFFFFFF, 3, 200};
    for (u32 index : {0u, 5u, 6u, 0xFFFFFFFFu}) {
        const MsCliScoreBoxAdded added{index, &box};
        Notify(UI_MSG_SCORE_BOX_ADDED, uintptr_t(&added));
    }
    Run(16);
    for (const Code& c : kCodes) {
        std::vector<u8> zeros(256, 0), ones(256, 0xFF);
        Notify(c.code, 0, 0);
        Notify(c.code, uintptr_t(zeros.data()), 0);
        // A filled record would hold words such as 5 where addresses belong, and no handler can
        // tell those from real pointers.
        if (c.kind == kPointers) continue;
        for (u32 id : {0u, 5u, 6u, 0xFFFFu, 0x1000000u, 0xFFFFFFFFu}) {
            std::vector<u8> rec(256, 0);
            // Repeats id through all 64 words, so whichever 32-bit field a handler reads holds it.
            for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
            Notify(c.code, c.kind == kWord ? id : uintptr_t(rec.data()), 0);
        }
        Notify(c.code, uintptr_t(ones.data()), 0);
        Run(16);
    }
    // The windows' own messages with missing and far records.
    Do([&] {
        const ScoreChartTeamShow far{0xFFFFFFFF, 1};
        FrameSendMessage(frames[1], SCORE_CHART_MSG_TEAM_SHOW, uintptr_t(&far), 0);
        // The word is the offset itself; that far past the samples ScoreLineVertexCount gives 0.
        FrameSendMessage(FrameGetChild(frames[1], kScoreChartHistory), SCORE_HISTORY_MSG_OFFSET, 0xFFFFFFFF, 0);
        FrameSendMessage(frames[2], SCORE_SUMMARY_MSG_SET, 0, 0);
    });
    // The chart rebuilds its lines only at the draw step, so the effect of these messages comes
    // here, before the check.
    Run(32);
    Do([&] {
        for (u32 f : frames) EXPECT_TRUE(FrameIsValid(f)) << f;
    });
}

}  // namespace
}  // namespace kvtest
