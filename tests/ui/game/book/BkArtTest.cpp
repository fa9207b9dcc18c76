// The book's shared art and controls: the button cell rule, the art set
// loaded per book kind with its faults, the picture holder's sizes and its
// grey copy, the scroll bar's cells and the face holder that always lays its
// face out whole.

#include "../../GameUi.h"

#include "../controls/IconKit.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"

namespace kvtest {
namespace {

TEST(BkButtonCell, IsTheStateAfterThreeCellsPerStyleAndNothingFromCellFifteen) {
    struct Case {
        u32 style, state, cell;
    };
    // The cell is 3 * style + state, held at 15. Style 4 in state 2 gives 14, the last cell that
    // is drawn, while style 5 in state 2 would give 17 and becomes 15.
    for (const Case& c : {Case{5, 0, 15}, Case{3, 0, 9}, Case{0, 0, 0}, Case{0, 2, 2}, Case{4, 2, 14},
                          Case{5, 2, 15}, Case{1, 1, 4}})
        EXPECT_EQ(BkButtonCell(c.style, c.state), c.cell) << "style " << c.style << " state " << c.state;
}

// Tests of the book's art inside an entered world, where View() is the parent of the frames they
// create. Frame and art calls go through Do(), and Run() lets time pass so that frames are laid
// out and painted.
class BkArtTest : public GameUi {
protected:
    // Set in the constructor so that it is already in place when GameUi::SetUp() runs.
    BkArtTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, 40);
        ASSERT_NE(View(), 0u);
    }
    void TearDown() override {
        // Runs after every test, including those that loaded no set or freed it themselves, so
        // freeing must be allowed when there is nothing to free. It comes before the base teardown
        // because it still needs Do().
        Do([] { BkArtFreeSet(); });
        GameUi::TearDown();
    }
    // Whether asking for an art is refused as a fault.
    bool GetFails(u32 index) {
        bool failed = false;
        Do([&] {
            // The fault is caught inside the closure, so it doesn't travel out through Do(). An
            // art that is returned has its handle closed at once, which leaves the check without a
            // reference to the set.
            try {
                HandleClose(BkArtGet(index));
            } catch (const GameUiAssert&) {
                failed = true;
            }
        });
        return failed;
    }
};

TEST_F(BkArtTest, EachKindLoadsItsOwnArtAndAnArtItDidNotLoadIsAFault) {
    EXPECT_TRUE(GetFails(BK_ART_LEFT_PAGE)) << "no set loaded";
    Do([] { BkArtLoadSet(0); });
    EXPECT_FALSE(GetFails(BK_ART_LEFT_PAGE));
    EXPECT_FALSE(GetFails(BK_ART_RIGHT_PAGE));
    EXPECT_TRUE(GetFails(BK_ART_CIPHER_PAGE)) << "the cipher book's page is not a page-turning book's";
    // The count itself is the first index past the table and must be refused even while a set is
    // loaded.
    EXPECT_TRUE(GetFails(kBkArtCount));

    // No free comes between the two loads: loading a kind drops the arts of the kind before it.
    Do([] { BkArtLoadSet(1); });
    EXPECT_FALSE(GetFails(BK_ART_CIPHER_PAGE)) << "the second kind replaced the set";
    EXPECT_FALSE(GetFails(BK_ART_RIGHT_PAGE)) << "shared by both kinds";
    EXPECT_TRUE(GetFails(BK_ART_LEFT_PAGE));

    Do([] { BkArtLoadSet(2); });
    // Going through the whole table also shows that nothing of kind 1 stayed behind.
    for (u32 i = 0; i < kBkArtCount; ++i) EXPECT_TRUE(GetFails(i)) << "kind 2 loads no art: " << i;

    Do([] { BkArtLoadSet(3); });
    EXPECT_FALSE(GetFails(BK_ART_PICTURE_BOOK));
    Do([] { BkArtFreeSet(); });
    EXPECT_TRUE(GetFails(BK_ART_PICTURE_BOOK)) << "freed";
}

