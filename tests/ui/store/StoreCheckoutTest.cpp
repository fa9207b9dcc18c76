// The checkout with its real pages: the price check and its replies, the
// payment kinds and forms, the billing address, readiness, the totals, the
// order form, Confirm, the inactivity limit and the secrets of the forms.

#include <cstring>

#include "StoreScene.h"
#include "const/ConstCountry.h"
#include "engine/controls/CtlView.h"
#include "ui/store/StoreCheckout.h"

namespace kvtest {
namespace {

// Our rows for the codes the forms treat apart (the content table lacks them).
constexpr u32 kDe = 100, kUs = 101, kOtherCountry = 102;
// Values of the state list: 4 gives the code CA in the form, and 60 opens the box for another
// state.
constexpr u32 kStateOther = 60, kStateCa = 4;

// The defaults form a reply the checkout accepts: result 0, one payment kind, and amounts whose
// last entry is the total. A test then names just the field it wants to change.
struct Reply {
    u32 result = 0, currency = 1;
    float amounts[5] = {5, 0, 0, 0, 5};
    std::vector<u32> kinds = {1};
    std::vector<s32> values = {};
};

// Lays out the reply byte by byte: the result at 0, the currency at 8, the five floats at 16 to
// 35, then the count of kinds and two arrays. The buffer starts at zero, so the gaps read as 0.
std::vector<u8> PriceReply(const Reply& r) {
    std::vector<u8> b(kStorePriceReplyBytes, 0);
    LePut32(b.data(), r.result);
    LePut32(b.data() + 8, r.currency);
    for (u32 i = 0; i < 5; ++i) std::memcpy(b.data() + 16 + 4 * i, &r.amounts[i], 4);
    LePut32(b.data() + kStorePriceReplyKindCount, u32(r.kinds.size()));
    // All 16 slots of both arrays are written whatever the count says. Unused kinds become 0 and
    // unused values -1, and the count field alone tells how many kinds the reply claims to have.
    for (u32 i = 0; i < 16; ++i) {
        LePut32(b.data() + kStorePriceReplyKinds + 4 * i, i < r.kinds.size() ? r.kinds[i] : 0);
        LePut32(b.data() + kStorePriceReplyValues + 4 * i, u32(i < r.values.size() ? r.values[i] : -1));
    }
    return b;
}

// The total is written twice: offset 16 is the first amount and offset 32 the fifth, as in
// PriceReply (16 + 4 * 4 = 32). The amounts between them stay 0, so the order reads as 9 in all.
std::vector<u8> OrderReply(u32 result, u32 order = 4242) {
    std::vector<u8> r(kGcStorePricedBytes, 0);
    LePut32(r.data(), result);
    LePut32(r.data() + 8, 1);
    LePut32(r.data() + 12, order);
    const float total = 9;
    std::memcpy(r.data() + 16, &total, 4);
    std::memcpy(r.data() + 32, &total, 4);
    return r;
}

class StoreCheckoutTest : public StoreScene {
protected:
    void SetUp() override {
        StoreScene::SetUp();
        ConstCountrySetRowForTest(kDe, u"DE", 30001);
        ConstCountrySetRowForTest(kUs, u"US", 30002);
        ConstCountrySetRowForTest(kOtherCountry, u"Ot", 30003);
    }
    void TearDown() override {
        StoreScene::TearDown();
        // The rows belong to a table that outlives the test. They are removed only after the scene
        // is down, so no page is left that could still use them.
        for (u32 i : {kDe, kUs, kOtherCountry}) ConstCountrySetRowForTest(i, nullptr, 0);
    }
    // Logged in with a linked account, entry 19 in the cart, at the checkout.
    void ToCheckout() {
        Open();
        StoreCartAdd(Cart(), 19);
        Frame();
        Notify(kStoreNavBar, 64);
        ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
        // The page gets two frames before it and its two parts are looked up by id.
        Frames(2);
        page = Page(kStoreCheckout);
        ASSERT_NE(page, 0u);
        pay = StoreChild(page, kStoreCheckoutPayment);
        bill = StoreChild(page, kStoreCheckoutBilling);
    }
    // Posts the answer to a price check, by default one that succeeds.
    void Priced(const Reply& r = {}) { Post(kGcStoreEventCart, PriceReply(r)); }
    // The list's value is the row plus one. kDe + 1 is therefore Germany even though the number,
    // 101, equals kUs.
    void Billing(u32 country = kDe + 1) {
        Enter(bill, kStoreBillLine1, u"1 Long Road");
        Enter(bill, kStoreBillCity, u"Bonn");
        Enter(bill, kStoreBillPostal, u"53111");
        Choose(bill, kStoreBillCountry, country);
    }
    // The expiry lists are left alone, so their first items count as chosen. That is why the form
    // test expects the month 01.
    void Card(const std::u16string& code = u"123") {
        Enter(pay, kStorePayName, u"Zed Quimby");
        Enter(pay, kStorePayCard, u"4111222233334444");
        Enter(pay, kStorePayCode, code);
    }
    u32 Ready() const { return StoreCheckoutReadiness(page); }
    // Message 64 makes the page fill the form passed by address. No order is sent, so a test can
    // look at the form as often as it likes.
    StoreOrderForm Form() {
        StoreOrderForm form{};
        FrameSendMessage(page, 64, uintptr_t(&form), 0);
        return form;
    }
    u32 Kinds() const { return CtlDropListGetCount(StoreChild(pay, kStorePayKinds)); }

