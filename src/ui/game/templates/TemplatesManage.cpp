/*
 * Shows the stored templates on one tab per kind and lets the player open folders, delete and
 * rename. The window holds a page control, each page owns a list and its buttons, and renaming
 * opens a dialog as a child of the page. Requests travel upwards as notifications: the dialog asks
 * its page for the folder and the kind, and a page asks the window to close through the page
 * control. Store operations first check that the id is still live, fetch the old name before
 * changing anything, and finish with a report to the player.
 */
#include "ui/game/templates/TemplatesManage.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctCliTemplate.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/templates/TemplatesList.h"

namespace ITemplatesManage {

constexpr u32 kTextClose = 40, kTextDelete = 54202, kTextOpenFolder = 59775, kTextUp = 27, kTextRefresh = 59046;
constexpr u32 kTextRename = 63266, kTextNewName = 63267, kTextRenameTitle = 63268;
constexpr u32 kTextRenamed = 63269, kTextNotRenamed = 63270, kTextCancel = 24;
constexpr u32 kTextDeleted = 54102, kTextNotDeleted = 54100, kTextDeleteFailed = 54101;
constexpr u32 kTextTabSkills = 54206, kTextTabEquipment = 54205;
// The dialog asks its page: 6 the current folder (char16_t[260]), 7 the kind (u32).
constexpr u32 kAskFolder = 6, kAskKind = 7;
// A page asks its window to close.
constexpr u32 kPageClose = 6;
// Enters only the measured width of the rename dialog, once for each of its two buttons.
constexpr float kButtonWidth = 100;

// Accepts parent 0 and returns 0 for it, so callers test just the result.
u32 Child(u32 f, u32 id) { return f ? FrameGetChild(f, id) : 0; }

// One tab: a list of a single kind with its buttons. It also answers the questions of the rename
// dialog, which knows nothing but the template id.
class CPage final : public UiCtlInstance {
public:
    u32 kind = kTemplateNone;

    void OnAttach(uintptr_t w) override {
        // Here the creation parameter is the kind itself, not a pointer to it as in the window, so
        // one dereference yields the value. Any number beyond the two real kinds falls back to
        // skills.
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        if (kind > kTemplateEquipment) kind = kTemplateSkills;
        const u32 f = frameId;
        TemplatesButton(f, kTemplatesManageClose, 0x8100, kTextClose, u"BtnClose");
        if (const u32 b = TemplatesButton(f, kTemplatesManageDelete, 0x8100, kTextDelete, u"BtnDelete")) FrameEnable(b, 0);
        if (const u32 b = TemplatesButton(f, kTemplatesManageOpen, 0x8100, kTextOpenFolder, u"BtnOpen")) FrameShow(b, 0);
        TemplatesButton(f, kTemplatesManageRefresh, 0x8100, kTextRefresh, u"BtnRefresh");
        if (const u32 b = TemplatesButton(f, kTemplatesManageRename, 0x8100, kTextRename, u"BtnRename")) FrameEnable(b, 0);
        if (const u32 l = FrameCreate(f, 0, kTemplatesManageList, TemplatesListProc, 0, u"List"))
            FrameSendMessage(l, TEMPLATES_LIST_MSG_KIND, kind, 0);
        // Notifications that arrive while the children are being created are dropped, so the
        // explicit Refresh below sets the first button state.
        attached = true;
        Refresh();
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || !attached) return;
        const u32 f = frameId, list = ITemplatesManage::Child(f, kTemplatesManageList);
        switch (n->childId) {
            case kTemplatesManageClose:
                // kPageClose has the same value as kAskFolder, but the two cannot be confused:
                // this one goes up from the page, the other goes from the dialog to the page.
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, kPageClose, 0, 0);
                return;
            case kTemplatesManageDelete:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Delete();
                return;
            case kTemplatesManageOpen:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                if (list) FrameSendMessage(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
                // Opening a folder changes what the selection refers to, so the buttons are set
                // again at once.
                Refresh();
                return;
            case kTemplatesManageRefresh:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED && list) FrameSendMessage(list, TEMPLATES_LIST_MSG_RELOAD, 0, 0);
                return;
            case kTemplatesManageRename: {
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                const TemplatesListSelection s = Selection();
                u32 k = 0;
                // The id must still be live, and an open dialog blocks a second one, since both
                // would have the same child id. The dialog gets the id by value and keeps it, so a
                // later change of selection does not alter which template is renamed.
                if (s.isTemplate && s.id && TemplatesIdLive(s.id, &k) && !ITemplatesManage::Child(f, kTemplatesManageDialog))
                    FrameCreate(f, 0x30, kTemplatesManageDialog, TemplatesRenameProc, s.id, u"Rename");
                return;
            }
            case kTemplatesManageList:
                // A double-click on a template has no effect on this page, as its notification is
                // not among those handled.
                if (n->code == TEMPLATES_LIST_NOTIFY_CHANGED || n->code == TEMPLATES_LIST_NOTIFY_SELECTED) Refresh();
                return;
            case kTemplatesManageDialog:
                // n->wparam is the address of a buffer in the dialog's Rename(). The page passes
                // it straight on to its list, which writes the path into it; the buffer must
                // therefore hold the 260 units that the list's message expects.
                if (n->code == kAskFolder && n->wparam && list)
                    FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_FOLDER, n->wparam, 0);
                else if (n->code == kAskKind && n->wparam)
                    *reinterpret_cast<u32*>(n->wparam) = kind;
                return;
            default: return;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The buttons take their share of r first, then the list gets the remainder.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        TemplatesPlaceButtons(frameId, &r,
                              {kTemplatesManageClose, kTemplatesManageDelete, kTemplatesManageOpen, kTemplatesManageRename},
                              kTemplatesManageRefresh);
        if (const u32 list = ITemplatesManage::Child(frameId, kTemplatesManageList)) MarginsGetContentRect(list, 0x60, &r, nullptr);
        if (const u32 d = ITemplatesManage::Child(frameId, kTemplatesManageDialog)) {
            // r has been used up by the buttons and the list, so the dialog is placed in a fresh
            // rectangle of the whole client area and can lie over them.
            FrRectF all{0, 0, s->clientWidth, s->clientHeight};
            MarginsGetContentRect(d, 0x22, &all, nullptr);
        }
    }

