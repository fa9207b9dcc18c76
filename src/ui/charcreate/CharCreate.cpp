/*
 * Runs the character creation wizard, a frame whose children are shown, hidden and laid out by the
 * state number in a shared CrContext. Buttons and step controls only ask the context for a new
 * state; ShowState redraws when the state-changed message arrives. Create stores the slot order
 * and sends the request. The server's success is kept in the wizard until the play-ready event
 * decides whether the parent is told of the character, told to go back, or an error is shown. The
 * bar of steps follows the same context, lets the player jump between states and sets the scene's
 * camera.
 */
#include "ui/UiCtlDefInstance.h"
#include "ui/charcreate/CharCreate.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliProfession.h"
#include "ui/charcreate/CrMsg.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliMsg.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrLayout.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "prefs/PrConst.h"
#include "text/TextApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiGame.h"
#include "ui/UiIcon.h"
#include "ui/UiMsg.h"
#include "ui/UiPregame.h"
#include "ui/UiRoot.h"
#include "ui/charcreate/CrAppearance.h"
#include "ui/charcreate/CrAppearanceDoll.h"
#include "ui/charcreate/CrItemColor.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrBodyScale.h"
#include "ui/charcreate/CrName.h"
#include "ui/charcreate/CrChapter.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrProfession.h"
#include "ui/charcreate/CrSex.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/pregame/UiChSelect.h"
#include "ui/pregame/UiChSelectList.h"

namespace ICharCreate {
constexpr u32 kSound = 175328;
constexpr u32 kStepImages = 144533;
constexpr u32 kStepHighlight = 164424;
constexpr u32 kHelpImage = 175120;
constexpr u32 kResultBack = 1;

struct ChildRow {
    const char16_t* name;
    FrProc proc;
    // Bit n shows the child in state n: 0x38 is states 3, 4 and 5, and 0x3e is every state but the
    // first.
    u32 states;
    s32 layer;
    bool focus;
};

// Indexed by child id, so the rows must stay in the order of the kCharCreate ids. A null proc
// marks a button that CreateChild builds from kButtons. Cancel and Prev share no state, nor do
// Create and Next, so each pair can use the same place in the layouts.
constexpr ChildRow kChildren[kCharCreateChildCount] = {
    {u"Appearance", CrAppearanceProc, 0x08, 0, false},
    {u"BodyScale", CrBodyScaleProc, 0x10, 0, false},
    {u"CameraHelp", CrCameraHelpProc, 0x20, 0, false},
    {u"Chapter", CrChapterProc, 0x01, 0, false},
    {u"Doll", CrAppearanceDollProc, 0x38, 0, false},
    {u"ItemColor", CrItemColorGroupProc, 0x10, 0, false},
    {u"Name", CrNameProc, 0x20, 0, true},
    {u"Profession", CrProfessionProc, 0x02, 0, false},
    {u"Sex", CrSexProc, 0x04, 0, true},
    {u"State", CrStateProc, 0x3f, 0, false},
    {u"StateCancel", nullptr, 0x01, 2, false},
    {u"StateCreate", nullptr, 0x20, 2, false},
    {u"StateNext", nullptr, 0x1f, 2, false},
    {u"StatePrev", nullptr, 0x3e, 2, false},
    {u"StateTitle", CtlTextProc, 0x3f, 1, false},
};

struct StateRow {
    const char16_t* layout;
    u32 title;
};
// Indexed by the context's state; this order is also the order in which Next and Prev move.
constexpr StateRow kStates[kCrNoState] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},              {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},             {u"CharCreate-StateName", 365},
};

// The buttons: text id and style bits.
struct ButtonRow {
    u32 child, text, style;
};
// Each row of kChildren without a proc needs its row here, because CreateChild uses the found row
// directly.
constexpr ButtonRow kButtons[] = {
    {kCharCreateStateCancel, 27, 0x800},
    {kCharCreateStateCreate, 447, 0x1000},
    {kCharCreateStateNext, 28, 0x1000},
    {kCharCreateStatePrev, 27, 0x800},
};

