// The auto-completing edit box: the list that follows the typed text, the
// completion and its selection, the arrow keys, the focus, suggestion
// updates and the suggestion block's bounds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiScene.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlEditAutoComplete.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostTyping.h"

namespace kvtest {
namespace {

enum : u32 { VK_BACK = 8, VK_DOWN = 0x28, VK_UP = 0x26 };

class AutoCompleteTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(0, 0, 800, 600);
        // A second edit box, there to take the focus away from the one under test.
        other = Child(dialog, CtlEditProc, 0, 20, 500, 300, 40);
    }
    u32 Box(u32 style = 0) {
        const u32 e = Child(dialog, CtlEditAutoCompleteProc, style, 20, 20, 300, 40);
        static const char16_t kTexts[] = u"Cat\0cab\0Dog";
        // The block is 11 long: three texts of 3 and two separators. The 1 taken off is the
        // literal's own terminator, so "Dog" ends with the block and not with a zero.
        CtlEditAutoCompleteSetSuggestions(e, kTexts, sizeof kTexts / sizeof(char16_t) - 1);
        FrameSetFocus(e);
        Frame();
        return e;
    }
    static std::u16string Text(u32 e) {
        char16_t buf[512];
        CtlEditGetText(e, 512, buf);
        return buf;
    }
    void Type(const std::u16string& text) {
        // The text goes to the window, not to a given box, so the box must have the focus before
        // this is called.
        kvtest::TypeText(host::WinId(window), text);
        Frames(2);
    }
    // The suggestions the list shows, by id (0 Cat, 1 cab, 2 Dog), in list order.
    static std::vector<u32> Shown(u32 box) {
        std::vector<u32> out;
        // The list is the box's first child and exists only while open. A closed list and one
        // without items both give an empty result.
        const u32 list = FrameGetChild(box, 0);
        if (!list) return out;
        u32 item = 0, key = 0;
        CtlFrameListGetNextVisibleItem(list, CTL_FLIST_FIRST, 0, &item, &key);
        while (item) {
            out.push_back(key);
            // Each step starts from the key of the item before, and the walk ends when no item
            // comes back.
            CtlFrameListGetNextVisibleItem(list, CTL_FLIST_AFTER, key, &item, &key);
        }
        return out;
    }
    u32 dialog = 0, other = 0;
};

TEST_F(AutoCompleteTest, TypingShowsMatchesAndCompletesWithTheRestSelected) {
    const u32 box = Box();
    EXPECT_EQ(FrameGetChild(box, 0), 0u) << "no list while empty";
    Type(u"ca");
    EXPECT_EQ(Shown(box), (std::vector<u32>{0, 1})) << "Cat before cab in natural order";
    // The completion takes the suggestion's own capitals, so the typed "ca" becomes "Ca" with "t"
    // selected behind it. The next key replaces that "t".
    EXPECT_EQ(Text(box), u"Cat");
    Type(u"x");
    EXPECT_EQ(Text(box), u"Cax") << "the completed part was selected";
}

TEST_F(AutoCompleteTest, DeletingNeverCompletes) {
    const u32 box = Box();
    Type(u"ca");
    ASSERT_EQ(Text(box), u"Cat");
    // The first Backspace removes only the selected "t", the second the "a". "Ca" and "C" still
    // match Cat, yet neither is completed again, while the list goes on following the text.
    Key(VK_BACK);
    Frames(2);
    EXPECT_EQ(Text(box), u"Ca");
    Key(VK_BACK);
    Frames(2);
    EXPECT_EQ(Text(box), u"C");
    EXPECT_EQ(Shown(box), (std::vector<u32>{0, 1}));
}

TEST_F(AutoCompleteTest, DownPastTheLastRestoresTheTypedText) {
    const u32 box = Box();
    Type(u"d");
    ASSERT_EQ(Text(box), u"Dog");
    // Removes the completed "og", so the text is the bare "D" while Dog is still offered but not
    // selected. Down then has an item to go to and a typed text to come back to.
    Key(VK_BACK);
    Frames(2);
    ASSERT_EQ(Text(box), u"D");
    Key(VK_DOWN);
    Frames(1);
    EXPECT_EQ(Text(box), u"Dog");
    Key(VK_DOWN);
    Frames(1);
    EXPECT_EQ(Text(box), u"D") << "what the player typed";
    u32 key = 0;
    // Past the last item nothing is selected, so there is no key to get.
    EXPECT_FALSE(CtlFrameListGroupGet(FrameGetChild(box, 0), &key));
}

TEST_F(AutoCompleteTest, LosingTheFocusClosesTheList) {
    const u32 box = Box();
    Type(u"c");
    // Makes sure that a list was open, or its absence after the focus moves would prove nothing.
    ASSERT_NE(FrameGetChild(box, 0), 0u);
    FrameSetFocus(other);
    Frames(1);
    EXPECT_EQ(FrameGetChild(box, 0), 0u);
}

