#pragma once
// The description card of one skill: its icon, name, an optional tag line,
// up to four figures and the full description at the agent's ranks. A drag
// source for its skill. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    GM_SKCARD_MSG_AGENT = 64,  // agent id (0: the general description)
    GM_SKCARD_MSG_FLAGS = 65,  // SkListItem flags, bits 0 to 2
    GM_SKCARD_MSG_SKILL = 66,  // skill id (0 none)
};
// Notifications: drag permission (lparam u32* preset 0), then the drag
// cursor's size (lparam FrSizeF* preset 56 x 56).
enum : u32 {
    GM_SKCARD_NOTIFY_DRAG_SIZE = 6,
    GM_SKCARD_NOTIFY_DRAG_ALLOWED = 7,
};
// Children.
enum : u32 {
    kSkCardIcon = 0,
    kSkCardStat2 = 1,
    kSkCardStat3 = 2,
    kSkCardStat4 = 3,
    kSkCardStat1 = 4,
    kSkCardDescription = 5,
    kSkCardTag = 6,
    kSkCardName = 7,
};

u32 GmCtlSkCardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
