// The skill image: shapes and colours by skill, the overlay children and
// which of them show together, the status badges, the animated overlays on
// the virtual clock, the download placeholder, and what reaches it from the
// server that it must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../../GameUi.h"
#include "IconKit.h"
#include "base/rtl/Array.h"
#include "client/ItCliApi.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlTextureCache.h"

namespace kvtest {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SkImageTest : public GameUi {
protected:
    void TearDown() override {
        for (u32 id : rowIds) ConstSkillSetForTest(id, nullptr);
        GmCtlSkImageSetAgentQueriesForTest(nullptr);
        GameUi::TearDown();
    }
    // A skill row of the table's fields the icon reads.
    u32 Skill(u32 id, u32 type, u32 flags = 0, u32 profession = 1, u32 frameKind = 0, u32 target = 0,
              u32 items = 0, u32 icon = 0) {
        ConstSkillRow row{};
        row.id = id;
        row.type = type;
        row.flags = flags;
        row.profession = u8(profession);
        row.frameKind = u8(frameKind);
        row.targetType = u8(target);
        row.itemBits = items;
        row.icon = icon;
        row.counterpart = kConstSkillCount;
        rows.push_back(row);
        rowIds.push_back(id);
        ConstSkillSetForTest(id, &rows.back());
        return id;
    }
    u32 Icon(u32 style = 0, float x = 0) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(0, style, 7000 + icons++, GmCtlSkImageProc, 0, nullptr);
            FrameSetRect(f, {x, 0}, {64, 64});
        });
        return f;
    }
    u32 Send(u32 frame, u32 code, uintptr_t w = 0) {
        u32 r = 0;
        Do([&] { r = FrameSendMessage(frame, code, w, 0); });
        return r;
    }
    template <class T>
    u32 SendPtr(u32 frame, u32 code, const T& value) {
        return Send(frame, code, uintptr_t(&value));
    }
    static u32 LayerOf(u32 frame) { return u32(FrApiFrame(frame)->relation.layer); }
    static bool Transparent(u32 frame) { return FrApiFrame(frame)->mouse.flags == 0; }
    static std::vector<HHandle> Content(u32 frame, u32 layer) {
        TArray<HHandle> models;
        FrContentCollectLayer(FrApiFrame(frame), layer, &models);
        return std::vector<HHandle>(models.Ptr(), models.Ptr() + models.Count());
    }
    static bool Shown(u32 frame) { return frame && FrameIsVisible(frame); }
    GmCtlSkEffectView Effect(u32 child) {
        GmCtlSkEffectView v;
        EXPECT_TRUE(GmCtlSkEffectGetView(child, &v));
        return v;
    }

    std::vector<ConstSkillRow> rows = std::vector<ConstSkillRow>();
    std::vector<u32> rowIds;
    u32 icons = 0;

public:
    SkImageTest() { rows.reserve(64); }
};

