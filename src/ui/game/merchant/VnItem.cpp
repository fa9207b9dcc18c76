#include "ui/game/merchant/VnItem.h"

#include <cstdio>

#include "base/rtl/EdAssert.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGlue.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMouse.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/controls/GmTipItem.h"

namespace {

constexpr u32 kFlagsPlain = 77, kFlagsSecondary = 79;
constexpr u32 kTipVendor = 255;

// Describable: the item client holds it whole.
bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }

void BuildChildren(VnItem& row) {
    const u32 f = row.frame;
    const GmCtlItemImageCreate icon{2, 0, 0, 0};
    FrameCreate(f, 0x300, kVnItemIcon, GmCtlItemImageProc, uintptr_t(&icon), u"ImgItem");
    if (const u32 name = FrameCreate(f, 0x300, kVnItemName, CtlTextMlProc, 0, u"TxtName")) {
        FrameSetMouseFlags(name, 0, ~0u);
        CtlTextMlSetFlags(name, 16);
        if (row.Detail()) FrameSetFont(name, 7);
    }
    if (const u32 sel = FrameCreate(f, 0x300, kVnItemSelection, GmCtlSelectionProc, 0, u"Selection"))
        FrameSetLayer(sel, -1);
    if (row.Detail()) {
        const CtlViewCreate content{0x10000, CtlTextMlProc, 0};
        FrameCreate(f, 0x8000, kVnItemDesc, UiCtlViewProc, uintptr_t(&content), u"TxtDesc");
    }
}

void SetItem(VnItem& row, u32 item) {
    row.item = item;
    const GmCtlItemImageItem shown{0, item, GM_ITEM_KIND_ITEM};
    if (const u32 icon = row.Child(kVnItemIcon)) FrameSendMessage(icon, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
    if (!row.Detail()) row.VnItemSetTooltip();
    row.VnItemUpdate(1);
}

// The quantity entry's state.
struct Quantity {
    u32 frame;
    VnQuantityRecord r;
};

void Show(const Quantity& q) {
    // Ten digits and the terminator hold every u32.
    char digits[11] = {};
    const int n = std::snprintf(digits, sizeof digits, "%u", q.r.value);
    KV_ASSERTM(n > 0 && n < int(sizeof digits), "VnQuantity: the value does not fit");
    char16_t text[11] = {};
    for (int i = 0; i < n; ++i) text[i] = char16_t(digits[i]);
    if (const u32 edit = FrameGetChild(q.frame, kVnQuantityEdit)) CtlEditSetText(edit, text);
}

void SetValue(Quantity& q, u32 requested, bool display, bool notify) {
    const u32 v = VnQuantityCheck(requested, q.r.step, q.r.maximum);
    if (v == q.r.value) return;
    q.r.value = v;
    if (display) Show(q);
    if (notify) FrameNotifyParent(q.frame, VN_QUANTITY_NOTIFY_CHANGED, v, 0);
}

Quantity* QuantityOf(const FrMsgInfo* info) {
    auto* q = info->data ? reinterpret_cast<Quantity*>(*info->data) : nullptr;
    KV_ASSERTM(q, "VnQuantity: no state");
    return q;
}

void QuantityChild(Quantity& q, const FrNotifyInfo& n) {
    if (n.childId == kVnQuantityEdit) {
        switch (n.code) {
            case CTL_EDIT_NOTIFY_CHANGED: {
                char16_t text[16] = {};
                // The edit holds at most 10 characters.
                CtlEditGetText(FrameGetChild(q.frame, kVnQuantityEdit), 16, text);
                SetValue(q, VnQuantityParse(text), false, true);
                break;
            }
            case CTL_EDIT_NOTIFY_BLUR: Show(q); break;
            case CTL_EDIT_NOTIFY_ENTER:
            case CTL_EDIT_NOTIFY_ESCAPE:
            case CTL_EDIT_NOTIFY_TAB: FrameSetFocus(0); break;
            default: break;
        }
    } else if (n.childId == kVnQuantitySpinner && (n.code == CTL_SCROLL_NOTIFY_STEP_FWD || n.code == CTL_SCROLL_NOTIFY_STEP_BACK)) {
        u32 v = 0;
        if (n.code == CTL_SCROLL_NOTIFY_STEP_BACK) v = q.r.value + q.r.step < q.r.value ? q.r.maximum : q.r.value + q.r.step;
        else v = q.r.value < q.r.step ? q.r.step : q.r.value - q.r.step;
        SetValue(q, v, true, true);
    }
}

}  // namespace

