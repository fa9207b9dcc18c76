// The loopback server's own field codec and the shared message tables.

#include "loopsrv/LsCodec.h"

#include <gtest/gtest.h>

using namespace loopsrv;

namespace {

// The table keeps a pointer to words.
Table One(const std::vector<u32>& words, u32 limit = 4096) {
    // Only words must outlive the table: f is gone once this returns, yet callers go on using the
    // table.
    Table t;
    GcMsgFormat f{words.data(), u32(words.size())};
    std::string reason;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is
    // recorded and t is still returned.
    EXPECT_TRUE(TableBuild(&f, 1, limit, &t, &reason)) << reason;
    return t;
}

TEST(LsCodec, SharedTablesFollowTheFieldRulesInBothViews) {
    struct Case {
        const GcMsgFormat* formats;
        u32 count, limit, expected;
    } cases[] = {
        // Client to server: the client's sending limit, the server's receiving one.
        {kGcAuthSendFormats, u32(std::size(kGcAuthSendFormats)), 512, 45},
        {kGcAuthRecvFormats, u32(std::size(kGcAuthRecvFormats)), 4096, 34},
        {kGcGameSendFormats, u32(std::size(kGcGameSendFormats)), 512, 2},
        {kGcGameRecvFormats, u32(std::size(kGcGameRecvFormats)), 4096, 5},
    };
    for (const Case& c : cases) {
        Table t;
        std::string reason;
        EXPECT_TRUE(TableBuild(c.formats, c.count, c.limit, &t, &reason)) << reason;
        // The sizes are written out by hand, so adding or dropping an entry in a shared table
        // fails here until the number is changed too.
        EXPECT_EQ(c.count, c.expected);
    }
    // The 4096-byte chunk of archive file 10 fits only the server-to-client limit.
    Table t;
    EXPECT_FALSE(TableBuild(kGcAuthRecvFormats, u32(std::size(kGcAuthRecvFormats)), 512, &t, nullptr));
}

TEST(LsCodec, FormatsBreakingTheRulesAreRefused) {
    // Each list is the message code 1 followed by its field words. Some differ from an accepted
    // format by one detail: 0x5C0B passes below when 0x6 follows it, and 0xB0C when a field
    // follows it.
    const std::vector<std::vector<u32>> bad = {
        {1, 0x5C0B, 0x404},                  // count not followed by its blob
        {1, 0x1517},                         // odd string size
        {1, 0x6},                            // blob without a count
        {1, 0xB0C},                          // empty array group
        {1, 0x404, 0xD},                     // kind 13
        {1, 0x4005, 0x800C, 0x3F05},         // 72 + 128 x 63 bytes fit, 129 x 63 do not
    };
    for (const auto& words : bad) {
        GcMsgFormat f{words.data(), u32(words.size())};
        Table t;
        // The first field word differs in every case, so printing it in hex names the one that
        // failed.
        EXPECT_FALSE(TableBuild(&f, 1, 4096, &t, nullptr)) << std::hex << words[1];
    }
    // 0x258 is 600, the blob's size in bytes: over the 512 limit, under 4096. The same words are
    // therefore refused and then accepted, with only the limit changed.
    const std::vector<u32> blob600 = {1, 0x25805};
    GcMsgFormat f{blob600.data(), 2};
    Table t;
    EXPECT_FALSE(TableBuild(&f, 1, 512, &t, nullptr));
    EXPECT_TRUE(TableBuild(&f, 1, 4096, &t, nullptr));
}

TEST(LsCodec, WireBytesOfEachFieldKind) {
    // The wire starts with the code in two bytes, low byte first. Array elements lie flat in the
    // message: in the last case Num(2) is the group's count, sent as one byte, and two pairs of
    // number and text follow it. In the 0x802B case the count 3 stands for elements of four bytes,
    // hence 12 bytes of blob.
    struct Case {
        std::vector<u32> words;
        Msg msg;
        std::vector<u8> wire;
    } cases[] = {
        {{7, 0x204}, {7, {Num(0x12345)}}, {7, 0, 0x45, 0x23}},
        {{7, 0x1417}, {7, {Text(u"")}}, {7, 0, 0, 0}},
        {{7, 0x1417}, {7, {Text(u"ab")}}, {7, 0, 2, 0, 'a', 0, 'b', 0}},
        {{7, 0x5C0B, 0x6}, {7, {Num(0), Bytes({})}}, {7, 0, 0, 0}},
        {{7, 0x802B, 0x6}, {7, {Num(3), Bytes(std::vector<u8>(12, 9))}},
         {7, 0, 3, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
        {{7, 0xB0C, 0x404}, {7, {Num(0)}}, {7, 0, 0}},
        {{7, 0x404, 0xB0C, 0x404, 0x1417},
         {7, {Num(1), Num(2), Num(5), Text(u"a"), Num(6), Text(u"")}},
         {7, 0, 1, 0, 0, 0, 2, 5, 0, 0, 0, 1, 0, 'a', 0, 6, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Table t = One(c.words);
        std::vector<u8> wire;
        ASSERT_TRUE(Encode(*TableFind(t, 7), c.msg, &wire));
        EXPECT_EQ(wire, c.wire);
        // Every prefix waits for more; the whole decodes to the same fields.
        for (size_t n = 0; n < wire.size(); ++n) {
            Msg m;
            size_t used = 0;
            EXPECT_EQ(Decode(t, wire.data(), n, &m, &used, nullptr), DecodeResult::NeedMore) << n;
        }
        Msg m;
        size_t used = 0;
        ASSERT_EQ(Decode(t, wire.data(), wire.size(), &m, &used, nullptr), DecodeResult::Ok);
        EXPECT_EQ(used, wire.size());
        // Fatal, because the loop below indexes both field lists with the same i.
        ASSERT_EQ(m.fields.size(), c.msg.fields.size());
        for (size_t i = 0; i < m.fields.size(); ++i) {
            // A 0x204 field carries two bytes, so 0x12345 comes back as 0x2345. Every other case
            // must return the number unchanged.
            EXPECT_EQ(m.fields[i].num, c.msg.fields[i].num & (c.words[1] == 0x204 ? 0xFFFF : ~0u));
            EXPECT_EQ(m.fields[i].bytes, c.msg.fields[i].bytes);
            EXPECT_EQ(m.fields[i].text, c.msg.fields[i].text);
        }
    }
}

TEST(LsCodec, LimitsHoldWhenEncodingAndDecoding) {
    const std::vector<u32> words = {7, 0x1417, 0x400B, 0x6, 0x20C, 0x104};  // the table points into it
    const Table t = One(words);
    // Only the text breaks a limit: 20 units are already too many for 0x1417, and the other fields
    // are empty or zero.
    const Msg over{7, {Text(std::u16string(20, u'x')), Num(0), Bytes({}), Num(0)}};
    std::vector<u8> wire;
    EXPECT_FALSE(Encode(*TableFind(t, 7), over, &wire));
    // Drops whatever the refused call may have written before it stopped.
    wire.clear();
    ASSERT_TRUE(Encode(*TableFind(t, 7), over, &wire, true));  // a fault switch sends it anyway
    // Each wire ends at the offending value, so the decoder has to judge a length or count before
    // its data arrives. {7, 0, 20, 0} holds no characters at all, yet must be Bad and not
    // NeedMore. Likewise 65 exceeds the 64 of 0x400B, and 3 the 2 of 0x20C.
    struct Case {
        std::vector<u8> wire;
        const char* reason;
    } cases[] = {
        {{7, 0, 20, 0}, "string length"},
        {{7, 0, 0, 0, 65, 0}, "count above"},
        {{7, 0, 0, 0, 0, 0, 3}, "array count"},
        {{8, 0}, "no entry"},
        {{0xFF, 0xFF}, "no entry"},
    };
    for (const Case& c : cases) {
        Msg m;
        size_t used = 0;
        std::string reason;
        EXPECT_EQ(Decode(t, c.wire.data(), c.wire.size(), &m, &used, &reason), DecodeResult::Bad);
        // The wording is matched only in part, but it shows that the intended rule refused the
        // bytes and not another one.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

}  // namespace
