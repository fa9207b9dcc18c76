/*
 * Stores tooltip settings per frame and shows one tooltip window for the current owner, s_owner.
 * FrTipSetOwner closes the old window and opens the new owner's; changing the settings of the
 * owner closes and opens it again. An owner without a procedure stays the owner but has no window.
 */
#include "frames/FrTooltip.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMouse.h"

namespace {

FrFrame* s_owner;

// The record and its text copy share one allocation, with 32 spare bytes so that slightly longer
// texts can reuse it: size 10 gives capacity 42. Placement carries over from the old record; the
// defaults put the tooltip's lower-left corner on the owner's upper-right corner.
FrTooltip* NewRecord(u32 size, const FrTooltip* old) {
    auto* t = static_cast<FrTooltip*>(MemAlloc(sizeof(FrTooltip) + size + 32, 0, "FrTip", __LINE__));
    MemZero(t, sizeof(FrTooltip) + size + 32);
    t->anchor = old ? old->anchor : 12;
    t->align = old ? old->align : 3;
    if (old) MemCopy(t->offset, old->offset, sizeof t->offset);
    t->size = size + 32;
    return t;
}

void Close() {
    if (FrFrame* root = FrRelGetRoot())
        if (FrFrame* tip = FrRelGetChild(root, FR_CHILD_TOOLTIP)) FrFrameDestroy(tip);
}

void Open(FrFrame* owner) {
    const FrTooltip* t = owner->tooltip.tooltip;
    if (!t || !t->proc) return;
    const u32 tip = FrameCreate(0, t->style | FR_STYLE_TOPLEVEL, FR_CHILD_TOOLTIP, t->proc,
                                reinterpret_cast<uintptr_t>(t->text), nullptr);
    KV_ASSERTM(FrameIdIsLive(tip), "FrTip: the tooltip window could not be created");
    FrameSetMouseFlags(tip, 0, ~0u);
    const FrSizeF s = FrameMeasure(tip, {0, 0});
    // Measuring can run the tooltip's procedure, so the window and the owner are checked again
    // before placing.
    if (!FrameIdIsLive(tip) || s_owner != owner) return;
    const FrRectF& o = owner->rect.outer;
    const u32 a = t->anchor, al = t->align;
    // Bits 2 and 4 pick left and right, 1 and 8 bottom and top; no bit means the centre. For an
    // owner reaching to (140, 70) and a 60 by 20 tooltip, anchor 12 gives the point (140, 70);
    // align 3 puts the tooltip there, align 0 at (110, 60).
    const float px = (a & 2) ? o.x0 : (a & 4) ? o.x1 : (o.x0 + o.x1) / 2;
    const float py = (a & 1) ? o.y0 : (a & 8) ? o.y1 : (o.y0 + o.y1) / 2;
    const float x = (al & 2) ? px : (al & 4) ? px - s.w : px - s.w / 2;
    const float y = (al & 1) ? py : (al & 8) ? py - s.h : py - s.h / 2;
    FrameMove(tip, {x + t->offset[0], y + t->offset[1]});
}

void Reopen(FrFrame* frame) {
    if (s_owner != frame) return;
    Close();
    if (s_owner == frame) Open(frame);
}

}  // namespace

void FrTooltipReleaseFrame(FrFrame* frame) {
    // The window was created with a pointer to the record's text, so it closes before the record
    // is freed.
    if (s_owner == frame) FrTipSetOwner(nullptr);
    if (frame->tooltip.tooltip) MemFree(frame->tooltip.tooltip);
    frame->tooltip.tooltip = nullptr;
}

void FrTipSetOwner(FrFrame* frame) {
    if (frame == s_owner) return;
    if (frame) {
        FrFrame* root = FrRelGetRoot();
        FrFrame* tip = root ? FrRelGetChild(root, FR_CHILD_TOOLTIP) : nullptr;
        // With the pointer over the tooltip itself, the present owner is kept and the window stays
        // open.
        if (tip && FrRelContains(tip, frame)) return;
    }
    Close();
    s_owner = frame;
    if (frame) {
        KV_ASSERTM(FrameIdIsLive(FrFrameId(frame)), "FrTip: the tooltip owner is not a live frame");
        Open(frame);
    }
}

FrFrame* FrTipGetOwner() {
    return s_owner;
}

// Forgets the owner but does not close the window, unlike FrTipSetOwner with null.
void FrTipReset() {
    s_owner = nullptr;
}

void FrameSetTooltip(u32 id, u32 style, FrProc proc, const void* text, u32 size) {
    FrFrame* frame = FrApiFrame(id);
    FrTooltip* t = frame->tooltip.tooltip;
    if (!t || t->size < size) {
        FrTooltip* n = NewRecord(size, t);
        if (t) MemFree(t);
        frame->tooltip.tooltip = t = n;
    }
    t->style = style;
    t->proc = proc;
    if (size) {
        MemCopy(t + 1, text, size);
        t->text = t + 1;
    } else {
        // With size 0 only the pointer is kept, so the caller's text must outlive its use here.
        t->text = text;
    }
    Reopen(frame);
}

void FrameSetTooltipPlacement(u32 id, u32 anchor, u32 align, FrPointF offset) {
    FrFrame* frame = FrApiFrame(id);
    if (!frame->tooltip.tooltip) frame->tooltip.tooltip = NewRecord(0, nullptr);
    FrTooltip* t = frame->tooltip.tooltip;
    t->anchor = anchor;
    t->align = align;
    t->offset[0] = offset.x;
    t->offset[1] = offset.y;
    Reopen(frame);
}

// Clears style, procedure and text but keeps the record with its anchor, alignment and offset. The
// frame also stays the owner, so a later FrameSetTooltip opens the window at once.
void FrameClearTooltipPlacement(u32 id) {
    FrFrame* frame = FrApiFrame(id);
    if (FrTooltip* t = frame->tooltip.tooltip) {
        t->style = 0;
        t->proc = nullptr;
        t->text = nullptr;
    }
    if (s_owner == frame) Close();
}

u32 FrameHasTooltip(u32 id) {
    const FrTooltip* t = FrApiFrame(id)->tooltip.tooltip;
    return t && t->proc ? 1 : 0;
}
