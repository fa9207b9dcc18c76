// What each action of a character view does, how a strike or a skill is timed
// against its animation's markers, and what happens at pre-impact, impact,
// recovery and a projectile's arrival: the chained events appear, projectiles
// fly and the interface hears that a skill was used.
#include "avatars/AvChar.h"

#include "avatars/AvManager.h"
#include "avatars/AvProj.h"
#include "avatars/AvSeq.h"
#include "avatars/AvSound.h"
#include "avatars/AvStreak.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/CliUiMsg.h"
#include "const/ConstEffect.h"
#include "const/ConstSkill.h"
#include "models/MdlApi.h"
#include "models/MdlPreload.h"

#include <algorithm>
#include <bit>
#include <cmath>

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace IAvCharStrike {

// Stands for "no such time". Adding a lead or multiplying by a positive scale leaves it infinite,
// so a missing marker can pass through the timing sums and be tested at the end.
constexpr float kNone = __builtin_inff();

// Class cheers: one sequence per profession (content ids).
constexpr u32 kCheerBase = 0x38A10020;

void Notify(u32 code, const u32* words) {
    AvNotify(code, uintptr_t(words));
}

// Gives infinity without a model; callers test with isinf before they use the time.
float MarkerTime(HModel model, s32 index, u32 marker) {
    return model ? AvSeqEventTime(model, index, marker) : kNone;
}

// Calls f on the first waiting action until the list is empty, so f must take its action off the
// list or the loop never ends. A list whose link offset was never set has had no action and is
// skipped.
template <class F>
void ForWaiting(CTrigger* t, F f) {
    if (t->waiting.linkOffset == LIST_OFFSET_UNSET) return;
    while (void* w = IList::First(t->waiting)) f(static_cast<ActionChar*>(w));
}

void PreloadSkill(const ConstSkillRow* row) {
    // Covers effects 0 to 4. Entry 5 is the one that SkillStrike and SkillActivation place
    // directly.
    for (u32 k = 0; k < 5; ++k) {
        const u32 id = row->effects[k];
        if (id == 0 || id >= kConstEffectCount) continue;
        const ConstEffectRow* e = ConstEffectGet(id);
        if (!e || !e->model) continue;
        char16_t name[8];
        FileIdToName(e->model, name);
        ModelPreload(name);
    }
}

}  // namespace IAvCharStrike

using namespace IAvCharStrike;

void CCharView::ClearSkill() {
    skill = 0;
    skillVariant = 0;
}

// Puts the impact at half the duration, or at 0.4 of it with altFlag, and fits the animation so
// that its marker 1 falls there. An early marker delays the start; a late one rescales the playing
// length. Either way the triggers are set from now, and the two output pointers may be null.
void CCharView::StrikeTiming(u32 kind, u32 id, s32 index, u32 altFlag, float duration, u32 streak, u32 flagsValue,
                             float* outLength, float* outImpact, u32* actionFlags) {
    float m1 = MarkerTime(model, index, 1);
    // Without the marker, a tiny time stands in, which keeps the division by m1 finite and
    // normally leads to the delayed start.
    if (std::isinf(m1)) m1 = 0.001f;
    float second = kNone;
    if (mainType == 5 || mainType == 28) {
        if (actionFlags) *actionFlags = flagsValue;
        if (mainType == 5) second = MarkerTime(model, index, 19);
    }
    const float ti = (altFlag ? 0.4f : 0.5f) * duration;
    float t7 = MarkerTime(model, index, 21);
    if (std::isinf(t7) && altFlag) t7 = 0.3f * duration + ti;
    float length;
    // With a duration of 2 and no altFlag, ti is 1. A marker at 0.4 gives a lead of 0.6: kind 35
    // plays first, and trigger 4 starts the strike at 0.6, so the marker arrives at 1.
    if (m1 + 0.05f < ti) {
        PlayKind(35);
        const float lead = ti - m1;
        second += lead;
        t7 += lead;
        const u32 morph = morphModel ? 1 : 0;
        // Kind takes the top 8 bits, morph bit 23, streak bits 16 to 22 and the index the low 16.
        // Kind 41, streak 1 and index 5 give 0x29010005; an index of -1 becomes 0xFFFF.
        // OnDelayedStrike must unpack the same layout.
        const u32 packed = kind << 24 | morph << 23 | (streak & 0x7F) << 16 | (u32(index) & 0xFFFF);
        AddTrigger(lead, 4, id, packed);
        length = duration;
    } else {
        // A marker at 1.6 with ti at 1 gives 0.625, so a sequence of 2.4 plays in 1.5 and its
        // marker falls on the impact. The later markers shrink by the same factor.
        const float s = ti / m1;
        length = s * (model && index >= 0 ? AvSeqLength(model, index) : 1.0f);
        Play(kind, id, index, length);
        second *= s;
        t7 *= s;
        // Only the immediate start makes its streak here; a delayed one gets it in
        // OnDelayedStrike, when the swing begins.
        if (streak && maxOpacity)
            if (Streak* st = AvStreakCreate(streak, WeaponModel(), ti, 0)) AvStreakClose(st);
    }
    AddTrigger(ti - 0.1f, 18);
    AddTrigger(ti - 0.05f, 8);
    AddTrigger(ti, 6);
    // A marker the sequence lacks is still infinite here and gets no trigger.
    if (!std::isinf(second)) AddTrigger(second, 2);
    if (!std::isinf(t7)) {
        AddTrigger(std::max(t7 - 0.05f, 0.0f), 18);
        AddTrigger(t7, 7);
    }
    if (outLength) *outLength = length;
    if (outImpact) *outImpact = ti;
}

