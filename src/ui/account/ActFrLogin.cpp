/*
 * Runs the login screen and takes a finished login through a chain of checks before the parent
 * hears of it. The result block is copied into the screen's state, then e-mail validation, the
 * agreement and the matrix card are looked at in that order. A check that needs the player hides
 * the login dialog, opens its own and stops; the dialog's notification later resumes the chain at
 * the next check. Giving up logs out and brings the login dialog back. Server events arrive
 * separately as posted messages and update the rating marks, the motd frame and the matrix card's
 * answer.
 */
#include "ui/account/ActFrLogin.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstEula.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "platform/system/OsUrl.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/account/ActDlgLogin.h"
#include "ui/UiError.h"
#include "ui/UiLanguage.h"
#include "ui/account/ActDlgChooseAcct.h"
#include "ui/account/ActDlgEmail.h"
#include "ui/account/ActDlgEula.h"
#include "ui/account/ActMatrixCard.h"
#include "ui/account/ActMotd.h"
#include "ui/account/ActPages.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

namespace IActFrLogin {
constexpr const char16_t* kForm = u"ActFrLogin";
constexpr u32 kFlagAutoHideUi = 20;
constexpr u32 kEventRegion = 10;
constexpr u32 kEventMotd = 51;
constexpr u32 kEventMatrixResult = 191;
constexpr u32 kRegionKorea = 1;

struct Row {
    const char16_t* name;
    FrProc proc;
    u32 title;
};
// Indexed by the dialog row constants, so the order here has to match them. A row's place also
// fixes the child id of its dialog, through DialogId.
constexpr Row kRows[kActFrLoginRows] = {
    {u"Eula", ActDlgEulaProc, 292},
    {u"Login", ActDlgLoginProc, 173},
    {u"MatrixCard", ActMatrixCardProc, 58760},
    {u"Rename", ActCtlChangeEmailProc, 311},
    {u"ValidationError", ActDlgValidationErrorProc, 333},
    {u"ChooseAccount", ActDlgChooseAcctProc, 1},
    {u"SecondaryAuth", ActDlgSecondaryAuthProc, 1},
};

struct Logo {
    u32 fileId;
    FrSizeF size;
    float offset;
};
// PaintLogo picks by index: 0 is the default, 1 is for language 6 and 2 for language 7. The offset
// moves the picture down from the bottom edge, or up when negative.
constexpr Logo kLogos[3] = {{134737, {512, 128}, -18.0f}, {164309, {512, 256}, 0.0f}, {199311, {512, 256}, 26.0f}};

// A region of -1 means that none has come from the server. The result block lives here because the
// checks run across several notifications, and dialogs and the parent are given pointers into it.
// eulaRow is a member for the same reason: its address goes to the agreement dialog and must
// outlast the call that opens it.
struct State : UiCtlDefInstance {
    s32 region = -1;
    u32 localeRegion = 0;
    u8 result[kGcLoginBlockBytes] = {};
    u32 validation = 0;
    u32 eulaRow = 0;  // the agreement dialog's parameter
};

// A frame that is being destroyed counts as missing. A dialog can therefore be opened again right
// after Destroy without tripping the assertion in OpenDialog.
u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

void Destroy(u32 f, u32 id) {
    if (const u32 c = Child(f, id)) FrameDestroy(c);
}

// Dialog ids form one unbroken run, which OnChildNotify relies on when it subtracts the base to
// get the row back.
u32 DialogId(u32 row) {
    return u32(kActFrLoginDialogs) + row;
}

const char16_t* Text(u32 id) {
    return TextChars(TextGet(id));
}

// A row has at most one live dialog at a time; a caller that wants a fresh one has to destroy the
// old one first. The layout is applied to the whole screen at the end, once the new child exists.
void OpenDialog(u32 f, u32 row, uintptr_t param) {
    KV_ASSERTM(row < kActFrLoginRows, "ActFrLogin: dialog row");
    KV_ASSERTM(!Child(f, DialogId(row)), "ActFrLogin: the dialog is open");
    const u32 d = FrameCreate(f, 0, DialogId(row), kRows[row].proc, param, kRows[row].name);
    FramePushHandler(d, UiCtlDlgProc, 0);
    FrameSetTitle(d, TextGet(kRows[row].title));
    FrameApplyLayout(f, kForm);
}

// Both children are optional. While Build runs, the first call finds no motd frame yet and just
// shows the dialog.
void ShowLogin(u32 f) {
    if (const u32 d = Child(f, DialogId(kActFrLoginDialog))) {
        FrameShow(d, 1);
        FrameEnable(d, 1);
        FrameSetFocus(d);
    }
    if (const u32 motd = Child(f, kActFrLoginMotd)) FrameShow(motd, 1);
}

// The frames are hidden and not destroyed, so ShowLogin can bring the same dialog back after a
// refused step.
void HideLogin(u32 f) {
    if (const u32 d = Child(f, DialogId(kActFrLoginDialog))) FrameShow(d, 0);
    if (const u32 motd = Child(f, kActFrLoginMotd)) FrameShow(motd, 0);
}

void Logout() {
    GcLogout();
}

s32 EffectiveRegion(const State& s) {
    // A region from the server wins even when it is 0: with a server value of 0 and a locale value
    // of 1, the result is 0.
    return s.region == -1 ? s32(s.localeRegion) : s.region;
}

// The rating reason's frame: the picture's left part, framed when painted.
class CRatingReason final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        char16_t name[16];
        FileIdToName(106033, name);
        // The picture is 256 wide, but only its first 167 columns are drawn.
        FrameAddTexture(frameId, p->client, name, {256, 128}, {0, 0}, {167, 128}, 7, 146, 0, nullptr);
        if (p->layers & 1) {
            FileIdToName(296233, name);
            const FrRectF& r = p->client;
            // The frame is drawn outside the client area, by 3 on the left and right, 5 above and
            // 12 below: a client of 0,0 to 167,128 gives -3,-5 to 170,140.
            FrameAddTextureThirds(frameId, {r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12}, name, {128, 128}, 7, 0, 1,
                                  nullptr);
        }
    }
    void OnGetMargins(uintptr_t l) override {
        if (l) *reinterpret_cast<FrRectF*>(l) = {9, 10, 9, 3};
    }
};

