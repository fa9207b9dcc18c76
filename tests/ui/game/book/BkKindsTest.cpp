// The other kinds of book: the cipher book with its cover, contents and one
// page, the album with its grid of slots, and the picture book.

#include "BookFixture.h"

#include "../controls/IconKit.h"

#include "engine/controls/Ctl3dModel.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrFrame.h"
#include "frames/FrTooltip.h"
#include "ui/UiTip.h"
#include "ui/game/book/BkAlbum.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkCipherBook.h"
#include "ui/game/book/BkPictureBook.h"
#include "ui/game/book/BkToc.h"
#include "ui/game/book/BkTocCipher.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/controls/GmTipItem.h"

namespace kvtest {
namespace {

// Opens cipher books, albums and picture books through the viewer and plays the player's side
// against them: control notifications, drags and item updates. SetUp gives the harness three book
// rows and the items that refer to them. A test then opens an item, raises something on a child
// frame or sends a drag message, lets time pass with Run, and compares the viewer's state, the
// visible frames and the requests sent. The recorded cover plays and the last drop live in
// function statics that outlast a test, so SetUp empties both.
std::vector<std::pair<u32, u32>>& CoverPlays() {
    static std::vector<std::pair<u32, u32>> plays;
    return plays;
}

// Pushed onto the cover's model frame by RecordCover. It only listens: every message, the recorded
// play included, still goes on to FrameDefProc.
u32 CoverRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_3DMODEL_MSG_PLAY && w) {
        const auto* m = reinterpret_cast<const Ctl3dModelPlayMsg*>(w);
        CoverPlays().push_back({m->flags, m->sequence});
    }
    return FrameDefProc(info, w, l);
}

struct Drop {
    u32 kind = 0;
    InvBookEntry entry{};
};
// One record for the whole program. TargetProc copies the entry into it by value, so a test can
// read it after the drag message and its payload are gone.
Drop& LastDrop() {
    static Drop d;
    return d;
}

// A drop target that takes every drag and remembers a book entry's record.
u32 TargetProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The cast is made before the code is known, so m may be read only once the code has been
    // checked to be a drag message.
    const auto* m = reinterpret_cast<const FrDragMsg*>(w);
    if (info->code == FrMsgDragOver && m && m->accepted) *reinterpret_cast<u32*>(m->accepted) = 3;
    // Only a book entry's data is an address to read. An item drag carries an item number in the
    // same message, as Over and DropOn build it, so the kind has to be checked before the cast.
    if (info->code == FrMsgDrop && m) {
        LastDrop().kind = m->kind;
        if (m->kind == kInvDragBookEntry && m->data) LastDrop().entry = *reinterpret_cast<const InvBookEntry*>(m->data);
    }
    return FrameDefProc(info, w, l);
}

// The three kinds of book beside the page-turning one, with items that carry the keys of some of
// their pages. Pages count from 1 in the viewer and from 0 in entries, masks and requests: page 3
// of the album is entry 2, bit 0b100 and key 542.
class BkKindsTest : public BookFixture {
protected:
    // Rows 5 a cipher book of 3 pages, 6 an album of 7, 7 a picture book.
    static constexpr u32 kCipher = 620, kCipherFull = 621, kAlbum7 = 622, kPictures = 623;
    static constexpr u32 kCipherPage2 = 630, kAlbumPage3 = 631, kCipherPage1 = 632;
    static constexpr u32 kCipherKey = 520, kAlbumKey = 540;

