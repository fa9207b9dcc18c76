// The store against the loopback server after a real login: the requests on
// the wire, the catalogue the server lists, closing, and a server that never
// answers; whole visits through the real pages (browse, cart, checkout with a
// busy server, the order the server decrypts, linking and creating a payment
// account, the server's faults); and the game frame's side: the pregame's
// request opens the store as child 4 and the store's end shows the pregame
// again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../LoginKit.h"
#include "StoreScene.h"
#include "../UiStartKit.h"
#include "base/rtl/OsStr.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "loopsrv/LsServer.h"
#include "net/GcTestWorld.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthAddress.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/NetSettings.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiGame.h"
#include "ui/UiLanguage.h"
#include "ui/UiPregame.h"
#include "ui/UiRoot.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "ui/store/Store.h"
#include "ui/store/StoreAccount.h"
#include "ui/store/StoreCheckout.h"
#include "ui/store/StoreDetails.h"
#include "ui/store/StoreError.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStart.h"
#include "ui/store/StoreStates.h"
#include "const/ConstCountry.h"
#include "const/ConstStore.h"

namespace kvtest {
namespace {

// Drives the store frame from login to order and checks both what the pages show and what the
// loopback server received. Each fixture's SetUp fills config, and LogIn hands it to the server,
// so a test changes config before LogIn or OpenAt; a later change has to be handed over again.
// StoreVisitTest adds a running clock, form helpers and a captured log, and the fault fixtures set
// their flag before the base SetUp. StoreGameFrameTest stands apart, with the store's requests
// swallowed by a hook. Price repeats one float across the four slots of a 16-byte catalogue price.
std::vector<u8> Price(float f) {
    std::vector<u8> b(16, 0);
    for (u32 k = 0; k < 4; ++k) std::memcpy(b.data() + 4 * k, &f, 4);
    return b;
}

// The login scene's server, with a login scenario the purchase rules read
// and a store scenario; the test account logs in before each test.
class StoreRoadTest : public StoreActs<ActDlgLoginTest> {
protected:
    void SetUp() override {
        StoreActs::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested for here before the fixture goes on.
        if (HasFatalFailure()) return;
        // One campaign owned, two units of item 1, territory 2.
        config.login.access1 = {1, 0, 0, 0, 0, 0, 0, 0};
        config.login.idCounts = {1, 0, 2, 0};
        config.login.territory = 2;
        loopsrv::StoreEntry entry;
        entry.value = 3;  // entry 19's product
        entry.a = Price(4.49f);
        config.store.entries = {entry};
        config.store.end1 = 2;  // currency
        config.store.end2 = 1;  // price mode
        // The price tables outlive a test, so they are reset here and again in TearDown; a price
        // left by an earlier test could pass for one from this catalogue.
        StorePricesResetForTest();
    }
    void TearDown() override {
        StoreActs::TearDown();
        StorePricesResetForTest();
    }
    // Hands both scenarios over as they stand at this moment, then logs in. The wait ends when
    // item 1 has the count 2 that SetUp put in idCounts, which shows that the login data has
    // reached the client.
    void LogIn() {
        loopsrv::ServerSetLoginScenario(server, config.login);
        loopsrv::ServerSetStoreScenario(server, config.store);
        GcLogin(config.login.account.c_str(), config.login.password.c_str(), nullptr, nullptr, 0);
        ASSERT_TRUE(WaitFor([] { return GcGetAccountIdCount(1) == 2; }));
    }
    // Counts over everything the server has recorded so far, so a test that opens the store more
    // than once compares against an earlier count.
    u32 Arrivals(u32 code) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::Auth && e.msg.code == code;
        return n;
    }
    bool Received(u32 code) {
        loopsrv::Match m{loopsrv::EventKind::Recv, loopsrv::Role::Auth, int(code)};
        return loopsrv::ServerWait(server, m, 0);
    }
    void Open(u32 argument) {
        const u32 d = Dialog(0, 0, 800, 600);
        // The record is a local whose address goes in as the frame's creation argument, so it is
        // valid only until Open returns.
        const StoreOpenRecord record{argument, 0, 0};
        store = Child(d, StoreFrameProc, 64, 0, 0, 800, 600, uintptr_t(&record), 4);
    }
    // Looks for code 6 among those recorded for the store frame. It is the same code the game
    // frame test sends from the store to end it.
    bool Closed() {
        const std::vector<u32> codes = Codes(store);
        return std::find(codes.begin(), codes.end(), 6u) != codes.end();
    }
};

TEST_F(StoreRoadTest, OpensListsTheCatalogueAndEndsOnce) {
    LogIn();
    Open(77);
    ASSERT_TRUE(WaitFor([&] { return FrameIsValid(store) && StoreGetState(store) == STORE_STATE_START; }));
    EXPECT_EQ(loopsrv::ServerStoreOpenValue(server), 77u);
    EXPECT_TRUE(Received(0x27));
    // A linked account asks for its catalogue with 0x27 alone; 0x30 is the request of the unlinked
    // one, tested next.
    EXPECT_FALSE(Received(0x30));
    EXPECT_EQ(StoreGetLinkState(store), 2u);
    // The price travelled the whole way: the entry with value 3 is entry 19's product, and its
    // 4.49 is found under currency 2, the scenario's end1.
    EXPECT_FLOAT_EQ(StorePriceGet(1, 19, 2), 4.49f);
    StoreCart* cart = nullptr;
    // The broadcast carries the address of the pointer, and the store fills it in; it stays null
    // if nothing answers.
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->currency, 2u);
    EXPECT_EQ(cart->priceMode, 1u);
    FrameDestroy(store);
    ASSERT_TRUE(WaitFor([&] { return loopsrv::ServerStoreEnds(server) == 1; }));
    // The extra frames give a second end message time to show up, so the count after them tells
    // one end from two.
    Frames(5);
    EXPECT_EQ(loopsrv::ServerStoreEnds(server), 1u);
}

