/*
 * Runs the crafter page and the frame procs it is built from. Offered products with a usable
 * recipe become list rows; selecting one copies its item to the detail row, which has a quantity
 * entry and reports whether the item can be crafted, and that report enables the craft button.
 * Craft then gathers material stacks from the element cache for the chosen quantity and sends one
 * transaction. The page creates the cache before the rows that read it. Item notices go to the
 * cache first and then to the rows, which recompute their costs and limits.
 */
#include "ui/game/merchant/VnCraft.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/merchant/VnElementCache.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"

namespace {

constexpr u32 kStackable = 0x80000, kSingle = 0x4;
constexpr u32 kStackCap = 250, kOtherCap = 10;
constexpr u64 kU32Max = 0xFFFFFFFFull;

bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }
// Gold counts as 0 while there is no own inventory to read it from.
u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }
// The balance is signed; a negative one counts as 0 instead of turning into a huge unsigned
// number.
u32 Points() {
    const s32 p = ChCliGetPointBalance(kVnCraftPointsCounter);
    return p > 0 ? u32(p) : 0;
}
// Clamps totals for display. Three pieces at 2000000000 each show as 4294967295, where a plain
// cast would wrap to 1705032704 and look cheaper than one piece.
u32 Saturate(u64 v) { return v > kU32Max ? u32(kU32Max) : u32(v); }
// An item's table index counts the crafting rows from 0; the table's rows
// are numbered from 1.
const ConstItemModelRow* ModelRow(u32 index) {
    return index < kConstItemModelRowCount ? ConstItemGetModelRow(index + 1) : nullptr;
}
// Limits only what is drawn; VnCraftMaxCount and VnCraftGatherMaterials go through all materials
// of the row.
u32 Shown(const ConstItemModelRow& row) { return std::min(row.materialCount, kVnCraftMaterialsShown); }

// Writes every entry, zeros when there is no cache, so the caller's array needs no initial values.
void Held(u32 out[kVnMaterialKinds]) {
    for (u32 k = 0; k < kVnMaterialKinds; ++k) out[k] = VnElementCacheExists() ? VnElementCacheGetCount(k) : 0;
}

constexpr u32 kElementCount = kVnCraftElementCount, kElementIcon = kVnCraftElementIcon;
constexpr float kElementIconSide = 16;
// Shared by all CElement frames; set in OnClassInit and null again after OnClassExit.
HFrameImageList s_materialIcons = nullptr;

// Places the visible children from the right, each at its measured width.
FrSizeF RightToLeft(u32 frame, u32 count, float width, float height, bool place) {
    // One loop serves both measuring and placing, so the two agree. The last child ends up
    // rightmost: in a width of 100, with children 0 and 1 measuring 30 and 20, child 1 starts at
    // 80 and child 0 at 50, and the returned width is 50. Hidden children take no room.
    float x = width, tallest = 0, total = 0;
    for (u32 i = count; i-- > 0;) {
        const u32 c = FrameGetChild(frame, i);
        if (!c || !FrameIsVisible(c)) continue;
        const FrSizeF s = FrameMeasure(c, {width, height});
        x -= s.w;
        total += s.w;
        tallest = std::max(tallest, s.h);
        if (place) FrameSetRect(c, {x, (height - s.h) / 2}, s);
    }
    return {total, tallest};
}

// An element: the icon (at most 16 square) at the right edge, centred, the
// count to its left at its measured width.
FrSizeF ElementLayout(u32 frame, float width, float height, bool place) {
    const u32 icon = FrameGetChild(frame, kElementIcon), text = FrameGetChild(frame, kElementCount);
    // A hidden or missing icon gives side 0, and the text then ends at the right edge. In 60 by 20
    // with a text of 25 by 12, the icon is placed at 44, 2 and the text at 19, 4, and the result
    // is 41 by 16. A height of 0 falls back to the full icon side.
    const float side = icon && FrameIsVisible(icon) ? std::min(height > 0 ? height : kElementIconSide, kElementIconSide) : 0;
    if (place && icon && side > 0) FrameSetRect(icon, {width - side, (height - side) / 2}, {side, side});
    FrSizeF t{0, 0};
    if (text) {
        t = FrameMeasure(text, {width - side, height});
        if (place) FrameSetRect(text, {width - side - t.w, (height - t.h) / 2}, t);
    }
    return {side + t.w, std::max(side, t.h)};
}

