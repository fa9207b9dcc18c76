#include "ui/charcreate/CrName.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrMargins.h"
#include "ui/UiNameCreator.h"
#include "ui/charcreate/CharCreate.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrContext.h"
#include "ui/controls/UiCaption.h"

namespace ICrName {
constexpr u32 kChangedSound = 175334;
constexpr u32 kLabelColor = 0xFFFFEAB8;

struct Step {
    CrContext* context = nullptr;
    u32 frame = 0;
};

Step* Of(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<Step*>(*info->data) : nullptr;
}

void Size(Step* s, const FrSizeMsg* m) {
    FrRectF r{0, 0, m->clientWidth, m->clientHeight};
    if (const u32 label = FrameGetChild(s->frame, kCrNameLabel)) MarginsGetContentRect(label, 276, &r, nullptr);
    MarginsInsetRect(MARGINS_TOP, &r, 4);
    if (const u32 entry = FrameGetChild(s->frame, kCrNameEntry)) MarginsGetContentRect(entry, 304, &r, nullptr);
}

void Measure(Step* s, const FrMeasureMsg* m) {
    const u32 label = FrameGetChild(s->frame, kCrNameLabel), entry = FrameGetChild(s->frame, kCrNameEntry);
    const FrSizeF a = label ? FrameMeasure(label, {m->availableWidth, 0}) : FrSizeF{};
    const FrSizeF b = entry ? FrameMeasure(entry, {m->availableWidth, 0}) : FrSizeF{};
    *m->out = {std::max(a.w, b.w), a.h + 4 + b.h};
}
}  // namespace ICrName

using namespace ICrName;

u32 CrNameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Step* s = Of(info);
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(w);
            *q->outBase = UiArtPanelProc;
            if (q->outFlags) *q->outFlags = 0;
            return 0;
        }
        case FrMsgAttach: {
            auto* context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
            KV_ASSERTM(context, "CrName: no context");
            s = new Step{context, info->frameId};
            *info->data = reinterpret_cast<uintptr_t>(s);
            FramePushHandler(s->frame, CtlDefProc, 0);
            const u32 label = FrameCreate(s->frame, 768, kCrNameLabel, CtlTextProc, 0, nullptr);
            CtlTextSetText(label, CrText(359));
            FrameSetFont(label, 7);
            CtlTextSetColor(label, &kLabelColor);
            const u32 entry = FrameCreate(s->frame, 768, kCrNameEntry, UiNameCreatorProc, kUiNameCharacter, nullptr);
            if (entry) FrameSetFocus(entry);
            break;
        }
        case FrMsgDetach:
            delete s;
            *info->data = 0;
            break;
        default:
            if (!s) break;
            switch (info->code) {
                case FrMsgChildNotify: {
                    const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
                    if (n->childId != kCrNameEntry || n->code != kUiNameCreatorNotifyChanged) break;
                    CrPlaySound(kChangedSound);
                    u32 valid = 0;
                    FrameSendMessage(FrameGetChild(s->frame, kCrNameEntry), UiNameCreatorIsValid, 0, uintptr_t(&valid));
                    CrContextSetNameValid(s->context, valid);
                    return 1;
                }
                case FrMsgSize:
                    if (w) Size(s, reinterpret_cast<const FrSizeMsg*>(w));
                    return 0;
                case FrMsgMeasure: {
                    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
                    if (m && m->out) Measure(s, m);
                    return 0;
                }
                case kCrNameGetText:
                    if (const u32 entry = FrameGetChild(s->frame, kCrNameEntry))
                        return FrameSendMessage(entry, UiNameCreatorGetName, w, l);
                    return 0;
                default: break;
            }
            break;
    }
    return FrameDefProc(info, w, l);
}
