// The store frame with fake pages and fake replies: the requests it makes,
// its states and pages, error frames, leaving, the backdrop presets, orders,
// and the forms that hold secrets. The requests go to a hook here; the road
// against the loopback server is in StoreRoadTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "StoreLog.h"
#include "const/ConstStore.h"
#include "engine/controls/UiScene.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcStore.h"
#include "sound/SndMain.h"
#include "ui/DlgNetCancel.h"
#include "ui/store/Store.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace kvtest {
namespace {

// Drives a store frame from opening to closing and checks its state, its pages and the requests it
// makes. A request hook writes message numbers into s_requests; the tests answer by posting events
// with hand-built payloads, then run a frame so the store can act on them. FakePageProc logs what
// the store sends its pages in s_pageMsgs and fills its forms, while a log sink keeps the log
// lines. These records are file-wide, so SetUp clears them. Replies count only while the store
// waits for them, so the opening result must come before the catalogue.
struct PageMsg {
    u32 child, code;
    uintptr_t w;
};
std::vector<PageMsg> s_pageMsgs;
std::vector<u32> s_requests;
kvtest::StoreLog s_log;
// Holds the value of each order announcement: 1 for a placed order, 0 for a failed one.
std::vector<u32> s_orderDone;

void LogSink(u32, const char16_t* text) {
    s_log.Add(text);
}

// These texts go into the forms and are later searched for in the log, so they must be unusual
// enough not to turn up in a log line by chance.
const char16_t kCard[] = u"4111222233334444";
const char16_t kCode[] = u"987";
const char16_t kName[] = u"Zed Quimby";
const char16_t kPassword[] = u"hunter2pass";
const char16_t kAccount[] = u"zq@example.invalid";

// Copies at most N - 1 units and writes no terminator, so the field must be zero beforehand. A
// longer text is cut, and the last unit is left as it was.
template <size_t N>
void Put(char16_t (&field)[N], const char16_t* text) {
    for (size_t i = 0; i + 1 < N && text[i]; ++i) field[i] = text[i];
}

// Every part-2 page: records what the store frame sends it and fills the
// forms with known texts.
u32 FakePageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (!info->frameId) return FrameDefProc(info, w, l);
    // One procedure serves all nine faked pages, so the child id is what tells them apart in the
    // records.
    const u32 id = FrameGetChildId(info->frameId);
    // The range check depends on the order of the message constants: a store code outside these
    // two ends goes to the default procedure and is not recorded.
    if (info->code >= STORE_MSG_CART_ADDED && info->code <= STORE_MSG_LINK_SHOWN) {
        s_pageMsgs.push_back({id, info->code, w});
        return 0;
    }
    // These codes are read per page. The checkout gets its order form with 64, for example, while
    // the link page gets its form with 65.
    if (info->code >= 64 && info->code <= 67) {
        s_pageMsgs.push_back({id, info->code, w});
        // Here w is the address of the store's own form, which is filled in place; a zero w is
        // recorded but never followed. Product code 3 is the one Catalogue sends for entry 19.
        if (id == kStoreCheckout && info->code == 64 && w) {
            auto* o = reinterpret_cast<StoreOrderForm*>(w);
            o->lineCount = 1;
            o->productCodes[0] = 3;
            o->quantities[0] = 1;
            o->paymentKind = 1;
            Put(o->cardNumber, kCard);
            Put(o->securityCode, kCode);
            Put(o->cardholder, kName);
        }
        if (id == kStoreLinkExisting && info->code == 65 && w) {
            auto* f = reinterpret_cast<StoreLinkForm*>(w);
            Put(f->account, kAccount);
            Put(f->password, kPassword);
        }
        // Both new-account pages receive the same kind of form and write the same texts, so it
        // does not matter which is asked first or whether both are.
        if ((id == kStoreCreateNew || id == kStoreCreateLogin) && info->code == 64 && w) {
            auto* a = reinterpret_cast<StoreNewAccountForm*>(w);
            Put(a->account, kAccount);
            Put(a->password, kPassword);
            Put(a->firstName, kName);
        }
        return 0;
    }
    return FrameDefProc(info, w, l);
}

