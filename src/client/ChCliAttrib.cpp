/*
 * Keeps one record per agent with its attribute ranks and free points, in which changes the player
 * has made but the server has not confirmed are already counted. Change queues such a change,
 * applies its deltas, tells the windows and sends it. Values from the server replace the confirmed
 * state, and the queued deltas are then added on top again. AttribChangeDone takes the front
 * change's deltas back out, so a confirmed rank stands through the values the server sets. The
 * records stay sorted by agent and each list by attribute id, which the lookups rely on.
 */
#include "client/ChCliAttrib.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkillMsg.h"
#include "client/ChCliSkillState.h"
#include "client/CharData.h"
#include "client/CliNotify.h"
#include "client/MsCliApi.h"
#include "const/ConstAttrib.h"
#include "const/ConstChar.h"

#include <algorithm>

using namespace IChCliSkill;

namespace {

u32 AgentOf(const AttribRecord& r) {
    return r.agent;
}

AttribRecord* Find(u32 agent) {
    return FindSorted(S().attribs, agent, AgentOf);
}

AttribRecord& Get(u32 agent) {
    AttribRecord* r = Find(agent);
    KV_ASSERTM(r, "ChCliAttrib: no record");
    return *r;
}

bool NoProfession(u32 p) {
    return p == 0 || p >= kConstAttribNoProfession;
}

// Whether the agent's professions leave the attribute to it at all.
bool Owned(u32 agent, u32 attribute) {
    const u32 p = ConstAttribGetProfession(attribute);
    if (NoProfession(p) || !ProfessionHas(agent, p)) return false;
    // A primary-only attribute counts only under the agent's primary profession, while a secondary
    // profession brings just its other attributes.
    return p == ProfessionGetPrimary(agent) || !ConstAttribIsPrimary(attribute);
}

void Evaluate(u32 agent, AttribEntry& e) {
    // Ranks past the table (a server's bonus) cost as the last rank.
    const u32 base = u32(std::clamp(e.base, 0, s32(kAttribMaxRank)));
    e.cost = CharDataNextRankCost(base);
    // The refund is the price of the step that led to the current rank, so a raise and a lowering
    // cancel out: at base 3 the cost is that of step 3 and the refund that of step 2.
    e.refund = base ? CharDataNextRankCost(base - 1) : 0;
    // Only the cost is blocked. The refund stays, so ranks left over from a profession the agent
    // no longer has can still be lowered.
    if (!Owned(agent, u32(e.id))) e.cost = -1;
}

// The payload lives on the stack and points into the record, so a listener must copy what it wants
// to keep.
void NotifyChanged(u32 agent, const AttribEntry& e) {
    const ChCliAttribChanged c{agent, &e};
    CliBroadcast(UI_MSG_ATTRIBUTE_CHANGED, uintptr_t(&c), 0);
}

void NotifyPoints(const AttribRecord& r) {
    Notify(UI_MSG_ATTRIB_POINTS, {r.agent, u32(r.points)});
}

// The server's numbers are taken as not including the pending changes, so these are replayed on
// top: base 5 with two pending raises shows 7.
void SetFromServer(AttribRecord& r, u32 a, s32 base, s32 rank) {
    AttribEntry& e = r.entries[a];
    e.id = s32(a);
    e.base = base;
    e.rank = rank;
    for (AttribChange& c : r.pending) {
        if (c.attribute != a) continue;
        // The shortened delta is stored back in the queue, so that Undo later takes away exactly
        // what was added here.
        if (c.rankDelta < 0 && e.base + c.rankDelta < 0) c.rankDelta = -e.base;
        e.base += c.rankDelta;
        e.rank += c.rankDelta;
    }
    Evaluate(r.agent, e);
}

// Takes the queued change by reference, because a delta clipped at zero must be remembered for
// Undo.
void Apply(AttribRecord& r, AttribChange& c) {
    AttribEntry& e = r.entries[c.attribute];
    if (c.rankDelta < 0 && e.base + c.rankDelta < 0) c.rankDelta = -e.base;
    if (c.pointsDelta < 0 && r.points + c.pointsDelta < 0) c.pointsDelta = -r.points;
    e.base += c.rankDelta;
    e.rank += c.rankDelta;
    r.points += c.pointsDelta;
    KV_ASSERTM(e.base >= 0 && r.points >= 0, "ChCliAttrib: negative");
    NotifyPoints(r);
}

// Changes are undone from the front, so a later one may have used up what an earlier one gave.
// With 0 server points, a pending lowering of +5 and a raise of -5 leave 0; undoing the lowering
// gives -5, which is held at 0.
void Undo(AttribRecord& r, const AttribChange& c) {
    AttribEntry& e = r.entries[c.attribute];
    e.base = std::max(e.base - c.rankDelta, 0);
    e.rank = std::max(e.rank - c.rankDelta, 0);
    r.points = std::max(r.points - c.pointsDelta, 0);
    NotifyPoints(r);
}

// Keeps the list ascending and free of duplicates; ListHas searches it by halves and needs that
// order.
void ListInsert(AttribRecord& r, u32 a) {
    auto it = std::lower_bound(r.list.begin(), r.list.end(), a);
    if (it == r.list.end() || *it != a) r.list.insert(it, a);
}

bool ListHas(const AttribRecord& r, u32 a) {
    return std::binary_search(r.list.begin(), r.list.end(), a);
}

// Adds a change the player made and sends it.
void Change(AttribRecord& r, u32 a, s32 rankDelta, s32 pointsDelta, void (*send)(u32, u32, u32)) {
    u32 id;
    // Ids of finished changes are used again first, so nextId grows no further than the largest
    // number of changes pending at once.
    if (!r.freeIds.empty()) {
        id = r.freeIds.back();
        r.freeIds.pop_back();
    } else {
        id = r.nextId++;
    }
    r.pending.push_back({id, a, rankDelta, pointsDelta});
    Apply(r, r.pending.back());
    AttribEntry& e = r.entries[a];
    // Must follow Apply, since cost and refund depend on the new base rank.
    Evaluate(r.agent, e);
    NotifyChanged(r.agent, e);
    send(r.agent, id, a);
}

bool ChapterOpen(u32 profession, u32 mask) {
    const u32 chapter = ConstCharGetProfessionChapter(profession);
    // The mask has one bit per chapter: chapter 2 is open when bit 4 is set. The range test comes
    // first because a shift by 32 or more is undefined.
    return chapter < 32 && (mask >> chapter & 1);
}

void AddProfession(AttribRecord& r, u32 profession, bool skipPrimaryOnly) {
    u32 cursor = 0;
    for (u32 a = ConstAttribNext(profession, &cursor); a < kAttribCount; a = ConstAttribNext(profession, &cursor)) {
        // Listed attributes are passed over, or the zeros below would overwrite ranks the server
        // has set.
        if (ListHas(r, a) || (skipPrimaryOnly && ConstAttribIsPrimary(a))) continue;
        ListInsert(r, a);
        SetFromServer(r, a, 0, 0);
        NotifyChanged(r.agent, r.entries[a]);
    }
}

}  // namespace

