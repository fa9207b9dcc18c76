/*
 * Runs a second login from a dialog whose account field is locked. Build creates the fields, and
 * their ready notice switches the login button; StartLogin then disables the dialog, shows a wait
 * child and calls GcLogin. The answer arrives later as a posted message, which OnLoginResult turns
 * into a done notice, a re-enabled dialog or an error box. Closing that box enables the dialog for
 * another try. CAuth keeps no state of its own: the children present and the registration for
 * posted messages tell which stage the dialog is in.
 */
#include "ui/account/ActDlgAuth.h"

#include <cstring>

#include "base/rtl/Log.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/account/ActCtlLoginLegacy.h"
#include "ui/account/ActDlgLogin.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBtn.h"

namespace IActDlgAuth {
constexpr u32 kStringSecurityName = 2;
constexpr u32 kCancelLogin = 1;
constexpr u32 kResultCancelled = 1;
constexpr u32 kResultLoggedOut = 8;
constexpr u32 kResultBadPassword = 11;

// A child that is already being destroyed counts as absent, so callers have only 0 to test for.
u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

const char16_t* Text(u32 id) {
    return TextChars(TextGet(id));
}

u32 Button(u32 f, u32 id, u32 style, const char16_t* name, u32 text) {
    const u32 b = FrameCreate(f, style, id, CtlBtnProc, 0, name);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, Text(text));
    return b;
}

void Build(u32 f) {
    const u32 title = FrameCreate(f, 0, kActDlgAuthTitle, CtlTextProc, 0, u"TxtTitle");
    CtlTextSetText(title, Text(343));
    FrameSetFont(title, 1);
    char16_t account[kGcAccountUnits + 1] = {};
    GcGetAccountName(account, kGcAccountUnits);
    // The plain name of the current character: up to its first "[".
    char16_t current[kGcNameUnits + 1] = {};
    GcGetCurrentCharacter(current);
    // Ends the buffer whatever was written into it, which bounds the loop below. That loop steps
    // past the zero it writes: for "Ab[cd" it cuts at index 2 and still visits "cd", but the text
    // now reads "Ab".
    current[kGcNameUnits] = 0;
    for (u32 i = 0; current[i]; ++i)
        if (current[i] == u'[') current[i] = 0;
    const bool known = current[0] != 0;
    // Without a current character the name comes from the stored preference, and the style then
    // leaves out ACT_CTL_LOGIN_NO_SECURITY. The defaults point into local buffers, so the address
    // given to the fields is good only until Build returns.
    const LoginDefaults defaults{account, known ? current : PrGetString(kStringSecurityName)};
    const u32 style = known ? ACT_CTL_LOGIN_ACCOUNT_LOCKED | ACT_CTL_LOGIN_NO_SECURITY | ACT_CTL_LOGIN_NO_REMEMBER
                            : ACT_CTL_LOGIN_ACCOUNT_LOCKED | ACT_CTL_LOGIN_NO_REMEMBER;
    FrameCreate(f, style, kActDlgAuthFields, ActCtlLoginProc, uintptr_t(&defaults), u"CtlLogin");
    const u32 login = Button(f, kActDlgAuthBtnLogin, 0x89002, u"BtnLogin", 344);
    Button(f, kActDlgAuthBtnCancel, 0x88800, u"BtnCancel", 345);
    // Sets the button's first state from what the fields already hold; later changes come as
    // notices to OnChild. It starts at 0, so the button stays disabled if nothing is written.
    u32 ready = 0;
    FrameSendMessage(Child(f, kActDlgAuthFields), ACT_CTL_LOGIN_IS_READY, 0, uintptr_t(&ready));
    FrameEnable(login, ready);
    FrameApplyLayout(f, u"ActDlgAuth");
}