u32 OrderListener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == STORE_MSG_ORDER_DONE) {
        s_orderDone.push_back(u32(w));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// Puts the result little-endian into the first four bytes and leaves the rest zero, so bytes must
// be at least 4. Link and account replies use 8.
std::vector<u8> Result(u32 result, u32 bytes = 4) {
    std::vector<u8> r(bytes, 0);
    LePut32(r.data(), result);
    return r;
}

// Builds a catalogue reply with result 0: currency at 4, price mode at 8, count at 12, product
// codes from 16 and four price columns from 528. Each table has 128 slots of four bytes, so the
// codes end at 16 + 512 = 528. The price of slot 1 in column 2 lies at 528 + 1024 + 4 = 1556.
std::vector<u8> Catalogue(u32 currency = 1, u32 mode = 0, u32 count = 1, float price = 9.0f) {
    std::vector<u8> r(kGcStoreCatalogueBytes, 0);
    LePut32(r.data() + 4, currency);
    LePut32(r.data() + 8, mode);
    LePut32(r.data() + 12, count);
    // The count field takes any number, but the loop stops at 128 so that codes do not run into
    // the prices.
    for (u32 i = 0; i < count && i < 128; ++i) {
        LePut32(r.data() + 16 + 4 * i, 3);  // entry 19's product
        for (u32 k = 0; k < 4; ++k) std::memcpy(r.data() + 528 + 512 * k + 4 * i, &price, 4);
    }
    return r;
}

// Builds a checkout reply with the result at 0, the currency at 8 and the amount at 24. Bytes not
// set here stay zero.
std::vector<u8> OrderReply(u32 result, u32 currency = 1, float amount = 5.0f) {
    std::vector<u8> r(kGcStorePricedBytes, 0);
    LePut32(r.data(), result);
    LePut32(r.data() + 8, currency);
    LePut32(r.data() + 12, 4242);
    std::memcpy(r.data() + 24, &amount, 4);
    return r;
}

class StoreFrameTest : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        s_pageMsgs.clear();
        s_requests.clear();
        s_log.Clear();
        s_orderDone.clear();
        // The fake procedures must be in place before Open, because the store creates its pages
        // later from whatever is set then. Pages not listed, such as the top bar, keep their own
        // procedures.
        for (u32 id : {kStoreCheckout, kStoreConfirm, kStoreCreateLogin, kStoreCreateNew, kStoreLinkExisting,
                       kStorePhonePayment, kStoreNavBar, kStoreStartPage, kStoreShowcase})
            StoreSetPageProcForTest(id, FakePageProc);
        StoreSetRequestHooksForTest([](u32 m) { s_requests.push_back(m); });
        LogAddSink(LogSink);
        // Entry 19 may be bought by an account that owns a campaign.
        GcSetAccountStateForTest(1, 0, nullptr, 0, 0);
        // The price tables outlive a store, so without this reset a price from an earlier test
        // could satisfy a check.
        StorePricesResetForTest();
    }
    void TearDown() override {
        // The scene goes first, while the hooks, fake pages and log sink are still set, because
        // frames that are destroyed with it may still call them.
        UiTextScene::TearDown();
        LogRemoveSink(LogSink);
        for (u32 id = 0; id < kStorePageCount; ++id) StoreSetPageProcForTest(id, nullptr);
        StoreSetRequestHooksForTest(nullptr);
        GcSetAccountStateForTest(0, 0, nullptr, 0, 0);
        StorePricesResetForTest();
    }
    void Open(u32 promotion = 0) {
        dialog = Dialog(0, 0, 800, 600);
        // The listener is registered before the store exists, so no order announcement can be
        // missed.
        const u32 listener = Child(dialog, OrderListener, 0, 0, 0, 1, 1);
        FrameRegisterNotify(listener, STORE_MSG_ORDER_DONE);
        // The store gets the address of this local record, which is valid only until Open returns.
        const StoreOpenRecord record{5, 0, promotion};
        store = Child(dialog, StoreFrameProc, 64, 0, 0, 800, 600, uintptr_t(&record), kUiGameStoreId);
        Frame();
    }
    void Post(u32 code, const std::vector<u8>& payload) {
        EvtPost(created, code, 0, u32(payload.size()), payload.data());
        Frame();
    }
    // Open, an opening result, then the catalogue.
    void Browse(u32 openResult = 0, u32 promotion = 0) {
        // Result 0 leads to link state 2 and catalogue request 0x27; result 176 leads to link
        // state 0 and request 0x30.
        Open(promotion);
        Post(kGcStoreEventResult, Result(openResult));
        Post(kGcStoreEventCatalogue, Catalogue());
    }
    // A child that is being destroyed can still be found by its id, so it is counted as gone here.
    u32 Page(u32 id) const {
        const u32 c = FrameGetChild(store, id);
        return c && !FrameIsDestroying(c) ? c : 0;
    }
    // Raises a notification as if the page itself had sent it. The assertion leaves only this
    // helper, so a test carries on after a missing page and its later checks may fail as well.
    void Notify(u32 child, u32 code, uintptr_t value = 0) {
        ASSERT_NE(Page(child), 0u) << "child " << child;
        FrameNotifyParent(Page(child), code, value, 0);
        Frame();
    }
    // The store writes its cart pointer into the local through the broadcast. With no store to
    // answer, the result stays null, so callers need an open store. The cart still belongs to the
    // store.
    StoreCart* Cart() {
        StoreCart* cart = nullptr;
        FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
        return cart;
    }
    // Searches everything recorded since the last clear and ignores w, so a test that wants a
    // fresh message must clear s_pageMsgs first.
    bool PageGot(u32 child, u32 code) const {
        return std::any_of(s_pageMsgs.begin(), s_pageMsgs.end(),
                           [&](const PageMsg& m) { return m.child == child && m.code == code; });
    }
    // Means that the store has raised notification 6, not that its frame is gone: the frame stays
    // valid while it fades.
    bool Closed() {
        const std::vector<u32> codes = Codes(store);
        return std::find(codes.begin(), codes.end(), 6u) != codes.end();
    }
    u32 Count(u32 message) const { return u32(std::count(s_requests.begin(), s_requests.end(), message)); }

    static constexpr u32 kUiGameStoreId = 4;
    u32 dialog = 0, store = 0;
};

