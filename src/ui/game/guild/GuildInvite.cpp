/*
 * Shows the guild invitations a player has received, by kind, and the field that sends new ones. A
 * list fills itself from the client's invitation table, keys each row by the invitation's slot,
 * and then follows add, remove and result messages. Accept and Decline act on the selected row,
 * and the request id they get back marks that row as busy until the matching result clears it.
 * Guest invitations are accepted by broadcasting a travel key, with no guild request. The invite
 * field checks the character's gold, asks for confirmation and then sends the typed name.
 */
#include "ui/game/guild/GuildInvite.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "image/FntColor.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/guild/GuildTransaction.h"
#include "ui/game/guild/GuildWindow.h"
#include "ui/game/controls/GmGold.h"

namespace IGuildInvite {

constexpr u32 kNormal = 0xFFF0F0F0, kSelected = 0xFFFFEAB8;
// Eight hours, the span from which a guest invitation's remaining time is counted down.
constexpr u32 kGuestLifeMinutes = 480;
// Half of the one-minute step in which the remaining time counts.
constexpr float kTimerSeconds = 30;
// The invite field's button says what it does with the game's own "Invite".
constexpr u32 kInviteLabel = 68602;
// A row's notifications to its list.
constexpr u32 kRowNotifySelectMe = 7, kRowNotifyActivated = 8;

u32 Child(u32 f, u32 id) { return FrameGetChild(f, id); }

// A name field of an invitation; the field may fill its array unterminated.
std::u16string Field(const char16_t* text, u32 units) {
    // The bound is tested before the character is read, so a full array is not read past its end:
    // four units "ABCD" without a terminator give a four-character string.
    u32 n = 0;
    while (n < units && text[n]) ++n;
    return std::u16string(text, n);
}

// A negative font leaves the control's own font in place, and a null text leaves the label empty
// so the caller can fill it later, as the guest time label does.
u32 Text(u32 parent, u32 id, u32 style, const char16_t* name, const u16* text, s32 font) {
    const u32 t = FrameCreate(parent, style, id, CtlTextProc, 0, name);
    if (t && font >= 0) FrameSetFont(t, u32(font));
    if (t && text) CtlTextSetText(t, TextChars(text));
    return t;
}

// ---- Lists ----

struct GuildInvitationList : UiCtlInstance {
    // Id of the accept request still waiting for its result, 0 when there is none. Declines are
    // tracked on their rows alone.
    u32 pending = 0;
    // Starts one past the highest kind OnAttach admits, so it matches no invitation until the real
    // kind is set.
    u32 kind = 3;
};

u32 Rows(const GuildInvitationList& l) { return CtlViewGetContent(Child(l.frameId, kGuildInviteListRows)); }

// Returns the selected row's frame, or 0 without a selection. The slot written out is the list's
// item key and also the invitation's slot in the client, so it can go straight to
// GuCliGetInvitation. Callers preset it to 0 because it may stay unwritten.
u32 Selected(const GuildInvitationList& l, u32* slot) {
    const u32 rows = Rows(l);
    if (!rows || !CtlFrameListGroupGet(rows, slot)) return 0;
    return CtlFrameListGetItem(rows, *slot);
}


// Recomputes both buttons from scratch, so it can be called after a change of selection, rows,
// member type or request state. Showing depends on the list's kind and the player's rights;
// enabling also needs a selected row that has no request running.
void UpdateButtons(const GuildInvitationList& l) {
    const u32 type = GuCliGetOwnMemberType();
    bool accept = true, decline = true;
    if (l.kind == GUILD_INVITE_ALLIANCE) accept = decline = type == 5;
    else if (l.kind == GUILD_INVITE_GUEST) {
        accept = GuildRegionAllowsTravel();
        decline = false;
    }
    u32 slot = 0;
    const u32 row = Selected(l, &slot);
    const bool rowPending = row && FrameGetUserValue(row) != 0;
    if (const u32 b = Child(l.frameId, kGuildInviteListAccept)) {
        FrameShow(b, accept);
        // A running accept blocks further accepts in the whole list, while Decline below looks at
        // the selected row alone, so other rows can still be declined meanwhile.
        FrameEnable(b, accept && row && !rowPending && !l.pending);
    }
    if (const u32 b = Child(l.frameId, kGuildInviteListDecline)) {
        FrameShow(b, decline);
        FrameEnable(b, decline && row && !rowPending);
    }
    // Testing decline first is enough to pick the two-button layout, because no kind shows Decline
    // without Accept.
    FrameApplyLayout(l.frameId, decline  ? u"GuildInvitationList-AcceptDecline"
                              : accept ? u"GuildInvitationList-Accept"
                                       : u"GuildInvitationList");
}

// Each list is offered invitations of every kind and keeps its own. The slot check makes a
// repeated add harmless: a slot that already has a row is left as it is.
void AddRow(const GuildInvitationList& l, const GuildInvitation* inv) {
    if (!inv || inv->kind != l.kind) return;
    const u32 rows = Rows(l);
    if (!rows || CtlFrameListGetItem(rows, inv->slot)) return;
    CtlFrameListAddItem(rows, 0, inv->slot, GuildInvitationProc, uintptr_t(inv));
}

void Fill(const GuildInvitationList& l) {
    u32 cursor = 0;
    while (const GuildInvitation* inv = GuCliNextInvitation(&cursor)) AddRow(l, inv);
    UpdateButtons(l);
}

// Accepts the selected invitation. Guest invitations end at the travel broadcast and set no
// pending id; the other kinds send a request and stay pending until Result sees its id.
void Accept(GuildInvitationList& l) {
    u32 slot = 0;
    const u32 row = Selected(l, &slot);
    const GuildInvitation* inv = row ? GuCliGetInvitation(slot) : nullptr;
    if (l.pending || !inv) {
        LogPrintA(2, "GuildInvitationList: no invitation %u to accept", slot);
        UpdateButtons(l);
        return;
    }
    if (l.kind == GUILD_INVITE_GUEST) {
        // The key is copied to this stack frame, so listeners may use the pointer only during the
        // broadcast.
        u8 key[16];
        std::copy(inv->key, inv->key + 16, key);
        FrameBroadcast(UI_MSG_TRAVEL_KEY, uintptr_t(key), 0);
        return;
    }
    const std::u16string name = Field(inv->guildName, kGuCliGuildNameUnits);
    // The frame id is copied out because the list object may be gone once the send returns. The
    // validity check must come before l is touched again.
    const u32 frame = l.frameId;
    const u32 id = GuildTransactionSend(l.kind == GUILD_INVITE_MEMBER ? GUILD_REQ_ACCEPT_MEMBERSHIP : GUILD_REQ_ACCEPT_ALLIANCE,
                                        slot, name.c_str());
    if (!FrameIsValid(frame)) return;
    l.pending = id;
    // The row is looked up again by slot, since it may have been removed during the send. Its user
    // value now holds the request id, which UpdateButtons reads as busy.
    if (const u32 r = CtlFrameListGetItem(Rows(l), slot)) FrameSetUserValue(r, id);
    UpdateButtons(l);
}

// Works like Accept but stores the request id on the row only, so several declines can run side by
// side and the list's pending id stays free for an accept.
void Decline(GuildInvitationList& l) {
    u32 slot = 0;
    const u32 row = Selected(l, &slot);
    const GuildInvitation* inv = row ? GuCliGetInvitation(slot) : nullptr;
    if (!inv || FrameGetUserValue(row)) {
        LogPrintA(2, "GuildInvitationList: no invitation %u to decline", slot);
        UpdateButtons(l);
        return;
    }
    const std::u16string name = Field(inv->guildName, kGuCliGuildNameUnits);
    const u32 frame = l.frameId;
    // Two request kinds are enough here, because UpdateButtons hides and disables Decline in guest
    // lists.
    const u32 id = GuildTransactionSend(l.kind == GUILD_INVITE_MEMBER ? GUILD_REQ_DECLINE_MEMBERSHIP : GUILD_REQ_DECLINE_ALLIANCE,
                                        slot, name.c_str());
    if (!FrameIsValid(frame)) return;
    if (const u32 r = CtlFrameListGetItem(Rows(l), slot)) FrameSetUserValue(r, id);
    UpdateButtons(l);
}

// Ends the request whose id is in r[0]. An id of 0 is ignored because 0 means "no request" both in
// pending and on the rows. Rows are not removed here; that happens when the invitation's removal
// message arrives.
void Result(GuildInvitationList& l, const u32* r) {
    if (!r || !r[0]) return;
    if (l.pending == r[0]) l.pending = 0;
    const u32 rows = Rows(l);
    u32 item = 0, key = 0;
    // Walks the rows by key: each step asks for the item after the last key, until no item comes
    // back.
    CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        if (FrameGetUserValue(item) == r[0]) FrameSetUserValue(item, 0);
        CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &item, &key);
    }
    UpdateButtons(l);
}

