/*
 * Routes mouse events to frames and keeps what spans events: the frame under the pointer, hover,
 * held presses, the drag and the open popup. FrOnMouseEvent sorts events to the handlers here,
 * FrMouseHitTest picks the frame, and SendToFrame builds and sends the message. All of them share
 * one MouseState, reached through S(). A message handler may destroy frames, so code takes a
 * frame's id before sending and tests it before using the pointer again. Changes that may alter
 * what lies under a resting pointer set dirty, and FrMouseOnFrame then evaluates the last move
 * again.
 */
#include "frames/FrMouse.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrCursor.h"
#include "frames/FrFrame.h"
#include "frames/FrKey.h"
#include "frames/FrNonclient.h"
#include "frames/FrTooltip.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// State between events. presses records which frames are owed a release. dragData is what
// receivers see; dragCopy is set when that memory belongs to this state and must be freed.
struct MouseState {
    TList<FrPress> presses{ListLinkOffset(&FrPress::globalLink)};
    FrFrame* pointer = nullptr;
    FrFrame* hover = nullptr;
    FrFrame* dropTarget = nullptr;
    FrFrame* popup = nullptr;
    FrFrame* dragSource = nullptr;
    u32 dragButton = 0;
    u32 dragFlags = 0;
    u32 dragKind = 0;
    const void* dragData = nullptr;
    void* dragCopy = nullptr;
    u32 dragSize = 0;
    u32 accepted = 0;
    EvtMousePayload last{};
    u32 dirty = 0;
};

MouseState& S() {
    static MouseState* s = [] {
        auto* m = new (MemAlloc(sizeof(MouseState), 0, "FrMouse", __LINE__)) MouseState;
        // No position is known before the first move. Infinity makes FrMouseHitTest return null,
        // so an early frame step hits nothing.
        m->last.x = m->last.y = std::numeric_limits<float>::infinity();
        return m;
    }();
    return *s;
}

// Event positions are fractions of the root size. With an 800 by 600 root, 0.5, 0.5 becomes 400,
// 300, and a client corner at 100, 50 makes it 300, 250. Scene frames get that point converted
// once more.
FrPointF Local(FrFrame* frame, const EvtMousePayload& e) {
    const FrSizeF root = FrRootGetSize();
    FrPointF p{e.x * root.w, e.y * root.h};
    p = {p.x - frame->rect.client.x0, p.y - frame->rect.client.y0};
    if (frame->style & FR_STYLE_SCENE) p = FrameLocalToNormal(FrFrameId(frame), p);
    return p;
}

u32 MaskOf(u32 button) {
    return 1u << button;  // 0, 1, 2 -> the left, middle and right flags
}

// For a button press this also records the press. Callers sending a release clear the pressed bit
// first, so the message shows what is still held: with left and right down the mask is 5, and
// releasing left reports 4.
void SendToFrame(FrFrame* frame, u32 code, const EvtMousePayload& e, u32 over) {
    if (code == FrMsgMouseDown) {
        // Linked before the handler runs, so if the handler disables the frame, ReleaseFrame finds
        // this press and sends its release.
        auto* press = new (MemAlloc(sizeof(FrPress), 0, "FrMouse", __LINE__)) FrPress;
        press->button = e.button;
        press->frame = frame;
        ListInsert(S().presses, press, LIST_INSERT_BEFORE, nullptr);
        ListInsert(frame->mouse.presses, press, LIST_INSERT_BEFORE, nullptr);
        frame->mouse.pressed |= 1u << e.button;
    }
    FrMouseMsg msg{e.button, (e.flags & EVT_MOUSE_DOUBLE) ? 1u : 0u, e.x, e.y, over, 0,
                   e.modifiers};
    // A relative move has no position, so its raw values stay in x and y.
    if (code != FrMsgMouseDelta) {
        const FrPointF p = Local(frame, e);
        msg.x = p.x;
        msg.y = p.y;
    }
    msg.pressed = frame->mouse.pressed;
    const u32 id = FrFrameId(frame);
    FrMsgSend(frame, code, reinterpret_cast<uintptr_t>(&msg), 0);
    if (code == FrMsgMouseDown && FrameIdIsLive(id))
        FrNotify(frame, FrNotifyMouseDown, reinterpret_cast<uintptr_t>(&msg), 0);
}