    u32 page = 0, pay = 0, bill = 0;
};

TEST_F(StoreCheckoutTest, BusyRepliesAreRetriedEachSecondUntilThePricesCome) {
    ToCheckout();
    EXPECT_EQ(Count(0x2B), 1u) << "the price check starts at once";
    Priced({.result = kStoreResultBusy});
    // A busy reply must not be answered at once: the count stays at 1 until the second is over.
    EXPECT_EQ(Count(0x2B), 1u);
    Wait(1.05f);
    EXPECT_EQ(Count(0x2B), 2u);
    // A second busy reply shows that the retry goes on and is not a single extra try.
    Priced({.result = kStoreResultBusy});
    Wait(1.05f);
    EXPECT_EQ(Count(0x2B), 3u);
    EXPECT_EQ(Ready() & kStoreReadyPriced, 0u);
    Priced();
    EXPECT_EQ(Ready() & kStoreReadyPriced, u32(kStoreReadyPriced));
    EXPECT_EQ(Ready() & kStoreReadyLines, u32(kStoreReadyLines));
}

TEST_F(StoreCheckoutTest, AReadyPageEnablesTheOrderAndFillsTheForm) {
    ToCheckout();
    // The unwanted kind comes first in the reply, so the page has to skip it and not merely take
    // the first entry.
    Priced({.kinds = {3, 1}});
    ASSERT_EQ(Kinds(), 1u) << "kind 3 is never offered";
    Billing();
    Card();
    // All bits must be set together: prices, cart lines, payment and billing. One missing bit is
    // enough to keep the order from being sent.
    EXPECT_EQ(Ready(), u32(kStoreReadyAll));
    EXPECT_EQ(StoreGetNextLink(store), s32(kStoreStateCount)) << "CheckoutNext is enabled";
    const StoreOrderForm form = Form();
    EXPECT_EQ(form.lineCount, 1u);
    EXPECT_EQ(form.productCodes[0], StoreGetProductCode(19));
    EXPECT_EQ(form.quantities[0], 1u);
    EXPECT_EQ(form.paymentKind, 1u);
    EXPECT_EQ(std::u16string(form.cardNumber), u"4111222233334444");
    EXPECT_EQ(std::u16string(form.securityCode), u"123");
    EXPECT_EQ(std::u16string(form.cardholder), u"Zed Quimby");
    EXPECT_EQ(std::u16string(form.country), u"DE");
    EXPECT_EQ(std::u16string(form.stateCode), u"Ot") << "outside the US the state is other";
    EXPECT_EQ(std::u16string(form.city), u"Bonn");
    EXPECT_EQ(std::u16string(form.postalCode), u"53111");
    // The expiry is text with the month in two digits and a slash in third place, here "01/" and
    // then the year.
    EXPECT_EQ(form.expiry[2], u'/');
    EXPECT_EQ(std::u16string(form.expiry).substr(0, 2), u"01");
}

TEST_F(StoreCheckoutTest, PaymentCompletenessByKind) {
    struct Case {
        const char* what;
        u32 kind;
        std::u16string code;
        bool waiver;
        s32 startMonthOffset;  // start month relative to the expiry month, same year
        bool complete;
    };
    // Kind 4 wants four digits in the code where kind 1 takes three. Kinds 8 and 9 also have a
    // start date, which must lie before the expiry, and an issue number. The last case has the
    // same month for both dates and is complete only because the start is waived.
    const Case cases[] = {
        {"kind 4, three digits", 4, u"123", false, 0, false},
        {"kind 4, four digits", 4, u"1234", false, 0, true},
        {"kind 1, three digits", 1, u"123", false, 0, true},
        {"kind 9, start in the expiry month", 9, u"123", false, 0, false},
        {"kind 9, start a month earlier", 9, u"123", false, -1, true},
        {"kind 8, start waived", 8, u"123", true, 0, true},
    };
    for (const Case& c : cases) {
        // The whole store is built anew for each case and destroyed at the end of the loop, so no
        // field carries over to the next.
        SCOPED_TRACE(c.what);
        ToCheckout();
        Priced({.kinds = {c.kind}});
        Billing();
        Card(c.code);
        if (c.kind == 8 || c.kind == 9) {
            // The first expiry year is also used as the start year, so the months alone decide:
            // start 6 against expiry 6 is refused, start 5 is accepted.
            const u32 year = CtlDropListGetItemData(StoreChild(pay, kStorePayExpiryYear), 0);
            Choose(pay, kStorePayStartYear, year);
            Choose(pay, kStorePayExpiryMonth, 6);
            Choose(pay, kStorePayStartMonth, u32(6 + c.startMonthOffset));
            Enter(pay, kStorePayIssue, u"12");
        }
        if (c.waiver) {
            // The waiver is clicked after the start date has been chosen, so the form has to send
            // 0 in spite of what the lists still show.
            CtlBtnClick(StoreChild(pay, kStorePayWaiver));
            Frame();
        }
        EXPECT_EQ((Ready() & kStoreReadyPayment) != 0, c.complete);
        const StoreOrderForm form = Form();
        EXPECT_EQ(form.paymentKind, c.kind);
        if (c.waiver) {
            EXPECT_EQ(form.startMonth + form.startYear, 0u) << "a waived start date is sent as 0";
        }
        if (c.kind == 9) {
            EXPECT_EQ(form.startMonth, u32(6 + c.startMonthOffset));
        }
        if (c.kind == 8 || c.kind == 9) {
            EXPECT_EQ(form.issueNumber, 12u);
        }
        FrameDestroy(dialog);
        Frame();
    }
}

TEST_F(StoreCheckoutTest, TheBillingAddressFollowsTheCountry) {
    ToCheckout();
    Priced();
    Card();
    Billing(kDe + 1);
    EXPECT_FALSE(Shown(bill, kStoreBillState)) << "no state list outside the US";
    EXPECT_EQ(Ready() & kStoreReadyBilling, u32(kStoreReadyBilling));
    Choose(bill, kStoreBillCountry, kUs + 1);
    // The state list appears with the US alone, and choosing the other state opens one more box
    // that then has to be filled.
    EXPECT_TRUE(Shown(bill, kStoreBillState));
    Choose(bill, kStoreBillState, kStateCa);
    EXPECT_FALSE(Shown(bill, kStoreBillOtherState));
    // The form carries the state's letters, not the list value 4.
    EXPECT_EQ(std::u16string(Form().stateCode), u"CA");
    Choose(bill, kStoreBillState, kStateOther);
    EXPECT_TRUE(Shown(bill, kStoreBillOtherState));
    EXPECT_EQ(Ready() & kStoreReadyBilling, 0u) << "the other state is required when shown";
    Enter(bill, kStoreBillOtherState, u"Guam-ish");
    EXPECT_EQ(Ready() & kStoreReadyBilling, u32(kStoreReadyBilling));
    EXPECT_EQ(std::u16string(Form().otherState), u"Guam-ish");
    // Any country other than those the page treats apart needs a region, so the address that was
    // complete a moment ago is not complete now.
    Choose(bill, kStoreBillCountry, kOtherCountry + 1);
    EXPECT_TRUE(Shown(bill, kStoreBillRegion));
    EXPECT_EQ(Ready() & kStoreReadyBilling, 0u) << "the region is required for other countries";
    // The value 0 is the entry for no country, which is why rows are offset by one.
    Choose(bill, kStoreBillCountry, 0);
    EXPECT_EQ(Ready() & kStoreReadyBilling, 0u) << "no country chosen";

    Choose(bill, kStoreBillCountry, kDe + 1);
    const std::u16string line1(32, u'a'), line2(32, u'b');
    Enter(bill, kStoreBillLine1, line1);
    Enter(bill, kStoreBillLine2, line2);
    // The street joins both lines with a line break and holds 63 characters: 32 + 1 + 30. The
    // second line loses its last two, and the first is kept whole.
    EXPECT_EQ(std::u16string(Form().street), line1 + u"\n" + line2.substr(0, 30));
}

TEST_F(StoreCheckoutTest, RepliesTheStoreCannotUseShowTheError) {
    struct Case {
        const char* what;
        std::vector<u8> reply;
    };
    // A good reply cut to 100 bytes, so its length is the only thing wrong with it.
    std::vector<u8> cut = PriceReply({});
    cut.resize(100);
    // In the kind 0 case a usable kind comes first, yet the whole reply is refused and not just
    // the bad entry. The server error is well formed and fails by its result alone.
    const Case cases[] = {
        {"currency 4", PriceReply({.currency = 4})},
        {"14 kinds", PriceReply({.kinds = std::vector<u32>(14, 1)})},
        {"kind 0", PriceReply({.kinds = {1, 0}})},
        {"cut short", cut},
        {"server error", PriceReply({.result = 12})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing the log, the refusal logged by an earlier case would satisfy the check
        // below.
        log.Clear();
        ToCheckout();
        Post(kGcStoreEventCart, c.reply);
        EXPECT_NE(StoreChild(page, kStorePriceCheckError), 0u) << "the price check's error frame";
        EXPECT_EQ(Ready() & kStoreReadyPriced, 0u);
        EXPECT_EQ(Kinds(), 0u) << "no payment kind from a refused reply";
        // The server error can be read, so no refusal line is asked for in that case.
        if (std::strcmp(c.what, "server error") != 0) {
            EXPECT_TRUE(Logged(u"event 60 refused")) << "one log line";
        }
        FrameDestroy(dialog);
        Frame();
    }
}

TEST_F(StoreCheckoutTest, ARepliesAfterLeavingTheCheckoutChangesNothing) {
    ToCheckout();
    Notify(kStoreBtnPrev, 6);
    ASSERT_NE(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    // An error and a good reply are both tried: neither may touch the page, which still exists
    // after the store has left it.
    Priced({.result = 12});
    EXPECT_EQ(StoreChild(page, kStorePriceCheckError), 0u);
    Priced();
    EXPECT_EQ(Ready() & kStoreReadyPriced, 0u);
}

TEST_F(StoreCheckoutTest, TheTotalsShowOnlyRowsWithAmounts) {
    struct Case {
        float amounts[5];
        u32 rows;
    };
    // The first and last amounts are shown in all four cases. The three between add a row only
    // when above zero, so -1 and -2 add none, and {5, 1, 0, 0, 6} gives three rows.
    const Case cases[] = {
        {{5, 0, 0, 0, 5}, 2}, {{5, -1, -2, 0, 5}, 2}, {{5, 1, 0, 0, 6}, 3}, {{5, 1, 1, 1, 8}, 5},
    };
    ToCheckout();
    const u32 totals = StoreChild(page, kStoreCheckoutTotals);
    for (const Case& c : cases) {
        Reply r;
        std::memcpy(r.amounts, c.amounts, sizeof r.amounts);
        const std::vector<u8> bytes = PriceReply(r);
        // The reply's bytes go straight to the totals frame, without the price check, so just the
        // rows are tested.
        FrameSendMessage(totals, 64, uintptr_t(bytes.data()), 0);
        u32 rows = 0;
        // Labels have ids 5 to 9, and a label's amount has the id five lower, which the pairs
        // below check.
        for (u32 label = 5; label <= 9; ++label) rows += Shown(totals, label);
        EXPECT_EQ(rows, c.rows) << c.amounts[1] << " " << c.amounts[2] << " " << c.amounts[3];
        for (const auto& [label, value] : {std::pair<u32, u32>{7, 2}, {6, 1}, {5, 0}, {8, 3}, {9, 4}})
            EXPECT_EQ(Shown(totals, label), Shown(totals, value)) << "a row's label and amount go together";
    }
}

TEST_F(StoreCheckoutTest, TenMinutesWithoutAChangeEndTheVisit) {
    ToCheckout();
    Priced();
    Card();
    // Typing the card is the last change, so the ten minutes run from there: 599 seconds is just
    // short of 600, and two more make 601.
    Wait(599);
    EXPECT_EQ(Page(kStoreTimeoutNotice), 0u);
    Wait(2);
    EXPECT_NE(Page(kStoreTimeoutNotice), 0u);
}

TEST_F(StoreCheckoutTest, AnOrderShowsConfirmAndEmptiesTheSecrets) {
    ToCheckout();
    Priced();
    Billing();
    Card();
    Notify(kStoreCheckoutNext, 6);
    EXPECT_EQ(Count(0x36), 1u);
    // The forms must be empty as soon as the order has been sent, before its reply arrives.
    EXPECT_TRUE(StoreFormsAreZero(store));
    Post(kGcStoreEventCheckout, OrderReply(0, 777));
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_CONFIRM));
    // Success also empties the card fields on the page itself. A failed order keeps them, as the
    // next test shows.
    for (u32 id : {kStorePayCard, kStorePayCode}) EXPECT_EQ(FieldText(pay, id), u"") << id;
    const u32 confirm = Page(kStoreConfirm);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(Shown(StoreChild(confirm, 3), 9)) << "the total";
    for (const std::u16string& line : log.Lines()) {
        EXPECT_EQ(line.find(u"4111222233334444"), line.npos) << "the card number is never logged";
        // The tail is searched for as well, so a number logged in part is caught too.
        EXPECT_EQ(line.find(u"3334444"), line.npos);
    }
    // "Continue": the cart empties and the start page shows, no new catalogue.
    const u32 catalogues = Count(0x27);
    // Requests for the catalogue are compared with the count taken just before, so earlier ones do
    // not matter.
    Notify(kStoreConfirm, 7);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    EXPECT_TRUE(Cart()->lines.empty());
    EXPECT_EQ(Count(0x27), catalogues);
}

TEST_F(StoreCheckoutTest, AFailedOrderKeepsTheCartAndTheForm) {
    ToCheckout();
    Priced();
    Billing();
    Card();
    Notify(kStoreCheckoutNext, 6);
    // A nonzero result leaves the store at the checkout with the cart, the card number and full
    // readiness, so the order can be sent again without typing.
    Post(kGcStoreEventCheckout, OrderReply(9));
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    EXPECT_EQ(Cart()->lines.size(), 1u);
    EXPECT_EQ(FieldText(pay, kStorePayCard), u"4111222233334444");
    EXPECT_EQ(Ready(), u32(kStoreReadyAll));
}

TEST_F(StoreCheckoutTest, AQuantityOfZeroKeepsTheLineButNotTheOrder) {
    ToCheckout();
    Priced();
    Billing();
    Card();
    ASSERT_EQ(Ready(), u32(kStoreReadyAll));
    // The count is set in the cart directly, as the cart view does for a typed 0. The line remains
    // but no longer counts as something to order.
    StoreCartSetCount(Cart(), 19, 0);
    Wait(1.05f);
    EXPECT_EQ(Ready() & kStoreReadyLines, 0u);
    // -1 means there is no way on, unlike kStoreStateCount, which stands for an enabled request.
    EXPECT_EQ(StoreGetNextLink(store), -1) << "CheckoutNext disabled";
    EXPECT_EQ(Cart()->lines.size(), 1u);
}

}  // namespace
}  // namespace kvtest