// The product rows.
class CCraftRow : public VnItem {
public:
    // The last computed state, 0 or 1. It starts as neither, so the first update differs from it
    // and gets past the comparison in VnItemUpdate.
    u32 craftable = ~0u;

    u32 Maximum() {
        u32 multiplier = 0;
        const ConstItemModelRow* row = VnCraftRecipe(item, &multiplier);
        if (!row) return 0;
        u32 held[kVnMaterialKinds];
        Held(held);
        return VnCraftMaxCount(Gold(), Points(), *row, multiplier, ItCliGetItemInfo(item)->flags, held);
    }
    bool Uses(u32 kind) {
        u32 multiplier = 0;
        const ConstItemModelRow* row = VnCraftRecipe(item, &multiplier);
        if (!row) return false;
        for (u32 j = 0; j < row->materialCount; ++j)
            if (row->materials[j].material == kind) return true;
        return false;
    }
    // Shows the price of q pieces. Without a usable recipe the gold is 0, the points are hidden,
    // and the multiplier of 0 makes the formula's amounts 0 as well.
    void Costs(u32 q) {
        u32 multiplier = 0;
        const ConstItemModelRow* row = VnCraftRecipe(item, &multiplier);
        const u32 gold = row ? Saturate(u64(q) * row->cost) : 0;
        if (const u32 g = Child(kVnCraftRowGold)) FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, gold, 0);
        if (const u32 p = Child(kVnCraftRowPoints)) {
            FrameShow(p, row && row->cost2 ? 1 : 0);
            if (row && row->cost2) FrameSendMessage(p, VN_CRAFT_MSG_SET, Saturate(u64(q) * row->cost2), 0);
        }
        const VnCraftFormula f{ItCliGetItemConstIndex(item), multiplier, q};
        if (const u32 line = Child(kVnCraftRowFormula)) FrameSendMessage(line, VN_CRAFT_MSG_SET, uintptr_t(&f), 0);
        FrameInvalidateLayout(frameId);
    }
    void VnItemUpdate(u32 changed) override {
        VnItem::VnItemUpdate(changed);
        if (!Known(item)) return;
        const u32 m = Maximum();
        u32 q = 1;
        if (const u32 entry = Detail() ? Child(kVnCraftRowQuantity) : 0) {
            // The maximum goes in before the quantity is reset or read back, so the costs are
            // worked out for what the entry holds afterwards. With a maximum of 0 or 1 there is
            // nothing to choose and the entry is hidden. An entry that yields 0 is priced as 1.
            FrameSendMessage(entry, VN_QUANTITY_MSG_MAX, m, 0);
            FrameShow(entry, m > 1);
            if (changed) FrameSendMessage(entry, VN_QUANTITY_MSG_SET, 1, 0);
            q = std::max(VnQuantityGet(entry), 1u);
        }
        Costs(q);
        const u32 can = m != 0 ? 1 : 0;
        // A plain refresh that leaves the craftable state as it was ends here, with the costs
        // already redone above. A nonzero changed goes on even when the state is equal, so the
        // icon and the page are told again.
        if (!changed && can == craftable) return;
        craftable = can;
        if (const u32 icon = Child(kVnItemIcon)) FrameClearContent(icon);
        if (Detail()) FrameNotifyParent(frameId, VN_CRAFT_ROW_NOTIFY_CRAFTABLE, can, 0);
    }

    void OnAttach(uintptr_t w) override {
        const bool detail = Detail();
        FrameCreate(frameId, 0x8300, kVnCraftRowGold, GmGoldProc, 0, u"Gold");
        FrameCreate(frameId, detail ? 0xF00 | 0x400 : 0xF00, kVnCraftRowFormula, VnCraftFormulaProc, 0, u"Formula");
        FrameCreate(frameId, 0x301, kVnCraftRowPoints, VnCraftSkillPointProc, 0, u"SkillPoint");
        if (detail) FrameCreate(frameId, 0x301, kVnCraftRowQuantity, VnQuantityProc, 0, u"QuantityEdit");
        FrameRegisterNotify(frameId, UI_MSG_GOLD_CHANGED);
        FrameRegisterNotify(frameId, UI_MSG_CHAR_STAT_CHANGED);
        VnItemAttach(w, u"VnCraft-Item", u"VnCraft-Item-Detail", true);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Redoing the costs is enough: the chosen quantity affects neither the maximum nor the
        // craftable state.
        if (n && n->childId == kVnCraftRowQuantity && n->code == VN_QUANTITY_NOTIFY_CHANGED && item)
            Costs(std::max(u32(n->wparam), 1u));
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // Answers through the pointer in w with at least 1, so Craft does not order zero
            // pieces.
            case VN_CRAFT_ROW_MSG_GET_QUANTITY: {
                if (!w) return 0;
                const u32 entry = Child(kVnCraftRowQuantity);
                *reinterpret_cast<u32*>(w) = entry ? std::max(VnQuantityGet(entry), 1u) : 1;
                return 0;
            }
            case VN_CRAFT_ROW_MSG_KIND:
                // A kind at or above kVnMaterialKinds means that any material may have changed, so
                // a row with an item refreshes without asking its recipe. For a real kind, rows
                // whose recipe lacks it are left alone.
                if (item && (u32(w) >= kVnMaterialKinds || Uses(u32(w)))) VnItemUpdate(0);
                return 0;
            case UI_MSG_CHAR_STAT_CHANGED:
                // The payload is the counter's kind itself.
                if (u32(w) == kVnCraftPointsCounter && item) VnItemUpdate(0);
                return 0;
            case UI_MSG_GOLD_CHANGED:
                if (Detail() && item) VnItemUpdate(0);
                return 0;
            default: return VnItem::OnControl(info, w, l);
        }
    }
};

