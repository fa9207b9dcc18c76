// The card carousel: its path and camera, the cards' rise, scrolling,
// keys, picking, growth and the axes of a card at the path's end.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/pregame/UiCardSelect.h"

namespace kvtest {
namespace {

// The carousel's notifications with their records, read while they are live.
std::vector<std::pair<u32, std::vector<u32>>> s_seen;

u32 CaptureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == kUiCardSelectNotifyDisabled) s_seen.push_back({n->code, {u32(n->wparam)}});
        if (n->code == kUiCardSelectNotifyHover || n->code == kUiCardSelectNotifySelect) {
            const auto* r = reinterpret_cast<const u32*>(n->wparam);
            s_seen.push_back({n->code, {r[0], r[1]}});
        }
    }
    return FrameDefProc(info, w, l);
}

class UiCardSelectTest : public UiTextScene {
protected:
    // A carousel of n cards filling a w by h dialog; the cards in `locked`
    // cannot be chosen.
    u32 Make(u32 n, UiCardSelectParams params, s32 w = 600, s32 h = 600, std::vector<u32> locked = {}) {
        params_ = params;
        dialog = Dialog(0, 0, w, h);
        FramePushHandler(dialog, CaptureProc, 0);
        MovePixel(w / 2, h / 2);
        s_seen.clear();
        cards = Child(dialog, UiCardSelectProc, 0, 0, 0, w, h, uintptr_t(&params_), 3);
        for (u32 i = 0; i < n; ++i) {
            const bool open = std::find(locked.begin(), locked.end(), i) == locked.end();
            const UiCardSelectCard card{open ? 1u : 0u, nullptr, {0, 0, 1, 1}};
            FrameSendMessage(cards, UiCardSelectAddCard, uintptr_t(&card), 0);
        }
        Frame();
        return cards;
    }
    UiCardSelectCardState State(u32 index) {
        UiCardSelectCardState s{};
        EXPECT_TRUE(UiCardSelectGetCardState(cards, index, &s)) << index;
        return s;
    }
    // Long steps: every card stands up.
    void Settle() {
        for (u32 i = 0; i < 6; ++i) UiCardSelectStep(cards, 1.0f);
    }
    FrPointF At(u32 index) {
        const UiCardSelectCardState s = State(index);
        return {(s.screen[0] + 1) / 2, 1 - (s.screen[1] + 1) / 2};
    }
    s32 Selected() {
        s32 out = -2;
        FrameSendMessage(cards, UiCardSelectGetSelected, 0, uintptr_t(&out));
        return out;
    }
    const std::vector<std::pair<u32, std::vector<u32>>>& Notes() { return s_seen; }

    UiCardSelectParams params_{};
    u32 dialog = 0, cards = 0;
};

