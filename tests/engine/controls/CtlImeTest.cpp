// The input method's reading and candidate windows, fed through an edit box
// as the toolkit hands on the input method's records.

#include <gtest/gtest.h>

#include <cstring>

#include "UiScene.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlIme.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/input/ImeInput.h"

namespace kvtest {
namespace {

std::vector<u32> s_keys;
// Notes key presses and passes every message on, so the frame it is pushed onto keeps working as
// before.
u32 KeyRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgKeyDown) s_keys.push_back(reinterpret_cast<const FrKeyMsg*>(w)->key);
    return FrameDefProc(info, w, l);
}

class ImeTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(0, 0, 800, 600);
        edit = Child(dialog, CtlEditProc, CTL_EDIT_IME, 20, 20, 400, 40);
        // The focus is set before the frame runs, and s_keys is emptied last, so keys seen during
        // the setup do not count.
        FrameSetFocus(edit);
        Frame();
        s_keys.clear();
    }
    // A candidate page as the input layer builds it, handed to the box.
    u32 Candidates(u32 vertical, u32 total, u32 firstLabel, s32 selected, u32 start, u32 pageSize,
                   std::vector<const char16_t*> strings, u32 code = FrMsgImeCandidatesOpened) {
        // One block holds 32 bytes of header words followed by the strings. The message copies the
        // words but only points at the strings.
        void* block = ImeBuildCandidatePage(vertical, total, firstLabel, selected, start, pageSize, strings.data(),
                                            u32(strings.size()));
        CtlImeCandidateMsg m;
        std::memcpy(m.word, block, 32);
        m.strings = static_cast<u8*>(block) + 32;
        // The block may be freed only after this send, since m.strings still points into it while
        // the box handles the message.
        FrMsgSend(FrFrameFromId(edit), code, reinterpret_cast<uintptr_t>(&m), 0);
        MemFree(block);
        // The candidate window is child 1 of the edit box and the reading window child 2. It is
        // looked up after the send, because that message is what opens it.
        return FrameGetChild(edit, 1);
    }
    static std::u16string CounterText(u32 cand) {
        TArray<char16_t> t;
        CtlTextGetText(FrameGetChild(cand, CTL_IME_CHILD_COUNTER), &t);
        return t.Ptr();
    }
    // Rows have consecutive child ids, so row r is found by adding r to the id of row 0.
    static u32 Row(u32 cand, u32 r) { return FrameGetChild(cand, CTL_IME_CHILD_ROW0 + r); }
    u32 dialog = 0, edit = 0;
};

TEST_F(ImeTest, AReadingWindowHasRoomForFourLines) {
    void* block = ImeBuildReadingRecord(u"k", 1, 0, 0);
    CtlImeReadingMsg m;
    std::memcpy(m.word, block, 16);
    // A reading record has a header of 16 bytes, half that of a candidate page, and its text
    // follows directly.
    m.strings = static_cast<u8*>(block) + 16;
    FrMsgSend(FrFrameFromId(edit), FrMsgImeReading, reinterpret_cast<uintptr_t>(&m), 0);
    MemFree(block);
    const u32 reading = FrameGetChild(edit, 2);
    ASSERT_NE(reading, 0u);
    const float line = FrameGetTextHeight(reading);
    const FrRectF margins = FrameGetMargins(reading);
    const FrSizeF size = FrameMeasure(reading, {0, 0});
    // Without its margins the window is four text heights plus 6 units high: a line of 12 would
    // give 12 + 36 + 6 = 54.
    EXPECT_NEAR(size.h - margins.y0 - margins.y1, line + 3 * line + 6, 0.1f);
    // Closing the reading destroys the window.
    FrMsgSend(FrFrameFromId(edit), FrMsgImeReset, 0, 0);
    EXPECT_EQ(FrameGetChild(edit, 2), 0u);
}

