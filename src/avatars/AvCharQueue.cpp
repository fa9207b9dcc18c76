// The character views' actions: each server action becomes an ActionChar in
// its view's queue and is played in order, begin and end kinds waiting on
// timed triggers; a global list keeps the arrival order over all views for
// barriers and the stall test.
#include "avatars/AvChar.h"

#include "avatars/AvManager.h"
#include "avatars/AvSeq.h"
#include "avatars/AvSound.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"

#include <bit>
#include <cmath>
#include <new>

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace IAvCharQueue {

// Per action type: 0x1 begin kind, 0x2 end kind, 0x4 a begin kind that waits
// on trigger 8 (else 6), 0x8 starts a strike or skill animation.
constexpr u8 kTypeFlags[28] = {5, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                               0, 0, 0, 5, 2, 0, 0, 8, 1, 0, 0, 8, 0, 0};

// Per trigger code: the marker that times it (22 none), the animFlags bits
// held while it is pending, and whether a drain fires (1) or cancels it.
struct TriggerRow {
    // The event of the current sequence that AddTriggerAtMarker reads for this code's delay.
    u8 marker;
    // AddTrigger sets these; they are cleared once no unfired trigger of the code is left.
    u16 bits;
    u8 drainFires;
};
// Indexed by trigger code. Codes 3, 4, 5 and 10 own the bits 0x40, 0x100, 0x200 and 0x80, which
// DrainQueue also clears by number. A drain cancels the fidget, code 9, since firing it would arm
// the next one and the drain would not settle.
constexpr TriggerRow kTriggers[22] = {
    {1, 0, 0},    {22, 0, 1},     {19, 0, 1},  {22, 0x40, 1}, {22, 0x100, 1}, {22, 0x200, 1},
    {1, 0, 1},    {21, 0, 1},     {22, 0, 1},  {22, 0, 0},    {22, 0x80, 0},  {22, 0, 0},
    {22, 0, 0},   {22, 0, 1},     {22, 0, 1},  {1, 0, 1},     {1, 0, 1},      {22, 0, 0},
    {18, 0, 1},   {22, 0, 1},     {22, 0, 0},  {22, 0, 1},
};

// Limit for one RunQueue call: 500 actions are handled and the next one waits for a later call.
constexpr u32 kMaxRounds = 500;
// The emote that shows a profession's pet or prop, and the one played in its place.
constexpr u32 kProfessionEmote = 0x43394f1d;
constexpr u32 kProfessionEmoteFallback = 0x31939cbb;
constexpr u32 kMaxDrainRounds = 100;

// One instance shared by all views. Each action lives in pool and, until it leaves, in global,
// linked through its own globalLink.
struct State {
    TPool pool;
    TList<ActionChar> global{ListLinkOffset(&ActionChar::globalLink)};
    u32 pairType = 0, pairAgent = 0;
    // Used once: the next action of type 3 or 21 takes it as its fourth argument and resets it.
    u32 alternateStrike = 0;
    // Counts actions allocated and not yet freed, including any that already left the global list,
    // so shutdown can tell whether the pool may go.
    u32 live = 0;
};

State& S() {
    static State s;
    return s;
}

ActionChar* Alloc() {
    void* block = PoolAlloc(&S().pool, sizeof(ActionChar), "IAgentView::ActionChar");
    ++S().live;
    return new (block) ActionChar();
}

void Free(ActionChar* a) {
    // An action can be in up to three lists at once; all links are undone before the block returns
    // to the pool, or a list would keep pointing into reused memory.
    LinkUnlink(&a->queueLink);
    LinkUnlink(&a->waitLink);
    LinkUnlink(&a->globalLink);
    a->~ActionChar();
    PoolFree(&S().pool, a);
    --S().live;
}

// Barriers at the head of the global list run once everything before them left.
void RunBarriers() {
    State& s = S();
    // The head is read afresh each time, because a callback may queue actions or free some and so
    // change the list. The first entry that is not a barrier ends the run.
    while (ActionChar* head = ListFirst(s.global)) {
        if (head->type != 16) break;
        // The callbacks are copied out and the barrier freed before they run: a callback that
        // reaches RunBarriers again would otherwise find the same head and run it twice.
        IAgentView::BarrierProc callback = head->barrier;
        int (*clientCallback)() = head->callback;
        Free(head);
        if (callback) callback();
        if (clientCallback) clientCallback();
    }
}

void NullTrigger(CTrigger* t) {
    // Receives the triggers of the view without an agent id, which AddTrigger cannot register by
    // agent.
    if (CCharView* v = AvCharNullView()) v->OnTrigger(t);
}

u32 TriggerBits(u32 code) {
    return code < 22 ? kTriggers[code].bits : 0;
}

}  // namespace IAvCharQueue

