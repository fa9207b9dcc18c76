// The store's cart and purchase rules over a small table of catalogue rows
// and account states set here, its broadcasts, prices and language variants.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "const/ConstStore.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace kvtest {
namespace {

// Checks cart calls by what they leave in a StoreCart and by what they broadcast. The fixture
// first writes the rule rows, the account state and the prices, all of them global, then registers
// a child frame whose procedure appends the messages it hears to s_heard. Tests call the cart
// functions directly on the fixture's cart and compare lines, counts and recorded messages.
// Several clear s_heard after their preparing adds, so that only the call under test is recorded.
struct Heard {
    u32 code;
    u32 a, b;
};
// Kept at file scope because ListenerProc is a plain function with no fixture to write to. Entries
// stand in the order of arrival, which the tests index into, so SetUp has to empty it.
std::vector<Heard> s_heard;

// Relies on the store codes from CART_ADDED to LINK_SHOWN being one contiguous range. The numbers
// are copied out, so a record does not depend on the sender's data after the call.
u32 ListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code >= STORE_MSG_CART_ADDED && info->code <= STORE_MSG_LINK_SHOWN) {
        const bool pair = info->code == STORE_MSG_CART_COUNT || info->code == STORE_MSG_CART_VARIANT;
        const u32* p = reinterpret_cast<const u32*>(w);
        // CART_COUNT and CART_VARIANT pass a pointer to two words; the others pass a plain value,
        // such as entry 7. So p may be read only for the pair messages, since 7 is no address.
        s_heard.push_back({info->code, pair ? p[0] : u32(w), pair ? p[1] : 0});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

struct Owned {
    u16 id, count;
};

class StoreCartTest : public UiScene {
protected:
    // The base scene comes first because the dialog and listener are created in it. Rows, account
    // and prices are put in a known state before a test adds anything.
    void SetUp() override {
        UiScene::SetUp();
        s_heard.clear();
        StorePricesResetForTest();
        // Every entry may be bought 8 times unless a case says otherwise.
        for (u32 e = 0; e < kStoreEntryCount; ++e) ConstStoreSetRowForTest(e, 0, 8, 0);
        // No campaign and nothing owned. Tests that need an entry allowed by its rule call Account
        // again with campaign bits.
        Account(0, 0, {});
        const u32 d = Dialog(0, 0, 100, 100);
        listener = Child(d, ListenerProc, 0, 0, 0, 10, 10);
        // A test that expects a further broadcast needs its code in this list as well as in
        // ListenerProc's range.
        for (u32 code : {STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_COUNT, STORE_MSG_CART_VARIANT,
                         STORE_MSG_CART_VARIANTS_DONE, STORE_MSG_PAY_BY_PHONE})
            FrameRegisterNotify(listener, code);
    }
    // The rows, the account state and the prices outlive the fixture, so leaving them set would
    // change the results of later tests.
    void TearDown() override {
        ConstStoreRestoreForTest();
        GcSetAccountStateForTest(0, 0, nullptr, 0, 0);
        StorePricesResetForTest();
        UiScene::TearDown();
    }
    // Packs each owned unit into four bytes, id then count, low byte first: {112, 1} becomes 112,
    // 0, 1, 0. In access1 the bits stand for campaigns: 1 is the first, 2 the second, 3 both.
    static void Account(u64 access1, u64 access2, std::vector<Owned> owned, u32 language = 0) {
        std::vector<u8> bytes;
        for (const Owned& o : owned) bytes.insert(bytes.end(), {u8(o.id), u8(o.id >> 8), u8(o.count), u8(o.count >> 8)});
        GcSetAccountStateForTest(access1, access2, bytes.data(), u32(bytes.size()), language);
    }
    std::vector<u32> Codes() const {
        std::vector<u32> codes;
        for (const Heard& h : s_heard) codes.push_back(h.code);
        return codes;
    }
    StoreCart cart;
    u32 listener = 0;
};

// StoreCartAdd does not apply the purchase rules: entry 19 needs a campaign and the account has
// none, yet both adds succeed. Callers have to ask StoreCartCanAdd first. The first add sends
// CART_ADDED, the second only the new count.
TEST_F(StoreCartTest, AddingCountsOneLinePerEntryAndAnnouncesIt) {
    StoreCartAdd(&cart, 19);
    StoreCartAdd(&cart, 19);
    ASSERT_EQ(cart.lines.size(), 1u);
    EXPECT_EQ(StoreCartCountOf(&cart, 19), 2u);
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[0].code, STORE_MSG_CART_ADDED);
    EXPECT_EQ(s_heard[1].code, STORE_MSG_CART_COUNT);
    EXPECT_EQ(s_heard[1].a, 19u);
    EXPECT_EQ(s_heard[1].b, 2u);
}

