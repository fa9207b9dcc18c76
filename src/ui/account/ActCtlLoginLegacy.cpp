/*
 * Builds the login fields and gathers what was typed, through three nested kinds of frame. CLogin
 * hosts a page control, CFields is its one page with labels, edits and check box, and CAccount is
 * the account edit that shows a suffix behind the name. Control messages travel down from CLogin
 * to the current page, and from there to the edits. Changes travel up: an edit notifies CFields,
 * which reports readiness, and CLogin passes that on to the owner. The suffix label keeps its kind
 * as its user value, so reading the account appends exactly the suffix on display.
 */
#include "ui/account/ActCtlLoginLegacy.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiLanguage.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace {
constexpr u32 kFlagEmailAddress = 45;
constexpr u32 kSuffixLabel = 0;
// A kind that SuffixKind does not return. A new label carries it, so the first comparison in
// RefreshSuffix fails and the text gets set.
constexpr u32 kSuffixNone = 7;
// Lies outside the choices 0 to 2 that the territory message accepts.
constexpr u32 kTerritoryUnset = 3;
// This message and the next are private to the account field; CAccount::OnControl answers them.
constexpr u32 kAccountMessageGetText = 76;
constexpr u32 kAccountMessageTerritory = 77;
constexpr u32 kSecurityPage = 15;
// Private: the focus the fields take once built.
constexpr u32 kFocusInitial = 1071;

u32 Child(u32 frame, u32 id) {
    return FrameGetChild(frame, id);
}

// --- The account field ---

struct Account : UiCtlInstance {
    // Both the unset value and a choice of 0 leave the suffix to the language and the region.
    u32 territory = kTerritoryUnset;
};

// Picks an index into kSuffixes. An explicit territory of 1 or 2 wins, then the text language,
// then the region from the server's message; 0 means no suffix. With territory 0 and a language
// not listed, region 4 gives kind 4, while region 2 gives 0.
u32 SuffixKind(u32 territory) {
    if (territory == 2) return 6;
    if (territory == 1) return 5;
    switch (UiLanguageGet(kUiLanguageText)) {
        case 1: return 1;
        case 6: return 3;
        case 8: return 4;
        default: break;
    }
    s32 region = -1;
    // Only regions with an entry in kSuffixes count. The others, and a failed call, end in 0.
    if (GcGetMotd(&region) == 0 && (region == 1 || region == 3 || region == 4)) return u32(region);
    return 0;
}

// Keeps one rule: the label exists only while a suffix applies. A typed @ or a kind of 0 destroys
// it; otherwise it is created when needed and given the text of its kind. With force the text is
// set even if the kind is the same, as after a font change.
void RefreshSuffix(u32 edit, const Account* a, bool force) {
    char16_t text[kLoginAccountUnits + 1] = {};
    CtlEditGetText(edit, kLoginAccountUnits + 1, text);
    const bool hasAt = std::char_traits<char16_t>::find(text, std::char_traits<char16_t>::length(text), u'@');
    const u32 kind = hasAt ? 0 : SuffixKind(a->territory);
    u32 label = Child(edit, kSuffixLabel);
    if (!kind) {
        // Removing the label also stops kAccountMessageGetText from appending anything, since that
        // looks for the label.
        if (label) FrameDestroy(label);
        return;
    }
    if (!label) {
        label = FrameCreate(edit, 0x8100, kSuffixLabel, CtlTextProc, 0, nullptr);
        const u32 color = 0x60FFFFFF;
        CtlTextSetColor(label, &color);
        FrameSetUserValue(label, kSuffixNone);
    }
    if (FrameGetUserValue(label) == kind && !force) return;
    CtlTextSetText(label, TextChars(TextFormat(8, {TextStr(7, ActCtlLoginSuffix(kind))})));
    FrameSetUserValue(label, kind);
}

