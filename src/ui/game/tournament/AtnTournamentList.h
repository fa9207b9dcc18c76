#pragma once
// The list page of the tournament window: every tournament of the current
// table, newest start first, with the registration mark, the details of the
// selected one, and the open and close buttons.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// List page: children and messages.
enum : u32 {
    kAtnListClose = 0,
    kAtnListOpen = 1,
    kAtnListCaption = 2,
    kAtnListList = 3,
};
enum : u32 {
    ATN_LIST_MSG_REBUILD = 64,
    ATN_LIST_MSG_MARKS = 65,
};
// Its notifications: 6 close the window; 7 open the tournament (wparam id).
enum : u32 {
    ATN_LIST_NOTIFY_CLOSE = 6,
    ATN_LIST_NOTIFY_OPEN = 7,
};

// Tournament list: child 0 the view of rows, child 1 the details. It raises
// 6 on a row's double click and 7 with the selected id.
enum : u32 {
    kAtnTournListView = 0,
    kAtnTournListDetail = 1,
};
enum : u32 {
    ATN_TLIST_NOTIFY_DOUBLE = 6,
    ATN_TLIST_NOTIFY_SELECTED = 7,
};

// Row: 64/65 plain and selected look, 83 the record, 84 the mark flag; child
// 0 the highlight, 1 the name, 2 the mark.
enum : u32 {
    ATN_ROW_MSG_RECORD = 83,  // wparam const MsCliTournament*
    ATN_ROW_MSG_MARK = 84,
};
enum : u32 {
    ATN_ROW_NOTIFY_CLICK = 7,
    ATN_ROW_NOTIFY_DOUBLE = 9,
};
enum : u32 {
    kAtnRowHighlight = 0,
    kAtnRowName = 1,
    kAtnRowMark = 2,
};

u32 AtnListPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AtnTournListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AtnTournRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The list's order over two rows (frame ids): nonzero when row a stands after
// row b, so the later start is above and, at one start, the larger id. A row
// whose tournament has left the table stands last.
u32 AtnTournListCompare(u32 a, u32 b);
// The frame list of the tournament list (inside its view).
u32 AtnTournListRows(u32 list);
