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
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"

namespace IGuildStatus {

constexpr u32 kOfficer = 4;
constexpr u32 kTextTitle = 580, kTextEdit = 18, kTextSubmit = 23, kTextCancel = 24, kTextByline = 579,
              kTextEditing = 578, kTextBlank = 0, kTextHistory = 577, kTextEvent = 31279;

u32 Child(u32 frame, u32 id) { return FrameGetChild(frame, id); }

bool Editing(u32 motd) {
    const u32 cancel = Child(motd, kGuildMotdBtnCancel);
    return cancel && FrameIsEnabled(cancel);
}

void SetEditing(u32 motd, bool editing) {
    const bool officer = GuCliGetOwnMemberType() >= kOfficer;
    for (u32 id : {kGuildMotdBtnEdit, kGuildMotdBtnSubmit, kGuildMotdBtnCancel})
        if (const u32 b = Child(motd, id)) FrameShow(b, officer);
    if (const u32 b = Child(motd, kGuildMotdBtnSubmit)) FrameEnable(b, officer && editing);
    if (const u32 b = Child(motd, kGuildMotdBtnCancel)) FrameEnable(b, officer && editing);
    if (const u32 b = Child(motd, kGuildMotdBtnEdit)) FrameEnable(b, officer && !editing);
    const u32 edit = Child(motd, kGuildMotdEdit);
    if (!edit) return;
    const bool open = Editing(motd);
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_READ_ONLY, open ? 0 : 1, 0);
    if (open) FrameSetFocus(edit);
}

void ShowAuthor(u32 motd, const char16_t* author, bool hasText) {
    const u32 line = Child(motd, kGuildMotdAuthor);
    if (!line) return;
    const u16* text = hasText ? TextFormat(kTextByline, {TextStr(7, author ? author : u"")}) : TextGet(kTextBlank);
    CtlTextSetText(line, TextChars(text));
}

void ShowStored(u32 motd) {
    const char16_t* text = GuCliGetAnnouncement();
    const bool has = text && *text;
    if (const u32 edit = Child(motd, kGuildMotdEdit)) CtlEditSetText(edit, has ? text : u"");
    ShowAuthor(motd, GuCliGetAnnouncementAuthor(), has);
}

void Cancel(u32 motd) {
    SetEditing(motd, false);
    ShowStored(motd);
    FrameSetFocus(0);
}

void Submit(u32 motd) {
    char16_t text[kGuildMotdUnits + 1] = {};
    if (const u32 edit = Child(motd, kGuildMotdEdit)) CtlEditGetText(edit, kGuildMotdUnits + 1, text);
    GuCliSetAnnouncement(text, 0);
    SetEditing(motd, false);
    ShowAuthor(motd, GuCliGetOwnName(), text[0] != 0);
    FrameSetFocus(0);
}

void Edit(u32 motd) {
    SetEditing(motd, true);
    const char16_t* text = GuCliGetAnnouncement();
    if (const u32 edit = Child(motd, kGuildMotdEdit)) CtlEditSetText(edit, text ? text : u"");
    UiSetText(Child(motd, kGuildMotdAuthor), kTextEditing);
}

void AddEvent(u32 history, const GuildEvent* e) {
    const u32 list = Child(history, kGuildHistoryList);
    if (!list || !e) return;
    // Keys count up so that every event keeps its own item.
    const u32 key = FrameGetUserValue(history);
    FrameSetUserValue(history, key + 1);
    const u32 item = CtlFrameListAddItem(list, 0, key, CtlTextProc, 0);
    // The text field may fill its array without a terminator.
    u32 n = 0;
    while (n < kGuCliTextUnits && e->text[n]) ++n;
    const std::u16string text(e->text, n);
    if (item) CtlTextSetText(item, TextChars(GuildHistoryEventText(e->value, text.c_str())));
}

}  // namespace IGuildStatus

using namespace IGuildStatus;

u32 GuildMotdIsEditing(u32 motd) { return Editing(motd) ? 1 : 0; }

const u16* GuildHistoryEventText(u32 date, const char16_t* text) {
    return TextFormat(kTextEvent, {TextCoded(10, ConstTimeFormatFileTime(1, TimeDayMinuteToFileTime(date))),
                                   TextStr(8, text ? text : u"")});
}

u32 GuildStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) {
        const u32 f = info->frameId;
        if (const u32 motd = FrameCreate(f, 0, kGuildStatusMotd, GuildMotdProc, 0, u"MOTD"))
            FramePushHandler(motd, UiCtlBorderProc, 0);
        if (const u32 history = FrameCreate(f, 0, kGuildStatusHistory, GuildHistoryProc, 0, u"History"))
            FramePushHandler(history, UiCtlBorderProc, 0);
        FrameApplyLayout(f, u"GuildStatus");
        return 0;
    }
    return FrameDefProc(info, w, l);
}

u32 GuildMotdProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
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
            SetEditing(f, false);
            ShowStored(f);
            return 0;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (!n) return 0;
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId == kGuildMotdBtnEdit) Edit(f);
            else if (n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId == kGuildMotdBtnCancel) Cancel(f);
            else if (n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId == kGuildMotdBtnSubmit) Submit(f);
            else if (n->childId == kGuildMotdEdit && n->code == CTL_EDIT_NOTIFY_ENTER) {
                if (const u32 b = Child(f, kGuildMotdBtnSubmit); b && FrameIsEnabled(b)) CtlBtnClick(b);
            } else if (n->childId == kGuildMotdEdit && n->code == CTL_EDIT_NOTIFY_ESCAPE) {
                if (const u32 b = Child(f, kGuildMotdBtnCancel); b && FrameIsEnabled(b)) CtlBtnClick(b);
            }
            return 0;
        }
        case UI_MSG_GUILD_MEMBER_TYPE:
            if (GuCliGetOwnMemberType() < kOfficer && Editing(f)) Cancel(f);
            SetEditing(f, Editing(f));
            return 0;
        case UI_MSG_GUILD_BULLETIN:
            if (!Editing(f)) ShowStored(f);
            return 0;
        default: break;
    }
    return FrameDefProc(info, w, l);
}

u32 GuildHistoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            UiMakeText(f, kGuildHistoryTitle, 0x20000, kTextHistory, u"TxtTitle", 8);
            const CtlViewCreate content{0, CtlFrameListProc, 0};
            FrameCreate(f, 0x8000, kGuildHistoryList, UiCtlViewProc, uintptr_t(&content), u"ListEvents");
            for (u32 i = 0;; ++i) {
                const GuildEvent* e = GuCliGetEvent(i);
                if (!e) break;
                AddEvent(f, e);
            }
            FrameApplyLayout(f, u"GuildHistory");
            FrameRegisterNotify(f, UI_MSG_GUILD_EVENT);
            return 0;
        }
        case UI_MSG_GUILD_EVENT:
            if (w) AddEvent(f, reinterpret_cast<const GuildEvent*>(w));
            return 0;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