TEST_F(StoreRoadTest, AnUnlinkedAccountGetsTheUnlinkedCatalogue) {
    // Open result 176 still lets the store reach its start page, but with link state 0 instead of
    // 2 and the catalogue asked for with 0x30.
    config.store.openResult = 176;
    LogIn();
    Open(1);
    ASSERT_TRUE(WaitFor([&] { return StoreGetState(store) == STORE_STATE_START; }));
    EXPECT_TRUE(Received(0x30));
    EXPECT_EQ(StoreGetLinkState(store), 0u);
}

class StoreSilentTest : public StoreRoadTest {
protected:
    void SetUp() override {
        // Set ahead of the base SetUp so that the flag is already in place when the login scene is
        // built.
        authFaults.storeSilent = true;
        StoreRoadTest::SetUp();
    }
};

TEST_F(StoreSilentTest, ASilentServerLeavesOnlyTheWaitDialogWhoseCancelCloses) {
    LogIn();
    Open(1);
    // Waits until the server has the 0x1D request, so that the missing navigation bar below comes
    // from the silence and not from a request still on its way.
    ASSERT_TRUE(WaitFor([&] { return Received(0x1D); }));
    Frames(3);
    const u32 wait = FrameGetChild(store, kStoreNetWait);
    ASSERT_NE(wait, 0u);
    EXPECT_EQ(FrameGetChild(store, kStoreNavBar), 0u);
    FrameNotifyParent(wait, kDlgNetCancelNotify, 0, 0);
    Frame();
    EXPECT_TRUE(Closed());
}

// Whole visits through the real pages: the player browses, fills the cart
// and checks out while the server answers on its own thread. The scene clock
// ticks while waiting, so the pages' timers (the busy retries) run.
class StoreVisitTest : public StoreRoadTest {
protected:
    static constexpr char16_t kCard[] = u"4111222233334444", kCode[] = u"123";
    static constexpr char16_t kPassword[] = u"secretA1", kPhone[] = u"555 0100 99";
    static constexpr u32 kOrderNumber = 31337;
    // Static because Sink is handed over as a plain function and has no fixture object to reach.
    // SetUp clears it, since it keeps its lines from one test to the next.
    static inline StoreLog s_log;

    static void Sink(u32, const char16_t* text) { s_log.Add(text); }
    // The sale switch open for the two products the visit buys.
    static bool Sale(u32 entry) { return entry == 17 || entry == 28; }
    // Copies the float's bit pattern unchanged, because the scenario lists amounts among plain u32
    // values: 0.5f becomes 0x3F000000, not 0.
    static u32 Bits(float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    }

