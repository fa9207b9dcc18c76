/*
 * Runs three small pregame dialogs: a free character rename, a paid rename and a delete
 * confirmation in which the name is typed again. Both rename dialogs share a base that reads the
 * entered name, sends the request, disables the frame under a wait box and stays that way until a
 * posted completion carries the same pair of names. The names kept at attach and at the request
 * are what that match rests on. Results go to the parent as notifications, after which the dialog
 * destroys itself if it still exists. Layout runs twice through the same code, once to measure and
 * once to place, with y growing upwards from the bottom edge.
 */
#include "ui/UiCtlDefInstance.h"
#include "ui/pregame/UiChDialogs.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "net/gc/GmName.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiNameCreator.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiChDialogs {

// OnPosted compares the posted code with Event(), so these two values keep the free and the paid
// dialog from taking each other's completions.
constexpr u32 kEventRenamed = 37;
constexpr u32 kEventPaidRenamed = 203;
constexpr u32 kCancelRename = 0x13;
constexpr u32 kResultCancelled = 1;
constexpr u32 kIdRenameCredits = 89;
constexpr u32 kIconTexture = 157942;
// Cells in the paid dialog's icon list, used for both the credits mark and the name match mark.
constexpr u32 kCellPass = 1, kCellFail = 3;
constexpr u32 kRetypeUnits = 64;

// The name the creation parameter points at: a pointer to a name pointer.
void ParamName(uintptr_t w, char16_t out[kGcNameUnits + 1]) {
    // Cleared first, so a null at any step of the pointer chain leaves an empty name. The chain
    // has three steps: w points at a word, the word holds the address of a name pointer, and that
    // pointer leads to the text.
    out[0] = 0;
    const auto* param = w ? reinterpret_cast<const uintptr_t*>(w) : nullptr;
    const auto* const* name = param ? reinterpret_cast<const char16_t* const*>(*param) : nullptr;
    if (name && *name) StrCopyW(out, *name, kGcNameUnits + 1);
}

// The typed text, normalised as the server compares names.
bool Retyped(u32 edit, const char16_t* name) {
    // The buffer has one unit more than kRetypeUnits for the terminator. Only the typed text is
    // normalised; the stored name is compared as it was given.
    char16_t text[kRetypeUnits + 1] = {};
    CtlEditGetText(edit, kRetypeUnits + 1, text);
    GmNameNormalize(text);
    return StrCmpW(text, name) == 0;
}

