// The skill tooltip over a running game: the figures a skill's row calls
// for, the description that follows the agent's attribute rank and the
// concise preference, the hero's key line; and the skill progress control's
// layout, timed fill and icon-less style.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../GameUi.h"
#include "base/rtl/Array.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliTitle.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlProgress.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "ui/game/controls/GmCtlSkProgress.h"
#include "ui/game/controls/GmCtlSkStat.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/game/controls/GmTipSkill.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Drives the skill tooltip, the skill progress control and the single-figure control with made-up
// skill rows. Skill builds a row with default values and Apply puts it into the skill table, so a
// test edits the row between the two and creates its frames afterwards; tear-down clears those
// entries again. Descriptions are checked by comparing a tooltip's coded source with the text the
// skill helper gives for a rank. Rank changes, preferences and notifications are sent while a
// tooltip is open to see what it follows and what it ignores.
constexpr u32 kAgent = 40;
constexpr u32 kFire = 1400, kPlain = 1401;
constexpr u32 kFireAttribute = 10;

class TipSkillTest : public GameUi {
protected:
    void TearDown() override {
        // Entries are cleared before the base class shuts the game down. An id may occur several
        // times in the list, as FiguresFollowTheRow adds kFire once per case.
        for (u32 id : ids) ConstSkillSetForTest(id, nullptr);
        GameUi::TearDown();
    }
    // The reference points into a vector: the next call to Skill may reallocate it and leave the
    // reference dangling, so finish with a row before making another.
    ConstSkillRow& Skill(u32 id) {
        ConstSkillRow row{};
        row.id = id;
        row.type = 4;
        row.attribute = kFireAttribute;
        row.title = 48;
        row.counterpart = kConstSkillCount;
        row.number3[0] = 10;
        row.number3[1] = 30;
        row.name = 1;
        // Description and concise name different texts, 2 and 5; the preference test needs them to
        // differ to see the switch.
        row.description = 2;
        row.concise = 5;
        rows.push_back(row);
        ids.push_back(id);
        return rows.back();
    }
    void Apply(const ConstSkillRow& row) { ConstSkillSetForTest(row.id, &row); }
    // The record is a by-value copy that lives until Tip returns, and creation gets its address.
    // Ids count up from 8000, so that several tooltips can stand side by side, as the fixed-rank
    // and hero ones do.
    u32 Tip(GmTipSkillRecord record) {
        u32 f = 0;
        Do([&] { f = FrameCreate(0, 0, 8000 + tips++, GmTipSkillProc, uintptr_t(&record), nullptr); });
        return f;
    }
    std::u16string Source(u32 tip) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> text;
            CtlTextMlGetSourceText(FrameGetChild(tip, kGmTipSkillDescription), &text);
            out.assign(text.Ptr(), text.Count());
            while (!out.empty() && out.back() == 0) out.pop_back();
        });
        return out;
    }
    std::u16string Expected(const u16* coded) {
        std::u16string out;
        for (const u16* p = coded; p && *p; ++p) out.push_back(char16_t(*p));
        return out;
    }
    // The helper goes by the concise preference at the moment of the call, so the same skill and
    // rank give another text once the flag changes; call it after setting the flag the tooltip is
    // to be compared under.
    std::u16string At(u32 skill, u32 rank) {
        std::u16string out;
        Do([&] { out = Expected(GmSkDescriptionTextAt(skill, rank)); });
        return out;
    }
    void Rank(u32 attribute, u32 rank) { Recv(61, {Num(kAgent), Num(attribute), Num(rank), Num(rank)}); }
    std::vector<ConstSkillRow> rows;
    std::vector<u32> ids;
    u32 tips = 0;
};

TEST_F(TipSkillTest, FiguresFollowTheRow) {
    // The second row sets charge, recharge and activation and gets three figures, 1, 5 and 6. In
    // the third a recharge of 0x7FFFFFFF brings none of these. The last row keeps the upkeep of 3
    // but clears the flags, and no figure appears.
    struct Case {
        u32 charge, costIndex, sacrifice, upkeep, flags, recharge;
        float activation;
        s32 third;
        std::vector<u32> figures;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 10, {}},
        {130, 0, 0, 0, 0, 20, 0.75f, 10, {1, 5, 6}},
        {0, 0, 10, 3, 0x1, 0x7FFFFFFF, 0, 0x20000, {4, 7, 9}},
        {0, 0, 0, 3, 0, 0, 0, 10, {}},
    };
    for (const Case& c : cases) {
        ConstSkillRow& row = Skill(kFire);
        row.chargeCap = u16(c.charge);
        row.costIndex = u8(c.costIndex);
        row.figure2 = u8(c.sacrifice);
        row.figure = u8(c.upkeep);
        row.flags = c.flags;
        row.recharge = c.recharge;
        row.useTime = c.activation;
        row.number3[0] = c.third;
        Apply(row);
        const u32 tip = Tip({kFire, 0, kGmTipSkillRankRange, 0, 0});
        // Each figure's kind is also its child id in the tooltip, so probing ids 0 to 9 in rising
        // order lists the kinds present; the expected lists have to be in rising order too.
        std::vector<u32> figures;
        for (u32 kind = 0; kind <= 9; ++kind)
            if (FrameGetChild(tip, kind)) figures.push_back(kind);
        EXPECT_EQ(figures, c.figures) << c.charge << " " << c.recharge;
        Do([&] { FrameDestroy(tip); });
    }
}