void BuildRating(u32 f, const State& s) {
    const s32 region = EffectiveRegion(s);
    // The marks carry the region they were made for as their user value, so a repeated event for
    // the same region does not rebuild them.
    if (const u32 marks = Child(f, kActFrLoginRating); marks && s32(FrameGetUserValue(marks)) == region) return;
    // A changed region starts from nothing. For a region other than Korea the old frames go and
    // none are made.
    for (u32 id : {kActFrLoginRating, kActFrLoginRatingReason, kActFrLoginRatingText}) Destroy(f, id);
    if (region == s32(kRegionKorea)) {
        char16_t name[16];
        FileIdToName(106033, name);
        HFrameImageList list = FrameImageListLoad(0, 7, 0, {85, 128}, {256, 128}, name, 3);
        FrameCreate(f, 0, kActFrLoginRatingReason, UiCtlBind<CRatingReason>::Proc, 0, u"RatingKoreaReason");
        const CtlImageListRecord record{list, 2};
        const u32 marks = FrameCreate(f, 0, kActFrLoginRating, CtlImageListProc, uintptr_t(&record), u"RatingKorea");
        FrameSetUserValue(marks, kRegionKorea);
        // The handle is given up only after the marks' frame has been created from it.
        HandleClose(list);
        const u32 text = FrameCreate(f, 4096, kActFrLoginRatingText, CtlTextProc, 0, u"RatingKoreaTxt");
        CtlTextSetText(text, Text(73187));
        CtlTextSetStyleFlags(text, 8);
        FrameSetFont(text, 7);
    }
    // The layout also runs when marks were merely removed.
    FrameApplyLayout(f, kForm);
}

