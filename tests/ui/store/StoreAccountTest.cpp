// The account pages: the rules of names, passwords, birth dates and phone
// numbers, the link page's choice, the forms they fill and the secrets they
// leave behind.

#include "StoreScene.h"
#include "base/rtl/Time.h"
#include "const/ConstCountry.h"
#include "ui/store/StoreAccount.h"
#include "ui/store/StoreError.h"

namespace kvtest {
namespace {

TEST(StoreAccountRules, NamesPasswordsAndPhones) {
    // Four letters fail and five pass, and a leading digit fails although "1bcde" has five
    // characters.
    EXPECT_FALSE(StoreAccountNameOk(u"abcd"));
    EXPECT_TRUE(StoreAccountNameOk(u"abcde"));
    EXPECT_FALSE(StoreAccountNameOk(u"1bcde"));

    struct Password {
        const char16_t *a, *b;
        bool ok;
    };
    // One rule per case: a password without a digit fails, the repeat may differ in case, another
    // character in the repeat fails, a leading digit fails, six characters are too few, and a
    // repeat that is one character longer fails.
    for (const Password p : {Password{u"abcdefgh", u"abcdefgh", false}, Password{u"abcdefg1", u"ABCDEFG1", true},
                             Password{u"abcdefg1", u"abcdefg2", false}, Password{u"1bcdefgh", u"1bcdefgh", false},
                             Password{u"abcde1", u"abcde1", false}, Password{u"abcdefg1", u"abcdefg1x", false}})
        EXPECT_EQ(StorePasswordOk(p.a, p.b), p.ok) << std::string(p.a, p.a + 8);

    struct Phone {
        const char16_t* in;
        const char16_t* kept;
        bool ok;
    };
    // Nine digits are needed: "(0) 234-567+8" has eight and "(01) 234-567+8" has nine. Letters are
    // removed, so "12a34b56c789" becomes "123456789", but x and X stay, as do the space, slash and
    // backslash.
    for (const Phone p : {Phone{u"(0) 234-567+8", u"(0) 234-567+8", false}, Phone{u"(01) 234-567+8", u"(01) 234-567+8", true},
                          Phone{u"12a34b56c789", u"123456789", true}, Phone{u"123 x45 X6/7\\89", u"123 x45 X6/7\\89", true}}) {
        // StorePhoneOk edits the text in place, so the literal is copied to a writable buffer
        // first. The zero fill supplies the terminator, which limits an input to 31 characters.
        char16_t text[32] = {};
        for (u32 i = 0; p.in[i]; ++i) text[i] = p.in[i];
        bool changed = false;
        EXPECT_EQ(StorePhoneOk(text, &changed), p.ok);
        EXPECT_EQ(std::u16string(text), std::u16string(p.kept));
    }
}

TEST(StoreAccountRules, ThirteenYearsOld) {
    // The birth date comes first and the current date second, both as year, month, day. The 13th
    // birthday itself counts as old enough.
    EXPECT_TRUE(StoreOldEnough(2013, 5, 10, 2026, 5, 10)) << "exactly 13 years back";
    EXPECT_FALSE(StoreOldEnough(2013, 5, 11, 2026, 5, 10)) << "one day later";
    EXPECT_FALSE(StoreOldEnough(2013, 6, 1, 2026, 5, 10));
    EXPECT_TRUE(StoreOldEnough(1990, 12, 31, 2026, 1, 1));
    // A birth year after the current one must be refused and not come out as a large age.
    EXPECT_FALSE(StoreOldEnough(2030, 1, 1, 2026, 1, 1));
}

class StoreAccountTest : public StoreScene {
protected:
    // An account without a linked payment account: the link page shows.
    void ToLink() {
        Open(176);
        StoreCartAdd(Cart(), 19);
        Frame();
        // The same notification leads to the checkout when the account is linked; here it has to
        // stop at the link page.
        Notify(kStoreNavBar, 64);
        // The ASSERT macros need a function that returns void, so the page is handed back through
        // the member link.
        ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
        link = Page(kStoreLinkExisting);
        ASSERT_NE(link, 0u);
    }
    void Click(u32 page, u32 id) {
        // The frame after the click lets the store act on it before a test reads the state.
        CtlBtnClick(StoreChild(page, id));
        Frame();
    }
    u32 link = 0;
};

TEST_F(StoreAccountTest, ChoosingCreateGreysTheLinkFieldsAndGoesOn) {
    ToLink();
    Click(link, kStoreLinkRadioLink);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_LINK_LOGIN));
    EXPECT_TRUE(FrameIsEnabled(StoreChild(link, kStoreLinkAccount)));
    EXPECT_EQ(UiCtlLabelEditGetColor(StoreChild(link, kStoreLinkAccount)), kStoreLabelLight);
    // The fields are filled before the other choice is made, so the test shows that text already
    // typed does not keep them enabled.
    Enter(link, kStoreLinkAccount, u"zq@example.invalid");
    Enter(link, kStoreLinkPassword, u"hunter2pass");
    // kStoreStateCount is no page: it says that going on sends a request instead of opening a
    // further state. A page to open is given by its own state number, as with
    // STORE_STATE_CREATE_NEW below.
    EXPECT_EQ(StoreGetNextLink(store), s32(kStoreStateCount)) << "both fields filled: LoginNext";
    Click(link, kStoreLinkRadioCreate);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
    EXPECT_EQ(StoreGetNextLink(store), s32(STORE_STATE_CREATE_NEW));
    // Enabled state and label colour are checked separately, since both have to change for a field
    // to look and act greyed.
    for (u32 id : {u32(kStoreLinkAccount), u32(kStoreLinkPassword)}) {
        EXPECT_FALSE(FrameIsEnabled(StoreChild(link, id)));
        EXPECT_EQ(UiCtlLabelEditGetColor(StoreChild(link, id)), kStoreLabelGrey);
    }
}