    void SetUp() override {
        StoreRoadTest::SetUp();
        if (HasFatalFailure()) return;
        s_log.Clear();
        LogAddSink(Sink);
        StoreSetSaleSwitchForTest(Sale);
        for (u32 id : {kDe, kUs}) ConstCountrySetRowForTest(id, id == kDe ? u"DE" : u"US", 30001 + id);
        // These two join entry 19's product from the base SetUp, so the catalogue has three
        // entries. Their codes come from StoreGetProductCode, as the server lists products by code
        // and not by entry number.
        for (u32 entry : {17u, 28u}) {
            loopsrv::StoreEntry e;
            e.value = StoreGetProductCode(entry);
            e.a = Price(2.5f);
            config.store.entries.push_back(e);
        }
        // Replaces the currency 2 set by the base SetUp.
        config.store.end1 = 1;
        config.store.busyChecks = 2;
        config.store.kinds = {1, 2};
        config.store.kindValues = {0xFFFFFFFF, 0xFFFFFFFF};
        config.store.prices = {0, 0, 1, Bits(6.99f), 0, 0, 0, Bits(6.99f)};
        // What the server should find after decrypting an order: kCard, a colon and kCode. It has
        // to change together with those two constants.
        config.store.checkoutText = "4111222233334444:123";
        // The amounts add up: 6.99 plus 0.5 is 7.49, with two zeros between. The confirm page is
        // checked against the order number and these five amounts.
        config.store.priced = {0, kOrderNumber, 1, Bits(6.99f), Bits(0.5f), 0, 0, Bits(7.49f)};
        config.store.paymentAccount = u"zq@example.invalid";
        config.store.paymentPassword = u"right-one";
        // The client encrypts with the key from the fixture's own config, the one the server's
        // decrypted text is checked under; TearDown takes it away again.
        NetSettingsSetCredentialKey(config.keys.credKey.data(), u32(config.keys.credKey.size()));
    }
    void TearDown() override {
        NetSettingsSetCredentialKey(nullptr, 0);
        StoreSetSaleSwitchForTest(nullptr);
        for (u32 id : {kDe, kUs}) ConstCountrySetRowForTest(id, nullptr, 0);
        // The sink goes before the base teardown, so lines written while the scene comes down are
        // not collected.
        LogRemoveSink(Sink);
        StoreRoadTest::TearDown();
    }