// Takes the press out of both lists before freeing it, since both link through the press itself.
// The pressed bit is left to the caller.
void FreePress(FrPress* press) {
    ListUnlink(S().presses, press);
    ListUnlink(press->frame->mouse.presses, press);
    press->~FrPress();
    MemFree(press);
}

// Each frame once, in the order of its oldest matching press; the press list
// itself is not reordered.
void SendToPressed(u32 code, const EvtMousePayload& e, FrFrame* hit) {
    // Ids are gathered before anything is sent, because a handler may free presses and break a
    // walk of the list.
    TArray<u32> ids{16};
    for (FrPress* p = ListFirst(S().presses); p; p = ListNext(S().presses, p)) {
        if (!(e.buttons & (1u << p->button))) continue;
        const u32 id = FrFrameId(p->frame);
        bool seen = false;
        for (u32 i = 0; i < ids.Count(); ++i) seen |= ids[i] == id;
        if (!seen) ids.Add(id);
    }
    const u32 hitId = hit ? FrFrameId(hit) : 0;
    for (u32 i = 0; i < ids.Count(); ++i) {
        if (!FrameIdIsLive(ids[i])) continue;
        SendToFrame(FrFrameFromId(ids[i]), code, e, ids[i] == hitId ? 1 : 0);
    }
}

// A disabled frame gives null rather than a search behind it, so it still shields the frames it
// covers.
FrFrame* EnabledOrNone(FrFrame* frame) {
    return frame && FrRelIsEnabledDeep(frame) ? frame : nullptr;
}

// Changes hover in two steps, leave then enter, then broadcasts the change. The flag is updated
// before each message, so a handler asking FrameIsMouseOver gets the new answer. The frame must
// differ from the current one; ChangeHover tests that for its callers.
void SetHover(FrFrame* frame) {
    MouseState& s = S();
    KV_ASSERTM(frame != s.hover, "FrMouse: the hover frame is already set");
    FrFrame* old = s.hover;
    const u32 oldId = old ? FrFrameId(old) : 0;
    const u32 newId = frame ? FrFrameId(frame) : 0;
    // Cleared before the leave message, so a value found here afterwards was set by a handler, and
    // that choice stands.
    s.hover = nullptr;
    if (old) {
        FrameUpdateFlags(old, 0, FR_FLAG_MOUSE_OVER, 0);
        if (FrameIdIsLive(oldId)) FrMsgSend(old, FrMsgMouseHover, 0, 0);
        if (s.hover != nullptr) return;
    }
    if (frame && !FrameIdIsLive(newId)) return;
    s.hover = frame;
    if (frame) {
        FrameUpdateFlags(frame, FR_FLAG_MOUSE_OVER, 0, 0);
        if (FrameIdIsLive(newId)) FrMsgSend(frame, FrMsgMouseHover, 1, 0);
    }
    // The new hover id comes first, then the old one, with 0 for none or for a frame that is gone.
    const u32 change[2] = {s.hover ? FrFrameId(s.hover) : 0, FrameIdIsLive(oldId) ? oldId : 0};
    FrMsgBroadcast(FrMsgHoverChanged, reinterpret_cast<uintptr_t>(change), 0);
    FrCursorApply(s.hover);
}

void ChangeHover(FrFrame* frame) {
    if (frame != S().hover) SetHover(frame);
}

