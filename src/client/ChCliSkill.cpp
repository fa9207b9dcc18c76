/*
 * Keeps the skills the player knows, with their copy counts, and a skillbar per agent with charge,
 * recharge, pending and active state. Server updates change these stores first and then broadcast
 * a UI message, so a listener that calls a getter sees the new state. The player's own edits send
 * a message and change the local bar at once, without waiting for an answer. Bars, copy counts and
 * pending entries are kept sorted because their lookups are binary searches. Model preloads and
 * deferred calls go through replaceable services.
 */
#include "client/ChCliSkill.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Time.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliBuff.h"
#include "client/ChCliContext.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/CharMsg.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkillMsg.h"
#include "client/ChCliSkillState.h"
#include "client/CliNotify.h"
#include "client/MsCliApi.h"
#include "const/ConstEffect.h"
#include "const/ConstSkill.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <cstring>
#include <string>

// Gives the stores a name outside the namespace, under which the context can hold them and
// ChCliSkillStoresFree can delete them.
struct ChCliSkillStores : IChCliSkill::Stores {};

void ChCliSkillStoresFree(ChCliSkillStores* stores) {
    delete stores;
}

using namespace IChCliSkill;

namespace IChCliSkill {

// The stores are made on first use and hang off the context, so callers need no set-up step and
// get a valid reference.
Stores& S() {
    IChCli::Context* c = IChCli::Ctx();
    if (!c->skills) c->skills = new ChCliSkillStores;
    return *c->skills;
}

// The result points into the sorted bar vector, so inserting or erasing a bar makes it stale; look
// the bar up again after such a change. Null when the agent has no bar.
Bar* FindBar(u32 agent) {
    return FindSorted(S().bars, agent, [](const Bar& b) { return b.agent; });
}

// Callers pass at most 8 words, the size of the payload; unused words stay 0. The payload lives on
// this stack frame and is gone when Notify returns.
void Notify(u32 code, std::initializer_list<u32> words) {
    u32 payload[8] = {};
    u32 i = 0;
    for (u32 w : words) payload[i++] = w;
    CliBroadcast(code, uintptr_t(payload), 0);
}

}  // namespace IChCliSkill

