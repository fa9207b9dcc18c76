/*
 * Runs the login dialog: it takes credentials from the fields control, starts the login and turns
 * the posted result into a retry, an error box or a notification to the parent. StartLogin
 * disables the input, opens the wait dialog and listens for posted events, which HearPosted sorts
 * and OnLoginResult judges. A portal login that fails other than by cancel or logout is tried
 * again directly. After an error the input stays off until the box is closed and Idle restores it.
 */
#include "ui/account/ActDlgLogin.h"

#include <cstring>
#include <string>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "client/FriendApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/dn/DiagLib.h"
#include "net/gc/GcApi.h"
#include "net/gc/GmName.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsPath.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "text/TextEncode.h"
#include "ui/account/ActCtlLoginLegacy.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiApi.h"
#include "ui/UiError.h"
#include "ui/UiLanguage.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace {
constexpr u32 kFlagEmailAddress = 45;
constexpr u32 kStringEmail = 0;
constexpr u32 kStringSecurityName = 2;
constexpr u32 kEventAccountState = 15;
constexpr u32 kEventPortalNotice = 205;
constexpr u32 kCancelLogin = 1;
constexpr u32 kResultCancelled = 1;
constexpr u32 kResultLoggedOut = 8;
constexpr u32 kTextCheckFailed = 1276;
constexpr u32 kForgotPage = 17;
// The web link's row of the product links: the support page.
constexpr u32 kSupportLink = 13;
constexpr u32 kButtonColor = 0xFFFFEAB8;
constexpr u32 kButtonColor2 = 0xFFFFF5DF;
constexpr u32 kTextBtnSetColor = 69;
constexpr u32 kTextBtnSetColor2 = 71;

struct Territory {
    s32 value;
    u32 entry;
    u32 text;
};
// The drop list is filled in this order, so a row here is also the list's selection index. The
// entry is what the fields control receives, and it is stored as the item data for a choice made
// by hand.
constexpr Territory kTerritories[] = {{7, 0, 47369}, {5, 1, 47368}, {6, 2, 47759}};

// waiting stays set from the request until Idle or a success, also while a login error is on show.
// listening mirrors the registration for posted messages.
struct Dialog : UiCtlInstance {
    // The last value carried by event 15, handed to the parent with a successful login.
    u32 validation = 0;
    bool waiting = false;
    bool listening = false;
    bool portal = false;  // the running login goes through the portal
};

u32 Child(u32 f, u32 id) {
    return FrameGetChild(f, id);
}

// A message is dropped when the fields control does not exist, and an output value then keeps what
// the caller put in it.
void Fields(u32 f, u32 code, uintptr_t w = 0, uintptr_t l = 0) {
    if (const u32 c = Child(f, kActDlgLoginFields)) FrameSendMessage(c, code, w, l);
}

void RefreshButton(u32 f) {
    // Starts at 0, so the button is disabled when no answer comes.
    u32 ready = 0;
    Fields(f, ACT_CTL_LOGIN_IS_READY, 0, uintptr_t(&ready));
    if (const u32 b = Child(f, kActDlgLoginBtnLogin)) FrameEnable(b, ready);
}

void ApplyTerritory(u32 f, s32 language) {
    s32 region = -1;
    // A failed query counts as no region, whatever it may have written.
    if (GcGetMotd(&region) != 0) region = -1;
    const ActDlgLoginTerritory t = ActDlgLoginChooseTerritory(language, region, InGetTerritory());
    if (t.send) Fields(f, ACT_CTL_LOGIN_SET_TERRITORY, kTerritories[t.row].entry);
    const u32 list = Child(f, kActDlgLoginDrpTerritory);
    if (list) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, t.row, 0);
    if (list) FrameShow(list, t.shown);
    if (const u32 label = Child(f, kActDlgLoginTxtTerritory)) FrameShow(label, t.shown);
}

// The marker image left of the link labels.
class CMarker final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override { UiArtMarkerPaint(frameId, reinterpret_cast<const FrPaintInfo*>(w)); }
};

