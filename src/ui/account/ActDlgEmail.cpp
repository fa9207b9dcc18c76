/*
 * Provides three account dialogs: a notice about address validation, a form to change the address,
 * and a secondary sign-in notice. The first two send requests the same way: the dialog is
 * disabled, a wait child appears, the listener is switched on and the call is made. The posted
 * answer ends the wait; result 0 goes to the parent, 1 enables the dialog again, and other values
 * open an error box. The third dialog sends nothing and only watches for login results. The
 * functions at the end decode the answers and check a new address.
 */
#include "ui/account/ActDlgEmail.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/gc/GmName.h"
#include "text/TextApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace IActDlgEmail {

constexpr u32 kEventChange = 16;
constexpr u32 kEventMail = 17;
constexpr u32 kCancelMail = 3;
constexpr u32 kCancelChange = 2;
constexpr u32 kCancelLogin = 1;
constexpr u32 kAddressMax = 64;    // counts the terminator
constexpr u32 kPasswordMax = 101;  // counts the terminator
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr u32 kEdges = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP;

u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

void Destroy(u32 f, u32 id) {
    if (const u32 c = Child(f, id)) FrameDestroy(c);
}

u32 Button(u32 f, u32 style, u32 id, u32 text, const char16_t* name) {
    const u32 b = FrameCreate(f, style, id, CtlBtnProc, 0, name);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

u32 Text(u32 f, u32 style, u32 id, const u16* coded, const char16_t* name) {
    const u32 t = FrameCreate(f, style, id, CtlTextProc, 0, name);
    CtlTextSetText(t, TextChars(coded));
    return t;
}

// The posted events a dialog waits for, registered while a request runs.
class Listener {
public:
    // Repeated calls with the same value do nothing, so registering and unregistering stay paired
    // and OnDetach may call it whether or not a request runs.
    void Listen(u32 f, bool on) {
        if (on == listening) return;
        listening = on;
        if (on) FrameRegisterNotify(f, FrMsgPosted);
        else FrameUnregisterNotify(f, FrMsgPosted);
    }
    // Also read by the OnPosted handlers, which drop an event when no request of their own is
    // running.
    bool listening = false;
};

class Validation final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The creation argument is a pointer to the parameter block and w points at that pointer,
        // hence the double step.
        const auto* p = w ? *reinterpret_cast<const ActDlgValidationParam* const*>(w) : nullptr;
        KV_ASSERTM(p && (p->state == 2 || p->state == 3), "ActDlgValidationError: validation state");
        const u32 f = frameId;
        char16_t account[kGcAccountUnits + 1] = {};
        // Reads the account as little-endian 16-bit units, ending at a zero, at the unit limit or
        // where the record ends. A unit is read only if both its bytes lie inside the record. The
        // array has one spare zero, so even a name of full length is ended; a null record leaves
        // it empty.
        for (u32 i = 0; i < kGcAccountUnits && p->record && kGcLoginAccount + 2 * i + 2 <= p->length; ++i)
            if (!(account[i] = char16_t(LeGet16(p->record + kGcLoginAccount + 2 * i)))) break;
        TextBuffer title;
        TextBufferSetFormat(&title, 334, {TextStr(7, account)});
        Text(f, 0x8300, kActValidationText, title.Ptr(), nullptr);
        const u32 texts[3] = {335, 336, 337};
        for (u32 i = 0; i < 3; ++i) {
            // The three links take consecutive ids from kActValidationChange on. OnSize and
            // OnMeasure walk the ids as a range, so their numbering and order also fix the layout.
            const u32 t = FrameCreate(f, 0x300, kActValidationChange + i, CtlTextMlProc, 0, nullptr);
            CtlTextMlSetText(t, TextChars(TextGet(texts[i])));
            const u32 second = 0xFFF0F0F0, color = kLabelColor, hover = 0xFFFFF5DF;
            CtlTextMlSetTextColor(t, &second);
            CtlTextMlSetLinkColor(t, &color);
            CtlTextMlSetLinkHoverColor(t, &hover);
        }
        Button(f, 0x88B00, kActValidationGiveUp, 24, nullptr);
    }
    // Covers a dialog that goes away while its request is still running.
    void OnDetach() override { listener.Listen(frameId, false); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const u32 f = frameId;
        const bool link = n->code == CTL_TEXT_ML_NOTIFY_LINK;
        switch (n->childId) {
            case kActValidationChange:
                if (link || n->code == CTL_TEXT_ML_NOTIFY_LINKS) FrameNotifyParent(f, kActValidationNotifyChange, 0, 0);
                break;
            case kActValidationResend:
                if (link) Request();
                break;
            case kActValidationPlay:
                if (link) FrameNotifyParent(f, kActValidationNotifyPlay, 0, 0);
                break;
            case kActValidationGiveUp:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, kActValidationNotifyGiveUp, 0, 0);
                break;
            case kActValidationError:
                // After a new sign-in the request that failed is simply sent again.
                if (n->code == kUiErrorNotifySignedIn) Request();
                else if (n->code == kUiErrorNotifyClosed) FrameEnable(f, 1);
                break;
            case kActValidationWait:
                if (n->code == kDlgNetCancelNotify) {
                    // Disabled so that a second cancel is not possible. The wait child remains
                    // until the posted answer arrives, and OnPosted removes it.
                    if (const u32 wait = IActDlgEmail::Child(f, kActValidationWait)) FrameEnable(wait, 0);
                    GcCancelRequests(kCancelMail);
                }
                break;
            default: break;
        }
    }
    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m || m->code != kEventMail || !listener.listening) return;
        const u8* data = static_cast<const u8*>(m->data);
        const u32 length = data ? m->length : 0;
        const u32 f = frameId;
        // The request is wound up before the result is acted on, so no wait child or registration
        // is left over if the parent reacts to the notice by closing the dialog.
        listener.Listen(f, false);
        Destroy(f, kActValidationWait);
        const u32 result = ActEmailReadResult(data, length);
        if (result == 0) FrameNotifyParent(f, kActValidationNotifySent, 0, 0);
        else if (result == 1) FrameEnable(f, 1);
        else UiErrorShowFor(f, kActValidationError, {kEventMail, data, length, nullptr, 0});
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float t = FrameGetTextHeight(frameId);
        // Starts at the full height and falls by each child's height and one text height. With
        // height 300, text height 20 and children of 60 and 40, the first is set at 240 and the
        // second at 180.
        float top = s->clientHeight;
        for (u32 id = kActValidationText; id <= kActValidationPlay; ++id) {
            const u32 c = IActDlgEmail::Child(frameId, id);
            if (!c) continue;
            const FrSizeF m = FrameMeasure(c, {s->clientWidth, 0});
            top -= m.h;
            FrameSetRect(c, {0, top}, {s->clientWidth, m.h});
            top -= t;
        }
        if (const u32 b = IActDlgEmail::Child(frameId, kActValidationGiveUp)) {
            const FrSizeF m = FrameMeasure(b, {0, 0});
            // Right-aligned: a button 100 wide in a client width of 500 starts at 400. The gap
            // before it was already taken in the last round of the loop.
            FrameSetRect(b, {s->clientWidth - m.w, top - m.h}, m);
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // Four text heights for the gaps that OnSize leaves, one after the title and one after
        // each of the three links.
        float h = 4 * FrameGetTextHeight(frameId);
        for (u32 id = kActValidationText; id <= kActValidationGiveUp; ++id)
            if (const u32 c = IActDlgEmail::Child(frameId, id)) h += FrameMeasure(c, {m->availableWidth, 0}).h;
        m->out->w = m->availableWidth;
        m->out->h = h;
    }

