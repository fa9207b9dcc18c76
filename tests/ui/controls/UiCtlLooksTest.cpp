// The product's looks: dialog margins, hits, fill and close key; the product
// button's margins, label colours and hover glow; the product message box; caption
// buttons and the art panel; the band and outline helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/controls/UiScene.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrRect.h"
#include "frames/FrModel.h"
#include "frames/FrNonclient.h"
#include "host/win/HostWin.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "prefs/PrApi.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

namespace kvtest {
namespace {

// The preference store over services that tell the frames at once and keep
// nothing.
PrServices Services() {
    // Zeroed first, so a service not assigned below stays null instead of holding stack garbage.
    PrServices s{};
    s.TimeGetMs = [] { return 0u; };
    s.SetTimer = [](EvtHandlerProc, u32, float) {};
    s.KillTimer = [](EvtHandlerProc, u32) {};
    s.Broadcast = FrameBroadcast;
    s.SetKeyMap = [](u32, const u32*) {};
    s.UploadAccount = [](u32, const void*) { return 1u; };
    // Writes a size of 0 as well as returning -1, so a caller that reads the size alone also finds
    // no stored account record.
    s.GetAccountRecord = [](u8*, u32, u32* size) -> s32 {
        *size = 0;
        return -1;
    };
    s.GetAccountLanguage = [] { return 0u; };
    s.SetCharacterRecord = [](u32, const void*) {};
    s.DeviceGetSetting = [](u32) { return 0u; };
    s.QueryApi = [](u32* caps, u32* memory) {
        *caps = 0;
        *memory = 0;
        return 0u;
    };
    return s;
}

// Fixture for the look tests. It stacks an archive in its own temporary folder, the scene, the
// preference store and a 700 by 500 dialog that parents the controls under test. TearDown has to
// undo these in its own order, because the later ones are set up while the earlier ones are in
// place.
class LooksTest : public UiScene {
protected:
    // An empty default archive: the art's textures are missing and draw as
    // the transparent placeholder. It is set outside the game context.
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal. The unique name keeps parallel runs from sharing an archive.
        char pattern[] = "/tmp/kvlookXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        UiScene::SetUp();
        // Held in a member, not a local, so the address handed to the preference store stays valid
        // until TearDown removes the hooks. The hooks go in before PrInit so that it runs on these
        // services.
        services = Services();
        PrSetHooksForTest(&services);
        PrInit();
        dialog = Dialog(20, 20, 700, 500);
    }
    void TearDown() override {
        // The scene goes down while the archive and the preference hooks are still installed. The
        // default archive is then reset before its handle is closed, so it never names a closed
        // one.
        UiScene::TearDown();
        PrSetHooksForTest(nullptr);
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        // The wait comes between closing the handle and deleting the folder, so the file is not
        // removed while still in use.
        filetest::WaitClosed(path);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    HHandle archive = nullptr;
    // A frame of 300 x 200 units with the dialog look pushed with flags.
    u32 Dlg(u32 flags) {
        // The rectangle given here is provisional; FrameSetRect puts the frame at (20, 20) with
        // the size the tests calculate with. The look is pushed over a plain default frame, so the
        // margins and hits measured come from UiCtlDlgProc and its flags.
        const u32 f = Child(dialog, FrDefaultSlot, 0, 10, 10, 10, 10);
        FrameSetRect(f, {20, 20}, {300, 200});
        FramePushHandler(f, UiCtlDlgProc, flags);
        Frames(2);
        return f;
    }
    // The hit code of a point from the frame's lower-left corner.
    static u32 Hit(u32 frame, float x, float y) {
        // Hit testing takes absolute coordinates, so the frame's outer corner is added. y grows
        // upwards: in a frame 200 high, y = 190 is 10 below the top edge.
        FrFrame* f = FrFrameFromId(frame);
        return FrHitTest(f, {f->rect.outer.x0 + x, f->rect.outer.y0 + y});
    }
    static void ExpectRect(const FrRectF& a, const FrRectF& b) {
        EXPECT_FLOAT_EQ(a.x0, b.x0);
        EXPECT_FLOAT_EQ(a.y0, b.y0);
        EXPECT_FLOAT_EQ(a.x1, b.x1);
        EXPECT_FLOAT_EQ(a.y1, b.y1);
    }
    PrServices services{};
    u32 dialog = 0;
};

TEST_F(LooksTest, DialogMarginsFollowTheFlags) {
    const struct {
        u32 flags;
        FrRectF margins;  // left, bottom, right, top
    } cases[] = {
        {0, {14, 16, 14, 10}},         {UI_DLG_NARROW, {9, 10, 9, 3}},
        {UI_DLG_TITLE_BAR, {14, 16, 14, 30}}, {0x18, {14, 16, 14, 30}},
        {UI_DLG_CLOSE_BUTTON, {14, 16, 14, 16}},
    };
    // The flags are fixed when the handler is pushed, so a case needs a new frame. Compared with
    // no flags, the title bar only raises the top margin from 10 to 30, and the close button only
    // raises it to 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const u32 f = Dlg(c.flags);
        ExpectRect(FrameGetMargins(f), c.margins);
        FrameDestroy(f);
    }
}

TEST_F(LooksTest, DialogHitsCornersCloseAndTitle) {
    // The point (290, 10) is 10 units in from the lower right corner, and its code depends on two
    // bits: 0x08 alone gives 9, 0x10 alone gives 10, both give 6. The close box is probed at (282,
    // 194). (150, 190) lies within the 30 unit title margin, while (150, 100) is in the client
    // area.
    const struct {
        u32 flags;
        float x, y;
        u32 hit;
    } cases[] = {
        {0x08, 290, 10, 9},
        {0x18, 290, 10, 6},
        {0x10, 290, 10, 10},
        {UI_DLG_CLOSE_BUTTON, 300 - 10 - 8, 200 + 2 - 8, FR_HIT_CLOSE},
        {UI_DLG_TITLE_BAR, 150, 190, FR_HIT_CAPTION},
        {0x18, 150, 190, FR_HIT_CAPTION},
        {UI_DLG_TITLE_BAR, 150, 100, FR_HIT_CLIENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const u32 f = Dlg(c.flags);
        EXPECT_EQ(Hit(f, c.x, c.y), c.hit);
        FrameDestroy(f);
    }
}

TEST_F(LooksTest, TheTitleSitsInTheFramesTopBandBesideTheCloseBox) {
    static const u16 kTitle[] = {0x101, 0};
    // The title is an encoded string; this entry makes the scene's decoder return readable text
    // that the search below can find.
    decoded[u"\x101"] = u"Options";
    const u32 f = Dlg(UI_DLG_TITLE_BAR | UI_DLG_CLOSE_BUTTON);
    FrameSetTitle(f, kTitle);
    Frames(2);
    // Lines from earlier frames are dropped and the content is rebuilt, so the title found below
    // comes from this one redraw.
    lines.clear();
    FrameClearContent(f);
    Frame();
    const auto title = std::find_if(lines.begin(), lines.end(), [](const TextLine& l) { return l.text == u"Options"; });
    ASSERT_NE(title, lines.end());
    // Text is laid out from the client area's corner: the frame's top edge lies
    // at its height less the bottom margin, its title band below that.
    const FrRectF& outer = FrFrameFromId(f)->rect.outer;
    const FrRectF m = FrameGetMargins(f);
    // With a bottom margin of 16, the top edge of the 200 high frame would be at 184 in client
    // coordinates, and a top margin of 30 would start the title band at 154.
    const float top = outer.y1 - outer.y0 - m.y0, band = top - m.y1;
    const float middle = (title->rect.y0 + title->rect.y1) / 2;
    EXPECT_GT(middle, band);
    EXPECT_LT(middle, top) << "the title's middle must not lie above the frame, where drawing is clipped";
    // The frame's left edge is at minus the left margin in client coordinates, so the title starts
    // 16 units inside the frame, out in the margin and not at the client area's edge.
    EXPECT_NEAR(title->rect.x0, -m.x0 + 16, 0.5f);
    EXPECT_LE(title->rect.x1, outer.x1 - outer.x0 - m.x0 - 28) << "beside the close box";
}

TEST_F(LooksTest, EscapeClosesUnlessTheFlagsOrThePreferenceSayNo) {
    const u32 kept = Dlg(UI_DLG_CLOSE_BUTTON | UI_DLG_NO_CLOSE_KEY);
    Key(host::KeyEscape);
    EXPECT_TRUE(FrameIsValid(kept));

    const u32 f = Dlg(UI_DLG_CLOSE_BUTTON);
    // The dialog already exists when the preference changes. It learns of it through the Broadcast
    // service, which is why the same frame can be tested before and after without being made
    // again.
    PrSetFlag(UI_PREF_NO_CLOSE_KEY, 1);
    Key(host::KeyEscape);
    EXPECT_TRUE(FrameIsValid(f)) << "the preference keeps it open";
    PrSetFlag(UI_PREF_NO_CLOSE_KEY, 0);
    Key(host::KeyEscape);
    EXPECT_FALSE(FrameIsValid(f)) << "the change takes effect at once";
}

TEST_F(LooksTest, AFillColourWithoutAlphaDrawsNoQuad) {
    const u32 f = Dlg(UI_DLG_TITLE_BAR);
    for (u32 color : {0xFF203040u, 0x00203040u}) {
        FrameSendMessage(f, UI_CTL_MSG_SET_FILL, reinterpret_cast<uintptr_t>(&color), 0);
        Frame();
        // The alpha is the top byte: 0xFF gives one quad, 0x00 gives none. An exact count also
        // shows that the rest of this look adds no quads of its own.
        EXPECT_EQ(quads.size(), color >> 24 ? 1u : 0u) << std::hex << color;
    }
}

TEST_F(LooksTest, TheProductButtonsBackgroundNeedsStyle8000) {
    const u32 plain = Child(dialog, CtlBtnProc, 0, 10, 10, 200, 40);
    FramePushHandler(plain, UiCtlBtnProc, 0);
    const u32 styled = Child(dialog, CtlBtnProc, UI_BTN_STYLE_BACKGROUND, 10, 60, 200, 40);
    FramePushHandler(styled, UiCtlBtnProc, 0);
    ExpectRect(FrameGetMargins(plain), {4, 4, 4, 4});
    ExpectRect(FrameGetMargins(styled), {10, 11, 10, 9});
    CtlBtnSetChecked(styled, 1);
    // Left and top grow by 1 while right and bottom shrink by 1, so the label moves one unit right
    // and down and keeps its size: 10 + 10 = 11 + 9 across, 11 + 9 = 10 + 10 down.
    ExpectRect(FrameGetMargins(styled), {11, 10, 9, 10});  // the pressed offset

    CtlBtnSetLiteral(plain, u"Go");
    Frames(2);
    FrameClearContent(plain);
    Frame();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().color, 0xFFFFFFFFu);
    FrameEnable(plain, 0);
    FrameClearContent(plain);
    Frame();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().color, 0xFFA0A0A0u);
}