const UiCardSelectParams kTwoChoices{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
const UiCardSelectParams kStrip{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

void ExpectNear(Vec3 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

TEST_F(UiCardSelectTest, TwoCardsOnASquareFrameStandWhereThePathPutsThem) {
    UiCardSelectPath path{};
    UiCardSelectLayoutPath(kTwoChoices, 500, 500, &path);
    EXPECT_FLOAT_EQ(path.width, 2);
    EXPECT_FLOAT_EQ(path.fieldOfView, 1.3089969f);
    ASSERT_EQ(path.count, 3u);
    ExpectNear(path.points[0], -1.3f, 0, -0.2f, "point 0");
    ExpectNear(path.points[1], 0, 0, 0.06f, "point 1");
    ExpectNear(path.points[2], 1.3f, 0, -0.2f, "point 2");
    Vec3 p, t;
    UiCardSelectPathPoint(path.points, path.count, 1.0f / 3, &p, &t);
    ExpectNear(p, -0.481481f, 0, 0.002222f, "left position");
    ExpectNear(t, 1.516667f, 0, 0.303333f, "left tangent");
    UiCardSelectPathPoint(path.points, path.count, 2.0f / 3, &p, &t);
    ExpectNear(p, 0.481481f, 0, 0.002222f, "right position");
    ExpectNear(t, 1.516667f, 0, -0.303333f, "right tangent");

    // The live carousel puts its two cards there and never scrolls them.
    Make(2, kTwoChoices);
    MoveTo(cards, 0.99f, 0.5f);  // over the right edge
    Settle();
    EXPECT_EQ(UiCardSelectGetScroll(cards), 0.0f);
    EXPECT_NEAR(State(0).u, 1.0f / 3, 1e-6f);
    EXPECT_NEAR(State(1).u, 2.0f / 3, 1e-6f);
    ExpectNear(State(0).position, -0.481481f, 0, 0.002222f, "card 0");
    ExpectNear(State(1).position, 0.481481f, 0, 0.002222f, "card 1");
    EXPECT_TRUE(State(0).flags & kUiCardDrawn);
}

TEST_F(UiCardSelectTest, CardsRiseOneAfterAnother) {
    struct Case {
        u32 n;
        float clock;               // intro seconds after the two set-up steps
        std::vector<bool> risen;   // per card
    };
    const Case cases[] = {
        {3, 0.2f, {true, false, false}},
        {3, 0.3f, {true, true, false}},
        {3, 0.51f, {true, true, true}},
        {5, 0.1f, {true, false, false, false, false}},  // the step is 0.125 s
        {5, 0.2f, {true, true, false, false, false}},
        {1, 0.0f, {true}},  // a single card rises at once
    };
    for (const Case& c : cases) {
        Make(c.n, kStrip);
        FrameSendMessage(cards, UiCardSelectRestartIntro, 0, 0);
        UiCardSelectStep(cards, 0.01f);  // intro state 1
        UiCardSelectStep(cards, 0.01f);  // intro state 2; the clock starts
        UiCardSelectStep(cards, c.clock);
        for (u32 i = 0; i < c.n; ++i) {
            const UiCardSelectCardState s = State(i);
            EXPECT_EQ(s.rise > 0, c.risen[i]) << c.n << " cards, card " << i << " at " << c.clock;
            EXPECT_EQ((s.flags & kUiCardRiseSounded) != 0, c.risen[i]);
        }
        FrameDestroy(dialog);
    }
}

TEST_F(UiCardSelectTest, OnlyARowLongerThanThePathScrollsAndStopsAtItsEnd) {
    struct Case {
        u32 n;
        float edge;  // the mouse's place across the frame
        float scroll;  // the sign of the scroll that follows, 0 for none
    };
    // The limit for 12 cards of 8 places: (5.5 - 2) / 7 = 0.5.
    for (const Case& c : {Case{6, 0.99f, 0}, Case{6, 0.01f, 0}, Case{12, 0.99f, -1}, Case{12, 0.01f, 1},
                          Case{12, 0.5f, 0}}) {
        Make(c.n, kStrip);
        MoveTo(cards, c.edge, 0.5f);
        for (u32 i = 0; i < 40; ++i) UiCardSelectStep(cards, 0.1f);
        const float scroll = UiCardSelectGetScroll(cards);
        if (c.scroll == 0) EXPECT_EQ(scroll, 0.0f) << c.n << " at " << c.edge;
        else EXPECT_NEAR(scroll, 0.5f * c.scroll, 1e-6f) << c.n << " at " << c.edge;
        FrameDestroy(dialog);
    }
}

TEST_F(UiCardSelectTest, ArrowsSkipLockedCardsAndWrap) {
    Make(5, kStrip, 600, 600, {1, 2});
    FrameSetFocus(cards);
    struct Step {
        u32 vk;
        s32 selected;
    };
    // Right and up go forward, left and down back; with none selected the
    // forward search starts at the first card, the backward at the last.
    const Step steps[] = {{0x27, 0}, {0x27, 3}, {0x26, 4}, {0x27, 0}, {0x25, 4}, {0x28, 3}, {0x28, 0}};
    for (const Step& s : steps) {
        Key(s.vk);
        EXPECT_EQ(Selected(), s.selected) << "key " << s.vk;
    }
    EXPECT_TRUE(State(0).flags & kUiCardSelected);
    EXPECT_FALSE(State(3).flags & kUiCardSelected);
    // Selections by key carry no pick flag.
    std::vector<u32> picked;
    for (const auto& n : Notes())
        if (n.first == kUiCardSelectNotifySelect) {
            EXPECT_EQ(n.second[0], 0u);
            picked.push_back(n.second[1]);
        }
    EXPECT_EQ(picked, (std::vector<u32>{0, 3, 4, 0, 4, 3, 0}));
}

TEST_F(UiCardSelectTest, AClickSelectsAnOpenCardAndReportsALockedOne) {
    Make(2, kTwoChoices, 600, 600, {1});
    Settle();
    s_seen.clear();
    const FrPointF locked = At(1), open = At(0);
    Press(cards, 0, locked.x, locked.y);
    Release(cards, 0, locked.x, locked.y);
    EXPECT_EQ(Selected(), -1) << "a locked card is not chosen";
    Press(cards, 0, open.x, open.y);
    Release(cards, 0, open.x, open.y);
    EXPECT_EQ(Selected(), 0);
    const auto seen = Notes();
    const std::vector<u32> clicks = {kUiCardSelectNotifyDisabled, kUiCardSelectNotifySelect};
    std::vector<u32> codes;
    for (const auto& n : seen)
        if (n.first != kUiCardSelectNotifyHover) codes.push_back(n.first);
    EXPECT_EQ(codes, clicks);
    for (const auto& n : seen) {
        if (n.first == kUiCardSelectNotifyDisabled) {
            EXPECT_EQ(n.second[0], 1u);
        }
        if (n.first == kUiCardSelectNotifySelect) {
            EXPECT_EQ(n.second, (std::vector<u32>{0, 0}));
        }
    }
}

TEST_F(UiCardSelectTest, HoverAndSelectionGrowTheCard) {
    Make(3, kStrip);
    FrameSendMessage(cards, UiCardSelectSetSelected, 0, 0);
    Settle();
    const FrPointF hovered = At(1);
    MoveTo(cards, hovered.x, hovered.y);
    Settle();
    // A selection set from outside shows as hovered, not as selected.
    EXPECT_NEAR(State(0).scale, 1.1f, 1e-3f);
    EXPECT_NEAR(State(1).scale, 1.1f, 1e-3f);
    EXPECT_NEAR(State(2).scale, 1.0f, 1e-3f);
    const FrPointF chosen = At(2);
    Press(cards, 0, chosen.x, chosen.y);
    Release(cards, 0, chosen.x, chosen.y);
    EXPECT_EQ(Selected(), 2);
    MoveTo(cards, hovered.x, hovered.y);
    Settle();
    EXPECT_NEAR(State(1).scale, 1.1f, 1e-3f);
    EXPECT_NEAR(State(2).scale, 1.2f, 1e-3f);
    EXPECT_TRUE(State(2).flags & kUiCardHovered) << "the selected card shows as hovered";
}

TEST_F(UiCardSelectTest, ACardAtThePathsEndFacesTheCamera) {
    // Four cards on four places: the first stands at u = 0, where the
    // path's tangent is zero.
    UiCardSelectPath path{};
    UiCardSelectLayoutPath(kTwoChoices, 500, 500, &path);
    Vec3 p, t;
    UiCardSelectPathPoint(path.points, path.count, 0, &p, &t);
    ExpectNear(t, 0, 0, 0, "tangent at the start");
    Make(4, kTwoChoices);
    Settle();
    const UiCardSelectCardState s = State(0);
    EXPECT_EQ(s.u, 0.0f);
    ExpectNear(s.axes[0], 1, 0, 0, "x axis");
    ExpectNear(s.axes[1], 0, 1, 0, "y axis");
    ExpectNear(s.axes[2], 0, 0, 1, "z axis");
}

}  // namespace
}  // namespace kvtest
