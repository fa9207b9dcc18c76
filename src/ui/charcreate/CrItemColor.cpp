/*
 * Lets the player dye the preview character's five item slots. The group frame owns the pickers
 * and their labels and holds the CrContext: it sends items and dyes down as kCrPick messages and
 * takes choices back through GroupNotify, which writes them to the context. A picker knows only
 * its slot and the dye ids of its swatches, and reports to its parent by notification. Later
 * changes reach the group as CR_MSG_ notifications and are passed on to the pickers. A dye
 * selected by the program goes through the same swatch click as a player's, so a flag in the
 * picker keeps it from being reported as a choice.
 */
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
#include "ui/UiCtlInstance.h"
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
// Professions whose head picker and group use the layouts without a helm colour.
constexpr u32 kProfessionNoHelmColor[2] = {6, 9};
constexpr u32 kBrightTorsoProfession = 6;

struct Names {
    const char16_t* picker;
    const char16_t* label;
    u32 text;
};
// Indexed by slot; the text is the label's id for CrText. The order must match the context's
// colour slots, because the index is passed to CrContextSlotDye and CrContextSlotItem as it is.
constexpr Names kNames[kCrItemColorPickers] = {
    {u"Head", u"HeadLabel", 385}, {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

bool NoHelmColor(u32 profession) {
    return profession == kProfessionNoHelmColor[0] || profession == kProfessionNoHelmColor[1];
}

struct Group : UiCtlInstance {
    CrContext* context = nullptr;
};

// The slot that is bright before the mouse has touched any picker: the torso for profession 6, the
// head for the others.
u32 BrightSlot(const CrContext* c) {
    return c->profession == kBrightTorsoProfession ? 1 : 0;
}

void InitialAlpha(Group* g, u32 slot) {
    if (const u32 picker = FrameGetChild(g->frameId, slot)) {
        // Start and end alpha are equal and the fade jumps, so this sets the alpha at once.
        const float a = slot == BrightSlot(g->context) ? kBright : kDim;
        FrameFade(picker, a, a, kHoverFade, FR_FADE_JUMP);
    }
}

void GroupLayout(Group* g) {
    FrameApplyLayout(g->frameId, NoHelmColor(g->context->profession) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                                    : u"CharCreate-ItemColorGroup");
}

// Picker s is child s and its label is child s + 5: slot 2 gives the picker "Legs" as child 2 and
// "LegsLabel" as child 7. The layout is applied last, when all the named children exist.
void GroupAttach(Group* g) {
    for (u32 s = 0; s < kCrItemColorPickers; ++s) {
        // The slot travels as the creation parameter, which CPicker::OnAttach reads back.
        const u32 picker = FrameCreate(g->frameId, 0, s, CrItemColorPickProc, s, kNames[s].picker);
        if (picker) FramePushHandler(picker, UiCtlTipProc, 0);
        const u32 label = FrameCreate(g->frameId, 0, s + kCrItemColorPickers, CtlTextProc, 0, kNames[s].label);
        CtlTextSetText(label, CrText(kNames[s].text));
        FrameSetFont(label, 8);
        CtlTextSetColor(label, &kLabelColor);
        CtlTextSetStyleFlags(label, 16);
        FramePushHandler(label, CrLabelArtProc, 0);
        // The label is complete by now; what follows needs the picker.
        if (!picker) continue;
        FrameSendMessage(picker, kCrPickSelectDye, CrContextSlotDye(g->context, s), 0);
        FrameSendMessage(picker, kCrPickShowItem, CrContextSlotItem(g->context, s), 0);
        InitialAlpha(g, s);
    }
    for (u32 code : {CR_MSG_SEX_CHANGED, CR_MSG_ITEM_CHANGED, CR_MSG_PROFESSION_CHANGED, u32(FrMsgHoverChanged)})
        FrameRegisterNotify(g->frameId, code);
    GroupLayout(g);
}

// change[0] is the frame now under the mouse. When it is neither a picker nor inside one, nothing
// fades, so the last picker stays bright after the mouse has left the group.
void GroupHover(Group* g, const u32* change) {
    if (!change || !change[0]) return;
    // The count of pickers stands for "none found" and also keeps the search loop running.
    u32 hovered = kCrItemColorPickers;
    for (u32 s = 0; s < kCrItemColorPickers && hovered == kCrItemColorPickers; ++s) {
        const u32 picker = FrameGetChild(g->frameId, s);
        if (picker && (picker == change[0] || FrameContains(picker, change[0]))) hovered = s;
    }
    if (hovered == kCrItemColorPickers) return;
    for (u32 s = 0; s < kCrItemColorPickers; ++s)
        if (const u32 picker = FrameGetChild(g->frameId, s))
            FrameFade(picker, s == hovered ? kDim : kBright, s == hovered ? kBright : kDim, kHoverFade, 0);
}

// Answers true when the notification was a picker's head switch or dye choice, even if its payload
// was then refused. Label notifications come from children 5 to 9 and are turned away by the first
// test.
bool GroupNotify(Group* g, const FrNotifyInfo* n) {
    if (n->childId >= kCrItemColorPickers) return false;
    if (n->code != kCrPickNotifyShowHead && n->code != kCrPickNotifyDye) return false;
    // State 4 is this step's own, so a notification that arrives in another state changes the
    // context without a sound.
    if (g->context->state == 4) CrPlaySound(kPickSound);
    if (n->code == kCrPickNotifyShowHead) {
        if (n->wparam) CrContextSetOption(g->context, CR_OPTION_SHOW_HEAD);
        else CrContextClearOption(g->context, CR_OPTION_SHOW_HEAD);
        return true;
    }
    const auto* r = reinterpret_cast<const u32*>(n->wparam);
    // Both values index tables of fixed size, so they are checked before use. A payload of {1, 3}
    // gives the torso the dye of preset 3.
    if (!r || r[0] >= kCrSlots || r[1] >= 8) return true;
    CrContextSetSlotDye(g->context, r[0], CrContextPresetDye(r[1]));
    return true;
}

// The context may name a slot that has no picker here; such slots are ignored.
void GroupItemChanged(Group* g, u32 slot) {
    if (slot >= kCrItemColorPickers) return;
    if (const u32 picker = FrameGetChild(g->frameId, slot)) {
        FrameSendMessage(picker, kCrPickShowItem, CrContextSlotItem(g->context, slot), 0);
        FrameSendMessage(picker, kCrPickSelectDye, CrContextSlotDye(g->context, slot), 0);
        // Setting the item and the dye is followed by clearing the icon's content, so that it is
        // drawn anew.
        FrameSendMessage(picker, kCrPickRepaint, 0, 0);
    }
}

void GroupProfession(Group* g) {
    for (u32 s = 0; s < kCrItemColorPickers; ++s) {
        const u32 picker = FrameGetChild(g->frameId, s);
        if (!picker) continue;
        // An empty slot (item 0) gets neither message, so its picker keeps the item and dye it
        // had; its brightness and layout are still renewed.
        if (const u32 item = CrContextSlotItem(g->context, s)) {
            FrameSendMessage(picker, kCrPickShowItem, item, 0);
            FrameSendMessage(picker, kCrPickSelectDye, CrContextSlotDye(g->context, s), 0);
        }
        InitialAlpha(g, s);
        // This must come after kCrPickShowItem, because PickerShow applies a layout too, chosen by
        // the item. Here the profession decides for the head picker.
        FrameApplyLayout(picker, s != 0 ? u"CharCreate-ItemColorPick"
                                 : NoHelmColor(g->context->profession) ? u"CharCreate-ItemColorNoHelmColor"
                                                                       : u"CharCreate-ItemColorPickHead");
        FrameSendMessage(picker, kCrPickRepaint, 0, 0);
    }
    GroupLayout(g);
}

// Picker.
struct Picker : UiCtlInstance {
    u32 slot = 0;
    // The preset dye ids in swatch order, filled once in PickerAttach; the index is what the
    // colour control reports and takes.
    std::vector<u32> dyes;
    bool selecting = false;  // a programmatic select is no player's choice
};

// Shows an item in the icon, with 0 for none. An undyed helm in the head picker also hides the
// swatches; the next item that takes dye shows them again, since both the visibility and the
// layout are set on every call.
void PickerShow(Picker* p, u32 item) {
    const u32 icon = FrameGetChild(p->frameId, kCrPickIcon);
    KV_ASSERTM(icon, "CrItemColor: no icon");
    // The message carries a pointer to this local, so it is valid only during the send.
    const GmCtlItemImageItem m{0, item, 0};
    FrameSendMessage(icon, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&m), 0);
    const bool undyed = p->slot == 0 && item && CrItemColorIsUndyedHelm(item);
    if (const u32 colors = FrameGetChild(p->frameId, kCrPickColors)) FrameShow(colors, !undyed);
    FrameApplyLayout(p->frameId, undyed ? u"CharCreate-ItemColorNoHelmColor"
                               : p->slot == 0 ? u"CharCreate-ItemColorPickHead"
                                              : u"CharCreate-ItemColorPick");
    FrameInvalidateLayout(p->frameId);
}

// Creates the icon, the eight swatches and, for the head slot only, the check box. The item and
// the dye are not known here; the group sends them afterwards.
void PickerAttach(Picker* p, u32 slot) {
    KV_ASSERTM(slot <= 8, "CrItemColor: picker slot");
    p->slot = slot;
    const GmCtlItemImageCreate icon{2, 0, 0, 0};
    const u32 image = FrameCreate(p->frameId, 0, kCrPickIcon, GmCtlItemImageProc, uintptr_t(&icon), u"ItemIcon");
    if (image) FrameSetMouseFlags(image, 0, ~0u);
    // The list is filled before its data pointer is handed to the colour control, because a later
    // push_back could move the buffer.
    for (u32 i = 0; i < 8; ++i) p->dyes.push_back(CrContextPresetDye(i));
    const GmCtlColorPickCreate colors{p->dyes.data(), 0, 0, u32(p->dyes.size()), 2, ~0u};
    FrameCreate(p->frameId, 256, kCrPickColors, GmCtlColorPickProc, uintptr_t(&colors), u"Colors");
    if (slot == 0) {
        const u32 check = FrameCreate(p->frameId, 8192, kCrPickShowHead, CrShowHeadProc, 0, u"ShowHead");
        if (check) CtlBtnSetText(check, CrText(409));
        FrameApplyLayout(p->frameId, u"CharCreate-ItemColorPickHead");
    } else {
        FrameApplyLayout(p->frameId, u"CharCreate-ItemColorPick");
    }
    // The closing connection makes OnControl show item 0, so the icon lets go of an item id that
    // belonged to that connection.
    FrameRegisterNotify(p->frameId, UI_MSG_GAME_CONNECTION_CLOSED);
}

// Turns the children's notifications into the picker's own. The colour control's wparam is a
// swatch index, and the slot is added so that the group knows which picker spoke.
bool PickerNotify(Picker* p, const FrNotifyInfo* n) {
    if (n->childId == kCrPickColors && n->code == GM_COLORPICK_NOTIFY_PICKED) {
        // The click sent by kCrPickSelectDye comes back here; it is taken but not reported, or
        // showing the context's dye would write it back as a choice.
        if (p->selecting) return true;
        // The pair lives on the stack, so the parent must read it during the call, as GroupNotify
        // does.
        const u32 pick[2] = {p->slot, u32(n->wparam)};
        FrameNotifyParent(p->frameId, kCrPickNotifyDye, uintptr_t(pick), 0);
        // Choosing a head colour shows the head item.
        if (const u32 check = FrameGetChild(p->frameId, kCrPickShowHead)) {
            // Only the picker of slot 0 has a check box, so the other pickers never get here.
            CtlBtnSetChecked(check, 1);
            FrameNotifyParent(p->frameId, kCrPickNotifyShowHead, 1, 0);
        }
        return true;
    }
    if (n->childId == kCrPickShowHead && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
        CrPlaySound(kPickSound);
        FrameNotifyParent(p->frameId, kCrPickNotifyShowHead, n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
        return true;
    }
    return false;
}

class CGroup : public Group {
public:
    void OnHoverChanged(uintptr_t w) override { GroupHover(this, reinterpret_cast<const u32*>(w)); }
    void OnAttach(uintptr_t w) override {
        // The message points to a word that holds the creation parameter, hence the two steps to
        // reach the context.
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrItemColor: no context");
        GroupAttach(this);
    }
    void OnChildNotify(uintptr_t w) override { GroupNotify(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CR_MSG_SEX_CHANGED:
                // A change of sex leaves items and dyes as they are; only the icons are cleared to
                // be drawn again.
                for (u32 s = 0; s < kCrItemColorPickers; ++s)
                    if (const u32 picker = Child(s)) FrameSendMessage(picker, kCrPickRepaint, 0, 0);
                return 0;
            case CR_MSG_ITEM_CHANGED: GroupItemChanged(this, u32(w)); return 0;
            case CR_MSG_PROFESSION_CHANGED: GroupProfession(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CPicker : public Picker {
public:
    void OnAttach(uintptr_t w) override { PickerAttach(this, u32(*reinterpret_cast<const uintptr_t*>(w))); }
    void OnChildNotify(uintptr_t w) override { PickerNotify(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kCrPickSelectDye: {
                const u32 colors = Child(kCrPickColors);
                KV_ASSERTM(colors, "CrItemColor: no swatches");
                // The flag must be set around the sends, because the swatch click reports back to
                // PickerNotify while it is set. A dye that matches no preset sends no click and
                // leaves the selection alone.
                selecting = true;
                for (u32 i = 0; i < dyes.size(); ++i)
                    if (dyes[i] == u32(w)) FrameSendMessage(colors, GM_COLORPICK_MSG_CLICK, i, 0);
                selecting = false;
                return 0;
            }
            case kCrPickShowItem: PickerShow(this, u32(w)); return 0;
            case UI_MSG_GAME_CONNECTION_CLOSED: PickerShow(this, 0); return 0;
            case kCrPickRepaint:
                if (const u32 icon = Child(kCrPickIcon)) FrameClearContent(icon);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};
}  // namespace ICrItemColor

using namespace ICrItemColor;

u32 CrItemColorIsUndyedHelm(u32 item) {
    // The item is looked up before its byte is read, so an unknown id simply counts as dyeable.
    if (!ItCliItemExists(item)) return 0;
    const u32 b = ItCliGetItemByte77(item);
    return b == kUndyedHelmA || b == kUndyedHelmB ? 1 : 0;
}

u32 CrItemColorGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGroup>::Proc(info, w, l);
}

u32 CrItemColorPickProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPicker>::Proc(info, w, l);
}

namespace {

// The show-head check box, its indicator a 16-square box.
class CShowHead final : public UiCtlInstance {
public:
    // Names the button procedure as the base, so messages not answered in OnControl get the usual
    // check box behaviour.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBtnProc); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_BTN_MSG_INDICATOR) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlBtnIndicator*>(l) = {16, 16, 2};
        return 0;
    }
};

}  // namespace

u32 CrShowHeadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CShowHead>::Proc(info, w, l);
}
