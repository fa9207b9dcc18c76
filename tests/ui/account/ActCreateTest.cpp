// The account wizard and its two pages: the way from the start page through
// the address to the e-mail page, the rules of each page, and the creation
// request with its outcomes.

#include "../LoginKit.h"
#include "../options/OptTestKit.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "net/gc/GcReq.h"
#include "ui/account/ActCrPages.h"
#include "ui/account/ActCreate.h"

namespace kvtest {
namespace {

// Children are looked up by id at the moment of use, since wait, error and outcome children come
// and go during a test. An id of 0 means the child does not exist.
class ActCreateTest : public ActCtlLoginTest {
protected:
    void Open() {
        parent = Dialog(20, 20, 760, 560);
        wizard = Child(parent, ActCreateProc, 0, 0, 0, 740, 540, 0, 4);
        Frame();
    }
    u32 At(u32 id) { return FrameGetChild(wizard, id); }
    u32 Page(u32 page, u32 id) { return FrameGetChild(At(page), id); }
    // False covers both a missing child and a disabled one; the existence check comes first so
    // that FrameIsEnabled is not asked about id 0.
    bool Enabled(u32 id) { return At(id) && FrameIsEnabled(At(id)); }
    // Replaces the field's content instead of appending to it. Type takes no target, so the focus
    // has to be set first. The change notice is sent by hand after the clearing: with an empty
    // text nothing is typed, and this notice is then what makes the page check its fields again.
    // The assertion leaves Put alone, so the calling test runs on.
    void Put(u32 edit, const std::u16string& text) {
        ASSERT_NE(edit, 0u);
        FrameSetFocus(edit);
        CtlEditSetText(edit, u"");
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        if (!text.empty()) Type(text);
    }
    std::u16string Text(u32 edit) {
        // The buffer starts zeroed, so an edit that writes nothing still reads as an empty string.
        // The 128 passed below counts characters, not bytes.
        char16_t out[128] = {};
        CtlEditGetText(edit, 128, out);
        return out;
    }
    // The player picks the first entry that names a country.
    void ChooseCountry() {
        const u32 list = Page(kActCreateAddress, kActCrCountry);
        // Entry 0 is the no-country entry, so index 1 is the first real country and the list must
        // hold at least two entries.
        ASSERT_GT(CtlDropListGetCount(list), 1u);
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 1, 0);
        FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, 1, 0);
    }
    // The second address line stays empty because one line is enough. The country comes last, so
    // the page turns valid with the final step.
    void FillAddress() {
        Put(Page(kActCreateAddress, kActCrFirstName), u"Ann");
        Put(Page(kActCreateAddress, kActCrLastName), u"Lee");
        Put(Page(kActCreateAddress, kActCrAddress1), u"1 Road");
        Put(Page(kActCreateAddress, kActCrCity), u"Town");
        Put(Page(kActCreateAddress, kActCrPostal), u"12345");
        ChooseCountry();
    }
    void FillEmail() {
        Put(Page(kActCreateEmail, kActCrEmailEdit), u"ann@example.invalid");
        Put(Page(kActCreateEmail, kActCrEmailVerifyEdit), u"ann@example.invalid");
        // Seven characters is the shortest password that passes; with "secret" both password rows
        // would fail.
        Put(Page(kActCreateEmail, kActCrPasswordEdit), u"secret7");
        Put(Page(kActCreateEmail, kActCrPasswordVerifyEdit), u"secret7");
    }
    // From the start page to the e-mail page with both pages valid.
    void WalkToEmail() {
        // This click gives the wizard its next state. Without it the next button stays disabled
        // and the walk would not leave the start page.
        CtlBtnClick(Page(kActCreateLogin, kActCreateLoginBtnCreate));
        CtlBtnClick(At(kActCreateBtnNext));
        FillAddress();
        CtlBtnClick(At(kActCreateBtnNext));
        FillEmail();
    }
    bool Closed() {
        // Searches the notes gathered so far and compares the frame too, so a note with the same
        // code from another frame does not count.
        for (const Note& n : notes)
            if (n.frame == wizard && n.code == kActCreateNotifyClosed) return true;
        return false;
    }
    u32 parent = 0, wizard = 0;
};

