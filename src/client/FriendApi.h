#pragma once
// The friends list: names the player added (type 1), names the player ignores
// (type 2) and local-only entries (types 3 and 4). The account-server
// connection feeds it through posted events 38, 40 and 44; its requests go to
// the account server. Lives for the process; game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "client/FriendTable.h"

// An entry with its type and status as they were before the change.
struct FriendChanged {
    const FriendEntry* entry;
    u32 type;
    u32 status;
};

// Resets the table and listens to the account server's events (the game
// frame's creation).
void FriendInit();
// Goes offline, stops listening and resets the table.
void FriendShutdown();
void FriendReset();
// Both names non-empty. Types 3 and 4: the existing entry of that name, else a
// new local entry (null). Other types ask the account server (null).
FriendEntry* FriendAdd(const char16_t* displayName, const char16_t* name, u32 type);
void FriendRemove(u32 slot);
void FriendSetType(u32 slot, u32 type);
// Status 0-3: stored and sent -> the account server's error, 0 when sent.
s32 FriendSetStatus(u32 status);
u32 FriendGetStatus();
u32 FriendGetTypeCount(u32 type);
FriendEntry* FriendGetEntry(u32 slot);
FriendEntry* FriendFindByName(const char16_t* name);
// The next entry at or after *cursor (start at 0), moving the cursor past it;
// null at the end.
FriendEntry* FriendNext(u32* cursor);
// 1 when an entry with that display name is an ignored name (type 2).
u32 FriendIsIgnored(const char16_t* displayName);

// A posted event of the account connection: friend updates (38), values (40)
// and statuses (44); other codes are not the list's. Payloads are read within
// length; a short one is logged and dropped.
void FriendHandlePosted(u32 code, const void* payload, u32 length);

// The account-server calls; each starts as the real one. Tests replace them
// (null: the real ones again).
struct FriendServices {
    void (*Change)(const char16_t* name, u32 type);
    void (*Add)(const char16_t* displayName, const char16_t* name, u32 type);
    s32 (*SetStatus)(u32 status);
};
void FriendSetHooksForTest(const FriendServices* services);
