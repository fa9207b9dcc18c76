#pragma once
// The save window: stores a template, captured from a character or handed
// over whole, under a folder and a name of the template store, and reports
// the result in the chat log. Creation parameter: const TemplatesOpenRecord*
// (with the record when the agent is 0).

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kTemplatesSaveCancel = 0,
    kTemplatesSaveOpen = 1,
    kTemplatesSaveSave = 2,
    kTemplatesSaveRefresh = 3,
    kTemplatesSaveName = 4,
    kTemplatesSaveList = 5,
    kTemplatesSaveSummary = 6,
    kTemplatesSaveGone = 7,
    kTemplatesSaveLabel = 8,
};

u32 TemplatesSaveProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
