/*
 * Shows one agent's meters, name and state, and reports clicks on it. Attaching creates children
 * according to the style bits, and later code looks each one up by id and skips those that are
 * absent. Setting an agent rebuilds the state flags; after that, notices change single bits, and a
 * changed bit leads to a new highlight or label colour. Bar values are polled on the tick, where a
 * meter record is turned into bar units. A click is only broadcast; the control does not change
 * the selection itself.
 */
#include "ui/hud/GmAgentStatus.h"

#include <cmath>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/AvSelect.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/hud/GmAgentStatusDot.h"
#include "ui/hud/GmCoreAction.h"
#include "ui/world/GmViewInput.h"

namespace {

// Length of a bar in its own units. OnAttach sets it as the maximum, and GmAgentStatusBarValues
// scales to it, so a half-full bar has the value 1024. The two must stay equal.
constexpr u32 kFull = 2048;
constexpr u32 kFlagsQuery = 90;  // wparam u32*: the control's flags

float Unit(float v) {
    // NaN fails both comparisons below and would be returned as it is, so it is turned into 0
    // first.
    if (!(v == v)) return 0;  // not a number
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The range is checked before the
// conversion because a value that does not fit has no defined result. Infinities give 0, not the
// nearest limit.
s32 RoundS32(double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return s32(std::lround(v));
}

bool Outpost() {
    return MsCliGetInstanceType() == 0;
}

class Status : public UiCtlInstance {
public:
    u32 Style() const { return FrApiFrame(frameId)->style; }
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    // The style is turned into children here, once. GM_STATUS_NUMBERS leaves out both the label
    // and the dots, and each bar needs its own style bit. The bars go on layer -1 so that the
    // label and icons can lie over them.
    void OnAttach(uintptr_t) override {
        const u32 style = Style();
        if (style & GM_STATUS_ACTION) FrameCreate(frameId, 0x100, kGmStatusAction, GmCoreActionProc, 0, nullptr);
        if (!(style & GM_STATUS_NUMBERS)) {
            u32 ls = (style & GM_STATUS_NO_DOTS) ? 0x500 : 0x100;
            if (style & GM_STATUS_FAINT) ls |= 0x1000;
            if (style & GM_STATUS_CHARACTER) ls |= 0x2000;
            const u32 label = FrameCreate(frameId, ls, kGmStatusLabel, GmAgentNameLabelProc, 0, nullptr);
            FrameSendMessage(label, GM_NAME_LABEL_SET_FLAGS, 16, 0);
        }
        const u32 barStyle = ((style & GM_STATUS_THIN) ? 0x6100 : 0x2100) | ((style & GM_STATUS_FAINT) ? 0x8000 : 0);
        for (u32 id : {kGmStatusHealth, kGmStatusEnergy}) {
            if (!(style & (id == kGmStatusHealth ? GM_STATUS_HEALTH : GM_STATUS_ENERGY))) continue;
            const u32 bar = FrameCreate(frameId, barStyle, id, UiCtlProgressAttribProc, 0, nullptr);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, kFull, 0);
            FrameSetLayer(bar, -1);
        }
        if (!(style & (GM_STATUS_NO_DOTS | GM_STATUS_NUMBERS)))
            FrameCreate(frameId, 0x100, kGmStatusDots, GmAgentStatusDotProc, 0, nullptr);
        for (u32 code : {UI_MSG_AGENT_VIEW_ADDED, UI_MSG_AGENT_VIEW_REMOVED, UI_MSG_AGENT_STATE_CHANGED, UI_MSG_TARGET_CHANGED})
            FrameRegisterNotify(frameId, code);
        // Without a bar there is nothing to poll, so the tick is not asked for.
        if (style & (GM_STATUS_ENERGY | GM_STATUS_HEALTH)) FrameRegisterNotify(frameId, FrMsgTick);
    }

    void OnTick(uintptr_t) override { UpdateBars(); }

    void OnEnable(uintptr_t w) override { TakeMouse(w != 0); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            // Passing 0 as the player makes the control follow a plain agent and forget a player
            // set earlier.
            case GM_STATUS_MSG_AGENT: SetAgent(u32(w), 0); return 0;
            case GM_STATUS_MSG_PRESENT: SetPresent(w != 0); return 0;
            // The player's agent is looked up only at this moment. If that player gets another
            // agent later, the message has to be sent again.
            case GM_STATUS_MSG_PLAYER: SetAgent(ChCliGetPlayerAgentId(u32(w)), u32(w)); return 0;
            case GM_STATUS_MSG_HIGHLIGHT: {
                const u32 old = flags;
                flags = w ? flags | GM_STATUS_HOVERED : flags & ~GM_STATUS_HOVERED;
                if (old != flags) Highlight(), Tint();
                return 0;
            }
            case GM_STATUS_MSG_NAME:
            case GM_STATUS_MSG_PROFESSION:
                if (const u32 label = Child(kGmStatusLabel))
                    FrameSendMessage(label, info->code == GM_STATUS_MSG_NAME ? GM_NAME_LABEL_SET_NAME : GM_NAME_LABEL_SET_PROFESSION,
                                     w, 0);
                return 0;
            case UI_MSG_AGENT_VIEW_ADDED:
            case UI_MSG_AGENT_VIEW_REMOVED:
                // Only controls with GM_STATUS_FOLLOW_VIEW track this, and wparam is compared as
                // an agent id.
                if ((Style() & GM_STATUS_FOLLOW_VIEW) && agent && u32(w) == agent) {
                    const u32 old = flags;
                    flags = info->code == UI_MSG_AGENT_VIEW_REMOVED ? flags | GM_STATUS_VIEW_GONE : flags & ~GM_STATUS_VIEW_GONE;
                    if (old != flags) Tint();
                }
                return 0;
            case UI_MSG_AGENT_STATE_CHANGED:
                // The note is read as three words: the agent, its state bits, and a mask telling
                // which bits this note is about. With p[1] = 0x12 and p[2] = 0x10 the dead flag is
                // set; with p[2] = 0x02 the note is ignored, whatever p[1] holds.
                if (const auto* p = reinterpret_cast<const u32*>(w); p && agent && p[0] == agent && (p[2] & 0x10)) {
                    const u32 old = flags;
                    flags = (p[1] & 0x10) ? flags | GM_STATUS_DEAD : flags & ~GM_STATUS_DEAD;
                    if (old != flags) Tint();
                }
                return 0;
            case UI_MSG_TARGET_CHANGED:
                if (const auto* t = reinterpret_cast<const AvTargetChanged*>(w)) Hover(t->hover);
                return 0;
            case UI_MSG_PARTY_PLAYER_FLAG1_CHANGED:
                if (const auto* n = reinterpret_cast<const PyCliPlayerNote*>(w); n && n->entry && player &&
                                                                                 n->entry->playerId == player)
                    PartyMarkerState();
                return 0;
            // Private query behind GmAgentStatusGetFlags; the answer is written through wparam,
            // not returned.
            case kFlagsQuery:
                if (w) *reinterpret_cast<u32*>(w) = flags;
                return 0;
            default: return 0;
        }
    }

