/*
 * Keeps one child window per agent, and in each a stack of progress bars for the skills that agent
 * warms up or uses. The monitor makes an agent's window on the first notification that names a
 * skill, then fades between windows as the hovered agent changes. From then on the agent window
 * listens to skill notifications itself: a warm-up opens a bar, an execution or interruption
 * closes it, and a timer fades each bar out and destroys it. Windows of agents that are not
 * hovered stay at zero alpha but go on recording, so a hover shows current bars at once.
 */
#include "ui/hud/GmSkMonitor.h"

#include "ui/UiCtlInstance.h"
#include "ui/game/windows/GmHelpGuide.h"

#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "avatars/AvSelect.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/CliUiMsg.h"
#include "const/ConstSkill.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTimer.h"
#include "ui/game/controls/GmCtlSkProgress.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/hud/GmEffect.h"

namespace IGmSkMonitor {

// Largest agent id that can have a window; the window's child id is kGmSkMonitorAgentBase plus the
// agent id.
constexpr u32 kMaxAgent = 0xFFFFFE;
constexpr u32 kWindowStyle = 128, kBarStyle = 256;
// All in seconds. kAfter is how long a bar stays beyond its own running time, kGone how long its
// last fade takes.
constexpr float kHoverFade = 0.1f, kBarFade = 0.1f, kAfter = 5.0f, kGone = 1.0f;

struct Monitor : UiCtlInstance {
    // The hovered agent, 0 for none. It is kept even when that agent has no window yet.
    u32 shown = 0;
    // Counts up with each window brought forward, so a later one gets a higher layer number.
    s32 layer = 0;
};

struct Agent : UiCtlInstance {
    u32 agent = 0;
    // Id of the open warm-up bar, or the id the next one will take when no child has it.
    u32 warmup = kGmSkMonitorWarmupFirst;
    // Id the next bar for a used skill will take.
    u32 used = kGmSkMonitorUsedFirst;
    s32 layer = 0;
};

bool InRange(u32 id, u32 first, u32 last) {
    return id >= first && id <= last;
}

// Cycles through an id range with both ends included: last gives first again, and so does a value
// beyond last.
u32 Step(u32 id, u32 first, u32 last) {
    return id >= last ? first : id + 1;
}

// The agent a skill notification names, or 0 when it cannot have a window.
u32 AgentOf(const u32* r) {
    if (!r || !r[0]) return 0;
    if (r[0] > kMaxAgent) {
        LogPrintA(2, "GmSkMonitor: agent %u is past the agent ids", r[0]);
        return 0;
    }
    return r[0];
}

// Monitor.

void EnsureWindow(Monitor& m, u32 code, const u32* r) {
    const u32 agent = AgentOf(r);
    // An existing window has its own registration for these notifications, so nothing is passed on
    // to it here.
    if (!agent || FrameGetChild(m.frameId, kGmSkMonitorAgentBase + agent)) return;
    if (!r[1]) return;  // a notification without a skill makes no window
    const u32 w = FrameCreate(m.frameId, kWindowStyle, kGmSkMonitorAgentBase + agent, GmSkMonitorAgentProc, agent, nullptr);
    if (!w) return;
    FrPointF at{};
    FrSizeF size{};
    FrameGetGeometry(m.frameId, &at, &size, nullptr, nullptr);
    FrameSetRect(w, {0, 0}, size);
    // Hands the new window the notification that caused it, so the first skill gets its bar too.
    FrameSendMessage(w, code, uintptr_t(r), 0);
    if (agent != m.shown) {
        FrameSetAlpha(w, 0);
    } else {
        FrameSetLayer(w, m.layer++);
    }
}

// A null t counts as hovering nothing. An id out of range leaves the shown agent as it was.
void SwitchShown(Monitor& m, const AvTargetChanged* t) {
    const u32 hover = t ? t->hover : 0;
    if (hover > kMaxAgent) return void(LogPrintA(2, "GmSkMonitor: hovered agent %u is past the agent ids", hover));
    if (hover == m.shown) return;
    if (const u32 old = m.shown ? FrameGetChild(m.frameId, kGmSkMonitorAgentBase + m.shown) : 0)
        FrameFade(old, 1, 0, kHoverFade, 0);
    if (const u32 now = hover ? FrameGetChild(m.frameId, kGmSkMonitorAgentBase + hover) : 0) {
        FrameFade(now, 0, 1, kHoverFade, 0);
        FrameSetLayer(now, m.layer++);
    }
    // Set even without a window: if agent 7 is hovered before its first skill, EnsureWindow later
    // finds 7 here and leaves the new window visible.
    m.shown = hover;
}

// Agent window.

void AddBar(Agent& a, u32 id, u32 skill, float seconds) {
    const u32 bar = FrameCreate(a.frameId, kBarStyle, id, GmCtlSkProgressProc, 0, nullptr);
    if (!bar) return;
    // A skill id outside the skill table is shown as skill 0.
    FrameSendMessage(bar, GM_SKPROGRESS_MSG_SKILL, skill < kConstSkillCount ? skill : 0, 0);
    if (seconds != 0) FrameSendMessage(bar, GM_SKPROGRESS_MSG_TIMED, uintptr_t(&seconds), 0);
    else FrameSendMessage(bar, GM_SKPROGRESS_MSG_COMPLETE, 0, 0);
    FrameFade(bar, 0, 1, kBarFade, FR_FADE_JUMP);
    // The timer shares the bar's id, which is how Timer finds the bar. A 2 second warm-up fires
    // after 7 seconds; a used skill, with 0 seconds, after 5.
    FrameSetTimer(a.frameId, id, seconds + kAfter);
    FrameSetLayer(bar, a.layer++);
}

// Ends the open warm-up by moving a.warmup to the next id, so later messages no longer reach the
// old bar, which stays until its timer. Message 0 tells the bar nothing. Without an open bar the
// id does not move.
void CloseWarmup(Agent& a, u32 message) {
    const u32 bar = FrameGetChild(a.frameId, a.warmup);
    if (!bar) return;
    if (message) FrameSendMessage(bar, message, 0, 0);
    a.warmup = Step(a.warmup, kGmSkMonitorWarmupFirst, kGmSkMonitorWarmupLast);
}

void Skill(Agent& a, u32 code, const u32* r) {
    // Every agent window registers for the same notifications, so each must drop those of other
    // agents.
    if (!r || r[0] != a.agent) return;
    const u32 skill = r[1];
    if (!skill) return;
    switch (code) {
        case UI_MSG_SKILL_EXECUTED: CloseWarmup(a, GM_SKPROGRESS_MSG_START); break;
        case UI_MSG_SKILL_INTERRUPTED: CloseWarmup(a, GM_SKPROGRESS_MSG_RESET); break;
        case UI_MSG_AGENT_EVENT_48: {
            const u32 id = a.used;
            a.used = Step(a.used, kGmSkMonitorUsedFirst, kGmSkMonitorUsedLast);
            AddBar(a, id, skill, 0);
            break;
        }
        case UI_MSG_SKILL_WARMUP: {
            float seconds = 0;
            // The third word holds the bits of a float, so they are copied, not converted.
            std::memcpy(&seconds, &r[2], sizeof seconds);
            // A time the bar cannot run is none.
            if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
            // Must come before AddBar: a warm-up still open holds the current id, and the new bar
            // needs the next one.
            CloseWarmup(a, 0);
            AddBar(a, a.warmup, skill, seconds);
            break;
        }
        default: return;
    }
    if (AvGetHoverOrSelected() == a.agent) GmHelpGuideNoteSkill(skill);
}

void Timer(Agent& a, u32 id) {
    // One check spans both id ranges, which relies on the used ids lying below the warm-up ids.
    if (!InRange(id, kGmSkMonitorUsedFirst, kGmSkMonitorWarmupLast)) return;
    if (const u32 bar = FrameGetChild(a.frameId, id)) FrameFade(bar, 1, 0, kGone, FR_FADE_DESTROY);
}

// Warm-up bars sit at the origin, used ones are shifted by half the shorter side. In a 200 by 40
// window m is 40, so used bars go to (20, -20); both kinds keep the full 200 by 40.
void Size(Agent& a, const FrSizeMsg* s) {
    if (!s) return;
    const float m = s->clientWidth < s->clientHeight ? s->clientWidth : s->clientHeight;
    for (u32 c = FrameGetRelative(a.frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(a.frameId, FR_REL_NEXT_SIBLING, c)) {
        const bool used = InRange(FrameGetChildId(c), kGmSkMonitorUsedFirst, kGmSkMonitorUsedLast);
        FrameSetRect(c, used ? FrPointF{m / 2, -m / 2} : FrPointF{0, 0}, {s->clientWidth, s->clientHeight});
    }
}

// A press of button 0 on a bar with the call key held asks the bar for its skill and sends it with
// this window's agent. A skill left at 0 sends nothing.
void CallOut(Agent& a, const FrNotifyInfo* n) {
    if (!n || n->code != GM_SKPROGRESS_NOTIFY_MOUSE_DOWN) return;
    if (!InRange(n->childId, kGmSkMonitorUsedFirst, kGmSkMonitorWarmupLast)) return;
    const auto* m = reinterpret_cast<const FrMouseMsg*>(n->wparam);
    if (!m || m->button != 0 || !GmCallKeyHeld()) return;
    u32 skill = 0;
    if (const u32 bar = FrameGetChild(a.frameId, n->childId)) FrameSendMessage(bar, GM_SKPROGRESS_MSG_GET_SKILL, uintptr_t(&skill), 0);
    if (skill) ChCliSendSkillUse(a.agent, skill);
}

class CMonitor : public Monitor {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        // Target changes report only later hovers, so the present one is read here.
        shown = AvSelectGetHover() <= kMaxAgent ? AvSelectGetHover() : 0;
        // Executions and interruptions are left out because they only close a bar, which needs an
        // agent window that already exists.
        for (u32 code : {UI_MSG_AGENT_VIEW_REMOVED, UI_MSG_TARGET_CHANGED, UI_MSG_AGENT_EVENT_48, UI_MSG_SKILL_WARMUP})
            FrameRegisterNotify(frameId, code);
    }
    void OnSize(uintptr_t w) override {
        // Every agent window covers the monitor.
        if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w))
            for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c;
                 c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c))
                FrameSetRect(c, {0, 0}, {size->clientWidth, size->clientHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_AGENT_VIEW_REMOVED:
                // Here w is the agent id itself, not a pointer; it is checked at full width before
                // the cast to u32.
                if (w && w <= kMaxAgent)
                    if (const u32 win = Child(kGmSkMonitorAgentBase + u32(w))) FrameDestroy(win);
                return 0;
            case UI_MSG_TARGET_CHANGED: SwitchShown(*this, reinterpret_cast<const AvTargetChanged*>(w)); return 0;
            case UI_MSG_AGENT_EVENT_48:
            case UI_MSG_SKILL_WARMUP: EnsureWindow(*this, info->code, reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CAgent : public Agent {
public:
    void OnAttach(uintptr_t w) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        // w points to the creation parameter, which EnsureWindow sets to the agent id.
        agent = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        for (u32 code : {UI_MSG_SKILL_EXECUTED, UI_MSG_AGENT_EVENT_48, UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_WARMUP})
            FrameRegisterNotify(frameId, code);
    }
    void OnChildNotify(uintptr_t w) override { CallOut(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override { Size(*this, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w)) Timer(*this, t->id);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_SKILL_EXECUTED:
            case UI_MSG_AGENT_EVENT_48:
            case UI_MSG_SKILL_INTERRUPTED:
            case UI_MSG_SKILL_WARMUP: Skill(*this, info->code, reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

CAgent* AgentOf(u32 window) {
    return UiCtlInstanceOf<CAgent>(window, GmSkMonitorAgentProc);
}

}  // namespace IGmSkMonitor

using namespace IGmSkMonitor;

u32 GmSkMonitorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMonitor>::Proc(info, w, l);
}

u32 GmSkMonitorAgentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAgent>::Proc(info, w, l);
}

// Writes both ids or neither: if the window has no instance or either pointer is null, the outputs
// stay untouched.
void GmSkMonitorAgentIds(u32 window, u32* warmup, u32* used) {
    if (const CAgent* a = AgentOf(window); a && warmup && used) {
        *warmup = a->warmup;
        *used = a->used;
    }
}

void GmSkMonitorAgentSetUsedIdForTest(u32 window, u32 used) {
    if (CAgent* a = AgentOf(window)) a->used = used;
}
