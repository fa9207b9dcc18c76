// The message box: its button sets, answers and closing, the check box, its
// least size and text width, and the icon a style picks from the sheet.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "UiScene.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrModel.h"

namespace kvtest {
namespace {

// A parent that can close the box while it is told the answer.
bool s_destroyOnAnswer = false;
std::vector<u32> s_answers;

// Codes up to FrNotifyMouseDown are left out of the answers. With s_destroyOnAnswer set, the box
// is destroyed inside its own notification, while its code is still on the call stack.
u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code > FrNotifyMouseDown) {
            s_answers.push_back(n->code);
            if (s_destroyOnAnswer) FrameDestroy(n->frameId);
        }
    }
    return FrameDefProc(info, w, l);
}

class MessageBoxTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        s_destroyOnAnswer = false;
        s_answers.clear();
        dialog = Dialog(20, 20, 760, 560);
        parent = Child(dialog, ParentProc, 0, 0, 0, 760, 560);
    }
    // A box placed at its preferred size once its texts are decoded.
    u32 Box(u32 style, const char16_t* text = u"Continue?") {
        const u32 box = FrameCreate(parent, style, 0, DlgMsgProc, reinterpret_cast<uintptr_t>(text), nullptr);
        if (style & DLG_MSG_CHECK) DlgMsgSetCheckText(box, u"Do not ask again");
        // The order matters: the texts arrive in these frames, the measuring takes them into
        // account, and the frames after FrameSetRect lay the children out at that size.
        Frames(2);
        const FrSizeF size = FrameMeasure(box, {700, 500});
        FrameSetRect(box, {10, 10}, size);
        Frames(3);
        return box;
    }
    // Child ids of the buttons, left to right.
    std::vector<u32> Buttons(u32 box) const {
        // Sorting pairs by left edge first gives the order on screen, whatever the order of
        // creation; ids without a child are skipped.
        std::vector<std::pair<float, u32>> found;
        for (u32 id : {2u, 4u, 5u, 6u})
            if (const u32 b = FrameGetChild(box, id)) found.emplace_back(FrFrameFromId(b)->rect.outer.x0, id);
        std::sort(found.begin(), found.end());
        std::vector<u32> ids;
        for (const auto& f : found) ids.push_back(f.second);
        return ids;
    }
    u32 dialog = 0, parent = 0;
};

// The expected button styles share 0x88300. The leftmost adds 0x1000 and the rightmost 0x800, so a
// middle button has plain 0x88300 and a single one has both, 0x89b00. In the last case 0x2000 adds
// nothing beside 0x4000: the buttons are those of 0x4000 | 0x1000.
TEST_F(MessageBoxTest, TheStyleChoosesTheButtons) {
    const struct {
        u32 style;
        std::vector<u32> ids;      // left to right
        std::vector<u32> styles;  // in the same order
    } cases[] = {
        {0, {2}, {0x89b00}},
        {0x2000, {5}, {0x89b00}},
        {0x2000 | 0x400, {5, 2}, {0x89300, 0x88b00}},
        {0x4000 | 0x1000, {6, 4}, {0x89300, 0x88b00}},
        {0x4000 | 0x1000 | 0x400, {6, 4, 2}, {0x89300, 0x88300, 0x88b00}},
        {0x2000 | 0x4000 | 0x1000, {6, 4}, {0x89300, 0x88b00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const u32 box = Box(c.style);
        EXPECT_EQ(Buttons(box), c.ids);
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(FrameTestStyle(FrameGetChild(box, c.ids[i]), 0xFFFFF), c.styles[i]);
        EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_CHECK), 0u);
        FrameDestroy(box);
    }
}

TEST_F(MessageBoxTest, AnAnswerClosesTheBoxUnlessItStaysOpen) {
    const u32 box = Box(0);
    Click(FrameGetChild(box, DLG_MSG_CHILD_BUTTON2));
    EXPECT_EQ(s_answers, (std::vector<u32>{DLG_MSG_NOTIFY_BUTTON2}));
    EXPECT_FALSE(FrameIsValid(box));

    s_answers.clear();
    // With DLG_MSG_STAY_OPEN one box can answer repeatedly, so both clicks are kept, in click
    // order.
    const u32 open = Box(0x4000 | 0x1000 | DLG_MSG_STAY_OPEN);
    Click(FrameGetChild(open, DLG_MSG_CHILD_BUTTON4));
    Click(FrameGetChild(open, DLG_MSG_CHILD_BUTTON6));
    EXPECT_EQ(s_answers, (std::vector<u32>{DLG_MSG_NOTIFY_BUTTON4, DLG_MSG_NOTIFY_BUTTON6}));
    EXPECT_TRUE(FrameIsValid(open));
}

TEST_F(MessageBoxTest, AParentThatClosesTheBoxWhileAnsweredIsNotCrossed) {
    s_destroyOnAnswer = true;
    const u32 box = Box(0x2000);
    Click(FrameGetChild(box, DLG_MSG_CHILD_BUTTON5));
    EXPECT_EQ(s_answers, (std::vector<u32>{DLG_MSG_NOTIFY_BUTTON5}));
    EXPECT_FALSE(FrameIsValid(box));
    // Further frames run after the box is gone, so that work still queued for it would show up
    // here.
    Frames(2);
}