private:
    // Used for the first try and for the repeat after a new sign-in, so an existing wait child is
    // kept and not created twice.
    void Request() {
        const u32 f = frameId;
        FrameEnable(f, 0);
        if (!IActDlgEmail::Child(f, kActValidationWait)) FrameCreate(f, 0, kActValidationWait, DlgNetCancelProc, 0, nullptr);
        // Listening has to begin before the request goes out; OnPosted ignores an answer that
        // comes while the listener is off.
        listener.Listen(f, true);
        GcRequestAccountNotice();
    }
    Listener listener;
};

class ChangeEmail final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        char16_t current[kGcAccountUnits + 1] = {};
        GcGetAccountName(current, kGcAccountUnits + 1);
        TextBuffer title;
        TextBufferSetFormat(&title, 310, {TextStr(7, current)});
        Text(f, 0x10000, kActChangeEmailTitle, title.Ptr(), u"TxtTitle");
        // One row for each input: its label text and label id, then the edit field with its style,
        // its length limit and both frame names.
        struct Field {
            u32 label, labelId, edit, style, max;
            const char16_t *labelName, *editName;
        };
        const Field fields[] = {
            {312, 4, kActChangeEmailNew, 0, kAddressMax, u"TxtEmail1", u"EditEmail1"},
            {313, 5, kActChangeEmailConfirm, 0, kAddressMax, u"TxtEmail2", u"EditEmail2"},
            {172, 6, kActChangeEmailPassword, CTL_EDIT_MASKED, kPasswordMax, u"TxtPass", u"EditPass"},
        };
        for (const Field& field : fields) {
            const u32 label = Text(f, 0, field.labelId, TextGet(field.label), field.labelName);
            const u32 color = kLabelColor;
            CtlTextSetColor(label, &color);
            const u32 edit = FrameCreate(f, field.style, field.edit, UiCtlEditProc, 0, field.editName);
            CtlEditSetMaxLength(edit, field.max);
        }
        // Starts disabled because all fields are empty; Refresh enables it once each of them holds
        // text.
        FrameEnable(Button(f, 0x89002, kActChangeEmailSubmit, 33, u"BtnSubmit"), 0);
        Button(f, 0x88800, kActChangeEmailCancel, 24, u"BtnCancel");
        // Comes last, when all the named children exist.
        FrameApplyLayout(f, u"ActCtlChangeEmail");
    }
    void OnDetach() override { listener.Listen(frameId, false); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const u32 f = frameId;
        switch (n->childId) {
            case kActChangeEmailNew:
            case kActChangeEmailConfirm:
            case kActChangeEmailPassword:
                if (n->code == CTL_EDIT_NOTIFY_CHANGED) Refresh();
                break;
            case kActChangeEmailSubmit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Submit();
                break;
            case kActChangeEmailCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, kActChangeEmailNotifyCancel, 0, 0);
                break;
            case kActChangeEmailWait:
                if (n->code == kDlgNetCancelNotify) {
                    if (const u32 wait = IActDlgEmail::Child(f, kActChangeEmailWait)) FrameEnable(wait, 0);
                    GcCancelRequests(kCancelChange);
                }
                break;
            case kActChangeEmailError:
                if (n->code == kUiErrorNotifySignedIn) {
                    // The form still holds its input, so the same change is submitted again;
                    // Submit removes the error box itself.
                    Submit();
                } else if (n->code == kUiErrorNotifyClosed) {
                    const u32 password = IActDlgEmail::Child(f, kActChangeEmailPassword);
                    // The password has to be typed again after an error, while both address fields
                    // keep their text. The focus is set last, once the box is gone and the dialog
                    // is enabled.
                    if (password) CtlEditSetText(password, u"");
                    Destroy(f, kActChangeEmailError);
                    FrameEnable(f, 1);
                    if (password) FrameSetFocus(password);
                }
                break;
            default: break;
        }
    }
    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m || m->code != kEventChange || !listener.listening) return;
        const u8* data = static_cast<const u8*>(m->data);
        const u32 length = data ? m->length : 0;
        const u32 f = frameId;
        Destroy(f, kActChangeEmailWait);
        listener.Listen(f, false);
        const ActEmailChange change = ActEmailReadChange(data, length);
        // The notice carries the address of a local variable, so the parent has to copy what it
        // needs before its handler returns.
        if (change.result == 0) FrameNotifyParent(f, kActChangeEmailNotifyChanged, reinterpret_cast<uintptr_t>(&change), 0);
        else if (change.result == 1) FrameEnable(f, 1);
        else UiErrorShowFor(f, kActChangeEmailError, {kEventChange, data, length, nullptr, 0});
    }

