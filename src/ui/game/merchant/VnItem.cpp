/*
 * Draws one vendor item as a row and runs the number entry used to pick an amount. A row is built
 * by VnItemAttach; SetItem then stores the item, hands it to the icon and calls VnItemUpdate,
 * which turns the stored item and secondary value into icon flags and text. Client notices and the
 * secondary message rerun that same update, so the two fields are the row's whole state. In the
 * entry, typing, the spinner and parent messages all go through SetValue, which applies
 * VnQuantityCheck and tells the parent only about the user's own changes.
 */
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
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/controls/GmTipItem.h"

namespace {

// Flag words for ItCliDescribeItem. They differ only in the bit worth 2, which is set when the row
// has a nonzero secondary value.
constexpr u32 kFlagsPlain = 77, kFlagsSecondary = 79;
constexpr u32 kTipVendor = 255;

// Describable: the item client holds it whole.
bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }

// The children depend on the form: only a detail row gets the description view and the name font
// 7. The creation records are locals, so their addresses are good only while this function runs.
void BuildChildren(VnItem& row) {
    const u32 f = row.frameId;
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

// The item is stored first because the tooltip and the update both read it from the row. Both are
// virtual calls, so a derived row's overrides run here. Item 0 is accepted and leaves the row with
// the fallback text.
void SetItem(VnItem& row, u32 item) {
    row.item = item;
    const GmCtlItemImageItem shown{0, item, GM_ITEM_KIND_ITEM};
    if (const u32 icon = row.Child(kVnItemIcon)) FrameSendMessage(icon, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
    // A detail row shows the description in itself and gets no tooltip from here.
    if (!row.Detail()) row.VnItemSetTooltip();
    row.VnItemUpdate(1);
}

// The quantity entry.
class CQuantity : public UiCtlInstance {
public:
    VnQuantityRecord r;

    void Show() {
        // Ten digits and the terminator hold every u32.
        char digits[11] = {};
        const int n = std::snprintf(digits, sizeof digits, "%u", r.value);
        KV_ASSERTM(n > 0 && n < int(sizeof digits), "VnQuantity: the value does not fit");
        char16_t text[11] = {};
        for (int i = 0; i < n; ++i) text[i] = char16_t(digits[i]);
        if (const u32 edit = Child(kVnQuantityEdit)) CtlEditSetText(edit, text);
    }

    // Every change of the value ends here. When the checked value equals the current one nothing
    // happens, neither a redraw nor a notice, so a caller that must refresh the text calls Show
    // itself.
    void SetValue(u32 requested, bool display, bool notify) {
        const u32 v = VnQuantityCheck(requested, r.step, r.maximum);
        if (v == r.value) return;
        r.value = v;
        if (display) Show();
        if (notify) FrameNotifyParent(frameId, VN_QUANTITY_NOTIFY_CHANGED, v, 0);
    }

    void OnAttach(uintptr_t w) override {
        UiMakeText(frameId, kVnQuantityLabel, 0xA000, 1044, u"TxtLabel");
        if (const u32 edit = FrameCreate(frameId, 0x200000, kVnQuantityEdit, UiCtlEditProc, 0, u"Edit"))
            CtlEditSetMaxLength(edit, 10);
        // The scroll control serves as a pair of buttons: its position is never read, only its
        // step notices are.
        if (const u32 spin = FrameCreate(frameId, CTL_SCROLL_BUTTONS_ONLY, kVnQuantitySpinner, UiCtlScrollProc, 0, u"Spinner"))
            CtlScrollSetRange(spin, 0, 1);
        if (const auto* given = w ? *reinterpret_cast<const VnQuantityRecord* const*>(w) : nullptr) {
            // Step and maximum must be in place before SetValue, which checks the value against
            // them. Without a record the defaults of 1 remain.
            r.step = given->step;
            r.maximum = given->maximum;
            SetValue(given->value, true, false);
        }
        // Needed even after SetValue, which skips the display when the given value comes out as
        // the default 1.
        Show();
        FrameApplyLayout(frameId, u"VnQuantity");
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnQuantityEdit) {
            switch (n->code) {
                case CTL_EDIT_NOTIFY_CHANGED: {
                    char16_t text[16] = {};
                    // The edit holds at most 10 characters.
                    CtlEditGetText(Child(kVnQuantityEdit), 16, text);
                    // The text is not rewritten while the user types. With step 5 and maximum 250,
                    // typing 7 stores and reports 5 while the box still reads 7; the blur case
                    // then shows 5. An emptied box parses as 0 and is raised to the step.
                    SetValue(VnQuantityParse(text), false, true);
                    break;
                }
                case CTL_EDIT_NOTIFY_BLUR: Show(); break;
                // All three keys just give up the focus. Escape restores nothing, since each edit
                // has already been applied and reported.
                case CTL_EDIT_NOTIFY_ENTER:
                case CTL_EDIT_NOTIFY_ESCAPE:
                case CTL_EDIT_NOTIFY_TAB: FrameSetFocus(0); break;
                default: break;
            }
        } else if (n->childId == kVnQuantitySpinner &&
                   (n->code == CTL_SCROLL_NOTIFY_STEP_FWD || n->code == CTL_SCROLL_NOTIFY_STEP_BACK)) {
            u32 v = 0;
            // A step back raises the value and a step forward lowers it. A sum that wraps past the
            // u32 range is smaller than the old value and becomes the maximum; a value below the
            // step would wrap when lowered and becomes the step. SetValue then limits the result,
            // so 5 lowered by a step of 5 gives 0 and is raised to 5 again.
            if (n->code == CTL_SCROLL_NOTIFY_STEP_BACK) v = r.value + r.step < r.value ? r.maximum : r.value + r.step;
            else v = r.value < r.step ? r.step : r.value - r.step;
            SetValue(v, true, true);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_QUANTITY_MSG_GET:
                if (w) *reinterpret_cast<u32*>(w) = r.value;
                return 0;
            // Only stored; the new step counts from the next value that is checked. A new maximum,
            // by contrast, is applied to the current value at once, without a notice to the
            // parent.
            case VN_QUANTITY_MSG_STEP: r.step = u32(w); return 0;
            case VN_QUANTITY_MSG_MAX:
                r.maximum = u32(w);
                SetValue(r.value, true, false);
                return 0;
            case VN_QUANTITY_MSG_SET: SetValue(u32(w), true, false); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

// The base row keeps the flags as they are. In a detail row an override affects the name only,
// because VnItemUpdate fetches the description again with the unadjusted flags.
void VnItem::VnItemAdjustFlags(u32* flags) { KV_ASSERTM(flags, "VnItem: no flags"); }

// Rebuilds everything shown from the item and secondary fields. The base row ignores the argument;
// SetItem passes 1 and the message handlers pass 0, which an override can tell apart.
void VnItem::VnItemUpdate(u32) {
    u32 icon = VN_ITEM_ICON_PLAIN;
    const bool known = Known(item);
    // Only a known item is queried. The marked value 0x42 contains the plain 2, and the flagged
    // bit is added on top, so a marked and flagged item sends 0xC2.
    if (known && (ItCliGetItemEquipPosition(item) != 9 || ItCliGetItemFlagByte(item))) icon = VN_ITEM_ICON_MARKED;
    if (known && ItCliGetItemFlags(item)) icon |= VN_ITEM_ICON_FLAGGED;
    if (const u32 image = Child(kVnItemIcon)) FrameSendMessage(image, GM_ITEMIMAGE_MSG_FLAGS, icon, 0);
    const u32 base = secondary ? kFlagsSecondary : kFlagsPlain;
    u32 flags = base;
    VnItemAdjustFlags(&flags);
    // These stay null for an item that is not fully known, and text 1 is shown instead. The
    // item-updated notice brings the real text later.
    const u16 *name = nullptr, *desc = nullptr;
    if (known) ItCliDescribeItem(item, flags, secondary, 0, &name, &desc);
    if (const u32 t = Child(kVnItemName)) CtlTextMlSetText(t, TextChars(name ? name : TextGet(1)));
    if (!Detail()) return;
    // The name has already been handed over, so this second call is needed only for the
    // description, and only if the flags were really changed.
    if (known && flags != base) {
        const u16* ignored = nullptr;
        ItCliDescribeItem(item, base, secondary, 0, &ignored, &desc);
    }
    if (const u32 view = Child(kVnItemDesc)) CtlTextMlSetText(view, TextChars(desc ? desc : TextGet(1)));
}

void VnItem::VnItemSetTooltip() {
    const GmTipItemRecord tip{item, kTipVendor};
    FrameSetTooltip(frameId, 0, GmTipItemProc, &tip, sizeof tip);
}

bool VnItem::Detail() const { return FrameTestStyle(frameId, VN_ITEM_DETAIL) != 0; }

// The order matters: SetItem sends to the children, so they must exist before the item is set. A
// missing record or item 0 leaves the row empty until a set-item message arrives.
void VnItem::VnItemAttach(uintptr_t w, const char16_t* layout, const char16_t* detailLayout, bool alwaysLayout) {
    FrameRegisterNotify(frameId, UI_MSG_ICON_INVALIDATED);
    FrameRegisterNotify(frameId, UI_MSG_ITEM_UPDATED);
    BuildChildren(*this);
    if (alwaysLayout || FrameTestStyle(frameId, VN_ITEM_LAYOUT)) FrameApplyLayout(frameId, Detail() ? detailLayout : layout);
    // Attach hands over the address of the creation parameter.
    const auto* create = w ? *reinterpret_cast<const VnItemCreate* const*>(w) : nullptr;
    if (create && create->item) SetItem(*this, create->item);
}

void VnItem::OnMouseDown(uintptr_t w) { FrameNotifyPress(frameId, w); }

// Only the compact form highlights under the mouse; a detail row still answers the select
// messages.
void VnItem::OnMouseHover(uintptr_t w) {
    if (!Detail())
        if (const u32 sel = Child(kVnItemSelection)) FrameSendMessage(sel, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
}

void VnItem::OnMsg42(uintptr_t) { FramePlaceTooltipAside(frameId); }

u32 VnItem::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case VN_ITEM_MSG_UNSELECT:
        case VN_ITEM_MSG_SELECT:
            if (const u32 sel = Child(kVnItemSelection))
                FrameSendMessage(sel, GM_SELECTION_MSG_SELECT, info->code == VN_ITEM_MSG_SELECT ? 1 : 0, 0);
            return 0;
        // With the item at 0, later update and icon notices no longer match this row, so what it
        // shows stays until a new item or secondary value is set.
        case VN_ITEM_MSG_FORGET: item = 0; return 0;
        case VN_ITEM_MSG_GET_ITEM:
        case VN_ITEM_MSG_GET_ITEM_2:
            KV_ASSERTM(w, "VnItem: no out pointer");
            *reinterpret_cast<u32*>(w) = item;
            return 0;
        case VN_ITEM_MSG_SET_ITEM:
            if (const auto* c = reinterpret_cast<const VnItemCreate*>(w)) SetItem(*this, c->item);
            return 0;
        case VN_ITEM_MSG_SET_SECONDARY:
            if (secondary == u32(w)) return 0;
            secondary = u32(w);
            VnItemUpdate(0);
            return 0;
        case UI_MSG_ITEM_UPDATED: {
            // This notice passes a pointer to the item id, while the icon notice below passes the
            // id itself in the parameter.
            const auto* updated = reinterpret_cast<const u32*>(w);
            if (updated && item && *updated == item) VnItemUpdate(0);
            return 0;
        }
        case UI_MSG_ICON_INVALIDATED:
            if (!item || u32(w) != item) return 0;
            VnItemUpdate(0);
            if (const u32 icon = Child(kVnItemIcon)) FrameClearContent(icon);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 VnItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<VnItem>::Proc(info, w, l); }

// The order of the tests decides the result. With step 100 and maximum 250, a request of 300 gives
// 250, which need not be a multiple of the step; 40 gives 100 and 230 is rounded down to 200. A
// step of 0 turns rounding off and avoids a division by zero.
u32 VnQuantityCheck(u32 a, u32 step, u32 maximum) {
    // A maximum below the step wins too: never more than the maximum.
    if (a > maximum || maximum < step) return maximum;
    if (a < step) return step;
    return step ? step * (a / step) : a;
}

// Stops at the first character that is not a digit, so "12a3" gives 12, and null or empty text
// gives 0. The sum is 64 bits wide and tested after each digit, so it cannot overflow:
// "9999999999" returns the largest u32.
u32 VnQuantityParse(const char16_t* text) {
    u64 v = 0;
    for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + u32(*p - u'0');
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return u32(v);
}

// Gives 0 when there is no entry, or when nothing answers the message.
u32 VnQuantityGet(u32 entry) {
    u32 v = 0;
    if (entry) FrameSendMessage(entry, VN_QUANTITY_MSG_GET, uintptr_t(&v), 0);
    return v;
}

u32 VnQuantityProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CQuantity>::Proc(info, w, l); }
