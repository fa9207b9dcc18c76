#pragma once
// The weapon bar: the four weapon sets as buttons with their main-hand and
// off-hand icons and key digits, the set in use grown and highlighted. A
// click, a key or a cycle asks the server to switch; one request at a time.
// A weapon dropped on a button switches to its set, then equips. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmWeaponBarSets = 4;
constexpr u32 kGmWeaponBarSlotFirst = 0x10000000;  // + set
constexpr u32 kGmWeaponBarPrefFirst = 13;          // + set: the set is shown

// Control messages of the bar.
enum : u32 {
    GM_WEAPONBAR_MSG_SELECT = 64,  // wparam the set 0..3
    GM_WEAPONBAR_MSG_CYCLE = 65,   // wparam 1 forward, 0 backward
};

u32 GmWeaponBarProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmWeaponBarSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The buttons' grid in an area: columns, rows and the button size.
struct GmWeaponBarGrid {
    u32 columns, rows;
    float size;
};
GmWeaponBarGrid GmWeaponBarGridFor(float width, float height);

// What a bar and a button hold (tests).
struct GmWeaponBarView {
    u32 current;
    s32 requested;  // -1: none pending
};
bool GmWeaponBarGetView(u32 bar, GmWeaponBarView* out);
struct GmWeaponSlotView {
    u32 set, selected;
    float grow;
    u32 main, off;
    u32 keyIndex;  // 117: no key
    u32 digitCell;
};
bool GmWeaponSlotGetView(u32 slot, GmWeaponSlotView* out);
// The digit cell of a key-map index.
u32 GmWeaponBarDigitCell(u32 keyIndex);
