/*
 * Shows one henchman as a single status line and ties that line to the roster's selection. The
 * agent id taken from the member record at attach is the key in both directions: a click reported
 * by the status line goes up to the parent as a selection record, and a selection message coming
 * down is compared with that id before the highlight changes. Layout is handed to the status
 * child.
 */
#include "ui/game/party/PtHenchman.h"

#include "base/rtl/EdAssert.h"
#include "client/PyCliParty.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/party/PtUtil.h"
#include "ui/hud/GmAgentStatus.h"

namespace IPtHenchman {

class CPartyHenchmanEntry : public UiCtlInstance {
public:
    u32 agent = 0;

    void OnAttach(uintptr_t w) override {
        // w points at the word that holds the record pointer, not at the record, so it is
        // dereferenced once before the cast.
        const auto* entry = reinterpret_cast<const PartyHenchmanEntry*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(entry && entry->agentId, "PtHenchman: no member record");
        agent = entry->agentId;
        const u32 status = FrameCreate(frameId, PtEntryStatusStyle(frameId) | 0x300, kPtEntryStatus, PtEntryStatusProc, 0,
                                       nullptr);
        FrameSendMessage(status, GM_STATUS_MSG_AGENT, agent, 0);
    }
    void OnEnable(uintptr_t w) override {
        // The second argument sets mouse flag bits and the third clears them, so both calls touch
        // the same bits, 16 and 1.
        if (w)
            FrameSetMouseFlags(frameId, 17, 0);
        else
            FrameSetMouseFlags(frameId, 0, 17);
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) FrameEnable(status, w != 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kPtEntryStatus || n->code != GM_STATUS_NOTIFY_OUTPOST_AGENT) return;
        // The click does not highlight anything here; that waits for PT_ENTRY_MSG_SELECTION. The
        // record is a local, so its address is good only while the notification runs.
        const PtSelection s{kPtSelHenchman, u32(n->wparam), agent};
        FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&s), 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        FrRectF r{0, 0, s ? s->clientWidth : 0, s ? s->clientHeight : 0};
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) MarginsGetContentRect(status, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) MarginsGrowSize(status, 0x30, &r, &size, nullptr);
        *m->out = size;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == PT_ENTRY_MSG_SELECTION) {
            const auto* s = reinterpret_cast<const PtSelection*>(w);
            // A deselection carries the same key with selected 0, so this one test serves to
            // switch the highlight on and off.
            if (s && s->kind == kPtSelHenchman && s->key == agent)
                FrameSendMessage(FrameGetChild(frameId, kPtEntryStatus), GM_STATUS_MSG_HIGHLIGHT, s->selected, 0);
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IPtHenchman

u32 PtHenchmanProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtHenchman::CPartyHenchmanEntry>::Proc(info, w, l);
}
