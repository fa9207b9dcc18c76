// The book viewer as the player sees it: the contents spread of a book with
// a missing page, the spread in the middle of a page turn with its fold
// shadows and corners, and the album's grid of slots with a missing page
// greyed. The art is flat-coloured sheets, one colour per cell inside a dark
// outline, so a part drawn from the wrong place or at the wrong size shows;
// the harness has no fonts, so texts do not show. To make the goldens again
// after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='BkGolden.*'

#include "BookFixture.h"

#include "frames/FrMouse.h"
#include "ui/game/book/BkArt.h"

namespace kvtest {
namespace {

class BkGolden : public BookFixture {
protected:
    // Row 6: an album of 7 pages, page 1 present and the item of page 3 held.
    static constexpr u32 kAlbum7 = 622, kAlbumPage3 = 631, kAlbumKey = 540;

    BkGolden() { layOut = true; }
    void SetUp() override {
        BookFixture::SetUp();
        if (HasFatalFailure()) return;
        // The viewer's art at the sizes of its table; the buttons, the turn
        // buttons and the scroll bar in their cells.
        for (u32 i = 0; i < kBkArtCount; ++i) {
            const BkArtRow& r = BkArtGetRow(i);
            InvWriteSheet(r.file, u32(r.size.w), u32(r.size.h), u32(r.size.w), u32(r.size.h));
        }
        const u32 sheets[][5] = {{329741, 256, 64, 32, 32}, {329767, 64, 128, 64, 36}, {332772, 64, 128, 64, 36},
                                 {329770, 64, 16, 16, 16},  {329771, 16, 16, 16, 16},  {329772, 16, 16, 16, 16},
                                 {9001, 64, 64, 64, 64},    {9003, 256, 512, 256, 512}, {9100, 256, 512, 256, 512}};
        for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
        for (u32 i = 0; i < 7; ++i) {
            album.push_back({kAlbumKey + i, i, i == 0 ? BK_ENTRY_REMOVABLE : 0u, 9301 + i});
            InvWriteSheet(9301 + i, 64, 64, 64, 64);
        }
        // Book A with its picture and title: page 1 an icon, page 2 missing
        // (its item held), page 3 a large picture.
        ConstItemBookRow r{0, 0, 2, 76972, 9100, entriesA.data(), entriesA.data() + entriesA.size()};
        Do([&] { ConstItemSetBookRowForTest(0, &r); });
        SetRow(6, 2, 0, album);
        BookItem(kAlbum7, 6, 0b0000001);
        ValueItem(kAlbumPage3, kAlbumKey + 2);
        Put(kAlbum7, 1, 2);
        Put(kAlbumPage3, 1, 6);
        Run(16);
    }
    // The viewer in the middle of the screen.
    void OpenPlaced(u32 item) {
        Open(item);
        Do([&] {
            if (!Book()) return;
            const FrSizeF size = FrameMeasure(Content(), {1000, 1000}), root = FrRootGetSize();
            FrameSetRect(Book(), {(root.w - size.w) / 2, (root.h - size.h) / 2}, size);
        });
        Run(64);
    }
    void Mouse(u32 code, float x, float y, u32 pressed) {
        const FrMouseMsg m{0, 0, x, y, 1, pressed, 0};
        Send(Content(), code, uintptr_t(&m));
    }
    std::vector<ConstItemBookEntry> album;
};

TEST_F(BkGolden, TheContentsSpreadListsThePagesAndShowsTheBooksPicture) {
    OpenPlaced(kBookA);
    ASSERT_NE(Content(), 0u);
    EXPECT_EQ(State().current, 0);
    Golden("book-contents", 8, 400);
}

TEST_F(BkGolden, APageTurnHalfWayShowsBothFacesOfTheLeafAndItsShadows) {
    OpenPlaced(kBookA);
    ASSERT_NE(Content(), 0u);
    Do([&] { BkBookTurnTo(const_cast<BkBook*>(BkBookGetState()), 3, 1); });
    Run(64);
    ASSERT_EQ(State().current, 3);
    // Page 3, with its large picture on the left, turned back: the bottom
    // left corner grabbed and held over the middle of the left page.
    Mouse(FrMsgMouseDown, 30, 30, 1);
    Mouse(FrMsgMouseMove, 128, 60, 1);
    Run(500);
    EXPECT_EQ(State().turning, 2);
    EXPECT_GT(State().position, 0);
    EXPECT_LT(State().position, 256);
    Golden("book-turn", 8, 400);
}

TEST_F(BkGolden, TheAlbumIsAGridOfSlotsWithMissingPagesGreyed) {
    OpenPlaced(kAlbum7);
    ASSERT_NE(Content(), 0u);
    Golden("book-album", 8, 400);
}

}  // namespace
}  // namespace kvtest
