/*
 * Runs the controls for forming a party: a panel with the map's main button and an inner panel for
 * inviting players. A press on the main button passes through Press, sometimes a confirmation box,
 * and Go, which picks the client command for the kind of map. Client notifications come back
 * through OnControl, which updates the request flags and calls Refresh to show or enable the
 * button again. The invite panel keeps its own target and hands roster selections up to the party
 * panel, which forwards them to the action button. Children are created to suit the map, so code
 * after OnAttach looks them up by id and mostly allows for their absence.
 */
#include "ui/game/party/PtFormation.h"

#include <algorithm>
#include <string>

#include "avatars/AvApi.h"
#include "avatars/AvSelect.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/ChCliApi.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtJoin.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/hud/GmStartMenuBase.h"

namespace IPtFormation {

// Either bit disables the main button. An error, an active party, a choice list or a command
// result clears kSent; kWaiting is cleared by PT_PANEL_MSG_WAITING with 0 or by
// PT_PANEL_MSG_ENTER.
constexpr u32 kWaiting = 0x1, kSent = 0x2;
constexpr u32 kMapFlagConfirm = 0x100, kMapFlagNoConfirm = 0x80000, kMapFlagReady = 0x100000, kMapFlagGuide = 0x40000;
// Indices into a mission row, which is read as an array of u32 words.
constexpr u32 kWordConfirmSize = 6, kWordMaxParty = 7, kWordMaxPlayers = 9, kWordName = 29;
constexpr u32 kSearchEntry = 14;
constexpr u32 kInviteGapMs = 1000;

// The range check must come before ConstMissionGet, since the client's map id may lie past the
// table. Callers have to accept null.
const u32* MapRow() {
    const u32 map = MsCliGetMapId();
    return map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
}

// Without a row the result is 0, so a limit tested as "size < Word(...)" fails and nothing is
// permitted on an unknown map.
u32 Word(u32 word) {
    const u32* row = MapRow();
    return row ? row[word] : 0;
}

// Only a leader whose party is not active may invite. On map type 4 neither size limit applies;
// elsewhere both must leave room: with a party limit of 8, a size of 7 passes and a size of 8 does
// not.
u32 InvitePermitted() {
    if (!PyCliIsLeader() || PyCliIsActive()) return 0;
    return MsCliGetMapType() == 4 ||
           (PtPartySize(0) < Word(kWordMaxParty) && PyCliGetPartyPlayerEntryCount(0) < Word(kWordMaxPlayers));
}

class CPartyPanel : public UiCtlInstance {
public:
    // Tournament key chosen before battle selection was active, 0 for none. It is sent when
    // UI_MSG_PARTY_BATTLE_MODE arrives and dropped on UI_MSG_PARTY_ERROR.
    u32 pending = 0;
    // A combination of kWaiting and kSent. Call Refresh after changing it, or the main button
    // keeps its old state.
    u32 flags = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    // Builds the children this map needs, then brings them up to date, and registers for client
    // notifications last.
    void OnAttach(uintptr_t) override {
        if (PtMapHasPartyButton()) FrameCreate(frameId, 0x8300, kPtPanelMain, UiCtlBtnProc, 0, nullptr);
        if (GmStartMenuEntryAvailable(kSearchEntry))
            FrameCreate(frameId, 0x300, kPtPanelSearch, PtActionButtonProc, kPtActionSearch, nullptr);
        if (PtMapAllowsPartyForming()) {
            const u32 invite = FrameCreate(frameId, 0x300, kPtPanelInvite, PtInvitePanelProc, 0, nullptr);
            FramePushHandler(invite, UiCtlBorderProc, 0);
            FrameCreate(frameId, 0x300, kPtPanelAction, PtActionButtonProc, kPtActionMember, nullptr);
            FrameCreate(frameId, 0x300, kPtPanelLeave, PtActionButtonProc, kPtActionLeave, nullptr);
            const u32 join = FrameCreate(frameId, 0x300, kPtPanelJoin, PtJoinProc, 0, nullptr);
            FramePushHandler(join, UiCtlBorderProc, 0);
            const u32 label = FrameCreate(frameId, 0xB00, kPtPanelJoinLabel, UiCtlTextShyProc, 0, nullptr);
            // The first visibility comes from the offers already held; afterwards the join panel's
            // kPtNotifyActivated shows and hides the pair together.
            const bool shown = CtlJoinHasOffers();
            FrameShow(join, shown);
            FrameShow(label, shown);
        }
        ModeRefresh();
        Refresh();
        for (u32 code : {UI_MSG_SERVER_VALUE_113, UI_MSG_PARTY_OPTION_CHANGED, UI_MSG_PARTY_BATTLE_MODE,
                         UI_MSG_PARTY_ERROR, UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_PARTY_ACTIVE,
                         UI_MSG_PARTY_CHOICE_LIST, UI_MSG_PARTY_COMMAND_RESULT, UI_MSG_PARTY_TOURNAMENT_CHOSEN})
            FrameRegisterNotify(frameId, code);
    }
    // Only existence matters, so room for a single offer is enough.
    bool CtlJoinHasOffers() const {
        u32 parties[1], n = 0;
        PyCliCollectIncomingOffers(parties, 1, &n);
        return n != 0;
    }

