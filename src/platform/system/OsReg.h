#pragma once
// The program's registry module: keys and string or 32-bit number values, on the
// host registry store. Failures are never reported: opening gives null, reads give
// empty text or 0, writes and deletions are silent. A null key makes every value
// operation do nothing.

#include "base/rtl/Types.h"

struct OsRegKey;
using HRegKey = OsRegKey*;

// The two roots. The machine root is read-only here, so writers use the user root.
inline HRegKey const kRegLocalMachine = reinterpret_cast<HRegKey>(uintptr_t{1});
inline HRegKey const kRegCurrentUser = reinterpret_cast<HRegKey>(uintptr_t{2});

// Access words.
constexpr u32 kRegAccessRead = 0x20019;
constexpr u32 kRegAccessWrite = 0x20006;
constexpr u32 kRegAccessAll = 0xF003F;

// Creates or opens parent\subkey; null when it cannot be created or the access
// cannot be granted. Parent and subkey must be given.
HRegKey OsRegCreateKey(HRegKey parent, const char16_t* subkey, u32 access);
// Opens an existing parent\subkey; null when missing. Parent and subkey must be given.
HRegKey OsRegOpenKey(HRegKey parent, const char16_t* subkey, u32 access);
void OsRegCloseKey(HRegKey key);
void OsRegDeleteKey(HRegKey key, const char16_t* subkey);

// Reads a text value into out, cut and terminated at size - 1; empty when the key
// is null, the value is missing or it is a number.
void OsRegGetString(HRegKey key, const char16_t* name, u32 size, char16_t* out);
// -> 1 with *out the value of a number value; 0 otherwise (*out = 0, or untouched
// with a null key).
u32 OsRegGetDword(HRegKey key, const char16_t* name, u32* out);
void OsRegSetString(HRegKey key, const char16_t* name, const char16_t* text);
void OsRegSetDword(HRegKey key, const char16_t* name, u32 value);
void OsRegDeleteValue(HRegKey key, const char16_t* name);

// Reads value name of "Software\<keyName>" from the machine root when that key
// exists, else from the user root; empty when neither key exists.
void OsRegGetSoftwareString(const char16_t* keyName, const char16_t* valueName, char16_t* out,
                            u32 size);