private:
    bool attached = false;

    TemplatesListSelection Selection() const { return TemplatesListGetSelection(ITemplatesManage::Child(frameId, kTemplatesManageList)); }
    // Sets the buttons from the list's current selection. Delete and Open exclude each other: a
    // template shows Delete, a folder or the way up shows Open. The layout is queued because the
    // set of visible buttons may have changed.
    void Refresh() {
        const u32 f = frameId;
        const TemplatesListSelection s = Selection();
        const u32 del = ITemplatesManage::Child(f, kTemplatesManageDelete), open = ITemplatesManage::Child(f, kTemplatesManageOpen);
        if (!s.isTemplate) {
            // An id of 0 that is not a template is the entry leading to the parent folder, so {0,
            // 0} reads as "up" and {7, 0} as "open folder".
            TemplatesButtonText(open, s.id ? kTextOpenFolder : kTextUp);
            if (open) FrameShow(open, 1);
            if (del) FrameShow(del, 0);
        } else {
            // No selection is reported as {0, 1}, which lands in this branch, so the id decides
            // whether Delete can be pressed.
            if (del) FrameShow(del, 1), FrameEnable(del, s.id != 0);
            if (open) FrameShow(open, 0);
        }
        if (const u32 b = ITemplatesManage::Child(f, kTemplatesManageRename)) FrameEnable(b, s.isTemplate != 0);
        FrameQueueLayout(f);
    }
    // Deletes without asking for confirmation. The id is looked up again first, because the
    // template may have gone since it was selected; in that case nothing happens and nothing is
    // reported.
    void Delete() {
        const TemplatesListSelection s = Selection();
        u32 k = 0;
        if (!s.isTemplate || !s.id || !TemplatesIdLive(s.id, &k)) return;
        // The name has to be copied before the deletion, as the report needs it when the template
        // no longer exists.
        const std::u16string name = AcctCliTemplateGetName(s.id);
        u32 result = kAcctTemplateOk;
        AcctCliTemplateDelete(s.id, &result);
        // The call's return value is not used; result alone picks the text. It starts as ok, so a
        // failure shows only if the call writes another code.
        const u32 text = result == kAcctTemplateOk ? kTextDeleted
                         : result == kAcctTemplateFileError ? kTextNotDeleted
                                                            : kTextDeleteFailed;
        TemplatesReport(TextFormat(text, {TextCoded(10, TemplatesKindName(0, k)), TextStr(8, name.c_str())}));
        Refresh();
    }
};