    using GameUi::Move;
    BkKindsTest() { layOut = true; }
    void SetUp() override {
        BookFixture::SetUp();
        CoverPlays().clear();
        LastDrop() = {};
        // Page n gets key 519 + n and picture 9200 + n, so page 2 has key 521 and picture 9202.
        // The test of two pages with one key tells the pages apart by these picture numbers.
        for (u32 i = 0; i < 3; ++i) cipher.push_back({kCipherKey + i, i, BK_ENTRY_REMOVABLE, 9201 + i});
        // Only page 1 may be taken out. The drag test needs page 3 to be fixed even when it is
        // present.
        for (u32 i = 0; i < 7; ++i) album.push_back({kAlbumKey + i, i, i == 0 ? BK_ENTRY_REMOVABLE : 0u, 9301 + i});
        pictures = {{kBkNoKey, 0, 0, 0}};
        SetRow(5, 1, 0, cipher);
        SetRow(6, 2, 0, album);
        SetRow(7, 3, 0, pictures);
        BookItem(kCipher, 5, 0);
        // Bit 1 is page 2, so this book holds page 2 and lacks pages 1 and 3.
        BookItem(kCipherFull, 5, 0b010);
        BookItem(kAlbum7, 6, 0b0000001);
        BookItem(kPictures, 7, 0b1);
        ValueItem(kCipherPage2, kCipherKey + 1);
        ValueItem(kCipherPage1, kCipherKey);
        ValueItem(kAlbumPage3, kAlbumKey + 2);
        Put(kCipher, 1, 0);
        Put(kCipherFull, 1, 1);
        Put(kAlbum7, 1, 2);
        Put(kPictures, 1, 3);
        Put(kCipherPage2, 1, 4);
        Put(kCipherPage1, 1, 5);
        Put(kAlbumPage3, 1, 6);
        // The second number counts pages from 0, so this fills page 2, the one kCipherFull holds.
        // Its title and body are what the page face shows later.
        ASSERT_TRUE(Recv(316, {Num(5), Num(1), Text(u"Second"), Text(u"Lost"), Text(u"Body"), Text(u"Line2")}));
        ASSERT_TRUE(Recv(316, {Num(6), Num(0), Text(u"Sun"), Text(u"Lost"), Text(u""), Text(u"")}));
        ASSERT_TRUE(Recv(316, {Num(7), Num(0), Text(u"Picture"), Text(u""), Text(u"Story"), Text(u"")}));
        Run(16);
        // Drops whatever setting up has sent, so that a test sees only its own requests.
        ForgetSent();
    }
    // Sizes the viewer to what its content measures. That has to follow Open, because the content
    // does not exist before it. When the open closed the book instead, there is no frame and the
    // step is skipped.
    void OpenLaidOut(u32 item) {
        Open(item);
        Do([&] {
            if (Book()) FrameSetRect(Book(), {100, 100}, FrameMeasure(Content(), {1000, 1000}));
        });
        Run(32);
    }
    // A frame of 0 gives 0 back, so lookups can be nested without checking each level. It is also
    // called from inside another Do, as Lines does through Face.
    u32 Child(u32 frame, u32 id) {
        u32 c = 0;
        Do([&] { c = frame ? FrameGetChild(frame, id) : 0; });
        return c;
    }
    // An absent frame counts as not visible. Expecting false therefore also holds for a child that
    // was never made.
    bool Visible(u32 frame) {
        bool v = false;
        Do([&] { v = frame && FrameIsVisible(frame); });
        return v;
    }
    // The face inside a holder of the cipher book.
    u32 Face(u32 holderId) { return Child(Child(Content(), holderId), 0); }
    // A copy, so it does not follow later changes; call it again after each step. Without a cipher
    // book open it is all zeros, where an open book with nothing selected has -1 in selected.
    BkCipherBook Cipher() {
        BkCipherBook b{};
        Do([&] {
            if (const BkCipherBook* s = BkCipherBookGetState()) b = *s;
        });
        return b;
    }
    // Asks the list for pages 1 to 3 by number, so the result is in ascending order and covers
    // exactly the three pages of row 5.
    std::vector<u32> Lines() {
        std::vector<u32> pages;
        Do([&] {
            const u32 list = CtlViewGetContent(FrameGetChild(Face(BK_CIPHER_CONTENTS), BK_CTOC_LIST));
            for (u32 page = 1; page < 4; ++page)
                if (CtlFrameListGetItem(list, page)) pages.push_back(page);
        });
        return pages;
    }
    // Call this after the book is open, as the model is a child of the content. Plays made while
    // opening are not recorded, so a count of 1 later means the one play the test caused.
    void RecordCover() {
        Do([&] { FramePushHandler(FrameGetChild(Content(), BK_CIPHER_MODEL), CoverRecorder, 0); });
    }
    // The answer the content gives a drag of an item over it.
    u32 Over(u32 item) {
        // Starts at 0, so content that writes no answer reads as a refusal. The message carries
        // the address of this local, which is why the answer is read in the same call.
        u32 answer = 0;
        const FrDragMsg d{1, 1, kInvDragItem, item, uintptr_t(&answer), 0, 0};
        Do([&] { FrMsgSend(FrFrameFromId(Content()), FrMsgDragOver, uintptr_t(&d), 0); });
        return answer;
    }
    // Sends the drop alone, with the answer preset to 3 as if the drag had been accepted. An item
    // that Over reports as refused still reaches the content this way, which shows that the drop
    // makes its own check.
    void DropOn(u32 item) {
        u32 answer = 3;
        const FrDragMsg d{1, 1, kInvDragItem, item, uintptr_t(&answer), 0, 0};
        Do([&] { FrMsgSend(FrFrameFromId(Content()), FrMsgDrop, uintptr_t(&d), 0); });
        Run(16);
    }
    void Raise(u32 child, u32 code, uintptr_t value = 0) {
        Do([&] { FrameNotifyParent(child, code, value, 0); });
        Run(16);
    }
    // The grid's child 0 is the list, and its items are keyed by page number from 1, not by entry.
    u32 AlbumSlot(u32 page) {
        u32 slot = 0;
        Do([&] { slot = CtlFrameListGetItem(FrameGetChild(FrameGetChild(Content(), BK_ALBUM_GRID), 0), page); });
        return slot;
    }