// Gives the edit one mark per typed character, 1 where the character is not allowed: a#1 yields 0,
// 1, 0. Nothing is removed from the text. The layout is queued at the end because the suffix has
// to move with the width of the text.
void MarkAccount(u32 edit, const Account* a) {
    char16_t text[kLoginAccountUnits + 1] = {};
    CtlEditGetText(edit, kLoginAccountUnits + 1, text);
    u32 marks[kLoginAccountUnits] = {};
    u32 n = 0;
    for (; n < kLoginAccountUnits && text[n]; ++n) marks[n] = ActCtlLoginIsAccountChar(text[n]) ? 0 : 1;
    CtlEditSetValueList(edit, n, marks);
    RefreshSuffix(edit, a, false);
    FrameQueueLayout(edit);
}

// --- The fields ---

struct Fields : UiCtlDefInstance {
    // The frame's style bits as read on attach. Enabled needs them later to keep locked fields
    // disabled.
    u32 style = 0;
};

u32 TextLength(u32 edit) {
    return edit ? CtlEditGetTextLength(edit) : 0;
}

// Counts only what is typed, so a suffix on display does not make an empty account ready. The
// security answer plays no part, and a child that does not exist counts as empty.
u32 Ready(u32 frame) {
    return TextLength(Child(frame, kActCtlLoginEditAccount)) && TextLength(Child(frame, kActCtlLoginEditPassword))
               ? 1
               : 0;
}

void ReportReady(u32 frame) {
    FrameNotifyParent(frame, kActCtlLoginNotifyReady, Ready(frame), 0);
}

bool Usable(u32 f) {
    return f && FrameIsEnabled(f);
}

// An account that is filled, disabled or not there sends the focus to the password, even if that
// already has text.
void FocusFirstEmpty(u32 frame) {
    const u32 account = Child(frame, kActCtlLoginEditAccount);
    if (!Usable(account) || TextLength(account)) FrameSetFocus(Child(frame, kActCtlLoginEditPassword));
    else FrameSetFocus(account);
}

// Tab runs in a ring from account to password to security and back, passing over a disabled
// account or security field. From the password, with both of those disabled, the focus stays where
// it is.
void NextField(u32 frame, u32 from) {
    const u32 account = Child(frame, kActCtlLoginEditAccount);
    const u32 password = Child(frame, kActCtlLoginEditPassword);
    const u32 security = Child(frame, kActCtlLoginEditSecurity);
    switch (from) {
        case kActCtlLoginEditAccount: FrameSetFocus(password); break;
        case kActCtlLoginEditPassword:
            if (Usable(security)) FrameSetFocus(security);
            else if (Usable(account)) FrameSetFocus(account);
            break;
        case kActCtlLoginEditSecurity: FrameSetFocus(Usable(account) ? account : password); break;
        default: break;
    }
}

void Label(u32 frame, u32 id, u32 text, u32 font, const char16_t* name) {
    const u32 f = FrameCreate(frame, 0x8000, id, CtlTextProc, 0, name);
    FrameSetFont(f, font);
    CtlTextSetText(f, TextChars(TextGet(text)));
}