private:
    // The buffer must have room for units + 1 characters. It is emptied first, so a missing field
    // reads as an empty string.
    void Read(u32 id, u32 units, char16_t* out) {
        out[0] = 0;
        if (const u32 edit = IActDlgEmail::Child(frameId, id)) CtlEditGetText(edit, units + 1, out);
    }
    // Tests only that all three fields hold text. Whether the addresses match is left to Submit,
    // so the button can be enabled for input that is then refused.
    void Refresh() {
        bool ready = true;
        for (u32 id : {kActChangeEmailNew, kActChangeEmailConfirm, kActChangeEmailPassword}) {
            const u32 edit = IActDlgEmail::Child(frameId, id);
            ready = ready && edit && CtlEditGetTextLength(edit) > 0;
        }
        if (const u32 b = IActDlgEmail::Child(frameId, kActChangeEmailSubmit)) FrameEnable(b, ready ? 1 : 0);
    }
    void Submit() {
        const u32 f = frameId;
        // Each try starts without the box of the one before, whose child id may be needed again
        // below.
        Destroy(f, kActChangeEmailError);
        char16_t address[kAddressMax + 1], confirmation[kPasswordMax + 1], password[kPasswordMax + 1];
        char16_t current[kGcAccountUnits + 1] = {};
        Read(kActChangeEmailNew, kAddressMax, address);
        Read(kActChangeEmailConfirm, kPasswordMax, confirmation);
        GcGetAccountName(current, kGcAccountUnits + 1);
        TextBuffer error;
        // Checked locally before anything is sent. The password is read only after this, so the
        // early return leaves no copy of it on the stack.
        if (ActEmailCheckNew(address, confirmation, current, &error) != 0) {
            UiErrorFrameCreate(f, kActChangeEmailError, error.Ptr(), 0, 0);
            return;
        }
        Read(kActChangeEmailPassword, kPasswordMax, password);
        FrameEnable(f, 0);
        FrameCreate(f, 0, kActChangeEmailWait, DlgNetCancelProc, 0, nullptr);
        // Switched on ahead of the call, for the same reason as in Validation.
        listener.Listen(f, true);
        GcChangeAccountName(address, password);
        // Clears all 102 units, 204 bytes, however short the password was. Unlike memset, this
        // call is not dropped for a buffer that is about to go out of scope.
        explicit_bzero(password, sizeof password);
    }
    Listener listener;
};

