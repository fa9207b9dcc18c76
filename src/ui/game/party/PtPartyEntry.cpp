/*
 * Shows another party as one entry: its first player's name, its size and a tooltip that lists the
 * members. A click, or a target whose owner belongs to the party, is reported to the parent as a
 * selection; the highlight itself changes only when PT_ENTRY_MSG_SELECTION arrives. Member
 * notifications for this party refresh the size, and the name when a player leaves. The tooltip
 * builds its text through PtPartyMemberText, which other code can call as well.
 */
#include "ui/game/party/PtPartyEntry.h"

#include "avatars/AvApi.h"
#include "avatars/AvSelect.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/game/controls/GmAgentQuery.h"

namespace IPtPartyEntry {

// The messages that can change the member list. MemberTip both asks for them in CollectItems and
// tests against them in IsAffectedBy.
constexpr u32 kTipCodes[] = {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED,
                             UI_MSG_PARTY_HERO_ADDED,     UI_MSG_PARTY_HERO_REMOVED,     UI_MSG_PARTY_PLAYER_JOINED,
                             UI_MSG_PARTY_PLAYER_LEFT};
constexpr u32 kSelected = 0xFFFFEAB8, kNormal = 0xFFF0F0F0;

// Puts the separator between lines only, so the first has none before it. A null text adds neither
// a line nor a separator.
void AppendLine(std::u16string* out, const u16* coded) {
    if (!coded) return;
    if (!out->empty()) out->push_back(char16_t(PART_SEPARATOR));
    for (const u16* p = coded; *p; ++p) out->push_back(char16_t(*p));
}

// A missing tag or name stands as the empty text (1).
const u16* Line(u32 text, u32 agent, const u16* name) {
    // The profession is looked up only for an active character; others get the empty text in its
    // place, so the format still receives both of its arguments.
    const u16* tag = GmAgentIsCharActive(agent) ? GmAgentProfessionText(agent, 1) : nullptr;
    if (!tag || !*tag) tag = TextGet(1);
    if (!name || !*name) name = TextGet(1);
    return TextFormat(text, {TextCoded(10, tag), TextCoded(11, name)});
}

class MemberTip : public UiTipSource {
public:
    explicit MemberTip(u32 party) : party(party) {}
    const char16_t* GetText() override {
        // Built anew on each call, so it follows the party's current members. The returned pointer
        // refers to the member string and holds until the next call or the end of this object.
        text = PtPartyMemberText(party);
        return text.c_str();
    }
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t w, uintptr_t) override {
        // Of the listed messages, only those that PtNoteParty resolves to this party count.
        u32 p = 0;
        for (u32 c : kTipCodes)
            if (info->code == c) return PtNoteParty(c, w, &p) && p == party;
        return 0;
    }
    void CollectItems(std::vector<u32>* codes) override { codes->insert(codes->end(), std::begin(kTipCodes), std::end(kTipCodes)); }

    u32 party;
    std::u16string text;
};

// The base must stay the first member, because MakeTip is given a pointer to it and casts that
// back to the whole request.
struct TipRequest {
    UiTipSourceRequest base;
    u32 party;
};

UiTipSource* MakeTip(const UiTipSourceRequest* r) {
    return new MemberTip(reinterpret_cast<const TipRequest*>(r)->party);
}

class CPartySummaryEntry : public UiCtlInstance {
public:
    u32 party = 0;
    bool tip = false;