// ---- Rows ----

struct Row : UiCtlInstance {
    u32 slot = 0;
    // Last time shown, already rounded. The start values cannot come out of the calculation, so
    // the first call of Remaining writes the label.
    u32 hours = 0xFFFFFFFF, minutes = 0xFFFFFFFF;
};

// Refreshes a guest row's time label. The invitation is looked up by slot on each call, so a row
// whose invitation has gone from the client is left alone. The invitation's second value counts as
// minutes already used up on arrival, to which the time since arrival is added.
void Remaining(Row& r) {
    const GuildInvitation* inv = GuCliGetInvitation(r.slot);
    const u32 t = Child(r.frameId, kGuildInviteRowTime);
    if (!inv || !t) return;
    const u32 left = GuildInviteRemainingMinutes(inv->secondValue, TimeGetMs() - inv->timeReceived);
    // Uses the same rounding as GuildInviteRemainingText, so the label is rewritten only when its
    // number changes: 125 and 121 minutes both give 3 hours, while 59 gives 59 minutes.
    const u32 hours = left >= 60 ? (left + 59) / 60 : 0, minutes = left >= 60 ? 0 : left;
    if (hours == r.hours && minutes == r.minutes) return;
    r.hours = hours;
    r.minutes = minutes;
    CtlTextSetText(t, TextChars(GuildInviteRemainingText(left)));
}

