#pragma once
// The speech bubble's text: a chat line (from the server) cleaned for the
// bubble: links shown as their names in brackets, paragraph tags dropped,
// the chat filter applied, and, for bubbles that shorten, a long text cut.

#include <string>

#include "base/rtl/Types.h"

// Cleans text in place at the chat filter level; the result is never longer
// than the text it came from.
void AtMonologClean(std::u16string* text, u32 filterLevel, u32 shorten);

#include "frames/FrTypes.h"

// The speech bubble over an agent: a cleaned chat line in a bubble with a
// tail, shown for a reading time (or the given one), then faded out.
// Creation parameter: const AtMonologDesc*.
struct AtMonologDesc {
    u32 agent;
    const u16* text;  // coded
    u32 displayMs;    // 0: the reading time of the text
    u32 shorten;
};

u32 AtMonologProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The bubble's mesh over the paint rectangle {L, B, R, T} with the tail's
// left edge at tailLeft: 24 vertices (x, y, u, v; column by column) and 90
// indices.
struct AtMonologMesh {
    float x[24], y[24], u[24], v[24];
    u16 indices[90];
};
void AtMonologBuildMesh(const float* rect, float tailLeft, AtMonologMesh* out);
// The tail's left edge for an anchor offset b (anchor x less the bubble's x).
float AtMonologTailLeft(const float* rect, float anchorOffset, float width);