// Nonzero flags push the button handler with those flags as its argument; the delete dialog passes
// 0 and skips that step.
u32 Button(u32 f, u32 style, u32 id, u32 text, u32 flags) {
    const u32 b = FrameCreate(f, style, id, UiCtlBtnProc, 0, nullptr);
    if (flags) FramePushHandler(b, UiCtlBtnProc, flags);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

// The sheet is named by file id, so the id is turned into a name before loading. The caller owns
// the returned list and must close it.
HFrameImageList LoadIcons() {
    char16_t name[64];
    FileIdToName(kIconTexture, name);
    return FrameImageListLoad(0, 7, 26, {32, 32}, {64, 64}, name, 4);
}

// Does nothing when the image frame or the list is missing, so Validate can pass the result of
// Child() unchecked.
void SetCell(u32 image, HFrameImageList list, u32 cell) {
    if (!image || !list) return;
    const CtlImageListRecord r{list, cell};
    CtlImageListSetList(image, &r);
}

// Places the children from the top down, the buttons side by side at the
// bottom; returns the size used. Rows are {id, id beside it or 0, gap before}.
struct Row {
    // A gap is counted in text lines, so it follows the frame's font; a minWidth of 0 sets no
    // lower limit.
    u32 id, beside;
    float gapLines;
    float minWidth;
};
// With place false this only measures, and height can be 0: y then runs negative and the size
// still comes out right. With place true the same arithmetic also sets the rectangles, so both
// passes must stay in step.
FrSizeF Stack(u32 f, const Row* rows, u32 count, u32 left, u32 right, float buttonMin, float width, float height,
              bool place) {
    const float h = FrameGetTextHeight(f);
    float y = height, widest = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 c = FrameGetChild(f, rows[i].id);
        // A missing or hidden row takes no space at all: its gap and the frame beside it are
        // skipped too.
        if (!c || !FrameIsVisible(c)) continue;
        y -= rows[i].gapLines * h;
        FrSizeF s = FrameMeasure(c, {width, 1e6f});
        if (s.w < rows[i].minWidth) s.w = rows[i].minWidth;
        float x = 0, rowH = s.h;
        // Rectangles take their lower left corner, so the row's own height is subtracted from the
        // running top y.
        if (place) FrameSetRect(c, {0, y - s.h}, s);
        x = s.w;
        // The second frame starts 32 to the right and 8 below the row's top, and is measured with
        // 32 less width. A row 32 high beside a text 40 high therefore becomes 48 high.
        if (const u32 b = rows[i].beside ? FrameGetChild(f, rows[i].beside) : 0) {
            const FrSizeF t = FrameMeasure(b, {width - 32, 1e6f});
            if (place) FrameSetRect(b, {32, y - 8 - t.h}, t);
            x = 32 + t.w;
            if (t.h + 8 > rowH) rowH = t.h + 8;
        }
        if (x > widest) widest = x;
        y -= rowH;
    }
    y -= h;
    const u32 a = FrameGetChild(f, left), b = FrameGetChild(f, right);
    FrSizeF sa = a ? FrameMeasure(a, {width, 1e6f}) : FrSizeF{0, 0};
    FrSizeF sb = b ? FrameMeasure(b, {width, 1e6f}) : FrSizeF{0, 0};
    if (sa.w < buttonMin) sa.w = buttonMin;
    if (sb.w < buttonMin) sb.w = buttonMin;
    if (place && a) FrameSetRect(a, {0, 0}, sa);
    if (place && b) FrameSetRect(b, {width - sb.w, 0}, sb);
    // The buttons stand at opposite edges, so the width must hold both or they would overlap.
    const float buttons = sa.w + sb.w;
    if (buttons > widest) widest = buttons;
    const float bh = sa.h > sb.h ? sa.h : sb.h;
    // For height 0, a line height of 10, rows of 20 and 30 with one line between them, and buttons
    // 25 high, y ends at -70 after the closing line, which gives 0 + 70 + 25 = 95.
    return {widest, height - y + bh};
}

// ---- the rename dialogs ----

class CRenameBase : public UiCtlInstance {
public:
    char16_t name[kGcNameUnits + 1] = {};
    char16_t requested[kGcNameUnits + 1] = {};
    bool waiting = false;

    // The entry follows the new state first; Validate then sets the buttons from the frame's own
    // enabled state, not from w.
    void OnEnable(uintptr_t w) override {
        if (const u32 e = Child(EntryId())) FrameEnable(e, w ? 1 : 0);
        Validate();
    }
    void OnPosted(uintptr_t w) override;
    void OnChildNotify(uintptr_t w) override;
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // The dialog asks for at most 450 even when more is offered: 600 available is measured as
        // 450, so long texts wrap.
        const float width = m->availableWidth > 450 ? 450 : m->availableWidth;
        *m->out = Layout(width, 0, false);
    }

protected:
    // Places the children when place is set; gives the size they need.
    virtual FrSizeF Layout(float width, float height, bool place) = 0;
    virtual u32 EntryId() const = 0;
    virtual u32 Event() const = 0;
    virtual void Validate() = 0;
    virtual void Send(const char16_t* newName) = 0;
    virtual void Succeeded() {}
    // Gives the derived dialog first look at a notification; true means it is handled and the base
    // stops there.
    virtual bool OnOwnChild(const FrNotifyInfo*) { return false; }
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // The entry must call its name valid, and the name must differ from the current one. With no
    // entry frame, valid stays 0 and the answer is false.
    bool EntryAccepts() const {
        const u32 e = Child(EntryId());
        u32 valid = 0;
        if (e) FrameSendMessage(e, UiNameCreatorIsValid, 0, uintptr_t(&valid));
        char16_t entered[kGcNameUnits + 1] = {};
        if (e) FrameSendMessage(e, UiNameCreatorGetName, kGcNameUnits + 1, uintptr_t(entered));
        return valid && StrCmpW(entered, name) != 0;
    }
    void Request();
};