TEST_F(StoreFrameTest, OnlyTheWaitDialogShowsUntilTheCatalogueArrives) {
    Open();
    EXPECT_EQ(s_requests, (std::vector<u32>{0x1D}));
    EXPECT_NE(Page(kStoreNetWait), 0u);
    for (u32 id = 0; id < kStorePageCount; ++id) EXPECT_EQ(Page(id), 0u) << id;
    Post(kGcStoreEventResult, Result(0));
    EXPECT_EQ(s_requests, (std::vector<u32>{0x1D, 0x27}));
    EXPECT_EQ(StoreGetLinkState(store), 2u);
    for (u32 id = 0; id < kStorePageCount; ++id) EXPECT_EQ(Page(id), 0u) << id;
    Post(kGcStoreEventCatalogue, Catalogue());
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    for (u32 id : {kStoreNavBar, kStoreStartPage, kStoreTopBar}) EXPECT_NE(Page(id), 0u) << id;
    EXPECT_EQ(Page(kStoreLogo), 0u) << "state 8 has no logo";
    EXPECT_EQ(Page(kStoreNetWait), 0u);
    // Catalogue sent 9.0 for product code 3, and the store files it under entry 19.
    EXPECT_FLOAT_EQ(StorePriceGet(1, 19, 1), 9.0f);
}