    // Shows the main button to the leader of an inactive party and sets its text and enabled
    // state. On maps without the button there is nothing to do.
    void Refresh() {
        const u32 main = Child(kPtPanelMain);
        if (!main) return;
        const bool show = PyCliIsLeader() && !PyCliIsActive();
        // The parent is told only when visibility really flips, because that is what changes the
        // layout; a new text or enabled state does not cause a resize. The != 0 turns the frame's
        // answer into a bool so that it compares properly with show.
        if ((FrameIsVisible(main) != 0) != show) {
            FrameShow(main, show);
            FrameQueueLayoutOf();
        }
        if (!show) return;
        CtlBtnSetText(main, TextChars(TextGet(PtMainButtonText())));
        // Keeps a second press from sending another request while one is outstanding or a choice
        // is awaited.
        FrameEnable(main, (flags & (kWaiting | kSent)) == 0);
    }
    // Does no layout itself: it reports kPtNotifyChanged, which the party frame answers by
    // resizing.
    void FrameQueueLayoutOf() { FrameNotifyParent(frameId, kPtNotifyChanged, 0, 0); }
    // The mode box exists only while value 113 is nonzero: it is created on first need and
    // destroyed when the value goes back to 0. Members still see it, but it is enabled only for
    // the leader of an inactive party.
    void ModeRefresh() {
        u32 box = Child(kPtPanelMode);
        if (!ChCliGetValue113()) {
            if (box) FrameDestroy(box);
            return;
        }
        if (!box) box = FrameCreate(frameId, 0x300, kPtPanelMode, PtModeBoxProc, 0, nullptr);
        FrameEnable(box, PyCliIsLeader() && !PyCliIsActive());
        FrameSendMessage(box, PT_MODE_MSG_UPDATE, 0, 0);
    }

