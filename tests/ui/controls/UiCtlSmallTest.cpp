// The product's small looks as the engine controls see them: the procedures
// and records they answer, the Caps Lock warning's look and the input-method
// indicator's cells.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlIme.h"
#include "engine/controls/CtlList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrRect.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "base/rtl/Heap.h"
#include "platform/input/ImeInput.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlMenu.h"
#include <cstring>
#include "frames/FrContent.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "platform/system/OsUrl.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"

namespace kvtest {
namespace {

class SmallLooksTest : public UiScene {
protected:
    // An empty default archive: the art draws as the transparent placeholder.
    void SetUp() override {
        char pattern[] = "/tmp/kvsmallXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        UiScene::SetUp();
        dialog = Dialog(20, 20, 700, 500);
    }
    void TearDown() override {
        UiScene::TearDown();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        filetest::WaitClosed(path);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    HHandle archive = nullptr;
    u32 dialog = 0;
};

TEST_F(SmallLooksTest, TheEngineControlsGetTheProductsProcedures) {
    // The list's scroll bar.
    const u32 list = Child(dialog, UiCtlListProc, 0, 10, 10, 200, 100);
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(list, 0), UiCtlScrollProc));
    CtlListStyle style{};
    FrameSendMessage(list, CTL_LIST_MSG_STYLE, 0, reinterpret_cast<uintptr_t>(&style));
    EXPECT_EQ(style.left, 4.0f);
    EXPECT_EQ(style.rowGap, 2.0f);

    // The drop list's popup.
    const u32 drop = Child(dialog, UiCtlDropListProc, 0, 10, 150, 200, 30);
    CtlDropListAddItem(drop, u"a", 0);
    Frame();
    CtlDropListOpen(drop);
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(drop, 0), UiCtlListFrameProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(FrameGetChild(drop, 0), 0), UiCtlScrollProc));

    // The page control's pages and tabs, and none in single-page mode.
    const u32 pages = Child(dialog, UiCtlPageProc, 0, 250, 10, 300, 200);
    const u32 page = CtlPageAddPage(pages, u"", 0, 0, CtlTextProc, 0);
    EXPECT_TRUE(FrameHasHandler(page, UiCtlPageFrameProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(pages, ~0u), UiCtlPageTabProc));
    const u32 single = Child(dialog, UiCtlPageProc, CTL_PAGE_SINGLE, 250, 250, 300, 200);
    EXPECT_FALSE(FrameHasHandler(CtlPageAddPage(single, u"", 0, 0, CtlTextProc, 0), UiCtlPageFrameProc));
    EXPECT_TRUE(FrameHasHandler(CtlPageAddPage(single, u"", 0, 1, CtlTextProc, 0), UiCtlPageFrameProc))
        << "a second page switches to the tabbed look";
    EXPECT_TRUE(FrameHasHandler(CtlPageGetPage(single, 0), UiCtlPageFrameProc));

    // The edit box's input windows.
    const u32 edit = Child(dialog, UiCtlEditProc, 0, 10, 300, 200, 30);
    EXPECT_TRUE(FrameHasHandler(edit, UiCtlEditBoxPaintProc));
    CtlEditInputWindows windows{};
    FrameSendMessage(edit, CTL_EDIT_MSG_INPUT_WINDOWS, 0, reinterpret_cast<uintptr_t>(&windows));
    EXPECT_EQ(windows.scrollBar, UiCtlScrollProc);
    EXPECT_EQ(windows.candidate, UiCtlImeCandProc);
}

TEST_F(SmallLooksTest, AMaskedBoxWarnsOfCapsLockInTheTooltipLook) {
    const u32 edit = Child(dialog, UiCtlEditProc, CTL_EDIT_MASKED, 10, 10, 300, 30);
    FrameSetFocus(edit);
    Frame();
    KeyDown(0x14);
    KeyUp(0x14);
    ASSERT_TRUE(FrameIsKeyToggled(5));
    const u32 warning = FrameGetChild(edit, 3);
    ASSERT_NE(warning, 0u);
    EXPECT_TRUE(FrameHasHandler(warning, UiCtlTipProc));
}

