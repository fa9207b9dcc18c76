#pragma once
// The hint: a heads-up panel with a text and a picture or the icon of one of
// the player's skill bar slots, queued in the world view's "Hint" child. Its
// picture sits in the top corner nearer the screen's edge. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation record (the server's timed hint, read by position).
struct GmHintParam {
    u32 key;  // the queue key the world view adds and finds it under
    const char16_t* text;  // coded, or null
    u32 picture;  // archive file id, 0 none
    u32 ms;       // display time, 0 from the text
    u32 hint;
};
enum : u32 { kGmHintText = 0, kGmHintPicture = 1, kGmHintSkill = 2 };
// Hint ids naming the own skill bar's slots (id - 6).
constexpr u32 kGmHintFirstSlot = 6, kGmHintLastSlot = 13;

u32 GmHintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