TEST_F(StoreFrameTest, CheckoutLeadsToTheLinkPagesOrToTheCheckoutByLinkState) {
    struct Case {
        u32 openResult, catalogue, linkState, checkoutState;
    };
    // The opening result decides the rest: 176 leaves the account unlinked, so checkout goes to
    // the link pages, while 0 goes straight to the checkout.
    for (const Case c : {Case{176, 0x30, 0, STORE_STATE_LINK}, Case{0, 0x27, 2, STORE_STATE_CHECKOUT}}) {
        s_requests.clear();
        s_pageMsgs.clear();
        Browse(c.openResult);
        EXPECT_EQ(s_requests.back(), c.catalogue);
        EXPECT_EQ(StoreGetLinkState(store), c.linkState);
        StoreCartAdd(Cart(), 19);
        Frame();
        EXPECT_TRUE(PageGot(kStoreNavBar, 67)) << "checkout possible";
        Notify(kStoreNavBar, 64);
        EXPECT_EQ(StoreGetState(store), c.checkoutState);
        // Compares two truth values, so the checkout page must get 65 in the second case and must
        // not get it in the first.
        EXPECT_EQ(PageGot(kStoreCheckout, 65), c.checkoutState == STORE_STATE_CHECKOUT);
        // The old store has to be gone before the next round opens another one.
        FrameDestroy(dialog);
        Frame();
    }
}

TEST_F(StoreFrameTest, OpeningFailuresShowTheirErrorFrames) {
    Open();
    Post(kGcStoreEventResult, Result(11));
    EXPECT_NE(Page(kStoreErrorOpen), 0u);
    FrameDestroy(dialog);
    Frame();
    Open();
    // Result 5 differs from 11: it shows the account error and also moves the store to the link
    // state.
    Post(kGcStoreEventResult, Result(5));
    EXPECT_NE(Page(kStoreErrorAccount), 0u);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
    Notify(kStoreErrorAccount, 6);
    EXPECT_TRUE(Closed()) << "dismissed in the start state: the store closes";
}

