#include "ui/controls/UiCtlPlace.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"

namespace IUiCtlPlace {

struct Place {
    u32 waiting;
    u32 target;  // child id in the common parent
    s32 part;
    u32 frame;
    u32 record;
    PrWindowPos start;
};

constexpr float kHandle = 4;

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

u32 Target(const Place* p) {
    const u32 parent = FrameGetParent(p->frame);
    return parent ? FrameGetChild(parent, p->target) : 0;
}

u32 Anchor(FrPointF position, FrSizeF size, FrSizeF parent) {
    const float pos[2] = {position.x, position.y}, sz[2] = {size.w, size.h}, area[2] = {parent.w, parent.h};
    return UiGetWindowAnchor(pos, sz, area);
}

void StopWaiting(Place* p) {
    if (!p->waiting) return;
    p->waiting = 0;
    FrameUnregisterNotify(p->frame, FrMsgTick);
}

void StartWaiting(Place* p) {
    if (p->waiting) return;
    p->waiting = 1;
    FrameRegisterNotify(p->frame, FrMsgTick);
}

void Synchronise(Place* p) {
    const u32 target = Target(p);
    FrPointF pos{};
    FrSizeF size{}, parent{};
    if (target) FrameGetGeometry(target, &pos, &size, &parent, nullptr);
    if (target && (size.w > 0 || size.h > 0)) {
        FrameSetAnchoredRect(p->frame, pos, size, Anchor(pos, size, parent));
        StopWaiting(p);
    } else {
        StartWaiting(p);
    }
}

void Save(Place* p) {
    const u32 target = Target(p);
    if (!target) return;
    FrAnchor anchor{};
    FrameGetAnchors(target, &anchor);
    PrWindowPos record{};
    PrWindowPosFromPlacement(p->record, &anchor, &record);
    PrSetWindowPos(p->record, &record);
}

void Outline(u32 frame, FrRectF r, u32 colour, u32 pattern) {
    HHandle m = FrModelDashedRect(r, colour, pattern);
    if (!m) return;
    FrameAddContent(frame, 1, &m, 0);
    HandleClose(m);
}

void Paint(Place* p, const FrPaintInfo* paint) {
    const u32 frame = p->frame;
    const u32 target = Target(p);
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
            Outline(frame, {pos.x - mine.x, pos.y - mine.y, pos.x - mine.x + targetSize.w, pos.y - mine.y + targetSize.h},
                    colour, 0xFFFFFFFF);
        }
        const float dw = paint->clientWidth - targetSize.w, dh = paint->clientHeight - targetSize.h;
        if (dw * dw + dh * dh > 64) Outline(frame, r, colour, 0x0F0F0F0F);
        if (focused)
            for (u32 part = 4; part <= 11; ++part) {
                const FrPointF c = PartPoint(part, r.x0, r.y0, r.x1, r.y1);
                Outline(frame, {c.x - kHandle, c.y - kHandle, c.x + kHandle, c.y + kHandle}, colour, 0xFFFFFFFF);
            }
    }
    if ((paint->layers & 8) && target)
        if (const char16_t* title = FrameGetTitle(target))
            FrameAddText(frame, title, ~0u, {r.x0 + 1, r.y0 + 1, r.x1 + 1, r.y1 + 1}, 0, 64, 0, 0xFFFFFF00, nullptr, 3);
}

void OnKey(Place* p, u32 key) {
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
    FrameGetGeometry(p->frame, &pos, &size, &parent, nullptr);
    pos.x += dx, pos.y += dy;
    const u32 flags = Anchor(pos, size, parent);
    FrameSetAnchoredRect(p->frame, pos, size, flags);
    if (const u32 target = Target(p)) FrameSetAnchoredRect(target, pos, size, flags);
    Save(p);
}