using namespace IAvCharQueue;

void AvCharQueueShutdown() {
    // Uses Free rather than AvCharFreeAction, so barriers still queued are dropped without running
    // their callbacks.
    State& s = S();
    while (ActionChar* a = ListFirst(s.global)) Free(a);
    // An action that left the global list early can still sit in a view; the pool's memory is kept
    // in that case.
    if (s.live == 0) PoolFreeAll(&s.pool);
    s.pairType = s.pairAgent = 0;
    s.alternateStrike = 0;
}

void AvCharLeaveGlobal(ActionChar* a) {
    // The action stays in its view's lists but no longer holds back barriers, so one behind it may
    // run right here.
    LinkUnlink(&a->globalLink);
    RunBarriers();
}

void AvCharFreeAction(ActionChar* a) {
    Free(a);
    RunBarriers();
}

ActionChar* AvCharSequenceRecord(u32 agentId, u32 sequence) {
    // The record joins the global list and no view's queue. RunQueue therefore never meets it, and
    // it holds back later barriers until its owner takes it out or frees it.
    ActionChar* a = Alloc();
    a->type = kCharSequenceRecord;
    a->agent = agentId;
    a->time = AvTriggerGetClock();
    a->args[0] = sequence;
    ListInsert(S().global, a, LIST_INSERT_BEFORE, nullptr);
    return a;
}

u32 AvCharActionCount() {
    return S().live;
}

void AvCharCurrentPair(u32* type, u32* agent) {
    *type = S().pairType;
    *agent = S().pairAgent;
}

void AvCharSetAlternateStrike() {
    S().alternateStrike = 1;
}

// A barrier action behind every queued global action, or null when none is
// queued (the caller then runs its callback at once).
static ActionChar* QueueBarrier() {
    State& s = S();
    // With an empty list there is nothing to wait for. The null result tells the caller that no
    // barrier object exists to carry the callback.
    if (ListIsEmpty(s.global)) return nullptr;
    ActionChar* a = Alloc();
    a->type = 16;
    a->time = AvTriggerGetClock();
    ListInsert(s.global, a, LIST_INSERT_BEFORE, nullptr);
    return a;
}

void AvCharBarrier(IAgentView::BarrierProc callback) {
    if (ActionChar* a = QueueBarrier()) a->barrier = callback;
    else if (callback) callback();
}

void AvCharClientBarrier(int (*callback)()) {
    if (ActionChar* a = QueueBarrier()) a->callback = callback;
    else if (callback) callback();
}

u32 AvCharQueueCongested() {
    const ActionChar* oldest = ListFirst(S().global);
    const double now = AvTriggerGetClock();
    // Congested when the oldest action has waited more than 5 s, but not during the first 30 s of
    // the trigger clock. An action from 40.0 is reported at 45.5 but not at 44.0.
    return oldest && now - oldest->time > 5.0 && now > 30.0 ? 1 : 0;
}

void AvCharQueueAction(CCharView* view, u32 type, const u32* args, u32 count) {
    if (!view) view = AvCharNullView();
    if (!view) return;
    // Type 16 is reserved for barriers, which belong to no view; 28 is the size of kTypeFlags,
    // which HandleAction indexes without a check.
    KV_ASSERTM(type < 28 && type != 16, "AvChar.cpp");
    // Missing arguments become zero and those beyond six are ignored, so handlers can read all
    // six.
    u32 a[6] = {};
    for (u32 k = 0; k < count && k < 6; ++k) a[k] = args[k];
    State& s = S();
    if (type == 3 || type == 21) {
        // Overwrites whatever the caller passed as the fourth argument.
        a[3] = s.alternateStrike;
        s.alternateStrike = 0;
    }
    view->Queue(type, a, 6);
    // Remembers the latest begin or end action and its agent for AvCharCurrentPair. The second
    // group ends the pair by clearing the agent and leaves pairType as it was; the remaining types
    // change neither.
    switch (type) {
        case 0: case 1: case 11: case 12: case 17: case 18: case 22:
            s.pairType = type;
            s.pairAgent = view->agentId;
            break;
        case 3: case 5: case 6: case 7: case 8: case 9: case 13: case 15: case 21: case 25: case 27:
            s.pairAgent = 0;
            break;
        default:
            break;
    }
}