    // The entry's style decides the kind. It goes out with each report and must match in
    // PT_ENTRY_MSG_SELECTION.
    u32 Kind() const { return FrameTestStyle(frameId, kPtPartyEntryJoinStyle) ? kPtSelParty : kPtSelPartyOther; }
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    // The value at w is the party's id. The children come first, since Size and Leader write to
    // them; then the current target is tested, as its change message may have come before this
    // entry existed.
    void OnAttach(uintptr_t w) override {
        party = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(party != 0, "PtPartyEntry: the own party has no summary");
        FrameCreate(frameId, 0x2000, kPtPartyEntryName, GmAgentNameLabelProc, 0, u"NameProf");
        const u32 selection = FrameCreate(frameId, 0, kPtPartyEntrySelection, GmCtlSelectionProc, 0, u"Selection");
        FrameSetLayer(selection, -1);
        FrameCreate(frameId, 0x22000, kPtPartyEntryCount, CtlTextProc, 0, u"TxtCount");
        Size();
        Leader();
        if (const u32 agent = AvGetHoverOrSelected()) Target(agent);
        FrameRegisterNotify(frameId, UI_MSG_TARGET_CHANGED);
        PtRegisterMemberNotifications(frameId);
    }
    void Size() {
        const u32 n = PtPartySize(party);
        const u32 count = Child(kPtPartyEntryCount);
        // A party of one shows neither count nor tooltip and uses the layout without the count.
        // The tip flag follows this, so the tooltip is set once on reaching two members, not at
        // each change of size.
        if (n < 2) {
            if (tip) FrameClearTooltipPlacement(frameId);
            tip = false;
            FrameShow(count, 0);
            FrameApplyLayout(frameId, u"PartyEntry-NoCount");
            return;
        }
        if (!tip) {
            tip = true;
            const TipRequest r{{MakeTip}, party};
            FrameSetTooltip(frameId, 0, UiTipTextProc, &r, sizeof r);
        }
        CtlTextSetText(count, TextChars(TextFormat(1221, {TextNum(1, n)})));
        FrameShow(count, 1);
        FrameApplyLayout(frameId, u"PartyEntry");
    }
    void Leader() {
        // The player at index 0 stands for the party. If there is none, the label keeps its last
        // name.
        const PartyPlayerEntry* first = PyCliGetPartyPlayerEntry(party, 0);
        if (first) FrameSendMessage(Child(kPtPartyEntryName), GM_NAME_LABEL_SET_PLAYER, first->playerId, 0);
    }
    void Report() {
        // Lives on the stack, so the parent can read it only during the notification.
        const PtSelection s{Kind(), 1, party};
        FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&s), 0);
    }
    void Target(u32 agent) {
        // The owner is looked up in the party, not the agent itself. An agent without an owner is
        // ignored.
        const u32 owner = GmAgentOwner(agent);
        if (owner && PyCliPartyFindPlayerEntry(party, owner, nullptr)) Report();
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !m->pressed) return;
        if (const PartyPlayerEntry* first = PyCliGetPartyPlayerEntry(party, 0)) {
            // The first value is 3 for a double click and 6 for a single one; the second is the
            // first player's id. The entry reports itself even if that player is missing.
            const u32 r[2] = {(m->doubleClick & 1) ? 3u : 6u, first->playerId};
            FrameBroadcast(UI_MSG_SELECT_PLAYER, uintptr_t(r), 0);
        }
        Report();
    }
    void OnMouseHover(uintptr_t w) override { FrameSendMessage(Child(kPtPartyEntrySelection), GM_SELECTION_MSG_HOVER, w != 0, 0); }
    // Without its form the entry stands as high as its name.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        // A height above 0 is already an answer and stays. Otherwise the name decides, with 22 as
        // the least: a name of 18 gives 22, one of 30 gives 30.
        if (!m || !m->out || m->out->h > 0) return;
        const FrSizeF name = FrameMeasure(Child(kPtPartyEntryName), {m->availableWidth, m->availableHeight});
        *m->out = {m->availableWidth, name.h > 22.0f ? name.h : 22.0f};
    }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p || !tip) return;
        FrPointF centre{};
        // The entry's centre is mapped from its parent and compared with half the root's width. In
        // a root 1920 wide, a centre at 1200 lies right of 960 and gives 10 and 12; on the left
        // the two change places.
        FrameMapPoint(&centre, FrameGetParent(frameId), {p->x + p->width / 2, p->y + p->height / 2}, 0);
        const bool right = centre.x > FrRootGetSize().w / 2;
        FrameSetTooltipPlacement(frameId, right ? 10 : 12, right ? 12 : 10, {0, 0});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == PT_ENTRY_MSG_SELECTION) {
            const auto* s = reinterpret_cast<const PtSelection*>(w);
            // A selection for another party or another kind leaves this entry as it is, so the
            // same message can go to several entries.
            if (!s || s->key != party || s->kind != Kind()) return 0;
            FrameSendMessage(Child(kPtPartyEntrySelection), GM_SELECTION_MSG_SELECT, s->selected, 0);
            const u32 colour = s->selected ? kSelected : kNormal;
            FrameSendMessage(Child(kPtPartyEntryName), GM_NAME_LABEL_SET_COLOR, uintptr_t(&colour), 0);
            CtlTextSetColor(Child(kPtPartyEntryCount), &colour);
            return 0;
        }
        if (info->code == UI_MSG_TARGET_CHANGED) {
            if (const auto* t = reinterpret_cast<const AvTargetChanged*>(w); t && t->marked) Target(t->marked);
            return 0;
        }
        if (PtIsMemberNotification(info->code)) {
            u32 p = 0;
            if (!PtNoteParty(info->code, w, &p) || p != party) return 0;
            Size();
            // The player who left may have been the one at index 0, so the name is read again.
            if (info->code == UI_MSG_PARTY_PLAYER_LEFT) Leader();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IPtPartyEntry

u32 PtPartyEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtPartyEntry::CPartySummaryEntry>::Proc(info, w, l);
}

// Lists each player followed by the heroes that player owns, then the henchmen. With players A and
// B and a hero of B, the order is A, B, the hero. Missing player and henchman entries are logged
// and skipped, and a party without members gives an empty string.
std::u16string PtPartyMemberText(u32 party) {
    using namespace IPtPartyEntry;
    std::u16string out;
    for (u32 i = 0, n = PyCliGetPartyPlayerEntryCount(party); i < n; ++i) {
        const PartyPlayerEntry* p = PyCliGetPartyPlayerEntry(party, i);
        if (!p) {
            LogPrintA(2, "PtPartyEntry: party %u has no player at %u", party, i);
            continue;
        }
        AppendLine(&out, Line(1222, ChCliGetPlayerAgentId(p->playerId), ChCliGetPlayerName(p->playerId)));
        // The party's heroes are one list for all players, so it is searched again for each player
        // and filtered by owner.
        for (u32 h = 0, heroes = PyCliGetPartyHeroCount(party); h < heroes; ++h)
            if (const PartyHeroEntry* e = PyCliGetPartyHero(party, h); e && e->ownerPlayerId == p->playerId)
                AppendLine(&out, Line(50540, e->agentId, ChCliGetAgentName(e->agentId)));
    }
    for (u32 i = 0, n = PyCliGetPartyHenchmanCount(party); i < n; ++i) {
        const PartyHenchmanEntry* h = PyCliGetPartyHenchman(party, i);
        if (!h) {
            LogPrintA(2, "PtPartyEntry: party %u has no henchman at %u", party, i);
            continue;
        }
        AppendLine(&out, Line(1222, h->agentId, ChCliGetAgentName(h->agentId)));
    }
    return out;
}