TEST_F(StoreFrameTest, CataloguesThatCannotBeUsedGoToTheCatalogueError) {
    struct Case {
        const char* what;
        std::vector<u8> reply;
    };
    std::vector<u8> cut = Catalogue();
    // At 100 bytes the header and 21 product codes remain, all of them valid, but the prices from
    // 528 on are missing. Only a check of the length can refuse this reply.
    cut.resize(100);
    // Each reply has one reason to be refused. The one with 79 products is priced at 1.0, so if it
    // reached the tables the check for 9.0 would fail.
    const Case cases[] = {
        {"currency 4", Catalogue(4)},
        {"price mode 4", Catalogue(1, 4)},
        {"79 products", Catalogue(1, 0, 79, 1.0f)},
        {"a short record", cut},
        {"the connection's 128 entries", Result(10, kGcStoreCatalogueBytes)},
    };
    // A good catalogue first: the tables hold its prices.
    Browse(176);
    FrameDestroy(dialog);
    Frame();
    for (const Case& c : cases) {
        s_requests.clear();
        Open();
        Post(kGcStoreEventResult, Result(176));
        ASSERT_EQ(s_requests.back(), 0x30u);
        // Taken just before the reply, because a refused catalogue must show its error without
        // moving the store to another state.
        const u32 state = StoreGetState(store);
        Post(kGcStoreEventCatalogue, c.reply);
        EXPECT_NE(Page(kStoreErrorCatalogue), 0u) << c.what;
        EXPECT_FLOAT_EQ(StorePriceGet(1, 19, 1), 9.0f) << c.what;
        EXPECT_EQ(StoreGetState(store), state) << c.what;
        Notify(kStoreErrorCatalogue, 7);
        EXPECT_EQ(s_requests.back(), 0x30u) << "retry by the link state: " << c.what;
        FrameDestroy(dialog);
        Frame();
    }
    bool logged = false;
    for (const std::u16string& line : s_log.Lines()) logged |= line.find(u"event 56") != std::u16string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(StoreFrameTest, RepliesTheStoreDidNotAskForAreNotItsToRead) {
    // A closed store's answers still on their way reach the next store.
    Browse(176);
    const u32 state = StoreGetState(store);
    // No request is open any more. Each reply below would leave a trace if it were read: 11 and
    // currency 4 their error frames, and the zeroed checkout reply, whose result 0 means a placed
    // order, a change of state.
    s_requests.clear();
    Post(kGcStoreEventResult, Result(11));
    Post(kGcStoreEventCatalogue, Catalogue(4));
    Post(kGcStoreEventCheckout, std::vector<u8>(kGcStorePricedBytes, 0));
    EXPECT_EQ(Page(kStoreErrorOpen), 0u);
    EXPECT_EQ(Page(kStoreErrorCatalogue), 0u);
    EXPECT_EQ(StoreGetState(store), state);
    EXPECT_FLOAT_EQ(StorePriceGet(1, 19, 1), 9.0f);
    EXPECT_TRUE(s_requests.empty());
}

TEST_F(StoreFrameTest, CancellingTheNetworkWaitClosesTheStore) {
    Open();
    Notify(kStoreNetWait, kDlgNetCancelNotify);
    EXPECT_TRUE(Closed());
}

TEST_F(StoreFrameTest, ThePromotionShowsRightAfterTheFirstCatalogue) {
    Browse(0, 1);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_PROMO));
    // The back link is set along with the promotion, so dismissing it leads to the start page and
    // not out of the store.
    EXPECT_EQ(StoreGetBackLink(store), s32(STORE_STATE_START));
    EXPECT_NE(Page(kStorePromo), 0u);
    Notify(kStorePromo, 6);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_START));
}

TEST_F(StoreFrameTest, LeavingWithACartAsksFirst) {
    Browse();
    StoreCartAdd(Cart(), 19);
    Notify(kStoreNavBar, 65);
    EXPECT_NE(Page(kStoreLeaveConfirm), 0u);
    EXPECT_FALSE(Closed());
    // The answer 11 empties the cart and the navigation bar hears 66. The second 65 then finds no
    // lines and closes without asking.
    Notify(kStoreLeaveConfirm, 11);
    EXPECT_TRUE(Cart()->lines.empty());
    EXPECT_TRUE(PageGot(kStoreNavBar, 66));
    Notify(kStoreNavBar, 65);
    EXPECT_TRUE(Closed()) << "an empty cart leaves at once";
}

TEST_F(StoreFrameTest, ClosingEndsTheStoreOnceAndRestoresTheMusic) {
    Browse();
    // The state preset wins over any product category in state 8.
    FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, 16, 0);
    float colour[3];
    u32 model = 0;
    StoreGetBackdropTarget(store, colour, &model);
    EXPECT_EQ(colour[0], 77.0f);
    EXPECT_EQ(model, 0u);
    // Outside state 8 the category remembered from the earlier PRODUCT_SHOWN takes over, so the
    // colour goes from 77 to 60 and the model from 0 to 2 without a new product message.
    FrameBroadcast(STORE_MSG_GOTO_KIND, 0, 0);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_SHOWCASE_0));
    StoreGetBackdropTarget(store, colour, &model);
    EXPECT_EQ(colour[0], 60.0f) << "entry 16's category";
    EXPECT_EQ(model, 2u);
    SndSetMusicParams(4, 1);
    Notify(kStoreNavBar, 65);
    ASSERT_TRUE(Closed());
    // The loop ends as soon as the frame is gone and gives up after 60 frames. Request 0x2D is
    // counted only afterwards, so a second one sent on destruction would show.
    for (u32 i = 0; i < 60 && FrameIsValid(store); ++i) Frame();
    EXPECT_FALSE(FrameIsValid(store)) << "destroyed at the end of its fade";
    EXPECT_EQ(Count(0x2D), 1u);
    EXPECT_EQ(SndGetParam(kSndParamMusicB), kStoreMusicDefault);
}

