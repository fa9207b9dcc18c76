// The store against the loopback server: the catalogue with its end and its
// limit, the checkout whose private texts travel only inside the credential
// block, and the order, text, phone and cart operations with scripted answers.

#include "net/GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "net/gc/GcStore.h"

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Role;

using loopsrv::Bytes;
using loopsrv::kReplySerial;
using loopsrv::Msg;
using loopsrv::Num;
using loopsrv::Text;

// Runs the store operations against the loopback server and checks both directions: the message
// the server received and the block posted to the UI. The catalogue and checkout tests log in once
// and change the store scenario between rounds, while the others use Script to restart with fixed
// answers to one message code. An operation is started, its event is awaited, and only then are
// the posted block and the sent message read. In the scripted answers message 0x03 comes last and
// carries the result that ends the request.
class GcStoreTest : public GcApiTest {
protected:
    // A fresh server and login whose authentication role answers code as given.
    void Script(u32 code, std::vector<Msg> replies) {
        // The replies are part of the server's configuration, so the old world is torn down before
        // they change. The new server has to be logged in to again before a store request can run.
        TearDown();
        config.auth.replies = {{code, std::move(replies)}};
        SetUp();
        LogIn();
    }
    // Waits up to 5 seconds for the authentication role to receive the message and returns it with
    // its fields decoded.
    Msg Sent(u32 code) {
        loopsrv::Event e;
        EXPECT_TRUE(loopsrv::ServerWait(server, {EventKind::Recv, Role::Auth, int(code)}, 5000, &e));
        return e.msg;
    }
};

// Writes each word low byte first, so 101 becomes 65 00 00 00 in hex, the form in which the list
// fields travel.
std::vector<u8> Words(const std::vector<u32>& words) {
    std::vector<u8> b;
    for (u32 w : words)
        for (u32 i = 0; i < 4; ++i) b.push_back(u8(w >> 8 * i));
    return b;
}

// R1 to R8 of 0x1E, R6 the bits of 2.5f.
Msg Priced() {
    return Msg{0x1E, {Num(kReplySerial), Num(1), Num(2), Num(3), Num(4), Num(5), Num(0x40200000), Num(7), Num(8)}};
}

// The posted order differs from the wire order: R3 comes before R2, and R6 arrives with its sign
// turned, so 2.5 becomes -2.5. The third value is a parameter because the cart posts 0 where the
// phone order posts R2.
void ExpectPriced(const UiPost& p, u32 third) {
    EXPECT_EQ(p.Word(0), 0u);
    EXPECT_EQ(p.Word(4), 1u);
    EXPECT_EQ(p.Word(8), 3u);
    EXPECT_EQ(p.Word(12), third);
    EXPECT_EQ(p.Word(16), 4u);
    EXPECT_EQ(p.Word(20), 5u);
    float f;
    std::memcpy(&f, p.data.data() + 24, 4);
    EXPECT_EQ(f, -2.5f);
    EXPECT_EQ(p.Word(28), 7u);
    EXPECT_EQ(p.Word(32), 8u);
}

// The block has room for 128 entries. With 129 the request ends with result 10 but still delivers
// the first 128.
TEST_F(GcStoreTest, TheCatalogueCollectsItsEntriesUntilItsEndOrItsLimit) {
    LogIn();
    struct Case {
        u32 entries;
        u32 result;
        u32 stored;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{3, 0, 3}, Case{129, 10, 128}}) {
        SCOPED_TRACE(c.entries);
        loopsrv::StoreScenario st;
        for (u32 i = 0; i < c.entries; ++i) {
            loopsrv::StoreEntry e;
            e.value = 100 + i;
            // Only the first byte of one value and the last byte of another are set, so a wrong
            // byte order or offset would show up in the words read below.
            e.a[0] = u8(i);
            e.c[15] = 0xCC;
            e.text = u"item" + std::u16string(1, char16_t(u'A' + i % 26));
            st.entries.push_back(e);
        }
        st.end1 = 21;
        st.end2 = 22;
        loopsrv::ServerSetStoreScenario(server, st);
        UiPosts().clear();
        GcStoreReadCatalogue();
        ASSERT_TRUE(WaitPosted(kGcStoreEventCatalogue));
        const UiPost& p = *Posted(kGcStoreEventCatalogue);
        ASSERT_EQ(p.data.size(), kGcStoreCatalogueBytes);
        EXPECT_EQ(p.Word(0), c.result);
        EXPECT_EQ(p.Word(12), c.stored);
        // The two end values are compared only when the request succeeded.
        if (c.result == 0) {
            EXPECT_EQ(p.Word(4), 21u);
            EXPECT_EQ(p.Word(8), 22u);
        }
        if (c.stored) {
            // The last stored entry is checked, the one that reaches furthest into each array.
            const u32 j = c.stored - 1;
            // The block keeps one array per field, each 128 long. Values start at 16 and fill 512
            // bytes, up to 528. A 16-byte value is split into four arrays of words, so word 3 lies
            // 3 * 512 bytes on. The three such values take 2048 bytes each, and the texts begin at
            // 6672 with 32 bytes per entry.
            EXPECT_EQ(p.Word(16 + 4 * j), 100 + j);
            EXPECT_EQ(p.Word(528 + 4 * j), j & 0xFF);                    // word 0 of the first value
            EXPECT_EQ(p.Word(4624 + 512 * 3 + 4 * j), 0xCC000000u);      // word 3 of the third value
            EXPECT_EQ(p.Text(6672 + 32 * j, 16), u"item" + std::u16string(1, char16_t(u'A' + j % 26)));
        }
    }
}