namespace {

// The stand-ins of the model code and the agent views.
std::vector<std::u16string> s_preloads;

// Holds the latest 64 names; the oldest goes first.
u32 RecordPreload(const char16_t* name) {
    if (s_preloads.size() >= 64) s_preloads.erase(s_preloads.begin());
    s_preloads.emplace_back(name);
    return 0;
}

// With this default the callback runs inside the DeferCall itself, so whatever the callback needs
// must be in place before the call.
void RunAtOnce(int (*callback)()) {
    callback();
}

ChCliSkillServices s_services{RecordPreload, RunAtOnce};

// With the skill in the high half, keys sort by skill and then by copy: skill 2 copy 1 gives
// 0x200000001.
u64 Key(u32 skill, u32 copy) {
    return u64(skill) << 32 | copy;
}

// A null bar is accepted, so the result of FindBar can be passed on unchecked.
Slot* FindSlot(Bar* bar, u32 skill, u32 copy) {
    if (!bar) return nullptr;
    for (Slot& s : bar->slots)
        if (s.skill == skill && s.copy == copy) return &s;
    return nullptr;
}

Slot* FindSlot(u32 agent, u32 skill, u32 copy) {
    return FindSlot(FindBar(agent), skill, copy);
}

// Never 0 (ready) nor 0xFFFFFFFF (disabled).
u32 RaisePast(u32 end) {
    while (end == kSkillRechargeReady || end == kSkillRechargeDisabled) ++end;
    return end;
}

// The end of a recharge of `ms` from now, held below the clock's wrap so that
// a long recharge never reads as one that has run out.
u32 RechargeEnd(u64 ms) {
    // The sum is taken in 64 bits so that it can't wrap: at clock 0xFFFFF000, 10000 ms more would
    // pass 32 bits and is held at 0xFFFFFFFE.
    const u64 end = u64(TimeGetMs()) + ms;
    return RaisePast(u32(std::min<u64>(end, kSkillRechargeDisabled - 1)));
}

// Asks for the model of each effect in the skill's row. Skill 0, ids above the maximum, effects
// outside the table and effects without a model are skipped.
void PreloadEffects(u32 skill) {
    if (!skill || skill > kSkillMaxId) return;
    const ConstSkillRow* row = ConstSkillGet(skill);
    for (u32 effect : row->effects) {
        if (effect >= kConstEffectCount) continue;
        const u32 model = ConstEffectGet(effect)->model;
        if (!model) continue;
        char16_t name[4] = {};
        FileIdToName(model, name);
        s_services.ModelPreload(name);
    }
}

// Skill 70 is bit 6 of word 2, so the vector grows to three words when it is shorter.
void SetKnown(u32 skill) {
    std::vector<u32>& k = S().known;
    if (k.size() < skill / 32 + 1) k.resize(skill / 32 + 1, 0);
    k[skill / 32] |= 1u << (skill % 32);
}

void ClearKnown(u32 skill) {
    std::vector<u32>& k = S().known;
    if (skill / 32 >= k.size()) return;
    k[skill / 32] &= ~(1u << (skill % 32));
    // Trailing zero words are trimmed, so the last word of a non-empty set has a bit set;
    // SkillStoreSetBits keeps the same rule.
    if (skill / 32 + 1 == k.size())
        while (!k.empty() && k.back() == 0) k.pop_back();
}

bool IsKnown(u32 skill) {
    const std::vector<u32>& k = S().known;
    return skill / 32 < k.size() && (k[skill / 32] >> (skill % 32) & 1);
}

// Only skills with a stored count have a pair. A known skill without one counts as a single copy,
// as SkillStoreCopies shows.
std::pair<u32, u32>* FindPair(u32 skill) {
    return FindSorted(S().copies, skill, [](const std::pair<u32, u32>& p) { return p.first; });
}

void SetPair(u32 skill, u32 count) {
    if (auto* p = FindPair(skill)) {
        p->second = count;
        return;
    }
    auto& v = S().copies;
    // Inserting at the lower bound keeps the pairs in skill order, which FindPair relies on.
    v.insert(v.begin() + LowerSorted(v, skill, [](const std::pair<u32, u32>& p) { return p.first; }), {skill, count});
}

void RemovePair(u32 skill) {
    if (auto* p = FindPair(skill)) S().copies.erase(S().copies.begin() + (p - S().copies.data()));
}

// Second half of SkillbarAddCharge: each call takes one agent off the queue and lets the shown
// charges catch up with the real ones. The agent's bar may have gone since it was queued, and then
// nothing is announced.
int RefreshShownCharge() {
    std::vector<u32>& q = S().refreshQueue;
    KV_ASSERTM(!q.empty(), "ChCliSkill: refresh queue");
    const u32 agent = q.front();
    q.erase(q.begin());
    if (Bar* bar = FindBar(agent)) {
        for (Slot& s : bar->slots) s.shown = s.charge;
        Notify(UI_MSG_SKILLBAR_CHARGE_CHANGED, {agent});
    }
    return 1;
}

// Payload words are u32, so a float travels as its bit pattern; the copy avoids an aliasing
// violation.
u32 FloatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Agent 0 is accepted only with context flag 2. An agent without a bar is no error: the result is
// null and the getters answer 0.
Bar* BarForGetter(u32 agent, u32 slot) {
    KV_ASSERTM(agent || (ChCliGetContextFlags() & 2), "ChCliApi: agent 0");
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliSkill: slot");
    return FindBar(agent);
}

// Bars change only outside the player's own instance, or where the context
// allows it.
bool BarEditable() {
    return MsCliGetInstanceType() == kMsCliInstanceOwn || (ChCliGetContextFlags() & 2);
}

}  // namespace

void ChCliSkillSetServices(const ChCliSkillServices* services) {
    s_services = services ? *services : ChCliSkillServices{RecordPreload, RunAtOnce};
}

u32 ChCliSkillPreloadCount() {
    return u32(s_preloads.size());
}

const char16_t* ChCliSkillPreloadName(u32 index) {
    return index < s_preloads.size() ? s_preloads[index].c_str() : nullptr;
}

void ChCliDeferCall(int (*callback)()) {
    s_services.DeferCall(callback);
}

void ChCliSkillReset() {
    Stores& s = S();
    // Assigning fresh stores in place empties everything while the context keeps the same object.
    s = Stores{};
    s_preloads.clear();
}

