/*
 * Runs the collector page. Attaching turns the transaction record into child controls and into the
 * set of inventory stacks whose key equals the wanted item's. Update derives from that set how
 * many units are missing and enables the collect button, so it runs again when the chosen reward
 * changes or a notice may alter the count. A selection in the reward list is copied to the detail
 * pane, and Collect sends the item held there. VnCollectMissing and VnCollectHandOver do the
 * arithmetic and know nothing of the page.
 */
#include "ui/game/merchant/VnCollect.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"

namespace {

constexpr u32 kAltKey = 0x40;
constexpr u32 kStackLimit = 16, kAmountLimit = 255;

bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }

class CVnCollect : public CVnPendingPage {
public:
    CVnCollect() : CVnPendingPage({kVnKindCollector, kVnCollectError, kVnCollectSound}) {}
    bool enough = false;
    // Which of the two key getters applies. It follows the wanted item's flags, and Matches reads
    // each candidate the same way, so the keys stay comparable.
    bool alt = false;
    bool keyed = false;  // the wanted item has a collector key
    u32 required = 0;
    u32 key = 0;
    u32 wanted = 0;
    // Sorted and free of duplicates, because ItemNotice searches it by bisection. A listed stack
    // may have gone since, so readers check that it exists before asking its quantity.
    std::vector<u32> matching;  // ascending ids

    u32 List() const { return Child(kVnCollectList) ? CtlViewGetContent(Child(kVnCollectList)) : 0; }

    // A failed key read is a mismatch, so the 0 that k starts with cannot pass for a real key of
    // 0.
    bool Matches(u32 item) const {
        if (!keyed || !Known(item)) return false;
        u32 k = 0;
        const u32 ok = alt ? ItCliGetItemValueAlt(item, &k) : ItCliGetItemValue(item, &k);
        return ok && k == key;
    }