TEST_F(StoreAccountTest, TheLinkRequestCarriesTheFieldsAndLeavesNoSecret) {
    ToLink();
    Click(link, kStoreLinkRadioLink);
    Enter(link, kStoreLinkAccount, u"zq@example.invalid");
    Enter(link, kStoreLinkPassword, u"hunter2pass");
    StoreLinkForm form{};
    // Message 65 makes the link page copy its fields into the form passed by address. It is sent
    // before the request, so the test sees what the fields hold while they are known to be filled.
    FrameSendMessage(link, 65, uintptr_t(&form), 0);
    EXPECT_EQ(std::u16string(form.account), u"zq@example.invalid");
    EXPECT_EQ(std::u16string(form.password), u"hunter2pass");
    Notify(kStoreLoginNext, 6);
    EXPECT_EQ(Count(0x24), 1u);
    // By now the request has gone out, and the store's own forms must already be zero again
    // without waiting for the reply.
    EXPECT_TRUE(StoreFormsAreZero(store));
    // The whole log is searched, so a password written at any point of the visit fails the test.
    for (const std::u16string& line : log.Lines()) EXPECT_EQ(line.find(u"hunter2pass"), line.npos);
    // A wrong password: the account error, and retry sends again.
    Post(kGcStoreEventResult, Result(5));
    ASSERT_NE(Page(kStoreErrorAccount), 0u);
    // Nothing is typed again before the retry, yet a second request must go out.
    Notify(kStoreErrorAccount, 7);
    EXPECT_EQ(Count(0x24), 2u);
}