class SecondaryAuth final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        // Registered from the start, not around a request: the login result it waits for is not
        // caused by this dialog.
        FrameRegisterNotify(f, FrMsgPosted);
        const u32 text = FrameCreate(f, 0, kActSecondaryAuthText, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(text, TextChars(TextGet(88922)));
        Button(f, 0x8900, kActSecondaryAuthClose, 24, nullptr);
    }
    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m || m->code != kGcEventLogin) return;
        const u32 result = ActEmailReadResult(static_cast<const u8*>(m->data), m->data ? m->length : 0);
        // Just these two results finish the dialog; any other login result leaves it open.
        if (result == 42 || result == 241) FrameNotifyParent(frameId, kActSecondaryAuthNotifyDone, 0, 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->childId == kActSecondaryAuthText && n->code == CTL_TEXT_ML_NOTIFY_LINK && n->wparam == 1) {
            UiOpenUrlById(10);
        } else if (n->childId == kActSecondaryAuthClose && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // Disabled first, so a second click cannot send the notice twice. The parent gets the
            // same notice as for a finished login and cannot tell the two apart.
            if (const u32 b = IActDlgEmail::Child(frameId, kActSecondaryAuthClose)) FrameEnable(b, 0);
            FrameNotifyParent(frameId, kActSecondaryAuthNotifyDone, 0, 0);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The text is placed across the full area first; only the button is kept off the edges, by
        // 16 plus half a text height.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 t = IActDlgEmail::Child(frameId, kActSecondaryAuthText)) MarginsGetContentRect(t, 0x130, &r, nullptr);
        MarginsInsetRect(kEdges, &r, 16);
        MarginsInsetRect(kEdges, &r, FrameGetTextHeight(frameId) / 2);
        MarginsSpec button{MARGINS_WIDTH, 100.0f, 0, 0, 0, 0, 0};
        if (const u32 b = IActDlgEmail::Child(frameId, kActSecondaryAuthClose)) MarginsGetContentRect(b, 0x89, &r, &button);
    }
};

}  // namespace IActDlgEmail

