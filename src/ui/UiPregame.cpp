/*
 * Runs the window behind login, character select and the first creation page, and holds the list
 * of character slots with their scene models. CPregame receives frame messages and hands them to
 * the namespace functions, which reach its Scene through s_scene between Attach and Detach.
 * Screens report through OnChildNotify, which changes slots and screens here or notifies the
 * parent. Creating a character has a fixed order: StartCreation notes the wanted slot and opens
 * the page, BeginCreation puts a model in a slot, and EndCreation releases that model if the page
 * is still there.
 */
#include "ui/UiPregame.h"

#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/CharData.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "ui/account/ActFrLogin.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/pregame/UiChSelect.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/UiRoot.h"
#include "ui/pregame/UiChModel.h"
#include "ui/pregame/UiPregameScene.h"
#include "ui/charcreate/UiCharCreatePvpPvm.h"
#include "ui/store/DnStat.h"

namespace IUiPregame {
// Character select's procedure: the screen lands on this line alone.
const FrProc kCharSelectProc = UiChSelectProc;

// Byte offsets into a character-list entry. The name's 20 two-byte units run from 24 to 63, and
// the summary follows at 24 + 40 = 64.
constexpr u32 kEntryName = 24;
constexpr u32 kEntrySummaryLength = 4;
constexpr u32 kEntrySummary = 64;

// A null model marks the slot as free for BeginCreation. There is no destructor, so copies share
// the pointer without counting it, and ReleaseModel must run before a filled slot is dropped.
struct Slot {
    UiChModel* model = nullptr;
    char16_t name[kGcNameUnits + 1] = {};
};

struct Scene {
    u32 frame = 0;
    s32 creationSlot = -1;
    s32 selectedSlot = -1;
    // Selection put aside by ShowScreen while character select is hidden; -1 when nothing waits to
    // be restored.
    s32 savedSelected = -1;
    std::vector<Slot> slots;
    s32 creationRequest = -1;
    FrSizeF size{0, 0};
    UiPregameScene* view = nullptr;  // the 3-D set, from attach to detach
};
// The live pregame window's scene (there is one at most); the module's
// functions below reach it here.
Scene* s_scene = nullptr;

// A frame being destroyed can still be found as a child, so it is counted as gone here.
bool Exists(u32 frame, u32 child) {
    const u32 c = FrameGetChild(frame, child);
    return c && !FrameIsDestroying(c);
}

void Destroy(u32 frame, u32 child) {
    if (const u32 c = FrameGetChild(frame, child)) FrameDestroy(c);
}

// The order of the tests matters because screens can coexist: character select stays as a hidden
// child behind the creation page, and login may still be fading out when character select is
// created. With both of the first two present, the answer is kUiScreenCreationPage.
u32 ScreenCode(u32 frame) {
    if (Exists(frame, kUiPregameCreationPage)) return kUiScreenCreationPage;
    if (Exists(frame, kUiPregameCharSelect)) return kUiScreenCharSelect;
    if (Exists(frame, kUiPregameLogin)) return kUiScreenLogin;
    return kUiScreenPregameOther;
}

u32 ScreenChild(u32 code) {
    return code == kUiScreenCreationPage ? kUiPregameCreationPage
           : code == kUiScreenCharSelect ? kUiPregameCharSelect
                                         : kUiPregameLogin;
}

// The screens cover the whole scene.
u32 Fill(u32 screen) {
    // A screen can be created before the size is known; OnSize calls Fill again once it arrives.
    if (screen && s_scene->size.w > 0) FrameSetRect(screen, {0, 0}, s_scene->size);
    return screen;
}

// Gives back the slot's one reference. Clearing the pointer makes a second call harmless and marks
// the slot as free.
void ReleaseModel(Slot& slot) {
    if (slot.model) slot.model->Release();
    slot.model = nullptr;
}

s32 FindSlot(const char16_t* name) {
    if (!name) return -1;
    for (size_t i = 0; i < s_scene->slots.size(); ++i)
        if (StrCmpW(s_scene->slots[i].name, name, kGcNameUnits) == 0) return s32(i);
    return -1;
}

// Makes index the selection, or clears it for -1, and updates the view. An unchanged index returns
// before the scene is touched, so code that writes selectedSlot directly also affects whether a
// later call does anything.
void SelectSlot(s32 index) {
    if (index == s_scene->selectedSlot) return;
    KV_ASSERTM(index == -1 || (index >= 0 && size_t(index) < s_scene->slots.size()), "UiPregame: slot index");
    s_scene->selectedSlot = index;
    if (index >= 0 && s_scene->slots[size_t(index)].model)
        UiPregameSceneHighlight(s_scene->view, s_scene->slots[size_t(index)].model);
    UiPregameSceneFrame(s_scene->view, 0);
}

void RegisterArrows(u32 frame) {
    for (u32 key : {28u, 29u, 30u, 31u}) FrameRegisterKey(frame, key, 4);
}

// Items of the summary are put on the model once the composites that dress
// it exist; until then the model keeps the appearance alone.
void LoadEquipment(u32 slot, const CharSummary& summary) {
    (void)slot;
    (void)summary;
}

// Appends one slot, so a character's index is its place in the order character select reports
// them. The slot takes its own reference to the model.
void AddSlot(const UiPregameAddSlot* add) {
    Slot slot;
    // An empty position still gets an entry; skipping it would shift the indexes of the slots
    // added after it.
    if (!add || !add->info || !add->model) {
        s_scene->slots.push_back(slot);
        return;
    }
    add->model->AddRef();
    slot.model = add->model;
    // Units are read as little-endian byte pairs: unit 3 comes from offset 24 + 6 = 30. The loop
    // leaves the array's extra last unit at zero, which ends a full-length name.
    for (u32 i = 0; i < kGcNameUnits; ++i) slot.name[i] = char16_t(LeGet16(add->info + kEntryName + 2 * i));
    s_scene->slots.push_back(slot);
    const u32 index = u32(s_scene->slots.size() - 1);
    UiPregameScenePlaceSlot(s_scene->view, add->model);
    CharSummary summary;
    u32 length = LeGet32(add->info + kEntrySummaryLength);
    // A length past the entry's summary field is not a summary.
    if (length > kCharSummaryMaxBytes || !CharSummaryUnpack(&summary, length, add->info + kEntrySummary, nullptr)) {
        // A UTF-16 unit needs at most three bytes in UTF-8; the extra byte holds the terminator.
        char name[3 * kGcNameUnits + 1];
        StrToUtf8(name, slot.name, sizeof name);
        LogPrintA(2, "Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
                  name);
        CharSummaryReset(&summary, kCharSummaryNoMap);
    }
    const u32 chapter = CharDataUnpackField(kCharFieldChapter, summary.appearance);
    // Chapters 0 to 2 keep their appearance word; a higher one, say 3, is shown with appearance 0.
    add->model->SetAppearance(chapter <= 2 ? summary.appearance : 0);
    LoadEquipment(index, summary);
}

void ClearSlots() {
    for (Slot& slot : s_scene->slots) ReleaseModel(slot);
    s_scene->slots.clear();
}

// Empties the slot but leaves it in the list, so later characters keep their indexes: after
// removing slot 1 of three, the last one is still at 2.
void RemoveSlot(const char16_t* name) {
    const s32 index = FindSlot(name);
    if (index < 0) return;
    if (index == s_scene->selectedSlot) s_scene->selectedSlot = -1;
    Slot& slot = s_scene->slots[size_t(index)];
    ReleaseModel(slot);
    slot.name[0] = 0;
}

void RenameSlot(const UiPregameRename* rename) {
    if (!rename) return;
    // A name in the message may fill its array without a terminator, so the old one is copied into
    // a zeroed buffer one unit longer before the search.
    char16_t oldName[kGcNameUnits + 1] = {};
    std::memcpy(oldName, rename->oldName, sizeof rename->oldName);
    const s32 index = FindSlot(oldName);
    if (index < 0) return;
    Slot& slot = s_scene->slots[size_t(index)];
    std::memcpy(slot.name, rename->newName, sizeof rename->newName);
    slot.name[kGcNameUnits] = 0;
}

void ShowCharSelect(u32 frame) {
    FrameBroadcast(UI_MSG_RATING_START, 0, 0);
    RegisterArrows(frame);
    Fill(FrameCreate(frame, 128, kUiPregameCharSelect, kCharSelectProc, 0, u"UiCharSelect"));
    UiPregameSceneSetCameraMode(s_scene->view, 3);
}

// Closes the creation page and brings back the character select child that StartCreation hid,
// taking the selection from that screen. If that child is gone, it stops after registering the
// keys.
void BackToCharSelect(u32 frame) {
    Destroy(frame, kUiPregameCreationPage);
    RegisterArrows(frame);
    const u32 select = FrameGetChild(frame, kUiPregameCharSelect);
    if (!select) return;
    s32 selected = -1;
    FrameSendMessage(select, kUiChSelectGetSelected, 0, uintptr_t(&selected));
    // The screen's answer is used as a subscript below, so it is checked against the list first:
    // with 4 slots, both 4 and -2 become -1.
    if (selected < -1 || (selected >= 0 && size_t(selected) >= s_scene->slots.size())) selected = -1;
    s_scene->selectedSlot = selected;
    if (selected >= 0 && s_scene->slots[size_t(selected)].model) s_scene->slots[size_t(selected)].model->MakeCurrent();
    FrameShow(select, 1);
    FrameEnable(select, 1);
    UiPregameSceneSetCameraMode(s_scene->view, 3);
}

void BackToLogin(u32 frame, u32 extraStyle) {
    FrameUnregisterAllKeys(frame);
    Destroy(frame, kUiPregameCharSelect);
    // Both indexes are reset before ClearSlots, so neither outlives the slot it refers to.
    SelectSlot(-1);
    s_scene->creationSlot = -1;
    ClearSlots();
    GcLogout();
    Fill(FrameCreate(frame, 128 | extraStyle, kUiPregameLogin, ActFrLoginProc, 0, u"ActFrLogin"));
    UiPregameSceneSetCameraMode(s_scene->view, 0);
    FrameBroadcast(UI_MSG_RATING_STOP, 0, 0);
}

// Character select is disabled and hidden but kept, since BackToCharSelect needs it again. No
// model is made yet; the slot is just recorded for BeginCreation.
void StartCreation(u32 frame, u32 slot) {
    const u32 select = FrameGetChild(frame, kUiPregameCharSelect);
    if (select) FrameEnable(select, 0);
    KV_ASSERTM(slot < s_scene->slots.size(), "UiPregame: creation slot");
    s_scene->creationRequest = s32(slot);
    if (select) FrameShow(select, 0);
    Fill(FrameCreate(frame, 128, kUiPregameCreationPage, UiCharCreatePvpPvmProc, 0, u"CharCreate-PvpPvm"));
    UiPregameSceneSetCameraMode(s_scene->view, 0);
    SelectSlot(-1);
}

// Hides the screens and gives the new character a model in a slot. Without an earlier
// StartCreation it does nothing, and while a creation slot is already set it hides the screens but
// makes no second model.
void BeginCreation(u32 frame) {
    if (s_scene->creationRequest < 0) return;
    for (u32 id : {kUiPregameCreationPage, kUiPregameCharSelect})
        if (const u32 c = FrameGetChild(frame, id)) {
            FrameEnable(c, 0);
            FrameShow(c, 0);
        }
    if (s_scene->creationSlot >= 0) return;
    s32 slot = s_scene->creationRequest;
    // The list may be shorter than it was at the request: slot 3 requested with 2 slots left grows
    // it to 4.
    if (size_t(slot) >= s_scene->slots.size()) s_scene->slots.resize(size_t(slot) + 1);
    // If the requested slot is taken, the first free one is used: with models in 0 and 2 and a
    // request for 2, the search gives 1.
    if (s_scene->slots[size_t(slot)].model) {
        slot = -1;
        for (size_t i = 0; i < s_scene->slots.size() && slot < 0; ++i)
            if (!s_scene->slots[i].model) slot = s32(i);
        KV_ASSERTM(slot >= 0, "UiPregame: no free slot for a new character");
    }
    s_scene->creationSlot = slot;
    // Taken after the resize above, which can move the elements; nothing below grows the list.
    Slot& s = s_scene->slots[size_t(slot)];
    s.model = new UiChModel;
    s.model->AddRef();
    s.model->MakeCurrent();
    UiPregameScenePlaceSlot(s_scene->view, s.model);
    SelectSlot(-1);
    s.name[0] = 0;
}

// The creation page decides the outcome. If it is still a child, it is shown again and the new
// character's model is released, while the emptied slot stays in the list.
void EndCreation(u32 frame) {
    if (const u32 page = FrameGetChild(frame, kUiPregameCreationPage)) {
        FrameShow(page, 1);
        FrameEnable(page, 1);
        if (s_scene->creationSlot >= 0) ReleaseModel(s_scene->slots[size_t(s_scene->creationSlot)]);
        s_scene->creationSlot = -1;
    } else {
        BackToCharSelect(frame);
    }
    SelectSlot(-1);
}

UiChModel* NewCharModel() {
    const s32 slot = s_scene->creationSlot;
    return slot >= 0 ? s_scene->slots[size_t(slot)].model : nullptr;
}

// Hiding character select also puts its selection aside: with slot 2 selected, hiding gives
// savedSelected 2 and selectedSlot -1, and showing reverses that. The other screens are just shown
// or hidden.
void ShowScreen(u32 frame, u32 show) {
    const u32 code = ScreenCode(frame);
    if (code == kUiScreenPregameOther) return;
    const u32 screen = FrameGetChild(frame, ScreenChild(code));
    if (code == kUiScreenCharSelect) {
        if (!show) {
            s_scene->savedSelected = s_scene->selectedSlot;
            s_scene->selectedSlot = -1;
        } else if (s_scene->savedSelected >= 0) {
            s_scene->selectedSlot = s_scene->savedSelected;
            s_scene->savedSelected = -1;
        }
    }
    FrameShow(screen, show);
}

// Acts on a nonzero first word alone. This window broadcasts the same message with a zero record
// and is itself registered for it, so the test keeps that broadcast from logging out.
void Logout(u32 frame, const u32* record) {
    if (!record || !record[0]) return;
    if (ScreenCode(frame) == kUiScreenCreationPage) {
        Destroy(frame, kUiPregameCharSelect);
        BackToCharSelect(frame);
    }
    BackToLogin(frame, 0);
}

// The old character select goes first because ShowCharSelect creates a new one without looking for
// it. Login is disabled so that it takes no input while it fades.
void LoginDone(u32 frame) {
    Destroy(frame, kUiPregameCharSelect);
    if (const u32 login = FrameGetChild(frame, kUiPregameLogin)) {
        FrameEnable(login, 0);
        FrameFade(login, 1.0f, 0.0f, 0.25f, 1);
    }
    ShowCharSelect(frame);
}

// Passes on the child's own values (the login result's length travels in lparam).
void OnChildNotify(u32 frame, const FrNotifyInfo* n) {
    const uintptr_t w = n->wparam, l = n->lparam;
    switch (n->childId) {
        case kUiPregameLogin:
            if (n->code == kActFrLoginNotifyDone) FrameNotifyParent(frame, kUiPregameNotifyLoggedIn, w, l);
            else if (n->code == kActFrLoginNotifyCreate) FrameNotifyParent(frame, kUiPregameNotifyCreateAccount, w, l);
            else if (n->code == kActFrLoginNotifyPassOn) FrameNotifyParent(frame, kUiPregameNotifyAccountPage, w, l);
            break;
        case kUiPregameCharSelect:
            switch (n->code) {
                case kUiChSelectNotifyEditAccount: FrameNotifyParent(frame, kUiPregameNotifyEditAccount, w, l); break;
                case kUiChSelectNotifyAddSlot: AddSlot(reinterpret_cast<const UiPregameAddSlot*>(w)); break;
                case kUiChSelectNotifyCreate: StartCreation(frame, u32(w)); break;
                case kUiChSelectNotifyClearSlots: ClearSlots(); break;
                case kUiChSelectNotifyRemoveSlot: RemoveSlot(reinterpret_cast<const char16_t*>(w)); break;
                case kUiChSelectNotifyLogout: BackToLogin(frame, 0); break;
                case kUiChSelectNotifyStore: FrameNotifyParent(frame, kUiPregameNotifyStore, w, l); break;
                case kUiChSelectNotifyRenameSlot: RenameSlot(reinterpret_cast<const UiPregameRename*>(w)); break;
                case kUiChSelectNotifyEnter: FrameNotifyParent(frame, kUiPregameNotifyEnter, w, l); break;
                // A null or unknown name makes FindSlot return -1, which clears the selection.
                case kUiChSelectNotifySelect: SelectSlot(FindSlot(reinterpret_cast<const char16_t*>(w))); break;
                case kUiChSelectNotifyAccountName:
                    FrameNotifyParent(frame, kUiPregameNotifyAccountName, w, l);
                    break;
                default: break;
            }
            break;
        case kUiPregameCreationPage:
            if (n->code == kUiPvpPvmNotifyBack) BackToCharSelect(frame);
            else if (n->code == kUiPvpPvmNotifyChoice)
                FrameNotifyParent(frame, kUiPregameNotifyCreationChoice, w, l);
            break;
        default: break;
    }
}

// A nonzero param opens login and is passed to it; zero goes straight to character select. s_scene
// and its view must be set first, because Fill and ShowCharSelect use them.
void Attach(Scene& scene, u32 frame, uintptr_t param) {
    KV_ASSERTM(s_scene == nullptr, "UiPregame: a second pregame frame");
    s_scene = &scene;
    s_scene->frame = frame;
    s_scene->view = UiPregameSceneSetUp(frame);
    if (param) Fill(FrameCreate(frame, 128, kUiPregameLogin, ActFrLoginProc, param, u"ActFrLogin"));
    else ShowCharSelect(frame);
    const u32 status = FrameCreate(frame, 0, kUiPregameStatus, DnStatProc, 0, u"DnStat");
    FrameSetLayer(status, 1);
    FrameApplyLayout(frame, u"UiPregame");
    UiPregameSceneStart(s_scene->view);
    FrameRegisterNotify(frame, UI_MSG_OWN_AGENT_IN_WORLD);
    FrameRegisterNotify(frame, UI_MSG_LEAVE_WORLD);
}

// ClearSlots works through s_scene, so that pointer is dropped last. The 3-D set is torn down
// while the slots still hold their models.
void Detach() {
    UiPregameSceneTearDown(s_scene->view);
    s_scene->view = nullptr;
    ClearSlots();
    s_scene = nullptr;
}
}  // namespace IUiPregame