namespace IChCliSkill {

// Erasing moves the later records down, so no pointer or reference to a record may be held across
// this call.
void AttribForget(u32 agent) {
    std::vector<AttribRecord>& v = S().attribs;
    if (AttribRecord* r = Find(agent)) v.erase(v.begin() + (r - v.data()));
}

}  // namespace IChCliSkill

u32 AttribHas(u32 agent) {
    return Find(agent) ? 1 : 0;
}

u32 AttribIsNextChange(u32 agent, u32 changeId) {
    const AttribRecord* r = Find(agent);
    return r && !r->pending.empty() && r->pending.front().id == changeId ? 1 : 0;
}

void AttribChangeDone(u32 agent, u32 changeId) {
    AttribRecord* r = Find(agent);
    if (!r) return;
    KV_ASSERTM(!r->pending.empty() && r->pending.front().id == changeId, "ChCliAttrib: change id");
    // A copy, because the erase below destroys the queued element while its id is still needed.
    const AttribChange c = r->pending.front();
    Undo(*r, c);
    r->pending.erase(r->pending.begin());
    r->freeIds.push_back(c.id);
}

void AttribCreate(u32 agent, u32 points, u32 secondValue) {
    KV_ASSERTM(!Find(agent), "ChCliAttrib: record exists");
    std::vector<AttribRecord>& v = S().attribs;
    // Inserting at the sorted position keeps Find working; it can also move the other records in
    // memory.
    auto at = v.insert(v.begin() + LowerSorted(v, agent, AgentOf), AttribRecord{});
    at->agent = agent;
    at->points = s32(points);
    at->secondValue = secondValue;
}

void AttribSetPoints(u32 agent, u32 points) {
    AttribRecord& r = Get(agent);
    r.points = s32(points);
    // As with ranks, pending costs are taken off the server's total again: 10 points with a
    // pending raise costing 4 leave 6.
    for (AttribChange& c : r.pending) {
        if (c.pointsDelta < 0 && r.points + c.pointsDelta < 0) c.pointsDelta = -r.points;
        r.points += c.pointsDelta;
    }
    KV_ASSERTM(r.points >= 0, "ChCliAttrib: negative points");
    Notify(UI_MSG_ATTRIB_POINTS, {agent, points});
}

void AttribSetSecondValue(u32 agent, u32 value) {
    AttribRecord& r = Get(agent);
    r.secondValue = value;
    Notify(UI_MSG_ATTRIB_SECOND_VALUE, {agent, value});
}

