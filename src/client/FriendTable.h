#pragma once
// The friends table: one per process, built on first use. Entries live in
// numbered slots (slot 0 stays empty; freed slots are reused last-freed-first)
// and are found by name and by display name. Game thread only.

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"

constexpr u32 kFriendNameUnits = 20;  // 19 characters and the zero
constexpr u32 kFriendTypes = 5;
constexpr u32 kFriendStatusUnknown = 4;

// Types: 1 a friend and 2 an ignored name (both kept by the account server);
// 3 and 4 local-only entries. Type 0 is never stored.
struct FriendEntry {
    u32 type;
    u32 status;  // 0-3, 4 unknown
    char16_t name[kFriendNameUnits];
    char16_t displayName[kFriendNameUnits];
    u32 slot;
    u32 value;
    THashNode byName;
    THashNode byDisplayName;
};

namespace IFriend {
// Adds an entry, replacing (without notice) one of the same name; the texts
// are cut to 19 characters and an empty display name takes the name.
FriendEntry* TableAdd(u32 type, u32 status, const char16_t* name, const char16_t* displayName);
void TableRemove(FriendEntry* entry);
void TableSetType(FriendEntry* entry, u32 type);
// An empty or equal display name changes nothing.
void TableSetDisplayName(FriendEntry* entry, const char16_t* displayName);
// Removes every entry; the own status becomes 4.
void TableReset();
FriendEntry* TableFindByName(const char16_t* name);
// Calls visit for each entry with that display name until it returns true.
bool TableAnyByDisplayName(const char16_t* displayName, bool (*visit)(const FriendEntry*));
// The entry in a slot, or null (also past the end).
FriendEntry* TableGet(u32 slot);
u32 TableSlotCount();
u32 TableTypeCount(u32 type);
u32& TableOwnStatus();
}  // namespace IFriend
