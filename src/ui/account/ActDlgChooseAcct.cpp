/*
 * Shows the game accounts as a sorted selection list and reports the chosen name to the parent.
 * Dialog adds one Entry for each account; an entry keeps its own copy of the name and hands it out
 * on request, and sorting, the button check and the final choice all fetch it through NameOf. A
 * changed selection leads to Refresh, which decides whether the choose button is enabled, and a
 * double click presses that same button. Once a choice is made, a flag keeps the button disabled
 * from then on.
 */
#include "ui/account/ActDlgChooseAcct.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiChEntry.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlSelection.h"

namespace IActDlgChooseAcct {

constexpr u32 kChosen = 2;
constexpr u32 kHelpPage = 10;
constexpr u32 kEdges = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP;

u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

// The result is a zero-ended string in every case: an entry of 0, or one that answers nothing,
// leaves an array with just the terminator. Compare and Refresh rely on this when they read the
// characters.
void NameOf(u32 entry, TArray<char16_t>* out) {
    out->SetCount(0);
    if (entry) FrameSendMessage(entry, ACT_CHOOSE_ENTRY_MSG_GET_NAME, reinterpret_cast<uintptr_t>(out), 0);
    if (!out->Count() || (*out)[out->Count() - 1] != 0) out->Add(0);
}

// Sort callback of the list. It gets entry frames, not keys, so it has to ask both entries for
// their names on each comparison.
u32 Compare(u32 a, u32 b) {
    TArray<char16_t> x, y;
    NameOf(a, &x);
    NameOf(b, &y);
    return UiChNameAfter(x.Ptr(), y.Ptr());
}

class Entry final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The creation argument is itself the name pointer and w points at it, hence the two
        // steps. A null at either level gives an empty name.
        const auto* name = w ? *reinterpret_cast<const char16_t* const*>(w) : nullptr;
        for (const char16_t* p = name ? name : u""; *p; ++p) this->name.Add(*p);
        // The terminator is stored as an element, so "Ann" takes four and an empty name one.
        // CtlTextSetLiteral above all needs it, and copies made for NameOf arrive already ended.
        this->name.Add(0);
        const u32 mark = FrameCreate(frameId, 0, kActChooseEntryMark, GmCtlSelectionProc, 0, nullptr);
        FrameSetLayer(mark, -1);
        const u32 text = FrameCreate(frameId, 0x8300, kActChooseEntryName, CtlTextProc, 0, nullptr);
        CtlTextSetLiteral(text, this->name.Ptr());
        CtlTextSetStyleFlags(text, 64);
        VnAcctNameSetMarkNormal(frameId);
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        // The entry only reports the click to the list that holds it; it does not select itself.
        // The list answers with the select and deselect messages handled in OnControl.
        FrameNotifyParent(frameId, (m->doubleClick & 1) ? kActChooseEntryNotifyDoubleClick : kActChooseEntryNotifyClick, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Mark and name share the whole client area, so the mark covers the same space as the
        // text.
        for (u32 id : {kActChooseEntryMark, kActChooseEntryName})
            if (const u32 c = IActDlgChooseAcct::Child(frameId, id)) FrameSetRect(c, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 text = IActDlgChooseAcct::Child(frameId, kActChooseEntryName);
        // The entry is as large as its text, measured at the width on offer. Without a text child
        // the output is left as it was.
        if (m && m->out && text) *m->out = FrameMeasure(text, {m->availableWidth, 0});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT: VnAcctNameSetMarkNormal(frameId); return 0;
            case CTL_FLIST_ITEM_SELECT: VnAcctNameSetMarkHighlight(frameId); return 0;
            case ACT_CHOOSE_ENTRY_MSG_GET_NAME:
                if (auto* out = reinterpret_cast<TArray<char16_t>*>(w)) {
                    out->SetCount(0);
                    for (u32 i = 0; i < name.Count(); ++i) out->Add(name[i]);
                }
                return 0;
            // Messages not handled here must be passed on, or the frame would lose its default
            // behaviour.
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    TArray<char16_t> name;
};

class Dialog final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 text = FrameCreate(f, 256, kActChooseText, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(text, TextChars(TextGet(88097)));
        // The list is the content of a scrolling view: kActChooseList names the view, and List()
        // fetches the list inside it.
        CtlViewCreate content{0, CtlFrameListGroupProc, 0};
        const u32 view =
            FrameCreate(f, 0x8000, kActChooseList, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        FramePushHandler(view, UiCtlBorderProc, 0);
        for (u32 id : {kActChooseCancel, kActChooseChoose}) {
            const u32 b = FrameCreate(f, 0x8100, id, CtlBtnProc, 0, nullptr);
            FramePushHandler(b, UiCtlBtnProc, 0);
            CtlBtnSetText(b, TextChars(TextGet(id == kActChooseCancel ? 24 : 173)));
        }
        const u32 list = List();
        const u32 count = GcGetGameAccountCount();
        for (u32 i = 0; list && i < count; ++i) {
            const char16_t* name = GcGetGameAccountName(i);
            // The key is the account's index in the source order, and it stays with the entry when
            // the list is sorted.
            CtlFrameListAddItem(list, 0, i, ActDlgChooseAcctEntryProc, reinterpret_cast<uintptr_t>(name));
        }
        if (list) {
            CtlFrameListSetSortProc(list, Compare);
            CtlFrameListResortAll(list);
            // The first entry is looked up after sorting because its key need not be 0. With
            // accounts Zed and Ann, keys 0 and 1, a sort that puts Ann first makes key 1 the
            // selected one.
            u32 first = 0, key = 0;
            CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &first, &key);
            if (first) CtlFrameListGroupSet(list, key);
        }
        if (list && !CtlFrameListIsEmpty(list)) Refresh();
        else if (const u32 b = IActDlgChooseAcct::Child(f, kActChooseChoose)) FrameEnable(b, 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const u32 f = frameId;
        switch (n->childId) {
            case kActChooseText:
                if (n->code == CTL_TEXT_ML_NOTIFY_LINK && n->wparam == 1) UiOpenUrlById(kHelpPage);
                break;
            case kActChooseList:
                if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                    Refresh();
                } else if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam &&
                           reinterpret_cast<const FrNotifyInfo*>(n->wparam)->code == kActChooseEntryNotifyDoubleClick) {
                    // The double click goes through the button, so a disabled button blocks it too
                    // and the choice is made in one place only.
                    if (const u32 b = IActDlgChooseAcct::Child(f, kActChooseChoose); b && FrameIsEnabled(b)) CtlBtnClick(b);
                }
                break;
            case kActChooseCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, kActChooseNotifyCancel, 0, 0);
                break;
            case kActChooseChoose: {
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) break;
                KV_ASSERTM(!(flags & kChosen), "ActDlgChooseAcct: chosen twice");
                // The name is copied into a member, so the pointer given to the parent stays good
                // after this handler, for as long as the dialog lives. The flag is set before
                // Refresh, which thereby disables the button before the parent hears of the
                // choice.
                NameOf(Selected(), &chosen);
                flags |= kChosen;
                Refresh();
                FrameNotifyParent(f, kActChooseNotifyChosen, reinterpret_cast<uintptr_t>(chosen.Ptr()), 0);
                break;
            }
            default: break;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // One rectangle is handed from call to call as the room still free, so the order matters:
        // text first, then the buttons, and the list last. With a text height of 20 the two insets
        // take 16 and 10, 26 on each edge.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Place(kActChooseText, 0x130, &r, nullptr);
        MarginsInsetRect(kEdges, &r, 16);
        MarginsInsetRect(kEdges, &r, FrameGetTextHeight(frameId) / 2);
        MarginsSpec button{MARGINS_WIDTH, 100.0f, 0, 0, 0, 0, 0};
        Place(kActChooseCancel, 0x89, &r, &button);
        Place(kActChooseChoose, 0x89, &r, &button);
        Place(kActChooseList, 0x60, &r, nullptr);
    }

