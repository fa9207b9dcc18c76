#include "ui/hud/GmUpkeepInfo.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/controls/UiCtlTip.h"

namespace {

void Line(u32 frame, u32 id, const u16* text, u32 colour) {
    const u32 c = FrameCreate(frame, 0x300, id, CtlTextProc, 0, nullptr);
    FrameSetFont(c, 0);
    FrameSetMouseFlags(c, 0, ~0u);
    CtlTextSetColor(c, &colour);
    CtlTextSetText(c, TextChars(text));
}

}  // namespace

u32 GmUpkeepInfoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery:
            if (const auto* q = reinterpret_cast<const FrClassQuery*>(w)) {
                if (q->outFlags) *q->outFlags |= 0x20;
                if (q->outBase) *q->outBase = UiCtlTipProc;
            }
            return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            const auto* rec = reinterpret_cast<const GmUpkeepInfoRecord*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
            KV_ASSERTM(rec, "GmUpkeepInfo");
            const ConstSkillRow* row = rec->skill < kConstSkillCount ? ConstSkillGet(rec->skill) : nullptr;
            Line(info->frameId, 0, row ? TextGet(row->name) : TextGet(1), 0xFFFFFF80);
            const u16* target = nullptr;
            if (AvIsAgentValid(rec->target) && AvGetType(rec->target) == kAvKindChar) target = ChCliGetAgentName(rec->target);
            if (target && !TextIsCodedString(TextChars(target))) target = TextFormat(8, {TextStr(7, TextChars(target))});
            Line(info->frameId, 1, target ? target : TextGet(704), 0xFFFFFFFF);
            Line(info->frameId, 2, TextGet(1114), 0xFFFFFFFF);
            return r;
        }
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
                FrRectF r{0, 0, s->clientWidth, s->clientHeight};
                for (u32 id = 0; id < 3; ++id)
                    if (const u32 c = FrameGetChild(info->frameId, id)) MarginsGetContentRect(c, 276, &r, nullptr);
            }
            return FrameDefProc(info, w, l);
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
                FrSizeF out{0, 0};
                for (u32 id = 0; id < 3; ++id)
                    if (const u32 c = FrameGetChild(info->frameId, id)) {
                        const FrSizeF s = FrameMeasure(c, {m->availableWidth, m->availableHeight});
                        if (s.w > out.w) out.w = s.w;
                        out.h += s.h;
                    }
                *m->out = out;
            }
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}
