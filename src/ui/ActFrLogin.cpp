/*
 * Hosts the login dialog as a child frame. Attaching creates the dialog, hands it the creation
 * parameter and lays it out; its done notice then travels up to this frame's parent with the
 * result's record and length. Automatic login goes the other way and sends a password down to the
 * same child.
 */
#include "ui/ActFrLogin.h"

#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "ui/ActDlgLogin.h"
#include "ui/controls/UiCtlDlg.h"

namespace IActFrLogin {
u32 Dialog(u32 f, u32 row) {
    return FrameGetChild(f, u32(kActFrLoginDialogs) + row);
}
}  // namespace IActFrLogin

using namespace IActFrLogin;

u32 ActFrLoginProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = CtlDefProc; return 0;
        case FrMsgAttach: {
            // w may be null, in which case the dialog gets 0 as its parameter.
            const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
            const u32 d = FrameCreate(f, 0, u32(kActFrLoginDialogs) + kActFrLoginDialog, ActDlgLoginProc, param, u"Login");
            FramePushHandler(d, UiCtlDlgProc, 0);
            FrameApplyLayout(f, u"ActFrLogin");
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (n->childId == u32(kActFrLoginDialogs) + kActFrLoginDialog && n->code == kActDlgLoginNotifyDone) {
                const auto* r = reinterpret_cast<const ActDlgLoginResult*>(n->wparam);
                // The frame's state changes before the parent hears of the result; a null result
                // goes up as record 0 and length 0.
                FrameEnable(f, 0);
                FrameNotifyParent(f, kActFrLoginNotifyDone, r ? uintptr_t(r->record) : 0, r ? r->length : 0);
                return 1;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(info, w, l);
}

void ActFrLoginAutoLogin(u32 frame, const char16_t* password) {
    // Frame 0, or one without the dialog, sends nothing.
    if (const u32 d = frame ? Dialog(frame, kActFrLoginDialog) : 0)
        FrameSendMessage(d, ACT_DLG_LOGIN_WITH_PASSWORD, uintptr_t(password), 0);
}

u32 ActFrLoginStandInProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return FrameDefProc(info, w, l);
}
