// The character event entries of the agent view API. Agent ids and values
// come from server messages, so an entry that cannot use them writes one
// level-2 line and changes neither the views nor the per-agent data.
#include "avatars/AvApiEvent.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/AvManager.h"
#include "avatars/AvSelect.h"
#include "base/rtl/Log.h"
#include "client/ChCliValues.h"
#include "const/ConstEffect.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"

#include <algorithm>
#include <bit>
#include <cmath>

using IAgentView::CCharData;
using IAgentView::CharMeter;

namespace IAvApiEvent {

// Unlike the gate in AvApi.cpp this one is silent, so an event that arrives while the views are
// stopped leaves no line.
bool Running() {
    return AvIsRunning() != 0;
}

// The agent's character view; a missing one is logged when the entry needs it.
CCharView* View(u32 agentId) {
    return Running() ? AvCharView(agentId) : nullptr;
}

// Stopped views answer null without a log line; only a missing view is reported.
CCharView* Need(const char* entry, u32 agentId) {
    if (!Running()) return nullptr;
    CCharView* v = AvCharView(agentId);
    if (!v) LogPrintA(2, "%s: agent %u has no character view", entry, agentId);
    return v;
}

// For the entries that write the per-agent data when there is no view: there a null view is a
// normal case and cannot catch agent 0.
bool AgentOk(const char* entry, u32 agentId) {
    if (!Running()) return false;
    if (agentId != 0) return true;
    LogPrintA(2, "%s: agent 0", entry);
    return false;
}

bool FiniteOk(const char* entry, u32 agentId, float value) {
    if (std::isfinite(value)) return true;
    LogPrintA(2, "%s (agent %u): value %g is not finite", entry, agentId, double(value));
    return false;
}

// The meter becomes an index into the meters array, so this must pass before the array is touched.
bool MeterOk(const char* entry, u32 agentId, u32 meter) {
    if (meter <= 1) return true;
    LogPrintA(2, "%s (agent %u): meter %u", entry, agentId, meter);
    return false;
}

// Action and event arguments are plain words, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000. Converting the value instead would lose the fraction.
u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}

// Queues an action of the given type if the agent has a character view, and otherwise drops it
// silently. The argument array is a temporary that ends with the caller's statement.
void Queue(u32 agentId, u32 type, std::initializer_list<u32> args = {}) {
    if (CCharView* v = View(agentId)) AvCharQueueAction(v, type, args.begin(), u32(args.size()));
}

// The counterpart of Queue for events, which the view itself takes in. Entries use it for changes
// that show later, while lasting data is often written at once.
void Event(u32 agentId, u32 type, std::initializer_list<u32> args = {}) {
    if (CCharView* v = View(agentId)) v->QueueEvent(type, args.begin(), u32(args.size()));
}

void NotifySlot(u32 agentId, u32 slot) {
    const u32 w[2] = {agentId, slot};
    AvNotify(UI_MSG_AGENT_INFO_CHANGED, uintptr_t(w));
}

}  // namespace IAvApiEvent

using namespace IAvApiEvent;

// Look and animation.

void AvCharSetTeamColour(u32 agentId, u32 on) {
    CCharView* v = View(agentId);
    if (!v) return;
    const u32 old = v->charFlags;
    // The stored flag is the inverse of the argument: it marks the colour as suppressed. The tint
    // is refreshed only if the word really changed.
    if (on) v->charFlags &= ~kCharTeamSuppressed;
    else v->charFlags |= kCharTeamSuppressed;
    if (old != v->charFlags) v->RefreshTint();
}

s32 AvCharPlaySequence(u32 agentId, u32 sequence, u32 hold, u32 variant) {
    CCharView* v = View(agentId);
    return v ? v->PlayNamedSequence(sequence, hold, variant) : 0;
}

void AvCharEndHeldSequence(u32 agentId) {
    if (CCharView* v = View(agentId)) v->EndHeldSequence();
}

