// The edit box: filtering by style, the length limit, keys and the
// clipboard, focus, the hint, masking, its colours and input-method records.

#include <gtest/gtest.h>

#include <cstring>

#include "UiScene.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlIme.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostTyping.h"
#include "platform/input/OsClipboard.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;

enum : u32 { VK_BACK = 8, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_CAPITAL = 0x14, VK_LEFT = 0x25, VK_RIGHT = 0x27 };

std::u16string Clipboard() {
    TArray<char16_t> out;
    OsClipboardGetText(1000, &out);
    return out.Count() ? std::u16string(out.Ptr()) : u"";
}

class EditTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(0, 0, 800, 600);
    }
    u32 Edit(u32 style, bool focus = true) {
        const u32 e = Child(dialog, CtlEditProc, style, 20, 20, 400, 40);
        if (focus) FrameSetFocus(e);
        Frame();
        notes.clear();
        return e;
    }
    static std::u16string Text(u32 e) {
        char16_t buf[512];
        CtlEditGetText(e, 512, buf);
        return buf;
    }
    // Sends a toolkit message to the box as the toolkit would.
    static void Send(u32 e, u32 code, const void* record) {
        FrMsgSend(FrFrameFromId(e), code, reinterpret_cast<uintptr_t>(record), 0);
    }
    // Typing as the window layer delivers it: each character while a key is held.
    void Type(const std::u16string& text) {
        kvtest::TypeText(host::WinId(window), text);
        Frame();
    }
    void Ctrl(u32 vk, bool shift = false) {
        if (shift)
            Key(vk, {VK_CONTROL, VK_SHIFT});
        else
            Key(vk, {VK_CONTROL});
    }
    u32 dialog = 0;
};

TEST_F(EditTest, StylesFilterWhatIsTyped) {
    struct Case {
        u32 style;
        std::u16string typed, text, got;
    } cases[] = {
        {0x3000, u"hELLO wORLD", u"Hello World", u"Hello World"},
        {0x1000, u"MiXeD", u"mixed", u"mixed"},
        {0x40800, u"  Ab  c ", u"Ab c ", u"Ab c"},  // the getter drops one trailing blank
        {0x40800, u"Ab ", u"Ab ", u"Ab"},
        {0x200000, u"a1b2-3", u"123", u"123"},
        {0x200800, u"a1b2-3", u"a1b23", u"a1b23"},
        {0x100000, u"a b\tc", u"abc", u"abc"},
    };
    for (const Case& c : cases) {
        const u32 e = Edit(c.style);
        Type(c.typed);
        EXPECT_EQ(Text(e), c.got) << std::hex << c.style;
        EXPECT_EQ(CtlEditGetTextLength(e), c.got.size()) << std::hex << c.style;
        // The raw text, seen through a copy of everything.
        Ctrl('A');
        Ctrl('C');
        EXPECT_EQ(Clipboard(), c.text) << std::hex << c.style;
        FrameDestroy(e);
    }
}

TEST_F(EditTest, TheMaximumCountsTheTerminator) {
    const u32 e = Edit(0);
    CtlEditSetMaxLength(e, 21);
    Type(u"abcdefghijklmnopqrstu");
    EXPECT_EQ(Text(e), u"abcdefghijklmnopqrst");
    EXPECT_EQ(Codes(e).size(), 20u) << "the refused 21st character raises nothing";

    CtlEditSetText(e, u"");
    OsClipboardSetText(u"012345678901234567890123456789");
    Ctrl('V');
    EXPECT_EQ(Text(e), u"01234567890123456789");

    CtlEditSetText(e, u"0123456789");
    CtlEditSetMaxLength(e, 5);
    EXPECT_EQ(Text(e), u"0123");
}

TEST_F(EditTest, BackspaceAtTheStartStillReportsAChange) {
    const u32 e = Edit(0x800000);
    Key(VK_BACK);
    EXPECT_EQ(Codes(e), (Codes_{6}));
    EXPECT_EQ(Text(e), u"");
}