void LinkLook(u32 b) {
    // The colour messages take the address of a value, so both constants need a variable.
    const u32 color = kButtonColor, color2 = kButtonColor2;
    FrameSendMessage(b, kTextBtnSetColor, uintptr_t(&color), 0);
    FrameSendMessage(b, kTextBtnSetColor2, uintptr_t(&color2), 0);
    FramePushHandler(b, UiCtlBind<CMarker>::Proc, 0);
}

u32 TextButton(u32 f, u32 id, u32 text, const char16_t* name) {
    const u32 b = FrameCreate(f, 0, id, CtlTextBtnProc, 0, name);
    CtlTextBtnSetText(b, TextChars(TextGet(text)));
    LinkLook(b);
    return b;
}

void Build(u32 f) {
    LoginDefaults defaults{nullptr, nullptr};
    // Stored values are offered only under this flag, and start parameters then replace them one
    // by one. With only the e-mail parameter given, the account comes from there and the security
    // name still from the preferences.
    if (PrGetFlag(kFlagEmailAddress)) {
        defaults.account = PrGetString(kStringEmail);
        defaults.security = PrGetString(kStringSecurityName);
    }
    const char16_t* email = ParamGetString(kParamEmail);
    if (email && email[0]) defaults.account = email;
    const char16_t* character = ParamGetString(kParamCharacter);
    if (character && character[0]) defaults.security = character;
    const u32 fields = FrameCreate(f, 0, kActDlgLoginFields, ActCtlLoginProc, uintptr_t(&defaults), u"Login");
    FrameSetLayer(fields, -1);
    const u32 button = FrameCreate(f, 0x89002, kActDlgLoginBtnLogin, CtlBtnProc, 0, u"BtnLogin");
    FramePushHandler(button, UiCtlBtnProc, 0);
    CtlBtnSetText(button, TextChars(TextGet(173)));
    FrameSetFont(button, 1);
    const u32 label = FrameCreate(f, 0, kActDlgLoginTxtTerritory, CtlTextProc, 0, u"TxtTerritory");
    CtlTextSetText(label, TextChars(TextGet(47364)));
    FrameSetLayer(label, 1);
    const u32 list = FrameCreate(f, 0, kActDlgLoginDrpTerritory, UiCtlDropListProc, 0, u"DrpTerritory");
    for (const Territory& t : kTerritories)
        CtlDropListAddItem(list, TextChars(TextGet(t.text)), t.entry);
    FrameSetLayer(list, 1);
    // Needs the fields control, the filled list and the label, because it sets all three.
    ApplyTerritory(f, UiLanguageGet(kUiLanguageText));
    TextButton(f, kActDlgLoginBtnCreate, 174, u"BtnCreate");
    TextButton(f, kActDlgLoginBtnForgot, 177, u"BtnForgot");
    LinkLook(FrameCreate(f, 0, kActDlgLoginUrlSupport, UiCtlUrlProc, kSupportLink, u"UrlSupport"));
    TextButton(f, kActDlgLoginBtnNetDiag, 82770, u"BtnNetDiag");
    FrameApplyLayout(f, u"ActDlgLogin");
    FrameRegisterNotify(f, FrMsgFontsChanged);
    // The button's first state is asked for here; later changes arrive as notifications from the
    // fields.
    RefreshButton(f);
}

void Idle(u32 f, Dialog* d) {
    d->waiting = false;
    FrameEnable(f, 1);
    if (const u32 c = Child(f, kActDlgLoginFields)) FrameEnable(c, 1);
    RefreshButton(f);
    // The password is cleared before the focus request, so its field can count as empty.
    Fields(f, ACT_CTL_LOGIN_CLEAR_PASSWORD);
    Fields(f, ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY);
}

// Acts only on a change, so repeated calls keep registration and removal in pairs.
void Listen(u32 f, Dialog* d, bool on) {
    if (on == d->listening) return;
    d->listening = on;
    if (on) FrameRegisterNotify(f, FrMsgPosted);
    else FrameUnregisterNotify(f, FrMsgPosted);
}