// What is laid out as an element.
class CElementLaidOut : public UiCtlInstance {
public:
    // Both handlers run ElementLayout; measuring passes place as false, so asking for a size moves
    // nothing.
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) ElementLayout(frameId, s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = ElementLayout(frameId, m->availableWidth, m->availableHeight, false);
    }
};

// A material element: the kind's icon and the required count, red when the
// player holds less.
class CElement : public CElementLaidOut {
public:
    VnCraftElement e{};

    static void OnClassInit() {
        char16_t name[8] = {};
        FileIdToName(kVnCraftMaterialIcons, name);
        s_materialIcons = FrameImageListLoad(0, 7, 18, {kElementIconSide, kElementIconSide}, {128, 128}, name, 41);
    }
    static void OnClassExit() {
        HandleClose(s_materialIcons);
        s_materialIcons = nullptr;
    }

    void OnAttach(uintptr_t) override {
        if (const u32 t = UiMakeText(frameId, kElementCount, 0x8300, UI_NO_TEXT, u"TxtCount")) FrameSetMouseFlags(t, 0, ~0u);
        const CtlImageListRecord art{s_materialIcons, 0};
        // Without its art the icon stays hidden.
        if (const u32 icon = FrameCreate(frameId, 0x300, kElementIcon, CtlImageListProc, s_materialIcons ? uintptr_t(&art) : 0,
                                         u"ImgMaterial"))
            FrameShow(icon, 0);
        if (!FrameTestStyle(frameId, VN_CRAFT_ELEMENT_TIP)) FrameSetMouseFlags(frameId, 0, ~0u);
    }

