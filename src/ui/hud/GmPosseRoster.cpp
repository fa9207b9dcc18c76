/*
 * Keeps a row of doll cells in step with the party and with a selection common to all rosters.
 * Each roster has its own agent list and selection, while g_shared and g_live belong to all of
 * them. Party messages add, remove or rebuild agent cells, after which RenewEmpty adjusts the
 * filler cells and asks for a new layout. Select changes the looks and the shared value, then
 * broadcasts so that the other rosters follow.
 */
#include "ui/hud/GmPosseRoster.h"

#include <vector>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "frames/FrApi.h"
#include "frames/FrLayout.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmDoll.h"

namespace {

// With this limit the agent cells' child ids end at 0x1FFFFFF and start above the ids 0 to 7 of
// the empty cells.
constexpr u32 kMaxAgent = 0xFFFFFF;
constexpr u32 kAgentStyle = 0x1F00, kEmptyStyle = 0xF00;
constexpr u32 kPreset = 14;
constexpr u8 kSelected[4] = {80, 208, 240, 255}, kNotSelected[4] = {96, 0, 16, 255}, kEmpty[4] = {0, 0, 0, 255};

// Counts attached rosters: the first one seeds g_shared with the own agent and the last one resets
// it to 0.
u32 g_live = 0;
u32 g_shared = 0;

struct Roster : UiCtlInstance {
    u32 selected = 0;
    std::vector<u32> agents;  // the agents with a cell, in order
};

u32 OwnAgent() {
    return ChCliGetPlayerAgentId(MsCliGetPlayerId());
}

// Returns 0 for agent 0, for one above the limit and for one without a cell, so callers need a
// single test.
u32 Cell(const Roster& r, u32 agent) {
    return agent && agent <= kMaxAgent ? FrameGetChild(r.frameId, kGmPosseAgentBase + agent) : 0;
}

void Floor(u32 cell, const u8 color[4], u32 immediate) {
    GmDollFloorColorMsg m{{color[0], color[1], color[2], color[3]}, immediate};
    FrameSendMessage(cell, GmAgentDollSetFloorColor, uintptr_t(&m), 0);
}

void Look(u32 cell, bool selected) {
    if (!cell) return;
    Floor(cell, selected ? kSelected : kNotSelected, 0);
    FrameSendMessage(cell, GmAgentDollSetBackHighlight, selected ? 1 : 0, 0);
}

void MouseMode(u32 cell) {
    const GmDollMouseModeMsg m{0, 0, kPreset};
    FrameSendMessage(cell, GmAgentDollSetMouseMode, uintptr_t(&m), 0);
}

// The agent cells in order, then the empty ones.
std::vector<u32> Cells(const Roster& r) {
    // The order here is the order on screen. Children that could not be created are left out, so
    // the width is divided among real cells only.
    std::vector<u32> out;
    for (u32 a : r.agents)
        if (const u32 c = Cell(r, a)) out.push_back(c);
    for (u32 i = 0; i < kGmPosseCells; ++i)
        if (const u32 c = FrameGetChild(r.frameId, i)) out.push_back(c);
    return out;
}

void AddCell(Roster& r, u32 agent) {
    if (!agent || agent > kMaxAgent) {
        LogPrintA(2, "GmPosseRoster: agent %u has no cell", agent);
        return;
    }
    // A second addition of the same agent ends here, which keeps it from being listed twice.
    if (Cell(r, agent)) return;
    const u32 cell = FrameCreate(r.frameId, kAgentStyle, kGmPosseAgentBase + agent, GmAgentDollProc, 0, nullptr);
    if (!cell) return;
    r.agents.push_back(agent);
    FrameSendMessage(cell, GmAgentDollSetAgent, agent, 0);
    MouseMode(cell);
    const GmDollFrameMsg framing{3, 1};
    FrameSendMessage(cell, GmAgentDollFrame, uintptr_t(&framing), 0);
    Floor(cell, kNotSelected, 1);
    // The selection can be set before its cell exists, as in OnAttach and during a rebuild, so the
    // new cell takes the selected look here.
    if (agent == r.selected) Look(cell, true);
}

// Empty cells fill the row up to eight. With three agents, children 0 to 4 are kept or created and
// 5 to 7 destroyed; with eight or more agents none remain.
void RenewEmpty(const Roster& r) {
    const u32 agents = u32(r.agents.size());
    const u32 empty = agents >= kGmPosseCells ? 0 : kGmPosseCells - agents;
    for (u32 i = 0; i < kGmPosseCells; ++i) {
        u32 cell = FrameGetChild(r.frameId, i);
        if (i >= empty) {
            if (cell) FrameDestroy(cell);
            continue;
        }
        if (!cell) {
            cell = FrameCreate(r.frameId, kEmptyStyle, i, GmAgentDollProc, 0, nullptr);
            if (!cell) continue;
            MouseMode(cell);
            Floor(cell, kEmpty, 1);
        }
    }
    FrameInvalidateLayout(r.frameId);
}

// The new selection is stored before anything is sent, so the broadcast finds this roster already
// up to date and stops at the first test.
void Select(Roster& r, u32 agent) {
    if (agent == r.selected) return;
    const u32 old = r.selected;
    r.selected = agent;
    // A first selection, coming from 0, is not reported to the parent.
    if (old) {
        FrameNotifyParent(r.frameId, GM_POSSE_NOTIFY_SELECTED, agent, 0);
        Look(Cell(r, old), false);
    }
    Look(Cell(r, agent), true);
    // Receivers read g_shared, so it is set before the broadcast. A roster that follows finds it
    // equal and does not broadcast again, which ends the round.
    if (g_shared != agent) {
        g_shared = agent;
        FrameBroadcast(UI_MSG_POSSE_SELECTION_CHANGED, 0, 0);
    }
}

// The old cells are looked up through the list, so they are destroyed before it is cleared. The
// own agent comes first, then the heroes in party order whose owner is this player.
void Rebuild(Roster& r) {
    for (u32 a : r.agents)
        if (const u32 cell = Cell(r, a)) FrameDestroy(cell);
    r.agents.clear();
    const u32 own = OwnAgent();
    if (own) AddCell(r, own);
    const u32 player = MsCliGetPlayerId();
    if (const u32 party = PyCliGetPartyId()) {
        const u32 count = PyCliGetPartyHeroCount(party);
        for (u32 i = 0; i < count; ++i) {
            const PartyHeroEntry* e = PyCliGetPartyHero(party, i);
            if (!e) {
                LogPrintA(2, "GmPosseRoster: party hero %u of %u is missing", i, count);
                continue;
            }
            if (e->ownerPlayerId == player) AddCell(r, e->agentId);
        }
    }
    // The earlier selection survives a rebuild if its agent still has a cell; otherwise it falls
    // back to the own agent.
    if (!Cell(r, r.selected) && own) Select(r, own);
    RenewEmpty(r);
}

void Layout(const Roster& r, const FrSizeMsg* s) {
    const std::vector<u32> cells = Cells(r);
    if (cells.empty()) return;
    const float width = s->clientWidth > 0 ? s->clientWidth : 0;
    // Cells share the width up to 45 each and are one and a half times as high: width 240 with
    // eight cells gives 30 by 45, and width 400 gives 45 by 67.5 with the rest of the row left
    // free.
    float w = width / float(cells.size());
    if (w > 45) w = 45;
    float x = 0;
    for (u32 c : cells) {
        FrameSetRect(c, {x, s->clientHeight - 1.5f * w}, {w, 1.5f * w});
        x += w;
    }
}

class CRoster : public Roster {
public:
    void OnAttach(uintptr_t) override {
        if (g_live++ == 0) g_shared = OwnAgent();
        if (!g_shared) LogPrintA(2, "GmPosseRoster: the own character has no agent yet");
        selected = g_shared;
        Rebuild(*this);
        for (u32 code : {UI_MSG_PARTY_OWN_SET, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED,
                         UI_MSG_POSSE_SELECTION_CHANGED})
            FrameRegisterNotify(frameId, code);
    }
    void OnDetach() override {
        if (g_live && --g_live == 0) g_shared = 0;
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Lower ids are the empty cells, which cannot be selected; letting them through would also
        // wrap the subtraction below.
        if (!n || n->childId < kGmPosseAgentBase) return;
        const u32 agent = n->childId - kGmPosseAgentBase;
        if (n->code == GM_AGENTDOLL_NOTIFY_MOUSE_DOWN) {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(n->wparam);
            if (m && m->button == 0) Select(*this, agent);
        } else if (n->code == GM_AGENTDOLL_NOTIFY_HOVER) {
            FrameSendMessage(n->frameId, GmAgentDollSetFrontHighlight, n->wparam, 0);
        }
    }
    void OnSize(uintptr_t w) override {
        if (w) Layout(*this, reinterpret_cast<const FrSizeMsg*>(w));
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        const u32 n = u32(Cells(*this).size());
        const float width = m->availableWidth > 0 ? m->availableWidth : 0;
        // Must follow the same rule and cap as Layout, or the row would not fit the size asked
        // for. No cells give a zero size without a division.
        float cw = n ? width / float(n) : 0;
        if (cw > 45) cw = 45;
        FrameAnswerMeasure(w, {float(n) * cw, 1.5f * cw});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case GM_POSSE_MSG_GET_SELECTED:
                if (w) *reinterpret_cast<u32*>(w) = selected;
                return selected;
            case GM_POSSE_MSG_SELECT: Select(*this, u32(w)); return 0;
            case UI_MSG_PARTY_OWN_SET: Rebuild(*this); return 0;
            case UI_MSG_PARTY_HERO_ADDED: {
                const auto* note = reinterpret_cast<const PyCliHeroNote*>(w);
                if (!note || !note->entry) {
                    LogPrintA(2, "GmPosseRoster: a hero addition without its record");
                    return 0;
                }
                if (note->party != 0 || note->entry->ownerPlayerId != MsCliGetPlayerId()) return 0;
                AddCell(*this, note->entry->agentId);
                RenewEmpty(*this);
                return 0;
            }
            case UI_MSG_PARTY_HERO_REMOVED: {
                const u32* words = reinterpret_cast<const u32*>(w);
                if (!words) {
                    LogPrintA(2, "GmPosseRoster: a hero removal without its record");
                    return 0;
                }
                if (words[0] != 0 || words[2] != MsCliGetPlayerId()) return 0;
                const u32 agent = words[1];
                const u32 cell = Cell(*this, agent);
                if (!cell) return 0;
                // The selection moves away while the old cell is still there, so Select can still
                // reset its look; then the frame and the list entry go.
                if (agent == selected) Select(*this, OwnAgent());
                FrameDestroy(cell);
                for (size_t i = 0; i < agents.size(); ++i)
                    if (agents[i] == agent) agents.erase(agents.begin() + long(i));
                RenewEmpty(*this);
                return 0;
            }
            case UI_MSG_POSSE_SELECTION_CHANGED: Select(*this, g_shared); return 0;
            default: return 0;
        }
    }
};

}  // namespace

u32 GmPosseRosterSharedSelection() {
    return g_shared;
}

u32 GmPosseRosterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRoster>::Proc(info, w, l);
}