void SkillbarSetSlotFlag(u32 agent, u32 slot, u32 value) {
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliSkill: slot");
    Bar* bar = FindBar(agent);
    if (!bar) return;
    if (value) bar->flags |= 1u << slot;
    else bar->flags &= ~(1u << slot);
    Notify(UI_MSG_SKILLBAR_SLOT_FLAG, {agent, slot, value});
}

void SkillbarSetSlotFlags(u32 agent, u32 flags) {
    Bar* bar = FindBar(agent);
    if (!bar) return;
    const u32 old = bar->flags;
    bar->flags = flags;
    // Only slots whose bit differs are announced: from 0b0011 to 0b0110 the XOR is 0b0101, so
    // slots 0 and 2 are. The new flags are already stored by then.
    for (u32 i = 0; i < kSkillbarSlots; ++i)
        if ((old ^ flags) >> i & 1) Notify(UI_MSG_SKILLBAR_SLOT_FLAG, {agent, i, flags >> i & 1});
}

// At most one slot is active. A skill and copy not on the bar leaves the current one as it is;
// otherwise the old slot is announced as off before the new one as on.
void SkillbarSetActive(u32 agent, u32 skill, u32 copy) {
    Bar* bar = FindBar(agent);
    Slot* s = FindSlot(bar, skill, copy);
    if (!s) return;
    const u32 slot = u32(s - bar->slots);
    if (bar->active == slot) return;
    const u32 old = bar->active;
    bar->active = slot;
    if (old < kSkillbarSlots)
        Notify(UI_MSG_SKILLBAR_ACTIVE, {agent, bar->slots[old].skill, bar->slots[old].copy, 0});
    Notify(UI_MSG_SKILLBAR_ACTIVE, {agent, skill, copy, 1});
}

void SkillbarClearActive(u32 agent) {
    Bar* bar = FindBar(agent);
    if (!bar || bar->active >= kSkillbarSlots) return;
    const Slot& s = bar->slots[bar->active];
    bar->active = kSkillbarNoSlot;
    Notify(UI_MSG_SKILLBAR_ACTIVE, {agent, s.skill, s.copy, 0});
}

// Raises the real charge now and leaves the shown charge to RefreshShownCharge. Slots that are
// recharging, disabled, empty or of a skill without a charge cap gain nothing.
void SkillbarAddCharge(u32 agent, u32 amount) {
    Bar* bar = FindBar(agent);
    if (!bar) return;
    bool changed = false;
    for (Slot& s : bar->slots) {
        if (s.rechargeEnd != kSkillRechargeReady || !s.skill || s.skill > kSkillMaxId) continue;
        const u32 cap = ConstSkillGet(s.skill)->chargeCap;
        if (!cap) continue;
        // The 64-bit sum can't wrap before the cap is applied.
        s.charge = u32(std::min<u64>(cap, u64(s.charge) + amount));
        changed = true;
    }
    if (!changed) return;
    Notify(UI_MSG_SKILLBAR_CHARGE_GAINED, {agent, FloatBits(25.0f)});
    // Queue the agent before deferring: a service may run the callback at once, and
    // RefreshShownCharge asserts that the queue is not empty.
    S().refreshQueue.push_back(agent);
    s_services.DeferCall(RefreshShownCharge);
}

void SkillbarClearCharges(u32 agent) {
    Bar* bar = FindBar(agent);
    if (!bar) return;
    for (Slot& s : bar->slots) s.charge = s.shown = 0;
    Notify(UI_MSG_SKILLBAR_CHARGE_CHANGED, {agent});
}

void SkillbarSetCharge(u32 agent, u32 skill, u32 copy, u32 charge) {
    KV_ASSERTM(skill, "ChCliSkill: skill 0");
    Slot* s = FindSlot(agent, skill, copy);
    if (!s) return;
    s->charge = s->shown = charge;
    Notify(UI_MSG_SKILLBAR_CHARGE_CHANGED, {agent});
}

