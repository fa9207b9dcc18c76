/*
 * Lists a party's minions in two groups, ordinary and summoned, each under a header that can be
 * folded, inside a window that fits its height to them. The inner list follows the added and
 * removed notifications, holds the selection and marks itself changed whenever its height may
 * differ. The outer window holds the scrolling view; when the view reports a size, it asks the
 * list for that mark and measures itself again only if it was set. Asking also clears the mark,
 * which ends the cycle.
 */
#include "ui/game/party/PtMinionRoster.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/party/PtFrame.h"
#include "ui/game/party/PtTeamAgent.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/world/GmView.h"

namespace IPtMinionRoster {

// kOnlyFlag is used twice with one value: as a style bit of this frame it turns a filter on, and
// as an agent record flag it is what the filter lets through.
constexpr u32 kMinionFlag = 0x100, kSummonedFlag = 0x4000, kOnlyFlag = 0x400;
constexpr u32 kTitle = 88052, kSummonedTitle = 94075;

class CPartyMinionRoster final : public UiCtlInstance {
public:
    u32 party = 0;
    // Set by Changed, and read and cleared together by PT_MINION_MSG_CHANGED.
    u32 changed = 0;
    PtSelection selection{};

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // Hands the low style bits, 1 to 0x1000, on to the items and drops the higher ones, which
    // concern this frame alone. A style of 0x8411 gives 0x411.
    u32 ItemStyle() const {
        u32 style = 0;
        for (u32 bit = 1; bit < 0x2000; bit <<= 1)
            if (FrameTestStyle(frameId, bit)) style |= bit;
        return style;
    }
    static u32 HeaderOf(u32 list) { return list == kPtMinionList ? kPtMinionHeader : kPtMinionHeaderSummoned; }
    static u32 ListOf(u32 header) { return header == kPtMinionHeader ? kPtMinionList : kPtMinionListSummoned; }

    void OnAttach(uintptr_t w) override {
        party = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        // With this style the frame gets no lists, headers or notifications. The other methods
        // then find no children and do nothing.
        if (FrameTestStyle(frameId, 0x2000)) return;
        for (u32 list : {kPtMinionList, kPtMinionListSummoned}) {
            FrameCreate(frameId, 0x300, list, CtlFrameListProc, 0, nullptr);
            const u32 text = list == kPtMinionList ? kTitle : kSummonedTitle;
            const u32 h = FrameCreate(frameId, 0xB00, HeaderOf(list), UiCtlGroupHeaderProc, uintptr_t(TextGet(text)), nullptr);
            FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, 1, 0);
            // A header stays hidden until Add puts the first minion under it, so an empty group
            // shows no title.
            FrameShow(h, 0);
        }
        // Minions already in the party are listed from the client's records; later ones come
        // through the notifications registered below.
        for (u32 i = 0, n = PyCliGetPartyMinionCount(party); i < n; ++i)
            if (const u32* a = PyCliGetPartyMinion(party, i)) Add(*a);
        FrameRegisterNotify(frameId, UI_MSG_PARTY_MINION_ADDED);
        FrameRegisterNotify(frameId, UI_MSG_PARTY_MINION_REMOVED);
    }

