// The login chain's dialogs on their own: the agreement, the grid card, the
// game-account choice and the e-mail rules and payloads.

#include "../LoginKit.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "client/CliRegister.h"
#include "const/ConstEula.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "ui/UiChEntry.h"
#include "ui/account/ActDlgChooseAcct.h"
#include "ui/account/ActDlgEmail.h"
#include "ui/account/ActDlgEula.h"
#include "ui/account/ActMatrixCard.h"

namespace kvtest {
namespace {

// Opens single dialogs of the chain without the login frame. What a dialog reports is read from
// the recorded notes by code.
class ActLoginDialogsTest : public ActCtlLoginTest {
protected:
    // The parameter goes to the dialog unchanged. Where it is the address of a local, that
    // variable has to stay alive while the dialog is created.
    u32 Open(FrProc proc, uintptr_t param) {
        const u32 d = Dialog(0, 0, kWidth, kHeight);
        return Child(d, proc, 0, 100, 50, 600, 500, param, 1);
    }
    std::vector<Note> NotesOf(u32 code) {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.code == code) out.push_back(n);
        return out;
    }
};

// Presses accept twice and then decline. Just one accepted note and no declined one may come out,
// which the login chain relies on to take a single step for each dialog.
TEST_F(ActLoginDialogsTest, AgreementAcceptsOnceWithItsVersion) {
    const ConstEulaRow* row = ConstEulaGet(0);
    ASSERT_TRUE(row && row->files[0]);
    // A little-endian mark followed by "Ok". With the file present the accept button is enabled.
    WriteArchiveFile(row->files[0], {0xFF, 0xFE, 'O', 0, 'k', 0});
    const u32 index = 0;
    const u32 d = Open(ActDlgEulaProc, uintptr_t(&index));
    Frame();
    const u32 accept = FrameGetChild(d, kActDlgEulaAccept);
    ASSERT_TRUE(FrameIsEnabled(accept));
    CtlBtnClick(accept);
    CtlBtnClick(accept);
    CtlBtnClick(FrameGetChild(d, kActDlgEulaDecline));
    const std::vector<Note> got = NotesOf(kActDlgEulaNotifyAccepted);
    ASSERT_EQ(got.size(), 1u) << "both buttons are disabled after the first press";
    EXPECT_EQ(got[0].wparam, row->version);
    EXPECT_TRUE(NotesOf(kActDlgEulaNotifyDeclined).empty());
}

TEST_F(ActLoginDialogsTest, AnAgreementThatDoesNotOpenCannotBeAcceptedButDeclined) {
    const u32 index = 0;  // its file is not in the archive
    const u32 d = Open(ActDlgEulaProc, uintptr_t(&index));
    Frame();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(d, kActDlgEulaAccept)));
    CtlBtnClick(FrameGetChild(d, kActDlgEulaDecline));
    EXPECT_EQ(NotesOf(kActDlgEulaNotifyDeclined).size(), 1u);
}

TEST(ActDlgEula, LanguagesPastTheTableReadLanguageZeroAndTheMarkIsSkipped) {
    // The table covers languages 0 to 10. Anything outside it, negative numbers included, falls
    // back to 0 and is not clamped to 10.
    for (auto [in, out] : std::vector<std::pair<s32, u32>>{{0, 0}, {10, 10}, {11, 0}, {40, 0}, {-1, 0}})
        EXPECT_EQ(ActDlgEulaLanguage(in), out) << in;
    EXPECT_EQ(std::u16string(ActDlgEulaSkipMark(u"\xFEFFText")), u"Text");
    EXPECT_EQ(std::u16string(ActDlgEulaSkipMark(u"Text")), u"Text");
}

