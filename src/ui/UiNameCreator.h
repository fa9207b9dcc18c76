#pragma once
// The name entry: the player types a character name, guild name or guild
// tag; the name rules of the account's region check it while it is typed,
// the refused characters are marked in the edit box, and one row per rule
// shows whether it is met. It sends nothing; its callers read the name and
// its validity. Creation parameter: the name kind.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kUiNameCharacter = 0,
    kUiNameGuild = 1,
    kUiNameGuildTag = 2,
};

// Children.
enum : u32 {
    kUiNameCreatorScripts = 0,
    kUiNameCreatorEdit = 1,
    kUiNameCreatorHint = 2,
    kUiNameCreatorLabel = 3,
    kUiNameCreatorSummary = 4,
    kUiNameCreatorFirstRule = 5,  // 5 + row kind
};

// Control messages.
enum : u32 {
    UiNameCreatorGetName = 64,        // wparam the buffer's length in units, lparam the buffer
    UiNameCreatorGetNameLength = 65,  // lparam u32* out
    UiNameCreatorIsValid = 66,        // lparam u32* out
};
// Notification 6 to the parent: the name or the script changed.
constexpr u32 kUiNameCreatorNotifyChanged = 6;

// The rule row of a failed-rule bit (0x1, 0x2, 0x4, 0x8, 0x40, or any of 0x30).
u32 UiNameCreatorRowKind(u32 bits);
// The text a rule row shows: row kind, name kind, script (5 = none yet),
// met flag; *param gets its number parameter's kind (0 none, 1 longest,
// 2 shortest).
u32 UiNameCreatorRowText(u32 row, u32 nameKind, u32 script, bool met, u32* param);

u32 UiNameCreatorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiNameCreatorRuleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