struct Wizard : UiCtlDefInstance {
    // Created in Start and destroyed in OnDetach; the step children receive this same pointer.
    CrContext* context = nullptr;
    u32 flags = 0;
    // Holds the typed name while a request is out, then the whole created record. The parent is
    // given its address, so it has to live as long as the wizard.
    CharCreateCreated created{};
};

const char16_t* Text(u32 id) { return CrText(id); }
void PlaySound() { CrPlaySound(kSound); }

// Builds one child by its kind: a button from kButtons, the title with its tip handler, or a step
// control. Returns 0 when the frame could not be created.
u32 CreateChild(Wizard* z, u32 id) {
    const ChildRow& row = kChildren[id];
    u32 child = 0;
    if (!row.proc) {
        const ButtonRow* b = std::find_if(std::begin(kButtons), std::end(kButtons),
                                          [id](const ButtonRow& r) { return r.child == id; });
        u32 style = b->style;
        // The button may first appear before the context allows creation, so its style carries
        // that from the start. Later changes come through CR_MSG_CAN_CREATE_CHANGED.
        if (id == kCharCreateStateCreate && !CrContextCanCreate(z->context)) style |= 2;
        child = FrameCreate(z->frameId, style, id, CtlBtnProc, 0, row.name);
        FramePushHandler(child, UiCtlBtnProc, 0);
        CtlBtnSetText(child, Text(b->text));
    } else if (id == kCharCreateStateTitle) {
        child = FrameCreate(z->frameId, 0, id, CtlTextProc, 0, row.name);
        FramePushHandler(child, UiCtlTipTextProc, 0);
    } else {
        // The context goes along as the creation parameter; this is how the bar of steps gets it
        // in its OnAttach.
        child = FrameCreate(z->frameId, 0, id, row.proc, uintptr_t(z->context), row.name);
    }
    if (!child) return 0;
    if (row.focus) FramePushHandler(child, CtlDefProc, 0);
    if (row.layer) FrameSetLayer(child, row.layer);
    return child;
}

// Children are created in the first state that needs them and afterwards only hidden, so a control
// keeps what it holds while the player moves between steps.
void ShowState(Wizard* z) {
    const u32 s = z->context->state;
    // Both tables below end at kCrNoState; a state outside them leaves the screen as it is.
    if (s >= kCrNoState) return;
    for (u32 id = 0; id < kCharCreateChildCount; ++id) {
        const ChildRow& row = kChildren[id];
        u32 child = FrameGetChild(z->frameId, id);
        // The shift binds tighter than the mask, so this tests bit s of the row.
        if (!(row.states & 1u << s)) {
            if (child) FrameShow(child, 0);
            continue;
        }
        if (!child) child = CreateChild(z, id);
        if (!child) continue;
        FrameShow(child, 1);
        // The rows that take the focus are Sex in state 2 and Name in state 5, so no state has two
        // claims on it.
        if (row.focus) FrameSetFocus(child);
        if (id == kCharCreateStateTitle) CtlTextSetText(child, Text(kStates[s].title));
    }
    // Applied after the loop so that children created just now are placed too.
    FrameApplyLayout(z->frameId, kStates[s].layout);
}

void EnableChildren(Wizard* z, u32 enable) {
    for (u32 id = 0; id < kCharCreateChildCount; ++id)
        if (const u32 child = FrameGetChild(z->frameId, id)) FrameEnable(child, enable);
    // The loop has just given this button the plain value; here it is corrected, since it also
    // needs the context's consent.
    if (const u32 create = FrameGetChild(z->frameId, kCharCreateStateCreate))
        FrameEnable(create, enable && CrContextCanCreate(z->context));
}

// Takes the name from the name control into created.name. Without that control the name becomes
// empty.
void ReadName(Wizard* z) {
    std::memset(z->created.name, 0, sizeof z->created.name);
    char16_t name[kGcNameUnits + 1] = {};
    if (const u32 entry = FrameGetChild(z->frameId, kCharCreateName))
        FrameSendMessage(entry, kCrNameGetText, kGcNameUnits + 1, uintptr_t(name));
    // Ends the text whatever the control wrote into the buffer.
    name[kGcNameUnits] = 0;
    std::memcpy(z->created.name, name, sizeof z->created.name);
}

