#pragma once
// The frame tree: each frame's parent, child id and name, its children in
// sibling order (creation order, changed only by FrameSetRelation) and in
// layer order, the tables that find a child by id or by name, and the
// front-to-back order of top-level frames. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Hash.h"
#include "base/rtl/List.h"
#include "base/rtl/Types.h"

struct FrFrame;

struct FrRelation {
    FrRelation* parent = nullptr;  // null for the root and for place-holders
    u32 childId = 0;
    FrRelation* keyParent = nullptr;  // first half of the name key
    u32 nameHash = 0;                 // 0 without a name
    TList<FrRelation> siblings{ListLinkOffset(&FrRelation::siblingLink)};
    TList<FrRelation> layers{ListLinkOffset(&FrRelation::layerLink)};
    s32 layer = 0;
    TLink siblingLink;
    TLink layerLink;
    THashNode idNode;
    THashNode nameNode;  // linked only when the name was free
    FrFrame* frame = nullptr;  // null for a place-holder
};

// Relation kinds of FrameGetRelative.
enum : u32 {
    FR_REL_FIRST_LAYER = 0,
    FR_REL_FIRST_SIBLING = 1,
    FR_REL_NEXT_LAYER = 2,
    FR_REL_LAST_SIBLING = 3,
    FR_REL_PREV_LAYER = 4,
    FR_REL_NEXT_SIBLING = 5,
    FR_REL_PREV_SIBLING = 6,
    FR_REL_LAST_LAYER = 7,
};

// Special children of the root, both top-level.
constexpr u32 FR_CHILD_TOOLTIP = 0xFFFFFFFFu;
constexpr u32 FR_CHILD_DRAG_IMAGE = 0xFFFFFFFEu;

void FrRelationInit(FrFrame* frame, FrFrame* parent, u32 childId, const char16_t* name);
void FrRelationDestroy(FrFrame* frame);

FrFrame* FrRelGetRoot();  // null before the root exists
// Null when there is none; skips place-holders. layerChanged (may be null)
// tells whether the result's layer differs from the reference's.
FrFrame* FrRelGetRelative(FrFrame* frame, u32 kind, FrFrame* reference, u32* layerChanged = nullptr);
FrFrame* FrRelGetChild(FrFrame* parent, u32 childId);
FrFrame* FrRelFindByNameHash(FrFrame* parent, u32 nameHash);
u32 FrRelContains(FrFrame* frame, FrFrame* other);
u32 FrRelIsDisplayed(FrFrame* frame);
u32 FrRelIsEnabledDeep(FrFrame* frame);
FrFrame* FrRelGetTopLevelFrame(FrFrame* frame);  // nearest top-level ancestor, or the root

// Top-level order.
void FrTopLevelAdd(FrFrame* frame);
void FrTopLevelRemove(FrFrame* frame);
// Brings the frame's entry to the front, behind a tooltip or drag image.
void FrTopLevelActivateFrame(FrFrame* frame);
// Top-level frames, back to front.
void FrameCollectTopLevels(TArray<FrFrame*>* out);
FrFrame* FrTopLevelFront();  // null when none

// new = ((old & ~clear) | set) ^ toggle; then the render cache, content,
// keyboard, mouse and text blocks learn the change. Returns the text block's answer.
u32 FrameUpdateFlags(FrFrame* frame, u32 set, u32 clear, u32 toggle);
// 1 when the frame's own flags went from displayed to not displayed or back.
u32 FrFlagsDisplayedChanged(u32 flags, u32 changed);

// Iterates over a frame's children while procedures may destroy some: a
// place-holder moves along next to the child last returned.
struct FrChildCursor {
    FrRelation holder;
    FrFrame* parent = nullptr;
    u32 kind = 0;
    bool started = false;
};
void FrChildCursorBegin(FrChildCursor* cursor, FrFrame* parent, u32 kind);
FrFrame* FrChildCursorNext(FrChildCursor* cursor);
void FrChildCursorEnd(FrChildCursor* cursor);

// Public functions.
u32 FrameGetRoot();
u32 FrameGetParent(u32 frame);
u32 FrameGetChild(u32 frameOrRoot, u32 childId);
u32 FrameFindChildByNameHash(u32 frameOrRoot, u32 nameHash);
u32 FrameGetRelative(u32 frame, u32 kind, u32 reference);
u32 FrameContains(u32 frame, u32 other);
void FrameSetRelation(u32 frame, u32 kind, u32 other);
void FrameSetLayer(u32 frame, s32 layer);
u32 FrameGetTopLevel(u32 frame);
u32 FrameIsEnabledDeep(u32 frame);
