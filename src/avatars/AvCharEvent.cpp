// The character view's events: damage, meter changes, auras, texts over the
// head, allegiance and state changes. The agent's CCharData takes the change
// at once; the view shows it on the next frame, or, when the event belongs to
// an action some character has begun, at that action's impact or recovery.
// Also the two meters with their regeneration, the floating numbers and the
// hit reaction.
#include "avatars/AvChar.h"

#include "avatars/AvApi.h"
#include "avatars/AvManager.h"
#include "avatars/AvMusic.h"
#include "avatars/AvSelect.h"
#include "avatars/AvSound.h"
#include "base/rtl/EdAssert.h"
#include "client/CliUiMsg.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/MsCliApi.h"
#include "const/ConstEffect.h"
#include "models/MdlApi.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

using IAgentView::ActionChar;
using IAgentView::CharMeter;
using IAgentView::EffectChar;

namespace IAvCharEvent {

TPool& Pool() {
    static TPool pool;
    return pool;
}
// Events allocated and not yet freed. When it returns to 0 the pool's memory is given back.
u32 s_live = 0;

// An event can be in two lists, its view's and an action's. It leaves both here, so neither is
// left with a pointer to freed memory.
void Free(EffectChar* e) {
    LinkUnlink(&e->viewLink);
    LinkUnlink(&e->actionLink);
    e->~EffectChar();
    PoolFree(&Pool(), e);
    if (--s_live == 0) PoolFreeAll(&Pool());
}

// Red sits in the low byte and full alpha in the top one: (250, 220, 70) gives 0xFF46DCFA.
u32 Rgb(u32 r, u32 g, u32 b) {
    return r | g << 8 | b << 16 | 255u << 24;
}

constexpr u32 kCyan = 0xFFFFFF00u;  // (0, 255, 255)
constexpr u32 kLightRed = 255u | 128u << 8 | 128u << 16 | 255u << 24;
constexpr u32 kYellow = 255u | 255u << 8 | 0u << 16 | 255u << 24;

// Event arguments are u32 words; fractions and other floats travel in them by their bits, not by
// conversion.
float F(u32 bits) {
    return std::bit_cast<float>(bits);
}

// The action of the current pair that a new event belongs to, if any.
ActionChar* ChainTarget() {
    u32 type = 0, agent = 0;
    AvCharCurrentPair(&type, &agent);
    // No current pair means no action to wait for, so the event is left to the next RunEvents.
    if (!agent) return nullptr;
    CCharView* actor = AvCharView(agent);
    if (!actor) return nullptr;
    for (ActionChar* a = ListFirst(actor->queue); a; a = ListNext(actor->queue, a))
        if (a->type == type) return a;
    // A begin kind that has begun waits in the running list.
    for (ActionChar* a = ListFirst(actor->running); a; a = ListNext(actor->running, a))
        if (a->type == type) return a;
    return nullptr;
}

}  // namespace IAvCharEvent

using namespace IAvCharEvent;

float AvCharMeterAdd(float* value, float current, float delta) {
    const float result = std::max(std::min(current + delta, 1.0f), std::min(current, 0.0f));
    *value = result;
    return result - current;
}

// Translates each known bit and drops the others: 0x408 gives 0x40 | 0x4 = 0x44. If nothing is
// left, 0x8 is returned, so a surface always has some bit.
u32 AvCharRemapSurface(u32 flags) {
    static constexpr u32 kMap[][2] = {{0x1, 0x1},     {0x8, 0x40},   {0x10, 0x20},   {0x80, 0x80},  {0x100, 0x100},
                                      {0x400, 0x4},   {0x800, 0x2},  {0x2000, 0x10}, {0x4000, 0x200}};
    u32 out = 0;
    for (const auto& m : kMap)
        if (flags & m[0]) out |= m[1];
    return out ? out : 0x8;
}

void AvCharDropEvent(EffectChar* e) {
    Free(e);
}

u32 AvCharEventCount() {
    return s_live;
}

