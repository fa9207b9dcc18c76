/*
 * Runs a hero's commander window. OnAttach creates the children while no agent is set; a later
 * control message brings the agent, and SetAgent passes it to each child that shows it. From then
 * on game notices arrive in OnControl, are matched against the agent where they name one, and lead
 * to Title for the caption or Refresh for the buttons. Clicks only send commands to the client:
 * the buttons are drawn from the hero's entry, not from the click, so a change shows when its
 * notice comes back.
 */
#include "ui/game/windows/GmAgentCommander.h"

#include <algorithm>

#include "avatars/AvApi.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/hud/GmAgentStatus.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/hud/GmEffect.h"
#include "ui/hud/GmSkBar.h"

namespace IGmAgentCommander {

constexpr u32 kModeTips[3] = {44156, 44157, 44158};
constexpr u32 kTitleHero = 50497, kTitleAgent = 44155;
constexpr u32 kBundleTip = 57912, kOutsideTip = 56288;
constexpr u32 kModes = 3;
// Passed to ItCliGetItemName for the name of a carried bundle in the target button's tip.
constexpr u32 kItemNameForm = 1;
// Small icons; the lower bar lists what the hero maintains.
constexpr u32 kEffectsStyle = 0x1100, kUpkeepStyle = 0x1900;
constexpr float kGap = 2, kTargetSide = 32, kEffectIcon = 26;

class CGmAgentCommander final : public UiCtlDefInstance {
public:
    // Creates the children first, since the tips, the icon size and Refresh all look them up by
    // number. The agent is still 0 here, so this first Refresh shows no stance as chosen and
    // leaves the target button disabled.
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (u32 i = 0; i < kModes; ++i)
            GmCommanderBtnCreate(f, kGmAgentCommanderMode0 + i, kGmCommanderArtHero);
        if (const u32 doll = FrameCreate(f, 0, kGmAgentCommanderDoll, GmAgentDollProc, 0, nullptr)) {
            const GmDollMouseModeMsg mode{0, 0, 14};
            FrameSendMessage(doll, GmAgentDollSetMouseMode, uintptr_t(&mode), 0);
        }
        FrameCreate(f, kEffectsStyle, kGmAgentCommanderEffects, GmEffectProc, 0, nullptr);
        FrameCreate(f, GmAgentCommanderBarStyle(MsCliGetInstanceType()), kGmAgentCommanderSkillBar, GmSkBarProc, 0,
                    nullptr);
        FrameCreate(f, 0, kGmAgentCommanderStatus, GmAgentStatusProc, 0, nullptr);
        FrameCreate(f, 0, kGmAgentCommanderStatusUpper, GmAgentStatusProc, 0, nullptr);
        GmCommanderBtnCreate(f, kGmAgentCommanderTarget, kGmCommanderArtTarget);
        FrameCreate(f, kUpkeepStyle, kGmAgentCommanderEffectsLower, GmEffectProc, 0, nullptr);
        for (u32 id : {kGmAgentCommanderEffects, kGmAgentCommanderEffectsLower})
            if (const u32 c = Child(id)) FrameSendMessage(c, GM_EFFECT_MSG_MAX_SIZE, uintptr_t(&kEffectIcon), 0);
        for (u32 i = 0; i < kModes; ++i) GmCommanderBtnSetTip(Child(kGmAgentCommanderMode0 + i), TextGet(kModeTips[i]));
        // These notices come back through OnControl, which needs a case for each code listed here;
        // a code without one falls through to FrameDefProc.
        for (u32 code : {UI_MSG_AGENT_INFO_CHANGED, UI_MSG_AGENT_PROFESSIONS_CHANGED, UI_MSG_AGENT_NAME_CHANGED,
                         UI_MSG_HERO_COMMANDER_QUERY, UI_MSG_HERO_NUMBER_CHANGED, UI_MSG_HERO_AI_MODE,
                         UI_MSG_AGENT_VIEW_ADDED, UI_MSG_TARGET_CHANGED, UI_MSG_AGENT_BUNDLE_HELD,
                         UI_MSG_AGENT_BUNDLE_DROPPED, UI_MSG_HERO_TARGET})
            FrameRegisterNotify(f, code);
        Refresh();
        FrameNotifyParent(f, 7, 0, 0);
    }

    // Tells the other windows which agent's commander is closing before the parent is notified.
    void OnCloseQuery(uintptr_t) override {
        const u32 closed[1] = {agent};
        FrameBroadcast(UI_MSG_HERO_COMMANDER_CLOSED, uintptr_t(closed), 0);
        FrameNotifyParent(frameId, 6, 0, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED || !agent) return;
        // The stance buttons are children 0 to 2, so the child number is itself the mode that is
        // sent. Moving kGmAgentCommanderMode0 away from 0 would break this.
        if (n->childId < kModes) {
            if (ChCliGetHeroEntry(agent)) ChCliCommandAiMode(agent, n->childId);
        } else if (n->childId == kGmAgentCommanderTarget) {
            PressTarget();
        }
    }