ActionChar* CCharView::Queue(u32 type, const u32* args, u32 count) {
    ActionChar* a = Alloc();
    a->type = type;
    a->agent = agentId;
    a->time = AvTriggerGetClock();
    for (u32 k = 0; k < count && k < 6; ++k) a->args[k] = args[k];
    // The action joins two lists: the view's queue decides when it is played, the global one keeps
    // the order over all views. Inserting before null appends at the end.
    ListInsert(queue, a, LIST_INSERT_BEFORE, nullptr);
    ListInsert(S().global, a, LIST_INSERT_BEFORE, nullptr);
    return a;
}

void CCharView::Retire(ActionChar* action) {
    // Events hanging on the action are unchained while it still exists. Barriers are checked last,
    // once it has left the global list.
    AvCharUnchainEvents(action);
    Free(action);
    RunBarriers();
}

void CCharView::BeginAction(ActionChar* a, u32 code) {
    // Actions that begin while a trigger of this code is pending share it and are handled
    // together; otherwise a new one is added with no delay.
    CTrigger* t = FindTrigger(code);
    if (!t) t = AddTrigger(0.0f, code);
    if (t->waiting.linkOffset == LIST_OFFSET_UNSET) ListInitOffset(t->waiting, ListLinkOffset(&ActionChar::waitLink));
    IList::Insert(t->waiting, a, LIST_INSERT_BEFORE, nullptr);
    EnterCombat();
    // Joining running also takes the action off the queue, which RunQueue relies on to find the
    // next one at the head.
    ListInsert(running, a, LIST_INSERT_BEFORE, nullptr);
    // Makes RunQueue hold back actions that are neither begin nor end kinds.
    animFlags |= kAnimBlocked;
}

void CCharView::HandleAction(ActionChar* a) {
    const u32 f = kTypeFlags[a->type];
    // Begin and end kinds are parked on a trigger and not retired here; they stay in running until
    // their trigger's handling, or a drain, is done with them.
    if (f & 0x1) {
        BeginAction(a, (f & 0x4) ? 8 : 6);
        return;
    }
    if (f & 0x2) {
        BeginAction(a, 7);
        return;
    }
    switch (a->type) {
        case 4: case 10: case 14: case 16: case 26:
            KV_ASSERTM(false, "AvChar.cpp");
            break;
        case 5: {
            // Emote: only over idles and movement.
            const u32 emoteFlags = a->args[1];
            // 32 is the priority of the emotes themselves, so an emote gives way to the next one
            // and idles give way too. Movement kinds stand at 64 and are not interrupted; the
            // action is then simply retired.
            if (Priority() > 32) break;
            const u32 kind = (emoteFlags & 0x10) ? 13 : 12;
            // With flags 0x8 and 0x10 both set, a repeat of the emote already being held changes
            // nothing, so it plays on without a jump.
            if ((emoteFlags & 0x18) == 0x18 && animKind == kind && seqId == a->args[0]) break;
            if (!(emoteFlags & 0x8) && (charFlags & kCharProfPet)) EndProfessionPet();
            // The profession emote shows the pet or the class prop of its
            // profession, or plays the plain emote in their place.
            u32 sequence = a->args[0];
            if (sequence == kProfessionEmote) {
                const u32 profession = StatusA();
                if ((emoteFlags & 0x2) && (profession == 7 || profession == 8)) ProfessionPet(profession);
                else if ((emoteFlags & 0x4) && (profession == 9 || profession == 10)) ClassProp(profession);
                else sequence = kProfessionEmoteFallback;
            }
            if (emoteFlags & 0x1) ProfessionWeaponProp();
            const s32 index = model ? AvSeqFindIndex(model, sequence, a->args[2]) : -1;
            // A body without the emote goes back to moving or idling rather than staying in the
            // kind it was in.
            if (index < 0) {
                PlayKind(IdleMoveKind());
                break;
            }
            Play(kind, sequence, index, kCharInf);
            // Held emotes loop, so the same index would not restart by itself; without flag 0x8 a
            // repeat is meant to start over.
            if (!(emoteFlags & 0x8) && (emoteFlags & 0x10)) charFlags |= kCharSeqRestart;
            break;
        }
        case 9:
            Equip(a->args[0], a->args[1]);
            break;
        case 27:
            EmptyHand(a->args[0]);
            break;
        case 15:
            RefreshTint();
            break;
        default:
            // A handler that returns zero keeps the action, so it must not be retired here.
            if (!RunActionHandler(a)) return;
            break;
    }
    Retire(a);
}