TEST_F(MessageBoxTest, TheCheckBoxReportsAndNeverCloses) {
    const u32 box = Box(DLG_MSG_CHECK);
    const u32 check = FrameGetChild(box, DLG_MSG_CHILD_CHECK);
    ASSERT_NE(check, 0u);
    EXPECT_EQ(FrameTestStyle(check, 0xFFFFF), 0x2300u);
    Click(check);
    EXPECT_EQ(DlgMsgGetChecked(box), 1u);
    Click(check);
    EXPECT_EQ(DlgMsgGetChecked(box), 0u);
    // Compared before DlgMsgSetChecked is called, so the two entries stand for the two clicks.
    EXPECT_EQ(s_answers, (std::vector<u32>{DLG_MSG_NOTIFY_CHECK, DLG_MSG_NOTIFY_CHECK}));
    EXPECT_TRUE(FrameIsValid(box));
    DlgMsgSetChecked(box, 1);
    EXPECT_EQ(DlgMsgGetChecked(box), 1u);
}

TEST_F(MessageBoxTest, TheSizeHasAFloorAndTheTextItsWidth) {
    const u32 small = Box(0, u"Ok");
    const FrSizeF s = FrameMeasure(small, {700, 500});
    EXPECT_FLOAT_EQ(s.w, 330);
    EXPECT_FLOAT_EQ(s.h, 130);

    // Sixty times "words " makes 360 characters, too long for one line, so the text has to wrap
    // and the view takes the width it is allowed.
    std::u16string longText;
    for (int i = 0; i < 60; ++i) longText += u"words ";
    const struct {
        u32 style;
        float textWidth;
    } cases[] = {{0, 360}, {DLG_MSG_WIDE, 560}, {DLG_MSG_WIDE | DLG_MSG_ICON1, 600 - 66 - 20}};
    // The icon case allows 600 - 66 - 20 = 514 units, less than the 560 of the wide box without an
    // icon.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const u32 box = Box(c.style, longText.c_str());
        const u32 view = FrameGetChild(box, DLG_MSG_CHILD_TEXT);
        const FrRectF r = FrFrameFromId(view)->rect.outer;
        EXPECT_LE(r.x1 - r.x0, c.textWidth);
        EXPECT_GT(r.x1 - r.x0, c.textWidth - 90) << "a long text fills the width, less a word";
        FrameDestroy(box);
    }
}

TEST_F(MessageBoxTest, TheStylePicksTheIcon) {
    // One texture of 256 x 64 texels cut into 64 x 64 cells, as the root frame makes it.
    HFrameImageList sheet = FrameImageListLoad(0, 7, 0, {64, 64}, {256, 64}, u"icons", 3);
    ASSERT_NE(sheet, nullptr);
    FrUv origins[3];
    // The origins are read from the list rather than computed from the cell size, so the test does
    // not depend on where a cell lies in its texture. The call returns a handle that has to be
    // closed.
    for (u32 i = 0; i < 3; ++i) {
        FrUv size;
        HandleClose(FrameImageListGetEntry(sheet, i, &size, &origins[i]));
    }
    DlgMsgSetIconList(sheet);
    const struct {
        u32 style;
        u32 icon;
    } cases[] = {{DLG_MSG_ICON2 | DLG_MSG_ICON0, 2}, {DLG_MSG_ICON1 | DLG_MSG_ICON0, 0}, {DLG_MSG_ICON1, 1}};
    // When two icon styles are given, icon 2 wins over 0, and 0 wins over 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const u32 box = Box(c.style);
        const u32 icon = FrameGetChild(box, DLG_MSG_CHILD_ICON);
        ASSERT_NE(icon, 0u);
        // quads lists what the latest frame built, and a picture that is kept builds nothing;
        // clearing the content makes the icon draw itself again in the next frame.
        FrameClearContent(icon);
        Frame();
        // The icon's quad starts at its entry's place in the sheet.
        const Quad* q = nullptr;
        // The icon is recognised by its width of 56 units, give or take less than one.
        for (const Quad& candidate : quads)
            if (std::abs(candidate.rect.x1 - candidate.rect.x0 - 56) < 1) q = &candidate;
        ASSERT_TRUE(q);
        // The quad's corner need not match an entry's origin exactly, so the entry with the
        // smallest sum of distances in u and v counts as the one shown.
        u32 nearest = 0;
        for (u32 i = 1; i < 3; ++i)
            if (std::abs(q->u0 - origins[i].u) + std::abs(q->v0 - origins[i].v) <
                std::abs(q->u0 - origins[nearest].u) + std::abs(q->v0 - origins[nearest].v))
                nearest = i;
        EXPECT_EQ(nearest, c.icon);
        FrameDestroy(box);
    }
    EXPECT_EQ(FrameGetChild(Box(0), DLG_MSG_CHILD_ICON), 0u) << "no icon style, no icon";
    HandleClose(sheet);
}

}  // namespace
}  // namespace kvtest
