/*
 * Drives a paged account creation dialog from one small state machine. Notices from the children
 * reach OnChild, which moves the UiInterfaceState or sets where it leads next, then calls Show so
 * that the page, buttons and title fit the current state. The pages hold the typed values: Create
 * fetches the credentials from the e-mail page by message and starts the request. The posted event
 * 13 brings the result to OnCreated. From the request until that result the rows stay disabled and
 * a wait dialog is up.
 */
#include "ui/account/ActCreate.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiError.h"
#include "ui/account/ActCrPages.h"
#include "ui/account/ActDlgEmail.h"
#include "ui/account/ActPages.h"
#include "ui/account/UiInterfaceState.h"

namespace IActCreate {

constexpr u32 kClassStyle = 0x80;
constexpr u32 kEscapeStyle = 0x800, kEnterStyle = 0x1000, kTypeStyle = 0x10000;
constexpr u32 kStates = 10;
constexpr s32 kBeyondLast = 10;  // leads nowhere; only enables Create
constexpr u32 kNotifyCreateNew = 8;
constexpr u32 kClicked = 6;
constexpr u32 kEventCreated = 13;
constexpr u32 kResultDone = 0, kResultCancelled = 1;
constexpr u32 kCancelAuth = 0;
constexpr u32 kOutcomeText = 298;
constexpr u32 kBannerFile = 192400;
constexpr FrSizeF kBannerSize{512, 64};

struct Wizard : UiCtlInstance {
    UiInterfaceState state = UiInterfaceStateCreateAt(kStates, kActCreateStateStart);
};

// Turns a state number into its bit for the masks in kRows: Bit(2) | Bit(3) is 4 + 8 = 12. The ten
// states fit easily in 32 bits.
constexpr u32 Bit(u32 s) { return 1u << s; }
constexpr u32 kAll = ~0u;

class CBanner final : public UiCtlDefInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Draws only in the pass that has layer bit 0 set, so the texture is not added again for
        // other layers.
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kBannerFile, name);
        FrameAddTexture(frameId, {0, 0, p->clientWidth, p->clientHeight}, name, kBannerSize, {0, 0}, kBannerSize, 7, 0,
                        0, nullptr);
    }
};

// The start page: the player chooses to create a new account.
class CLoginPage final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 border = ActPagesBorder(f, kActCreateLoginBorder, u"BorderCreate", 16);
        FrameSetLayer(border, -1);
        ActPagesButton(f, kActCreateLoginBtnCreate, u"BtnCreate", kTypeStyle, 162);
        ActPagesText(f, kActCreateLoginHeader, u"Header", 0, 160, 8);
        const u32 banner = FrameCreate(f, 0, kActCreateLoginBanner, UiCtlBind<CBanner>::Proc, 0, u"ImgBanner");
        FrameSetLayer(banner, 1);
        // The layout is applied last, when all the children it may place exist.
        FrameApplyLayout(f, u"ActCreate-CreateLogin");
    }
    // The choice goes to the wizard, not to the base.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The code is tested first because w points to a notify record only for a child notice;
        // the order of this condition keeps n from being read otherwise.
        if (info->code != FrMsgChildNotify || n->childId != kActCreateLoginBtnCreate || n->code != CTL_BTN_NOTIFY_ACTIVATED)
            return false;
        // OnChild acts on this notice only when the first parameter is 1.
        FrameNotifyParent(frameId, kNotifyCreateNew, 1, 0);
        return true;
    }
};

u32 MakeAddress(u32 p, u32 id, const char16_t* name) { return FrameCreate(p, 0, id, ActCrAddressProc, 0, name); }
u32 MakeEmail(u32 p, u32 id, const char16_t* name) { return FrameCreate(p, 0, id, ActCrEmailProc, 0, name); }
u32 MakeLogin(u32 p, u32 id, const char16_t* name) { return FrameCreate(p, 0, id, UiCtlBind<CLoginPage>::Proc, 0, name); }
u32 MakeBar(u32 p, u32 id, const char16_t* name) { return ActPagesBottomBar(p, id, name); }
u32 MakeCancel(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEscapeStyle, 24); }
u32 MakeCreate(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEnterStyle, 447); }
u32 MakeNext(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEnterStyle, 28); }
u32 MakePrev(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEscapeStyle, 27); }
u32 MakeTitle(u32 p, u32 id, const char16_t* name) { return ActPagesTitle(p, id, name); }