EffectChar* CCharView::QueueEvent(u32 type, const u32* args, u32 count) {
    void* block = PoolAlloc(&Pool(), sizeof(EffectChar), "IAgentView::EffectChar");
    ++s_live;
    auto* e = new (block) EffectChar();
    e->type = type;
    e->agent = agentId;
    for (u32 k = 0; k < count && k < 6; ++k) e->args[k] = args[k];
    // The list is set up on first use; the functions that walk it take an unset offset to mean
    // that no event was ever queued.
    if (events.linkOffset == LIST_OFFSET_UNSET) ListInitOffset(events, ListLinkOffset(&EffectChar::viewLink));
    ListInsert(events, e, LIST_INSERT_BEFORE, nullptr);
    // The event now waits for the action, yet keeps its place in the view's list, so the view's
    // events run in the order they came.
    if (ActionChar* a = ChainTarget()) {
        e->action = a;
        ListInsert(a->events, e, LIST_INSERT_BEFORE, nullptr);
    }
    return e;
}

void CCharView::RunEvents() {
    if (events.linkOffset == LIST_OFFSET_UNSET) return;
    while (EffectChar* e = ListFirst(events)) {
        // Stops at the first event that waits for an action, even if later ones are free, because
        // they must not overtake it.
        if (e->action) return;
        RunEvent(e);
    }
    // Reached only with the queue empty, when no pending event still has to move the shown value.
    // It is then brought into line with the persistent meters.
    if (persistent)
        for (u32 k = 0; k < 2; ++k)
            data.meters[k].valueB = std::min(persistent->meters[k].valueA, persistent->meters[k].valueB);
}

// Runs the view's events up to and including last, even those chained to other actions, then the
// free ones behind it until the next chained one. The event passed must be in this view's list.
void CCharView::RunEventsThrough(EffectChar* last) {
    // A killing blow or a pose change at the same moment shows no flinch.
    EffectChar* damage = nullptr;
    bool stops = false;
    for (EffectChar* e = ListFirst(events); e; e = ListNext(events, e)) {
        if (e->type == 2) damage = e;
        if ((e->type == 18 && (e->args[0] & 0x10)) || e->type == 19) stops = true;
        if (e == last) break;
    }
    // HitReaction reads this bit and leaves out Flinch.
    if (damage && stops) damage->args[4] |= 0x10000;
    while (EffectChar* e = ListFirst(events)) {
        // Compared before RunEvent, which frees the event.
        const bool end = e == last;
        RunEvent(e);
        if (end) break;
    }
    while (EffectChar* e = ListFirst(events)) {
        if (e->action) break;
        RunEvent(e);
    }
}

void AvCharRunChainedEvents(ActionChar* action) {
    // Takes the first event anew on each pass: running or freeing it removes it from this list,
    // and RunEventsThrough may have removed others with it.
    while (EffectChar* e = ListFirst(action->events)) {
        // Events for agent 0 belong to no character and run on the null view. If the agent's view
        // is gone, the event is freed unshown.
        CCharView* v = e->agent ? AvCharView(e->agent) : AvCharNullView();
        if (!v) {
            Free(e);
            continue;
        }
        v->RunEventsThrough(e);
    }
}

// The events stay in their views' queues and, no longer waiting for anything, can be run by the
// next RunEvents.
void AvCharUnchainEvents(ActionChar* action) {
    while (EffectChar* e = ListFirst(action->events)) {
        LinkUnlink(&e->actionLink);
        e->action = nullptr;
    }
}

// Discards the events without showing them, whereas DrainEvents runs them all, waiting for an
// action or not.
void AvCharFreeEvents(CCharView* view) {
    if (view->events.linkOffset == LIST_OFFSET_UNSET) return;
    while (EffectChar* e = ListFirst(view->events)) Free(e);
}

void CCharView::DrainEvents() {
    if (events.linkOffset == LIST_OFFSET_UNSET) return;
    while (EffectChar* e = ListFirst(events)) RunEvent(e);
}

float CCharView::HealthFraction() const {
    const CharMeter& m = data.meters[1];
    // The lesser of the two values is used, so health reads as low as soon as either has dropped.
    return std::clamp(std::min(m.valueA, m.valueB), 0.0f, 1.0f);
}

