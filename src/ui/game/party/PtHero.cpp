/*
 * Holds two frames: the entry of a hero already in the party, and the drop list that offers
 * further heroes. The entry passes clicks up as selections and, for the local player's own hero,
 * keeps a commander button in step with the commander window through broadcasts in both
 * directions. The picker rebuilds its list from the client's hero records, sends the chosen id to
 * the server, and shows itself only while another hero would fit. It adds nothing itself: hero
 * notifications bring it to refill and check again.
 */
#include "ui/game/party/PtHero.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstHero.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/party/PtAgentCommanderBtn.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/hud/GmAgentStatus.h"

namespace IPtHero {

constexpr u32 kMapNoHeroes = 0x4000000;
constexpr u32 kMaxHeroes = 7;

class CPartyHeroEntry : public UiCtlInstance {
public:
    u32 agent = 0;
    // 38 is one past kPtHeroIdLast (37), so before attach the field holds an id outside the range
    // that can be requested.
    u32 heroId = 38;
    s32 slot = -1;
    u32 owner = 0;

    void OnAttach(uintptr_t w) override {
        const auto* e = reinterpret_cast<const PartyHeroEntry*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(e && e->agentId, "PtHero: no member record");
        agent = e->agentId;
        owner = e->ownerPlayerId;
        heroId = e->heroValue;
        u32 style = PtEntryStatusStyle(frameId) | 0x300;
        if (MsCliGetInstanceType() == 0) style &= ~GM_STATUS_FOLLOW_VIEW;
        const u32 status = FrameCreate(frameId, style, kPtEntryStatus, PtEntryStatusProc, 0, nullptr);
        FrameSendMessage(status, GM_STATUS_MSG_AGENT, agent, 0);
        // The button exists only on the local player's heroes. The other methods ask for the child
        // instead of comparing the owner again, so a missing button is a normal case everywhere
        // below.
        if (owner == MsCliGetPlayerId()) {
            const u32 button = FrameCreate(frameId, 0x300, kPtHeroCommander, PtAgentCommanderBtnProc, 0, nullptr);
            // The commander window may already be open when the entry is created, so the starting
            // state is asked for by agent id. Without an answer open stays 0 and the button starts
            // unchecked.
            u32 open = 0;
            FrameBroadcast(UI_MSG_HERO_COMMANDER_QUERY, uintptr_t(&agent), uintptr_t(&open));
            CtlBtnSetChecked(button, open != 0);
            FrameRegisterNotify(frameId, UI_MSG_HERO_COMMANDER_CLOSED);
            FrameRegisterNotify(frameId, UI_MSG_HERO_COMMANDER_OPENED);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtEntryStatus && n->code == GM_STATUS_NOTIFY_OUTPOST_AGENT) {
            // The key packs owner and agent together; OnControl must pack them the same way or the
            // highlight would never match.
            const PtSelection s{kPtSelHero, u32(n->wparam), PtPackKey(owner, agent)};
            FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&s), 0);
        } else if (n->childId == kPtHeroCommander && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
            // These two requests name the hero by heroId, while the query in OnAttach and the
            // opened and closed notices in OnControl go by agent id. Do not swap one for the
            // other.
            FrameBroadcast(n->code == CTL_BTN_NOTIFY_CHECKED ? UI_MSG_HERO_COMMANDER_OPEN : UI_MSG_HERO_COMMANDER_CLOSE,
                           uintptr_t(&heroId), 0);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        FrRectF r{0, 0, s ? s->clientWidth : 0, s ? s->clientHeight : 0};
        // Without a button 20 units are left free in its place, so names stay in line across
        // players. With a client width of 200 and no button, the status line gets x from 22 to
        // 200: 20 for the gap and 2 for the spacing below.
        if (const u32 button = FrameGetChild(frameId, kPtHeroCommander))
            MarginsGetContentRect(button, 0x86, &r, nullptr);
        else
            MarginsInsetRect(MARGINS_LEFT, &r, 20.0f);
        MarginsInsetRect(MARGINS_LEFT, &r, 2.0f);
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) MarginsGetContentRect(status, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        // Takes the same steps in the same order as OnSize, accumulating into size. A change to
        // one must be made in the other, or the entry asks for a different room than it fills.
        if (const u32 button = FrameGetChild(frameId, kPtHeroCommander))
            MarginsGrowSize(button, 0x86, &r, &size, nullptr);
        else
            MarginsInsetAccum(MARGINS_LEFT, &r, 20.0f, &size);
        MarginsInsetAccum(MARGINS_LEFT, &r, 2.0f, &size);
        if (const u32 status = FrameGetChild(frameId, kPtEntryStatus)) MarginsGrowSize(status, 0x30, &r, &size, nullptr);
        *m->out = size;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_ENTRY_MSG_SELECTION:
                if (const auto* s = reinterpret_cast<const PtSelection*>(w);
                    s && s->kind == kPtSelHero && s->key == PtPackKey(owner, agent))
                    FrameSendMessage(FrameGetChild(frameId, kPtEntryStatus), GM_STATUS_MSG_HIGHLIGHT, s->selected, 0);
                return 0;
            case PT_HERO_MSG_GET_SLOT:
                if (l) *reinterpret_cast<s32*>(l) = slot;
                return 0;
            case PT_HERO_MSG_SLOT:
                // The slot is kept even when there is no button, so PT_HERO_MSG_GET_SLOT can
                // answer for any entry. The button counts from 1: slot 0 shows 1 and slot 6 shows
                // 7.
                slot = s32(w);
                if (const u32 button = FrameGetChild(frameId, kPtHeroCommander))
                    PtAgentCommanderBtnSetNumber(button, u32(slot) + 1);
                return 0;
            case UI_MSG_HERO_COMMANDER_CLOSED:
            case UI_MSG_HERO_COMMANDER_OPENED:
                // The notice is broadcast, so each hero entry with a button receives it and must
                // drop those that name another agent.
                if (const auto* a = reinterpret_cast<const u32*>(w); a && *a == agent)
                    if (const u32 button = FrameGetChild(frameId, kPtHeroCommander))
                        CtlBtnSetChecked(button, info->code == UI_MSG_HERO_COMMANDER_OPENED);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The hero records the picker may offer, walked in the client's order.
template <class Fn>
void EachHero(Fn fn) {
    u32 cursor = 0;
    while (const ChCliHeroRecord* r = ChCliNextHero(&cursor)) fn(*r);
}

class CPartyHeroPicker : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // The list has to exist before Refill, which returns without doing anything when the child
        // is missing.
        FrameCreate(frameId, 0xB00, kPtPickerList, UiCtlDropListProc, 0, nullptr);
        Refill();
        Check();
        for (u32 code : {UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_ADDED, UI_MSG_HERO_DEACTIVATED, UI_MSG_HERO_DISABLED,
                         UI_MSG_HERO_ENABLED})
            FrameRegisterNotify(frameId, code);
        PtRegisterMemberNotifications(frameId);
    }
    void Refill() {
        const u32 list = FrameGetChild(frameId, kPtPickerList);
        if (!list) return;
        FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
        // The first row carries 0 as its data and is selected after each refill. As 0 lies outside
        // 1 to 37, choosing this row sends no request.
        CtlDropListAddItem(list, TextChars(TextGet(50539)), 0);
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 0, 0);
        // One pass over the records per primary profession sorts the rows without a buffer,
        // keeping the client's order within a profession. Records with primaries 3, 1, 3 come out
        // as 1, 3, 3. A record whose primary is not in 1 to 10 is never listed.
        for (u32 primary = 1; primary <= 10; ++primary)
            EachHero([&](const ChCliHeroRecord& r) {
                // A record that has an agent is left out of the offer.
                if (r.values[0] != primary || r.agent != 0) return;
                // The same range is tested again before a request is sent; here it keeps a hero
                // such as 38 from being listed at all, and leaves a log line.
                if (r.hero < 1 || r.hero > kPtHeroIdLast) {
                    LogPrintA(2, "PtHero: hero %u is past the heroes one can add", r.hero);
                    return;
                }
                const ConstHeroRow* row = ConstHeroGet(r.hero);
                const GmProfessionTriple p{r.values[0], r.values[1], s32(r.level)};
                // A hero with a name of its own shows it as the player gave it.
                const u16* text =
                    r.appearanceFlag && r.name[0]
                        ? TextFormat(1222, {TextCoded(10, GmAgentProfessionTextOf(p)), TextStr(8, r.name)})
                        : TextFormat(1222, {TextCoded(10, GmAgentProfessionTextOf(p)),
                                            TextCoded(11, row ? TextGet(row->name) : TextGet(1))});
                // A hero with flags set stays in view but as a disabled row; the enabled and
                // disabled notifications refill the list to move it between the two forms.
                if (r.flags)
                    CtlDropListAddDisabledItem(list, TextChars(text), r.hero);
                else
                    CtlDropListAddItem(list, TextChars(text), r.hero);
            });
    }
    void Check() {
        u32 records = 0;
        EachHero([&](const ChCliHeroRecord&) { ++records; });
        // The limit is the smaller of the heroes owned and 7. With 3 records the picker goes once
        // 3 hero entries are in use; with 12 records it goes at 7. A full party hides it earlier.
        const u32 limit = records < kMaxHeroes ? records : kMaxHeroes;
        const bool show = !PyCliIsActive() && PtPartySize(0) < PtMapMaxPartySize() && ChCliGetHeroEntryCount() < limit;
        FrameShow(frameId, show);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_PICKER_MSG_REFILL:
            // Enabling or disabling a hero changes only how its row looks, not the counts Check
            // reads, so a refill is enough. The next group can change both.
            case UI_MSG_HERO_DISABLED:
            case UI_MSG_HERO_ENABLED: Refill(); return 0;
            case PT_PICKER_MSG_CHECK: Check(); return 0;
            case UI_MSG_HERO_ACTIVATED:
            case UI_MSG_HERO_ADDED:
            case UI_MSG_HERO_DEACTIVATED:
                Refill();
                Check();
                return 0;
            default: break;
        }
        if (PtIsMemberNotification(info->code)) {
            u32 party = 0;
            // The counts in Check are those of party 0, so changes in other parties are ignored.
            if (PtNoteParty(info->code, w, &party) && party == 0) Check();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kPtPickerList || n->code != CTL_DROP_NOTIFY_SELECTED) return;
        const u32 list = FrameGetChild(frameId, kPtPickerList);
        const u32 hero = CtlDropListGetItemData(list, CtlDropListGetSelection(list));
        if (hero >= 1 && hero <= kPtHeroIdLast) ChCliSendMsg36(hero);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        FrRectF r{20.0f, 0, s ? s->clientWidth : 0, s ? s->clientHeight : 0};
        // A client narrower than the 20 unit indent would turn the rectangle inside out; at width
        // 10 it becomes empty at x 20 instead.
        if (r.x1 < r.x0) r.x1 = r.x0;
        if (const u32 list = FrameGetChild(frameId, kPtPickerList)) MarginsGetContentRect(list, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 list = FrameGetChild(frameId, kPtPickerList);
        // A hidden picker asks for no room, so the rows around it close up.
        if (!list || !FrameIsVisible(frameId)) {
            *m->out = {0, 0};
            return;
        }
        // The list is measured at a fixed 150 units and only its height is taken over, which gives
        // a width of 170 with the indent that OnSize leaves on the left.
        const FrSizeF s = FrameMeasure(list, {150.0f, m->availableHeight});
        *m->out = {20.0f + 150.0f, s.h};
    }
};

}  // namespace IPtHero

u32 PtHeroProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtHero::CPartyHeroEntry>::Proc(info, w, l);
}

u32 PtHeroPickerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtHero::CPartyHeroPicker>::Proc(info, w, l);
}
