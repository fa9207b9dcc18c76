/*
 * Lets the player choose a name from a sorted list, retype it in a dialog and send it as a
 * request. The page fills the list from the account's character records, and its Set button
 * follows the selection and two flag bits: dialog open and request pending. Confirming closes the
 * dialog, stores the name, sets the pending bit and sends. The transaction messages then end the
 * wait: a failure shows an error and allows another try, a success reports the name and asks the
 * parent to close the page. Rows keep their name in their text child, and the page asks them for
 * it by message.
 */
#include "ui/game/merchant/VnAcctNameSet.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/CtApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrGlue.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/UiChEntry.h"

namespace {

// Equal over at most the name length: both whole texts must match.
bool Same(const char16_t* a, const char16_t* b) {
    // Stops at the first shared terminator, so leftover units behind it do not count. That matters
    // because NameOf clears only the first and last unit of its buffer.
    for (u32 i = 0; i < kVnAcctNameLength; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Null input gives an empty text. Longer input is cut to leave room for the terminator: of 25
// units, 19 are kept.
void Copy(char16_t (&out)[kVnAcctNameLength], const char16_t* in) {
    u32 i = 0;
    for (; in && in[i] && i + 1 < kVnAcctNameLength; ++i) out[i] = in[i];
    out[i] = 0;
}

void NameOf(u32 entry, char16_t (&out)[kVnAcctNameLength]) {
    // Cleared first so that entry 0, or an entry that writes nothing, reads as an empty name. The
    // last unit is then forced to zero, so the result is terminated in every case.
    out[0] = 0;
    if (entry) FrameSendMessage(entry, VN_ACCT_ENTRY_MSG_NAME, uintptr_t(out), 0);
    out[kVnAcctNameLength - 1] = 0;
}

// Sort callback of the list. It gets two row frames and asks each for its name, so the order
// follows the text the rows hold.
u32 CompareEntries(u32 a, u32 b) {
    char16_t x[kVnAcctNameLength], y[kVnAcctNameLength];
    NameOf(a, x);
    NameOf(b, y);
    return UiChNameAfter(x, y);
}

// One row of the list: the name, a selection mark that also shows hovering, and a label on the row
// whose name is the account's current one. It keeps no fields; its children hold its state.
class AcctEntry : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const VnAcctEntryCreate*>(param);
        KV_ASSERTM(r && r->name, "VnAcctNameSetEntry: no record");
        if (const u32 t = FrameCreate(frameId, 0x8300, kVnAcctEntryName, CtlTextProc, 0, nullptr)) {
            CtlTextSetLiteral(t, r->name);
            CtlTextSetStyleFlags(t, 64);
        }
        if (const u32 m = FrameCreate(frameId, 0, kVnAcctEntryMark, GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(m, -1);
        if (r->current)
            if (const u32 t = UiMakeText(frameId, kVnAcctEntryCurrent, 0x8300, 63278, nullptr, 2)) {
                CtlTextSetStyleFlags(t, 64);
            }
    }
    void OnMouseDown(uintptr_t w) override { FrameNotifyPress(frameId, w); }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 m = FrameGetChild(frameId, kVnAcctEntryMark)) FrameSendMessage(m, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The corners are x0, y0, x1, y1, while FrameSetRect takes an origin and a size. In a 200
        // by 32 row the mark gets origin 0, 2 and size 200 by 28.
        FrRectF r{0, 2, s->clientWidth, s->clientHeight - 2};
        if (const u32 m = FrameGetChild(frameId, kVnAcctEntryMark)) FrameSetRect(m, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
        r = {4, 4, s->clientWidth - 4, s->clientHeight - 4};
        // The label takes its width from the right before the name is placed, because the name
        // fills whatever is left. The extra 2 keeps them apart; a row without the label gives the
        // name the full inner width.
        if (const u32 c = FrameGetChild(frameId, kVnAcctEntryCurrent)) {
            MarginsGetContentRect(c, MARGINS_RIGHT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, &r, nullptr);
            r.x1 -= 2;
        }
        if (const u32 c = FrameGetChild(frameId, kVnAcctEntryName)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        // The row takes the width on offer and has a fixed height, so a long name does not make it
        // taller.
        if (m && m->out) *m->out = {m->availableWidth, 32};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == CTL_FLIST_ITEM_DESELECT) VnAcctNameSetMarkNormal(frameId);
        else if (info->code == CTL_FLIST_ITEM_SELECT) VnAcctNameSetMarkHighlight(frameId);
        else if (info->code == VN_ACCT_ENTRY_MSG_NAME && w) {
            // The name is read back from the text child, cut to 19 units and terminated. If that
            // child is missing, the answer is an empty name.
            auto* out = reinterpret_cast<char16_t*>(w);
            TArray<char16_t> text;
            if (const u32 t = FrameGetChild(frameId, kVnAcctEntryName)) CtlTextGetText(t, &text);
            u32 i = 0;
            for (; i < text.Count() && text[i] && i + 1 < kVnAcctNameLength; ++i) out[i] = text[i];
            out[i] = 0;
        }
        // Also reached after the three messages handled above, so the default handler sees them
        // too.
        return FrameDefProc(info, w, l);
    }
};

// The dialog in which the name must be typed again. It only reports OK or cancel; the page
// destroys it and sends the request.
class AcctConfirm : public UiCtlInstance {
public:
    char16_t name[kVnAcctNameLength] = {};
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* n = reinterpret_cast<const char16_t*>(param);
        KV_ASSERTM(n, "VnAcctNameSetConfirm: no name");
        // The parameter points to a local array in AcctPage::Open, so the text is copied to be
        // there for the later comparisons.
        Copy(name, n);
        if (const u32 t = FrameCreate(frameId, 0x300, kVnAcctConfirmText, CtlTextMlProc, 0, nullptr))
            CtlTextMlSetText(t, TextChars(TextFormat(58768, {TextStr(7, name)})));
        if (const u32 e = FrameCreate(frameId, 0x24BB00, kVnAcctConfirmEdit, UiCtlEditProc, 0, nullptr)) {
            CtlEditSetMaxLength(e, kVnAcctNameLength);
            FrameSetFocus(e);
        }
        // Starts disabled because the edit field is empty; only a change in the field can enable
        // it.
        if (const u32 b = UiMakeButton(frameId, kVnAcctConfirmOk, 0x9300, 58766)) FrameEnable(b, 0);
        UiMakeButton(frameId, kVnAcctConfirmCancel, 0x8B00, 24);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnAcctConfirmEdit && n->code == CTL_EDIT_NOTIFY_CHANGED) {
            char16_t typed[kVnAcctNameLength] = {};
            CtlEditGetText(FrameGetChild(frameId, kVnAcctConfirmEdit), kVnAcctNameLength, typed);
            // Checked again on each change, so editing a correct name disables OK once more. The
            // match is exact: "anna" does not confirm "Anna".
            if (const u32 b = FrameGetChild(frameId, kVnAcctConfirmOk)) FrameEnable(b, Same(typed, name) ? 1 : 0);
        } else if (n->childId == kVnAcctConfirmOk && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // The page destroys this dialog while it handles the notification, so no member is
            // used afterwards.
            FrameNotifyParent(frameId, VN_ACCT_CONFIRM_NOTIFY_OK, 0, 0);
        } else if (n->childId == kVnAcctConfirmCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameNotifyParent(frameId, VN_ACCT_CONFIRM_NOTIFY_CANCEL, 0, 0);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float h = FontGetLineHeight(0);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // Text and edit field are stacked from the top. One line of space follows each, and it is
        // kept even if the child is missing.
        for (u32 id : {kVnAcctConfirmText, kVnAcctConfirmEdit}) {
            if (const u32 c = FrameGetChild(frameId, id)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, h);
        }
        // Each button is cut from the right end of the remaining area, so Cancel comes first to
        // stand rightmost, with OK to its left.
        for (u32 id : {kVnAcctConfirmCancel, kVnAcctConfirmOk})
            if (const u32 c = FrameGetChild(frameId, id)) {
                MarginsSpec spec{MARGINS_WIDTH_MAX, 120, 0, 0, 0, 0, 0};
                MarginsGetContentRect(c, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, &r, &spec);
            }
    }
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // The two lines match the two gaps in OnSize. Cancel is left out of the sum because it
        // shares a row with OK. With a line of 16, text 40, edit 24 and button 20 the height is
        // 116.
        float height = 2 * FontGetLineHeight(0);
        for (u32 id : {kVnAcctConfirmText, kVnAcctConfirmEdit, kVnAcctConfirmOk})
            if (const u32 c = FrameGetChild(frameId, id)) height += FrameMeasure(c, {300, m->availableHeight}).h;
        *m->out = {300, height};
    }
};

// The page itself. Update derives the state of the Set button from the flags and the selection, so
// it has to run after either changes.
class AcctPage : public UiCtlInstance {
public:
    u32 flags = 0;  // bit 0: the confirmation is open; bit 1: a request is pending
    // The name last sent, kept for the success message and emptied when the request fails.
    char16_t requested[kVnAcctNameLength] = {};