s32 AvCharPlayModelSequence(u32 agentId, u32 sequence, u32 once) {
    CCharView* v = View(agentId);
    if (!v || !v->model) return 0;
    u32 count = 0, first = 0;
    ModelFindSequence(v->model, sequence, &count, &first);
    // The count tells whether the model has the sequence at all; without it the call would answer
    // 1 for a sequence that cannot play.
    if (!count) {
        LogPrintA(2, "AvCharPlayModelSequence (agent %u): no sequence 0x%x", agentId, sequence);
        return 0;
    }
    // The two flag words differ in bit 8, which is set when once is 0.
    ModelEnableDeformers(v->model, sequence, 1.0f, once ? 4 : 12);
    return 1;
}

s32 AvCharStopModelSequence(u32 agentId, u32 sequence) {
    CCharView* v = View(agentId);
    if (!v || !v->model) return 0;
    ModelDisableDeformers(v->model, sequence);
    return 1;
}

s32 AvCharSetModelSequenceParam(u32 agentId, u32 sequence, float value) {
    CCharView* v = View(agentId);
    // The finite test must precede the clamp, because std::clamp hands a NaN straight through.
    // Finite values are limited: 1.7 becomes 1.0 and -0.2 becomes 0.
    if (!v || !v->model || !FiniteOk("AvCharSetModelSequenceParam", agentId, value)) return 0;
    ModelSetDeformerPosition(v->model, sequence, std::clamp(value, 0.0f, 1.0f));
    return 1;
}

s32 AvCharRebuildBody(u32 agentId) {
    CCharView* v = View(agentId);
    if (!v) return 0;
    v->BuildBody();
    // Follows BuildBody, so that it acts on the rebuilt body.
    v->PlayKind(6);
    return 1;
}

void AvCharMorph(u32 agentId, u32 modelFile) {
    if (CCharView* v = Need("AvCharMorph", agentId)) v->Morph(modelFile);
}

void AvCharUnmorph(u32 agentId) {
    if (CCharView* v = Need("AvCharUnmorph", agentId)) v->EndMorph();
}

s32 AvCharFadeTo(u32 agentId, u32 ms, float target) {
    CCharView* v = View(agentId);
    if (!v || !FiniteOk("AvCharFadeTo", agentId, target)) return 0;
    v->FadeTo(target, ms);
    return 1;
}

s32 AvCharSetGlow(u32 agentId, u32 glowIndex) {
    CCharView* v = View(agentId);
    if (!v) return 0;
    // The index is checked before the table is read, and a null row is refused in the same way.
    const ConstGlowRow* row = glowIndex < kConstGlowCount ? ConstGlowGet(glowIndex) : nullptr;
    if (!row) {
        LogPrintA(2, "AvCharSetGlow (agent %u): glow %u", agentId, glowIndex);
        return 0;
    }
    // The flags are set even without a model, whereas the colour goes only to a model that exists
    // now.
    v->charFlags |= kCharTeamApplied | kCharTeamKept;
    if (v->model) {
        // Bytes become fractions of 255, so 51 gives 0.2. The fourth value is fixed at 1.
        const float colour[4] = {row->red / 255.0f, row->green / 255.0f, row->blue / 255.0f, 1.0f};
        ModelAddEffect(v->model, 10);
        ModelSetEffectParam(v->model, 10, colour);
    }
    return 1;
}

void AvCharCarryProp(u32 agentId, u32 propRow) {
    if (CCharView* v = View(agentId)) v->NpcPropOn(propRow);
}

s32 AvCharDropProp(u32 agentId) {
    CCharView* v = View(agentId);
    if (!v) return 0;
    v->NpcPropOff();
    return 1;
}

void AvCharRefreshHands(u32 agentId, u32 hide) {
    CCharView* v = View(agentId);
    if (!v) return;
    // Hiding queues action 27 for both hands. Showing queues action 9 with the item that the
    // client's agent info holds for the hand, and a hand whose item word is 0 gets no action.
    for (u32 hand = 0; hand < 2; ++hand) {
        if (hide) {
            AvCharQueueAction(v, 27, &hand, 1);
        } else if (const u32 item = ChCliGetAgentInfoWord(agentId, hand)) {
            const u32 args[2] = {hand, item};
            AvCharQueueAction(v, 9, args, 2);
        }
    }
}

// Reads.

u8 AvGetCharFlagByte(u32 agentId) {
    const CCharView* v = Need("AvGetCharFlagByte", agentId);
    return v ? v->marker : 0;
}