void Build(u32 frame, u32 style, const LoginDefaults* defaults) {
    // An empty account name counts as none, because this pointer also decides below which field
    // gets the focus.
    const char16_t* account = defaults && defaults->account && defaults->account[0] ? defaults->account : nullptr;
    const char16_t* security = defaults && defaults->security ? defaults->security : nullptr;
    Label(frame, kActCtlLoginTxtAccount, 171, 8, u"TxtAccount");
    const u32 edit = FrameCreate(frame, 0, kActCtlLoginEditAccount, ActCtlLoginAccountProc, 0, u"EditAccount");
    if (account) CtlEditSetText(edit, account);
    if (style & ACT_CTL_LOGIN_ACCOUNT_LOCKED) FrameEnable(edit, 0);
    if (!(style & ACT_CTL_LOGIN_NO_REMEMBER)) {
        const u32 box = FrameCreate(frame, CTL_BTN_CHECK_BOX, kActCtlLoginBtnRemember, CtlBtnProc, 0, u"BtnRemember");
        FramePushHandler(box, UiCtlBtnProc, 0);
        CtlBtnSetText(box, TextChars(TextGet(89051)));
        // Starts from the stored preference; HearChild writes it back whenever the box is clicked.
        CtlBtnSetChecked(box, PrGetFlag(kFlagEmailAddress) ? 1 : 0);
    }
    Label(frame, kActCtlLoginTxtPassword, 172, 8, u"TxtPassword");
    const u32 password =
        FrameCreate(frame, CTL_EDIT_MASKED, kActCtlLoginEditPassword, UiCtlEditProc, 0, u"EditPassword");
    CtlEditSetMaxLength(password, kLoginPasswordField);
    Label(frame, kActCtlLoginTxtSecurityTitle, 89049, 8, u"TxtSecurityTitle");
    const u32 desc = FrameCreate(frame, 0x8000, kActCtlLoginTxtSecurityDesc, CtlTextMlProc, 0, u"TxtSecurityDesc");
    FrameSetFont(desc, 0);
    CtlTextMlSetText(desc, TextChars(TextGet(89050)));
    const u32 sec = FrameCreate(frame, 0x24B800, kActCtlLoginEditSecurity, UiCtlEditProc, 0, u"EditSecurity");
    CtlEditSetMaxLength(sec, kLoginNameUnits);
    if (security) CtlEditSetText(sec, security);
    // The field is disabled and not left out, so that code which looks it up by id still finds it.
    if (style & ACT_CTL_LOGIN_NO_SECURITY) FrameEnable(sec, 0);
    FrameApplyLayout(frame, u"ActCtlLogin");
    FrameSetFocus(account ? password : edit);
}

// Makes the same choice as the end of Build, but from the text now in the account field, since the
// defaults are no longer at hand.
void FocusInitial(u32 frame) {
    const u32 account = Child(frame, kActCtlLoginEditAccount);
    FrameSetFocus(TextLength(account) ? Child(frame, kActCtlLoginEditPassword) : account);
}

void GetCredentials(u32 frame, LoginCredentials* out) {
    // Zeroing the record first leaves every field empty or terminated, whatever is copied in
    // below.
    std::memset(out, 0, sizeof *out);
    // The account is fetched by message and not with CtlEditGetText, because only the message
    // appends the suffix.
    FrameSendMessage(Child(frame, kActCtlLoginEditAccount), kAccountMessageGetText, kLoginAccountUnits,
                     uintptr_t(out->account));
    char16_t password[kLoginPasswordField] = {};
    CtlEditGetText(Child(frame, kActCtlLoginEditPassword), kLoginPasswordField, password);
    const u32 length = u32(std::char_traits<char16_t>::length(password));
    // Passes on the full typed length before the text is cut. For 150 typed characters it gets
    // 150, while the copy below takes the first 100.
    GcSetPasswordLength(length);
    // No terminator is copied; the zeroed record supplies it, as its password array is longer than
    // kLoginPasswordKept.
    std::memcpy(out->password, password, sizeof(char16_t) * (length < kLoginPasswordKept ? length : kLoginPasswordKept));
    // Wipes the local copy in a way the optimizer may not drop.
    explicit_bzero(password, sizeof password);
    CtlEditGetText(Child(frame, kActCtlLoginEditSecurity), kLoginNameUnits, out->security);
    out->portal = ParamGetSwitch(kParamNewAuth);
}

void Clear(u32 edit) {
    if (edit) CtlEditSetText(edit, u"");
}