// The same two steps as SetHover, without the broadcast and the cursor update.
void SetDropTarget(FrFrame* frame) {
    MouseState& s = S();
    KV_ASSERTM(frame != s.dropTarget, "FrMouse: the drop target is already set");
    FrFrame* old = s.dropTarget;
    const u32 newId = frame ? FrFrameId(frame) : 0;
    s.dropTarget = nullptr;
    if (old) {
        const u32 oldId = FrFrameId(old);
        FrameUpdateFlags(old, 0, FR_FLAG_DROP_TARGET, 0);
        if (FrameIdIsLive(oldId)) FrMsgSend(old, FrMsgDropTarget, 0, 0);
        if (s.dropTarget != nullptr) return;
    }
    if (frame && !FrameIdIsLive(newId)) return;
    s.dropTarget = frame;
    if (frame) {
        FrameUpdateFlags(frame, FR_FLAG_DROP_TARGET, 0, 0);
        if (FrameIdIsLive(newId)) FrMsgSend(frame, FrMsgDropTarget, 1, 0);
    }
}

// Keeps the nonclient capture paired: the old frame's capture ends before the new one begins, and
// setting the same frame again does nothing.
void SetPointer(FrFrame* frame) {
    MouseState& s = S();
    if (s.pointer == frame) return;
    if (s.pointer) FrNonclientCaptureEnd();
    s.pointer = frame;
    if (frame) FrNonclientCaptureBegin(frame);
}

// A target gets the address of S().accepted here and answers by writing to it; the source gets the
// plain value.
FrDragMsg DragRecord(FrFrame* frame, const EvtMousePayload& e, uintptr_t accepted) {
    const FrPointF p = Local(frame, e);
    return FrDragMsg{p.x, p.y, S().dragKind, reinterpret_cast<uintptr_t>(S().dragData), accepted,
                     e.modifiers, (e.flags & EVT_MOUSE_DOUBLE) ? 1u : 0u};
}

// Needs a drop target. Callers zero accepted first, so a target that writes nothing counts as
// refusing.
void SendDragOver(const EvtMousePayload& e) {
    MouseState& s = S();
    FrDragMsg m = DragRecord(s.dropTarget, e, reinterpret_cast<uintptr_t>(&s.accepted));
    FrMsgSend(s.dropTarget, FrMsgDragOver, reinterpret_cast<uintptr_t>(&m), 0);
}

// The source is told first, while the drag data is still valid; then the owned copy is freed and
// the drop target cleared.
void FinishDrag() {
    MouseState& s = S();
    if (s.dragSource) {
        FrFrame* source = s.dragSource;
        FrDragMsg m = DragRecord(source, s.last, s.accepted);
        FrMsgSend(source, FrMsgDragFinished, reinterpret_cast<uintptr_t>(&m), 0);
    }
    if (s.dragCopy) MemFree(s.dragCopy);
    s.dragCopy = nullptr;
    s.dragData = nullptr;
    s.dragSize = 0;
    s.dragSource = nullptr;
    FrCursorCloseDragImage();
    FrCursorApply(s.hover);
    if (s.dropTarget) SetDropTarget(nullptr);
    // Hover did not follow the pointer during the drag, so the next frame step has to find the
    // frame again.
    s.dirty = 1;
}

// 1 when the event ended the drag.
u32 DragEndCheck(const EvtMousePayload& e) {
    MouseState& s = S();
    KV_ASSERTM(s.dragSource != nullptr, "FrMouse: no drag is active");
    // Bit 0 of dragFlags is the button state that ends the drag. For drag button 0, a flag of 0
    // ends it once buttons has bit 0 clear, on release; a flag of 1 ends it once that bit is set,
    // on a press.
    const u32 held = (e.buttons >> s.dragButton) & 1;
    if ((s.dragFlags & 1) != held) return 0;
    s.accepted = 0;
    // The target is asked again at the final position. It gets the drop if it accepts, still lives
    // and is still the target.
    if (s.dropTarget) {
        FrFrame* target = s.dropTarget;
        const u32 id = FrFrameId(target);
        SendDragOver(e);
        if (s.accepted && FrameIdIsLive(id) && s.dropTarget == target) {
            FrDragMsg m = DragRecord(target, e, reinterpret_cast<uintptr_t>(&s.accepted));
            FrMsgSend(target, FrMsgDrop, reinterpret_cast<uintptr_t>(&m), 0);
        }
    }
    FinishDrag();
    return 1;
}