    void Set(const VnCraftElement& given) {
        e = given;
        const u32 t = Child(0);
        if (!t) return;
        CtlTextSetText(t, TextChars(TextFormat(4, {TextNum(1, e.required)})));
        const u32 colour = e.held < e.required ? kVnColorShort : kVnColorAmount;
        CtlTextSetColor(t, &colour);
        if (const u32 icon = Child(kElementIcon)) {
            const u32 cell = VnCraftMaterialIcon(e.kind);
            // A kind without a cell, or missing art, hides the icon and leaves the count on its
            // own.
            FrameShow(icon, cell != ~0u && s_materialIcons);
            if (cell != ~0u && s_materialIcons) CtlImageListSetIndex(icon, cell);
        }
        if (!FrameTestStyle(frameId, VN_CRAFT_ELEMENT_TIP)) return;
        const u16* kind = e.kind < kVnMaterialKinds ? ItCliGetKindText(e.kind) : nullptr;
        // The tip is nested: first the count with the kind's name, where text 3 stands in for a
        // kind without one, then the sentence around it. The shortage is subtracted only when held
        // is below required, so it cannot wrap: 10 required and 4 held gives 6.
        const u16* what = TextFormat(2506, {TextNum(1, e.required), TextCoded(10, kind ? kind : TextGet(3))});
        const u16* tip = e.held < e.required ? TextFormat(974, {TextCoded(10, what), TextNum(1, e.required - e.held)})
                                             : TextFormat(973, {TextCoded(10, what)});
        UiSetTipCoded(frameId, tip, 1024);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != VN_CRAFT_MSG_SET) return FrameDefProc(info, w, l);
        if (w) Set(*reinterpret_cast<const VnCraftElement*>(w));
        return 0;
    }
};

// The materials of a formula, right to left.
class CFormula : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // Hands the formula's own 0x400 and 0x800 style bits down to the elements: with neither
        // they get 0x301, with 0x400 alone 0x701, with both 0xF01.
        const u32 style = (FrameTestStyle(frameId, 0x400) ? 0x701u : 0x301u) | (FrameTestStyle(frameId, 0x800) ? 0x800u : 0u);
        for (u32 i = 0; i < kVnCraftMaterialsShown; ++i)
            if (const u32 e = FrameCreate(frameId, style, i, VnCraftMaterialProc, 0, u"Material")) FrameShow(e, 0);
        FrameSetMouseFlags(frameId, 0, ~0u);
        if (const auto* r = w ? *reinterpret_cast<const VnCraftFormula* const*>(w) : nullptr) Set(*r);
    }

    void Set(const VnCraftFormula& r) {
        const ConstItemModelRow* row = ModelRow(r.index);
        const u32 count = row && row->materials ? Shown(*row) : 0;
        for (u32 j = 0; j < kVnCraftMaterialsShown; ++j) {
            const u32 e = Child(j);
            if (!e) continue;
            FrameShow(e, j < count ? 1 : 0);
            if (j >= count) continue;
            const ConstItemMaterial& mat = row->materials[j];
            const u32 kind = mat.material;
            // Amount times multiplier times quantity: 5, 2 and 3 require 30. A kind outside the
            // table counts as 0 held and is not looked up in the cache.
            const VnCraftElement el{kind, Saturate(u64(mat.amount) * r.multiplier * r.quantity),
                                    kind < kVnMaterialKinds && VnElementCacheExists() ? VnElementCacheGetCount(kind) : 0};
            FrameSendMessage(e, VN_CRAFT_MSG_SET, uintptr_t(&el), 0);
        }
        FrameInvalidateLayout(frameId);
    }

    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            RightToLeft(frameId, kVnCraftMaterialsShown, s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = RightToLeft(frameId, kVnCraftMaterialsShown, m->availableWidth, m->availableHeight, false);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != VN_CRAFT_MSG_SET) return FrameDefProc(info, w, l);
        if (w) Set(*reinterpret_cast<const VnCraftFormula*>(w));
        return 0;
    }
};

// The skill points a product costs, red when the player has fewer.
class CSkillPoint : public CElementLaidOut {
public:
    void OnAttach(uintptr_t) override { UiMakeText(frameId, 0, 0x300, UI_NO_TEXT, u"TxtPoints"); }

    // Takes the total for the chosen quantity and compares it with the balance at the time of the
    // message. A later change of the balance arrives through CCraftRow, which answers the counter
    // notice by sending the costs again.
    void Set(u32 a) {
        const u32 b = Points();
        if (const u32 t = Child(0)) {
            CtlTextSetText(t, TextChars(TextFormat(4, {TextNum(1, a)})));
            const u32 colour = b < a ? 0xFFFF0000u : 0xFFFFFFFFu;
            CtlTextSetColor(t, &colour);
        }
        const u16* what = TextFormat(2506, {TextNum(1, a), TextCoded(10, TextGet(69952))});
        const u16* tip = b < a ? TextFormat(974, {TextCoded(10, what), TextNum(1, a - b)}) : TextFormat(973, {TextCoded(10, what)});
        UiSetTipCoded(frameId, tip, 1024);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != VN_CRAFT_MSG_SET) return FrameDefProc(info, w, l);
        Set(u32(w));
        return 0;
    }
};