TEST_F(StoreFrameTest, AnOrderSucceedsOrFailsAndRetries) {
    Browse();
    StoreCartAdd(Cart(), 19);
    Notify(kStoreNavBar, 64);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    // The value 1 tells the store that the form is complete. The next link then holds
    // kStoreStateCount, one past the last state, which stands for placing the order and not for a
    // page.
    Notify(kStoreCheckout, 6, 1);
    EXPECT_EQ(StoreGetNextLink(store), s32(kStoreStateCount));
    // One press sends the order, wipes the form and disables the store until the reply has been
    // dealt with.
    Notify(kStoreCheckoutNext, 6);
    EXPECT_EQ(Count(0x36), 1u);
    EXPECT_TRUE(StoreFormsAreZero(store));
    EXPECT_FALSE(FrameIsEnabled(store));
    Post(kGcStoreEventCheckout, OrderReply(7));
    EXPECT_NE(Page(kStoreErrorOrder), 0u);
    EXPECT_EQ(s_orderDone, (std::vector<u32>{0}));
    EXPECT_EQ(Cart()->lines.size(), 1u) << "a failed order keeps the cart";
    // Both notifications come from the same error frame: 6 enables the store again, and 7 then
    // repeats the order.
    Notify(kStoreErrorOrder, 6);
    EXPECT_TRUE(FrameIsEnabled(store));
    Notify(kStoreErrorOrder, 7);
    EXPECT_EQ(Count(0x36), 2u) << "retry sends the order again";
    Post(kGcStoreEventCheckout, OrderReply(0));
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_CONFIRM));
    EXPECT_EQ(StoreGetNextLink(store), s32(kStoreStateCount));
    EXPECT_EQ(s_orderDone, (std::vector<u32>{0, 1}));
    EXPECT_TRUE(PageGot(kStoreConfirm, 64));
    EXPECT_EQ(Cart()->purchased, 1u);
    // Continue: an empty cart back on the start page, without a catalogue request.
    const size_t requests = s_requests.size();
    Notify(kStoreConfirm, 7);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    EXPECT_TRUE(Cart()->lines.empty());
    EXPECT_EQ(s_requests.size(), requests);
}

// An order that the server placed stays placed, whatever its currency says.
TEST_F(StoreFrameTest, APlacedOrderWithABadCurrencyStaysASuccess) {
    Browse();
    StoreCartAdd(Cart(), 19);
    Notify(kStoreNavBar, 64);
    Notify(kStoreCheckoutNext, 6);
    // Keeps a position and not an iterator, because the list may reallocate as it grows. The
    // search below then sees only messages that came after the reply.
    const size_t seen = s_pageMsgs.size();
    // Result 0 means placed, and currency 9 is no usable one; a catalogue is already refused with
    // currency 4.
    Post(kGcStoreEventCheckout, OrderReply(0, 9));
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_CONFIRM));
    const auto confirm = std::find_if(s_pageMsgs.begin() + long(seen), s_pageMsgs.end(),
                                      [](const PageMsg& m) { return m.child == kStoreConfirm && m.code == 64; });
    ASSERT_NE(confirm, s_pageMsgs.end());
    EXPECT_EQ(s_orderDone, (std::vector<u32>{1}));
}