// The tooltip learns the frame under the pointer; the frame counts only
// while it lives and is effectively enabled.
FrFrame* Checked(FrFrame* hit) {
    const u32 id = hit ? FrFrameId(hit) : 0;
    FrTipSetOwner(hit);
    return id && FrameIdIsLive(id) ? EnabledOrNone(hit) : nullptr;
}

// Finds the frame under e and acts on it. During a drag, the target and the source get drag
// messages. With no button held, pointer and hover follow the hit. With one held, moves go to the
// pressed frames wherever the pointer is.
void Update(const EvtMousePayload& e) {
    MouseState& s = S();
    // Cleared first, so a handler that marks the state dirty during this pass gets another pass at
    // the next frame step.
    s.dirty = 0;
    u32 h = 0;
    if (s.dragSource) {
        FrFrame* f = Checked(FrMouseHitTest(e, FR_MOUSE_DROP, &h));
        if (f != s.dropTarget) SetDropTarget(f);
        s.accepted = 0;
        if (s.dropTarget) SendDragOver(e);
        // The target's handler may have ended the drag, so the source is tested again.
        if (s.dragSource) {
            FrDragMsg m = DragRecord(s.dragSource, e, s.accepted);
            FrMsgSend(s.dragSource, FrMsgDragMove, reinterpret_cast<uintptr_t>(&m), 0);
        }
        return;
    }
    FrFrame* f = Checked(FrMouseHitTest(e, FR_MOUSE_HOVER, &h));
    const u32 hitId = f ? FrFrameId(f) : 0;  // the handlers below may destroy it
    if (!(e.buttons & 0x1F)) {
        SetPointer(f);
        ChangeHover(h == FR_HIT_CLIENT ? s.pointer : nullptr);
        if (s.hover) SendToFrame(s.hover, FrMsgMouseMove, e, 1);
    } else {
        SendToPressed(FrMsgMouseMove, e, f);
    }
    // The hit code belongs to the frame found. If that is not the pointer frame, as when a held
    // pointer has left it, the code passed is 0.
    if (s.pointer) FrNonclientMouseMove(e, FrFrameId(s.pointer) == hitId ? h : 0);
}

void OnButtonDown(const EvtMousePayload& e) {
    MouseState& s = S();
    if (e.button > 2) {
        // Buttons past the third go on as keys, so button 3 becomes key 110, and they take no part
        // in presses or drags.
        const EvtKeyPayload key{e.button + 107, 0, e.modifiers};
        FrKeyOnKeyDown(key);
        return;
    }
    if (s.dragSource && DragEndCheck(e)) return;
    u32 h = 0;
    FrFrame* f = FrMouseHitTest(e, MaskOf(e.button), &h);
    if (f) {
        const u32 id = FrFrameId(f);
        FrTopLevelActivateFrame(FrRelGetTopLevelFrame(f));
        if (!FrameIdIsLive(id)) f = nullptr;
    }
    // A press outside the popup destroys it. A press on the popup's parent does not, which leaves
    // the decision to that frame.
    if (s.popup && !(f && (FrRelContains(s.popup, f) || f == FrFrameParent(s.popup)))) {
        const u32 id = f ? FrFrameId(f) : 0;
        FrFrameDestroy(s.popup);
        if (f && !FrameIdIsLive(id)) f = nullptr;
    }
    // True for the first button down. With left held, pressing right gives buttons 5 against 4, so
    // pointer and hover stay and the right press goes to the current hover frame.
    if (e.buttons == (1u << e.button)) {
        f = EnabledOrNone(f);
        SetPointer(f);
        ChangeHover(h == FR_HIT_CLIENT ? s.pointer : nullptr);
    }
    if (s.hover) SendToFrame(s.hover, FrMsgMouseDown, e, 1);
    if (s.pointer) FrNonclientButtonDown(e, h);
}