void CreateMotd(u32 f) {
    FrameCreate(f, 0, kActFrLoginMotd, ActMotdProc, 0, u"Motd");
}

// The screen is disabled before the parent is told. The parent gets a pointer into the screen's
// own state, so it must not keep it beyond the screen's life. The length is that of the full
// block, even if a shorter one arrived, with zeros for the rest.
void Finish(u32 f, State& s) {
    FrameEnable(f, 0);
    FrameNotifyParent(f, kActFrLoginNotifyDone, uintptr_t(s.result), sizeof s.result);
}

// The last check of the chain: without card cells in the result the login is finished at once. The
// cells passed to the dialog lie inside the kept block.
void CheckMatrix(u32 f, State& s) {
    if (const u8* cells = ActFrLoginMatrixCells(s.result)) {
        HideLogin(f);
        OpenDialog(f, kActFrLoginMatrixCard, uintptr_t(cells));
        return;
    }
    Finish(f, s);
}

// Only the regions with an agreement row are checked.
void CheckAgreement(u32 f, State& s) {
    // The account code selects the agreement row, not the region that the rating marks use.
    const s32 row = ActFrLoginAgreementRow(s.result, s32(GcGetAccountCode()));
    if (row >= 0) {
        HideLogin(f);
        s.eulaRow = u32(row);
        OpenDialog(f, kActFrLoginEula, uintptr_t(&s.eulaRow));
        return;
    }
    CheckMatrix(f, s);
}

void OnLoginDone(u32 f, State& s, const ActDlgLoginResult* r) {
    // The block is copied because later steps run after this notification has returned. A null
    // result leaves a block of zeros and a validation of 0.
    ActFrLoginKeepResult(s.result, r ? r->record : nullptr, r ? r->length : 0);
    s.validation = r ? r->validation : 0;
    Destroy(f, DialogId(kActFrLoginSecondaryAuth));
    // The states 2 and 3 stop the chain until the player answers; other values go straight on to
    // the agreement.
    if (s.validation == 2 || s.validation == 3) {
        HideLogin(f);
        // A local, so its address is valid only until this function returns, while the block it
        // points to stays with the screen.
        const ActDlgValidationParam pair{s.result, sizeof s.result, s.validation};
        OpenDialog(f, kActFrLoginValidation, uintptr_t(&pair));
        return;
    }
    CheckAgreement(f, s);
}

void OpenInfo(u32 f, u32 id, const u16* text) {
    if (const u32 box = UiErrorOpen(f, id, text, 0)) FrameSetUserValue(box, 0);
}

