/*
 * Shows one of two views, chosen by the own guild index when the page attaches: the member's text,
 * or a form with the fee and a register button. The form pane sits inside a view; it reports
 * changes upward without data, and the page then asks it for validity, name and tag by message.
 * Update works out the register button's state from the pending bit, the guild index, the gold and
 * that validity. Register sends the command and sets the pending bit, which a later done or failed
 * message clears. Losing the guild turns the member view into the form, with the fee kept from the
 * attach.
 */
#include "ui/game/merchant/VnGuildRegister.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiNameCreator.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"

namespace {

// The page is in kModeEmpty just before a view is built; both build methods assert it and then set
// their own mode.
enum : u32 { kModeEmpty = 0, kModeMember = 1, kModeForm = 2 };

// The content of the page's view: two labelled name entries. It decides nothing about gold or
// guild, it just answers the page's three messages.
class RegisterForm : public UiCtlInstance {
public:
    void Label(u32 id, u32 text) {
        if (const u32 t = UiMakeText(frameId, id, 0x300, text, nullptr, 7)) CtlTextSetColor(t, &kVnColorAmount);
    }
    void OnAttach(uintptr_t) override {
        Label(kVnRegFormNameLabel, 1025);
        // The handle is kept so that focus can go to the name entry after the tag entry exists
        // too.
        const u32 name = FrameCreate(frameId, 0x300, kVnRegFormName, UiNameCreatorProc, kUiNameGuild, nullptr);
        Label(kVnRegFormTagLabel, 1026);
        FrameCreate(frameId, 0x300, kVnRegFormTag, UiNameCreatorProc, kUiNameGuildTag, nullptr);
        if (name) FrameSetFocus(name);
    }
    // Passes on a change of either entry with no payload; the page asks for the current validity
    // itself.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && (n->childId == kVnRegFormName || n->childId == kVnRegFormTag) && n->code == kUiNameCreatorNotifyChanged)
            FrameNotifyParent(frameId, VN_REG_FORM_NOTIFY_CHANGED, 0, 0);
    }
    // Copies one entry's text into the caller's buffer. The length counts characters with the
    // terminator, and the buffer must hold at least one.
    void Read(u32 child, uintptr_t length, uintptr_t buffer) {
        KV_ASSERTM(buffer, "VnGuildRegisterForm: no buffer");
        // Terminated before the entry is asked, so an absent child leaves an empty string and not
        // stale characters.
        reinterpret_cast<char16_t*>(buffer)[0] = 0;
        if (const u32 c = Child(child)) FrameSendMessage(c, UiNameCreatorGetName, length, buffer);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_REG_FORM_MSG_NAME: Read(kVnRegFormName, w, l); break;
            case VN_REG_FORM_MSG_TAG: Read(kVnRegFormTag, w, l); break;
            case VN_REG_FORM_MSG_VALID: {
                // Both start at 0, so an entry that does not exist counts as invalid.
                u32 name = 0, tag = 0;
                if (const u32 c = Child(kVnRegFormTag)) FrameSendMessage(c, UiNameCreatorIsValid, 0, uintptr_t(&tag));
                if (const u32 c = Child(kVnRegFormName)) FrameSendMessage(c, UiNameCreatorIsValid, 0, uintptr_t(&name));
                if (w) *reinterpret_cast<u32*>(w) = name && tag ? 1 : 0;
                break;
            }
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    // Top to bottom order, which differs from the id order: label 2, entry 0, label 3, entry 1.
    static constexpr u32 kStack[4] = {kVnRegFormNameLabel, kVnRegFormName, kVnRegFormTagLabel, kVnRegFormTag};
    // The space below stack position i, in text heights: half under each label, two under the name
    // entry, none at the end. With a text height of 20 that is 10, 40, 10 and 0, so 60 in all.
    float Gap(u32 i) const {
        const float h = FrameGetTextHeight(frameId);
        return i == 0 || i == 2 ? h / 2 : i == 1 ? 2 * h : 0;
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        // r is the space still free; each child and each gap takes its share from the top before
        // the next child is placed.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        for (u32 i = 0; i < 4; ++i) {
            if (const u32 c = Child(kStack[i])) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, &r, nullptr);
            if (Gap(i) > 0) MarginsInsetRect(MARGINS_TOP, &r, Gap(i));
        }
    }
    // Answers the widest child and the sum of heights plus the gaps. It must use the same stack
    // and gaps as OnSize, or the view would give the pane a size that does not fit its layout. A
    // gap counts even where its child is absent, as it does there.
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrSizeF total{0, 0};
        for (u32 i = 0; i < 4; ++i) {
            if (const u32 c = Child(kStack[i])) {
                const FrSizeF one = FrameMeasure(c, {m->availableWidth, m->availableHeight});
                total.w = one.w > total.w ? one.w : total.w;
                total.h += one.h;
            }
            total.h += Gap(i);
        }
        *m->out = total;
    }
};