// The fourth column is the mask of states a row belongs to. State 3, for example, takes the
// address page, the bar, Next, Prev and the title. Cancel and Prev share kEscapeStyle, and Next
// and Create share kEnterStyle, so the masks within each pair must not overlap.
constexpr ActPageRow kRows[] = {
    {kActCreateAddress, u"Address", MakeAddress, Bit(3), 0, true, false, true},
    {kActCreateBottomBar, u"BottomBar", MakeBar, kAll, -1, false, false, false},
    {kActCreateEmail, u"Email", MakeEmail, Bit(5), 0, true, false, true},
    {kActCreateBtnCancel, u"BtnCancel", MakeCancel, Bit(2), 1, false, false, false},
    {kActCreateBtnCreate, u"BtnCreate", MakeCreate, Bit(5), 1, false, true, false},
    {kActCreateLogin, u"Login", MakeLogin, Bit(2), 0, false, false, true},
    {kActCreateBtnNext, u"BtnNext", MakeNext, Bit(2) | Bit(3), 1, false, true, false},
    {kActCreateBtnPrev, u"BtnPrev", MakePrev, Bit(3) | Bit(5), 1, false, false, false},
    {kActCreateTitle, u"TopBarText", MakeTitle, kAll, 1, false, false, false},
};
constexpr u32 kRowCount = sizeof kRows / sizeof kRows[0];

// Start, address and e-mail have titles of their own; any other state number falls back to text
// 348.
u32 TitleOf(s32 state) {
    switch (state) {
        case kActCreateStateStart: return 78;
        case kActCreateStateAddress: return 75;
        case kActCreateStateEmail: return 76;
        default: return 348;
    }
}

// Has to follow every change of state or next state, since the rows and the title are brought up
// to date only here.
void Show(u32 f, const Wizard& w) {
    ActPagesShow(f, kRows, kRowCount, w.state, kActCreateTitle, TitleOf(w.state.current), u"ActCreate-Base");
}

// Does not move the wizard. It records where Next would lead and shows the rows again, so that the
// buttons follow the new target.
void SetNext(u32 f, Wizard& w, s32 next) {
    UiInterfaceStateSetNext(w.state, next);
    Show(f, w);
}

void Close(u32 f) {
    ActPagesFadeOut(f);
    FrameNotifyParent(f, kActCreateNotifyClosed, 0, 0);
    // Logging out needs no frame, so it still works if the parent destroys the wizard while
    // hearing the notice.
    GcLogout();
}

// Disables the rows before anything else, so that a second click cannot start another request.
// OnCreated enables them after a cancel, and closing the error box does so after a failure.
void Create(u32 f) {
    ActPagesEnable(f, kRows, kRowCount, 0);
    FrameCreate(f, 0, kActCreateWait, DlgNetCancelProc, 0, nullptr);
    // One buffer holds two strings, the second starting at kActCrEmailUnits. It starts zeroed, so
    // both are empty if the page does not exist.
    char16_t values[kActCrEmailBufferUnits] = {};
    if (const u32 page = ActPagesChild(f, kActCreateEmail)) FrameSendMessage(page, kActCrMsgGet, uintptr_t(values), 0);
    // Ends each string at the last unit of its part, so the first cannot run on into the second,
    // nor the second past the buffer.
    values[kActCrEmailUnits - 1] = 0;
    values[kActCrEmailBufferUnits - 1] = 0;
    GcCreateAccount(values, values + kActCrEmailUnits);
    // A plain memset of a buffer that is not read again may be optimized away; explicit_bzero is
    // not, so the credentials do not linger on the stack.
    explicit_bzero(values, sizeof values);
}

// Ends the wait in all cases, then takes one of three ways. Success leaves the rows disabled,
// because the outcome box can only close the wizard. A cancel enables them at once. A failure
// shows an error box, and its click enables them.
void OnCreated(u32 f, const u8* data, u32 length) {
    if (const u32 wait = ActPagesChild(f, kActCreateWait)) FrameDestroy(wait);
    // A payload shorter than its word is a failure of no known code.
    const u32 result = ActEmailReadResult(data, length);
    if (length < 4) LogPrintA(0, "ActCreate: creation result of %u bytes", length);
    if (result == kResultDone) {
        UiErrorFrameCreate(f, kActCreateOutcome, TextGet(kOutcomeText), 1, 0);
        // The address is saved only once the account exists. The record is zeroed first, so a page
        // that does not answer leaves no garbage in it.
        ActCrAddressRecord address{};
        if (const u32 page = ActPagesChild(f, kActCreateAddress))
            FrameSendMessage(page, kActCrMsgGet, uintptr_t(&address), 0);
        // GcWriteAddress gets bare pointers and no names, so the order here carries the meaning;
        // the postal code comes before the city.
        const char16_t* lines[7] = {address.firstName, address.lastName, address.address1, address.address2,
                                    address.postal,    address.city,     address.country};
        GcWriteAddress(lines);
        return;
    }
    if (result == kResultCancelled) {
        ActPagesEnable(f, kRows, kRowCount, 1);
        return;
    }
    UiErrorShowFor(f, kActCreateError, {kEventCreated, data, length, nullptr, 0});
}