TEST_F(ActCreateTest, NextWaitsForEachPageAndBackKeepsTheEntries) {
    Open();
    EXPECT_EQ(ActCreateGetState(wizard), kActCreateStateStart);
    EXPECT_FALSE(Enabled(kActCreateBtnNext)) << "no page set a next state yet";
    CtlBtnClick(Page(kActCreateLogin, kActCreateLoginBtnCreate));
    EXPECT_TRUE(Enabled(kActCreateBtnNext));
    CtlBtnClick(At(kActCreateBtnNext));
    EXPECT_EQ(ActCreateGetState(wizard), kActCreateStateAddress);
    EXPECT_FALSE(FrameIsVisible(At(kActCreateLogin)));
    EXPECT_FALSE(Enabled(kActCreateBtnNext));
    FillAddress();
    EXPECT_TRUE(Enabled(kActCreateBtnNext));
    // An address that stops being valid clears the way on.
    Put(Page(kActCreateAddress, kActCrPostal), u"");
    EXPECT_FALSE(Enabled(kActCreateBtnNext));
    Put(Page(kActCreateAddress, kActCrPostal), u"12345");
    EXPECT_TRUE(Enabled(kActCreateBtnNext));
    CtlBtnClick(At(kActCreateBtnNext));
    EXPECT_EQ(ActCreateGetState(wizard), kActCreateStateEmail);
    EXPECT_FALSE(Enabled(kActCreateBtnCreate));
    FillEmail();
    EXPECT_TRUE(Enabled(kActCreateBtnCreate)) << "all four rows pass";
    // Breaks the password confirmation alone. Three of the four rows still pass, which is not
    // enough for the create button.
    Put(Page(kActCreateEmail, kActCrPasswordVerifyEdit), u"secret8");
    EXPECT_FALSE(Enabled(kActCreateBtnCreate));
    // Going back works from an invalid e-mail page; the validity of a page gates the way forward,
    // not the way back.
    CtlBtnClick(At(kActCreateBtnPrev));
    EXPECT_EQ(ActCreateGetState(wizard), kActCreateStateAddress);
    EXPECT_EQ(Text(Page(kActCreateAddress, kActCrFirstName)), u"Ann");
    EXPECT_EQ(Text(Page(kActCreateAddress, kActCrPostal)), u"12345");
    EXPECT_TRUE(Enabled(kActCreateBtnNext)) << "the way on is kept";
    CtlBtnClick(At(kActCreateBtnPrev));
    EXPECT_EQ(ActCreateGetState(wizard), kActCreateStateStart);
    CtlBtnClick(At(kActCreateBtnCancel));
    EXPECT_TRUE(Closed());
}

// The results are handed straight to the wizard, so the outcome of each round is fixed by its
// payload and not by a server's answer.
TEST_F(ActCreateTest, ShortResultsAreFailuresAndACancelBringsThePagesBack) {
    Open();
    WalkToEmail();
    ASSERT_TRUE(Enabled(kActCreateBtnCreate));
    // The payload is a four-byte result. Zero or two bytes are too short to hold one and count as
    // a failure, while {1, 0, 0, 0} is the cancel: the wait closes and no error opens. Four zero
    // bytes, used in the server test below, mean success.
    struct Case {
        std::vector<u8> payload;
        u32 shown;  // the child that opens, 0: the pages come back
    } cases[] = {{{}, kActCreateError}, {{0, 0}, kActCreateError}, {{1, 0, 0, 0}, 0}};
    // The rounds share one wizard, so each must leave the e-mail page usable. If a round left the
    // create button disabled, the next click would open no wait and the assertion after it would
    // end the test.
    for (const Case& c : cases) {
        CtlBtnClick(At(kActCreateBtnCreate));
        ASSERT_NE(At(kActCreateWait), 0u);
        const FrPostedMsg m{kGcEventAccountCreated, 0, u32(c.payload.size()),
                            c.payload.empty() ? nullptr : c.payload.data()};
        OptSend(wizard, FrMsgPosted, &m);
        Frame();
        EXPECT_EQ(At(kActCreateWait), 0u);
        if (c.shown) {
            EXPECT_NE(At(c.shown), 0u) << c.payload.size();
        }
        if (c.shown == kActCreateError) {
            // Code 6 is the error box's dismissal. The pages stay disabled until the wizard
            // receives it, so it has to come before the check on the e-mail page.
            FrameNotifyParent(At(kActCreateError), 6, 0, 0);
            Frame();
        }
        EXPECT_TRUE(Enabled(kActCreateEmail)) << c.payload.size();
    }
}