// Empties the used slot and takes 25 from every other filled slot, for both the real and the shown
// charge. Nothing changes when the skill and copy are not on the bar.
void SkillbarConsumeCharge(u32 agent, u32 skill, u32 copy) {
    KV_ASSERTM(skill, "ChCliSkill: skill 0");
    Bar* bar = FindBar(agent);
    if (!FindSlot(bar, skill, copy)) return;
    for (Slot& s : bar->slots) {
        if (!s.skill) continue;
        if (s.skill == skill && s.copy == copy) {
            s.charge = s.shown = 0;
        } else {
            // The subtraction stops at 0 instead of wrapping: 40 becomes 15, 26 becomes 1, and 25
            // or less becomes 0.
            s.charge = s.charge < 26 ? 0 : s.charge - 25;
            s.shown = s.shown < 26 ? 0 : s.shown - 25;
        }
    }
    Notify(UI_MSG_SKILLBAR_CHARGE_CHANGED, {agent});
}

void SkillStoreSetSecondBits(u32 count, const u32* values) {
    S().secondBits.assign(values, values + count);
}

// Learns n and gives up copy c of o, then patches the player's own bar to match. n must not have a
// stored copy count.
void SkillStoreReplace(u32 n, u32 o, u32 c) {
    KV_ASSERTM(n != o && s32(c) >= 0, "ChCliSkill: replacement");
    KV_ASSERTM(!FindPair(n), "ChCliSkill: replacement of a paired skill");
    SetKnown(n);
    Notify(UI_MSG_SKILL_LEARNED, {n, 0, 0xFFFFFFFF});
    const u32 paired = SkillStorePairCount(o);
    // Without a stored count o has a single copy, so c can only be 0.
    KV_ASSERTM(c < (paired ? paired : 1), "ChCliSkill: replaced copy");
    if (auto* p = FindPair(o)) {
        if (p->second < 2) {
            RemovePair(o);
            ClearKnown(o);
        } else {
            --p->second;
        }
    } else {
        ClearKnown(o);
    }
    Notify(UI_MSG_SKILL_LOST, {o, c});
    const u32 own = ChCliGetOwnAgentId();
    if (Bar* bar = own ? FindBar(own) : nullptr) {
        for (Slot& s : bar->slots) {
            if (s.skill != o) continue;
            // The copies above the lost one move down to close the gap: with copies 0, 1 and 2 and
            // c = 1, the slot of copy 1 becomes n copy 0 and copy 2 becomes copy 1.
            if (s.copy == c) s = Slot{0, 0, 0, n, 0};
            else if (s.copy > c) --s.copy;
        }
        PreloadEffects(n);
        Notify(UI_MSG_SKILLBAR_CHANGED, {own});
    }
    CliBroadcast(UI_MSG_SKILL_REPLACED, n, 0);
}

void SkillbarSetSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliSkill: slot");
    Bar* bar = FindBar(agent);
    if (!bar) return;
    bar->slots[slot] = Slot{0, 0, 0, skill, copy};
    if (MsCliGetInstanceType() == kMsCliInstanceTeams) PreloadEffects(skill);
    Notify(UI_MSG_SKILLBAR_CHANGED, {agent});
}

// Replaces the whole bar. With create set, a missing bar is made and each slot starts blank;
// without it, a missing bar is ignored and skills that stay on the bar keep their charge and
// recharge. The pending entries are left alone in both cases.
void SkillbarSetFromServer(u32 agent, u32 count, const u32* skills, const u32* copies, u32 create) {
    Bar* bar = FindBar(agent);
    if (!bar) {
        if (!create) return;
        std::vector<Bar>& bars = S().bars;
        auto at = bars.insert(bars.begin() + LowerSorted(bars, agent, [](const Bar& b) { return b.agent; }), Bar{});
        at->agent = agent;
        bar = &*at;
    }
    Slot old[kSkillbarSlots];
    std::copy(std::begin(bar->slots), std::end(bar->slots), old);
    auto byKey = [](const Slot& a, const Slot& b) { return Key(a.skill, a.copy) < Key(b.skill, b.copy); };
    // The old slots are sorted by skill and copy for the binary search below, so a skill is found
    // again even if it moved to another slot.
    std::sort(std::begin(old), std::end(old), byKey);
    bar->active = kSkillbarNoSlot;
    bar->flags = 0;
    for (Slot& s : bar->slots) s = Slot{};
    // Slots past count stay blank, and entries past the size of the bar are ignored.
    for (u32 i = 0; i < std::min(count, kSkillbarSlots); ++i) {
        Slot& s = bar->slots[i];
        s.skill = skills[i];
        s.copy = copies[i];
        if (!create) {
            const Slot* hit = std::lower_bound(std::begin(old), std::end(old), s, byKey);
            if (hit != std::end(old) && hit->skill == s.skill && hit->copy == s.copy) s = *hit;
        }
        if (MsCliGetInstanceType() == kMsCliInstanceTeams) PreloadEffects(s.skill);
    }
    Notify(UI_MSG_SKILLBAR_CHANGED, {agent});
}