u8 AvGetCharColourIndex(u32 agentId) {
    const CCharView* v = Need("AvGetCharColourIndex", agentId);
    return v ? v->data.colour : 0;
}

void AvGetCharPair(u32 agentId, u32* first, u32* second) {
    u32 a = 0, b = 0;
    // The view's own copy comes first, then the per-agent data, and zeros if there is neither.
    // Either output may be null.
    if (const CCharView* v = View(agentId)) {
        a = v->data.statusA;
        b = v->data.statusB;
    } else if (Running()) {
        if (const CCharData* d = AvCharDataFind(agentId)) {
            a = d->statusA;
            b = d->statusB;
        }
    }
    if (first) *first = a;
    if (second) *second = b;
}

s32 AvIsCharFlag4(u32 agentId) {
    const CCharView* v = View(agentId);
    // Bit number 4 is meant, which is the mask 0x10.
    return v && (v->RecordFlags() & 0x10) ? 1 : 0;
}

s32 AvIsCharActive(u32 agentId) {
    if (View(agentId)) return 1;
    return Running() && AvCharDataInUse(agentId) ? 1 : 0;
}

// Sounds.

void AvCharStartChannel(u32 agentId, HHandle sound) {
    CCharView* v = View(agentId);
    // The view is given a duplicate, so the caller still owns its handle and must close it.
    if (v && sound) v->StartChannel(HandleDuplicate(sound));
}

void AvCharStopChannel(u32 agentId) {
    if (CCharView* v = View(agentId)) v->StopChannel();
}

HHandle AvPlayCharSound(u32 agentId, const char16_t* name, u32 flags) {
    CCharView* v = View(agentId);
    return v && name ? v->VoiceSound(name, flags) : nullptr;
}

// Lasting values.

void AvResetCharData(u32 agentId) {
    if (Running()) AvCharDataReset(agentId);
}

void AvCharSetAttackTiming(u32 agentId, float time, float speed) {
    CCharView* v = Need("AvCharSetAttackTiming", agentId);
    // Both numbers are checked before either is used, so one bad value leaves the old timing
    // whole.
    if (!v || !FiniteOk("AvCharSetAttackTiming", agentId, time) || !FiniteOk("AvCharSetAttackTiming", agentId, speed))
        return;
    v->SetAttackTiming(time, speed);
}

void AvCharSetGuild(u32 agentId, u32 guild) {
    if (!Running()) return;
    // Only the low 16 bits of the guild count: 65537 is stored as 1. Without a view the value goes
    // to the per-agent data.
    if (CCharView* v = AvCharView(agentId)) v->SetGuild(u16(guild));
    else AvCharDataSetGuild(agentId, u16(guild));
}

// Also refreshes the tint at once, but does nothing for an agent without a view, where
// AvCharSetGuild would still store the value.
void AvCharSetGuildNow(u32 agentId, u32 guild) {
    CCharView* v = View(agentId);
    if (!v) return;
    v->SetGuild(u16(guild));
    v->RefreshTint();
}

void AvCharSetSlot(u32 agentId, u32 slot) {
    if (!Running()) return;
    CCharView* v = AvCharView(agentId);
    if (!v) {
        AvCharDataSetSlot(agentId, u8(slot));
        return;
    }
    // The lasting record changes now, if the view has one, while the view's own copy is left to
    // event 6.
    if (v->persistent) v->persistent->slot = u8(slot);
    v->QueueEvent(6, &slot, 1);
}

void AvCharSetSlotNow(u32 agentId, u32 slot) {
    if (!Running()) return;
    CCharView* v = AvCharView(agentId);
    if (!v) {
        AvCharDataSetSlot(agentId, u8(slot));
        return;
    }
    // Here the view's copy changes at once too, and the notification follows both writes so that a
    // listener reads the new slot. Without a view, above, no notification is sent from here.
    v->data.slot = u8(slot);
    if (v->persistent) v->persistent->slot = u8(slot);
    NotifySlot(agentId, slot);
}

void AvCharSetStatus(u32 agentId, u32 a, u32 b) {
    if (!AgentOk("AvCharSetStatus", agentId)) return;
    if (CCharView* v = AvCharView(agentId)) {
        v->data.statusA = u8(a);
        v->data.statusB = u8(b);
    }
    // Runs with or without a view, so the lasting data and the view's copy agree. No event is
    // queued.
    AvCharDataSetStatus(agentId, u8(a), u8(b));
}