void StartLogin(u32 f, Dialog* d, const LoginCredentials& c) {
    FrameEnable(f, 0);
    if (const u32 fields = Child(f, kActDlgLoginFields)) FrameEnable(fields, 0);
    char16_t checked[kLoginAccountUnits] = {};
    // The name is checked before anything is sent. On failure the input stays disabled behind the
    // error box, and closing the box leads to Idle through OnChild.
    if (GmNameCheck(checked, c.account, kLoginAccountUnits, c.portal ? 6 : 2) != 0) {
        TextBuffer text;
        TextBufferSetFormat(&text, kTextCheckFailed, {TextStr(7, checked)});
        if (const u32 box = UiErrorOpen(f, kActDlgLoginError, text.Ptr(), 0))
            FrameSetRect(box, {0, 0}, {500, 500});
        return;
    }
    d->waiting = true;
    d->portal = c.portal != 0;
    FrameCreate(f, 0, kActDlgLoginWait, DlgNetCancelProc, 0, nullptr);
    // Listening starts before the request, so an early result is not missed.
    Listen(f, d, true);
    FriendReset();
    const char16_t* character = ParamGetString(kParamCharacter);
    // An empty character parameter is passed as null, the same as an absent one.
    GcLogin(c.account, c.password, character && character[0] ? character : nullptr, c.security, c.portal);
}

void StartWithFields(u32 f, Dialog* d) {
    LoginCredentials c;
    Fields(f, ACT_CTL_LOGIN_GET_CREDENTIALS, uintptr_t(&c));
    StartLogin(f, d, c);
    // This local holds the password. A plain memset just before it goes out of scope could be
    // optimised away.
    explicit_bzero(&c, sizeof c);
}

void ShowError(u32 f, const u8* record, u32 length) {
    UiErrorShowFor(f, kActDlgLoginError, {kGcEventLogin, record, length, nullptr, 0});
}

// The order of the tests matters: cancel and logout come before the portal retry, so neither is
// tried again.
void OnLoginResult(u32 f, Dialog* d, const u8* data, u32 length) {
    if (const u32 w = Child(f, kActDlgLoginWait)) FrameDestroy(w);
    const ActDlgLoginRead read = ActDlgLoginReadResult(data, length);
    const u32 result = read.result, portal = read.portal;
    // A portal login keeps listening for now, because the direct retry below needs the next login
    // event.
    if (!d->portal) Listen(f, d, false);
    if (result != 0) LogPrintA(0, "OnAccountLogin err=%u; wasPortal=%u", result, portal);
    if (result == kResultCancelled) {
        Idle(f, d);
    } else if (result == kResultLoggedOut) {
        Listen(f, d, false);
        GcLogout();
        ShowError(f, data, length);
    } else if (result != 0 && d->portal) {
        LogPrintA(0, "Portal login failure; trying Kv1 Auth err=%u", result);
        // Clearing the flag limits this to one retry: a second failure falls to the next branch
        // and is shown. An unreadable result (~0) is retried as well.
        d->portal = false;
        // A logout would wipe the portal attempt's password that this
        // direct retry uses; the new login drops the old requests itself.
        GcRelogin();
    } else if (result != 0) {
        Listen(f, d, false);
        // waiting is left set, so showing the dialog again does not enable the fields behind the
        // error.
        ShowError(f, data, length);
    } else {
        Listen(f, d, false);
        d->waiting = false;
        const bool keep = PrGetFlag(kFlagEmailAddress) != 0;
        // With the flag off, empty strings are written, which erases values kept from earlier
        // logins.
        PrSetString(kStringEmail, keep ? read.account : u"");
        PrSetString(kStringSecurityName, keep ? read.second : u"");
        MsCliResetChapterAccess();
        // Lives on the stack and points at the message data, so the parent may use it only during
        // the notification.
        ActDlgLoginResult r{data, length, d->validation};
        FrameNotifyParent(f, kActDlgLoginNotifyDone, uintptr_t(&r), 0);
    }
}

