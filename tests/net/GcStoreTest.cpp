// The store against the loopback server: the catalogue with its end and its
// limit, and the checkout whose private texts travel only inside the
// credential block.

#include "GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "net/GcStore.h"

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Role;

// Adds nothing to GcApiTest; the name only groups the store tests.
class GcStoreTest : public GcApiTest {};

// Each case sets up a fresh scenario, asks for the catalogue and checks the block posted with the
// event. An empty catalogue still posts a full-sized block with result 0. With 129 entries, one
// more than the block has room for, the result is 10 and the first 128 are kept.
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
            // Every entry is made different so that a wrong index shows. The letter repeats after
            // 26 entries: entry 127 gets 127 % 26 = 23, an X.
            loopsrv::StoreEntry e;
            e.value = 100 + i;
            e.a[0] = u8(i);
            e.c[15] = 0xCC;
            e.text = u"item" + std::u16string(1, char16_t(u'A' + i % 26));
            st.entries.push_back(e);
        }
        st.end1 = 21;
        st.end2 = 22;
        loopsrv::ServerSetStoreScenario(server, st);
        // Drops the previous case's event, which would otherwise satisfy the wait below.
        UiPosts().clear();
        GcStoreReadCatalogue();
        ASSERT_TRUE(WaitPosted(kGcStoreEventCatalogue));
        const UiPost& p = *Posted(kGcStoreEventCatalogue);
        ASSERT_EQ(p.data.size(), kGcStoreCatalogueBytes);
        EXPECT_EQ(p.Word(0), c.result);
        EXPECT_EQ(p.Word(12), c.stored);
        if (c.result == 0) {
            EXPECT_EQ(p.Word(4), 21u);
            EXPECT_EQ(p.Word(8), 22u);
        }
        if (c.stored) {
            // The block holds one array of 128 per column, not one record per entry: numbers from
            // 16, three 16-byte values split into four word arrays each from 528, 16-unit texts
            // from 6672. The last stored entry tests every stride: for j = 127 the number lies at
            // 16 + 508 = 524.
            const u32 j = c.stored - 1;
            EXPECT_EQ(p.Word(16 + 4 * j), 100 + j);
            EXPECT_EQ(p.Word(528 + 4 * j), j & 0xFF);                    // word 0 of the first value
            // Byte 15 is the top byte of the little-endian word 3, hence 0xCC000000.
            EXPECT_EQ(p.Word(4624 + 512 * 3 + 4 * j), 0xCC000000u);      // word 3 of the third value
            EXPECT_EQ(p.Text(6672 + 32 * j, 16), u"item" + std::u16string(1, char16_t(u'A' + j % 26)));
        }
    }
}

TEST_F(GcStoreTest, TheCheckoutSendsThePrivateTextsOnlyInsideTheCredentialBlock) {
    LogIn();
    loopsrv::StoreScenario st;
    st.checkoutText = "4111222233334444:987";
    st.priced = {1, 2, 3, 4, 5, 0x3FC00000 /* 1.5f */, 7, 8};
    loopsrv::ServerSetStoreScenario(server, st);
    const u32 first[2] = {11, 12}, second[2] = {21, 22};
    struct Case {
        const char16_t* t8;
        const char16_t* sent;
    };
    // Where the search of the server's event log starts. It moves past each message found, so the
    // second case cannot match the first case's message.
    u32 from = 0;
    // A one-digit month gets a leading zero, a two-digit one goes out unchanged.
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
        // The sixth priced word went in as 1.5 and arrives with its sign turned.
        EXPECT_EQ(f, -1.5f);
        // The server's text is T6 and the last text joined by a colon, so both arrived whole.
        EXPECT_EQ(loopsrv::ServerLastCheckout(server), st.checkoutText);
        loopsrv::Event e;
        ASSERT_TRUE(loopsrv::ServerWait(server, {EventKind::Recv, Role::Auth, 0x36, 0, from}, 5000, &e));
        from = e.index + 1;
        EXPECT_EQ(e.msg.fields[7].text, u"4444");  // only the tail of T6 in the clear
        EXPECT_EQ(e.msg.fields[14].text, c.sent);
        // Neither private text appears anywhere else in the message.
        for (const loopsrv::Field& f : e.msg.fields) {
            // Looks for all sixteen digits, so the permitted tail 4444 does not trip it.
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
    // Counts over the whole log, including the two cases above: a total of 2 means the request
    // without a key added none.
    u32 sent = 0;
    for (const loopsrv::Event& ev : loopsrv::ServerEvents(server)) sent += ev.kind == EventKind::Recv && ev.msg.code == 0x36;
    EXPECT_EQ(sent, 2u);
}

}  // namespace