// The playable characters of the account, sorted by name.
std::vector<std::u16string> SortedCharacters() {
    std::vector<std::u16string> names;
    u8 entry[kGcCharacterBytes];
    // The list ends at the first index that does not answer 1; entries with a state other than 0
    // are passed over without ending it.
    for (u32 i = 0; GcGetCharacterInfo(i, entry) == 1; ++i) {
        if (UiChEntryState(entry) != 0) continue;
        char16_t name[kGcNameUnits + 1];
        UiChEntryName(entry, name);
        names.emplace_back(name);
    }
    // CharCreateOrderInsert looks for the new name's place with this same comparison and length,
    // so the two must change together.
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return StrCmpW(a.c_str(), b.c_str(), kGcNameUnits) < 0; });
    return names;
}

// Sends the request for the name already in created.name, so a caller that wants the control's
// present text must run ReadName first.
void Create(Wizard* z) {
    PlaySound();
    const u32 appearance = CrContextCurrentAppearance(z->context);
    // Keeps the player from changing anything or sending again while the request is out. OnFailed,
    // or closing the error dialog, enables the children again.
    EnableChildren(z, 0);
    char16_t name[kGcNameUnits + 1] = {};
    std::memcpy(name, z->created.name, sizeof z->created.name);
    // Stays -1 when there is no scene or the scene gives no slot; CharCreateOrderInsert then
    // inserts nothing.
    s32 slot = -1;
    if (z->context->scene) FrameSendMessage(z->context->scene, kUiPregameGetNewCharSlot, 0, uintptr_t(&slot));
    const std::u16string order = CharCreateOrderInsert(SortedCharacters(), name, PrGetString(kPrStringSlotOrder), slot);
    PrSetString(kPrStringSlotOrder, order.c_str());
    u8 record[8] = {};
    // The appearance fills the first four bytes in little-endian order; the other four stay zero.
    LePut32(record, appearance);
    MsCliSendCharacterRequest(name, record);
}

// Takes the server's success, keeps a copy of the record and asks to enter play. The parent is not
// told yet: that waits for the play-ready event in OnPosted.
void OnCreated(Wizard* z, const MsCliCharacterCreated* r) {
    if (!r) {
        LogPrintA(2, "CharCreate: character created without its record");
        return;
    }
    // The first record is already waiting for its play-ready event, and a second one would
    // overwrite it.
    if (z->flags & kCharCreateFlagCreated) {
        LogPrintA(2, "CharCreate: a second created character ignored");
        return;
    }
    // The record's data must fit the notification we pass on; a larger one
    // ends the wait as a refusal would, so the player can try again.
    if (r->dataCount > kCharCreateDataBytes || (r->dataCount && !r->data)) {
        LogPrintA(2, "CharCreate: created character with %u bytes of data dropped", r->dataCount);
        EnableChildren(z, 1);
        UiErrorShowCreateFailure(z->frameId, kCharCreateError, 0, z->created.name);
        return;
    }
    char16_t name[kGcNameUnits + 1] = {};
    if (r->name) StrCopyW(name, r->name, kGcNameUnits + 1);
    PrSetString(kPrStringSecurityCharacterName, name);
    EnableChildren(z, 0);
    CrContextSetCreating(z->context);
    // The waiting dialog stays up until OnPosted destroys it by this id.
    FrameCreate(z->frameId, 0, kCharCreateWait, DlgNetCancelProc, 0, nullptr);
    const u32 zero[2] = {0, 0};
    FrameBroadcast(UI_MSG_GAME_ENTERED, uintptr_t(zero), 0);
    CharCreateCreated& c = z->created;
    std::memcpy(c.key, r->key, sizeof c.key);
    c.extra = r->value;
    c.dataLength = r->dataCount;
    std::memset(c.name, 0, sizeof c.name);
    std::memcpy(c.name, name, sizeof c.name);
    // Cleared first, so data shorter than the buffer is followed by zeros.
    std::memset(c.data, 0, sizeof c.data);
    // A record with a count of 0 may come with a null data pointer, which the check above lets
    // through.
    if (r->dataCount) std::memcpy(c.data, r->data, r->dataCount);
    // Registered before the request goes out, so the answer cannot arrive while the wizard is not
    // listening.
    FrameRegisterNotify(z->frameId, FrMsgPosted);
    GcSendNameRequest(name);
    z->flags |= kCharCreateFlagCreated;
}