private:
    u32 List() {
        const u32 view = IActDlgChooseAcct::Child(frameId, kActChooseList);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Gives the entry frame of the selected key, or 0 when the list is absent or nothing is
    // selected.
    u32 Selected() {
        const u32 list = List();
        u32 key = 0;
        return list && CtlFrameListGroupGet(list, &key) ? CtlFrameListGetItem(list, key) : 0;
    }
    void Place(u32 id, u32 anchor, FrRectF* r, MarginsSpec* spec) {
        if (const u32 c = IActDlgChooseAcct::Child(frameId, id)) MarginsGetContentRect(c, anchor, r, spec);
    }
    // The button needs a selected entry, no earlier choice, and a name other than that of the
    // player's own character. Call it after each change to the selection or to the flags.
    void Refresh() {
        const u32 button = IActDlgChooseAcct::Child(frameId, kActChooseChoose);
        if (!button) return;
        bool enable = !(flags & kChosen);
        const u32 entry = Selected();
        if (!entry) enable = false;
        const ChCliOwnCharacter* own = ChCliGetOwnCharacterInfo();
        // With no own character, or one without a name, there is nothing to compare and the button
        // stays enabled.
        if (enable && own && own->name && own->name[0]) {
            TArray<char16_t> name;
            NameOf(entry, &name);
            // Walks to the first difference or the common end. Own name "Ann" against "Ann" stops
            // at index 3 with two zeros, so the button is disabled; against "Anna" it finds "a"
            // and zero, so it is enabled.
            u32 i = 0;
            while (name[i] && name[i] == own->name[i]) ++i;
            enable = name[i] != own->name[i];
        }
        FrameEnable(button, enable ? 1 : 0);
    }
    // Holds kChosen once a choice was made; nothing clears it.
    u32 flags = 0;
    TArray<char16_t> chosen;
};

}  // namespace IActDlgChooseAcct

using namespace IActDlgChooseAcct;

u32 ActDlgChooseAcctProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Dialog>::Proc(info, w, l);
}

u32 ActDlgChooseAcctEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Entry>::Proc(info, w, l);
}