// False means that the code was not handled. Most branches destroy the dialog that reported before
// they go on, so that the next step starts without it.
bool OnDialog(u32 f, State& s, u32 row, u32 code, uintptr_t w) {
    // Codes below 6 are the frame's own notices (created, destroying...).
    if (code < 6) return false;
    switch (row) {
        case kActFrLoginDialog:
            if (code == kActDlgLoginNotifyDone) {
                OnLoginDone(f, s, reinterpret_cast<const ActDlgLoginResult*>(w));
            } else if (code == kActDlgLoginNotifyCreate) {
                // The parent gets the address of a local and has to read the region during the
                // notification.
                const s32 region = EffectiveRegion(s);
                FrameNotifyParent(f, kActFrLoginNotifyCreate, uintptr_t(&region), 0);
            } else if (code == kActDlgLoginNotifyPassOn) {
                FrameNotifyParent(f, kActFrLoginNotifyPassOn, 0, 0);
            } else if (code == kActDlgLoginNotifyChooseAccount) {
                HideLogin(f);
                Destroy(f, DialogId(kActFrLoginSecondaryAuth));
                OpenDialog(f, kActFrLoginChooseAccount, 0);
            } else {
                return false;
            }
            return true;
        case kActFrLoginValidation:
            // Playing on resumes the chain at the agreement and giving up logs out. The sent case
            // opens an information box and waits: the chain goes on to the agreement when that box
            // is closed, in OnChildNotify.
            Destroy(f, DialogId(row));
            if (code == kActValidationNotifyChange) {
                HideLogin(f);
                OpenDialog(f, kActFrLoginEmailChange, 0);
            } else if (code == kActValidationNotifyGiveUp) {
                Logout();
                ShowLogin(f);
            } else if (code == kActValidationNotifyPlay) {
                CheckAgreement(f, s);
            } else if (code == kActValidationNotifySent) {
                ShowLogin(f);
                char16_t account[kGcAccountUnits + 1] = {};
                // The name is read unit by unit as little-endian, whatever the block's alignment.
                // The buffer has one zero unit more than is filled, so a name of full length is
                // still ended.
                for (u32 i = 0; i < kGcAccountUnits; ++i) account[i] = char16_t(LeGet16(s.result + kGcLoginAccount + 2 * i));
                TextBuffer text;
                TextBufferSetFormat(&text, 338, {TextStr(7, account)});
                OpenInfo(f, kActFrLoginInfo, text.Ptr());
            }
            return true;
        case kActFrLoginEmailChange:
            Destroy(f, DialogId(row));
            // The player is logged out whether or not the change was made, so a new login is
            // needed either way.
            Logout();
            if (code == kActChangeEmailNotifyChanged) {
                // After a change the login fields are cleared.
                if (const u32 d = Child(f, DialogId(kActFrLoginDialog))) FrameSendMessage(d, ACT_DLG_LOGIN_CLEAR, 0, 0);
                ShowLogin(f);
                const auto* change = reinterpret_cast<const ActEmailChange*>(w);
                TextBuffer text;
                TextBufferSetFormat(&text, 315, {TextStr(7, change ? change->oldName : u""),
                                                 TextStr(8, change ? change->newName : u"")});
                // This box gets id 0 and not kActFrLoginInfo, whose closing would go on to the
                // agreement check; here the player is already logged out.
                OpenInfo(f, 0, text.Ptr());
            } else {
                ShowLogin(f);
            }
            return true;
        case kActFrLoginEula:
            Destroy(f, DialogId(row));
            if (code == kActDlgEulaNotifyAccepted) {
                // The acceptance is sent before the chain goes on to the card.
                GcAcceptEula(u32(w));
                CheckMatrix(f, s);
            } else {
                Logout();
                ShowLogin(f);
            }
            return true;
        case kActFrLoginMatrixCard:
            if (code == kActMatrixNotifySubmit) {
                GcSendCode(reinterpret_cast<const char16_t*>(w));
                // The dialog is disabled until the answer comes; OnMatrixResult enables it again.
                FrameEnable(Child(f, DialogId(row)), 0);
            } else if (code == kActMatrixNotifyCancel) {
                Destroy(f, DialogId(row));
                Logout();
                ShowLogin(f);
            }
            return true;
        case kActFrLoginChooseAccount:
            Destroy(f, DialogId(row));
            // A chosen account is handed on, while any other code cancels the pending requests.
            // The login dialog returns in both cases.
            if (code == kActChooseNotifyChosen) GcApiSetPortalGameAccount(reinterpret_cast<const char16_t*>(w));
            else GcCancelRequests(1);
            ShowLogin(f);
            return true;
        case kActFrLoginSecondaryAuth:
            // Other codes are left alone and the dialog stays open.
            if (code != kActSecondaryAuthNotifyDone) return false;
            Destroy(f, DialogId(row));
            GcCancelRequests(1);
            ShowLogin(f);
            return true;
        default: return false;
    }
}

