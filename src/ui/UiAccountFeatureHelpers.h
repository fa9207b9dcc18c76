#pragma once
// The five kinds of account features the interface lists, mapped to the
// account client's feature keys, their names and what is left to use.

#include "base/rtl/Types.h"

constexpr u32 kUiAccountFeatureKinds = 5;
constexpr u32 kUiAccountFeatureNone = 5;  // a key of no kind

u32 UiAccountFeatureGetName(u32 kind);  // text id
u32 UiAccountFeatureCount(u32 kind);
u32 UiAccountFeatureKindOf(u32 key);
