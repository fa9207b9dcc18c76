/*
 * Stacks the members of one party and its offers in keyed lists, or, as the join panel, shows only
 * the incoming offers. OnAttach creates the lists, fills them from the client's party data and
 * registers for changes, which OnControl turns into calls of Item and Remove. The roster owns the
 * single selection: entries report upward, Select switches the old entry off and the new one on,
 * then tells the parent. The counters tell the parent when the first counted entry appears and the
 * last one goes.
 */
#include "ui/game/party/PtRoster.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliPet.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtPartyEntry.h"
#include "ui/game/party/PtPlayer.h"
#include "ui/game/party/PtTeamAgent.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentQuery.h"

namespace IPtRoster {

// Size of counts, which is indexed by selection kind. Count does not check the index, so the kinds
// passed to it must stay below this.
constexpr u32 kKinds = 10;
// Most offers taken over on attach. The fill loop tests this bound as well as n, so a larger n
// cannot lead it past the array.
constexpr u32 kOfferRoom = 256;

class CPartyRoster : public UiCtlInstance {
public:
    u32 party = 0;
    // Stays 1 from the first change until PT_ROSTER_MSG_CHANGED reads it, so several changes in
    // between are reported once.
    u32 changed = 0;
    // Kind and key count only while selected is nonzero. The key is a party, a player or an agent,
    // or for a hero the owner and agent packed together.
    PtSelection selection{};
    // Entries per kind, with total as their sum; Count and Uncount change both together. Pets and
    // minions are not counted, so a roster holding only those does not report itself as filled.
    u32 counts[kKinds] = {};
    u32 total = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    bool Join() const { return FrameTestStyle(frameId, kPtRosterJoinPanel) != 0; }
    // Collects the roster's own style bits from 0x1 to 0x1000 for its entries. A roster with 0x1
    // and 0x10 set gives them 0x11; bits from 0x2000 up are not handed down.
    u32 ItemStyle() const {
        u32 style = 0;
        for (u32 bit = 1; bit < 0x2000; bit <<= 1)
            if (FrameTestStyle(frameId, bit)) style |= bit;
        return style;
    }

    void OnAttach(uintptr_t w) override {
        party = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        if (!Join()) {
            // The lists must exist before the fill below, since Item adds nothing when its list is
            // absent.
            for (u32 id : {kPtRosterPlayers, kPtRosterHenchmen, kPtRosterPets, kPtRosterMinions}) List(id);
            Header(kPtRosterPetHeader, 51862);
            Header(kPtRosterMinionHeader, 56559);
        }
        if (FrameTestStyle(frameId, kPtRosterShowTeam)) {
            const u32 name = FrameCreate(frameId, 0xB00, kPtRosterTeamName, CtlTextMlProc, 0, nullptr);
            CtlTextMlSetText(name, TextChars(PtTeamNameText(party)));
            if (FrameTestStyle(frameId, kPtRosterTeamFaint)) FrameSetAlpha(name, 0.7f);
        }
        // Offers are listed only in instance type 0; elsewhere neither the list nor its messages
        // are set up.
        const bool outpost = MsCliGetInstanceType() == 0;
        if (outpost) {
            List(Join() ? kPtRosterJoin : kPtRosterOffers);
            u32 parties[kOfferRoom], n = 0;
            if (Join())
                PyCliCollectIncomingOffers(parties, kOfferRoom, &n);
            else
                PyCliCollectOutgoingOffers(parties, kOfferRoom, &n);
            for (u32 i = 0; i < n && i < kOfferRoom; ++i) AddParty(Join() ? kPtRosterJoin : kPtRosterOffers, parties[i]);
            // Without an argument this picks the first invitation, so the join panel opens with
            // one selected if there is any.
            if (Join()) SelectNext();
            FrameRegisterNotify(frameId, Join() ? UI_MSG_PARTY_OFFER_IN_ADDED : UI_MSG_PARTY_OFFER_OUT_ADDED);
            FrameRegisterNotify(frameId, UI_MSG_PARTY_OFFER_REMOVED);
        }
        // The join panel has no member lists, so it must not go on to the members or their
        // messages.
        if (Join()) return;
        for (u32 i = 0, n = PyCliGetPartyPlayerEntryCount(party); i < n; ++i)
            if (const PartyPlayerEntry* e = PyCliGetPartyPlayerEntry(party, i)) AddPlayer(e);
        for (u32 i = 0, n = PyCliGetPartyHenchmanCount(party); i < n; ++i)
            if (const PartyHenchmanEntry* e = PyCliGetPartyHenchman(party, i)) AddHenchman(e);
        for (u32 i = 0, n = PyCliGetPartyMinionCount(party); i < n; ++i)
            if (const u32* a = PyCliGetPartyMinion(party, i)) AddMinion(*a);
        for (u32 code : {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED,
                         UI_MSG_PARTY_PLAYER_JOINED, UI_MSG_PARTY_PLAYER_LEFT, UI_MSG_PARTY_MINION_ADDED,
                         UI_MSG_PARTY_MINION_REMOVED})
            FrameRegisterNotify(frameId, code);
    }

