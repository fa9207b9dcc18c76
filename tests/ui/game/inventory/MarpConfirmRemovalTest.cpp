// The removal confirmation: its text by kind, its one answer whichever way it
// ends, the words its caller parks in it, and the world view's item dialogs
// (children 79 to 82) that are made of it.

#include "InvFixture.h"

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiMsg.h"
#include "ui/game/inventory/MarpConfirmRemoval.h"
#include "ui/world/GmViewInput.h"
#include "ui/world/GmViewNotifyItems.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Open creates the dialog under a parent that collects its answers, Press clicks one of its
// buttons, and Source reads back its text. The last test leaves Open aside and lets the world view
// create the dialogs, so that what follows an answer is covered too.
class MarpConfirmRemovalTest : public InvFixture {
protected:
    static constexpr u32 kItem = 60;
    void SetUp() override {
        InvFixture::SetUp();
        Item(kItem, 0, 3);
        Place(kItem, kBag1, 0);
        ForgetSent();
    }
    u32 Open(u32 parent, u32 kind, u32 item = kItem) {
        u32 f = 0;
        // The creation data lives until the end of this block, so the dialog has to take the item
        // and the kind while FrameCreate runs.
        Do([&] {
            const MarpConfirmRemovalCreate p{item, kind};
            f = FrameCreate(parent, 0, 7, MarpConfirmRemovalProc, uintptr_t(&p), nullptr);
        });
        return f;
    }
    void Press(u32 dialog, u32 button) {
        Do([&] { CtlBtnClick(FrameGetChild(dialog, button)); });
    }
    std::u16string Source(u32 dialog) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> text;
            CtlTextMlGetSourceText(FrameGetChild(dialog, kMarpConfirmText), &text);
            // The source text can end in zero characters. They are stripped so that the comparison
            // with the expected text does not fail on them.
            out.assign(text.begin(), text.end());
            while (!out.empty() && out.back() == 0) out.pop_back();
        });
        return out;
    }
};

TEST_F(MarpConfirmRemovalTest, EachKindShowsItsTextWithTheItemsFullName) {
    const u32 parent = Parent();
    const struct {
        // The text ids do not simply follow the kind: 3 to 6 run from 78776 to 78779, but kind 2
        // has 79421, and kind 1 is missing.
        u32 kind, text;
    } cases[] = {{0, 78775}, {2, 79421}, {3, 78776}, {4, 78777}, {5, 78778}, {6, 78779}};
    for (const auto& c : cases) {
        const u32 dialog = Open(parent, c.kind);
        ASSERT_NE(dialog, 0u) << c.kind;
        std::u16string expected;
        Do([&] {
            const u16 *name = nullptr, *body = nullptr;
            // The expected text is built from the client's own description of the item, so the
            // test holds no wording of its own. The body is filled in as well but not used.
            ItCliDescribeItem(kItem, 247, 0, 0, &name, &body);
            expected = TextChars(TextFormat(c.text, {TextCoded(10, name)}));
        });
        EXPECT_EQ(Source(dialog), expected) << c.kind;
        EXPECT_EQ(FrameSendMessage(dialog, MARP_CONFIRM_MSG_GET_ITEM, 0, 0), kItem);
        // The dialog goes before the next round, because each one is created with the same child
        // id 7.
        Do([&] { FrameDestroy(dialog); });
    }
    EXPECT_EQ(MarpConfirmRemovalTextId(1), 0u) << "kind 1 has no text";
    EXPECT_EQ(MarpConfirmRemovalTextId(7), 0u);
}

TEST_F(MarpConfirmRemovalTest, ItAnswersOnceWhicheverWayItEnds) {
    const u32 parent = Parent();
    struct Case {
        const char* how;
        u32 code;
    } cases[] = {{"yes", MARP_CONFIRM_NOTIFY_YES}, {"no", MARP_CONFIRM_NOTIFY_NO}, {"close", MARP_CONFIRM_NOTIFY_NO}};
    for (const Case& c : cases) {
        // Answers from the round before would otherwise be counted in this one.
        InvAnswers().clear();
        const u32 dialog = Open(parent, 2);
        const std::string how = c.how;
        if (how == "yes") {
            Press(dialog, kMarpConfirmBtnYes);
        } else if (how == "no") {
            Press(dialog, kMarpConfirmBtnNo);
        } else {
            // Closing without pressing a button counts as a no, so the caller is not left without
            // an answer.
            Do([&] { FrameClose(dialog); });
        }
        Run(16);
        EXPECT_FALSE(FrameIsValid(dialog)) << how;
        std::vector<InvAnswer> answers;
        // The parent records other notifications too. Those of child 7 from the yes code upwards
        // are the ones that count as answers.
        for (const InvAnswer& a : InvAnswers())
            if (a.child == 7 && a.code >= MARP_CONFIRM_NOTIFY_YES) answers.push_back(a);
        // Comparing the whole list also catches a second answer, such as a no sent by the closing
        // that follows a yes.
        EXPECT_EQ(answers, (std::vector<InvAnswer>{{7, c.code, kItem}})) << how;
    }
}