void AvCharSetColourIndex(u32 agentId, u32 index) {
    if (!AgentOk("AvCharSetColourIndex", agentId)) return;
    if (CCharView* v = AvCharView(agentId)) {
        v->SetColourIndex(u8(index));
        return;
    }
    AvCharDataSetColour(agentId, u8(index));
    // Without a view the selection is told from here; with one, the work is left to
    // SetColourIndex.
    AvSelectOnViewChanged(agentId);
}

void AvCharSetPose(u32 agentId, u32 pose) {
    if (!AgentOk("AvCharSetPose", agentId)) return;
    if (CCharView* v = AvCharView(agentId)) v->SetPose(u8(pose));
    else AvCharDataSetPose(agentId, u8(pose));
}

void AvCharSetState(u32 agentId, u32 state) {
    if (!AgentOk("AvCharSetState", agentId)) return;
    CCharView* v = AvCharView(agentId);
    if (!v) {
        // The last argument is 1 when there is no view and 0 when there is one, in which case
        // event 17 follows for the view.
        AvCharDataSetState(agentId, state, 1);
        return;
    }
    AvCharDataSetState(agentId, state, 0);
    // The body lies down with the word; the rest shows with the event.
    if (state & 0x10) v->charFlags |= kCharDead;
    else v->charFlags &= ~kCharDead;
    v->SetGroundTilt((state & 0x10) ? 1 : 0);
    v->QueueEvent(17, &state, 1);
}

void AvCharChangeState(u32 agentId, u32 state) {
    if (!AgentOk("AvCharChangeState", agentId)) return;
    CCharView* v = AvCharView(agentId);
    if (!v) {
        AvCharDataChangeState(agentId, state, 1);
        return;
    }
    AvCharDataChangeState(agentId, state, 0);
    // Unlike AvCharSetState this leaves the dead flag and the ground tilt alone at this point; the
    // view learns of the change through event 18.
    v->QueueEvent(18, &state, 1);
}

void AvCharRefreshParty(u32 agentId) {
    // In view mode 0 the party flags are not evaluated at all.
    if (AvGetViewMode() == 0) return;
    if (CCharView* v = View(agentId)) v->ComputePartyFlag();
}

void AvCharRefreshPartyAll() {
    if (!Running() || AvGetViewMode() == 0) return;
    // Starts at 1 because 0 is no real agent. Table places without a character view give null and
    // are skipped.
    for (u32 id = 1; id < AvGetViewTableCount(); ++id)
        if (CCharView* v = AvCharView(id)) v->ComputePartyFlag();
}

// Meters.

void AvCharDamage(u32 agentId, u32 source, float delta, u32 skill, u32 flags) {
    if (!AgentOk("AvCharDamage", agentId) || !FiniteOk("AvCharDamage", agentId, delta)) return;
    // Damage is negative or zero. A delta of 0.1 with flags 0 is logged and dropped, with flags 2
    // it passes, and -0.1 passes either way.
    if (delta > 0.0f && !(flags & 2)) {
        LogPrintA(2, "AvCharDamage (agent %u): a gain of %g as damage", agentId, double(delta));
        return;
    }
    float applied = 0.0f;
    // Flag 2 leaves the meter untouched: the event still goes out, with an applied amount of 0.
    if (!(flags & 2))
        if (CCharData* d = AvCharDataFetch(agentId)) {
            CharMeter& m = d->meters[1];
            // The change starts from the lower of the two values. With valueA 0.5 and valueB 0.8
            // the base is 0.5, and the result is written to valueB.
            applied = AvCharMeterAdd(&m.valueB, std::min(m.valueA, m.valueB), delta);
        }
    if (CCharView* v = AvCharView(agentId)) {
        // The event carries both the delta asked for and the amount applied.
        const u32 args[5] = {source, Bits(delta), Bits(applied), skill, flags};
        v->QueueEvent(2, args, 5);
    }
}

