// The damage monitor: one row per skill that hurt the character, the counter
// of repeated hits, which row a new skill takes when the column is full, the
// fade after the last hit (held while the mouse rests on the icon), and the
// name that gives way in a narrow row.

#include "../GameUi.h"

#include "engine/controls/CtlFrameList.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrRelation.h"
#include "ui/game/windows/GmHelpGuide.h"
#include "ui/hud/GmDmgMonitor.h"
#include "ui/hud/GmEffectFloater.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;
constexpr u32 kA = 11, kB = 12, kC = 13;

class GmDmgMonitorTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
    }
    // A monitor of the given size (rows: a height for that many rows and a bit).
    void Make(float width, float rows, FrPointF at = {350, 250}) {
        Do([&] {
            monitor = FrameCreate(View(), 0, 700, GmDmgMonitorProc, 0, nullptr);
            rowHeight = GmDmgMonitorRowHeight(monitor);
            FrameSetRect(monitor, at, {width, rows * rowHeight + 1});
        });
        Run(32);
    }
    void Hit(u32 skill, u32 amount = 10) {
        const u32 p[2] = {amount, skill};
        Notify(UI_MSG_DAMAGE_TAKEN, uintptr_t(p));
        Run(16);
    }
    struct RowView {
        u32 frame, skill, amount, hits;
        float elapsed;
    };
    std::vector<RowView> Rows() {
        std::vector<RowView> out;
        Do([&] {
            const u32 list = FrameGetChild(monitor, kGmDmgMonitorList);
            u32 f = 0, key = 0;
            CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &f, &key);
            while (f) {
                GmDmgMonitorRecord r{};
                float e = 0;
                FrameSendMessage(f, GM_DMG_ROW_MSG_RECORD, uintptr_t(&r), 0);
                FrameSendMessage(f, GM_DMG_ROW_MSG_ELAPSED, uintptr_t(&e), 0);
                out.push_back({f, r.skill, r.amount, GmDmgMonitorRowHits(f), e});
                CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &f, &key);
            }
        });
        return out;
    }
    u32 monitor = 0;
    float rowHeight = 0;
};

TEST_F(GmDmgMonitorTest, RepeatedHitsOfOneSkillShareOneRow) {
    Make(300, 3);
    Hit(kA);
    Run(1000);
    Hit(kA, 5);
    Run(1000);
    Hit(kA, 7);
    const std::vector<RowView> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].skill, kA);
    EXPECT_EQ(rows[0].amount, 22u);
    EXPECT_EQ(rows[0].hits, 3u);
    EXPECT_LT(rows[0].elapsed, 0.1f) << "each hit restarts the fade timer";
    float alpha = 0;
    Do([&] { alpha = FrameGetAlpha(rows[0].frame); });
    EXPECT_FLOAT_EQ(alpha, 1.0f);
}

