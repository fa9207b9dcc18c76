#include "ui/overhead/AtParty.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "client/ChCliApi.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/overhead/AtBase.h"

namespace {

constexpr u32 kIconsFile = 9125;
enum : u32 { kCount = 4, kLabel = 5, kIcon = 6 };

HFrameImageList s_icons = nullptr;

class CAtParty : public CAtAvoid {
public:
    explicit CAtParty(u32 frameId) : CAtAvoid(frameId) {}
    u32 colour = 0;
};

CAtParty* Of(const FrMsgInfo* info) {
    return info->data && *info->data ? static_cast<CAtParty*>(reinterpret_cast<CAtBase*>(*info->data)) : nullptr;
}

void Init(CAtParty* a, const AtPartyDesc* d) {
    KV_ASSERTM(d, "AtParty");
    a->agent = ChCliGetPlayerAgentId(d->player);
    a->colour = d->colour;
    if (d->count <= 1) {
        const u32 label = FrameCreate(a->frame, 0x2B00, kLabel, GmAgentNameLabelProc, 0, nullptr);
        FrameSendMessage(label, GM_NAME_LABEL_SET_PLAYER, d->player, 0);
        FrameSendMessage(label, GM_NAME_LABEL_SET_COLOR, uintptr_t(&a->colour), 0);
        FrameSendMessage(label, GM_NAME_LABEL_SET_FLAGS, 16, 0);
    } else {
        const CtlImageListRecord cell{s_icons, 0};
        FrameCreate(a->frame, 768, kIcon, CtlImageListProc, uintptr_t(&cell), nullptr);
        const u32 count = FrameCreate(a->frame, 0x29000, kCount, CtlTextProc, 0, nullptr);
        CtlTextSetText(count, TextChars(TextFormat(4, {TextNum(1, d->count)})));
        CtlTextSetColor(count, &a->colour);
        CtlTextSetStyleFlags(count, 16);
    }
    FrameSetFont(a->frame, 0);
    a->Hide();
    a->flags |= AT_BACKGROUND | AT_INTERACTIVE | AT_ABOVE_HEAD;
}

u32 Content(u32 frame) {
    if (const u32 c = FrameGetChild(frame, kCount)) return c;
    return FrameGetChild(frame, kLabel);
}

void Measure(u32 frame, const FrMeasureMsg* m) {
    const u32 c = Content(frame);
    FrSizeF s = c ? FrameMeasure(c, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
    if (FrameGetChild(frame, kIcon)) {
        s.w += 17;
        if (s.h < 16) s.h = 16;
    }
    *m->out = {s.w + 4, s.h + 4};
}

void Size(u32 frame, const FrSizeMsg* z) {
    const u32 c = Content(frame);
    float w = 0;
    if (c) {
        const FrSizeF s = FrameMeasure(c, {z->clientWidth, z->clientHeight});
        FrameSetRect(c, {2, (z->clientHeight - s.h) / 2}, s);
        w = s.w;
    }
    if (const u32 icon = FrameGetChild(frame, kIcon)) FrameSetRect(icon, {w + 3, (z->clientHeight - 16) / 2}, {16, 16});
}

}  // namespace

u32 AtPartyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgPaint: return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            auto* a = new CAtParty(info->frameId);
            *info->data = reinterpret_cast<uintptr_t>(static_cast<CAtBase*>(a));
            Init(a, reinterpret_cast<const AtPartyDesc*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0));
            return r;
        }
        case FrMsgDetach:
            if (CAtParty* a = Of(info)) {
                delete a;
                *info->data = 0;
            }
            return FrameDefProc(info, w, l);
        case FrMsgSize:
            if (w) Size(info->frameId, reinterpret_cast<const FrSizeMsg*>(w));
            return FrameDefProc(info, w, l);
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) Measure(info->frameId, m);
            return 0;
        default: return AtBaseProc(info, w, l);
    }
}

void AtPartyLoadIcons() {
    KV_ASSERTM(!s_icons, "AtParty");
    char16_t name[16];
    FileIdToName(kIconsFile, name);
    s_icons = FrameImageListLoad(17, 7, 0, {16, 16}, {16, 16}, name, 1);
}

void AtPartyFreeIcons() {
    if (s_icons) HandleClose(s_icons);
    s_icons = nullptr;
}

HFrameImageList AtPartyIcons() {
    return s_icons;
}
