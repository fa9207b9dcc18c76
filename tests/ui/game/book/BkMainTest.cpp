// The book viewer's frame and the open book's record: opening, switching and
// closing books as the server and the player ask, the requests the content
// raises, the page helpers, and the server's books the viewer refuses.

#include "BookFixture.h"

#include "frames/FrKey.h"
#include "prefs/PrApi.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using BkMainTest = BookFixture;

// Runs the viewer's life from open to close and checks the open book's record at each step. Open
// and Notify speak for the server, SetMask and Destroy change the items underneath, and
// FromContent raises what the content would ask for. The effects are read back from the context,
// the page-turning state, the sounds played and the requests sent. The context exists only while a
// viewer is open, so a test that ends in a close asks whether it exists instead of reading it.
TEST_F(BkMainTest, TheServersOpenMakesTheBookChildOfTheWorldViewAndClosesTheNpcWindows) {
    u32 npc = 0;
    Do([&] { npc = GmViewWindowShow(View(), kGmRowNpcInteract, 1, 0); });
    ASSERT_NE(npc, 0u);
    Open(kBookA);
    const u32 book = Book();
    ASSERT_NE(book, 0u);
    Do([&] {
        EXPECT_EQ(FrameGetChild(View(), kGmChildBook), book);
        EXPECT_EQ(FrameTestStyle(book, 32), 32u);
        EXPECT_FALSE(FrameIsValid(npc));
    });
}

TEST_F(BkMainTest, OpeningTheOpenBookClosesItAndAnotherBookSwitchesInTheSameFrame) {
    Open(kBookA);
    const u32 book = Book(), content = Content();
    ASSERT_NE(book, 0u);
    ASSERT_NE(content, 0u);
    EXPECT_EQ(Context().bookItem, kBookA);
    // Three pages and the contents make four slots. The mask 0b101 has bits 0 and 2 set, so pages
    // 1 and 3 are present and page 2 is missing.
    EXPECT_EQ(Context().slotCount, 4u);
    EXPECT_EQ(Context().pageMask, 0b101u);
    EXPECT_EQ(Context().flags, 2u);

    // Leaves the contents first. Otherwise a current page of 0 after the switch would not show
    // that the second book starts afresh.
    Do([] { BkBookTurnTo(const_cast<BkBook*>(BkBookGetState()), 2, 1); });
    Open(kBookB);
    EXPECT_EQ(Book(), book) << "the frame stays";
    EXPECT_EQ(Content(), content) << "a book of the same kind keeps the content";
    EXPECT_EQ(Context().bookItem, kBookB);
    EXPECT_EQ(Context().slotCount, 3u);
    EXPECT_EQ(State().current, 0) << "the second book starts at its contents";
    EXPECT_EQ(State().pageCount, 3u);

    Open(kBookB);
    EXPECT_EQ(Book(), 0u) << "opening the open book closes it";
    Do([] { EXPECT_FALSE(BkContextExists()); });
}

TEST_F(BkMainTest, AnotherKindReplacesTheContentAndItsArtAndClosingFreesBoth) {
    Open(kBookA);
    const u32 content = Content();
    // Succeeds only while the page-turning book's art is loaded. BkArtGet hands out a handle that
    // the caller has to close, hence the HandleClose around each call.
    Do([] { HandleClose(BkArtGet(BK_ART_LEFT_PAGE)); });
    Open(kAlbum);
    EXPECT_NE(Content(), content);
    EXPECT_FALSE(FrameIsValid(content));
    EXPECT_EQ(Context().kind, 2u);
    bool refused = false;
    Do([&] {
        // The assertion is caught inside the function given to Do, so it becomes a plain flag that
        // can be checked outside.
        try {
            HandleClose(BkArtGet(BK_ART_LEFT_PAGE));
        } catch (const GameUiAssert&) {
            refused = true;
        }
    });
    EXPECT_TRUE(refused) << "the album loads no art";

    Open(kBookA);
    ASSERT_NE(Book(), 0u);
    FromContent(BK_NOTIFY_CLOSE, 0);
    EXPECT_EQ(Book(), 0u);
    // The flag is still true from the album's check and has to be cleared, or the last expectation
    // would hold without the art being gone.
    refused = false;
    Do([&] {
        EXPECT_FALSE(BkContextExists());
        try {
            HandleClose(BkArtGet(BK_ART_LEFT_PAGE));
        } catch (const GameUiAssert&) {
            refused = true;
        }
    });
    EXPECT_TRUE(refused) << "the art set went with the viewer";
}