    // Steps the scene with its clock running until done holds.
    bool Until(const std::function<bool()>& done) {
        return WaitFor([&] {
            // Moves the scene clock on by 50 at each poll, before the condition is read. Without
            // this a busy retry would wait on a timer that stands still.
            World().now += 50;
            return done();
        });
    }
    // Returns copies in the order of arrival, so back() is the latest request and [1] the second,
    // and they stay valid while the server records more.
    std::vector<loopsrv::Msg> Arrived(u32 code) {
        std::vector<loopsrv::Msg> out;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::Auth && e.msg.code == code)
                out.push_back(e.msg);
        return out;
    }
    void OpenAt(u32 offers, u32 state) {
        LogIn();
        const u32 d = Dialog(0, 0, 800, 600);
        const StoreOpenRecord record{5, offers, 0};
        store = Child(d, StoreFrameProc, 64, 0, 0, 800, 600, uintptr_t(&record), 4);
        // The state alone is not enough: the network wait dialog must be gone too before a test
        // starts clicking.
        ASSERT_TRUE(Until([&] { return StoreGetState(store) == state && !Page(kStoreNetWait); }))
            << "state " << StoreGetState(store);
    }
    // The detail panel the showcase shows now.
    u32 Details() {
        // Goes from the showcase to its visible panel and on to that view's content, and gives 0
        // if a step is missing. The visible panel changes as products are picked, so the handle is
        // looked up anew for each use.
        const u32 showcase = Page(kStoreShowcase);
        const u32 view = showcase ? StoreChild(showcase, StoreShowcaseVisiblePanel(showcase)) : 0;
        return view ? CtlViewGetContent(view) : 0;
    }
    void AddShown() {
        const u32 details = Details();
        ASSERT_NE(details, 0u);
        CtlBtnClick(StoreChild(details, kStoreDetailsAdd));
        Frames(2);
    }
    // From a cart with lines, the NavBar's checkout button.
    void ToCheckout() {
        // The same button leads a linked account to the checkout and an unlinked one to the link
        // page, so callers check the state themselves.
        const u32 nav = Page(kStoreNavBar);
        ASSERT_NE(nav, 0u);
        CtlBtnClick(StoreChild(nav, 1));
        Frame();
    }
    u32 Checkout() { return Page(kStoreCheckout); }
    // A refused catalogue is noticed on the client's side, so it is counted from the captured log
    // and not from the server's events. The count runs over the whole test.
    u32 Refusals() const {
        const std::vector<std::u16string> lines = s_log.Lines();
        return u32(std::count_if(lines.begin(), lines.end(),
                                 [](const std::u16string& l) { return l.find(u"event 56 refused") != l.npos; }));
    }
    u32 Ready() { return StoreCheckoutReadiness(Checkout()); }
    // Kind 2 (the second offered) when kinds were offered, a card, a German
    // address.
    void FillCheckout(bool kind = true) {
        const u32 pay = StoreChild(Checkout(), kStoreCheckoutPayment);
        const u32 bill = StoreChild(Checkout(), kStoreCheckoutBilling);
        // Picks by position, not by kind: index 1 in the offered {1, 2} is kind 2. Without a
        // priced checkout there are no kinds to pick from, and the caller passes false.
        if (kind) Choose(pay, kStorePayKinds, 1);
        Enter(pay, kStorePayName, u"Zed Quimby");
        Enter(pay, kStorePayCard, kCard);
        Enter(pay, kStorePayCode, kCode);
        Enter(bill, kStoreBillLine1, u"1 Long Road");
        Enter(bill, kStoreBillCity, u"Bonn");
        Enter(bill, kStoreBillPostal, u"53111");
        // The country field takes the id plus one, so kDe, 100, is chosen as 101.
        Choose(bill, kStoreBillCountry, kDe + 1);
    }
    void ExpectNoSecretLogged() {
        // Reads everything logged since SetUp, so it belongs at the end of a test. Besides the
        // whole card number it looks for the last seven digits, which would catch a partly masked
        // number; the last four alone are allowed.
        for (const std::u16string& line : s_log.Lines())
            for (const char16_t* secret : {kCard, u"3334444", kPassword, u"right-one", u"wrong-one", kPhone})
                EXPECT_EQ(line.find(secret), line.npos) << "logged: " << std::string(line.begin(), line.end());
    }

    static constexpr u32 kDe = 100, kUs = 101;
};