TEST_F(BkArtTest, SizesComeFromTheTable) {
    // No set is loaded in this test, so the sizes can't depend on loaded textures.
    EXPECT_EQ(BkArtGetSize(BK_ART_CORNER).w, 64);
    EXPECT_EQ(BkArtGetSize(BK_ART_PICTURE_BOOK).h, 512);
    EXPECT_EQ(BkArtGetSize(BK_ART_FOLD_SHADOW_A).w, 128);
}

// The side CornerProc draws for. It has to be set before the page is created and painted.
u32 g_cornerSide = 0;
u32 CornerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint) {
        // A paint message without paint info draws nothing but still counts as handled. Every
        // other message goes to the default procedure.
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) BkArtDrawCorner(info->frameId, g_cornerSide, p->client);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

TEST_F(BkArtTest, TheCornerMarkSitsAtTheBottomCornerOfEitherSide) {
    // The sheet is written before the set is loaded, so that the load finds the corner's file.
    WriteIconSheet(BkArtGetRow(BK_ART_CORNER).file, 64, 64);
    Do([] { BkArtLoadSet(0); });
    struct Case {
        u32 side;
        FrRectF at;
    };
    // The mark is 64 wide on a page of 256. On side 0 it runs from 256 - 64 = 192 to 256. On side
    // 1 it runs from 60 back to -4: x0 lies right of x1, which mirrors the picture, and it hangs 4
    // units over the left edge.
    for (const Case& c : {Case{0, {192, 2, 256, 66}}, Case{1, {60, 2, -4, 66}}}) {
        g_cornerSide = c.side;
        u32 page = 0;
        Do([&] {
            page = FrameCreate(View(), 0, 501, CornerProc, 0, u"Page");
            FrameSetRect(page, {100, 100}, {256, 450});
        });
        Run(32);
        std::vector<FrRectF> marks;
        // Only quads from the corner's own file count, so anything else the page draws is ignored.
        for (const GameUiDrawItem& d : DrawList(page))
            if (d.file == BkArtGetRow(BK_ART_CORNER).file) marks.push_back(d.rect);
        ASSERT_EQ(marks.size(), 1u) << "side " << c.side;
        EXPECT_EQ(marks[0].x0, c.at.x0) << "side " << c.side;
        EXPECT_EQ(marks[0].x1, c.at.x1) << "side " << c.side;
        // The vertical ends may come in either order, so they are sorted before the comparison.
        // The horizontal ones are compared as they are, because their order carries the mirroring.
        EXPECT_EQ(std::min(marks[0].y0, marks[0].y1), c.at.y0) << "side " << c.side;
        EXPECT_EQ(std::max(marks[0].y0, marks[0].y1), c.at.y1) << "side " << c.side;
        Do([&] { FrameDestroy(page); });
    }
}

TEST_F(BkArtTest, APictureShowsItsSizeKindsPartOfTheTexture) {
    constexpr u32 kPicture = 329999;
    WriteIconSheet(kPicture, 256, 512);
    struct Case {
        u32 sizeKind, grey;
        FrSizeF size;
    };
    // The size depends on the kind alone: a page picture shows 240 x 330 of the 256 x 512 texture
    // whether grey or not, an icon 64 x 64, and the unknown kind 7 measures nothing.
    for (const Case& c : {Case{BK_PICTURE_PAGE, 0, {240, 330}}, Case{BK_PICTURE_PAGE, 1, {240, 330}},
                          Case{BK_PICTURE_ICON, 0, {64, 64}}, Case{7, 0, {0, 0}}}) {
        u32 holder = 0;
        FrSizeF measured{};
        Do([&] {
            holder = FrameCreate(View(), 0, 502, BkPictureProc, 0, u"Picture");
            const BkPicture picture{1, kPicture, c.sizeKind, c.grey};
            FrameSendMessage(holder, BK_PICTURE_MSG_SET, uintptr_t(&picture), 0);
            // The space offered is larger than any of the expected sizes, so it can't be what
            // limits the result.
            measured = FrameMeasure(holder, {1000, 1000});
        });
        EXPECT_EQ(measured.w, c.size.w) << "kind " << c.sizeKind;
        EXPECT_EQ(measured.h, c.size.h) << "kind " << c.sizeKind;
        Do([&] { FrameDestroy(holder); });
    }
}

