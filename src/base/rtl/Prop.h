#pragma once
// Per-context module state. Each stateful module owns one numbered slot of a
// context table and reaches its state through the table current on the calling
// thread; threads without a table of their own use the process default table.

#include "base/rtl/Types.h"

constexpr u32 kPropSlotCount = 24;

// Slot owners. Slots 4, 7, 13, 18, 20, 21 and 23 are free.
enum PropSlot : u32 {
    kPropSlotRandom = 0,      // the context's multiply-with-carry generator
    kPropSlotTime = 1,        // the context's virtual clock
    kPropSlotAgent = 2,
    kPropSlotEvent = 3,       // the event context
    kPropSlotMap = 5,         // set and cleared by the map module, no registration
    kPropSlotText = 6,
    kPropSlotFileCache = 8,   // destructor only; the file cache sets the slot itself
    kPropSlotMsgConn = 9,
    kPropSlotAccount = 10,
    kPropSlotCharacter = 11,
    kPropSlotCinematics = 12,
    kPropSlotGadget = 14,
    kPropSlotGuild = 15,
    kPropSlotItem = 16,
    kPropSlotMission = 17,
    kPropSlotParty = 19,
    kPropSlotTrade = 22,
};

// Flags of PropCreateContextTable.
constexpr u32 kPropInteractive = 0x1;     // the table may touch the UI's resources
constexpr u32 kPropNoConstructors = 0x2;  // leave every slot 0

struct PropContextTable {
    void* slot[kPropSlotCount];
    u32 nonInteractive;  // 1 when created without kPropInteractive
};

using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* value);

// Registration happens before the first table is created, typically from a
// static initialiser; the registries need no construction, so the order of
// static initialisation across modules does not matter. No checks.
void PropRegisterCreate(u32 slot, PropCreateProc create);
void PropRegisterDestroy(u32 slot, PropDestroyProc destroy);

// Allocates a zero-filled table and, unless kPropNoConstructors, runs the
// registered constructors in slot order with the new table current; the
// caller's table is current again on return.
PropContextTable* PropCreateContextTable(u32 flags);
// Runs the destructors of the non-zero slots from the top down with the table
// current, restores the previous table (none if it was this one) and frees it.
void PropDestroyContextTable(PropContextTable* table);

PropContextTable* PropGetContextTable();  // null when none is current
void PropSetContextTable(PropContextTable* table);

// The slot of the current table, or of the default table when none is current.
void* PropGet(u32 slot);
void PropSet(u32 slot, void* value);

// 1 when the current table (or the default table) was created interactive.
u32 PropIsInteractive();
