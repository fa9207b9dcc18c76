/*
 * Moves the keyboard focus through a tree of frames and supplies the message handling that
 * containers and controls fall back on. CtlDefFocusWalk climbs from its start and hands each
 * subtree to VisitNode, which calls the callback; a nonzero answer unwinds the whole walk. The
 * container procedure starts such walks on activation, click and focus, the control procedure on a
 * key. No state is kept: each step reads its position from the tree, so a callback that lets the
 * walk go on must leave the visited frame in place.
 */
#include "engine/controls/CtlDef.h"
#include "frames/FrModel.h"
#include "frames/FrGraphics.h"

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMouse.h"

namespace ICtlDef {

// VISIT_ON is zero so that callers can test a result with a plain if and pass any other value
// straight up the recursion.
enum Visit : u32 { VISIT_ON = 0, VISIT_TAKEN = 1, VISIT_ROUND = 2 };

struct Walk {
    u32 first;  // relation kind of the first child in walk order
    bool backward;
    CtlDefWalkProc callback;
    uintptr_t param;
};

bool IsContainer(u32 frame) {
    return FrameHasHandler(frame, CtlDefProc) != 0;
}

// Children before their parent; the stop mark ends a round.
u32 VisitNode(const Walk& w, u32 node, u32 mark) {
    KV_ASSERTM(node != 0, "CtlDef: visit of frame 0");
    // A mark of 0 never matches, because node is nonzero; that is how the start's own subtree is
    // visited without a stop.
    if (node == mark) return VISIT_ROUND;
    for (u32 c = FrameGetRelative(node, w.first, 0); c; c = CtlDefGetSibling(c, w.backward))
        if (const u32 v = VisitNode(w, c, mark)) return v;
    if (FrameHasHandler(node, CtlDefControlProc) && FrameIsEffectivelyEnabled(node) &&
        FrameIsDisplayed(node))
        return w.callback(node, w.param) ? VISIT_TAKEN : VISIT_ON;
    return VISIT_ON;
}

void FocusFirstChild(u32 container) {
    CtlDefFocusWalk(FrameGetRelative(container, FR_REL_FIRST_SIBLING, 0), 0, CtlDefTryFocus);
}

// Descends into every child with its subtree, except frames that stand by
// themselves (style 0x20).
void EnableChildren(u32 frame, u32 enable) {
    // The next sibling is looked up from c after its subtree has been handled, so c must still
    // exist then.
    for (u32 c = FrameGetRelative(frame, FR_REL_FIRST_SIBLING, 0); c; c = CtlDefGetSibling(c, false)) {
        if (FrameTestStyle(c, FR_STYLE_TOPLEVEL)) continue;
        FrameEnable(c, enable);
        // Handlers run by FrameEnable may destroy the child. Its place among the siblings is then
        // lost, so the loop ends.
        if (!FrameIsValid(c)) return;
        EnableChildren(c, enable);
    }
}

}  // namespace ICtlDef

using namespace ICtlDef;

u32 CtlDefFindContainer(u32 frame) {
    for (u32 p = FrameGetParent(frame); p; p = FrameGetParent(p))
        if (IsContainer(p)) return p;
    return 0;
}

u32 CtlDefFocusWalk(u32 start, u32 flags, CtlDefWalkProc callback, uintptr_t param) {
    // An empty container hands in 0 as its first child and simply gets no walk.
    if (!start) return 0;
    const bool back = flags & CTL_WALK_BACKWARD;
    const Walk w{back ? FR_REL_LAST_SIBLING : FR_REL_FIRST_SIBLING, back, callback, param};
    if (!(flags & CTL_WALK_SKIP_START)) {
        if (const u32 v = VisitNode(w, start, 0)) return v == VISIT_TAKEN;
    }
    // With siblings A, B, C in a container and B as the start, a forward walk visits C, wraps to
    // A, then meets B as the mark and returns 0. Going backward it visits A, then C, then B.
    for (u32 r = start;;) {
        const u32 p = FrameGetParent(r);
        if (!p) return 0;
        u32 c = CtlDefGetSibling(r, w.backward);
        if (!c) {
            // Past the last child of a plain grouping frame the walk continues with that frame's
            // own siblings; just a container makes it wrap.
            if (!IsContainer(p)) {
                r = p;
                continue;
            }
            c = FrameGetRelative(p, w.first, 0);  // wrap inside the container
        }
        // If start is the only child, the wrap yields start itself and the round ends at once.
        if (const u32 v = VisitNode(w, c, start)) return v == VISIT_TAKEN;
        r = c;
    }
}