// Shows one event and frees it at the end, so each case must leave with break and the caller must
// not use e afterwards.
void CCharView::RunEvent(EffectChar* e) {
    const u32* a = e->args;
    switch (e->type) {
        case 0: {
            if (a[1]) {
                const ConstAuraRow* row = a[0] < kConstAuraCount ? ConstAuraGet(a[0]) : nullptr;
                // The scale grows with the character, 1.0 at a height of 14, but Attach replaces
                // it when the view has a scale of its own.
                if (row && row->model) Attach(1, a[0], row->model, Height() / 14.0f, 1);
            } else {
                Remove(1, a[0]);
            }
            break;
        }
        case 1: {
            const u32 w[3] = {std::bit_cast<u32>(16.0f), std::bit_cast<u32>(0.25f), agentId};
            AvNotify(0x10000072, uintptr_t(w));
            break;
        }
        case 2:
            if (!(a[4] & 2)) {
                KV_ASSERTM(!(F(a[1]) > 0.0f), "AvChar.cpp");
                HitNumber(a[0], F(a[1]), F(a[2]), a[3], a[4] & 1);
            }
            StartHitFlash();
            EnterCombat();
            // Larger losses are voiced more often and at a higher level. A d of -0.3 compares the
            // random number with 0.6 and picks level 3; from -0.5 down it is level 4.
            if (const float d = F(a[1]); d != 0.0f && RandomFloat() < -2.0f * d) {
                const u32 level = d > -0.25f ? 2 : d > -0.5f ? 3 : 4;
                AvSoundPlayModelSound(model, level, position, IsFocus() ? 1 : 0);
            }
            // Only an event tied to an action has an attacker to react. Bit 0x20000 leaves the
            // reaction out, while both sides still enter combat.
            if (e->action) {
                CCharView* actor = e->action->agent ? AvCharView(e->action->agent) : AvCharNullView();
                if (actor) {
                    actor->EnterCombat();
                    if (((actor->charFlags ^ charFlags) & kCharParty) != 0) AvMusicCombatEvent();
                    if (!(a[4] & 0x20000)) {
                        u32 f = a[4], soundClass = 0;
                        if (e->action->type == 22) f |= 0x40000;
                        if (e->action->type == 12) {
                            f |= 0x80000;
                            soundClass = e->action->args[1];
                        }
                        actor->HitReaction(agentId, f, soundClass);
                    }
                }
            }
            break;
        case 3: {
            marker = u8(a[0]);
            const u32 w[2] = {agentId, a[0]};
            AvNotify(UI_MSG_AGENT_MARKER, uintptr_t(w));
            break;
        }
        case 4: {
            const u32 w[2] = {1149, a[0]};
            PostFloatText(Rgb(0, 255, 0), w, nullptr, 0, 0);
            break;
        }
        case 5: {
            static const u32 kColours[4] = {Rgb(0, 0, 255), Rgb(255, 0, 0), Rgb(250, 220, 70), Rgb(125, 110, 150)};
            const u32 w[2] = {1150, a[1]};
            PostFloatText(a[0] < 4 ? kColours[a[0]] : Rgb(255, 255, 255), w, nullptr, 0, 0);
            break;
        }
        case 6: {
            data.slot = u8(a[0]);
            PlaceEffect(AvCharFixedEffect(kCharEffectSlot), agentId, 0, 0, IsFocus() ? 5 : 1);
            const u32 w[2] = {agentId, a[0]};
            AvNotify(UI_MSG_AGENT_INFO_CHANGED, uintptr_t(w));
            break;
        }
        case 7: {
            EnterCombat();
            CCharView* actor = AvCharView(a[0]);
            if (e->action && actor) {
                actor->EnterCombat();
                static const u32 kParts[8] = {2, 2, 2, 3, 3, 4, 5, 6};
                AvSoundPlayImpact(actor->model, actor->weaponSound, SurfaceFlags(kParts[RandomNext() % 8]), position,
                                  a[1], 0, 0, IsFocus() ? 1 : 0);
                if (a[1] == 0) HitSpark(a[0], 1);
            }
            // The text appears only if the agent in a[0] has the focus. An a[1] of 2 shows text
            // 475, and 5 or more shows 480.
            if (a[0] && a[0] == AvViewsGetFocusAgent()) {
                static const u32 kTexts[5] = {471, 473, 475, 476, 478};
                PostFloatValue(a[1] < 5 ? kTexts[a[1]] : 480, kYellow, 0, 0);
            }
            break;
        }
        case 8:
            allegiance = u8(a[0]);
            AvSelectOnViewChanged(agentId);
            healthBar.colour = Colour(0);
            break;
        case 9: {
            const ConstEffectRow* row = a[1] < kConstEffectCount ? ConstEffectGet(a[1]) : nullptr;
            if (row && row->model) PlaceEffect(row->model, a[0]);
            break;
        }
        case 10: {
            const ConstEffectRow* row = a[1] < kConstEffectCount ? ConstEffectGet(a[1]) : nullptr;
            if (!row || !row->model) break;
            MapPos p = {F(a[2]), F(a[3]), a[4] & 0xFFFF, 0};
            Vec3 at = {p.x, p.y, 0.0f};
            Vec3 normal;
            float altitude = 0.0f;
            const AvMapCalls& calls = AvGetMapCalls();
            // The altitude callback is optional; without it, or if it fails, the effect is placed
            // at height 0.
            if (calls.altitude && calls.altitude(&p, 5.0f, &altitude, &normal)) at.z = altitude;
            PlaceEffect(row->model, 0, 0, 0, 0, 8, &at);
            break;
        }
        case 11: {
            const u32 meter = a[1];
            const float delta = F(a[2]), applied = F(a[3]);
            const u32 focus = IsFocus() || a[0] == AvViewsGetFocusAgent() ? 4 : 0;
            if (meter == 1) {
                if (delta > 0.0f) {
                    PlaceEffect(AvCharFixedEffect(kCharEffectHeal), agentId, 0, 0, focus);
                } else if (delta < 0.0f) {
                    EnterCombat();
                    StartHitFlash();
                    PlaceEffect(AvCharFixedEffect(kCharEffectHurt), agentId, 0, 0, focus);
                }
                // HitNumber also moves the meter by the applied amount, so bit 1 of a[5] leaves
                // out the meter change as well as the number.
                if (!(a[5] & 1)) HitNumber(a[0], delta, applied, 0, delta > 0.0f ? 2 : 0);
            } else if (meter == 0) {
                if (!(a[5] & 1)) AvCharMeterAdd(&data.meters[0].valueB,
                                                std::min(data.meters[0].valueA, data.meters[0].valueB), applied);
                PlaceEffect(AvCharFixedEffect(kCharEffectMeter0), agentId, 0, 0, focus);
            }
            break;
        }
        case 12:
            if (a[0] <= 1) {
                data.meters[a[0]].valueA = F(a[1]);
                data.meters[a[0]].rateA = F(a[2]);
            }
            break;
        case 13:
            PostFloatNumber(a[1], agentId, 1);
            break;
        case 14:
            if (a[0] <= 1) {
                CharMeter& m = data.meters[a[0]];
                // With state bit 0x10 only the maximum is stored, and AvCharMeterSetMax is not run
                // on the meter.
                if (data.state & 0x10) m.maximum = a[1];
                else AvCharMeterSetMax(&m, a[1]);
                if (AvGetViewMode() == 0) m.valueB = 1.0f;
            }
            break;
        case 15:
            if (a[0] <= 1) data.meters[a[0]].rateB = F(a[1]);
            break;
        case 16: {
            CharMeter& m = data.meters[0];
            AvCharMeterAdd(&m.valueB, std::min(m.valueA, m.valueB), F(a[1]));
            break;
        }
        case 17: case 18:
            ApplyState(a[0]);
            break;
        case 19:
            PoseTransition(F(a[0]));
            break;
        default:
            break;
    }
    Free(e);
}

