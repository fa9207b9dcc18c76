/*
 * Keeps one process-wide line of child frames, of which one at a time is shown, and supplies the
 * placement container that the queue builds on. A child in line carries a ticket in its frame user
 * value and keeps it while shown. Enter gives the ticket, ChooseNext picks from the
 * highest-priority queue with someone waiting, Show reveals the pick, and Leave frees the place
 * and calls ChooseNext again. The registry in Reg is shared by the queues of the process. Frame
 * calls can run handlers that destroy frames, so validity is checked again after them.
 */
#include "ui/UiFrameQueue.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"

namespace IUiFrameQueue {

// Stored in a child's frame user value, where any other value reads as a ticket. A child that is
// not in line has to be given this value explicitly, or FirstWaiting would take it for a waiting
// one.
constexpr u32 kNotWaiting = 0xFFFFFFFFu;

struct QueueEntry {
    u32 queue;
    u32 key;  // NOT of the priority: higher priorities sort first
};

// All queues of the process share one line and one shown frame.
struct Registry {
    std::vector<QueueEntry> queues;
    // The child that holds the one visible place, or 0. ChooseNext does nothing while this is set,
    // so whoever ends a child's turn must clear it first.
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

// The shown child also passes this test, because Show leaves its ticket in place. Only Leave, or
// being added through the base, marks a child as out of line.
bool IsWaiting(u32 child) {
    return FrameGetUserValue(child) != kNotWaiting;
}

void MoveToEnd(u32 child) {
    FrameSetRelation(child, 1, 0);
}

// Keeps the list sorted by ascending key, which ChooseNext needs for its early exit. With
// priorities 5 and 1 the keys are 0xFFFFFFFA and 0xFFFFFFFE, so priority 5 comes first. A queue
// whose key is already present goes in front of its equals; tickets, not list order, decide
// between those.
void Register(u32 queue, u32 key) {
    Registry& r = Reg();
    // With no queue registered there are no tickets left to compare with, so numbering can start
    // over; the next ticket is 1.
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

// Returns the first child in sibling order that holds a ticket. Enter moves a child to the end
// right after giving it a ticket, so within one queue this is the earliest arrival. Children being
// destroyed are passed over, so a dying frame is not shown.
u32 FirstWaiting(u32 queue) {
    for (u32 c = FrameGetRelative(queue, FR_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(queue, FR_REL_NEXT_SIBLING, c))
        if (IsWaiting(c) && !FrameIsDestroying(c)) return c;
    return 0;
}

void Show(u32 child) {
    Registry& r = Reg();
    // Claimed before the frame calls below, so that a handler that enters or leaves the line
    // meanwhile finds the place taken and does not show a second child.
    r.shown = child;
    const u32 queue = FrameGetParent(child);
    FrameShow(child, 1);
    // A handler run by FrameShow may have destroyed the child. The queue was read beforehand
    // because the parent cannot be asked for once the child is gone.
    if (!FrameIsValid(child)) return;
    FrameSendMessage(child, UI_QUEUE_CHILD_SHOWN, 0, 0);
    FrameBroadcast(UI_MSG_QUEUED_FRAME, 1, 0);
    if (FrameIsValid(queue)) {
        FrameInvalidateLayout(queue);
        FrameQueueLayout(queue);
    }
}

// Fills the empty place. Queues of equal priority compete by lowest ticket, and lower priorities
// are looked at only when the higher ones have nobody waiting. Example: A and B have priority 5
// with first tickets 9 and 4, C has priority 1 with ticket 2. B's child wins with 4, and the loop
// stops at C because its key differs.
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
    // Done after the loop, since handlers run by Show may register or unregister queues and so
    // invalidate the iteration over r.queues.
    if (best) Show(best);
}

// Takes a child out of line. The ticket is cleared before ChooseNext runs, otherwise the leaving
// child could be picked again. With hide false the child stays visible but gives up the place, so
// the next one can be shown beside it.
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

// The ticket must be set before ChooseNext, which finds candidates by it. When the place is taken,
// the shown child is told that another stands behind it, but only if both belong to this queue and
// the caller asked for the announcement.
void Enter(u32 queue, u32 child, bool announce) {
    Registry& r = Reg();
    FrameSetUserValue(child, NextTicket());
    MoveToEnd(child);
    if (!r.shown)
        ChooseNext();
    else if (announce && FrameGetParent(r.shown) == queue)
        FrameSendMessage(r.shown, UI_QUEUE_CHILD_BEHIND, 0, 0);
}

// The child that is going is still among the siblings while its destroying notice runs, so it is
// left out of the search.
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
            // Leave may already have shown another child, and handlers run by that may have
            // destroyed the queue, hence the checks before the queue destroys itself.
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

// A child that is not visible is destroyed outright. A visible one in line is asked first and may
// clear the word to stay visible; it loses its place in either case. A visible child that is out
// of line is left as it is.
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

namespace IUiFrameQueue {

// Places each child at the side its own position leans to, from the anchor
// flags it was created with (its parameter) or last placed by.
class CPlacementContainer : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        flags = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        const float position[2] = {p->x, p->y}, size[2] = {p->width, p->height},
                    area[2] = {p->parentWidth, p->parentHeight};
        const u32 now = UiGetWindowAnchor(position, size, area);
        if (now != flags) {
            flags = now;
            FrameQueueLayout(frameId);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        // Copied out of the object because FrameSetRect can end in this container's destruction,
        // after which its members must not be read.
        const u32 frame = frameId, anchor = flags;
        const float width = s->clientWidth, height = s->clientHeight;
        for (u32 c = FrameGetRelative(frame, FR_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(frame, FR_REL_NEXT_SIBLING, c)) {
            const FrSizeF m = FrameMeasure(c, {width, height});
            // In a width of 800 a child 200 wide goes to 0 for left, 600 for right and 300 for
            // neither. If both flags are set, left wins. Vertically 0 is the bottom edge, so top
            // means height minus the child's height.
            const float x = (anchor & UI_PLACE_LEFT) ? 0 : (anchor & UI_PLACE_RIGHT) ? width - m.w : (width - m.w) / 2;
            const float y = (anchor & UI_PLACE_BOTTOM) ? 0 : (anchor & UI_PLACE_TOP) ? height - m.h : (height - m.h) / 2;
            FrameSetRect(c, {x, y}, m);
            if (!FrameIsValid(frame)) return;
        }
    }
    // The whole space offered.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        *m->out = {m->availableWidth, m->availableHeight};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_PLACE_MSG_ADD_CHILD: {
                const u32 child = Create(frameId, *reinterpret_cast<const UiChildRequest*>(w), 0);
                if (l) *reinterpret_cast<u32*>(l) = child;
                return 1;
            }
            case UI_PLACE_MSG_REMOVE_CHILD: {
                const u32 child = Child(u32(w));
                KV_ASSERTM(child != 0, "UiPlacementContainer: removing a child that does not exist");
                FrameDestroy(child);
                return 1;
            }
            case UI_PLACE_MSG_GET_CHILD:
                KV_ASSERTM(l != 0, "UiPlacementContainer: no out pointer");
                *reinterpret_cast<u32*>(l) = Child(u32(w));
                return 1;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 flags = 0;
};

// A placement container whose children wait in the process's one line.
class CFrameQueue final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        FrameAnswerBase(uintptr_t(q), UiPlacementContainerProc);
        if (q->outParam) *q->outParam = 0;  // the base places children in the centre
    }
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        KV_ASSERTM(param != 0, "UiFrameQueue: a queue without priority");
        Register(frameId, ~*reinterpret_cast<const u32*>(param));
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnDetach() override {
        // Unregistering comes first so that the ChooseNext below cannot pick a child of this
        // queue.
        Unregister(frameId);
        Registry& r = Reg();
        // Its children left the line as they went; a shown child that is
        // somehow still counted goes with it.
        if (r.shown && (!FrameIsValid(r.shown) || FrameGetParent(r.shown) == frameId)) {
            r.shown = 0;
            ChooseNext();
        }
    }
    // A child's notice may destroy the queue; then the base hears nothing.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        return info->code == FrMsgChildNotify && !IUiFrameQueue::OnChildNotify(info, reinterpret_cast<const FrNotifyInfo*>(w));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_PLACE_MSG_ADD_CHILD: {
                // A child made through the base is not in line.
                u32 child = 0;
                FrameDefProc(info, w, reinterpret_cast<uintptr_t>(&child));
                // Without this mark the new child's user value could read as a ticket and
                // ChooseNext might show it as if it had queued.
                if (child) FrameSetUserValue(child, kNotWaiting);
                if (l) *reinterpret_cast<u32*>(l) = child;
                return 1;
            }
            case UI_QUEUE_MSG_DESTROY_CHILDREN: FrameDestroyChildren(frameId); return 1;
            case UI_QUEUE_MSG_HIDE_CHILD: HideChild(frameId, u32(w)); return 1;
            case UI_QUEUE_MSG_ADD: {
                // Enter can run handlers that destroy this queue, so the frame id is kept in a
                // local. The child is created hidden because Show is what reveals it, and the
                // answer is 0 if it did not survive Enter.
                const u32 queue = frameId;
                const u32 child = Create(queue, *reinterpret_cast<const UiChildRequest*>(w), FR_STYLE_HIDDEN);
                if (child && FrameIsValid(queue)) Enter(queue, child, true);
                if (l) *reinterpret_cast<u32*>(l) = child && FrameIsValid(child) ? child : 0;
                return 1;
            }
            case UI_QUEUE_MSG_GET_CHILD:
                KV_ASSERTM(l != 0, "UiFrameQueue: no out pointer");
                *reinterpret_cast<u32*>(l) = Child(u32(w));
                return 1;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IUiFrameQueue

u32 UiPlacementContainerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CPlacementContainer>::Proc(info, wparam, lparam);
}

u32 UiFrameQueueProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CFrameQueue>::Proc(info, wparam, lparam);
}

u32 UiPlacementContainerAddChild(u32 container, const UiChildRequest& request) {
    // Stays 0 when the container does not answer, so callers can test the result without a
    // separate error.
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
    // The next ticket is value + 1, or 0 when that sum equals kNotWaiting: 0xFFFFFFFE gives ticket
    // 0. Registering a queue while none is registered resets the counter, so set it after that.
    Reg().counter = value;
}
