/*
 * Builds the guild window's status page from two child frames, each with its own handler: an
 * announcement that can be edited and a list of past events. Clicks and keys in the announcement
 * arrive in OnChildNotify and end in Edit, Submit or Cancel, while changes of rank or text arrive
 * in OnControl. The editing mode has no field of its own; it is read back from the Cancel button's
 * enabled state, which SetEditing sets. The history loads the known events when it attaches, then
 * appends one per event message.
 */
#include "ui/game/guild/GuildStatus.h"

#include <string>

#include "base/rtl/Time.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"

namespace IGuildStatus {

// Compared with >=, so rank 5, the leader, passes as well.
constexpr u32 kOfficer = 4;
constexpr u32 kTextTitle = 580, kTextEdit = 18, kTextSubmit = 23, kTextCancel = 24, kTextByline = 579,
              kTextEditing = 578, kTextBlank = 0, kTextHistory = 577, kTextEvent = 31279;

u32 Child(u32 frame, u32 id) { return FrameGetChild(frame, id); }

// The enabled state of the Cancel button is the record of the editing mode, so a missing button
// counts as not editing. Anything that enables or disables that button changes the mode.
bool Editing(u32 motd) {
    const u32 cancel = Child(motd, kGuildMotdBtnCancel);
    return cancel && FrameIsEnabled(cancel);
}

// Shows the buttons to officers only and enables either Edit or the Submit and Cancel pair. The
// rank is read on each call, so editing true for a rank 3 member still leaves all three disabled
// and the text read-only.
void SetEditing(u32 motd, bool editing) {
    const bool officer = GuCliGetOwnMemberType() >= kOfficer;
    for (u32 id : {kGuildMotdBtnEdit, kGuildMotdBtnSubmit, kGuildMotdBtnCancel})
        if (const u32 b = Child(motd, id)) FrameShow(b, officer);
    if (const u32 b = Child(motd, kGuildMotdBtnSubmit)) FrameEnable(b, officer && editing);
    if (const u32 b = Child(motd, kGuildMotdBtnCancel)) FrameEnable(b, officer && editing);
    if (const u32 b = Child(motd, kGuildMotdBtnEdit)) FrameEnable(b, officer && !editing);
    const u32 edit = Child(motd, kGuildMotdEdit);
    if (!edit) return;
    // Asked after the Cancel button was set above, so the field opens only if editing took effect;
    // earlier it would give the previous mode.
    const bool open = Editing(motd);
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_READ_ONLY, open ? 0 : 1, 0);
    if (open) FrameSetFocus(edit);
}

// The byline appears only with a text to sign, otherwise the line is blanked. A null author gives
// an empty name.
void ShowAuthor(u32 motd, const char16_t* author, bool hasText) {
    const u32 line = Child(motd, kGuildMotdAuthor);
    if (!line) return;
    const u16* text = hasText ? TextFormat(kTextByline, {TextStr(7, author ? author : u"")}) : TextGet(kTextBlank);
    CtlTextSetText(line, TextChars(text));
}

// Overwrites whatever the field holds, so it must not run while a draft should survive. Null and
// empty announcements both clear the field and the byline.
void ShowStored(u32 motd) {
    const char16_t* text = GuCliGetAnnouncement();
    const bool has = text && *text;
    if (const u32 edit = Child(motd, kGuildMotdEdit)) CtlEditSetText(edit, has ? text : u"");
    ShowAuthor(motd, GuCliGetAnnouncementAuthor(), has);
}

// Leaves the mode first, then drops the draft by loading the stored text over it.
void Cancel(u32 motd) {
    SetEditing(motd, false);
    ShowStored(motd);
    FrameSetFocus(0);
}

void Submit(u32 motd) {
    // One unit more than the field's limit of 256, for the terminator.
    char16_t text[kGuildMotdUnits + 1] = {};
    if (const u32 edit = Child(motd, kGuildMotdEdit)) CtlEditGetText(edit, kGuildMotdUnits + 1, text);
    GuCliSetAnnouncement(text, 0);
    SetEditing(motd, false);
    // Signs the text with the player's own name at once, without waiting for the bulletin message;
    // an emptied message gets no byline.
    ShowAuthor(motd, GuCliGetOwnName(), text[0] != 0);
    FrameSetFocus(0);
}

void Edit(u32 motd) {
    SetEditing(motd, true);
    const char16_t* text = GuCliGetAnnouncement();
    if (const u32 edit = Child(motd, kGuildMotdEdit)) CtlEditSetText(edit, text ? text : u"");
    UiSetText(Child(motd, kGuildMotdAuthor), kTextEditing);
}

}  // namespace IGuildStatus

using namespace IGuildStatus;

// Takes the frame of the announcement itself, not the status page that holds it.
u32 GuildMotdIsEditing(u32 motd) { return Editing(motd) ? 1 : 0; }

const u16* GuildHistoryEventText(u32 date, const char16_t* text) {
    return TextFormat(kTextEvent, {TextCoded(10, ConstTimeFormatFileTime(1, TimeDayMinuteToFileTime(date))),
                                   TextStr(8, text ? text : u"")});
}

