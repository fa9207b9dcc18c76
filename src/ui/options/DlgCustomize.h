#pragma once
// The interface customise page (world view only): it asks the world view
// which windows take part, lays a placement control over each, lists them
// with a check box each (the record's visible bit), and offers two buttons:
// every window back to its default placement, and back to the placement it
// had when the page opened.

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

constexpr u32 kUiWindowListMax = 32;
struct UiWindowList {
    u32 owner;  // the frame whose children the windows are
    u32 count;
    u32 ids[kUiWindowListMax];
    u32 flags[kUiWindowListMax];  // bit 0: not in the check list
    u32 records[kUiWindowListMax];  // window-position preference indices
    u32 firstPlaceId;  // first child id free for the placement controls
};

// Children.
enum : u32 {
    kDlgCustomizeDefaults = 0,
    kDlgCustomizeRestore = 1,
    kDlgCustomizeList = 5,
};

u32 DlgCustomizeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The check list; creation parameter: a pointer to the window list.
u32 DlgCustomizeListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
