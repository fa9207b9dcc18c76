/*
 * Keeps a store of agent states sorted by agent, each with a source and a target list sorted by
 * buffId, so that lookups and insertions share one search. Adding makes the agent's state when
 * needed; removing and extending need an existing one, and log and change nothing when it or the
 * entry is absent. Listeners are told after the store is updated, so that reading it back shows
 * them the new state.
 */
#include "client/ChCliBuff.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/ChCliSkillState.h"
#include "client/CliNotify.h"

using namespace IChCliSkill;

namespace {

u32 AgentOf(const BuffState& b) {
    return b.agent;
}

BuffState* Find(u32 agent) {
    return FindSorted(S().buffs, agent, AgentOf);
}

// Inserts at the sorted place, since Find depends on that order. An insertion can move the other
// states, so BuffState pointers taken earlier no longer hold.
BuffState& Make(u32 agent) {
    if (BuffState* b = Find(agent)) return *b;
    std::vector<BuffState>& v = S().buffs;
    auto at = v.insert(v.begin() + LowerSorted(v, agent, AgentOf), BuffState{});
    at->agent = agent;
    return *at;
}

template <class E>
u32 IdOf(const E& e) {
    return e.buffId;
}

// The entry's index, or the list's size.
template <class E>
size_t IndexOf(const std::vector<E>& list, u32 buffId) {
    // The search yields the place where the id would go, so the id found there must be compared:
    // in a list of 3 and 7, asking for 5 finds place 1 and returns 2, the size.
    const size_t i = LowerSorted(list, buffId, IdOf<E>);
    return i < list.size() && list[i].buffId == buffId ? i : list.size();
}

template <class E>
const E* Insert(std::vector<E>& list, const E& entry) {
    auto at = list.insert(list.begin() + LowerSorted(list, entry.buffId, IdOf<E>), entry);
    return &*at;
}

void AddTarget(u32 agent, const TargetEntry& entry) {
    BuffState& b = Make(agent);
    if (IndexOf(b.targets, entry.buffId) != b.targets.size()) {
        LogPrintA(2, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", s32(agent),
                  s32(entry.skill), s32(entry.buffId));
        return;
    }
    // The payload is a local that points into the list, so a listener that needs the entry later
    // has to copy it.
    const ChCliBuffAdded added{agent, Insert(b.targets, entry)};
    CliBroadcast(UI_MSG_BUFF_TARGET_ADDED, uintptr_t(&added), 0);
}

}  // namespace

namespace IChCliSkill {

void BuffForget(u32 agent) {
    std::vector<BuffState>& v = S().buffs;
    // Drops both lists without a notification; entries of other agents that name this one stay.
    if (BuffState* b = Find(agent)) v.erase(v.begin() + (b - v.data()));
}

}  // namespace IChCliSkill

void BuffSourceAdd(u32 target, u32 source, u32 skill, u32 value, u32 buffId) {
    BuffState& b = Make(source);
    if (IndexOf(b.sources, buffId) != b.sources.size()) {
        LogPrintA(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", s32(source), s32(skill));
        return;
    }
    const ChCliBuffAdded added{source, Insert(b.sources, SourceEntry{skill, value, buffId, target})};
    CliBroadcast(UI_MSG_BUFF_SOURCE_ADDED, uintptr_t(&added), 0);
}

void BuffSourceRemove(u32 agent, u32 buffId) {
    BuffState* b = Find(agent);
    if (!b) {
        LogPrintA(2, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", s32(agent), s32(buffId));
        return;
    }
    const size_t i = IndexOf(b->sources, buffId);
    if (i == b->sources.size()) {
        LogPrintA(2, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", s32(agent), s32(buffId));
        return;
    }
    b->sources.erase(b->sources.begin() + i);
    Notify(UI_MSG_BUFF_SOURCE_REMOVED, {agent, buffId});
}

void BuffTargetAdd(u32 target, u32 source, u32 skill, u32 value, u32 buffId) {
    AddTarget(target, TargetEntry{skill, value, buffId, source, 0.0f, 0});
}

void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration) {
    // Source 0 marks the entry as timed, which is what BuffTargetExtendTimed tests.
    AddTarget(agent, TargetEntry{skill, value, buffId, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(u32 agent, u32 /*value: kept as it was*/, u32 buffId, float duration) {
    BuffState* b = Find(agent);
    if (!b) {
        LogPrintA(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", s32(agent),
                  s32(buffId));
        return;
    }
    const size_t i = IndexOf(b->targets, buffId);
    if (i == b->targets.size()) {
        LogPrintA(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", s32(agent),
                  s32(buffId));
        return;
    }
    TargetEntry& e = b->targets[i];
    // Only timed effects run out; one that an agent maintains is not extended.
    if (e.source) {
        LogPrintA(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId has a source agent", s32(agent),
                  s32(buffId));
        return;
    }
    // Restarts the clock instead of adding: a 10 second effect extended by 5 after 8 seconds has 5
    // left, not 7.
    e.duration = duration;
    e.start = TimeGetMs();
    u32 bits;
    static_assert(sizeof bits == sizeof duration);
    // The notification carries words, so the float travels as its bits: 1.0f goes out as
    // 0x3F800000.
    __builtin_memcpy(&bits, &duration, 4);
    Notify(UI_MSG_BUFF_TARGET_EXTENDED, {buffId, e.value, bits});
}

void BuffTargetRemove(u32 agent, u32 buffId) {
    BuffState* b = Find(agent);
    if (!b) {
        LogPrintA(2, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", s32(agent), s32(buffId));
        return;
    }
    const size_t i = IndexOf(b->targets, buffId);
    if (i == b->targets.size()) {
        LogPrintA(2, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", s32(agent), s32(buffId));
        return;
    }
    b->targets.erase(b->targets.begin() + i);
    // The id itself is the argument here, not a payload's address as when adding.
    CliBroadcast(UI_MSG_BUFF_TARGET_REMOVED, buffId, 0);
}

const ChCliSourceEffect* ChCliNextSourceEffect(u32 agent, u32* cursor) {
    const BuffState* b = Find(agent);
    // The cursor is a plain index and moves on only when an entry is returned. Adding or removing
    // during a walk shifts the entries behind it, so one may be skipped or seen twice.
    if (!b || *cursor >= b->sources.size()) return nullptr;
    return &b->sources[(*cursor)++];
}

const ChCliTargetEffect* ChCliNextTargetEffect(u32 agent, u32* cursor) {
    const BuffState* b = Find(agent);
    if (!b || *cursor >= b->targets.size()) return nullptr;
    return &b->targets[(*cursor)++];
}
