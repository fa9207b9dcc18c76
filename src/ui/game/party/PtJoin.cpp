/*
 * Puts a scrolling roster of parties above two answer buttons that work on the party selected in
 * it. The panel stores no selection: Refresh and Answer ask the roster for it each time, so there
 * is no copy to fall out of date. Selection and leader changes lead to Refresh, which shows the
 * buttons to the leader and enables them for a chosen party. A button press leads to Answer, which
 * checks the offer again before replying.
 */
#include "ui/game/party/PtJoin.h"

#include <algorithm>

#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtUtil.h"

namespace IPtJoin {

constexpr u32 kOfferRoom = 256;

class CPartyJoinPanel : public UiCtlInstance {
public:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{kPtRosterJoinPanel, PtRosterProc, 0};
        FrameCreate(frameId, 0x8200, kPtJoinView, UiCtlViewProc, uintptr_t(&content), nullptr);
        for (u32 id : {kPtJoinAccept, kPtJoinAccept2}) {
            const u32 b = FrameCreate(frameId, 0x8300, id, UiCtlBtnProc, 0, nullptr);
            CtlBtnSetText(b, TextChars(TextGet(id == kPtJoinAccept ? 1219 : 1220)));
            // Both buttons start disabled; the Refresh at the end of this method decides what they
            // really show.
            FrameEnable(b, 0);
        }
        FrameRegisterNotify(frameId, UI_MSG_PARTY_LEADER_CHANGED);
        Refresh();
    }
    PtSelection Selection() const {
        // The record starts zeroed, so without a roster the result reads as nothing selected.
        PtSelection s{};
        if (const u32 roster = PtJoinRoster(frameId)) FrameSendMessage(roster, PT_ROSTER_MSG_SELECTION, 0, uintptr_t(&s));
        return s;
    }
    void Refresh() {
        const bool leader = PyCliIsLeader() != 0;
        const PtSelection s = Selection();
        // A selection with key 0 counts as no choice, so the buttons stay disabled for it.
        const bool chosen = leader && s.selected && s.kind == kPtSelParty && s.key != 0;
        for (u32 id : {kPtJoinAccept, kPtJoinAccept2})
            if (const u32 b = Child(id)) {  // the roster selects before the buttons exist
                FrameShow(b, leader);
                FrameEnable(b, chosen);
            }
    }
    void Answer(u32 button) {
        const PtSelection s = Selection();
        const u32 party = u32(s.key);
        u32 parties[kOfferRoom], n = 0;
        // The offer may have been withdrawn since the buttons were enabled, so the current offers
        // are collected afresh and the selected party must be among them.
        PyCliCollectIncomingOffers(parties, kOfferRoom, &n);
        // The count is capped at the array's size before the search. A count of 300 would
        // otherwise send find past the 256 entries.
        n = std::min(n, kOfferRoom);
        if (s.selected && s.kind == kPtSelParty && std::find(parties, parties + n, party) != parties + n) {
            if (button == kPtJoinAccept)
                PyCliOfferReply1(party);
            else
                PyCliOfferReply2(party);
        } else {
            LogPrintA(2, "PtJoin: party %u offers nothing any more", party);
            Refresh();
        }
        // Runs after either outcome and overrides what Refresh just enabled, so the same offer is
        // not answered twice by a second press. The next selection or leader change enables the
        // buttons again.
        for (u32 id : {kPtJoinAccept, kPtJoinAccept2}) FrameEnable(Child(id), 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtJoinView && n->code == kPtNotifyActivated)
            FrameNotifyParent(frameId, kPtNotifyActivated, n->wparam, 0);
        else if (n->childId == kPtJoinView && n->code == kPtNotifySelection)
            Refresh();
        else if ((n->childId == kPtJoinAccept || n->childId == kPtJoinAccept2) && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            Answer(n->childId);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Place(&r, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        // Buttons are taken in the same order as in Place, each using up part of r, so the height
        // left for the rows below is what the view will really get. Hidden buttons take nothing.
        for (u32 id : {kPtJoinAccept2, kPtJoinAccept})
            if (const u32 b = Child(id); b && FrameIsVisible(b)) {
                MarginsSpec spec{MARGINS_WIDTH_MAX, 100.0f, 0, 0, 0, 0, 0};
                MarginsGrowSize(b, 0x103, &r, &size, &spec);
            }
        // The view fills what it is given when placed; measured, it asks
        // only for its parties' rows, so that the panel does not claim the
        // whole window from the invite panel above it.
        if (const u32 roster = PtJoinRoster(frameId)) {
            const float rows = FrameMeasure(roster, {r.x1 - r.x0, 0}).h;
            // Rows of 180 with 120 left ask for 120. When r has no height left or none was given,
            // the rows' full height of 180 is asked for.
            size.h += r.y1 > r.y0 ? std::min(rows, r.y1 - r.y0) : rows;
        }
        *m->out = size;
    }
    void Place(FrRectF* r, bool) {
        for (u32 id : {kPtJoinAccept2, kPtJoinAccept})
            if (const u32 b = Child(id); b && FrameIsVisible(b)) {
                MarginsSpec spec{MARGINS_WIDTH_MAX, 100.0f, 0, 0, 0, 0, 0};
                MarginsGetContentRect(b, 0x103, r, &spec);
            }
        // The view comes last because it fills whatever the visible buttons have left of r.
        if (const u32 v = Child(kPtJoinView)) MarginsGetContentRect(v, 0x60, r, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_PARTY_LEADER_CHANGED) {
            Refresh();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IPtJoin

u32 PtJoinProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtJoin::CPartyJoinPanel>::Proc(info, w, l);
}

u32 PtJoinRoster(u32 panel) {
    const u32 view = FrameGetChild(panel, kPtJoinView);
    // Answers 0 as long as the view does not exist, so callers have to test the result.
    return view ? CtlViewGetContent(view) : 0;
}
