#pragma once
// The cipher book's faces: its contents, which list only the pages of the
// page item the reader dropped on the book, with a slot that shows that
// item and drags it away again; and its one page face, with the take-out
// button.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Message of the cipher contents: wparam const BkCipherTocRange*.
constexpr u32 BK_CIPHER_TOC_MSG_SET = 66;
struct BkCipherTocRange {
    u32 first;
    u32 last;  // inclusive
    u32 mode;  // the page base's side
};
// Message of the slot: wparam the page it shows.
constexpr u32 BK_CIPHER_SLOT_MSG_SET = 64;
// Messages of the cipher page face.
enum : u32 {
    BK_CIPHER_PAGE_MSG_SET = 66,     // wparam the page
    BK_CIPHER_PAGE_MSG_ENABLE = 67,  // wparam 0: the take-out button is disabled
};

// Child ids of the cipher contents.
enum : u32 {
    BK_CTOC_CIPHER_LINE = 0,
    BK_CTOC_RULE = 1,
    BK_CTOC_SLOT = 2,
    BK_CTOC_LIST = 3,
    BK_CTOC_HEADING = 4,
    BK_CTOC_HINT = 5,
};
// Child ids of the cipher page face.
enum : u32 {
    BK_CPAGE_TAKE_OUT = 0,
    BK_CPAGE_RULE = 1,
    BK_CPAGE_BODY = 2,
    BK_CPAGE_TITLE = 4,
};

// Codes the cipher contents raise. The value is a page, or for the question
// an s32* that receives the selected item (-1: none).
enum : u32 {
    BK_CTOC_NOTIFY_INSERT = 6,
    BK_CTOC_NOTIFY_TURN = 7,
    BK_CTOC_NOTIFY_ASK_SELECTED = 9,
    BK_CTOC_NOTIFY_DRAGGED_AWAY = 10,
};
// Codes the slot raises to the contents.
enum : u32 {
    BK_CSLOT_NOTIFY_DRAGGED_AWAY = 6,
    BK_CSLOT_NOTIFY_ASK_SELECTED = 7,  // wparam s32*
};
// The code the cipher page face raises: take its page out.
constexpr u32 BK_CPAGE_NOTIFY_TAKE_OUT = 9;

u32 BkCipherTocProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkCipherSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkCipherPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
