#pragma once
// Keyboard focus and key bindings.

#include "base/rtl/Types.h"

struct EvtInfo;
struct FrFrame;

struct FrKeyBlock {
    u32 receivers = 0;
};

void FrKeyInitFrame(FrFrame* frame);
void FrKeyOnCreate(FrFrame* frame);
void FrKeyOnFlags(FrFrame* frame, u32 flags, u32 changed);
// Focus and held keys that refer to the frame.
void FrKeyReleaseRefs(FrFrame* frame);
void FrKeyReleaseFrame(FrFrame* frame);

// Gives the frame the keyboard focus; refuses a frame not displayed (0).
u32 FrKeySetFocus(FrFrame* frame);

// The input language the keyboard module last saw.
u32 FrKeyGetInputLanguage();
void FrKeyOnInputStatus(const void* payload);

// Events 3, 10 to 13, 15 to 18, 20 and 21.
void FrOnKeyEvent(const EvtInfo* info, const void* payload);