TEST_F(StoreCartTest, AFullCartRefusesEvenWhatTheRulesAllow) {
    Account(1, 0, {});
    StoreCartAdd(&cart, 19);
    ASSERT_NE(StoreCartHowManyMore(&cart, 57, true), 0u) << "57 is allowed by its rule";
    // The count is written directly to reach the limit on the whole cart without passing the rule
    // of 8 for one entry. At 128 units nothing more fits; at 127 one more does.
    cart.lines[0].count = 128;
    EXPECT_EQ(StoreCartCanAdd(&cart, 57), kStoreAddCartFull);
    cart.lines[0].count = 127;
    EXPECT_EQ(StoreCartCanAdd(&cart, 57), kStoreAddOk);
}

TEST_F(StoreCartTest, SetCountStopsAtTheRulesLimitAndKeepsAZeroLine) {
    Account(1, 0, {});
    StoreCartAdd(&cart, 57);
    StoreCartSetCount(&cart, 57, 50);
    // The request for 50 is cut to the row's 8, and the broadcast carries the cut number, not the
    // one asked for.
    EXPECT_EQ(StoreCartCountOf(&cart, 57), 8u);
    EXPECT_EQ(s_heard.back().code, STORE_MSG_CART_COUNT);
    EXPECT_EQ(s_heard.back().b, 8u);
    StoreCartSetCount(&cart, 57, 0);
    // Setting 0 is not a removal: the line stays, so code that walks the lines must expect a count
    // of 0.
    EXPECT_EQ(cart.lines.size(), 1u);
    EXPECT_EQ(StoreCartCountOf(&cart, 57), 0u);
    EXPECT_FALSE(StoreCartIsReady(&cart)) << "a line of count 0 is not ready";
}

// Removing the campaign that made add-ons possible removes them too, and
// what they made possible in turn.
TEST_F(StoreCartTest, RemovingACampaignRemovesItsAddOnsRecursively) {
    StoreCartAdd(&cart, 7);   // a campaign entry of group 4
    StoreCartAdd(&cart, 19);  // needs a campaign
    StoreCartAdd(&cart, 58);  // needs a campaign
    StoreCartAdd(&cart, 80);  // needs a campaign
    StoreCartAdd(&cart, 5);   // not dependent
    ASSERT_EQ(StoreCartCanAdd(&cart, 80), kStoreAddNotAvailable) << "allowed while the campaign is in the cart";
    s_heard.clear();
    StoreCartRemove(&cart, 7);
    EXPECT_EQ(StoreCartIndexOf(&cart, 19), -1);
    EXPECT_EQ(StoreCartIndexOf(&cart, 58), -1);
    EXPECT_EQ(StoreCartIndexOf(&cart, 80), -1);
    ASSERT_EQ(cart.lines.size(), 1u);
    EXPECT_EQ(cart.lines[0].row->entry, 5u);
    // One broadcast for each line that went: 7 itself, then its three add-ons. Only the codes are
    // compared, so the order of the entries is left open.
    EXPECT_EQ(Codes(), (std::vector<u32>(4, STORE_MSG_CART_REMOVED)));
}

TEST_F(StoreCartTest, ClearAnnouncesEveryLineThenTheEnd) {
    StoreCartAdd(&cart, 7);
    StoreCartAdd(&cart, 31);
    s_heard.clear();
    StoreCartClear(&cart);
    ASSERT_EQ(s_heard.size(), 3u);
    EXPECT_EQ(s_heard[0].a, 7u);
    EXPECT_EQ(s_heard[1].a, 31u);
    // The closing message carries all ones in place of an entry number, so a listener can tell it
    // from a removed line.
    EXPECT_EQ(s_heard[2].a, 0xFFFFFFFFu);
    EXPECT_EQ(cart.featured, kStoreNoEntry);
    EXPECT_EQ(cart.priceMode, 2u) << "a featured entry without a purchase";
}