class CVnCraft : public CVnPendingPage {
public:
    CVnCraft() : CVnPendingPage({kVnKindCrafter, kVnCraftError, kVnCraftSound}) {}

    // Ends the cache that OnAttach creates. Held, CFormula and ItemNotice test that it exists
    // before they use it.
    ~CVnCraft() override { VnElementCacheDestroy(); }

    u32 List() const { return Child(kVnCraftList) ? CtlViewGetContent(Child(kVnCraftList)) : 0; }

    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindCrafter, "VnCraft: not a crafter record");
        VnElementCacheCreate();
        // The record lives only during this call.
        std::vector<u32> products;
        u32 dropped = 0;
        for (u32 i = 0; r->list && i < r->count; ++i) {
            u32 multiplier = 0;
            if (Known(r->list[i]) && VnCraftRecipe(r->list[i], &multiplier)) products.push_back(r->list[i]);
            else ++dropped;
        }
        if (dropped) LogPrintA(2, "VnCraft: %u offered products have no usable recipe and are not listed", dropped);
        UiMakeText(frameId, kVnCraftHelp, 0x10000, 975, u"TxtHelp");
        FrameCreate(frameId, 0x3000, kVnCraftGold, GmGoldProc, 0, u"GoldInv");
        if (const u32 t = UiMakeText(frameId, kVnCraftGoldText, 0x4000, 1043, u"TxtGold")) CtlTextSetColor(t, &kVnColorAmount);
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kVnCraftList, UiCtlViewProc, uintptr_t(&content), u"ListItems"))
            FramePushHandler(view, UiCtlBorderProc, 0);
        if (const u32 d = FrameCreate(frameId, 0x401, kVnCraftDetail, VnCraftItemProc, 0, u"Detail")) FrameShow(d, 0);
        UiMakeButton(frameId, kVnCraftBtnCraft, 0x8002, 972, u"BtnCraft");
        UiMakeButton(frameId, kVnCraftBtnExit, 0x8000, 967, u"BtnExit");
        if (const u32 b = Child(kVnCraftBtnCraft)) FrameEnable(b, 0);
        FrameApplyLayout(frameId, u"VnCraft");
        if (const u32 list = List())
            for (u32 item : products) {
                // The item id doubles as the child id, so a product offered twice gets one row.
                if (FrameGetChild(list, item)) continue;
                const VnItemCreate create{item};
                CtlFrameListAddItem(list, 0, item, VnCraftItemProc, uintptr_t(&create));
            }
        RegisterResults();
        for (u32 code : {UI_MSG_ITEM_ADDED, UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UPDATED}) FrameRegisterNotify(frameId, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ITEM_ADDED:
            case UI_MSG_ITEM_REMOVED:
            case UI_MSG_ITEM_UPDATED: ItemNotice(info->code, reinterpret_cast<const u32*>(w)); return 0;
            default: return CVnPendingPage::OnControl(info, w, l);
        }
    }

    // Asks the detail row for the item and the quantity, as the page keeps no copy of either. The
    // recipe is looked up again, so nothing is sent if the product has become unreadable since it
    // was selected.
    void Craft() {
        u32 item = 0, q = 0;
        const u32 detail = Child(kVnCraftDetail);
        if (detail) FrameSendMessage(detail, VN_ITEM_MSG_GET_ITEM_2, uintptr_t(&item), 0);
        // A click before any selection sends nothing.
        if (!item || pending.pending) return;
        FrameSendMessage(detail, VN_CRAFT_ROW_MSG_GET_QUANTITY, uintptr_t(&q), 0);
        u32 multiplier = 0;
        const ConstItemModelRow* row = VnCraftRecipe(item, &multiplier);
        if (!row) return;
        std::vector<u32> stacks;
        u32 gold = 0;
        const bool ok = VnCraftGatherMaterials(*row, multiplier, q, &stacks, &gold);
        if (!ok || stacks.size() > kVnCraftStackLimit) {
            if (const u32 old = Child(kVnCraftError)) FrameDestroy(old);
            UiErrorFrameCreate(frameId, kVnCraftError, TextGet(976), 0, 0);
            return;
        }
        // The quantity travels as a byte. VnCraftMaxCount offers at most 250, and the clamp keeps
        // a larger number from wrapping, as 256 would to 0.
        const u8 quantity = u8(std::min(q, 255u));
        ChCliVendorTransact(kVnKindCrafter, gold, u32(stacks.size()), stacks.data(), nullptr, 0, 1, &item, &quantity);
        pending.pending = 1;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 detail = Child(kVnCraftDetail);
        switch (n->childId) {
            case kVnCraftBtnCraft:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Craft();
                break;
            case kVnCraftBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnCraftDetail:
                // Raised by the detail row from VnItemUpdate, so the button follows gold, points
                // and materials without the page working them out itself.
                if (n->code == VN_CRAFT_ROW_NOTIFY_CRAFTABLE) FrameEnable(Child(kVnCraftBtnCraft), n->wparam ? 1 : 0);
                break;
            case kVnCraftList:
                if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam) {
                    const auto* row = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (row->code == VN_ITEM_NOTIFY_DOUBLE)
                        if (const u32 b = Child(kVnCraftBtnCraft); b && FrameIsEnabled(b)) CtlBtnClick(b);
                } else if (n->code == CTL_FLIST_NOTIFY_DESELECTED) {
                    if (detail) {
                        // Hiding the pane would not be enough: Craft reads the item from it
                        // whether it is visible or not.
                        FrameSendMessage(detail, VN_ITEM_MSG_FORGET, 0, 0);
                        FrameShow(detail, 0);
                    }
                    FrameEnable(Child(kVnCraftBtnCraft), 0);
                } else if (n->code == CTL_FLIST_NOTIFY_SELECTED && detail) {
                    u32 item = 0;
                    if (const u32 row = CtlFrameListGetItem(List(), u32(n->wparam)))
                        FrameSendMessage(row, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0);
                    const VnItemCreate create{item};
                    FrameSendMessage(detail, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
                    FrameShow(detail, 1);
                }
                break;
            default: break;
        }
    }

    // A material count changed: the detail row, then every list row, hear
    // its kind.
    void MaterialsChanged(u32 item) {
        // An item that cannot be read gives kVnMaterialKinds, which the rows take as any kind.
        const u32 kind = ItCliItemExists(item) && ItCliItemIsComplete(item) ? ItCliGetModifier592(item) : kVnMaterialKinds;
        if (const u32 d = Child(kVnCraftDetail)) FrameSendMessage(d, VN_CRAFT_ROW_MSG_KIND, kind, 0);
        const u32 list = List();
        if (!list) return;
        u32 row = 0, key = 0;
        for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &row, &key); row;
             CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &row, &key))
            FrameSendMessage(row, VN_CRAFT_ROW_MSG_KIND, kind, 0);
    }

    // The cache decides whether a notice matters: the rows hear of it only when the cache call
    // reports a change. An update names its item in words[0], an addition or removal in words[1].
    void ItemNotice(u32 code, const u32* words) {
        if (!words || !VnElementCacheExists()) return;
        bool changed = false;
        u32 item = 0;
        if (code == UI_MSG_ITEM_UPDATED) {
            item = words[0];
            changed = VnElementCacheUpdate(item) != 0;
        } else {
            item = words[1];
            if (words[2] > 4) return;
            changed = code == UI_MSG_ITEM_ADDED ? VnElementCacheAdd(item) != 0 : VnElementCacheRemove(item) != 0;
        }
        // A removed item may be gone from the item client: any kind.
        if (changed) MaterialsChanged(code == UI_MSG_ITEM_REMOVED ? 0 : item);
    }
};

}  // namespace

