#pragma once
// The card carousel: a row of picture cards standing on a curved path in
// 3-D. Cards rise one after another, the path scrolls while the mouse rests
// near an edge, the hovered and the selected card grow, the selected card
// carries a running light, and the arrow keys step through the cards that
// can be chosen. Each card has a picture (the caller's material) and a label
// laid out with the frame's font and drawn under the card's transform.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct UiCardSelectParams {
    float cardWidth;
    float cardHeight;
    float endDepth;        // z of the path at both ends
    float referenceDepth;  // bends the path; labels are measured at this depth
    float labelScale;      // larger values give larger text
    u32 visibleCount;      // card positions across the path, at least 2
};

// Control messages (wparam; "out" through lparam and returned).
enum : u32 {
    UiCardSelectAddCard = 64,         // const UiCardSelectCard*
    UiCardSelectClear = 65,
    UiCardSelectDisableCard = 66,     // index
    UiCardSelectEnableCard = 67,      // index
    UiCardSelectGetSelected = 68,     // s32* out
    UiCardSelectIsCardVisible = 69,   // index; u32* out
    UiCardSelectRestartIntro = 70,
    UiCardSelectSetSelected = 71,     // index (-1: none)
    UiCardSelectSetCardMaterial = 72, // const UiCardSelectMaterial*
    UiCardSelectSetCardText = 73,     // const UiCardSelectText*
};

struct UiCardSelectCard {
    u32 selectable;
    HHandle material;  // the picture; the card takes its own reference
    float uv[4];       // u0, v0, u1, v1
};
struct UiCardSelectMaterial {
    u32 index;
    HHandle material;
};
struct UiCardSelectText {
    u32 index;
    u32 flags;  // bit 0: vertical label
    u32 unused;
    const char16_t* text;  // a coded string
};

// Notifications to the parent.
enum : u32 {
    kUiCardSelectNotifyHover = 6,     // wparam const u32[2] {hovered, index}
    kUiCardSelectNotifySelect = 7,    // wparam u32[2] {flag, index}; a nonzero flag afterwards skips the highlight
    kUiCardSelectNotifyDisabled = 8,  // wparam index
};

// Card flags.
enum : u32 {
    kUiCardRiseSounded = 0x1,
    kUiCardSelectable = 0x2,
    kUiCardHovered = 0x4,
    kUiCardSelected = 0x8,
    kUiCardVertical = 0x10,
    kUiCardDrawn = 0x20,
};

u32 UiCardSelectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The path and its camera for a frame of w by h (either 0: aspect 1):
// visibleCount - 1 points, the field of view and the path width.
struct UiCardSelectPath {
    Vec3 points[16];
    u32 count;
    float fieldOfView;
    float width;
};
void UiCardSelectLayoutPath(const UiCardSelectParams& params, float w, float h, UiCardSelectPath* out);
// Position and tangent at u in [0, 1] along the points.
void UiCardSelectPathPoint(const Vec3* points, u32 count, float u, Vec3* position, Vec3* tangent);

// What a card shows, for tests and tools.
struct UiCardSelectCardState {
    u32 flags;
    float u;      // path parameter
    float rise;   // 0 flat, 1 upright
    float scale;
    Vec3 position;
    Vec3 axes[3];   // the card's x, y and z axes before the rise
    HHandle body;   // the picture model
    u32 glyphs;     // label models
    float screen[2];  // the card's centre in the frame, -1 to 1 on each axis
    const void* picture;  // the picture's material object
};
// 0 when the frame is no carousel or the index is past the cards.
u32 UiCardSelectGetCardState(u32 frame, u32 index, UiCardSelectCardState* out);
// The carousel's creation parameters; 0 when the frame is no carousel.
u32 UiCardSelectGetParams(u32 frame, UiCardSelectParams* out);
// The carousel's scroll value.
float UiCardSelectGetScroll(u32 frame);
// Tests: one draw step of the given length, as the draw broadcast runs it.
void UiCardSelectStep(u32 frame, float seconds);
