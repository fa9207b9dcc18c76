// Message formats: record sizes and the rules a descriptor must keep, and the
// bytes the encoder sends from argument words and from records.

#include "net/msg/MsgFormat.h"

#include <gtest/gtest.h>

#include "base/rtl/ByteLe.h"
#include "net/msg/MsgChannel.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The encoder's output callback. It adds to the end of the vector passed as context, so output
// handed over in several pieces joins up in order.
void Append(void* context, const void* data, u32 length) {
    auto* out = static_cast<Bytes*>(context);
    const u8* p = static_cast<const u8*>(data);
    out->insert(out->end(), p, p + length);
}

// Each argument word is as wide as a pointer, so one list can mix integers with the addresses of
// strings and blobs. The pointed-to data must stay alive until the call returns.
Bytes EncodeArgs(const std::vector<u32>& d, const std::vector<uintptr_t>& args) {
    Bytes out;
    MsgEncodeArgs(d.data(), u32(d.size()), args.data(), u32(args.size()), Append, &out);
    return out;
}

// Passes the record's real length along, so a test can hand over a record that is longer or
// shorter than the descriptor implies.
Bytes EncodeRecord(const std::vector<u32>& d, const Bytes& record) {
    Bytes out;
    MsgEncodeRecord(d.data(), u32(d.size()), record.data(), u32(record.size()), Append, &out);
    return out;
}

TEST(MsgFormatTest, RecordSizesFollowTheSlotsAndCountTheArrayGroupOnceMore) {
    struct Case {
        std::vector<u32> d;
        u32 size;
    };
    // Above the low byte sits a length or a maximum count, and the second hex digit is a shift. So
    // 0x802B reserves 0x80 << 2 = 512 bytes and 0x1417 reserves 0x14 << 1 = 40. In the last row
    // 0xB0C allows 11 groups of 4 + 40 bytes, but 12 are counted.
    const Case cases[] = {
        {{7}, 4},
        {{7, 0x404, 0x204, 0x104, 0x10, 0x12, 0x3}, 4 + 4 + 4 + 4 + 4 + 8 + 12},
        {{7, 0x1409, 0x1805}, 4 + 20 + 24},
        {{7, 0x5C0B, 0x6}, 4 + 4 + 92},
        {{7, 0x802B, 0x6}, 4 + 4 + 512},
        {{7, 0x1417}, 4 + 40},
        {{7, 0x404, 0xB0C, 0x404, 0x1417}, 4 + 4 + 4 + 12 * 44},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsgFormatValidate(c.d.data(), u32(c.d.size()), 4096), c.size) << c.d.size();
}

TEST(MsgFormatDeathTest, MalformedDescriptorsAreFatal) {
    // The leading 7 is valid alone, as the size table shows, so the words after it cause each
    // failure.
    const std::vector<std::vector<u32>> bad = {
        {7, 0x5C0B, 0x404},  // a count not followed by its blob
        {7, 0x1517},         // odd string length
        {7, 0x1407},         // string without the unit shift
        {7, 0x504},          // integer wider than 4 bytes
        {7, 0x6},            // variable blob without a count
        {7, 0x5C0B},         // count at the end
        {7, 0x20C, 0x10C, 0x404},  // two arrays
        {7, 0x810C, 0x404},  // array above 128
        {7, 0x20C},          // empty group
        {7, 0xD},            // kind 13
    };
    for (const auto& d : bad) EXPECT_DEATH(MsgFormatValidate(d.data(), u32(d.size()), 4096), "MsgFormat");
    // 0x258 is 600 bytes, plus 4 for the message code: 604, which exceeds a limit of 512 but not
    // one of 4096.
    const u32 blob600[] = {7, 0x25805};
    EXPECT_DEATH(MsgFormatValidate(blob600, 2, 512), "MsgFormat");
    EXPECT_EQ(MsgFormatValidate(blob600, 2, 4096), 604u);
}