void OnMatrixResult(u32 f, State& s, u32 result) {
    const u32 matrix = Child(f, DialogId(kActFrLoginMatrixCard));
    if (matrix) FrameEnable(matrix, 1);
    // Zero completes the login. Otherwise an error box opens over the card, and closing that box
    // removes the card and logs out.
    if (result == 0) {
        Destroy(f, DialogId(kActFrLoginMatrixCard));
        Finish(f, s);
        return;
    }
    u8 record[4];
    // The result is put back into the event's little-endian byte form, which the error box is
    // given as its record: 5 becomes the bytes 5, 0, 0, 0.
    LePut32(record, result);
    UiErrorShowFor(f, kActFrLoginError, {kEventMatrixResult, record, sizeof record, nullptr, 0});
}

void OnPosted(u32 f, State& s, const FrPostedMsg* m) {
    if (!m) return;
    const auto* data = static_cast<const u8*>(m->data);
    // Missing data counts as length 0, so the length tests below also keep a null pointer from
    // being read.
    const u32 length = data ? m->length : 0;
    if (m->code == kEventRegion) {
        if (length < 4) return;
        s.region = s32(LeGet32(data));
        BuildRating(f, s);
    } else if (m->code == kEventMotd) {
        // Build makes this frame itself, so the event adds one only if it is gone.
        if (!Child(f, kActFrLoginMotd)) {
            CreateMotd(f);
            FrameApplyLayout(f, kForm);
        }
    } else if (m->code == kEventMatrixResult) {
        if (length >= 4) OnMatrixResult(f, s, LeGet32(data));
    }
}

void Build(u32 f, State& s, uintptr_t param) {
    const u32 hide = FrameCreate(f, CTL_BTN_CHECK_BOX, kActFrLoginHideUi, UiCtlHideUiProc, 0, u"HideUi");
    FramePushHandler(hide, UiCtlFadeOnHoverProc, 0);
    FramePushHandler(hide, UiCtlBorderProc, 4);
    CtlBtnSetChecked(hide, PrGetFlag(kFlagAutoHideUi) ? 1 : 0);
    OpenDialog(f, kActFrLoginDialog, param);
    const u32 options = FrameCreate(f, 0x8000, kActFrLoginOptions, CtlBtnProc, 0, u"OptionsBtn");
    FramePushHandler(options, UiCtlBtnProc, 0);
    CtlBtnSetText(options, Text(1345));
    const u32 bar = ActPagesBottomBar(f, kActFrLoginBottomBar, u"BottomBar");
    FrameSetLayer(bar, -1);
    s.region = -1;
    // The locale can only tell territory 1 from the rest, which become 0. It serves until the
    // server names a region.
    s.localeRegion = OsGetTerritoryFromLocale() == 1 ? 1 : 0;
    // Registered before the region is asked for, so an event posted from here on reaches OnPosted.
    FrameRegisterNotify(f, FrMsgPosted);
    s32 region = -1;
    // The region is taken over only when the call returns 0; otherwise it stays -1 and the
    // locale's value is used. This has to come before BuildRating.
    if (GcGetMotd(&region) == 0) s.region = region;
    BuildRating(f, s);
    s.validation = 0;
    ShowLogin(f);
    CreateMotd(f);
    FrameApplyLayout(f, kForm);
    FrameRegisterNotify(f, FrMsgFontsChanged);
}

void PaintLogo(u32 f, const FrPaintInfo* p) {
    const s32 text = UiLanguageGet(kUiLanguageText);
    const u32 system = OsGetLanguageFromLocale();
    // Either the game's text language or the system's is enough, and 6 is tested before 7: text 7
    // with system 6 gives row 1.
    const u32 row = text == 6 || system == 6 ? 1 : text == 7 || system == 7 ? 2 : 0;
    const Logo& logo = kLogos[row];
    char16_t name[16];
    FileIdToName(logo.fileId, name);
    const float w = p->clientWidth, h = p->clientHeight;
    // The logo is centred and sits at the bottom. In a client of 1024 by 768, row 0 spans 256 to
    // 768 across and 622 to 750 down. Row 2 has an offset of 26 and reaches to 794, past the
    // bottom edge.
    const FrRectF r{w / 2 - logo.size.w / 2, h - logo.size.h + logo.offset, w / 2 + logo.size.w / 2, h + logo.offset};
    FrameAddTexture(f, r, name, logo.size, {0, 0}, logo.size, 7, 0, 0, nullptr);
}
}  // namespace IActFrLogin