TEST_F(TipSkillTest, TheDescriptionFollowsTheAgentsRankAndTheConciseFlag) {
    EnterWorld(12, 1, kAgent);
    Recv(57, {Num(kAgent), Num(0), Num(0)});
    Apply(Skill(kFire));
    Do([] { PrSetFlag(kGmSkPrefConcise, 0); });
    Rank(kFireAttribute, 4);
    const u32 tip = Tip({kFire, 0, kGmTipSkillAtAgentRank, kAgent, 0});
    EXPECT_EQ(Source(tip), At(kFire, 4));
    Rank(kFireAttribute, 9);
    EXPECT_EQ(Source(tip), At(kFire, 9));
    const std::u16string before = Source(tip);
    Do([] { PrSetFlag(kGmSkPrefConcise, 1); });
    // The concise text at once.
    EXPECT_NE(Source(tip), before);
    EXPECT_EQ(Source(tip), At(kFire, 9));
    Do([] { PrSetFlag(kGmSkPrefConcise, 0); });
    // A fixed rank above 15 shows 15; a hero's skill adds its key line.
    const u32 fixed = Tip({kFire, 0, kGmTipSkillFixedRank, 0, 40});
    EXPECT_EQ(Source(fixed), At(kFire, 15));
    const u32 hero = Tip({kFire, kGmTipSkillHeroOn, kGmTipSkillFixedRank, 0, 3});
    EXPECT_GT(Source(hero).size(), At(kFire, 3).size());
    EXPECT_EQ(Source(hero).compare(0, At(kFire, 3).size(), At(kFire, 3)), 0);
}

TEST_F(TipSkillTest, ProgressLayoutFillAndBareStyle) {
    auto make = [&](u32 style, float w, float h) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(0, style, 8100 + tips++, GmCtlSkProgressProc, 0, nullptr);
            FrameSetRect(f, {100, 100}, {w, h});
        });
        Run(32);
        return f;
    };
    // Positions are relative to the control: it stands at x 100, yet a bar at its left edge reads
    // 0.
    auto rect = [&](u32 f) {
        FrPointF p{};
        FrSizeF s{};
        Do([&] { FrameGetGeometry(f, &p, &s, nullptr, nullptr); });
        return std::pair<FrPointF, FrSizeF>{p, s};
    };
    // 120 x 100 is wide: the bar right of the icon; 119 x 100 stacks it under.
    const u32 wide = make(0, 120, 100), narrow = make(0, 119, 100);
    // The icon takes 100 of the width, which leaves 120 - 100 = 20 for the bar. At 119 the bar
    // lies below and is as wide as the icon.
    EXPECT_FLOAT_EQ(rect(FrameGetChild(wide, GM_SKPROGRESS_CHILD_BAR)).first.x, 100.0f);
    EXPECT_FLOAT_EQ(rect(FrameGetChild(wide, GM_SKPROGRESS_CHILD_BAR)).second.w, 20.0f);
    EXPECT_FLOAT_EQ(rect(FrameGetChild(narrow, GM_SKPROGRESS_CHILD_BAR)).first.x, 0.0f);
    EXPECT_FLOAT_EQ(rect(FrameGetChild(narrow, GM_SKPROGRESS_CHILD_BAR)).second.w, 100.0f);
    EXPECT_FLOAT_EQ(rect(FrameGetChild(narrow, GM_SKPROGRESS_CHILD_ICON)).second.w, 100.0f);
    // 2.5 seconds: a maximum of 2500 filling at 1000 a second.
    const float seconds = 2.5f;
    Do([&] { FrameSendMessage(wide, GM_SKPROGRESS_MSG_TIMED, uintptr_t(&seconds), 0); });
    const u32 bar = FrameGetChild(wide, GM_SKPROGRESS_CHILD_BAR);
    u32 maximum = 0, value = 0;
    Do([&] { maximum = CtlProgressGetMax(bar); });
    EXPECT_EQ(maximum, 2500u);
    // At 1000 a second the value should stand near 1000 after this; the range of 900 to 1100
    // leaves 100 either way for frame timing.
    Run(1000);
    Do([&] { value = CtlProgressGetValue(bar); });
    EXPECT_GE(value, 900u);
    EXPECT_LE(value, 1100u);
    // Times that are no number or do not fit leave the bar as it was.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 5e6f, -1.0f}) {
        // 5e6 seconds would be a maximum of 5,000,000,000, more than the 4,294,967,295 a u32
        // holds. The 2500 set before must survive each attempt.
        Do([&] { FrameSendMessage(wide, GM_SKPROGRESS_MSG_TIMED, uintptr_t(&bad), 0); });
        Do([&] { EXPECT_EQ(CtlProgressGetMax(bar), 2500u) << bad; });
    }
    u32 out = 0;
    EXPECT_FALSE(GmCtlSkProgressMaximum(5e6f, &out));
    EXPECT_TRUE(GmCtlSkProgressMaximum(2.5f, &out));
    EXPECT_EQ(out, 2500u);
    // Style 1024: no icon and no sparkles; the bar fills the width.
    const u32 bare = make(GM_SKPROGRESS_STYLE_NO_ICON, 200, 40);
    Do([&] {
        FrameSendMessage(bare, GM_SKPROGRESS_MSG_START, 0, 0);
        FrameSendMessage(bare, GM_SKPROGRESS_MSG_RESET, 0, 0);
    });
    Run(16);
    // Relies on the order of the child ids: the icon first, then the sparkles, then the bar. The
    // start and reset are sent beforehand, since those are the messages that bring sparkles when
    // there is an icon.
    for (u32 id = GM_SKPROGRESS_CHILD_ICON; id < GM_SKPROGRESS_CHILD_BAR; ++id) EXPECT_EQ(FrameGetChild(bare, id), 0u);
    EXPECT_FLOAT_EQ(rect(FrameGetChild(bare, GM_SKPROGRESS_CHILD_BAR)).second.w, 200.0f);
    // With the icon, a start and a reset bring their sparkles.
    Do([&] {
        FrameSendMessage(wide, GM_SKPROGRESS_MSG_START, 0, 0);
        FrameSendMessage(wide, GM_SKPROGRESS_MSG_RESET, 0, 0);
    });
    for (u32 id = GM_SKPROGRESS_CHILD_SPARKLE_START; id < GM_SKPROGRESS_CHILD_BAR; ++id)
        EXPECT_NE(FrameGetChild(wide, id), 0u) << id;
}