// Keeps the entered name in requested, since the completion is recognised by comparing its names
// with name and requested.
void CRenameBase::Request() {
    char16_t entered[kGcNameUnits + 1] = {};
    if (const u32 e = Child(EntryId())) FrameSendMessage(e, UiNameCreatorGetName, kGcNameUnits + 1, uintptr_t(entered));
    entered[kGcNameUnits] = 0;
    StrCopyW(requested, entered, kGcNameUnits + 1);
    FrameEnable(frameId, 0);
    // Set before Send, so a completion that arrives while Send is still running is not dropped by
    // OnPosted.
    waiting = true;
    FrameCreate(frameId, 0, kUiChRenameWait, DlgNetCancelProc, 0, nullptr);
    Send(requested);
}

void CRenameBase::OnPosted(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
    if (!m || m->code != Event() || !waiting) return;
    // Another dialog's completion, or one that lost its names: the dialog
    // keeps waiting for its own.
    if (!UiChRenameIsOwn(m->data, m->data ? m->length : 0, name, requested)) {
        LogPrintA(1, "UiChRename: a completion for other names is ignored");
        return;
    }
    // Cleared before anything else, so a second completion for the same names is ignored.
    waiting = false;
    if (const u32 wait = Child(kUiChRenameWait)) FrameDestroy(wait);
    FrameEnable(frameId, 1);
    // The result is the first four bytes; UiChRenameIsOwn has already checked that the payload is
    // long enough. 0 is success, 1 returns quietly to editing, and other values show an error
    // while the dialog stays open for another try.
    const u32 result = LeGet32(static_cast<const u8*>(m->data));
    if (result == kResultCancelled) return;
    if (result != 0) {
        UiErrorShowFor(frameId, kUiChRenameError, {Event(), static_cast<const u8*>(m->data), m->length, nullptr, 0});
        return;
    }
    UiChRenameNames names{};
    // The copy sizes come from the destination, so the arrays in UiChRenameNames must not be
    // longer than the dialog's own buffers.
    std::memcpy(names.oldName, name, sizeof names.oldName);
    std::memcpy(names.newName, requested, sizeof names.newName);
    const u32 frame = frameId;
    // names lives on this stack frame, so the parent must copy whatever it wants to keep.
    FrameNotifyParent(frame, kUiChDlgNotifyDone, uintptr_t(&names), 0);
    Succeeded();
    if (FrameIsValid(frame)) FrameDestroy(frame);
}

void CRenameBase::OnChildNotify(uintptr_t w) {
    const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
    if (!n) return;
    if (OnOwnChild(n)) return;
    if (n->childId == kUiChRenameCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
        const u32 frame = frameId;
        FrameNotifyParent(frame, kUiChDlgNotifyCancel, 0, 0);
        // The parent may already have destroyed the dialog while handling the notification, hence
        // the local frame id and the validity test.
        if (FrameIsValid(frame)) FrameDestroy(frame);
    } else if (n->childId == kUiChRenameWait && n->code == kDlgNetCancelNotify) {
        // This only asks for cancellation. The dialog stays disabled and waiting until OnPosted
        // receives the matching completion.
        GcCancelRequests(kCancelRename);
    } else if (n->childId == EntryId() && n->code == kUiNameCreatorNotifyChanged) {
        Validate();
    }
}