TEST(ActCrEmailRules, EachRowPassesOnItsOwnRule) {
    struct Case {
        const char16_t *email, *again, *password, *passwordAgain;
        u32 passed;
    } cases[] = {
        {u"a@b.c", u"a@b.c", u"1234567", u"1234567", 0xF},
        {u"a@b", u"a@b", u"1234567", u"1234567", 0xC},          // no dot: the confirmation fails too
        {u"a@b.c", u"A@b.c", u"1234567", u"1234567", 0xD},      // ordinal comparison
        {u"a@b.c", u"a@b.c", u"123456", u"123456", 0x3},        // six characters are too few
        {u"a@b.c", u"a@b.c", u"1234567", u"1234568", 0x7},
        {u"", u"", u"", u"", 0x0},
    };
    // The failure text narrows each character to a char, which loses nothing here because the
    // addresses are plain ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(ActCrEmailCheck({c.email, c.again, c.password, c.passwordAgain}), c.passed)
            << std::string(c.email, c.email + std::char_traits<char16_t>::length(c.email));
}

TEST(ActCrAddressRules, EitherLineSufficesAndACountryIsNeeded) {
    // Names and city are fixed and valid, so a case turns on the address lines, the postal code or
    // the country code. "__" stands for no country, and "__X" must fail as well, so comparing the
    // whole code with "__" would not be enough.
    struct Case {
        const char16_t *line1, *line2, *postal, *code;
        bool valid;
    } cases[] = {
        {u"1 Road", u"", u"1", u"AF", true},  {u"", u"Flat 2", u"1", u"AF", true},
        {u"", u"", u"1", u"AF", false},       {u"1 Road", u"", u"", u"AF", false},
        {u"1 Road", u"", u"1", u"__", false}, {u"1 Road", u"", u"1", u"__X", false},
    };
    for (const Case& c : cases) {
        // The record must start zeroed: the copies further down move the characters without their
        // terminator and rely on the zeros behind them.
        ActCrAddressRecord r{};
        // Four bytes are one UTF-16 character and its terminator.
        std::memcpy(r.firstName, u"A", 4);
        std::memcpy(r.lastName, u"B", 4);
        std::memcpy(r.city, u"C", 4);
        std::char_traits<char16_t>::copy(r.address1, c.line1, std::char_traits<char16_t>::length(c.line1));
        std::char_traits<char16_t>::copy(r.address2, c.line2, std::char_traits<char16_t>::length(c.line2));
        std::char_traits<char16_t>::copy(r.postal, c.postal, std::char_traits<char16_t>::length(c.postal));
        EXPECT_EQ(ActCrAddressIsValid(r, c.code), c.valid) << (&c - cases);
    }
}