// The presented colour at a point of the root given from its top.
u32 PixelAt(const host::GpuFrameBuffer& picture, FrSizeF root, float x, float fromTop) {
    // Scales the point from root units to the picture's pixels, as the two can differ in size, and
    // drops the top byte so that only the colour is compared.
    return picture.at(u32(x * picture.width / root.w), u32(fromTop * picture.height / root.h)) & 0xFFFFFFu;
}
u32 Spread(u32 rgb) {
    const u32 r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    // The gap between the strongest and the weakest channel: 0 for a pure grey, and 128 - 32 = 96
    // for 0x804020.
    return std::max({r, g, b}) - std::min({r, g, b});
}

TEST_F(BkArtTest, AGreyPictureLoadsItsOwnCopyAndLeavesTheColouredOneAsItWas) {
    constexpr u32 kPicture = 329998;
    WriteIconSheet(kPicture, 256, 512);
    const u32 colour = IconCellColor(kPicture, 0) & 0xFFFFFFu;
    // With a sheet that was nearly grey already, the comparison at the end would prove nothing.
    ASSERT_GT(Spread(colour), 64u) << "the sheet is coloured";
    char16_t name[8] = {};
    FileIdToName(kPicture, name);
    // The harness's services, with the flags of each load of the picture.
    static std::vector<u32> s_flags;
    // The hook is a plain function pointer, so its lambda can't capture. What it needs is kept in
    // statics, which are set anew on each run.
    static HHandle (*s_load)(const char16_t*, u32);
    static std::u16string s_name;
    s_flags.clear();
    s_name = name;
    const FrGraphicsServices harness = FrGr();
    // A copy with one entry replaced: all other services keep working as the harness set them up.
    FrGraphicsServices watched = harness;
    s_load = harness.GrTextureLoad;
    watched.GrTextureLoad = [](const char16_t* n, u32 f) {
        // Loads of other textures pass through unrecorded, and every load is forwarded so that the
        // pictures really appear.
        if (n && n == s_name) s_flags.push_back(f);
        return s_load(n, f);
    };
    FrSetGraphicsHooksForTest(&watched);
    // The coloured picture first, so that the grey one finds it loaded.
    u32 holder[2] = {};
    for (u32 grey = 0; grey < 2; ++grey)
        Do([&] {
            holder[grey] = FrameCreate(View(), 0, 510 + grey, BkPictureProc, 0, u"Picture");
            // The pictures span 200 to 440 and 500 to 740, and half their height of 330 is taken
            // off the root's middle to centre them.
            FrameSetRect(holder[grey], {200.0f + 300 * grey, FrRootGetSize().h / 2 - 165}, {240, 330});
            const BkPicture picture{1, kPicture, BK_PICTURE_PAGE, grey};
            FrameSendMessage(holder[grey], BK_PICTURE_MSG_SET, uintptr_t(&picture), 0);
        });
    // The harness's services are put back before any frame runs, so the flags recorded are those
    // of the two set messages.
    FrSetGraphicsHooksForTest(&harness);
    // The second load has one more bit than the first: 112 = 48 + 64.
    EXPECT_EQ(s_flags, (std::vector<u32>{48, 112})) << "a grey picture is loaded as a copy of its own to adjust";
    const u32 before = Picture().frames;
    // Waits for a newly presented picture, for at most eight runs of 16 ms, so a stall fails the
    // next check instead of hanging.
    for (u32 i = 0; i < 8 && Picture().frames == before; ++i) Run(16);
    ASSERT_GT(Picture().frames, before);
    FrSizeF root{};
    Do([&] { root = FrRootGetSize(); });
    // Both sit across the middle line of the screen.
    const u32 shown = PixelAt(Picture(), root, 320, root.h / 2), greyed = PixelAt(Picture(), root, 620, root.h / 2);
    // Checked after the grey copy was made: an adjustment of the shared texture would show up
    // here.
    EXPECT_EQ(shown, colour) << std::hex << shown;
    // Half the spread is the limit rather than 0, so a grey that keeps a slight tint still passes.
    EXPECT_LT(Spread(greyed), Spread(colour) / 2) << std::hex << greyed;
    Do([&] {
        for (u32 h : holder) FrameDestroy(h);
    });
}