namespace IGuildStatus {

class CStatus : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 motd = FrameCreate(frameId, 0, kGuildStatusMotd, GuildMotdProc, 0, u"MOTD"))
            FramePushHandler(motd, UiCtlBorderProc, 0);
        if (const u32 history = FrameCreate(frameId, 0, kGuildStatusHistory, GuildHistoryProc, 0, u"History"))
            FramePushHandler(history, UiCtlBorderProc, 0);
        FrameApplyLayout(frameId, u"GuildStatus");
    }
};

class CMotd : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        UiMakeText(f, kGuildMotdTitle, 0x20000, kTextTitle, u"TxtTitle", 8);
        UiMakeButton(f, kGuildMotdBtnEdit, UI_BTN_STYLE_BACKGROUND, kTextEdit, u"BtnEdit");
        UiMakeButton(f, kGuildMotdBtnSubmit, UI_BTN_STYLE_BACKGROUND, kTextSubmit, u"BtnSubmit");
        UiMakeButton(f, kGuildMotdBtnCancel, UI_BTN_STYLE_BACKGROUND, kTextCancel, u"BtnCancel");
        if (const u32 edit = FrameCreate(f, 0xB8000, kGuildMotdEdit, UiCtlEditProc, 0, u"EditMessage"))
            FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_LENGTH, kGuildMotdUnits, 0);
        UiMakeText(f, kGuildMotdAuthor, 0x32000, kTextBlank, u"TxtAuthor");
        FrameApplyLayout(f, u"GuildMotd");
        FrameRegisterNotify(f, UI_MSG_GUILD_BULLETIN);
        FrameRegisterNotify(f, UI_MSG_GUILD_MEMBER_TYPE);
        // Runs after the children are created, because both calls look them up by id and skip
        // those they do not find.
        SetEditing(f, false);
        ShowStored(f);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        if (n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId == kGuildMotdBtnEdit) Edit(f);
        else if (n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId == kGuildMotdBtnCancel) Cancel(f);
        else if (n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId == kGuildMotdBtnSubmit) Submit(f);
        else if (n->childId == kGuildMotdEdit && n->code == CTL_EDIT_NOTIFY_ENTER) {
            // A disabled Submit ignores Enter, so the key does nothing outside editing.
            if (const u32 b = Child(kGuildMotdBtnSubmit); b && FrameIsEnabled(b)) CtlBtnClick(b);
        } else if (n->childId == kGuildMotdEdit && n->code == CTL_EDIT_NOTIFY_ESCAPE) {
            if (const u32 b = Child(kGuildMotdBtnCancel); b && FrameIsEnabled(b)) CtlBtnClick(b);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_GUILD_MEMBER_TYPE:
                // A player demoted while editing must be cancelled before SetEditing runs: that
                // call disables Cancel for the new rank, after which Editing would be false and
                // the draft would stay in the field.
                if (GuCliGetOwnMemberType() < kOfficer && Editing(frameId)) Cancel(frameId);
                SetEditing(frameId, Editing(frameId));
                return 0;
            case UI_MSG_GUILD_BULLETIN:
                // An announcement that arrives during editing is not shown, which keeps the draft;
                // Cancel later loads it from the client.
                if (!Editing(frameId)) ShowStored(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CHistory : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        UiMakeText(frameId, kGuildHistoryTitle, 0x20000, kTextHistory, u"TxtTitle", 8);
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        FrameCreate(frameId, 0x8000, kGuildHistoryList, UiCtlViewProc, uintptr_t(&content), u"ListEvents");
        for (u32 i = 0;; ++i) {
            const GuildEvent* e = GuCliGetEvent(i);
            if (!e) break;
            Add(e);
        }
        FrameApplyLayout(frameId, u"GuildHistory");
        FrameRegisterNotify(frameId, UI_MSG_GUILD_EVENT);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_GUILD_EVENT) return FrameDefProc(info, w, l);
        if (w) Add(reinterpret_cast<const GuildEvent*>(w));
        return 0;
    }

private:
    void Add(const GuildEvent* e) {
        const u32 list = Child(kGuildHistoryList);
        if (!list || !e) return;
        // Keys count up so that every event keeps its own item.
        const u32 item = CtlFrameListAddItem(list, 0, nextKey++, CtlTextProc, 0);
        // The text field may fill its array without a terminator.
        u32 n = 0;
        while (n < kGuCliTextUnits && e->text[n]) ++n;
        // The copy adds the terminator that c_str() must provide, even when all kGuCliTextUnits
        // units are used.
        const std::u16string text(e->text, n);
        if (item) CtlTextSetText(item, TextChars(GuildHistoryEventText(e->value, text.c_str())));
    }

    u32 nextKey = 0;
};

}  // namespace IGuildStatus

u32 GuildStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStatus>::Proc(info, w, l);
}

u32 GuildMotdProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMotd>::Proc(info, w, l);
}

u32 GuildHistoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CHistory>::Proc(info, w, l);
}
