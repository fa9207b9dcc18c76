// Pay by phone: the automatic way, the details reply and its faults, the
// pay button, and the provider's pages by country, way and host setting.

#include "StoreScene.h"
#include "net/gc/NetSettings.h"
#include "ui/store/StorePhone.h"

namespace kvtest {
namespace {

// Tests the phone payment page by posting it hand-built replies and reading back its frames.
// ToPhone opens the store, puts product 19 up for phone payment and keeps the page's handle, so
// each test calls it before it uses page. Details packs a reply, Post delivers it, and the page
// either shows its way 1 panel or the store goes back with a notice. Addresses the page would open
// land in s_opened through a hook.
std::vector<std::string> s_opened;

// Writes into a zeroed buffer at fixed offsets: result at 0, value at 4, country at 12, way 1 at
// 20, way 0 at 60. Each loop stops at its field's room, so long text is cut and cannot spill into
// the next field. u"Send KV to 80000" is 16 units, so it fills bytes 20 to 51 and the zeros after
// it end the string.
std::vector<u8> Details(u32 result, u32 value, const std::u16string& country, const std::u16string& way1,
                        const std::u16string& way0) {
    std::vector<u8> b(kStorePhoneReplyBytes, 0);
    LePut32(b.data(), result);
    LePut32(b.data() + 4, value);
    for (size_t i = 0; i < country.size() && i < 4; ++i) LePut16(b.data() + 12 + 2 * i, country[i]);
    for (size_t i = 0; i < way1.size() && i < 20; ++i) LePut16(b.data() + 20 + 2 * i, way1[i]);
    for (size_t i = 0; i < way0.size() && i < 16; ++i) LePut16(b.data() + 60 + 2 * i, way0[i]);
    return b;
}

class StorePhoneTest : public StoreScene {
protected:
    void SetUp() override {
        StoreScene::SetUp();
        s_opened.clear();
        StorePhoneSetOpenHooksForTest([](const char* a) { s_opened.emplace_back(a); });
        NetSettingsSetPhonePayHost(u"pay.example.invalid");
    }
    void TearDown() override {
        // The base class tears down first, while the hook and the host are still set; clearing
        // them afterwards keeps them out of the next test.
        StoreScene::TearDown();
        StorePhoneSetOpenHooksForTest(nullptr);
        NetSettingsSetPhonePayHost(nullptr);
    }
    // Linked, entry 19 asked to be paid by phone: the page picks way 1.
    void ToPhone() {
        Open();
        StoreCartSetPhoneProduct(Cart(), 19);
        Frames(2);
        ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_PHONE_PAY));
        page = Page(kStorePhonePayment);
        ASSERT_NE(page, 0u);
    }
    u32 page = 0;
};

TEST_F(StorePhoneTest, AProductPayableOneWayAsksForWayOneAtOnce) {
    ToPhone();
    EXPECT_EQ(StorePhoneChosenWay(page), 1u);
    EXPECT_EQ(Count(0x34), 1u);
    EXPECT_FALSE(Shown(page, kStorePhoneTile0));
    EXPECT_FALSE(Shown(page, kStorePhoneTile1));
    EXPECT_NE(StoreChild(page, kStorePhoneWait), 0u);
    EXPECT_FALSE(FrameIsEnabled(page));
    Post(kGcStoreEventPhoneQuery, Details(0, 1, u"GB", u"Send KV to 80000", u"Call 0900"));
    EXPECT_TRUE(FrameIsEnabled(page));
    EXPECT_EQ(StoreChild(page, kStorePhoneWait), 0u);
    EXPECT_EQ(StorePhonePanelCountry(StoreChild(page, kStorePhonePanel1)), 0u);
}

TEST_F(StorePhoneTest, ThePayButtonWaitsForANumber) {
    ToPhone();
    Post(kGcStoreEventPhoneQuery, Details(0, 1, u"GB", u"Send KV", u"Call"));
    const u32 panel = StoreChild(page, kStorePhonePanel1);
    EXPECT_FALSE(FrameIsEnabled(StoreChild(panel, kStorePhonePay)));
    const u32 number = StoreChild(panel, kStorePhoneNumber);
    CtlEditSetText(number, u"0123456789");
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Frame();
    EXPECT_TRUE(FrameIsEnabled(StoreChild(panel, kStorePhonePay)));
    CtlEditSetText(number, u"");
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Frame();
    EXPECT_FALSE(FrameIsEnabled(StoreChild(panel, kStorePhonePay)));
    CtlEditSetText(number, u"0123456789");
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    CtlBtnClick(StoreChild(panel, kStorePhonePay));
    Frame();
    EXPECT_EQ(Count(0x33), 1u);
    for (const std::u16string& line : log.Lines()) EXPECT_EQ(line.find(u"0123456789"), line.npos);
}