// Asks for a new name for one template. It stores only the id and gets the folder and kind from
// the page at the moment of renaming, so it works only as a child that the page knows as
// kTemplatesManageDialog.
class CRename final : public UiCtlInstance {
public:
    u32 id = 0;

    void OnAttach(uintptr_t w) override {
        id = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        FramePushHandler(f, UiCtlDlgProc, 0x41);
        u32 k = 0;
        // If the template is already gone, the title is built with an empty name and the dialog
        // still opens; Rename() then does nothing.
        const std::u16string old = TemplatesIdLive(id, &k) ? AcctCliTemplateGetName(id) : u"";
        FrameSetTitle(f, TextFormat(kTextRenameTitle, {TextStr(7, old.c_str())}));
        TemplatesButton(f, kTemplatesRenameCancel, 0x8300, kTextCancel, u"BtnCancel");
        // Disabled until the edit field reports a change that leaves some text in it.
        if (const u32 b = TemplatesButton(f, kTemplatesRenameOk, 0x8300, kTextRename, u"BtnRename")) FrameEnable(b, 0);
        if (const u32 e = FrameCreate(f, 0x8300, kTemplatesRenameName, UiCtlEditProc, 0, u"EditName")) {
            // One less than the buffer in Typed(), 259 of 260 units, which leaves room for the
            // terminator.
            FrameSendMessage(e, CTL_EDIT_MSG_SET_MAX_LENGTH, kTemplatesPathUnits - 1, 0);
            FrameSetFocus(e);
        }
        if (const u32 t = FrameCreate(f, 0x300, kTemplatesRenameLabel, CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextChars(TextGet(kTextNewName)));
        attached = true;
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || !attached) return;
        switch (n->childId) {
            case kTemplatesRenameName:
                if (n->code == CTL_EDIT_NOTIFY_CHANGED) {
                    // Judged by the text as it is now, so clearing the field disables the button
                    // again.
                    if (const u32 b = ITemplatesManage::Child(frameId, kTemplatesRenameOk)) FrameEnable(b, !Typed().empty());
                }
                return;
            case kTemplatesRenameCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Close();
                return;
            case kTemplatesRenameOk:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                // The typed text lives in the edit child, so it is read and used before closing.
                // The dialog closes after a failed rename too; the report carries the result.
                Rename();
                Close();
                return;
            default: return;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Buttons, label and edit field are cut from r in this order. The two insets of one text
        // line, at the bottom and then at the left, scale the spacing with the font.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const float line = FrameGetTextHeight(frameId);
        TemplatesPlaceButtons(frameId, &r, {kTemplatesRenameCancel, kTemplatesRenameOk}, kTemplatesNoButton);
        MarginsInsetRect(MARGINS_BOTTOM, &r, line);
        if (const u32 l = ITemplatesManage::Child(frameId, kTemplatesRenameLabel)) MarginsGetContentRect(l, 0x194, &r, nullptr);
        MarginsInsetRect(MARGINS_LEFT, &r, line);
        if (const u32 e = ITemplatesManage::Child(frameId, kTemplatesRenameName)) MarginsGetContentRect(e, 0x30, &r, nullptr);
    }
    // The size follows the font, not the space on offer: with a text height of 16 it is 2 * 100 +
    // 16 + 100 = 316 wide and 3 * 16 + 40 = 88 high.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float line = FrameGetTextHeight(frameId);
        *m->out = {2 * kButtonWidth + line + 100, 3 * line + 40};
    }

private:
    bool attached = false;

