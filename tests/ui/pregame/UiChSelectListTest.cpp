// Character select's list: the three orders, the repair of an order string
// that does not fit, the places kept after a delete, and entries whose
// fields claim more than they hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiChSummary.h"

namespace kvtest {
namespace {

// The states of an entry's summary: readable, readable with the kind flag set, unreadable, and
// with a length beyond what the entry holds.
enum class Sum { Valid, Kind, Bad, TooLong };

// Builds the raw bytes of an entry as the list reads them, in little-endian order. The array
// starts zeroed, so a name shorter than kGcNameUnits is terminated, and a longer one is cut.
// Entries of state 3600 are left out of the list.
UiChEntry Entry(const std::u16string& name, Sum sum = Sum::Valid, u32 state = 0) {
    UiChEntry e{};
    LePut32(e.data() + kUiChEntryState, state);
    for (u32 i = 0; i < name.size() && i < kGcNameUnits; ++i) LePut16(e.data() + kUiChEntryName + 2 * i, name[i]);
    switch (sum) {
        case Sum::Valid:  // the appearance word alone
            LePut32(e.data() + kUiChEntrySummaryLength, 8);
            break;
        case Sum::Kind: {
            CharSummary s;
            const u32 key[4] = {};
            // The 1 after the summary is the kind that UiChEntrySummary reads back in the last
            // test.
            CharSummaryUpdate(&s, 1, 0, 0, 0, key, 0, 2, 0, nullptr, nullptr, nullptr, 0, 0, 0);
            TArray<u8> bytes;
            CharSummaryPack(&s, &bytes);
            LePut32(e.data() + kUiChEntrySummaryLength, bytes.Count());
            for (u32 i = 0; i < bytes.Count(); ++i) e[kUiChEntrySummary + i] = bytes[i];
            break;
        }
        case Sum::Bad:
            LePut32(e.data() + kUiChEntrySummaryLength, 3);
            e[kUiChEntrySummary] = 0xEE;
            break;
        case Sum::TooLong:  // would be valid read as 8 bytes
            LePut32(e.data() + kUiChEntrySummaryLength, 65);
            break;
    }
    return e;
}

// Reads the names in list order. An empty slot comes out as an empty string, so the result shows
// places as well as order.
std::vector<std::u16string> Names(const UiChSlotList& list) {
    std::vector<std::u16string> out;
    for (const UiChSlotRecord& r : list.records) {
        char16_t n[kGcNameUnits + 1];
        UiChEntryName(r.info.data(), n);
        out.emplace_back(n);
    }
    return out;
}

TEST(UiChSelectListTest, SortOrders) {
    // Each unit of slotOrder is a place counted from 1, and unit i belongs to the i-th record by
    // name. With "\4\2\1" Ann goes to 4, Bo to 2 and Cy to 1, which leaves place 3 empty.
    struct Case {
        const char* what;
        std::vector<UiChEntry> entries;
        u32 slots, order;
        std::u16string slotOrder;
        std::vector<std::u16string> shown;
        bool rewrite;
        std::u16string repaired;
    };
    // The escapes are octal, so \11 is place 9. In the repair row Ann keeps 3, Bo's second 3 is
    // taken and Cy's 9 lies past the four slots. They move to the free places 1 and 2, giving
    // "\3\1\2".
    const Case cases[] = {
        {"by name, empty slots last, unplayable entries left out",
         {Entry(u"Zed"), Entry(u"Ann"), Entry(u"Gone", Sum::Valid, 3600), Entry(u"Mo")},
         5, kUiChSortName, u"", {u"Ann", u"Mo", u"Zed", u"", u""}, false, u""},
        {"custom: the string places the name-sorted records",
         {Entry(u"Ann"), Entry(u"Bo"), Entry(u"Cy")}, 4, kUiChSortCustom, u"\4\2\1",
         {u"Cy", u"Bo", u"", u"Ann"}, false, u""},
        {"custom: a short string leaves the rest to the free places",
         {Entry(u"Ann"), Entry(u"Bo"), Entry(u"Cy")}, 4, kUiChSortCustom, u"\2",
         {u"Bo", u"Ann", u"Cy", u""}, false, u""},
        {"custom: a duplicate and an out-of-range place are repaired",
         {Entry(u"Ann"), Entry(u"Bo"), Entry(u"Cy")}, 4, kUiChSortCustom, u"\3\3\11",
         {u"Bo", u"Cy", u"Ann", u""}, true, u"\3\1\2"},
        {"custom: no string is the name order",
         {Entry(u"Bo"), Entry(u"Ann")}, 3, kUiChSortCustom, u"", {u"Ann", u"Bo", u""}, false, u""},
        {"grouped: kind flag first, unreadable summaries after the readable, empty last",
         {Entry(u"Ann", Sum::Bad), Entry(u"Bo"), Entry(u"Cy", Sum::Kind), Entry(u"Di", Sum::TooLong),
          Entry(u"Ed", Sum::Kind), Entry(u"Fa")},
         7, kUiChSortGrouped, u"", {u"Cy", u"Ed", u"Bo", u"Fa", u"Ann", u"Di", u""}, false, u""},
        {"more characters than slots keep the list as it is",
         {Entry(u"Bo"), Entry(u"Ann"), Entry(u"Cy")}, 2, kUiChSortName, u"", {u"Ann", u"Bo", u"Cy"}, false, u""},
    };
    for (const Case& c : cases) {
        UiChSlotList list;
        // Building comes first and sorting works on the built list in place. With more characters
        // than slots the list grows to the characters, three in the last row.
        UiChSelectBuild(c.entries, c.slots, &list);
        bool rewrite = false;
        std::u16string repaired;
        UiChSelectSort(&list, c.order, c.slotOrder.c_str(), &rewrite, &repaired);
        EXPECT_EQ(Names(list), c.shown) << c.what;
        EXPECT_EQ(rewrite, c.rewrite) << c.what;
        // The repaired string is compared only where a rewrite is expected.
        if (c.rewrite) {
            EXPECT_EQ(repaired, c.repaired) << c.what;
        }
    }
}

TEST(UiChSelectListTest, DeleteKeepsTheOtherPlaces) {
    // Ann, Bo and Cy at places 0, 1 and 2; Ann is deleted.
    const std::vector<UiChEntry> left = {Entry(u"Ann", Sum::Valid, 3600), Entry(u"Bo"), Entry(u"Cy")};
    // Ann may still be among the entries in the unplayable state. Her unit is dropped and the
    // others keep their numbers, so nobody moves up into place 1.
    const std::u16string order = UiChSelectOrderAfterDelete(left, 4, u"Ann", u"\1\2\3");
    EXPECT_EQ(order, std::u16string(u"\2\3"));
    UiChSlotList list;
    UiChSelectBuild(left, 4, &list);
    bool rewrite = false;
    std::u16string repaired;
    UiChSelectSort(&list, kUiChSortCustom, order.c_str(), &rewrite, &repaired);
    // The string fits as it stands: two records, two different places within the four slots.
    EXPECT_FALSE(rewrite);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"", u"Bo", u"Cy", u""}));
    // A name in the middle: its place stays empty too.
    EXPECT_EQ(UiChSelectOrderAfterDelete({Entry(u"Ann"), Entry(u"Cy")}, 4, u"Bo", u"\3\1\4"),
              std::u16string(u"\3\4"));
}

