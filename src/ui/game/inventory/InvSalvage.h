#pragma once
// The salvage window: the components an item offers, or its materials, with
// the chance of keeping the component; the player picks one and confirms or
// cancels, and every way out but the kit's use sends the server exactly one
// answer. Beside it the upgrade confirmation, which asks before a component
// goes into an item. Both are game windows the world view opens on the
// server's answers. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The salvage window's creation record: the item the server named (its name
// is the prompt's), the components offered (0 none), the target and the kit.
struct InvSalvageCreate {
    u32 item;
    u32 components[3];
    u32 target;
    u32 kit;
};
// The option of the materials, after the three components.
constexpr u32 kInvSalvageMaterials = 3;

// Children of the salvage window.
enum : u32 {
    kInvSalvageConfirmBox = 0,
    kInvSalvageBtnCancel = 1,
    kInvSalvageBtnSalvage = 2,
    kInvSalvageDescription = 3,
    kInvSalvagePrompt = 4,
    kInvSalvageOptions = 5,
    kInvSalvagePicture = 6,
};
// Children of an option entry.
enum : u32 {
    kInvSalvageOptionPicture = 0,
    kInvSalvageOptionText = 1,
    kInvSalvageOptionName = 2,
};
// The option entry's messages: the group's 64 and 65, and 67 a new item.
enum : u32 { INV_SALVAGE_OPTION_MSG_SET_ITEM = 67 };
// The option entry's creation record.
struct InvSalvageOptionCreate {
    u32 item;  // 0: the materials without an item of their own
    u32 one;
};

// The chance, in percent, of keeping a component with the kit.
u32 InvSalvageSuccessPercent(u32 kit);
// The window's message: -> the selected option (0..3).
enum : u32 { INV_SALVAGE_MSG_GET_SELECTED = 64 };
u32 InvSalvageGetSelected(u32 window);

u32 InvSalvageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 InvSalvageOptionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The upgrade confirmation's creation record.
struct InvUpgradeCreate {
    u32 target;
    u32 soundClass;
    u32 answer;  // the item the server's answer named
    u32 component;
};
enum : u32 {
    kInvUpgradeBtnCancel = 0,
    kInvUpgradeBtnConfirm = 1,
    kInvUpgradeQuestion = 2,
    kInvUpgradeDescription = 3,
    kInvUpgradePicture = 4,
    kInvUpgradeName = 5,
};
u32 InvUpgradeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