void AttribSetAll(u32 agent, u32 n, const u32* ids, const u32* bases, const u32* ranks) {
    AttribRecord& r = Get(agent);
    // The entries are wiped next, so undoing matters for the points: a pending raise that cost 4
    // gives its 4 back before the queue is dropped.
    for (const AttribChange& c : r.pending) {
        Undo(r, c);
        r.freeIds.push_back(c.id);
    }
    r.pending.clear();
    for (AttribEntry& e : r.entries) e = AttribEntry{};
    r.list.clear();
    for (u32 i = 0; i < n; ++i) {
        KV_ASSERTM(ids[i] < kAttribCount, "ChCliApi: attribute");
        ListInsert(r, ids[i]);
        SetFromServer(r, ids[i], s32(bases[i]), s32(ranks[i]));
        NotifyChanged(agent, r.entries[ids[i]]);
    }
    AttribRefreshList(agent);
}

void AttribSet(u32 agent, u32 attribute, u32 base, u32 rank) {
    KV_ASSERTM(attribute < kAttribCount, "ChCliApi: attribute");
    AttribRecord& r = Get(agent);
    ListInsert(r, attribute);
    SetFromServer(r, attribute, s32(base), s32(rank));
    NotifyChanged(agent, r.entries[attribute]);
    AttribRefreshList(agent);
}

void AttribRefreshList(u32 agent) {
    AttribRecord& r = Get(agent);
    const u32 primary = ProfessionGetPrimary(agent);
    const u32 secondary = ProfessionGetSecondary(agent);
    u32 mask = 0xFFFFFFFF;
    // Only the own agent is limited to the chapters the account can use; for others the full mask
    // leaves the chapters open.
    if (agent == ChCliGetOwnAgentId())
        mask = (ProfessionGetFlag(agent) & 1) ? MsCliGetChapterAccessAlt() : MsCliGetChapterAccess();
    // Runs backwards so that an erase does not shift the indexes still to be visited.
    for (size_t i = r.list.size(); i-- > 0;) {
        const u32 a = r.list[i];
        const u32 p = ConstAttribGetProfession(a);
        const bool unavailable = !Owned(agent, a) || !ChapterOpen(p, mask);
        const AttribEntry& e = r.entries[a];
        // A row that still holds ranks stays even when its profession is gone, so the player can
        // see and lower it.
        if (!unavailable || e.base || e.rank) continue;
        r.list.erase(r.list.begin() + s64(i));
        Notify(UI_MSG_ATTRIBUTE_REMOVED, {agent, a});
    }
    if (!NoProfession(primary) && ChapterOpen(primary, mask)) AddProfession(r, primary, false);
    if (!NoProfession(secondary) && ChapterOpen(secondary, mask)) AddProfession(r, secondary, true);
}

const ChCliAttribute* ChCliGetAttributeList(u32 agent, u32* cursor) {
    const AttribRecord& r = Get(agent);
    if (*cursor >= r.list.size()) return nullptr;
    return &r.entries[r.list[(*cursor)++]];
}

const ChCliAttribute* ChCliGetAttribute(u32 agent, u32 attribute) {
    KV_ASSERTM(attribute < kAttribCount, "ChCliApi: attribute");
    // Also works for an attribute that is not in the list, since entries has a place for each id.
    return &Get(agent).entries[attribute];
}

u32 ChCliGetAttribPoints(u32 agent) {
    return u32(Get(agent).points);
}

u32 ChCliGetAttribSecondValue(u32 agent) {
    return Get(agent).secondValue;
}

void ChCliLowerAttribute(u32 agent, u32 attribute) {
    KV_ASSERTM(attribute < kAttribCount, "ChCliApi: attribute");
    AttribRecord& r = Get(agent);
    const AttribEntry& e = r.entries[attribute];
    if (e.base == 0) return;
    // The refund is passed by value before Change recalculates the entry for the lower rank.
    Change(r, attribute, -1, e.refund, CharMsgSend14);
}

void ChCliRaiseAttribute(u32 agent, u32 attribute) {
    KV_ASSERTM(attribute < kAttribCount, "ChCliApi: attribute");
    AttribRecord& r = Get(agent);
    const AttribEntry& e = r.entries[attribute];
    // An attribute that cannot rise or costs more than the free points is left alone without a
    // message: cost 4 with 3 points does nothing.
    if (e.cost == 0 || e.cost == -1 || e.cost > r.points) return;
    Change(r, attribute, 1, -e.cost, CharMsgSend16);
}

void ChCliSetAttributes(u32 agent, u32 count, const u32* attributes, const u32* ranks) {
    // Called only for its assertion that the record exists. No pending change is queued here, so
    // the ranks move when the server reports them.
    Get(agent);
    CharMsgSend17(agent, count, attributes, ranks);
}