TEST_F(BkArtTest, TheScrollBarsButtonsShowTheCellOfTheirPressedState) {
    constexpr u32 kCells = 329770;
    // Four cells of 16 x 16 in a row: 0 and 1 are the back and forward buttons at rest, 2 and 3
    // the same buttons pressed.
    WriteIconSheet(kCells, 64, 16, 16, 16);
    u32 bar = 0;
    Do([&] {
        bar = FrameCreate(View(), 0, 512, BkArtScrollProc, 0, u"Scroll");
        FrameSetRect(bar, {500, FrRootGetSize().h / 2 - 100}, {16, 200});
        CtlScrollSetRange(bar, 0, 99);
        CtlScrollSetPage(bar, 10);
    });
    Run(32);
    FrSizeF root{};
    Do([&] { root = FrRootGetSize(); });
    // The bar lies across the middle line: its ends, from the top.
    const float x = 508, top = root.h / 2 - 92, bottom = root.h / 2 + 92;
    // The cell each button shows: the sheet's cells differ in their lowest
    // byte.
    auto cells = [&] {
        const u32 before = Picture().frames;
        for (u32 i = 0; i < 8 && Picture().frames == before; ++i) Run(16);
        EXPECT_GT(Picture().frames, before);
        const auto at = [&](float y) {
            const u32 p = PixelAt(Picture(), root, x, y);
            // The upper bytes must match the sheet's colour. Otherwise the sample missed the
            // buttons and its low byte would not be a cell.
            EXPECT_EQ(p & 0xFFFF00u, IconCellColor(kCells, 0) & 0xFFFF00u) << std::hex << p;
            return p & 0xFF;
        };
        return std::pair<u32, u32>{at(top), at(bottom)};
    };
    const auto idle = cells();
    // The forward button is the end that shows cell 1 at rest, the back
    // button the one that shows cell 0.
    ASSERT_TRUE((idle == std::pair<u32, u32>{1, 0} || idle == std::pair<u32, u32>{0, 1})) << idle.first << " "
                                                                                          << idle.second;
    const bool forwardOnTop = idle.first == 1;
    // The positions are the bar's own: 8 and 192 are again 8 units from its two ends.
    auto mouse = [&](u32 code, float y, u32 pressed) {
        const FrMouseMsg m{0, 0, 8, y, 1, pressed, 0};
        Do([&] { FrMsgSend(FrFrameFromId(bar), code, uintptr_t(&m), 0); });
    };
    // Each end pressed in turn: the pressed button shows its pressed cell,
    // the other its cell at rest.
    std::vector<u32> parts;
    for (float y : {8.0f, 192.0f}) {
        mouse(FrMsgMouseDown, y, 1);
        u32 pressed = 0;
        // The control is asked which part is pressed, so the test works whichever end holds the
        // forward button.
        Do([&] { pressed = CtlScrollGetPressed(bar); });
        parts.push_back(pressed);
        const auto shown = cells();
        const u32 forwardCell = forwardOnTop ? shown.first : shown.second;
        const u32 backCell = forwardOnTop ? shown.second : shown.first;
        EXPECT_EQ(forwardCell, pressed == CTL_SCROLL_PART_FWD_BUTTON ? 3u : 1u) << "pressed " << pressed;
        EXPECT_EQ(backCell, pressed == CTL_SCROLL_PART_BACK_BUTTON ? 2u : 0u) << "pressed " << pressed;
        mouse(FrMsgMouseUp, y, 0);
        // Both buttons must be back at rest before the other end is pressed.
        EXPECT_EQ(cells(), idle) << "released";
    }
    // Which end came first is unknown, so the parts are sorted. The comparison then also fails if
    // both ends reported the same part.
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<u32>{CTL_SCROLL_PART_FWD_BUTTON, CTL_SCROLL_PART_BACK_BUTTON}));
    Do([&] { FrameDestroy(bar); });
}

// The archive files of the quads a frame draws, with their rectangles.
std::vector<std::pair<u32, FrRectF>> Quads(const std::vector<GameUiDrawItem>& list) {
    std::vector<std::pair<u32, FrRectF>> out;
    // Items without a file don't come from the archive and are left out.
    for (const GameUiDrawItem& d : list)
        if (d.file) out.push_back({d.file, d.rect});
    return out;
}