void AvCharSetMeterShown(u32 agentId, u32 meter, float value) {
    if (!AgentOk("AvCharSetMeterShown", agentId) || !MeterOk("AvCharSetMeterShown", agentId, meter) ||
        !FiniteOk("AvCharSetMeterShown", agentId, value))
        return;
    // Both copies are written directly and no event is queued, so the new value does not wait for
    // earlier events.
    AvCharDataSetMeterB(agentId, meter, value);
    if (CCharView* v = AvCharView(agentId)) v->data.meters[meter].valueB = value;
}

void AvCharSetMeterMax(u32 agentId, u32 meter, u32 maximum) {
    if (!AgentOk("AvCharSetMeterMax", agentId) || !MeterOk("AvCharSetMeterMax", agentId, meter)) return;
    CCharView* v = AvCharView(agentId);
    if (!v) {
        AvCharDataSetMeterMax(agentId, meter, maximum);
        return;
    }
    if (CCharData* d = v->persistent) {
        CharMeter& m = d->meters[meter];
        // State bit 0x10 is the one AvCharSetState takes as dead. With it set only the maximum is
        // replaced, without the work of AvCharMeterSetMax.
        if (d->state & 0x10) m.maximum = maximum;
        else AvCharMeterSetMax(&m, maximum);
        if (AvGetViewMode() == 0) m.valueB = 1.0f;
    }
    // A maximum of 0 means the view has none yet, so the first one is taken at once. Later changes
    // reach the view through event 14: with 480 in place, a new 500 waits for the event.
    if (v->data.meters[meter].maximum == 0) v->data.meters[meter].maximum = maximum;
    const u32 args[2] = {meter, maximum};
    v->QueueEvent(14, args, 2);
}

void AvCharSetMeterRate(u32 agentId, u32 meter, float rate) {
    if (!AgentOk("AvCharSetMeterRate", agentId) || !MeterOk("AvCharSetMeterRate", agentId, meter) ||
        !FiniteOk("AvCharSetMeterRate", agentId, rate))
        return;
    // The lasting data changes now; the view follows when event 15 is handled.
    AvCharDataSetMeterRateB(agentId, meter, rate);
    if (CCharView* v = AvCharView(agentId)) {
        const u32 args[2] = {meter, Bits(rate)};
        v->QueueEvent(15, args, 2);
    }
}

// The flag names a meter other than the second one, which this entry cannot
// change; the delta goes to meter 0 with or without a view.
void AvCharAddHealth(u32 agentId, u32 flag, float delta) {
    if (!Running()) return;
    if (flag) {
        LogPrintA(2, "AvCharAddHealth (agent %u): flag %u", agentId, flag);
        return;
    }
    if (!FiniteOk("AvCharAddHealth", agentId, delta)) return;
    if (CCharData* d = AvCharDataFetch(agentId)) {
        CharMeter& m = d->meters[0];
        // Uses the same lower-value base as AvCharDamage, but on meter 0. The applied amount is
        // not kept, and event 16 carries only the delta.
        AvCharMeterAdd(&m.valueB, std::min(m.valueA, m.valueB), delta);
    }
    if (CCharView* v = AvCharView(agentId)) {
        const u32 args[2] = {0, Bits(delta)};
        v->QueueEvent(16, args, 2);
    }
}

// Actions.

void AvCharMarkProjectileNext(u32) {
    // The agent is ignored: AvCharSetAlternateStrike takes no argument, so the mark belongs to no
    // particular agent.
    if (Running()) AvCharSetAlternateStrike();
}

void AvCharAction0(u32 agentId) {
    Queue(agentId, 0);
}
void AvCharAction1(u32 agentId) {
    Queue(agentId, 1);
}
void AvCharAction2(u32 agentId) {
    Queue(agentId, 2);
}
void AvCharAction3(u32 agentId, u32 target, u32 variant) {
    // The second word is a fixed 0 and the variant is third. Action 21 has the same layout with
    // the skill in third place, while action 25 puts the skill second.
    Queue(agentId, 3, {target, 0, variant});
}
void AvCharAction5(u32 agentId, u32 sequence, u32 flags, u32 variant) {
    Queue(agentId, 5, {sequence, flags, variant});
}
void AvCharAction6(u32 agentId, u32 a, u32 b) {
    Queue(agentId, 6, {a, b});
}
void AvCharAction7(u32 agentId, u32 a, u32 b) {
    Queue(agentId, 7, {a, b});
}
void AvCharAction8(u32 agentId, u32 a, u32 b) {
    Queue(agentId, 8, {a, b});
}
void AvCharAction9(u32 agentId, u32 hand, u32 item) {
    // Needed only for its log line, since Queue looks the view up again and would drop the action
    // silently.
    if (!Need("AvCharAction9", agentId)) return;
    Queue(agentId, 9, {hand, item});
}

