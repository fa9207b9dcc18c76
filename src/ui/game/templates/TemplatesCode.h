#pragma once
// The code window: a template as its text code, and a typed or pasted code
// as a template, which the player applies to the own character, hands to
// the save window or puts into the chat input as a link "[name;code]".
// Creation parameter: the template code request (GmChatTemplateOpen:
// {agent, kind, code, name}).

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kTemplatesCodeCancel = 0,
    kTemplatesCodeLoad = 1,
    kTemplatesCodeSave = 2,
    kTemplatesCodeLink = 3,
    kTemplatesCodeEdit = 4,
    kTemplatesCodeName = 5,
    kTemplatesCodeSummary = 6,
    kTemplatesCodeLabel = 8,
    kTemplatesCodeNameLabel = 9,
};

u32 TemplatesCodeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The chat link of a name and a code, within the chat line's limit: the
// name loses "[", "]" and ";" and is cut to fit.
std::u16string TemplatesChatLink(const char16_t* name, const char16_t* code);
