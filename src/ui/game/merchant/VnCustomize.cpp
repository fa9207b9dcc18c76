/*
 * Runs the vendor page that customizes one inventory item for the fee in the vendor record. One
 * row class serves both the inventory pane and the detail row; the page sends the detail row the
 * selected item and the fee, and that row reports back when the item becomes affordable or stops
 * being so, which drives the Customize button. A click sends the transaction at once or after a
 * confirmation, then the page waits with the button disabled. The base class handles the result
 * and calls Settled, which works the button out afresh.
 */
#include "ui/game/merchant/VnCustomize.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/game/inventory/MarpConfirmRemoval.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnPlayerInventory.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"

namespace {

// Two different flag words: the first bit is tested in the flags of the item's info, the second in
// the flags of the item itself.
constexpr u32 kCustomizable = 0x2000000, kNoCustomize = 0x80;

bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }
u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }
bool Customized(u32 item) { return Known(item) && ItCliHasCustomText(item); }

class CCustomizeRow : public VnItem {
public:
    u32 affordable = 0;
    u32 fee = 0;

    // Reports changes, not states: for an affordable item with a fee of 100, gold falling from 150
    // to 100 sends nothing, and falling on to 99 sends 0. A new row starts at 0, so the page has
    // to begin with its button disabled.
    void Afford() {
        const u32 can = item && Gold() >= fee && VnCustomizeQualifies(item) ? 1 : 0;
        if (can == affordable) return;
        affordable = can;
        if (Detail()) FrameNotifyParent(frameId, VN_CUSTOMIZE_ROW_NOTIFY_AFFORDABLE, can, 0);
    }
    void VnItemUpdate(u32 changed) override {
        VnItem::VnItemUpdate(changed);
        const bool c = Customized(item);
        if (const u32 name = Child(kVnItemName)) CtlTextMlSetTextColor(name, c ? &kVnColorSecondary : &kVnColorNormal);
        if (const u32 t = Detail() ? 0 : Child(kVnCustomizeRowCustomized)) {
            FrameShow(t, c);
            if (c) UiSetText(t, 979);
        }
        Afford();
    }

    void OnAttach(uintptr_t w) override {
        if (Detail()) {
            FrameCreate(frameId, GM_GOLD_RED_CARRIED, kVnCustomizeRowGold, GmGoldProc, 0, u"Gold");
        } else if (const u32 t = UiMakeText(frameId, kVnCustomizeRowCustomized, 0xA000, UI_NO_TEXT, u"TxtCustomized", 2)) {
            FrameShow(t, 0);
        }
        FrameRegisterNotify(frameId, UI_MSG_GOLD_CHANGED);
        VnItemAttach(w, u"VnCustomize-Item", u"VnCustomize-Item-Detail", true);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_CUSTOMIZE_ROW_MSG_FEE:
                fee = u32(w);
                if (const u32 g = Child(kVnCustomizeRowGold)) FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, fee, 0);
                Afford();
                return 0;
            case UI_MSG_GOLD_CHANGED: Afford(); return 0;
            default: return VnItem::OnControl(info, w, l);
        }
    }
};

class CVnCustomize : public CVnPendingPage {
public:
    CVnCustomize() : CVnPendingPage({kVnKindCustomizer, kVnCustomizeError, kVnCustomizeSound}) {}
    u32 fee = 0;
    u32 item = 0;

