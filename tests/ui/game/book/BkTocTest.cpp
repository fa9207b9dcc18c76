// The page-turning book's faces: what the left and right face of a page show
// for present and missing pages, the contents faces and their lines, and the
// clicks that reach the server or turn the book.

#include "BookFixture.h"

#include "../controls/IconKit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextBtn.h"
#include "engine/controls/CtlView.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkToc.h"

namespace kvtest {
namespace {

// Builds the page-turning book with art behind its faces and checks each face by its visible
// children and by the files in its draw list. SetUp writes the row and the sheets before it opens
// the book, then gives the viewer a size so that its parts are laid out. A test turns with Go,
// finds the face again with Face, and either looks at it or raises a control's notification and
// reads the request that follows. A face belongs to whichever leaf holds it at the moment, so its
// frame should be looked up again after each turn.
class BkTocTest : public BookFixture {
protected:
    BkTocTest() { layOut = true; }
    void SetUp() override {
        BookFixture::SetUp();
        // Page 1 a removable icon, page 2 removable without a picture, page 3
        // a large picture; the book has a picture and a title.
        entriesA = {{kKey1, 0, 6, 9001}, {kKey2, 1, 4, 0}, {kKey3, 2, 0, 9003}};
        // The row points into entriesA, at its first entry and one past its third, so the entries
        // have to be in place first and must not move while the row is in use.
        ConstItemBookRow r{0, 0, 2, 76972, 9100, entriesA.data(), entriesA.data() + 3};
        Do([&] { ConstItemSetBookRowForTest(0, &r); });
        // Whether a face has its background, corner or picture is judged by file numbers in the
        // draw list, so each of these files needs a sheet before the book opens.
        for (u32 file : {BkArtGetRow(BK_ART_LEFT_PAGE).file, BkArtGetRow(BK_ART_LEFT_PAGE_PLAIN).file,
                         BkArtGetRow(BK_ART_RIGHT_PAGE).file})
            WriteIconSheet(file, 256, 512);
        WriteIconSheet(BkArtGetRow(BK_ART_CORNER).file, 64, 64);
        WriteIconSheet(BkArtGetRow(BK_ART_MISSING_PAGE).file, 128, 128);
        WriteIconSheet(9001, 64, 64);
        WriteIconSheet(9003, 256, 512);
        WriteIconSheet(9100, 256, 512);
        Open(kBookA);
        // The harness has no form: the viewer takes the spread's size.
        Do([&] { FrameSetRect(Book(), {200, 100}, {512, 450}); });
        Run(32);
    }
    // Turns by calling the book directly, with no click. The page is expected after a short run,
    // whereas the turn started by a contents line is given 1500.
    void Go(s32 page) {
        Do([&] { BkBookTurnTo(const_cast<BkBook*>(BkBookGetState()), page, 1); });
        Run(32);
    }
    // The face in a leaf's holder of that child id (the leaf holding it).
    u32 Face(u32 holderId) {
        u32 face = 0;
        Do([&] {
            // Either of the two leaves may hold the wanted face, so both are tried and the first
            // found wins. The result is 0 when neither has it, which the tests assert against
            // before they go on.
            for (u32 i = 0; i < 2 && !face; ++i)
                if (const u32 holder = FrameGetChild(FrameGetChild(Content(), i), holderId)) face = FrameGetChild(holder, 0);
        });
        return face;
    }
    u32 Child(u32 frame, u32 id) {
        u32 c = 0;
        Do([&] { c = frame ? FrameGetChild(frame, id) : 0; });
        return c;
    }
    // A child that does not exist reads as not visible, so expecting false does not prove that the
    // child was made.
    bool Visible(u32 frame, u32 id) {
        bool v = false;
        Do([&] { v = Child(frame, id) && FrameIsVisible(Child(frame, id)); });
        return v;
    }
    std::vector<u32> Files(u32 frame) {
        std::vector<u32> out;
        for (const GameUiDrawItem& d : DrawList(frame))
            if (d.file) out.push_back(d.file);
        return out;
    }
    static bool Has(const std::vector<u32>& files, u32 file) {
        return std::find(files.begin(), files.end(), file) != files.end();
    }
    // A control child raises its notification.
    void Raise(u32 child, u32 code, uintptr_t value = 0) {
        Do([&] { FrameNotifyParent(child, code, value, 0); });
        Run(16);
    }
    // The lines are not children of the contents face: its list child is a view, and the frame
    // list that holds them is that view's content.
    u32 Lines(u32 toc) {
        u32 list = 0;
        Do([&] { list = CtlViewGetContent(Child(toc, BK_TOC_LIST)); });
        return list;
    }
};

TEST_F(BkTocTest, TheLeftFaceShowsThePagesPictureByItsEntryAndItsButtons) {
    struct Case {
        s32 page;
        u32 mask;
        bool picture;
        FrSizeF size;
        u32 background;
        bool takeOut;
    };
    const u32 plain = BkArtGetRow(BK_ART_LEFT_PAGE_PLAIN).file, framed = BkArtGetRow(BK_ART_LEFT_PAGE).file;
    // Page 1's icon keeps its 64 by 64, while the 256 by 512 sheet of page 3 is fitted to 240 by
    // 330. Page 2 comes twice: it has no picture either way and so keeps the plain background, but
    // its take-out button appears only once bit 1 is set.
    for (const Case& c : {Case{1, 0b101, true, {64, 64}, framed, true}, Case{3, 0b101, true, {240, 330}, framed, false},
                          Case{2, 0b101, false, {}, plain, false}, Case{2, 0b111, false, {}, plain, true}}) {
        SetMask(kBookA, 0, c.mask);
        Go(c.page);
        const u32 face = Face(BK_LEAF_FACE_LEFT);
        ASSERT_NE(face, 0u) << c.page;
        EXPECT_EQ(Visible(face, BK_LEFT_PICTURE), c.picture) << c.page;
        if (c.picture) {
            FrSizeF m{};
            Do([&] { m = FrameMeasure(Child(face, BK_LEFT_PICTURE), {1000, 1000}); });
            EXPECT_EQ(m.w, c.size.w) << c.page;
            EXPECT_EQ(m.h, c.size.h) << c.page;
        }
        Run(16);
        const std::vector<u32> files = Files(face);
        EXPECT_TRUE(Has(files, c.background)) << c.page;
        // The face draws one background or the other. Finding the right one is not enough if the
        // other is drawn as well.
        EXPECT_FALSE(Has(files, c.background == plain ? framed : plain)) << c.page;
        EXPECT_TRUE(Has(files, BkArtGetRow(BK_ART_CORNER).file)) << "the left face always has its corner, page " << c.page;
        EXPECT_EQ(Visible(face, BK_LEFT_TAKE_OUT), c.takeOut) << c.page;
        EXPECT_TRUE(Visible(face, BK_LEFT_BOOK_ACTION)) << "the book's flag";
    }
}

TEST_F(BkTocTest, TheRightFaceShowsTheTextOrTheMissingPageAndTheLastPageHasNoCorner) {
    struct Case {
        const char* what;
        s32 page;
        bool held, body, missing, insert, corner;
    };
    // Page 3 is present but has no texts, so its body and title stay hidden, and as the last page
    // it has no corner to turn. The case without the item comes last because the item, once
    // destroyed, is not put back.
    const Case cases[] = {
        {"present page", 1, true, true, false, false, true},
        {"last page", 3, true, false, false, false, false},
        {"missing, item held", 2, true, false, true, true, true},
        {"missing, no item", 2, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        if (!c.held) Destroy(kPage2);
        Go(c.page);
        const u32 face = Face(BK_LEAF_FACE_RIGHT);
        ASSERT_NE(face, 0u) << c.what;
        EXPECT_EQ(Visible(face, BK_RIGHT_BODY), c.body) << c.what;
        EXPECT_EQ(Visible(face, BK_RIGHT_TITLE), c.body) << c.what;
        EXPECT_EQ(Visible(face, BK_RIGHT_MISSING_PICTURE), c.missing) << c.what;
        EXPECT_EQ(Visible(face, BK_RIGHT_MISSING_TEXT), c.missing) << c.what;
        EXPECT_EQ(Visible(face, BK_RIGHT_INSERT), c.insert) << c.what;
        EXPECT_EQ(Visible(face, BK_RIGHT_INSERT_TEXT), c.insert) << c.what;
        Run(16);
        EXPECT_EQ(Has(Files(face), BkArtGetRow(BK_ART_CORNER).file), c.corner) << c.what;
    }
}

TEST_F(BkTocTest, TheFacesButtonsAskTheServer) {
    // Page 1 is present and removable, so its take-out button applies. The insertion needs page 2,
    // which is missing while its item is carried.
    Go(1);
    Raise(Child(Face(BK_LEAF_FACE_LEFT), BK_LEFT_TAKE_OUT), 6);
    ExpectSent(109, {kBookA, 0, 0, 0xFF});
    Raise(Child(Face(BK_LEAF_FACE_LEFT), BK_LEFT_BOOK_ACTION), 6);
    ExpectSent(107, {kBookA});
    Go(2);
    Raise(Child(Face(BK_LEAF_FACE_RIGHT), BK_RIGHT_INSERT), 6);
    ExpectSent(108, {kBookA, kPage2, 1});
}

TEST_F(BkTocTest, TheContentsSpreadListsThePagesLeftAndShowsThePictureAndTitleRight) {
    // No turn is needed, as a freshly opened book stands at its contents. They have holders of
    // their own, apart from those of the page faces.
    const u32 left = Face(BK_LEAF_TOC_LEFT), right = Face(BK_LEAF_TOC_RIGHT);
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    EXPECT_TRUE(Visible(left, BK_TOC_LIST));
    EXPECT_FALSE(Visible(left, BK_TOC_PICTURE));
    EXPECT_FALSE(Visible(left, BK_TOC_TITLE));
    const u32 list = Lines(left);
    Do([&] {
        // Lines are keyed by page number from 1. Asking for a fourth as well shows that the list
        // ends with the book's third page.
        for (u32 page = 1; page <= 3; ++page) EXPECT_NE(CtlFrameListGetItem(list, page), 0u) << page;
        EXPECT_EQ(CtlFrameListGetItem(list, 4), 0u);
    });
    EXPECT_FALSE(Visible(right, BK_TOC_LIST)) << "nothing left to list";
    EXPECT_TRUE(Visible(right, BK_TOC_PICTURE));
    EXPECT_TRUE(Visible(right, BK_TOC_TITLE));
    Run(16);
    EXPECT_TRUE(Has(Files(right), BkArtGetRow(BK_ART_CORNER).file));
    EXPECT_FALSE(Has(Files(left), BkArtGetRow(BK_ART_CORNER).file));
}

TEST_F(BkTocTest, AContentsLinesInsertButtonFollowsThePageAndItsItem) {
    struct Case {
        const char* what;
        u32 page;
        bool held, cipher;
        u32 cell;
        bool enabled, number;
    };
    // The button has a cell for each state and is enabled only in the two where the page is
    // missing and its item is held. In a cipher book the line also hides its page number. The
    // destroyed item is not restored, so the case without it stays last.
    const Case cases[] = {
        {"present", 1, true, false, BkButtonCell(BK_INSERT_PRESENT, 0), false, true},
        {"missing, item held", 2, true, false, BkButtonCell(BK_INSERT_MISSING, 0), true, true},
        {"missing, item held, cipher book", 2, true, true, BkButtonCell(BK_INSERT_CIPHER, 0), true, false},
        {"missing, no item", 2, false, false, BkButtonCell(BK_INSERT_NONE, 0), false, true},
    };
    for (const Case& c : cases) {
        if (!c.held) Destroy(kPage2);
        Run(16);
        const u32 list = Lines(Face(BK_LEAF_TOC_LEFT));
        u32 line = 0;
        Do([&] {
            line = CtlFrameListGetItem(list, c.page);
            // Makes this line act as one of a cipher book without opening one: the kind is changed
            // in the context and the line is told to set itself again, which reads it. The kind
            // goes back to 0 below, before any time passes, so the rest of the open book never
            // runs with the wrong one.
            BkContextGet()->kind = c.cipher ? 1 : 0;
            FrameSendMessage(line, BK_TOC_ENTRY_MSG_SET, c.page, 0);
        });
        const u32 button = Child(line, BK_ENTRY_INSERT);
        u32 cell = 0;
        bool enabled = false;
        Do([&] {
            cell = BkButtonGetCell(button);
            enabled = FrameIsEnabled(button);
            BkContextGet()->kind = 0;
        });
        EXPECT_EQ(cell, c.cell) << c.what;
        EXPECT_EQ(enabled, c.enabled) << c.what;
        EXPECT_EQ(Visible(line, BK_ENTRY_NUMBER), c.number) << c.what;
        EXPECT_TRUE(Visible(line, BK_ENTRY_TITLE)) << c.what;
    }
}

TEST_F(BkTocTest, ALinesTitleTurnsToItsPageAndItsInsertButtonInsertsTheHeldPage) {
    // Both lines are looked up before anything is raised, while the contents are still on show.
    u32 line3 = 0, line2 = 0;
    Do([&] {
        const u32 list = CtlViewGetContent(FrameGetChild(Face(BK_LEAF_TOC_LEFT), BK_TOC_LIST));
        line3 = CtlFrameListGetItem(list, 3);
        line2 = CtlFrameListGetItem(list, 2);
    });
    Raise(Child(line2, BK_ENTRY_INSERT), 6);
    ExpectSent(108, {kBookA, kPage2, 1});
    Raise(Child(line3, BK_ENTRY_TITLE), CTL_TEXT_BTN_NOTIFY_CLICK);
    // The click sets the target at once, and the current page follows only when the turn has run
    // its course. Both are checked, as the first alone would not show that the leaf arrives.
    EXPECT_EQ(State().targetPage, 3);
    Run(1500);
    EXPECT_EQ(State().current, 3);
    EXPECT_NE(Face(BK_LEAF_FACE_RIGHT), 0u);
}

}  // namespace
}  // namespace kvtest