void OnButtonUp(const EvtMousePayload& e) {
    MouseState& s = S();
    s.accepted = 0;
    if (e.button > 2) {
        const EvtKeyPayload key{e.button + 107, 0, e.modifiers};
        FrKeyOnKeyUp(key);
        return;
    }
    // Unlike a press, a release that ends a drag carries on below, since pressed frames are still
    // owed their release.
    if (s.dragSource) DragEndCheck(e);
    u32 h = 0;
    FrFrame* f = FrMouseHitTest(e, MaskOf(e.button), &h);
    const u32 hitId = f ? FrFrameId(f) : 0;  // the release below may close it
    if (s.pointer) FrNonclientButtonUp(e, FrFrameId(s.pointer) == hitId ? h : 0);
    // Detached first: the handlers below may press, release or destroy.
    TArray<u32> ids{8};
    for (FrPress* p = ListFirst(s.presses); p;) {
        FrPress* next = ListNext(s.presses, p);
        if (p->button == e.button) {
            FrFrame* frame = p->frame;
            KV_ASSERTM(frame->mouse.pressed & (1u << e.button), "FrMouse: release without a press");
            frame->mouse.pressed &= ~(1u << e.button);
            ids.Add(FrFrameId(frame));
            FreePress(p);
        }
        p = next;
    }
    for (u32 i = 0; i < ids.Count(); ++i)
        if (FrameIdIsLive(ids[i]))
            SendToFrame(FrFrameFromId(ids[i]), FrMsgMouseUp, e, ids[i] == hitId ? 1 : 0);
}

void OnWheel(const EvtMousePayload& e) {
    u32 h = 0;
    // The wheel goes by position, whatever frame holds the pointer or hover.
    FrFrame* f = EnabledOrNone(FrMouseHitTest(e, FR_MOUSE_WHEEL, &h));
    if (f) SendToFrame(f, FrMsgWheel, e, 1);
}

// Sends the releases a frame would otherwise miss, at the last move's position and with over 0.
// The list head is read again each round because a handler may change the list.
void ReleasePresses(FrFrame* frame) {
    const u32 id = FrFrameId(frame);
    while (FrPress* p = ListFirst(frame->mouse.presses)) {
        EvtMousePayload e = S().last;
        e.button = p->button;
        frame->mouse.pressed &= ~(1u << p->button);
        FreePress(p);
        SendToFrame(frame, FrMsgMouseUp, e, 0);
        if (!FrameIdIsLive(id)) return;
    }
}

// Removes a disabled or dying frame from the mouse state while it can still take messages, so it
// hears the end of its presses, drag and hover.
void ReleaseFrame(FrFrame* frame) {
    MouseState& s = S();
    const u32 id = FrFrameId(frame);
    ReleasePresses(frame);
    if (!FrameIdIsLive(id)) return;
    if (s.dragSource == frame) FrMouseCancelDrag();
    if (s.dropTarget == frame) SetDropTarget(nullptr);
    if (s.hover == frame) SetHover(nullptr);
    if (s.pointer == frame) SetPointer(nullptr);
}

}  // namespace

void FrMouseInitFrame(FrFrame* frame) {
    frame->mouse.pressed = 0;
    // The default takes the left button and hover (1 + 16). Other buttons, the wheel and drops
    // need FrameSetMouseFlags.
    frame->mouse.flags = FR_MOUSE_DEFAULT;
    S().dirty = 1;
}