// The page relies on what a non-null result promises: at least one material, each of a kind below
// kVnMaterialKinds, and each amount times multiplier between 1 and 4294967295. A multiplier of 0
// therefore fails. On failure *multiplier is 0, as it is written only at the end.
const ConstItemModelRow* VnCraftRecipe(u32 product, u32* multiplier) {
    *multiplier = 0;
    if (!Known(product)) return nullptr;
    const ConstItemModelRow* row = ModelRow(ItCliGetItemConstIndex(product));
    const u32 m = ItCliGetItemConstByte(product);
    if (!row || !row->materials || !row->materialCount) return nullptr;
    for (u32 j = 0; j < row->materialCount; ++j) {
        const ConstItemMaterial& mat = row->materials[j];
        if (mat.material >= kVnMaterialKinds || u64(mat.amount) * m == 0 || u64(mat.amount) * m > kU32Max) return nullptr;
    }
    *multiplier = m;
    return row;
}

// Takes the smallest of what gold, points and each material allow, then caps it by the item's
// flags. With 1000 gold at a cost of 100, no point cost, and 35 held of a material with amount 5
// and multiplier 2, the limits are 10 and 3, so the answer is 3. A cost of 0 sets no limit and is
// not divided by.
u32 VnCraftMaxCount(u32 gold, u32 points, const ConstItemModelRow& row, u32 multiplier, u32 infoFlags,
                    const u32* held) {
    u32 m = 0xFFFFFFFFu;
    if (row.cost) m = gold / row.cost;
    if (row.cost2) m = std::min(m, points / row.cost2);
    for (u32 j = 0; j < row.materialCount; ++j) {
        const ConstItemMaterial& mat = row.materials[j];
        const u64 per = u64(mat.amount) * multiplier;
        // Repeats the test of VnCraftRecipe for callers with a row of their own: it keeps the
        // index inside held and the divisor above 0.
        if (mat.material >= kVnMaterialKinds || per == 0 || per > kU32Max) return 0;
        m = std::min<u64>(m, held[mat.material] / per);
    }
    // Tested first, so kSingle wins when both flags are set.
    if (infoFlags & kSingle) return std::min(m, 1u);
    if (infoFlags & kStackable) return std::min(m, kStackCap);
    return std::min(m, kOtherCap);
}