TEST(ActCrCountryOrder, NoCountryFirstThenThePreferredThenByName) {
    // The result is 1 when A belongs after B. Albania against United States gives 1, so the
    // preferred country beats the alphabet. Lower-case "albania" still comes before "Zambia",
    // where a plain comparison of character codes would put 'a' (97) behind 'Z' (90).
    struct Case {
        const char16_t *nameA, *codeA, *nameB, *codeB;
        u32 after;
    } cases[] = {
        {u"Canada", u"CA", u"France", u"FR", 0}, {u"France", u"FR", u"Canada", u"CA", 1},
        {u"None", u"__", u"Canada", u"CA", 0},   {u"Albania", u"AL", u"United States", u"US", 1},
        {u"albania", u"AL", u"Zambia", u"ZM", 0}, {u"Zambia", u"ZM", u"albania", u"AL", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ActCrCountryAfter(c.nameA, c.codeA, c.nameB, c.codeB), c.after);
}

TEST_F(ActCreateTest, TheCountryListStartsOnNoCountryAndARecordOfAnUnknownCountryKeepsTheChoice) {
    Open();
    CtlBtnClick(Page(kActCreateLogin, kActCreateLoginBtnCreate));
    CtlBtnClick(At(kActCreateBtnNext));
    Frames(2);  // the entries' names decode, and the list takes its order
    const u32 page = At(kActCreateAddress), list = Page(kActCreateAddress, kActCrCountry);
    ASSERT_TRUE(page && list);
    EXPECT_EQ(CtlDropListGetSelection(list), 0);
    EXPECT_EQ(CtlDropListGetItemData(list, 0), 0u) << "the no-country entry";
    ChooseCountry();
    Frame();
    // Remembered before the record is set, so that the later comparison proves the unknown country
    // left the selection alone and did not reset it to entry 0.
    const s32 chosen = CtlDropListGetSelection(list);
    ActCrAddressRecord r{};
    std::memcpy(r.firstName, u"Ann", 8);
    // Eighteen bytes are the eight characters and the terminator. The name matches no entry of the
    // list; the rest of the record must be applied all the same, which the first name shows.
    std::memcpy(r.country, u"Atlantis", 18);
    FrameSendMessage(page, kActCrMsgSet, uintptr_t(&r), 0);
    EXPECT_EQ(CtlDropListGetSelection(list), chosen) << "the choice stays";
    EXPECT_EQ(Text(Page(kActCreateAddress, kActCrFirstName)), u"Ann");
    ActCrAddressRecord back{};
    // A recognisable non-zero value, because a page that wrote zero to this word would go
    // unnoticed if it started as zero.
    back.reserved = 0x55AA55AA;
    FrameSendMessage(page, kActCrMsgGet, uintptr_t(&back), 0);
    EXPECT_EQ(back.reserved, 0x55AA55AAu) << "the leading word is the caller's";
    EXPECT_EQ(std::u16string(back.firstName), u"Ann");
}

// The creation request against the connection API.
class ActCreateServerTest : public ActDlgLoginTest {
protected:
    u32 At(u32 id) { return FrameGetChild(wizard, id); }
    u32 Page(u32 page, u32 id) { return FrameGetChild(At(page), id); }
    // Types without clearing first, which is enough because every field is filled once, while
    // still empty.
    void Put(u32 edit, const std::u16string& text) {
        FrameSetFocus(edit);
        Type(text);
    }
    void Ready() {
        const u32 d = Dialog(20, 20, 760, 560);
        wizard = Child(d, ActCreateProc, 0, 0, 0, 740, 540, 0, 4);
        Frame();
        CtlBtnClick(Page(kActCreateLogin, kActCreateLoginBtnCreate));
        CtlBtnClick(At(kActCreateBtnNext));
        // One character satisfies each required address field; the optional second line is left
        // out.
        for (u32 id : {kActCrFirstName, kActCrLastName, kActCrAddress1, kActCrCity, kActCrPostal})
            Put(Page(kActCreateAddress, id), u"x");
        const u32 list = Page(kActCreateAddress, kActCrCountry);
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 1, 0);
        FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, 1, 0);
        CtlBtnClick(At(kActCreateBtnNext));
        Put(Page(kActCreateEmail, kActCrEmailEdit), u"ann@example.invalid");
        Put(Page(kActCreateEmail, kActCrEmailVerifyEdit), u"ann@example.invalid");
        Put(Page(kActCreateEmail, kActCrPasswordEdit), u"secret7");
        Put(Page(kActCreateEmail, kActCrPasswordVerifyEdit), u"secret7");
        // A failed assertion returns from Ready alone, so the test has to ask HasFatalFailure
        // before it goes on.
        ASSERT_TRUE(FrameIsEnabled(At(kActCreateBtnCreate)));
    }
    u32 wizard = 0;
};

TEST_F(ActCreateServerTest, ARefusedCreationShowsTheErrorAndTheFixedPagesMayTryAgain) {
    Ready();
    if (HasFatalFailure()) return;
    CtlBtnClick(At(kActCreateBtnCreate));
    EXPECT_NE(At(kActCreateWait), 0u);
    EXPECT_FALSE(FrameIsEnabled(At(kActCreateEmail))) << "the pages wait";
    ASSERT_TRUE(WaitFor([&] { return At(kActCreateError) != 0; }));
    EXPECT_EQ(At(kActCreateWait), 0u);
    FrameNotifyParent(At(kActCreateError), 6, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(At(kActCreateEmail)));
    EXPECT_TRUE(FrameIsEnabled(At(kActCreateBtnCreate)));
    // A server that creates the account: the outcome, then the wizard closes.
    const u8 done[4] = {};
    const FrPostedMsg m{kGcEventAccountCreated, 0, sizeof done, done};
    OptSend(wizard, FrMsgPosted, &m);
    ASSERT_NE(At(kActCreateOutcome), 0u);
    FrameNotifyParent(At(kActCreateOutcome), 6, 0, 0);
    EXPECT_TRUE(Noted(kActCreateNotifyClosed));
}

}  // namespace
}  // namespace kvtest