void Look(u32 row, bool selected) {
    const u32 color = selected ? kSelected : kNormal;
    if (const u32 g = Child(row, kGuildInviteRowGuild)) CtlTextSetColor(g, &color);
    if (const u32 s = Child(row, kGuildInviteRowSelect)) FrameSendMessage(s, GM_SELECTION_MSG_SELECT, selected, 0);
}

// ---- The invite field ----

struct FieldKind {
    // Price in gold, text id for too little gold, longest name in characters, request to send, and
    // text id of the confirmation.
    u32 cost, short_, maxLength, request, confirm;
};
// Indexed by invitation kind, so the order must follow the kind values. The longest name plus its
// terminator, 33 units, must fit the 40-unit buffer in Typed.
constexpr FieldKind kFields[3] = {{1000, 28231, 32, GUILD_REQ_INVITE_GUILD, 523},
                                  {100, 28232, 20, GUILD_REQ_INVITE_GUEST, 524},
                                  {100, 28233, 20, GUILD_REQ_INVITE_MEMBER, 525}};

std::u16string Typed(u32 field, u32 kind) {
    char16_t buffer[40] = {};
    if (const u32 e = Child(field, kGuildInviteEditName)) CtlEditGetText(e, kFields[kind].maxLength + 1, buffer);
    return buffer;
}

// Sends the name currently in the edit field. The send may close the window, so the field is
// checked before its children are touched. Afterwards the edit is emptied and the button disabled,
// ready for the next name.
void SendInvite(u32 field, u32 kind) {
    const std::u16string name = Typed(field, kind);
    if (name.empty()) return;
    GuildTransactionSend(kFields[kind].request, uintptr_t(name.c_str()), name.c_str());
    if (!FrameIsValid(field)) return;
    if (const u32 e = Child(field, kGuildInviteEditName)) CtlEditSetText(e, u"");
    if (const u32 b = Child(field, kGuildInviteEditButton)) FrameEnable(b, 0);
}