void OnFailed(Wizard* z, const u32* code) {
    if (!code) {
        LogPrintA(2, "CharCreate: creation failure without its code");
        return;
    }
    EnableChildren(z, 1);
    // Reads the name again, so the dialog shows, and Retry sends, what the control holds now.
    ReadName(z);
    UiErrorShowCreateFailure(z->frameId, kCharCreateError, *code, z->created.name);
}

// Finishes the wizard on the play-ready event. Other posted codes, and events before a character
// was created, are ignored.
void OnPosted(Wizard* z, const FrPostedMsg* m) {
    if (!m || m->code != kUiChEventPlayReady || !(z->flags & kCharCreateFlagCreated)) return;
    // Stops listening first, so the result is handled once.
    FrameUnregisterNotify(z->frameId, FrMsgPosted);
    if (const u32 wait = FrameGetChild(z->frameId, kCharCreateWait)) FrameDestroy(wait);
    // The result is the first four bytes, little-endian. Shorter or absent data gives 0xFFFFFFFF,
    // which is neither success nor back and so ends in the error dialog.
    const u32 result = m->data && m->length >= 4 ? LeGet32(static_cast<const u8*>(m->data)) : ~0u;
    if (result == 0) {
        FrameNotifyParent(z->frameId, kCharCreateNotifyCreated, uintptr_t(&z->created), 0);
    } else if (result == kResultBack) {
        FrameNotifyParent(z->frameId, kCharCreateNotifyBack, 0, 0);
    } else {
        UiErrorShowFor(z->frameId, kCharCreateUseError,
                       {kUiChEventPlayReady, static_cast<const u8*>(m->data), m->data ? m->length : 0, nullptr, 0});
    }
}

void OnProfession(Wizard* z, const u32* p) {
    if (!p) {
        LogPrintA(2, "CharCreate: profession change without its record");
        return;
    }
    // The message names an agent and its new profession; changes of other agents do not concern
    // the wizard.
    if (p[0] != ChCliGetOwnAgentId()) return;
    if (p[1] >= kConstProfessionCount) {
        LogPrintA(2, "CharCreate: profession %u from the server dropped", p[1]);
        return;
    }
    CrContextSetProfession(z->context, p[1]);
}

// A created item only arrives and a destroyed one only goes. Changed and replaced items do both,
// gone first, so the context drops the old item before it takes it up anew.
void OnItem(Wizard* z, u32 code, const u32* item) {
    if (!item) {
        LogPrintA(2, "CharCreate: item notification %x without its item", code);
        return;
    }
    if (code != UI_MSG_ITEM_CREATED) CrContextItemGone(z->context, *item);
    if (code != UI_MSG_ITEM_DESTROYED) CrContextItemArrived(z->context, *item);
}

// Moves one state without wrapping: forward from 5 and back from 0 do nothing. It only sets the
// context's state, and the screen follows through CR_MSG_STATE_CHANGED.
void Next(Wizard* z, s32 step) {
    const u32 s = z->context->state;
    if (s >= kCrNoState) return;
    if (step > 0 && s < kCrNoState - 1) CrContextSetState(z->context, s + 1);
    if (step < 0 && s > 0) CrContextSetState(z->context, s - 1);
}

// Returns true only for a notice acted on here; anything else, such as another code from a known
// child, returns false and travels on.
bool Answer(Wizard* z, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kCharCreateChapter:
        case kCharCreateProfession:
        case kCharCreateSex:
            if (n->code != kCrStepNotifyConfirmed) return false;
            PlaySound();
            Next(z, 1);
            return true;
        case kCharCreateStateNext:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            PlaySound();
            Next(z, 1);
            return true;
        case kCharCreateStatePrev:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            PlaySound();
            Next(z, -1);
            return true;
        case kCharCreateStateCancel:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            PlaySound();
            // Set before the parent is told, so a creation-open query sent while the parent
            // handles the notice already sees it.
            z->flags |= kCharCreateFlagCancelled;
            FrameNotifyParent(z->frameId, kCharCreateNotifyCancelled, 0, 0);
            return true;
        case kCharCreateStateCreate:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            ReadName(z);
            Create(z);
            return true;
        case kCharCreateError:
            // Retry sends the name kept in created.name without reading the control again; closing
            // the dialog gives the controls back.
            if (n->code == kUiErrorNotifyRetry) Create(z);
            else if (n->code == kUiErrorNotifyClosed) EnableChildren(z, 1);
            else return false;
            return true;
        // The character exists by now, so there is nothing to retry: both ways out of this dialog
        // lead back.
        case kCharCreateUseError:
            if (n->code != kUiErrorNotifyClosed && n->code != kUiErrorNotifySignedIn) return false;
            FrameNotifyParent(z->frameId, kCharCreateNotifyBack, 0, 0);
            return true;
        default: return false;
    }
}