void StartLogin(u32 f) {
    LoginCredentials c;
    FrameSendMessage(Child(f, kActDlgAuthFields), ACT_CTL_LOGIN_GET_CREDENTIALS, uintptr_t(&c), 0);
    FrameCreate(f, 0, kActDlgAuthWait, DlgNetCancelProc, 0, nullptr);
    // Must come before GcLogin, or an answer could be posted while nobody listens.
    FrameRegisterNotify(f, FrMsgPosted);
    FrameEnable(f, 0);
    GcLogin(c.account, c.password, nullptr, c.security, c.portal);
    // Wipes the password from the stack. A plain memset could be optimised away here, as c is not
    // read again.
    explicit_bzero(&c, sizeof c);
}

void OnLoginResult(u32 f, const u8* data, u32 length) {
    // Every outcome ends the request, so the wait child and the registration go before the result
    // is looked at. On success the dialog stays disabled and only tells its parent.
    if (const u32 w = Child(f, kActDlgAuthWait)) FrameDestroy(w);
    FrameUnregisterNotify(f, FrMsgPosted);
    const u32 result = ActDlgLoginReadResult(data, length).result;
    if (result != 0) LogPrintA(0, "OnAccountLogin err=%u; wasPortal=%u", result, 0u);
    if (result == 0) {
        MsCliResetChapterAccess();
        FrameNotifyParent(f, kActDlgAuthNotifyDone, 0, 0);
        return;
    }
    if (result == kResultCancelled) {
        FrameEnable(f, 1);
        return;
    }
    if (result == kResultLoggedOut) GcLogout();
    // Both boxes show the same event data. The child id records the cause: result 11 opens
    // kActDlgAuthError, and OnChild later uses that id to choose which field gets the focus.
    const u32 box = result == kResultBadPassword ? kActDlgAuthError : kActDlgAuthErrorOther;
    UiErrorShowFor(f, box, {kGcEventLogin, data, length, nullptr, 0});
}

bool OnChild(u32 f, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kActDlgAuthFields:
            if (n->code != kActCtlLoginNotifyReady) return false;
            if (const u32 b = Child(f, kActDlgAuthBtnLogin)) FrameEnable(b, n->wparam != 0);
            return true;
        case kActDlgAuthBtnLogin:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            StartLogin(f);
            return true;
        case kActDlgAuthBtnCancel:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            FrameNotifyParent(f, kActDlgAuthNotifyCancel, 0, 0);
            return true;
        case kActDlgAuthWait:
            if (n->code != kDlgNetCancelNotify) return false;
            GcCancelRequests(kCancelLogin);
            // The wait child stays, disabled so that it cannot cancel twice, until OnLoginResult
            // destroys it.
            FrameEnable(Child(f, kActDlgAuthWait), 0);
            return true;
        case kActDlgAuthError:
        case kActDlgAuthErrorOther:
            if (n->code != kUiErrorNotifyClosed) return false;
            FrameDestroy(Child(f, n->childId));
            FrameEnable(f, 1);
            FrameSendMessage(Child(f, kActDlgAuthFields),
                             n->childId == kActDlgAuthError ? ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY : ACT_CTL_LOGIN_FOCUS_ACCOUNT,
                             0, 0);
            return true;
        default: return false;
    }
}

class CAuth final : public UiCtlDefInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        UiCtlDefInstance::OnClassQuery(q);
        *q->style |= 0x30;
    }
    void OnAttach(uintptr_t) override { Build(frameId); }
    // The notices the dialog handles go no further.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        return info->code == FrMsgChildNotify && OnChild(frameId, reinterpret_cast<const FrNotifyInfo*>(w));
    }
    void OnPosted(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrPostedMsg*>(w); m && m->code == kGcEventLogin)
            OnLoginResult(frameId, static_cast<const u8*>(m->data), m->data ? m->length : 0);
    }
};
}  // namespace IActDlgAuth

using namespace IActDlgAuth;

u32 ActDlgAuthProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAuth>::Proc(info, w, l);
}