    // The list is the content of the view child, not a direct child of the page. The result is 0
    // while there is no view.
    u32 List() const { return Child(kVnAcctList) ? CtlViewGetContent(Child(kVnAcctList)) : 0; }
    // The list group stores the selected key, which is then turned into the row's frame. No list
    // or no selection gives 0.
    u32 SelectedEntry() const {
        u32 key = 0;
        return List() && CtlFrameListGroupGet(List(), &key) ? CtlFrameListGetItem(List(), key) : 0;
    }
    static bool Current(char16_t (&out)[kVnAcctNameLength]) {
        const ChCliOwnCharacter* own = ChCliGetOwnCharacterInfo();
        // On false, out is left untouched, so callers must test the result before they read the
        // buffer.
        if (!own || !own->name || !own->name[0]) return false;
        Copy(out, own->name);
        return true;
    }

    void Fill() {
        const u32 list = List();
        if (!list) return;
        char16_t current[kVnAcctNameLength] = {}, own[kVnAcctNameLength] = {};
        const bool hasCurrent = Current(current);
        const char16_t* full = ChCliGetPlayerPlainName(MsCliGetPlayerId());
        // Without a name the empty text is used below, and the extra row for the player's own name
        // is then not added.
        if (!full) LogPrintA(2, "VnAcctNameSet: the player has no name yet");
        CtCopyUntilBracket(own, full ? full : u"", kVnAcctNameLength);
        own[kVnAcctNameLength - 1] = 0;
        bool found = false;
        u32 i = 0;
        u8 info[kGcCharacterBytes];
        for (; GcGetCharacterInfo(i, info); ++i) {
            // Records whose first 32-bit value is not zero are skipped, but i still counts them.
            // The row keys are record indices and may have gaps.
            if (LeGet32(info) != 0) continue;
            char16_t name[kGcNameUnits + 1] = {};
            UiChEntryName(info, name);
            char16_t n[kVnAcctNameLength];
            Copy(n, name);
            found = found || Same(n, own);
            // The record and the name it points to are locals of this pass, so the row has to take
            // its text while it is being added; AcctEntry::OnAttach does so.
            const VnAcctEntryCreate create{n, hasCurrent && Same(current, n) ? 1u : 0u};
            CtlFrameListAddItem(list, 0, i, VnAcctNameSetEntryProc, uintptr_t(&create));
        }
        // Adds the player's own name when no listed record carries it. i is now one past the last
        // record index, so the key cannot collide with a row added above.
        if (!found && own[0]) {
            const VnAcctEntryCreate create{own, hasCurrent && Same(current, own) ? 1u : 0u};
            CtlFrameListAddItem(list, 0, i, VnAcctNameSetEntryProc, uintptr_t(&create));
        }
        CtlFrameListSetSortProc(list, CompareEntries);
        CtlFrameListResortAll(list);
        // Selects the first row only after sorting, so the page opens with a selection if the list
        // has any row.
        u32 first = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &first, &key);
        if (first) CtlFrameListGroupSet(list, key);
    }
    void Update() {
        const u32 b = Child(kVnAcctBtnSet);
        if (!b) return;
        // Either bit blocks the button: with a request pending the flags are 2, 2 & 3 is not zero,
        // and it stays off.
        bool on = !(flags & 3);
        const u32 entry = SelectedEntry();
        if (!entry) on = false;
        char16_t current[kVnAcctNameLength];
        // Choosing the name already in use would change nothing, so that row disables the button.
        // If no current name is known, any selected row is accepted.
        if (on && Current(current)) {
            char16_t name[kVnAcctNameLength];
            NameOf(entry, name);
            on = !Same(name, current);
        }
        FrameEnable(b, on ? 1 : 0);
    }
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const ChCliTransaction*>(param);
        KV_ASSERTM(r && r->kind == kVnKindAccountName, "VnAcctNameSet: not an account name record");
        UiMakeText(frameId, kVnAcctHelp, 0x100, 58767);
        UiMakeButton(frameId, kVnAcctBtnSet, 0x8100, 58766);
        UiMakeButton(frameId, kVnAcctBtnExit, 0x8100, 967);
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kVnAcctList, UiCtlViewProc, uintptr_t(&content), nullptr))
            FramePushHandler(view, UiCtlBorderProc, 0);
        // Fill has to come first because Update reads the selection it makes.
        Fill();
        Update();
        // OnControl handles these two messages; they are what clears the pending bit.
        FrameRegisterNotify(frameId, UI_MSG_TRANSACTION_FAILED);
        FrameRegisterNotify(frameId, UI_MSG_TRANSACTION_DONE);
    }
    void Open() {
        KV_ASSERTM(!(flags & 1), "VnAcctNameSet: a second confirmation");
        char16_t name[kVnAcctNameLength];
        NameOf(SelectedEntry(), name);
        flags |= 1;
        if (const u32 d = FrameCreate(frameId, 0x30, kVnAcctConfirm, VnAcctNameSetConfirmProc, uintptr_t(name), nullptr))
            FramePushHandler(d, UiCtlDlgProc, 0);
        // The open bit is now set, so this disables the Set button and keeps a second dialog from
        // being requested.
        Update();
    }
    // Does not refresh the Set button; the callers run Update themselves once the flags are final.
    void Close() {
        if (const u32 d = Child(kVnAcctConfirm)) FrameDestroy(d);
        flags &= ~1u;
    }
    void Confirmed() {
        Close();
        KV_ASSERTM(!(flags & 2), "VnAcctNameSet: a request while one is pending");
        // The name and the pending bit are stored before sending, because OnControl ignores
        // results without that bit and the success message shows this name.
        NameOf(SelectedEntry(), requested);
        flags |= 2;
        Update();
        ChCliSendAccountName(0, requested);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kVnAcctList:
                if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                    // A row's own notification arrives wrapped in the list's, with wparam pointing
                    // to the inner record, so it is unwrapped before its code is tested.
                    const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (inner && inner->code == 8)
                        if (const u32 b = Child(kVnAcctBtnSet)) FrameSendMessage(b, 64, 0, 0);
                } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                    Update();
                }
                break;
            case kVnAcctBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnAcctBtnSet:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Open();
                break;
            case kVnAcctConfirm:
                // Confirmed refreshes the button on its own; the cancel path has to call Update
                // after Close.
                if (n->code == VN_ACCT_CONFIRM_NOTIFY_OK) Confirmed();
                else if (n->code == VN_ACCT_CONFIRM_NOTIFY_CANCEL) Close(), Update();
                break;
            default: break;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        // The first word is the transaction kind and the second, on failure, the reason. Results
        // of other kinds, or those arriving with no request pending, go to the default handler.
        if (!words || words[0] != kVnKindAccountName || !(flags & 2)) return FrameDefProc(info, w, l);
        if (info->code == UI_MSG_TRANSACTION_FAILED) {
            requested[0] = 0;
            // Cleared before Update, so the Set button can come back and the player can try again.
            flags &= ~2u;
            Update();
            // An earlier error uses the same child id, so it is removed before the new one is
            // made.
            if (const u32 old = Child(kVnAcctError)) FrameDestroy(old);
            UiErrorFrameCreate(frameId, kVnAcctError, TextGet(VnTransactionErrorText(kVnKindAccountName, words[1])), 0, 0);
        } else if (info->code == UI_MSG_TRANSACTION_DONE) {
            flags &= ~2u;
            CommCliShowText(10, TextFormat(58769, {TextStr(7, requested)}));
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        }
        return FrameDefProc(info, w, l);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        // An empty client area is skipped, and the children keep the places they had.
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(kVnAcctHelp)) {
            MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(c));
        }
        // The buttons are placed before the list, and the height returned for them is taken off
        // the bottom. The list then fills what remains between the help text and the buttons.
        MarginsInsetRect(MARGINS_BOTTOM, &r, VnPlaceButtons(frameId, {kVnAcctBtnExit, kVnAcctBtnSet}, 100, r));
        if (const u32 c = Child(kVnAcctList)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
};

}  // namespace

u32 VnAcctNameSetProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<AcctPage>::Proc(info, w, l); }
// Fill hands this procedure to the list with each name, so each row gets an AcctEntry of its own.
u32 VnAcctNameSetEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<AcctEntry>::Proc(info, w, l); }
u32 VnAcctNameSetConfirmProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<AcctConfirm>::Proc(info, w, l); }
