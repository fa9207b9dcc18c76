/*
 * Shows one party member as a status line with the entries of that player's heroes below it.
 * OnAttach reads the creation record, builds the children and registers for party messages;
 * OnControl then adds, removes and updates them. The heroes array, filled from the front, decides
 * both the slot numbers and the order in which OnSize and OnMeasure stack the hero entries. A
 * selection made in a child goes up to the parent, and the highlight changes only when the parent
 * answers with PT_ENTRY_MSG_SELECTION.
 */
#include "ui/game/party/PtPlayer.h"

#include <algorithm>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/party/PtAssistButton.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtHero.h"
#include "ui/game/party/PtUtil.h"
#include "ui/hud/GmAgentStatus.h"

namespace IPtPlayer {

constexpr u32 kMapNoHeroes = 0x4000000;
constexpr u32 kPresent = 0x1;

// Keeps ids and not the record's pointers, since the roster builds the record on its stack for the
// creation call alone.
class CPartyPlayerEntry : public UiCtlInstance {
public:
    u32 party = 0;
    u32 player = 0;
    // Hero agents in display order, packed from the front. The first zero ends the list, so a gap
    // would hide the heroes after it from HeroCount.
    u32 heroes[kPtPlayerHeroSlots] = {};
    // Agent of the selected hero, 0 for none. It is set when the parent's selection message
    // arrives, not when the hero entry reports a click.
    u32 selectedHero = 0;
    // Target of this player's call, 0 for none; the assist marker hovers this agent.
    u32 assistAgent = 0;

    // w points to the creation value, which is itself the pointer to the record, hence the two
    // steps. The record must be read in full here.
    void OnAttach(uintptr_t w) override {
        const auto* r = reinterpret_cast<const PtPlayerRecord*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(r && r->entry, "PtPlayer: no member record");
        party = r->party;
        player = r->entry->playerId;
        const u32 status = FrameCreate(frameId, PtEntryStatusStyle(frameId) | 0x300, kPtEntryStatus, PtEntryStatusProc, 0,
                                       nullptr);
        FrameSendMessage(status, GM_STATUS_MSG_PLAYER, player, 0);
        if (!(r->entry->flags & kPresent)) FrameSendMessage(status, GM_STATUS_MSG_PRESENT, 0, 0);
        // The ready menu needs all three: the own entry, instance type 0 and a client that is not
        // observing. OnSize and OnMeasure therefore treat this child as optional.
        if (Own() && MsCliGetInstanceType() == 0 && !MsCliIsObserving()) {
            const UiDropMenuParam p{PtReadyButtonProc, 0};
            FrameCreate(frameId, 0x300, kPtPlayerReady, UiCtlDropMenuProc, uintptr_t(&p), nullptr);
        }
        const u32 assist = FrameCreate(frameId, 32, kPtPlayerAssist, PtAssistButtonProc, 0, nullptr);
        // The marker exists from the start but stays hidden until the player has a mark, so later
        // messages need only show or hide it.
        FrameShow(assist, 0);
        FrameSendMessage(assist, 71, 0, 0);  // half transparent until called
        if (r->entry->markedAgent) {
            assistAgent = r->entry->markedAgent;
            FrameShow(assist, 1);
            // The most recent caller is asked for party 0 only; in a roster of another party the
            // marker is told 0.
            const PartyPlayerEntry* recent = party == 0 ? PyCliGetMarkedPlayer(0) : nullptr;
            FrameSendMessage(assist, PT_ASSIST_MSG_SET_RECENT, recent && recent->playerId == player, 0);
        }
        // The list holds the heroes of the whole party, so those of other owners are passed over.
        for (u32 i = 0, n = PyCliGetPartyHeroCount(party); i < n; ++i) {
            const PartyHeroEntry* h = PyCliGetPartyHero(party, i);
            if (!h) {
                LogPrintA(2, "PtPlayer: party %u has no hero at %u", party, i);
                continue;
            }
            if (h->ownerPlayerId == player) AddHero(h);
        }
        CheckPicker();
        // Heroes present now were taken by the loop above, and these messages bring the later
        // changes. UI_MSG_PARTY_ACTIVE is left out because CheckPicker registers it together with
        // the picker.
        for (u32 code : {UI_MSG_HERO_ADDED, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_MARK_CHANGED,
                         UI_MSG_PARTY_PLAYER_FLAG0_ON, UI_MSG_PARTY_PLAYER_FLAG0_OFF})
            FrameRegisterNotify(frameId, code);
    }