void VnItem::VnItemAdjustFlags(u32* flags) { KV_ASSERTM(flags, "VnItem: no flags"); }

void VnItem::VnItemUpdate(u32) {
    u32 icon = VN_ITEM_ICON_PLAIN;
    const bool known = Known(item);
    if (known && (ItCliGetItemEquipPosition(item) != 9 || ItCliGetItemFlagByte(item))) icon = VN_ITEM_ICON_MARKED;
    if (known && ItCliGetItemFlags(item)) icon |= VN_ITEM_ICON_FLAGGED;
    if (const u32 image = Child(kVnItemIcon)) FrameSendMessage(image, GM_ITEMIMAGE_MSG_FLAGS, icon, 0);
    const u32 base = secondary ? kFlagsSecondary : kFlagsPlain;
    u32 flags = base;
    VnItemAdjustFlags(&flags);
    const u16 *name = nullptr, *desc = nullptr;
    if (known) ItCliDescribeItem(item, flags, secondary, 0, &name, &desc);
    if (const u32 t = Child(kVnItemName)) CtlTextMlSetText(t, TextChars(name ? name : TextGet(1)));
    if (!Detail()) return;
    if (known && flags != base) {
        const u16* ignored = nullptr;
        ItCliDescribeItem(item, base, secondary, 0, &ignored, &desc);
    }
    if (const u32 view = Child(kVnItemDesc)) CtlTextMlSetText(view, TextChars(desc ? desc : TextGet(1)));
}

void VnItem::VnItemSetTooltip() {
    const GmTipItemRecord tip{item, kTipVendor};
    FrameSetTooltip(frame, 0, GmTipItemProc, &tip, sizeof tip);
}

bool VnItem::Detail() const { return FrameTestStyle(frame, VN_ITEM_DETAIL) != 0; }
u32 VnItem::Child(u32 id) const { return FrameGetChild(frame, id); }

VnItem* VnItemOf(const FrMsgInfo* info) {
    auto* row = info->data ? reinterpret_cast<VnItem*>(*info->data) : nullptr;
    KV_ASSERTM(row, "VnItem: no row object");
    return row;
}

void VnItemAttach(const FrMsgInfo* info, uintptr_t w, VnItem* row, const char16_t* layout,
                  const char16_t* detailLayout, bool alwaysLayout) {
    KV_ASSERTM(info->data && *info->data == 0, "VnItem: attached twice");
    *info->data = reinterpret_cast<uintptr_t>(row);
    row->frame = info->frameId;
    FrameRegisterNotify(row->frame, UI_MSG_ICON_INVALIDATED);
    FrameRegisterNotify(row->frame, UI_MSG_ITEM_UPDATED);
    BuildChildren(*row);
    if (alwaysLayout || FrameTestStyle(row->frame, VN_ITEM_LAYOUT)) FrameApplyLayout(row->frame, row->Detail() ? detailLayout : layout);
    // Attach hands over the address of the creation parameter.
    const auto* create = w ? *reinterpret_cast<const VnItemCreate* const*>(w) : nullptr;
    if (create && create->item) SetItem(*row, create->item);
}

