/*
 * Keeps one-shot timers in a list per frame, and links the frames that have timers into one shared
 * list. FrTimerTick moves that list aside and puts each block back before Advance ages its timers
 * and sends messages for those that ran out. Handlers may set or kill timers or destroy the frame
 * during the walk, so a marker node on the stack holds the place.
 */
#include "frames/FrTimer.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr float kMarker = std::numeric_limits<float>::infinity();

struct TimerState {
    TList<FrTimerBlock> frames{ListLinkOffset(&FrTimerBlock::link)};
    u32 tick = 0;  // the tick running or last run; the first is 1
    bool running = false;
};

TimerState& State() {
    static TimerState s;
    return s;
}

// The marker lives on Advance's stack, so it is unlinked but not freed. While linked, it also
// keeps the list from being empty, so the block stays registered until the walk ends.
void Remove(FrTimerBlock* block, FrTimerNode* node) {
    ListUnlink(block->timers, node);
    if (node->interval != kMarker) {
        node->~FrTimerNode();
        MemFree(node);
    }
    if (ListIsEmpty(block->timers)) LinkUnlink(&block->link);
}

void Advance(FrTimerBlock* block, float dt, u32 tick) {
    FrFrame* frame = block->frame;
    const u32 frameId = FrFrameId(frame);
    FrTimerNode marker{0, kMarker, 0, tick, {}};
    ListInsert(block->timers, &marker, LIST_INSERT_AFTER, nullptr);
    for (;;) {
        FrTimerNode* node = ListNext(block->timers, &marker);
        if (!node) break;
        ListUnlink(block->timers, &marker);
        ListInsert(block->timers, &marker, LIST_INSERT_AFTER, node);
        node->elapsed += dt;
        // A timer set during this tick is advanced but fires at the next one,
        // so a handler that sets its timer again cannot keep the tick going.
        if (node->tick == tick || node->elapsed < node->interval) continue;
        // Copied out because Remove frees the node before the message goes out. With interval 0.6
        // and steps of 0.25 the timer fires on the third step with elapsed 0.75; the excess is not
        // carried over.
        FrTimerMsg msg{node->id, node->elapsed};
        Remove(block, node);
        FrMsgSend(frame, FrMsgTimer, reinterpret_cast<uintptr_t>(&msg), 0);
        // FrTimerKillAll in the handler unlinks the marker as well, which ends the walk here.
        if (!FrameIdIsLive(frameId) || !marker.link.IsLinked()) return;
    }
    Remove(block, &marker);
}

}  // namespace

void FrTimerInitFrame(FrFrame* frame) {
    frame->timers.frame = frame;
}

void FrTimerReleaseFrame(FrFrame* frame) {
    FrTimerKillAll(&frame->timers);
}

void FrTimerSet(FrFrame* frame, u32 id, float interval) {
    KV_ASSERTM(interval >= 0 && interval < kMarker, "FrTimer: bad interval");
    TimerState& s = State();
    FrTimerBlock* block = &frame->timers;
    // Outside a tick the stamp is 0, while ticks start at 1. A repeated id adds another timer and
    // does not replace the first.
    auto* node = new (MemAlloc(sizeof(FrTimerNode), 0, "FrTimer", __LINE__))
        FrTimerNode{id, interval, 0, s.running ? s.tick : 0, {}};
    ListInsert(block->timers, node, LIST_INSERT_BEFORE, nullptr);
    LinkUnlink(&block->link);
    ListInsert(s.frames, block, LIST_INSERT_BEFORE, nullptr);
}

void FrTimerKill(FrFrame* frame, u32 id) {
    FrTimerBlock* block = &frame->timers;
    for (FrTimerNode* n = ListFirst(block->timers); n;) {
        FrTimerNode* next = ListNext(block->timers, n);
        // The marker has id 0, which a real timer may also use, so the interval tells them apart.
        if (n->interval != kMarker && n->id == id) Remove(block, n);
        n = next;
    }
}

void FrTimerKillAll(FrTimerBlock* block) {
    while (FrTimerNode* n = ListFirst(block->timers)) Remove(block, n);
    LinkUnlink(&block->link);
}

void FrTimerTick(float dt) {
    TimerState& s = State();
    const u32 tick = ++s.tick;
    s.running = true;
    TList<FrTimerBlock> local{ListLinkOffset(&FrTimerBlock::link)};
    ListMoveRange(local, s.frames, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
    while (FrTimerBlock* block = ListFirst(local)) {
        LinkUnlink(&block->link);
        ListInsert(s.frames, block, LIST_INSERT_BEFORE, nullptr);
        Advance(block, dt, tick);
    }
    s.running = false;
}

void FrameSetTimer(u32 frame, u32 id, float seconds) {
    FrTimerSet(FrApiFrame(frame), id, seconds);
}

void FrameKillTimer(u32 frame, u32 id) {
    FrTimerKill(FrApiFrame(frame), id);
}
