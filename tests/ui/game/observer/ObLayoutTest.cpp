// The observer list laid out: the card of the selected game stands under
// the list only when it fits in half the list's height.

#include "ObFixture.h"

#include "frames/FrLayoutPass.h"
#include "frames/FrRect.h"

namespace kvtest {
namespace {

class ObLayoutTest : public ObLaidOut {
protected:
    FrSizeF Size(u32 f) {
        FrPointF at{};
        FrSizeF s{};
        Do([&] { FrameGetGeometry(f, &at, &s, nullptr, nullptr); });
        return s;
    }
};

TEST_F(ObLayoutTest, TheCardShowsOnlyWhenItFitsInHalfTheList) {
    Enter();
    ShowWindow();
    ASSERT_NE(Open(), 0u);
    List({{5, 12, 10, 9, 0, {{3, true, u"Red"}, {4, true, u"Blue"}}}, {7, 12, 30, 9, 0, {{1, false, u"Gold"}}}});
    Run(64);
    ASSERT_EQ(Selected(), 5u);
    const u32 list = Window(kObSelectList), card = Child(list, kObListCard), view = Child(list, kObListView);
    const float width = Size(list).w;
    float card_h = 0;
    Do([&] { card_h = FrameMeasure(card, {width, 1000}).h; });
    ASSERT_GT(card_h, 0) << "the card's form gives it a height";
    struct Case {
        const char* what;
        float height;
        bool shown;
    };
    const Case cases[] = {
        {"a tall list", 4 * card_h, true},
        {"just twice the card", 2 * card_h + 1, true},
        {"a little less than twice the card", 2 * card_h - 2, false},
        {"shorter than the card", card_h / 2, false},
    };
    for (const Case& c : cases) {
        Do([&] { FrameSetRect(list, {0, 0}, {width, c.height}); });
        Run(32);
        EXPECT_EQ(Visible(card), c.shown) << c.what;
        // The view takes what the card leaves.
        EXPECT_NEAR(Size(view).h, c.shown ? c.height - card_h : c.height, 1) << c.what;
    }
    // Without a selected game there is no card, however tall the list.
    Do([&] {
        FrameSendMessage(list, OB_LIST_MSG_REMOVE, 5, 0);
        FrameSendMessage(list, OB_LIST_MSG_REMOVE, 7, 0);
    });
    Do([&] { FrameSetRect(list, {0, 0}, {width, 4 * card_h}); });
    Run(32);
    EXPECT_EQ(Selected(), 0u);
    EXPECT_FALSE(Visible(card));
}

}  // namespace
}  // namespace kvtest