TEST_F(StorePhoneTest, ProviderPagesFollowCountryWayAndHost) {
    ToPhone();
    Post(kGcStoreEventPhoneQuery, Details(0, 1, u"DE", u"Send KV", u"Call"));
    const u32 panel = StoreChild(page, kStorePhonePanel1);
    for (u32 link : {u32(kStorePhoneTerms), u32(kStorePhonePrivacy), u32(kStorePhoneSupport)}) {
        FrameNotifyParent(StoreChild(panel, link), 7, 1, 0);
        Frame();
    }
    ASSERT_EQ(s_opened.size(), 3u);
    EXPECT_EQ(s_opened[0], "https://pay.example.invalid/terms.aspx?PaywinID=941&langID=2");
    EXPECT_EQ(s_opened[1], "https://pay.example.invalid/privacy.aspx?PaywinID=941&langID=2");
    EXPECT_EQ(s_opened[2], "https://pay.example.invalid/support.aspx?PaywinID=941&langID=2");

    char address[256];
    // The first number picks the page: 0 gives terms here and 2 gives support further down. This
    // entry has no langID part, unlike the DE addresses above.
    ASSERT_TRUE(StorePhoneAddress(0, 1, 1, address, sizeof address));
    EXPECT_STREQ(address, "https://pay.example.invalid/terms.aspx?PaywinID=911");
    EXPECT_FALSE(StorePhoneAddress(0, 0, 2, address, sizeof address)) << "an empty entry is never opened";
    for (const char16_t* host : {u"", u"evil.example/x?y=", u"a b", u"host:", u":80", u"h\"x"}) {
        NetSettingsSetPhonePayHost(host);
        EXPECT_FALSE(StorePhoneAddress(0, 1, 1, address, sizeof address));
    }
    NetSettingsSetPhonePayHost(u"pay-1.example.invalid:8443");
    EXPECT_TRUE(StorePhoneAddress(2, 2, 7, address, sizeof address));
    EXPECT_STREQ(address, "https://pay-1.example.invalid:8443/support.aspx?PaywinID=2131&langID=2");
    NetSettingsSetPhonePayHost(u"");
    // The three pages opened above are still listed, so the list is emptied first; only then does
    // empty() show that the click opened nothing.
    s_opened.clear();
    FrameNotifyParent(StoreChild(panel, kStorePhoneTerms), 7, 1, 0);
    Frame();
    EXPECT_TRUE(s_opened.empty()) << "no host: nothing opens";
}

TEST_F(StorePhoneTest, RepliesThatFailGoBackWithTheNotice) {
    struct Case {
        const char* what;
        std::vector<u8> reply;
    };
    std::vector<u8> cut = Details(0, 1, u"GB", u"a", u"b");
    // Forty bytes keep the result, value and country whole and half of way 1's 40 bytes, so the
    // length alone makes this reply bad.
    cut.resize(40);
    const Case cases[] = {
        {"value 4", Details(0, 4, u"GB", u"a", u"b")},
        {"cut short", cut},
        {"server error", Details(12, 0, u"", u"", u"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToPhone();
        Post(kGcStoreEventPhoneQuery, c.reply);
        EXPECT_NE(StoreGetState(store), u32(STORE_STATE_PHONE_PAY)) << "the store goes back";
        EXPECT_NE(Page(kStorePhoneNotice), 0u);
        EXPECT_EQ(StoreChild(page, kStorePhoneWait), 0u);
        // ToPhone opens a new store for each case, so the old dialog goes first.
        FrameDestroy(dialog);
        Frame();
    }
}

TEST_F(StorePhoneTest, ControlCharactersNeverReachTheDetails) {
    ToPhone();
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the 0 would have joined it. With the three control characters dropped, the text reads
    // "Send KV to 80".
    Post(kGcStoreEventPhoneQuery, Details(0, 1, u"G\x01", u"Send\x07 KV\x1b to 8\x7f""0", u"Call"));
    const u32 panel = StoreChild(page, kStorePhonePanel1);
    EXPECT_EQ(StorePhonePanelCountry(panel), 2u) << "\"G\" and a control character is no country";
    TArray<char16_t> source;
    CtlTextGetSourceText(StoreChild(panel, kStorePhoneDetails), &source);
    const std::u16string text(source.Ptr());
    for (char16_t c : text) {
        if (c == 0x7F) ADD_FAILURE() << "DEL reached the text";
    }
    EXPECT_NE(text.find(u"Send KV to 80"), text.npos);
}

}  // namespace
}  // namespace kvtest