// Undoes what StrikeTiming set up: the pending start, its triggers and the animation. Kind 41
// stands for all of 41 to 44, because the stop action does not say which of them the strike chose.
void CCharView::StopStrike(u32 kind) {
    Remove(0, 0);
    AvCharCastOverride() = kNone;
    if (animFlags & 0x100) CancelFirstTrigger(4);
    for (u32 code : {2u, 18u, 8u, 6u, 7u}) CancelFirstTrigger(code);
    if (animKind == 35 || animKind == kind || (kind == 41 && animKind >= 41 && animKind <= 44))
        PlayKind(IdleMoveKind());
    ClearSkill();
}

void CCharView::SkillStrike(ActionChar* a) {
    const u32 id = a->args[2];
    const ConstSkillRow* row = id < kConstSkillCount ? ConstSkillGet(id) : nullptr;
    skill = u16(id);
    // An id outside the table is still kept in skill, but nothing is shown or announced for it.
    if (!row) return;
    PreloadSkill(row);
    const bool character = IsPlayer() || (RecordFlags() & 0x30);
    if (row->type == 27 && character) PlaceEffectRow(row->useTime < 1.5f ? kCharEffectRowQuick : kCharEffectRowSlow, 0);
    if (row->effects[5] && row->effects[5] < kConstEffectCount) PlaceEffectRow(row->effects[5], 0);
    float impact = row->useTime, length = row->useTime;
    if (row->type == 14) {
        PlaceEffectRow(kCharEffectRowSkill14, 0);
        // The skill table names no animations of its own: the strike kinds serve.
        const CharLookup l = Lookup(weaponClass, a->args[3] ? 42 : 41);
        // The skill's own use time replaces the weapon's attack time when it has one; the speed
        // factor applies to both.
        float duration = (row->useTime != 0.0f ? row->useTime : attackTime) * attackSpeed;
        // The longer duration goes with the earlier impact share: 0.4 of 1.25 is 0.5, so the
        // impact comes when it would without the flag, and only the part after it grows.
        if (a->args[3]) duration *= 1.25f;
        // The sequence is looked up as kind 41 or 42 but played as 45, the kind StopStrike is
        // given when a skill strike is broken off. With a duration of 0, length and impact stay at
        // the use time.
        if (duration > 0.0f) StrikeTiming(45, l.id, l.index, a->args[3], duration, 0, 2, &length, &impact, &a->args[1]);
        if (CCharView* t = AvCharView(a->args[0])) t->EnterCombat();
    }
    // The two times travel as float bit patterns in u32 words.
    const u32 w[4] = {agentId, id, std::bit_cast<u32>(impact), std::bit_cast<u32>(length)};
    Notify(UI_MSG_SKILL_WARMUP, w);
}

