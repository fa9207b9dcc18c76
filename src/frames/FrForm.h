#pragma once
// Forms: window layouts applied by name. A form gives its window's design
// size and, per child control, a position, size, anchoring letters and a
// minimum size; the layout pass scales the design to the parent's size. The
// frame's slot names its control.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct FrFrame;

struct FrFormSlot {
    s32 control = -1;   // -1: the frame has no form control
    u32 formHash = ~0u;  // form last applied to this frame as a parent; ~0: none
};

// Anchor letters of a control.
enum : u32 {
    FR_FORM_B = 0x1,
    FR_FORM_L = 0x2,
    FR_FORM_R = 0x4,
    FR_FORM_T = 0x8,
    FR_FORM_S = 0x10,  // against the whole screen
    FR_FORM_BY_ID = 0x80000000u,  // the control's key is a child id
};

void FrFormInitSlot(FrFrame* frame);
void FrFormReleaseSlot(FrFrame* frame);
// A frame without a form control answers (0, 0) to each.
FrSizeF FrFormGetSize(FrFrame* frame, FrSizeF parentSize);
// parentPosition: the parent's upper-left corner from the screen's; the
// result is downward from the parent's upper-left corner.
FrPointF FrFormGetPosition(FrFrame* frame, FrPointF parentPosition, FrSizeF parentSize,
                           FrSizeF size);
FrSizeF FrFormGetMinSize(FrFrame* frame);
FrSizeF FrFormGetDesignSize(FrFrame* frame);

// Adds the forms of a profile (sections) to the tables.
void FrFormLoadProfile(HHandle profile);
// Forgets every form: the UI's shutdown undoes its start's load (and tests).
void FrFormResetTables();
// 1 when the tables hold together: forms sorted and unique, each form's
// controls inside the control table and naming it. The number of controls.
u32 FrFormCheckTables(u32* controlCount);

// Public functions.
void FrameLoadForms(const char16_t* name);
// Each control: {child id, x, y, width, height, anchor bits, min width, min height}.
void FrameDefineForm(u32 frameOrRoot, const char16_t* name, const s32* designSize, u32 count,
                     const u32 (*controls)[8]);
u32 FrameApplyLayout(u32 frameOrRoot, const char16_t* name);
