// The gold and stack prompts as the world view opens them for a drop: what
// they offer, how typed and stepped quantities are taken or refused, what
// the world view sends for an answer, and how the stack prompt follows its
// item.

#include "../../GameUi.h"

#include <algorithm>

#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/game/windows/GmGoldSplit.h"
#include "ui/game/windows/GmItemSplit.h"
#include "ui/game/controls/GmGold.h"
#include "ui/world/GmViewInput.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kAgent = 40;
constexpr u32 kItem = 9;

class GmSplitPromptTest : public GameUi {
protected:
    // The world has to be entered first, since the later steps need its view and agent. ForgetSent
    // comes last, so that ExpectSent and AllSent in a test see nothing that the entry itself sent.
    void SetUp() override {
        GameUi::SetUp();
        // Drops happen in explorable instances.
        EnterWorld(12, 1, kAgent);
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
        Run(16);
        ForgetSent();
    }
    void Stack(u32 item, u32 quantity) {
        // 355 has to come before 357: the first makes the item known under its id, the second
        // gives that id its quantity and name.
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), loopsrv::Text(u"Arrows"), Num(0)}));
    }
    u32 Prompt(u32 id) { return FrameGetChild(View(), id); }
    // A prompt that did not open is 0 and gives 0 here, instead of a child looked up under frame
    // 0.
    u32 Part(u32 prompt, u32 id) { return prompt ? FrameGetChild(prompt, id) : 0; }
    void Click(u32 button) {
        Do([&] { CtlBtnClick(button); });
    }
    void Typed(u32 edit, const std::u16string& text) {
        // The text is set in code, so the change notification that typing would bring is sent to
        // the prompt by hand.
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    std::u16string EditText(u32 edit) {
        char16_t b[32] = {};
        Do([&] { CtlEditGetText(edit, 32, b); });
        return b;
    }
    // The coded text was handed to the toolkit to show.
    bool Decoded(const u16* coded) {
        // Compares the whole coded string up to its zero terminator, so the same text with another
        // number in it does not match. A null pointer gives an empty string to look for.
        std::u16string want;
        for (const u16* p = coded; p && *p; ++p) want.push_back(char16_t(*p));
        return std::find(graphics.decodes.begin(), graphics.decodes.end(), want) != graphics.decodes.end();
    }
    // The stack prompt over an item, as a drop on the world opens it.
    u32 DropStack(u32 item) {
        Do([&] { GmViewDropItem(View(), item); });
        return Prompt(kGmChildItemSplit);
    }
};

TEST_F(GmSplitPromptTest, TheGoldPromptOffersTheCarriedGoldAndDropsTheAcceptedAmount) {
    ASSERT_TRUE(Recv(324, {Num(kAgent), Num(12500)}));
    u32 answer = 0;
    const FrDragMsg gold{10, 10, kGmDragKindGoldCarried, 0, uintptr_t(&answer), 0, 0};
    Do([&] { GmViewOnDrop(View(), &gold); });
    const u32 p = Prompt(kGmChildGoldSplit);
    ASSERT_NE(p, 0u);
    const u16* money = nullptr;
    Do([&] { money = TextFormat(963, {TextCoded(10, ItCliFormatMoney(12500, 1))}); });
    EXPECT_TRUE(Decoded(money)) << "\"BtnMax\" names the carried gold";
    const u32 ok = Part(p, kGmGoldSplitOk), edit = Part(p, kGmGoldSplitEdit);
    EXPECT_FALSE(FrameIsEnabled(ok));
    Click(Part(p, kGmGoldSplitMax));
    EXPECT_EQ(FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0), 12500u);
    EXPECT_TRUE(FrameIsEnabled(ok));
    Click(ok);
    ExpectSent(54, {12500});
    EXPECT_EQ(Prompt(kGmChildGoldSplit), 0u);
    EXPECT_FALSE(FrameIsValid(p));

    // Cancelled: gone, and nothing sent.
    Do([&] { GmViewOnDrop(View(), &gold); });
    ASSERT_NE(Prompt(kGmChildGoldSplit), 0u);
    Click(Part(Prompt(kGmChildGoldSplit), kGmGoldSplitCancel));
    EXPECT_EQ(Prompt(kGmChildGoldSplit), 0u);
    // Holds only if ExpectSent above has already taken the 54 of the accepted drop off the record.
    EXPECT_TRUE(AllSent(54).empty());
}

TEST_F(GmSplitPromptTest, TheDepositAndWithdrawPromptsTakeTheirMaximum) {
    ASSERT_TRUE(Recv(324, {Num(kAgent), Num(7000)}));
    ASSERT_TRUE(Recv(325, {Num(kAgent), Num(996000)}));
    // Carried gold is 7000 and stored gold 996000. A deposit is limited by the room left in
    // storage, 4000, which brings it to 1000000; a withdrawal by the room left on the character,
    // 93000, which brings it to 100000. Style 0 offers what is carried, 7000.
    struct Case {
        u32 style, maximum;
    } cases[] = {{GM_GOLD_SPLIT_DEPOSIT, 4000}, {GM_GOLD_SPLIT_WITHDRAW, 93000}, {0, 7000}};
    for (const Case& c : cases) {
        u32 p = 0;
        Do([&] {
            // The record lives only inside this lambda, so GmGoldSplitProc can read it through the
            // pointer only while FrameCreate runs.
            const GmGoldSplitCreate texts{TextGet(798), TextGet(797)};
            p = FrameCreate(View(), c.style, 250, GmGoldSplitProc, uintptr_t(&texts), nullptr);
        });
        ASSERT_NE(p, 0u);
        EXPECT_EQ(FrameSendMessage(Part(p, kGmGoldSplitEdit), GM_GOLD_EDIT_MSG_GET_MAX, 0, 0), c.maximum) << c.style;
        Do([&] { FrameDestroy(p); });
    }
}