    // Has to follow every change to the items or to what is visible. Without the mark the outer
    // window would keep its old height.
    void Changed() {
        changed = 1;
        FrameQueueLayout(frameId);
        FrameInvalidateLayout(frameId);
    }
    void Add(u32 agent) {
        const u32 flags = GmAgentRecordFlags(agent);
        if (!(flags & (kMinionFlag | kSummonedFlag))) return;
        if (FrameTestStyle(frameId, kOnlyFlag) && !(flags & kOnlyFlag)) return;
        // The summoned flag wins when both are set: flags of 0x4100 go to the summoned list. An
        // agent with neither flag was turned away above.
        const u32 list = (flags & kSummonedFlag) ? kPtMinionListSummoned : kPtMinionList;
        const u32 l = Child(list);
        if (!l) return;
        // The agent id is the item's key, so a minion both listed at attach and announced later is
        // added only once.
        if (CtlFrameListGetItem(l, agent)) {
            LogPrintA(2, "PtMinionRoster: minion %u is listed already", agent);
            return;
        }
        const u32 item = CtlFrameListAddItem(l, ItemStyle(), agent, PtTeamAgentProc, uintptr_t(&agent));
        // OnEnable reaches only the items present when it runs, so one added to a disabled roster
        // has to be disabled here.
        if (item && !FrameIsEnabled(frameId)) FrameEnable(item, 0);
        FrameShow(Child(HeaderOf(list)), 1);
        Changed();
    }
    void Remove(u32 agent) {
        const u32 list = (GmAgentRecordFlags(agent) & kSummonedFlag) ? kPtMinionListSummoned : kPtMinionList;
        const u32 l = Child(list);
        if (!l) return;
        if (CtlFrameListGetItem(l, agent)) FrameSendMessage(l, CTL_FLIST_MSG_REMOVE, agent, 0);
        // Undoes what Add did to the header once the last minion of the group has gone.
        if (CtlFrameListIsEmpty(l)) FrameShow(Child(HeaderOf(list)), 0);
        Changed();
    }

    void Select(const PtSelection& s) {
        // A deselection counts only when it names the current selection. If B was selected after
        // A, a late deselection of A is ignored and B stays; a deselection of B clears the record
        // and tells the parent.
        const bool names = selection.selected && s.kind == selection.kind && s.key == selection.key;
        if (!s.selected && !names) return;
        selection = s.selected ? s : PtSelection{};
        FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&selection), 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if ((n->childId == kPtMinionHeader || n->childId == kPtMinionHeaderSummoned) && n->code == UI_GROUP_NOTIFY_OPEN) {
            // A folded list is hidden, and Walk passes over hidden frames, so folding changes the
            // height and needs Changed.
            FrameShow(Child(ListOf(n->childId)), n->wparam != 0);
            Changed();
            return;
        }
        if ((n->childId != kPtMinionList && n->childId != kPtMinionListSummoned) || n->code != CTL_FLIST_NOTIFY_ITEM ||
            !n->wparam)
            return;
        // The list wraps its items' notifications: wparam of the outer record points to the item's
        // own record, whose wparam in turn points to the selection.
        const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (item->code == kPtNotifySelection && item->wparam) Select(*reinterpret_cast<const PtSelection*>(item->wparam));
    }

    void OnEnable(uintptr_t w) override {
        const u32 set = w ? 17 : 0, clear = w ? 0 : 17;
        FrameSetMouseFlags(frameId, set, clear);
        for (u32 id : {kPtMinionList, kPtMinionListSummoned})
            if (const u32 l = Child(id)) {
                FrameSetMouseFlags(l, set, clear);
                u32 frame = 0, key = 0;
                // Each step looks for the item after the last key, and the loop ends when no frame
                // is returned.
                for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                     CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
                    FrameEnable(frame, w != 0);
            }
    }

    // From the top down: each list under its header.
    template <class Fn>
    void Walk(Fn fn) const {
        // OnSize and OnMeasure both go through this walk, so the frames measured are the same ones
        // that get placed.
        for (u32 id : {kPtMinionHeader, kPtMinionList, kPtMinionHeaderSummoned, kPtMinionListSummoned})
            if (const u32 f = Child(id); f && FrameIsVisible(f)) fn(f);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // y grows upwards, so placing starts at the top edge and subtracts each height. In a
        // client 300 high, a header of 20 lands at 280 and its list of 100 at 180, each raised by
        // kPtMinionLift.
        float y = s->clientHeight;
        Walk([&](u32 f) {
            const FrSizeF m = FrameMeasure(f, {s->clientWidth, 0});
            y -= m.h;
            FrameSetRect(f, {0, y + kPtMinionLift}, {s->clientWidth, m.h});
        });
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float h = 0;
        Walk([&](u32 f) { h += FrameMeasure(f, {m->availableWidth, 0}).h; });
        *m->out = {m->availableWidth, h};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_MINION_MSG_SELECTION:
                KV_ASSERTM(l, "PtMinionRoster: no out record");
                *reinterpret_cast<PtSelection*>(l) = selection;
                return 0;
            case PT_MINION_MSG_CHANGED:
                if (l) *reinterpret_cast<u32*>(l) = changed;
                // The mark is cleared even when the caller passes no out pointer, so each change
                // can be reported to one asker only.
                changed = 0;
                return 0;
            case UI_MSG_PARTY_MINION_ADDED: {
                u32 p = 0;
                if (!PtNoteParty(info->code, w, &p) || p != party) return 0;
                // The two notes differ in form: this one holds a pointer to the agent id, while
                // the removal note holds the id itself as its second word.
                if (const auto* n = reinterpret_cast<const PyCliMinionNote*>(w); n->agent) Add(*n->agent);
                return 0;
            }
            case UI_MSG_PARTY_MINION_REMOVED: {
                u32 p = 0;
                if (!PtNoteParty(info->code, w, &p) || p != party) return 0;
                Remove(reinterpret_cast<const u32*>(w)[1]);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The window itself keeps no object.
void Resize(u32 window) {
    const u32 body = FrameGetChild(window, kPtMinionView);
    if (!body) return;
    FrSizeF size{};
    FrameGetGeometry(window, nullptr, &size, nullptr, nullptr);
    // The height is measured at the window's present width, with no limit on the height given.
    const FrSizeF m = FrameMeasure(window, {size.w, 0});
    // The pair holds 16 bit values, so the height is capped at 0x7FFF; 40000 would otherwise turn
    // into -25536.
    FrameSetLayoutPair(window, {s16(kPtFrameMinWidth), s16(m.h > 0x7FFF ? 0x7FFF : m.h)});
    // A window that has no width yet keeps its size and gets only the layout pair. One narrower
    // than kPtFrameMinWidth is widened to it, so 150 becomes 200.
    if (size.w > 0) FrameSetSize(window, {size.w < kPtFrameMinWidth ? kPtFrameMinWidth : size.w, m.h});
}

}  // namespace IPtMinionRoster

u32 PtMinionListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtMinionRoster::CPartyMinionRoster>::Proc(info, w, l);
}