TEST_F(EditTest, FocusSelectsAllAndLosingItCollapsesTheSelection) {
    struct Case {
        u32 style;
        bool readOnly;
        std::u16string after;  // the text after focusing and typing "x"
    } cases[] = {{0, false, u"x"}, {0x800000, false, u"abcx"}};
    for (const Case& c : cases) {
        const u32 e = Edit(c.style, false);
        CtlEditSetText(e, u"abc");
        FrameSetFocus(e);
        Frame();
        EXPECT_EQ(Codes(e), (Codes_{7}));
        Type(u"x");
        EXPECT_EQ(Text(e), c.after) << std::hex << c.style;
        FrameDestroy(e);
        notes.clear();
    }
    // Read-only: focus selects nothing; the copy stays empty.
    const u32 ro = Edit(0, false);
    CtlEditSetText(ro, u"abc");
    CtlEditSetReadOnly(ro, 1);
    OsClipboardSetText(u"before");
    FrameSetFocus(ro);
    Frame();
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u"before");

    // Losing the focus collapses a selection: typing after returning adds.
    const u32 e = Edit(0x0, false);
    CtlEditSetText(e, u"abc");
    FrameSetFocus(e);
    FrameSetFocus(0);
    Frame();
    EXPECT_EQ(Codes(e), (Codes_{7, 8}));
    OsClipboardSetText(u"before");
    FrameSetFocus(e);
    CtlEditSetSelection(e, 3, 3);
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u"before") << "an empty selection copies nothing";
}

TEST_F(EditTest, WordsForDoubleClickAndCtrlArrows) {
    const u32 e = Edit(0);
    CtlEditSetText(e, u"one two  three");
    CtlEditSetSelection(e, 5, 5);  // inside "two"
    const FrMouseMsg dbl{0, 1, 0, 0, 1, 1, 0};
    Send(e, FrMsgMouseDown, &dbl);
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u"two  ") << "the word and the blanks behind it";

    // Ctrl+Right from the end of a word followed by one blank passes the next word too.
    CtlEditSetSelection(e, 3, 3);
    Key(VK_RIGHT, {VK_CONTROL, VK_SHIFT});
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u" two  ");
    CtlEditSetSelection(e, 0, 0);
    Key(VK_RIGHT, {VK_CONTROL, VK_SHIFT});
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u"one ");
    // Ctrl+Left skips blanks backwards, then goes to the word's start.
    CtlEditSetSelection(e, 9, 9);
    Key(VK_LEFT, {VK_CONTROL, VK_SHIFT});
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u"two  ");
}

TEST_F(EditTest, TheHintShowsWhileEmptySelectedWithTheFocusAndIsCopied) {
    decoded[u"\x8A01\x0101\x0001"] = u"Name";
    const u32 e = Edit(0);
    CtlEditSetHint(e, u"\x8A01\x0101\x0001");
    Frame();
    bool shown = false;
    for (const TextLine& l : lines) shown |= l.text == u"Name";
    EXPECT_TRUE(shown);
    Ctrl('C');
    EXPECT_EQ(Clipboard(), u"Name");
    Type(u"x");
    for (const TextLine& l : lines) EXPECT_NE(l.text, u"Name");
}

TEST_F(EditTest, AMaskedBoxShowsStarsNeverCopiesAndWarnsOnlyWithAText) {
    const u32 e = Edit(CTL_EDIT_MASKED);
    Type(u"secret");
    bool stars = false;
    for (const TextLine& l : lines) {
        EXPECT_EQ(l.text.find(u"secret"), std::u16string::npos);
        stars |= l.text == u"******";
    }
    EXPECT_TRUE(stars);
    OsClipboardSetText(u"before");
    Ctrl('A');
    Ctrl('C');
    Ctrl('X');
    EXPECT_EQ(Clipboard(), u"before");

    // Caps Lock on: no warning without a text from message 74.
    KeyDown(VK_CAPITAL);
    KeyUp(VK_CAPITAL);
    ASSERT_TRUE(FrameIsKeyToggled(5));
    EXPECT_EQ(FrameGetChild(e, 3), 0u);
    static const FrProc look = [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
        if (info->code == CTL_EDIT_MSG_CAPS_WARNING) {
            reinterpret_cast<CtlEditCapsWarning*>(l)->text = u"\x8A01\x0101\x0001";
            return 1;
        }
        return FrameDefProc(info, w, l);
    };
    FramePushHandler(e, look, 0);
    KeyDown(VK_CAPITAL);
    KeyUp(VK_CAPITAL);
    KeyDown(VK_CAPITAL);
    KeyUp(VK_CAPITAL);
    EXPECT_NE(FrameGetChild(e, 3), 0u);
}

