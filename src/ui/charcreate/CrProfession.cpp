/*
 * Offers the allowed professions as cards and shows the name and description of the chosen one.
 * BuildCards fills the carousel and the professions list side by side, so a card's index leads
 * back to its profession. Picked writes a choice to the context, and the texts follow when the
 * context announces CR_MSG_PROFESSION_CHANGED, not directly from the click. A new chapter or sex
 * rebuilds the cards from nothing.
 */
#include "ui/charcreate/CrProfession.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrChapter.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/pregame/UiCardSelect.h"

// Indexed by profession - 1, as are the descriptions: profession 1 has entry 0.
const u32 kCrProfessionPictures[10] = {164455, 164451, 164447, 164449, 164445,
                                       164443, 164441, 164453, 205464, 205462};
const u32 kCrProfessionDescriptions[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};

namespace ICrProfession {
struct Step : UiCtlInstance {
    CrContext* context = nullptr;
    std::vector<u32> professions;  // in card order
};

// Replaces the whole carousel. Old frame and old list go together, since an index from one means
// nothing in the other. If professions 1, 3 and 7 are allowed, the list is {1, 3, 7} and card 2
// stands for profession 7.
void BuildCards(Step* s) {
    if (const u32 old = FrameGetChild(s->frameId, kCrProfessionCards)) FrameDestroy(old);
    s->professions.clear();
    const UiCardSelectParams params{0.3329621f, 1.3f, 0, 0.9889890f, 1.0f, s->context->chapterChoice == 1 ? 8u : 10u};
    const u32 cards = FrameCreate(s->frameId, 128, kCrProfessionCards, UiCardSelectProc, uintptr_t(&params), nullptr);
    if (!cards) return;
    FrameSetFont(cards, 9);
    for (u32 p = 1; p <= 10; ++p) {
        if (!CrContextProfessionAllowed(s->context, p)) continue;
        // Taken before the push_back, so it is the index of the card about to be added.
        const u32 index = u32(s->professions.size());
        s->professions.push_back(p);
        HHandle material = CrFileMaterial(kCrProfessionPictures[p - 1], 32, 0, 384, 384);
        const UiCardSelectCard card{1, material, {0, 0, 0.8984375f, 0.8769531f}};
        // The card is added even when its picture could not be had; skipping it would shift every
        // later index against the list.
        FrameSendMessage(cards, UiCardSelectAddCard, uintptr_t(&card), 0);
        if (material) HandleClose(material);
        const UiCardSelectText caption{index, 1, cards, CrText(ConstCharGetProfessionCaption(p))};
        FrameSendMessage(cards, UiCardSelectSetCardText, uintptr_t(&caption), 0);
        if (p == 1) FrameSendMessage(cards, UiCardSelectSetSelected, index, 0);
    }
}

void UpdateTexts(Step* s) {
    const u32 p = s->context->profession;
    // Both tables have ten entries, so a profession outside 1 to 10 leaves the old texts standing.
    if (p < 1 || p > 10) return;
    const u16* name = TextGet(ConstCharGetProfessionName(p));
    if (const u32 label = FrameGetChild(s->frameId, kCrProfessionName))
        CtlTextSetText(label, reinterpret_cast<const char16_t*>(name));
    // The description is a pattern into which the profession's name is put as a coded argument.
    if (const u32 text = FrameGetChild(s->frameId, kCrProfessionDescription))
        CtlTextSetText(text, TextChars(TextFormat(kCrProfessionDescriptions[p - 1],
                                                                          {TextCoded(10, name)})));
}

// The name label is shown only in languages 1, 6, 7 and 8 and hidden in the others.
void OnFonts(Step* s, u32 language) {
    if (const u32 label = FrameGetChild(s->frameId, kCrProfessionName))
        FrameShow(label, language == 1 || language == 6 || language == 7 || language == 8);
}

// The description may use half the width and is centred, 68 from the top. In a client area 800
// wide, a text that measures 360 starts at (800 - 360) / 2 = 220.
void Size(Step* s, const FrSizeMsg* m) {
    const u32 text = FrameGetChild(s->frameId, kCrProfessionDescription);
    if (!text) return;
    const FrSizeF size = FrameMeasure(text, {m->clientWidth / 2, m->clientHeight});
    FrameSetRect(text, {(m->clientWidth - size.w) / 2, 68}, size);
}

// The payload is two words: r[1] is the card's index, and a nonzero r[0] means the choice is also
// confirmed.
bool Picked(Step* s, const FrNotifyInfo* n) {
    if (n->childId != kCrProfessionCards || n->code != kUiCardSelectNotifySelect) return false;
    const auto* r = reinterpret_cast<const u32*>(n->wparam);
    KV_ASSERTM(r && r[1] < s->professions.size(), "CrProfession: card index");
    CrContextSetProfessionSoon(s->context, s->professions[r[1]]);
    // Sent after the profession has been handed to the context, so the parent hears of the
    // confirmation second.
    if (r[0]) FrameNotifyParent(s->frameId, kCrStepNotifyConfirmed, 0, 0);
    return true;
}

class CStep : public Step {
public:
    void OnAttach(uintptr_t w) override {
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrProfession: no context");
        const u32 text = FrameCreate(frameId, 0x9100, kCrProfessionDescription, CtlTextProc, 0, nullptr);
        FramePushHandler(text, UiCtlTipProc, 0);
        const u32 name = FrameCreate(frameId, 0x9000, kCrProfessionName, CtlTextProc, 0, u"Name");
        FramePushHandler(name, UiCtlTipProc, 0);
        FrameSetFont(name, 8);
        BuildCards(this);
        UpdateTexts(this);
        FrameApplyLayout(frameId, u"CharCreate-Profession");
        // Sets the label's first visibility; FrMsgFontsChanged reports only later changes.
        OnFonts(this, TextGetLanguage());
        for (u32 code : {CR_MSG_CHAPTER_CHANGED, CR_MSG_PROFESSION_CHANGED, CR_MSG_SEX_CHANGED, u32(FrMsgFontsChanged)})
            FrameRegisterNotify(frameId, code);
    }
    void OnChildNotify(uintptr_t w) override { Picked(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override {
        if (w) Size(this, reinterpret_cast<const FrSizeMsg*>(w));
    }
    void OnFontsChanged(uintptr_t w) override {
        if (w) OnFonts(this, reinterpret_cast<const FrFontsChangedMsg*>(w)->fontSet);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kCrProfessionGetCards: {
                const u32 n = u32(professions.size());
                // Copies no more than the capacity but answers the full count, so a caller can
                // pass a null buffer to learn the size first.
                for (u32 i = 0; i < n && i < w && l; ++i) reinterpret_cast<u32*>(l)[i] = professions[i];
                return n;
            }
            case CR_MSG_SEX_CHANGED:
                BuildCards(this);
                UpdateTexts(this);
                return 0;
            // The chapter decides which professions are allowed, so the cards change; the texts
            // wait for a change of profession.
            case CR_MSG_CHAPTER_CHANGED: BuildCards(this); return 0;
            case CR_MSG_PROFESSION_CHANGED: UpdateTexts(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace ICrProfession

using namespace ICrProfession;

u32 CrProfessionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStep>::Proc(info, w, l);
}