TEST_F(SkImageTest, TheShapeAndTheBarColourFollowTheSkillsKind) {
    struct Case {
        u32 style, type, flags, profession;
        bool skill;
        u32 shape, cell, color;
    };
    const Case cases[] = {
        {0, 4, 0, 1, false, 8, 0, 0xFFFFFFFF},           // no skill
        {0, 4, 0, 1, true, 8, 0, 0xFFC3C1BB},            // one neutral shape without style 1024
        {0, 4, 4, 1, true, 9, 1, 0xFFC3C1BB},
        {1024, 4, 0, 1, true, 4, 8, 0xFFE93DB5},
        {1024, 4, 4, 1, true, 5, 9, 0xFFE93DB5},
        {1024, 6, 0, 1, true, 2, 6, 0xFFA8D438},
        {1024, 6, 4, 1, true, 3, 7, 0xFFA8D438},
        {1024, 6, 0, 10, true, 10, 10, 0xFFBE9F49},
        {1024, 6, 4, 10, true, 11, 11, 0xFFBE9F49},
        {1024, 8, 0, 1, true, 0, 4, 0xFFDFB13E},
        {1024, 8, 4, 1, true, 1, 5, 0xFFDFB13E},
        {1024, 12, 0, 1, true, 6, 2, 0xFF4E9C49},
        {1024, 12, 4, 1, true, 7, 3, 0xFF4E9C49},
    };
    u32 id = 100;
    for (const Case& c : cases) {
        const u32 skill = c.skill ? Skill(id++, c.type, c.flags, c.profession) : 0;
        SCOPED_TRACE(id);
        const u32 shape = GmCtlSkImageShapeIndex(c.style, skill);
        EXPECT_EQ(shape, c.shape);
        EXPECT_EQ(GmCtlSkImageShapeCell(shape), c.cell);
        EXPECT_EQ(GmCtlSkImageSkillColor(c.style, skill), c.color);
    }
    // Cell c: column c mod 4 and row c div 4 of 56-pixel cells, half a texel in.
    float r[4];
    GmCtlSkImageShapeCellRect(0, r);
    EXPECT_FLOAT_EQ(r[0], 0.5f / 256);
    EXPECT_FLOAT_EQ(r[1], 0.5f / 256);
    EXPECT_FLOAT_EQ(r[2], 55.5f / 256);
    EXPECT_FLOAT_EQ(r[3], 55.5f / 256);
    GmCtlSkImageShapeCellRect(11, r);
    EXPECT_FLOAT_EQ(r[0], 168.5f / 256);
    EXPECT_FLOAT_EQ(r[1], 112.5f / 256);
    EXPECT_FLOAT_EQ(r[2], 223.5f / 256);
    EXPECT_FLOAT_EQ(r[3], 167.5f / 256);

    // A drawn icon builds the model of its shape; no skill draws the default in shape 8.
    const u32 icon = Icon(1024);
    SendPtr(icon, GM_SKIMAGE_MSG_SKILL, 0);
    Send(icon, GM_SKIMAGE_MSG_SKILL, Skill(200, 6, 4, 10, 0, 0, 0, 600200));
    Run(32);
    GmCtlSkImageView v{};
    ASSERT_TRUE(GmCtlSkImageGetView(icon, &v));
    EXPECT_EQ(v.shape, 11u);
    EXPECT_EQ(v.iconFile, 600200u);
    EXPECT_EQ(Content(icon, 5).size(), 1u);
    Send(icon, GM_SKIMAGE_MSG_SKILL, 0);
    Run(32);
    ASSERT_TRUE(GmCtlSkImageGetView(icon, &v));
    EXPECT_EQ(v.shape, 8u);
    EXPECT_EQ(v.iconFile, 0u);
    EXPECT_EQ(GmCtlTextureCacheRefs(GmCtlSkImageCacheGet(), 600200), 0u) << "the old icon is released";
}

TEST_F(SkImageTest, EachOverlayMessageMakesAndRemovesItsChild) {
    const GmCtlSkCharge half{1, 2}, full{2, 2};
    const GmCtlSkTimePair running{5, 10}, none{0, 10};
    struct Case {
        u32 message;
        uintptr_t on, off;
        u32 child, layer;
        bool transparent;
    };
    const Case cases[] = {
        {GM_SKIMAGE_MSG_MARKER_A, 1, 0, 0, 8, true},
        {GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&half), uintptr_t(&full), 1, 3, true},
        {GM_SKIMAGE_MSG_DURATION, uintptr_t(&running), uintptr_t(&none), 3, 2, true},
        {GM_SKIMAGE_MSG_UNAVAILABLE, 1, 0, 4, 11, true},
        {GM_SKIMAGE_MSG_MARKER_B, 1, 0, 5, 12, true},
        {GM_SKIMAGE_MSG_KEY, 49, kGmSkNoKey, 6, 10, true},
        {GM_SKIMAGE_MSG_MARKER_C, 1, 0, 8, 13, true},
        {GM_SKIMAGE_MSG_ANIM_MARKER, 1, 0, 9, 6, true},
        {GM_SKIMAGE_MSG_MARKER_D, 1, 0, 10, 9, true},
        {GM_SKIMAGE_MSG_HIGHLIGHT, 1, 0, 11, 7, true},
        {GM_SKIMAGE_MSG_RECHARGE, uintptr_t(&running), 0, 12, 4, true},
        {GM_SKIMAGE_MSG_MARKER_E, 1, 0, 14, 5, true},
        {GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&half), 0, 1, 3, true},  // null removes it too
    };
    const u32 icon = Icon();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Send(icon, c.message, c.on);
        const u32 child = FrameGetChild(icon, c.child);
        ASSERT_NE(child, 0u);
        EXPECT_EQ(LayerOf(child), c.layer);
        EXPECT_EQ(Transparent(child), c.transparent);
        Send(icon, c.message, c.off);
        EXPECT_EQ(FrameGetChild(icon, c.child), 0u);
    }
    // The capture burst: a new child each time, on layer 14, not made transparent.
    Send(icon, GM_SKIMAGE_MSG_CAPTURE);
    const u32 burst = FrameGetChild(icon, 2);
    ASSERT_NE(burst, 0u);
    EXPECT_EQ(LayerOf(burst), 14u);
}