void Start(Wizard* z, const CharCreateParams* params) {
    const u32 frame = z->frameId;
    // The icon images are shared, so they are created only when none exist yet.
    if (!UiIconGetSharedImages()) UiIconSharedImageCreate();
    z->context = CrContextCreate(params ? params->scene : 0);
    CrContextSetVariant(z->context, params && params->variant);
    // The doll is made up front, though its row shows it only in states 3 to 5; ShowState then
    // hides it if the wizard starts in another state.
    CreateChild(z, kCharCreateDoll);
    ShowState(z);
    // Registered after the first ShowState, which has already drawn the starting state. The casts
    // give the braced list a single element type.
    for (u32 code : {CR_MSG_STATE_CHANGED, CR_MSG_CAN_CREATE_CHANGED, u32(FrMsgUpdateAll), UI_MSG_ATTRIBUTE_CHANGED,
                     UI_MSG_PROFESSION_CHANGED, UI_MSG_CHARACTER_CREATED, UI_MSG_CHARACTER_CREATE_FAILED,
                     UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_CREATED, UI_MSG_ITEM_DESTROYED, UI_MSG_ITEM_REPLACED,
                     UI_MSG_CREATION_OPEN_QUERY, UI_MSG_LEAVE_QUERY})
        FrameRegisterNotify(frame, code);
}