    // Lays the window out from its client size. For 400 by 134 the target button takes the last 32
    // by 32, below is 100, the doll is 100 by 100 and the stance buttons are 48 wide.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, height = s->clientHeight;
        Place(kGmAgentCommanderTarget, {width - kTargetSide, height - kTargetSide, width, height});
        Place(kGmAgentCommanderSkillBar, {0, height - kTargetSide, width - kTargetSide - kGap, height});
        // Held at 0, as is the button side below, so that a window under 34 high gives empty
        // rectangles and not negative ones.
        const float below = std::max(0.0f, height - kTargetSide - kGap);
        Place(kGmAgentCommanderDoll, {0, 0, below, below});
        // The stance buttons from the right: 2, 1, 0.
        const float side = std::max(0.0f, below / 2 - kGap);
        float x = width;
        // At 400 by 134 button 2 spans x 352 to 400, button 1 302 to 350 and button 0 252 to 300.
        // The loop leaves x at 250, which is the right edge of the two status bars, so they must
        // be placed after it.
        for (u32 i = kModes; i-- > 0;) {
            Place(kGmAgentCommanderMode0 + i, {x - side, below - side, x, below});
            x -= side + kGap;
        }
        // Two bars share the height of one stance button: with a side of 48 they take y 76 to 100
        // and 52 to 76, from x 102 to 250.
        const float barHeight = side / 2;
        Place(kGmAgentCommanderStatusUpper, {below + kGap, below - barHeight, x, below});
        Place(kGmAgentCommanderStatus, {below + kGap, below - 2 * barHeight, x, below - barHeight});
        Place(kGmAgentCommanderEffectsLower, {below + kGap, 9, width, 9 + kEffectIcon});
        Place(kGmAgentCommanderEffects, {below + kGap, 3, width, 3 + kEffectIcon});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Only some codes carry a pointer in wparam. GM_AGENT_COMMANDER_MSG_SET_AGENT and
        // UI_MSG_AGENT_VIEW_ADDED carry the agent number itself, so r must not be read for them.
        const u32* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case GM_AGENT_COMMANDER_MSG_SET_AGENT: SetAgent(u32(w)); return 0;
            case GM_AGENT_COMMANDER_MSG_GET_AGENT: return agent;
            case UI_MSG_AGENT_INFO_CHANGED:
            case UI_MSG_AGENT_PROFESSIONS_CHANGED:
            case UI_MSG_HERO_NUMBER_CHANGED:
                if (agent && r && r[0] == agent) Title();
                return 0;
            case UI_MSG_AGENT_NAME_CHANGED:
                if (const auto* n = reinterpret_cast<const MsCliAgentName*>(w); agent && n && n->agent == agent) Title();
                return 0;
            case UI_MSG_HERO_COMMANDER_QUERY:
                // Writes 1 only when this window shows the agent asked about and otherwise leaves
                // the answer alone, so one window cannot undo another's yes.
                if (agent && r && l && r[0] == agent) *reinterpret_cast<u32*>(l) = 1;
                return 0;
            // The code is the tournament notice's too: its payload is never
            // read; the buttons read their hero's mode again.
            case UI_MSG_HERO_AI_MODE:
            // A new selection can change the candidate, and with it whether the target button is
            // enabled, so this is not matched against the agent.
            case UI_MSG_TARGET_CHANGED:
            case UI_MSG_HERO_TARGET: Refresh(); return 0;
            case UI_MSG_AGENT_VIEW_ADDED:
                if (agent && u32(w) == agent) Refresh();
                return 0;
            case UI_MSG_AGENT_BUNDLE_HELD:
            case UI_MSG_AGENT_BUNDLE_DROPPED:
                if (agent && r && r[0] == agent) Refresh();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    // 0 until the first SetAgent. Title, the clicks and the notices that name an agent do nothing
    // while it is 0.
    u32 agent = 0;

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Place(u32 id, FrRectF r) { GmCommanderPlace(frameId, id, r); }

    // The agent is stored first because Title and Refresh read it. Setting the same agent again
    // does nothing, so the opened notice is not repeated.
    void SetAgent(u32 a) {
        if (a == agent) return;
        agent = a;
        Title();
        for (u32 id : {kGmAgentCommanderEffects, kGmAgentCommanderEffectsLower})
            if (const u32 c = Child(id)) FrameSendMessage(c, GM_EFFECT_MSG_SET_AGENT, agent, 0);
        for (u32 id : {kGmAgentCommanderStatus, kGmAgentCommanderStatusUpper})
            if (const u32 c = Child(id)) FrameSendMessage(c, GM_STATUS_MSG_AGENT, agent, 0);
        if (const u32 bar = Child(kGmAgentCommanderSkillBar)) FrameSendMessage(bar, GM_SKBAR_MSG_AGENT, agent, 0);
        if (const u32 doll = Child(kGmAgentCommanderDoll)) {
            FrameSendMessage(doll, GmAgentDollSetAgent, agent, 0);
            const GmDollFrameMsg frameMsg{3, 1};
            FrameSendMessage(doll, GmAgentDollFrame, uintptr_t(&frameMsg), 0);
        }
        Refresh();
        const u32 opened[1] = {agent};
        // Sent last, when the window already answers UI_MSG_HERO_COMMANDER_QUERY for the new
        // agent.
        FrameBroadcast(UI_MSG_HERO_COMMANDER_OPENED, uintptr_t(opened), 0);
    }