void AvCharAction11(u32 agentId, const MapPos* target, u32 projectile, float flightTime, u32 effect) {
    if (!target || !View(agentId)) return;
    if (!FiniteOk("AvCharAction11", agentId, flightTime) || !FiniteOk("AvCharAction11", agentId, target->x) ||
        !FiniteOk("AvCharAction11", agentId, target->y))
        return;
    // A negative time is refused; 0 is accepted.
    if (flightTime < 0.0f) {
        LogPrintA(2, "AvCharAction11 (agent %u): flight time %g", agentId, double(flightTime));
        return;
    }
    // The position fills the last three words: x and y as float bits, then the plane as it is.
    Queue(agentId, 11, {projectile, Bits(flightTime), effect, Bits(target->x), Bits(target->y), target->plane});
}

void AvCharAction12(u32 agentId, u32 projectile, u32 b) {
    Queue(agentId, 12, {projectile, b});
}

void AvCharAction12Agentless(u32 projectile, u32 b) {
    if (!Running()) return;
    // The agentless view stands in as the actor, so the projectile needs no agent.
    if (CCharView* v = AvCharNullView()) {
        const u32 args[2] = {projectile, b};
        AvCharQueueAction(v, 12, args, 2);
    }
}

void AvCharAction13(u32 agentId, u32 a) {
    Queue(agentId, 13, {a});
}
void AvCharAction15(u32 agentId) {
    Queue(agentId, 15);
}
void AvCharAction17(u32 agentId) {
    Queue(agentId, 17);
}
void AvCharAction18(u32 agentId) {
    Queue(agentId, 18);
}
void AvCharAction19(u32 agentId) {
    Queue(agentId, 19);
}
void AvCharAction21(u32 agentId, u32 target, u32 skill) {
    Queue(agentId, 21, {target, 0, skill});
}
void AvCharAction22(u32 agentId) {
    Queue(agentId, 22);
}
void AvCharAction23(u32 agentId) {
    Queue(agentId, 23);
}
void AvCharAction24(u32 agentId, float castTime) {
    if (!View(agentId) || !FiniteOk("AvCharAction24", agentId, castTime)) return;
    Queue(agentId, 24, {Bits(castTime)});
}
void AvCharAction25(u32 agentId, u32 target, u32 skill) {
    Queue(agentId, 25, {target, skill});
}
void AvCharAction27(u32 agentId, u32 hand) {
    if (!Need("AvCharAction27", agentId)) return;
    Queue(agentId, 27, {hand});
}

void AvQueueCallback(int (*callback)()) {
    if (!callback) return;
    // Without the views nothing waits: the callback runs now.
    if (!Running()) {
        // Its result is ignored here. The caller must be ready for the callback to run before this
        // function returns.
        callback();
        return;
    }
    AvCharClientBarrier(callback);
}

// Events.

void AvCharEventNone(u32 agentId) {
    (void)View(agentId);
}

void AvCharEvent0(u32 agentId, u32 aura, u32 on) {
    Event(agentId, 0, {aura, on});
}

void AvCharEvent1(u32 agentId, u32 a, u32 b) {
    Event(agentId, 1, {a, b});
}

void AvCharEvent3(u32 agentId, u32 marker) {
    CCharView* v = View(agentId);
    if (!v) return;
    // A second marker replaces the first.
    if (v->events.linkOffset != LIST_OFFSET_UNSET)
        for (IAgentView::EffectChar* e = ListFirst(v->events); e;) {
            // The next event is read before the current one is dropped, because e may not be used
            // afterwards.
            IAgentView::EffectChar* next = ListNext(v->events, e);
            if (e->type == 3) AvCharDropEvent(e);
            e = next;
        }
    if (marker != 0) {
        v->QueueEvent(3, &marker, 1);
        return;
    }
    // Marker 0 clears at once and is announced from here, whereas any other marker waits in the
    // queue as event 3.
    v->marker = 0;
    const u32 w[2] = {agentId, 0};
    AvNotify(UI_MSG_AGENT_MARKER, uintptr_t(w));
}

