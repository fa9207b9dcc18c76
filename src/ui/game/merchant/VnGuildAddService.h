#pragma once
// The guild services page: the services an NPC offers the guild, each with
// its icon, name and gold price or the mark that the guild owns it, a detail
// pane with the selected service's description, and the buy button whose
// tooltip says why it is disabled. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnSvcHelp = 0,
    kVnSvcBtnBuy = 1,
    kVnSvcBtnExit = 2,
    kVnSvcList = 3,
    kVnSvcDetail = 4,
    kVnSvcError = 5,
};
// Children of an entry (and of the detail pane).
enum : u32 {
    kVnSvcEntryIcon = 0,
    kVnSvcEntryOwned = 1,
    kVnSvcEntryName = 2,
    kVnSvcEntryText = 3,
    kVnSvcEntryPrice = 4,
    kVnSvcEntrySelection = 5,
};
// Entry messages (64 and 65 are the list's selection looks).
enum : u32 { VN_SVC_ENTRY_MSG_OWNED = 66, VN_SVC_ENTRY_MSG_SERVICE = 67 };
// The detail form of an entry.
constexpr u32 VN_SVC_ENTRY_DETAIL = 0x400;

// Services are 1 to 14; 15 is none.
constexpr u32 kVnServiceNone = 15;
struct VnServiceCreate {
    u32 service, owned;
};
struct VnServiceRow {
    u32 name, description, cell;  // cell 14: no icon
};
VnServiceRow VnServiceGet(u32 service);
u32 VnServicePrice(u32 service);

u32 VnGuildAddServiceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnGuildServiceEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
