// Error texts: a failure record of each kind mapped to its text, its code and
// its address, with every read bounded by the record's and the data's length.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "platform/io/ExeAddr.h"
#include "ui/UiError.h"

namespace kvtest {
namespace {

// Builds the input of one UiErrorDescribe call: a record with the code in its first word, and a
// zeroed data block. The setters return the object so that cases can chain them.
struct Record {
    std::vector<u8> record = std::vector<u8>(16);
    std::vector<u8> data = std::vector<u8>(320);
    u32 kind;

    Record(u32 k, u32 code) : kind(k) { LePut32(record.data(), code); }
    Record& Word(u32 at, u32 value) {
        LePut32(data.data() + at, value);
        return *this;
    }
    // Grows the record when the word lies past its end, unlike Word, which needs at + 4 to stay
    // within the 320 bytes of data.
    Record& RecordWord(u32 at, u32 value) {
        if (record.size() < at + 4) record.resize(at + 4);
        LePut32(record.data() + at, value);
        return *this;
    }
    // Copies the terminator too and never grows the vector, so a record must be resized first:
    // "Ivo" at 4 would fit the default 16 bytes, a longer name might not. The vector passed in is
    // one of this object's own.
    Record& Name(std::vector<u8>* where, u32 at, const char* name) {
        std::memcpy(where->data() + at, name, std::strlen(name) + 1);
        return *this;
    }
    // Does not grow the vector either, so the place must already have room for the whole address.
    Record& Address(std::vector<u8>* where, u32 at, u32 ip) {
        ExeAddrMake(where->data() + at, ip, 6112);
        return *this;
    }
    UiErrorText Describe() const {
        return UiErrorDescribe({kind, record.data(), u32(record.size()), data.data(), u32(data.size())});
    }
};

TEST(UiErrorTest, RecordsMapToTheirTexts) {
    struct Case {
        Record r;
        u32 text, param, shownCode;
        const char* name;
    };
    // These records need more than a chained word, so they are completed first; the table below
    // copies them and would miss later changes. The name lies in the data for kinds 13 and 16, and
    // in the record from byte 4 for kinds 18, 37 and 203.
    Record k13(13, 22), k16(16, 22), k18(18, 67), k29(29, 19), k29b(29, 19), k37(37, 29), k203(203, 235);
    k13.Name(&k13.data, 8, "Rhea");
    k16.Name(&k16.data, 116, "Bors");
    k18.record.resize(24), k18.Name(&k18.record, 4, "Ivo");
    // The word at 12 alone separates this case from k29: the text moves from 1289 to 1290 with the
    // same code.
    k29b.RecordWord(12, 1);
    k37.record.resize(24), k37.Name(&k37.record, 4, "Zed");
    k203.record.resize(24), k203.Name(&k203.record, 4, "Ula");
    // Columns are record, text, parameter, shown code and name. Where a sub-code is given, the
    // shown code joins both: 175 * 10000 + 1001 = 1751001. This holds even if the sub-code has no
    // text of its own, as with 1034, which falls back to 1272.
    const Case cases[] = {
        {k13, 1270, 0, 22, "Rhea"},
        {Record(13, 5), 1258, 0, 5, ""},  // no special text: the code's own
        {k16, 1270, 0, 22, "Bors"},
        {Record(16, 70), 1252, 0, 70, ""},
        {k18, 1278, 0, 67, "Ivo"},
        {Record(18, 68), 1269, 0, 68, ""},
        {k29, 1289, 0, 19, ""},
        {k29b, 1290, 0, 19, ""},
        {Record(29, 33), 1291, 0, 33, ""},
        {k37, 1274, 0, 29, "Zed"},
        {k203, 87738, 0, 235, "Ula"},
        {Record(14, 18), 1280, 0, 18, ""},
        {Record(14, 128), 81872, 81862, 128, ""},
        {Record(14, 225), 81873, 81864, 225, ""},
        {Record(55, 173), 40825, 0, 173, ""},
        {Record(60, 174), 41252, 0, 174, ""},
        {Record(59, 175).RecordWord(4, 1001), 39379, 0, 1751001, ""},
        {Record(59, 179).RecordWord(4, 1131), 38529, 0, 1791131, ""},
        {Record(55, 175).RecordWord(4, 1034), 1272, 0, 1751034, ""},  // a sub-code without a text
        {Record(1, 167), 31413, 31412, 167, ""},
        {Record(1, 3), 1262, 0, 3, ""},
        {Record(1, 999), 1272, 0, 999, ""},
        // The client's own causes: a login server that sent what the client
        // could not read, a game connection that ended on a map that failed.
        {Record(1, 901), kUiErrorTextUnreadable, 0, 901, ""},
        {Record(31, 902), kUiErrorTextMapNotLoaded, 0, 902, ""},
    };
    for (const Case& c : cases) {
        const UiErrorText t = c.r.Describe();
        EXPECT_EQ(t.text, c.text) << "kind " << c.r.kind << " code " << LeGet32(c.r.record.data());
        EXPECT_EQ(t.param, c.param) << "kind " << c.r.kind;
        EXPECT_EQ(t.shownCode, c.shownCode) << "kind " << c.r.kind;
        EXPECT_STREQ(t.name, c.name) << "kind " << c.r.kind;
    }
}

TEST(UiErrorTest, SuspensionsByMinutesAndReason) {
    struct Case {
        u32 minutes, reason, text;
        bool hours;
    };
    // 525541 minutes is the least that rounds up to 8760 hours, which is 365 days, and from there
    // the text carries no number. Zero minutes have none either. Reason 99 has no text of its own
    // and gets the general one for its length: 1310 for the long term, 1323 for hours.
    const Case cases[] = {
        {0, 4, 1271, false},      {1, 4, 1322, true},       {525541, 4, 1315, false},
        {525541, 16, 1311, false}, {60, 25, 79423, true},    {525541, 99, 1310, false},
        {120, 99, 1323, true},
    };
    for (const Case& c : cases) {
        Record r(14, 45);
        // The minutes lie at 312 and the reason at 316, the last eight bytes of the 320.
        r.Word(312, c.minutes).Word(316, c.reason);
        const UiErrorText t = r.Describe();
        EXPECT_EQ(t.text, c.text) << c.minutes << " min, reason " << c.reason;
        EXPECT_EQ(t.hasNumber, c.hours) << c.minutes << " min, reason " << c.reason;
    }
    Record r(14, 45);
    // Hours round up: 61 minutes is one hour and a started second one, so a player is never told
    // less than the real wait.
    r.Word(312, 61).Word(316, 1);
    EXPECT_EQ(r.Describe().number, 2u) << "61 minutes are 2 hours";
}

TEST(UiErrorTest, AddressesComeFromTheirKindsPlace) {
    // Kind 14 carries its address in the data at 196, kind 22 in the record at 4. Kind 16 has
    // none, even with the same code.
    Record k14(14, 6);
    k14.Address(&k14.data, 196, 0x0A000001);
    EXPECT_TRUE(k14.Describe().hasA);
    Record k22(22, 6);
    k22.record.resize(28), k22.Address(&k22.record, 4, 0x0A000002);
    EXPECT_TRUE(k22.Describe().hasA);
    EXPECT_FALSE(Record(16, 6).Describe().hasA);
    Record map(14, 8);
    // The word at 236 selects the map-kind text, here with parameter 2578. In this form the
    // address becomes part of the sentence, which addressInText reports.
    map.Word(236, 2).Address(&map.data, 196, 0x0A000003);
    const UiErrorText t = map.Describe();
    EXPECT_EQ(t.text, 1296u) << "the map-kind text with the address";
    EXPECT_TRUE(t.addressInText);
    EXPECT_EQ(t.param, 2578u);
}

// Every record cut short at every length: the default text, nothing read
// past the bytes given (the address sanitizer watches the copies).
TEST(UiErrorTest, ShortRecordsGetTheDefaultText) {
    const u32 kinds[] = {13, 14, 16, 18, 22, 29, 30, 35, 37, 55, 59, 60, 203};
    const u32 codes[] = {7, 8, 19, 21, 22, 25, 45, 67, 175};
    for (u32 kind : kinds)
        for (u32 code : codes) {
            Record full(kind, code);
            full.record.resize(40);
            // Fills everything after the code with letters and leaves no terminator, so a name
            // copy that waits for a zero would run off the record.
            std::memset(full.record.data() + 4, 'a', 36);
            // 13 kinds, 9 codes and 40 lengths make 4680 calls. The data grows by 8 bytes for each
            // byte of record, up to 312, so the fields of both blocks get cut at many places.
            for (u32 n = 0; n < 40; ++n) {
                // Fresh vectors of exactly the cut size put the end of the allocation at the end
                // of the input. Passing the full buffer with a smaller length would hide an
                // overread.
                std::vector<u8> rec(full.record.begin(), full.record.begin() + n);
                std::vector<u8> data(full.data.begin(), full.data.begin() + n * 8);
                const UiErrorText t = UiErrorDescribe({kind, rec.data(), n, data.data(), u32(data.size())});
                EXPECT_LT(std::strlen(t.name), sizeof t.name);
                // Under four bytes there is not even a whole code, so the text is that of code 0.
                // Longer cuts may find a text, but must still build a non-empty message.
                if (n < 4) {
                    EXPECT_EQ(t.text, UiErrorDefaultText(0)) << kind << " " << n;
                }
                TextBuffer out;
                UiErrorBuildText(t, &out);
                EXPECT_GT(out.Count(), 0u);
            }
        }
}

}  // namespace
}  // namespace kvtest
