#pragma once
// The game's progress bars: four looks that sit on the engine progress bar
// (CtlProgressProc keeps the value, the maximum, the fill rate and the label)
// and draw it textured and animated. Load: one of four skins with a
// cross-fade on a kind change, two flash overlays and a border. Mission: a
// fill with an overlay, colour-animated fill and border, and a run of arrows.
// Effect: a flat backdrop and a coloured fill that flashes white and settles.
// Attrib: one of ten skins or eight team colours, a second (capped) bar, a
// backdrop, a label with arrows and highlight frames.

#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

#include <vector>

enum : u32 {
    // Load.
    UI_PROGRESS_LOAD_MSG_FLASH0 = 74,
    UI_PROGRESS_LOAD_MSG_FLASH1 = 75,
    UI_PROGRESS_LOAD_MSG_KIND = 76,  // wparam kind 0..3, 4 none
    // Mission.
    UI_PROGRESS_MISSION_MSG_BORDER_COLOR = 74,  // wparam const u32* ARGB
    UI_PROGRESS_MISSION_MSG_FILL_COLOR = 75,    // wparam const u32* ARGB
    UI_PROGRESS_MISSION_MSG_ARROWS = 76,        // wparam signed count
    // Effect.
    UI_PROGRESS_EFFECT_MSG_FLASH = 74,
    UI_PROGRESS_EFFECT_MSG_COLOR = 75,  // wparam const u8[4]: blue, green, red, alpha
    // Attrib.
    UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT0 = 74,  // wparam nonzero or 0
    UI_PROGRESS_ATTRIB_MSG_CAP = 75,         // wparam u32 cap value
    UI_PROGRESS_ATTRIB_MSG_ARROWS = 76,      // wparam signed count
    UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT1 = 77,  // wparam nonzero or 0
    UI_PROGRESS_ATTRIB_MSG_TYPE = 78,        // wparam type 0..8, 9 none
    UI_PROGRESS_ATTRIB_MSG_TEAM = 79,        // wparam team 0..7, 8 none
};

constexpr u32 kUiProgressKindNone = 4;
constexpr u32 kUiProgressTypeNone = 9;
constexpr u32 kUiProgressTeamNone = 8;
constexpr u32 kUiProgressSlotNone = 18;

// Styles.
enum : u32 {
    UI_PROGRESS_ATTRIB_WIDE_LABEL = 0x2000,  // the label is drawn whatever the bar's size
    UI_PROGRESS_ATTRIB_FRAMED = 0x4000,      // the wide backdrop, margins left alone
    UI_PROGRESS_ATTRIB_FAINT = 0x8000,       // no cross-fade, everything at alpha 60
};

// One texture cell of a bar: the cell's rectangle in its texture, its size in
// texels, the column placed at the fill position and the column where its
// empty part begins.
struct UiProgressSkin {
    HHandle texture = nullptr;
    HHandle material = nullptr;
    float umin = 0, vmin = 0, umax = 0, vmax = 0;
    s32 cellWidth = 0, cellHeight = 0;
    s32 fillColumn = 0, edgeColumn = 0;
};

// The textured bar over the rectangle at value / maximum (0 when the maximum
// is 0): up to three quads, the cell at its own width with its fill column at
// the fill position, the first and last texel columns stretched to the edges.
HHandle UiProgressBuildBar(FrRectF rect, const UiProgressSkin& skin, u32 value, u32 maximum);
// The bar of no kind: the filled part magenta, the rest purple.
HHandle UiProgressBuildPlainBar(FrRectF rect, u32 value, u32 maximum);
// A run of |count| arrows of the given height around the rectangle's centre,
// clear of a label of width clearance, added to the layer and to the list;
// the run stops at the first arrow that would leave the rectangle.
void UiProgressAddArrows(u32 frame, u32 layer, FrRectF rect, s32 count, float height, float clearance,
                         std::vector<HHandle>* list);

u32 UiCtlProgressLoadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlProgressMissionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlProgressEffectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlProgressAttribProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