void FrMouseOnCreate(FrFrame* frame) {
    MouseState& s = S();
    if (!(frame->style & FR_STYLE_POPUP)) return;
    if (s.popup && !FrRelContains(s.popup, frame)) {
        FrFrame* old = s.popup;
        // Cleared before the destroy, so FrMouseReleaseRefs finds no match and does not pass the
        // role to an outer popup.
        s.popup = nullptr;
        FrFrameDestroy(old);
    }
    s.popup = frame;
}

void FrMouseOnFlags(FrFrame* frame, u32 flags, u32 changed) {
    if (changed & FR_FLAGS_NOT_DISPLAYED) S().dirty = 1;
    // The flag must have changed and now be set, so enabling a frame releases nothing.
    if (changed & flags & FR_FLAG_DISABLED) ReleaseFrame(frame);
}

void FrMouseReleaseRefs(FrFrame* frame) {
    MouseState& s = S();
    if (s.popup == frame) {
        // The nearest popup ancestor takes over, so closing a nested popup leaves the outer one
        // current.
        FrRelation* r = frame->relation.parent;
        while (r && !(r->frame->style & FR_STYLE_POPUP)) r = r->parent;
        s.popup = r ? r->frame : nullptr;
    }
    ReleaseFrame(frame);
}

void FrMouseReleaseFrame(FrFrame* frame) {
    MouseState& s = S();
    KV_ASSERTM(!ListFirst(frame->mouse.presses) && frame->mouse.pressed == 0,
               "FrMouse: a freed frame still holds presses");
    KV_ASSERTM(s.dragSource != frame && s.dropTarget != frame && s.popup != frame &&
                   s.hover != frame && s.pointer != frame,
               "FrMouse: a freed frame is still referred to");
    s.dirty = 1;
}

void FrMouseMarkDirty() {
    S().dirty = 1;
}

void FrMouseOnFrame() {
    if (S().dirty) Update(S().last);
}

FrFrame* FrMouseHitTest(const EvtMousePayload& e, u32 mask, u32* hitCode) {
    *hitCode = FR_HIT_NONE;
    const float inf = std::numeric_limits<float>::infinity();
    if (e.x == inf || e.y == inf) return nullptr;
    const FrSizeF root = FrRootGetSize();
    const FrPointF p{e.x * root.w, e.y * root.h};
    u32 count = 0;
    FrFrame* const* list = FrCacheGetDrawList(&count);
    // Copied: a hit-test handler may change the draw list.
    TArray<u32> ids{64};
    for (u32 i = 0; i < count; ++i) ids.Add(FrFrameId(list[i]));
    // Walked from the end, so a later entry in the draw list wins over an earlier one.
    for (u32 i = ids.Count(); i-- > 0;) {
        if (!FrameIdIsLive(ids[i])) continue;
        FrFrame* f = FrFrameFromId(ids[i]);
        if ((f->mouse.flags & mask) == mask) {
            const u32 h = FrHitTest(f, p);
            if (h != FR_HIT_NONE && FrameIdIsLive(ids[i])) {
                *hitCode = h;
                return f;
            }
        }
        // A modal frame ends the search even when the point missed it, so frames before it in the
        // list cannot be hit.
        if (f->style & FR_STYLE_MODAL) return nullptr;
    }
    return nullptr;
}

// Replaces a running drag. With a size, the data is copied and the copy freed at the end; with
// size 0 the caller's pointer is used and must stay valid until the drag finishes.
void FrMouseBeginDrag(FrFrame* frame, u32 button, u32 flags, u32 kind, const void* data, u32 size) {
    KV_ASSERTM(frame != nullptr, "FrMouse: a drag needs a source");
    MouseState& s = S();
    const u32 id = FrFrameId(frame);
    if (s.dragSource) FrMouseCancelDrag();
    // Cancelling sends messages, and their handlers may have destroyed the new source.
    if (!FrameIdIsLive(id)) return;
    s.dragFlags = flags;
    s.dragKind = kind;
    s.dragButton = button;
    s.accepted = u32(-1);
    s.dragSource = frame;
    if (size) {
        s.dragCopy = MemAllocCopy(data, size, 0, "FrMouse", __LINE__);
        s.dragData = s.dragCopy;
    } else {
        s.dragData = data;
    }
    s.dragSize = size;
    if (s.hover != frame) SetHover(frame);
    // Sends the first drag messages at once instead of waiting for a move.
    Update(s.last);
}