TEST_F(GmSplitPromptTest, TheStackPromptTakesOnlyQuantitiesTheStackHolds) {
    struct Case {
        u32 stack;
        const char16_t* typed;  // null: a step of the spinner
        u32 step;               // its notification
        // from is the quantity in the entry before the case acts. It has to be a single digit, as
        // it is typed as '0' + from; 0 stands for an empty entry, and 1 needs no typing because a
        // new prompt already shows it.
        u32 from, value;
        const char16_t* shown;
        bool ok;
    } cases[] = {
        {5, u"7", 0, 1, 1, u"1", true},    // above the stack: refused
        {5, u"4", 0, 1, 4, u"4", true},
        {20, u"010", 0, 1, 8, u"8", true},  // octal: the automatic base
        {5, u"", 0, 1, 0, u"", false},
        {5, u"abc", 0, 1, 0, u"", false},
        {5, nullptr, CTL_SCROLL_NOTIFY_STEP_FWD, 0, 0, u"", false},  // down from an empty entry
        {5, nullptr, CTL_SCROLL_NOTIFY_STEP_BACK, 0, 1, u"1", true},
        {5, nullptr, CTL_SCROLL_NOTIFY_STEP_BACK, 5, 5, u"5", true},  // at the maximum
        {5, nullptr, CTL_SCROLL_NOTIFY_STEP_FWD, 1, 1, u"1", true},   // never down to 0
    };
    u32 item = kItem;
    for (const Case& c : cases) {
        // Each case gets an item of its own, ids 10 to 18, so no quantity from an earlier case is
        // left on it.
        Stack(++item, c.stack);
        const u32 p = DropStack(item);
        ASSERT_NE(p, 0u);
        const u32 edit = Part(p, kGmItemSplitEdit);
        EXPECT_EQ(EditText(edit), u"1") << "a new prompt offers one";
        if (c.from != 1) Typed(edit, c.from ? std::u16string(1, char16_t(u'0' + c.from)) : u"");
        // On this spinner STEP_BACK raises the quantity and STEP_FWD lowers it: back from an empty
        // entry gives 1, forward from 1 stays at 1.
        if (c.typed) Typed(edit, c.typed);
        else Do([&] { FrameNotifyParent(Part(p, kGmItemSplitSpinner), c.step, 0, 0); });
        EXPECT_EQ(EditText(edit), c.shown) << (c.typed ? "typed" : "stepped")  << c.from;
        EXPECT_EQ(FrameIsEnabled(Part(p, kGmItemSplitOk)) != 0, c.ok) << c.from << " " << c.value;
        Do([&] { FrameDestroy(p); });
    }
}

TEST_F(GmSplitPromptTest, TheStackPromptDropsTheAcceptedQuantity) {
    Stack(kItem, 5);
    const u32 p = DropStack(kItem);
    ASSERT_NE(p, 0u);
    const u16* max = nullptr;
    Do([&] { max = TextFormat(962, {TextNum(1, 5)}); });
    EXPECT_TRUE(Decoded(max));
    Typed(Part(p, kGmItemSplitEdit), u"4");
    Click(Part(p, kGmItemSplitOk));
    ExpectSent(51, {kItem, 4});
    EXPECT_EQ(Prompt(kGmChildItemSplit), 0u);
    // "BtnMax" fills in the whole stack.
    const u32 again = DropStack(kItem);
    Click(Part(again, kGmItemSplitMax));
    EXPECT_EQ(EditText(Part(again, kGmItemSplitEdit)), u"5");
}

TEST_F(GmSplitPromptTest, TheStackPromptFollowsItsItem) {
    Stack(kItem, 5);
    u32 p = DropStack(kItem);
    Typed(Part(p, kGmItemSplitEdit), u"4");
    // Cleared so that a match for the new maximum can only come from a text shown after this
    // point.
    graphics.decodes.clear();
    ASSERT_TRUE(Recv(317, {Num(kItem), Num(3)}));
    EXPECT_EQ(EditText(Part(p, kGmItemSplitEdit)), u"3") << "the value falls with the stack";
    const u16* max = nullptr;
    Do([&] { max = TextFormat(962, {TextNum(1, 3)}); });
    EXPECT_TRUE(Decoded(max));

    // Another item's removal changes nothing; its own closes it unanswered.
    const u32 other[4] = {kAgent, kItem + 1, 0, 0};
    // The item id is the second word of the payload; kItem + 1 is not the prompt's item, so this
    // removal is ignored.
    Notify(UI_MSG_ITEM_REMOVED, uintptr_t(other));
    Run(16);
    ASSERT_EQ(Prompt(kGmChildItemSplit), p);
    const u32 removed[4] = {kAgent, kItem, 0, 0};
    Notify(UI_MSG_ITEM_REMOVED, uintptr_t(removed));
    Run(16);
    EXPECT_EQ(Prompt(kGmChildItemSplit), 0u);
    EXPECT_TRUE(AllSent(51).empty());

    // A stack down to one before the prompt opened: it closes unanswered.
    Stack(kItem + 2, 1);
    Do([&] {
        // The prompt is created directly, since it must stand over a stack that is already at one.
        // FrameCreate still returns a frame; it is gone after the next 16 ms of running.
        const GmItemSplitCreate record{kItem + 2, TextGet(806), TextGet(807)};
        p = FrameCreate(View(), 48, kGmChildItemSplit, GmItemSplitProc, uintptr_t(&record), nullptr);
    });
    ASSERT_NE(p, 0u);
    Run(16);
    EXPECT_FALSE(FrameIsValid(p));
    EXPECT_TRUE(AllSent(51).empty());
}

}  // namespace
}  // namespace kvtest