u32 VnItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgAttach: VnItemAttach(info, w, new VnItem, u"VnItem", u"VnItem-Detail", false); return 0;
        case FrMsgDetach:
            delete VnItemOf(info);
            *info->data = 0;
            return 0;
        case FrMsgMouseDown: FrameNotifyPress(info->frameId, w); return 0;
        case FrMsgMouseHover: {
            const VnItem* row = VnItemOf(info);
            if (!row->Detail())
                if (const u32 sel = row->Child(kVnItemSelection)) FrameSendMessage(sel, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
            return FrameDefProc(info, w, l);
        }
        case FrMsgPlaced: FramePlaceTooltipAside(info->frameId); return FrameDefProc(info, w, l);
        case VN_ITEM_MSG_UNSELECT:
        case VN_ITEM_MSG_SELECT:
            if (const u32 sel = VnItemOf(info)->Child(kVnItemSelection))
                FrameSendMessage(sel, GM_SELECTION_MSG_SELECT, info->code == VN_ITEM_MSG_SELECT ? 1 : 0, 0);
            return 0;
        case VN_ITEM_MSG_FORGET: VnItemOf(info)->item = 0; return 0;
        case VN_ITEM_MSG_GET_ITEM:
        case VN_ITEM_MSG_GET_ITEM_2:
            KV_ASSERTM(w, "VnItem: no out pointer");
            *reinterpret_cast<u32*>(w) = VnItemOf(info)->item;
            return 0;
        case VN_ITEM_MSG_SET_ITEM:
            if (const auto* c = reinterpret_cast<const VnItemCreate*>(w)) SetItem(*VnItemOf(info), c->item);
            return 0;
        case VN_ITEM_MSG_SET_SECONDARY: {
            VnItem* row = VnItemOf(info);
            if (row->secondary == u32(w)) return 0;
            row->secondary = u32(w);
            row->VnItemUpdate(0);
            return 0;
        }
        case UI_MSG_ITEM_UPDATED: {
            const auto* item = reinterpret_cast<const u32*>(w);
            VnItem* row = VnItemOf(info);
            if (item && row->item && *item == row->item) row->VnItemUpdate(0);
            return 0;
        }
        case UI_MSG_ICON_INVALIDATED: {
            VnItem* row = VnItemOf(info);
            if (!row->item || u32(w) != row->item) return 0;
            row->VnItemUpdate(0);
            if (const u32 icon = row->Child(kVnItemIcon)) FrameClearContent(icon);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}

u32 VnQuantityCheck(u32 a, u32 step, u32 maximum) {
    // A maximum below the step wins too: never more than the maximum.
    if (a > maximum || maximum < step) return maximum;
    if (a < step) return step;
    return step ? step * (a / step) : a;
}

u32 VnQuantityParse(const char16_t* text) {
    u64 v = 0;
    for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + u32(*p - u'0');
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return u32(v);
}

u32 VnQuantityGet(u32 entry) {
    u32 v = 0;
    if (entry) FrameSendMessage(entry, VN_QUANTITY_MSG_GET, uintptr_t(&v), 0);
    return v;
}

u32 VnQuantityProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(info->data && *info->data == 0, "VnQuantity: attached twice");
            auto* q = new Quantity{f, {}};
            *info->data = reinterpret_cast<uintptr_t>(q);
            if (const u32 label = FrameCreate(f, 0xA000, kVnQuantityLabel, CtlTextProc, 0, u"TxtLabel"))
                CtlTextSetText(label, TextChars(TextGet(1044)));
            if (const u32 edit = FrameCreate(f, 0x200000, kVnQuantityEdit, UiCtlEditProc, 0, u"Edit"))
                CtlEditSetMaxLength(edit, 10);
            if (const u32 spin = FrameCreate(f, CTL_SCROLL_BUTTONS_ONLY, kVnQuantitySpinner, UiCtlScrollProc, 0, u"Spinner"))
                CtlScrollSetRange(spin, 0, 1);
            if (const auto* r = w ? *reinterpret_cast<const VnQuantityRecord* const*>(w) : nullptr) {
                q->r.step = r->step;
                q->r.maximum = r->maximum;
                SetValue(*q, r->value, true, false);
            }
            Show(*q);
            FrameApplyLayout(f, u"VnQuantity");
            return 0;
        }
        case FrMsgDetach:
            delete QuantityOf(info);
            *info->data = 0;
            return 0;
        case FrMsgChildNotify:
            if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) QuantityChild(*QuantityOf(info), *n);
            return 0;
        case VN_QUANTITY_MSG_GET:
            if (w) *reinterpret_cast<u32*>(w) = QuantityOf(info)->r.value;
            return 0;
        case VN_QUANTITY_MSG_STEP: QuantityOf(info)->r.step = u32(w); return 0;
        case VN_QUANTITY_MSG_MAX: {
            Quantity* q = QuantityOf(info);
            q->r.maximum = u32(w);
            SetValue(*q, q->r.value, true, false);
            return 0;
        }
        case VN_QUANTITY_MSG_SET: SetValue(*QuantityOf(info), u32(w), true, false); return 0;
        default: return FrameDefProc(info, w, l);
    }
}
