// The element bag: one slot per element kind, each showing how much of its
// material the storage holds; a material dropped on the bag goes to the slot
// of its kind.

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"
#include "const/ConstItem.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCaption.h"
#include "ui/hud/GmTipItem.h"
#include "ui/game/inventory/InvAccount.h"

namespace IInvElementBag {

constexpr u32 kDragKindItem = 5;
constexpr u32 kShift = 4;
constexpr u32 kBorderFile = 134698, kIconsFile = 143027, kCursorFile = 134684;
constexpr u32 kCountText = 4;
constexpr u32 kColorHighlighted = 0xFFFFFFFF, kColorHeld = 0xFFFFEAB8, kColorEmpty = 0xFFA0A0A0;
constexpr u32 kSlotCapacity = 64;
constexpr u32 kCountChild = 1;

bool ItemKnown(u32 item) {
    return item && ItCliItemExists(item);
}

bool OwnInventory(u32 agent) {
    return ItCliHasOwnInventory() && agent == ItCliGetInventoryAgent();
}

// The element icons, shared by every element slot.
HFrameImageList s_icons = nullptr;
u32 s_iconUsers = 0;

class CInvElementSlot final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        kind = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : kInvElementNone);
        if (s_iconUsers++ == 0) {
            char16_t name[16];
            FileIdToName(kIconsFile, name);
            s_icons = FrameImageListLoad(0, 7, 0, {16, 16}, {128, 128}, name, kInvElementIcons);
        }
        FrameRegisterNotify(frameId, UI_MSG_ICON_INVALIDATED);
        SetItem(0);
    }
    void OnDetach() override {
        if (s_iconUsers && --s_iconUsers == 0) {
            HandleClose(s_icons);
            s_icons = nullptr;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case INV_ELEMENT_SLOT_MSG_PICTURE:
                KV_ASSERTM(s_icons, "InvElementSlot: no icons");
                picture = u32(w);
                FrameClearContent(frameId);
                return 0;
            case INV_ELEMENT_SLOT_MSG_HIGHLIGHT:
                highlighted = w != 0;
                ShowCount();
                return 0;
            case INV_ELEMENT_SLOT_MSG_SET_ITEM: SetItem(ItemKnown(u32(w)) ? u32(w) : 0); return 0;
            case UI_MSG_ICON_INVALIDATED:
                if (item && u32(w) == item) ShowCount();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !s_icons || kind >= kInvElementIcons) return;
        const float side = p->clientHeight;
        FrameAddImage(frameId, {p->clientWidth - side, 0, p->clientWidth, side}, s_icons, kind, 2, nullptr);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        const u32 text = FrameGetChild(frameId, kCountChild);
        if (s && text) FrameSetRect(text, {0, -3}, {s->clientWidth > 23 ? s->clientWidth - 23 : 0, s->clientHeight});
    }

    u32 kind = kInvElementNone, item = 0, picture = 15;
    bool highlighted = false;

private:
    // The count of the material held, coloured by the slot's state.
    void ShowCount() {
        const u32 count = ItemKnown(item) ? ItCliGetItemQuantity(item) : 0;
        u32 text = FrameGetChild(frameId, kCountChild);
        if (!text) {
            text = FrameCreate(frameId, 0xA000, kCountChild, CtlTextProc, 0, nullptr);
            if (!text) return;
            FrameSetMouseFlags(text, 0, ~0u);
        }
        CtlTextSetText(text, TextChars(TextFormat(kCountText, {TextNum(1, count)})));
        const u32 color = highlighted ? kColorHighlighted : count ? kColorHeld : kColorEmpty;
        CtlTextSetColor(text, &color);
        FrameClearContent(frameId);
    }

    void SetItem(u32 newItem) {
        item = newItem;
        const u32 f = frameId;
        if (item) {
            const GmTipItemRecord record{item, 255};
            FrameSetTooltip(f, 0, GmTipItemProc, &record, sizeof record);
            FrameSetTooltipPlacement(f, 12, 3, {0, 0});
            char16_t name[16];
            FileIdToName(kCursorFile, name);
            const u32 hot[2] = {7, 14};
            FrameSetCursor(f, name, hot);
        } else {
            if (const ConstItemKindRow* row = kind < kConstItemKindCount ? ConstItemGetKindRow(kind) : nullptr) {
                const u16* coded = TextGet(row->name);
                FrameSetTooltip(f, 0, UiTipProc, coded, u32(TextEnd(coded) - coded) * sizeof(u16));
            }
            FrameClearCursor(f);
        }
        ShowCount();
    }
};