TEST_F(StoreVisitTest, BrowseFillTheCartCheckOutThroughABusyServerAndOrder) {
    OpenAt(256, STORE_STATE_START);
    EXPECT_EQ(Arrivals(0x27), 1u);

    // The banner shows its product; the player puts it in the cart.
    FrameNotifyParent(StoreChild(Page(kStoreStartPage), kStoreStartBanner), 6, 10, 0);
    Frames(2);
    // The showcase states follow one another in the order of product types, so the state is the
    // first one plus the type of entry 17.
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_SHOWCASE_0 + ConstStoreGet(17)->type));
    EXPECT_EQ(StoreDetailsShown(Details()), 17);
    AddShown();
    ASSERT_EQ(StoreCartCountOf(Cart(), 17), 1u);

    // The showcase lists the kind's products; the second comes through its tile.
    const u32 listPanel = StoreChild(Page(kStoreShowcase), kStoreShowcaseList);
    // The catalogue has three entries, but the list holds only the two that this visit has on
    // sale.
    ASSERT_EQ(StoreProductListItems(listPanel), 2u);
    const u32 tile = CtlFrameListGetItem(CtlViewGetContent(StoreChild(listPanel, 0)), 28);
    ASSERT_NE(tile, 0u);
    FrameNotifyParent(StoreChild(tile, kStoreTilePicture), 6, 0, 0);
    Frames(2);
    EXPECT_EQ(StoreDetailsShown(Details()), 28);
    AddShown();
    ASSERT_EQ(Cart()->lines.size(), 2u);

    // The cart panel is open with both lines.
    const u32 nav = Page(kStoreNavBar);
    EXPECT_EQ(StoreNavBarPanelTarget(nav), 1.0f);
    // Cart lines are keyed by their position, 0 and 1, while the showcase list above is keyed by
    // entry number.
    const u32 lines = CtlViewGetContent(StoreChild(StoreChild(nav, 3), 0));
    EXPECT_NE(CtlFrameListGetItem(lines, 0), 0u);
    EXPECT_NE(CtlFrameListGetItem(lines, 1), 0u);

    // Checkout: "busy" twice, then the prices.
    ToCheckout();
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    ASSERT_TRUE(Until([&] { return (Ready() & kStoreReadyPriced) != 0; })) << Arrivals(0x2B) << " price checks";
    // busyChecks is 2, so the first two checks are answered "busy" and the third brings the
    // prices: three requests in all.
    EXPECT_EQ(Arrivals(0x2B), 3u) << "two busy answers, each retried";
    const loopsrv::Msg check = Arrived(0x2B).back();
    FillCheckout();
    ASSERT_EQ(Ready(), u32(kStoreReadyAll));

    // The order: the server decrypts the card number and the code.
    Notify(kStoreCheckoutNext, 6);
    // The plain-text forms are wiped as soon as the order is sent, before the server has answered.
    // The page's edit fields are separate and are emptied only once the order succeeds.
    EXPECT_TRUE(StoreFormsAreZero(store));
    ASSERT_TRUE(Until([&] { return StoreGetState(store) == STORE_STATE_CONFIRM; }));
    EXPECT_EQ(loopsrv::ServerLastCheckout(server), "4111222233334444:123");
    const std::vector<loopsrv::Msg> orders = Arrived(0x36);
    ASSERT_EQ(orders.size(), 1u);
    const loopsrv::Msg& o = orders[0];
    // The highest field read below is 23, so a shorter message stops the test here.
    ASSERT_GE(o.fields.size(), 24u);
    EXPECT_EQ(o.fields[1].num, 2u) << "payment kind";
    EXPECT_EQ(o.fields[5].num, 0u) << "A5 carries nothing";
    EXPECT_EQ(o.fields[7].text, u"4444") << "only the card's last four in the clear";
    // These are fields 8 to 13. FillCheckout picks no state, and the order still carries u"Ot"
    // between the city and the country.
    const std::u16string clear[] = {u"Zed Quimby", u"1 Long Road", u"Bonn", u"Ot", u"DE", u"53111"};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(o.fields[8 + i].text, clear[i]) << "text " << i;
    ASSERT_GE(o.fields[14].text.size(), 5u);
    EXPECT_EQ(o.fields[14].text[2], u'/') << "the expiry";
    // The card number may not appear even as part of a text, while the code is compared with each
    // text as a whole.
    for (const loopsrv::Field& f : o.fields) {
        EXPECT_EQ(f.text.find(kCard), f.text.npos);
        EXPECT_NE(f.text, kCode);
    }
    EXPECT_EQ(o.fields[21].bytes, check.fields[2].bytes) << "the order lists what was priced";
    EXPECT_EQ(o.fields[23].bytes, check.fields[4].bytes);

    // Confirm: the order number and the totals; the secrets are gone.
    const u32 confirm = Page(kStoreConfirm);
    ASSERT_NE(confirm, 0u);
    TArray<char16_t> source;
    CtlTextGetSourceText(StoreChild(confirm, 2), &source);
    ASSERT_TRUE(source.Count());
    EXPECT_NE(std::u16string(source.Ptr()).find(u"31337"), std::u16string::npos);
    const u32 totals = StoreChild(confirm, 3);
    // Three of the five amounts in the scenario are not zero, and three of the five rows are
    // shown.
    for (const auto& [label, shown] : {std::pair<u32, bool>{7, true}, {6, true}, {5, false}, {8, false}, {9, true}})
        EXPECT_EQ(Shown(totals, label), shown) << "totals row " << label;
    const u32 pay = StoreChild(Checkout(), kStoreCheckoutPayment);
    for (u32 id : {kStorePayCard, kStorePayCode}) EXPECT_EQ(FieldText(pay, id), u"") << id;

    // "Continue" empties the cart and shows the start page, no new catalogue.
    Notify(kStoreConfirm, 7);
    Frames(2);
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    EXPECT_TRUE(Cart()->lines.empty());
    // Still the one request from opening the store; going back to the start page reuses the
    // catalogue it has.
    EXPECT_EQ(Arrivals(0x27), 1u);
    ExpectNoSecretLogged();
}