void HearPosted(u32 f, Dialog* d, const FrPostedMsg* m) {
    if (!m || !d->listening) return;
    const u8* data = static_cast<const u8*>(m->data);
    // A message without data counts as length 0, which makes a login event read as a failure.
    const u32 length = data ? m->length : 0;
    if (m->code == kEventAccountState) {
        // A payload under four bytes leaves the earlier value in place.
        if (length >= 4) d->validation = LeGet32(data);
    } else if (m->code == kEventPortalNotice) {
        FrameNotifyParent(f, kActDlgLoginNotifyPortal, 0, 0);
    } else if (m->code == kGcEventLogin) {
        OnLoginResult(f, d, data, length);
    }
}

void RunNetDiag() {
    SndStopAll(100);
    char16_t folder[260] = {};
    InGetUserDir(folder, 260);
    // The folder is created before the log path inside it is handed on. A slash is added only when
    // missing, so "a" and "a/" both give a/NetworkDiag.log.
    PathCreateDirectory(folder, 0);
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/') path += u'/';
    path += u"NetworkDiag.log";
    DiagRunDialog(path.c_str());
}

// Returns 1 for a notification it has dealt with and 0 for one that OnAnswer lets pass on.
u32 OnChild(u32 f, Dialog* d, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kActDlgLoginFields:
            if (n->code != kActCtlLoginNotifyReady) return 0;
            if (const u32 b = Child(f, kActDlgLoginBtnLogin)) FrameEnable(b, n->wparam != 0);
            return 1;
        case kActDlgLoginBtnLogin:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return 0;
            StartWithFields(f, d);
            return 1;
        case kActDlgLoginBtnCreate:
            if (n->code != CTL_TEXT_BTN_NOTIFY_CLICK) return 0;
            FrameNotifyParent(f, kActDlgLoginNotifyCreate, 0, 0);
            return 1;
        case kActDlgLoginDrpTerritory:
            if (n->code != CTL_DROP_NOTIFY_SELECTED) return 0;
            if (const u32 list = Child(f, kActDlgLoginDrpTerritory)) {
                const s32 row = CtlDropListGetSelection(list);
                // The item data holds the territory entry, not the row. A row below 0 means that
                // nothing is selected.
                if (row >= 0) Fields(f, ACT_CTL_LOGIN_SET_TERRITORY, CtlDropListGetItemData(list, row));
            }
            return 1;
        case kActDlgLoginBtnForgot:
            if (n->code != CTL_TEXT_BTN_NOTIFY_CLICK) return 0;
            UiOpenUrlById(kForgotPage);
            return 1;
        case kActDlgLoginBtnNetDiag:
            if (n->code != CTL_TEXT_BTN_NOTIFY_CLICK) return 0;
            RunNetDiag();
            return 1;
        case kActDlgLoginWait:
            if (n->code != kDlgNetCancelNotify) return 0;
            GcCancelRequests(kCancelLogin);
            // Only disabled, so that cancel cannot be pressed twice; OnLoginResult destroys it
            // when the result arrives.
            if (const u32 w = Child(f, kActDlgLoginWait)) FrameEnable(w, 0);
            return 1;
        case kActDlgLoginError:
            if (n->code != kUiErrorNotifyClosed) return 0;
            if (const u32 e = Child(f, kActDlgLoginError)) FrameDestroy(e);
            // Both a refused name and a failed login end here.
            Idle(f, d);
            return 1;
        default: return 0;
    }
}
}  // namespace

// Each read checks the length first, so a short block gives result ~0, portal 0 and texts cut at
// the last whole unit. Null data is treated as length 0.
ActDlgLoginRead ActDlgLoginReadResult(const u8* data, u32 length) {
    ActDlgLoginRead r{};
    if (!data) length = 0;
    r.result = length >= kGcLoginResult + 4 ? LeGet32(data + kGcLoginResult) : ~0u;
    r.portal = length >= kGcLoginPortalFailed + 4 ? LeGet32(data + kGcLoginPortalFailed) : 0;
    auto text = [&](u32 at, u32 units, char16_t* out) {
        // A unit is read only when both its bytes are inside. With at 10 and length 13, unit 0
        // ends at 12 and is taken, while unit 1 would end at 14 and stops the loop. The closing
        // zero at out[units] needs an array one longer than units.
        for (u32 i = 0; i < units && at + 2 * i + 2 <= length; ++i) {
            out[i] = char16_t(LeGet16(data + at + 2 * i));
            if (!out[i]) break;
        }
        out[units] = 0;
    };
    text(kGcLoginAccount, kGcAccountUnits, r.account);
    text(kGcLoginSecondName, kGcNameUnits, r.second);
    return r;
}