TEST_F(GcStoreTest, TheCheckoutSendsThePrivateTextsOnlyInsideTheCredentialBlock) {
    LogIn();
    loopsrv::StoreScenario st;
    // The server opens the credential block and should find T6 and T14 joined by a colon.
    st.checkoutText = "4111222233334444:987";
    st.priced = {1, 2, 3, 4, 5, 0x3FC00000 /* 1.5f */, 7, 8};
    loopsrv::ServerSetStoreScenario(server, st);
    const u32 first[2] = {11, 12}, second[2] = {21, 22};
    struct Case {
        const char16_t* t8;
        const char16_t* sent;
    };
    // The server keeps the events of both rounds, so each search begins after the message found in
    // the round before.
    u32 from = 0;
    // A one-digit month gets a leading zero on the way out, and a two-digit month stays as typed.
    for (const Case& c : {Case{u"5/27", u"05/27"}, Case{u"11/27", u"11/27"}}) {
        SCOPED_TRACE(std::string(c.sent, c.sent + 5));
        const char16_t* texts[14] = {u"T1", u"T2", u"T3", u"T4", u"T5", u"4111222233334444", u"T7", c.t8,
                                     u"T9", u"T10", u"T11", u"T12", u"T13", u"987"};
        UiPosts().clear();
        NetSettingsSetCredentialKey(config.keys.credKey.data(), u32(config.keys.credKey.size()));
        GcStoreCheckout(2, first, second, 1, 2, 3, 4, 5, texts);
        ASSERT_TRUE(WaitPosted(kGcStoreEventCheckout));
        const UiPost& p = *Posted(kGcStoreEventCheckout);
        ASSERT_EQ(p.data.size(), kGcStorePricedBytes);
        EXPECT_EQ(p.Word(0), 0u);
        EXPECT_EQ(p.Word(4), 1u);
        EXPECT_EQ(p.Word(8), 3u);  // R3 before R2
        EXPECT_EQ(p.Word(12), 2u);
        float f;
        std::memcpy(&f, p.data.data() + 24, 4);
        // The sign is turned here too: 1.5 from the server is posted as -1.5.
        EXPECT_EQ(f, -1.5f);
        // Shows that the private texts did reach the server, so their absence from the plain
        // fields below is not simply a lost value.
        EXPECT_EQ(loopsrv::ServerLastCheckout(server), st.checkoutText);
        loopsrv::Event e;
        ASSERT_TRUE(loopsrv::ServerWait(server, {EventKind::Recv, Role::Auth, 0x36, 0, from}, 5000, &e));
        from = e.index + 1;
        EXPECT_EQ(e.msg.fields[7].text, u"4444");  // only the tail of T6 in the clear
        EXPECT_EQ(e.msg.fields[14].text, c.sent);
        // Neither private text appears anywhere else in the message.
        for (const loopsrv::Field& f : e.msg.fields) {
            // The long number is looked for inside every text, while the short one is compared
            // with whole fields.
            EXPECT_EQ(f.text.find(u"4111222233334444"), std::u16string::npos);
            EXPECT_NE(f.text, u"987");
        }
    }
    // Without a credential key nothing is sent and the request ends with 246.
    UiPosts().clear();
    NetSettingsSetCredentialKey(nullptr, 0);
    const char16_t* texts[14] = {};
    GcStoreCheckout(0, nullptr, nullptr, 0, 0, 0, 0, 0, texts);
    ASSERT_TRUE(WaitPosted(kGcStoreEventCheckout));
    EXPECT_EQ(Posted(kGcStoreEventCheckout)->Word(0), kGcStoreResultNoCredentials);
    // Counts the 0x36 messages of the whole test: two from the rounds above and none from the
    // attempt without a key.
    u32 sent = 0;
    for (const loopsrv::Event& ev : loopsrv::ServerEvents(server)) sent += ev.kind == EventKind::Recv && ev.msg.code == 0x36;
    EXPECT_EQ(sent, 2u);
}

