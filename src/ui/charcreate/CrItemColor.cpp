#include "ui/charcreate/CrItemColor.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrText.h"
#include "ui/charcreate/CrAppearance.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/game/controls/GmCtlItemImage.h"

namespace ICrItemColor {
constexpr u32 kPickSound = 175330;
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr float kDim = 0.1f, kBright = 1.0f, kHoverFade = 0.25f;
constexpr u32 kUndyedHelmA = 6, kUndyedHelmB = 9;
constexpr u32 kProfessionNoHelmColor[2] = {6, 9};
constexpr u32 kBrightTorsoProfession = 6;

struct Names {
    const char16_t* picker;
    const char16_t* label;
    u32 text;
};
constexpr Names kNames[kCrItemColorPickers] = {
    {u"Head", u"HeadLabel", 385}, {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

template <typename T>
T* Of(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<T*>(*info->data) : nullptr;
}

bool NoHelmColor(u32 profession) {
    return profession == kProfessionNoHelmColor[0] || profession == kProfessionNoHelmColor[1];
}

struct Group {
    CrContext* context = nullptr;
    u32 frame = 0;
};

u32 BrightSlot(const CrContext* c) {
    return c->profession == kBrightTorsoProfession ? 1 : 0;
}

void InitialAlpha(Group* g, u32 slot) {
    if (const u32 picker = FrameGetChild(g->frame, slot)) {
        const float a = slot == BrightSlot(g->context) ? kBright : kDim;
        FrameFade(picker, a, a, kHoverFade, FR_FADE_JUMP);
    }
}

void GroupLayout(Group* g) {
    FrameApplyLayout(g->frame, NoHelmColor(g->context->profession) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                                    : u"CharCreate-ItemColorGroup");
}

void GroupAttach(const FrMsgInfo* info, CrContext* context) {
    auto* g = new Group{context, info->frameId};
    *info->data = reinterpret_cast<uintptr_t>(g);
    for (u32 s = 0; s < kCrItemColorPickers; ++s) {
        const u32 picker = FrameCreate(g->frame, 0, s, CrItemColorPickProc, s, kNames[s].picker);
        if (picker) FramePushHandler(picker, UiCtlTipProc, 0);
        const u32 label = FrameCreate(g->frame, 0, s + kCrItemColorPickers, CtlTextProc, 0, kNames[s].label);
        CtlTextSetText(label, CrText(kNames[s].text));
        FrameSetFont(label, 8);
        CtlTextSetColor(label, &kLabelColor);
        CtlTextSetStyleFlags(label, 16);
        FramePushHandler(label, CrLabelArtProc, 0);
        if (!picker) continue;
        FrameSendMessage(picker, kCrPickSelectDye, CrContextSlotDye(context, s), 0);
        FrameSendMessage(picker, kCrPickShowItem, CrContextSlotItem(context, s), 0);
        InitialAlpha(g, s);
    }
    for (u32 code : {CR_MSG_SEX_CHANGED, CR_MSG_ITEM_CHANGED, CR_MSG_PROFESSION_CHANGED, u32(FrMsgHoverChanged)})
        FrameRegisterNotify(g->frame, code);
    GroupLayout(g);
}

void GroupHover(Group* g, const u32* change) {
    if (!change || !change[0]) return;
    u32 hovered = kCrItemColorPickers;
    for (u32 s = 0; s < kCrItemColorPickers && hovered == kCrItemColorPickers; ++s) {
        const u32 picker = FrameGetChild(g->frame, s);
        if (picker && (picker == change[0] || FrameContains(picker, change[0]))) hovered = s;
    }
    if (hovered == kCrItemColorPickers) return;
    for (u32 s = 0; s < kCrItemColorPickers; ++s)
        if (const u32 picker = FrameGetChild(g->frame, s))
            FrameFade(picker, s == hovered ? kDim : kBright, s == hovered ? kBright : kDim, kHoverFade, 0);
}

bool GroupNotify(Group* g, const FrNotifyInfo* n) {
    if (n->childId >= kCrItemColorPickers) return false;
    if (n->code != kCrPickNotifyShowHead && n->code != kCrPickNotifyDye) return false;
    if (g->context->state == 4) CrPlaySound(kPickSound);
    if (n->code == kCrPickNotifyShowHead) {
        if (n->wparam) CrContextSetOption(g->context, CR_OPTION_SHOW_HEAD);
        else CrContextClearOption(g->context, CR_OPTION_SHOW_HEAD);
        return true;
    }
    const auto* r = reinterpret_cast<const u32*>(n->wparam);
    if (!r || r[0] >= kCrSlots || r[1] >= 8) return true;
    CrContextSetSlotDye(g->context, r[0], CrContextPresetDye(r[1]));
    return true;
}

void GroupItemChanged(Group* g, u32 slot) {
    if (slot >= kCrItemColorPickers) return;
    if (const u32 picker = FrameGetChild(g->frame, slot)) {
        FrameSendMessage(picker, kCrPickShowItem, CrContextSlotItem(g->context, slot), 0);
        FrameSendMessage(picker, kCrPickSelectDye, CrContextSlotDye(g->context, slot), 0);
        FrameSendMessage(picker, kCrPickRepaint, 0, 0);
    }
}

void GroupProfession(Group* g) {
    for (u32 s = 0; s < kCrItemColorPickers; ++s) {
        const u32 picker = FrameGetChild(g->frame, s);
        if (!picker) continue;
        if (const u32 item = CrContextSlotItem(g->context, s)) {
            FrameSendMessage(picker, kCrPickShowItem, item, 0);
            FrameSendMessage(picker, kCrPickSelectDye, CrContextSlotDye(g->context, s), 0);
        }
        InitialAlpha(g, s);
        FrameApplyLayout(picker, s != 0 ? u"CharCreate-ItemColorPick"
                                 : NoHelmColor(g->context->profession) ? u"CharCreate-ItemColorNoHelmColor"
                                                                       : u"CharCreate-ItemColorPickHead");
        FrameSendMessage(picker, kCrPickRepaint, 0, 0);
    }
    GroupLayout(g);
}

// Picker.
struct Picker {
    u32 frame = 0;
    u32 slot = 0;
    std::vector<u32> dyes;
    bool selecting = false;  // a programmatic select is no player's choice
};

void PickerShow(Picker* p, u32 item) {
    const u32 icon = FrameGetChild(p->frame, kCrPickIcon);
    KV_ASSERTM(icon, "CrItemColor: no icon");
    const GmCtlItemImageItem m{0, item, 0};
    FrameSendMessage(icon, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&m), 0);
    const bool undyed = p->slot == 0 && item && CrItemColorIsUndyedHelm(item);
    if (const u32 colors = FrameGetChild(p->frame, kCrPickColors)) FrameShow(colors, !undyed);
    FrameApplyLayout(p->frame, undyed ? u"CharCreate-ItemColorNoHelmColor"
                               : p->slot == 0 ? u"CharCreate-ItemColorPickHead"
                                              : u"CharCreate-ItemColorPick");
    FrameInvalidateLayout(p->frame);
}

void PickerAttach(const FrMsgInfo* info, u32 slot) {
    KV_ASSERTM(slot <= 8, "CrItemColor: picker slot");
    auto* p = new Picker{info->frameId, slot, {}, false};
    *info->data = reinterpret_cast<uintptr_t>(p);
    const GmCtlItemImageCreate icon{2, 0, 0, 0};
    const u32 image = FrameCreate(p->frame, 0, kCrPickIcon, GmCtlItemImageProc, uintptr_t(&icon), u"ItemIcon");
    if (image) FrameSetMouseFlags(image, 0, ~0u);
    for (u32 i = 0; i < 8; ++i) p->dyes.push_back(CrContextPresetDye(i));
    const GmCtlColorPickCreate colors{p->dyes.data(), 0, 0, u32(p->dyes.size()), 2, ~0u};
    FrameCreate(p->frame, 256, kCrPickColors, GmCtlColorPickProc, uintptr_t(&colors), u"Colors");
    if (slot == 0) {
        const u32 check = FrameCreate(p->frame, 8192, kCrPickShowHead, CrShowHeadProc, 0, u"ShowHead");
        if (check) CtlBtnSetText(check, CrText(409));
        FrameApplyLayout(p->frame, u"CharCreate-ItemColorPickHead");
    } else {
        FrameApplyLayout(p->frame, u"CharCreate-ItemColorPick");
    }
    FrameRegisterNotify(p->frame, UI_MSG_GAME_CONNECTION_CLOSED);
}

bool PickerNotify(Picker* p, const FrNotifyInfo* n) {
    if (n->childId == kCrPickColors && n->code == GM_COLORPICK_NOTIFY_PICKED) {
        if (p->selecting) return true;
        const u32 pick[2] = {p->slot, u32(n->wparam)};
        FrameNotifyParent(p->frame, kCrPickNotifyDye, uintptr_t(pick), 0);
        // Choosing a head colour shows the head item.
        if (const u32 check = FrameGetChild(p->frame, kCrPickShowHead)) {
            CtlBtnSetChecked(check, 1);
            FrameNotifyParent(p->frame, kCrPickNotifyShowHead, 1, 0);
        }
        return true;
    }
    if (n->childId == kCrPickShowHead && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
        CrPlaySound(kPickSound);
        FrameNotifyParent(p->frame, kCrPickNotifyShowHead, n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
        return true;
    }
    return false;
}
}  // namespace ICrItemColor

using namespace ICrItemColor;

u32 CrItemColorIsUndyedHelm(u32 item) {
    if (!ItCliItemExists(item)) return 0;
    const u32 b = ItCliGetItemByte77(item);
    return b == kUndyedHelmA || b == kUndyedHelmB ? 1 : 0;
}

u32 CrItemColorGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Group* g = Of<Group>(info);
    switch (info->code) {
        case FrMsgAttach: {
            auto* context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
            KV_ASSERTM(context, "CrItemColor: no context");
            GroupAttach(info, context);
            break;
        }
        case FrMsgDetach:
            delete g;
            *info->data = 0;
            break;
        default:
            if (!g) break;
            switch (info->code) {
                case FrMsgChildNotify:
                    if (GroupNotify(g, reinterpret_cast<const FrNotifyInfo*>(w))) return 1;
                    break;
                case FrMsgHoverChanged: GroupHover(g, reinterpret_cast<const u32*>(w)); break;
                case CR_MSG_SEX_CHANGED:
                    for (u32 s = 0; s < kCrItemColorPickers; ++s)
                        if (const u32 picker = FrameGetChild(g->frame, s)) FrameSendMessage(picker, kCrPickRepaint, 0, 0);
                    return 0;
                case CR_MSG_ITEM_CHANGED: GroupItemChanged(g, u32(w)); return 0;
                case CR_MSG_PROFESSION_CHANGED: GroupProfession(g); return 0;
                default: break;
            }
            break;
    }
    return FrameDefProc(info, w, l);
}

u32 CrItemColorPickProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Picker* p = Of<Picker>(info);
    switch (info->code) {
        case FrMsgAttach: PickerAttach(info, u32(*reinterpret_cast<const uintptr_t*>(w))); break;
        case FrMsgDetach:
            delete p;
            *info->data = 0;
            break;
        default:
            if (!p) break;
            switch (info->code) {
                case FrMsgChildNotify:
                    if (PickerNotify(p, reinterpret_cast<const FrNotifyInfo*>(w))) return 1;
                    break;
                case kCrPickSelectDye: {
                    const u32 colors = FrameGetChild(p->frame, kCrPickColors);
                    KV_ASSERTM(colors, "CrItemColor: no swatches");
                    p->selecting = true;
                    for (u32 i = 0; i < p->dyes.size(); ++i)
                        if (p->dyes[i] == u32(w)) FrameSendMessage(colors, GM_COLORPICK_MSG_CLICK, i, 0);
                    p->selecting = false;
                    return 0;
                }
                case kCrPickShowItem: PickerShow(p, u32(w)); return 0;
                case UI_MSG_GAME_CONNECTION_CLOSED: PickerShow(p, 0); return 0;
                case kCrPickRepaint:
                    if (const u32 icon = FrameGetChild(p->frame, kCrPickIcon)) FrameClearContent(icon);
                    return 0;
                default: break;
            }
            break;
    }
    return FrameDefProc(info, w, l);
}

u32 CrShowHeadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = UiCtlBtnProc; return 0;
        case CTL_BTN_MSG_INDICATOR:
            *reinterpret_cast<CtlBtnIndicator*>(l) = {16, 16, 2};
            return 0;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
