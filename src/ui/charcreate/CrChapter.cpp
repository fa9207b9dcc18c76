/*
 * Shows one card per chapter and, when a card without access is clicked, a panel advertising that
 * chapter. BuildCards fills the carousel from an access mask and writes the preselected chapter
 * into the shared CrContext, so creating the step already changes the choice. Later clicks come
 * back as child notifications through Picked, which updates the context and tells the parent about
 * a confirmation, or puts up the panel. A change of access rebuilds the carousel from scratch.
 */
#include "ui/charcreate/CrChapter.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstChapter.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "graphics/texture/GrTexture.h"
#include "ui/UiCtlInstance.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrContext.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/pregame/UiCardSelect.h"

const u32 kCrChapterPictures[kCrChapterCount] = {164429, 164431, 205456};
const u32 kCrAdvertPictures[kCrChapterCount] = {205458, 164433, 205460};

namespace ICrChapter {
constexpr u32 kUrlPage = 11;

struct Step : UiCtlInstance {
    // Taken from the creation parameter and not freed here; BuildCards and Picked use it without a
    // check, so it must outlive the step.
    CrContext* context = nullptr;
};

// Replaces the carousel instead of updating it, so it can run again at any time. An earlier pick
// is not kept: the selection is worked out afresh from the mask.
void BuildCards(Step* s) {
    if (const u32 old = FrameGetChild(s->frameId, kCrChapterCards)) FrameDestroy(old);
    const UiCardSelectParams params{0.5f, 0.5f, 0, 0.5f, 1.0f, 5};
    const u32 cards = FrameCreate(s->frameId, 128, kCrChapterCards, UiCardSelectProc, uintptr_t(&params), nullptr);
    if (!cards) return;
    FrameSetFont(cards, 9);
    // Bit c stands for chapter c and bit 0 is not read: mask 0b0110 enables cards 0 and 1 and
    // leaves card 2 dimmed.
    const u32 mask = (s->context->options & CR_OPTION_VARIANT) ? MsCliGetChapterAccessAlt() : MsCliGetChapterAccess();
    u32 selected = 0;
    for (u32 c = 1; c <= kCrChapterCount; ++c) {
        const u32 available = (mask >> c) & 1;
        // The highest chapter with access wins: mask 0b1010 ends with selected at 2. With no bit
        // set it stays 0.
        if (available) selected = c - 1;
        HHandle texture = CrTextureLoad(kCrChapterPictures[c - 1], 64);
        if (texture && !available) GrTextureAdjust(texture, 0, 1.0f, 0, 0.3f, 0.8f);
        HHandle material = CrMaterialCreate(texture, 0, 384, 256);
        if (texture) HandleClose(texture);
        const UiCardSelectCard card{available, material, {0, 0, 1, 1}};
        FrameSendMessage(cards, UiCardSelectAddCard, uintptr_t(&card), 0);
        if (material) HandleClose(material);
        // The caption goes to card c - 1, which fits because a card is added on each pass, even
        // when its picture failed to load.
        const UiCardSelectText caption{c - 1, 0, cards, CrText(ConstChapterGetTextA(c))};
        FrameSendMessage(cards, UiCardSelectSetCardText, uintptr_t(&caption), 0);
    }
    FrameSendMessage(cards, UiCardSelectSetSelected, selected, 0);
    // Cards count from 0, chapters from 1. This runs on a rebuild too, so the context then
    // broadcasts a chapter change and requests a profession again.
    CrContextSetChapterChoice(s->context, selected + 1);
}

bool Picked(Step* s, const FrNotifyInfo* n) {
    if (n->childId != kCrChapterCards) return false;
    if (n->code == kUiCardSelectNotifySelect) {
        // wparam points to two words: r[0] is nonzero when the pick also confirms the step, r[1]
        // is the card index.
        const auto* r = reinterpret_cast<const u32*>(n->wparam);
        KV_ASSERTM(r && r[1] != ~0u, "CrChapter: no card");
        // Index 3 would become choice 4, which CrContextSetChapterChoice asserts against, so it is
        // swallowed here.
        if (r[1] >= kCrChapterCount) return true;
        CrContextSetChapterChoice(s->context, r[1] + 1);
        // The choice is stored first, so a parent that reacts to the confirmation finds the new
        // chapter in the context.
        if (r[0]) FrameNotifyParent(s->frameId, kCrStepNotifyConfirmed, 0, 0);
        return true;
    }
    if (n->code == kUiCardSelectNotifyDisabled) {
        // The child id is reused, so an open panel has to go before the next one is created. The
        // clicked card's index travels on in wparam.
        if (const u32 old = FrameGetChild(s->frameId, kCrChapterAdvertisement)) FrameDestroy(old);
        FrameCreate(s->frameId, 0, kCrChapterAdvertisement, CrAdvertisementProc, n->wparam, u"Advertisement");
        FrameApplyLayout(s->frameId, u"CharCreate-Chapter");
        return true;
    }
    return false;
}

class CStep : public Step {
public:
    void OnAttach(uintptr_t w) override {
        // w points to the creation parameter and does not hold it, hence the second dereference.
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrChapter: no context");
        BuildCards(this);
        FrameRegisterNotify(frameId, UI_MSG_CHAPTER_ACCESS_CHANGED);
    }
    void OnChildNotify(uintptr_t w) override { Picked(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_CHAPTER_ACCESS_CHANGED) return FrameDefProc(info, w, l);
        BuildCards(this);
        return 0;
    }
};
}  // namespace ICrChapter

u32 CrChapterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICrChapter::CStep>::Proc(info, w, l);
}

namespace ICrChapter {

// A chapter's advertisement: its picture, "coming soon", the link and OK.
class CAdvertisement final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), nullptr, 0x30); }
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId;
        const u32 index = u32(*reinterpret_cast<const uintptr_t*>(w));
        const u32 image = FrameCreate(f, 128, kCrAdvertImage, CtlImgProc, 0, nullptr);
        const u32 ok = FrameCreate(f, 0x9800, kCrAdvertOk, CtlBtnProc, 0, u"Ok");
        FramePushHandler(ok, UiCtlBtnProc, 0);
        CtlBtnSetText(ok, CrText(23));
        const u32 soon = FrameCreate(f, 4096, kCrAdvertComingSoon, CtlTextProc, 0, u"ComingSoon");
        const u32 white = 0xFFFFFFFF;
        CtlTextSetColor(soon, &white);
        CtlTextSetText(soon, CrText(181));
        FrameSetFont(soon, 8);
        FrameSetLayer(soon, 1);
        const u32 url = FrameCreate(f, 0, kCrAdvertUrl, UiCtlUrlProc, ICrChapter::kUrlPage, u"Url");
        FrameSetFont(url, 8);
        FrameSetLayer(url, 1);
        // An index outside the picture table costs the panel its picture, while the text, link and
        // button still appear.
        if (index < kCrChapterCount)
            if (HHandle material = CrFileMaterial(kCrAdvertPictures[index], 48, 7, 0, 992)) {
                CtlImgSetImage(image, material, {0.7802734f, 1.0f}, {0, 0}, {1024, 512});
                HandleClose(material);
            }
        FrameApplyLayout(f, u"CharCreate-Advertisement");
    }
    // OK closes the advertisement; nothing below hears of it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The message code is tested first because w is known to point to an FrNotifyInfo only for
        // a child notification.
        if (info->code != FrMsgChildNotify || n->childId != kCrAdvertOk || n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
        FrameDestroy(frameId);
        return true;
    }
};

}  // namespace ICrChapter

u32 CrAdvertisementProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICrChapter::CAdvertisement>::Proc(info, w, l);
}