void FrMouseCancelDrag() {
    // Zero tells the source that nothing was accepted.
    S().accepted = 0;
    FinishDrag();
}

FrFrame* FrMouseGetHover() {
    return S().hover;
}

u32 FrMouseOnCancelKey(u32 key) {
    MouseState& s = S();
    if (key != 9) return 0;
    // The drag is tested first, so one key press cancels it and leaves a popup open for the next.
    if (s.dragSource) {
        FrMouseCancelDrag();
        return 1;
    }
    if (s.popup) {
        FrFrameDestroy(s.popup);
        return 1;
    }
    return 0;
}

void FrMouseLastPosition(float* x, float* y) {
    *x = S().last.x;
    *y = S().last.y;
}

void FrMouseReset() {
    // Presses are freed while their frames still exist, since FreePress also unlinks from the
    // frame's list. The state is rebuilt in place, so the pointer kept by S() stays valid.
    MouseState& s = S();
    while (FrPress* p = ListFirst(s.presses)) FreePress(p);
    if (s.dragCopy) MemFree(s.dragCopy);
    s.~MouseState();
    new (&s) MouseState;
    s.last.x = s.last.y = std::numeric_limits<float>::infinity();
}

void FrOnMouseEvent(const EvtInfo* info, const void* payload) {
    if (!FrIsInitialised()) return;
    EvtMousePayload e{};
    if (info->code != EVT_MOUSE_LEAVE) {
        KV_ASSERTM(info->size >= sizeof e, "FrMouse: mouse payload size");
        MemCopy(&e, payload, sizeof e);
    }
    switch (info->code) {
        case EVT_MOUSE_DOWN:
            OnButtonDown(e);
            break;
        case EVT_MOUSE_UP:
            OnButtonUp(e);
            break;
        case EVT_MOUSE_MOVE:
            FrCursorOnMouseMove(e);
            Update(e);
            // Stored after Update, so handlers called from there still read the previous move
            // through FrMouseLastPosition.
            S().last = e;
            break;
        case EVT_MOUSE_LOOK:
            // The held mask is the input layer's: a relative move without a
            // button is dropped rather than fatal.
            if (e.buttons & 0x1F) SendToPressed(FrMsgMouseDelta, e, nullptr);
            break;
        case EVT_MOUSE_LEAVE:
            if (S().hover) SetHover(nullptr);
            break;
        case EVT_WHEEL:
            OnWheel(e);
            break;
        default:
            break;
    }
}

// --- Public functions ---

void FrameBeginDrag(u32 id, u32 button, u32 flags, u32 kind, const void* data, u32 size) {
    FrMouseBeginDrag(FrApiFrame(id), button, flags, kind, data, size);
}

void FrameEndDrag() {
    if (S().dragSource) FrMouseCancelDrag();
}

u32 FrameGetMouseOver() {
    return S().hover ? FrFrameId(S().hover) : 0;
}

void FrameSetMouseFlags(u32 id, u32 set, u32 clear) {
    FrFrame* frame = FrApiFrame(id);
    // clear is applied last and wins over set: flags 0x11 with set 3 and clear 1 become 0x12.
    frame->mouse.flags = (frame->mouse.flags | set) & ~clear;
}

u32 FrameIsMouseOver(u32 id) {
    // Returns the flag bit itself, so compare it with 0 rather than with 1.
    return FrApiFrame(id)->flags & FR_FLAG_MOUSE_OVER;
}
