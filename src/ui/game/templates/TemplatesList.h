#pragma once
// The browser of one folder level of the template store of one kind, which
// the save, management and load windows embed: sub-folders and templates,
// sorted, the templates that do not fit the chosen character greyed; the
// wait panel covers it while the store is read, and a template entry's
// tooltip shows its summary.

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control messages.
enum : u32 {
    TEMPLATES_LIST_MSG_GET_FOLDER = 64,     // char16_t[260] out: the current folder's path
    TEMPLATES_LIST_MSG_GET_SELECTION = 65,  // TemplatesListSelection* out; nothing selected: {0, 1}
    TEMPLATES_LIST_MSG_OPEN = 66,           // opens the selected folder
    TEMPLATES_LIST_MSG_RELOAD = 67,
    TEMPLATES_LIST_MSG_SELECT = 68,         // const TemplatesListSelection*
    TEMPLATES_LIST_MSG_AGENT = 69,          // agent id
    TEMPLATES_LIST_MSG_KIND = 70,           // template kind 0..2
};

// Notifications to the parent.
enum : u32 {
    TEMPLATES_LIST_NOTIFY_CHANGED = 6,    // value: the template that lost the selection, 0 after a folder change
    TEMPLATES_LIST_NOTIFY_ACTIVATED = 7,  // a template was double-clicked
    TEMPLATES_LIST_NOTIFY_SELECTED = 8,   // value: const TemplatesListSelection*
};

struct TemplatesListSelection {
    u32 id;
    u32 isTemplate;
};

// Children.
enum : u32 {
    kTemplatesListView = 0,
    kTemplatesListPath = 1,
    kTemplatesListWait = 2,
};
constexpr u32 kTemplatesPathUnits = 260;
// The icon strip of the entries: folder, "..", template.
constexpr u32 kTemplatesListIcons = 283991;

u32 TemplatesListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The list's selection ({0, 1} for none, and for no list).
TemplatesListSelection TemplatesListGetSelection(u32 list);
// The frame list inside the list (0 when there is none).
u32 TemplatesListEntries(u32 list);
// Whether an entry key's template or folder entry is greyed (folders never are).
u32 TemplatesListEntryUnfit(u32 list, u32 key);

// Creation parameter: {kind 0 or 1, 0}.
u32 TemplatesWaitProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: {template id, agent}; child 0 is the summary.
u32 TemplatesTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The store's folder of a list path "\\a\\b\\" (0: the kind's own folder, and any path it lacks).
u32 TemplatesFolderIdOf(u32 kind, const std::u16string& path);
// Whether the store knows the template id now, and its kind.
bool TemplatesIdLive(u32 id, u32* kind);