// The page itself. Its children depend on the mode, so its methods test each child before they use
// it.
class RegisterPage : public UiCtlInstance {
public:
    u32 fee = 0;
    u32 flags = 0;  // bit 0: a registration is pending
    u32 mode = kModeEmpty;

    // The form pane's frame, or 0 when there is no view to hold one, as in the member view.
    u32 Form() const { return Child(kVnRegForm) ? CtlViewGetContent(Child(kVnRegForm)) : 0; }
    // Without an own inventory the gold counts as 0, so a fee above 0 keeps the button off.
    static u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }

    void BuildMember() {
        KV_ASSERTM(mode == kModeEmpty, "VnGuildRegister: a view built twice");
        mode = kModeMember;
        if (const u32 t = FrameCreate(frameId, 0x100, kVnRegMember, CtlTextProc, 0, nullptr)) {
            // The name can be null; the text is then formatted with an empty one.
            const char16_t* name = GuCliGetGuildName(GuCliGetOwnGuildIndex());
            CtlTextSetText(t, TextChars(TextFormat(1032, {TextStr(7, name ? name : u"")})));
        }
        UiMakeButton(frameId, kVnRegBtnExit, 0x8100, 967);
        // The one message this view waits for. BuildForm registers for it again, so the switch
        // between the views has to unregister it first.
        FrameRegisterNotify(frameId, UI_MSG_GUILD_CLEARED);
    }
    void BuildForm() {
        KV_ASSERTM(mode == kModeEmpty, "VnGuildRegister: a view built twice");
        mode = kModeForm;
        for (u32 code : {UI_MSG_GUILD_UPDATED, UI_MSG_GUILD_CLEARED, UI_MSG_TRANSACTION_FAILED, UI_MSG_TRANSACTION_DONE,
                         UI_MSG_GOLD_CHANGED})
            FrameRegisterNotify(frameId, code);
        const CtlViewCreate content{0, VnGuildRegisterFormProc, 0};
        FrameCreate(frameId, 0x8100, kVnRegForm, UiCtlViewProc, uintptr_t(&content), nullptr);
        if (const u32 g = FrameCreate(frameId, 0x8100, kVnRegFee, GmGoldProc, 0, nullptr))
            FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, fee, 0);
        UiMakeButton(frameId, kVnRegBtnRegister, 0x8100, 35);
        UiMakeButton(frameId, kVnRegBtnExit, 0x8100, 967);
        // Runs after the form pane and the button are made, since it reads the one and sets the
        // other.
        Update();
        FrameInvalidateLayout(frameId);
    }
    // Enables the register button when no registration is pending, the player has no guild, the
    // gold covers the fee and both entries are valid. With a fee of 100, 99 gold leaves it off and
    // 100 turns it on. The member view has no such button, so nothing happens there.
    void Update() {
        const u32 b = Child(kVnRegBtnRegister);
        if (!b) return;
        u32 valid = 0;
        if (const u32 f = Form()) FrameSendMessage(f, VN_REG_FORM_MSG_VALID, uintptr_t(&valid), 0);
        FrameEnable(b, !(flags & 1) && GuCliGetOwnGuildIndex() == 0 && Gold() >= fee && valid ? 1 : 0);
    }
    // Disables the button before anything is sent, so a second press cannot follow. The buffers
    // hold 31 characters of name and 4 of tag plus the terminator, and start zeroed in case there
    // is no form.
    void Register() {
        if (const u32 b = Child(kVnRegBtnRegister)) FrameEnable(b, 0);
        char16_t name[kVnRegNameLength] = {}, tag[kVnRegTagLength] = {};
        if (const u32 f = Form()) {
            FrameSendMessage(f, VN_REG_FORM_MSG_NAME, kVnRegNameLength, uintptr_t(name));
            FrameSendMessage(f, VN_REG_FORM_MSG_TAG, kVnRegTagLength, uintptr_t(tag));
        }
        ChCliGuildRegister(fee, name, tag);
        // From here Update keeps the button off, whatever the player types, until an answer clears
        // the bit.
        flags |= 1;
    }

    void OnAttach(uintptr_t w) override {
        // The attach parameter points to a word that holds the record's address. The page takes
        // the fee out of the record and keeps no pointer to it.
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const ChCliTransaction*>(param);
        KV_ASSERTM(r && r->kind == kVnKindGuildRegister, "VnGuildRegister: not a registration record");
        fee = r->value;
        if (GuCliGetOwnGuildIndex()) BuildMember();
        else BuildForm();
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnRegBtnRegister && n->code == CTL_BTN_NOTIFY_ACTIVATED) Register();
        else if (n->childId == kVnRegBtnExit && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        else if (n->childId == kVnRegForm && n->code == VN_REG_FORM_NOTIFY_CHANGED) Update();
    }
    // words[0] is the transaction's kind and words[1] its error code. Failures of another kind, or
    // with nothing pending, are ignored.
    void Failed(const u32* words) {
        if (!words || words[0] != kVnKindGuildRegister || !(flags & 1)) return;
        // Cleared before Update, which would otherwise leave the button disabled and block another
        // try.
        flags &= ~1u;
        Update();
        const u32 text = VnTransactionErrorText(kVnKindGuildRegister, words[1]);
        // Read from the form again because the text for error 14 takes the guild name; the other
        // texts go out unformatted.
        char16_t name[kVnRegNameLength] = {};
        if (const u32 f = Form()) FrameSendMessage(f, VN_REG_FORM_MSG_NAME, kVnRegNameLength, uintptr_t(name));
        // An earlier error is destroyed first, as the new one uses the same child id.
        if (const u32 old = Child(kVnRegError)) FrameDestroy(old);
        UiErrorFrameCreate(frameId, kVnRegError, words[1] == 14 ? TextFormat(text, {TextStr(7, name)}) : TextGet(text), 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_TRANSACTION_FAILED: Failed(words); break;
            case UI_MSG_TRANSACTION_DONE:
                if (!words || words[0] != kVnKindGuildRegister || !(flags & 1)) break;
                flags &= ~1u;
                FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            // Closes the page without looking at the pending bit: the form has no use once the
            // guild data has changed.
            case UI_MSG_GUILD_UPDATED: FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0); break;
            case UI_MSG_GUILD_CLEARED:
                if (mode != kModeMember) break;
                // Runs through ids 0 to 5, which are all the page's children.
                for (u32 id = kVnRegBtnRegister; id <= kVnRegError; ++id)
                    if (const u32 c = Child(id)) FrameDestroy(c);
                FrameUnregisterNotify(frameId, UI_MSG_GUILD_CLEARED);
                // BuildForm asserts an empty mode, so this has to come before the call.
                mode = kModeEmpty;
                BuildForm();
                break;
            case UI_MSG_GOLD_CHANGED: Update(); break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    // Serves both views, as absent children are skipped. The order matters: the text takes the
    // top, the buttons and then the fee take the bottom, and the form fills what is left.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(kVnRegMember)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, &r, nullptr);
        // VnPlaceButtons gives back the height to cut off the bottom, so the fee lands above the
        // buttons.
        MarginsInsetRect(MARGINS_BOTTOM, &r, VnPlaceButtons(frameId, {kVnRegBtnExit, kVnRegBtnRegister}, 100, r));
        if (const u32 c = Child(kVnRegFee)) MarginsGetContentRect(c, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, &r, nullptr);
        if (const u32 c = Child(kVnRegForm)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
};

}  // namespace

u32 VnGuildRegisterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<RegisterPage>::Proc(info, w, l); }
u32 VnGuildRegisterFormProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<RegisterForm>::Proc(info, w, l); }