TEST_F(MarpConfirmRemovalTest, TheParkedWordAndPairReadBack) {
    const u32 dialog = Open(Parent(), 4);
    const u32 pair[2] = {kStorageIndex, 3};
    u32 word = 0, back[2] = {};
    Do([&] {
        FrameSendMessage(dialog, MARP_CONFIRM_MSG_SET_WORD, kAgent, 0);
        // The word is passed by value, but the pair by address, and the same goes for reading
        // back: the dialog writes the pair into the caller's two words.
        FrameSendMessage(dialog, MARP_CONFIRM_MSG_SET_PAIR, uintptr_t(pair), 0);
        word = FrameSendMessage(dialog, MARP_CONFIRM_MSG_GET_WORD, 0, 0);
        FrameSendMessage(dialog, MARP_CONFIRM_MSG_GET_PAIR, uintptr_t(back), 0);
    });
    EXPECT_EQ(word, kAgent);
    EXPECT_EQ(std::vector<u32>(back, back + 2), std::vector<u32>(pair, pair + 2));
    // A caller that parked nothing is not asked: asking is a programming error.
    const u32 bare = Open(Parent(), 2);
    Do([&] { EXPECT_THROW(FrameSendMessage(bare, MARP_CONFIRM_MSG_GET_WORD, 0, 0), GameUiAssert); });
}

TEST_F(MarpConfirmRemovalTest, TheWorldViewsItemDialogsAskAndThenAct) {
    constexpr u32 kFlagged = 61;
    Item(kFlagged, 0x1, 5);
    Place(kFlagged, kBag1, 1);
    ForgetSent();
    // 80: a flagged item dropped on the own agent; yes uses it on the parked agent.
    const u32 drop[2] = {kFlagged, kAgent};
    Notify(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(drop));
    const u32 use = Child(kGmChildItemUse);
    ASSERT_NE(use, 0u);
    EXPECT_EQ(FrameSendMessage(use, MARP_CONFIRM_MSG_GET_WORD, 0, 0), kAgent);
    EXPECT_TRUE(Sent().empty()) << "nothing before the answer";
    Press(use, kMarpConfirmBtnYes);
    ExpectSent(55, {kFlagged});
    EXPECT_EQ(Child(kGmChildItemUse), 0u);
    // 81: into storage; yes moves it to the parked bag and slot.
    const u32 store[4] = {kFlagged, kStorageIndex, 4, 0};
    Notify(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(store));
    const u32 storeBox = Child(kGmChildItemStore);
    ASSERT_NE(storeBox, 0u);
    ForgetSent();
    Press(storeBox, kMarpConfirmBtnYes);
    ExpectSent(120, {kFlagged, kStorage, 4});
    // 82: a split move; yes opens the stack prompt for the parked place.
    const u32 split[4] = {kFlagged, 1, 5, 1};
    Notify(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(split));
    const u32 splitBox = Child(kGmChildItemStoreSplit);
    ASSERT_NE(splitBox, 0u);
    Press(splitBox, kMarpConfirmBtnYes);
    EXPECT_NE(Child(kGmChildMoveSplit), 0u);
    EXPECT_TRUE(Sent().empty());
    // No, and an item gone meanwhile, send nothing.
    Notify(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(drop));
    Press(Child(kGmChildItemUse), kMarpConfirmBtnNo);
    Notify(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(drop));
    // The server removes the item while its dialog is open. The yes must check that the item still
    // exists, and the dialog closes even though nothing is sent.
    ASSERT_TRUE(Recv(354, {Num(0), Num(kFlagged)}));
    Press(Child(kGmChildItemUse), kMarpConfirmBtnYes);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Child(kGmChildItemUse), 0u);
}

}  // namespace
}  // namespace kvtest
