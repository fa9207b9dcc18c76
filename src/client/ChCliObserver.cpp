/*
 * Holds the observer's focus, an agent or a point index, and ranks the groups of agents around it.
 * Setting one kind of focus clears the other and ranks at once. A ranking that finds a focus
 * position ends by scheduling the timer, and the timer's callback ranks again, so the cycle runs
 * until the position is lost or ObserverReset cancels it. The group functions at the end work on
 * the player table instead and keep each player's leader and that leader's member list in step.
 */
#include "client/ChCliObserver.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliBase.h"
#include "client/ChCliContext.h"
#include "client/ChCliSkillState.h"
#include "client/ChCliStoreState.h"
#include "client/CliNotify.h"
#include "engine/agent/AgApi.h"

#include <algorithm>

using namespace IChCliStores;

namespace {

// Control bits of the records that count: the non-player flags 0x10 and 0x20
// and party membership.
constexpr u32 kCountingControl = kBaseNpcFlag10 | kBaseNpcFlag20 | kBasePartyMember;
// Limits on squared distance, which spares a square root per agent: up to 1250 scores 1, up to
// 2000 scores 0.5, beyond that 0.25.
constexpr float kNearSq = 1250.0f * 1250.0f;
constexpr float kMidSq = 2000.0f * 2000.0f;

u32 GroupKey(const Group& g) {
    return g.group;
}

void SetHover(u32 agent) {
    St().hovered = agent;
    View("AvSetHover", agent);
}

// Returns false, with out untouched, when the focus agent is not known and no valid point index is
// set.
bool FocusPosition(MapPos* out) {
    const Stores& s = St();
    if (s.focusAgent && AgIsAgentKnown(s.focusAgent)) {
        AgGetAgentPosition(out, s.focusAgent);
        return true;
    }
    // The points may have changed since the focus was set.
    if (!s.focusPoint || s.focusPoint >= s.points.size()) return false;
    *out = s.points[s.focusPoint];
    return true;
}

}  // namespace

void IChCliStores::CObserver::OnTimer() {
    // Firing leaves the item queued and due: a ranking that finds no focus
    // does not re-arm, so the fired timer leaves its queue first.
    AgTimerCancel(this);
    ObserverRank();
}

void ObserverFocusAgent(u32 agent, u32 follow) {
    Stores& s = St();
    s.focusAgent = agent;
    s.focusPoint = 0;
    View("AvObserverFocusAgent", agent);
    ObserverRank();
    // Runs after the ranking, so a new hover counts only from the next ranking on. Without follow
    // the former hover stays.
    if (follow) SetHover(agent);
}

void ObserverFocusPoint(u32 index) {
    Stores& s = St();
    KV_ASSERTM(index < ObserverPointCount(), "ChCliObserver: point index");
    s.focusAgent = 0;
    s.focusPoint = index;
    View("AvObserverFocusPoint", 0, {index});
    ObserverRank();
    SetHover(0);
}

void ObserverRank() {
    Stores& s = St();
    std::vector<Group>& groups = s.groups;
    groups.clear();
    for (const IChCli::Player& p : IChCli::Ctx()->players) {
        if (!p.agentId || !AgIsAgentKnown(p.agentId)) continue;
        const u32 g = AgGetAgentState(p.agentId);
        if (!g) continue;
        // Inserting at the lower bound keeps the groups unique and in ascending order, which the
        // FindSorted call below depends on.
        const size_t at = IChCliSkill::LowerSorted(groups, g, GroupKey);
        if (at == groups.size() || groups[at].group != g) groups.insert(groups.begin() + at, Group{0, g});
    }
    MapPos focus;
    // Without a focus nothing is broadcast and the timer is not scheduled; the rebuilt groups stay
    // with score 0.
    if (!FocusPosition(&focus)) return;
    for (const CChCliBase* r = IChCli::Ctx()->records; r; r = r->next) {
        const bool player = (r->characterId & 0xF0000000u) == kChCliPlayerBase;
        if (!(r->control & kCountingControl) && !player) continue;
        if (!AgIsAgentKnown(r->agentId)) continue;
        Group* g = IChCliSkill::FindSorted(groups, AgGetAgentState(r->agentId), GroupKey);
        if (!g) continue;
        MapPos at;
        AgGetAgentPosition(&at, r->agentId);
        const float dx = at.x - focus.x, dy = at.y - focus.y;
        const float d2 = dx * dx + dy * dy;
        // A focused or hovered agent outweighs plain presence: with the focus agent and members at
        // distances 1000 and 1500, a group scores 100 + 1 + 0.5 = 101.5. An agent that is both
        // adds 100 only once.
        if (r->agentId == s.focusAgent || (s.hovered && r->agentId == s.hovered)) g->score += 100;
        else g->score += d2 <= kNearSq ? 1.0f : d2 <= kMidSq ? 0.5f : 0.25f;
    }
    // Stable, so groups with equal scores stay in ascending id order and do not swap places
    // between rankings.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.score > b.score; });
    // The payload is the group count followed by the group ids, best first.
    std::vector<u32> payload{u32(groups.size())};
    for (const Group& g : groups) payload.push_back(g.group);
    CliBroadcast(UI_MSG_OBSERVER_RANK, uintptr_t(payload.data()), 0);
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.group < b.group; });
    AgTimerSchedule(&s.observer, AgTimerGetServerTime() + kObserverRankMs);
}

// The observation points are kept; only the focus, the hover, the ranking and its timer go.
void ObserverReset() {
    Stores& s = St();
    AgTimerCancel(&s.observer);
    s.groups.clear();
    s.focusAgent = s.focusPoint = s.hovered = 0;
}

void ObserverSetPoints(u32 count, const MapPos* points) {
    St().points.assign(points, points + count);
}

u32 ObserverPointCount() {
    return u32(St().points.size());
}

void PlayerGroupSetValue(u32 player, u32 value) {
    IChCli::Player& p = IChCli::GrowPlayer(player);
    p.groupIndex = player;
    p.groupValue = value;
    // Copied, so the walk stays valid even if a handler of the broadcast changes the member list
    // or grows the player table.
    const std::vector<u32> members = p.members;
    for (u32 m : members) CliBroadcast(UI_MSG_PLAYER_GROUP, m, 0);
}

void PlayerGroupSetLeader(u32 player, u32 leader) {
    IChCli::GrowPlayer(leader);
    IChCli::Player& p = IChCli::GrowPlayer(player);
    const u32 old = p.leader;
    if (old == leader) return;
    if (old) {
        std::vector<u32>& m = IChCli::GrowPlayer(old).members;
        m.erase(std::remove(m.begin(), m.end(), player), m.end());
    }
    // Looked up again rather than through p, because the GrowPlayer calls in between may have
    // moved the table.
    IChCli::GrowPlayer(player).leader = leader;
    if (leader) IChCli::GrowPlayer(leader).members.push_back(player);
    CliBroadcast(UI_MSG_PLAYER_GROUP, player, 0);
}

u32 ChCliGetPlayerGroupLink(u32 player, u32* count) {
    const IChCli::Player* p = IChCli::FindPlayer(player);
    if (count) *count = p ? p->groupValue : 0;
    return p ? p->groupIndex : 0;
}

u32 ChCliGetObserverFocusAgent() {
    return St().focusAgent;
}

u32 ChCliGetObserverFocusPoint() {
    return St().focusPoint;
}