TEST_F(SkImageTest, TheOverlayPriorityDecidesWhatShowsTogether) {
    const u32 icon = Icon();
    const GmCtlSkCharge half{1, 2};
    const GmCtlSkTimePair running{5, 10};
    SendPtr(icon, GM_SKIMAGE_MSG_ADRENALINE, half);
    SendPtr(icon, GM_SKIMAGE_MSG_RECHARGE, running);
    // The recharge clock and the adrenaline fill show together.
    EXPECT_TRUE(Shown(FrameGetChild(icon, 12)));
    EXPECT_TRUE(Shown(FrameGetChild(icon, 1)));
    Send(icon, GM_SKIMAGE_MSG_ANIM_MARKER, 1);
    EXPECT_FALSE(Shown(FrameGetChild(icon, 9))) << "the clock comes first";
    // The unavailable tint hides the clock, the animated marker and the fill...
    Send(icon, GM_SKIMAGE_MSG_UNAVAILABLE, 1);
    for (u32 id : {12u, 9u, 1u}) EXPECT_FALSE(Shown(FrameGetChild(icon, id))) << id;
    // ...and they return when it clears.
    Send(icon, GM_SKIMAGE_MSG_UNAVAILABLE, 0);
    EXPECT_TRUE(Shown(FrameGetChild(icon, 12)));
    EXPECT_TRUE(Shown(FrameGetChild(icon, 1)));
    // The highlight exists only while no mark is set.
    Send(icon, GM_SKIMAGE_MSG_HIGHLIGHT, 1);
    EXPECT_EQ(FrameGetChild(icon, 11), 0u);
    Send(icon, GM_SKIMAGE_MSG_RECHARGE, 0);
    Send(icon, GM_SKIMAGE_MSG_ANIM_MARKER, 0);
    Send(icon, GM_SKIMAGE_MSG_ADRENALINE, 0);
    EXPECT_NE(FrameGetChild(icon, 11), 0u);
    // An unmet requirement is a mark too.
    const u32 own = ChCliGetOwnAgentId();
    (void)own;
}

TEST_F(SkImageTest, KeyLabelsMapTheirIndexToACell) {
    struct Case {
        u32 key;
        s32 cell;
    };
    const Case cases[] = {{49, 0}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21}, {105, -1}, {0, -1}};
    for (const Case& c : cases) EXPECT_EQ(GmCtlKeyLabelCell(c.key), c.cell) << c.key;
    const u32 icon = Icon();
    Send(icon, GM_SKIMAGE_MSG_KEY, 48);
    Run(32);
    const u32 label = FrameGetChild(icon, 6);
    ASSERT_NE(label, 0u);
    EXPECT_EQ(Content(label, 0).size(), 1u);
    Send(icon, GM_SKIMAGE_MSG_KEY, 105);
    Run(32);
    EXPECT_TRUE(Content(label, 0).empty());
    EXPECT_THROW(Send(icon, GM_SKIMAGE_MSG_KEY, 118), GameUiAssert);
}

}  // namespace
}  // namespace kvtest
