#pragma once
// Content layers of a frame: the graphics models it shows in ten numbered
// layers, rebuilt only when invalidated (the frame repaints them in its answer
// to messages 1 and 8), its alpha with fades, the blinking of layer 7 while it
// has the focus, and the dimming of the screen behind modal frames.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/List.h"
#include "frames/FrTypes.h"

struct FrFrame;
struct FrDimQuad;

constexpr u32 kFrContentLayers = 10;
constexpr u32 kFrContentAllLayers = 0x3FF;
constexpr u32 kFrBlinkLayer = 7;

struct FrContentBlock {
    float fadeDuration = 0;
    float fadeElapsed = 0;
    u32 fadeFlags = 0;
    float fadeFrom = 0;
    float fadeTo = 0;
    u32 dirty = kFrContentAllLayers;
    FrDimQuad* dim = nullptr;
    TArray<HHandle> layers[kFrContentLayers];
    u32 layerCount = 0;  // highest layer used + 1
    float alpha = 1;
    TLink fadeLink;   // running fades, later the close list
    TLink dirtyLink;  // the dirty-content queue
    FrFrame* frame = nullptr;
    u32 pass = 0;  // the content pass that last rebuilt it
};

// Fade flags.
enum : u32 {
    FR_FADE_DESTROY = 1,
    FR_FADE_FOCUS = 2,
    FR_FADE_JUMP = 4,
};

// FrContentInvalidate modes.
enum : u32 {
    FR_CONTENT_REBUILD = 0,    // every layer dirty (2 too)
    FR_CONTENT_RESUBMIT = 1,   // every layer handed over again with new transforms (3 too)
    FR_CONTENT_REBUILD_MASK = 4,
};

void FrContentInitFrame(FrFrame* frame);
void FrContentOnCreate(FrFrame* frame);
void FrContentReleaseFrame(FrFrame* frame);
void FrContentOnFlagsChanged(FrFrame* frame, u32 flags, u32 changed);
void FrContentInvalidate(FrFrame* frame, u32 mode, u32 mask = kFrContentAllLayers);
void FrContentInvalidateTree(FrFrame* frame);
// Models may be added only to a layer being rebuilt. With take the handles
// become the layer's; otherwise it keeps duplicates.
void FrContentAddModels(FrFrame* frame, u32 count, const HHandle* models, u32 layer, u32 take);
// 0 past the last layer; else appends the layer's models and returns 1.
u32 FrContentCollectLayer(FrFrame* frame, u32 layer, TArray<HHandle>* out);
// The dimming quad's model, drawn before the frame over the whole root; null
// when there is none.
HHandle FrContentGetDimModel(FrFrame* frame);
void FrContentSubmit(FrFrame* frame, u32 mask);
float FrContentEffectiveAlpha(FrFrame* frame);
void FrContentApplyAlpha(FrFrame* frame, float alpha);
// Rebuilds dirty content, destroys faded frames, blinks, fades and dims.
void FrContentPass(float seconds);

// Public functions.
void FrameClearContent(u32 frame);
void FrameClearContentLayer(u32 frame, u32 mask);
void FrameSetAlpha(u32 frame, float alpha);
float FrameGetAlpha(u32 frame);
void FrameFade(u32 frame, float from, float to, float seconds, u32 flags);
// Message 1 with {a, b, rect, c, d}.
void FrameSendUpdate(u32 frame, u32 a, u32 b, FrRectF rect, u32 c, uintptr_t d);
// Prepared models into a layer being rebuilt (duplicated).
void FrameAddContent(u32 frame, u32 count, const HHandle* models, u32 layer);