void SkillStoreSetBits(u32 count, const u32* values) {
    std::vector<u32>& k = S().known;
    k.assign(values, values + count);
    while (!k.empty() && k.back() == 0) k.pop_back();
    CliBroadcast(UI_MSG_SKILLS_RESET, 0, 0);
}

void SkillStoreAddCopies(u32 skill, u32 count) {
    KV_ASSERTM(count, "ChCliSkill: count 0");
    SetKnown(skill);
    SetPair(skill, count);
    // Announces the highest copy index, so a count of 3 reports copy 2.
    Notify(UI_MSG_SKILL_LEARNED, {skill, count - 1, 0xFFFFFFFF});
}

// Sets the count without any notification. One copy is stored as a known bit alone, and a pair is
// kept only from two copies up.
void SkillStoreSetCount(u32 skill, u32 count) {
    if (count == 0) {
        ClearKnown(skill);
        RemovePair(skill);
    } else if (count == 1) {
        SetKnown(skill);
        RemovePair(skill);
    } else {
        SetKnown(skill);
        SetPair(skill, count);
    }
}

void SkillStoreRemove(u32 skill) {
    const auto* p = FindPair(skill);
    // The count is copied out before RemovePair erases the entry p points to. The losses are then
    // announced from the highest copy down: 2, 1, 0 for a count of 3.
    const u32 n = p ? p->second : 1;
    ClearKnown(skill);
    RemovePair(skill);
    for (u32 c = n; c-- > 0;) Notify(UI_MSG_SKILL_LOST, {skill, c});
}

// Pending uses are counted per skill and copy. Only the first is announced here and only the last
// in SkillbarPendingRemove, so overlapping uses show as one.
void SkillbarPendingAdd(u32 agent, u32 skill, u32 copy) {
    Bar* bar = FindBar(agent);
    if (!bar) return;
    const u64 key = Key(skill, copy);
    auto it = std::lower_bound(bar->pending.begin(), bar->pending.end(), key,
                               [](const std::pair<u64, u32>& p, u64 k) { return p.first < k; });
    if (it != bar->pending.end() && it->first == key) {
        ++it->second;
        return;
    }
    bar->pending.insert(it, {key, 1});
    Notify(UI_MSG_SKILLBAR_PENDING, {agent, skill, copy, 1});
}

void SkillbarPendingRemove(u32 agent, u32 skill, u32 copy) {
    Bar* bar = FindBar(agent);
    if (!bar) return;
    const u64 key = Key(skill, copy);
    auto it = std::lower_bound(bar->pending.begin(), bar->pending.end(), key,
                               [](const std::pair<u64, u32>& p, u64 k) { return p.first < k; });
    if (it == bar->pending.end() || it->first != key) {
        LogPrintA(2, "Pending skill %u copy %d not found", skill, s32(copy));
        return;
    }
    KV_ASSERTM(it->second, "ChCliSkill: pending count 0");
    if (--it->second) return;
    bar->pending.erase(it);
    Notify(UI_MSG_SKILLBAR_PENDING, {agent, skill, copy, 0});
}

void SkillbarPendingAddOther(u32 agent, u32 skill, u32 copy) {
    if (agent == ChCliGetOwnAgentId()) return;
    SkillbarPendingAdd(agent, skill, copy);
}

void SkillbarStartRecharge(u32 agent, u32 skill, u32 copy, u32 seconds) {
    Slot* s = FindSlot(agent, skill, copy);
    if (!s) return;
    // The shown charge is read before it is cleared, so a charge change is announced only if one
    // was visible.
    const u32 shown = s->shown;
    s->charge = s->shown = 0;
    if (shown) Notify(UI_MSG_SKILLBAR_CHARGE_CHANGED, {ChCliGetOwnAgentId()});
    // Zero seconds means ready at once. The product is 64-bit because 5000000 s is already more
    // milliseconds than 32 bits hold.
    s->rechargeEnd = seconds ? RechargeEnd(u64(seconds) * 1000) : kSkillRechargeReady;
    const u32 f = FloatBits(float(seconds));
    Notify(UI_MSG_SKILLBAR_RECHARGE, {agent, skill, copy, f, f, seconds, 0});
}