TEST_F(GcStoreTest, AnOrderAndATextAreSentWithTheirTextsCutAndAnswerWithTheValueOf0x1C) {
    // The first message carries the value 77 and the second ends the request with result 0. Both
    // repeat the request's serial, which is how they are matched to it.
    const std::vector<Msg> answer = {Msg{0x1C, {Num(kReplySerial), Num(77)}}, Msg{0x03, {Num(kReplySerial), Num(0)}}};
    const std::u16string long70(70, u'x');
    // The order: five values and sixteen texts of their own widths.
    Script(0x1F, answer);
    // The widths include the terminator. A text of width 64 is typed with 67 characters and must
    // arrive with 63.
    static const u32 units[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
    std::vector<std::u16string> typed;
    for (u32 i = 0; i < 16; ++i) typed.push_back(std::u16string(units[i] + 3, char16_t(u'a' + i)));
    const char16_t* texts[16];
    // The pointers are taken in a second loop, once the vector has stopped growing: a reallocation
    // can move short strings along with their characters.
    for (u32 i = 0; i < 16; ++i) texts[i] = typed[i].c_str();
    GcStoreSendOrder(1, 2, 3, 4, 5, texts);
    ASSERT_TRUE(WaitPosted(kGcStoreEventResult));
    EXPECT_EQ(Posted(kGcStoreEventResult)->data.size(), 8u);
    EXPECT_EQ(Posted(kGcStoreEventResult)->Word(0), 0u);
    EXPECT_EQ(Posted(kGcStoreEventResult)->Word(4), 77u);
    const Msg order = Sent(0x1F);
    // One leading field, five values and sixteen texts make 22, so the values start at field 1 and
    // the texts at field 6.
    ASSERT_EQ(order.fields.size(), 22u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(order.fields[1 + i].num, i + 1);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(order.fields[6 + i].text, typed[i].substr(0, units[i] - 1)) << i;

    // The text operation: a text of 64 units and one of 16.
    Script(0x24, answer);
    GcStoreSendText(long70.c_str(), u"short");
    ASSERT_TRUE(WaitPosted(kGcStoreEventResult));
    EXPECT_EQ(Posted(kGcStoreEventResult)->Word(0), 0u);
    EXPECT_EQ(Posted(kGcStoreEventResult)->Word(4), 77u);
    const Msg text = Sent(0x24);
    // Width 64 again leaves 63 of the 70 characters, while the short text fits and arrives whole.
    EXPECT_EQ(text.fields[1].text, long70.substr(0, 63));
    EXPECT_EQ(text.fields[2].text, u"short");
}

TEST_F(GcStoreTest, APhoneOrderFillsThePricedBlock) {
    Script(0x33, {Priced(), Msg{0x03, {Num(kReplySerial), Num(0)}}});
    GcStorePhoneOrder(4, 5, 6, u"0123456789abcdefghij");
    ASSERT_TRUE(WaitPosted(kGcStoreEventPhoneOrder));
    ASSERT_EQ(Posted(kGcStoreEventPhoneOrder)->data.size(), kGcStorePricedBytes);
    // The phone order keeps R2, so the third value is 2.
    ExpectPriced(*Posted(kGcStoreEventPhoneOrder), 2);
    const Msg m = Sent(0x33);
    EXPECT_EQ(m.fields[1].num, 4u);
    EXPECT_EQ(m.fields[2].num, 5u);
    EXPECT_EQ(m.fields[3].num, 6u);
    EXPECT_EQ(m.fields[4].text, u"0123456789abcdefg");  // 17 units
}

TEST_F(GcStoreTest, APhoneQueryGivesTheValuesAndThreeTexts) {
    Script(0x34, {Msg{0x24, {Num(kReplySerial), Num(31), Num(32), Text(u"EUR"), Text(u"+44 20 7946 0000"),
                             Text(u"code 1234")}},
                  Msg{0x03, {Num(kReplySerial), Num(0)}}});
    GcStorePhoneQuery(8, 9);
    ASSERT_TRUE(WaitPosted(kGcStoreEventPhoneQuery));
    const UiPost& p = *Posted(kGcStoreEventPhoneQuery);
    // Three words take 12 bytes, and the texts follow in fixed widths of 4, 20 and 16 units of two
    // bytes. They therefore start at 12, 20 and 60, and the block is 92 bytes long.
    ASSERT_EQ(p.data.size(), 12u + 2 * (4 + 20 + 16));
    EXPECT_EQ(p.Word(0), 0u);
    EXPECT_EQ(p.Word(4), 31u);
    EXPECT_EQ(p.Word(8), 32u);
    EXPECT_EQ(p.Text(12, 4), u"EUR");
    EXPECT_EQ(p.Text(20, 20), u"+44 20 7946 0000");
    EXPECT_EQ(p.Text(60, 16), u"code 1234");
    const Msg m = Sent(0x34);
    EXPECT_EQ(m.fields[1].num, 8u);
    EXPECT_EQ(m.fields[2].num, 9u);
}

TEST_F(GcStoreTest, ACartPriceKeepsBothListsAndUnequalCountsFailTheConnection) {
    const u32 first[2] = {11, 12}, second[2] = {21, 22};
    Script(0x2B, {Priced(),
                  Msg{0x1F, {Num(kReplySerial), Num(2), Bytes(Words({101, 102})), Num(2), Bytes(Words({201, 202}))}},
                  Msg{0x03, {Num(kReplySerial), Num(0)}}});
    GcStorePriceCart(2, first, second);
    ASSERT_TRUE(WaitPosted(kGcStoreEventCart));
    const UiPost& p = *Posted(kGcStoreEventCart);
    // The priced block is followed by a count and two lists with 16 words of room each. The count
    // lies at 36, the lists at 40 and 104.
    ASSERT_EQ(p.data.size(), kGcStorePricedBytes + 4 + 64 + 64);
    ExpectPriced(p, 0);  // the cart leaves R2 out
    EXPECT_EQ(p.Word(36), 2u);
    EXPECT_EQ(p.Word(40), 201u);  // the second list first
    EXPECT_EQ(p.Word(44), 202u);
    EXPECT_EQ(p.Word(104), 101u);
    EXPECT_EQ(p.Word(108), 102u);
    const Msg m = Sent(0x2B);
    EXPECT_EQ(m.fields[1].num, 2u);
    EXPECT_EQ(m.fields[2].bytes, Words({11, 12}));
    // Each list travels behind its own count, so the lists are fields 2 and 4, in the order they
    // were passed in.
    EXPECT_EQ(m.fields[4].bytes, Words({21, 22}));

    // The counts are 2 and 1. The decoder must treat that as a broken connection, so the request
    // ends as lost even though a 0x03 with result 0 follows.
    Script(0x2B, {Msg{0x1F, {Num(kReplySerial), Num(2), Bytes(Words({1, 2})), Num(1), Bytes(Words({3}))}},
                  Msg{0x03, {Num(kReplySerial), Num(0)}}});
    LogCapture log;
    GcStorePriceCart(2, first, second);
    ASSERT_TRUE(WaitPosted(kGcStoreEventCart));
    // Lost, whatever the connection manager has done with the link by the time
    // the request is next stepped.
    EXPECT_EQ(Posted(kGcStoreEventCart)->Word(0), kGcResultLost);
    EXPECT_EQ(log.Count("the two list counts differ"), 1u);
}

TEST_F(GcStoreTest, ACartPriceCarriesNothingPastItsCount) {
    const u32 first[2] = {11, 12}, second[2] = {21, 22};
    // A longer answer to another request goes first, through the same decoder.
    Script(0x2B, {Priced(),
                  Msg{0x1F, {Num(kReplySerial + 5), Num(4), Bytes(Words({1, 2, 3, 4})), Num(4),
                             Bytes(Words({5, 6, 7, 8}))}},
                  Msg{0x1F, {Num(kReplySerial), Num(2), Bytes(Words({101, 102})), Num(2), Bytes(Words({201, 202}))}},
                  Msg{0x03, {Num(kReplySerial), Num(0)}}});
    GcStorePriceCart(2, first, second);
    ASSERT_TRUE(WaitPosted(kGcStoreEventCart));
    const UiPost& p = *Posted(kGcStoreEventCart);
    EXPECT_EQ(p.Word(36), 2u);
    const u32 lists[2][2] = {{201, 202}, {101, 102}};
    // All 16 places of both lists are read: the first two hold the answer, the second list in
    // front, and the other fourteen must be 0.
    for (u32 list = 0; list < 2; ++list)
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(p.Word(40 + 64 * list + 4 * i), i < 2 ? lists[list][i] : 0u) << i;
}

}  // namespace