    // Opens a message box under the given child id. An earlier box with that id is destroyed
    // first, so a repeated press replaces the box instead of stacking a second one.
    void Confirm(u32 id, const u16* text) {
        if (const u32 old = Child(id)) FrameDestroy(old);
        const u32 box = FrameCreate(frameId, 0x25000, id, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
        DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
    }
    // Asks before entering with a small party, if the map wants that. With a confirm size of 4, a
    // party of 2 gets the box and a party of 4 goes straight on. A map without a row is never
    // asked about.
    void Press() {
        const u32* row = MapRow();
        if (row && (row[4] & kMapFlagConfirm) && !(row[4] & kMapFlagNoConfirm) && PtPartySize(0) < row[kWordConfirmSize]) {
            Confirm(kPtPanelConfirmEnter, TextFormat(1223, {TextCoded(10, TextGet(row[kWordName])),
                                                            TextNum(1, row[kWordMaxParty]), TextNum(2, PtPartySize(0))}));
            return;
        }
        Go(1);
    }
    // Sends the request that fits the map. The argument matters only for PyCliStartBattle: 1 from
    // the main button or the enter box, 0 from the result box. Flags are raised before each client
    // call, so an answer delivered during the call can clear them and is not overwritten
    // afterwards; the closing Refresh then shows what is left.
    void Go(u32 argument) {
        // On these maps the button is a toggle: it leaves battle mode if the selection is active
        // and enters it otherwise.
        if (PtMapHasBattleGuide()) {
            flags |= kSent;
            if (PyCliIsBattleSelectionActive())
                PyCliLeaveBattleMode();
            else
                PyCliEnterBattleMode();
        } else if (MsCliGetMapFlags() & kMapFlagReady) {
            // With a party state the party is reported ready; without one the choice list is
            // opened first, so the panel is waiting for a choice and has sent nothing to be
            // answered.
            if (PyCliHasPartyState()) {
                flags |= kSent;
                PyCliSetReady();
            } else {
                flags |= kWaiting;
                PyCliShowChoiceList();
            }
        } else {
            flags |= kSent;
            if (PyCliHasPartyState())
                PyCliSetReady();
            else
                PyCliStartBattle(kPyCliNoMap, 0, argument);
        }
        Refresh();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kPtPanelMain:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Press();
                return;
            case kPtPanelAction:
            case kPtPanelLeave:
            case kPtPanelSearch:
                if (n->code == kPtNotifyVisibility) FrameNotifyParent(frameId, kPtNotifyChanged, 0, 0);
                return;
            case kPtPanelInvite:
                // The wparam is a pointer to the invite panel's own copy of the selection. A
                // report without one is ignored, so the action button keeps what it had.
                if (n->code == kPtNotifyActivated && n->wparam) {
                    FrameSendMessage(Child(kPtPanelAction), PT_ACTION_MSG_SET, n->wparam, 0);
                } else if (n->code == kPtNotifySelection) {
                    FrameNotifyParent(frameId, kPtNotifyChanged, 0, 0);
                }
                return;
            case kPtPanelJoin:
                if (n->code == kPtNotifyActivated) {
                    // The join panel reports while it is being created, before its label exists.
                    if (const u32 join = Child(kPtPanelJoin)) FrameShow(join, n->wparam != 0);
                    if (const u32 label = Child(kPtPanelJoinLabel)) FrameShow(label, n->wparam != 0);
                    // The party frame treats this like kPtNotifyChanged and resizes, since showing
                    // or hiding the join panel changes the height.
                    FrameNotifyParent(frameId, kPtNotifySelection, 0, 0);
                }
                return;
            case kPtPanelConfirmEnter:
            case kPtPanelConfirmResult:
                // Only button 6 goes on; other reports from the two boxes send nothing.
                if (n->code == DLG_MSG_NOTIFY_BUTTON6) Go(n->childId == kPtPanelConfirmEnter ? 1 : 0);
                return;
            default: return;
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Layout(&r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        Layout(&r, &size);
        *m->out = size;
    }
    // Placed (size null) or measured: the mode box at the top, the join
    // panel and its label at the bottom, the buttons upward from there, the
    // invite panel in the rest.
    void Layout(FrRectF* r, FrSizeF* size) {
        // Half a text line separates the groups. The steps below must keep their order, because
        // each one works on what the earlier ones left of r.
        const float gap = FontGetLineHeight(0) / 2;
        // Measuring and placing share this path and the same layout codes, so the measured size
        // matches the later placement. Missing and hidden children are skipped and take no space.
        auto put = [&](u32 id, u32 how, MarginsSpec* spec) {
            const u32 f = Child(id);
            if (!f || !FrameIsVisible(f)) return;
            if (size)
                MarginsGrowSize(f, how, r, size, spec);
            else
                MarginsGetContentRect(f, how, r, spec);
        };
        auto inset = [&](u32 edge) {
            if (size)
                MarginsInsetAccum(edge, r, gap, size);
            else
                MarginsInsetRect(edge, r, gap);
        };
        if (Child(kPtPanelMode) && FrameIsVisible(Child(kPtPanelMode))) {
            inset(MARGINS_TOP);
            put(kPtPanelMode, 0x114, nullptr);
        }
        if (Child(kPtPanelJoin) && FrameIsVisible(Child(kPtPanelJoin))) {
            inset(MARGINS_BOTTOM);
            put(kPtPanelJoin, 0x105, nullptr);
            inset(MARGINS_BOTTOM);
            put(kPtPanelJoinLabel, 0x121, nullptr);
        }
        // Listed from the bottom up: search lies lowest and the member action button highest.
        for (u32 id : {kPtPanelSearch, kPtPanelMain, kPtPanelLeave, kPtPanelAction}) {
            // The width spec is passed only when measuring. It is built anew for each button, so
            // nothing written into it carries over to the next.
            MarginsSpec spec{MARGINS_WIDTH_MAX, 120.0f, 0, 0, 0, 0, 0};
            put(id, 0x103, size ? &spec : nullptr);
        }
        // Measured, the invite panel counts at its own height: filling the
        // unbounded rest would make the window as tall as the screen.
        put(kPtPanelInvite, size ? 0x121 : 0x60, nullptr);
    }

    // Answers the panel's own messages and the notifications registered in OnAttach; the rest goes
    // to FrameDefProc.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case PT_PANEL_MSG_BODY:
                // Party forming is tested first, so a map without it answers 3 whatever the join
                // panel does.
                if (l)
                    *reinterpret_cast<u32*>(l) = !PtMapAllowsPartyForming()                                  ? 3
                                                 : Child(kPtPanelJoin) && FrameIsVisible(Child(kPtPanelJoin)) ? 4
                                                                                                              : 2;
                return 0;
            case PT_PANEL_MSG_INVITE_HEIGHT:
                if (l) {
                    // PtFrameResize subtracts this height from the whole panel's, so a panel
                    // without the invite child must report 0.
                    const u32 invite = Child(kPtPanelInvite);
                    *reinterpret_cast<float*>(l) = invite ? FrameMeasure(invite, {0, 0}).h : 0.0f;
                }
                return 0;
            case PT_PANEL_MSG_ENTER:
                if (!words) return 0;
                // Refused before the flags change; otherwise the main button would stay disabled
                // for a request that was never sent.
                if (words[0] >= kConstMissionCount) {
                    LogPrintA(2, "PtPartyPanel: map %u is past the maps", words[0]);
                    return 0;
                }
                // The awaited choice has been made, so waiting turns into sent: flags of 1 become
                // 2.
                flags = (flags & ~kWaiting) | kSent;
                PyCliStartBattle(words[0], words[1], 0);
                Refresh();
                return 0;
            case PT_PANEL_MSG_WAITING:
                flags = w ? flags | kWaiting : flags & ~kWaiting;
                Refresh();
                return 0;
            case PT_PANEL_MSG_FLAGS:
                if (l) *reinterpret_cast<u32*>(l) = flags;
                return 0;
            case UI_MSG_SERVER_VALUE_113:
            case UI_MSG_PARTY_OPTION_CHANGED: ModeRefresh(); return 0;
            case UI_MSG_PARTY_BATTLE_MODE:
                // A kept tournament key takes precedence over showing the battle window. It is
                // cleared before the call, so a further battle mode message arriving meanwhile
                // cannot send it twice.
                if (pending) {
                    const u32 key = pending;
                    pending = 0;
                    PyCliChooseBattleByTournament(key);
                } else if (words && words[0]) {
                    // Listeners get the address of a local, valid only while the broadcast runs;
                    // they must not keep it.
                    const u32 show = 1;
                    FrameBroadcast(UI_MSG_PARTY_BATTLE_SHOW, uintptr_t(&show), 0);
                }
                return 0;
            case UI_MSG_PARTY_ERROR:
                // Drops the outstanding request and the kept key, but leaves kWaiting alone.
                pending = 0;
                flags &= ~kSent;
                Refresh();
                return 0;
            // Both the main button and the mode box depend on who leads.
            case UI_MSG_PARTY_LEADER_CHANGED:
                Refresh();
                ModeRefresh();
                return 0;
            case UI_MSG_PARTY_ACTIVE:
                flags &= ~kSent;
                Refresh();
                if (const u32 search = Child(kPtPanelSearch)) FrameSendMessage(search, PT_ACTION_MSG_SET, 0, 0);
                return 0;
            case UI_MSG_PARTY_CHOICE_LIST:
                // The request is answered but a choice is now open: flags of 2 become 1, and the
                // button stays disabled. The message's data goes up to the party frame, which
                // passes it on as a mission selection.
                flags = (flags | kWaiting) & ~kSent;
                Refresh();
                FrameNotifyParent(frameId, kPtNotifyActivated, w, 0);
                return 0;
            case UI_MSG_PARTY_COMMAND_RESULT: {
                // Cleared before the early returns below, so that a result which shows no box
                // still ends the request.
                flags &= ~kSent;
                Refresh();
                const auto* r = reinterpret_cast<const PyCliCommandResult*>(w);
                // Members get no box, and neither does a result of value 8.
                if (!r || !PyCliIsLeader() || r->value == 8) return 0;
                const auto* text = reinterpret_cast<const u16*>(r->text);
                if (!text || !*text) {
                    LogPrintA(2, "PtPartyPanel: a finished request without its text");
                    return 0;
                }
                Confirm(kPtPanelConfirmResult, text);
                return 0;
            }
            case UI_MSG_PARTY_TOURNAMENT_CHOSEN:
                if (!words) return 0;
                // With the selection active the key is sent at once. Otherwise it must be stored
                // before Press, since the battle mode message that Press may lead to is what sends
                // it.
                if (PyCliIsBattleSelectionActive()) {
                    PyCliChooseBattleByTournament(words[0]);
                    FrameBroadcast(UI_MSG_PARTY_BATTLE_SHOW, 0, 0);
                } else {
                    pending = words[0];
                    Press();
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// Takes the focus away only if this frame holds it, so focus on another control is left alone.
void DropFocus(u32 frame) {
    if (FrameHasFocus(frame)) FrameSetFocus(0);
}

// Invites either the name typed in the box or the current target, the typed name winning. Whether
// inviting is possible at all comes from InvitePermitted, which Refresh applies to the button and
// the name box.
class CPartyInvitePanel : public UiCtlInstance {
public:
    // Time of the last invitation in milliseconds, 0 for none.
    u32 lastInvite = 0;
    // Own copy of the last roster selection; its address is passed to the parent, so it has to
    // outlive the roster's message.
    PtSelection selection{};
    // Tells how to read target: 0 none, 1 an agent id, 2 the id of the player who owns the agent.
    u32 targetKind = 0;
    u32 target = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    // The button and name box must exist before SetTarget, because its Refresh returns early
    // without them.
    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{0x300, PtRosterProc, 0};
        FrameCreate(frameId, 0x8300, kPtInviteView, UiCtlViewProc, uintptr_t(&content), nullptr);
        FrameCreate(frameId, 0x8100, kPtInviteButton, PtInviteButtonProc, 2, nullptr);
        const u32 edit = FrameCreate(frameId, 0x24B900, kPtInviteName, UiCtlEditProc, 0, nullptr);
        CtlEditSetMaxLength(edit, kPtInviteNameUnits);
        for (u32 code : {UI_MSG_TARGET_CHANGED, UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HERO_ADDED,
                         UI_MSG_PARTY_PLAYER_JOINED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HERO_REMOVED,
                         UI_MSG_PARTY_PLAYER_LEFT, UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_PARTY_ACTIVE})
            FrameRegisterNotify(frameId, code);
        SetTarget(AvGetHoverOrSelected());
        Refresh();
    }

    // Resolves an agent into a target. One with an owner is replaced by that owner; one that
    // cannot be invited clears the target. Resetting lastInvite lets a new target be invited at
    // once, without waiting out the gap.
    void SetTarget(u32 agent) {
        lastInvite = 0;
        u32 owner = 0;
        if (!agent || !PtGetInviteTarget(agent, &owner)) {
            targetKind = target = 0;
        } else if (owner) {
            targetKind = 2;
            target = owner;
        } else {
            targetKind = 1;
            target = agent;
        }
        Refresh();
    }
    std::u16string Name() const {
        // Room for 19 units and the terminator. It starts zeroed, so a missing name box gives an
        // empty name.
        char16_t buffer[kPtInviteNameUnits + 1] = {};
        if (const u32 edit = Child(kPtInviteName)) CtlEditGetText(edit, kPtInviteNameUnits + 1, buffer);
        return buffer;
    }
    void Refresh() {
        const bool permitted = InvitePermitted() != 0;
        const u32 button = Child(kPtInviteButton), edit = Child(kPtInviteName);
        if (!button || !edit) return;
        FrameShow(button, permitted);
        FrameShow(edit, permitted);
        // A typed name or a target is enough to enable the button.
        FrameEnable(button, permitted && (!Name().empty() || targetKind));
        const u16* hint = nullptr;
        // The name box shows the target's name as its hint, so an empty box still tells who would
        // be invited. A name that is missing or empty is replaced by text 704.
        if (targetKind) {
            hint = targetKind == 1 ? ChCliGetAgentName(target) : ChCliGetPlayerName(target);
            if (!hint || !*hint)
                hint = TextGet(704);
            else if (!TextIsCodedString(TextChars(hint)))  // a name as sent: shown as an escaped parameter
                hint = TextFormat(8, {TextStr(7, TextChars(hint))});
        }
        CtlEditSetHint(edit, hint ? TextChars(hint) : nullptr);
    }
    void Invite() {
        const u32 now = TimeGetMs();
        // Unsigned subtraction keeps the gap right when the clock wraps: from 0xFFFFFF00 to 0x100
        // gives 512 ms, which is still under 1000 and is refused.
        if (lastInvite && now - lastInvite < kInviteGapMs) return;
        // A clock reading of 0 is stored as 1, because 0 means that nothing was sent yet.
        lastInvite = now ? now : 1;
        const std::u16string name = Name();
        if (!name.empty())
            PyCliInviteByName(name.c_str());
        else if (targetKind == 1)
            PyCliInvite(target);
        else if (targetKind == 2)
            PyCliInviteSecondKind(target);
        else
            LogPrintA(2, "PtInvitePanel: an invitation without a target");
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtInviteView && n->code == kPtNotifySelection && n->wparam) {
            // Copied before it is passed on, so the parent is given this panel's member and not
            // the roster's data.
            selection = *reinterpret_cast<const PtSelection*>(n->wparam);
            FrameNotifyParent(frameId, kPtNotifyActivated, uintptr_t(&selection), 0);
        } else if (n->childId == kPtInviteButton && n->code == kPtNotifyButton) {
            Invite();
        } else if (n->childId == kPtInviteName) {
            const u32 edit = Child(kPtInviteName);
            switch (n->code) {
                case 6: Refresh(); break;
                case 8:
                    CtlEditSetText(edit, u"");
                    FrameSetUserValue(edit, 0);
                    Refresh();
                    break;
                case 9:
                    // Goes through the invite button instead of calling Invite directly: the
                    // button reports its press back to this method, which then invites.
                    FrameSendMessage(Child(kPtInviteButton), PT_ACTION_MSG_PRESS, 0, 0);
                    DropFocus(edit);
                    break;
                case 10:
                case 11: DropFocus(edit); break;
                default: break;
            }
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const u32 button = Child(kPtInviteButton), edit = Child(kPtInviteName);
        // Button and name box share the top row, with the roster below. A button of height 20 puts
        // the roster at 22; in a lower panel the edge stops at the bottom, so the rectangle never
        // turns inside out. With the button hidden the roster gets everything.
        if (button && FrameIsVisible(button)) {
            MarginsSpec spec{};
            MarginsGetContentRect(button, 0x85, &r, &spec);
            FrRectF row{r.x0, r.y0, r.x1, r.y0 + spec.outHeight};
            if (edit && FrameIsVisible(edit)) MarginsGetContentRect(edit, 0x21, &row, nullptr);
            r.y0 = std::min(r.y0 + spec.outHeight + 2.0f, r.y1);
            // Placing the button may have moved the left edge; the roster needs the full width
            // again.
            r.x0 = 0;
        }
        if (const u32 view = Child(kPtInviteView)) MarginsGetContentRect(view, 0x60, &r, nullptr);
    }
    // The button row and, 2.0 higher, the roster as its view measures it.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrSizeF row{0, 0}, roster{0, 0};
        // A hidden button adds no row, just as in OnSize. A row of 20 and a roster of 100 measure
        // 122 high, and the wider of the two sets the width.
        if (const u32 button = Child(kPtInviteButton); button && FrameIsVisible(button)) {
            row = FrameMeasure(button, {m->availableWidth, 0});
            row.h += 2.0f;
        }
        if (const u32 view = Child(kPtInviteView)) roster = FrameMeasure(view, {m->availableWidth, 0});
        *m->out = {std::max(row.w, roster.w), row.h + roster.h};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_TARGET_CHANGED:
                if (const auto* t = reinterpret_cast<const AvTargetChanged*>(w)) SetTarget(t->marked);
                return 0;
            case UI_MSG_PARTY_LEADER_CHANGED:
            case UI_MSG_PARTY_ACTIVE: Refresh(); return 0;
            default: break;
        }
        if (PtIsMemberNotification(info->code)) {
            u32 party = 0;
            // Party 0 is the own one. Its membership may decide whether the agent can still be
            // invited, so the target is resolved again; changes in other parties are taken without
            // effect.
            if (PtNoteParty(info->code, w, &party) && party == 0) SetTarget(AvGetHoverOrSelected());
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IPtFormation

// The first match wins: an active party, then the ready flag, then maps without a battle guide, by
// type and flag. Battle guide maps know types 15 and 4; another type is logged and gets the
// general text 31437.
u32 PtMainButtonText() {
    if (PyCliIsActive()) return 24;
    const u32 flags = MsCliGetMapFlags(), type = MsCliGetMapType();
    if (flags & IPtFormation::kMapFlagReady) return 1214;
    if (!PtMapHasBattleGuide()) {
        if (type == 9) return 36701;
        return (flags & IPtFormation::kMapFlagGuide) ? 31436 : 31437;
    }
    if (type == 15) return 61768;
    if (type == 4) return 61767;
    LogPrintA(2, "PtPartyPanel: battle map of type %u", type);
    return 31437;
}

u32 PtPartyPanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtFormation::CPartyPanel>::Proc(info, w, l);
}

u32 PtInvitePanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtFormation::CPartyInvitePanel>::Proc(info, w, l);
}