// Backgrounds go on the layer the toolkit is rebuilding; the blink layer
// would show them only while the control has the focus.
TEST_F(SmallLooksTest, BackgroundsShowWithoutTheFocus) {
    const u32 edit = Child(dialog, UiCtlEditProc, 0, 10, 10, 300, 30);
    const u32 drop = Child(dialog, UiCtlDropListProc, 0, 10, 50, 200, 30);
    const u32 pages = Child(dialog, UiCtlPageProc, 0, 250, 10, 300, 200);
    const u32 page = CtlPageAddPage(pages, u"", 0, 0, CtlTextProc, 0);
    const u32 focus = Child(dialog, UiCtlEditProc, 0, 10, 100, 300, 30);
    FrameSetFocus(focus);
    Frame();
    for (u32 f : {edit, drop, page})
        EXPECT_GT(FrFrameFromId(f)->content.layers[0].Count(), 0u) << "frame " << f;
}

TEST(UiCtlEditImeCell, UnknownModesAndCellsBeyondTheSheetDrawNothing) {
    const struct {
        u32 mode, value;
        s32 cell;
    } cases[] = {
        {0, 1, -1}, {5, 1, -1}, {9, 0, -1},          // no indicator, or an unknown mode
        {1, 0, 0},  {1, 7, 1},  {4, 3, 4},           // below 0x10000: off, or the mode's cell
        {2, 0x20000, 6}, {3, 0x10000, 16},           // the input method's own states
        {1, 0x10000, -1}, {3, 0x90000, -1},          // another combination, a cell past 24
    };
    for (const auto& c : cases) EXPECT_EQ(UiCtlEditImeCell(c.mode, c.value), c.cell) << c.mode << " " << c.value;
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

std::string s_opened;
u32 UrlRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_OPEN_URL) s_opened = reinterpret_cast<const char*>(w);
    return FrameDefProc(info, w, l);
}

TEST_F(SmallLooksTest, ALinkOpensItsPageAndOnlyKnownLinksExist) {
    s_opened.clear();
    FramePushHandler(dialog, UrlRecorder, 0);
    FrameRegisterNotify(dialog, UI_MSG_OPEN_URL);
    const u32 link = Child(dialog, UiCtlUrlProc, 0, 10, 10, 300, 30, 0);
    decoded[TextChars(TextGet(40153))] = u"Home page";
    Frame();
    Click(link);
    char expected[256];
    OsUrlBuild(26, sizeof expected, expected);
    ASSERT_NE(expected[0], 0);
    EXPECT_EQ(s_opened, expected);
    EXPECT_DEATH(Child(dialog, UiCtlUrlProc, 0, 10, 50, 300, 30, UI_URL_LINKS), "");
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST_F(SmallLooksTest, AFadingFrameComesUpUnderTheMouseAndGoesBackAfter) {
    const u32 f = Child(dialog, UiCtlFadeOnHoverProc, 0, 10, 10, 200, 100);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 0.7f);
    MoveTo(f);
    Frames(20);  // 0.2 s and more on the fixed clock
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 1.0f);
    MoveTo(dialog, 0.9f, 0.9f);
    Frames(20);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 0.7f);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A shy text fades to a ghost while the pointer is over the sibling it
// watches, or over a child of it, and comes back when the pointer leaves.
TEST_F(SmallLooksTest, AShyTextFadesWhileThePointerIsOverItsWatchedSibling) {
    constexpr u32 kWatched = 7, kOther = 8;
    const u32 shy = Child(dialog, UiCtlTextShyProc, 0, 10, 10, 200, 30, 0, 5);
    const u32 watched = Child(dialog, CtlDefProc, 0, 10, 60, 200, 100, 0, kWatched);
    const u32 inner = Child(watched, CtlDefProc, 0, 10, 10, 50, 50);
    const u32 other = Child(dialog, CtlDefProc, 0, 300, 60, 200, 100, 0, kOther);
    struct Step {
        u32 over;
        float alpha;
    };
    // Nothing is watched yet: the pointer anywhere leaves the text whole.
    MoveTo(watched);
    Frames(40);
    EXPECT_FLOAT_EQ(FrameGetAlpha(shy), 1.0f);
    // Watching starts with the pointer already over the sibling.
    FrameSendMessage(shy, UI_SHY_MSG_WATCH, kWatched, 0);
    Frames(40);
    EXPECT_FLOAT_EQ(FrameGetAlpha(shy), 0.2f) << "watched under the pointer";
    for (const Step& s : {Step{other, 1.0f}, Step{inner, 0.2f}, Step{dialog, 1.0f}, Step{watched, 0.2f}}) {
        MoveTo(s.over, s.over == dialog ? 0.95f : 0.5f, s.over == dialog ? 0.95f : 0.5f);
        Frames(80);  // the slower fade back takes 0.6 s on the fixed clock
        EXPECT_FLOAT_EQ(FrameGetAlpha(shy), s.alpha) << s.over;
    }
}

