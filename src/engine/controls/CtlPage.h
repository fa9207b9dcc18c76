#pragma once
// The page control: a set of pages, each a child frame, and one tab button
// per page in a row (or rows) along its top edge; pressing a tab shows its
// page and hides the others. A page has its page id as child id, its tab the
// bitwise NOT of it. A look pushed above answers the style query (72).

#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    CTL_PAGE_SINGLE = 0x800,        // one page shows no tab
    CTL_PAGE_HEIGHT_OF_PAGE = 0x2000,
    CTL_PAGE_WIDTH_OF_PAGE = 0x4000,
    CTL_PAGE_WRAP_TABS = 0x8000,
};

// Control messages.
enum : u32 {
    CTL_PAGE_MSG_ADD = 64,  // wparam CtlPageAddArgs*, out u32 page frame
    CTL_PAGE_MSG_DISABLE_TAB = 65,
    CTL_PAGE_MSG_ENABLE_TAB = 66,
    CTL_PAGE_MSG_GET_CURRENT = 67,
    CTL_PAGE_MSG_GET_PAGE = 68,
    CTL_PAGE_MSG_GET_PAGE_OF_TAB = 69,
    CTL_PAGE_MSG_IS_TAB_ENABLED = 70,
    CTL_PAGE_MSG_SHOW = 71,
    CTL_PAGE_MSG_STYLE = 72,  // wparam the single-page flag, out CtlPageStyle
};

// Notifications: 6 a tab was pressed (wparam the page id); 7 a page raised a
// notification (wparam CtlPageNotify*).
enum : u32 {
    CTL_PAGE_NOTIFY_SHOWN = 6,
    CTL_PAGE_NOTIFY_PAGE = 7,
};

struct CtlPageAddArgs {
    const char16_t* label;
    u32 style;
    s32 pageId;
    FrProc proc;
    uintptr_t param;
};
struct CtlPageStyle {
    FrProc pageProc;  // pushed onto every page, or null
    FrProc tabProc;   // pushed onto every tab, or null
    float leftStart, gap, overlap, tabHeight, minTabWidth;
};
struct CtlPageNotify {
    s32 pageId;
    u32 code;
    uintptr_t wparam;
};

u32 CtlPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 CtlPageAddPage(u32 frame, const char16_t* label, u32 style, s32 pageId, FrProc proc, uintptr_t param);
u32 CtlPageGetPage(u32 frame, s32 pageId);
s32 CtlPageGetPageIdOfTab(u32 frame, u32 tabId);
u32 CtlPageIsTabEnabled(u32 frame, s32 pageId);
