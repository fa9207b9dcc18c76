#pragma once
// A guild's tabard as a flat picture of aspect 1:2, either of a given design
// or following the player's own guild. Pictures are shared: one registry
// entry per distinct design and look, counted by the frames that show it.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kUiTabardDesignBytes = 28;
constexpr u32 kUiTabardKeyWords = 9;

// Styles of a tabard frame.
constexpr u32 UI_TABARD_OWN_GUILD = 0x400;
constexpr u32 UI_TABARD_FLAT = 0x800;      // the tabard texture's variant 0
constexpr u32 UI_TABARD_OVERLAY = 0x1000;  // blended with the overlay texture

// Key flags (word 1).
constexpr u32 UI_TABARD_KEY_NO_DESIGN = 1, UI_TABARD_KEY_FLAT = 2, UI_TABARD_KEY_OVERLAY = 4;

struct UiTabardKey {
    u32 words[kUiTabardKeyWords];  // caller's value, flags, the design
};

// Control message 64 and the creation parameter: a design to show.
constexpr u32 UI_TABARD_MSG_SET_DESIGN = 64;
struct UiTabardDesign {
    u32 value;
    const u8* design;  // 28 bytes, or null for the plain tabard
};

u32 UiTabardAcquire(const UiTabardKey& key);
void UiTabardRelease(u32 id);
const UiTabardKey& UiTabardGetKey(u32 id);
HHandle UiTabardGetMaterial(u32 id);  // a duplicate, or null before the first draw
void UiTabardSetMaterial(u32 id, HHandle material);
// Live entries (tests and shutdown).
u32 UiTabardGetCount();
// Frees every entry; the UI's shutdown calls it once no frame is left.
void UiTabardClearRegistry();

u32 UiTabardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The picture's rectangle {x, y, w, h} in a frame of that size, and the
// frame's preferred size for the available size.
FrRectF UiTabardPictureRect(float width, float height);
FrSizeF UiTabardMeasure(float availableWidth, float availableHeight);

// The own guild's design (28 bytes into out; 0 when there is no guild). The
// guild client answers unless a test sets its own source (null: the client).
using UiTabardOwnDesignProc = u32 (*)(u8* out);
void UiTabardSetOwnDesignSource(UiTabardOwnDesignProc proc);

// The picture of a key: the composed tabard texture as a material (the
// overlay look blends the overlay texture over it). The caller closes it.
constexpr u32 kUiTabardOverlayFile = 14293;
HHandle UiTabardComposeMaterial(const UiTabardKey& key);
