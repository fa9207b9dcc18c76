/*
 * Stacks a label above the name entry and keeps the context informed whether the typed name is
 * valid. OnAnswer sees messages before the panel below: it handles size, measure and the entry's
 * change itself and lets the rest through. When the entry changes, Changed asks it for its verdict
 * and stores that in the context. The name itself stays in the entry and is fetched through
 * OnControl when asked for.
 */
#include "ui/charcreate/CrName.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrMargins.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiNameCreator.h"
#include "ui/charcreate/CharCreate.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrContext.h"
#include "ui/controls/UiCaption.h"

namespace ICrName {
constexpr u32 kChangedSound = 175334;
constexpr u32 kLabelColor = 0xFFFFEAB8;

struct Step : UiCtlInstance {
    CrContext* context = nullptr;
};

// The label's call, the gap of 4 and the entry's call all work on the same r, so their order
// decides that the entry comes below the label.
void Size(Step* s, const FrSizeMsg* m) {
    FrRectF r{0, 0, m->clientWidth, m->clientHeight};
    if (const u32 label = FrameGetChild(s->frameId, kCrNameLabel)) MarginsGetContentRect(label, 276, &r, nullptr);
    MarginsInsetRect(MARGINS_TOP, &r, 4);
    if (const u32 entry = FrameGetChild(s->frameId, kCrNameEntry)) MarginsGetContentRect(entry, 304, &r, nullptr);
}

// As wide as the wider child and as high as both plus the gap of 4 that Size uses; the two must
// agree. A label of 120 by 20 and an entry of 200 by 24 give 200 by 48.
void Measure(Step* s, const FrMeasureMsg* m) {
    const u32 label = FrameGetChild(s->frameId, kCrNameLabel), entry = FrameGetChild(s->frameId, kCrNameEntry);
    const FrSizeF a = label ? FrameMeasure(label, {m->availableWidth, 0}) : FrSizeF{};
    const FrSizeF b = entry ? FrameMeasure(entry, {m->availableWidth, 0}) : FrSizeF{};
    *m->out = {std::max(a.w, b.w), a.h + 4 + b.h};
}

class CStep : public Step {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiArtPanelProc); }
    // The panel below does not size or measure the step, nor hears of the entry's change.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Both count as answered even when the payload is null and Consume does nothing with it.
        if (info->code == FrMsgSize || info->code == FrMsgMeasure) {
            Consume(info->code, w);
            return true;
        }
        return info->code == FrMsgChildNotify && Changed(reinterpret_cast<const FrNotifyInfo*>(w));
    }
    void OnAttach(uintptr_t w) override {
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrName: no context");
        FramePushHandler(frameId, CtlDefProc, 0);
        const u32 label = FrameCreate(frameId, 768, kCrNameLabel, CtlTextProc, 0, nullptr);
        CtlTextSetText(label, CrText(359));
        FrameSetFont(label, 7);
        CtlTextSetColor(label, &kLabelColor);
        const u32 entry = FrameCreate(frameId, 768, kCrNameEntry, UiNameCreatorProc, kUiNameCharacter, nullptr);
        // Focus goes to the entry at once, so the player can type without clicking.
        if (entry) FrameSetFocus(entry);
    }
    // The step's own answers, kept from the panel below.
    void Consume(u32 code, uintptr_t w) {
        if (code == FrMsgSize) {
            if (w) Size(this, reinterpret_cast<const FrSizeMsg*>(w));
        } else if (code == FrMsgMeasure) {
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) Measure(this, m);
        }
    }
    // True when the entry's change was the step's.
    bool Changed(const FrNotifyInfo* n) {
        if (n->childId != kCrNameEntry || n->code != kUiNameCreatorNotifyChanged) return false;
        CrPlaySound(kChangedSound);
        // Starts at 0, so an entry that writes no answer counts as holding an invalid name.
        u32 valid = 0;
        FrameSendMessage(Child(kCrNameEntry), UiNameCreatorIsValid, 0, uintptr_t(&valid));
        CrContextSetNameValid(context, valid);
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The caller's buffer arguments go to the entry unchanged and its answer comes straight
        // back; without an entry the answer is 0.
        if (info->code != kCrNameGetText) return FrameDefProc(info, w, l);
        const u32 entry = Child(kCrNameEntry);
        return entry ? FrameSendMessage(entry, UiNameCreatorGetName, w, l) : 0;
    }
};
}  // namespace ICrName

using namespace ICrName;

u32 CrNameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStep>::Proc(info, w, l);
}