TEST_F(LooksTest, HoveringAStyledButtonOrADropListAddsTheGlow) {
    const u32 button = Child(dialog, CtlBtnProc, UI_BTN_STYLE_BACKGROUND, 10, 10, 200, 40);
    FramePushHandler(button, UiCtlBtnProc, 0);
    const u32 drop = Child(dialog, UiCtlDropListProc, 0, 10, 100, 200, 30);
    // The models a frame builds when its content is made anew.
    auto built = [&](u32 frame) {
        // This first frame lets the pointer's move take effect; only then is the content cleared
        // and rebuilt for counting.
        Frame();
        FrameClearContent(frame);
        Frame();
        return meshes.size();
    };
    for (u32 frame : {button, drop}) {
        MoveTo(dialog, 0.9f, 0.9f);
        const size_t away = built(frame);
        MoveTo(frame);
        EXPECT_EQ(built(frame), away + 1) << frame;
    }
}

TEST_F(LooksTest, TheProductMessageBoxUsesProductButtonsAndView) {
    const u32 box = FrameCreate(dialog, 0x2000 | 0x400, 0, UiCtlMsgBoxProc, reinterpret_cast<uintptr_t>(u"Sure?"), nullptr);
    for (u32 id : {DLG_MSG_CHILD_BUTTON2, DLG_MSG_CHILD_BUTTON5})
        EXPECT_TRUE(FrameHasHandler(FrameGetChild(box, id), UiCtlBtnProc)) << id;
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(box, DLG_MSG_CHILD_TEXT), UiCtlViewProc));
}

