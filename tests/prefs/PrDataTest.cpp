// The account and character records: their bytes, round trips, upgrades of
// older versions and damaged records.

#include "PrTestKit.h"

#include "net/LogCapture.h"

#include <cstring>

using namespace prtest;

namespace {

// Sections of a record by tag: {tag, offset of the data, length}.
struct Section {
    // The single byte that opens a section, such as 'f' for flags or 'k' for key bindings.
    char tag;
    // `at` counts from the start of the record and points past the three-byte header, so the first
    // section's data is at 2 + 3 = 5.
    u32 at, length;
};

// Walks the layout that has length fields: a two-byte version, then tag, 16-bit length with the
// low byte first, and data. A version 3 account record has no lengths and can't be split this way.
std::vector<Section> Sections(const Bytes& r) {
    std::vector<Section> out;
    // The condition covers the header alone. A length that runs past the end of the record is
    // still listed, so a test that cares compares the last section's end with the record size.
    for (u32 at = 2; at + 3 <= r.size();) {
        const u32 length = r[at + 1] | r[at + 2] << 8;
        out.push_back({char(r[at]), at + 3, length});
        at += 3 + length;
    }
    return out;
}

// The result points into the vector passed in, so that vector has to stay alive while it is used.
// With a temporary, that means until the end of the full expression. A tag that is absent gives
// null.
const Section* Find(const std::vector<Section>& sections, char tag) {
    for (const Section& s : sections)
        if (s.tag == tag) return &s;
    return nullptr;
}

// Reads an n-bit number from a stream packed from the lowest bit of each byte upwards, with n at
// most 32. Start 6 and n 4 take bits 6 and 7 of byte 0 as the low half, then bits 0 and 1 of byte
// 1.
u32 Bits(const u8* data, u32 start, u32 n) {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) v |= u32((data[(start + i) / 8] >> ((start + i) % 8)) & 1) << i;
    return v;
}

// Puts the version in front, low byte first, and adds nothing else. Tags, lengths and counts must
// be spelled out in `rest`, which lets a test write the older layouts and damaged ones.
Bytes Record(u16 version, std::initializer_list<u8> rest) {
    Bytes r{u8(version), u8(version >> 8)};
    r.insert(r.end(), rest);
    return r;
}

Bytes Encode(const PrWindowPos& w) {
    TArray<u8> out;
    PrEncodeWindowPos(w, &out);
    return Bytes(out.begin(), out.end());
}

class PrDataTest : public PrTest {
protected:
    // The fakes have to be installed before Init runs PrInit, and Init then drops the
    // notifications from start-up so a test starts counting from zero.
    void SetUp() override {
        PrTest::SetUp();
        Init();
    }
};

// In the expected flag byte, 0x20 marks the horizontal pair as 8-bit and 0x40 the vertical pair.
// The first case is 0x60 plus set and left (3), giving 0x63; its pairs are 10 with 110 - 10 = 100,
// and 20 with 20 + 45 = 65. In the last case the vertical pair is -300 (0xFED4) and 400 + 300 =
// 700 (0x02BC), so 0x40 is missing.
TEST_F(PrDataTest, WindowRecordsEncodeCompactlyAndDecodeBack) {
    struct Case {
        PrWindowPos record;
        Bytes bytes;
    };
    const Case cases[] = {
        {Window(kPrWindowSet | kPrWindowLeft, 10, 20, 110, 45), {0x63, 10, 100, 20, 65}},
        // Right and lower edges anchored: the far coordinate is the offset.
        {Window(kPrWindowRight | kPrWindowBottom, 30, 90, 10, 40), {0x78, 10, 20, 40, 50}},
        // Neither edge: offset and the sum.
        {Window(0, -5, 7, 20, 3), {0x60, 0xFB, 15, 7, 10}},
        // Large values take 16-bit fields, one pair at a time.
        {Window(kPrWindowLeft, 200, 0, 1000, 30), {0x42, 200, 0, 0x20, 0x03, 0, 30}},
        {Window(kPrWindowLeft | kPrWindowTop, 1, -300, 2, 400), {0x26, 1, 1, 0xD4, 0xFE, 0xBC, 0x02}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.record), c.bytes) << c.record.flags;
        PrWindowPos back;
        // Decoding returns the number of bytes it used, which must be the whole encoding; 0 stands
        // for failure, as the shortened input below shows.
        ASSERT_EQ(PrDecodeWindowPos(c.bytes.data(), u32(c.bytes.size()), &back), c.bytes.size());
        EXPECT_EQ(back.flags, c.record.flags & ~kPrWindowFromForm);
        EXPECT_EQ(std::memcmp(back.c, c.record.c, sizeof back.c), 0) << c.record.flags;
        EXPECT_EQ(PrDecodeWindowPos(c.bytes.data(), u32(c.bytes.size()) - 1, &back), 0u) << "cut short";
    }
    // A negative extent is stored as 0; the position from the form is not stored.
    EXPECT_EQ(Encode(Window(kPrWindowLeft | kPrWindowFromForm, 50, 0, 10, 0)), (Bytes{0x62, 50, 0, 0, 0}));
}

