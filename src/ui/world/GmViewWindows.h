#pragma once
// The game window registry: the 57 windows the player opens and closes in
// the world, row i being the world view's child 17 + i. A row says how the
// window is built, whether its open state is remembered, its title, hotkey,
// start-menu entry and placement slot. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct GmViewWindowRow {
    FrProc proc;
    const char16_t* name;
    u32 dialogFlags;
    u32 style;
    u32 remember;
    u32 title;   // 100267: none
    u32 hotkey;  // 262: none
    u32 entry;   // 17: none
    u32 slot;    // 101: none
};

constexpr u32 kGmWindowCount = 57;
constexpr u32 kGmWindowNoKey = 262;
constexpr u32 kGmWindowNoEntry = 17;
constexpr u32 kGmWindowNoSlot = 101;
constexpr u32 kGmVendorSlot = 91;
constexpr u32 kGmPartySlot = 71;

enum : u32 {
    kGmRowAttributes = 8,
    kGmRowAutoTourn = 9,
    kGmRowDeckBuilder = 10,
    kGmRowInventory = 17,
    kGmRowInvAggregate = 19,
    kGmRowInvAuxiliary = 20,
    kGmRowInvEquipSet = 21,
    kGmRowMapWindow = 23,
    kGmRowNpcInteract = 25,
    kGmRowPvpItemCreate = 38,
    kGmRowSelectMission = 42,
    kGmRowTemplateFirst = 46,
    kGmRowTrade = 53,
    kGmRowVendor = 54,
    kGmRowNpcInteract2 = 55,
};

const GmViewWindowRow& GmViewWindowGetRow(u32 index);
u32 GmViewWindowShow(u32 view, u32 index, u32 show, uintptr_t param);
// Toggles a row: opens it when it is not open.
u32 GmViewWindowToggle(u32 view, u32 index);
u32 GmViewWindowIsPersistent(u32 index);
void GmViewWindowPlacementRestore(u32 frame, u32 keepWidth, u32 keepHeight, u32 slot);
void GmViewWindowPlacementSave(u32 view, u32 frame);
void GmViewWindowTitlesRefresh(u32 view);
void GmViewWindowsRestore(u32 view);
void GmViewWindowsCloseAll(u32 view);
void GmViewNpcWindowsClose(u32 view);
// Child notification record: {child id, frame, code, value, ...}.
void GmViewWindowChildNotify(u32 view, u32 index, const FrNotifyInfo* record);
u32 GmViewTemplateWindowIndex(u32 kind);
void GmViewObserveLeaveConfirm(u32 view);