// First step of an invitation: it ends in an error text, a confirmation box or a direct send. The
// box's answer comes back through CEditField::OnChildNotify.
void Invite(u32 field, u32 kind) {
    // An earlier box or error is removed first, since the new one uses the same child id.
    for (u32 id : {kGuildInviteEditConfirm, kGuildInviteEditError})
        if (const u32 old = Child(field, id)) FrameDestroy(old);
    const FieldKind& k = kFields[kind];
    const std::u16string name = Typed(field, kind);
    const u32 gold = ItCliGetGoldCharacter();
    if (gold < k.cost) {
        // The message names the missing amount, not the price: with a cost of 1000 and 250 gold it
        // shows 750. The early return also keeps the unsigned subtraction from wrapping.
        const u16* text = TextFormat(k.short_, {TextCoded(10, ItCliFormatMoney(k.cost - gold, 0)), TextStr(8, name.c_str())});
        UiErrorFrameCreate(field, kGuildInviteEditError, text, 0, 0);
        return;
    }
    if (!k.cost || !k.confirm) return SendInvite(field, kind);
    const u16* text = TextFormat(k.confirm, {TextCoded(10, ItCliFormatMoney(k.cost, 0)), TextStr(8, name.c_str())});
    const u32 box = FrameCreate(field, 0x95030, kGuildInviteEditConfirm, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
    if (!box) return;
    // Button 6 confirms and button 4 cancels; OnChildNotify tells them apart by their notification
    // codes.
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
}

}  // namespace IGuildInvite

using namespace IGuildInvite;

// Returns 0 once the eight hours are used up. An invitation that was 470 minutes old on arrival
// and came 300000 ms ago has used 475 minutes, so 5 remain. The 64-bit sum keeps a huge first
// value from wrapping round to a small age.
u32 GuildInviteRemainingMinutes(u32 elapsedAtArrival, u32 msSinceArrival) {
    const u64 elapsed = u64(elapsedAtArrival) + msSinceArrival / 60000;
    return elapsed < kGuestLifeMinutes ? u32(kGuestLifeMinutes - elapsed) : 0;
}

// From 60 minutes up it shows hours rounded up, so 61 minutes read as 2 hours and 60 as 1. Below
// that it shows the minutes, including 0.
const u16* GuildInviteRemainingText(u32 remaining) {
    if (remaining >= 60) return TextFormat(519, {TextNum(1, (remaining + 59) / 60)});
    return TextFormat(520, {TextNum(1, remaining)});
}

// Returns the id of the accept request in progress, or 0. A running decline does not show up here.
u32 GuildInvitationListPending(u32 list) {
    return FrameSendMessage(list, GUILD_INVITE_LIST_MSG_PENDING, 0, 0);
}