    // Uses the numbered title for a hero with a party number and the plain one otherwise. Party
    // numbers count from 0 and are shown from 1; a negative one means there is none and must be
    // ruled out before the cast to u32. With no agent the title stays as it was.
    void Title() {
        if (!agent) return;
        const u16* profession = GmAgentProfessionText(agent, 1);
        const u16* name = GmCommanderAgentName(agent);
        const ChCliHeroEntry* hero = ChCliGetHeroEntry(agent);
        const GmHeroRecord* r = hero ? GmHeroRecordFind(hero->hero) : nullptr;
        // Logged only for heroes, since an agent without a hero entry has no number to miss.
        if (hero && (!r || r->partyNumber < 0))
            LogPrintA(2, "GmAgentCommander: hero %u of agent %u has no party number", hero->hero, agent);
        if (r && r->partyNumber >= 0)
            FrameSetTitle(frameId, TextFormat(kTitleHero, {TextNum(1, u32(r->partyNumber) + 1), TextCoded(10, profession),
                                                           TextCoded(11, name)}));
        else
            FrameSetTitle(frameId, TextFormat(kTitleAgent, {TextCoded(10, profession), TextCoded(11, name)}));
    }

    // The hovered or selected agent when the hero may attack it.
    u32 Candidate() const {
        const u32 c = AvGetHoverOrSelected();
        return c && AgIsAgentKnown(c) && GmCommanderAttackable(c) ? c : 0;
    }

    // Redraws the stance buttons and the target button from the client's present state, so it can
    // be called at any time and in any order with other notices.
    void Refresh() {
        const ChCliHeroEntry* hero = agent ? ChCliGetHeroEntry(agent) : nullptr;
        // kModes is one past the last mode, so without a hero no button matches.
        const u32 mode = hero ? hero->aiMode : kModes;
        // Each button has two cells, plain and chosen. With mode 1 the three buttons show cells 0,
        // 3 and 4.
        for (u32 i = 0; i < kModes; ++i)
            if (const u32 b = Child(kGmAgentCommanderMode0 + i)) GmCommanderBtnSetCell(b, 2 * i + (i == mode ? 1 : 0));
        const u32 button = Child(kGmAgentCommanderTarget);
        if (!button) return;
        const bool explorable = MsCliGetInstanceType() == 1;
        const u32 bundle = agent ? ChCliGetAgentModeValue(agent) : 0;
        const u32 target = hero ? hero->target : 0;
        const u32 candidate = Candidate();
        // The button needs a hero in an instance of type 1 and something to act on: a bundle to
        // drop, a target to clear or a candidate to attack.
        const bool enabled = explorable && hero && (bundle || target || candidate);
        FrameEnable(button, enabled ? 1 : 0);
        // Disabled comes first, then a carried bundle, then a target already set; cell 0 means
        // that a candidate can be given. PressTarget tests the bundle before the target too, and
        // the two must agree or the picture would promise another action.
        GmCommanderBtnSetCell(button, !enabled ? 2 : bundle ? 3 : target ? 1 : 0);
        if (!agent) return;
        const u16* name = GmCommanderAgentName(agent);
        if (bundle) {
            const u16* item = ItCliGetItemName(bundle, kItemNameForm, 0);
            // Text 704 stands in when the item has no name to give.
            GmCommanderBtnSetTip(button, TextFormat(kBundleTip, {TextCoded(10, name), TextCoded(11, item ? item : TextGet(704))}));
        } else if (explorable) {
            GmCommanderBtnSetTip(button, GmCommanderTargetTip(name, target, candidate));
        } else {
            GmCommanderBtnSetTip(button, TextFormat(kOutsideTip, {TextCoded(10, name)}));
        }
    }

    // Drops a carried bundle if there is one and otherwise switches the hero's target.
    void PressTarget() {
        if (ChCliGetAgentModeValue(agent)) {
            // The own character asks for itself; a hero is ordered to drop
            // it with the agent order of message 26.
            if (agent == ChCliGetOwnAgentId()) ChCliSendMsg53();
            else ChCliCommandClearTarget(agent);
            return;
        }
        const ChCliHeroEntry* hero = ChCliGetHeroEntry(agent);
        if (!hero) return void(LogPrintA(2, "GmAgentCommander: agent %u is no hero to give a target", agent));
        // Works as a toggle: a hero with a target is sent 0, one without is sent the candidate.
        // The candidate is looked up again at the press, so it may differ from the one last drawn,
        // or be 0.
        ChCliCommandTarget(agent, hero->target ? 0 : Candidate());
    }
};

}  // namespace IGmAgentCommander

using namespace IGmAgentCommander;

// Read once, when OnAttach creates the skill bar; a later Refresh looks at the instance type again
// but does not restyle the bar.
u32 GmAgentCommanderBarStyle(u32 instanceType) {
    return instanceType == 1 ? 0x5100 : 0x5900;
}

u32 GmAgentCommanderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmAgentCommander>::Proc(info, w, l);
}