TEST_F(SmallLooksTest, TheInputMethodWindowsComeInTheProductsLook) {
    const u32 edit = Child(dialog, UiCtlEditProc, CTL_EDIT_IME, 10, 10, 300, 30);
    FrameSetFocus(edit);
    Frame();
    const char16_t* strings[] = {u"a", u"b"};
    void* block = ImeBuildCandidatePage(0, 2, 1, 0, 0, 10, strings, 2);
    CtlImeCandidateMsg m;
    std::memcpy(m.word, block, 32);
    m.strings = static_cast<u8*>(block) + 32;
    FrMsgSend(FrFrameFromId(edit), FrMsgImeCandidatesOpened, reinterpret_cast<uintptr_t>(&m), 0);
    MemFree(block);
    const u32 cand = FrameGetChild(edit, 1);
    ASSERT_NE(cand, 0u);
    EXPECT_TRUE(FrameHasHandler(cand, UiCtlImeCandProc));
    EXPECT_TRUE(FrameHasHandler(cand, UiCtlBorderProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(cand, CTL_IME_CHILD_NEXT), UiCtlImeNextProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(cand, CTL_IME_CHILD_ROW0), UiCtlImeRowProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(cand, CTL_IME_CHILD_COUNTER), UiCtlImeCounterProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(cand, CTL_IME_CHILD_SCROLL), UiCtlScrollProc));
    Frame();
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST_F(SmallLooksTest, TheHideInterfaceBoxHidesAfterTenIdleSecondsAndInputBringsItBack) {
    const u32 first = Child(dialog, UiCtlHideUiProc, CTL_BTN_CHECK_BOX, 10, 10, 200, 30);
    const u32 box = Child(dialog, UiCtlHideUiProc, CTL_BTN_CHECK_BOX, 10, 50, 200, 30);
    EXPECT_FALSE(FrameIsValid(first)) << "a second box destroys the first";
    CtlBtnSetChecked(box, 1);
    FrameSendMessage(box, UI_HIDE_MSG_ARM, 1, 0);
    // Counting starts a second later (frames on the fixed clock); the ten
    // seconds then pass as ticks of the given length.
    auto tick = [](float seconds) {
        FrTickMsg t{seconds, seconds};
        FrMsgBroadcast(FrMsgTick, reinterpret_cast<uintptr_t>(&t), 0);
    };
    Frames(70);
    tick(9.5f);
    EXPECT_TRUE(FrCacheIsInterfaceShown());
    tick(0.6f);
    EXPECT_FALSE(FrCacheIsInterfaceShown());
    Key(0x41);
    EXPECT_TRUE(FrCacheIsInterfaceShown()) << "any key shows it at once";
    tick(20);
    EXPECT_TRUE(FrCacheIsInterfaceShown()) << "no counting until a second after the input";
    Frames(70);
    tick(10.1f);
    EXPECT_FALSE(FrCacheIsInterfaceShown());
    FrameDestroy(box);
    EXPECT_TRUE(FrCacheIsInterfaceShown()) << "the box gives the interface back when it goes";
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST_F(SmallLooksTest, AHintWithACloseImageMakesRoomForItAndHitsItAsClose) {
    for (u32 flags : {0u, u32(UI_HINT_CLOSE)}) {
        const u32 f = Child(dialog, FrDefaultSlot, 0, 10, 10, 10, 10);
        FrameSetRect(f, {20, 20}, {200, 100});
        FramePushHandler(f, UiCtlHintProc, flags);
        Frame();
        const FrRectF m = FrameGetMargins(f);
        EXPECT_EQ(m.y1, flags ? 26.0f : 12.0f);
        EXPECT_EQ(m.x0, 10.0f);
        FrFrame* frame = FrFrameFromId(f);
        const FrPointF close{frame->rect.outer.x1 - 10, frame->rect.outer.y1 - 18};
        EXPECT_EQ(FrHitTest(frame, close) == FR_HIT_CLOSE, flags != 0);
        FrameDestroy(f);
    }
}

}  // namespace
}  // namespace kvtest