TEST_F(TipSkillTest, FigureIconsAndTips) {
    struct Case {
        u32 kind, cell, tip;
    } cases[] = {{0, 8, 3}, {1, 4, 905}, {5, 2, 910}, {6, 3, 908}, {8, 6, 3}, {9, 10, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(GmCtlSkStatIconCell(c.kind), c.cell);
        EXPECT_EQ(GmCtlSkStatTipTextId(c.kind), c.tip);
    }
    // The figure control makes its icon and value and a text tooltip.
    Apply(Skill(kPlain));
    const GmCtlSkStatCreate create{kPlain, 5};
    u32 f = 0;
    Do([&] { f = FrameCreate(0, 0, 8200, GmCtlSkStatProc, uintptr_t(&create), nullptr); });
    EXPECT_NE(FrameGetChild(f, 0), 0u);
    EXPECT_NE(FrameGetChild(f, 1), 0u);
    EXPECT_TRUE(FrameHasTooltip(f));
}

TEST_F(TipSkillTest, HostileNotificationsLeaveAnOpenTooltipStanding) {
    EnterWorld(12, 1, kAgent);
    Apply(Skill(kFire));
    const u32 tip = Tip({kFire, 0, kGmTipSkillAtAgentRank, kAgent, 0});
    const std::u16string before = Source(tip);
    const ChCliAttribute other{s32(kFireAttribute + 1), 3, 3, 0, 0}, mine{s32(kFireAttribute), 9, 9, 0, 0};
    // The tooltip shows agent 40 and attribute 10. Each record misses that pair: no attribute,
    // attribute 11, agent 77, agent 0. The titles sent next likewise differ from the row's 48.
    const ChCliAttribChanged records[] = {{kAgent, nullptr}, {kAgent, &other}, {77, &mine}, {0, &mine}};
    Notify(UI_MSG_ATTRIBUTE_CHANGED, 0);
    for (const ChCliAttribChanged& r : records) Notify(UI_MSG_ATTRIBUTE_CHANGED, uintptr_t(&r));
    for (uintptr_t title : {uintptr_t(0), uintptr_t(47), uintptr_t(0xFFFFFFFF)}) Notify(UI_MSG_TITLE_CHANGED, title);
    Notify(UI_MSG_PREF_CHANGED, 0xFFFFFFFF, 1);
    Run(16);
    EXPECT_EQ(Source(tip), before);
    // A record without a skill row shows nothing instead of reading past the table.
    const u32 past = Tip({5000, 0, kGmTipSkillRankRange, 0, 0});
    EXPECT_NE(past, 0u);
    EXPECT_EQ(FrameGetChild(past, kGmTipSkillName), 0u);
}

}  // namespace
}  // namespace kvtest