// Takes the cast time from the override if one is set, else from the skill's row, and 0 without
// either. The cast animation is placed so that its marker 1 meets the end of the cast.
void CCharView::SkillActivation(ActionChar* a) {
    const u32 id = a->args[1];
    const ConstSkillRow* row = id < kConstSkillCount ? ConstSkillGet(id) : nullptr;
    skill = u16(id);
    float cast = 0.0f;
    float& override = AvCharCastOverride();
    if (!std::isinf(override)) {
        cast = override;
        // The override serves one activation; left in place, it would also time the next skill.
        override = kNone;
    } else if (row) {
        cast = row->useTime;
    }
    if (row) {
        PreloadSkill(row);
        const bool character = IsPlayer() || (RecordFlags() & 0x30);
        if (row->type == 27 && character)
            PlaceEffectRow(row->useTime < 1.5f ? kCharEffectRowQuick : kCharEffectRowSlow, 0);
        if (row->effects[5] && row->effects[5] < kConstEffectCount) PlaceEffectRow(row->effects[5], 0);
        if (row->type == 14) PlaceEffectRow(kCharEffectRowSkill14, 0);
    }
    // Shorter casts play no animation, but the impact trigger and the warm-up message below still
    // follow.
    if (cast >= 0.1f) {
        u32 lead, castKind;
        const u32 skillType = row ? row->type : 0;
        if (row && (row->flags & 0x100)) {
            lead = skillType == 22 ? 38 : 39;
            castKind = skillType == 22 ? 46 : 47;
        } else {
            // Target 0 counts as the caster itself. A cast of 1 second on another agent takes lead
            // 37 and kind 51; at 0.667 or less both cases share kind 52.
            const bool self = a->args[0] == 0 || a->args[0] == agentId;
            lead = self ? 36 : 37;
            if (cast > 1.5f) castKind = self ? 48 : 49;
            else if (cast > 0.667f) castKind = self ? 50 : 51;
            else castKind = 52;
        }
        const CharLookup l = Lookup(weaponClass, castKind);
        float m1 = MarkerTime(model, l.index, 1);
        if (std::isinf(m1)) m1 = 0.0f;
        // With a cast of 2 and a marker at 0.5, the lead animation plays and trigger 5 starts the
        // cast at 1.5.
        if (cast - m1 > 0.1f) {
            PlayKind(lead);
            const u32 morph = morphModel ? 1 : 0;
            // Here the kind sits in bits 16 to 23 and morph in bit 24, unlike the strike's
            // packing; OnDelayedCast reads this layout.
            AddTrigger(cast - m1, 5, l.id, castKind << 16 | morph << 24 | (u32(l.index) & 0xFFFF));
        } else {
            const float natural = model && l.index >= 0 ? AvSeqLength(model, l.index) : 1.0f;
            // Scales the sequence until its marker lands on the cast time: natural length 1.2,
            // marker 0.6 and cast 0.5 give a length of 1. Without a marker there is nothing to
            // fit, so no length is imposed.
            Play(castKind, l.id, l.index, m1 > 0.0f ? natural * cast / m1 : kCharInf);
        }
    }
    AddTrigger(cast, 6);
    const u32 w[4] = {agentId, id, std::bit_cast<u32>(cast), std::bit_cast<u32>(cast)};
    Notify(UI_MSG_SKILL_WARMUP, w);
}