TEST_F(StoreVisitTest, AWrongLinkPasswordShowsTheErrorAndRetrySendsAgain) {
    // Has to come before OpenAt, which logs in and passes the scenario to the server.
    config.store.openResult = 176;
    OpenAt(0, STORE_STATE_START);
    EXPECT_EQ(Arrivals(0x30), 1u);
    StoreCartAdd(Cart(), 19);
    Frame();
    ToCheckout();
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
    const u32 link = Page(kStoreLinkExisting);
    CtlBtnClick(StoreChild(link, kStoreLinkRadioLink));
    Frame();
    Enter(link, kStoreLinkAccount, u"zq@example.invalid");
    Enter(link, kStoreLinkPassword, u"wrong-one");

    // A wrong password: the account error; retry sends again.
    Notify(kStoreLoginNext, 6);
    EXPECT_TRUE(StoreFormsAreZero(store));
    ASSERT_TRUE(Until([&] { return Page(kStoreErrorAccount) != 0; }));
    const std::vector<loopsrv::Msg> links = Arrived(0x24);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].fields[1].text, u"zq@example.invalid");
    EXPECT_EQ(links[0].fields[2].text, u"wrong-one");
    Notify(kStoreErrorAccount, 7);
    // Waiting for the second request as well matters, because the error page from the first answer
    // could still be up and satisfy the other half alone.
    ASSERT_TRUE(Until([&] { return Arrivals(0x24) == 2 && Page(kStoreErrorAccount) != 0; }));
    // The form was wiped after the first send, so the password in the second request can only have
    // come from the page's fields.
    EXPECT_EQ(Arrived(0x24)[1].fields[2].text, u"wrong-one") << "the page's form, read again";
    // Dismissing it on the link page ends the visit.
    Notify(kStoreErrorAccount, 6);
    EXPECT_TRUE(Closed());
    ExpectNoSecretLogged();
}

TEST_F(StoreVisitTest, AnUnlinkedAccountCreatesAPaymentAccountAndChecksOut) {
    config.store.openResult = 176;
    OpenAt(0, STORE_STATE_START);
    StoreCartAdd(Cart(), 19);
    Frame();
    ToCheckout();
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_LINK));
    const u32 link = Page(kStoreLinkExisting);
    CtlBtnClick(StoreChild(link, kStoreLinkRadioCreate));
    Frame();
    Notify(kStoreBtnNext, 6);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CREATE_NEW));
    const u32 page = Page(kStoreCreateNew);
    Enter(page, kStoreNewFirstName, u"Zed");
    Enter(page, kStoreNewLastName, u"Quimby");
    Choose(page, kStoreNewYear, 1990);
    Choose(page, kStoreNewMonth, 4);
    Choose(page, kStoreNewDay, 2);
    Choose(page, kStoreNewCountry, kUs + 1);
    Choose(page, kStoreNewState, 4);
    Enter(page, kStoreNewStreet1, u"1 Long Road");
    Enter(page, kStoreNewCity, u"Springfield");
    Enter(page, kStoreNewPostal, u"12345");
    Enter(page, kStoreNewPhone, kPhone);
    Enter(page, kStoreNewEmail, u"zq@example.invalid");
    // 31 is five bits all set, one for each requirement the page tracks; the login page below has
    // three, so it is complete at 7.
    ASSERT_EQ(StoreAccountRequirements(page), 31u);
    Notify(kStoreBtnNext, 6);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_CREATE_LOGIN));
    const u32 login = Page(kStoreCreateLogin);
    Enter(login, kStoreLoginName, u"zedq1");
    Enter(login, kStoreLoginPassword, kPassword);
    // Differs from kPassword only in the case of its letters and is still accepted as the repeat.
    // The request carries the spelling from the password field.
    Enter(login, kStoreLoginRepeat, u"SECRETa1");
    Enter(login, kStoreLoginLong, u"abc");
    Enter(login, kStoreLoginShort, u"x");
    ASSERT_EQ(StoreAccountRequirements(login), 7u);
    Notify(kStoreNewNext, 6);
    EXPECT_TRUE(StoreFormsAreZero(store));

    // The new catalogue, then the checkout.
    ASSERT_TRUE(Until([&] { return StoreGetState(store) == STORE_STATE_CHECKOUT && !Page(kStoreWaitAccount); }));
    // The visit opened unlinked and so began with 0x30; the single 0x27 can only be the request
    // made after the account was created.
    EXPECT_EQ(Arrivals(0x27), 1u) << "the linked catalogue after the new account";
    const std::vector<loopsrv::Msg> created = Arrived(0x1F);
    ASSERT_EQ(created.size(), 1u);
    const loopsrv::Msg& c = created[0];
    // Six leading fields and then the sixteen texts, which start at field 6. Inputs left blank are
    // still sent as empty texts, so the positions do not shift.
    ASSERT_EQ(c.fields.size(), 22u);
    EXPECT_EQ(c.fields[1].num, 1990u);
    EXPECT_EQ(c.fields[2].num, 4u);
    EXPECT_EQ(c.fields[3].num, 2u);
    const std::u16string texts[16] = {u"zedq1", kPassword, u"abc", u"x", u"Zed", u"Quimby", u"1 Long Road", u"",
                                      u"Springfield", u"CA", u"", u"US", u"", u"12345", kPhone, u"zq@example.invalid"};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(c.fields[6 + i].text, texts[i]) << "text " << i;
    ExpectNoSecretLogged();
}

