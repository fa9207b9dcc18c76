#pragma once
// The installation's registry values, the user's folder and the installer's
// texts.

#include "base/rtl/Types.h"

constexpr u32 kInTextCount = 15;
constexpr u32 kInIdentifierBytes = 16;
constexpr u32 kInPathChars = 260;

// Once: keeps the texts (the caller keeps them alive) and the identifier.
void InSetup(const char* const* texts, const u8* identifier);
// The "Path" value (user root first) made a full path; empty when not installed.
void InGetInstallPath(u32 size, char16_t* out);
// 1 when the current user may run the program (always, here).
u32 InVerifyGameAccess();
// The user's documents folder joined with the product title.
void InGetUserDir(char16_t* out, u32 size);
// The "Territory" value, or -1 when absent.
s32 InGetTerritory();
// Writes "Territory" under the root where "Path" was found (nothing when not installed).
void InSetTerritory(u32 territory);
// Undoes the installation. Not available yet: logs and returns 0.
u32 InUninstall();
// Text 0..14 given to InSetup.
const char* InGetTextA(u32 index);
