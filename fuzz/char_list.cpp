// Character select's list from arbitrary character entries and an arbitrary
// order string: the three orders, the summaries read for the grouped order
// and the panel, and the order string after a delete stay within the
// entries and give every record one place.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/pregame/UiChInfo.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiChSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const u32 slots = data[0] % 12;
    const u32 orderUnits = data[1] % 24;
    data += 2;
    size -= 2;
    std::u16string order;
    for (u32 i = 0; i < orderUnits && size >= 2; ++i, data += 2, size -= 2) {
        const char16_t unit = char16_t(data[0] | (data[1] << 8));
        if (!unit) break;
        order.push_back(unit);
    }
    std::vector<UiChEntry> entries;
    while (size > 0 && entries.size() < 16) {
        UiChEntry e{};
        const size_t n = size < e.size() ? size : e.size();
        std::memcpy(e.data(), data, n);
        data += n;
        size -= n;
        entries.push_back(e);
    }
    for (u32 sort = 0; sort < 3; ++sort) {
        UiChSlotList list;
        UiChSelectBuild(entries, slots, &list);
        bool rewrite = false;
        std::u16string repaired;
        UiChSelectSort(&list, sort, order.c_str(), &rewrite, &repaired);
        if (list.records.size() < slots || list.characters > list.records.size()) abort();
        if (sort == kUiChSortCustom) {
            std::vector<bool> seen(list.records.size(), false);
            for (const UiChSlotRecord& r : list.records) {
                if (r.position < 0 || u32(r.position) >= list.records.size() || seen[r.position]) abort();
                seen[r.position] = true;
            }
            if (rewrite && repaired.size() > list.characters) abort();
        }
        for (const UiChSlotRecord& r : list.records) {
            char16_t name[kGcNameUnits + 1];
            UiChEntryName(r.info.data(), name);
            u32 kind = 0;
            const bool valid = UiChEntrySummary(r.info.data(), &kind);
            // The panel reads the same entry the same way.
            CharSummary summary;
            if (name[0] && UiChInfoReadEntry(r.info.data(), name, &summary) != valid) abort();
        }
    }
    // Delete the first listed character.
    UiChSlotList list;
    UiChSelectBuild(entries, slots, &list);
    if (list.characters) {
        char16_t name[kGcNameUnits + 1];
        UiChEntryName(list.records[0].info.data(), name);
        const std::u16string after = UiChSelectOrderAfterDelete(entries, slots, name, order.c_str());
        if (after.size() > list.records.size()) abort();
    }
    return 0;
}
