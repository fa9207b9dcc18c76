#include "ui/UiFrameQueue.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "ui/UiApi.h"

namespace IUiFrameQueue {

constexpr u32 kNotWaiting = 0xFFFFFFFFu;

struct QueueEntry {
    u32 queue;
    u32 key;  // NOT of the priority: higher priorities sort first
};

// All queues of the process share one line and one shown frame.
struct Registry {
    std::vector<QueueEntry> queues;
    u32 shown = 0;
    u32 counter = 0;
};

Registry& Reg() {
    static Registry r;
    return r;
}

u32 NextTicket() {
    Registry& r = Reg();
    // -1 marks a child that is not waiting, so the counter skips it.
    if (++r.counter == kNotWaiting) r.counter = 0;
    return r.counter;
}

bool IsWaiting(u32 child) {
    return FrameGetUserValue(child) != kNotWaiting;
}

void MoveToEnd(u32 child) {
    FrameSetRelation(child, 1, 0);
}

void Register(u32 queue, u32 key) {
    Registry& r = Reg();
    if (r.queues.empty()) r.counter = 0;
    auto at = r.queues.begin();
    while (at != r.queues.end() && at->key < key) ++at;
    r.queues.insert(at, {queue, key});
}

void Unregister(u32 queue) {
    Registry& r = Reg();
    for (auto it = r.queues.begin(); it != r.queues.end(); ++it)
        if (it->queue == queue) {
            r.queues.erase(it);
            return;
        }
    KV_ASSERTM(false, "UiFrameQueue: unregistering a queue that is not registered");
}

u32 FirstWaiting(u32 queue) {
    for (u32 c = FrameGetRelative(queue, FR_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(queue, FR_REL_NEXT_SIBLING, c))
        if (IsWaiting(c) && !FrameIsDestroying(c)) return c;
    return 0;
}

void Show(u32 child) {
    Registry& r = Reg();
    r.shown = child;
    const u32 queue = FrameGetParent(child);
    FrameShow(child, 1);
    if (!FrameIsValid(child)) return;
    FrameSendMessage(child, UI_QUEUE_CHILD_SHOWN, 0, 0);
    FrameBroadcast(UI_MSG_QUEUED_FRAME, 1, 0);
    if (FrameIsValid(queue)) {
        FrameInvalidateLayout(queue);
        FrameQueueLayout(queue);
    }
}

void ChooseNext() {
    Registry& r = Reg();
    if (r.shown) return;
    u32 best = 0, bestTicket = 0;
    bool found = false;
    u32 foundKey = 0;
    for (const QueueEntry& e : r.queues) {
        if (found && e.key != foundKey) break;
        if (FrameIsDestroying(e.queue)) continue;
        const u32 c = FirstWaiting(e.queue);
        if (!c) continue;
        const u32 ticket = FrameGetUserValue(c);
        if (!found || ticket < bestTicket) best = c, bestTicket = ticket;
        found = true;
        foundKey = e.key;
    }
    if (best) Show(best);
}

void Leave(u32 child, bool hide) {
    Registry& r = Reg();
    FrameSetUserValue(child, kNotWaiting);
    MoveToEnd(child);
    if (hide) {
        FrameShow(child, 0);
        FrameBroadcast(UI_MSG_QUEUED_FRAME, 0, 0);
    }
    if (r.shown == child) {
        r.shown = 0;
        ChooseNext();
    }
}

void Enter(u32 queue, u32 child, bool announce) {
    Registry& r = Reg();
    FrameSetUserValue(child, NextTicket());
    MoveToEnd(child);
    if (!r.shown)
        ChooseNext();
    else if (announce && FrameGetParent(r.shown) == queue)
        FrameSendMessage(r.shown, UI_QUEUE_CHILD_BEHIND, 0, 0);
}

bool OnlyChild(u32 queue, u32 child) {
    for (u32 c = FrameGetRelative(queue, FR_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(queue, FR_REL_NEXT_SIBLING, c))
        if (c != child) return false;
    return true;
}

// False when the queue destroyed itself.
bool OnChildNotify(const FrMsgInfo* info, const FrNotifyInfo* n) {
    const u32 queue = info->frameId, c = n->frameId;
    Registry& r = Reg();
    switch (n->code) {
        case FrNotifyDestroying: {
            Leave(c, true);
            if ((info->style & UI_QUEUE_STYLE_TRANSIENT) && FrameIsValid(queue) &&
                !FrameIsDestroying(queue) && OnlyChild(queue, c)) {
                FrameDestroy(queue);
                return false;
            }
            break;
        }
        case UI_QUEUE_LEAVE_HIDE: Leave(c, true); break;
        case UI_QUEUE_LEAVE_VISIBLE: Leave(c, false); break;
        case UI_QUEUE_HIDE_WAITING:
            FrameShow(c, 0);
            FrameBroadcast(UI_MSG_QUEUED_FRAME, 0, 0);
            break;
        case UI_QUEUE_ENTER:
            if (c != r.shown && !IsWaiting(c)) Enter(queue, c, false);
            break;
        case UI_QUEUE_IS_SHOWN:
            KV_ASSERTM(n->lparam != 0, "UiFrameQueue: no out word");
            *reinterpret_cast<u32*>(n->lparam) = c == r.shown;
            break;
        case UI_QUEUE_LATER_WAITING: {
            KV_ASSERTM(n->lparam != 0, "UiFrameQueue: no out word");
            u32 later = 0;
            for (u32 s = FrameGetRelative(queue, FR_REL_NEXT_SIBLING, c); s && !later;
                 s = FrameGetRelative(queue, FR_REL_NEXT_SIBLING, s))
                later = IsWaiting(s);
            *reinterpret_cast<u32*>(n->lparam) = later;
            break;
        }
        default: break;
    }
    return FrameIsValid(queue);
}

void HideChild(u32 queue, u32 childId) {
    const u32 c = FrameGetChild(queue, childId);
    if (!c) return;
    if (!FrameIsVisible(c)) {
        FrameDestroy(c);
    } else if (IsWaiting(c)) {
        u32 hide = 1;
        FrameSendMessage(c, UI_QUEUE_CHILD_MAY_HIDE, reinterpret_cast<uintptr_t>(&hide), 0);
        if (FrameIsValid(c)) Leave(c, hide != 0);
    }
}

u32 Create(u32 container, const UiChildRequest& q, u32 extraStyle) {
    return FrameCreate(container, q.style | FR_STYLE_QUEUE_PARENT | FR_STYLE_INVALIDATE_PARENT | extraStyle,
                       q.childId, q.proc, q.param, nullptr);
}

}  // namespace IUiFrameQueue

using namespace IUiFrameQueue;

u32 UiPlacementContainerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgAttach:
            *info->data = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            break;
        case FrMsgPlaced: {
            const auto* p = reinterpret_cast<const FrPlacedMsg*>(wparam);
            const float position[2] = {p->x, p->y}, size[2] = {p->width, p->height},
                        area[2] = {p->parentWidth, p->parentHeight};
            const u32 flags = UiGetWindowAnchor(position, size, area);
            if (flags != *info->data) {
                *info->data = flags;
                FrameQueueLayout(info->frameId);
            }
            break;
        }
        case FrMsgSize: {
            const auto* s = reinterpret_cast<const FrSizeMsg*>(wparam);
            const u32 flags = u32(*info->data);
            const u32 frame = info->frameId;
            const float w = s->clientWidth, h = s->clientHeight;
            for (u32 c = FrameGetRelative(frame, FR_REL_FIRST_SIBLING, 0); c;
                 c = FrameGetRelative(frame, FR_REL_NEXT_SIBLING, c)) {
                const FrSizeF m = FrameMeasure(c, {w, h});
                const float x = (flags & UI_PLACE_LEFT) ? 0 : (flags & UI_PLACE_RIGHT) ? w - m.w : (w - m.w) / 2;
                const float y = (flags & UI_PLACE_BOTTOM) ? 0 : (flags & UI_PLACE_TOP) ? h - m.h : (h - m.h) / 2;
                FrameSetRect(c, {x, y}, m);
                if (!FrameIsValid(frame)) return 0;
            }
            break;
        }
        case FrMsgMeasure: {
            const u32 result = FrameDefProc(info, wparam, lparam);
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            *m->out = {m->availableWidth, m->availableHeight};
            return result;
        }
        case UI_PLACE_MSG_ADD_CHILD: {
            const u32 child = Create(info->frameId, *reinterpret_cast<const UiChildRequest*>(wparam), 0);
            if (lparam) *reinterpret_cast<u32*>(lparam) = child;
            return 1;
        }
        case UI_PLACE_MSG_REMOVE_CHILD: {
            const u32 child = FrameGetChild(info->frameId, u32(wparam));
            KV_ASSERTM(child != 0, "UiPlacementContainer: removing a child that does not exist");
            FrameDestroy(child);
            return 1;
        }
        case UI_PLACE_MSG_GET_CHILD:
            KV_ASSERTM(lparam != 0, "UiPlacementContainer: no out pointer");
            *reinterpret_cast<u32*>(lparam) = FrameGetChild(info->frameId, u32(wparam));
            return 1;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiFrameQueueProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(wparam);
            *q->outBase = UiPlacementContainerProc;
            *q->outParam = 0;  // the base places children in the centre
            return 0;
        }
        case FrMsgAttach: {
            const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            KV_ASSERTM(param != 0, "UiFrameQueue: a queue without priority");
            const u32 key = ~*reinterpret_cast<const u32*>(param);
            *info->data = key;
            Register(info->frameId, key);
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            break;
        }
        case FrMsgDetach: {
            Unregister(info->frameId);
            Registry& r = Reg();
            // Its children left the line as they went; a shown child that is
            // somehow still counted goes with it.
            if (r.shown && (!FrameIsValid(r.shown) || FrameGetParent(r.shown) == info->frameId)) {
                r.shown = 0;
                ChooseNext();
            }
            break;
        }
        case FrMsgChildNotify:
            if (!OnChildNotify(info, reinterpret_cast<const FrNotifyInfo*>(wparam))) return 0;
            break;
        case UI_PLACE_MSG_ADD_CHILD: {
            // A child made through the base is not in line.
            u32 child = 0;
            FrameDefProc(info, wparam, reinterpret_cast<uintptr_t>(&child));
            if (child) FrameSetUserValue(child, kNotWaiting);
            if (lparam) *reinterpret_cast<u32*>(lparam) = child;
            return 1;
        }
        case UI_QUEUE_MSG_DESTROY_CHILDREN:
            FrameDestroyChildren(info->frameId);
            return 1;
        case UI_QUEUE_MSG_HIDE_CHILD:
            HideChild(info->frameId, u32(wparam));
            return 1;
        case UI_QUEUE_MSG_ADD: {
            const u32 queue = info->frameId;
            const u32 child = Create(queue, *reinterpret_cast<const UiChildRequest*>(wparam), FR_STYLE_HIDDEN);
            if (child && FrameIsValid(queue)) Enter(queue, child, true);
            if (lparam) *reinterpret_cast<u32*>(lparam) = child && FrameIsValid(child) ? child : 0;
            return 1;
        }
        case UI_QUEUE_MSG_GET_CHILD:
            KV_ASSERTM(lparam != 0, "UiFrameQueue: no out pointer");
            *reinterpret_cast<u32*>(lparam) = FrameGetChild(info->frameId, u32(wparam));
            return 1;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiPlacementContainerAddChild(u32 container, const UiChildRequest& request) {
    u32 child = 0;
    FrameSendMessage(container, UI_PLACE_MSG_ADD_CHILD, reinterpret_cast<uintptr_t>(&request),
                     reinterpret_cast<uintptr_t>(&child));
    return child;
}

void UiPlacementContainerRemoveChild(u32 container, u32 childId) {
    FrameSendMessage(container, UI_PLACE_MSG_REMOVE_CHILD, childId, 0);
}

u32 UiPlacementContainerGetChild(u32 container, u32 childId) {
    u32 child = 0;
    FrameSendMessage(container, UI_PLACE_MSG_GET_CHILD, childId, reinterpret_cast<uintptr_t>(&child));
    return child;
}

u32 UiFrameQueueAdd(u32 queue, const UiChildRequest& request) {
    u32 child = 0;
    FrameSendMessage(queue, UI_QUEUE_MSG_ADD, reinterpret_cast<uintptr_t>(&request),
                     reinterpret_cast<uintptr_t>(&child));
    return child;
}

void UiFrameQueueHideChild(u32 queue, u32 childId) {
    FrameSendMessage(queue, UI_QUEUE_MSG_HIDE_CHILD, childId, 0);
}

u32 IUiFrameQueue::GetShown() {
    return Reg().shown;
}

void IUiFrameQueue::SetTicketCounter(u32 value) {
    Reg().counter = value;
}