class CCharRenameFrame : public CRenameBase {
public:
    // The name is read first because the text and the later comparisons use it. Validate comes
    // last, when the children exist, to give the OK button its starting state.
    void OnAttach(uintptr_t w) override {
        ParamName(w, name);
        Button(frameId, 0x88b00, kUiChRenameCancel, 444, UI_BTN_MIN100);
        Button(frameId, 0x89300, kUiChRenameOk, 445, UI_BTN_MIN100);
        const u32 entry = FrameCreate(frameId, 768, kUiChRenameFreeEntry, UiNameCreatorProc, kUiNameCharacter, nullptr);
        const u32 text = FrameCreate(frameId, 768, kUiChRenameFreeText, CtlTextProc, 0, nullptr);
        CtlTextSetText(text, TextChars(TextFormat(446, {TextStr(7, name)})));
        // OnPosted depends on this registration for the completion of the request.
        FrameRegisterNotify(frameId, FrMsgPosted);
        FrameSetFocus(entry);
        Validate();
    }

protected:
    u32 EntryId() const override { return kUiChRenameFreeEntry; }
    u32 Event() const override { return kEventRenamed; }
    void Validate() override {
        const bool e = FrameIsEnabled(frameId) != 0;
        if (const u32 c = Child(kUiChRenameCancel)) FrameEnable(c, e);
        if (const u32 ok = Child(kUiChRenameOk)) FrameEnable(ok, e && EntryAccepts());
    }
    void Send(const char16_t* newName) override { GcRenameCharacter(name, newName); }
    bool OnOwnChild(const FrNotifyInfo* n) override {
        if (n->childId != kUiChRenameOk || n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
        Request();
        return true;
    }

private:
    FrSizeF Layout(float width, float height, bool place) override {
        const Row rows[] = {{kUiChRenameFreeText, 0, 0, 0}, {kUiChRenameFreeEntry, 0, 1, 0}};
        return Stack(frameId, rows, 2, kUiChRenameCancel, kUiChRenameOk, 100, width, height, place);
    }
};

// One icon list shared by the paid dialogs. OnClassInit fills it; OnClassExit closes it and resets
// it to null, so that a later load passes its assert.
HFrameImageList s_paidIcons = nullptr;

class CCharPaidRenameFrame : public CRenameBase {
public:
    static void OnClassInit() {
        KV_ASSERTM(!s_paidIcons, "UiChPaidRename: icons loaded twice");
        s_paidIcons = LoadIcons();
    }
    static void OnClassExit() {
        KV_ASSERTM(s_paidIcons, "UiChPaidRename: no icons to free");
        HandleClose(s_paidIcons);
        s_paidIcons = nullptr;
    }