    // Both the agent and the player id must match the client's own. This decides who gets the
    // ready menu and the hero picker.
    bool Own() const { return ChCliGetPlayerAgentId(player) == ChCliGetOwnAgentId() && player == MsCliGetPlayerId(); }
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    u32 HeroCount() const {
        u32 n = 0;
        while (n < kPtPlayerHeroSlots && heroes[n]) ++n;
        return n;
    }

    void AddHero(const PartyHeroEntry* h) {
        // The count is also the index of the first free slot: with {41, 57} shown, the next hero
        // goes to heroes[2] and is told slot 2.
        const u32 n = HeroCount();
        // With seven heroes there is no free element left, and storing another would write past
        // the array.
        if (n == kPtPlayerHeroSlots) {
            LogPrintA(2, "PtPlayer: player %u brings an eighth hero %u; not shown", player, h->agentId);
            return;
        }
        // A second entry for one agent would need the same child id, so both the child frames and
        // the array are searched first.
        if (Child(kPtPlayerHeroBase + h->agentId) || std::find(heroes, heroes + n, h->agentId) != heroes + n) {
            LogPrintA(2, "PtPlayer: hero %u is shown already", h->agentId);
            return;
        }
        heroes[n] = h->agentId;
        // Only the low 13 bits of the status style pass on to the hero entry; 0x300 is added on
        // creation.
        const u32 style = PtEntryStatusStyle(frameId) & 0x1FFF;
        const u32 e = FrameCreate(frameId, style | 0x300, kPtPlayerHeroBase + h->agentId, PtHeroProc, uintptr_t(h), nullptr);
        FrameSendMessage(e, PT_HERO_MSG_SLOT, n, 0);
        FrameQueueLayout(frameId);
    }