class CWizard : public Wizard {
public:
    // A notice the wizard answers goes no further than the wizard.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        return info->code == FrMsgChildNotify && Answer(this, reinterpret_cast<const FrNotifyInfo*>(w));
    }
    // The message points at a word that holds the creation parameter, hence the double step; the
    // parameter itself may be null.
    void OnAttach(uintptr_t w) override { Start(this, reinterpret_cast<const CharCreateParams*>(*reinterpret_cast<const uintptr_t*>(w))); }
    void OnDetach() override {
        KV_ASSERTM(context, "CharCreate: no context");
        CrContextDestroy(context);
    }
    void OnUpdateAll(uintptr_t) override { CrContextUpdate(context); }
    // The member hides the free function of the same name, so the call has to name the namespace.
    void OnPosted(uintptr_t w) override { ::ICharCreate::OnPosted(this, reinterpret_cast<const FrPostedMsg*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_PROFESSION_CHANGED: OnProfession(this, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_CHARACTER_CREATED: OnCreated(this, reinterpret_cast<const MsCliCharacterCreated*>(w)); return 0;
            case UI_MSG_CHARACTER_CREATE_FAILED: OnFailed(this, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_ITEM_CHANGED:
            case UI_MSG_ITEM_CREATED:
            case UI_MSG_ITEM_DESTROYED:
            case UI_MSG_ITEM_REPLACED: OnItem(this, info->code, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_CREATION_OPEN_QUERY:
                // Or-ed into the asker's word, so bits already set there are kept.
                if (w) *reinterpret_cast<u32*>(w) |= flags & kCharCreateFlagCancelled;
                return 0;
            case UI_MSG_LEAVE_QUERY:
                if (w) *reinterpret_cast<u32*>(w) |= flags & kCharCreateFlagCreated;
                return 0;
            case CR_MSG_CAN_CREATE_CHANGED:
                if (const u32 create = Child(kCharCreateStateCreate)) FrameEnable(create, CrContextCanCreate(context));
                return 0;
            case CR_MSG_STATE_CHANGED: ShowState(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};
}  // namespace ICharCreate

using namespace ICharCreate;

// The order string holds one unit per character, in the order of the sorted names, each its slot
// plus 1. With names Ann and Cid, units 1 and 3, adding Bob in slot 1 puts unit 2 between them. A
// name equal to the new one stays before it.
std::u16string CharCreateOrderInsert(const std::vector<std::u16string>& sortedNames, const char16_t* name,
                                     const char16_t* order, s32 slot) {
    std::u16string s = order ? std::u16string(order) : std::u16string();
    // Leaves room for the terminator within the preference's fixed length.
    if (s.size() > kPrStringChars - 1) s.resize(kPrStringChars - 1);
    // Without a pedestal there is no byte to give: a 0 would end the string.
    if (slot < 0 || slot + 1 > 0xFFFF) return s;
    // Without a greater name the new unit goes to the end.
    size_t at = sortedNames.size();
    for (size_t i = 0; i < sortedNames.size(); ++i)
        if (StrCmpW(sortedNames[i].c_str(), name, kGcNameUnits) > 0) {
            at = i;
            break;
        }
    // The stored order can be shorter than the list: place 3 in a string of one unit becomes place
    // 1.
    at = std::min(at, s.size());
    s.insert(s.begin() + std::ptrdiff_t(at), char16_t(slot + 1));
    // The insertion can push a full string one unit over its limit; the last unit is then dropped.
    if (s.size() > kPrStringChars - 1) s.resize(kPrStringChars - 1);
    return s;
}

u32 CharCreateProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWizard>::Proc(info, w, l);
}

// The progress bar of states and its steps.
namespace ICrState {
constexpr u32 kStepTexts[kCrNoState] = {348, 349, 351, 346, 347, 350};
constexpr float kStepSide = 32;
constexpr u32 kStepText = 1;
// One image list for all steps, loaded when the step class starts and closed when it ends. It can
// be null, so PaintStep checks it.
HHandle s_stepImages = nullptr;

struct StepParams {
    u32 index, state, kind;
};

struct Bar : UiCtlInstance {
    CrContext* context = nullptr;
    bool appearanceSeen = false;
    // Each step frame is created with a pointer to its entry here and copies the entry while
    // attaching.
    StepParams steps[kCrNoState] = {};
};

struct Step : UiCtlDefInstance {
    StepParams params{};
    // kCrNoState until the bar sends its first state message, so no step counts as current before
    // that.
    u32 current = kCrNoState;
    HHandle highlight = nullptr;
};

// Picks the camera mode for a state. States 0 to 2 use 0 until the appearance step has been
// visited once, and 3 from then on, so going back to an early state does not restore the first
// view.
u32 Preset(Bar* b, u32 state) {
    if (state == 3) b->appearanceSeen = true;
    switch (state) {
        case 5: return 3;
        case 3: return 2;
        case 4: return 1;
        default: return b->appearanceSeen ? 3 : 0;
    }
}

// The steps hear of the new state before the layout is queued, because the current step is wider
// and Size measures them all.
void OnState(Bar* b) {
    const u32 state = b->context->state;
    for (u32 i = 0; i < kCrNoState; ++i)
        if (const u32 step = FrameGetChild(b->frameId, i)) FrameSendMessage(step, FrMsgFirstControl, state, 0);
    FrameQueueLayout(b->frameId);
    if (state < kCrNoState && b->context->scene)
        FrameSendMessage(b->context->scene, kUiPregameSetCameraMode, Preset(b, state), 0);
}

// Places the steps in a centred row, in two passes because the start depends on the total width.
// Five steps of 32 and a current one of 112 make 272, so in a client 800 wide the row starts at
// 264.
void Size(Bar* b, const FrSizeMsg* m) {
    FrSizeF sizes[kCrNoState] = {};
    float total = 0;
    for (u32 i = 0; i < kCrNoState; ++i) {
        const u32 step = FrameGetChild(b->frameId, i);
        KV_ASSERTM(step, "CrState: step missing");
        sizes[i] = FrameMeasure(step, {0, 0});
        total += sizes[i].w;
    }
    float x = (m->clientWidth - total) / 2;
    for (u32 i = 0; i < kCrNoState; ++i) {
        FrameSetRect(FrameGetChild(b->frameId, i), {x, 0}, sizes[i]);
        x += sizes[i].w;
    }
}

// Layer 0 holds the highlight or the step's cell, layer 1 the mark of a
// state already passed: each is drawn when its layer is rebuilt.
void PaintStep(Step* s, const FrPaintInfo* p) {
    const float w = p->clientWidth, h = p->clientHeight;
    // The current step shows the highlight in place of its cell, so it returns before the cell and
    // the mark are reached.
    if (s->current == s->params.state) {
        if (!(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kStepHighlight, name);
        HHandle texture = GrTextureLoad(name, 48);
        if (!texture) return;
        const u32 op = 7, stage = 402;
        HHandle material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
        // The texture handle is needed only to make the material; closing it before the test
        // covers the failing path too.
        HandleClose(texture);
        if (!material) return;
        // Two caps 16 wide around a stretched middle.
        constexpr float v0 = 0.015625f, v1 = 0.984375f;
        FrameAddImageModel(s->frameId, {0, 0, 16, h}, material, {0.5f - 0.015625f, v1 - v0}, {0.015625f, v0}, 0, nullptr);
        // The middle takes a texture width of 0 at 0.5, so one column is stretched between the
        // caps, which use 0.015625 to 0.5 and 0.5 to 0.984375.
        FrameAddImageModel(s->frameId, {16, 0, w - 16, h}, material, {0, v1 - v0}, {0.5f, v0}, 0, nullptr);
        FrameAddImageModel(s->frameId, {w - 16, 0, w, h}, material, {0.984375f - 0.5f, v1 - v0}, {0.5f, v0}, 0, nullptr);
        HandleClose(material);
        return;
    }
    if (!s_stepImages) return;
    // A 32 by 32 cell centred in the step: a height of 48 puts it from 8 to 40.
    const FrRectF cell{(w - kStepSide) / 2, (h - kStepSide) / 2, (w + kStepSide) / 2, (h + kStepSide) / 2};
    if (p->layers & 1) FrameAddImage(s->frameId, cell, s_stepImages, 2, 0, nullptr);
    // With state 3 current, steps 0, 1 and 2 get the mark; while the state is kCrNoState none
    // does.
    if ((p->layers & 2) && s->current < kCrNoState && s->params.state < s->current)
        FrameAddImage(s->frameId, cell, s_stepImages, 1, 1, nullptr);
}

class CBar : public Bar {
public:
    void OnAttach(uintptr_t w) override {
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrState: no context");
        for (u32 i = 0; i < kCrNoState; ++i) {
            steps[i] = {i, i, 0};
            // The child id is the state number; a click passes it straight to CrContextSetState.
            const u32 step = FrameCreate(frameId, 256, i, CrStateStepProc, uintptr_t(&steps[i]), nullptr);
            FrameSetFont(step, 8);
        }
        for (u32 code : {CR_MSG_STATE_CHANGED, CR_MSG_PROFESSION_CHANGED, u32(FrMsgDraw)}) FrameRegisterNotify(frameId, code);
        FrameSetLayer(frameId, 1);
        // The registered messages tell only of later changes, so the present state is applied once
        // by hand.
        OnState(this);
    }
    void OnSize(uintptr_t w) override {
        if (w) Size(this, reinterpret_cast<const FrSizeMsg*>(w));
    }
    void OnPaint(uintptr_t w) override {
        // The outer screens' banner goes on its own content layer.
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w); p && (p->layers >> 7 & 1)) {
            const float width = p->clientWidth;
            UiArtDrawBanner(frameId, &width, 0);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // A press counts when it carries no record or when the record's first word is 0. Any step
        // can be chosen, ahead of the current one as well as behind it.
        if (n->code == FrNotifyMouseDown && n->childId < kCrNoState && !(n->wparam && *reinterpret_cast<const u32*>(n->wparam))) {
            CrContextSetState(context, n->childId);
            PlaySound();
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CR_MSG_STATE_CHANGED && info->code != CR_MSG_PROFESSION_CHANGED) return FrameDefProc(info, w, l);
        OnState(this);
        return 0;
    }
};

class CStep : public Step {
public:
    // Measure and size are answered here and go no further; paint and the rest return false and
    // pass on.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure && info->code != FrMsgSize) return false;
        Consume(info->code, w);
        return true;
    }
    static void OnClassInit() {
        char16_t name[16];
        FileIdToName(kStepImages, name);
        s_stepImages = FrameImageListLoad(17, 7, 0, {32, 32}, {64, 64}, name, 4);
    }
    static void OnClassExit() {
        if (s_stepImages) HandleClose(s_stepImages);
        s_stepImages = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        const auto* p = reinterpret_cast<const StepParams*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(p && p->index < kCrNoState && p->kind <= 2, "CrState: step");
        // Copied, so the step does not depend on the creator's entry afterwards.
        params = *p;
        const u32 text = FrameCreate(frameId, 0x8300, kStepText, CtlTextProc, 0, nullptr);
        FrameSetFont(text, 7);
        CtlTextSetText(text, Text(kStepTexts[p->state]));
        // Hidden until OnControl finds that this step is the current one.
        FrameShow(text, 0);
    }
    void OnPaint(uintptr_t w) override {
        if (w) PaintStep(this, reinterpret_cast<const FrPaintInfo*>(w));
    }
    // The step's own size; the control below measures nothing of it.
    void Consume(u32 code, uintptr_t w) {
        if (code == FrMsgMeasure) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            if (!m || !m->out) return;
            FrSizeF size{kStepSide, kStepSide};
            // Only the current step makes room for its text: with a text 80 wide it measures 112
            // by 32, the others 32 by 32.
            if (current == params.state)
                if (const u32 text = Child(kStepText)) size.w += FrameMeasure(text, {0, 0}).w;
            FrameAnswerMeasure(w, size);
        } else if (const auto* m = reinterpret_cast<const FrSizeMsg*>(w)) {
            if (const u32 text = Child(kStepText)) {
                const FrSizeF t = FrameMeasure(text, {0, 0});
                // Centres the text across the step and puts it 9 below the top of a centred band
                // 32 high: in a client of 112 by 32 a text 80 wide lands at 16, 9.
                FrameSetRect(text, {(m->clientWidth - t.w) / 2, (m->clientHeight - 32) / 2 + 9}, t);
            }
        }
    }
    // The bar's state message (its first control message).
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgFirstControl) return FrameDefProc(info, w, l);
        // Stored first, since the paint and the measuring asked for below both read it.
        current = u32(w);
        if (const u32 text = Child(kStepText)) FrameShow(text, current == params.state);
        FrameClearContentLayer(frameId, 3);
        // The step's width depends on being current, so its layout has to be measured again along
        // with the redraw.
        FrameInvalidateLayout(frameId);
        return 0;
    }
};
}  // namespace ICrState