TEST_F(PrDataTest, TheAccountRecordRoundTrips) {
    PrSetFlag(18, 0);
    PrSetFlag(17, 1);
    PrSetFlag(79, 0);
    PrSetFlag(19, 0);  // local: not in the record
    PrSetString(1, u"slot order");
    PrSetNumber(3, 9);
    PrSetNumber(29, 70000);
    const PrWindowPos w0 = Window(kPrWindowLeft, 12, 34, 56, 78);
    // Values such as -400 and 1200 don't fit in a byte, so this window goes through the 16-bit
    // fields, while window 0 has small ones.
    const PrWindowPos w60 = Window(kPrWindowSet | kPrWindowBottom, -400, 1200, 900, 1000);
    PrSetWindowPos(0, &w0);
    PrSetWindowPos(60, &w60);
    u32 keys[kPrKeyCount];
    // PrSetKeyBindings takes the whole table, so the test starts from a copy of the current
    // bindings and changes two entries.
    std::memcpy(keys, PrGetKeyBindings(), sizeof keys);
    keys[0] = 200;
    keys[116] = 3;
    PrSetKeyBindings(kPrKeyCount, keys);
    const Bytes record = Build(kPrScopeAccount);
    ASSERT_EQ(record[0] | record[1] << 8, 8);
    const std::vector<Section> sections = Sections(record);
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(std::string({sections[0].tag, sections[1].tag, sections[2].tag, sections[3].tag, sections[4].tag}),
              "fksvw");
    // Sections does not check lengths against the record, so this is what shows that the last
    // section ends exactly where the record does.
    EXPECT_EQ(sections.back().at + sections.back().length, record.size());
    // Only the two changed bindings.
    const Section* k = Find(sections, 'k');
    // A count of 2, then index and code as one byte each: binding 0 is 200 and binding 116 is 3.
    EXPECT_EQ(Bytes(record.begin() + k->at, record.begin() + k->at + k->length), (Bytes{2, 0, 200, 116, 3}));

    PrReset();
    // Flag 19 was 0 when the record was built. It is set to 1 here so that a load that wrongly
    // touched it would show.
    PrSetFlag(19, 1);
    PrSetNumber(3, 18);
    // The setters above may have scheduled a save. The timers are emptied before the load so that
    // the later check sees just what loading does.
    W().timers.clear();
    Load(kPrScopeAccount, record);
    EXPECT_EQ(PrGetFlag(18), 0u);
    EXPECT_EQ(PrGetFlag(17), 1u);
    EXPECT_EQ(PrGetFlag(79), 0u);
    EXPECT_EQ(PrGetFlag(19), 1u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"slot order");
    EXPECT_EQ(PrGetNumber(3), 9u);
    EXPECT_EQ(PrGetNumber(29), 70000u);
    EXPECT_EQ(PrGetKeyBindings()[0], 200u);
    EXPECT_EQ(PrGetKeyBindings()[116], 3u);
    PrWindowPos back;
    PrGetWindowPos(0, &back);
    EXPECT_EQ(back.flags, w0.flags);
    EXPECT_EQ(std::memcmp(back.c, w0.c, sizeof back.c), 0);
    PrGetWindowPos(60, &back);
    EXPECT_EQ(back.flags, w60.flags);
    EXPECT_EQ(std::memcmp(back.c, w60.c, sizeof back.c), 0);
    EXPECT_TRUE(W().timers.empty()) << "loading saves nothing";
    EXPECT_EQ(Build(kPrScopeAccount), record);
}

