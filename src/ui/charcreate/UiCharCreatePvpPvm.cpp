/*
 * Builds and runs the first page of character creation, where the player picks one of two cards.
 * Attaching creates the title, the two buttons and the card carousel; from then on child
 * notifications drive the page and become a back or a choice message to its parent. The page
 * stores no choice itself: the carousel holds the selection and is asked for it on confirmation. A
 * card's index in kCards is also its carousel index, its access index and the value sent to the
 * parent, so these must stay in step.
 */
#include "ui/UiCtlDefInstance.h"
#include "ui/charcreate/UiCharCreatePvpPvm.h"

#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiPregame.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/pregame/UiCardSelect.h"

namespace IUiCharCreatePvpPvm {
constexpr u32 kSoundClick = 175328;
constexpr const char16_t* kLayout = u"CharCreate-PvpPvm";

// One card's picture file id and label text id, then the child id, text id and frame name of the
// note shown when the card is locked.
struct CardInfo {
    u32 picture;
    u32 label;
    u32 restrictChild;
    u32 restrictText;
    const char16_t* restrictName;
};
constexpr CardInfo kCards[2] = {
    {164471, 380, kUiPvpPvmPvmRestrict, 384, u"TxtPvmRestrict"},
    {164473, 382, kUiPvpPvmPvpRestrict, 85988, u"TxtPvpRestrict"},
};

const char16_t* Text(u32 id) {
    return TextChars(TextGet(id));
}

void PlayClick() {
    char16_t name[32];
    FileIdToName(kSoundClick, name);
    UiSoundPlay(name, 0);
}

u32 Button(u32 frame, u32 id, u32 style, const char16_t* name, u32 text) {
    const u32 b = FrameCreate(frame, style, id, CtlBtnProc, 0, name);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, Text(text));
    return b;
}

// The access of the card, read when the page is built and again on hover.
u32 Allowed(u32 card) {
    return card == 0 ? MsCliGetChapterAccess() : MsCliGetChapterAccessAlt();
}

void Build(u32 f) {
    // Access values are reduced to 0 or 1 because they go into the card record as well as steering
    // the greying and the preselection.
    const u32 allowed[2] = {Allowed(0) != 0, Allowed(1) != 0};
    Button(f, kUiPvpPvmBack, 0x8800, u"Back", 27);
    Button(f, kUiPvpPvmNext, 0x9000, u"Next", 28);
    const u32 title = FrameCreate(f, 0x9000, kUiPvpPvmTitle, CtlTextProc, 0, u"Title");
    FramePushHandler(title, UiCtlTipTextProc, 0);
    CtlTextSetText(title, Text(379));
    FrameSetLayer(title, 1);
    // The carousel gets this by address as its creation parameter; being static, it outlives the
    // call.
    static const UiCardSelectParams kParams{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    const u32 cards = FrameCreate(f, 128, kUiPvpPvmCards, UiCardSelectProc, uintptr_t(&kParams), nullptr);
    FrameSetLayer(cards, -1);
    for (u32 i = 0; i < 2; ++i) {
        char16_t name[32];
        FileIdToName(kCards[i].picture, name);
        HHandle texture = GrTextureLoad(name, 64);
        // A choice the account may not make is greyed.
        if (!allowed[i]) GrTextureAdjust(texture, 0, 1.0f, 0, 0.3f, 0.8f);
        const u32 op = 0, layer = 384;
        HHandle material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 256, 0);
        const UiCardSelectCard card{allowed[i], material, {0, 0, 1, 1}};
        FrameSendMessage(cards, UiCardSelectAddCard, uintptr_t(&card), 0);
        HandleClose(material);
        HandleClose(texture);
        // The label is addressed by card index, so it can only follow the message that adds the
        // card.
        const UiCardSelectText text{i, 0, 0, Text(kCards[i].label)};
        FrameSendMessage(cards, UiCardSelectSetCardText, uintptr_t(&text), 0);
    }
    // Preselects the first permitted card: access {0, 1} selects card 1, and {0, 0} sends no
    // selection at all.
    if (allowed[0]) FrameSendMessage(cards, UiCardSelectSetSelected, 0, 0);
    else if (allowed[1]) FrameSendMessage(cards, UiCardSelectSetSelected, 1, 0);
    FrameApplyLayout(f, kLayout);
}

// Asks the carousel to write its selection through the pointer. If it writes nothing, -1 stands
// and is still sent; the cast sign-extends it, so the receiver has to narrow wparam back to s32.
void Confirm(u32 f) {
    s32 selected = -1;
    FrameSendMessage(FrameGetChild(f, kUiPvpPvmCards), UiCardSelectGetSelected, 0, uintptr_t(&selected));
    FrameNotifyParent(f, kUiPvpPvmNotifyChoice, uintptr_t(s32(selected)), 0);
}

// The record holds the hover flag, then the card index. Only locked cards react. Hovering locked
// card 1 for the first time creates child 6 with text 85988 and fades it in; leaving fades it out
// but keeps the child, so the next hover only fades.
void Hover(u32 f, const u32* record) {
    const u32 hovered = record[0], card = record[1];
    if (card > 1 || Allowed(card)) return;
    const CardInfo& info = kCards[card];
    u32 text = FrameGetChild(f, info.restrictChild);
    if (hovered) {
        const bool created = text == 0;
        if (created) {
            text = FrameCreate(f, 0x9000, info.restrictChild, CtlTextProc, 0, info.restrictName);
            FramePushHandler(text, UiCtlTipTextProc, 0);
            CtlTextSetText(text, Text(info.restrictText));
            // The new child needs the layout applied again, as Build ran it before this note
            // existed.
            FrameApplyLayout(f, kLayout);
        }
        FrameFade(text, 0.0f, 1.0f, 0.5f, created ? 4 : 0);
    } else if (text) {
        FrameFade(text, 1.0f, 0.0f, 0.5f, 0);
    }
}

// Selecting a card with a nonzero first record value confirms just as Next does, but without the
// click sound. Carousel notifications count as answered even when nothing is done; button ones
// only on activation.
bool OnChildNotify(u32 f, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kUiPvpPvmCards:
            if (n->code == kUiCardSelectNotifyHover && n->wparam) Hover(f, reinterpret_cast<const u32*>(n->wparam));
            else if (n->code == kUiCardSelectNotifySelect && n->wparam && reinterpret_cast<const u32*>(n->wparam)[0])
                Confirm(f);
            return true;
        case kUiPvpPvmBack:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            // The page is disabled before the parent hears of it, so its controls take no further
            // input during the step back.
            FrameEnable(f, 0);
            FrameNotifyParent(f, kUiPvpPvmNotifyBack, 0, 0);
            PlayClick();
            return true;
        case kUiPvpPvmNext:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            Confirm(f);
            PlayClick();
            return true;
        default: return false;
    }
}
class CPvpPvm final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override { Build(frameId); }
    void OnShow(uintptr_t w) override {
        if (const u32 cards = Child(kUiPvpPvmCards); w && cards) FrameSendMessage(cards, UiCardSelectRestartIntro, 0, 0);
    }
    // A choice the step answers goes no further.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        return info->code == FrMsgChildNotify && IUiCharCreatePvpPvm::OnChildNotify(frameId, reinterpret_cast<const FrNotifyInfo*>(w));
    }
};

}  // namespace IUiCharCreatePvpPvm

using namespace IUiCharCreatePvpPvm;

u32 UiCharCreatePvpPvmProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IUiCharCreatePvpPvm::CPvpPvm>::Proc(info, w, l);
}