TEST_F(AutoCompleteTest, AnUpdateKeepsRepeatedTextsAndDropsTheRest) {
    const u32 box = Box();
    Type(u"c");
    static const char16_t kNext[] = u"cab\0Cow";
    // The ids so far are 0 Cat, 1 cab and 2 Dog. A repeated text keeps its id and a new one gets
    // the next unused id, so Cow is 3 and does not take over the 0 of Cat.
    CtlEditAutoCompleteSetSuggestions(box, kNext, sizeof kNext / sizeof(char16_t) - 1);
    Frames(1);
    const u32 list = FrameGetChild(box, 0);
    ASSERT_NE(list, 0u);
    EXPECT_NE(CtlFrameListGetItem(list, 1), 0u) << "cab keeps its id";
    EXPECT_EQ(CtlFrameListGetItem(list, 0), 0u) << "Cat is gone";
    EXPECT_NE(CtlFrameListGetItem(list, 3), 0u) << "Cow is new";
}

// A list longer than its view: walking down it keeps the selected item in
// view at every step, the middle ones included.
TEST_F(AutoCompleteTest, TheSelectedItemScrollsIntoTheListsView) {
    const u32 box = Child(dialog, CtlEditAutoCompleteProc, 0, 20, 20, 300, 40);
    std::u16string block;
    constexpr u32 kCount = 20;
    // Makes "ca" to "ct", each with its own zero, so the block is 60 long and, unlike the one in
    // Box(), ends with a separator.
    for (u32 i = 0; i < kCount; ++i) block += u"c" + std::u16string(1, char16_t(u'a' + i)) + std::u16string(1, u'\0');
    CtlEditAutoCompleteSetSuggestions(box, block.data(), u32(block.size()));
    FrameSetFocus(box);
    Frame();
    Type(u"c");
    const u32 list = FrameGetChild(box, 0);
    ASSERT_NE(list, 0u);
    ASSERT_EQ(Shown(box).size(), kCount);
    CtlViewBarState state{};
    CtlViewGetVertState(list, &state);
    // Without a range to scroll, each item would be in view from the start and the loop would test
    // nothing.
    ASSERT_GT(state.maximum - state.minimum, 0) << "the list is taller than its view";
    // One Down for each item. One more would go past the last, leave nothing selected and fail the
    // check for a key.
    for (u32 step = 0; step < kCount; ++step) {
        Key(VK_DOWN);
        Frames(1);
        u32 key = 0;
        ASSERT_TRUE(CtlFrameListGroupGet(list, &key));
        SCOPED_TRACE(key);
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(CtlFrameListGetItem(list, key), &at, &size, nullptr, nullptr);
        // Read again because the key may have scrolled the list. Item positions count upwards:
        // with maximum 300, position 50 and page 100 the view spans 250 down to 150, so an item at
        // 160 with height 20 lies inside. Both checks allow half a unit.
        CtlViewGetVertState(list, &state);
        // The bar shows [position, position + page] of the content counted
        // down from its top.
        EXPECT_GE(float(state.maximum - state.position) + 0.5f, at.y + size.h)
            << "range " << state.minimum << ".." << state.maximum << " page " << state.page << " at " << state.position;
        EXPECT_LE(float(state.maximum - state.position - s32(state.page)) - 0.5f, at.y)
            << "range " << state.minimum << ".." << state.maximum << " page " << state.page << " at " << state.position;
    }
}

TEST(AutoCompleteSplit, TextsAreReadOnlyWithinTheBlock) {
    struct Case {
        std::u16string block;
        // The length handed to the splitter, which may be less than the string holds: with 5 for
        // "ab\0cdXYZ" the XYZ lies outside and must not show up in a text.
        u32 length;
        std::vector<std::u16string> texts;
    };
    // The strings are built with a count, since without one they would end at the first zero.
    const std::vector<Case> cases = {
        {std::u16string(u"ab\0cd\0", 6), 6, {u"ab", u"cd"}},
        {std::u16string(u"ab\0cdXYZ", 8), 5, {u"ab", u"cd"}},  // unterminated: ends at the block
        {std::u16string(u"\0\0ab", 4), 4, {u"ab"}},            // empty texts skipped
        {std::u16string(u"abc", 3), 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> got;
        // The callback captures nothing and reaches the result through the context pointer. It
        // copies n characters, so a text needs no terminator.
        CtlEditAutoCompleteSplit(
            c.block.data(), c.length,
            [](void* ctx, const char16_t* t, u32 n) { static_cast<std::vector<std::u16string>*>(ctx)->emplace_back(t, n); },
            &got);
        EXPECT_EQ(got, c.texts) << c.length;
    }
    // The second text must be a start of the first, in any case. One longer than the first, as
    // "cat" is against "Ca", cannot match.
    EXPECT_TRUE(CtlEditAutoCompleteMatches(u"Cat", 3, u"cA", 2));
    EXPECT_FALSE(CtlEditAutoCompleteMatches(u"Ca", 2, u"cat", 3));
}

}  // namespace
}  // namespace kvtest