void SkillbarEndRecharge(u32 agent, u32 skill, u32 copy) {
    if (Slot* s = FindSlot(agent, skill, copy)) s->rechargeEnd = kSkillRechargeReady;
}

void SkillbarDisable(u32 agent, u32 skill, u32 copy) {
    Slot* s = FindSlot(agent, skill, copy);
    if (!s) return;
    const u32 shown = s->shown;
    s->charge = s->shown = 0;
    if (shown) Notify(UI_MSG_SKILLBAR_CHARGE_CHANGED, {agent});
    s->rechargeEnd = kSkillRechargeDisabled;
    // A disabled slot has no end time, so infinity goes out as both the remaining and the total
    // time.
    const u32 inf = FloatBits(__builtin_inff());
    Notify(UI_MSG_SKILLBAR_RECHARGE, {agent, skill, copy, inf, inf});
}

// Joins a recharge already under way: remaining, in seconds, sets the end time, while total only
// goes out with the notification.
void SkillbarStartRechargeTimed(u32 agent, u32 skill, u32 copy, u32 total, float remaining) {
    KV_ASSERTM(remaining >= 0.0f, "ChCliSkill: remaining time");
    Slot* s = FindSlot(agent, skill, copy);
    if (!s) return;
    if (remaining != 0.0f) {
        // The rounding takes at most 4194303 ms (about 70 minutes).
        const float ms = std::min(remaining * 1000.0f, 4194303.0f);
        s->rechargeEnd = RechargeEnd(MathRoundU(ms));
    } else {
        s->rechargeEnd = kSkillRechargeReady;
    }
    Notify(UI_MSG_SKILLBAR_RECHARGE, {agent, skill, copy, FloatBits(remaining), FloatBits(float(total)), total, 0});
}

// Drops what the other client modules keep for the agent, then its bar. Pointers to bars are stale
// afterwards.
void ChCliAgentForget(u32 agent) {
    CharMsgForgetAgentPair(agent);
    AttribForget(agent);
    BuffForget(agent);
    HeroAgentGone(agent);
    PetForget(agent);
    ProfessionRemove(agent);
    std::vector<Bar>& bars = S().bars;
    if (Bar* bar = FindBar(agent)) bars.erase(bars.begin() + (bar - bars.data()));
}

u32 SkillbarHas(u32 agent) {
    return FindBar(agent) ? 1 : 0;
}

// Gives the stored count only, so a known skill without a pair gives 0 here but 1 from
// SkillStoreCopies.
u32 SkillStorePairCount(u32 skill) {
    const auto* p = FindPair(skill);
    return p ? p->second : 0;
}

u32 SkillStoreCopies(u32 skill) {
    if (!IsKnown(skill)) return 0;
    const auto* p = FindPair(skill);
    return p ? p->second : 1;
}

u32 ChCliGetSkillState(u32 skill) {
    return SkillStoreCopies(skill);
}

// The cursor is the next skill id to test, so start it at 0. At the end both outputs are 0 and the
// cursor stays where it was.
u32 ChCliNextKnownSkill(u32* cursor, u32* outSkill, u32* outCount) {
    const std::vector<u32>& k = S().known;
    for (u64 s = *cursor; s < u64(k.size()) * 32; ++s) {
        if (!(k[s / 32] >> (s % 32) & 1)) continue;
        KV_ASSERTM(s != 0, "ChCliSkill: skill 0 known");
        *outSkill = u32(s);
        *outCount = SkillStoreCopies(u32(s));
        KV_ASSERTM(*outCount, "ChCliSkill: count");
        *cursor = u32(s) + 1;
        return 1;
    }
    *outSkill = 0;
    *outCount = 0;
    return 0;
}

void ChCliGetSkillbarSlot(u32 agent, u32 slot, u32* outSkill, u32* outCopy) {
    const Bar* bar = BarForGetter(agent, slot);
    *outSkill = bar ? bar->slots[slot].skill : 0;
    *outCopy = bar ? bar->slots[slot].copy : 0;
}

// Answers the shown charge, which trails the real one until RefreshShownCharge has run.
u32 ChCliGetSkillbarCharge(u32 agent, u32 slot) {
    const Bar* bar = BarForGetter(agent, slot);
    return bar ? bar->slots[slot].shown : 0;
}