    void List(u32 id) { FrameCreate(frameId, 0x300, id, CtlFrameListProc, 0, nullptr); }
    // The header starts open but hidden. AddMinion shows it with the first entry of its list and
    // RemoveMinion hides it with the last.
    void Header(u32 id, u32 text) {
        const u32 h = FrameCreate(frameId, 0xB00, id, UiCtlGroupHeaderProc, uintptr_t(TextGet(text)), nullptr);
        FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, 1, 0);
        FrameShow(h, 0);
    }
    // Returns 0 when the list is missing, the key is taken or the add fails. The callers count an
    // entry only on a nonzero result, which keeps the counters equal to what is listed.
    u32 Item(u32 list, u32 key, FrProc proc, uintptr_t param, u32 style) {
        const u32 l = Child(list);
        if (!l) return 0;
        if (CtlFrameListGetItem(l, key)) {
            LogPrintA(2, "PtRoster: %u is listed already in list %u", key, list);
            return 0;
        }
        const u32 item = CtlFrameListAddItem(l, style, key, proc, param);
        // OnEnable reaches only the entries present at that time, so one added to a disabled
        // roster has to be disabled here.
        if (item && !FrameIsEnabled(frameId)) FrameEnable(item, 0);
        Changed();
        return item;
    }
    // True only if the key was listed. Callers call Uncount on true alone, so a repeated removal
    // message changes nothing.
    bool Remove(u32 list, u32 key) {
        const u32 l = Child(list);
        if (!l || !CtlFrameListGetItem(l, key)) return false;
        FrameSendMessage(l, CTL_FLIST_MSG_REMOVE, key, 0);
        Changed();
        return true;
    }
    void Changed() {
        changed = 1;
        FrameQueueLayout(frameId);
        FrameInvalidateLayout(frameId);
    }
    void Count(u32 kind) {
        ++counts[kind];
        // The parent hears of the step from 0 to 1 only, not of further entries.
        if (++total == 1) FrameNotifyParent(frameId, kPtNotifyActivated, 1, 0);
    }
    void Uncount(u32 kind, u32 n) {
        // The fields are unsigned, so taking off more than is there would wrap round to a huge
        // count. Such a call is refused as a whole.
        if (kind >= kKinds || counts[kind] < n || total < n) {
            LogPrintA(2, "PtRoster: %u entries of kind %u are not counted", n, kind);
            return;
        }
        counts[kind] -= n;
        total -= n;
        // The test of n keeps a clear of an already empty list from reporting once more that the
        // roster is empty.
        if (n && total == 0) FrameNotifyParent(frameId, kPtNotifyActivated, 0, 0);
    }

