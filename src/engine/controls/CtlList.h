#pragma once
// The multi-column list: rows of cells in columns whose widths are fractions
// of the list's width. A cell holds a localised text, icons, a data word, a
// value, raw bytes and an optional colour. Rows scroll by whole rows with the
// list's own scroll bar; presses, activations, hover, drags and the selection
// are reported to the parent. Row 0 may be a fixed header (style 0x800).

#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    CTL_LIST_HEADER = 0x800,
    CTL_LIST_BAR_LEFT = 0x1000,
    CTL_LIST_NO_SELECTION = 0x2000,
    CTL_LIST_FROM_BOTTOM = 0x4000,
    CTL_LIST_OWNER_DRAW = 0x8000,
    CTL_LIST_BAR_ALWAYS = 0x10000,
};

// Control messages.
enum : u32 {
    CTL_LIST_MSG_ADD = 64,        // wparam CtlListCellDesc[columns]
    CTL_LIST_MSG_CLEAR = 65,
    CTL_LIST_MSG_REMOVE = 66,     // wparam row, -1 the selection
    CTL_LIST_MSG_REMEASURE = 67,  // wparam CtlListCellRef*
    CTL_LIST_MSG_FIND = 68,       // wparam CtlListCellDesc*
    CTL_LIST_MSG_HIT_TEST = 69,   // wparam CtlListHit*
    CTL_LIST_MSG_GET_CELL = 70,   // wparam CtlListCellDesc*
    CTL_LIST_MSG_GET_COUNT = 71,
    CTL_LIST_MSG_STYLE = 72,      // out CtlListStyle
    CTL_LIST_MSG_GET_TOP = 73,
    CTL_LIST_MSG_GET_SELECTION = 74,
    CTL_LIST_MSG_ACTIVATE = 75,   // wparam CtlListActivate*
    CTL_LIST_MSG_MOVE = 76,       // wparam CtlListMove*
    CTL_LIST_MSG_ACTIVATE_ALT = 77,
    CTL_LIST_MSG_SET_IMAGES = 78,
    CTL_LIST_MSG_SET_CELL = 79,   // wparam CtlListCellDesc*
    CTL_LIST_MSG_SCROLL_TO = 80,
    CTL_LIST_MSG_PUSH_BAR_PROC = 81,
    CTL_LIST_MSG_SELECT = 82,
    CTL_LIST_MSG_DRAW_TEXT = 83,  // FrTextDrawMsg
    CTL_LIST_MSG_DRAW_DISABLED = 84,
    CTL_LIST_MSG_DRAW_SELECTED = 85,
};

// Notifications.
enum : u32 {
    CTL_LIST_NOTIFY_DOUBLE = 6,
    CTL_LIST_NOTIFY_REMOVING = 7,
    CTL_LIST_NOTIFY_PRESS = 8,
    CTL_LIST_NOTIFY_DRAW_CELL = 9,
    CTL_LIST_NOTIFY_ACTIVATE = 10,
    CTL_LIST_NOTIFY_MEASURE_CELL = 11,
    CTL_LIST_NOTIFY_DRAG_END = 12,
    CTL_LIST_NOTIFY_DRAG_MOVE = 13,
    CTL_LIST_NOTIFY_DROP = 14,
    CTL_LIST_NOTIFY_DRAG_OVER = 15,
    CTL_LIST_NOTIFY_ACTIVATE_ALT = 16,
    CTL_LIST_NOTIFY_SELECTED = 17,
    CTL_LIST_NOTIFY_ENTER = 18,
    CTL_LIST_NOTIFY_LEAVE = 19,
};

// Description flags.
enum : u32 {
    CTL_LIST_CELL_BYTES = 0x1,
    CTL_LIST_CELL_DATA = 0x2,
    CTL_LIST_CELL_ICONS = 0x4,
    CTL_LIST_CELL_INSERT = 0x8,
    CTL_LIST_CELL_VALUE = 0x10,
    CTL_LIST_CELL_TEXT = 0x20,
    CTL_LIST_CELL_COLOR = 0x40,
};
// Data word bits.
enum : u32 {
    CTL_LIST_DATA_NOT_CHOOSABLE = 0x1,
    CTL_LIST_DATA_SINGLE_LINE = 0x2,
};

struct CtlListCellDesc {
    u32 flags;
    u32 byteCount;
    u8* bytes;
    u32 data;
    u32 iconCount;
    u32* icons;
    s32 row;
    s32 column;
    u32 value;
    u32 textLength;  // the buffer's characters, for message 70
    char16_t* text;  // coded when given; a buffer for message 70
    u32 color;
    u32 styleFlags;
};
struct CtlListCreate {
    u32 columns;
    const float* fractions;  // columns - 1
    const CtlListCellDesc* header;  // one per column, with style 0x800
};
struct CtlListStyle {
    FrProc barProc;
    float left, bottom, right, top;
    float rowGap, columnGap;
};
struct CtlListCellRef {
    s32 row, column;
};
struct CtlListHit {
    float x, y;
    s32 row, column;
};
struct CtlListActivate {
    s32 row;
    u32 unused;
    float x, y;
};
struct CtlListMove {
    s32 from, to;
};
// Records of the notifications.
struct CtlListPress {
    s32 row, column;
    u32 value;
    float x, y;          // in the parent
    float cellX, cellY;  // in the cell
    float cellWidth, cellHeight;
    u32 buttons;
    u32 last;
};
struct CtlListDouble {
    s32 row, column;
    float x, y;
};
struct CtlListHover {
    s32 row, column;
    u32 value;
    float x, y, cellX, cellY;
};
struct CtlListDraw {
    s32 row, column;
    FrRectF rect;
    u32 unused[2];
    void* models;
};
struct CtlListMeasure {
    s32 row, column;
    float availableWidth, availableHeight;
    FrSizeF* out;
};
struct CtlListDrag {
    s32 row;
    u32 value;
    float x, y, cellX, cellY;
};

u32 CtlListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Convenience wrappers.
void CtlListAddRow(u32 list, const CtlListCellDesc* cells);
void CtlListRemoveRow(u32 list, s32 row);
u32 CtlListGetCount(u32 list);
s32 CtlListGetSelection(u32 list);
s32 CtlListGetTop(u32 list);
void CtlListSelect(u32 list, s32 row);
void CtlListHitTest(u32 list, float x, float y, s32* row, s32* column);
