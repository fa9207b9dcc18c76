/*
 * Turns the account's raw character entries into the row of slots character select shows, and
 * converts between that row and the order string. UiChSelectBuild comes first and leaves the
 * records sorted by name. UiChSelectAssign and UiChSelectOrderString depend on that, because unit
 * k of the string belongs to record k by name, so UiChSelectSort reads the string before it moves
 * a record.
 */
#include "ui/pregame/UiChSelectList.h"

#include <algorithm>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Str.h"
#include "ui/pregame/UiChSummary.h"

bool UiChEntrySummary(const u8* entry, u32* kindFlag) {
    // Cleared first, so a failed read reports kind 0. An outdated summary counts as a failed read
    // too.
    if (kindFlag) *kindFlag = 0;
    const u32 length = LeGet32(entry + kUiChEntrySummaryLength);
    // A length past the field would read into the next entry's bytes.
    if (length > kCharSummaryMaxBytes) return false;
    CharSummary summary;
    u32 outdated = 0;
    if (!CharSummaryUnpack(&summary, length, entry + kUiChEntrySummary, &outdated) || outdated) return false;
    if (kindFlag) *kindFlag = summary.kindFlag;
    return true;
}

namespace {

struct Named {
    char16_t name[kGcNameUnits + 1];
};

Named NameOf(const UiChSlotRecord& r) {
    Named n;
    UiChEntryName(r.info.data(), n.name);
    return n;
}

bool HasName(const UiChSlotRecord& r) {
    return NameOf(r).name[0] != 0;
}

bool ByName(const UiChSlotRecord& a, const UiChSlotRecord& b) {
    return StrCmpW(NameOf(a).name, NameOf(b).name) < 0;
}

// Characters with a readable summary first, of those the kind flag first,
// each group by name; empty slots last.
bool Grouped(const UiChSlotRecord& a, const UiChSlotRecord& b) {
    const bool na = HasName(a), nb = HasName(b);
    if (na != nb) return na;
    // Two empty slots compare as equal, so the stable sort leaves them as they are.
    if (!na) return false;
    u32 ka = 0, kb = 0;
    const bool va = UiChEntrySummary(a.info.data(), &ka), vb = UiChEntrySummary(b.info.data(), &kb);
    if (va != vb) return va;
    if (va && ka != kb) return ka > kb;
    return ByName(a, b);
}

}  // namespace

void UiChSelectBuild(const std::vector<UiChEntry>& entries, u32 slotCount, UiChSlotList* out) {
    out->records.clear();
    for (const UiChEntry& e : entries) {
        if (UiChEntryState(e.data()) != 0) continue;
        UiChSlotRecord r;
        r.info = e;
        out->records.push_back(r);
    }
    // Counted before the padding, so empty slots are left out. With more characters than slotCount
    // nothing is cut off and no empty slot is added.
    out->characters = u32(out->records.size());
    std::stable_sort(out->records.begin(), out->records.end(), ByName);
    while (out->records.size() < slotCount) out->records.push_back(UiChSlotRecord{});
}

bool UiChSelectAssign(UiChSlotList* list, const char16_t* order, std::u16string* repaired) {
    const u32 n = u32(list->records.size());
    const u32 length = order ? StrLenW(order) : 0;
    std::vector<bool> taken(n, false);
    bool failed = false;
    for (UiChSlotRecord& r : list->records) r.position = -1;
    // With three records and the string {2, 2}, record 0 takes position 1, the second unit is a
    // duplicate and counts as failed, and records 1 and 2 then get the free positions 0 and 2. A
    // string shorter or longer than the list is not a failure in itself.
    for (u32 k = 0; k < length && k < n; ++k) {
        const u32 p = u32(order[k]) - 1;
        if (order[k] != 0 && p < n && !taken[p]) {
            list->records[k].position = s32(p);
            taken[p] = true;
        } else {
            failed = true;
        }
    }
    // Each position is given out once, so there are as many free positions as records still
    // without one, and scan stays below n when it is used.
    u32 scan = 0;
    for (UiChSlotRecord& r : list->records) {
        if (r.position >= 0) continue;
        while (scan < n && taken[scan]) ++scan;
        r.position = s32(scan);
        ++scan;
    }
    if (failed && repaired) *repaired = UiChSelectOrderString(*list);
    return failed;
}

std::u16string UiChSelectOrderString(const UiChSlotList& list) {
    std::u16string s;
    for (const UiChSlotRecord& r : list.records) {
        if (!HasName(r)) break;
        s.push_back(char16_t(r.position + 1));
    }
    return s;
}

void UiChSelectSort(UiChSlotList* list, u32 order, const char16_t* slotOrder, bool* rewrite,
                    std::u16string* repaired) {
    *rewrite = false;
    switch (order) {
        case kUiChSortCustom:
            *rewrite = UiChSelectAssign(list, slotOrder, repaired);
            // Any repaired string was already built inside UiChSelectAssign, while the records
            // were still in name order.
            std::stable_sort(list->records.begin(), list->records.end(),
                             [](const UiChSlotRecord& a, const UiChSlotRecord& b) { return a.position < b.position; });
            break;
        case kUiChSortGrouped:
            std::stable_sort(list->records.begin(), list->records.end(), Grouped);
            break;
        default: break;
    }
}

std::u16string UiChSelectOrderAfterDelete(const std::vector<UiChEntry>& entries, u32 slotCount,
                                          const char16_t* deleted, const char16_t* slotOrder) {
    std::vector<UiChEntry> working = entries;
    UiChEntry gone{};
    for (u32 i = 0; i < kGcNameUnits && deleted[i]; ++i) LePut16(gone.data() + kUiChEntryName + 2 * i, deleted[i]);
    // The deleted name goes back in so that the old string's units line up with the names again;
    // entries must no longer hold it. For A, B, C with {3, 1, 2}, deleting B gives {3, 2}, and
    // position 0 is left for an empty slot.
    working.push_back(gone);
    UiChSlotList list;
    UiChSelectBuild(working, slotCount, &list);
    UiChSelectAssign(&list, slotOrder, nullptr);
    const Named target = NameOf(UiChSlotRecord{-1, gone});
    for (auto it = list.records.begin(); it != list.records.end(); ++it)
        if (StrCmpW(NameOf(*it).name, target.name) == 0) {
            list.records.erase(it);
            break;
        }
    return UiChSelectOrderString(list);
}