// Shows a change of meter 1 when it concerns the own character, an observed one, or a target of
// the own character, and moves the meter in every case unless state bit 0x10 is set. deltaFraction
// gives the number, applied the movement.
void CCharView::HitNumber(u32 source, float deltaFraction, float applied, u32 skillId, u32 hitFlags) {
    const CCharView* from = AvCharView(source);
    const bool own = (charFlags & kCharOwn) != 0;
    const bool observing = IsFocus() && MsCliIsObserving();
    const bool byOwn = from && (from->charFlags & kCharOwn);
    if (own || observing || byOwn) {
        u32 colour = kLightRed;
        if (hitFlags & 2) colour = kCyan;
        else if (byOwn && allegiance == 3) colour = kYellow;
        // The fraction is turned into points of the maximum: 480 x -0.125 gives -60, reported
        // below as 60 damage.
        const s32 n = s32(std::lround(double(data.meters[1].maximum) * deltaFraction));
        // A result of 0 is reported as well, unless bit 2 marks the change as a gain.
        if ((observing || colour == kLightRed) && (n < 0 || (n == 0 && !(hitFlags & 2)))) {
            const u32 w[2] = {u32(-n), skillId};
            AvNotify(UI_MSG_DAMAGE_TAKEN, uintptr_t(w));
        }
        // With the view fully transparent no number can float over it, so the player gets a screen
        // overlay instead.
        if (maxOpacity) {
            if (skillId) PostFloatSkill(skillId, u32(n), source, colour);
            else PostFloatNumber(u32(n), source, colour);
        } else if (colour == kLightRed && !observing) {
            const u32 w[2] = {colour, 1};
            AvNotify(UI_MSG_SCREEN_OVERLAY, uintptr_t(w));
        }
    }
    if (!(data.state & 0x10)) {
        CharMeter& m = data.meters[1];
        AvCharMeterAdd(&m.valueB, std::min(m.valueA, m.valueB), applied);
    }
}

