#pragma once
// The character information panel of character select: the selected
// character's name, kind, chapter, number, location and professions.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kUiChInfoChapter = 64;    // lparam: s32* (-1 when not valid)
constexpr u32 kUiChInfoKind = 65;       // lparam: u32*
constexpr u32 kUiChInfoPrimary = 66;    // lparam: u32* (11 when not valid)
constexpr u32 kUiChInfoSecondary = 67;  // lparam: u32* (11 when not valid)
constexpr u32 kUiChInfoValid = 68;      // lparam: u32*
constexpr u32 kUiChInfoShow = 69;       // wparam: const char16_t* name

// Children of the panel.
constexpr u32 kUiChInfoLineChapter = 0;
constexpr u32 kUiChInfoLineNumber = 1;
constexpr u32 kUiChInfoLineLocation = 2;
constexpr u32 kUiChInfoLineName = 3;
constexpr u32 kUiChInfoLineProfessions = 4;
constexpr u32 kUiChInfoLineNotValid = 5;
constexpr u32 kUiChInfoLineKind = 6;

struct CharSummary;
// Reads the summary of a character-list entry (132 bytes) when the entry is
// the named character's: whether it is valid for the panel.
bool UiChInfoReadEntry(const u8* entry, const char16_t* name, CharSummary* out);

// Creation parameter: a pointer to a name pointer.
u32 UiChInfoProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