// One table over the rules: an account state, what the cart holds, and the
// count and reason of an entry.
TEST_F(StoreCartTest, PurchaseRules) {
    // Owned ids are a numbering apart from entries and product codes: entry 19 counts id 1, entry
    // 50 id 29 and entry 60 id 89.
    struct Case {
        const char* what;
        u64 access1, access2;
        std::vector<Owned> owned;
        std::vector<u32> inCart;
        u32 entry;
        u32 more;    // HowManyMore without the cart's count
        u32 reason;  // CanAdd
    };
    // The limit is 8 less what counts as used. For entry 19 with two campaigns, 2 owned units are
    // free, so 4 owned leave 8 - 2 = 6; with one campaign none are free, and 2 owned also leave 6.
    // Entries 83 and 99 share a limit with related items: one part held or in the cart takes one
    // of entry 83's 2. In every row a count of 0 goes with a refusal and a higher one with
    // kStoreAddOk.
    const Case cases[] = {
        {"campaign 1 owned: entries 0-6 closed", 1, 0, {}, {}, 0, 0, kStoreAddNotAvailable},
        {"campaign 1 owned: entry 6", 1, 0, {}, {}, 6, 0, kStoreAddNotAvailable},
        {"campaign 2 owned, entry 0 open", 2, 0, {}, {}, 0, 8, kStoreAddOk},
        {"entry 19 without a campaign", 0, 0, {}, {}, 19, 0, kStoreAddNeedsCampaign},
        {"entry 19, two campaigns: free 1, 2 extra owned", 3, 0, {{1, 2}}, {}, 19, 8, kStoreAddOk},
        {"entry 19, two campaigns: 4 owned use 2", 3, 0, {{1, 4}}, {}, 19, 6, kStoreAddOk},
        {"entry 19, one campaign: every owned unit counts", 1, 0, {{1, 2}}, {}, 19, 6, kStoreAddOk},
        {"entry 83, one part held", 1, 0, {{112, 1}}, {}, 83, 1, kStoreAddOk},
        {"entry 83, two parts held", 1, 0, {{112, 1}, {114, 1}}, {}, 83, 0, kStoreAddNotAvailable},
        {"entry 83, one owned, one in the cart", 1, 0, {{112, 1}}, {81}, 83, 0, kStoreAddNotAvailable},
        {"entry 99, 5 units owned", 1, 0, {{99, 1}, {131, 1}, {110, 1}}, {}, 99, 1, kStoreAddOk},
        {"entry 99, 6 units owned", 1, 0, {{99, 1}, {98, 1}, {131, 1}, {110, 1}}, {}, 99, 0, kStoreAddNotAvailable},
        {"entry 99, a part in the cart", 1, 0, {}, {69}, 99, 0, kStoreAddNotAvailable},
        {"entry 37 needs campaign 1", 2, 0, {}, {}, 37, 0, kStoreAddNeedsFirstCampaign},
        {"entry 37 with campaign 1", 1, 0, {}, {}, 37, 8, kStoreAddOk},
        {"entry 50 needs campaign of bit 3", 1, 0, {}, {}, 50, 0, kStoreAddNeedsItsCampaign},
        {"entry 50 with its campaign", 8, 0, {}, {}, 50, 1, kStoreAddOk},
        {"entry 50 owned", 8, 0, {{29, 1}}, {}, 50, 0, kStoreAddNotAvailable},
        {"entry 16 held by access", 0, 0x10000, {}, {}, 16, 0, kStoreAddNotAvailable},
        {"entry 17 without a campaign", 0, 0, {}, {}, 17, 0, kStoreAddNeedsCampaign},
        {"entry 17 with a campaign", 1, 0, {}, {}, 17, 8, kStoreAddOk},
        {"entry 63: two campaigns owned", 3, 0, {}, {}, 63, 0, kStoreAddNotAvailable},
        {"entry 63: one owned", 1, 0, {}, {}, 63, 8, kStoreAddOk},
        {"entry 88: t of 3", 1, 0, {{119, 1}}, {}, 88, 1, kStoreAddOk},
        {"entry 88: t of 0", 1, 0, {}, {}, 88, 2, kStoreAddOk},
        {"entry 89 refused beside 87", 1, 0, {}, {87}, 89, 0, kStoreAddNotAvailable},
        {"entry 60: owned counted", 1, 0, {{89, 3}}, {}, 60, 5, kStoreAddOk},
        {"entry 20 has no rule", 1, 0, {}, {}, 20, 0, kStoreAddNotAvailable},
    };
    for (const Case& c : cases) {
        Account(c.access1, c.access2, c.owned);
        StoreCart k;
        // Lines are pushed directly, so no broadcast is sent and the cart is exactly what the row
        // says.
        for (u32 e : c.inCart) k.lines.push_back({ConstStoreGet(e), 1});
        EXPECT_EQ(StoreCartHowManyMore(&k, c.entry, false), c.more) << c.what;
        EXPECT_EQ(StoreCartCanAdd(&k, c.entry), c.reason) << c.what;
    }
}

