#pragma once
// The picture book: one illustrated page with its text and a close button.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Child ids of the picture book and its page's message (wparam the page).
enum : u32 {
    BK_PICTURE_BOOK_CLOSE = 0,
    BK_PICTURE_BOOK_PAGE = 1,
};
constexpr u32 BK_PICTURE_PAGE_MSG_SET = 66;
constexpr u32 BK_PICTURE_PAGE_BODY = 1;

u32 BkPictureBookProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkPictureBookPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