TEST_F(BkArtTest, ButtonsDrawTheirCellAroundThemAndStyleFiveDrawsNothing) {
    WriteIconSheet(329741, 256, 64, 32, 32);
    WriteIconSheet(329767, 64, 128, 64, 36);
    WriteIconSheet(332772, 64, 128, 64, 36);
    u32 button = 0, turn = 0, turnAlt = 0;
    Do([&] {
        button = FrameCreate(View(), 0, 503, BkButtonProc, 0, u"Button");
        FrameSetRect(button, {100, 100}, {22, 22});
        FrameSendMessage(button, BK_BUTTON_MSG_SET_STYLE, 0, 0);
        turn = FrameCreate(View(), 0, 504, BkTurnButtonProc, 0, u"Turn");
        FrameSetRect(turn, {200, 100}, {64, 36});
        // The style flag is given at creation and selects the other sheet, as the file numbers
        // below show.
        turnAlt = FrameCreate(View(), BK_TURN_BUTTON_ALT, 505, BkTurnButtonProc, 0, u"TurnAlt");
        FrameSetRect(turnAlt, {300, 100}, {64, 36});
    });
    Run(32);
    const auto b = Quads(DrawList(button));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].first, 329741u);
    FrRectF margins{};
    Do([&] { margins = FrameGetMargins(button); });
    // The button's quad is measured against the client width, which is the 22 of the frame less
    // the margins on both sides.
    const float client = 22 - margins.x0 - margins.x1;
    EXPECT_EQ(b[0].second.x1 - b[0].second.x0, client + 11) << "grown by 5 before and 6 after";
    const auto t = Quads(DrawList(turn)), ta = Quads(DrawList(turnAlt));
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(ta.size(), 1u);
    EXPECT_EQ(t[0].first, 332772u);
    EXPECT_EQ(ta[0].first, 329767u);

    // Style 5 starts at cell 15, the first one that is not drawn. The same button is switched
    // over, so its earlier quad has to go.
    Do([&] { FrameSendMessage(button, BK_BUTTON_MSG_SET_STYLE, 5, 0); });
    Run(32);
    EXPECT_TRUE(Quads(DrawList(button)).empty());
}

u32 FaceProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return FrameDefProc(info, w, l); }

TEST_F(BkArtTest, AFaceHolderLaysItsFaceOutWholeWhateverItsOwnSize) {
    u32 holder = 0, face = 0;
    Do([&] {
        holder = FrameCreate(View(), 0, 500, BkFaceHolderProc, 0, u"Holder");
        // 100 x 200 is smaller than a face, so a face that was fitted to its holder would fail the
        // size checks below.
        FrameSetRect(holder, {10, 10}, {100, 200});
        const BkFaceHolderChild child{0, FaceProc, 0};
        FrameSendMessage(holder, BK_FACE_HOLDER_MSG_SET, uintptr_t(&child), 0);
        face = FrameGetChild(holder, 0);
    });
    ASSERT_NE(face, 0u);
    Run(32);
    FrSizeF size{};
    Do([&] { FrameGetGeometry(face, nullptr, &size, nullptr, nullptr); });
    EXPECT_EQ(size.w, kBkFaceSize.w);
    EXPECT_EQ(size.h, kBkFaceSize.h);
    FrSizeF measured{};
    // The space offered is far too small, and the holder still asks for the full 256 x 450.
    Do([&] { measured = FrameMeasure(holder, {10, 10}); });
    EXPECT_EQ(measured.w, 256);
    EXPECT_EQ(measured.h, 450);

    // A new face replaces the old one.
    Do([&] {
        const BkFaceHolderChild child{0, FaceProc, 0};
        FrameSendMessage(holder, BK_FACE_HOLDER_MSG_SET, uintptr_t(&child), 0);
    });
    Do([&] {
        // The old face may be gone already or still be on its way out. It only must not live on
        // beside the new one.
        EXPECT_FALSE(FrameIsValid(face) && !FrameIsDestroying(face));
        EXPECT_NE(FrameGetChild(holder, 0), 0u);
    });
}

}  // namespace
}  // namespace kvtest