TEST_F(PrDataTest, TheCharacterRecordRoundTripsItsFlagsOnly) {
    PrSetFlag(11, 0);
    PrSetFlag(49, 1);
    const Bytes record = Build(kPrScopeCharacter);
    EXPECT_EQ(record[0], 5);
    const std::vector<Section> sections = Sections(record);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(std::string({sections[0].tag, sections[1].tag, sections[2].tag, sections[3].tag}), "fsvw");
    // The data of 'f' starts with the size in bytes of one bitmap, followed by the bitmap of ids
    // present and the bitmap of their values, both of that size.
    EXPECT_EQ(record[Find(sections, 'f')->at], 8) << "ids up to 58: two words";
    PrReset();
    // The flag has to be back at 1 before the load; otherwise reading 0 afterwards would prove
    // nothing.
    ASSERT_EQ(PrGetFlag(11), 1u);
    PrLoadCharacter(u32(record.size()), record.data());
    EXPECT_EQ(PrGetFlag(11), 0u);
    EXPECT_EQ(PrGetFlag(49), 1u);
}

// Sets one number to values on both sides of each width limit and looks for it at a computed bit
// position. A number is a 2-bit width code and then 4, 8, 16 or 32 bits. In the narrower widths
// the top bit stays clear, so 7 fits in 4 bits but 8 needs 8.
TEST_F(PrDataTest, NumbersTakeTheNarrowestWidthCode) {
    // The account's numbers by id: 24 to 27 (mapped, 0), 29 to 32 (18, 7, 18, 7), then 33.
    struct Case {
        u32 value, code;
    };
    const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {127, 1}, {128, 2}, {200, 2}, {32767, 2}, {32768, 3}, {0xFFFFFFFF, 3}};
    for (const Case& c : cases) {
        PrSetNumber(29, c.value);
        const Bytes record = Build(kPrScopeAccount);
        const std::vector<Section> sections = Sections(record);
        const Section* v = Find(sections, 'v');
        ASSERT_EQ(record[v->at], 8);
        // The stream follows the byte holding the bitmap size (8) and the bitmap itself, which
        // makes 9 bytes.
        const u8* stream = record.data() + v->at + 9;
        // Bits taken by the ids before 33: four zeros at 2 + 4 each, then 18, 7, 18 and 7 at 10,
        // 6, 10 and 6, so 56 in all. If the defaults of those numbers change, this sum must change
        // too.
        const u32 start = 4 * 6 + 10 + 6 + 10 + 6;
        EXPECT_EQ(Bits(stream, start, 2), c.code) << c.value;
        EXPECT_EQ(Bits(stream, start + 2, 4u << c.code), c.value);
        // For 200 the stream has 56 + 2 + 16 = 74 bits, rounded up to 10 bytes, so the section is
        // 19 bytes long.
        EXPECT_EQ(v->length, 9 + (start + 2 + (4u << c.code) + 7) / 8) << "ends with its last partial byte";
        // 1 is not among the cases, so the value read back must have come from the record.
        PrSetNumber(29, 1);
        Load(kPrScopeAccount, record);
        EXPECT_EQ(PrGetNumber(29), c.value);
    }
}

// The text's count and a key code each have one byte in the record. 255 characters plus a
// terminator would need a count of 256, and code 300 exceeds 255, so the text is cut and the
// binding left out.
TEST_F(PrDataTest, LongTextsAndLargeKeyCodesAreCutOrLeftOutSoTheyReadBack) {
    kvtest::LogCapture log;
    const std::u16string text(255, u'q');
    PrSetString(1, text.c_str());
    u32 keys[kPrKeyCount];
    std::memcpy(keys, PrGetKeyBindings(), sizeof keys);
    keys[3] = 300;
    keys[9] = 12;
    PrSetKeyBindings(kPrKeyCount, keys);
    PrSetNumber(3, 5);
    const Bytes record = Build(kPrScopeAccount);
    EXPECT_EQ(record[Find(Sections(record), 's')->at], 255) << "254 characters and the terminator";
    EXPECT_EQ(log.Count("key binding 3 (code 300)"), 1u);
    PrReset();
    // Number 3 must differ from the recorded 5 before loading. It sits in 'v', after the long
    // text, so it also shows that the text's length was written correctly.
    PrSetNumber(3, 18);
    Load(kPrScopeAccount, record);
    EXPECT_EQ(std::u16string(PrGetString(1)), text.substr(0, 254));
    EXPECT_EQ(PrGetKeyBindings()[3], 3u) << "the default";
    EXPECT_EQ(PrGetKeyBindings()[9], 12u);
    EXPECT_EQ(PrGetNumber(3), 5u) << "the sections after 's' were read";
}