TEST_F(ImeTest, APageWithoutASelectionShowsPageNumbersAndNothingReacts) {
    // Page three of a list of 25: it starts at 20 with ten to a page, so it is page 20 / 10 + 1 =
    // 3, and 25 candidates need 3 pages. With -1 for the selection the counter shows these page
    // numbers.
    const u32 cand = Candidates(0, 25, 1, -1, 20, 10, {u"a", u"b", u"c", u"d", u"e"});
    ASSERT_NE(cand, 0u);
    EXPECT_EQ(CounterText(cand), u"3/3");
    for (u32 r = 0; r < 5; ++r) EXPECT_FALSE(CtlTextSelectableIsSelectable(Row(cand, r))) << r;
    // Five strings fill rows 0 to 4. Row 5 has none and is disabled, while the unused rows up to 9
    // stay visible.
    EXPECT_FALSE(FrameIsEnabled(Row(cand, 5))) << "no candidate";
    EXPECT_TRUE(FrameIsVisible(Row(cand, 9)));
    CtlTextSelectableLabel label{};
    FrameSendMessage(Row(cand, 9), CTL_SELTEXT_MSG_GET_LABEL, 0, reinterpret_cast<uintptr_t>(&label));
    // Labels start at 1, so the tenth row would be 10 and shows just the last digit, 0.
    EXPECT_EQ(label.number, 0) << "the tenth row is labelled 0";
    for (u32 id : {CTL_IME_CHILD_NEXT, CTL_IME_CHILD_PREV, CTL_IME_CHILD_SCROLL})
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(cand, id))) << id;
}

TEST_F(ImeTest, PageButtonsAskTheInputMethodToTurnThePage) {
    const u32 cand = Candidates(0, 25, 1, 2, 0, 10, {u"a", u"b", u"c"});
    // With a selection the counter gives the chosen candidate instead of the page: index 2 is the
    // third of 25.
    EXPECT_EQ(CounterText(cand), u"3/25");
    EXPECT_TRUE(CtlTextSelectableIsSelected(Row(cand, 2)));
    const u32 next = FrameGetChild(cand, CTL_IME_CHILD_NEXT);
    EXPECT_TRUE(FrameIsVisible(next));
    EXPECT_TRUE(FrameIsEnabled(next));
    // The page starts at candidate 0, so there is nothing before it to turn back to.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(cand, CTL_IME_CHILD_PREV)));
    // The recorder sits on the edit box, not on the candidate window, because the button's key
    // press is expected to arrive there.
    FramePushHandler(edit, KeyRecorder, 0);
    CtlBtnClick(next);
    Frame();
    EXPECT_NE(std::find(s_keys.begin(), s_keys.end(), 26u), s_keys.end()) << "Page Down reaches the input";
    EXPECT_TRUE(CtlTextSelectableIsSelected(Row(cand, 2))) << "the page stays until the input method reports";
    TArray<char16_t> t;
    CtlTextSelectableGetText(Row(cand, 0), &t);
    EXPECT_EQ(std::u16string(t.Ptr()), u"a");
}

TEST_F(ImeTest, CountsFromTheInputMethodAreCutToTenRows) {
    std::vector<const char16_t*> many(40, u"x");
    // Both the page size and the number of strings are 40, four times the rows there are, so a
    // count taken as it comes would run past the last row.
    const u32 cand = Candidates(1, 400, 1, 5, 0, 40, many);
    u32 shown = 0;
    for (u32 r = 0; r < 10; ++r) shown += FrameIsVisible(Row(cand, r));
    EXPECT_EQ(shown, 10u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(cand, CTL_IME_CHILD_SCROLL))) << "a vertical list with a selection";
    // A record whose strings end early leaves the remaining rows empty.
    CtlImeCandidateMsg m{{0, 3, 1, 0, 0, 3, 3, 4}, u"a\0b"};
    // Sent as an update and not as an opening, so the window already open is refilled and its row
    // ids stay good.
    FrMsgSend(FrFrameFromId(edit), FrMsgImeCandidates, reinterpret_cast<uintptr_t>(&m), 0);
    TArray<char16_t> t;
    // The literal holds a and b, parted by the embedded null. Row 2 has no string of its own and
    // must read as empty, not keep the x of the page before.
    CtlTextSelectableGetText(Row(cand, 2), &t);
    EXPECT_EQ(std::u16string(t.Ptr()), u"");
}

}  // namespace
}  // namespace kvtest
