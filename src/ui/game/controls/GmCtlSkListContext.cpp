/*
 * Keeps one slot of group states per own character in a static table. A slot's map gains an entry
 * when a group first leaves its default, and until then reads fall back to that default. Writes
 * come from a toggle or from a change in attribute ranks, and both end in Store, which broadcasts
 * real changes. Agent ids are turned into slots first, so an agent that is no own character reads
 * defaults and writes nothing.
 */
#include "ui/game/controls/GmCtlSkListContext.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliHero.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstHero.h"
#include "frames/FrMsg.h"
#include "ui/UiMsg.h"

namespace ISkListContext {

constexpr u32 kSlots = 39;

struct GroupKey {
    u32 view, mode, key;
    bool operator==(const GroupKey& o) const { return view == o.view && mode == o.mode && key == o.key; }
};
struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const {
        const u32 words[3] = {k.view, k.mode, k.key};
        return HashKeyFromBytes(words, sizeof words);
    }
};

struct SkListCharacterState {
    std::unordered_map<GroupKey, u32, GroupKeyHash> groups;
    std::vector<u32> ranked;  // bit a: attribute a has a rank
};

std::array<SkListCharacterState, kSlots>& Table() {
    static std::array<SkListCharacterState, kSlots> s;
    return s;
}

// Attribute keys 0 to 50 start closed in the deck view's attribute grouping; key 51 there, and
// groups of other views or modes, start open.
u32 DefaultOpen(u32 view, u32 mode, u32 key) {
    return view == SKLIST_VIEW_DECK && mode == kSkListGroupByAttribute && key <= kSkListLastAttribute ? 0 : 1;
}

// With create false, an absent group that would just receive its default is neither stored nor
// announced. Otherwise the entry begins at the default, so the comparison below broadcasts exactly
// when the visible state changes.
void Store(SkListCharacterState& s, const GroupKey& k, u32 open, u32 agent, bool create) {
    auto it = s.groups.find(k);
    if (it == s.groups.end()) {
        if (!create && open == DefaultOpen(k.view, k.mode, k.key)) return;
        it = s.groups.emplace(k, DefaultOpen(k.view, k.mode, k.key)).first;
    }
    if (it->second == open) return;
    it->second = open;
    const SkListGroupStateNote note{agent, k.view, k.mode, k.key, open};
    FrameBroadcast(UI_MSG_SKLIST_GROUP_STATE_CHANGED, uintptr_t(&note), 0);
}

// The slot of an agent the caller may act on, or none with one log line.
u32 UsableSlot(u32 agent, const char* what) {
    const u32 slot = SkListContextSlotOf(agent);
    if (slot == kSkListSlotNone) LogPrintA(2, "GmCtlSkListContext: %s for agent %u, which is no own character", what, agent);
    return slot;
}

// A word past the end reads as unset, which lets the vector stay short.
bool Bit(const std::vector<u32>& bits, u32 a) { return a / 32 < bits.size() && (bits[a / 32] >> (a % 32) & 1); }

}  // namespace ISkListContext

using namespace ISkListContext;

u32 SkListContextSlotOf(u32 agent) {
    if (!agent) return kSkListSlotNone;
    if (agent == ChCliGetOwnAgentId()) return 0;
    const ChCliHeroEntry* hero = ChCliGetHeroEntry(agent);
    // The index is checked before it becomes a slot because callers index the table with the
    // result. Hero 0 gets slot 1, since slot 0 is the own character's.
    if (!hero || hero->hero >= kConstHeroCount) return kSkListSlotNone;
    return hero->hero + 1;
}

u32 SkListContextIsGroupOpen(u32 agent, u32 view, u32 mode, u32 key) {
    if (!agent || view == SKLIST_VIEW_NONE) return 1;
    const u32 slot = UsableSlot(agent, "a group's state asked");
    if (slot == kSkListSlotNone) return DefaultOpen(view, mode, key);
    const auto& groups = Table()[slot].groups;
    const auto it = groups.find({view, mode, key});
    return it != groups.end() ? it->second : DefaultOpen(view, mode, key);
}

void SkListContextToggleGroup(u32 agent, u32 view, u32 mode, u32 key) {
    KV_ASSERTM(view < SKLIST_VIEW_NONE && mode < kSkListGroupModes, "GmCtlSkListContext: view or group mode unset");
    const u32 slot = UsableSlot(agent, "a group toggled");
    if (slot == kSkListSlotNone) return;
    // The current state is read with its default, so the first toggle of an unstored deck
    // attribute goes from 0 to 1.
    const u32 open = SkListContextIsGroupOpen(agent, view, mode, key);
    Store(Table()[slot], {view, mode, key}, open ? 0 : 1, agent, true);
}

void SkListContextSyncAttribute(u32 agent, u32 attribute) {
    const u32 slot = SkListContextSlotOf(agent);
    if (slot == kSkListSlotNone || attribute > kSkListLastAttribute) return;
    const ChCliAttribute* entry = AttribHas(agent) ? ChCliGetAttribute(agent, attribute) : nullptr;
    const bool ranked = entry && entry->rank != 0;
    SkListCharacterState& s = Table()[slot];
    // What counts is having a rank, not its size: a change from rank 3 to rank 5 stops here and
    // leaves a group that was closed by hand closed.
    if (Bit(s.ranked, attribute) == ranked) return;
    if (ranked) {
        if (s.ranked.size() <= attribute / 32) s.ranked.resize(attribute / 32 + 1, 0);
        s.ranked[attribute / 32] |= 1u << (attribute % 32);
    } else {
        // The bit was set, so its word exists; attribute 40 is bit 8 of word 1. Trailing zero
        // words are then dropped.
        s.ranked[attribute / 32] &= ~(1u << (attribute % 32));
        while (!s.ranked.empty() && s.ranked.back() == 0) s.ranked.pop_back();
    }
    Store(s, {SKLIST_VIEW_DECK, kSkListGroupByAttribute, attribute}, ranked ? 1 : 0, agent, false);
}

void SkListContextSyncCharacter(u32 agent) {
    KV_ASSERTM(SkListContextSlotOf(agent) != kSkListSlotNone, "GmCtlSkListContext: no own character");
    for (u32 a = kSkListLastAttribute + 1; a-- > 0;) SkListContextSyncAttribute(agent, a);
}

void SkListContextSyncAll() {
    if (const u32 own = ChCliGetOwnAgentId()) SkListContextSyncCharacter(own);
    u32 cursor = 0;
    while (const ChCliHeroEntry* hero = ChCliNextHeroEntry(&cursor))
        if (SkListContextSlotOf(hero->agent) != kSkListSlotNone) SkListContextSyncCharacter(hero->agent);
}

void SkListContextOnHeroAdded(const PartyHeroEntry* hero) {
    if (!hero || hero->ownerPlayerId != MsCliGetPlayerId()) return;
    if (UsableSlot(hero->agentId, "a hero added") == kSkListSlotNone) return;
    SkListContextSyncCharacter(hero->agentId);
}

// Nothing is broadcast here. The rank bits go together with the groups, so the next sync sees
// ranked attributes as new and opens their groups again.
void SkListContextClear() {
    for (SkListCharacterState& s : Table()) {
        s.groups.clear();
        s.ranked.clear();
    }
}