namespace IGuildInvite {

class CInvitationList : public GuildInvitationList {
public:
    // Builds the header, buttons and row view before registering for messages and filling, because
    // Fill needs the view and UpdateButtons needs the buttons. The attach parameter points to the
    // create parameter, which holds the kind.
    void OnAttach(uintptr_t w) override {
        const u32 k = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        // The kind also indexes the header table below, which has three entries.
        KV_ASSERTM(k <= GUILD_INVITE_MEMBER, "GuildInvitationList: a kind past 2");
        kind = k;
        static constexpr u32 kHeaders[3] = {517, 530, 27727};
        UiMakeText(frameId, kGuildInviteListHeader, 0x28000, kHeaders[k], u"TxtHeader");
        UiMakeButton(frameId, kGuildInviteListAccept, UI_BTN_STYLE_BACKGROUND, k == GUILD_INVITE_GUEST ? 518 : 528,
                     u"BtnAccept");
        UiMakeButton(frameId, kGuildInviteListDecline, UI_BTN_STYLE_BACKGROUND, 529, u"BtnDecline");
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kGuildInviteListRows, UiCtlViewProc, uintptr_t(&content),
                                         u"ListInvites"))
            FramePushHandler(view, UiCtlBorderProc, 0);
        for (u32 code : {UI_MSG_GUILD_MEMBER_TYPE, UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED,
                         UI_MSG_GUILD_REQUEST_RESULT})
            FrameRegisterNotify(frameId, code);
        Fill(*this);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGuildInviteListAccept && n->code == CTL_BTN_NOTIFY_ACTIVATED) Accept(*this);
        else if (n->childId == kGuildInviteListDecline && n->code == CTL_BTN_NOTIFY_ACTIVATED) Decline(*this);
        else if (n->childId == kGuildInviteListRows) {
            // A double-clicked row reaches this point wrapped in the frame list's item
            // notification, with the row's own notification in wparam.
            if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam &&
                reinterpret_cast<const FrNotifyInfo*>(n->wparam)->code == kRowNotifyActivated) {
                // Clicking the button instead of calling Accept directly makes a double click obey
                // the same shown and enabled state. It acts on the selected row, not on the sender
                // of the notification.
                if (const u32 b = Child(kGuildInviteListAccept); b && FrameIsEnabled(b) && FrameIsVisible(b))
                    CtlBtnClick(b);
            } else if (n->code == CTL_FLIST_NOTIFY_SELECTED || n->code == CTL_FLIST_NOTIFY_DESELECTED) {
                UpdateButtons(*this);
            }
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GUILD_INVITE_LIST_MSG_PENDING: return pending;
            case UI_MSG_GUILD_MEMBER_TYPE: UpdateButtons(*this); return 0;
            case UI_MSG_GUILD_INVITE_ADDED:
                AddRow(*this, reinterpret_cast<const GuildInvitation*>(w));
                UpdateButtons(*this);
                return 0;
            case UI_MSG_GUILD_INVITE_REMOVED: {
                // The frame id is kept locally so that the check after the removal does not read
                // the object. The message carries a slot and no kind, so a list without that row
                // merely refreshes its buttons.
                const u32 f = frameId;
                const auto* r = reinterpret_cast<const u32*>(w);
                if (r && CtlFrameListGetItem(Rows(*this), r[0])) FrameSendMessage(Rows(*this), CTL_FLIST_MSG_REMOVE, r[0], 0);
                if (FrameIsValid(f)) UpdateButtons(*this);
                return 0;
            }
            case UI_MSG_GUILD_REQUEST_RESULT: Result(*this, reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CInvitation : public Row {
public:
    // Builds the row from the invitation passed at creation. Names and tag are copied into
    // terminated strings first, and only the slot is kept, so later refreshes look the invitation
    // up again.
    void OnAttach(uintptr_t w) override {
        const auto* inv = w ? *reinterpret_cast<const GuildInvitation* const*>(w) : nullptr;
        KV_ASSERTM(inv, "GuildInvitation: no invitation");
        slot = inv->slot;
        const std::u16string guild = Field(inv->guildName, kGuCliGuildNameUnits),
                             tag = Field(inv->guildTag, kGuCliTagUnits),
                             inviter = Field(inv->inviterName, kGuCliGuildNameUnits);
        if (const u32 g = Text(frameId, kGuildInviteRowGuild, 0x20000, u"TxtGuild",
                               TextFormat(510, {TextStr(7, guild.c_str()), TextStr(8, tag.c_str())}), -1)) {
            CtlTextSetStyleFlags(g, FNT_FX_SHADOW_LR);
            CtlTextSetColor(g, &kNormal);
        }
        Text(frameId, kGuildInviteRowInviter, 0x20000, u"TxtInviter",
             TextFormat(522, {TextStr(7, inviter.c_str()),
                              TextCoded(11, ConstTimeFormatFileTime(1, TimeDayMinuteToFileTime(inv->firstValue)))}),
             2);
        // Only guest invitations run out on this display, so other kinds get neither the time
        // label nor the timer. The label is created empty and filled at once by Remaining.
        if (inv->kind == GUILD_INVITE_GUEST) {
            Text(frameId, kGuildInviteRowTime, 0x22000, u"TxtTime", nullptr, 2);
            Remaining(*this);
            FrameSetTimer(frameId, 0, kTimerSeconds);
        }
        if (const u32 s = FrameCreate(frameId, 0, kGuildInviteRowSelect, GmCtlSelectionProc, 0, u"Select"))
            FrameSetLayer(s, -1);
        FrameApplyLayout(frameId, u"GuildInvitation");
    }
    void OnTimer(uintptr_t) override { Remaining(*this); }
    // The row does not select itself; it tells its parent. A double click reports activation in
    // place of selection.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == 0)
            FrameNotifyParent(frameId, m->doubleClick ? kRowNotifyActivated : kRowNotifySelectMe, 0, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 s = Child(kGuildInviteRowSelect)) FrameSendMessage(s, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }

    // The list tells a row when its selection changes, and the colour and highlight change here
    // alone, so they follow the list's state and not the mouse.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT: Look(frameId, false); return 0;
            case CTL_FLIST_ITEM_SELECT: Look(frameId, true); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// Decides once, at attach, what to show: guests in both cases, and for a player without a guild
// also the text on creating one and the membership invitations.
class CIncoming : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameCreate(f, 0, kGuildInvitePageGuests, GuildInvitationListProc, GUILD_INVITE_GUEST, u"InviteGuest");
        if (GuCliGetOwnGuildIndex()) {
            FrameApplyLayout(f, u"GuildInviteIncoming-Guilded");
            return;
        }
        if (const u32 t = UiMakeText(f, kGuildInvitePageCreateTitle, 0x20000, 526, u"TxtCreateTitle", 8))
            CtlTextSetColor(t, &kSelected);
        UiMakeText(f, kGuildInvitePageCreate, 0, 527, u"TxtCreate");
        FrameCreate(f, 0, kGuildInvitePageMembers, GuildInvitationListProc, GUILD_INVITE_MEMBER, u"InviteMember");
        FrameApplyLayout(f, u"GuildInviteIncoming-Unguilded");
    }
};