TEST_F(PrDataTest, AnAccountRecordAboveTheServersLimitIsNotUploaded) {
    kvtest::LogCapture log;
    PrSetString(1, std::u16string(254, u'z').c_str());
    for (u32 i = 0; i < kPrWindowCount; ++i) {
        // Both pairs need 16-bit fields, so a window takes 1 + 8 = 9 bytes. Window 72 exists, so
        // there are at least 73 of them, or 657 bytes; with 255 text units at two bytes (510) the
        // record passes 1024.
        const PrWindowPos far = Window(kPrWindowLeft, 1000, 1000, 3000, 3000);
        PrSetWindowPos(i, &far);
    }
    PrSavePending();
    EXPECT_TRUE(W().account.empty());
    EXPECT_EQ(log.Count("above the server's 1024; not saved"), 1u);
    PrSetString(1, u"short");
    for (u32 i = 0; i < kPrWindowCount; ++i) PrResetWindowPos(i);
    // These changes bring the record under the limit, and the refused save earlier does not keep
    // this one from being uploaded.
    PrSavePending();
    EXPECT_EQ(W().account.size(), 1u);
}

TEST_F(PrDataTest, RecordsTooNewOrTooOldAreIgnored) {
    // 'f' with id 76 (flag 18) present and false.
    Bytes body = {'f', 25, 0, 12};
    Bytes present(12, 0), values(12, 0);
    // Id 76 is bit 4 of byte 9. The values bitmap stays zero, so the flag is present and off; the
    // section length 25 is 1 + 12 + 12.
    present[76 / 8] |= 1 << (76 % 8);
    body.insert(body.end(), present.begin(), present.end());
    body.insert(body.end(), values.begin(), values.end());
    // 9 is one above the current account version, and 0 is below the first.
    for (u16 version : {9, 0}) {
        Bytes r = {u8(version), 0};
        r.insert(r.end(), body.begin(), body.end());
        Load(kPrScopeAccount, r);
        EXPECT_EQ(PrGetFlag(18), 1u) << version;
    }
    // The same body under version 8 does change the flag, which shows that the version alone
    // caused the two refusals.
    Bytes r = {8, 0};
    r.insert(r.end(), body.begin(), body.end());
    Load(kPrScopeAccount, r);
    EXPECT_EQ(PrGetFlag(18), 0u);
    // One byte is too short even for the version. These two calls have no expectation after them;
    // they just have to return.
    Load(kPrScopeAccount, {8});
    Load(kPrScopeCharacter, {1, 0, 7});
}

// The reset list belongs to the exact version loaded and does not build up: version 4 resets 17
// and 55 but leaves 6, 72 and 54, which later versions reset.
TEST_F(PrDataTest, OlderAccountRecordsResetTheWindowsALaterLayoutMoved) {
    const PrWindowPos moved = Window(kPrWindowLeft, 1, 2, 3, 4);
    struct Case {
        u16 version;
        std::vector<u32> reset;
    };
    const Case cases[] = {{3, {}}, {4, {17, 55}}, {5, {6}}, {6, {72}}, {7, {54}}, {8, {}}};
    const u32 watched[] = {6, 17, 54, 55, 72};
    for (const Case& c : cases) {
        // The windows are moved again for each case, because the previous load may have put some
        // of them back to their defaults.
        for (u32 i : watched) PrSetWindowPos(i, &moved);
        // Version 3 has no length fields; later ones do. Both hold an empty 'f'.
        Load(kPrScopeAccount, c.version == 3 ? Record(3, {'f', 0}) : Record(c.version, {'f', 1, 0, 0}));
        for (u32 i : watched) {
            const bool reset = std::find(c.reset.begin(), c.reset.end(), i) != c.reset.end();
            EXPECT_EQ(PrIsWindowPosDefault(i), u32(reset)) << "version " << c.version << " window " << i;
        }
    }
}