void AvCharEvent4(u32 agentId, u32 value) {
    Event(agentId, 4, {value});
}
void AvCharEvent5(u32 agentId, u32 colourCode, u32 value) {
    Event(agentId, 5, {colourCode, value});
}
void AvCharEvent7(u32 agentId, u32 actor, u32 result, u32 c, u32 d) {
    Event(agentId, 7, {actor, result, c, d});
}
void AvCharEvent8(u32 agentId, u32 allegiance) {
    Event(agentId, 8, {allegiance});
}
void AvCharEvent9(u32 agentId, u32 otherAgent, u32 effectRow) {
    Event(agentId, 9, {otherAgent, effectRow});
}

void AvCharEvent10(const MapPos* position, u32 a, u32 effectRow, u32 scale, u32 flag) {
    if (!Running() || !position) return;
    if (!FiniteOk("AvCharEvent10", a, position->x) || !FiniteOk("AvCharEvent10", a, position->y)) return;
    // The effect belongs to a place and not to an agent, so the agentless view carries it; a is
    // only passed along and logged.
    CCharView* v = AvCharNullView();
    if (!v) return;
    // The last word packs three values: plane in the low 16 bits, scale in the next 8, flag in the
    // top 8. Plane 2, scale 100 and flag 1 give 0x01640002. Larger values are cut, so a scale of
    // 300 becomes 44.
    const u32 args[5] = {a, effectRow, Bits(position->x), Bits(position->y),
                         (position->plane & 0xFFFF) | (scale & 0xFF) << 16 | (flag & 0xFF) << 24};
    IAgentView::EffectChar* e = v->QueueEvent(10, args, 5);
    // An event tied to no action is run now together with those queued before it; one that is tied
    // stays queued.
    if (!e->action) v->RunEventsThrough(e);
}

void AvCharEvent11(u32 agentId, u32 source, u32 meter, float delta, u32 value, u32 flags) {
    if (!AgentOk("AvCharEvent11", agentId) || !MeterOk("AvCharEvent11", agentId, meter) ||
        !FiniteOk("AvCharEvent11", agentId, delta))
        return;
    CCharView* v = AvCharView(agentId);
    float applied = 0.0f;
    // With a view the meter is changed whatever the flags say. Without one, flag 1 suppresses the
    // change, so the call then has no effect.
    if (v || !(flags & 1))
        if (CCharData* d = AvCharDataFetch(agentId)) {
            CharMeter& m = d->meters[meter];
            applied = AvCharMeterAdd(&m.valueB, std::min(m.valueA, m.valueB), delta);
        }
    if (v) {
        // As with damage, the wanted and the applied amounts travel side by side; applied is 0 if
        // no data was found.
        const u32 args[6] = {source, meter, Bits(delta), Bits(applied), value, flags};
        v->QueueEvent(11, args, 6);
    }
}

void AvCharEvent12(u32 agentId, u32 meter, float valueA, float rateA) {
    if (!AgentOk("AvCharEvent12", agentId) || !MeterOk("AvCharEvent12", agentId, meter) ||
        !FiniteOk("AvCharEvent12", agentId, valueA) || !FiniteOk("AvCharEvent12", agentId, rateA))
        return;
    // Stored before the view is looked up, so the value and its rate last even when no view exists
    // to receive event 12.
    AvCharDataSetMeterA(agentId, meter, valueA, rateA);
    if (CCharView* v = AvCharView(agentId)) {
        const u32 args[3] = {meter, Bits(valueA), Bits(rateA)};
        v->QueueEvent(12, args, 3);
    }
}

void AvCharEvent13(u32 agentId, u32 a, u32 number) {
    Event(agentId, 13, {a, number});
}

void AvCharEvent19(u32 agentId, float duration) {
    // The view is tested first, so a bad duration is logged only for an agent that has one.
    if (!View(agentId) || !FiniteOk("AvCharEvent19", agentId, duration)) return;
    Event(agentId, 19, {Bits(duration)});
}
