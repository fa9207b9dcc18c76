#include "ui/game/party/PtAssistButton.h"

#include "base/rtl/Handle.h"
#include "const/ConstKey.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"

namespace {

// The button asks for its label while it rebuilds content layer 6 only.
constexpr u32 kLabelLayer = 6;

constexpr u32 kAssistArt = 93156;
constexpr u32 kStateQuery = 0x7FFF0001;  // our own: out u32* the state bits

struct Assist {
    u32 state = 0;
};

HFrameImageList s_cells = nullptr;
u32 s_users = 0;

Assist* Of(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<Assist*>(*info->data) : nullptr;
}

void Label(u32 frame) {
    u32 index = 0, key = 0;
    const u16* name = FrameFindKeyMapping(kPtAssistAction, &index, &key) ? ConstKeyGetName(key) : nullptr;
    CtlBtnSetText(frame, TextChars(name ? name : TextGet(1)));
}

}  // namespace

u32 PtAssistButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 frame = info->frameId;
    Assist* a = Of(info);
    switch (info->code) {
        case FrMsgClassQuery:
            if (auto* q = reinterpret_cast<FrClassQuery*>(w); q && q->outBase) *q->outBase = CtlBtnProc;
            return 0;
        case FrMsgClassInit:
            if (s_users++ == 0) {
                char16_t name[8] = {};
                FileIdToName(kAssistArt, name);
                s_cells = FrameImageListLoad(2, 7, 18, {32, 16}, {64, 32}, name, 4);
            }
            return 0;
        case FrMsgClassExit:
            if (s_users && --s_users == 0 && s_cells) {
                HandleClose(s_cells);
                s_cells = nullptr;
            }
            return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            *info->data = reinterpret_cast<uintptr_t>(new Assist{});
            FrameRegisterNotify(frame, FrMsgKeyMapChanged);
            Label(frame);
            return r;
        }
        case FrMsgDetach:
            delete a;
            *info->data = 0;
            return FrameDefProc(info, w, l);
        case FrMsgKeyMapChanged:
            Label(frame);
            break;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
            if (!u || u->a != 0 || !a) break;
            FrRectF r = u->rect;
            if (FrameIsMouseOver(frame)) {
                const float dx = (r.x1 - r.x0) * 0.1f, dy = (r.y1 - r.y0) * 0.1f;
                r = {r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy};
            }
            const u32 cell = 2 * (a->state & kPtAssistRecent) + ((a->state & kPtAssistRight) ? 1 : 0);
            if (s_cells) FrameAddImage(frame, r, s_cells, cell, 0, nullptr);
            return 0;
        }
        case CTL_BTN_MSG_DRAW_LABEL: {
            const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
            if (!r || !a || !(a->state & kPtAssistRecent)) return 0;
            const FrRectF rect = (a->state & kPtAssistRight) ? FrRectF{12, 0, 32, 13} : FrRectF{0, 0, 18, 13};
            FrameAddText(frame, r->text, r->length, rect, r->layoutFlags, -1, r->styleFlags, 0xFFFFFFFF,
                         static_cast<FrTextLayoutOut*>(r->info), kLabelLayer);
            return 0;
        }
        case FrMsgGetMargins:
            if (l) *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
            return 0;
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {32, 16};
            return 0;
        case PT_ASSIST_MSG_GET_RIGHT:
            if (l && a) *reinterpret_cast<u32*>(l) = (a->state & kPtAssistRight) ? 1 : 0;
            return 0;
        case PT_ASSIST_MSG_SET_RIGHT:
        case PT_ASSIST_MSG_SET_RECENT: {
            if (!a) return 0;
            const u32 bit = info->code == PT_ASSIST_MSG_SET_RIGHT ? kPtAssistRight : kPtAssistRecent;
            const u32 next = w ? (a->state | bit) : (a->state & ~bit);
            if (next != a->state) {
                a->state = next;
                FrameClearContent(frame);
            }
            return 0;
        }
        case kStateQuery:
            if (l && a) *reinterpret_cast<u32*>(l) = a->state;
            return 0;
        default: break;
    }
    return FrameDefProc(info, w, l);
}

u32 PtAssistButtonState(u32 frame) {
    u32 state = 0;
    FrameSendMessage(frame, kStateQuery, 0, uintptr_t(&state));
    return state;
}