void OnChild(u32 f, Wizard& w, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kActCreateLogin:
            if (n->code == kNotifyCreateNew && n->wparam == 1) SetNext(f, w, kActCreateStateAddress);
            break;
        case kActCreateAddress:
            if (n->code == kActCrNotifyValid) {
                SetNext(f, w, kActCreateStateEmail);
            } else if (n->code == kActCrNotifyInvalid) {
                // An address that turns invalid brings the address state back if Replace accepts
                // it. Setting the next state to -1 then withdraws the e-mail state that an earlier
                // valid notice had set.
                if (UiInterfaceStateReplace(w.state, kActCreateStateAddress)) Show(f, w);
                SetNext(f, w, -1);
            }
            break;
        case kActCreateEmail:
            if (n->code == kActCrNotifyValid) SetNext(f, w, kBeyondLast);
            else if (n->code == kActCrNotifyInvalid) SetNext(f, w, -1);
            break;
        case kActCreateBtnNext:
            // The target is checked again at the click, so a Next that leads to no valid state
            // does nothing.
            if (n->code == kClicked && UiInterfaceStateIsValid(w.state, UiInterfaceStateGetNext(w.state))) {
                UiInterfaceStateGoNext(w.state);
                Show(f, w);
            }
            break;
        case kActCreateBtnPrev:
            if (n->code == kClicked && UiInterfaceStateIsValid(w.state, UiInterfaceStateGetBack(w.state))) {
                UiInterfaceStateGoBack(w.state);
                Show(f, w);
            }
            break;
        case kActCreateBtnCancel:
        case kActCreateOutcome:
            // After success there is nothing to go back to, so the outcome box closes the wizard
            // just as Cancel does.
            if (n->code == kClicked) Close(f);
            break;
        case kActCreateBtnCreate:
            if (n->code == kClicked) Create(f);
            break;
        case kActCreateWait:
            // Only asks for the cancel. The rows come back when OnCreated gets kResultCancelled.
            if (n->code == kDlgNetCancelNotify) GcCancelRequests(kCancelAuth);
            break;
        case kActCreateError:
            if (n->code == kClicked) ActPagesEnable(f, kRows, kRowCount, 1);
            break;
        default: break;
    }
}

class CWizard : public Wizard {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The base fills in its style first; the bit is then added with an or, which keeps the
        // base's own bits.
        UiCtlDefInstance::OnClassQuery(q);
        *q->style |= kClassStyle;
    }
    void OnAttach(uintptr_t) override {
        // The wizard needs posted messages for the creation result and font changes to lay out its
        // rows again.
        FrameRegisterNotify(frameId, FrMsgPosted);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
        Show(frameId, *this);
    }
    void OnFontsChanged(uintptr_t) override { Show(frameId, *this); }
    void OnChildNotify(uintptr_t w) override { OnChild(frameId, *this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnPosted(uintptr_t w) override {
        // A message without data is passed on with length 0, which OnCreated handles as a short
        // payload whatever length it claimed.
        if (const auto* m = reinterpret_cast<const FrPostedMsg*>(w); m && m->code == kEventCreated)
            OnCreated(frameId, static_cast<const u8*>(m->data), m->data ? m->length : 0);
    }
};

}  // namespace IActCreate

using namespace IActCreate;

s32 ActCreateGetState(u32 frame) {
    // The handler is checked before the instance is fetched, so a frame of another class is not
    // read as a wizard.
    if (!frame || !FrameHasHandler(frame, ActCreateProc)) return -1;
    const Wizard* w = UiCtlInstanceOf<CWizard>(frame, ActCreateProc);
    return w ? w->state.current : -1;
}

u32 ActCreateProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWizard>::Proc(info, w, l);
}
