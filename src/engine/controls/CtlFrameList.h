#pragma once
// The frame list: a frame whose children are the list's items, each a full
// frame keyed by its child id, stacked from the top edge downward at the
// list's width, optionally kept in the order of a compare procedure; the
// items' notifications reach the list's parent as notification 6. The
// selection group is a frame list that keeps at most one selected item.

#include "base/rtl/Array.h"
#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    CTL_FLIST_KEEP_HIDDEN = 0x800,   // hidden items keep their place
    CTL_FLIST_WIDEST = 0x1000,       // measured width: the widest item
    CTL_FLIST_GROUP_MOVE = 0x2000,   // group: the selection moves to a neighbour
    CTL_FLIST_GROUP_FIRST = 0x4000,  // group: the first item is selected
};

// Control messages.
enum : u32 {
    CTL_FLIST_MSG_CLEAR = 64,
    CTL_FLIST_MSG_ADD = 65,
    CTL_FLIST_MSG_REMOVE = 66,
    CTL_FLIST_MSG_NEXT = 67,
    CTL_FLIST_MSG_NEXT_VISIBLE = 68,
    CTL_FLIST_MSG_GET = 69,
    CTL_FLIST_MSG_GET_RECT = 70,
    CTL_FLIST_MSG_IS_EMPTY = 71,
    CTL_FLIST_MSG_IS_VISIBLE = 72,
    CTL_FLIST_MSG_MOVE = 73,
    CTL_FLIST_MSG_RESORT_ALL = 74,
    CTL_FLIST_MSG_RESORT = 75,
    CTL_FLIST_MSG_SET_LAYOUT = 76,
    CTL_FLIST_MSG_SET_MEASURE = 77,
    CTL_FLIST_MSG_SET_SORT = 78,
    CTL_FLIST_MSG_SHOW = 79,
    CTL_FLIST_MSG_GROUP_RESET = 80,
    CTL_FLIST_MSG_GROUP_GET = 81,
    CTL_FLIST_MSG_GROUP_SET = 82,
};

// Item modes.
enum : u32 {
    CTL_FLIST_AFTER = 0,
    CTL_FLIST_BEFORE = 1,
    CTL_FLIST_FIRST = 2,
    CTL_FLIST_LAST = 3,
};

// Notifications: 6 an item's notification (wparam its FrNotifyInfo copy);
// group: 7 a key lost the selection, 8 a key gained it.
enum : u32 {
    CTL_FLIST_NOTIFY_ITEM = 6,
    CTL_FLIST_NOTIFY_DESELECTED = 7,
    CTL_FLIST_NOTIFY_SELECTED = 8,
};
// Messages the group sends to its items.
enum : u32 {
    CTL_FLIST_ITEM_DESELECT = 64,
    CTL_FLIST_ITEM_SELECT = 65,
};

using CtlFrameListCompare = u32 (*)(u32 a, u32 b);  // nonzero: a stands after b
using CtlFrameListLayout = void (*)(const TArray<u32>& items, const FrSizeF* size);
using CtlFrameListMeasure = void (*)(const TArray<u32>& items, const FrMeasureMsg* measure);

struct CtlFrameListAdd {
    u32 style, key;
    FrProc proc;
    uintptr_t param;
};
struct CtlFrameListFind {
    u32 mode, key;
    u32* outFrame;
    u32* outKey;
};
struct CtlFrameListMove {
    u32 key, mode, other;
};
struct CtlFrameListShow {
    u32 key, visible;
};
struct CtlFrameListGroupState {
    u32 has;
    u32 key;
};

u32 CtlFrameListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlFrameListGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 CtlFrameListAddItem(u32 list, u32 style, u32 key, FrProc proc, uintptr_t param);
void CtlFrameListGetNextItem(u32 list, u32 mode, u32 key, u32* outFrame, u32* outKey);
void CtlFrameListGetNextVisibleItem(u32 list, u32 mode, u32 key, u32* outFrame, u32* outKey);
u32 CtlFrameListGetItem(u32 list, u32 key);
void CtlFrameListGetItemRect(u32 list, u32 key, FrRectF* out);
u32 CtlFrameListIsEmpty(u32 list);
u32 CtlFrameListIsItemVisible(u32 list, u32 key);
void CtlFrameListMoveItem(u32 list, u32 key, u32 mode, u32 other);
void CtlFrameListResortAll(u32 list);
void CtlFrameListResortItem(u32 list, u32 key);
void CtlFrameListSetLayoutProc(u32 list, CtlFrameListLayout proc);
void CtlFrameListSetSortProc(u32 list, CtlFrameListCompare proc);
void CtlFrameListShowItem(u32 list, u32 key, u32 visible);
void CtlFrameListGroupReset(u32 group);
u32 CtlFrameListGroupGet(u32 group, u32* key);
void CtlFrameListGroupSet(u32 group, u32 key);
