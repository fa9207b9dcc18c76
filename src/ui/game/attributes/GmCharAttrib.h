#pragma once
// What the attribute windows share: the attribute tooltip, which explains
// one attribute of an agent and what raising or lowering it costs; and the
// character statistic, a stat line with one of the character's point
// counters and its tooltip.

#include "frames/FrTypes.h"
#include "ui/UiTip.h"

// Tooltip styles: the sections shown.
enum : u32 {
    GM_TIP_ATTRIB_LEVEL = 0x400,
    GM_TIP_ATTRIB_LOWER = 0x800,
    GM_TIP_ATTRIB_RAISE = 0x1000,
};

// Creation parameter of the attribute tooltip.
struct GmTipCharAttribParam {
    u32 agent;
    u32 attribute;  // 0..50
};
// Base UiCtlTipProc; child 0 is its markup text.
u32 GmTipCharAttribProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Creation parameter: the statistic index (0..14). Child 0 is the stat line.
u32 GmCharStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The statistic tooltip's source request.
struct GmCharStatTipRequest {
    UiTipSourceRequest base;
    u32 statistic;
};
UiTipSource* GmCharStatTipSourceCreate(const UiTipSourceRequest* request);