    void OnAttach(uintptr_t w) override {
        // w is the address of a pointer to the record, hence the double step.
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindCollector, "VnCollect: not a collector record");
        wanted = r->first;
        if (wanted && !Known(wanted)) {
            LogPrintA(2, "VnCollect: the wanted item %u is unknown; shown without it", wanted);
            wanted = 0;
        }
        if (wanted) {
            required = ItCliGetItemQuantity(wanted);
            alt = (ItCliGetItemInfo(wanted)->flags & kAltKey) != 0;
            keyed = (alt ? ItCliGetItemValueAlt(wanted, &key) : ItCliGetItemValue(wanted, &key)) != 0;
            // Without a key nothing can match: the page shows the want but
            // never collects.
            if (!keyed) LogPrintA(2, "VnCollect: the wanted item %u has no collector key", wanted);
            const GmCtlItemImageCreate icon{2, 0, wanted, 0};
            FrameCreate(frameId, 0x100, kVnCollectIcon, GmCtlItemImageProc, uintptr_t(&icon), u"ImgItem");
            if (const u32 t = UiMakeText(frameId, kVnCollectCount, 0xA100, UI_NO_TEXT, u"TxtCount", 9))
                CtlTextSetText(t, TextChars(TextFormat(4, {TextNum(1, required)})));
            UiMakeText(frameId, kVnCollectMissing, 0x6100, UI_NO_TEXT, u"TxtMissing", 2);
        }
        // The record's text lives only during this call: the control copies it.
        if (const u32 t = FrameCreate(frameId, 0x100, kVnCollectText, CtlTextMlProc, 0, u"TxtCollector")) {
            const auto* coded = reinterpret_cast<const u16*>(r->text);
            const u16* end = coded;
            while (end && *end) ++end;
            if (coded && TextCheck(coded, end, false)) CtlTextMlSetText(t, r->text);
            else if (coded) LogPrintA(2, "VnCollect: the collector's text is no coded text; not shown");
        }
        UiMakeButton(frameId, kVnCollectBtnCollect, 0x8100, wanted ? 970 : 971, u"BtnCollect");
        UiMakeButton(frameId, kVnCollectBtnExit, 0x8100, 967, u"BtnExit");
        if (const u32 d = FrameCreate(frameId, 0xD00, kVnCollectDetail, VnItemProc, 0, u"Detail")) FrameShow(d, 1);
        const CtlViewCreate content{0x6100, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8100, kVnCollectList, UiCtlViewProc, uintptr_t(&content), u"ListRewards"))
            FramePushHandler(view, UiCtlBorderProc, 0);
        if (const u32 list = List())
            for (u32 i = 0; r->list && i < r->count; ++i) {
                const u32 item = r->list[i];
                // The item id is also the child id, so a reward named twice in the record finds
                // its row and is skipped.
                if (!item || FrameGetChild(list, item)) continue;
                const VnItemCreate create{item};
                CtlFrameListAddItem(list, 0x800, item, VnItemProc, uintptr_t(&create));
            }
        FrameApplyLayout(frameId, u"VnCollect");
        if (wanted && keyed && ItCliHasOwnInventory()) {
            std::vector<u32> items(256);
            u32 n = 0;
            ItCliCollectInventoryItems(ItCliGetInventoryAgent(), u32(items.size()), items.data(), &n);
            for (u32 i = 0; i < n; ++i)
                if (Matches(items[i])) matching.push_back(items[i]);
            // unique compares neighbours only, so repeats go away only after the sort.
            std::sort(matching.begin(), matching.end());
            matching.erase(std::unique(matching.begin(), matching.end()), matching.end());
        }
        Update();
        RegisterResults();
        if (wanted)
            for (u32 code : {UI_MSG_ITEM_ADDED, UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UPDATED, UI_MSG_ICON_INVALIDATED})
                FrameRegisterNotify(frameId, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ITEM_ADDED:
            case UI_MSG_ITEM_REMOVED:
            case UI_MSG_ITEM_UPDATED: ItemNotice(info->code, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_ICON_INVALIDATED: IconInvalidated(u32(w)); return 0;
            default: return CVnPendingPage::OnControl(info, w, l);
        }
    }

    // The detail pane is the one place that holds the chosen reward. It answers through the
    // pointer, so the result stays 0 when the pane is missing.
    u32 DetailItem() const {
        u32 item = 0;
        if (const u32 d = Child(kVnCollectDetail)) FrameSendMessage(d, VN_ITEM_MSG_GET_ITEM_2, uintptr_t(&item), 0);
        return item;
    }

    void Update() {
        u32 missing = 0;
        if (wanted) {
            std::vector<u32> quantities;
            for (u32 item : matching) quantities.push_back(ItCliItemExists(item) ? ItCliGetItemQuantity(item) : 0);
            missing = VnCollectMissing(required, quantities);
        }
        // With no wanted item, missing stays 0 and this is true. A wanted item without a key keeps
        // it false even if the required count is 0.
        enough = missing == 0 && (!wanted || keyed);
        if (const u32 line = Child(kVnCollectMissing)) {
            // The layout is redone only when the line appears or vanishes; a new number alone, say
            // 2 after 3, leaves it as it is.
            const bool was = FrameIsVisible(line) != 0;
            FrameShow(line, missing > 0);
            if (missing)
                CtlTextSetText(line, TextChars(TextFormat(969, {TextNum(1, missing), TextCoded(10, ItCliGetItemName(wanted, 0, 1))})));
            if (was != (missing > 0)) FrameInvalidateLayout(frameId);
        }
        if (const u32 b = Child(kVnCollectBtnCollect)) FrameEnable(b, DetailItem() && enough ? 1 : 0);
    }

    // Sends the exchange once: pending is set after sending and turns away further clicks while it
    // stays set.
    void Collect() {
        const u32 reward = DetailItem();
        if (!reward || !enough || pending.pending) return;
        std::vector<u32> ids;
        std::vector<u8> amounts;
        if (wanted) {
            std::vector<VnCollectStack> stacks;
            for (u32 item : matching)
                if (ItCliItemExists(item)) stacks.push_back({item, ItCliGetItemQuantity(item)});
            if (!VnCollectHandOver(required, stacks, &ids, &amounts)) {
                if (const u32 old = Child(kVnCollectError)) FrameDestroy(old);
                UiErrorFrameCreate(frameId, kVnCollectError, TextGet(976), 0, 0);
                return;
            }
        }
        // With nothing wanted the id list is empty and the amounts pointer is null. Otherwise
        // amounts[i] is what to take from ids[i].
        ChCliVendorTransact(kVnKindCollector, 0, u32(ids.size()), ids.data(), amounts.empty() ? nullptr : amounts.data(), 0, 1,
                            &reward, nullptr);
        pending.pending = 1;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 detail = Child(kVnCollectDetail);
        switch (n->childId) {
            case kVnCollectBtnCollect:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Collect();
                break;
            case kVnCollectBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnCollectList:
                if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam) {
                    // The list wraps a row's own notice: the outer wparam points to a second
                    // FrNotifyInfo. A double click presses the button instead of calling Collect,
                    // so a disabled button blocks it too.
                    const auto* row = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (row->code == VN_ITEM_NOTIFY_DOUBLE)
                        if (const u32 b = Child(kVnCollectBtnCollect); b && FrameIsEnabled(b)) CtlBtnClick(b);
                } else if (n->code == CTL_FLIST_NOTIFY_DESELECTED) {
                    if (detail) FrameSendMessage(detail, VN_ITEM_MSG_FORGET, 0, 0);
                    Update();
                } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                    u32 item = 0;
                    if (const u32 row = CtlFrameListGetItem(List(), u32(n->wparam)))
                        FrameSendMessage(row, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0);
                    const VnItemCreate create{item};
                    if (detail) FrameSendMessage(detail, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
                    Update();
                }
                break;
            default: break;
        }
    }

    // The payload differs by code: an update carries the item id in words[0], an addition or
    // removal in words[1].
    void ItemNotice(u32 code, const u32* words) {
        if (!words || !wanted) return;
        if (code == UI_MSG_ITEM_UPDATED) {
            // The quantity may have gone either way, so a listed stack is recounted even while
            // enough is true.
            if (std::binary_search(matching.begin(), matching.end(), words[0])) Update();
            return;
        }
        if (code == UI_MSG_ICON_INVALIDATED) return;
        const u32 item = words[1];
        if (words[2] > 4) return;
        const auto at = std::lower_bound(matching.begin(), matching.end(), item);
        const bool held = at != matching.end() && *at == item;
        if (code == UI_MSG_ITEM_ADDED) {
            // A stack reported twice is kept once.
            if (held || !Matches(item)) return;
            matching.insert(at, item);
            // A further stack can only lower what is missing, so there is nothing to redo once
            // enough is true.
            if (!enough) Update();
        } else if (held) {
            matching.erase(at);
            Update();
        }
    }

    void IconInvalidated(u32 item) {
        if (item && item == wanted)
            if (const u32 icon = Child(kVnCollectIcon)) FrameClearContent(icon);
    }
};

}  // namespace

