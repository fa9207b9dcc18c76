#pragma once
// The frame toolkit's public surface: frame ids in, checked on every call (0
// where a frame is required is fatal; where a call takes "frame or 0", 0 is
// the root). Game thread only. This header brings in every module's public
// functions.

#include "frames/FrCursor.h"
#include "frames/FrFont.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrLayout.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMain.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "frames/FrTypes.h"

// Lifecycle. The name (may be null) is kept hashed for FrameFindChildByNameHash.
u32 FrameCreate(u32 parentOrRoot, u32 style, u32 childId, FrProc proc, uintptr_t param,
                const char16_t* name);
// 1 when the frame was closed or went away, 0 when the close was refused.
u32 FrameClose(u32 frame);
// 1 when the frame was destroyed; an id no longer valid is ignored (0).
u32 FrameDestroy(u32 frame);
void FrameDestroyChildren(u32 frame);
u32 FrameIsValid(u32 frame);
u32 FrameIsDestroying(u32 frame);

// State of the frame as a whole.
void FrameShow(u32 frame, u32 visible);
void FrameEnable(u32 frame, u32 enable);
u32 FrameIsVisible(u32 frame);
u32 FrameIsEnabled(u32 frame);
u32 FrameIsDisplayed(u32 frame);
u32 FrameIsEffectivelyEnabled(u32 frame);
u32 FrameTestStyle(u32 frame, u32 mask);
void FrameSetUserValue(u32 frame, u32 value);
u32 FrameGetUserValue(u32 frame);
u32 FrameGetChildId(u32 frame);

// Scale and pixel helpers.
float FrameGetPixelUnit();
float FrameSnapCoord(float value);
void FrameSnapPoint(FrPointF* out, FrPointF point);
// Unless flags bit 0 is set, makes the font set current and lays everything
// out again; then broadcasts message 58 with {fontSet, (flags >> 1) & 1}.
void FrameSetFontSet(u32 fontSet, u32 flags);
void FrameSetUiScaleLevel(s32 level);
s32 FrameRefreshUiScale();
float FrameGetUiScale();
u32 FrameIsUiScaleAutomatic();

// Control messages that carry a text-draw record (code 64 or above); wparam
// points at the record. The result is the message's.
struct FrTextDrawMsg {
    const char16_t* text;
    u32 length;
    FrRectF rect;
    u32 layoutFlags;
    u32 styleFlags;
    u32 extra;
    void* info;      // FrTextLayoutOut or null
    void* outModels;  // null, or where a caller wants the models
};
u32 FrameSendRectMessage(u32 frame, u32 code, const char16_t* text, u32 length, FrRectF rect,
                         u32 layoutFlags, u32 styleFlags, u32 extra, void* info, void* outModels);
// Adds the record's text in the frame's text style to content layer 6.
void FrameAddTextRecord(u32 frame, const FrTextDrawMsg* record);

// Input state.
u32 FrameIsKeyDown(u32 key);
u32 FrameIsKeyToggled(u32 key);
u32 FrameIsMouseButtonDown(u32 button);
// Mouse-look while the button is held.
void FrameCaptureMouse(u32 button);

// The solid-colour class: message 1's word c picks one of ten colours, drawn
// over the record's rectangle in the content layer of the same number.
u32 FrSolidColorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A procedure that does nothing, for dispatch slots a class leaves empty.
u32 FrDefaultSlot(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
extern const u8 FrSolidColors[10][4];