    // Members rather than locals, so that a test can change an entry and set the row again.
    std::vector<ConstItemBookEntry> cipher, album, pictures;
};

TEST_F(BkKindsTest, ACipherBookHoldingAPageOpensOnItAndOneWithoutOnItsContents) {
    OpenLaidOut(kCipherFull);
    EXPECT_EQ(Cipher().shownPage, 2u);
    EXPECT_TRUE(Visible(Child(Content(), BK_CIPHER_PAGE)));
    EXPECT_FALSE(Visible(Child(Content(), BK_CIPHER_CONTENTS)));
    EXPECT_TRUE(Visible(Child(Face(BK_CIPHER_PAGE), BK_CPAGE_BODY)));
    EXPECT_TRUE(Visible(Child(Face(BK_CIPHER_PAGE), BK_CPAGE_TITLE)));

    // The same frame shows the next cipher book, which holds nothing, from
    // its contents, with no line until a page item is dropped.
    Open(kCipher);
    // Page 0 stands for the contents. The book before was on page 2, so this also shows that the
    // page does not carry over to the next book.
    EXPECT_EQ(Cipher().shownPage, 0u);
    EXPECT_EQ(Cipher().selected, -1);
    EXPECT_TRUE(Visible(Child(Content(), BK_CIPHER_CONTENTS)));
    EXPECT_FALSE(Visible(Child(Content(), BK_CIPHER_PAGE)));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Visible(Child(Face(BK_CIPHER_CONTENTS), BK_CTOC_HINT)));
}

