#pragma once
// One item in an inventory window: a bag slot of the bag row, a slot of a
// bag pane, an equipment position, the cape slot or a slot of the auxiliary
// bag. It draws its item through the item image, shows a background picture
// when empty, starts drags of its item, answers drop queries from the item
// client's data and carries the drops out: it tells its window (which knows
// the bag and the slot), or, for dyes, kits and upgrades, it requests them
// itself. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Drag kinds of the inventory (the drag's kind word); the data is the item id
// except for a book entry, whose data is a copied InvBookEntry.
enum : u32 {
    kInvDragBookEntry = 1,
    kInvDragGoldCarried = 3,
    kInvDragGoldStored = 4,
    kInvDragItem = 5,
    kInvDragBagItem = 6,
    kInvDragUpgrade = 11,
    kInvDragDye = 12,
    kInvDragKit = 13,
    kInvDragSalvageKit = 14,
    kInvDragUseItem = 15,
};

// Answers to a drop query (0 refuses).
enum : u32 {
    kInvDropUpgrade = 2,
    kInvDropMove = 3,
    kInvDropTrash = 4,
    kInvDropWindow = 5,
    kInvDropEquip = 6,
    kInvDropDye = 7,
    kInvDropBagInUse = 8,
    kInvDropSalvage = 11,
    kInvDropSalvageMaterials = 12,
    kInvDropKit = 13,
};

// Slot flags (message INV_SLOT_MSG_FLAGS).
enum : u32 {
    INV_SLOT_TAKES_EMPTY_BAGS = 0x1,
    INV_SLOT_TAKES_FULL_BAGS = 0x2,
    INV_SLOT_TAKES_ITEMS = 0x4,
    INV_SLOT_FAILS_CHECK = 0x8,
    INV_SLOT_WEAPON_SET = 0x20,
    INV_SLOT_ITEM_FLAGS = 0x40,
    INV_SLOT_WEAPON = 0x80,
    INV_SLOT_LOCKED = 0x100,
    INV_SLOT_REFUSES_EQUIPPED = 0x200,
    INV_SLOT_BAG_STYLE = 0x800,
    INV_SLOT_DRAGGING = 0x1000,
};

// Backgrounds: cells of the slot image list.
enum : u32 {
    kInvSlotBgBagFirst = 10,
    kInvSlotBgOpenBag = 13,
    kInvSlotBgCostume = 14,
    kInvSlotBgNone = 15,
    kInvSlotBgEquipped = 16,
    kInvSlotBgCapeLocked = 17,
    kInvSlotBgCape = 18,
};
constexpr u32 kInvSlotImageCount = 20;

// Control messages.
enum : u32 {
    INV_SLOT_MSG_TARGETED_DRAG = 71,  // const InvTargetedDrag*
    INV_SLOT_MSG_BACKGROUND = 72,     // wparam the cell
    INV_SLOT_MSG_MASK = 73,           // wparam equipment position bits
    INV_SLOT_MSG_FLAGS = 74,          // wparam the flags
    INV_SLOT_MSG_KEY = 75,            // wparam the key index (0 none)
    INV_SLOT_MSG_ITEM = 76,           // wparam the item or 0
    INV_SLOT_MSG_MARK = 77,           // wparam 0 or 1
};

// Notifications to the parent (wparam).
enum : u32 {
    INV_SLOT_NOTIFY_BOOK_ENTRY = 6,  // const InvBookEntry*
    INV_SLOT_NOTIFY_CLICK = 7,       // none
    INV_SLOT_NOTIFY_USE = 8,         // none
    INV_SLOT_NOTIFY_HOVER = 9,       // the slot's item
    INV_SLOT_NOTIFY_MOVE = 10,       // const InvMoveDrop*
    INV_SLOT_NOTIFY_EQUIP = 11,      // the item
    INV_SLOT_NOTIFY_DRAG_ENDED = 12,
};

struct InvTargetedDrag {
    u32 kind;
    HHandle texture;  // the slot keeps a duplicate; null: no picture
};
struct InvMoveDrop {
    u32 item;
    u32 split;
};
struct InvBookEntry {
    u32 book;
    u32 entry;
};

u32 InvSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The drop-query answer of a slot holding `slotItem` with `flags` and `mask`
// for a drag of `kind` carrying `dragged` (an item id; unused for kind 1).
u32 InvSlotDropAnswer(u32 kind, u32 dragged, u32 slotItem, u32 flags, u32 mask);
// The item image's display state word of a slot.
u32 InvSlotDisplayState(u32 flags, bool highlighted, bool marked, u32 background, u32 item);
// The drag pointer of the source: its file, whether the drag's own picture
// rides on it, and whether the refusal overlay is added. False for a kind
// without a pointer rule.
struct InvSlotPointer {
    u32 file;
    bool picture;
    bool refused;
};
bool InvSlotPointerFor(u32 kind, u32 answer, InvSlotPointer* out);
// The upgrade sound of a component (its target class and info flags).
u32 InvSlotUpgradeSound(u32 targetClass, u32 infoFlags);

// What a slot shows, for its windows' tests.
struct InvSlotView {
    u32 item, flags, mask, background, state, key;
    bool highlighted, marked, pressed, dragging;
    u32 hovered;
    bool hasDragTexture;
};
bool InvSlotGetView(u32 frame, InvSlotView* out);
// How many slots hold the shared slot image list (0: it is closed).
u32 InvSlotImageListUsers();