// The list price is about twice the sale price, but keeps a shop ending: 4.49 doubles to 8.98 and
// gives 8.99, 4.95 gives 9.95. A result of 0 means that the currency has no list price for that
// amount.
TEST_F(StoreCartTest, ListPricesAndDiscounts) {
    cart.currency = 2;
    EXPECT_FLOAT_EQ(StoreCartListPrice(&cart, 4.49f), 8.99f);
    cart.currency = 0;
    EXPECT_EQ(StoreCartListPrice(&cart, 4.49f), 0.0f);
    EXPECT_FLOAT_EQ(StoreCartListPrice(&cart, 4.95f), 9.95f);
    cart.currency = 3;
    EXPECT_FLOAT_EQ(StoreCartListPrice(&cart, 2.99f), 5.99f);

    // With offer 4 the second campaign entry sells at half price.
    cart = StoreCart{};
    cart.offerFlags = 4;
    StoreCartAdd(&cart, 7);
    StoreCartAdd(&cart, 31);
    EXPECT_EQ(cart.featured, 7u);
    // The last argument changes the answer for the featured entry: 7 is at full price with true
    // and discounted with false.
    EXPECT_FALSE(StoreCartIsDiscounted(&cart, 7, true));
    EXPECT_TRUE(StoreCartIsDiscounted(&cart, 31, true));
    EXPECT_TRUE(StoreCartIsDiscounted(&cart, 7, false));
}

// Lays out a reply: currency at 4, price mode at 8, product count at 12, codes from 16, then four
// price tables from 528 and four phone tables from 2576, 512 bytes each. Each table holds 128
// slots, so a longer product list would run into the next one.
std::vector<u8> Catalogue(u32 currency, u32 mode, std::vector<std::pair<u32, float>> products) {
    std::vector<u8> r(kStoreCatalogueBytes, 0);
    LePut32(r.data() + 4, currency);
    LePut32(r.data() + 8, mode);
    LePut32(r.data() + 12, u32(products.size()));
    for (u32 i = 0; i < products.size(); ++i) {
        LePut32(r.data() + 16 + 4 * i, products[i].first);
        for (u32 k = 0; k < 4; ++k) {
            // Prices differ by currency so that a read from the wrong table shows. Product 3 at
            // 4.0 costs 5 in currency 1, and 105 by phone.
            const float price = products[i].second + float(k), phone = price + 100;
            std::memcpy(r.data() + 528 + 512 * k + 4 * i, &price, 4);
            std::memcpy(r.data() + 2576 + 512 * k + 4 * i, &phone, 4);
        }
    }
    return r;
}

