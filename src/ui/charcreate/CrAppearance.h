#pragma once
// The appearance step (wizard child 0): four pick grids, for hair style, hair
// colour, face and skin colour, each a grid of small turning figures of the
// character with one choice each. Only the grid under the mouse is active:
// its figures fade in and it answers the arrow keys. Creation parameter: the
// CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct CrContext;

// The group's children.
enum : u32 {
    kCrAppearanceHairStyle = 0,
    kCrAppearanceHairColor = 1,
    kCrAppearanceFaceType = 2,
    kCrAppearanceSkinColor = 3,
    kCrAppearanceGrids = 4,
};
// A grid's children: 3 + i is the figure of choice i.
enum : u32 {
    kCrPickBackground = 0,
    kCrPickLabel = 1,
    kCrPickSelection = 2,
    kCrPickFirstFigure = 3,
    kCrPickFigures = 16,
};

// Control messages.
constexpr u32 kCrPickSetActive = FrMsgFirstControl;  // grid: wparam 1 active, 0 not
constexpr u32 kCrChoiceSetSelected = 78;              // figure: wparam 1 / 0
constexpr u32 kCrChoiceFade = 79;                     // figure: const CrChoiceFadeMsg*
struct CrChoiceFadeMsg {
    float from, to, seconds;
};

struct CrPickParams {
    CrContext* context;
    u32 field;
    u32 preset;  // the doll's framing preset
};
struct CrChoiceParams {
    CrContext* context;
    u32 field;
    u32 choice;
};

// The grid's cell of a choice (lower-left corner) in a grid of height h.
FrPointF CrPickCell(u32 choice, float h);
// The choice a key (28 to 31) leads to from c among n choices.
u32 CrPickKeyChoice(u32 key, u32 c, u32 n);

u32 CrAppearanceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrAppearancePickProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrAppearanceChoiceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrPickBackgroundProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A handler a label pushes: the label art under its text.
u32 CrLabelArtProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// For tests: a grid's state and a figure's.
struct CrPickState {
    u32 field, active, rebuildPending, stateSeen, reloadPending, loaded;
};
u32 CrPickGetState(u32 grid, CrPickState* out);
struct CrChoiceState {
    u32 hovered, selected;
    float offset, size, opacity;
    float fadeFrom, fadeTo, fadeElapsed, fadeDuration;
};
u32 CrChoiceGetState(u32 figure, CrChoiceState* out);