TEST_F(LooksTest, TheTravelQuestionIsAProductMessageBox) {
    // No style flags are passed, so the two buttons and the icon come from the procedure itself.
    // The district selector's tests click button 4 for No and button 6 for Yes.
    const u32 box = FrameCreate(dialog, 0, 0, UiArtQuestionBoxProc, reinterpret_cast<uintptr_t>(u"Travel?"), nullptr);
    EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4), 0u);
    EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6), 0u);
    EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_BUTTON2), 0u);
    EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_ICON), 0u);
    EXPECT_TRUE(FrameHasHandler(box, UiCtlDlgProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4), UiCtlBtnProc));
}

TEST_F(LooksTest, CaptionButtonsShowTheirCellAndThePanelItsMargins) {
    char16_t name[4];
    UiArtName(UI_ART_CAPTION_BUTTONS, name);
    // Loads the same art separately to learn where its cells lie. Six cells of 21 units take 126
    // of the 128 wide texture, so they fit in one row.
    HFrameImageList cells = FrameImageListLoad(17, 7, 18, {21, 21}, {128, 32}, name, 6);
    // Identifies the cell on show by redrawing the button and matching a quad's first texture
    // corner to a cell's origin. The tolerance of 1e-4 is far below one texel (1/128), so
    // neighbouring cells can't be confused. 99 means no cell matched. The entry handle is closed
    // on every pass because only its coordinates are needed.
    auto cellOf = [&](u32 button) {
        FrameClearContent(button);
        Frame();
        for (u32 cell = 0; cell < 6; ++cell) {
            FrUv size, origin;
            HandleClose(FrameImageListGetEntry(cells, cell, &size, &origin));
            for (const Quad& q : quads)
                if (std::abs(q.u0 - origin.u) < 1e-4f && std::abs(q.v0 - origin.v) < 1e-4f) return cell;
        }
        return 99u;
    };
    const u32 minimise = Child(dialog, UiCaptionBtnProc, UI_CAPTION_MINIMISE, 10, 10, 21, 21);
    // The button is kept pressed while its cell is read; releasing it first would lose the pressed
    // look.
    Press(minimise);
    EXPECT_EQ(cellOf(minimise), 5u);
    Release(minimise);
    FrameDestroy(minimise);
    const u32 restore = Child(dialog, UiCaptionBtnProc, UI_CAPTION_RESTORE, 10, 10, 21, 21);
    EXPECT_EQ(cellOf(restore), 2u);
    HandleClose(cells);

    const u32 panel = Child(dialog, UiArtPanelProc, 0, 100, 100, 200, 200);
    ExpectRect(FrameGetMargins(panel), {8, 14, 16, 10});
}

