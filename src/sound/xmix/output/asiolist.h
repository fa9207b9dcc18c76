#pragma once
// The installed ASIO drivers, as the registry lists them: HKEY_LOCAL_MACHINE
// "software\asio" names them, and a driver counts only when its class's
// in-process server file exists.

#include "sound/xmix/xmix.h"

namespace host {
class AsioDriver;
}

constexpr s32 kAsioListNoEntry = -5003;

struct AsioDriverEntry {
    AsioDriverEntry* next;
    s32 index;
    u8 clsid[16];
    char description[256];
    char path[512];
    host::AsioDriver* driver;  // once loaded
};

struct AsioDriverList {
    AsioDriverEntry* head;
    s32 count;
    s32 loaded;  // index of the loaded driver, -1 when none
};

// 42 when out of memory.
XMixResult AsioDriverListCreate(AsioDriverList** out);
// Releases every loaded driver.
void AsioDriverListDestroy(AsioDriverList* list);
// The description of driver index in buffer of length bytes: whole when it
// fits, else cut with "..."; kAsioListNoEntry for no such driver.
s32 AsioDriverListName(AsioDriverList* list, s32 index, char* buffer, s32 length);
// Loads the first driver of that (cut) name, unloading the current one; when
// it cannot be loaded the one before is loaded again and the answer is false.
bool AsioDriverListLoad(AsioDriverList* list, const char* name);
void AsioDriverListUnload(AsioDriverList* list);
// The loaded driver, or null.
host::AsioDriver* AsioDriverListCurrent(AsioDriverList* list);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in its byte layout; false (zero) when malformed.
bool AsioClsidFromText(const char* text, u8* clsid);
