// The page-turning book: the turn state under the mouse and programmatic
// turns with their sounds, the leaf layout of a fold, and the leaves that
// hold a page's faces or the contents.

#include "BookFixture.h"

#include <cmath>

namespace kvtest {
namespace {

// Most tests drive a bare BkBook by hand, with no book frame, while the last two open a real book
// through the fixture. Turn calls go through Do(), and the sounds they cause are read back from
// BookSounds().
class BkBookTest : public BookFixture {
protected:
    // A settled book of `count` pages lying open at `page`.
    BkBook At(u32 count, s32 page) {
        BkBook b;
        // The page count comes first, since the turn that follows needs a book that has the page.
        BkBookSetPageCount(&b, count);
        Do([&] { BkBookTurnTo(&b, page, 1); });
        // Drops whatever the opening turn sounded, so a test sees only the sounds of its own
        // actions.
        BookSounds().clear();
        return b;
    }
    // Steps of 16 ms until the book is settled; -> the seconds it took.
    float Settle(BkBook* b, std::vector<s32>* pages = nullptr) {
        float t = 0;
        // Settled means that both the page and the fold have arrived; either alone can match in
        // the middle of a turn of several pages. The bound of 600 steps, 9.6 seconds, ends the
        // loop if they never do.
        for (u32 i = 0; i < 600 && (b->current != b->targetPage || b->position != b->target); ++i) {
            const s32 before = b->current;
            Do([&] { BkBookStep(b, 0.016f); });
            t += 0.016f;
            // Each page passed is appended, so a list that is used again has to be cleared by the
            // caller.
            if (pages && b->current != before) pages->push_back(b->current);
        }
        return t;
    }
    std::vector<std::u16string> Sounds(std::initializer_list<u32> turns) {
        std::vector<std::u16string> out;
        for (u32 s : turns) out.push_back(SoundName(BkBookSoundFile(s)));
        return out;
    }
};

TEST_F(BkBookTest, AReleaseTurnsOnACornerClickOrPastTheThresholdAndElseFallsBack) {
    struct Case {
        const char* what;
        FrPointF grab, release;
        u32 waitMs;
        s32 target;
        u32 sound;
    };
    // The spread is 512 wide. A grab on the right turns when released left of 332.8, which is 65
    // percent of it, and a grab on the left when released right of 179.2, which is 35 percent.
    // Hence the pairs 332 and 333, 180 and 179. A click within one corner turns without crossing
    // the line; after a second's wait it still turns, but with the fall-back sound.
    const Case cases[] = {
        {"corner click", {480, 30}, {490, 40}, 0, 2, BK_SOUND_TURN},
        {"drag past 332.8", {300, 200}, {332, 200}, 0, 2, BK_SOUND_TURN},
        {"drag short of 332.8", {300, 200}, {333, 200}, 0, 1, BK_SOUND_FALL_BACK},
        {"slow corner click", {480, 30}, {490, 40}, 1000, 2, BK_SOUND_FALL_BACK},
        {"back drag past 179.2", {100, 200}, {180, 200}, 0, 0, BK_SOUND_TURN},
        {"back drag short of 179.2", {100, 200}, {179, 200}, 0, 1, BK_SOUND_FALL_BACK},
        {"top left corner click", {10, 420}, {20, 440}, 0, 0, BK_SOUND_TURN},
        {"corner grabbed, other corner released", {480, 30}, {480, 420}, 0, 1, BK_SOUND_FALL_BACK},
    };
    for (const Case& c : cases) {
        BkBook b = At(4, 1);
        Do([&] {
            BkBookGrab(&b, c.grab);
            BkBookDrag(&b, c.release);
        });
        // No step has run yet, so the fold is still at the edge it was grabbed from, 0 on the left
        // or 512 on the right.
        EXPECT_EQ(b.position, c.grab.x < 256 ? 0 : 512) << c.what;
        // From page 1 the turning page is the one before it for a grab on the left and the one
        // after it for a grab on the right.
        EXPECT_EQ(b.turning, c.grab.x < 256 ? 0 : 2) << c.what;
        if (c.waitMs) Run(c.waitMs);
        Do([&] { BkBookRelease(&b, c.release); });
        EXPECT_EQ(b.targetPage, c.target) << c.what;
        EXPECT_EQ(BookSounds(), Sounds({c.sound})) << c.what;
        Settle(&b);
        // The release only sets the target; the current page follows through the steps.
        EXPECT_EQ(b.current, c.target) << c.what;
    }
}

TEST_F(BkBookTest, GrabsThatWouldLeaveTheBookDoNothing) {
    struct Case {
        const char* what;
        u32 count;
        s32 page;
        FrPointF at;
    };
    // Page 0 has nothing before it, page 3 is the last of 4, and x = 520 lies beyond the 512 of
    // the spread.
    for (const Case& c : {Case{"left half of the contents", 4, 0, {100, 200}},
                          Case{"right half of the last page", 4, 3, {400, 200}},
                          Case{"outside the spread", 4, 1, {520, 200}}}) {
        BkBook b = At(c.count, c.page);
        Do([&] {
            BkBookGrab(&b, c.at);
            BkBookRelease(&b, c.at);
        });
        EXPECT_EQ(b.zone, kBkNoZone) << c.what;
        EXPECT_EQ(b.targetPage, c.page) << c.what;
        EXPECT_TRUE(BookSounds().empty()) << c.what;
    }
}

TEST_F(BkBookTest, AFarTurnJumpsToThreePagesShortAndAnimatesTheRestWithTheRiffle) {
    BkBook b = At(12, 0);
    Do([&] { BkBookTurnToFar(&b, 10); });
    // 10 - 3 = 7 is taken without any step, which leaves 8, 9 and 10 to be animated.
    EXPECT_EQ(b.current, 7) << "at once";
    EXPECT_EQ(b.turning, 8);
    EXPECT_EQ(b.direction, u32(BK_TURN_FORWARD));
    EXPECT_EQ(BookSounds(), Sounds({BK_SOUND_RIFFLE}));
    std::vector<s32> pages;
    Settle(&b, &pages);
    EXPECT_EQ(pages, (std::vector<s32>{8, 9, 10}));
    EXPECT_EQ(BookSounds(), Sounds({BK_SOUND_RIFFLE})) << "the riffle covers every step";

    BookSounds().clear();
    // From 10 to 8 is only two pages, so nothing is skipped and each page has its own turn sound.
    Do([&] { BkBookTurnToFar(&b, 8); });
    pages.clear();
    Settle(&b, &pages);
    EXPECT_EQ(pages, (std::vector<s32>{9, 8}));
    EXPECT_EQ(BookSounds(), Sounds({BK_SOUND_TURN, BK_SOUND_TURN})) << "a short turn sounds every page";
}

TEST_F(BkBookTest, AnAnimatedTurnToTheCurrentPageOnlySoundsAndSetsTheSmoothing) {
    BkBook b = At(4, 2);
    Do([&] { BkBookTurnTo(&b, 2, 0); });
    EXPECT_EQ(b.current, 2);
    // -1 means that no page is turning: there is no fold to animate when the book is already
    // there.
    EXPECT_EQ(b.turning, -1);
    EXPECT_FLOAT_EQ(b.smoothing, 0.1f);
    EXPECT_EQ(BookSounds(), Sounds({BK_SOUND_TURN}));
}

TEST_F(BkBookTest, AProgrammaticTurnSettlesWellWithinASecondAndSnapsTheLastUnit) {
    BkBook b = At(4, 1);
    Do([&] { BkBookTurnTo(&b, 2, 0); });
    // A forward turn starts with the fold at the right edge and moves it to 0.
    EXPECT_EQ(b.position, 512);
    EXPECT_EQ(b.target, 0);
    float last = b.position;
    bool snapped = false;
    for (u32 i = 0; i < 60 && b.position != b.target; ++i) {
        last = b.position;
        Do([&] { BkBookStep(&b, 0.016f); });
        EXPECT_LE(b.position, last) << "the fold never overshoots back";
        // The step that lands must have started less than 2 units away. If the fold never lands,
        // snapped stays false and the test fails below.
        if (b.position == b.target) snapped = last - b.target < 2.0f;
    }
    EXPECT_EQ(b.position, 0) << "within 60 steps of 16 ms";
    EXPECT_TRUE(snapped);
    // One more step is run after the fold has landed, and only then are the page and the end of
    // the turn checked.
    Do([&] { BkBookStep(&b, 0.016f); });
    EXPECT_EQ(b.current, 2);
    EXPECT_EQ(b.turning, -1);
}

TEST(BkLeafCompute, PlacesFacesAndShadowsForTheFold) {
    struct Case {
        const char* what;
        BkLeafParams p;
        bool a, b, s1, s2;
        float aX, aW, bX, bW, bOffset, s1X, s1W, s2X, s2W, alpha;
        u32 side;
    };
    // At a fold of 256 going forward, the remaining 512 - 256 = 256 is shared by two faces of 128,
    // so the second starts at 256 + 128 = 384 and is shifted by 128 - 256 = -128. Going backward
    // at 70, the two share 70: 35 each, with a shift of 35 - 256 = -221. A flat leaf has two full
    // faces of 256 and no shadows. Values of hidden parts are 0 and not compared.
    const Case cases[] = {
        {"forward at 256", {256, 0, BK_TURN_FORWARD}, true, true, true, true,
         256.5f, 128, 384, 128, -128, 256.5f, 128, 383.5f, 128, 1, 1},
        {"backward at 70", {70, 0, BK_TURN_BACKWARD}, true, true, true, true,
         0.5f, 35, 35, 35, -221, 0.5f, 35, 34.5f, 35, 0.78125f, 0},
        {"forward near the right edge", {500, 0, BK_TURN_FORWARD}, false, false, false, false,
         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"backward near the left edge", {16, 0, BK_TURN_BACKWARD}, false, false, false, false,
         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"flat", {0, 1, BK_TURN_FORWARD}, true, true, false, false, 0.5f, 256, 256, 256, 0, 0, 0, 0, 0, 0, 0},
        {"turning without a direction", {256, 0, BK_TURN_NONE}, false, false, false, false,
         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const BkLeafLayoutResult r = BkLeafCompute(c.p);
        EXPECT_EQ(r.faceA.shown, c.a) << c.what;
        EXPECT_EQ(r.faceB.shown, c.b) << c.what;
        EXPECT_EQ(r.shadow1.shown, c.s1) << c.what;
        EXPECT_EQ(r.shadow2.shown, c.s2) << c.what;
        if (c.a) {
            EXPECT_FLOAT_EQ(r.faceA.at.x, c.aX) << c.what;
            EXPECT_FLOAT_EQ(r.faceA.size.w, c.aW) << c.what;
            EXPECT_FLOAT_EQ(r.faceA.size.h, 450) << c.what;
        }
        if (c.b) {
            EXPECT_FLOAT_EQ(r.faceB.at.x, c.bX) << c.what;
            EXPECT_FLOAT_EQ(r.faceB.size.w, c.bW) << c.what;
            EXPECT_FLOAT_EQ(r.faceB.offset.x, c.bOffset) << c.what;
        }
        // The second shadow is checked here too, because in every case the two are shown together
        // or not at all.
        if (c.s1) {
            EXPECT_FLOAT_EQ(r.shadow1.at.x, c.s1X) << c.what;
            EXPECT_FLOAT_EQ(r.shadow1.size.w, c.s1W) << c.what;
            EXPECT_FLOAT_EQ(r.shadow2.at.x, c.s2X) << c.what;
            EXPECT_FLOAT_EQ(r.shadow2.size.w, c.s2W) << c.what;
            EXPECT_FLOAT_EQ(r.alpha, c.alpha) << c.what;
            EXPECT_EQ(r.side, c.side) << c.what;
        }
    }
}

TEST_F(BkBookTest, ALeafHoldsAPagesFacesOrTheContentsAndNothingForNoPage) {
    Open(kBookA);
    u32 leaf = 0;
    Do([&] { leaf = FrameGetChild(Content(), BK_BOOK_LEAF_0); });
    ASSERT_NE(leaf, 0u);
    auto has = [&](u32 id) {
        bool r = false;
        Do([&] { r = FrameGetChild(leaf, id) != 0; });
        return r;
    };
    struct Case {
        s32 page;
        bool faces, toc;
    };
    // One leaf goes through all the pages in turn, so each change must also remove what the page
    // before it had put there: faces, contents, faces, then nothing.
    for (const Case& c : {Case{1, true, false}, Case{0, false, true}, Case{2, true, false}, Case{-1, false, false}}) {
        Do([&] { FrameSendMessage(leaf, BK_LEAF_MSG_PAGE, uintptr_t(c.page), 0); });
        Run(16);
        EXPECT_EQ(has(BK_LEAF_FACE_LEFT), c.faces) << c.page;
        EXPECT_EQ(has(BK_LEAF_FACE_RIGHT), c.faces) << c.page;
        EXPECT_EQ(has(BK_LEAF_TOC_LEFT), c.toc) << c.page;
        EXPECT_EQ(has(BK_LEAF_TOC_RIGHT), c.toc) << c.page;
        // The shadows belong to the leaf and not to its page, so they stay even for page -1.
        EXPECT_TRUE(has(BK_LEAF_SHADOW_A) && has(BK_LEAF_SHADOW_B)) << c.page;
    }
}

TEST_F(BkBookTest, TheOpenBookTurnsUnderTheMouseAndTheButtonsCloseOrGoToTheContents) {
    Open(kBookA);
    const u32 content = Content();
    ASSERT_NE(content, 0u);
    EXPECT_EQ(State().current, 0);
    EXPECT_EQ(State().pageCount, 4u);
    // The messages go straight to the content frame, with positions in the spread's own units.
    auto mouse = [&](u32 code, float x, float y, u32 pressed) {
        const FrMouseMsg m{0, 0, x, y, 1, pressed, 0};
        Send(content, code, uintptr_t(&m));
    };
    // A drag from the right half to 300, left of the 332.8 line, so the book turns from the
    // contents to page 1.
    mouse(FrMsgMouseDown, 480, 30, 1);
    mouse(FrMsgMouseMove, 300, 30, 1);
    mouse(FrMsgMouseUp, 300, 30, 0);
    // A second is ample for one turn, after which no page may still be turning.
    Run(1000);
    EXPECT_EQ(State().current, 1);
    EXPECT_EQ(State().turning, -1);

    {
        u32 button = 0;
        Do([&] { button = FrameGetChild(content, BK_BOOK_CONTENTS); });
        // The content is told of the button by a notification that carries the button's frame and
        // id, so no mouse has to hit it.
        const FrNotifyInfo n{button, BK_BOOK_CONTENTS, 6, 0, 0};
        Send(content, FrMsgChildNotify, uintptr_t(&n));
    }
    Run(1000);
    EXPECT_EQ(State().current, 0) << "back to the contents";
    {
        u32 button = 0;
        Do([&] { button = FrameGetChild(content, BK_BOOK_CLOSE); });
        const FrNotifyInfo n{button, BK_BOOK_CLOSE, 6, 0, 0};
        Send(content, FrMsgChildNotify, uintptr_t(&n));
    }
    Run(16);
    // Closing needs no turn, so the book is gone after a single short run.
    EXPECT_EQ(Book(), 0u);
}

}  // namespace
}  // namespace kvtest