// -> false when the action stays (it waits on a trigger).
bool CCharView::RunActionHandler(ActionChar* a) {
    u32* args = a->args;
    switch (a->type) {
        case 2:
            StopStrike(41);
            break;
        case 3: {
            // The timing starts at 0 and comes from the server: a strike sent
            // before it cannot be timed and is not shown.
            if (attackTime == 0.0f || attackSpeed == 0.0f) {
                LogPrintA(2, "AvChar: agent %u strikes before its strike timing; not shown", agentId);
                break;
            }
            // The order decides when several apply: args[3] wins over args[2], and the animation
            // flag counts only when both are 0.
            const u32 kind = args[3] ? 42 : args[2] ? 43 : (animFlags & 0x20) ? 44 : 41;
            KV_ASSERTM(attackTime != 0.0f, "AvChar.cpp");
            KV_ASSERTM(attackSpeed != 0.0f, "AvChar.cpp");
            float duration = attackTime * attackSpeed;
            if (args[3]) duration *= 1.25f;
            u32 streak = 1;
            // The special streaks need the value 2 in bits 24 to 30 of the state word; otherwise
            // streak 1 is used.
            if (((data.state >> 24) & 0x7F) == 2)
                streak = mainType == 15 ? 11 : (mainType == 27 || mainType == 36) ? 10 : mainType == 35 ? 9 : 1;
            u32 value = 2;
            if (mainType == 36) {
                // Written directly, since StrikeTiming stores the value only for main types 5 and
                // 28.
                args[1] = 10;
                value = 10;
            }
            const CharLookup l = Lookup(weaponClass, kind);
            StrikeTiming(kind, l.id, l.index, args[3], duration, streak, value, nullptr, nullptr, &args[1]);
            // Read after StrikeTiming, which may have changed args[1]. LaunchProjectile uses it as
            // the projectile's streak.
            skillVariant = u8(args[1]);
            if (CCharView* t = AvCharView(args[0])) t->EnterCombat();
            break;
        }
        case 6: {
            // The remainder keeps the class within eleven sequences. A missing sequence gives -1,
            // and only the effect is shown.
            const s32 index = model ? AvSeqFindIndex(model, kCheerBase + ClassValue() % 11, 0) : -1;
            if (index >= 0) Play(12, kCheerBase + ClassValue() % 11, index, kCharInf);
            // 1 picks the first cheer effect; 2 and above pick the second.
            if (args[1]) PlaceEffect(AvCharFixedEffect(kCharEffectCheer1 + std::min(args[1], 2u) - 1), agentId);
            break;
        }
        case 7: {
            const s32 index = model ? AvSeqFindIndex(model, args[0], 0) : -1;
            if (index >= 0) Play(12, args[0], index, kCharInf);
            // Groups the value in threes: 3 gives 0, 6 gives 1, 14 gives 3, and 15 or more gives
            // 4. The signed subtraction lets values below 3 fall to 0 instead of wrapping.
            const s32 level = (s32(args[1]) - 3) / 3;
            PlaceEffect(AvCharFixedEffect(kCharEffectLevel0 + u32(level < 1 ? 0 : level > 3 ? 4 : level)), agentId);
            break;
        }
        case 8: {
            const s32 index = model ? AvSeqFindIndex(model, args[0], 0) : -1;
            if (index >= 0) Play(12, args[0], index, kCharInf);
            if (args[1]) PlaceEffect(AvCharFixedEffect(kCharEffectEmote0 + std::clamp(args[1], 1u, 12u) - 1), agentId);
            break;
        }
        case 12: {
            // Waits for its projectile's arrival; barriers need not wait for it.
            ListUnlink(queue, a);
            ListInsert(running, a, LIST_INSERT_BEFORE, nullptr);
            AvCharLeaveGlobal(a);
            CTrigger* t = nullptr;
            // Looks for the unfired trigger that LaunchProjectile set with the same projectile id;
            // if several match, the last one counts.
            for (CTrigger* o = ListFirst(triggers); o; o = ListNext(triggers, o))
                if (o->code == 14 && !o->fired && o->key == args[0]) t = o;
            // With no flight pending, a trigger without delay takes the action, so it still has
            // something to wait on.
            if (!t) t = AddTrigger(0.0f, 14, args[0]);
            if (t->waiting.linkOffset == LIST_OFFSET_UNSET)
                ListInitOffset(t->waiting, ListLinkOffset(&ActionChar::waitLink));
            IList::Insert(t->waiting, a, LIST_INSERT_BEFORE, nullptr);
            return false;
        }
        case 13:
            if (Priority() < 80) PlayKind(33);
            AddTriggerAtMarker(16);
            break;
        case 19: {
            StopStrike(45);
            PlaceEffect(AvCharFixedEffect(kCharEffectInterrupt), agentId);
            const u32 w[2] = {agentId, skill};
            Notify(UI_MSG_SKILL_INTERRUPTED, w);
            break;
        }
        case 21:
            SkillStrike(a);
            break;
        case 23: {
            // Drops an override whose activation never came, so that it cannot time a later skill.
            AvCharCastOverride() = kNone;
            if (animFlags & 0x200) CancelTriggers(5);
            CancelTriggers(6);
            if (animFlags & 0x1) PlayKind(IdleMoveKind());
            PlaceEffect(AvCharFixedEffect(kCharEffectSkillInterrupt), agentId);
            AvSoundPlayEffect(0, position, IsFocus() ? 1 : 0);
            // The message needs the skill, so ClearSkill comes after it.
            const u32 w[2] = {agentId, skill};
            Notify(UI_MSG_SKILL_INTERRUPTED, w);
            ClearSkill();
            break;
        }
        case 24:
            // The word holds a float's bits; SkillActivation consumes the value.
            AvCharCastOverride() = std::bit_cast<float>(args[0]);
            break;
        case 25:
            SkillActivation(a);
            break;
        default:
            return true;
    }
    return true;
}