u32 ChCliGetSkillbarSlotFlag(u32 agent, u32 slot) {
    const Bar* bar = BarForGetter(agent, slot);
    return bar ? bar->flags >> slot & 1 : 0;
}

u32 ChCliIsSkillbarSlotPending(u32 agent, u32 slot) {
    const Bar* bar = BarForGetter(agent, slot);
    if (!bar) return 0;
    const u64 key = Key(bar->slots[slot].skill, bar->slots[slot].copy);
    for (const auto& p : bar->pending)
        if (p.first == key) return 1;
    return 0;
}

u32 ChCliIsSkillbarSlotActive(u32 agent, u32 slot) {
    const Bar* bar = BarForGetter(agent, slot);
    return bar && bar->active == slot ? 1 : 0;
}

u32 ChCliGetSkillbarRecharge(u32 agent, u32 slot) {
    const Bar* bar = BarForGetter(agent, slot);
    if (!bar) return 0;
    const u32 end = bar->slots[slot].rechargeEnd;
    if (end == kSkillRechargeReady) return 0;
    if (end == kSkillRechargeDisabled) return kSkillRechargeUnknownLeft;
    const u32 now = TimeGetMs();
    // A recharge whose time has run out still gives 1, because only a ready slot answers 0;
    // SkillbarEndRecharge is one call that makes it ready.
    return now < end ? end - now : 1;
}

void ChCliSendSkillbarSlot(u32 agent, u32 slot) {
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliApi: slot");
    CharMsgSend29(agent, slot);
}

// An agent without a bar, or a bar that may not be edited now, is left alone and nothing is sent.
// Otherwise the slot starts afresh and its flag is cleared.
void ChCliSetSkillbarSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    Bar* bar = FindBar(agent);
    if (!bar) return;
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliApi: slot");
    if (!BarEditable()) return;
    CharMsgSend98(agent, slot, skill, copy);
    bar = FindBar(agent);
    bar->slots[slot] = Slot{0, 0, 0, skill, copy};
    bar->flags &= ~(1u << slot);
    Notify(UI_MSG_SKILLBAR_CHANGED, {agent});
}

void ChCliSetSkillbar(u32 agent, u32 count, const u32* skills) {
    if (!FindBar(agent) || !BarEditable()) return;
    CharMsgSend99(agent, count, skills);
    Bar* bar = FindBar(agent);
    for (u32 i = 0; i < kSkillbarSlots; ++i) {
        bar->slots[i] = Slot{};
        if (i >= count) continue;
        u32 copy = 0;
        // The copy index is the number of earlier slots with the same skill: skills 7, 9, 7 get
        // copies 0, 0, 1.
        for (u32 j = 0; j < i; ++j) copy += skills[j] == skills[i];
        bar->slots[i].skill = skills[i];
        bar->slots[i].copy = copy;
    }
    bar->flags = 0;
    Notify(UI_MSG_SKILLBAR_CHANGED, {agent});
}

void ChCliSwapSkillbarSlots(u32 agent, u32 a, u32 b) {
    if (!FindBar(agent)) return;
    KV_ASSERTM(a < kSkillbarSlots && b < kSkillbarSlots, "ChCliApi: slot");
    {
        const Bar* bar = FindBar(agent);
        const Slot &sa = bar->slots[a], &sb = bar->slots[b];
        // Two filled slots go out as one swap and a single filled slot as a move to the other's
        // place. Two empty slots send nothing. The slots must be read before the swap below.
        if (sa.skill && sb.skill) CharMsgSend100(agent, sa.skill, sa.copy, sb.skill, sb.copy);
        else if (sa.skill) CharMsgSend101(agent, sa.skill, sa.copy, b);
        else if (sb.skill) CharMsgSend101(agent, sb.skill, sb.copy, a);
    }
    Bar* bar = FindBar(agent);
    std::swap(bar->slots[a], bar->slots[b]);
    const u32 fa = bar->flags >> a & 1, fb = bar->flags >> b & 1;
    bar->flags &= ~((1u << a) | (1u << b));
    // The flags travel with their slots: with a = 1 and b = 3, 0b0010 becomes 0b1000.
    bar->flags |= fa << b | fb << a;
    Notify(UI_MSG_SKILLBAR_CHANGED, {agent});
}