TEST_F(StoreVisitTest, OpenFailuresAndCataloguesTheStoreCannotUseShowTheirErrors) {
    LogIn();
    const loopsrv::StoreScenario good = config.store;
    loopsrv::StoreEntry cheap;
    cheap.value = 9;
    struct Case {
        const char* what;
        u32 openResult, currency, entries, frame;
    };
    // Result 11 has an error page of its own, while 5 ends on the account error. The last three
    // cases open well and fail on the catalogue: too many products, too many entries, or a
    // currency out of range.
    const Case cases[] = {
        {"open result 11", 11, 2, 1, kStoreErrorOpen},
        {"another open result", 5, 2, 1, kStoreErrorAccount},
        {"79 products", 0, 2, 79, kStoreErrorCatalogue},
        {"200 entries", 0, 2, 200, kStoreErrorCatalogue},
        {"currency 4", 0, 4, 1, kStoreErrorCatalogue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loopsrv::StoreScenario st = good;
        st.openResult = c.openResult;
        st.end1 = c.currency;
        // Resizing works both ways on the three good entries: 1 keeps only entry 19's product, 79
        // adds 76 copies of cheap, and 200 adds 197.
        st.entries.resize(c.entries, cheap);
        config.store = st;
        loopsrv::ServerSetStoreScenario(server, st);
        // Taken before the store opens, so opening and one retry together make the plus two
        // expected below.
        const u32 catalogues = Arrivals(0x27);
        Open(1);
        ASSERT_TRUE(Until([&] { return Page(c.frame) != 0; })) << "state " << StoreGetState(store);
        // Entry 19's product at 4.49 leads each of these catalogues, so a price of 0 shows that a
        // refused one was not applied in part.
        EXPECT_EQ(StorePriceGet(1, 19, 2), 0.0f) << "the price tables are untouched";
        if (c.frame == kStoreErrorCatalogue) {
            // Retry asks again, linked: 0x27, and is refused again.
            const u32 refused = Refusals();
            Notify(kStoreErrorCatalogue, 7);
            EXPECT_TRUE(Until([&] { return Arrivals(0x27) == catalogues + 2 && Refusals() == refused + 1; }));
        }
        // The next case opens a new store under the same handle variable, so this one is destroyed
        // and given a frame to go.
        FrameDestroy(store);
        Frame();
    }
}

class StoreVisitFaultTest : public StoreVisitTest {
protected:
    void SetUp() override {
        authFaults.priceBadCurrency = true;
        StoreVisitTest::SetUp();
    }
};

TEST_F(StoreVisitFaultTest, APriceCheckWithABadCurrencyShowsItsErrorAndNoOrder) {
    config.store.busyChecks = 0;
    OpenAt(0, STORE_STATE_START);
    StoreCartAdd(Cart(), 19);
    Frame();
    ToCheckout();
    ASSERT_TRUE(Until([&] { return StoreChild(Checkout(), kStorePriceCheckError) != 0; }));
    EXPECT_EQ(Ready() & kStoreReadyPriced, 0u);
    // No kinds are chosen because the price check failed. The rest of the form is filled in, so
    // the missing prices are what keeps the order disabled.
    FillCheckout(false);
    EXPECT_EQ(StoreGetNextLink(store), -1) << "the order stays disabled";
    EXPECT_EQ(Arrivals(0x36), 0u);
}

TEST_F(StoreVisitTest, AFailedOrderKeepsTheCartAndRetrySendsAgain) {
    config.store.busyChecks = 0;
    config.store.checkoutResult = 12;
    OpenAt(0, STORE_STATE_START);
    StoreCartAdd(Cart(), 19);
    Frame();
    ToCheckout();
    ASSERT_TRUE(Until([&] { return (Ready() & kStoreReadyPriced) != 0; }));
    FillCheckout();
    Notify(kStoreCheckoutNext, 6);
    ASSERT_TRUE(Until([&] { return Page(kStoreErrorOrder) != 0; }));
    // A failed order leaves the visit where it was: same state, same cart line, and the card
    // number still in its field. The retry depends on that, since it builds its form from the page
    // again.
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_CHECKOUT));
    EXPECT_EQ(Cart()->lines.size(), 1u);
    EXPECT_EQ(FieldText(StoreChild(Checkout(), kStoreCheckoutPayment), kStorePayCard), kCard);
    Notify(kStoreErrorOrder, 7);
    ASSERT_TRUE(Until([&] { return Arrivals(0x36) == 2; }));
    EXPECT_EQ(loopsrv::ServerLastCheckout(server), "4111222233334444:123") << "a fresh form, read again";
    ExpectNoSecretLogged();
}