void CCharView::RunQueue() {
    u32 rounds = 0;
    for (ActionChar* a = ListFirst(queue); a; a = ListFirst(queue)) {
        // The first round ignores the block, so each call handles at least one action if there is
        // any. After that, only begin and end kinds pass while the view is blocked.
        if (rounds && (animFlags & kAnimBlocked) && !(kTypeFlags[a->type] & 0x3)) break;
        if (++rounds > kMaxRounds) {
            // More than a frame's worth from the server: the rest runs next frame.
            if (!(loggedOnce & kCharLoggedRunLimit))
                LogPrintA(2, "Character %u: more than %u actions in one run", agentId, kMaxRounds);
            loggedOnce |= kCharLoggedRunLimit;
            break;
        }
        HandleAction(a);
    }
}

void CCharView::CheckQueue() {
    // A pending death goes before all queued actions, which wait for a later call.
    if (charFlags & kCharDeathPending) {
        ShowDeath();
        return;
    }
    ActionChar* oldest = ListFirst(queue);
    if (!oldest) return;
    const double age = AvTriggerGetClock() - oldest->time;
    // A blocked view waits until its oldest action is over 6 s old, then the block is lifted by
    // force. At age 3 s a blocked view waits, while an unblocked one already goes to ForceQueue;
    // at 7 s both do.
    if (animFlags & kAnimBlocked) {
        if (age <= 6.0) return;
        Warn(u"ActionChar queue congestion");
        animFlags &= ~kAnimBlocked;
    }
    if (age >= 2.0) ForceQueue();
    else RunQueue();
}

void CCharView::TriggerPass(bool drain) {
    // Only the triggers present when the pass begins: handlers may add more.
    u32 n = 0;
    for (CTrigger* t = ListFirst(triggers); t; t = ListNext(triggers, t)) ++n;
    while (n-- > 0) {
        // Takes the head each time instead of walking on, since a handler may cancel the trigger
        // that would have come next.
        CTrigger* t = ListFirst(triggers);
        if (!t) break;
        if (!drain || (t->code < 22 && kTriggers[t->code].drainFires)) {
            AvTriggerFireNow(t);
        } else {
            const u32 code = t->code;
            AvTriggerCancel(t);
            // Another trigger of the same code may still be pending, and it needs the bits kept.
            if (!FindTrigger(code)) animFlags &= ~TriggerBits(code);
        }
    }
}

void CCharView::ForceQueue() {
    // Read once: actions queued while this runs are stamped no earlier, so they end the loop
    // instead of prolonging it.
    const double now = AvTriggerGetClock();
    while (ActionChar* oldest = ListFirst(queue)) {
        if (now - oldest->time < 0.05) break;
        // Fires the pending triggers ahead of their time, so that actions waiting on them finish
        // and the queue can move.
        TriggerPass(false);
        RunQueue();
        // The same action is still at the head, so another turn would make no progress.
        if (ListFirst(queue) == oldest) break;
    }
}

void CCharView::Drain() {
    DrainEvents();
    DrainQueue();
}

void CCharView::DrainQueue() {
    // The check is needed because RunQueue lets its first action through even when blocked.
    if (!(animFlags & kAnimBlocked)) RunQueue();
    u32 rounds = 0;
    // Triggers can queue actions and actions can add triggers, so both are emptied in turn until
    // neither is left or the round limit is reached.
    while (!ListIsEmpty(triggers) || !ListIsEmpty(queue)) {
        if (++rounds > kMaxDrainRounds) {
            LogPrintA(2, "Character %u: the drain did not settle in %u rounds; the rest is retired", agentId,
                      kMaxDrainRounds);
            break;
        }
        TriggerPass(true);
        RunQueue();
    }
    // One last pass before what remains is dropped. Actions are retired before the triggers are
    // cancelled, which takes them off the triggers' waiting lists first.
    TriggerPass(true);
    while (ActionChar* a = ListFirst(running)) Retire(a);
    while (ActionChar* a = ListFirst(queue)) Retire(a);
    while (CTrigger* t = ListFirst(triggers)) AvTriggerCancel(t);
    // Cancelling a trigger directly leaves its bits set, so those of codes 3, 4, 5 and 10 are
    // cleared here along with the block.
    animFlags &= ~(kAnimBlocked | 0x40 | 0x80 | 0x100 | 0x200);
}

CTrigger* CCharView::AddTrigger(float delay, u32 code, u32 a0, u32 a1) {
    animFlags |= TriggerBits(code);
    const AvTriggerArgs args = {delay, a0, a1};
    // a0 and a1 come back as the trigger's key and data in OnTrigger. Agent id 0 cannot be used to
    // find the view again, so that one goes through NullTrigger.
    CTrigger* t = agentId ? AvTriggerAdd(code, agentId, args) : AvTriggerAddCallback(code, NullTrigger, args);
    ListInsert(triggers, t, LIST_INSERT_BEFORE, nullptr);
    return t;
}