TEST_F(StoreCartTest, TheCatalogueFillsThePricesOfEverySharingEntry) {
    const std::vector<u8> reply = Catalogue(2, 1, {{1, 10.0f}, {3, 4.0f}});
    // StoreCartTakeCatalogue gets no length, so the reply must pass this check before it is taken.
    ASSERT_TRUE(StoreCatalogueUsable(reply.data(), u32(reply.size()), nullptr, nullptr));
    StoreCartTakeCatalogue(&cart, reply.data());
    EXPECT_EQ(cart.currency, 2u);
    EXPECT_EQ(cart.priceMode, 1u);
    float p[4];
    for (u32 e : {0u, 5u}) {  // entries 0-5 share code 1
        StorePricesOf(e, p);
        EXPECT_FLOAT_EQ(p[2], 12.0f) << e;
    }
    StorePricesOf(19, p);
    EXPECT_FLOAT_EQ(p[0], 4.0f);
    EXPECT_FLOAT_EQ(StorePriceGet(3, 19, 1), 105.0f);
    // Entry 6 has product code 15, which the reply does not list, so its price stays 0.
    StorePricesOf(6, p);
    EXPECT_EQ(p[0], 0.0f);
    // The next catalogue zeroes table 1 but keeps the phone table.
    const std::vector<u8> second = Catalogue(2, 1, {});
    StoreCartTakeCatalogue(&cart, second.data());
    StorePricesOf(19, p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(StorePriceGet(3, 19, 1), 105.0f);
}

TEST_F(StoreCartTest, CataloguesPastTheTablesAreRefused) {
    struct Case {
        u32 currency, mode, count, length;
        const char* field;
    };
    // Each row breaks one limit and keeps the rest valid, so the reported field can only come from
    // that check.
    const Case cases[] = {
        {4, 0, 1, kStoreCatalogueBytes, "currency"},
        {0, 4, 1, kStoreCatalogueBytes, "price mode"},
        {0, 0, 79, kStoreCatalogueBytes, "product count"},
        {0, 0, 1, kStoreCatalogueBytes - 1, "length"},
    };
    for (const Case& c : cases) {
        std::vector<u8> r = Catalogue(c.currency, c.mode, {});
        // Overwrites the count that Catalogue derived from its empty list, so 79 can be claimed
        // without supplying products.
        LePut32(r.data() + 12, c.count);
        const char* why = nullptr;
        EXPECT_FALSE(StoreCatalogueUsable(r.data(), c.length, &why, nullptr)) << c.field;
        EXPECT_STREQ(why, c.field);
    }
    std::vector<u8> r = Catalogue(3, 3, {});
    // The largest accepted values together: currency 3, mode 3 and 78 products.
    LePut32(r.data() + 12, 78);
    EXPECT_TRUE(StoreCatalogueUsable(r.data(), u32(r.size()), nullptr, nullptr));
}

TEST_F(StoreCartTest, ALanguageSwitchSwapsLinesToTheirVariants) {
    // Entries 0-5 share product code 1; 2 is language 3's variant.
    for (u32 e = 0; e <= 5; ++e) ConstStoreSetRowForTest(e, 0, 8, e == 2 ? 3 : 1);
    // The store language follows from both the account's language and the text language; with both
    // at 2 it is 3, the language given to entry 2 above.
    Account(0, 0, {}, 2);
    TextSetLanguage(1);
    StoreCartAdd(&cart, 0);
    StoreCartAdd(&cart, 7);  // language 0: stays
    // Set by hand to show that the swap also moves the featured entry to its variant, not just the
    // lines.
    cart.featured = 0;
    TextSetLanguage(2);  // store language 3
    s_heard.clear();
    StoreCartSwapLanguage(&cart);
    EXPECT_EQ(cart.lines[0].row->entry, 2u);
    EXPECT_EQ(cart.lines[1].row->entry, 7u);
    EXPECT_EQ(cart.featured, 2u);
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard[0].code, STORE_MSG_CART_VARIANT);
    EXPECT_EQ(s_heard[0].a, 0u);
    EXPECT_EQ(s_heard[0].b, 2u);
    EXPECT_EQ(s_heard.back().code, STORE_MSG_CART_VARIANTS_DONE);
    // TearDown does not reset the text language, so the test puts it back itself.
    TextSetLanguage(0);
}

TEST_F(StoreCartTest, TheSaleSwitchOffersNothing) {
    const std::vector<u8> reply = Catalogue(0, 0, {{1, 10.0f}});
    // Product 1 gets a real price, so entries 0 to 5 are refused by the switch and not for want of
    // a price.
    StoreCartTakeCatalogue(&cart, reply.data());
    for (u32 e = 0; e < kStoreEntryCount; ++e) {
        EXPECT_FALSE(StoreProductOffered(e)) << e;
        EXPECT_FALSE(StoreHasPhonePrice(&cart, e)) << e;
        EXPECT_FALSE(StoreProductPhoneOffered(e)) << e;
    }
}

TEST_F(StoreCartTest, ProductCodesAndLanguages) {
    const std::pair<u32, u32> codes[] = {{0, 1}, {6, 15}, {19, 3}, {28, 12}, {55, 30}, {68, 46}, {78, 56}, {94, 72},
                                         {99, 77}, {20, 4}, {30, 22}, {200, 31}};
    for (auto [entry, code] : codes) EXPECT_EQ(StoreGetProductCode(entry), code) << entry;
    EXPECT_EQ(ConstStoreLanguageFor(1, 2), 1u);
    EXPECT_EQ(ConstStoreLanguageFor(2, 2), 3u);
    EXPECT_EQ(ConstStoreLanguageFor(2, 3), 5u);
    EXPECT_EQ(ConstStoreLanguageFor(2, 9), 2u);
}

}  // namespace
}  // namespace kvtest