TEST_F(BkKindsTest, DragsOverTheCipherBookAndTheAlbumAreTakenOnlyForAMissingPageOfTheBook) {
    struct Case {
        const char* what;
        u32 book, item, answer;
    };
    // An item counts by the key it carries: kCipherPage2 has 521, which is entry 1 of row 5, while
    // kAlbumPage3 has 542, which row 5 lacks. The fourth case is refused although page 1 is
    // missing, because a cipher book that holds one page takes no other.
    const Case cases[] = {
        {"cipher: a page it lacks", kCipher, kCipherPage2, 3},
        {"cipher: not a page of it", kCipher, kOther, 0},
        {"cipher: a page of another book", kCipher, kAlbumPage3, 0},
        {"cipher: it holds a page already", kCipherFull, kCipherPage1, 0},
        {"album: a page it lacks", kAlbum7, kAlbumPage3, 3},
        {"album: not a page of it", kAlbum7, kCipherPage2, 0},
    };
    for (const Case& c : cases) {
        Open(c.book);
        EXPECT_EQ(Over(c.item), c.answer) << c.what;
        DropOn(c.item);
        // A drop on the album asks for the insertion at once, with entry 2 for page 3. A drop on
        // the cipher book only selects the item, so even an accepted one sends nothing.
        if (c.book == kAlbum7 && c.answer)
            ExpectSent(108, {kAlbum7, c.item, 2});
        else
            EXPECT_FALSE(WasSent(108)) << c.what;
        // Each round closes its book, because the next case may open the same item, and opening
        // the open book would close it.
        FromContent(BK_NOTIFY_CLOSE, 0);
    }
    // The album's page 1 is present: its item is refused.
    ValueItem(700, kAlbumKey);
    // Item 700 carries key 540, page 1 of the album, whose bit is set in the mask 0b0000001.
    Put(700, 1, 7);
    Open(kAlbum7);
    EXPECT_EQ(Over(700), 0u) << "a page already present";
    // The cipher book refuses the item it has selected already.
    Open(kCipher);
    DropOn(kCipherPage2);
    EXPECT_EQ(Over(kCipherPage2), 0u);
}

TEST_F(BkKindsTest, APageItemDroppedOnTheCipherBookListsItsPageAndInsertingItClosesTheCoverUntilThePageArrives) {
    OpenLaidOut(kCipher);
    RecordCover();
    DropOn(kCipherPage2);
    EXPECT_EQ(Cipher().selected, s32(kCipherPage2));
    EXPECT_EQ(Lines(), std::vector<u32>{2}) << "exactly the item's page";
    EXPECT_TRUE(Visible(Child(Face(BK_CIPHER_CONTENTS), BK_CTOC_HINT)));
    EXPECT_TRUE(CoverPlays().empty()) << "selecting does not close the cover";

    // The line is found by page number, 2, while the request it raises names the page by entry, 1.
    u32 line = 0;
    Do([&] { line = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(Face(BK_CIPHER_CONTENTS), BK_CTOC_LIST)), 2); });
    Raise(Child(line, BK_ENTRY_TITLE), 6);
    ExpectSent(108, {kCipher, kCipherPage2, 1});
    ASSERT_EQ(CoverPlays().size(), 1u);
    EXPECT_EQ(CoverPlays()[0], std::make_pair(4u, 0x30502BC2u));
    EXPECT_EQ(Cipher().target, 0.0f);
    EXPECT_EQ(Cipher().open, 0u);
    bool enabled = true;
    Do([&] { enabled = FrameIsEnabled(Child(Content(), BK_CIPHER_CONTENTS)); });
    EXPECT_FALSE(enabled) << "the contents wait for the cover";

    // Closed, but the book does not hold the page yet: it stays closed.
    Run(2500);
    // The cover is shut by now, yet the contents stay, because the change of face waits for the
    // book's mask and not for the cover alone.
    EXPECT_LT(Cipher().position, 0.1f);
    EXPECT_EQ(Cipher().open, 0u);
    EXPECT_TRUE(Visible(Child(Content(), BK_CIPHER_CONTENTS)));

    // Bit 1 is page 2 arriving. The face changes and the target turns to 1 within the short run;
    // the position needs the long run after it to get there.
    SetMask(kCipher, 5, 0b010);
    Run(32);
    EXPECT_EQ(Cipher().open, 1u);
    EXPECT_EQ(Cipher().target, 1.0f);
    EXPECT_TRUE(Visible(Child(Content(), BK_CIPHER_PAGE)));
    EXPECT_FALSE(Visible(Child(Content(), BK_CIPHER_CONTENTS)));
    Run(2500);
    EXPECT_GT(Cipher().position, 0.9f) << "opening again";
}