using namespace IUiPregame;

namespace IUiPregame {

class CPregame final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (!q) return;
        FrameAnswerBase(uintptr_t(q), CtlDefProc, 0x40);
        // A scene frame: the render cache hands it the 3-D draw (message 43).
        if (q->style) *q->style |= FR_STYLE_SCENE;
    }
    void OnAttach(uintptr_t w) override { Attach(scene, frameId, w ? *reinterpret_cast<const uintptr_t*>(w) : 0); }
    void OnDetach() override { Detach(); }
    // The scene takes its pointer, draw and timer messages alone; the screens
    // follow the window's enabling, which the base would pass to every child.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (UiPregameSceneOnMessage(scene.view, info->code, w)) return true;
        if (info->code != FrMsgEnable) return false;
        for (u32 id = kUiPregameLogin; id <= kUiPregameStatus; ++id)
            if (const u32 c = Child(id)) FrameEnable(c, u32(w));
        return true;
    }
    void OnSize(uintptr_t w) override {
        if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w)) {
            scene.size = {size->clientWidth, size->clientHeight};
            for (u32 id = kUiPregameLogin; id <= kUiPregameCreationPage; ++id) Fill(Child(id));
        }
    }
    void OnChildNotify(uintptr_t w) override { ::IUiPregame::OnChildNotify(frameId, reinterpret_cast<const FrNotifyInfo*>(w)); }
    // Queries write through lparam when it is given. Height and span come back as zero when no
    // character is being created, and the setters for look and equipment then do nothing.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case kUiPregameEndCreation: EndCreation(f); return 0;
            case kUiPregameBeginCreation: BeginCreation(f); return 0;
            case kUiPregameGetNewCharHeight: {
                float range[2] = {}, height = 0;
                if (UiChModel* m = NewCharModel()) m->MeasureHeight(range, &height);
                if (l) *reinterpret_cast<float*>(l) = height;
                return 0;
            }
            case kUiPregameGetNewCharScreenSpan: {
                float span[2] = {};
                if (NewCharModel()) UiPregameSceneGetScreenSpan(scene.view, span);
                if (l) std::memcpy(reinterpret_cast<float*>(l), span, sizeof span);
                return 0;
            }
            case kUiPregameSetNewCharLook:
                if (UiChModel* m = NewCharModel()) {
                    m->SetAppearance(u32(w));
                    UiPregameSceneSetLook(scene.view, m);
                }
                return 0;
            case kUiPregameSetNewCharEquipment:
                if (const auto* e = reinterpret_cast<const UiPregameEquipment*>(w); e && e->slot < UiChModel::kSlots)
                    if (UiChModel* m = NewCharModel()) m->SetEquipmentSlot(e->itemId, e->slot);
                return 0;
            // Sets the index without SelectSlot, so no highlight or framing follows. With no
            // creation slot, either value of w gives -1.
            case kUiPregameShowNewCharSelected: s_scene->selectedSlot = w ? s_scene->creationSlot : -1; return 0;
            case kUiPregameGetNewCharSlot:
                if (l) *reinterpret_cast<s32*>(l) = s_scene->creationSlot;
                return u32(s_scene->creationSlot);
            case kUiPregameGetScreen: {
                const u32 code = ScreenCode(f);
                if (l) *reinterpret_cast<u32*>(l) = code;
                return code;
            }
            case kUiPregameAutoLogin: {
                KV_ASSERTM(!FrameGetChild(f, kUiPregameCharSelect), "UiPregame: automatic login over character select");
                const auto* a = reinterpret_cast<const UiAutoLogin*>(w);
                if (a && a->password) ActFrLoginAutoLogin(FrameGetChild(f, kUiPregameLogin), a->password);
                return 0;
            }
            case kUiPregameLoginDone: LoginDone(f); return 0;
            case kUiPregameSetCameraMode:
                if (w <= 3) UiPregameSceneSetCameraMode(scene.view, u32(w));
                return 0;
            case kUiPregameForwardToCharSelect:
                if (const u32 select = FrameGetChild(f, kUiPregameCharSelect)) FrameSendMessage(select, kUiChSelectStoreClosed, 0, 0);
                return 0;
            case kUiPregameShowScreen: ShowScreen(f, w ? 1 : 0); return 0;
            case UI_MSG_LEAVE_WORLD: Logout(f, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_OWN_AGENT_IN_WORLD: {
                // The zero flag makes Logout ignore this message, so other receivers hear it
                // without a return to login.
                const u32 record[2] = {0, 0};
                FrameBroadcast(UI_MSG_LEAVE_WORLD, uintptr_t(record), 0);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    Scene scene;
};

}  // namespace IUiPregame

u32 UiPregameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPregame>::Proc(info, w, l);
}

s32 UiPregameGetSlotCount() {
    return s_scene ? s32(s_scene->slots.size()) : -1;
}

// A slot without a character gives an empty string; null means no window or an index past the end.
// The pointer goes into the slot list, so adding or clearing slots can invalidate it.
const char16_t* UiPregameGetSlotName(u32 slot) {
    return s_scene && slot < s_scene->slots.size() ? s_scene->slots[slot].name : nullptr;
}

// No reference is added for the caller, who must call AddRef to keep the model longer than the
// slot does.
UiChModel* UiPregameGetSlotModel(u32 slot) {
    return s_scene && slot < s_scene->slots.size() ? s_scene->slots[slot].model : nullptr;
}

s32 UiPregameGetSelectedSlot() {
    return s_scene ? s_scene->selectedSlot : -1;
}

s32 UiPregameGetCreationSlot() {
    return s_scene ? s_scene->creationSlot : -1;
}

UiPregameScene* UiPregameGetScene() {
    return s_scene ? s_scene->view : nullptr;
}