TEST_F(EditTest, AMaskedBoxLeavesNoCopyOfThePasswordInItsStorage) {
    CtlEditText t;
    t.style = CTL_EDIT_MASKED;
    for (char16_t c : std::u16string(u"hunter2")) t.TypeChar(c);
    const char16_t* block = t.Ptr();
    const u32 capacity = t.text.Capacity();
    t.Backspace();
    EXPECT_EQ(block[6], 0) << "a deleted character is wiped";
    t.SetText(u"", true);
    ASSERT_EQ(t.Ptr(), block);
    for (u32 i = 0; i < capacity; ++i) EXPECT_EQ(block[i], 0) << i;
    // Growing the array moves the text: the old block is wiped before it is freed.
    std::u16string longer(300, u'p');
    for (char16_t c : longer) t.TypeChar(c);
    EXPECT_EQ(t.Length(), 300u);
    EXPECT_EQ(std::u16string(t.Ptr()), longer);
}

// The toolkit draws the caret and selection layers larger than their
// rectangles for now, so only the colours are checked here, not where they lie.
TEST_F(EditTest, ColoursOfTheBoxCaretAndSelection) {
    const u32 e = Child(dialog, CtlEditProc, 0, 0, 0, 800, 600);
    CtlEditSetText(e, u"selected");
    Frame();
    EXPECT_GT(Count(0x464646, 100, 100, 700, 500), 1000u) << "without the focus";
    constexpr u32 kSelectionOverBox = 0x716E88;  // 0x60A096DC over 0x555555
    // The focus selects everything: no caret, the selection over the focused box.
    FrameSetFocus(e);
    Frame();
    EXPECT_GT(Count(0x555555, 0, 0, 800, 600), 0u) << "with the focus";
    EXPECT_GT(Count(kSelectionOverBox, 0, 0, 800, 600), 0u);
    EXPECT_EQ(Count(0xF0F0F0, 0, 0, 800, 600), 0u) << "no caret with a selection";
    Key(0x23);  // End
    EXPECT_EQ(Count(kSelectionOverBox, 0, 0, 800, 600), 0u);
    EXPECT_GT(Count(0xF0F0F0, 0, 0, 800, 600), 0u) << "the caret";
}

TEST_F(EditTest, InputMethodRecordsAreKeptInsideTheText) {
    const u32 e = Edit(CTL_EDIT_IME);
    CtlEditSetMaxLength(e, 6);
    const u32 status[2] = {0, 1};
    Send(e, FrMsgImeStatus, status);
    const u8 clauses[3 * 12] = {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,       // {0, 2, 1}
                                3, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0,      // {3, 99}: cut to the text
                                40, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0};    // beyond: dropped
    const CtlEditCompositionMsg m{{900, 700, 0, 1, 0}, u"abcdefghij", 10, clauses, 3};
    Send(e, FrMsgImeComposition, &m);
    EXPECT_EQ(Text(e), u"abcde") << "at most the maximum";
    Frame();
    const u32 layout[3] = {1000, 2000, 3000};
    Send(e, FrMsgImeLayout, layout);
    Frame();  // paints caret, selection and clauses without reading past the text
    EXPECT_EQ(Codes(e), (Codes_{6}));
    // A read-only box or a closed input method ignores the record.
    CtlEditSetReadOnly(e, 1);
    Send(e, FrMsgImeComposition, &m);
    EXPECT_EQ(Codes(e), (Codes_{6}));
}

TEST(CtlEditText, ClausesNeverOutliveTheTextTheyMark) {
    CtlEditText t;
    t.imeOpen = 1;
    const u8 clause[12] = {1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0};
    const CtlEditCompositionMsg m{{4, 4, 0, 0, 0}, u"abcd", 4, clause, 1};
    t.ImeComposition(m);
    ASSERT_EQ(t.clauses.Count(), 1u);
    t.Backspace();
    t.Backspace();
    ASSERT_EQ(t.clauses.Count(), 1u);
    EXPECT_EQ(t.clauses[0].end, 2u);
    t.Backspace();
    EXPECT_EQ(t.clauses.Count(), 0u);
}

TEST(CtlEditText, AnEndedCompositionKeepsTheTextWithinTheMaximum) {
    CtlEditText t;
    t.imeOpen = 1;
    const CtlEditCompositionMsg m{{0, 6, 0, 1, 0}, u"abcdef", 6, nullptr, 0};
    t.ImeComposition(m);
    t.SetMaximum(3);  // while composing the selected composition does not count
    EXPECT_EQ(t.Length(), 6u);
    t.Paste(u"");
    EXPECT_EQ(t.Length(), 2u);
}

}  // namespace
}  // namespace kvtest
