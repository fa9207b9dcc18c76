// The selectable text: natural-order compare, selection requests, activation
// on press or release, and literal texts.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "engine/controls/CtlTextSelectable.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;

// The results are checked against exactly -1, 0 and 1, not just for their sign. Hexadecimal and
// octal prefixes count as part of a number, so "0x10" equals "16" and "010" equals "8". In "a1b2"
// against "a2b1" the text before the numbers agrees, so the first number that differs decides.
TEST(StrCmpNatural, OrdersNumbersByValueAndTheRestByCharacter) {
    struct Case {
        const char16_t *a, *b;
        s32 want;
    } cases[] = {
        {u"Item2", u"Item10", -1}, {u"Item10", u"Item2", 1}, {u"Item10", u"Item10", 0},
        {u"a10b", u"a9c", -1},  // the character after the numbers decides first
        {u"x", u"X", 1},        {u"0x10", u"16", 0},       {u"010", u"8", 0},
        {u"a", u"ab", -1},      {u"99999999999", u"4294967295", 0},  // saturates
        {u"a1b2", u"a2b1", -1},
    };
    // A failure message shows just the length of the first string, next to the two compared
    // results.
    for (const Case& c : cases) EXPECT_EQ(StrCmpNatural(c.a, c.b), c.want) << std::u16string(c.a).size();
}

class SelectableTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(100, 100, 400, 200);
    }
    u32 Entry(u32 style) {
        const u32 e = Child(dialog, CtlTextSelectableProc, style, 20, 20, 300, 30);
        FrameSendMessage(e, CTL_SELTEXT_MSG_SET_LITERAL, reinterpret_cast<uintptr_t>(u"Entry"), 0);
        return e;
    }
    u32 dialog = 0;
};

TEST_F(SelectableTest, DisablingASelectedEntryTellsTheParentAndReEnablingDoesNotReselect) {
    const u32 e = Entry(0);
    // Selecting by message and then disabling give one notification in total, code 6; a second one
    // from either step would fail the comparison.
    FrameSendMessage(e, CTL_SELTEXT_MSG_SELECT, 0, 0);
    FrameEnable(e, 0);
    EXPECT_EQ(Codes(e), (Codes_{6}));
    FrameSendMessage(e, CTL_SELTEXT_MSG_DESELECT, 0, 0);
    notes.clear();
    FrameEnable(e, 1);
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(CtlTextSelectableIsSelected(e));
}

TEST_F(SelectableTest, ActivatesOnPressOrWithStyle0x800OnRelease) {
    const u32 press = Entry(0);
    Press(press);
    EXPECT_EQ(Codes(press), (Codes_{7, 8}));
    Release(press);
    EXPECT_EQ(Codes(press), (Codes_{7, 8}));
    // Entry puts its control at the same place each time, so the first one has to go before the
    // second can be pressed.
    FrameDestroy(press);
    notes.clear();

    const u32 release = Entry(CTL_SELTEXT_ON_RELEASE);
    Frame();
    Press(release);
    EXPECT_EQ(Codes(release), (Codes_{7}));
    Release(release);
    EXPECT_EQ(Codes(release), (Codes_{7, 8}));

    // An entry that is not selectable does not react.
    notes.clear();
    FrameSendMessage(release, CTL_SELTEXT_MSG_SET_SELECTABLE, 0, 0);
    Click(release);
    EXPECT_TRUE(notes.empty());
}

TEST_F(SelectableTest, ALiteralIgnoresADecodedTextAndACodedOneShowsItsDecoding) {
    const u32 e = Entry(0);
    // Sent straight to the frame, this stands for a decoded text that arrives although the entry
    // holds a literal.
    const FrTextReadyMsg m{0, u"Other"};
    FrMsgSend(FrFrameFromId(e), FrMsgTextReady, reinterpret_cast<uintptr_t>(&m), 0);
    TArray<char16_t> text;
    CtlTextSelectableGetText(e, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Entry");

    decoded[u"\x8A01\x0101\x0001"] = u"Decoded";
    FrameSendMessage(e, CTL_SELTEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"\x8A01\x0101\x0001"), 0);
    CtlTextSelectableGetText(e, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
    // decodeRequests grows when Frame delivers a request, not when the control makes it. Both
    // SET_TEXT messages come before that frame, so a second request still pending would raise it
    // by 2.
    const u32 before = decodeRequests;
    FrameSendMessage(e, CTL_SELTEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"\x8A01\x0101\x0001"), 0);
    Frame();
    EXPECT_EQ(decodeRequests, before + 1) << "the same text is not decoded again";
    CtlTextSelectableGetText(e, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Decoded");
    EXPECT_EQ(Codes(e), (Codes_{9}));
}

}  // namespace
}  // namespace kvtest
