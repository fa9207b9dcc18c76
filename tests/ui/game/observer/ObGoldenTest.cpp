// The observer window as the player sees it: two categories, the second
// closed, the first game selected with its entry lit and the card under the
// list with the mission picture (the fixture's map has none: the harness's
// marker colour stands in its place). The art is
// flat-coloured sheets and the harness has no string file, so the picture
// holds icons, tabards, colours and the layout. To make the golden again
// after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='ObGolden.*'

#include "ObFixture.h"

namespace kvtest {
namespace {

class ObGolden : public ObLaidOut {};

TEST_F(ObGolden, TwoCategoriesOneClosedAndTheSelectedGamesCard) {
    Enter();
    ShowWindow();
    ASSERT_NE(Open(), 0u);
    // Events 1, 3 and 13 give the entries icons 22, 24 and 29.
    List({{5, 12, 10, 9, 1, {{3, true, u"Red"}, {4, true, u"Blue"}}},
          {7, 12, 30, 9, 3, {{1, false, u"Gold"}, {2, false, u"Jade"}}},
          {8, 12, 3, 3, 13, {{5, false, u"Elk"}, {6, false, u"Fox"}}}});
    Toggle(4, false);
    Click(Entry(1, 5));
    Run(400);
    ASSERT_EQ(Selected(), 5u);
    const u32 card = Child(Window(kObSelectList), kObListCard);
    ASSERT_TRUE(Visible(card)) << "the card fits under the list";
    EXPECT_TRUE(Visible(Child(card, kObCardTabard1)));
    EXPECT_TRUE(Visible(Child(card, kObCardTabard2)));
    EXPECT_FALSE(Visible(Child(Category(4), kObCategoryEntries))) << "the closed category hides its games";
    bool icons = false;
    for (const GameUiDrawItem& d : DrawList(window)) icons |= d.file == kObIconStripFile;
    EXPECT_TRUE(icons) << "the entries' icons";
    Golden("observer-select", 8, 400);
}

}  // namespace
}  // namespace kvtest