TEST_F(BkMainTest, AnUpdateOfTheBookRereadsItsPagesWithoutLeavingThePage) {
    Open(kBookA);
    Do([] { BkBookTurnTo(const_cast<BkBook*>(BkBookGetState()), 2, 1); });
    // Book B is carried but not open, so its new mask must not reach the context, which describes
    // book A.
    SetMask(kBookB, 1, 0b11);
    EXPECT_EQ(Context().pageMask, 0b101u) << "another item's update";
    SetMask(kBookA, 0, 0b111);
    EXPECT_EQ(Context().pageMask, 0b111u);
    EXPECT_EQ(State().current, 2) << "the page stays";
    EXPECT_EQ(Book() != 0, true);
}

TEST_F(BkMainTest, TheBookLeavingTheInventoryClosesTheViewerAndOtherItemsDoNot) {
    Open(kBookA);
    Destroy(kOther);
    Run(16);
    EXPECT_NE(Book(), 0u);
    Destroy(kBookA);
    Run(16);
    EXPECT_EQ(Book(), 0u);
}

TEST_F(BkMainTest, TheServerClosesTheViewerAndASoundIdOfZeroPlaysNothing) {
    Open(kBookA, 0);
    // The close's payload is a single word, the sound's id, passed by address.
    const u32 none[1] = {0};
    Notify(UI_MSG_BOOK_CLOSE, uintptr_t(none));
    Run(16);
    EXPECT_EQ(Book(), 0u);
    EXPECT_TRUE(BookSounds().empty());

    Open(kBookA, 91632);
    const u32 close[1] = {91633};
    Notify(UI_MSG_BOOK_CLOSE, uintptr_t(close));
    Run(16);
    EXPECT_EQ(Book(), 0u);
    EXPECT_EQ(BookSounds(), (std::vector<std::u16string>{SoundName(91632), SoundName(91633)}));

    // Cleared so that the third close is judged alone; it arrives with no viewer open and must not
    // play its sound.
    BookSounds().clear();
    Notify(UI_MSG_BOOK_CLOSE, uintptr_t(close));
    Run(16);
    EXPECT_TRUE(BookSounds().empty()) << "no viewer, nothing to close";
}

TEST_F(BkMainTest, TheCloseKeyFollowsTheNoCloseKeyPreferenceAsItChanges) {
    // The same key message is sent twice to the same open viewer, and only the preference changes
    // in between. A viewer that read it once when opening would fail the second half.
    Do([] { PrSetFlag(UI_PREF_NO_CLOSE_KEY, 1); });
    Open(kBookA);
    const FrKeyMsg close{9, 0, 0};
    Send(Book(), FrMsgKeyDown, uintptr_t(&close));
    Run(16);
    EXPECT_NE(Book(), 0u) << "the preference keeps it open";
    Do([] { PrSetFlag(UI_PREF_NO_CLOSE_KEY, 0); });
    Send(Book(), FrMsgKeyDown, uintptr_t(&close));
    Run(16);
    EXPECT_EQ(Book(), 0u) << "switched at run time";
}