u32 CrStateProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICrState::CBar>::Proc(info, w, l);
}

u32 CrStateStepProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICrState::CStep>::Proc(info, w, l);
}

namespace {

// The camera's help: a line and a picture on a panel.
class CCameraHelp final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 text = FrameCreate(f, 256, 0, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetText(text, Text(438));
        const u32 white = 0xFFFFFFFF;
        CtlTextSetColor(text, &white);
        CtlTextSetStyleFlags(text, 16);
        const u32 image = FrameCreate(f, 0, 1, CtlImgProc, 0, u"ImgHelp");
        char16_t name[16];
        FileIdToName(kHelpImage, name);
        // If the texture or the material cannot be made, the picture stays empty and the text and
        // panel still appear.
        if (HHandle texture = GrTextureLoad(name, 48)) {
            const u32 op = 7, stage = 402;
            HHandle material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
            HandleClose(texture);
            if (material) {
                // The image control is given the material before this function closes its own
                // handle to it.
                CtlImgSetImage(image, material, {1, 1}, {0, 0}, {64, 128});
                HandleClose(material);
            }
        }
        FramePushHandler(f, UiArtPanelProc, 0);
        // Applied last, once both named children exist to be placed.
        FrameApplyLayout(f, u"CharCreate-CameraHelp");
    }
};

}  // namespace

u32 CrCameraHelpProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCameraHelp>::Proc(info, w, l);
}