    // Acts on the press of button 0, not on its release. With GM_STATUS_NUMBERS a press may also
    // call the target, and the selection is broadcast in either case.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !m->pressed) return;
        u32 kind;
        if (Style() & GM_STATUS_NUMBERS) {
            PoolRequest();
            // A single click gives 6 in both branches. A double click gives 7 with numbers and 3
            // without.
            kind = 6 + (m->doubleClick & 1);
        } else {
            kind = (m->doubleClick & 1) ? 3 : 6;
        }
        // A player id takes precedence over the agent id, and the message code below follows the
        // same test, so receivers know which kind of id they get. The array is a local and is gone
        // after the broadcast.
        const u32 r[2] = {kind, player ? player : agent};
        FrameBroadcast(player ? UI_MSG_SELECT_PLAYER : UI_MSG_SELECT_AGENT, uintptr_t(r), 0);
        if (Outpost()) FrameNotifyParent(frameId, GM_STATUS_NOTIFY_OUTPOST_AGENT, 1, 0);
    }

    void OnMouseHover(uintptr_t w) override {
        flags = w ? flags | GM_STATUS_MOUSE_OVER : flags & ~GM_STATUS_MOUSE_OVER;
        Highlight();
    }

    // A thin bar runs along the longer side and is 8% of that side thick, limited by the space
    // there is but never under 4. With 200 by 50 available the thickness is 16; with 300 by 20 it
    // would be 24 and is held to 20.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 style = Style();
        float width = m->availableWidth, height = 22;
        if (style & GM_STATUS_THIN) {
            if (m->availableHeight <= m->availableWidth) {
                height = std::fmax(std::fmin(0.08f * width, m->availableHeight), 4.0f);
            } else {
                height = m->availableHeight;
                width = std::fmax(std::fmin(0.08f * height, m->availableWidth), 4.0f);
            }
        }
        // Room for the energy strip, which OnSize gives a height of 12; change the two together.
        if ((style & GM_STATUS_ENERGY) && (style & GM_STATUS_HEALTH)) height += 12;
        *m->out = {width, height};
    }

    // The order of the calls is the order in which children get their place: action, bars, party
    // marker, dots, then the label. The bars work on copies of r, so placing them does not alter
    // the rectangle used for the label and icons drawn over them.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const u32 style = Style();
        if (const u32 c = Child(kGmStatusAction)) MarginsGetContentRect(c, 134, &r, nullptr);
        r.x0 += 3;
        const u32 health = Child(kGmStatusHealth), energy = Child(kGmStatusEnergy);
        if (health && energy) {
            MarginsSpec spec{MARGINS_HEIGHT, 0, 12, 0, 0, 0, 0};
            FrRectF strip = r;
            MarginsGetContentRect(energy, 289, &strip, &spec);
            FrRectF rest = r;
            MarginsGetContentRect(health, 96, &rest, nullptr);
        } else if (health || energy) {
            FrRectF whole = r;
            MarginsGetContentRect(health ? health : energy, 96, &whole, nullptr);
        }
        r.x0 += 3;
        r.x1 -= 4;
        if (const u32 c = Child(kGmStatusParty)) MarginsGetContentRect(c, 134, &r, nullptr);
        // Hidden dots are left out, so they have no say in where the label goes.
        if (const u32 c = Child(kGmStatusDots); c && FrameIsVisible(c)) MarginsGetContentRect(c, 138, &r, nullptr);
        r.x1 -= 4;
        if (const u32 label = Child(kGmStatusLabel)) {
            // Characters get a different alignment and 2 more units on the left. The agent's type
            // is only asked for once the id is known to be valid.
            if ((style & GM_STATUS_CHARACTER) || (AvIsAgentValid(agent) && AvGetType(agent) == kAvKindChar)) {
                r.x0 += 2;
                MarginsGetContentRect(label, 6, &r, nullptr);
            } else {
                MarginsGetContentRect(label, 2, &r, nullptr);
            }
        }
    }

    // Starts the control over for agent a and, when p is not 0, for player p. Flags are computed
    // before Highlight, Tint and the children use them. Calling it again with the same agent is
    // allowed and refreshes everything except the bar reset at the top.
    void SetAgent(u32 a, u32 p) {
        if (a != agent)
            for (u32 id : {kGmStatusHealth, kGmStatusEnergy})
                if (const u32 bar = Child(id)) {
                    FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TEAM, 8, 0);
                    FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, 9, 0);
                }
        agent = a;
        player = p;
        // Absence and the mouse being over the control belong to the control, not to the agent, so
        // they outlive a change of agent. The other bits are worked out again below.
        flags &= GM_STATUS_ABSENT | GM_STATUS_MOUSE_OVER;
        // The activity check comes first so that state flags are only read from an agent with a
        // character view.
        if (GmAgentIsCharActive(agent) && (AvGetStateFlags(agent) & 0x10)) flags |= GM_STATUS_DEAD;
        if (agent && AvGetHover() == agent) flags |= GM_STATUS_HOVERED;
        if ((Style() & GM_STATUS_FOLLOW_VIEW) && !AvIsAgentValid(agent)) flags |= GM_STATUS_VIEW_GONE;
        Highlight();
        Tint();
        if (const u32 c = Child(kGmStatusAction)) FrameSendMessage(c, GM_CORE_ACTION_MSG_SET_AGENT, agent, 0);
        if (const u32 label = Child(kGmStatusLabel)) {
            if (p)
                FrameSendMessage(label, GM_NAME_LABEL_SET_PLAYER, p, 0);
            else
                FrameSendMessage(label, GM_NAME_LABEL_SET_AGENT, agent, 0);
        }
        if (const u32 dots = Child(kGmStatusDots)) {
            FrameSendMessage(dots, GM_STATUS_DOT_MSG_SET_AGENT, agent, 0);
            FrameShow(dots, (flags & GM_STATUS_ABSENT) ? 0 : 1);
        }
        if (p) RebuildPartyMarker();
        TakeMouse(true);
        // The hovered bit is already right at this point, so what this call adds is the notice to
        // the parent in an outpost.
        Hover(AvGetHover());
        UpdateBars();
        // The label's alignment depends on the agent's type, so a new agent needs a new layout.
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
    }

    // Does nothing when the presence stays the same. An absent agent's bars are emptied at once
    // instead of on the next tick.
    void SetPresent(bool present) {
        const u32 old = flags;
        flags = present ? flags & ~GM_STATUS_ABSENT : flags | GM_STATUS_ABSENT;
        if (old == flags) return;
        if (const u32 dots = Child(kGmStatusDots)) FrameShow(dots, present ? 1 : 0);
        if (const u32 label = Child(kGmStatusLabel)) FrameSendMessage(label, GM_NAME_LABEL_SET_PRESENT, present ? 1 : 0, 0);
        // In an outpost an absent member can still be clicked; elsewhere the control lets the
        // mouse through.
        TakeMouse(present || Outpost());
        UpdateBars();
        Tint();
    }

    void TakeMouse(bool on) {
        if (on)
            FrameSetMouseFlags(frameId, 17, 0);
        else
            FrameSetMouseFlags(frameId, 0, ~0u);
    }

    void Hover(u32 h) {
        const u32 old = flags;
        if (agent && agent == h) {
            flags |= GM_STATUS_HOVERED;
            if (Outpost()) FrameNotifyParent(frameId, GM_STATUS_NOTIFY_OUTPOST_AGENT, 1, 0);
        } else if (!Outpost()) {
            flags &= ~GM_STATUS_HOVERED;
        }
        if (old != flags) Highlight(), Tint();
    }

    void Highlight() {
        if (!(Style() & GM_STATUS_HIGHLIGHT)) return;
        for (u32 id : {kGmStatusHealth, kGmStatusEnergy})
            if (const u32 bar = Child(id)) {
                // The masked bits are sent as they are, so on means 4 here and 16 on the next
                // line, not 1.
                FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT0, flags & GM_STATUS_MOUSE_OVER, 0);
                FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT1, flags & GM_STATUS_HOVERED, 0);
            }
    }

    // The first matching case wins, so an agent that is both dead and out of view gets 0xFFC0C0C0,
    // the colour for a lost view.
    void Tint() {
        const u32 label = Child(kGmStatusLabel);
        if (!label) return;
        u32 colour = 0xFFFFFFFF;
        if ((Style() & GM_STATUS_HIGHLIGHT) && (flags & GM_STATUS_HOVERED))
            colour = 0xFFFFEB46;
        else if (flags & GM_STATUS_ABSENT)
            colour = 0xFF808080;
        else if (flags & GM_STATUS_VIEW_GONE)
            colour = 0xFFC0C0C0;
        else if (flags & GM_STATUS_DEAD)
            colour = 0xFFA0A0A0;
        // Saves a message when the colour is unchanged. The field starts at 0, which is none of
        // the colours above, so the first call gets through.
        if (colour == tint) return;
        tint = colour;
        FrameSendMessage(label, GM_NAME_LABEL_SET_COLOR, uintptr_t(&tint), 0);
    }

    void RebuildPartyMarker() {
        // The old marker goes first, which frees its child id for the new one and leaves none
        // behind when the conditions below fail.
        if (const u32 old = Child(kGmStatusParty)) FrameDestroy(old);
        const u32 party = PyCliGetPartyId();
        const u32 ownPlayer = MsCliGetPlayerId();
        // The marker is for other members of the own party, in an outpost and while not observing.
        if (player && party && PyCliFindPartyEntryByPlayer(party, player) && player != ownPlayer && Outpost() &&
            !MsCliIsObserving()) {
            const u32 c = FrameCreate(frameId, 0, kGmStatusParty, CtlImageListProc, 0, nullptr);
            FrameSetLayer(c, 1);
            FrameRegisterNotify(frameId, UI_MSG_PARTY_PLAYER_FLAG1_CHANGED);
            PartyMarkerState();
        } else {
            FrameUnregisterNotify(frameId, UI_MSG_PARTY_PLAYER_FLAG1_CHANGED);
        }
    }

    void PartyMarkerState() {
        if (const u32 c = Child(kGmStatusParty)) FrameShow(c, PyCliGetMemberState(PyCliGetPartyId(), player) ? 1 : 0);
    }

    void PoolRequest() {
        const u32 style = Style();
        if (!(style & (GM_STATUS_ENERGY | GM_STATUS_HEALTH)) || !GmCallKeyHeld() || !GmAgentIsCharActive(agent)) return;
        // A dead agent gets one call of kind 0 and none about its meters. Otherwise one call goes
        // out for each bar the style asks for.
        if (AvGetStateFlags(agent) & 0x10) {
            ChCliCallTarget(0, agent);
            return;
        }
        if (style & GM_STATUS_HEALTH) ChCliCallTarget(5, agent);
        if (style & GM_STATUS_ENERGY) ChCliCallTarget(1, agent);
    }

    void EmptyBar(u32 bar, u32 colour) {
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 0, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION, 0, 0);
        // The limit goes back to the full length, or a cap left by the previous values would still
        // show on the empty bar.
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_CAP, kFull, 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_ARROWS, 0, 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, colour, 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TEAM, 8, 0);
    }

    void SetBar(u32 bar, const AvCharMeterInfo& r, u32 colour, u32 second, float divisor, u32 minimum, float cap) {
        const GmStatusBar v = GmAgentStatusBarValues(r.fraction, r.maximum, r.rate, r.target, r.state,
                                                      Style() & GM_STATUS_NUMBERS, divisor, minimum, cap);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, u32(v.fill), 0);
        // A number of -1 means no text; 0 is a real value and is written out.
        const u16* text = v.number >= 0 ? TextFormat(4, {TextNum(1, u32(v.number))}) : nullptr;
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(text), 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_CAP, u32(v.limit), 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_ARROWS, uintptr_t(intptr_t(v.pips)), 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TEAM, second, 0);
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, colour, 0);
    }

    // Absence is tested before activity, so an absent member shows empty bars even while the
    // character can be read.
    void UpdateBars() {
        const u32 style = Style();
        const bool active = GmAgentIsCharActive(agent) != 0;
        if (const u32 bar = Child(kGmStatusEnergy); bar && (style & GM_STATUS_ENERGY)) {
            if (flags & GM_STATUS_ABSENT)
                EmptyBar(bar, 2);
            else if (active)
                SetBar(bar, AvGetCharEnergy(agent), 3, 8, 0.33f, 0, 0);
            else
                EmptyBar(bar, 8);
        }
        if (const u32 bar = Child(kGmStatusHealth); bar && (style & GM_STATUS_HEALTH)) {
            if (flags & GM_STATUS_ABSENT) {
                EmptyBar(bar, 2);
            } else if (active) {
                const AvCharMeterInfo h = AvGetCharHealth(agent);
                u32 colour = 5, second = 8;
                // With this style the agent's own colour goes into the second value and the type
                // stays 5, so the health states below do not show as a type.
                if (style & GM_STATUS_AGENT_COLOUR)
                    second = GmAgentColourIndex(agent);
                else
                    colour = (h.state & 0x40) ? 7 : (h.state & 0x1) ? 0 : (h.state & 0x400) ? 1 : 5;
                // The minimum of 1 keeps a nearly empty pool from reading 0. State 0x20 shortens
                // the whole bar to 0.8 of its length.
                SetBar(bar, h, colour, second, 2, 1, (h.state & 0x20) ? 0.8f : 0);
            } else if (style & GM_STATUS_CHARACTER) {
                // A character that cannot be read is drawn with full health: both fractions are 1,
                // which gives a fill of 2048.
                SetBar(bar, {1.0f, 1, 0, 1.0f, 0}, 5, 8, 2, 1, 0);
            } else {
                EmptyBar(bar, 8);
            }
        }
    }

    // player is 0 when the control was set by agent id. tint is the label colour last sent.
    u32 agent = 0, player = 0, flags = 0, tint = 0;
};

}  // namespace

