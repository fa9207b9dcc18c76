#pragma once
// The PvP item creation window, game window "PvpItemCreate": for the own
// character or one of its heroes, eight pages (weapon kinds and armour
// pieces) each choose an item of the PvP table, up to three unlocked upgrades
// and a dye shared by all pages; one request makes the item, after a
// confirmation where a normal item would be replaced. Built only for a
// character made for PvP play. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Window children.
enum : u32 {
    kPvpCreateRoster = 0,
    kPvpCreateButton = 1,
    kPvpCreateEquip = 2,
    kPvpCreatePages = 3,
    kPvpCreateNotice = 4,
    kPvpCreateKeepBox = 6,
    kPvpCreateReplaceBox = 7,
};
// Page children: the dye picker, the title and the lists (item list 4, the
// upgrade lists 5, 6 and 3 with their category filters).
enum : u32 {
    kPvpPageDye = 0,
    kPvpPageTitle = 2,
    kPvpPageUpgrades3 = 3,
    kPvpPageItems = 4,
    kPvpPageUpgrades1 = 5,
    kPvpPageUpgrades2 = 6,
};
constexpr u32 kPvpFilterUpgrades1 = 0x10000, kPvpFilterUpgrades2 = 0x100000, kPvpFilterUpgrades3 = 0x4000000;

// A page's creation parameter.
struct PvpPageCreate {
    u32 agent;
    u32 kind;
};
// What a page has chosen (zeros for hidden lists or lists without a
// selection; dye 0 while the picker is hidden).
struct PvpPageChoice {
    u32 itemRow;
    u32 upgrades[3];
    u32 dye;
};
enum : u32 {
    PVP_PAGE_MSG_REFRESH = 64,
    PVP_PAGE_MSG_CHOICE = 65,     // lparam PvpPageChoice* out
    PVP_PAGE_MSG_SET_AGENT = 66,  // wparam the agent
    PVP_PAGE_MSG_SET_DYE = 67,    // wparam the dye index 0..7
};
// To the window: 6 the dye changed (wparam its index), 7 a list's selection.
enum : u32 {
    PVP_PAGE_NOTIFY_DYE = 6,
    PVP_PAGE_NOTIFY_CHOICE = 7,
};

// The dyes the picker offers, in order.
constexpr u32 kPvpDyeCount = 8;
extern const u32 kPvpDyes[kPvpDyeCount];

u32 PvpItemCreateProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PvpItemPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