namespace IPtMinionRoster {

class CRoster final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // The list is created by the view as its content, with the value 0, so it shows the
        // minions of party 0.
        const CtlViewCreate content{0x300, PtMinionListProc, 0};
        FrameCreate(frameId, 0x8380, kPtMinionView, UiCtlViewProc, uintptr_t(&content), nullptr);
        PtRegisterMemberNotifications(frameId);
    }
    void OnCloseQuery(uintptr_t l) override { FrameNotifyParent(frameId, GM_PARTY_NOTIFY_CLOSE_QUERY, l, 0); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kPtMinionView && n->code == CTL_VIEW_NOTIFY_SIZE) {
            u32 changed = 0;
            // The list clears its mark as it answers. A size notification caused by Resize itself
            // therefore finds 0, unless the list has changed again, and does not resize a second
            // time.
            FrameSendMessage(n->frameId, PT_MINION_MSG_CHANGED, 0, uintptr_t(&changed));
            if (changed) Resize(frameId);
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        // Without a view the out size is left as the caller set it.
        if (const u32 view = Child(kPtMinionView); m && m->out && view)
            *m->out = FrameMeasure(view, {m->availableWidth, m->availableHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (!PtIsMemberNotification(info->code)) return FrameDefProc(info, w, l);
        // Member notifications resize the window for any party, without asking the list whether it
        // changed.
        Resize(frameId);
        return 0;
    }
};

}  // namespace IPtMinionRoster

u32 PtMinionRosterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtMinionRoster::CRoster>::Proc(info, w, l);
}