// Turns a meter record into bar units and, if numbers is set, text and pips. With fraction 0.5,
// maximum 480, maximumFraction 1, regeneration 0.0125, divisor 2 and no cap, the fill is 1024, the
// limit 2048, the number 240 and the pips 480 * 0.0125 / 2 = 3. Without numbers the pips stay 0
// and the number -1.
GmStatusBar GmAgentStatusBarValues(float fraction, u32 maximum, float regeneration, float maximumFraction, u32 flags,
                                   u32 numbers, float divisor, u32 minimumNumber, float cap) {
    // Server values: out of range or not numbers, they are held to the bar.
    const float f = Unit(fraction), F = Unit(maximumFraction);
    // The fill can never pass the limit, even if the record's fraction is the larger one.
    const float e = f < F ? f : F;
    GmStatusBar v{0, 0, 0, -1};
    if (numbers) {
        // The small addition makes up for float fractions just below the true value: 10 * 0.7f is
        // about 6.9999999 and would be cut to 6 instead of 7.
        const double n = std::floor(std::fmax(double(maximum) * e, double(minimumNumber)) + 0.001);
        // State 0x10 forces 0 and so overrides the minimum. The upper bound is applied before the
        // conversion to s32.
        v.number = (flags & 0x10) ? 0 : s32(std::fmin(n, 2147483647.0));
        v.pips = RoundS32(double(maximum) * double(regeneration) / double(divisor));
    }
    // A cap scales the fill and replaces the limit: with cap 0.8 and e 0.5 the fill is 819 and the
    // limit 1638.
    if (cap > 0) {
        v.fill = s32(std::lround(cap * e * kFull));
        v.limit = s32(std::lround(cap * kFull));
    } else {
        v.fill = s32(std::lround(e * kFull));
        v.limit = s32(std::lround(F * kFull));
    }
    return v;
}

u32 GmAgentStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Status>::Proc(info, w, l);
}

u32 GmAgentStatusGetFlags(u32 frame) {
    // Starts at 0, so a frame that does not answer the query reads as having no flags.
    u32 out = 0;
    FrameSendMessage(frame, kFlagsQuery, uintptr_t(&out), 0);
    return out;
}
