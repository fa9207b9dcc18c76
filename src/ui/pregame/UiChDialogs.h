#pragma once
// Character select's small dialogs: the paid rename (spends a rename
// credit), the free rename (a character the server marks as having to be
// renamed) and the delete confirmation (the player retypes the name). Each
// is created with UiCtlDlgProc pushed over it and a pointer to the name
// pointer as its parameter. The rename dialogs send their request
// themselves; the delete dialog only reports the confirmed name.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "net/gc/GcApi.h"

// Notifications to the parent.
enum : u32 {
    kUiChDlgNotifyDone = 6,    // rename: const UiChRenameNames*; delete: the name
    kUiChDlgNotifyCancel = 7,  // wparam 0
};

struct UiChRenameNames {
    char16_t oldName[kGcNameUnits];
    char16_t newName[kGcNameUnits];
};

// Children of the rename dialogs.
enum : u32 {
    kUiChRenameCancel = 0,
    kUiChRenameOk = 1,
    kUiChRenameWait = 2,
    kUiChRenameError = 3,
    kUiChRenameRetype = 4,       // paid: the retyped current name
    kUiChRenameEntry = 5,        // paid: the name entry
    kUiChRenameFreeEntry = 4,    // free: the name entry
    kUiChRenameFreeText = 5,
    kUiChRenameCredits = 6,
    kUiChRenameMatchIcon = 11,
    kUiChRenameMatchText = 12,
    kUiChRenameConfirm = 13,
};

// Children of the delete dialog.
enum : u32 {
    kUiChDeleteText = 0,
    kUiChDeleteEdit = 1,
    kUiChDeleteOk = 2,
    kUiChDeleteCancel = 3,
};

u32 UiChPaidRenameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiChRenameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiChDeleteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Whether a completion (events 37 and 203: {u32 result, new name, old name})
// is the dialog's own: both names read within the payload.
bool UiChRenameIsOwn(const void* payload, u32 length, const char16_t* oldName, const char16_t* newName);