    void RemoveHero(u32 agent) {
        const u32 n = HeroCount();
        u32* at = std::find(heroes, heroes + n, agent);
        const u32 entry = Child(kPtPlayerHeroBase + agent);
        if (at == heroes + n || !entry) {
            LogPrintA(2, "PtPlayer: hero %u of player %u is not shown", agent, player);
            return;
        }
        // The deselection goes out while the hero entry still exists. The roster answers it by
        // sending the cleared state back through OnControl, which still finds the child to update.
        if (selectedHero == agent) {
            selectedHero = 0;
            const PtSelection s{kPtSelHero, 0, PtPackKey(player, agent)};
            FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&s), 0);
        }
        FrameDestroy(entry);
        // Closes the gap so that the list stays packed. Removing 41 from {41, 57, 63} first gives
        // {57, 63, 63}; the next line zeroes the last copy, leaving {57, 63}.
        std::copy(at + 1, heroes + n, at);
        heroes[n - 1] = 0;
        // n is still the old count, so this reaches the heroes that moved up: slots 0 and 1 in the
        // example above. Removing the last hero sends nothing.
        for (u32 slot = u32(at - heroes); slot + 1 < n; ++slot)
            FrameSendMessage(Child(kPtPlayerHeroBase + heroes[slot]), PT_HERO_MSG_SLOT, slot, 0);
        FrameQueueLayout(frameId);
    }

    // The picker stands on the own entry in an outpost whose map allows
    // heroes, while the account has a hero.
    void CheckPicker() {
        u32 cursor = 0;
        // A cursor of 0 starts the search at the front, so any result means that the account has
        // at least one hero.
        const bool wanted = Own() && MsCliGetInstanceType() == 0 && !(MsCliGetMapFlags() & kMapNoHeroes) &&
                            ChCliNextHero(&cursor) != nullptr;
        u32 picker = Child(kPtPlayerPicker);
        if (!wanted) {
            if (picker) {
                // The picker and its UI_MSG_PARTY_ACTIVE registration come and go together;
                // otherwise a repeated check could register twice or leave one behind.
                FrameDestroy(picker);
                FrameUnregisterNotify(frameId, UI_MSG_PARTY_ACTIVE);
                FrameQueueLayout(frameId);
            }
            return;
        }
        if (!picker) {
            picker = FrameCreate(frameId, 0x300, kPtPlayerPicker, PtHeroPickerProc, 0, nullptr);
            FrameRegisterNotify(frameId, UI_MSG_PARTY_ACTIVE);
            FrameQueueLayout(frameId);
        }
        // Runs for an existing picker too, so a check made while the party is active leaves it
        // hidden.
        if (PyCliIsActive()) FrameShow(picker, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtEntryStatus && n->code == GM_STATUS_NOTIFY_OUTPOST_AGENT) {
            // The status line's wparam becomes the selected field and the player id the key.
            // Nothing is highlighted here; that waits for the parent's answer.
            const PtSelection s{kPtSelPlayer, u32(n->wparam), player};
            FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&s), 0);
        } else if (n->childId == kPtPlayerReady && n->code == UI_DROP_MENU_NOTIFY_OPENED) {
            // The items are added when the menu reports that it opened, so their labels are looked
            // up at that moment.
            const u32 menu = Child(kPtPlayerReady);
            const UiDropMenuEntry ready{kPtReadyItemReady, nullptr, nullptr, 0, TextChars(TextGet(65933))};
            const UiDropMenuEntry notReady{kPtReadyItemNotReady, nullptr, nullptr, 0, TextChars(TextGet(68603))};
            FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, uintptr_t(&ready), 0);
            FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, uintptr_t(&notReady), 0);
        } else if (n->childId == kPtPlayerReady && n->code == UI_DROP_MENU_NOTIFY_PICKED) {
            // A command is sent only when the choice differs from the present state: picking ready
            // while already ready sends nothing.
            const bool ready = PyCliGetMemberState(party, player) != 0;
            if (n->wparam == kPtReadyItemReady) {
                if (!ready) PyCliSetPlayerOption(1);
            } else if (n->wparam == kPtReadyItemNotReady) {
                if (ready) PyCliSetPlayerOption(0);
            } else {
                LogPrintA(2, "PtPlayer: ready menu item %u is unknown", u32(n->wparam));
            }
        } else if (n->childId == kPtPlayerAssist && n->code == 6) {
            // The called target may have left since the mark was set, so it is checked before it
            // gets the hover.
            if (AvIsAgentValid(assistAgent)) AvSetHover(assistAgent);
        } else if (n->childId >= kPtPlayerHeroBase && n->code == kPtNotifySelection) {
            // Hero entries have the ids from kPtPlayerHeroBase up, and their selection record is
            // passed on unchanged.
            FrameNotifyParent(frameId, kPtNotifySelection, n->wparam, 0);
        }
    }

    // Puts the marker on the side that faces the middle of the screen. With a root 1600 wide, an
    // entry centred at 300 gets it on the right, one centred at 1200 on the left. A layout is
    // queued only when the side changes.
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        const u32 assist = Child(kPtPlayerAssist);
        if (!p || !assist) return;
        FrPointF centre{};
        FrameMapPoint(&centre, FrameGetParent(frameId), {p->x + p->width / 2, p->y + p->height / 2}, 0);
        const u32 left = centre.x <= FrRootGetSize().w / 2 ? 1 : 0;
        u32 was = 0;
        FrameSendMessage(assist, PT_ASSIST_MSG_GET_RIGHT, 0, uintptr_t(&was));
        FrameSendMessage(assist, PT_ASSIST_MSG_SET_RIGHT, left, 0);
        if (was != left) FrameQueueLayout(frameId);
    }

    // Each child takes its part of r and leaves the rest to the next, so the order of the calls is
    // the order on screen. OnMeasure goes through the children in the same order.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 ready = Child(kPtPlayerReady)) MarginsGetContentRect(ready, 0x94, &r, nullptr);
        MarginsSpec line{};
        if (const u32 status = Child(kPtEntryStatus)) MarginsGetContentRect(status, 0x130, &r, &line);
        // Gives the hero entries and the picker the left edge again, whatever the lines above took
        // from it.
        r.x0 = 0;
        for (u32 i = 0; i < HeroCount(); ++i)
            if (const u32 e = Child(kPtPlayerHeroBase + heroes[i])) MarginsGetContentRect(e, 0x130, &r, nullptr);
        if (const u32 picker = Child(kPtPlayerPicker); picker && FrameIsVisible(picker))
            MarginsGetContentRect(picker, 0x130, &r, nullptr);
        if (const u32 assist = Child(kPtPlayerAssist)) {
            const FrSizeF a = FrameMeasure(assist, {s->clientWidth, s->clientHeight});
            u32 right = 0;
            FrameSendMessage(assist, PT_ASSIST_MSG_GET_RIGHT, 0, uintptr_t(&right));
            // The marker stands outside the client area, just past the right edge or its own width
            // before the left one. That is why OnMeasure leaves it out.
            const float x = right ? s->clientWidth : -a.w;
            // Centres the marker on the status line: a line at y 40 with height 20 and a marker 16
            // high give 42.
            const float y = line.y + (line.outHeight - a.h) / 2;
            FrameSetRect(assist, {x, y}, a);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF top{0, 0};
        if (const u32 ready = Child(kPtPlayerReady)) MarginsGrowSize(ready, 0x94, &r, &top, nullptr);
        if (const u32 status = Child(kPtEntryStatus)) MarginsGrowSize(status, 0x30, &r, &top, nullptr);
        // The ready menu and status line are measured together and only their height is kept; the
        // width is always the one offered. Heroes and a visible picker then add to it.
        FrSizeF size{m->availableWidth, top.h};
        FrRectF rest{0, 0, m->availableWidth, m->availableHeight};
        for (u32 i = 0; i < HeroCount(); ++i)
            if (const u32 e = Child(kPtPlayerHeroBase + heroes[i])) MarginsGrowSize(e, 0x130, &rest, &size, nullptr);
        if (const u32 picker = Child(kPtPlayerPicker); picker && FrameIsVisible(picker))
            MarginsGrowSize(picker, 0x130, &rest, &size, nullptr);
        *m->out = size;
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case PT_ENTRY_MSG_SELECTION: {
                const auto* s = reinterpret_cast<const PtSelection*>(w);
                if (!s) return 0;
                if (s->kind == kPtSelPlayer && s->key == player) {
                    FrameSendMessage(Child(kPtEntryStatus), GM_STATUS_MSG_HIGHLIGHT, s->selected, 0);
                } else if (s->kind == kPtSelHero) {
                    u32 owner = 0, hero = 0;
                    // A hero's key packs the owner and the agent. Comparing the owner first keeps
                    // a selection meant for another player from changing selectedHero.
                    PtUnpackKey(s->key, &owner, &hero);
                    if (owner != player) return 0;
                    selectedHero = s->selected ? hero : 0;
                    if (const u32 e = Child(kPtPlayerHeroBase + hero)) FrameSendMessage(e, PT_ENTRY_MSG_SELECTION, w, 0);
                }
                return 0;
            }
            case UI_MSG_HERO_ADDED:
                CheckPicker();
                return 0;
            case UI_MSG_PARTY_MARK_CHANGED: {
                if (!words) return 0;
                const u32 assist = Child(kPtPlayerAssist);
                // words[2] is the player whose mark ends, words[0] the one who marks and words[1]
                // the target. The end is handled first, so {3, 90, 3} hides player 3's marker and
                // then shows it again for agent 90.
                if (words[2] == player) {
                    assistAgent = 0;
                    FrameShow(assist, 0);
                }
                if (words[0] == player) {
                    assistAgent = words[1];
                    FrameShow(assist, 1);
                    FrameSendMessage(assist, PT_ASSIST_MSG_SET_RECENT, 1, 0);
                } else if (words[0]) {
                    FrameSendMessage(assist, PT_ASSIST_MSG_SET_RECENT, 0, 0);
                }
                FrameQueueLayout(frameId);
                return 0;
            }
            case UI_MSG_PARTY_HERO_ADDED: {
                const auto* n = reinterpret_cast<const PyCliHeroNote*>(w);
                if (n && n->entry && n->party == party && n->entry->ownerPlayerId == player) AddHero(n->entry);
                return 0;
            }
            case UI_MSG_PARTY_HERO_REMOVED:
                // The words are the party, the hero's agent and the owner, in that order.
                if (words && words[0] == party && words[2] == player) RemoveHero(words[1]);
                return 0;
            case UI_MSG_PARTY_PLAYER_FLAG0_ON:
            case UI_MSG_PARTY_PLAYER_FLAG0_OFF: {
                const auto* n = reinterpret_cast<const PyCliPlayerNote*>(w);
                if (!n || !n->entry || n->party != party || n->entry->playerId != player) return 0;
                if (info->code == UI_MSG_PARTY_PLAYER_FLAG0_ON) {
                    // The status line keeps its absent look across a re-bind.
                    FrameSendMessage(Child(kPtEntryStatus), GM_STATUS_MSG_PRESENT, 1, 0);
                    FrameSendMessage(Child(kPtEntryStatus), GM_STATUS_MSG_PLAYER, player, 0);
                } else {
                    FrameSendMessage(Child(kPtEntryStatus), GM_STATUS_MSG_PRESENT, 0, 0);
                    FrameShow(Child(kPtPlayerAssist), 0);
                }
                return 0;
            }
            case UI_MSG_PARTY_ACTIVE:
                // A nonzero word hides the picker. On zero the picker is asked to check for itself
                // whether it should show. Either way the layout is redone, as a hidden picker
                // takes no room.
                if (const u32 picker = Child(kPtPlayerPicker); picker && words) {
                    if (words[0])
                        FrameShow(picker, 0);
                    else
                        FrameSendMessage(picker, PT_PICKER_MSG_CHECK, 0, 0);
                    FrameQueueLayout(frameId);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IPtPlayer

u32 PtPlayerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtPlayer::CPartyPlayerEntry>::Proc(info, w, l);
}
