// The guild registration page: the member view and its turn into the form,
// the register button's rule, what a registration sends and how a refusal
// shows.

#include "VnFixture.h"

#include "client/GuCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "ui/UiNameCreator.h"
#include "ui/game/merchant/VnGuildRegister.h"

namespace kvtest {
namespace {

// Opens the guild registration page from a record that carries the fee, then steers it with guild
// records, typed entries, gold and results. A guild member gets a text and an exit button; anyone
// else gets the form and the register button. The page swaps these while it is open, so the
// helpers look its children up anew on each call.
class VnGuildRegisterTest : public VnFixture {
protected:
    static constexpr u32 kFee = 100, kGuild = 4;
    static constexpr const char16_t* kName = u"Iron Wolves";
    static constexpr const char16_t* kTag = u"IWLF";
    void OpenPage() {
        ChCliTransaction t{};
        t.kind = kVnKindGuildRegister;
        t.agent = kMerchant;
        t.isNew = 1;
        // The fee goes into the record's single value, not into the values array.
        t.value = kFee;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
        ASSERT_NE(Page(0), 0u);
        ForgetSent();
    }
    // The server's record of a guild and the player's membership.
    void JoinGuild() {
        std::vector<loopsrv::Field> f = {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"), Text(u"IRN"),
                                         Num(50)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u, 3u, 10u, 0u}) f.push_back(Num(w));
        ASSERT_TRUE(Recv(292, f));
        // Joins the player to the guild that the record before it introduced, under the same
        // number.
        ASSERT_TRUE(Recv(284, {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(5)}));
    }
    u32 Child(u32 id) { return Of(Page(0), id); }
    // Gives 0 while the member view is up, so a test can ask for the form in either state.
    u32 Form() { return Child(kVnRegForm) ? CtlViewGetContent(Child(kVnRegForm)) : 0; }
    void Enter(u32 entry, const std::u16string& text) {
        const u32 edit = FrameGetChild(Of(Form(), entry), kUiNameCreatorEdit);
        ASSERT_NE(edit, 0u);
        // As the edit box reports a typed text.
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // A button that does not exist counts as one that can't be pressed.
    bool CanRegister() { return Child(kVnRegBtnRegister) && FrameIsEnabled(Child(kVnRegBtnRegister)); }
};

TEST_F(VnGuildRegisterTest, AMemberSeesTheGuildUntilItIsCleared) {
    JoinGuild();
    OpenPage();
    // Compares coded texts, so the check does not hang on the wording the player sees.
    EXPECT_EQ(Shown(Child(kVnRegMember)), Coded16(TextFormat(1032, {TextStr(7, u"Iron Order")})));
    EXPECT_NE(Child(kVnRegBtnExit), 0u);
    EXPECT_EQ(Child(kVnRegBtnRegister), 0u);
    EXPECT_EQ(Form(), 0u);
    // Ends the membership while the page is open; the window stays and only its content changes.
    ASSERT_TRUE(Recv(285, {}));
    EXPECT_EQ(Child(kVnRegMember), 0u);
    EXPECT_NE(Form(), 0u) << "the form replaces the member view";
    EXPECT_NE(Child(kVnRegBtnRegister), 0u);
}

TEST_F(VnGuildRegisterTest, TheRegisterButtonWaitsForValidEntriesGoldAndNoGuild) {
    // One gold short, so that gold is the last condition missing once both entries are valid: 99
    // against a fee of 100.
    SetGold(kFee - 1);
    OpenPage();
    EXPECT_FALSE(CanRegister()) << "empty entries";
    Enter(kVnRegFormName, kName);
    Enter(kVnRegFormTag, u"1");
    EXPECT_FALSE(CanRegister()) << "a digit for a tag";
    Enter(kVnRegFormTag, kTag);
    EXPECT_FALSE(CanRegister()) << "gold below the fee";
    SetGold(kFee);
    EXPECT_TRUE(CanRegister());
    // Joining a guild with the form open ends the whole page, unlike leaving one, which swaps the
    // view.
    JoinGuild();
    EXPECT_EQ(Window(), 0u) << "the own guild's record closes the window";
}

TEST_F(VnGuildRegisterTest, RegisteringSendsFeeNameAndTagAndARefusalNamesTheGuild) {
    SetGold(kFee);
    OpenPage();
    Enter(kVnRegFormName, kName);
    Enter(kVnRegFormTag, kTag);
    ASSERT_TRUE(CanRegister());
    Click(Child(kVnRegBtnRegister));
    const std::vector<loopsrv::Msg> sent = AllSent(61);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, kFee);
    EXPECT_EQ(sent[0].fields[1].text, kName);
    EXPECT_EQ(sent[0].fields[2].text, kTag);
    EXPECT_FALSE(CanRegister()) << "pending";
    // Each refusal shows an error box and frees the button.
    for (u32 code : {14u, 2u}) {
        // On the first pass the click above is still pending, so the refusal is handed over at
        // once. That frees the button, so the second pass has to click again before its refusal,
        // code 2, has a registration to end.
        if (!CanRegister()) Result(UI_MSG_TRANSACTION_FAILED, {kVnKindGuildRegister, code});
        else Click(Child(kVnRegBtnRegister)), Result(UI_MSG_TRANSACTION_FAILED, {kVnKindGuildRegister, code});
        EXPECT_NE(Child(kVnRegError), 0u) << code;
        EXPECT_TRUE(CanRegister()) << code;
    }
    // The last refusal left nothing pending, so this done must not close the page.
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindGuildRegister});
    EXPECT_NE(Window(), 0u) << "a done while nothing is pending";
    // The entries survived the refusals, so one click is enough to register again.
    Click(Child(kVnRegBtnRegister));
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindGuildRegister});
    EXPECT_EQ(Window(), 0u) << "a done closes the window";
}

}  // namespace
}  // namespace kvtest
