#pragma once
// Non-client move and resize: windows moved by their caption, resized by
// their edges and corners and closed by a close button, from the part codes
// their hit tests answer; and each frame's caption title and key text.

#include "base/rtl/Types.h"

struct EvtMousePayload;
struct FrFrame;

// Mouse routing: the pointer entered the frame, or left it.
void FrNonclientCaptureBegin(FrFrame* frame);
void FrNonclientCaptureEnd();
void FrNonclientButtonDown(const EvtMousePayload& event, u32 part);
void FrNonclientMouseMove(const EvtMousePayload& event, u32 part);
void FrNonclientButtonUp(const EvtMousePayload& event, u32 part);
// (pressed, hovered) while the frame is the active frame, else (0, 0).
void FrNonclientGetState(FrFrame* frame, u32* pressed, u32* hovered);

// Destruction: pending decodings cancelled, texts removed.
void FrNonclientReleaseFrame(FrFrame* frame);
// Decodes every title again (the language or fonts changed).
void FrNonclientRedecodeTitles();
void FrNonclientReset();

// wparam of message 35.
struct FrNonclientStateMsg {
    u32 doubleClick;
    u32 changed;  // bits of the parts whose state changed
    u32 pressed;
    u32 hovered;
};

// Public functions. Texts are coded strings.
void FrameSetTitle(u32 frame, const u16* coded);
void FrameSetKeyText(u32 frame, const u16* coded);
const char16_t* FrameGetTitle(u32 frame);
const char16_t* FrameGetKeyText(u32 frame);