class CInvElementBag final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        bag = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : kInvElementBagIndex);
        const u32 f = frameId;
        FrameSetMouseFlags(f, 8, 0);
        Read();
        for (u32 i = 0; i < items.size(); ++i) {
            const u32 slot = InvElementSlotNumber(i);
            if (slot == kInvElementNone) continue;
            if (FrameCreate(f, 0, slot + 1, InvElementSlotProc, i, nullptr)) ++slotCount;
            Refresh(i);
        }
        if (!FrameTestStyle(f, 1024)) FramePushHandler(f, UiArtPanelProc, 0);
        FrameRegisterNotify(f, UI_MSG_BAG_COMPACTED);
        FrameRegisterNotify(f, UI_MSG_ITEM_ADDED);
        FrameRegisterNotify(f, UI_MSG_ITEM_REMOVED);
        FrameRegisterNotify(f, UI_MSG_ITEM_UPDATED);
    }

    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !FrameTestStyle(frameId, 0x20)) return;
        char16_t name[16];
        FileIdToName(kBorderFile, name);
        FrameAddTextureEx(frameId, p->client, {10, 10, 10, 10}, name, {32, 32}, 7, 0, 0, nullptr);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case INV_ACCOUNT_PAGE_MSG_MOVE_IN:
                if (const auto* m = reinterpret_cast<const InvAccountMove*>(w)) MoveIn(m->item, m->split);
                return 0;
            case UI_MSG_BAG_COMPACTED:
                if (r && OwnInventory(r[0]) && r[1] == bag) {
                    Read();
                    for (u32 i = 0; i < items.size(); ++i) Refresh(i);
                }
                return 0;
            case UI_MSG_ITEM_ADDED:
            case UI_MSG_ITEM_REMOVED: {
                if (!r || !OwnInventory(r[0]) || r[2] != bag) return 0;
                const u32 slot = r[3];
                // The slot comes from the server.
                if (slot >= items.size()) {
                    LogPrintA(2, "InvElementBag: slot %u past the bag's %u", slot, u32(items.size()));
                    Read();
                    for (u32 i = 0; i < items.size(); ++i) Refresh(i);
                    return 0;
                }
                items[slot] = info->code == UI_MSG_ITEM_ADDED ? r[1] : 0;
                Refresh(slot);
                return 0;
            }
            case UI_MSG_ITEM_UPDATED:
                if (r)
                    for (u32 i = 0; i < items.size(); ++i)
                        if (items[i] == r[0]) Refresh(i);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->code == kSlotMoveDrop && n->wparam) {
            const auto* m = reinterpret_cast<const InvAccountMove*>(n->wparam);
            MoveIn(m->item, m->split);
        } else if (n->code == kSlotDragEnded) {
            FrameNotifyParent(frameId, 6, 0, 0);
        }
    }

    u32 DropQuery(const FrDragMsg* d) {
        if (!d || d->kind != kDragKindItem) return 0;
        const u32 item = u32(d->data);  // an item drag carries the item id itself
        const u32 kind = ItemKnown(item) ? ItCliGetModifier592(item) : kInvElementNone;
        if (InvElementSlotNumber(kind) == kInvElementNone) return 0;
        if (kind != hovered) {
            Highlight(hovered, false);
            hovered = kind;
            Highlight(hovered, true);
        }
        return 3;
    }
    void Drop(const FrDragMsg* d) {
        if (!d || d->kind != kDragKindItem) return;
        const u32 item = u32(d->data);  // an item drag carries the item id itself
        MoveIn(item, (d->modifiers & kShift) ? 1 : 0);
        Unhover();
    }
    void Unhover() {
        Highlight(hovered, false);
        hovered = kInvElementNone;
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {202, 4 + 20 * float((slotCount + 2) / 3)};
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        u32 index = 0;
        for (u32 id = 1; id <= kInvElementIcons; ++id) {
            const u32 c = FrameGetChild(frameId, id);
            if (!c) continue;
            const u32 column = index % 3, row = index / 3;
            FrameSetRect(c, {4 + 72 * float(column), s->clientHeight - 20 - 20 * float(row)}, {50, 16});
            ++index;
        }
    }

