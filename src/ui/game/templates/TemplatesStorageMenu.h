#pragma once
// The small drop-down that the skills and the equipment windows carry to
// reach the template windows of one kind for one character. It opens no
// window itself: it broadcasts the request the world view answers, and greys
// the entries whose window is open already.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control messages.
enum : u32 {
    TEMPLATES_MENU_MSG_AGENT = 64,  // agent id (0: none)
    TEMPLATES_MENU_MSG_KIND = 65,   // template kind 0..2
};
// Child 0 is the drop menu; entries carry these commands.
enum : u32 {
    kTemplatesMenuCode = 0,
    kTemplatesMenuLoad = 1,
    kTemplatesMenuManage = 2,
    kTemplatesMenuSave = 3,
};

u32 TemplatesStorageMenuProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The entries' icon painter; creation parameter the icon value (1..5).
u32 TemplatesStorageMenuItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
