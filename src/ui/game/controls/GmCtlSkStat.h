#pragma once
// One figure of a skill (a cost, a time, a recharge): the value as text with
// a small icon at its right and a tooltip naming the figure. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiTip.h"

// Creation record (required).
struct GmCtlSkStatCreate {
    u32 skill;
    u32 kind;  // 0..9
};

// The tooltip's record: the source factory, then skill and kind.
struct GmCtlSkStatTipRequest {
    UiTipSourceRequest base;
    u32 skill;
    u32 kind;
};

constexpr u32 kGmCtlSkStatKinds = 10;

u32 GmCtlSkStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
UiTipSource* GmCtlSkStatTipSource(const UiTipSourceRequest* request);

// The figure's value text (a coded string in the text ring), its icon cell
// and its tooltip text id.
const u16* GmCtlSkStatValueText(u32 skill, u32 kind);
u32 GmCtlSkStatIconCell(u32 kind);
u32 GmCtlSkStatTipTextId(u32 kind);