TEST_F(PrDataTest, ABadBindingIndexStopsTheReadingAfterTheEarlierPairs) {
    const PrWindowPos moved = Window(kPrWindowLeft, 1, 2, 3, 4);
    // Window 17 is one that a completed version 4 load resets, so its staying put shows that the
    // load was cut off.
    PrSetWindowPos(17, &moved);
    // Version 4: 'k' with pairs {2: 40}, {117: 1}, {5: 50}; then 's' that would set the slot order.
    Load(kPrScopeAccount, Record(4, {'k', 7, 0, 3, 2, 40, 117, 1, 5, 50, 's', 5, 0, 2, 'a', 0, 0, 0}));
    EXPECT_EQ(PrGetKeyBindings()[2], 40u);
    EXPECT_EQ(PrGetKeyBindings()[5], 5u);
    // The binding read before the bad index still reaches the key map, so stopping early does not
    // skip that hand-over.
    EXPECT_EQ(W().keyMap[2], 40u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"") << "later sections are not read";
    EXPECT_EQ(PrIsWindowPosDefault(17), 0u) << "no window reset after a stopped read";
}

// The data of 'x' begins with a 'v' byte, so a reader that did not skip all three bytes would take
// it for a section. In the real 'v', id 29 is bit 5 of byte 3 (0x20), and 0x0C is width code 0 in
// the low two bits with 3 above it.
TEST_F(PrDataTest, UnknownSectionsAreSkippedByTheirLength) {
    // The string's last unit is its terminator, whatever it holds; 'x' is unknown;
    // 'v' holds id 29 (number 3) = 3 with width code 0.
    const Bytes record = Record(8, {'s', 5, 0, 2, 'h', 0, 'i', 0,  //
                                    'x', 3, 0, 'v', 9, 9,           //
                                    'v', 10, 0, 8, 0, 0, 0, 0x20, 0, 0, 0, 0, 0x0C});
    Load(kPrScopeAccount, record);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"h");
    EXPECT_EQ(PrGetNumber(3), 3u);
}

TEST_F(PrDataTest, VersionOneAccountFlagsUpgradeAllTheWay) {
    // Both flags start at 1, so the 0 expected for flag 47 below must come from the loaded record.
    ASSERT_EQ(PrGetFlag(23), 1u);
    ASSERT_EQ(PrGetFlag(47), 1u);
    // Word 0x0008: flag id 3 on, ids 4 and 5 off (bit 0x40 inverted sets id 6, a character flag).
    Load(kPrScopeAccount, Record(1, {'f', 0x08, 0x00, 'k', 1, 4, 99}));
    EXPECT_EQ(PrGetFlag(23), 1u);
    EXPECT_EQ(PrGetFlag(47), 0u);
    EXPECT_EQ(PrGetFlag(22), 0u);
    EXPECT_EQ(PrGetFlag(48), 1u) << "not an account flag: untouched";
    EXPECT_EQ(PrGetKeyBindings()[4], 99u);
    TArray<u8> out;
    // The result is the version reached. A zero word marks ids 3 to 6 as present (0x78), and the
    // inverted bit turns on id 6 alone (0x40). The upgraded section also gains a length of 5 and a
    // bitmap size of 2.
    EXPECT_EQ(PrUpgradeRecord(5, Record(1, {'f', 0x00, 0x00}).data(), 1, 8, kPrAccountUpgrades, &out), 8u);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Record(8, {'f', 5, 0, 2, 0x78, 0, 0x40, 0}));
    EXPECT_EQ(PrUpgradeRecord(5, Record(1, {'q', 1, 2}).data(), 1, 8, kPrAccountUpgrades, &out), 1u)
        << "any other tag fails";
}