// The player composite keeps no flag word per part: every part reads the
// body model's file flags.
u32 CCharView::SurfaceFlags(u32) const {
    return AvCharRemapSurface(model ? ModelGetFileFlags(model) : 0);
}

// Runs on the attacker's view with the target's agent id. Bit 0x40000 leaves out the impact sound,
// 0x80000 takes the sound class from the argument instead of the weapon, and 0x10000 leaves out
// the flinch.
void CCharView::HitReaction(u32 target, u32 reactFlags, u32 soundClass) {
    CCharView* t = AvCharView(target);
    if (!t) return;
    const bool focus = IsFocus() || t->IsFocus();
    if (!(reactFlags & 0x40000)) {
        static const u32 kParts[8] = {2, 2, 2, 3, 3, 4, 5, 6};
        const u32 cls = (reactFlags & 0x80000) ? AvSoundClassForKind(soundClass) : weaponSound;
        // The extra distance applies only when the attacker has the focus and carries weapon
        // letter 4, 7 or 8.
        const u32 distance = IsFocus() && (weaponClass == 4 || weaponClass == 7 || weaponClass == 8) ? 2000 : 0;
        AvSoundPlayImpact(model, cls, t->SurfaceFlags(kParts[RandomNext() % 8]), t->position, distance,
                          reactFlags & 1, t->HealthFraction() == 0.0f ? 1 : 0, focus ? 1 : 0);
    }
    t->HitSpark(agentId, (reactFlags & 1) ? 2 : 1);
    if (!(reactFlags & 0x10000)) t->Flinch(reactFlags & 1);
}

void CCharView::StartHitFlash() {
    // The flag keeps effect 8 from being added twice; another hit during the flash neither stacks
    // nor extends it.
    if (!AvViewsShown() || (charFlags & kCharHitFlash)) return;
    charFlags |= kCharHitFlash;
    if (model) ModelAddEffect(model, 8);
    AddTrigger(0.15f, 13);
}

void CCharView::EndHitFlash() {
    if (!(charFlags & kCharHitFlash)) return;
    charFlags &= ~kCharHitFlash;
    if (model) ModelRemoveEffect(model, 8);
    // Removes the pending trigger, which could otherwise cut a later flash short.
    CancelTriggers(13);
}

void CCharView::RegenerateMeters(float seconds) {
    for (CharMeter& m : data.meters) {
        // Rates are fractions per second: 0.05 over 0.1 seconds adds 0.005, within the limits of
        // AvCharMeterAdd.
        if (m.rateB != 0.0f) AvCharMeterAdd(&m.valueB, m.valueB, m.rateB * seconds);
        if (m.rateA != 0.0f) AvCharMeterAdd(&m.valueA, m.valueA, m.rateA * seconds);
    }
}

// Applies the same regeneration to the data table, whether or not an agent has a view. Ids start
// at 1, as 0 stands for no agent, and gaps in the table are skipped.
void AvCharAdvanceMeters(float seconds) {
    for (u32 id = 1; id < AvCharDataTableSize(); ++id) {
        IAgentView::CCharData* d = const_cast<IAgentView::CCharData*>(AvCharDataFind(id));
        if (!d) continue;
        for (CharMeter& m : d->meters) {
            if (m.rateB != 0.0f) AvCharMeterAdd(&m.valueB, m.valueB, m.rateB * seconds);
            if (m.rateA != 0.0f) AvCharMeterAdd(&m.valueA, m.valueA, m.rateA * seconds);
        }
    }
}
