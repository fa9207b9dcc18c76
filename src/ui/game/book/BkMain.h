#pragma once
// The book viewer's frame, "Book" under the world view: it opens the book the
// server names, keeps the one content frame of the book's kind as its child
// 0, and turns the content's requests into item requests to the server.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Messages of BkMainProc.
enum : u32 {
    BK_MAIN_MSG_OPEN = 64,  // wparam const BkOpenRecord*
};
struct BkOpenRecord {
    u32 item;
    u32 sound;  // archive file id, 0: none
};

// Messages every content frame answers.
enum : u32 {
    BK_CONTENT_MSG_OPENED = 64,     // a book was opened: show it from its start
    BK_CONTENT_MSG_CHANGED = 65,    // the open book's pages changed: keep the page
    BK_CONTENT_MSG_INVENTORY = 66,  // the carried items changed
};
// Codes a content frame raises to the book frame (the value a page number).
enum : u32 {
    BK_NOTIFY_CLOSE = 6,
    BK_NOTIFY_BOOK_ACTION = 7,
    BK_NOTIFY_TAKE_OUT = 8,
    BK_NOTIFY_INSERT = 9,
};

u32 BkMainProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The content procedure of a book kind 0..3.
FrProc BkMainKindProc(u32 kind);