using namespace IActFrLogin;

namespace IActFrLogin {

// The login screen.
class CLoginScreen : public State {
public:
    void OnAttach(uintptr_t w) override {
        // The creation parameter arrives by address; it is passed on to the login dialog, as 0
        // when there is none.
        Build(frameId, *this, w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
    }
    void OnPaint(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) PaintLogo(frameId, p);
    }
    void OnShow(uintptr_t w) override {
        if (w) ShowLogin(frameId);
    }
    void OnFontsChanged(uintptr_t) override { FrameClearContent(frameId); }
    void OnPosted(uintptr_t w) override {
        IActFrLogin::OnPosted(frameId, *this, reinterpret_cast<const FrPostedMsg*>(w));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        // The upper bound is one past the last dialog, so the row passed on is a valid index into
        // kRows.
        if (n->childId >= kActFrLoginDialogs && n->childId < DialogId(kActFrLoginRows)) {
            OnDialog(f, *this, n->childId - kActFrLoginDialogs, n->code, n->wparam);
        } else if (n->childId == kActFrLoginInfo && n->code == kUiErrorNotifyClosed) {
            Destroy(f, kActFrLoginInfo);
            // Picks up the chain that paused when the validation dialog reported its message as
            // sent.
            CheckAgreement(f, *this);
        } else if (n->childId == kActFrLoginError && n->code == kUiErrorNotifyClosed) {
            Destroy(f, kActFrLoginError);
            Destroy(f, DialogId(kActFrLoginMatrixCard));
            Logout();
            ShowLogin(f);
        } else if (n->childId == kActFrLoginHideUi && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
            PrSetFlag(kFlagAutoHideUi, n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
        } else if (n->childId == kActFrLoginOptions && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameBroadcast(UI_MSG_OPTIONS, 0, 0);
        }
    }
};

}  // namespace IActFrLogin

u32 ActFrLoginProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IActFrLogin::CLoginScreen>::Proc(info, w, l);
}

void ActFrLoginKeepResult(u8 block[kGcLoginBlockBytes], const u8* data, u32 length) {
    // Clearing first makes the fields of a short block read as 0: a block that ends before the
    // card flag means no card. Bytes beyond the block's size are dropped. The data must not lie
    // inside the block, or it would be wiped before it is copied.
    std::memset(block, 0, kGcLoginBlockBytes);
    if (data) std::memcpy(block, data, length < kGcLoginBlockBytes ? length : kGcLoginBlockBytes);
}

s32 ActFrLoginAgreementRow(const u8 block[kGcLoginBlockBytes], s32 region) {
    if (region < 0 || region >= s32(kConstEulaRows)) return -1;
    const ConstEulaRow* row = ConstEulaGet(u32(region));
    // A version of 0 means that there is nothing to accept. Otherwise the dialog is needed when
    // the versions differ: row version 3 against 2 in the block returns the region, 3 against 3
    // returns -1. A block too short to hold the field reads 0 and so asks for the agreement.
    if (!row || row->version == 0 || row->version == LeGet32(block + kGcLoginValues1B)) return -1;
    return region;
}

const u8* ActFrLoginMatrixCells(const u8 block[kGcLoginBlockBytes]) {
    // The pointer leads into the caller's block and lives no longer than it does.
    return LeGet32(block + kGcLoginHas22) ? block + kGcLoginBytes22 : nullptr;
}

void ActFrLoginAutoLogin(u32 frame, const char16_t* password) {
    // Nothing happens when the frame is 0 or its login dialog is missing or being destroyed.
    if (const u32 d = frame ? Child(frame, DialogId(kActFrLoginDialog)) : 0)
        FrameSendMessage(d, ACT_DLG_LOGIN_WITH_PASSWORD, uintptr_t(password), 0);
}
