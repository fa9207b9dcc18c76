/*
 * Lets the user place a window on screen through a frame laid over it, dragged by the mouse or
 * nudged by keys. The frame and its target are siblings, and the target is looked up by child id
 * whenever it is needed. Synchronise fits the frame to the target, OnProposed carries a drag to
 * the target, and Save writes the target's anchors to the preference record. Until the target has
 * a size the frame waits and retries on each tick, and proposals are ignored meanwhile.
 */
#include "ui/controls/UiCtlPlace.h"

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"

namespace IUiCtlPlace {

// Half a handle's side, so handles are 8 by 8 around their point, both when drawn and when hit.
constexpr float kHandle = 4;

// Parts 4 to 7 are the corners and 8 to 11 the middles of the sides. For a rectangle from 0, 0 to
// 100, 60, part 5 is at 100, 60, part 9 at 100, 30 and part 11, the default, at 0, 30.
FrPointF PartPoint(u32 part, float x0, float y0, float x1, float y1) {
    switch (part) {
        case 4: return {x0, y1};
        case 5: return {x1, y1};
        case 6: return {x1, y0};
        case 7: return {x0, y0};
        case 8: return {(x0 + x1) / 2, y1};
        case 9: return {x1, (y0 + y1) / 2};
        case 10: return {(x0 + x1) / 2, y0};
        default: return {x0, (y0 + y1) / 2};
    }
}

u32 Anchor(FrPointF position, FrSizeF size, FrSizeF parent) {
    const float pos[2] = {position.x, position.y}, sz[2] = {size.w, size.h}, area[2] = {parent.w, parent.h};
    return UiGetWindowAnchor(pos, sz, area);
}

void Outline(u32 frame, FrRectF r, u32 colour, u32 pattern) {
    HHandle m = FrModelDashedRect(r, colour, pattern);
    if (!m) return;
    FrameAddContent(frame, 1, &m, 0);
    // The handle made here is closed here once the content is added; nothing is drawn when no
    // model was made.
    HandleClose(m);
}

class CPlace : public UiCtlInstance {
public:
    // The hit test is answered alone; the other notices reach the slots and
    // the default processing after what is done here.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 frame = frameId;
        switch (info->code) {
            case FrMsgHitTest: {
                const auto* h = reinterpret_cast<const FrHitTestMsg*>(w);
                if (const u32 part = UiCtlPlaceHit(h->x, h->y, h->width, h->height)) *h->result = part;
                return true;
            }
            case FrMsgFocus: FrameClearContent(frame); break;
            case FrMsgNonclientState: OnPressed(reinterpret_cast<const FrNonclientStateMsg*>(w)); break;
            case FrMsgDragEnd:
            case FrMsgResizeEnd: OnMoved(); break;
            default: break;
        }
        // A handler above may have destroyed the frame. Answering true then keeps the slots and
        // the default processing from running on it.
        return !FrameIsValid(frame);
    }
    void OnAttach(uintptr_t w) override {
        const auto* param = reinterpret_cast<const UiPlaceParam*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(param != nullptr, "UiCtlPlace: no creation parameter");
        target_ = param->targetChildId;
        record_ = param->recordIndex;
        // The position at creation is kept so that a double click on the body can bring it back.
        PrGetWindowPos(record_, &start_);
        Synchronise();
        FrameRegisterNotify(frameId, UI_MSG_PLACE_CLOSE);
        FrameRegisterNotify(frameId, UI_MSG_PLACE_SHOW);
        FrameRegisterNotify(frameId, UI_MSG_PREF_RECORD_CHANGED);
    }
    void OnPaint(uintptr_t w) override { Paint(reinterpret_cast<const FrPaintInfo*>(w)); }
    void OnKey24(uintptr_t w) override { Key(reinterpret_cast<const FrKeyMsg*>(w)->key); }
    void OnMsg42(uintptr_t w) override { OnProposed(reinterpret_cast<const FrPlacedMsg*>(w)); }
    void OnTick(uintptr_t) override { Synchronise(); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_PREF_RECORD_CHANGED:
                // The frame does not read the target at once but on the next tick, when
                // Synchronise fits it again and ends the waiting.
                if (u32(w) == record_ && !waiting_) StartWaiting();
                break;
            // Returns at once, since the instance must not be used after its frame is destroyed.
            case UI_MSG_PLACE_CLOSE: FrameDestroy(frameId); return 0;
            case UI_MSG_PLACE_SHOW: FrameShow(frameId, u32(w)); break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    // The messages the binding has no slot for.
    void OnPressed(const FrNonclientStateMsg* s) {
        const u32 part = s->pressed;
        if (part) FrameSetFocus(frameId);
        if ((s->doubleClick & 1) && part == kUiPlaceBody) {
            PrWindowPos record = start_;
            // Whether the position counted as set is read before the write and put back after it,
            // so restoring the position leaves that state as it was. The write works on a copy, so
            // start_ can be used again.
            const u32 set = PrIsWindowPosSet(record_);
            PrSetWindowPos(record_, &record);
            PrSetWindowPosFlags(record_, set);
        }
        // Remembered for OnProposed, which must know the side being dragged; 0 means nothing is
        // pressed.
        part_ = s32(part);
        FrameClearContentLayer(frameId, 1);
    }
    void OnMoved() {
        // The target may have taken another size than the one dragged, so the frame is fitted to
        // it first. Saving here writes the record once per drag and not on every step.
        Synchronise();
        Save();
    }

private:
    u32 Target() const {
        const u32 parent = FrameGetParent(frameId);
        return parent ? FrameGetChild(parent, target_) : 0;
    }


    void StopWaiting() {
        // The flag keeps the tick registration paired: one register for one unregister, however
        // often these two are called.
        if (!waiting_) return;
        waiting_ = 0;
        FrameUnregisterNotify(frameId, FrMsgTick);
    }

    void StartWaiting() {
        if (waiting_) return;
        waiting_ = 1;
        FrameRegisterNotify(frameId, FrMsgTick);
    }

    void Synchronise() {
        const u32 target = Target();
        FrPointF pos{};
        FrSizeF size{}, parent{};
        if (target) FrameGetGeometry(target, &pos, &size, &parent, nullptr);
        // One side above zero is enough: 200 by 0 counts as laid out, 0 by 0 does not.
        if (target && (size.w > 0 || size.h > 0)) {
            FrameSetAnchoredRect(frameId, pos, size, Anchor(pos, size, parent));
            StopWaiting();
        } else {
            StartWaiting();
        }
    }

    void Save() {
        const u32 target = Target();
        if (!target) return;
        FrAnchor anchor{};
        // The target's anchors are stored, not this frame's, so the record holds what the target
        // really took.
        FrameGetAnchors(target, &anchor);
        PrWindowPos record{};
        PrWindowPosFromPlacement(record_, &anchor, &record);
        PrSetWindowPos(record_, &record);
    }


    void Paint(const FrPaintInfo* paint) {
        const u32 frame = frameId;
        const u32 target = Target();
        const FrRectF& r = paint->client;
        if (paint->layers & 1) {
            const bool focused = FrameHasFocus(frame);
            const u32 colour = focused ? 0xFFFFFF00 : paint->hoveredPart ? 0xFFFFFFFF : 0xFFC8C8C8;
            FrSizeF targetSize{0, 0};
            if (target) {
                FrPointF pos{};
                FrameGetGeometry(target, &pos, &targetSize, nullptr, nullptr);
                FrPointF mine{};
                FrameGetGeometry(frame, &mine, nullptr, nullptr, nullptr);
                // Content is drawn in this frame's coordinates: a target at 120, 80 under a frame
                // at 100, 80 is outlined from 20, 0.
                const float x = pos.x - mine.x, y = pos.y - mine.y;
                Outline(frame, {x, y, x + targetSize.w, y + targetSize.h}, colour, 0xFFFFFFFF);
            }
            const float dw = paint->clientWidth - targetSize.w, dh = paint->clientHeight - targetSize.h;
            // The frame's own outline appears only when its size differs clearly from the
            // target's. Differences of 6 and 6 give 72 and draw it; 5 and 5 give 50 and do not.
            if (dw * dw + dh * dh > 64) Outline(frame, r, colour, 0x0F0F0F0F);
            if (focused)
                for (u32 part = 4; part <= 11; ++part) {
                    const FrPointF c = PartPoint(part, r.x0, r.y0, r.x1, r.y1);
                    Outline(frame, {c.x - kHandle, c.y - kHandle, c.x + kHandle, c.y + kHandle}, colour, 0xFFFFFFFF);
                }
        }
        if ((paint->layers & 8) && target)
            if (const char16_t* title = FrameGetTitle(target))
                FrameAddText(frame, title, ~0u, {r.x0 + 1, r.y0 + 1, r.x1 + 1, r.y1 + 1}, 0, 64, 0, 0xFFFFFF00,
                             nullptr, 3);
    }

    void Key(u32 key) {
        float dx = 0, dy = 0;
        const float u = FrameGetPixelUnit();
        switch (key) {
            case 28: dy = -u; break;
            case 29: dx = -u; break;
            case 30: dx = u; break;
            case 31: dy = u; break;
            default: return;
        }
        FrPointF pos{};
        FrSizeF size{}, parent{};
        FrameGetGeometry(frameId, &pos, &size, &parent, nullptr);
        pos.x += dx, pos.y += dy;
        const u32 flags = Anchor(pos, size, parent);
        FrameSetAnchoredRect(frameId, pos, size, flags);
        // The target gets the same rectangle and anchor as the frame, so the two stay together
        // without a Synchronise.
        if (const u32 target = Target()) FrameSetAnchoredRect(target, pos, size, flags);
        Save();
    }

    void OnProposed(const FrPlacedMsg* m) {
        if (waiting_) return;
        const u32 target = Target();
        if (!target) return;
        FrSizeF measured = FrameMeasure(target, {m->width, m->height});
        // A measured side of 0 means no wish of the target's own, so the proposed side is used.
        if (measured.w == 0) measured.w = m->width;
        if (measured.h == 0) measured.h = m->height;
        const s32 part = part_;
        // The side opposite the dragged one stays put. Dragging part 11 with x 100, width 200 and
        // a measured width of 180 gives x 120, so the far edge stays at 300. In y, parts 4, 5 and
        // 8 keep the near edge and the others the far one.
        const float x = (part == 4 || part == 7 || part == 11) ? m->x + m->width - measured.w : m->x;
        const float y = (part == 4 || part == 5 || part == 8) ? m->y : m->y + m->height - measured.h;
        FrameSetAnchoredRect(target, {x, y}, measured, Anchor({x, y}, measured, {m->parentWidth, m->parentHeight}));
        FrameClearContentLayer(frameId, 1);
    }

    u32 waiting_ = 0;
    u32 target_ = 0;  // child id in the common parent
    s32 part_ = 0;
    u32 record_ = 0;
    PrWindowPos start_{};
};

}  // namespace IUiCtlPlace

using namespace IUiCtlPlace;

u32 UiCtlPlaceHit(float x, float y, float width, float height) {
    // Handles come before the body and reach 4 outside it, so -3, -3 hits part 7. Where handles
    // overlap the lowest number wins: 3, 3 in a 6 by 6 frame is part 4.
    for (u32 part = 4; part <= 11; ++part) {
        const FrPointF c = PartPoint(part, 0, 0, width, height);
        if (x >= c.x - kHandle && x <= c.x + kHandle && y >= c.y - kHandle && y <= c.y + kHandle) return part;
    }
    if (x >= 0 && x <= width && y >= 0 && y <= height) return kUiPlaceBody;
    return 0;
}

u32 UiCtlPlaceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CPlace>::Proc(info, wparam, lparam);
}
