// The PvP window laid out: a page's lists and dye strip by how many upgrade
// lists show and whether the dye shows, and the scroll that brings the
// selected entry to the top once the entries' texts are laid out.

#include "PvpFixture.h"

#include <algorithm>

#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

class PvpLayoutTest : public PvpLaidOut {
protected:
    // Position and size in the parent, y upward.
    FrRectF Rect(u32 f) {
        FrPointF at{};
        FrSizeF s{};
        Do([&] { FrameGetGeometry(f, &at, &s, nullptr, nullptr); });
        return {at.x, at.y, at.x + s.w, at.y + s.h};
    }
    void Close() {
        Do([&] { GmViewWindowShow(View(), kGmRowPvpItemCreate, 0, 0); });
        Run(16);
        window = 0;
    }
    static bool Overlap(const FrRectF& a, const FrRectF& b) {
        const float e = 0.5f;
        return a.x0 < b.x1 - e && b.x0 < a.x1 - e && a.y0 < b.y1 - e && b.y0 < a.y1 - e;
    }
};

// The helm page of the own character: its item list, one to three upgrade
// lists (helm upgrades in one, two or three categories) and the dye strip,
// which professions 6 and 9 do not get on the helm page.
TEST_F(PvpLayoutTest, APageSharesItsRoomAmongItsListsAndTheDye) {
    constexpr u32 kHelmUp2 = 8, kHelmUp3 = 9;
    Unlocks({kHelmUp});
    ShowWindow();
    struct Case {
        u32 lists, profession;
        bool dye;
    };
    const Case cases[] = {{1, 3, true}, {2, 3, true}, {3, 3, true}, {1, 6, false}, {2, 9, false}, {3, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lists << " upgrade lists, profession " << c.profession);
        if (c.lists >= 2) UnlockRow(kHelmUp2, 16, kPvpFilterUpgrades2, 0, 1);
        else UnlockRow(kHelmUp2, 0, 0, 0, 0);
        if (c.lists >= 3) UnlockRow(kHelmUp3, 16, kPvpFilterUpgrades3, 0, 1);
        else UnlockRow(kHelmUp3, 0, 0, 0, 0);
        ASSERT_TRUE(Recv(90, {Num(kPlayer), Num(kOwn), Num(c.profession << 20 | 1), Num(0), Num(0x800u), Num(0),
                              Text(u"Aria")}));
        ASSERT_NE(Open(), 0u);
        Saved(kOwn, {});
        ShowPage(3);
        Run(16);
        ASSERT_NE(Entry(List(3, kPvpPageItems), kHelm), 0u);
        Click(List(3, kPvpPageItems), kHelm);
        Run(64);
        const u32 page = Page(3);
        const FrRectF whole = Rect(page);
        FrRectF margins{};
        float line = 0;
        Do([&] {
            margins = FrameGetMargins(page);
            line = FrameGetTextHeight(page);
        });
        // The room inside the page's margins, where its children stand.
        const float w = whole.x1 - whole.x0 - margins.x0 - margins.x1, h = whole.y1 - whole.y0 - margins.y0 - margins.y1;
        ASSERT_GT(w, 100);
        ASSERT_GT(h, 100);

        std::vector<FrRectF> shown;
        const FrRectF items = Rect(List(3, kPvpPageItems));
        shown.push_back(items);
        std::vector<FrRectF> upgrades;
        for (u32 id : {kPvpPageUpgrades1, kPvpPageUpgrades2, kPvpPageUpgrades3})
            if (Visible(List(3, id))) upgrades.push_back(Rect(List(3, id)));
        ASSERT_EQ(upgrades.size(), c.lists);
        shown.insert(shown.end(), upgrades.begin(), upgrades.end());
        const u32 dye = Of(page, kPvpPageDye);
        ASSERT_EQ(Visible(dye), c.dye);
        if (c.dye) shown.push_back(Rect(dye));

        // Everything below the title line, nothing on top of anything else.
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_GE(shown[i].x0, -0.5f) << i;
            EXPECT_GE(shown[i].y0, -0.5f) << i;
            EXPECT_LE(shown[i].x1, w + 0.5f) << i;
            EXPECT_LE(shown[i].y1, h - line + 0.5f) << i;
            for (size_t k = i + 1; k < shown.size(); ++k) EXPECT_FALSE(Overlap(shown[i], shown[k])) << i << " and " << k;
        }
        // The item list at the top left; the first upgrade list at the top
        // right, down to the bottom when it is alone.
        EXPECT_NEAR(items.x0, 0, 0.5f);
        EXPECT_NEAR(items.y1, h - line, 0.5f);
        EXPECT_LE(items.x1, w / 2 + 0.5f);
        EXPECT_GE(upgrades[0].x0, w / 2 - 0.5f);
        EXPECT_NEAR(upgrades[0].y1, h - line, 0.5f);
        if (c.lists == 1) EXPECT_NEAR(upgrades[0].y0, 0, 0.5f) << "alone: the whole right column";
        if (c.lists == 2) EXPECT_GE(upgrades[1].x0, w / 2 - 0.5f) << "the second under it";
        if (c.lists == 3) EXPECT_LE(upgrades[2].x1, w / 2 + 0.5f) << "the third under the items";
        // Without the dye and a third list the items take the left column.
        if (!c.dye && c.lists < 3) EXPECT_NEAR(items.y0, 0, 0.5f);
        if (c.dye) {
            const FrRectF d = Rect(dye);
            EXPECT_NEAR(d.x0, 0, 0.5f);
            EXPECT_NEAR(d.y0, 0, 0.5f) << "the dye strip at the bottom left";
            EXPECT_GT(items.y0, d.y1) << "the items above it";
        }
        Close();
    }
}

