#pragma once
// Placement lists: a container places some of its children by rules instead
// of coordinates, in one of nine cells (corners, edge middles, centre) or
// beside an earlier item. Solved after the container's own rectangle, and
// asked for the container's preferred size when measuring finds nothing else.
// Local coordinates of the container, y upward.

#include "base/rtl/Array.h"
#include "frames/FrTypes.h"

struct FrFrame;

// Placement flags.
enum : u32 {
    FR_PLACE_ABOVE = 0x1,
    FR_PLACE_RIGHT = 0x2,
    FR_PLACE_LEFT = 0x4,
    FR_PLACE_BELOW = 0x8,
    FR_PLACE_FROM_EXTENT = 0x10,
    FR_PLACE_GAP = 0x20,
    FR_PLACE_BOTTOM = 0x40,
    FR_PLACE_CENTRE = 0x80,
    FR_PLACE_LEFT_EDGE = 0x100,
    FR_PLACE_RIGHT_EDGE = 0x200,
    FR_PLACE_TOP = 0x400,
    FR_PLACE_ABSOLUTE = 0x800,
    FR_PLACE_FILL_WIDTH = 0x10000,
    FR_PLACE_FILL_HEIGHT = 0x20000,
    FR_PLACE_NO_HEIGHT = 0x40000,
    FR_PLACE_NO_WIDTH = 0x80000,
    FR_PLACE_MATCH_SIDE = 0x100000,
    FR_PLACE_AT_MOST_REF = 0x200000,
    FR_PLACE_AT_LEAST_REF = 0x400000,
    FR_PLACE_CAP = 0x800000,
    FR_PLACE_MINIMUM = 0x1000000,
    FR_PLACE_OFFSET = 0x2000000,
    FR_PLACE_SKIP_HIDDEN = 0x4000000,
};

constexpr u32 FR_PLACE_PREVIOUS = 0xFFFFFFFFu;  // reference: the item placed last

struct FrPlacementState {
    struct Placed {
        u32 childId;
        FrRectF rect;
        u32 flags;  // the flags that chose its cell
    };
    float W = 0, H = 0;
    FrRectF cells[9];
    TArray<Placed> placed{16};
    TArray<s32> itemEntry{16};  // per item, its entry in placed or -1
    u32 item = 0;               // the item being placed
};

class FrPlacementItem {
public:
    FrPlacementItem(u32 childId, u32 flags, u32 referenceId)
        : m_childId(childId), m_flags(flags), m_referenceId(referenceId) {}
    virtual ~FrPlacementItem() = default;
    virtual void GrowMeasure(FrPlacementState* state, FrSizeF* size);
    virtual void Place(FrPlacementState* state, FrFrame* container, u32 apply);
    virtual u32 HasChildId(u32 id) { return id == m_childId; }

private:
    u32 m_childId;
    u32 m_flags;
    u32 m_referenceId;
    FrPointF m_a{0, 0};
    FrPointF m_b{0, 0};
};

void FrPlacementSolve(FrFrame* frame, FrSizeF clientSize);
FrSizeF FrPlacementMeasure(FrFrame* frame, FrSizeF available);
// Deletes the items, last first.
void FrLayoutReleaseFrame(FrFrame* frame);

// Public function.
void FrameAddPlacement(u32 frame, u32 childId, u32 flags, u32 referenceId);