TEST(UiChSelectListTest, EntryFieldsAreReadWithinTheEntry) {
    UiChEntry e = Entry(u"", Sum::Valid);
    // Fills the name to its last unit, so there is no terminator inside the field and the reader
    // must stop at kGcNameUnits by itself.
    for (u32 i = 0; i < kGcNameUnits; ++i) LePut16(e.data() + kUiChEntryName + 2 * i, u'x');
    e[kUiChEntryName + 2 * kGcNameUnits] = 'y';  // the key's bytes follow, not a terminator
    char16_t name[kGcNameUnits + 1];
    UiChEntryName(e.data(), name);
    EXPECT_EQ(std::u16string(name), std::u16string(kGcNameUnits, u'x'));
    u32 kind = 9;
    EXPECT_TRUE(UiChEntrySummary(Entry(u"A", Sum::Kind).data(), &kind));
    EXPECT_EQ(kind, 1u);
    // The bytes would read as a valid summary of 8; the claimed length of 65 alone makes the
    // reader refuse it.
    EXPECT_FALSE(UiChEntrySummary(Entry(u"A", Sum::TooLong).data(), &kind));
    EXPECT_FALSE(UiChEntrySummary(Entry(u"A", Sum::Bad).data(), &kind));
}

}  // namespace
}  // namespace kvtest