    void OnAttach(uintptr_t w) override {
        ParamName(w, name);
        Button(frameId, 0x88b00, kUiChRenameCancel, 444, UI_BTN_MIN100);
        Button(frameId, 0x89300, kUiChRenameOk, 445, UI_BTN_MIN100);
        Text(7, 768, TextGet(87531));
        const u32 retype = FrameCreate(frameId, 0xb300, kUiChRenameRetype, UiCtlEditProc, 0, nullptr);
        Text(8, 768, TextGet(87532));
        FrameCreate(frameId, 768, kUiChRenameEntry, UiNameCreatorProc, kUiNameCharacter, nullptr);
        const u32 credits = FrameCreate(frameId, 768, kUiChRenameCredits, CtlTextMlProc, 0, nullptr);
        const s32 left = Credits();
        CtlTextMlSetText(credits, TextChars(TextFormat(
                                      87530, {TextStr(7, name), TextNum(1, left < 0 ? 0 : u32(left))})));
        SetCell(FrameCreate(frameId, 768, 9, CtlImageListProc, 0, nullptr), s_paidIcons, left ? kCellPass : kCellFail);
        Text(10, 0x8300, TextGet(left ? 87734 : 87733));
        FrameCreate(frameId, 768, kUiChRenameMatchIcon, CtlImageListProc, 0, nullptr);
        // This text is a placeholder; the Validate call below replaces it with the match or
        // mismatch text when the frame is enabled.
        Text(kUiChRenameMatchText, 0x8300, TextGet(87532));
        FrameRegisterNotify(frameId, FrMsgPosted);
        FrameSetFocus(retype);
        Validate();
    }

protected:
    u32 EntryId() const override { return kUiChRenameEntry; }
    u32 Event() const override { return kEventPaidRenamed; }
    // Unclamped: the account may have used more than it holds.
    static s32 Credits() { return s32(GcGetAccountIdCount(kIdRenameCredits)) - s32(GcGetUsedCount()); }
    // Runs after each change of either field. While the frame is disabled, match stays false and
    // the mark and its text keep their last state, so nothing flickers during a request.
    void Validate() override {
        const bool e = FrameIsEnabled(frameId) != 0;
        if (const u32 c = Child(kUiChRenameCancel)) FrameEnable(c, e);
        bool match = false;
        if (e) {
            match = Child(kUiChRenameRetype) && Retyped(Child(kUiChRenameRetype), name);
            SetCell(Child(kUiChRenameMatchIcon), s_paidIcons, match ? kCellPass : kCellFail);
            if (const u32 t = Child(kUiChRenameMatchText)) CtlTextSetText(t, TextChars(TextGet(match ? 87736 : 87735)));
        }
        if (const u32 ok = Child(kUiChRenameOk)) FrameEnable(ok, e && match && EntryAccepts() && Credits() != 0);
    }
    void Send(const char16_t* newName) override { GcRenameCharacterPaid(name, newName); }
    // Reached only after a result of 0, so a failed or cancelled rename does not count as used.
    void Succeeded() override { GcIncUsedCount(); }
    bool OnOwnChild(const FrNotifyInfo* n) override {
        if (n->childId == kUiChRenameRetype && n->code == CTL_EDIT_NOTIFY_CHANGED) {
            Validate();
            return true;
        }
        if (n->childId == kUiChRenameOk && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // OK opens a question instead of sending; the request goes out only when the box
            // reports button 6.
            const u32 box = FrameCreate(frameId, 0x95000, kUiChRenameConfirm, UiCtlMsgBoxProc,
                                        uintptr_t(TextGet(87755)), nullptr);
            FramePushHandler(box, UiCtlDlgProc, 0);
            DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
            DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
            return true;
        }
        if (n->childId == kUiChRenameConfirm) {
            if (n->code == DLG_MSG_NOTIFY_BUTTON6) Request();
            // Other codes from the box are swallowed as well, so the base never sees them.
            return true;
        }
        return false;
    }

private:
    void Text(u32 id, u32 style, const u16* text) {
        const u32 t = FrameCreate(frameId, style, id, CtlTextProc, 0, nullptr);
        CtlTextSetText(t, TextChars(text));
    }
    FrSizeF Layout(float width, float height, bool place) override {
        // The order on screen comes from this table, not from the order of creation. Rows 7 and 8
        // are captions, so the fields below them have no gap. The count passed to Stack must match
        // the number of rows.
        const Row rows[] = {
            {kUiChRenameCredits, 0, 0, 0}, {9, 10, 1, 0},           {7, 0, 1, 0},
            {kUiChRenameRetype, 0, 0, 250}, {kUiChRenameMatchIcon, kUiChRenameMatchText, 1, 0},
            {8, 0, 1, 0},                   {kUiChRenameEntry, 0, 0, 0},
        };
        return Stack(frameId, rows, 7, kUiChRenameCancel, kUiChRenameOk, 100, width, height, place);
    }
};

// ---- the delete dialog ----

FrSizeF DeleteLayout(u32 f, float width, float height, bool place) {
    const float h = FrameGetTextHeight(f);
    const u32 text = FrameGetChild(f, kUiChDeleteText), edit = FrameGetChild(f, kUiChDeleteEdit);
    const FrSizeF st = text ? FrameMeasure(text, {300, 1e6f}) : FrSizeF{0, 0};
    const FrSizeF se = edit ? FrameMeasure(edit, {300, 1e6f}) : FrSizeF{0, 0};
    float y = height;
    if (place && text) FrameSetRect(text, {0, y - st.h}, st);
    y -= st.h + h;
    if (place && edit) FrameSetRect(edit, {0, y - se.h}, {width, se.h});
    y -= se.h + h;
    const u32 a = FrameGetChild(f, kUiChDeleteCancel), b = FrameGetChild(f, kUiChDeleteOk);
    FrSizeF sa = a ? FrameMeasure(a, {width, 1e6f}) : FrSizeF{0, 0};
    FrSizeF sb = b ? FrameMeasure(b, {width, 1e6f}) : FrSizeF{0, 0};
    if (sa.w < 120) sa.w = 120;
    if (sb.w < 120) sb.w = 120;
    if (place && a) FrameSetRect(a, {0, 0}, sa);
    if (place && b) FrameSetRect(b, {width - sb.w, 0}, sb);
    // With a text 200 by 40, an edit 150 by 20, buttons 80 by 25 and a line height of 10, the
    // buttons widen to 120 each, so the size is 240 by 40 + 10 + 20 + 10 + 25 = 105.
    float w = st.w > se.w ? st.w : se.w;
    if (sa.w + sb.w > w) w = sa.w + sb.w;
    if (w < 240) w = 240;
    return {w, height - y + (sa.h > sb.h ? sa.h : sb.h)};
}

// The player types the character's name again before it is deleted. Its
// base, the plain container, hears nothing of its children or its size.
class CDeleteFrame : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        ParamName(w, name_);
        FrameSetFont(frameId, 8);
        const u32 text = FrameCreate(frameId, 768, kUiChDeleteText, CtlTextProc, 0, nullptr);
        CtlTextSetText(text, TextChars(TextFormat(469, {TextStr(7, name_)})));
        const u32 edit = FrameCreate(frameId, 0xb300, kUiChDeleteEdit, UiCtlEditProc, 0, nullptr);
        // OK starts disabled; OnChildNotify enables it once the typed text matches the name, and
        // disables it again when it no longer does.
        FrameEnable(Button(frameId, 0x9300, kUiChDeleteOk, 448, 0), 0);
        Button(frameId, 0x8b00, kUiChDeleteCancel, 24, 0);
        FrameSetFocus(edit);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The edit's change and the buttons' press share one code.
        static_assert(u32(CTL_EDIT_NOTIFY_CHANGED) == u32(CTL_BTN_NOTIFY_ACTIVATED));
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        const u32 f = frameId;
        if (n->childId == kUiChDeleteEdit) {
            if (const u32 ok = Child(kUiChDeleteOk)) FrameEnable(ok, Retyped(n->frameId, name_) ? 1 : 0);
        } else if (n->childId == kUiChDeleteOk) {
            // The dialog sends no delete request itself: it hands the parent the name. The pointer
            // leads into this object, so it must not be kept after the dialog is gone.
            FrameNotifyParent(f, kUiChDlgNotifyDone, uintptr_t(name_), 0);
            if (FrameIsValid(f)) FrameDestroy(f);
        } else if (n->childId == kUiChDeleteCancel) {
            FrameNotifyParent(f, kUiChDlgNotifyCancel, 0, 0);
            if (FrameIsValid(f)) FrameDestroy(f);
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            DeleteLayout(frameId, s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            FrameAnswerMeasure(w, DeleteLayout(frameId, m->availableWidth, 0, false));
    }

private:
    char16_t name_[kGcNameUnits + 1] = {};
};

}  // namespace IUiChDialogs

