#pragma once
// Critical sections and a few identity queries of the operating system.

#include "base/rtl/Types.h"

#include <mutex>

// Every lock of the program goes through these. The owner may enter again.
// Like the platform's critical section, the record is set up and torn down
// explicitly, so it can live in zero-filled memory.
struct OsCrit {
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};
void OsCritInit(OsCrit* crit);
void OsCritDelete(OsCrit* crit);
void OsCritEnter(OsCrit* crit);
void OsCritLeave(OsCrit* crit);

// A new random (version 4) GUID in its 16-byte layout -> 1, or 0 on failure.
u32 OsCreateGuid(u8 out[16]);

// The user's login name and the machine's name, empty on failure; size in units.
void OsGetUserName(u32 size, char16_t* out);
void OsGetComputerName(u32 size, char16_t* out);