// The game frame's side, with the store's requests held back.
class StoreGameFrameTest : public UiStartTest {
protected:
    void SetUp() override {
        UiStartTest::SetUp();
        // An empty hook swallows the store's requests, so this test needs no server.
        StoreSetRequestHooksForTest([](u32) {});
    }
    void TearDown() override {
        // The base teardown runs with the hook still in place, so requests made while the frames
        // go away are swallowed too.
        UiStartTest::TearDown();
        StoreSetRequestHooksForTest(nullptr);
    }
};

TEST_F(StoreGameFrameTest, ThePregamesRequestOpensTheStoreAndItsEndShowsThePregame) {
    ASSERT_EQ(Init(), 1u);
    InStep([] { UiCreateRoot(); });
    // Static so that the lambdas below, which capture nothing, can reach it.
    static u32 s_game;
    s_game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(s_game, 0u);
    InStep([] {
        // The store argument comes last here, while the record the store itself is opened with has
        // it first. The array lives only for the length of the notification.
        const u32 request[3] = {0x10, 1, 33};  // offer flags, promotion, store argument
        FrameNotifyParent(FrameGetChild(s_game, kUiGamePregame), kUiPregameNotifyStore, uintptr_t(request), 0);
    });
    const u32 store = FrameGetChild(s_game, kUiGameStore);
    ASSERT_NE(store, 0u);
    EXPECT_TRUE(FrameHasHandler(store, StoreFrameProc));
    EXPECT_EQ(UiGetScreen(), kUiScreenStore);
    // Sends code 6 from the store to its parent, as the store does when it closes. The game frame
    // answers by removing the store and enabling the pregame.
    InStep([] { FrameNotifyParent(FrameGetChild(s_game, kUiGameStore), 6, 0, 0); });
    EXPECT_EQ(FrameGetChild(s_game, kUiGameStore), 0u);
    const u32 pregame = FrameGetChild(s_game, kUiGamePregame);
    ASSERT_NE(pregame, 0u);
    EXPECT_TRUE(FrameIsEnabled(pregame));
}

}  // namespace
}  // namespace kvtest