using namespace IUiChDialogs;

// The payload holds a 4-byte result, the new name, then the old name, each name kGcNameUnits units
// of two bytes. If kGcNameUnits were 20, the names would start at bytes 4 and 44 and at least 84
// bytes would be needed; anything shorter, or null, is refused.
bool UiChRenameIsOwn(const void* payload, u32 length, const char16_t* oldName, const char16_t* newName) {
    constexpr u32 kNames = 4 + 4 * kGcNameUnits;
    if (!payload || length < kNames) return false;
    const auto* b = static_cast<const u8*>(payload);
    // One unit more than the field, because a name that fills its field leaves no room there for a
    // terminator.
    char16_t got[kGcNameUnits + 1];
    UiChReadName(b + 4, 2 * kGcNameUnits, got);
    if (StrCmpW(got, newName, kGcNameUnits) != 0) return false;
    UiChReadName(b + 4 + 2 * kGcNameUnits, 2 * kGcNameUnits, got);
    return StrCmpW(got, oldName, kGcNameUnits) == 0;
}

// The binding passes frame messages on to the dialog object's On methods; w at attach must have
// the form ParamName reads, as for the two procedures below.
u32 UiChRenameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCharRenameFrame>::Proc(info, w, l);
}

u32 UiChPaidRenameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCharPaidRenameFrame>::Proc(info, w, l);
}

u32 UiChDeleteProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDeleteFrame>::Proc(info, w, l);
}