class CEditField : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        KV_ASSERTM(kind <= GUILD_INVITE_MEMBER, "GuildInviteEdit: a kind past 2");
        const FieldKind& k = kFields[kind];
        const u32 f = frameId;
        // The button starts disabled because the edit field starts empty; the change notification
        // turns it on once there is text.
        if (const u32 b = UiMakeButton(f, kGuildInviteEditButton, UI_BTN_STYLE_BACKGROUND, kInviteLabel, u"BtnInvite"))
            FrameEnable(b, 0);
        if (const u32 e = FrameCreate(f, 0x24B800, kGuildInviteEditName, UiCtlEditProc, 0, u"EditInvite"))
            FrameSendMessage(e, CTL_EDIT_MSG_SET_MAX_LENGTH, k.maxLength, 0);
        if (k.cost)
            if (const u32 g = FrameCreate(f, 0x8400, kGuildInviteEditGold, GmGoldProc, 0, u"Gold"))
                FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, k.cost, 0);
        FrameApplyLayout(f, k.cost ? u"GuildInviteEdit" : u"GuildInviteEdit-NoGold");
        FrameSetMouseFlags(f, 0, ~0u);
    }
    // Links the field's children: typing switches the button, the button starts Invite, and the
    // confirmation box leads to SendInvite or is just closed.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        if (n->childId == kGuildInviteEditButton && n->code == CTL_BTN_NOTIFY_ACTIVATED) Invite(f, kind);
        else if (n->childId == kGuildInviteEditName && n->code == CTL_EDIT_NOTIFY_CHANGED) {
            if (const u32 b = Child(kGuildInviteEditButton))
                FrameEnable(b, CtlEditGetTextLength(Child(kGuildInviteEditName)) != 0);
        } else if (n->childId == kGuildInviteEditName && n->code == CTL_EDIT_NOTIFY_ENTER) {
            // Enter goes through the button, so it does nothing while the button is disabled for
            // an empty name.
            if (const u32 b = Child(kGuildInviteEditButton); b && FrameIsEnabled(b)) CtlBtnClick(b);
        } else if (n->childId == kGuildInviteEditConfirm && n->code == DLG_MSG_NOTIFY_BUTTON6) {
            // The box is destroyed before sending, since the send may close the whole field.
            if (const u32 box = Child(kGuildInviteEditConfirm)) FrameDestroy(box);
            SendInvite(f, kind);
        } else if (n->childId == kGuildInviteEditConfirm && n->code == DLG_MSG_NOTIFY_BUTTON4) {
            if (const u32 box = Child(kGuildInviteEditConfirm)) FrameDestroy(box);
        }
    }

private:
    u32 kind = 0;
};

}  // namespace IGuildInvite

// The create parameter is the invitation kind itself, passed as a number.
u32 GuildInvitationListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvitationList>::Proc(info, w, l);
}

// The create parameter must be a pointer to a GuildInvitation that is valid while the row
// attaches.
u32 GuildInvitationProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvitation>::Proc(info, w, l);
}

u32 GuildInviteIncomingProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CIncoming>::Proc(info, w, l);
}

// The create parameter is the invitation kind, which selects price, texts and request from
// kFields.
u32 GuildInviteEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEditField>::Proc(info, w, l);
}