// Runs after the container has enabled or disabled its children, and disables again the fields
// that the style locks. Without it, enabling the frame would open a locked account or security
// field. The focus is dropped on disabling, and otherwise goes to the password if an account is
// filled in.
void Enabled(u32 frame, const Fields* s, u32 enabled) {
    const u32 account = Child(frame, kActCtlLoginEditAccount);
    const u32 password = Child(frame, kActCtlLoginEditPassword);
    const u32 security = Child(frame, kActCtlLoginEditSecurity);
    FrameEnable(account, enabled && !(s->style & ACT_CTL_LOGIN_ACCOUNT_LOCKED));
    FrameEnable(password, enabled);
    FrameEnable(security, enabled && !(s->style & ACT_CTL_LOGIN_NO_SECURITY));
    if (!enabled) FrameSetFocus(0);
    else if (TextLength(account)) FrameSetFocus(password);
    else if (FrameIsEnabled(account)) FrameSetFocus(account);
}

// Returns 1 for a notice it has dealt with, which ends its handling in CFields::OnAnswer, and 0
// for one that goes on to the default handling.
u32 HearChild(u32 frame, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kActCtlLoginEditAccount:
        case kActCtlLoginEditPassword:
        case kActCtlLoginEditSecurity:
            if (n->code == CTL_EDIT_NOTIFY_CHANGED) ReportReady(frame);
            else if (n->code == CTL_EDIT_NOTIFY_TAB) NextField(frame, n->childId);
            else return 0;
            return 1;
        case kActCtlLoginBtnRemember:
            if (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED) {
                // The choice is stored at the click and does not wait for a login.
                PrSetFlag(kFlagEmailAddress, n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
                return 1;
            }
            return 0;
        case kActCtlLoginTxtSecurityDesc:
            // Only the link with number 1 opens the page.
            if (n->code == CTL_TEXT_ML_NOTIFY_LINK && n->wparam == 1) {
                UiOpenUrlById(kSecurityPage);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

// Indexed by kind, so the order is fixed. Kinds 0 and 2 have no suffix, and SuffixKind returns no
// 2.
constexpr const char16_t* kSuffixes[] = {nullptr, u"@eu.example.invalid", nullptr, u"@tw.example.invalid",
                                         u"@jp.example.invalid", u"@na.example.invalid", u"@cn.example.invalid"};
}  // namespace

const char16_t* ActCtlLoginSuffix(u32 kind) {
    // The table has seven entries, so kSuffixNone, which is 7, falls outside it and gives null, as
    // a fresh label needs.
    return kind < std::size(kSuffixes) ? kSuffixes[kind] : nullptr;
}

u32 ActCtlLoginIsAccountChar(char16_t c) {
    // Upper case is folded for the test only; the typed text keeps its case.
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return 1;
    // The loop also visits the literal's terminating zero. The test of ok skips it, so a zero
    // character is not accepted.
    for (char16_t ok : u"+-.@_;\\")
        if (ok && c == ok) return 1;
    return 0;
}

namespace {

// The account field: the territory's suffix follows the typed name.
class CAccount : public Account {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The edit answers the query first, and the extra style bit is then added to its answer.
        FrameAnswerBase(uintptr_t(q), UiCtlEditProc);
        *q->style |= CTL_EDIT_NO_BLANKS;
    }
    // The edit lays itself out first.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgSize) return false;
        // The frame id is copied because handling the message may destroy the frame, and this
        // object with it. Members are used again only once FrameIsValid has confirmed the frame.
        const u32 f = frameId;
        UiCtlDispatch(this, info, w, l);
        if (w && FrameIsValid(f)) Sized(reinterpret_cast<const FrSizeMsg*>(w));
        return true;
    }
    void OnAttach(uintptr_t) override {
        CtlEditSetMaxLength(frameId, kLoginAccountUnits);
        // Forced, like the font change below, so that the text is set whatever kind an existing
        // label carries.
        RefreshSuffix(frameId, this, true);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }
    void OnFontsChanged(uintptr_t) override { RefreshSuffix(frameId, this, true); }
    void OnNotify(uintptr_t w, uintptr_t) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Reacts only to changes of this edit itself, not to notices from other frames.
        if (n && n->frameId == frameId && n->code == CTL_EDIT_NOTIFY_CHANGED) MarkAccount(frameId, this);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case CTL_EDIT_MSG_SET_TEXT: {
                // The edit takes its text first.
                const u32 r = FrameDefProc(info, w, l);
                // The new text may have gained or lost an @, which decides whether the suffix is
                // shown.
                RefreshSuffix(f, this, false);
                FrameQueueLayout(f);
                return r;
            }
            case kAccountMessageGetText: {
                auto* out = reinterpret_cast<char16_t*>(l);
                // w is the size of the buffer in characters, terminator included; a size of 0 or a
                // null buffer writes nothing.
                if (!out || !w) return 0;
                CtlEditGetText(f, u32(w), out);
                const u32 label = Child(kSuffixLabel);
                if (const char16_t* suffix = label ? ActCtlLoginSuffix(FrameGetUserValue(label)) : nullptr) {
                    u32 at = u32(std::char_traits<char16_t>::length(out));
                    // Keeps one place free for the terminator and cuts the suffix if it does not
                    // fit. With w 8 and bob typed, it writes at 3 to 6, so four suffix characters
                    // go in and the zero lands at 7.
                    for (; *suffix && at + 1 < w; ++suffix) out[at++] = *suffix;
                    out[at] = 0;
                }
                return 0;
            }
            case kAccountMessageTerritory:
                // The sender must keep to 0, 1 or 2. A 0 hands the choice back to the language and
                // the region.
                KV_ASSERTM(w <= 2, "ActCtlLoginLegacy: territory choice out of range");
                territory = u32(w);
                RefreshSuffix(f, this, true);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    // After the edit has laid itself out: the suffix goes behind the text.
    void Sized(const FrSizeMsg* m) {
        if (const u32 label = Child(kSuffixLabel)) {
            char16_t text[kLoginAccountUnits + 1] = {};
            CtlEditGetText(frameId, kLoginAccountUnits + 1, text);
            // The huge box and the single-line flag give the text its full width, without
            // wrapping. A width of 50 puts the label at x 54.
            const float width =
                FrameMeasureText(frameId, text, ~0u, {0, 0, 1e6f, 1e6f}, FR_TEXT_SINGLE_LINE, -1, 0).w;
            FrameSetRect(label, {width + 4, 0}, {0, m->clientHeight});
        }
    }
};

class CFields : public Fields {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            // The container enables its children first.
            case FrMsgEnable:
                UiCtlDispatch(this, info, w, l);
                // The frame is asked for its state after the dispatch, so the fields follow what
                // the container has settled on.
                if (FrameIsValid(f)) Enabled(f, this, FrameIsEnabled(f));
                return true;
            // What the fields answer of their children stops here.
            case FrMsgChildNotify: return HearChild(f, reinterpret_cast<const FrNotifyInfo*>(w)) != 0;
            default: return false;
        }
    }
    void OnAttach(uintptr_t w) override {
        style = FrameTestStyle(frameId, ~0u);
        // w points to a word that holds the creation parameter, here the LoginDefaults pointer. It
        // may be null, which Build allows for.
        Build(frameId, style, reinterpret_cast<const LoginDefaults*>(*reinterpret_cast<uintptr_t*>(w)));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case ACT_CTL_LOGIN_GET_CREDENTIALS:
                if (w) GetCredentials(f, reinterpret_cast<LoginCredentials*>(w));
                return 0;
            case ACT_CTL_LOGIN_CLEAR:
                // Both edits are emptied before the focus moves, and readiness is reported last,
                // so that this report describes the cleared state.
                Clear(Child(kActCtlLoginEditPassword));
                Clear(Child(kActCtlLoginEditAccount));
                FrameSetFocus(Child(kActCtlLoginEditAccount));
                ReportReady(f);
                return 0;
            case ACT_CTL_LOGIN_CLEAR_PASSWORD:
                Clear(Child(kActCtlLoginEditPassword));
                ReportReady(f);
                return 0;
            case ACT_CTL_LOGIN_IS_READY:
                // The answer goes out both through l, when given, and as the return value.
                if (l) *reinterpret_cast<u32*>(l) = Ready(f);
                return Ready(f);
            case ACT_CTL_LOGIN_FOCUS_ACCOUNT: FrameSetFocus(Child(kActCtlLoginEditAccount)); return 0;
            case ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY: FocusFirstEmpty(f); return 0;
            case kFocusInitial: FocusInitial(f); return 0;
            case ACT_CTL_LOGIN_SET_TERRITORY:
                FrameSendMessage(Child(kActCtlLoginEditAccount), kAccountMessageTerritory, w, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

namespace {

// The legacy fields on the one page of a page control, which the login
// messages reach through this frame.
class CLogin final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = *reinterpret_cast<uintptr_t*>(w);
        const u32 page = FrameCreate(frameId, 0x8B00, 0, UiCtlPageProc, 0, nullptr);
        // The mask 0x5C00 hands down the owner's bits 0x400, 0x800 and 0x1000, along with 0x4000.
        // CFields reads them back as its own style, so an owner's bit outside the mask would not
        // reach it.
        const u32 fields = CtlPageAddPage(page, TextChars(TextGet(89218)), FrameTestStyle(frameId, 0x5C00), 0,
                                          ActCtlLoginLegacyProc, param);
        // The fields could not take the focus while their page was being added.
        if (fields) FrameSendMessage(fields, kFocusInitial, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
        // Child 0 is the page control, which fills the host's whole client area.
        if (const u32 page = Child(0)) FrameSetRect(page, {0, 0}, {m->clientWidth, m->clientHeight});
    }
    // Its size is the page's; the page's notices stop here.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            if (const u32 page = Child(0)) *m->out = FrameMeasure(page, {m->availableWidth, m->availableHeight});
            return true;
        }
        if (info->code != FrMsgChildNotify) return false;
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Only the page control's notices are handled here.
        if (n->childId != 0) return false;
        if (n->code == CTL_PAGE_NOTIFY_SHOWN) {
            const u32 page = CtlPageGetPage(n->frameId, s32(n->wparam));
            if (!page) return true;
            // The password is cleared each time the page is shown. Readiness is asked for
            // afterwards, so that the owner hears of the emptied field.
            FrameSendMessage(page, ACT_CTL_LOGIN_CLEAR_PASSWORD, 0, 0);
            u32 ready = 0;
            FrameSendMessage(page, ACT_CTL_LOGIN_IS_READY, 0, uintptr_t(&ready));
            FrameNotifyParent(frameId, kActCtlLoginNotifyReady, ready, 0);
            return true;
        }
        if (n->code == CTL_PAGE_NOTIFY_PAGE) {
            const auto* p = reinterpret_cast<const CtlPageNotify*>(n->wparam);
            // A page's notice arrives wrapped in the page control's own and is unwrapped for the
            // owner. Codes from 6 up pass, among them kActCtlLoginNotifyReady; lower ones end
            // here.
            if (p && p->code >= 6) FrameNotifyParent(frameId, p->code, p->wparam, 0);
            return true;
        }
        return false;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Relies on the public control messages being one unbroken range, 1064 to 1070. A new one
        // has to extend that range and this test, and must not collide with kFocusInitial at 1071.
        if (info->code < ACT_CTL_LOGIN_GET_CREDENTIALS || info->code > ACT_CTL_LOGIN_SET_TERRITORY)
            return FrameDefProc(info, w, l);
        const u32 pages = Child(0);
        // Stays -1 if the page control gives no answer, and the message then returns 0 without
        // reaching a page.
        s32 current = -1;
        if (pages) FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current));
        const u32 page = pages && current >= 0 ? CtlPageGetPage(pages, current) : 0;
        return page ? FrameSendMessage(page, info->code, w, l) : 0;
    }
};

}  // namespace

u32 ActCtlLoginAccountProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAccount>::Proc(info, w, l);
}

u32 ActCtlLoginLegacyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CFields>::Proc(info, w, l);
}

u32 ActCtlLoginProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLogin>::Proc(info, w, l);
}
