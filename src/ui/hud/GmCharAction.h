#pragma once
// A button that opens a small menu of up to five actions about a named
// character below it: a click on an entry, or a press on the button dragged
// onto an entry and released there, reports the entry's action to the
// parent as notification 9 with the action index. Game thread only.

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Creation record.
struct GmCharActionCreate {
    u32 mask;              // bit i offers action i (0..4)
    const char16_t* name;  // the character's name
};

constexpr u32 kGmCharActionCount = 5;  // also "no entry"
constexpr u32 kGmCharActionNameUnits = 20;  // with the terminator
constexpr u32 GM_CHAR_ACTION_NOTIFY_CHOSEN = 9;
// The menu child and the entries' highlight message.
constexpr u32 kGmCharActionMenu = 0;
constexpr u32 GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT = 64;
// The button's own question, past the base button's messages: the
// highlighted entry.
constexpr u32 GM_CHAR_ACTION_MSG_HIGHLIGHTED = 96;

u32 GmCharActionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCharActionItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The name as the button keeps it: at most 19 units, never half a
// surrogate pair.
std::u16string GmCharActionName(const char16_t* name);
// The highlighted entry (kGmCharActionCount: none; tests).
u32 GmCharActionHighlighted(u32 button);