TEST_F(GmDmgMonitorTest, WhichRowANewSkillTakes) {
    struct Case {
        const char* name;
        float rows;                 // room, in rows
        std::vector<u32> hits;      // one second apart
        u32 wait;                   // ms before the last hit
        std::vector<u32> want;      // the rows' skills after the last hit
    };
    const Case cases[] = {
        {"room for another row", 3, {kA, kB}, 0, {kA, kB}},
        {"full: the row idle longest", 2, {kA, kB, kC}, 0, {kC, kB}},
        {"a faded row before a new one", 3, {kA, kB}, 6000, {kB}},
        {"skill 0 is no hit", 3, {0}, 0, {}},
        {"no room before layout", 0, {kA}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Do([&] {
            if (monitor) FrameDestroy(monitor);
        });
        Make(300, c.rows);
        if (c.rows == 0) Do([&] { FrameSetRect(monitor, {10, 10}, {0, 0}); });
        for (size_t i = 0; i < c.hits.size(); ++i) {
            if (i + 1 == c.hits.size()) Run(c.wait);
            Hit(c.hits[i]);
            Run(200);
        }
        std::vector<u32> skills;
        for (const RowView& r : Rows())
            if (r.skill) skills.push_back(r.skill);
        EXPECT_EQ(skills, c.want);
        if (c.wait) {
            EXPECT_EQ(Rows().size(), 1u) << "the faded row was reused";
        }
    }
}

TEST_F(GmDmgMonitorTest, ARowFadesAfterItsLastHitAndFrees) {
    Make(300, 3);
    Hit(kA);
    Run(4500);
    float alpha = 0;
    const u32 row = Rows()[0].frame;
    Do([&] { alpha = FrameGetAlpha(row); });
    EXPECT_FLOAT_EQ(alpha, 1.0f);
    Run(2000);
    Do([&] { alpha = FrameGetAlpha(row); });
    EXPECT_LT(alpha, 0.05f);
    EXPECT_EQ(Rows()[0].skill, 0u) << "the row stays, free";
}

class GmDmgMonitorMouseTest : public GmDmgMonitorTest {
protected:
    GmDmgMonitorMouseTest() { layOut = true; }
};

TEST_F(GmDmgMonitorMouseTest, TheMouseOnTheIconHoldsTheFade) {
    Make(200, 3, {60, 40});
    Hit(kA);
    const u32 row = Rows()[0].frame;
    FrPointF p{};
    FrSizeF root{};
    Do([&] {
        // The harness has no skill pictures: a plain frame stands in for the icon.
        u32 icon = FrameGetChild(row, kGmDmgRowIcon);
        if (!icon) {
            icon = FrameCreate(row, 0, kGmDmgRowIcon, FrameDefProc, 0, nullptr);
            FrameSetRect(icon, {0, 20}, {32, 32});
        }
    });
    Run(16);
    Do([&] {
        const u32 icon = FrameGetChild(row, kGmDmgRowIcon);
        FrSizeF size{};
        FrameGetGeometry(icon, nullptr, &size, nullptr, nullptr);
        FrameMapPoint(&p, icon, {size.w / 2, size.h / 2}, 0);
        root = FrRootGetSize();
    });
    Move(p.x, p.y);  // from the bottom
    Run(16);
    u32 over = 0, icon = 0;
    Do([&] {
        over = FrameGetMouseOver();
        icon = FrameGetChild(row, kGmDmgRowIcon);
    });
    ASSERT_EQ(over, icon) << "the mouse rests on the icon";
    Run(5000);
    float alpha = 0;
    Do([&] { alpha = FrameGetAlpha(row); });
    EXPECT_FLOAT_EQ(alpha, 1.0f) << "held past 4.75 s";
    Move(1, 1);
    Run(1500);
    Do([&] { alpha = FrameGetAlpha(row); });
    EXPECT_LT(alpha, 0.05f) << "fades once the mouse leaves";
}

TEST_F(GmDmgMonitorTest, ANarrowRowHidesTheName) {
    for (float width : {300.0f, 120.0f}) {
        Do([&] {
            if (monitor) FrameDestroy(monitor);
        });
        Make(width, 2);
        Hit(kA);
        const u32 row = Rows()[0].frame;
        bool shown = false;
        float h = 0;
        Do([&] {
            shown = FrameIsVisible(FrameGetChild(row, kGmDmgRowName));
            h = FrameGetTextHeight(monitor) * 0.5f;
        });
        EXPECT_EQ(shown, width - 32 - 3 * h >= 100) << width;
    }
}

// Every hit hands its skill to the help guide's recent skills, newest first,
// whatever room the monitor has; skill 0 is no hit.
TEST_F(GmDmgMonitorTest, EveryHitNotesItsSkillForTheHelpGuide) {
    Make(300, 3);
    Do([&] { FrameSetRect(monitor, {10, 10}, {0, 0}); });
    Run(32);
    std::vector<u32> recent;
    Do([&] { recent = GmHelpGuideRecentSkills(); });
    ASSERT_TRUE(recent.empty());
    struct Step {
        float rows;  // room, in rows
        u32 skill;
        std::vector<u32> recent;
    };
    const Step steps[] = {
        {0, kA, {kA}},  // a monitor measuring 0 high
        {3, kB, {kB, kA}},
        {3, kA, {kA, kB}},  // a known skill moves to the front
        {3, 0, {kA, kB}},
    };
    for (const Step& s : steps) {
        if (s.rows) {
            Do([&] { FrameSetRect(monitor, {350, 250}, {300, s.rows * rowHeight + 1}); });
            Run(32);
        }
        Hit(s.skill);
        Do([&] { recent = GmHelpGuideRecentSkills(); });
        EXPECT_EQ(recent, s.recent) << s.skill;
    }
}

}  // namespace
}  // namespace kvtest