TEST(MsgFormatTest, ArgumentsEncodeFieldByField) {
    const char16_t hi[] = u"hi";
    const u8 blob[3] = {0xA, 0xB, 0xC};
    const u32 varblob[3] = {0x11111111, 0x22222222, 0x33333333};
    struct Case {
        const char* what;
        std::vector<u32> d;
        std::vector<uintptr_t> args;
        Bytes wire;
    };
    // On the wire the code takes two bytes, a blob count or string length two, and an array count
    // one. String lengths count 16-bit units and the terminator is not sent.
    const Case cases[] = {
        {"2-byte integer keeps its low bytes", {0x1234, 0x204}, {0x1234, 0x12345}, {0x34, 0x12, 0x45, 0x23}},
        {"words", {5, 0x10, 0x2}, {5, 0xA0B0C0D, 1, 2},
         {5, 0, 0xD, 0xC, 0xB, 0xA, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"blob", {5, 0x305}, {5, uintptr_t(blob)}, {5, 0, 0xA, 0xB, 0xC}},
        {"empty string", {5, 0x1417}, {5, uintptr_t(u"")}, {5, 0, 0, 0}},
        {"string", {5, 0x1417}, {5, uintptr_t(hi)}, {5, 0, 2, 0, 'h', 0, 'i', 0}},
        {"count 0 sends no blob", {5, 0x5C0B, 0x6}, {5, 0, uintptr_t(blob)}, {5, 0, 0, 0}},
        {"count 3 of 4-byte elements", {5, 0x802B, 0x6}, {5, 3, uintptr_t(varblob)},
         {5, 0, 3, 0, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33}},
        {"array of 0 sends one byte", {5, 0xB0C, 0x404, 0x1417}, {5, 0}, {5, 0, 0}},
        {"array of 2", {5, 0xB0C, 0x404, 0x1417}, {5, 2, 7, uintptr_t(u"a"), 8, uintptr_t(hi)},
         {5, 0, 2, 7, 0, 0, 0, 1, 0, 'a', 0, 8, 0, 0, 0, 2, 0, 'h', 0, 'i', 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeArgs(c.d, c.args), c.wire) << c.what;
}

TEST(MsgFormatTest, RecordsEncodeLikeTheirArgumentsAndReserveRoomForEveryGroup) {
    // 0x30C allows 3 groups, each with a 4-byte integer slot and 4 units of text, 12 bytes in all.
    // The record below holds exactly 3, without the extra group that MsgFormatValidate counts.
    const std::vector<u32> d = {9, 0x104, 0x30C, 0x204, 0x417};
    // code, int, count 1, then 3 groups of {u32, 4 units}.
    Bytes record(4 + 4 + 4 + 3 * 12, 0);
    LePut32(record.data(), 9);
    LePut32(record.data() + 4, 0x1FF);
    LePut32(record.data() + 8, 1);
    LePut32(record.data() + 12, 0x3456);
    LePut16(record.data() + 16, 'x');
    // The integer 0x1FF is cut to its low byte 0xFF, and only the one group counted is sent,
    // though the record has room for three.
    EXPECT_EQ(EncodeRecord(d, record), (Bytes{9, 0, 0xFF, 1, 0x56, 0x34, 1, 0, 'x', 0}));
    // A count of 0 stops at the array; the rest of the record is not looked at.
    LePut32(record.data() + 8, 0);
    EXPECT_EQ(EncodeRecord(d, Bytes(record.begin(), record.begin() + 12)), (Bytes{9, 0, 0xFF, 0}));
}

TEST(MsgFormatDeathTest, SenderMistakesAreFatal) {
    const std::vector<u32> s = {5, 0x1417};
    std::u16string twenty(20, u'x');
    // The field holds 20 units, and 20 characters with their terminator would need 21.
    EXPECT_DEATH(EncodeArgs(s, {5, uintptr_t(twenty.c_str())}), "MsgFormat");
    // Too few argument words, then too many: the number must match the descriptor exactly, with
    // the code included.
    EXPECT_DEATH(EncodeArgs({5, 0x404, 0x404}, {5, 1}), "MsgDefErr: 5");
    EXPECT_DEATH(EncodeArgs({5, 0x404}, {5, 1, 2}), "MsgDefErr: 5");
    // Here and in the next line the number of words fits, but the count is one above its maximum:
    // 93 over 92, then 3 over 2.
    EXPECT_DEATH(EncodeArgs({5, 0x5C0B, 0x6}, {5, 93, 0}), "MsgFormat");
    EXPECT_DEATH(EncodeArgs({5, 0x20C, 0x404}, {5, 3, 1, 2, 3}), "MsgFormat");
    // The descriptor describes 4 + 4 = 8 bytes, while this record has 12.
    EXPECT_DEATH(EncodeRecord({5, 0x404}, Bytes(12, 5)), "MsgDefErr");
}

}  // namespace