// Lists whole stacks until their quantities reach the need: amount 5, multiplier 2 and q 3 need
// 30, so stacks of 20 and 15 are both listed. No amounts per stack are returned, and Craft passes
// null for them. False means a total past 32 bits or a material kind outside the table; stacks may
// then be partly filled.
bool VnCraftGatherMaterials(const ConstItemModelRow& row, u32 multiplier, u32 q, std::vector<u32>* stacks, u32* gold) {
    stacks->clear();
    const u64 cost = u64(q) * row.cost;
    if (cost > kU32Max) return false;
    *gold = u32(cost);
    for (u32 j = 0; j < row.materialCount; ++j) {
        const ConstItemMaterial& mat = row.materials[j];
        // For a row that passed VnCraftRecipe, amount times multiplier fits 32 bits, so the
        // product with a 32-bit q fits 64 and the comparison below sees the true value.
        const u64 need = u64(mat.amount) * q * multiplier;
        if (need > kU32Max || mat.material >= kVnMaterialKinds) return false;
        if (!need) continue;
        u64 got = 0;
        s32 cursor = 0;
        while (got < need) {
            const u32 stack = VnElementCacheNext(mat.material, &cursor);
            if (!stack) break;
            stacks->push_back(stack);
            got += ItCliItemExists(stack) ? ItCliGetItemQuantity(stack) : 0;
        }
    }
    return true;
}

// Kinds 38 and 40 have their cells swapped; the others up to 39 map to themselves. Beyond 40 the
// result is ~0u, which makes CElement::Set hide the icon.
u32 VnCraftMaterialIcon(u32 kind) {
    if (kind <= 37) return kind;
    if (kind == 38) return 40;
    if (kind == 39) return 39;
    if (kind == 40) return 38;
    return ~0u;
}

u32 VnCraftMaterialProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CElement>::Proc(info, w, l); }
u32 VnCraftFormulaProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CFormula>::Proc(info, w, l); }
u32 VnCraftSkillPointProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CSkillPoint>::Proc(info, w, l); }
// CVnCraft creates both its detail pane and its list rows with this proc; CCraftRow tells them
// apart by Detail().
u32 VnCraftItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CCraftRow>::Proc(info, w, l); }
u32 VnCraftProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnCraft>::Proc(info, w, l); }
