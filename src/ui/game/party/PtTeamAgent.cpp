/*
 * Drives the frame of one agent's roster entry from the messages it receives. Attaching reads the
 * agent id, builds the two children and runs Refresh, which decides from the client's pet record
 * whether the button shows. Presses on that button only broadcast a request with the agent id; the
 * opened and closed notifications then set its checked state. Since those broadcasts carry just an
 * agent id, each handler compares it with the stored agent before acting.
 */
#include "ui/game/party/PtTeamAgent.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtAgentCommanderBtn.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtUtil.h"
#include "ui/hud/GmAgentStatus.h"

namespace IPtTeamAgent {

// A query's number of a pet: the hero count and then the pets in order.
u32 PetNumber(u32 agent) {
    // The cursor belongs to ChCliNextPetAgent and has to start at 0 and survive between calls; the
    // loop ends when it yields agent 0. An agent that is not among the pets gets number 0.
    u32 cursor = 0;
    for (u32 pet; (pet = ChCliNextPetAgent(&cursor)) != 0;)
        if (pet == agent) return ChCliGetHeroEntryCount() + cursor;
    return 0;
}

class CPartyTeamAgentEntry : public UiCtlInstance {
public:
    u32 agent = 0;
    // Holds what the last Refresh computed for a pet and is handed out by the number query, so it
    // is only as current as that Refresh.
    u32 number = 0;
    bool registered = false;

    void OnAttach(uintptr_t w) override {
        // The create value arrives as a pointer to the value, so it takes two dereferences to
        // reach the agent id. A null at either level, or an id of 0, fails the assertion below.
        const auto* record = reinterpret_cast<const u32*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(record && *record, "PtTeamAgent: no member record");
        agent = *record;
        const u32 status = FrameCreate(frameId, PtEntryStatusStyle(frameId) | 0x300, kPtEntryStatus, PtEntryStatusProc, 0,
                                       nullptr);
        // The status child is created without a value and learns its agent only through this
        // message.
        FrameSendMessage(status, GM_STATUS_MSG_AGENT, agent, 0);
        FrameCreate(frameId, 0x300, kPtTeamAgentCommander, PtAgentCommanderBtnProc, 0, nullptr);
        FrameRegisterNotify(frameId, UI_MSG_PET_ADDED);
        // No parent notification while attaching; only a later pet-added message for this agent
        // passes true.
        Refresh(false);
    }
    // Brings the button in line with the client's pet record. It can run many times for one entry:
    // once on attach and again for each pet-added message naming the agent.
    void Refresh(bool notify) {
        const u32 button = FrameGetChild(frameId, kPtTeamAgentCommander);
        ChCliPetRecord pet{};
        // Without a pet record the entry is just its status line, and nothing past this point
        // runs, so the pet notifications are not registered yet either.
        if (!ChCliGetPet(agent, &pet)) {
            FrameShow(button, 0);
            return;
        }
        FrameShow(button, 1);
        number = PetNumber(agent);
        PtAgentCommanderBtnSetNumber(button, number);
        // The broadcast lets whoever shows the commander write its state here; with no answer the
        // value stays 0 and the button is unchecked.
        u32 open = 0;
        FrameBroadcast(UI_MSG_PET_COMMANDER_QUERY, uintptr_t(&agent), uintptr_t(&open));
        CtlBtnSetChecked(button, open != 0);
        // Guards against registering the same three notifications again when Refresh repeats.
        if (!registered) {
            registered = true;
            FrameRegisterNotify(frameId, UI_MSG_PET_COMMANDER_CLOSED);
            FrameRegisterNotify(frameId, UI_MSG_PET_COMMANDER_OPENED);
            FrameRegisterNotify(frameId, UI_MSG_PET_NUMBER_QUERY);
        }
        if (notify) FrameNotifyParent(frameId, kPtNotifyActivated, agent, 0);
        FrameQueueLayout(frameId);
    }
    void OnEnable(uintptr_t w) override {
        if (w)
            FrameSetMouseFlags(frameId, 17, 0);
        else
            FrameSetMouseFlags(frameId, 0, 17);
        // The status child is enabled and disabled along with the entry.
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) FrameEnable(status, w != 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Notifications from the status child are dropped here and go no further.
        if (!n || n->childId != kPtTeamAgentCommander) return;
        if (n->code == CTL_BTN_NOTIFY_CHECKED) FrameBroadcast(UI_MSG_PET_COMMANDER_OPEN, uintptr_t(&agent), 0);
        if (n->code == CTL_BTN_NOTIFY_UNCHECKED) FrameBroadcast(UI_MSG_PET_COMMANDER_CLOSE, uintptr_t(&agent), 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        FrRectF r{0, 0, s ? s->clientWidth : 0, s ? s->clientHeight : 0};
        const u32 button = FrameGetChild(frameId, kPtTeamAgentCommander);
        // The button is placed before the status, and both calls work on the same rectangle, so
        // the order matters. A hidden button is skipped and takes no room.
        if (button && FrameIsVisible(button)) MarginsGetContentRect(button, 0x94, &r, nullptr);
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) MarginsGetContentRect(status, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        const u32 button = FrameGetChild(frameId, kPtTeamAgentCommander);
        // Same order and same visibility test as in OnSize, so the measured size counts the button
        // only when it will be laid out.
        if (button && FrameIsVisible(button)) MarginsGrowSize(button, 0x94, &r, &size, nullptr);
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) MarginsGrowSize(status, 0x30, &r, &size, nullptr);
        *m->out = size;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_PET_ADDED:
                if (words && words[0] == agent) Refresh(true);
                return 0;
            case UI_MSG_PET_NUMBER_QUERY:
                // Only the entry whose agent matches writes the answer; others leave the caller's
                // value untouched.
                if (words && words[0] == agent && l) *reinterpret_cast<u32*>(l) = number;
                return 0;
            case UI_MSG_PET_COMMANDER_CLOSED:
            case UI_MSG_PET_COMMANDER_OPENED:
                if (words && words[0] == agent)
                    CtlBtnSetChecked(FrameGetChild(frameId, kPtTeamAgentCommander),
                                     info->code == UI_MSG_PET_COMMANDER_OPENED);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IPtTeamAgent

u32 PtTeamAgentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtTeamAgent::CPartyTeamAgentEntry>::Proc(info, w, l);
}

