/*
 * Shows either a player's name label or a party count with an icon beside it, as an attachment
 * over the player's agent. Init picks one of the two forms from the count and creates its
 * children; Measure and Size then tell the forms apart by which children exist. The icon list is
 * shared by the markers through s_icons, so it has to be loaded before the first party marker is
 * created.
 */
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
    u32 colour = 0;
};

void Init(CAtParty* a, const AtPartyDesc* d) {
    KV_ASSERTM(d, "AtParty");
    a->agent = ChCliGetPlayerAgentId(d->player);
    a->colour = d->colour;
    // A count of 0 is treated like 1 and gives the single player form.
    if (d->count <= 1) {
        const u32 label = FrameCreate(a->frameId, 0x2B00, kLabel, GmAgentNameLabelProc, 0, nullptr);
        FrameSendMessage(label, GM_NAME_LABEL_SET_PLAYER, d->player, 0);
        // The label gets the address of the colour, so the field in the instance is passed, not
        // the creation payload, which belongs to the caller.
        FrameSendMessage(label, GM_NAME_LABEL_SET_COLOR, uintptr_t(&a->colour), 0);
        FrameSendMessage(label, GM_NAME_LABEL_SET_FLAGS, 16, 0);
    } else {
        const CtlImageListRecord cell{s_icons, 0};
        FrameCreate(a->frameId, 768, kIcon, CtlImageListProc, uintptr_t(&cell), nullptr);
        const u32 count = FrameCreate(a->frameId, 0x29000, kCount, CtlTextProc, 0, nullptr);
        CtlTextSetText(count, TextChars(TextFormat(4, {TextNum(1, d->count)})));
        CtlTextSetColor(count, &a->colour);
        CtlTextSetStyleFlags(count, 16);
    }
    FrameSetFont(a->frameId, 0);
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
        // The icon needs its 16 plus a gap of 1, and the frame a margin of 2 all round. A count of
        // 10 by 12 gives 10 + 17 + 4 = 31 by 16 + 4 = 20.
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
    // In that 31 wide example the count covers 2 to 12 and the icon 13 to 29.
    if (const u32 icon = FrameGetChild(frame, kIcon)) FrameSetRect(icon, {w + 3, (z->clientHeight - 16) / 2}, {16, 16});
}

class CAtPartyMarker : public CAtParty {
public:
    void OnAttach(uintptr_t w) override { Init(this, reinterpret_cast<const AtPartyDesc*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0)); }
    // The marker draws no background of its own.
    void OnPaint(uintptr_t) override {}
    void OnSize(uintptr_t w) override {
        if (w) Size(frameId, reinterpret_cast<const FrSizeMsg*>(w));
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) Measure(frameId, m);
    }
};

}  // namespace

u32 AtPartyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAtPartyMarker>::Proc(info, w, l);
}

void AtPartyLoadIcons() {
    // Loading over a live list would lose its handle, so a free must come between two loads.
    KV_ASSERTM(!s_icons, "AtParty");
    char16_t name[16];
    FileIdToName(kIconsFile, name);
    s_icons = FrameImageListLoad(17, 7, 0, {16, 16}, {16, 16}, name, 1);
}

void AtPartyFreeIcons() {
    if (s_icons) HandleClose(s_icons);
    // Clearing the pointer lets a second free do nothing and a later load pass its assertion.
    s_icons = nullptr;
}

HFrameImageList AtPartyIcons() {
    return s_icons;
}