u32 CtlDefGetSibling(u32 frame, bool backward) {
    const u32 parent = FrameGetParent(frame);
    return parent ? FrameGetRelative(parent, backward ? FR_REL_PREV_SIBLING : FR_REL_NEXT_SIBLING, frame) : 0;
}

u32 CtlDefTryFocus(u32 frame, uintptr_t) {
    if (!FrameTestStyle(frame, CTL_STYLE_TAB_STOP)) return 0;
    FrameSetFocus(frame);
    return 1;
}

u32 CtlDefProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 self = info->frameId;
    switch (info->code) {
        case FrMsgActivate:
        case FrMsgMouseDown: {
            if (info->code == FrMsgActivate && !wparam) break;
            const u32 focus = FrameGetFocus();
            // Focus already on the container or inside it stays put, so clicking a dialog's
            // background doesn't throw the user back to its first control.
            if (focus != self && !(focus && FrameContains(self, focus))) FocusFirstChild(self);
            break;
        }
        case FrMsgAttach:
            KV_ASSERTM(FrameHasHandler(self, CtlDefProc), "CtlDef: container without its procedure");
            break;
        case FrMsgEnable: EnableChildren(self, u32(wparam)); break;
        case FrMsgFocus:
            if (!wparam) break;
            FocusFirstChild(self);
            // If no child took the focus, the container still has it and gives it up altogether.
            if (FrameIsValid(self) && FrameHasFocus(self)) FrameSetFocus(0);
            break;
        default: break;
    }
    // The walks above run other frames' handlers, which may destroy this one; the base procedure
    // must not see a dead frame.
    if (!FrameIsValid(self)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

u32 CtlDefControlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 self = info->frameId;
    switch (info->code) {
        case FrMsgUpdate:
            // Kind 0 is the control's own background: none unless the control draws it.
            if (reinterpret_cast<const FrUpdateMsg*>(wparam)->a == 0) return 0;
            break;
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = FrSolidColorProc;
            return 0;
        case FrMsgAttach:
            KV_ASSERTM(FrameHasHandler(self, CtlDefControlProc), "CtlDef: control without its procedure");
            break;
        case FrMsgKeyDown: {
            const auto* key = reinterpret_cast<const FrKeyMsg*>(wparam);
            if (key->key != 22 || !CtlDefFindContainer(self)) break;
            // The modifiers must match exactly: with Shift alone the mask gives 4 and walks
            // backward, with none 0 and forward, while Alt+Shift gives 5 and moves nothing.
            const u32 mods = key->modifiers & 7;  // 1 Alt, 2 Ctrl, 4 Shift
            if (mods == 4)
                CtlDefFocusWalk(self, CTL_WALK_BACKWARD | CTL_WALK_SKIP_START, CtlDefTryFocus);
            else if (mods == 0)
                CtlDefFocusWalk(self, CTL_WALK_SKIP_START, CtlDefTryFocus);
            break;
        }
        case FrMsgMouseDown:
            if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0 &&
                FrameTestStyle(self, CTL_STYLE_TAB_STOP))
                FrameSetFocus(self);
            break;
        default: break;
    }
    if (!FrameIsValid(self)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

void CtlAddColorQuad(u32 frame, FrRectF rect, u32 color, u32 layer, uintptr_t out) {
    // The material takes its bytes in red, green, blue, alpha order: 0x80FF4020 becomes FF, 40,
    // 20, 80.
    const u8 rgba[4] = {u8(color >> 16), u8(color >> 8), u8(color), u8(color >> 24)};
    HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
    FrameAddModel(frame, rect, material, {1, 1}, {0, 0}, layer, reinterpret_cast<HHandle*>(out));
    HandleClose(material);
}