TEST(ActMatrixCard, ChallengeNumbersMarkTheirCellAndNoneBeyondTheCard) {
    // The card has 9 by 9 cells. A key is the row from 1 to 9 times ten plus the column from 1 to
    // 9: number 9 is row 2, column 1 and gives 21; number 80 is row 9, column 9 and gives 99. From
    // 81 on the result is -1.
    for (auto [number, key] : std::vector<std::pair<u32, s32>>{{0, 11}, {8, 19}, {9, 21}, {80, 99}, {81, -1}, {~0u, -1}})
        EXPECT_EQ(ActMatrixCellKey(number), key) << number;
    u32 order[10];
    ActMatrixShuffle(order);
    // The order is random, so the test sorts it and checks only that each of the ten digits is
    // there once.
    std::vector<u32> sorted(order, order + 10);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "every key keeps a slot of its own";
}

// Follows the submit button along with the field: disabled while the field is empty, enabled once
// it holds digits, and disabled again after the submit.
TEST_F(ActLoginDialogsTest, MatrixCodeComesFromTheKeypadOnlyAndHoldsThirtyOneDigits) {
    u8 challenge[12] = {};
    // The challenge is three 32-bit little-endian cell numbers at offsets 0, 4 and 8.
    LePut32(challenge, 0);
    LePut32(challenge + 4, 40);
    LePut32(challenge + 8, 200);  // past the card: marks nothing
    const u32 d = Open(ActMatrixCardProc, uintptr_t(challenge));
    Frame();
    const u32 code = FrameGetChild(d, kActMatrixCode), keypad = FrameGetChild(d, kActMatrixKeypad);
    const u32 submit = FrameGetChild(d, kActMatrixSubmit);
    ASSERT_TRUE(code && keypad && submit);
    EXPECT_FALSE(FrameIsEnabled(submit));
    FrameSetFocus(code);
    Type(u"123");
    EXPECT_EQ(CtlEditGetTextLength(code), 0u) << "typing does nothing";
    // Presses 1 to 9, then 0, and so on round. Of the 32 presses the last must leave the length at
    // the limit of 31.
    for (u32 i = 0; i < 32; ++i) CtlBtnClick(FrameGetChild(keypad, (i + 1) % 10));
    EXPECT_EQ(CtlEditGetTextLength(code), kActMatrixCodeUnits) << "the 32nd digit is ignored";
    EXPECT_TRUE(FrameIsEnabled(submit));
    // Child 10 comes after the ten digits and empties the field.
    CtlBtnClick(FrameGetChild(keypad, 10));
    EXPECT_EQ(CtlEditGetTextLength(code), 0u);
    for (u32 digit : {4, 2}) CtlBtnClick(FrameGetChild(keypad, digit));
    CtlBtnClick(submit);
    const std::vector<Note> got = NotesOf(kActMatrixNotifySubmit);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(CtlEditGetTextLength(code), 0u) << "the field is emptied after a submit";
    EXPECT_FALSE(FrameIsEnabled(submit));
}

TEST(ActDlgChooseAcct, NamesEqualOverTheShorterLengthSortEqual) {
    struct Case {
        const char16_t *a, *b;
        u32 after;
    };
    // The result is 1 only if the first name sorts after the second within the shorter length; an
    // empty name therefore equals any other. Case counts: "B" does not come after "a", as its code
    // unit is smaller.
    const Case cases[] = {
        {u"abc", u"abcdef", 0}, {u"abcdef", u"abc", 0}, {u"b", u"a", 1}, {u"a", u"b", 0}, {u"B", u"a", 0}, {u"", u"x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(UiChNameAfter(c.a, c.b), c.after);
}

TEST_F(ActLoginDialogsTest, ChoosingAGameAccountReportsTheSelectedNameOnce) {
    CliRegisterAll();  // choosing asks the character client, whose agent store the context then frees
    const char16_t* names[] = {u"Zeta", u"Alpha", u"Mid"};
    // The names are given unsorted, so choosing "Alpha" without touching the list shows both that
    // it is sorted and that its first entry starts selected.
    GcApiSetGameAccountList(names, 3);
    const u32 d = Open(ActDlgChooseAcctProc, 0);
    Frame();
    const u32 choose = FrameGetChild(d, kActChooseChoose);
    ASSERT_TRUE(FrameIsEnabled(choose));
    CtlBtnClick(choose);
    CtlBtnClick(choose);
    const std::vector<Note> got = NotesOf(kActChooseNotifyChosen);
    ASSERT_EQ(got.size(), 1u);
    // The note carries a pointer to the name, not the name itself.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got[0].wparam)), u"Alpha") << "the first by name";
    EXPECT_FALSE(FrameIsEnabled(choose));
    // Clears the list for the second dialog and also for later tests, since it does not belong to
    // this dialog.
    GcApiSetGameAccountList(nullptr, 0);
    const u32 empty = Open(ActDlgChooseAcctProc, 0);
    Frame();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(empty, kActChooseChoose))) << "an empty list leaves nothing to choose";
}

