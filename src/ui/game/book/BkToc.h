#pragma once
// The faces of the page-turning book: the page background every face stands
// on, the left face of a page (its picture and buttons), the right face (its
// text, or the missing-page picture and the insert button), and the contents
// faces with their lines.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Messages of the page base (every face answers them).
enum : u32 {
    BK_PAGE_MSG_NO_PICTURE = 64,  // wparam 1: the left page's plain background
    BK_PAGE_MSG_SIDE = 65,        // wparam 0 left, 1 right, 2 nothing drawn
};
// The right face's own message: wparam 1 while its page is missing.
constexpr u32 BK_PAGE_RIGHT_MSG_MISSING = 64;
// The contents line's message: wparam the page.
constexpr u32 BK_TOC_ENTRY_MSG_SET = 64;
// Codes a contents line raises (its face adds the page): insert the held
// page item, turn to the page.
enum : u32 {
    BK_TOC_LINE_INSERT = 6,
    BK_TOC_LINE_TURN = 7,
};

// Child ids of the left face.
enum : u32 {
    BK_LEFT_TAKE_OUT = 0,
    BK_LEFT_BOOK_ACTION = 1,
    BK_LEFT_RULE = 2,
    BK_LEFT_PICTURE = 3,
    BK_LEFT_NAME = 4,
};
// Child ids of the right face.
enum : u32 {
    BK_RIGHT_INSERT = 0,
    BK_RIGHT_RULE = 1,
    BK_RIGHT_MISSING_PICTURE = 2,
    BK_RIGHT_BODY = 3,
    BK_RIGHT_INSERT_TEXT = 4,
    BK_RIGHT_TITLE = 5,
    BK_RIGHT_MISSING_TEXT = 6,
    BK_RIGHT_NUMBER = 7,
};
// Child ids of a contents face.
enum : u32 {
    BK_TOC_RULE = 0,
    BK_TOC_PICTURE = 1,
    BK_TOC_LIST = 2,
    BK_TOC_TITLE = 3,
    BK_TOC_HEADING = 4,
};
// Child ids of a contents line.
enum : u32 {
    BK_ENTRY_INSERT = 0,
    BK_ENTRY_TITLE = 1,
    BK_ENTRY_LEADER = 2,
    BK_ENTRY_NUMBER = 3,
};
// Style indices of the insert button (BkButtonProc).
enum : u32 {
    BK_INSERT_CIPHER = 2,
    BK_INSERT_PRESENT = 3,
    BK_INSERT_MISSING = 4,
    BK_INSERT_NONE = 5,
};

u32 BkPageBaseProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkPageLeftProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkPageRightProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkTocPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkTocEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Shared by the contents faces: the list of contents lines in a view,
// transparent to the mouse (-> the list); and a line's click raised again by
// the face with the line's page (true when the notification was one).
u32 BkTocCreateList(u32 face, u32 id);
bool BkTocRaiseLine(u32 face, u32 listId, const FrNotifyInfo* n);

// The coded text that shows a server's plain text.
const u16* BkPlainText(const char16_t* text);