// Once every entry's texts are laid out the list waits a quarter second,
// then scrolls its selected entry to the top of its view.
TEST_F(PvpLayoutTest, TheSelectedEntryScrollsToTheTopAQuarterSecondAfterTheTexts) {
    // Enough weapons that the list scrolls; the saved one is near the end.
    constexpr u32 kFirstExtra = 20, kExtras = 30, kSavedRow = kFirstExtra + 26;
    for (u32 row = kFirstExtra; row < kFirstExtra + kExtras; ++row) ItemRow(row, 5, 11, 0);
    Unlocks({kUp1});
    ShowWindow();
    ASSERT_NE(Open(), 0u);
    Saved(kOwn, {{0, kSavedRow, 1, 0, 0, 0, 0}});
    Run(64);
    const u32 list = List(0, kPvpPageItems);
    const u32 view = Of(list, kPvpListView);
    ASSERT_EQ(Selected(list), s32(kSavedRow));
    auto state = [&] {
        CtlViewBarState s{};
        Do([&] { CtlViewGetVertState(view, &s); });
        return s;
    };
    ASSERT_GT(state().maximum, state().minimum) << "the list is taller than its view";
    ASSERT_EQ(state().position, 0);
    // The harness's text system decodes nothing: every entry's two texts
    // arrive as it would hand them over, all in this frame.
    for (u32 key : Keys(list)) {
        const u32 entry = Entry(list, key);
        for (u32 index : {u32(kPvpEntryName), u32(kPvpEntryText)}) {
            const FrTextReadyMsg m{index, u"Text"};
            Send(entry, FrMsgTextReady, uintptr_t(&m));
        }
    }
    Run(224);
    EXPECT_EQ(state().position, 0) << "not before a quarter second";
    Run(48);
    const CtlViewBarState after = state();
    ASSERT_NE(after.position, 0) << "scrolled";
    // The selected entry's top is the view's top: the position counts down
    // from the content's top.
    FrPointF at{};
    FrSizeF size{};
    Do([&] { FrameGetGeometry(Entry(list, kSavedRow), &at, &size, nullptr, nullptr); });
    EXPECT_NEAR(float(after.position), float(after.maximum) - (at.y + size.h), 1.0f)
        << "range " << after.minimum << ".." << after.maximum << " page " << after.page;
}

}  // namespace
}  // namespace kvtest