    void Close() { TemplatesClose(frameId); }
    std::u16string Typed() const {
        // Zero-filled, so without an edit field the result is an empty string, which Rename()
        // treats as nothing to do.
        char16_t buffer[kTemplatesPathUnits] = {};
        if (const u32 e = ITemplatesManage::Child(frameId, kTemplatesRenameName)) CtlEditGetText(e, kTemplatesPathUnits, buffer);
        return buffer;
    }
    // Gives the template a full path made of the page's current folder and the typed text, then
    // reports the outcome. An empty text or an id that is no longer live ends it silently.
    void Rename() {
        const std::u16string typed = Typed();
        u32 k = 0;
        if (typed.empty() || !TemplatesIdLive(id, &k)) return;
        char16_t folder[kTemplatesPathUnits] = {};
        // The page fills the buffer during this call, so the path can be used on the next line. If
        // nobody answers, folder stays empty and the typed text alone is the new name.
        FrameNotifyParent(frameId, kAskFolder, uintptr_t(folder), 0);
        // No separator is added, so the folder path has to end with one: "\\a\\b\\" and "x" give
        // "\\a\\b\\x".
        const std::u16string full = std::u16string(folder) + typed;
        // Read before the rename, since afterwards the id would no longer give the old name.
        const std::u16string old = AcctCliTemplateGetName(id);
        u32 result = kAcctTemplateOk;
        AcctCliTemplateRename(id, full.c_str(), &result);
        u32 kind = kTemplateNone;
        FrameNotifyParent(frameId, kAskKind, uintptr_t(&kind), 0);
        // If the page leaves kind as it was, the kind found by TemplatesIdLive serves for the
        // report.
        if (kind > kTemplateEquipment) kind = k;
        if (result == kAcctTemplateOk)
            TemplatesReport(TextFormat(kTextRenamed, {TextCoded(10, TemplatesKindName(0, kind)), TextStr(8, old.c_str()),
                                                      TextStr(9, full.c_str())}));
        else
            TemplatesReport(TextFormat(kTextNotRenamed, {TextCoded(10, TemplatesKindName(0, kind)), TextStr(8, old.c_str())}));
    }
};

// The outer window: it hosts the two pages and closes when one of them asks for it. All work on
// templates happens in the pages.
class CManage final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The creation parameter is a pointer whose first word is the kind. Without one, the kind
        // counts as none.
        const u32* p = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
        u32 kind = p ? p[0] : kTemplateNone;
        // None itself is accepted and leads to the skills page; only numbers above it are logged,
        // and then treated the same way.
        if (kind > kTemplateNone) {
            LogPrintA(2, "TemplatesManage: opened for kind %u", kind);
            kind = kTemplateNone;
        }
        const u32 f = frameId;
        const u32 pages = FrameCreate(f, 0x80, kTemplatesManagePages, UiCtlPageProc, 0, u"Pages");
        if (pages) {
            // The kind serves as the page's code and again as the last argument, the creation
            // parameter that CPage reads. The message that picks the first page uses the same
            // value, so the three have to stay in step.
            CtlPageAddPage(pages, TextChars(TextGet(kTextTabSkills)), 0, s32(kTemplateSkills), TemplatesManagePageProc,
                           kTemplateSkills);
            CtlPageAddPage(pages, TextChars(TextGet(kTextTabEquipment)), 0, s32(kTemplateEquipment),
                           TemplatesManagePageProc, kTemplateEquipment);
            FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, kind == kTemplateEquipment ? kTemplateEquipment : kTemplateSkills, 0);
        }
        FrameSetLayoutPair(f, {370, 200});
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // A page's notification arrives wrapped: the page control sends its own code and wparam
        // points to a record holding the page's code.
        if (!n || n->childId != kTemplatesManagePages || n->code != CTL_PAGE_NOTIFY_PAGE || !n->wparam) return;
        const auto* page = reinterpret_cast<const CtlPageNotify*>(n->wparam);
        // Guards against destroying the frame twice, for instance when a close request comes in
        // while it is already going down.
        if (page->code == kPageClose && FrameIsValid(frameId) && !FrameIsDestroying(frameId)) FrameDestroy(frameId);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (const u32 pages = FrameGetChild(frameId, kTemplatesManagePages))
            FrameSetRect(pages, {0, 0}, {s->clientWidth, s->clientHeight});
    }
};

}  // namespace ITemplatesManage

using namespace ITemplatesManage;

// Creation parameter: a pointer to the kind, or null.
u32 TemplatesManageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CManage>::Proc(info, w, l);
}
// Creation parameter: the kind by value.
u32 TemplatesManagePageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}
// Creation parameter: the template id by value. The parent has to answer the folder and kind
// questions.
u32 TemplatesRenameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRename>::Proc(info, w, l);
}