CTrigger* CCharView::AddTriggerAtMarker(u32 code, u32 a0, u32 a1) {
    float delay = 0.0f;
    if (code < 22 && kTriggers[code].marker != 22 && model) {
        const float t = AvSeqEventTime(model, seqIndex, kTriggers[code].marker);
        // Event times are in the sequence's own seconds: an event at 0.6 with scale 2 comes after
        // 0.3. If the marker, event or model is missing, the trigger is due at once.
        delay = std::isinf(t) ? 0.0f : t / animScale;
    }
    return AddTrigger(delay, code, a0, a1);
}

CTrigger* CCharView::FindTrigger(u32 code) const {
    // A trigger whose handler is running can still be in the list; fired keeps it from being taken
    // for a pending one.
    for (CTrigger* t = ListFirst(triggers); t; t = ListNext(triggers, t))
        if (t->code == code && !t->fired) return t;
    return nullptr;
}

void CCharView::CancelTriggers(u32 code) {
    bool waiting = false;
    for (CTrigger* t = ListFirst(triggers); t;) {
        // Fetched first, because cancelling takes t out of the list.
        CTrigger* next = ListNext(triggers, t);
        if (t->code == code && !t->fired) {
            // Triggers with actions waiting on them are kept, as those actions would otherwise
            // never be finished; the code's bits then stay set too.
            if (t->waiting.linkOffset != LIST_OFFSET_UNSET && !ListIsEmpty(t->waiting)) waiting = true;
            else AvTriggerCancel(t);
        }
        t = next;
    }
    if (!waiting) animFlags &= ~TriggerBits(code);
}

void CCharView::CancelFirstTrigger(u32 code) {
    for (CTrigger* t = ListFirst(triggers); t; t = ListNext(triggers, t)) {
        // Fired triggers and those with waiting actions are passed over; just the first remaining
        // one is cancelled.
        if (t->code != code || t->fired) continue;
        if (t->waiting.linkOffset != LIST_OFFSET_UNSET && !ListIsEmpty(t->waiting)) continue;
        AvTriggerCancel(t);
        break;
    }
    if (!FindTrigger(code)) animFlags &= ~TriggerBits(code);
}

void CCharView::EnterCombat() {
    if (charFlags & kCharCombat) {
        // Already fighting: the old timer goes, so combat ends 4 s after the latest call and not
        // after the first.
        CancelTriggers(1);
    } else {
        // Raised on entering combat and not on later calls, so that it pairs with the single
        // lowering in EndCombat.
        if (charFlags & kCharParty) AvCharCounterRaise();
        if (animKind == 2 || animKind == 6) PlayKind(3);
        charFlags |= kCharCombat;
    }
    AddTrigger(4.0f, 1);
}

void CCharView::EndCombat() {
    // Keeps the party counter from being lowered twice for one fight.
    if (!(charFlags & kCharCombat)) return;
    charFlags &= ~kCharCombat;
    if (charFlags & kCharParty) AvCharCounterLower();
    if (animKind == 3 || animKind == 7) PlayKind(2);
}

void CCharView::OnTrigger(CTrigger* t) {
    // Copied because the handler may end the trigger; afterwards t is compared by address and not
    // read.
    const u32 code = t->code;
    switch (code) {
        case 1:
            EndCombat();
            break;
        case 2:
            Attach(0, 0, AvCharFixedModel(kCharModelArrow), 1.0f, 0);
            break;
        case 3:
            OnSequenceEnd(t->key);
            break;
        case 4:
            OnDelayedStrike(t);
            break;
        case 5:
            OnDelayedCast(t);
            break;
        case 6:
            OnImpact(t);
            break;
        case 7:
            OnRecovery(t);
            break;
        case 8:
            OnPreImpact(t);
            break;
        case 10:
            Footstep(t->key);
            break;
        case 13:
            EndHitFlash();
            break;
        case 14:
            OnArrival(t);
            break;
        case 16:
            ItemEndPickup(agentId);
            break;
        case 9:
            OnFidget();
            break;
        case 18:
            AvSoundPlayAction(weaponSound, 0, 18, position, (charFlags & kCharOwn) ? 1 : 0);
            break;
        case 19:
            OnPoseTransitionEnd(std::bit_cast<float>(t->key));
            break;
        case 21:
            RemoveFaded(t->key, t->data);
            break;
        default:
            break;
    }
    // The code's bits go with its last pending trigger.
    bool others = false;
    for (CTrigger* o = ListFirst(triggers); o; o = ListNext(triggers, o))
        if (o != t && o->code == code && !o->fired) others = true;
    if (!others) animFlags &= ~TriggerBits(code);
}
