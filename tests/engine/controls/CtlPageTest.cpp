// The page control: tab widths, single-page mode, tab presses and the
// notifications of pages.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;

// PageLook hands this to the control as part of its style, so a test sets it before building the
// control. SetUp puts it back to 0.
float s_leftStart = 0;
// Tabs as wide as their page's entry here.
const float kTabWidths[] = {100, 80, 60};

// Margins are zero so that a tab is exactly as wide as the table says. For measuring, the default
// sets the height first and the width is then replaced.
u32 TabLook(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgGetMargins) {
        *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
        return 0;
    }
    const u32 r = FrameDefProc(info, w, l);
    // A tab's child id is the complement of its page id, so taking it again gives the page: page 1
    // has tab ~1 and gets entry 1, 80 wide. The remainder keeps the index within the table.
    if (info->code == FrMsgMeasure)
        reinterpret_cast<const FrMeasureMsg*>(w)->out->w = kTabWidths[~FrameGetChildId(info->frameId) % 3];
    return r;
}

u32 PageLook(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Answers the request for a style itself and returns 1, without asking the control's default.
    if (info->code == CTL_PAGE_MSG_STYLE) {
        *reinterpret_cast<CtlPageStyle*>(l) = {nullptr, TabLook, s_leftStart, 1.0f, 0, 20.0f, 5.0f};
        return 1;
    }
    return FrameDefProc(info, w, l);
}

class PageTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(50, 50, 600, 400);
        s_leftStart = 0;
    }
    u32 Control(u32 style, float width, bool look = true) {
        const u32 c = Child(dialog, CtlPageProc, style, 10, 10, 300, 300);
        // Pushed before any page is added, so the tabs are made with this look. With look false
        // the control keeps its own.
        if (look) FramePushHandler(c, PageLook, 0);
        FrameSetRect(c, {0, 0}, {width, 200});
        return c;
    }
    u32 Add(u32 c, s32 id) { return CtlPageAddPage(c, u"", 0, id, CtlTextProc, 0); }
    // Finds the tab under the complement of the page id and reads its laid-out size, so a frame
    // must have run since the last page was added.
    float TabWidth(u32 c, s32 id) {
        FrSizeF size{};
        FrameGetGeometry(FrameGetChild(c, ~u32(id)), nullptr, &size, nullptr, nullptr);
        return size.w;
    }
    u32 dialog = 0;
};

TEST_F(PageTest, TabsShrinkToFitOneRow) {
    const u32 c = Control(0, 200);
    for (s32 id : {0, 1, 2}) Add(c, id);
    Frame();
    // The tabs want 100 + 80 + 60 = 240 of 200 units, so each may have a third, 66.67. The 60 wide
    // one stays as it is, and the 6.67 it leaves over are not shared out.
    EXPECT_NEAR(TabWidth(c, 0), 200.0f / 3, 0.01f);
    EXPECT_NEAR(TabWidth(c, 1), 200.0f / 3, 0.01f);
    EXPECT_NEAR(TabWidth(c, 2), 60.0f, 0.01f);
}

TEST_F(PageTest, AControlNarrowerThanItsTabRowGivesEveryTabItsMinimum) {
    s_leftStart = 8;
    // The row begins at 8 in a control 6 wide, so the room for tabs is 6 - 8 = -2. The widths must
    // not follow it below the minimum of 5.
    const u32 c = Control(0, 6);
    for (s32 id : {0, 1}) Add(c, id);
    Frame();
    EXPECT_NEAR(TabWidth(c, 0), 5.0f, 0.01f);
    EXPECT_NEAR(TabWidth(c, 1), 5.0f, 0.01f);
}

TEST_F(PageTest, SinglePageModeShowsATabOnlyOnceThereAreTwo) {
    const u32 c = Control(CTL_PAGE_SINGLE, 300, false);
    const u32 first = Add(c, 0);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(c, ~0u)));
    EXPECT_TRUE(FrameIsVisible(first)) << "the first page is shown";
    // The second page brings out both tabs, including the one hidden while its page was alone.
    Add(c, 1);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(c, ~0u)));
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(c, ~1u)));
    EXPECT_EQ(CtlPageGetPageIdOfTab(c, ~1u), 1);
    EXPECT_EQ(CtlPageGetPage(c, 0), first);
}

TEST_F(PageTest, PressingATabShowsItsPageAndTellsTheParentOnce) {
    const u32 c = Control(0, 300, false);
    const u32 p0 = Add(c, 0), p1 = Add(c, 1);
    Frame();
    notes.clear();
    Click(FrameGetChild(c, ~0u));
    // Page 0 is already shown, so pressing its tab changes nothing and must stay silent.
    EXPECT_TRUE(notes.empty()) << "the current page's tab";
    Click(FrameGetChild(c, ~1u));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, 6u);
    // The parent learns the new page from wparam, which holds its id.
    EXPECT_EQ(notes[0].wparam, 1u);
    EXPECT_TRUE(FrameIsVisible(p1));
    EXPECT_FALSE(FrameIsVisible(p0));
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(c, ~1u)));
    EXPECT_FALSE(CtlBtnIsChecked(FrameGetChild(c, ~0u)));

    // A page's notification reaches the parent as 7 with the page id.
    notes.clear();
    // Static for the lambda below, which cannot capture and still be a plain procedure.
    static CtlPageNotify seen;
    static const FrProc keep = [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
        // The wparam of code 7 points to a CtlPageNotify. It is copied so that it can be checked
        // once the notification is over.
        if (info->code == FrMsgChildNotify && reinterpret_cast<const FrNotifyInfo*>(w)->code == 7)
            seen = *reinterpret_cast<const CtlPageNotify*>(reinterpret_cast<const FrNotifyInfo*>(w)->wparam);
        return FrameDefProc(info, w, l);
    };
    FramePushHandler(dialog, keep, 0);
    // The page sends 9 with 42. The control reports 7, and the record keeps the 9 and the 42 next
    // to page id 1.
    FrameNotifyParent(p1, 9, 42, 0);
    EXPECT_EQ(Codes(c), (Codes_{7}));
    EXPECT_EQ(seen.pageId, 1);
    EXPECT_EQ(seen.code, 9u);
    EXPECT_EQ(seen.wparam, 42u);
}

}  // namespace
}  // namespace kvtest