TEST_F(BkMainTest, TheContentsRequestsBecomeItemRequestsOnlyWhileTheyStillApply) {
    Open(kBookA);
    FromContent(BK_NOTIFY_BOOK_ACTION, 0);
    ExpectSent(107, {kBookA});
    FromContent(BK_NOTIFY_TAKE_OUT, 1);
    // The content names page 1 and the request carries entry 0. The insertion below turns page 2
    // into entry 1 in the same way and adds the carried item that holds its key.
    ExpectSent(109, {kBookA, 0, 0, 0xFF});  // no slot: the record's byte of all ones
    FromContent(BK_NOTIFY_INSERT, 2);
    ExpectSent(108, {kBookA, kPage2, 1});

    // Page 2 is not in the book and page 3 has no carried item.
    FromContent(BK_NOTIFY_TAKE_OUT, 2);
    FromContent(BK_NOTIFY_INSERT, 3);
    Destroy(kPage2);
    Run(16);
    // The same request was sent a few lines up while the item was carried. The item is looked up
    // when the request is raised, so once it is destroyed nothing goes out.
    FromContent(BK_NOTIFY_INSERT, 2);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(BkMainTest, PageHelpersReadTheRowTheMaskTheCarriedItemsAndTheTexts) {
    Open(kBookA);
    Do([&] {
        // Counts pages without the contents, so it is one less than the context's slot count of 4.
        // Page 0 has no entry and no item, yet it always reads as present.
        EXPECT_EQ(BkUtilGetPageCount(), 3u);
        EXPECT_EQ(BkUtilGetPageEntry(0), nullptr);
        EXPECT_EQ(BkUtilGetPageEntry(3)->number, kKey3);
        EXPECT_EQ(BkUtilIsPagePresent(0), 1u);
        EXPECT_EQ(BkUtilIsPagePresent(1), 1u);
        EXPECT_EQ(BkUtilIsPagePresent(2), 0u);
        EXPECT_EQ(BkUtilFindPageItem(0), 0u);
        EXPECT_EQ(BkUtilFindPageItem(2), kPage2);
        EXPECT_EQ(BkUtilFindPageItem(1), 0u);
        EXPECT_EQ(BkUtilFindPageOfItem(kPage2), 2);
        EXPECT_EQ(BkUtilFindPageOfItem(kOther), -1);
        EXPECT_EQ(BkUtilFindPageOfItem(kBookA), -1);
        const BkPageInfo info = BkUtilGetPageInfo(2);
        EXPECT_EQ(info.item, kPage2);
        EXPECT_EQ(info.present, 0u);
        EXPECT_EQ(std::u16string(info.texts.body), u"Body2");
        EXPECT_EQ(info.texts.cipher, nullptr) << "an empty text reads as none";
        EXPECT_EQ(BkUtilGetPageTexts(3).title, nullptr) << "a page the server never filled";
    });

    struct Case {
        u32 page, mask;
        u32 text;
        const char16_t* plain;
    };
    // Page 2 is bit 1: clear in 0b101, so the title for a missing page, Lost2, is used, and set in
    // 0b111, so Second is. The contents have a text id instead of a plain string, and page 3,
    // without texts, has neither.
    for (const Case& c : {Case{0, 0b101, kBkContentsTitle, nullptr}, Case{2, 0b101, 0, u"Lost2"},
                          Case{2, 0b111, 0, u"Second"}, Case{1, 0b101, 0, u"First"}, Case{3, 0b101, 0, nullptr}}) {
        SetMask(kBookA, 0, c.mask);
        Do([&] {
            const BkTitle t = BkPageInfoGetTitle(BkUtilGetPageInfo(c.page));
            EXPECT_EQ(t.text, c.text) << "page " << c.page;
            EXPECT_EQ(t.plain ? std::u16string(t.plain) : u"(none)", c.plain ? c.plain : u"(none)") << "page " << c.page;
        });
    }
}

TEST_F(BkMainTest, ABookWithoutPagesHasOnlyItsContentsAndPagesWithoutItemsMatchNoItem) {
    // This item carries the very value that marks a page without an item. A plain comparison of
    // keys would match it to such pages in the long book.
    ValueItem(620, kBkNoKey);
    Put(620, 0, 7);
    Open(kEmpty);
    EXPECT_EQ(Context().slotCount, 1u);
    Do([] { EXPECT_EQ(BkUtilIsPagePresent(0), 1u); });
    Open(kLong);
    Do([] {
        EXPECT_EQ(BkUtilFindPageItem(1), 0u) << "an item carrying the no-item key is no page";
        EXPECT_EQ(BkUtilGetPageInfo(5).item, 0u);
    });
}

TEST_F(BkMainTest, BooksTheViewerCannotShowAreDroppedAndWhatItShowedStays) {
    BookItem(630, 40, 0);   // a row past the table
    BookItem(631, 5, 0);    // an empty row of the table
    BookItem(632, 0, 0b1000);  // a page the book does not have
    Item(633, 3);           // no book at all
    for (u32 item : {630u, 631u, 632u, 633u}) Put(item, 1, item - 630);
    Run(16);
    struct Case {
        const char* what;
        u32 item;
    };
    const Case cases[] = {{"unknown item", 999}, {"row past the table", 630}, {"empty row", 631},
                          {"page past the book", 632}, {"not a book", 633}};
    for (const Case& c : cases) {
        Open(c.item);
        EXPECT_EQ(Book(), 0u) << c.what << ": no empty viewer";
    }
    // The second pass has a book on show. A refused open must neither switch it nor count as the
    // repeated open that closes it.
    Open(kBookA);
    const u32 book = Book();
    for (const Case& c : cases) {
        Open(c.item);
        EXPECT_EQ(Book(), book) << c.what;
        EXPECT_EQ(Context().bookItem, kBookA) << c.what;
    }
    // Bit 3 would be page 4 of a three-page book. The whole update is dropped, so page 2, whose
    // bit is also set in it, does not become present either.
    SetMask(kBookA, 0, 0b1111);
    EXPECT_EQ(Context().pageMask, 0b101u) << "an update with a page past the book";
    EXPECT_EQ(Book(), book);
}

}  // namespace
}  // namespace kvtest