TEST(ActDlgEmail, TheRulesOfANewAddress) {
    struct Case {
        const char* what;
        const char16_t *address, *confirmation;
        u32 error;
    };
    // The rules apply in a fixed order: the address form (1276), the same name as now (317), then
    // the confirmation (316). "a@b" is confirmed correctly and still fails on its form. Both
    // comparisons respect case, so "Tester" counts as a new name, while "New" does not confirm
    // "new".
    const Case cases[] = {
        {"no dot after the @ fails the address form", u"a@b", u"a@b", 1276},
        {"the current name", u"tester@example.invalid", u"tester@example.invalid", 317},
        {"a case-only difference goes on to the confirmation", u"Tester@example.invalid", u"x", 316},
        {"and passes when confirmed", u"Tester@example.invalid", u"Tester@example.invalid", 0},
        {"a confirmation that differs", u"new@example.invalid", u"New@example.invalid", 316},
        {"a good change", u"new@example.invalid", u"new@example.invalid", 0},
    };
    for (const Case& c : cases) {
        TextBuffer error;
        EXPECT_EQ(ActEmailCheckNew(c.address, c.confirmation, u"tester@example.invalid", &error), c.error) << c.what;
    }
}

TEST(ActDlgEmail, PayloadsAreReadWithinTheirLength) {
    // The record is a 32-bit result followed by two fixed names of 64 two-byte units: 4 + 4 * 64 =
    // 260 bytes. The old name starts at byte 4, the new one at byte 132.
    std::vector<u8> full(4 + 4 * kGcAccountUnits, 0);
    LePut32(full.data(), 0);
    for (u32 i = 0; i < kGcAccountUnits; ++i) {
        LePut16(full.data() + 4 + 2 * i, u'a');  // no terminator within 64 units
        if (i < 3) LePut16(full.data() + 4 + 2 * kGcAccountUnits + 2 * i, u'n');
    }
    struct Case {
        const char* what;
        u32 length;
        u32 result;
        size_t oldUnits, newUnits;
    };
    // Under four bytes there is no result and ~0u stands for that. With 4 + 11 bytes the old name
    // gets five whole units and the odd byte is dropped. In the full record the old name fills all
    // 64 units without a terminator, so reading must stop at the field's end and not run on into
    // the new name.
    const Case cases[] = {
        {"empty", 0, ~0u, 0, 0},
        {"short of the result", 3, ~0u, 0, 0},
        {"the result alone", 4, 0, 0, 0},
        {"half an address", 4 + 11, 0, 5, 0},
        {"the whole record", u32(full.size()), 0, kGcAccountUnits, 3},
    };
    for (const Case& c : cases) {
        const ActEmailChange r = ActEmailReadChange(full.data(), c.length);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(std::u16string(r.oldName).size(), c.oldUnits) << c.what;
        EXPECT_EQ(std::u16string(r.newName).size(), c.newUnits) << c.what;
        EXPECT_EQ(ActEmailReadResult(full.data(), c.length), c.result) << c.what;
    }
    // A null payload reads as having no result, even when a length is given with it.
    EXPECT_EQ(ActEmailReadChange(nullptr, 200).result, ~0u);
}

}  // namespace
}  // namespace kvtest