TEST_F(PrDataTest, VersionThreeWindowsOfTheMovedRangeLoseTheirSetBit) {
    // Window ids 47 (definition 44) and 49 (definition 0), both "set", in 5-byte form.
    Bytes bitmap(8, 0);
    // Id 47 is bit 7 of byte 5, and id 49 is bit 1 of byte 6.
    bitmap[47 / 8] |= 1 << (47 % 8);
    bitmap[49 / 8] |= 1 << (49 % 8);
    Bytes r = Record(3, {'w', 8});
    r.insert(r.end(), bitmap.begin(), bitmap.end());
    r.insert(r.end(), {0x63, 10, 100, 20, 65, 0x63, 11, 100, 20, 65});
    TArray<u8> out;
    // Stops at version 4 so that this single upgrade step can be examined; the Load below runs the
    // whole chain.
    ASSERT_EQ(PrUpgradeRecord(u32(r.size()), r.data(), 3, 4, kPrAccountUpgrades, &out), 4u);
    const Bytes up(out.begin(), out.end());
    // The two extra bytes are the length field. The old record has 2 + 2 + 8 + 10 = 22 bytes, so
    // the section data is 19: the size byte, 8 of bitmap and two windows of 5.
    ASSERT_EQ(up.size(), r.size() + 2);
    EXPECT_EQ(up[2], 'w');
    EXPECT_EQ(up[3] | up[4] << 8, int(r.size()) - 3);
    // The windows start after version (2), tag (1), length (2), size (1) and bitmap (8), at 14;
    // the second follows at 19. Set is bit 0x01, so 0x63 becomes 0x62.
    EXPECT_EQ(up[14], 0x62) << "definition 44";
    EXPECT_EQ(up[19], 0x63) << "definition 0";
    Load(kPrScopeAccount, r);
    EXPECT_EQ(PrIsWindowPosSet(44), 0u);
    EXPECT_EQ(PrIsWindowPosSet(0), 1u);
    PrWindowPos w;
    PrGetWindowPos(0, &w);
    EXPECT_EQ(w.c[0], 11.0f);
}

TEST_F(PrDataTest, OlderCharacterRecordsUpgradeToTheCurrentForm) {
    // Version 4: 'f' {present, values}, 'k' {1 pair}, 'w' {1 item, 16-bit pair A}.
    const Bytes v4 = Record(4, {'f', 0x00, 0x04, 0x00, 0x04, 'k', 1, 3, 4, 'w', 1, 36, 0x40, 1, 0, 2, 0, 3, 4});
    TArray<u8> out;
    // Version 4 of a character record still has no length fields, unlike version 4 of an account
    // record. The upgrade keeps 'f' and drops 'k' and 'w'.
    ASSERT_EQ(PrUpgradeRecord(u32(v4.size()), v4.data(), 4, 5, kPrCharacterUpgrades, &out), 5u);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Record(5, {'f', 5, 0, 2, 0x00, 0x04, 0x00, 0x04}));
    // Id 10 (flag 13) off through the loaded record.
    ASSERT_EQ(PrGetFlag(13), 1u);
    Load(kPrScopeCharacter, Record(4, {'f', 0x00, 0x04, 0x00, 0x00}));
    EXPECT_EQ(PrGetFlag(13), 0u);

    // Version 2: option bits and binding pairs.
    const Bytes v2 = Record(2, {0x5, 7, 8});
    // Option bits 0 and 2 become flag ids 3 and 5, so 0x5 turns into 0x28 in both bitmaps, and the
    // binding pair is dropped.
    ASSERT_EQ(PrUpgradeRecord(u32(v2.size()), v2.data(), 2, 5, kPrCharacterUpgrades, &out), 5u);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Record(5, {'f', 5, 0, 2, 0x28, 0, 0x28, 0}));
    EXPECT_EQ(PrUpgradeRecord(4, Record(2, {0x5, 7}).data(), 2, 5, kPrCharacterUpgrades, &out), 2u)
        << "half a pair";
}

// Loads all prefixes of a valid record, from empty to complete, into both scopes. Cuts fall inside
// the version, the section headers and the data.
TEST_F(PrDataTest, EveryCutOfARecordLoadsWithoutHarm) {
    PrSetString(1, u"abc");
    PrSetNumber(29, 1234);
    const PrWindowPos w = Window(kPrWindowLeft, 500, 2, 3, 4);
    PrSetWindowPos(0, &w);
    const Bytes record = Build(kPrScopeAccount);
    for (size_t n = 0; n <= record.size(); ++n) {
        // A vector of exactly n bytes is used instead of a shorter size over the full record, so
        // reading past the cut would also leave the vector's contents.
        const Bytes cut(record.begin(), record.begin() + n);
        Load(kPrScopeAccount, cut);
        Load(kPrScopeCharacter, cut);
    }
    // The last pass loads the uncut record, so the store must end with the values it was built
    // from.
    EXPECT_EQ(Build(kPrScopeAccount), record);
}

}  // namespace