// A frame that draws the band of this size on content layer 2.
FrSizeF s_band{};
u32 BandProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (info->code == FrMsgPaint) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
        // Bit n of the mask stands for layer n, so 4 selects layer 2. s_band must be set before
        // the frame is first painted.
        if (p->layers & 4) UiArtBuildBandModel(info->frameId, s_band, 2);
    }
    return FrameDefProc(info, wparam, lparam);
}

TEST_F(LooksTest, TheBandKeepsItsEndsAndItsTextureInsideTheArt) {
    constexpr float kEdge = 1.0f / 256;
    struct Case {
        float width, end, scale;
    };
    // 768 is the narrowest band with full ends: its middle is empty.
    const Case cases[] = {{1000, 384, 0.75f}, {768, 384, 0.75f}, {767, 383.5f, 383.5f / 384}, {300, 150, 150.0f / 384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const u32 f = Child(dialog, BandProc, 0, 10, 10, 10, 10);
        s_band = {c.width, 90};
        FrameSetRect(f, {0, 0}, {c.width, 90});
        Frames(2);
        FrameClearContent(f);
        Frame();
        TArray<HHandle> models;
        ASSERT_TRUE(FrContentCollectLayer(FrFrameFromId(f), 2, &models));
        EXPECT_EQ(models.Count(), 1u);
        const Mesh* band = nullptr;
        // The band is recognised by its size: three strips of six vertices, five floats each, with
        // x and y first and the texture coordinates in the last two.
        for (const Mesh& m : meshes)
            if (m.vertices.size() == 18 * 5) band = &m;
        ASSERT_NE(band, nullptr);
        ASSERT_EQ(band->indices.size(), 18u);

        const float xs[4] = {0, FrameSnapCoord(c.end), FrameSnapCoord(c.width - c.end), FrameSnapCoord(c.width)};
        // The texture range is inset by 1/256 on both sides. For a scale of 0.75 this gives 0.0039
        // + 0.75 * 0.9922 = 0.748.
        const float inner = kEdge + c.scale * (1 - 2 * kEdge);
        // The right end mirrors the left one, and the middle strip holds a single u, stretching
        // one column of the art.
        const float us[4] = {kEdge, inner, inner, kEdge};
        const float top = FrameSnapCoord(90);
        for (u32 s = 0; s < 3; ++s) {
            float lo = 1e9f, hi = -1e9f;
            for (u32 i = 0; i < 6; ++i) {
                const float* v = &band->vertices[band->indices[s * 6 + i] * 5];
                lo = std::min(lo, v[0]), hi = std::max(hi, v[0]);
                // A vertex belongs to the strip's left or right edge. At width 768 both edges of
                // the middle strip are at 384, and the choice does not matter because their u
                // values are equal.
                const u32 at = v[0] == xs[s] ? s : s + 1;
                EXPECT_FLOAT_EQ(v[0], xs[at]);
                EXPECT_FLOAT_EQ(v[3], us[at]);
                EXPECT_TRUE(v[1] == 0 || v[1] == top);
                // v runs against y: the bottom of the band takes the end of the texture, the top
                // its start.
                EXPECT_FLOAT_EQ(v[4], v[1] == 0 ? 1 - kEdge : kEdge);
                EXPECT_GE(v[3], kEdge);
                EXPECT_LE(v[3], 1 - kEdge);
            }
            // Checking both extremes proves that the strip spans its full width; the vertex checks
            // alone would pass if all six sat on one edge.
            EXPECT_FLOAT_EQ(lo, xs[s]);
            EXPECT_FLOAT_EQ(hi, xs[s + 1]);
        }
        FrameDestroy(f);
    }
}

TEST_F(LooksTest, TheOutlineRunsThroughEachSteppedPointAndBack) {
    const FrPointF points[3] = {{0, 0}, {20, 0}, {20, 20}};
    const FrPointF steps[3] = {{1, 1}, {1, 1}, {-1, -1}};
    meshes.clear();
    HHandle outline = UiArtBuildOutline({10, 10}, 3, steps, points);
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(meshes.size(), 1u);
    // The start point comes first, then the sum of each point and its step: (0, 0) + (1, 1) = (1,
    // 1), (20, 0) + (1, 1) = (21, 1), (20, 20) + (-1, -1) = (19, 19). Three points therefore give
    // four vertices.
    const std::vector<float> xy = {10, 10, 1, 1, 21, 1, 19, 19};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(meshes[0].vertices[i * 5], xy[i * 2]) << i;
        EXPECT_FLOAT_EQ(meshes[0].vertices[i * 5 + 1], xy[i * 2 + 1]) << i;
    }
    // An edge is a triangle with its last corner repeated, such as 0, 1, 1. The final one, 3, 0,
    // 0, closes the outline at the start point.
    EXPECT_EQ(meshes[0].indices, (std::vector<u16>{0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0}));
    HandleClose(outline);
    // With a count of zero the result is null, and the null arrays are accepted.
    EXPECT_EQ(UiArtBuildOutline({10, 10}, 0, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace kvtest