private:
    static constexpr u32 kSlotMoveDrop = 8, kSlotDragEnded = 9;

    void Read() {
        u32 buffer[kSlotCapacity] = {};
        if (!ItCliHasOwnInventory()) return items.clear();
        const u32 n = ItCliGetBagItems(bag, buffer, kSlotCapacity);
        items.assign(buffer, buffer + (n < kSlotCapacity ? n : kSlotCapacity));
    }
    u32 SlotFrame(u32 kind) const {
        const u32 slot = InvElementSlotNumber(kind);
        return slot == kInvElementNone ? 0 : FrameGetChild(frameId, slot + 1);
    }
    void Refresh(u32 i) const {
        if (const u32 f = SlotFrame(i)) FrameSendMessage(f, INV_ELEMENT_SLOT_MSG_SET_ITEM, items[i], 0);
    }
    void Highlight(u32 kind, bool on) const {
        if (const u32 f = SlotFrame(kind)) FrameSendMessage(f, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, on ? 1 : 0, 0);
    }
    void MoveIn(u32 item, u32 split) {
        if (!ItemKnown(item)) return void(LogPrintA(2, "InvElementBag: item %u is unknown", item));
        const u32 kind = ItCliGetModifier592(item);
        if (InvElementSlotNumber(kind) == kInvElementNone) return;
        Highlight(kind, false);
        hovered = kInvElementNone;
        const u32 move[4] = {item, bag, kind, split && ItCliGetItemQuantity(item) >= 2 ? 1u : 0u};
        FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(move), 0);
    }

    u32 bag = kInvElementBagIndex;
    std::vector<u32> items;
    u32 slotCount = 0;
    u32 hovered = kInvElementNone;
};

}  // namespace IInvElementBag

using namespace IInvElementBag;

u32 InvElementSlotNumber(u32 kind) {
    if (kind >= kConstItemKindCount || kind >= kInvElementIcons) return kInvElementNone;
    const ConstItemKindRow* row = ConstItemGetKindRow(kind);
    if (row->value1 & 2) return kInvElementNone;
    return row->value2 < kInvElementIcons ? row->value2 : kInvElementNone;
}

u32 InvElementBagProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgDragOver: {
            auto* bag = info->data && *info->data ? static_cast<CInvElementBag*>(UiCtlInstanceObject(info)) : nullptr;
            const auto* d = reinterpret_cast<const FrDragMsg*>(w);
            if (bag && d && d->accepted)
                if (const u32 answer = bag->DropQuery(d)) *reinterpret_cast<u32*>(d->accepted) = answer;
            return 0;
        }
        case FrMsgDrop:
            if (info->data && *info->data)
                static_cast<CInvElementBag*>(UiCtlInstanceObject(info))->Drop(reinterpret_cast<const FrDragMsg*>(w));
            return 0;
        case FrMsgDropTarget:
            if (!w && info->data && *info->data) static_cast<CInvElementBag*>(UiCtlInstanceObject(info))->Unhover();
            return 0;
        default: return UiCtlBind<CInvElementBag>::Proc(info, w, l);
    }
}

u32 InvElementSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvElementSlot>::Proc(info, w, l);
}