TEST_F(BkKindsTest, TakingTheCipherPageOutShowsTheContentsOnceTheCoverReopens) {
    OpenLaidOut(kCipherFull);
    Raise(Child(Face(BK_CIPHER_PAGE), BK_CPAGE_TAKE_OUT), CTL_BTN_NOTIFY_ACTIVATED);
    ExpectSent(109, {kCipherFull, 1});
    EXPECT_EQ(Cipher().open, 0u);
    // The state goes back to page 0 as soon as the request is sent, while the page's frame stays
    // visible until the mask loses its bit. The two have to be checked apart.
    EXPECT_EQ(Cipher().shownPage, 0u);
    Run(2500);
    EXPECT_TRUE(Visible(Child(Content(), BK_CIPHER_PAGE))) << "the page stays until the book lets it go";
    SetMask(kCipherFull, 5, 0);
    Run(32);
    EXPECT_TRUE(Visible(Child(Content(), BK_CIPHER_CONTENTS)));
    EXPECT_FALSE(Visible(Child(Content(), BK_CIPHER_PAGE)));
}

TEST_F(BkKindsTest, TheSelectedItemLeavingTheInventoryIsForgotten) {
    OpenLaidOut(kCipher);
    DropOn(kCipherPage2);
    ASSERT_EQ(Lines(), std::vector<u32>{2});
    Destroy(kCipherPage2);
    Run(16);
    EXPECT_EQ(Cipher().selected, -1);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(BkKindsTest, AnItemOfTwoCipherPagesListsBothAndItsSlotShowsTheLast) {
    // Pages 2 and 3 carry one key.
    cipher[2].number = kCipherKey + 1;
    SetRow(5, 1, 0, cipher);
    // Both pictures get a sheet, so that 9202 absent from the draw list means the slot did not
    // choose it, not that it had no art.
    WriteIconSheet(9202, 64, 64);
    WriteIconSheet(9203, 64, 64);
    OpenLaidOut(kCipher);
    DropOn(kCipherPage2);
    EXPECT_EQ(Lines(), (std::vector<u32>{2, 3}));
    Run(32);
    std::vector<u32> files;
    for (const GameUiDrawItem& d : DrawList(Child(Face(BK_CIPHER_CONTENTS), BK_CTOC_SLOT))) files.push_back(d.file);
    EXPECT_NE(std::find(files.begin(), files.end(), 9203u), files.end()) << "page 3's picture";
    EXPECT_EQ(std::find(files.begin(), files.end(), 9202u), files.end());
}

TEST_F(BkKindsTest, TheSelectedItemDraggedAwayFromTheCipherSlotIsLetGo) {
    OpenLaidOut(kCipher);
    DropOn(kCipherPage2);
    u32 target = 0;
    Do([&] {
        target = FrameCreate(View(), 0, 520, TargetProc, 0, u"Target");
        FrameSetRect(target, {730, 400}, {64, 64});
        FrameSetMouseFlags(target, 8, 0);
    });
    Run(32);
    const u32 slot = Child(Face(BK_CIPHER_CONTENTS), BK_CTOC_SLOT);
    ASSERT_NE(slot, 0u);
    FrPointF p{};
    // Maps the middle of the 64 by 64 slot out of the slot's own coordinates, since the mouse
    // helpers take screen positions.
    Do([&] { FrameMapPoint(&p, slot, {32, 32}, 0); });
    Move(p.x, p.y);
    Run(16);
    Press(0, p.x, p.y, 1);
    Run(16);
    // A short move with the button held starts the drag before the jump to the target. The
    // target's middle is 730 + 32 by 400 + 32, hence 762 and 432.
    Move(p.x + 10, p.y, 1);
    Run(16);
    Move(762, 432, 1);
    Run(16);
    Release(0, 762, 432);
    Run(16);
    EXPECT_EQ(LastDrop().kind, u32(kInvDragItem));
    EXPECT_EQ(Cipher().selected, -1);
    EXPECT_TRUE(Lines().empty());
}

TEST(BkCipherCoverCompute, OpensTheFaceFirstAndTheSpineAboveThreeQuarters) {
    struct Case {
        float position;
        bool spine;
        float spineWidth, spineOffset, faceX, faceWidth, faceOffset, closeX;
    };
    // The three rows fit together. The spine's offset is 128 times the position less 1, so -32 at
    // 0.75. The face starts at 127.5 plus the spine's width, and its own width is 512 times the
    // position but at most 384. At 0.5 that is 256, which shifts the face by 256 - 384 = -128. The
    // close button sits 139 short of the face's right edge: 127.5 + 256 - 139 = 244.5.
    for (const Case& c : {Case{1.0f, true, 128, 0, 255.5f, 384, 0, 500.5f},
                          Case{0.75f, false, 0, -32, 127.5f, 384, 0, 372.5f},
                          Case{0.5f, false, 0, -64, 127.5f, 256, -128, 244.5f}}) {
        const BkCipherCoverLayout l = BkCipherCoverCompute(c.position);
        EXPECT_EQ(l.spineShown, c.spine) << c.position;
        EXPECT_FLOAT_EQ(l.spineSize.w, c.spineWidth) << c.position;
        EXPECT_FLOAT_EQ(l.spineSize.h, 450) << c.position;
        EXPECT_FLOAT_EQ(l.spineOffset.x, c.spineOffset) << c.position;
        EXPECT_FLOAT_EQ(l.faceAt.x, c.faceX) << c.position;
        EXPECT_FLOAT_EQ(l.faceAt.y, 20) << c.position;
        EXPECT_FLOAT_EQ(l.faceSize.w, c.faceWidth) << c.position;
        EXPECT_FLOAT_EQ(l.faceSize.h, 450) << c.position;
        EXPECT_FLOAT_EQ(l.faceOffset.x, c.faceOffset) << c.position;
        EXPECT_FLOAT_EQ(l.closeAt.x, c.closeX) << c.position;
        EXPECT_FLOAT_EQ(l.closeAt.y, 400) << c.position;
    }
}

TEST(BkAlbumGrid, LaysSevenSlotsInRowsOfThreeFromTheBottomAndMeasuresThreeByThree) {
    const FrSizeF slot{64, 64};
    // The count includes the contents, so 8 means seven pages: three rows of 64, 192 high. The 7
    // further down means six pages and two rows.
    const FrSizeF size = BkAlbumGridSize(8, slot);
    EXPECT_EQ(size.w, 192);
    EXPECT_EQ(size.h, 192);
    // Index i is in column i % 3 and row i / 3, and y is the grid's height less 64 for each row up
    // to and including its own. Index 4 is column 1, row 1: x 64, y 192 - 128 = 64.
    const FrPointF want[7] = {{0, 128}, {64, 128}, {128, 128}, {0, 64}, {64, 64}, {128, 64}, {0, 0}};
    for (u32 i = 0; i < 7; ++i) {
        const FrPointF at = BkAlbumSlotPosition(i, slot, size.h);
        EXPECT_EQ(at.x, want[i].x) << i;
        EXPECT_EQ(at.y, want[i].y) << i;
    }
    EXPECT_EQ(BkAlbumGridSize(7, slot).h, 128) << "six pages fill two rows";
}

TEST_F(BkKindsTest, TheAlbumsSlotsGreyMissingPagesAndTellWhatTheyHold) {
    OpenLaidOut(kAlbum7);
    struct Case {
        const char* what;
        u32 page;
        float alpha;
        FrProc tip;
    };
    const Case cases[] = {
        {"present: its title", 1, 1.0f, UiTipProc},
        {"missing, item held: the item's name", 3, 0.5f, UiTipProc},
        {"missing, no item", 2, 0.5f, nullptr},
    };
    for (const Case& c : cases) {
        const u32 slot = AlbumSlot(c.page);
        ASSERT_NE(slot, 0u) << c.what;
        Do([&] {
            EXPECT_EQ(FrameGetAlpha(FrameGetChild(slot, BK_ALBUM_SLOT_PICTURE)), c.alpha) << c.what;
            // A slot with nothing to tell has no tooltip at all, so the pointer is tested before
            // its procedure is compared.
            const FrTooltip* t = FrApiFrame(slot)->tooltip.tooltip;
            EXPECT_EQ(t ? t->proc : nullptr, c.tip) << c.what;
        });
    }
    FrSizeF grid{};
    Do([&] { grid = FrameMeasure(FrameGetChild(Content(), BK_ALBUM_GRID), {1000, 1000}); });
    EXPECT_EQ(grid.w, 192);
    EXPECT_EQ(grid.h, 192);
}

TEST_F(BkKindsTest, ARemovablePageDragsOutOfItsAlbumSlotAsABookEntry) {
    OpenLaidOut(kAlbum7);
    u32 target = 0;
    Do([&] {
        target = FrameCreate(View(), 0, 520, TargetProc, 0, u"Target");
        FrameSetRect(target, {600, 500}, {64, 64});
        FrameSetMouseFlags(target, 8, 0);
    });
    Run(32);
    struct Case {
        u32 page;
        bool drags;
    };
    // Page 1 is present and removable, page 3 present but fixed, page 2 missing.
    for (const Case& c : {Case{1, true}, Case{3, false}, Case{2, false}}) {
        // Adds page 3 to page 1, so that only its missing removable flag can stop the drag. The
        // mask stays for the last case, where page 2 is still absent.
        if (c.page == 3) SetMask(kAlbum7, 6, 0b0000101);
        // Without this, a page that does not drag would be judged by the drop of the round before.
        LastDrop() = {};
        FrPointF p{};
        Do([&] { FrameMapPoint(&p, AlbumSlot(c.page), {32, 32}, 0); });
        const float x = p.x, y = p.y;
        Move(x, y);
        Run(16);
        Press(0, x, y, 1);
        Run(16);
        Move(x + 10, y, 1);
        Run(16);
        Move(632, 532, 1);
        Run(16);
        Release(0, 632, 532);
        Run(16);
        EXPECT_EQ(LastDrop().kind, c.drags ? u32(kInvDragBookEntry) : 0u) << c.page;
        if (c.drags) {
            EXPECT_EQ(LastDrop().entry.book, kAlbum7);
            EXPECT_EQ(LastDrop().entry.entry, c.page - 1);
        }
    }
}

TEST_F(BkKindsTest, TheAlbumsCloseRequestClosesTheWholeBook) {
    Open(kAlbum7);
    ASSERT_NE(Content(), 0u);
    // The close request goes to the content, not to the viewer's frame around it, and still has to
    // take the whole viewer down.
    Do([&] { FrameClose(Content()); });
    Run(16);
    EXPECT_EQ(Book(), 0u);
}

TEST_F(BkKindsTest, ThePictureBookShowsItsOnePagesBodyAndItsCloseButtonClosesIt) {
    OpenLaidOut(kPictures);
    const u32 page = Child(Content(), BK_PICTURE_BOOK_PAGE);
    ASSERT_NE(page, 0u);
    EXPECT_TRUE(Visible(Child(page, BK_PICTURE_PAGE_BODY)));
    Raise(Child(Content(), BK_PICTURE_BOOK_CLOSE), CTL_BTN_NOTIFY_ACTIVATED);
    EXPECT_EQ(Book(), 0u);
}

}  // namespace
}  // namespace kvtest