using namespace IActDlgEmail;

// Expects the result in the first four bytes, then the old and the new name, each in a fixed field
// of kGcAccountUnits 16-bit units. Data that ends early gives shorter or empty names, since each
// unit is checked against the length.
ActEmailChange ActEmailReadChange(const u8* data, u32 length) {
    ActEmailChange c{};
    // With length 0 the bounds test fails at once, so a null pointer is never read.
    if (!data) length = 0;
    c.result = ActEmailReadResult(data, length);
    auto text = [&](u32 at, char16_t* out) {
        for (u32 i = 0; i < kGcAccountUnits && at + 2 * i + 2 <= length; ++i)
            if (!(out[i] = char16_t(LeGet16(data + at + 2 * i)))) break;
        // A name that fills its field carries no zero of its own, so one is set behind the last
        // unit.
        out[kGcAccountUnits] = 0;
    };
    text(4, c.oldName);
    // Skips the result and the whole first field, however short the old name is. If a field had 64
    // units, the new name would start at byte 132.
    text(4 + 2 * kGcAccountUnits, c.newName);
    return c;
}

u32 ActEmailReadResult(const u8* data, u32 length) {
    // Little-endian. Missing or short data gives the largest value, which is neither 0 nor 1, so
    // the dialogs treat it as an error and not as success or a cancel.
    return data && length >= 4 ? LeGet32(data) : ~0u;
}

// Returns 0 for an acceptable address, else the id of the message it put into error; on 0 error is
// not touched. Null strings are allowed: a null address or confirmation counts as empty, and a
// null current name skips that comparison.
u32 ActEmailCheckNew(const char16_t* address, const char16_t* confirmation, const char16_t* current,
                     TextBuffer* error) {
    char16_t checked[kAddressMax] = {};
    const char16_t* a = address ? address : u"";
    u32 text = 0;
    // The first failing test decides the message. If address and current name are both "a" and the
    // confirmation is "b", the answer is 317 for the unchanged name, not 316 for the mismatch. The
    // copy that GmNameCheck receives room for is not used afterwards.
    if (GmNameCheck(checked, a, kAddressMax, 0) != 0) text = 1276;
    else if (current && StrCmpW(a, current) == 0) text = 317;
    else if (StrCmpW(a, confirmation ? confirmation : u"") != 0) text = 316;
    // Only this message takes the address as an argument; the other two are fixed texts.
    if (text == 1276) TextBufferSetFormat(error, text, {TextStr(7, a)});
    else if (text) TextBufferSet(error, text);
    return text;
}

u32 ActDlgValidationErrorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Validation>::Proc(info, w, l);
}

u32 ActCtlChangeEmailProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ChangeEmail>::Proc(info, w, l);
}

u32 ActDlgSecondaryAuthProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<SecondaryAuth>::Proc(info, w, l);
}