TEST_F(StoreAccountTest, TheNewAccountPagesFillTheForm) {
    // The country row goes in before the page is built, so the page can offer it.
    ConstCountrySetRowForTest(101, u"US", 30002);
    ToLink();
    Click(link, kStoreLinkRadioCreate);
    Notify(kStoreBtnNext, 6);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CREATE_NEW));
    const u32 page = Page(kStoreCreateNew);
    ASSERT_NE(page, 0u);
    // The requirements are a set of bits, one per group of fields, and an untouched page has none
    // of them met.
    EXPECT_EQ(StoreAccountRequirements(page), 0u);
    EXPECT_EQ(StoreMarkerCell(StoreChild(page, kStoreNewFirstMarker)), 3u) << "names not given";
    Enter(page, kStoreNewFirstName, u"Zed");
    Enter(page, kStoreNewLastName, u"Quimby");
    EXPECT_EQ(StoreMarkerCell(StoreChild(page, kStoreNewFirstMarker)), 1u);
    // The birth date is taken from the running clock because the page measures age against today.
    OsTimeFields now{};
    OsTimeFileTimeToFields(&now, TimeGetFileTime());
    Choose(page, kStoreNewYear, now.year - 13);
    Choose(page, kStoreNewMonth, now.month);
    Choose(page, kStoreNewDay, now.day);
    // Bit 2 stands for the birth date. It is tested alone because the other groups are still
    // incomplete.
    EXPECT_TRUE(StoreAccountRequirements(page) & 2) << "exactly 13 years back";
    // The list's values are the country row plus one, so 102 picks row 101, the US. Zero is
    // thereby left free for no choice.
    Choose(page, kStoreNewCountry, 102);
    EXPECT_TRUE(Shown(page, kStoreNewState));
    Enter(page, kStoreNewStreet1, u"1 Long Road");
    Enter(page, kStoreNewCity, u"Springfield");
    Enter(page, kStoreNewPostal, u"12345");
    // The final letter is dropped, and the nine digits that remain are just enough.
    Enter(page, kStoreNewPhone, u"555 0100 99a");
    EXPECT_EQ(FieldText(page, kStoreNewPhone), u"555 0100 99") << "letters other than X go";
    Enter(page, kStoreNewEmail, u"zq@example.invalid");
    // 31 is 1 + 2 + 4 + 8 + 16: all five groups are met, and only then does the page lead on to
    // the login page.
    EXPECT_EQ(StoreAccountRequirements(page), 31u);
    EXPECT_EQ(StoreGetNextLink(store), s32(STORE_STATE_CREATE_LOGIN));

    Notify(kStoreBtnNext, 6);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CREATE_LOGIN));
    const u32 login = Page(kStoreCreateLogin);
    Enter(login, kStoreLoginName, u"zedq1");
    Enter(login, kStoreLoginPassword, u"secretA1");
    // The repeat differs from the password only in case, which is accepted. It also lets the form
    // check below tell which of the two fields was copied.
    Enter(login, kStoreLoginRepeat, u"SECRETa1");
    Enter(login, kStoreLoginLong, u"abc");
    Enter(login, kStoreLoginShort, u"x");
    // The login page has its own bits, and 7 means that its three groups are met.
    EXPECT_EQ(StoreAccountRequirements(login), 7u);
    EXPECT_EQ(StoreGetNextLink(store), s32(kStoreStateCount));

    StoreNewAccountForm a{};
    // Both pages write into the same form, and neither may clear what the other wrote: the first
    // gives the names, birth date, country and email, the second the account and password. The
    // first page must therefore still exist after the store has moved on to the second.
    FrameSendMessage(page, 64, uintptr_t(&a), 0);
    FrameSendMessage(login, 64, uintptr_t(&a), 0);
    EXPECT_EQ(a.birthYear, now.year - 13);
    EXPECT_EQ(std::u16string(a.country), u"US");
    EXPECT_EQ(std::u16string(a.firstName), u"Zed");
    EXPECT_EQ(std::u16string(a.account), u"zedq1");
    EXPECT_EQ(std::u16string(a.password), u"secretA1") << "the password field itself is sent";
    EXPECT_EQ(std::u16string(a.email), u"zq@example.invalid");
    Notify(kStoreNewNext, 6);
    EXPECT_EQ(Count(0x1F), 1u);
    EXPECT_TRUE(StoreFormsAreZero(store));
    for (const std::u16string& line : log.Lines()) EXPECT_EQ(line.find(u"secretA1"), line.npos);
    // The row table outlives the scene, so the row is taken out again for later tests.
    ConstCountrySetRowForTest(101, nullptr, 0);
}

}  // namespace
}  // namespace kvtest