    void AddPlayer(const PartyPlayerEntry* e) {
        // The record lives only for this call; the player entry copies the ids out of it in its
        // OnAttach.
        const PtPlayerRecord r{party, e};
        if (Item(kPtRosterPlayers, e->playerId, PtPlayerProc, uintptr_t(&r), ItemStyle())) Count(kPtSelPlayer);
    }
    void AddHenchman(const PartyHenchmanEntry* e) {
        if (Item(kPtRosterHenchmen, e->agentId, PtHenchmanProc, uintptr_t(e), ItemStyle())) Count(kPtSelHenchman);
    }
    void AddParty(u32 list, u32 other) {
        if (!other) {
            LogPrintA(2, "PtRoster: an offer without a party");
            return;
        }
        const u32 kind = list == kPtRosterJoin ? kPtSelParty : kPtSelPartyOther;
        // The party index is passed as the value itself, where the other entries are given a
        // pointer.
        if (Item(list, other, PtPartyEntryProc, other, list == kPtRosterJoin ? kPtPartyEntryJoinStyle : 0)) Count(kind);
    }
    void AddMinion(u32 agent) {
        const u32 flags = GmAgentRecordFlags(agent);
        // With the flag-only style, agents without 0x400 are left out, pets included.
        if (FrameTestStyle(frameId, kPtRosterMinionFlagOnly) && !(flags & 0x400)) return;
        ChCliPetRecord pet{};
        const bool isPet = ChCliGetPet(agent, &pet) != 0;
        // These two flags bar an agent unless it is a pet. With flags 0x500 a pet is listed and
        // any other agent is dropped, even under the flag-only style.
        if (!isPet && (flags & (0x100 | 0x4000))) return;
        const u32 list = isPet ? kPtRosterPets : kPtRosterMinions;
        if (Item(list, agent, PtTeamAgentProc, uintptr_t(&agent), ItemStyle()))
            FrameShow(Child(isPet ? kPtRosterPetHeader : kPtRosterMinionHeader), 1);
    }
    void RemoveMinion(u32 agent) {
        // Both lists are searched instead of asking for the pet record, because an agent may have
        // become a pet after it was listed as a minion.
        for (u32 list : {kPtRosterMinions, kPtRosterPets})
            if (Remove(list, agent)) {
                if (CtlFrameListIsEmpty(Child(list)))
                    FrameShow(Child(list == kPtRosterPets ? kPtRosterPetHeader : kPtRosterMinionHeader), 0);
                return;
            }
    }

