#pragma once
// Character creation's own notifications: the context tells the wizard's
// steps what changed (a family of its own, apart from the UI_MSG_ broadcasts).

#include "base/rtl/Types.h"

constexpr u32 CR_MSG_APPEARANCE_CHANGED = 0x20000000;  // wparam: the appearance field
constexpr u32 CR_MSG_SEX_CHANGED = 0x20000001;
constexpr u32 CR_MSG_CHAPTER_CHANGED = 0x20000002;  // wparam: the chapter choice
constexpr u32 CR_MSG_CAN_CREATE_CHANGED = 0x20000003;
constexpr u32 CR_MSG_ITEM_CHANGED = 0x20000004;  // wparam: the colour slot
constexpr u32 CR_MSG_OPTIONS_CHANGED = 0x20000005;
constexpr u32 CR_MSG_PROFESSION_CHANGED = 0x20000006;
constexpr u32 CR_MSG_STATE_CHANGED = 0x20000008;
