#pragma once
// Character select's working list: the account's playable characters and
// the empty slots after them, in one of three orders. The entries come from
// the server, so every field is read bounded: a name may lack its
// terminator and a summary length may claim more than the entry holds.

#include <array>
#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "net/gc/GcApi.h"
#include "ui/UiChEntry.h"


// Sort orders (the CharSortOrder preference).
enum : u32 {
    kUiChSortCustom = 0,
    kUiChSortName = 1,
    kUiChSortGrouped = 2,
};

using UiChEntry = std::array<u8, kGcCharacterBytes>;

struct UiChSlotRecord {
    s32 position = -1;
    UiChEntry info{};  // all zero for an empty slot
};

struct UiChSlotList {
    std::vector<UiChSlotRecord> records;
    u32 characters = 0;
};

// Whether the entry's summary reads as valid, and its kind flag.
bool UiChEntrySummary(const u8* entry, u32* kindFlag);

// The playable entries (state 0) sorted by name, then empty slots up to the
// slot count.
void UiChSelectBuild(const std::vector<UiChEntry>& entries, u32 slotCount, UiChSlotList* out);
// Gives each record a position from the order string (one unit per record
// of the name-sorted list, 1 + its position) and the free positions to the
// rest. True when some unit could not be used; then *repaired holds the
// string rebuilt from the positions given.
bool UiChSelectAssign(UiChSlotList* list, const char16_t* order, std::u16string* repaired);
// The order string of a name-sorted list: one unit per leading named record.
std::u16string UiChSelectOrderString(const UiChSlotList& list);
// Puts a name-sorted list in the given order. For the custom order, a
// string that did not fit the list sets *rewrite and *repaired.
void UiChSelectSort(UiChSlotList* list, u32 order, const char16_t* slotOrder, bool* rewrite,
                    std::u16string* repaired);
// The order string after a delete: the deleted character's place stays
// empty and the others keep theirs.
std::u16string UiChSelectOrderAfterDelete(const std::vector<UiChEntry>& entries, u32 slotCount,
                                          const char16_t* deleted, const char16_t* slotOrder);