// The link and new-account requests, and an order: their forms are zero after
// each request, and no log line carries a field.
TEST_F(StoreFrameTest, FormsAreWipedAndNeverLogged) {
    Browse(176);
    StoreCartAdd(Cart(), 19);
    Notify(kStoreNavBar, 64);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
    Notify(kStoreLinkExisting, 6, 1);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_LINK_LOGIN));
    // Sends the link request 0x24 and moves the link state from 0 to 1, which means under way.
    // That state later chooses the catalogue request.
    Notify(kStoreLoginNext, 6);
    EXPECT_EQ(Count(0x24), 1u);
    EXPECT_TRUE(StoreFormsAreZero(store));
    EXPECT_EQ(StoreGetLinkState(store), 1u);
    // The link fails; a new account instead.
    Post(kGcStoreEventResult, Result(5, 8));
    ASSERT_NE(Page(kStoreErrorAccount), 0u);
    Notify(kStoreErrorAccount, 7);
    EXPECT_EQ(Count(0x24), 2u) << "retry in state 5 links again";
    EXPECT_TRUE(StoreFormsAreZero(store));
    // The value 0 leaves the login form for the plain link state, where the next button leads to a
    // new account.
    Notify(kStoreLinkExisting, 7, 0);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
    Notify(kStoreBtnNext, 6);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CREATE_NEW));
    Notify(kStoreCreateNew, 6, 1);
    Notify(kStoreBtnNext, 6);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CREATE_LOGIN));
    Notify(kStoreNewNext, 6);
    EXPECT_EQ(Count(0x1F), 1u);
    EXPECT_TRUE(StoreFormsAreZero(store));
    // Created: the catalogue again, then the checkout.
    Post(kGcStoreEventResult, Result(0, 8));
    EXPECT_EQ(s_requests.back(), 0x27u) << "the link is under way: the linked catalogue";
    Post(kGcStoreEventCatalogue, Catalogue());
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    EXPECT_EQ(StoreGetBackLink(store), s32(STORE_STATE_START));
    EXPECT_EQ(StoreGetLinkState(store), 2u);
    Notify(kStoreCheckoutNext, 6);
    EXPECT_EQ(Count(0x36), 1u);
    EXPECT_TRUE(StoreFormsAreZero(store));
    // The sink has been listening since SetUp, so this search covers the failed link, its retry,
    // the new account and the order.
    for (const std::u16string& line : s_log.Lines())
        for (const char16_t* secret : {kCard, kCode, kName, kPassword, kAccount})
            EXPECT_EQ(line.find(secret), std::u16string::npos) << std::string(line.begin(), line.end());
}

TEST_F(StoreFrameTest, EmptyingTheCartInTheCheckoutGoesBack) {
    Browse();
    StoreCartAdd(Cart(), 19);
    Notify(kStoreNavBar, 64);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    // Adding the product already sent the navigation bar a 67, so the list is cleared to prove
    // that emptying the cart sends another.
    s_pageMsgs.clear();
    StoreCartRemove(Cart(), 19);
    Frame();
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    EXPECT_TRUE(PageGot(kStoreNavBar, 67));
    EXPECT_EQ(StoreGetNextLink(store), -1);
}

// Only the frames registered for a code hear it, shown or not.
TEST_F(StoreFrameTest, APageHearsOnlyTheCodesItRegisteredFor) {
    Browse();
    // Only the navigation bar is registered for this code. Both pages run the same fake procedure,
    // so any difference in what they record comes from the registration.
    FrameRegisterNotify(Page(kStoreNavBar), STORE_MSG_SHOW_KIND);
    FrameBroadcast(STORE_MSG_GOTO_KIND, 1, 0);
    Frame();
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_SHOWCASE_1));
    ASSERT_NE(Page(kStoreShowcase), 0u);
    EXPECT_TRUE(PageGot(kStoreNavBar, STORE_MSG_SHOW_KIND));
    EXPECT_FALSE(PageGot(kStoreShowcase, STORE_MSG_SHOW_KIND)) << "shown but not registered";
}

}  // namespace
}  // namespace kvtest