// Stops at 0 and so never wraps: 10 required with 4 and 3 held leaves 3, with 4 and 8 held it
// leaves 0.
u32 VnCollectMissing(u32 required, const std::vector<u32>& quantities) {
    u32 r = required;
    for (u32 q : quantities) {
        if (!r) break;
        r = q < r ? r - q : 0;
    }
    return r;
}

// Fills ids and amounts in step. For 10 required from stacks of 7, 2 and 5 it takes 2, then 5,
// then 3 of the 7. A requirement of 0 gives true with empty lists. After false the lists may hold
// a partial result, which Collect does not send.
bool VnCollectHandOver(u32 required, std::vector<VnCollectStack> stacks, std::vector<u32>* ids, std::vector<u8>* amounts) {
    ids->clear();
    amounts->clear();
    std::stable_sort(stacks.begin(), stacks.end(),
                     [](const VnCollectStack& a, const VnCollectStack& b) { return a.quantity < b.quantity; });
    u32 remaining = required;
    for (const VnCollectStack& s : stacks) {
        if (!remaining) break;
        const u32 take = std::min(remaining, s.quantity);
        if (!take) continue;
        // Tested before the push: sixteen entries may be listed, the need for a seventeenth fails,
        // and take is known to fit the u8 below.
        if (take > kAmountLimit || ids->size() == kStackLimit) return false;
        ids->push_back(s.item);
        amounts->push_back(u8(take));
        remaining -= take;
    }
    return remaining == 0;
}

u32 VnCollectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnCollect>::Proc(info, w, l); }
