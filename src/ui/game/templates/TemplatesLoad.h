#pragma once
// The load window: applies a stored template to a character (skills: the
// secondary profession, attributes and bar; equipment: the listed items).
// Templates that do not fit are greyed and their load button explains why.
// Creation parameter: const TemplatesOpenRecord* ({kind, agent}).

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kTemplatesLoadCancel = 0,
    kTemplatesLoadLoad = 1,
    kTemplatesLoadOpen = 2,
    kTemplatesLoadRefresh = 3,
    kTemplatesLoadList = 4,
    kTemplatesLoadSummary = 5,
    kTemplatesLoadGone = 6,
};

u32 TemplatesLoadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
