// The attribute tooltip's sections, the character statistic's name and
// tooltip, and the recharge clock's wedge.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliProfession.h"
#include "client/ChCliValues.h"
#include "client/CliRegister.h"
#include "const/ConstAttrib.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrId.h"
#include "text/TextApi.h"
#include "ui/game/attributes/GmCharAttrib.h"
#include "ui/game/controls/GmClock.h"
#include "ui/options/OptTestKit.h"

namespace kvtest {
namespace {

// kAgent + 1 is given no attributes in these tests, and the tooltip test for an agent without
// attributes relies on that.
constexpr u32 kAgent = 41, kAttr = 20;

// Every test starts with an options scene, the registered clients and kAttr assigned to profession
// 1, the same profession that Agent() gives its agent. The override of the constant table is
// global, so it has to be undone after each test.
class CharAttribTest : public OptScene {
protected:
    void SetUp() override {
        OptScene::SetUp();
        CliRegisterAll();  // the character client's agent store is then freed with the context
        ConstAttribSetProfessionForTest(kAttr, 1);
    }
    void TearDown() override {
        // The steps run in this order because the scene's teardown frees the context, and the
        // clients must still be registered at that point for the agent store to go with it.
        ConstAttribRestoreForTest();
        OptScene::TearDown();
        CliUnregisterAll();
    }
    // The agent of profession 1 with free points and the attribute at base and rank.
    static void Agent(u32 points, u32 base, u32 rank) {
        // The agent is created once per test. Later calls find it and only change its points and
        // levels, so a table of cases can call this in a loop.
        if (!AttribHas(kAgent)) {
            AttribCreate(kAgent, points, 0);
            ProfessionSet(kAgent, 1, 0, 0);
        }
        AttribSetPoints(kAgent, points);
        AttribSet(kAgent, kAttr, base, rank);
    }
    static std::u16string Source(u32 text) {
        TArray<char16_t> t(64);
        CtlTextMlGetSourceText(text, &t);
        // An array that was left empty gives an empty string, since there is then no terminated
        // text to read.
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    static std::u16string Coded(const TextBuffer& b) { return TextChars(b.Ptr()); }
};

TEST_F(CharAttribTest, TheTooltipShowsItsStylesSectionsAndWhatARaiseLacks) {
    const u16* name = TextGet(ConstAttribGetName(kAttr));
    struct Case {
        u32 style;
        u32 points, base, rank;
    };
    // The cases cover the plain style, a raise the agent can pay for, a raise with a single point
    // and a rank above the base, and a rank below the base. The last has few points too, but
    // without the raise style they must not show.
    const Case cases[] = {
        {0, 10, 3, 3},
        {GM_TIP_ATTRIB_LEVEL | GM_TIP_ATTRIB_RAISE, 100, 3, 3},
        {GM_TIP_ATTRIB_LEVEL | GM_TIP_ATTRIB_RAISE, 1, 3, 5},
        {GM_TIP_ATTRIB_LEVEL, 1, 2, 0},
    };
    for (const Case& c : cases) {
        Agent(c.points, c.base, c.rank);
        // The cost is read from the client's own record, so the expected text follows the constant
        // tables instead of repeating a number here.
        const ChCliAttribute* a = ChCliGetAttribute(kAgent, kAttr);
        ASSERT_GT(a->cost, 0) << "the agent owns the attribute";
        GmTipCharAttribParam param{kAgent, kAttr};
        // The param is passed by address and stays in scope until the tooltip has been destroyed.
        const u32 tip = Child(dialog, GmTipCharAttribProc, c.style, 10, 10, 300, 100, uintptr_t(&param));
        TextBuffer want;
        if (c.style == 0) {
            TextBufferSet(&want, ConstAttribGetName(kAttr));
            // Text 2 separates the parts: once between the name and the description, twice where a
            // blank line is wanted.
            TextBufferAppend(&want, 2);
            TextBufferAppend(&want, ConstAttribGetDescription(kAttr));
        } else {
            // Equal base and rank use text 707 and different ones 708, whichever is higher: 3 and
            // 5 take 708, and so do 2 and 0.
            TextBufferSetFormat(&want, c.rank == c.base ? 707 : 708,
                                {TextNum(1, c.base), TextNum(2, c.rank), TextCoded(10, name)});
            if (c.style & GM_TIP_ATTRIB_RAISE) {
                // The second section after a blank line.
                TextBufferAppend(&want, 2);
                TextBufferAppend(&want, 2);
                TextBufferAppendFormat(&want, 711, {TextNum(1, u32(a->cost)), TextNum(2, c.base), TextNum(3, c.base + 1),
                                                    TextCoded(10, name)});
                // The comparison is signed because the cost is. It also keeps the subtraction
                // below from wrapping: a cost of 3 with 1 point gives a shortfall of 2, while 100
                // points add no text at all.
                if (s32(c.points) < a->cost)
                    TextBufferAppendFormat(&want, 712, {TextCoded(10, name), TextNum(1, u32(a->cost) - c.points)});
            }
        }
        EXPECT_EQ(Source(FrameGetChild(tip, 0)), Coded(want)) << "style " << c.style << ", points " << c.points;
        FrameDestroy(tip);
    }
}

// One tooltip is read three times without being rebuilt, so each new text must come from its
// reaction to a change of the agent. Only one thing changes between two readings.
TEST_F(CharAttribTest, TheTooltipFollowsItsAgentsPointsAndAttribute) {
    Agent(100, 3, 3);
    GmTipCharAttribParam param{kAgent, kAttr};
    const u32 tip = Child(dialog, GmTipCharAttribProc, GM_TIP_ATTRIB_RAISE, 10, 10, 300, 100, uintptr_t(&param));
    const std::u16string enough = Source(FrameGetChild(tip, 0));
    AttribSetPoints(kAgent, 1);
    const std::u16string lacking = Source(FrameGetChild(tip, 0));
    EXPECT_NE(lacking, enough) << "text 712 joins when the points fall short";
    // The points stay at 1 here, so the difference from the previous text is due to the attribute
    // alone.
    AttribSet(kAgent, kAttr, 4, 4);
    EXPECT_NE(Source(FrameGetChild(tip, 0)), lacking) << "a new level, a new text";
}

TEST_F(CharAttribTest, ATooltipWhoseAgentLostItsAttributesShowsTheName) {
    // The raise style is asked for, yet without an attribute record there is no level or cost to
    // show, and the bare name is expected.
    GmTipCharAttribParam param{kAgent + 1, kAttr};
    const u32 tip = Child(dialog, GmTipCharAttribProc, GM_TIP_ATTRIB_RAISE, 10, 10, 300, 100, uintptr_t(&param));
    EXPECT_EQ(Source(FrameGetChild(tip, 0)),
              std::u16string(TextChars(TextGet(ConstAttribGetName(kAttr)))));
}

std::vector<std::string> s_log;
void Sink(u32, const char16_t* text) {
    std::string line;
    // Narrowing each character keeps ASCII intact, which is enough for the one message the test
    // compares.
    for (const char16_t* p = text; *p; ++p) line += char(*p);
    s_log.push_back(line);
}

TEST_F(CharAttribTest, AStatisticWithoutANameLogsOnceAndReadsText3) {
    u32 balances[kPointKinds] = {};
    // Counters 13 and 14 feed the tooltip checked at the end: 100 - 30 = 70, out of 100.
    balances[5] = 7, balances[13] = 30, balances[14] = 100;
    ChCliSetPointBalances(balances);
    ChCliPointBalanceFlush();
    struct Case {
        u32 statistic;
        u32 name;
        u32 logged;
    };
    // Statistic 5 has no name, so it reads text 3 and logs one line. The other two have names and
    // must log nothing.
    for (const Case c : {Case{5, 3, 1}, Case{9, 768, 0}, Case{13, 772, 0}}) {
        s_log.clear();
        // The sink is attached only while the frame is created and run for two frames. A line
        // repeated in the second frame would raise the count above 1.
        LogAddSink(Sink);
        const u32 stat = Child(dialog, GmCharStatProc, 0, 10, 10, 300, 30, c.statistic);
        Frames(2);
        LogRemoveSink(Sink);
        u32 n = 0;
        // Only the exact message for this statistic is counted, so other log lines don't disturb
        // the result.
        for (const std::string& l : s_log) n += l == "GmCharStat has no name for stat " + std::to_string(c.statistic) + ".";
        EXPECT_EQ(n, c.logged) << c.statistic;
        // The label is two levels down: the statistic's first child is its line, and the line's
        // first child is the text.
        const u32 line = FrameGetChild(stat, 0);
        ASSERT_NE(line, 0u);
        TArray<char16_t> label(64);
        CtlTextGetSourceText(FrameGetChild(line, 0), &label);
        EXPECT_EQ(std::u16string(label.Ptr()), std::u16string(TextChars(TextGet(c.name))));
        FrameDestroy(stat);
    }
    // Statistic 13's tooltip: counter 14 minus 13, and 14; it follows 13 and 14 only.
    const GmCharStatTipRequest request{{GmCharStatTipSourceCreate}, 13};
    UiTipSource* source = GmCharStatTipSourceCreate(&request.base);
    EXPECT_EQ(std::u16string(source->GetText()),
              std::u16string(TextChars(TextFormat(773, {TextNum(1, 70), TextNum(2, 100)}))));
    FrMsgInfo info{};
    info.code = UI_MSG_CHAR_STAT_CHANGED;
    EXPECT_EQ(source->IsAffectedBy(&info, 14, 0), 1u);
    EXPECT_EQ(source->IsAffectedBy(&info, 5, 0), 0u);
    // The create function hands the source over to its caller, who has to delete it.
    delete source;
}

// The dark part's area and its vertex count (3 per triangle).
float WedgeArea(const GmClock& c, u32* vertices) {
    auto* d = static_cast<CIGrDynaset*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, c.dynset));
    *vertices = d->m_vertexCount;
    float area = 0;
    const float* v = reinterpret_cast<const float*>(d->m_vertices.data());
    // The bound i + 2 keeps an incomplete triangle at the end from being read past the vertices.
    for (u32 i = 0; i + 2 < d->m_vertexCount; i += 3) {
        // A vertex takes six floats, of which the first two are x and y. The next vertex is
        // therefore six floats on.
        const float* a = v + 6 * i;
        const float* b = a + 6;
        const float* e = b + 6;
        // Half the absolute cross product of two edges, so the winding doesn't matter. The corners
        // (0,0), (32,0) and (0,32) give 32 * 32 / 2 = 512, an eighth of the icon.
        area += std::fabs((b[0] - a[0]) * (e[1] - a[1]) - (e[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    return area;
}

TEST_F(CharAttribTest, TheClockCoversWhatIsNotYetRechargedAndStopsAtItsTotal) {
    GmClock clock;
    GmClockCreate(&clock, 8);
    HHandle model = GmClockMakeModel(&clock, {0, 0, 64, 64});
    ASSERT_NE(model, nullptr);
    struct Step {
        float advance;
        u32 running;
        float covered;  // square units of the 64 x 64 icon
        u32 vertices;
    };
    // Each eighth of a turn sweeps an eighth of the icon (512); an angle of
    // pi/8 into an eighth sweeps 32 * 32 * tan(pi/8) / 2.
    const float part = 512 * std::tan(3.14159265f / 8);
    // The advances add up, so the order matters: elapsed is 0, 0.5, 4, 6.5 and then 8 of 8. part
    // is about 212, so the covered area goes from 4096 to 3884, 2048 and 812. The triangles drop
    // from five to three to two as whole eighths are passed.
    const Step steps[] = {
        {0, 1, 4096, 15},                 // at 0: the whole icon
        {0.5f, 1, 4096 - part, 15},       // a sixteenth of the time
        {3.5f, 1, 2048, 9},               // half
        {2.5f, 1, 2 * 512 - part, 6},     // 13/16
        {5, 0, 2 * 512 - part, 6},        // past the total: stops, the last wedge stays
    };
    for (const Step& s : steps) {
        EXPECT_EQ(GmClockAdvance(&clock, s.advance), s.running) << s.advance;
        u32 n = 0;
        // One square unit of tolerance absorbs the rounding of the tangent and the vertex
        // positions.
        EXPECT_NEAR(WedgeArea(clock, &n), s.covered, 1.0f) << clock.elapsed;
        EXPECT_EQ(n, s.vertices) << clock.elapsed;
    }
    // 6.5 + 5 would be 11.5, but elapsed is held at the total.
    EXPECT_EQ(clock.elapsed, 8.0f);
    // An elapsed time above the total is taken as the total.
    GmClockSet(&clock, 2, 4);
    u32 n = 0;
    EXPECT_NEAR(WedgeArea(clock, &n), 2048, 1.0f);
    GmClockSet(&clock, 9, 4);
    EXPECT_EQ(clock.elapsed, 4.0f);
    // An advance of 0 is enough to learn that a full clock is no longer running.
    EXPECT_EQ(GmClockAdvance(&clock, 0), 0u);
    // The model is closed before the clock it was made from is destroyed.
    HandleClose(model);
    GmClockDestroy(&clock);
    // A clock without a total has nothing to sweep and is done.
    GmClock empty;
    GmClockCreate(&empty, 0);
    model = GmClockMakeModel(&empty, {0, 0, 64, 64});
    EXPECT_EQ(GmClockAdvance(&empty, 1), 0u);
    EXPECT_EQ(WedgeArea(empty, &n), 0.0f);
    HandleClose(model);
    GmClockDestroy(&empty);
}

}  // namespace
}  // namespace kvtest