void OnProposed(Place* p, const FrPlacedMsg* m) {
    if (p->waiting) return;
    const u32 target = Target(p);
    if (!target) return;
    FrSizeF measured = FrameMeasure(target, {m->width, m->height});
    if (measured.w == 0) measured.w = m->width;
    if (measured.h == 0) measured.h = m->height;
    const s32 part = p->part;
    const float x = (part == 4 || part == 7 || part == 11) ? m->x + m->width - measured.w : m->x;
    const float y = (part == 4 || part == 5 || part == 8) ? m->y : m->y + m->height - measured.h;
    FrameSetAnchoredRect(target, {x, y}, measured, Anchor({x, y}, measured, {m->parentWidth, m->parentHeight}));
    FrameClearContentLayer(p->frame, 1);
}

}  // namespace IUiCtlPlace

using namespace IUiCtlPlace;

u32 UiCtlPlaceHit(float x, float y, float width, float height) {
    for (u32 part = 4; part <= 11; ++part) {
        const FrPointF c = PartPoint(part, 0, 0, width, height);
        if (x >= c.x - kHandle && x <= c.x + kHandle && y >= c.y - kHandle && y <= c.y + kHandle) return part;
    }
    if (x >= 0 && x <= width && y >= 0 && y <= height) return kUiPlaceBody;
    return 0;
}

u32 UiCtlPlaceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    Place* p = info->data ? reinterpret_cast<Place*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach: {
            const auto* param = reinterpret_cast<const UiPlaceParam*>(wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            KV_ASSERTM(param != nullptr, "UiCtlPlace: no creation parameter");
            p = static_cast<Place*>(MemAlloc(sizeof(Place), MEM_ZERO, "UiCtlPlace", __LINE__));
            *info->data = reinterpret_cast<uintptr_t>(p);
            p->frame = frame;
            p->target = param->targetChildId;
            p->record = param->recordIndex;
            PrGetWindowPos(p->record, &p->start);
            Synchronise(p);
            FrameRegisterNotify(frame, UI_MSG_PLACE_CLOSE);
            FrameRegisterNotify(frame, UI_MSG_PLACE_SHOW);
            FrameRegisterNotify(frame, UI_MSG_PREF_RECORD_CHANGED);
            break;
        }
        case FrMsgDetach:
            MemFree(p);
            *info->data = 0;
            return 0;
        case FrMsgPaint:
            if (p) Paint(p, reinterpret_cast<const FrPaintInfo*>(wparam));
            break;
        case FrMsgHitTest: {
            const auto* h = reinterpret_cast<const FrHitTestMsg*>(wparam);
            if (const u32 part = UiCtlPlaceHit(h->x, h->y, h->width, h->height)) *h->result = part;
            return 0;
        }
        case FrMsgKeyDown:
            if (p) OnKey(p, reinterpret_cast<const FrKeyMsg*>(wparam)->key);
            break;
        case FrMsgFocus:
            FrameClearContent(frame);
            break;
        case FrMsgNonclientState:
            if (p) {
                const auto* s = reinterpret_cast<const FrNonclientStateMsg*>(wparam);
                const u32 part = s->pressed;
                if (part) FrameSetFocus(frame);
                if ((s->doubleClick & 1) && part == kUiPlaceBody) {
                    PrWindowPos record = p->start;
                    const u32 set = PrIsWindowPosSet(p->record);
                    PrSetWindowPos(p->record, &record);
                    PrSetWindowPosFlags(p->record, set);
                }
                p->part = s32(part);
                FrameClearContentLayer(frame, 1);
            }
            break;
        case FrMsgPlaced:
            if (p) OnProposed(p, reinterpret_cast<const FrPlacedMsg*>(wparam));
            break;
        case FrMsgDragEnd:
        case FrMsgResizeEnd:
            if (p) {
                Synchronise(p);
                Save(p);
            }
            break;
        case FrMsgTick:
            if (p) Synchronise(p);
            break;
        case UI_MSG_PREF_RECORD_CHANGED:
            if (p && u32(wparam) == p->record && !p->waiting) StartWaiting(p);
            break;
        case UI_MSG_PLACE_CLOSE:
            FrameDestroy(frame);
            return 0;
        case UI_MSG_PLACE_SHOW:
            FrameShow(frame, u32(wparam));
            break;
        default: break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}