    // A hero has no entry of its own in the lists and is found through its owner's player entry.
    // The result ~0u marks a kind that cannot be selected here.
    u32 ListOfKind(u32 kind) const {
        switch (kind) {
            case kPtSelHenchman: return kPtRosterHenchmen;
            case kPtSelHero:
            case kPtSelPlayer: return kPtRosterPlayers;
            case kPtSelParty: return kPtRosterJoin;
            case kPtSelPartyOther: return kPtRosterOffers;
            default: return ~0u;
        }
    }
    u32 ItemOf(const PtSelection& s) const {
        const u32 list = ListOfKind(s.kind);
        if (list == ~0u || !Child(list)) return 0;
        u32 key = u32(s.key);
        // Reduces a hero's key to its owner: player 3 with hero 57 gives list key 3, and that
        // player's entry passes the message on to the hero.
        if (s.kind == kPtSelHero) PtUnpackKey(s.key, &key, nullptr);
        return CtlFrameListGetItem(Child(list), key);
    }
    void Select(const PtSelection& s) {
        if (ListOfKind(s.kind) == ~0u) {
            LogPrintA(2, "PtRoster: selection kind %u is unknown", s.kind);
            return;
        }
        if (!s.selected) {
            // Only the current selection can be switched off. A late deselection of something else
            // is ignored and leaves the newer choice standing.
            if (selection.selected && s.kind == selection.kind && s.key == selection.key) Clear();
            return;
        }
        // The old entry is switched off before the new one is switched on. When both are heroes of
        // one player, the same entry gets both messages, and the reverse order would leave its
        // selectedHero at 0.
        if (const u32 old = selection.selected ? ItemOf(selection) : 0) {
            const PtSelection off{selection.kind, 0, selection.key};
            FrameSendMessage(old, PT_ENTRY_MSG_SELECTION, uintptr_t(&off), 0);
        }
        selection = s;
        if (const u32 item = ItemOf(selection)) FrameSendMessage(item, PT_ENTRY_MSG_SELECTION, uintptr_t(&selection), 0);
        FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&selection), 0);
    }
    // Also works when the selected entry has already been removed: ItemOf then finds nothing and
    // only the parent is told.
    void Clear() {
        if (const u32 old = selection.selected ? ItemOf(selection) : 0) {
            const PtSelection off{selection.kind, 0, selection.key};
            FrameSendMessage(old, PT_ENTRY_MSG_SELECTION, uintptr_t(&off), 0);
        }
        selection = {};
        FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&selection), 0);
    }
    // The join panel's next invitation: after the current one, else before it.
    void SelectNext(u32 gone = 0) {
        const u32 l = Child(kPtRosterJoin);
        if (!l) return;
        u32 frame = 0, key = 0;
        // gone must still be listed, as its neighbours are found from it. In the list 4, 7, 9,
        // leaving 7 selects 9 and leaving 9 selects 7. A lone invitation has no neighbour and
        // stays selected.
        if (gone) {
            CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, gone, &frame, &key);
            if (!frame) CtlFrameListGetNextItem(l, CTL_FLIST_BEFORE, gone, &frame, &key);
        } else {
            CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key);
        }
        if (frame) Select({kPtSelParty, 1, key});
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if ((n->childId == kPtRosterMinionHeader || n->childId == kPtRosterPetHeader) && n->code == UI_GROUP_NOTIFY_OPEN) {
            // Closing a header hides its list, and Walk passes over hidden lists, so the header
            // remains and the frames below move up.
            FrameShow(Child(n->childId == kPtRosterMinionHeader ? kPtRosterMinions : kPtRosterPets), n->wparam != 0);
            Changed();
            return;
        }
        if (n->childId > kPtRosterOffers || n->code != CTL_FLIST_NOTIFY_ITEM || !n->wparam) return;
        // The list wraps what its item reported: the outer wparam points to the item's own
        // notification, and that one's wparam carries the selection or the agent.
        const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (item->code == kPtNotifySelection && item->wparam) {
            Select(*reinterpret_cast<const PtSelection*>(item->wparam));
        } else if (item->code == kPtNotifyActivated) {
            const u32 agent = u32(item->wparam);
            // An agent still listed as a minion is taken out and added again, which repeats the
            // pet test and can move it under the pet header. One already among the pets stays put.
            if (CtlFrameListGetItem(Child(kPtRosterMinions), agent) && !CtlFrameListGetItem(Child(kPtRosterPets), agent)) {
                RemoveMinion(agent);
                AddMinion(agent);
            }
        }
    }

    void OnEnable(uintptr_t w) override {
        const u32 set = w ? 17 : 0, clear = w ? 0 : 17;
        // The same mouse flags are set when enabling and cleared when disabling, on the roster and
        // on each of its lists.
        FrameSetMouseFlags(frameId, set, clear);
        for (u32 id = kPtRosterPlayers; id <= kPtRosterOffers; ++id)
            if (const u32 l = Child(id)) {
                FrameSetMouseFlags(l, set, clear);
                u32 frame = 0, key = 0;
                // Each step looks up the entry after the last key, so the loop must not remove
                // entries on its way.
                for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                     CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
                    FrameEnable(frame, w != 0);
            }
        if (const u32 name = Child(kPtRosterTeamName)) FrameEnable(name, w != 0);
    }

    // Frames stand from the top down: the team name, then each list under
    // its header.
    template <class Fn>
    void Walk(Fn fn) const {
        if (const u32 name = Child(kPtRosterTeamName); name && FrameIsVisible(name)) fn(name, true);
        // The list ids must stay consecutive and in display order, because this loop takes the
        // order on screen from them.
        for (u32 id = kPtRosterPlayers; id <= kPtRosterOffers; ++id) {
            const u32 header = id == kPtRosterPets ? Child(kPtRosterPetHeader)
                               : id == kPtRosterMinions ? Child(kPtRosterMinionHeader) : 0;
            if (header && FrameIsVisible(header)) fn(header, false);
            if (const u32 l = Child(id); l && FrameIsVisible(l)) fn(l, false);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // y starts at the top edge and goes down. With a client height of 100, a team name 12 high
        // stands at 88; after the gap of 2, a list 30 high stands at 56.
        float y = s->clientHeight;
        Walk([&](u32 f, bool name) {
            const float width = name ? s->clientWidth - 8.0f : s->clientWidth;
            const FrSizeF m = FrameMeasure(f, {width, 0});
            y -= m.h;
            FrameSetRect(f, {0, y}, {width, m.h});
            if (name) y -= 2.0f;
        });
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float h = 0;
        // Uses the same width cut of 8 and gap of 2 as OnSize, or the height asked for would not
        // fit the frames. A name of 12 and a list of 30 give 44.
        Walk([&](u32 f, bool name) {
            h += FrameMeasure(f, {name ? m->availableWidth - 8.0f : m->availableWidth, 0}).h + (name ? 2.0f : 0.0f);
        });
        *m->out = {m->availableWidth, h};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_ROSTER_MSG_SELECTION:
                KV_ASSERTM(l, "PtRoster: no out record");
                *reinterpret_cast<PtSelection*>(l) = selection;
                return 0;
            case PT_ROSTER_MSG_CHANGED:
                // The out pointer may be null, in which case the flag is only reset.
                if (l) *reinterpret_cast<u32*>(l) = changed;
                changed = 0;
                return 0;
            case PT_ROSTER_MSG_SELECT_NEXT:
                SelectNext(selection.selected ? u32(selection.key) : 0);
                return 0;
            case UI_MSG_PARTY_OFFER_IN_ADDED:
            case UI_MSG_PARTY_OFFER_OUT_ADDED: {
                const auto* p = reinterpret_cast<const u32*>(w);
                if (!p) return 0;
                const u32 list = info->code == UI_MSG_PARTY_OFFER_IN_ADDED ? kPtRosterJoin : kPtRosterOffers;
                AddParty(list, *p);
                // The count is 1 when the new invitation is the only one, which then becomes the
                // selection. With others listed the current choice stays.
                if (list == kPtRosterJoin && counts[kPtSelParty] == 1) Select({kPtSelParty, 1, *p});
                return 0;
            }
            case UI_MSG_PARTY_OFFER_REMOVED: {
                const auto* p = reinterpret_cast<const u32*>(w);
                if (!p || p[1] > 3) return 0;
                // Reasons 0 and 2 concern the incoming list, 1 and 3 the outgoing one; larger
                // values were dropped above.
                const u32 list = (p[1] == 0 || p[1] == 2) ? kPtRosterJoin : kPtRosterOffers;
                const u32 kind = list == kPtRosterJoin ? kPtSelParty : kPtSelPartyOther;
                const bool wasSelected = selection.selected && selection.kind == kind && selection.key == p[0];
                u32 next = 0, nextKey = 0;
                if (wasSelected && list == kPtRosterJoin) {
                    // The neighbour has to be found before the removal, while the key still has a
                    // place in the list.
                    CtlFrameListGetNextItem(Child(list), CTL_FLIST_AFTER, p[0], &next, &nextKey);
                    if (!next) CtlFrameListGetNextItem(Child(list), CTL_FLIST_BEFORE, p[0], &next, &nextKey);
                }
                // Both kinds of roster register for this message, so one without the list, or
                // without this party in it, stops here with its counters untouched.
                if (!Remove(list, p[0])) return 0;
                Uncount(kind, 1);
                if (wasSelected) {
                    // The old entry is gone, so the selection is reset without a message to it.
                    // The parent hears once: of the neighbour if there is one, else of the empty
                    // selection.
                    selection = {};
                    if (next)
                        Select({kPtSelParty, 1, nextKey});
                    else
                        FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&selection), 0);
                }
                return 0;
            }
            default: break;
        }
        u32 p = 0;
        switch (info->code) {
            case UI_MSG_PARTY_HENCHMAN_ADDED:
            case UI_MSG_PARTY_PLAYER_JOINED:
            case UI_MSG_PARTY_MINION_ADDED:
            case UI_MSG_PARTY_HENCHMAN_REMOVED:
            case UI_MSG_PARTY_HENCHMEN_CLEARED:
            case UI_MSG_PARTY_PLAYER_LEFT:
            case UI_MSG_PARTY_MINION_REMOVED:
                // Lets through only messages about this roster's party. The cases below read w
                // without a check of their own and depend on this test.
                if (!PtNoteParty(info->code, w, &p) || p != party) return 0;
                break;
            default: return FrameDefProc(info, w, l);
        }
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_PARTY_HENCHMAN_ADDED:
                if (const auto* n = reinterpret_cast<const PyCliHenchmanNote*>(w); n->entry) AddHenchman(n->entry);
                break;
            case UI_MSG_PARTY_PLAYER_JOINED:
                if (const auto* n = reinterpret_cast<const PyCliPlayerNote*>(w); n->entry) AddPlayer(n->entry);
                break;
            case UI_MSG_PARTY_MINION_ADDED:
                if (const auto* n = reinterpret_cast<const PyCliMinionNote*>(w); n->agent) AddMinion(*n->agent);
                break;
            case UI_MSG_PARTY_HENCHMAN_REMOVED:
                if (Remove(kPtRosterHenchmen, words[1])) {
                    Uncount(kPtSelHenchman, 1);
                    // Comes after the removal, so Clear finds no entry to switch off and only
                    // resets the state and tells the parent.
                    if (selection.selected && selection.kind == kPtSelHenchman && selection.key == words[1]) Clear();
                }
                break;
            case UI_MSG_PARTY_HENCHMEN_CLEARED:
                FrameSendMessage(Child(kPtRosterHenchmen), CTL_FLIST_MSG_CLEAR, 0, 0);
                Changed();
                if (selection.selected && selection.kind == kPtSelHenchman) Clear();
                // The whole count goes at once: with four henchmen in a total of six, two remain.
                // With none listed, Uncount reports nothing.
                Uncount(kPtSelHenchman, counts[kPtSelHenchman]);
                break;
            case UI_MSG_PARTY_PLAYER_LEFT:
                if (Remove(kPtRosterPlayers, words[1])) {
                    Uncount(kPtSelPlayer, 1);
                    if (selection.selected && (selection.kind == kPtSelPlayer || selection.kind == kPtSelHero)) {
                        // The heroes leave with their owner's entry, so a selected hero is
                        // unpacked to its owner. If player 3 leaves while hero 57 of player 3 is
                        // selected, the selection is cleared.
                        u32 owner = u32(selection.key);
                        if (selection.kind == kPtSelHero) PtUnpackKey(selection.key, &owner, nullptr);
                        if (owner == words[1]) Clear();
                    }
                }
                break;
            // No Uncount follows, because AddMinion does not count its entries.
            case UI_MSG_PARTY_MINION_REMOVED: RemoveMinion(words[1]); break;
            default: break;
        }
        return 0;
    }
};

}  // namespace IPtRoster

u32 PtRosterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtRoster::CPartyRoster>::Proc(info, w, l);
}