// The chained events run before Retire, while the action is still there to be read.
void CCharView::RetireWaiting(CTrigger* t) {
    ForWaiting(t, [this](ActionChar* a) {
        AvCharRunChainedEvents(a);
        Retire(a);
    });
}

// Finishes the actions waiting for the impact: projectiles leave, skills are announced as
// executed, and chained events run before each action is retired.
void CCharView::OnImpact(CTrigger* t) {
    animFlags &= ~kAnimBlocked;
    bool any = false;
    ForWaiting(t, [&](ActionChar* a) {
        any = true;
        switch (a->type) {
            case 0:
                Remove(0, 0);
                break;
            case 11:
                LaunchProjectile(a);
                break;
            case 17: case 22: {
                const u32 w[2] = {agentId, skill};
                Notify(UI_MSG_SKILL_EXECUTED, w);
                break;
            }
            case 1: case 18:
                KV_ASSERTM(false, "AvChar.cpp");
                break;
            default:
                break;
        }
        AvCharRunChainedEvents(a);
        Retire(a);
    });
    // While trigger 7 is pending, the skill is kept for the recovery, and OnRecovery may clear it.
    if (any && !FindTrigger(7)) ClearSkill();
}

// Starts the victim's reaction slightly ahead of the impact, from the first damage event among the
// waiting actions, then hands those actions on to trigger 6. Outside the posed state the reaction
// is left out, but the hand-over still happens.
void CCharView::OnPreImpact(CTrigger* t) {
    if ((flags & ViewPosed) && t->waiting.linkOffset != LIST_OFFSET_UNSET) {
        EffectChar* damage = nullptr;
        bool stops = false;
        for (void* w = IList::First(t->waiting); w; w = IList::Next(t->waiting, w)) {
            auto* a = static_cast<ActionChar*>(w);
            for (EffectChar* e = ListFirst(a->events); e; e = ListNext(a->events, e)) {
                if (e->type == 2 && !damage) damage = e;
                if ((e->type == 18 && (e->args[0] & 0x10)) || e->type == 19) stops = true;
            }
        }
        if (damage) {
            // Set before HitReaction, which is passed this word.
            if (stops) damage->args[4] |= 0x10000;
            HitReaction(damage->agent, damage->args[4], 0);
            // Leaves the victim's agent id for OnRecovery, which reacts only to a key other than
            // 0.
            if (CTrigger* t7 = FindTrigger(7)) t7->key = damage->agent;
            damage->args[4] |= 0x20000;
        }
    }
    if (t->waiting.linkOffset == LIST_OFFSET_UNSET || !IList::First(t->waiting)) return;
    CTrigger* t6 = FindTrigger(6);
    if (!t6) t6 = AddTrigger(0.0f, 6);
    if (t6->waiting.linkOffset == LIST_OFFSET_UNSET) ListInitOffset(t6->waiting, ListLinkOffset(&ActionChar::waitLink));
    ForWaiting(t, [&](ActionChar* a) {
        // The action has one waitLink, so it must leave this list before it joins the other; that
        // also lets ForWaiting move on to the next one.
        LinkUnlink(&a->waitLink);
        IList::Insert(t6->waiting, a, LIST_INSERT_BEFORE, nullptr);
    });
}

// Plays the second reaction on the agent that OnPreImpact stored in the key, then finishes the
// waiting actions. The skill is cleared only if at least one was waiting.
void CCharView::OnRecovery(CTrigger* t) {
    if (t->key) HitReaction(t->key, 0x10000, 0);
    animFlags &= ~kAnimBlocked;
    bool any = false;
    ForWaiting(t, [&](ActionChar* a) {
        any = true;
        AvCharRunChainedEvents(a);
        Retire(a);
    });
    if (any) ClearSkill();
}

void CCharView::OnArrival(CTrigger* t) {
    RetireWaiting(t);
}

