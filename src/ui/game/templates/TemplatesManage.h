#pragma once
// The management window: one page per template kind, each a template list
// with its buttons to open folders, delete, reload and rename (which may move
// a template into another folder); the rename dialog lives on its page.
// Creation parameter: const u32* {kind}; kind 2 opens on the skills page.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of a page.
enum : u32 {
    kTemplatesManageClose = 0,
    kTemplatesManageDelete = 1,
    kTemplatesManageOpen = 2,
    kTemplatesManageRefresh = 3,
    kTemplatesManageRename = 4,
    kTemplatesManageList = 5,
    kTemplatesManageDialog = 6,
};
// Children of the rename dialog.
enum : u32 {
    kTemplatesRenameCancel = 0,
    kTemplatesRenameOk = 1,
    kTemplatesRenameName = 2,
    kTemplatesRenameLabel = 3,
};
// Child 0 of the window is the page control; a page's id is its kind.
constexpr u32 kTemplatesManagePages = 0;

u32 TemplatesManageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 TemplatesManagePageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 TemplatesRenameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