    void OnAttach(uintptr_t w) override {
        // w points to a slot that holds the record pointer, hence the double indirection. The
        // record is readable only during the add-page message, so the fee is copied here.
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindCustomizer, "VnCustomize: not a customizer record");
        fee = r->value;
        UiMakeText(frameId, kVnCustomizeHelp, 0x10000, 978, u"TxtHelp");
        if (const u32 d = FrameCreate(frameId, 0x401, kVnCustomizeDetail, VnCustomizeItemProc, 0, u"ItemDetail")) FrameShow(d, 0);
        UiMakeButton(frameId, kVnCustomizeBtnCustomize, 0x8002, 977, u"BtnCustomize");
        UiMakeButton(frameId, kVnCustomizeBtnExit, 0x8000, 967, u"BtnExit");
        if (const u32 b = Child(kVnCustomizeBtnCustomize)) FrameEnable(b, 0);
        const VnPlayerInventoryParams params{0x400, VnCustomizeFilter, 0, VnCustomizeItemProc};
        FrameCreate(frameId, 0, kVnCustomizeInventory, VnPlayerInventoryProc, uintptr_t(&params), u"PlayerInventory");
        FrameApplyLayout(frameId, u"VnCustomize");
        // The pane chose its first selection before the page could hear it.
        const VnInvSelection s = VnPlayerInventorySelection(Child(kVnCustomizeInventory));
        Selected(s.item ? &s.item : nullptr);
        RegisterResults();
    }

    // Takes null or a pointer to 0 as no selection. With an item the button is not touched here,
    // since the detail row's notification sets it; without one it is disabled directly.
    void Selected(const u32* picked) {
        const u32 detail = Child(kVnCustomizeDetail);
        if (picked && *picked) {
            item = *picked;
            if (detail) {
                const VnItemCreate create{item};
                FrameSendMessage(detail, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
                // Until its first fee message the row checks against a fee of 0; this message
                // makes it check again with the real amount.
                FrameSendMessage(detail, VN_CUSTOMIZE_ROW_MSG_FEE, fee, 0);
                FrameShow(detail, 1);
            }
            return;
        }
        if (detail) {
            FrameSendMessage(detail, VN_ITEM_MSG_FORGET, 0, 0);
            FrameShow(detail, 0);
        }
        item = 0;
        if (const u32 b = Child(kVnCustomizeBtnCustomize)) FrameEnable(b, 0);
    }

    void Settled() override { Refresh(); }

    // After a result the button follows the item again.
    void Refresh() {
        // Repeats the row's test instead of waiting for its notification: Send disabled the button
        // by hand, and if the item stays affordable throughout, the row sees no change and sends
        // nothing.
        const bool can = item && Gold() >= fee && VnCustomizeQualifies(item);
        if (const u32 b = Child(kVnCustomizeBtnCustomize)) FrameEnable(b, can ? 1 : 0);
    }

    void Send() {
        // The item may have gone while the confirmation was open, so its existence is checked
        // again.
        if (!item || !ItCliItemExists(item)) return;
        const u32 id = item;
        ChCliVendorTransact(kVnKindCustomizer, fee, 1, &id, nullptr, 0, 0, nullptr, nullptr);
        // Stays disabled until the result arrives; the pending mark also keeps a gold change from
        // enabling it through the detail row.
        if (const u32 b = Child(kVnCustomizeBtnCustomize)) FrameEnable(b, 0);
        pending.pending = 1;
    }

    void Customize() {
        // A click before any selection sends nothing.
        if (!item || !Known(item)) return;
        // Any nonzero item flag leads to the question; an item with flags 0 is sent straight away.
        if (!ItCliGetItemFlags(item)) return Send();
        if (const u32 old = Child(kVnCustomizeConfirm)) FrameDestroy(old);
        const MarpConfirmRemovalCreate ask{item, 0};
        FrameCreate(frameId, 0, kVnCustomizeConfirm, MarpConfirmRemovalProc, uintptr_t(&ask), nullptr);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kVnCustomizeBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnCustomizeBtnCustomize:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Customize();
                break;
            case kVnCustomizeDetail:
                if (n->code == VN_CUSTOMIZE_ROW_NOTIFY_AFFORDABLE)
                    FrameEnable(Child(kVnCustomizeBtnCustomize), n->wparam && !pending.pending ? 1 : 0);
                break;
            case kVnCustomizeInventory:
                // A selection passes a pointer to the item id, an activation the id itself.
                // Activating the selected item clicks the button, if enabled, so both ways share
                // one path.
                if (n->code == VN_INV_NOTIFY_SELECTION) Selected(reinterpret_cast<const u32*>(n->wparam));
                else if (n->code == VN_INV_NOTIFY_ACTIVATED && u32(n->wparam) == item && item)
                    if (const u32 b = Child(kVnCustomizeBtnCustomize); b && FrameIsEnabled(b)) CtlBtnClick(b);
                break;
            case kVnCustomizeConfirm:
                // A yes for an item that is no longer the selected one sends nothing.
                if (n->code == MARP_CONFIRM_NOTIFY_YES && u32(n->wparam) == item) Send();
                break;
            default: break;
        }
    }
};

}  // namespace

bool VnCustomizeQualifies(u32 item) {
    return Known(item) && ItCliGetItemQuantity(item) <= 1 && !ItCliHasCustomText(item) &&
           !(ItCliGetItemFlags(item) & kNoCustomize);
}

u32 VnCustomizeFilter(u32 item, uintptr_t) {
    if (!Known(item) || !(ItCliGetItemInfo(item)->flags & kCustomizable)) return 1;
    // A customized item fails VnCustomizeQualifies because it has a custom text, so it needs its
    // own test to stay in the list.
    return Customized(item) || VnCustomizeQualifies(item) ? 0 : 1;
}

u32 VnCustomizeItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCustomizeRow>::Proc(info, w, l);
}

u32 VnCustomizeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnCustomize>::Proc(info, w, l); }
