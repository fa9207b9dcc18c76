// The account name page: the names offered, the set button's rule against
// the current account name, the confirmation by typing the name again, and
// what it sends.

#include "VnFixture.h"

#include "client/ChCliApi.h"
#include "client/CtApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "frames/FrMouse.h"
#include "ui/game/merchant/VnAcctNameSet.h"

namespace kvtest {
namespace {

// Drives the account name page through a fake transaction record and checks when its set button
// and its confirmation let a name through. Tests open the page, read the offered entry by message,
// then click and type as a player would. Typing goes through the confirmation's edit, and what the
// page sends is read back from the recorded messages. Names are compared with the own character's
// plain name, so nothing depends on a fixed character.
class VnAcctNameSetTest : public VnFixture {
protected:
    void OpenPage() {
        Record(kVnKindAccountName, 1);
        ASSERT_NE(Page(0), 0u);
        ForgetSent();
    }
    u32 Kid(u32 id) { return Of(Page(0), id); }
    u32 List() { return CtlViewGetContent(Kid(kVnAcctList)); }
    // The buffer starts zeroed and a null name is replaced by an empty one, so the result is a
    // terminated string in either case.
    std::u16string OwnName() {
        char16_t out[kVnAcctNameLength] = {};
        Do([&] {
            const char16_t* full = ChCliGetPlayerPlainName(MsCliGetPlayerId());
            CtCopyUntilBracket(out, full ? full : u"", kVnAcctNameLength);
        });
        return out;
    }
    std::u16string NameOf(u32 entry) {
        char16_t out[kVnAcctNameLength] = {};
        Do([&] { FrameSendMessage(entry, VN_ACCT_ENTRY_MSG_NAME, uintptr_t(out), 0); });
        return out;
    }
    u32 Confirm() { return Kid(kVnAcctConfirm); }
    // The changed notice goes to the edit's parent by hand, after the text is in place, so a
    // handler that reads the edit finds the new text.
    void TypeConfirm(const std::u16string& text) {
        const u32 edit = Of(Confirm(), kVnAcctConfirmEdit);
        ASSERT_NE(edit, 0u);
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // Frame 0 counts as not enabled and is never passed on to FrameIsEnabled.
    bool Enabled(u32 f) { return f && FrameIsEnabled(f); }
};

TEST_F(VnAcctNameSetTest, TheCurrentNameIsMarkedAndCannotBeSetAgain) {
    OpenPage();
    const u32 entry = CtlFrameListGetItem(List(), 0);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(NameOf(entry), OwnName()) << "the own character's name is the account's";
    EXPECT_NE(FrameGetChild(entry, kVnAcctEntryCurrent), 0u);
    EXPECT_FALSE(Enabled(Kid(kVnAcctBtnSet)));
    // A double click presses the button only when its rule allows.
    const FrMouseMsg m{0, 1, 5, 5, 1, 1, 0};
    Deliver(entry, FrMsgMouseDown, uintptr_t(&m));
    EXPECT_EQ(Confirm(), 0u);
}

TEST_F(VnAcctNameSetTest, TheChosenNameIsConfirmedByTypingItAndSent) {
    // Taken before the rename, so the comparisons below use the name the character had at the
    // start.
    const std::u16string own = OwnName();
    Do([] { ChCliOwnCharacterRename(u"Earlier Name"); });
    OpenPage();
    // An empty name would make the empty string in the loop below a correct answer instead of a
    // near miss.
    ASSERT_FALSE(own.empty());
    const u32 entry = CtlFrameListGetItem(List(), 0);
    ASSERT_NE(entry, 0u) << "the own name, absent from the character list";
    EXPECT_EQ(NameOf(entry), own);
    ASSERT_TRUE(Enabled(Kid(kVnAcctBtnSet)));
    Click(Kid(kVnAcctBtnSet));
    ASSERT_NE(Confirm(), 0u);
    EXPECT_FALSE(Enabled(Kid(kVnAcctBtnSet))) << "while the confirmation is open";
    const u32 ok = Of(Confirm(), kVnAcctConfirmOk);
    // One character too many, one too few, and nothing: only the exact name may enable the button.
    for (const std::u16string& typed : {own + u"x", own.substr(0, own.size() - 1), std::u16string()}) {
        TypeConfirm(typed);
        EXPECT_FALSE(Enabled(ok));
    }
    TypeConfirm(own);
    EXPECT_TRUE(Enabled(ok));
    Click(ok);
    EXPECT_EQ(Confirm(), 0u);
    const std::vector<loopsrv::Msg> sent = AllSent(85);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, 0u);
    EXPECT_EQ(sent[0].fields[1].text, own);
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindAccountName, 2});
    EXPECT_NE(Kid(kVnAcctError), 0u);
    EXPECT_TRUE(Enabled(Kid(kVnAcctBtnSet)));
    Click(Kid(kVnAcctBtnSet));
    Click(Of(Confirm(), kVnAcctConfirmCancel));
    EXPECT_EQ(Confirm(), 0u);
    // The first request is still in the record, as nothing was forgotten since, so a second one
    // would be the cancel's.
    EXPECT_FALSE(WasSent(85) && AllSent(85).size() > 1) << "a cancel sends nothing";
}

}  // namespace
}  // namespace kvtest