// Language 7 forces value 5; otherwise region 5 or 6 is used as it is, and anything else becomes
// 7. Language 0 with region 6 gives row 2, and language 7 gives row 1 whatever the region.
// Visibility is decided separately, so a row can be sent to the fields while the list is hidden.
ActDlgLoginTerritory ActDlgLoginChooseTerritory(s32 language, s32 region, s32 installTerritory) {
    s32 value = 7;
    if (language == 7) value = 5;
    else if (region == 5 || region == 6) value = region;
    ActDlgLoginTerritory t{0, false, installTerritory == 5 || installTerritory == 6 || language == 7};
    for (u32 row = 0; row < std::size(kTerritories); ++row)
        if (kTerritories[row].value == value) t.row = row, t.send = true;
    return t;
}

namespace {

class CLoginDialog : public Dialog {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDefControlProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // Shown or focused by its base first, then the fields.
            case FrMsgFocus:
            case FrMsgShow: {
                // Copied because the base may destroy the frame while it handles the message; the
                // check then skips Shown. Returning true keeps the base from running twice.
                const u32 f = frameId;
                UiCtlDispatch(this, info, w, l);
                if (FrameIsValid(f)) Shown(w != 0);
                return true;
            }
            // What the dialog answers of its children stops here.
            case FrMsgChildNotify: return OnChild(frameId, this, reinterpret_cast<const FrNotifyInfo*>(w)) != 0;
            default: return false;
        }
    }
    void OnAttach(uintptr_t) override { Build(frameId); }
    void OnFontsChanged(uintptr_t w) override {
        // The first word of the message is the language to apply; without it the territory stays
        // as it is.
        if (const auto* m = reinterpret_cast<const u32*>(w)) ApplyTerritory(frameId, s32(m[0]));
    }
    void OnPosted(uintptr_t w) override {
        HearPosted(frameId, this, reinterpret_cast<const FrPostedMsg*>(w));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case ACT_DLG_LOGIN_WITH_PASSWORD: {
                LoginCredentials c;
                Fields(f, ACT_CTL_LOGIN_GET_CREDENTIALS, uintptr_t(&c));
                // Only the password comes from the caller, the rest from the fields. Zeroing first
                // keeps the tail of a longer typed password from surviving behind a shorter one.
                std::memset(c.password, 0, sizeof c.password);
                // Null gives an empty password, and a longer one is cut at kLoginPasswordKept
                // units.
                if (const auto* p = reinterpret_cast<const char16_t*>(w))
                    for (u32 i = 0; i < kLoginPasswordKept && p[i]; ++i) c.password[i] = p[i];
                StartLogin(f, this, c);
                explicit_bzero(&c, sizeof c);
                return 0;
            }
            case ACT_DLG_LOGIN_CLEAR: Fields(f, ACT_CTL_LOGIN_CLEAR); return 0;
            case ACT_DLG_LOGIN_CLEAR_PASSWORD: Fields(f, ACT_CTL_LOGIN_CLEAR_PASSWORD); return 0;
            case ACT_DLG_LOGIN_GET_CREDENTIALS: Fields(f, ACT_CTL_LOGIN_GET_CREDENTIALS, w); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    // After the base has shown or focused the dialog.
    void Shown(bool on) {
        const u32 f = frameId;
        // While a login runs or its error is open, neither showing nor hiding may touch the
        // fields.
        if (Child(kActDlgLoginWait) || waiting) return;
        if (on) {
            // Back from the chain after a login, the fields take input again.
            if (const u32 c = Child(kActDlgLoginFields)) FrameEnable(c, 1);
            Fields(f, ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY);
            RefreshButton(f);
        } else {
            Fields(f, ACT_CTL_LOGIN_CLEAR_PASSWORD);
        }
    }
};

}  // namespace

u32 ActDlgLoginProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLoginDialog>::Proc(info, w, l);
}
