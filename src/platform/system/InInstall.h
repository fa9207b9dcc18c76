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
// Installs the running program's own image as target (an image given in data
// is never written: nothing can check it), registers it under the user root
// (the machine root is read-only here), adds its desktop entries and starts
// the installed copy with relaunch as the image switch. 1 when installed.
u32 InInstall(const void* data, u32 size, const char16_t* target, u32 relaunch);
// Undoes the installation found in the registry (its files, the program's own
// logs, its entries and keys) and says so in a message box. 0 when not installed.
u32 InUninstall();
// The "CD" value, user root first; empty when absent.
void InGetCd(char16_t* out, u32 size);
// Writes "Chapter <n>" = "1" under the root where "Path" was found.
void InSetChapter(u32 chapter);
// The installed program's folder, or the running program's when not installed.
void InGetDefaultInstallFolder(u32 size, char16_t* out);
// There is no folder tree: the given folder is checked (InCheckInstallFolder);
// 1 with its full path when usable.
u32 InChooseFolder(u32 size, char16_t* path);
// 1 when the folder can be created and written and has room; else a message
// box says why and 0. The folders the check created are removed again.
u32 InCheckInstallFolder(u32 size, char16_t* path);
constexpr u64 kInRequiredMegabytes = 3600;
// Text 0..14 given to InSetup.
const char* InGetTextA(u32 index);
void InGetTextW(u32 index, u32 size, char16_t* out);
// Text 0 in UTF-16.
const char16_t* InGetProductTitle();

// Tests: the free space the folder check sees (~0: the real one), and the
// running program's path (null: the real one; also the self-update's and the
// proposed folder's).
void InSetFreeSpaceForTest(u64 bytes);
void InSetProgramPathForTest(const char16_t* path);