void CCharView::OnDelayedStrike(CTrigger* t) {
    const u32 packed = t->data;
    const u32 kind = packed >> 24, streak = (packed >> 16) & 0x7F;
    u32 id = t->key;
    s32 index = s32(packed & 0xFFFF);
    // Restores the -1 that was cut to 16 bits when packed.
    if (index == 0xFFFF) index = -1;
    // The character changed between its own and its morph model during the delay, so the stored
    // index belongs to the other model and the sequence is looked up again.
    if (((packed >> 23) & 1) != (morphModel ? 1u : 0u)) {
        const CharLookup l = Lookup(weaponClass, kind);
        id = l.id;
        index = l.index;
    }
    if (kind < kCharKindCount) Play(kind, id, index, kCharInf);
    if (streak && maxOpacity)
        if (CTrigger* t6 = FindTrigger(6)) {
            // The streak lasts for what is left until the impact; none is made once that time has
            // passed.
            const float left = t6->fireTime - float(AvTriggerGetClock());
            if (left > 0.0f)
                if (Streak* st = AvStreakCreate(streak, WeaponModel(), left, 0)) AvStreakClose(st);
        }
}

void CCharView::OnDelayedCast(CTrigger* t) {
    const u32 packed = t->data;
    const u32 kind = (packed >> 16) & 0xFF;
    u32 id = t->key;
    // An id of 0 means the lookup found no sequence, whatever the index bits hold.
    s32 index = id ? s32(packed & 0xFFFF) : -1;
    if (index == 0xFFFF) index = -1;
    if (((packed >> 24) & 1) != (morphModel ? 1u : 0u)) {
        const CharLookup l = Lookup(weaponClass, kind);
        id = l.id;
        index = l.index;
    }
    if (kind < kCharKindCount) Play(kind, id, index, kCharInf);
}

// Flies from an attach point of the model to just above the ground at the target. The arrival
// trigger is set even when there is no projectile model to show, since the waiting action depends
// on it.
void CCharView::LaunchProjectile(ActionChar* a) {
    Vec3 from = position;
    std::vector<Vec3> points, directions;
    if (model) {
        ModelGetAttachPoints(model, 0xaff10225, &points, &directions);
        if (points.empty()) ModelGetAttachPoints(model, 0x5f19ea9b, &points, &directions);
        if (!points.empty()) from = points[0];
    }
    MapPos here = {from.x, from.y, plane, 0};
    Vec3 normal;
    const float ground = QueryGround(here, &normal);
    // Heights grow downwards, so a greater z lies under the ground; the start is then lifted to
    // one unit above it.
    if (from.z > ground) from.z = ground - 1.0f;
    Remove(0, 0);
    const float flight = std::bit_cast<float>(a->args[1]);
    MapPos target = {std::bit_cast<float>(a->args[3]), std::bit_cast<float>(a->args[4]), a->args[5], 0};
    // Aims 24 units above the target's ground.
    const Vec3 to = {target.x, target.y, QueryGround(target, &normal) - 24.0f};
    u32 file = 0;
    // This pairing shows the held item itself instead of the effect's model.
    if (mainType == 36 && a->args[2] == 143) {
        file = mainItem ? CpsGetItemGeometry(mainItem) : 0;
    } else if (const ConstEffectRow* row = a->args[2] < kConstEffectCount ? ConstEffectGet(a->args[2]) : nullptr) {
        file = row->model;
    }
    if (file) {
        char16_t name[8];
        FileIdToName(file, name);
        if (AvProjectile* p = AvProjLaunch(name, from, to, flight, 0))
            if (skillVariant) AvProjSetStreak(p, skillVariant);
    }
    if (weaponClass == 4 && flight > 0.25f) AvSoundPlaySweep(from, to, flight, IsFocus() ? 1 : 0);
    // The projectile id is the key by which action 12 finds this trigger.
    AddTrigger(flight, 14, a->args[0]);
}

void AvCharProjectileArrived(u32 projectileId) {
    CCharView* v = AvCharNullView();
    if (!v) return;
    // Searches only this one view's running actions. It returns straight after Retire, because the
    // list has changed and the loop's next step would read a retired action.
    for (ActionChar* a = ListFirst(v->running); a; a = ListNext(v->running, a)) {
        if (a->type != 12 || a->args[0] != projectileId) continue;
        AvCharRunChainedEvents(a);
        v->Retire(a);
        return;
    }
}
