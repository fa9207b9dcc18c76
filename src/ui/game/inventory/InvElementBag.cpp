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
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmTipItem.h"
#include "ui/game/inventory/InvAccount.h"

namespace IInvElementBag {

// Tested against a drop's modifiers in Drop, where it asks for a split instead of a whole move.
constexpr u32 kShift = 4;
constexpr u32 kBorderFile = 134698, kIconsFile = 143027, kBackgroundFile = 199313, kCursorFile = 134684;
constexpr u32 kArtFlags = 68;
constexpr u32 kCountText = 4;
constexpr u32 kColorHighlighted = 0xFFFFFFFF, kColorHeld = 0xFFFFEAB8, kColorEmpty = 0xFFA0A0A0;
// Upper bound on the bag slots Read mirrors; entries beyond it are cut off.
constexpr u32 kSlotCapacity = 64;
constexpr u32 kCountChild = 1;
constexpr u32 kDragImageFlags = 42;
constexpr u32 kIconSide = 16, kIconColumns = 8;

// Bits of the slot's mouse field. A press sets kPressed and BeginDrag adds kDragging; a release
// counts as a click only if kPressed stands alone.
enum : u32 { kPressed = 1, kDragging = 2 };

// Id 0 means an empty slot and is turned down without asking the client; any other id must still
// exist there, since ids arrive from messages and drags.
bool ItemKnown(u32 item) {
    return item && ItCliItemExists(item);
}

bool OwnInventory(u32 agent) {
    return ItCliHasOwnInventory() && agent == ItCliGetInventoryAgent();
}

// Holds the converted name for the length of one call: units belongs to the temporary, so the
// pointer must not be kept beyond the full expression that uses it.
struct Name {
    char16_t units[16] = {};
    explicit Name(u32 id) { FileIdToName(id, units); }
};

// The element icons on their background, in three lights shared by every
// element slot: brightened for the highlighted slot, as drawn for a held
// material, dimmed for none.
HFrameImageList s_icons[kInvElementLights] = {};
// Number of attached slots. The lists are built when it goes from 0 to 1 and closed when it
// returns to 0.
u32 s_iconUsers = 0;

// A new reference to the texture in the light; nullptr stays nullptr.
HHandle InLight(HHandle texture, u32 light) {
    if (!texture) return nullptr;
    // The held light needs no change, so a second handle to the same texture is enough. The caller
    // closes the result in each case, whether duplicate or clone.
    if (light == kInvElementLightHeld) return HandleDuplicate(texture);
    // The adjustments below go to a clone, because the loaded texture is the source for the other
    // lights too.
    HHandle copy = GrTextureCloneHandle(texture);
    if (light == kInvElementLightBright) GrTextureAdjust(copy, 0, 1.0f, 0, 1.0f, 1.25f);
    else GrTextureAdjust(copy, 0, 1.0f, 0, 0.3f, 0.8f);
    return copy;
}

// Builds the three lists for the first slot only; later slots just raise the count. Each call
// needs one matching IconsClose.
void IconsOpen() {
    if (s_iconUsers++) return;
    // Missing art leaves its layer empty.
    HHandle background = GrTextureLoad(Name(kBackgroundFile).units, kArtFlags);
    HHandle icons = GrTextureLoad(Name(kIconsFile).units, kArtFlags);
    const s32 at[2] = {0, 0};
    const s32 whole[4] = {0, 0, s32(kIconSide), s32(kIconSide)};
    for (u32 light = 0; light < kInvElementLights; ++light) {
        HHandle under = InLight(background, light), over = InLight(icons, light);
        HFrameImageList list = FrameImageListCreate(17, 7, 0, {float(kIconSide), float(kIconSide)});
        for (u32 cell = 0; cell < kInvElementIcons; ++cell) {
            // One entry is allocated per kind in ascending order, even where art is missing,
            // because OnPaint picks the cell by kind.
            const u32 entry = FrameImageListAllocEntry(list);
            // The background goes in first so that the icon drawn next lies on top of it.
            if (under) FrameImageListDrawRegion(list, entry, at, under, whole, 0, 0);
            // The icon file is read as rows of eight 16-unit cells: cell 10 is column 2, row 1, so
            // x = 32, y = 16 and the cut is {32, 16, 48, 32}.
            const s32 x = s32(cell % kIconColumns * kIconSide), y = s32(cell / kIconColumns * kIconSide);
            const s32 cut[4] = {x, y, x + s32(kIconSide), y + s32(kIconSide)};
            if (over) FrameImageListDrawRegion(list, entry, at, over, cut, 0, 1);
        }
        s_icons[light] = list;
        HandleClose(under);
        HandleClose(over);
    }
    HandleClose(background);
    HandleClose(icons);
}

// Only the last user closes the lists. The zero test comes first so that a surplus call cannot
// wrap the unsigned count.
void IconsClose() {
    if (!s_iconUsers || --s_iconUsers) return;
    for (HFrameImageList& list : s_icons) {
        // Iterates by reference so that the null lands in s_icons itself; OnPaint then skips
        // drawing, and a later IconsOpen starts afresh.
        HandleClose(list);
        list = nullptr;
    }
}

// One element slot, bound for life to the kind it was created with. The bag sends it item ids and
// highlights; it shows the count and icon, and starts drags. Count and light are worked out from
// the item client when needed, not stored.
class CInvElementSlot final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        kind = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : kInvElementNone);
        IconsOpen();
        FrameRegisterNotify(frameId, UI_MSG_ICON_INVALIDATED);
        // Runs the empty branch although item is already 0, so the tooltip, the count text and its
        // colour exist before the bag sends an item.
        SetItem(0);
    }
    void OnDetach() override { IconsClose(); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case INV_ELEMENT_SLOT_MSG_PICTURE:
                KV_ASSERTM(s_icons[0], "InvElementSlot: no icons");
                picture = u32(w);
                FrameClearContent(frameId);
                return 0;
            case INV_ELEMENT_SLOT_MSG_HIGHLIGHT:
                highlighted = w != 0;
                ShowCount();
                return 0;
            // An id the client does not know is stored as 0, so the slot shows as empty.
            case INV_ELEMENT_SLOT_MSG_SET_ITEM: SetItem(ItemKnown(u32(w)) ? u32(w) : 0); return 0;
            case UI_MSG_ICON_INVALIDATED:
                // The message names an item; slots holding another one ignore it.
                if (item && u32(w) == item) ShowCount();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        const HFrameImageList list = s_icons[Light()];
        // The lists hold kInvElementIcons cells, so a slot without a valid kind draws nothing.
        if (!p || !list || kind >= kInvElementIcons) return;
        // The icon is a square as tall as the slot, flush right: a 50 by 16 slot puts it from x =
        // 34 to 50.
        const float side = p->clientHeight;
        FrameAddImage(frameId, {p->clientWidth - side, 0, p->clientWidth, side}, list, kind, 2, nullptr);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        const u32 text = FrameGetChild(frameId, kCountChild);
        // Keeps 23 units free at the right for the icon, so a 50-wide slot leaves 27 for the
        // count. The test stops a narrower slot from yielding a negative width.
        if (s && text) FrameSetRect(text, {0, -3}, {s->clientWidth > 23 ? s->clientWidth - 23 : 0, s->clientHeight});
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // The second press of a double click does not arm the slot, so its release sends no
        // further click.
        if (!m || m->button != 0 || m->doubleClick) return;
        pressX = m->x;
        pressY = m->y;
        mouse |= kPressed;
    }
    void OnMouseMove(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || (mouse & (kPressed | kDragging)) != kPressed || !ItemKnown(item)) return;
        const float dx = m->x - pressX, dy = m->y - pressY;
        // Compares squared distance, so a drag starts 3 units from the press point: an offset of
        // (2, 2) gives 8 and waits, (3, 0) gives 9 and starts.
        if (dx * dx + dy * dy >= 9) BeginDrag();
    }
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        // Must be worked out before the bits are cleared. A release away from the slot, or one
        // that ends a drag, is no click.
        const bool click = m->over && (mouse & (kPressed | kDragging)) == kPressed;
        mouse &= ~(kPressed | kDragging);
        if (click) {
            const FrPointF point{m->x, m->y};
            // The point lives on this stack frame, so the parent may use it only during the call.
            FrameNotifyParent(frameId, INV_ELEMENT_SLOT_NOTIFY_CLICK, uintptr_t(&point), 0);
        }
    }
    void DragFinished() {
        // Read before the flag is cleared; the parent hears of the end only if this slot had a
        // drag running.
        const bool mine = flags & kInvElementSlotDragging;
        mouse &= ~kDragging;
        flags &= ~kInvElementSlotDragging;
        FrameClearContent(frameId);
        if (mine) FrameNotifyParent(frameId, INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED, 0, 0);
    }
    void Feedback(const FrDragMsg* m) const {
        InvSlotPointer p{};
        // Here accepted is read as the answer itself, whereas in the bag's FrMsgDragOver it is the
        // address the answer is written to.
        if (!m || !InvSlotPointerFor(m->kind, u32(m->accepted), &p)) return;
        static const u32 kHot[2] = {0, 0};
        FrameSetCursor(frameId, Name(p.file).units, kHot);
        if (p.refused) FrameLoadCursor(frameId, Name(89820).units);
    }
    // The slot's own drag: nothing below it hears of its end or its moves.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgDragFinished) DragFinished();
        else if (info->code == FrMsgDragMove) Feedback(reinterpret_cast<const FrDragMsg*>(w));
        else return false;
        return true;
    }
    // Highlight outranks quantity: a highlighted slot is bright even when it holds nothing.
    u32 Light() const {
        if (highlighted) return kInvElementLightBright;
        return Count() ? kInvElementLightHeld : kInvElementLightDim;
    }

    u32 picture = 15;
    float pressX = 0, pressY = 0;
    u32 mouse = 0;
    u32 kind = kInvElementNone, item = 0, flags = 0;
    bool highlighted = false;

private:
    u32 Count() const { return ItemKnown(item) ? ItCliGetItemQuantity(item) : 0; }

    // Needs a known item, which OnMouseMove checks first, because the item info is dereferenced
    // without a test.
    void BeginDrag() {
        // Type 3 items travel under another drag kind, which this bag's DropQuery and Drop turn
        // down.
        const u32 drag = ItCliGetItemInfo(item)->type == 3 ? kInvDragBagItem : kInvDragItem;
        // The last pair is half of 39 by 48, the middle of the image. If the image cannot be made,
        // the drag still starts without it.
        if (const u32 cursor = FrameCreateDragImage(0, GmCtlItemImageProc, 0, {39, 48}, {19.5f, 24})) {
            FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_FLAGS, kDragImageFlags, 0);
            const GmCtlItemImageItem shown{0, item, GM_ITEM_KIND_ITEM};
            FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
        }
        // Both marks are set before FrameBeginDrag, so any message that call sends back already
        // finds the drag under way.
        mouse |= kDragging;
        flags |= kInvElementSlotDragging;
        FrameClearContent(frameId);
        // The data pointer is the item id itself, not an address; a receiver must cast it back and
        // never dereference it.
        FrameBeginDrag(frameId, 0, 0, drag, reinterpret_cast<const void*>(uintptr_t(item)), 0);
    }

    // The count of the material held, coloured by the slot's state.
    void ShowCount() {
        const u32 count = Count();
        u32 text = FrameGetChild(frameId, kCountChild);
        // The text child is made on first use and reused afterwards.
        if (!text) {
            text = FrameCreate(frameId, 0xA000, kCountChild, CtlTextProc, 0, nullptr);
            if (!text) return;
            FrameSetMouseFlags(text, 0, ~0u);
        }
        CtlTextSetText(text, TextChars(TextFormat(kCountText, {TextNum(1, count)})));
        // Same precedence as Light(), so text and icon agree on highlighted, held or empty.
        const u32 color = highlighted ? kColorHighlighted : count ? kColorHeld : kColorEmpty;
        CtlTextSetColor(text, &color);
        FrameClearContent(frameId);
    }

    // Expects an id already checked by the caller, or 0. Tooltip, cursor and count are all redone,
    // even if the id is unchanged.
    void SetItem(u32 newItem) {
        // The material being dragged left the slot: its drag is over.
        if (newItem != item && (flags & kInvElementSlotDragging)) FrameEndDrag();
        item = newItem;
        const u32 f = frameId;
        if (item) {
            const GmTipItemRecord record{item, 255};
            FrameSetTooltip(f, 0, GmTipItemProc, &record, sizeof record);
            FrameSetTooltipPlacement(f, 12, 3, {0, 0});
            const u32 hot[2] = {7, 14};
            FrameSetCursor(f, Name(kCursorFile).units, hot);
        } else {
            // An empty slot shows the name of its kind as tooltip; the range test guards the table
            // lookup.
            if (const ConstItemKindRow* row = kind < kConstItemKindCount ? ConstItemGetKindRow(kind) : nullptr)
                UiSetTipText(f, row->name);
            FrameClearCursor(f);
        }
        ShowCount();
    }
};

// Mirrors one bag of the own inventory, where the slot index doubles as the element kind. Drops
// become move requests; the mirror itself changes only when item messages report back.
class CInvElementBag final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        bag = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : kInvElementBagIndex);
        const u32 f = frameId;
        FrameSetMouseFlags(f, 8, 0);
        // Must precede the loop, which runs over the items read. Slot frames are created only
        // here, so an inventory absent at this point leaves the bag without slots.
        Read();
        for (u32 i = 0; i < items.size(); ++i) {
            const u32 slot = InvElementSlotNumber(i);
            if (slot == kInvElementNone) continue;
            // The child id comes from the display position, the creation parameter from the kind;
            // the two may differ.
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
        // The payload differs by message: agent and bag for compaction; agent, item, bag and slot
        // for added or removed; the item alone for updated. Each case therefore reads r in its own
        // way.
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
                    // Rather than index past the mirror, the whole bag is read again and every
                    // slot refreshed.
                    LogPrintA(2, "InvElementBag: slot %u past the bag's %u", slot, u32(items.size()));
                    Read();
                    for (u32 i = 0; i < items.size(); ++i) Refresh(i);
                    return 0;
                }
                // A removal empties the entry whatever item the message names.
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
        if (n->code == INV_ELEMENT_SLOT_NOTIFY_MOVE && n->wparam) {
            const auto* m = reinterpret_cast<const InvAccountMove*>(n->wparam);
            MoveIn(m->item, m->split);
        } else if (n->code == INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED) {
            // 6 is the value InvBag.h gives INV_BAG_NOTIFY_DRAG_ENDED, so the parent gets the same
            // code from either kind of bag.
            FrameNotifyParent(frameId, 6, 0, 0);
        }
    }

    // Returns 0 for a drag the bag does not take, and the caller then leaves the answer untouched.
    // For a material it also moves the highlight to the matching slot, wherever over the bag the
    // pointer is.
    u32 DropQuery(const FrDragMsg* d) {
        if (!d || d->kind != kInvDragItem) return 0;
        const u32 item = u32(d->data);  // an item drag carries the item id itself
        const u32 kind = ItemKnown(item) ? ItCliGetModifier592(item) : kInvElementNone;
        if (InvElementSlotNumber(kind) == kInvElementNone) return 0;
        // Drag-over messages repeat, so the slots are only told when the kind changes.
        if (kind != hovered) {
            Highlight(hovered, false);
            hovered = kind;
            Highlight(hovered, true);
        }
        return 3;
    }
    void Drop(const FrDragMsg* d) {
        if (!d || d->kind != kInvDragItem) return;
        const u32 item = u32(d->data);  // an item drag carries the item id itself
        MoveIn(item, (d->modifiers & kShift) ? 1 : 0);
        // MoveIn returns early for unknown or unsuitable items without resetting the hover, so it
        // is cleared here as well.
        Unhover();
    }
    void Unhover() {
        Highlight(hovered, false);
        hovered = kInvElementNone;
    }
    // The bag takes drops alone: the panel below never hears of them.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        switch (info->code) {
            case FrMsgDragOver:
                if (d && d->accepted)
                    if (const u32 answer = DropQuery(d)) *reinterpret_cast<u32*>(d->accepted) = answer;
                return true;
            case FrMsgDrop: Drop(d); return true;
            case FrMsgDropTarget:
                // A zero parameter means the bag is no longer the drop target.
                if (!w) Unhover();
                return true;
            default: return false;
        }
    }

    void OnMeasure(uintptr_t w) override {
        // Three columns, rows rounded up: 10 slots give (10 + 2) / 3 = 4 rows and a height of 84.
        // The width is two steps of 72, a slot of 50 and a margin of 4 on each side.
        FrameAnswerMeasure(w, {202, 4 + 20 * float((slotCount + 2) / 3)});
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        u32 index = 0;
        // Walks the child ids in order but counts only existing children, so gaps in the numbering
        // leave no holes in the grid.
        for (u32 id = 1; id <= kInvElementIcons; ++id) {
            const u32 c = FrameGetChild(frameId, id);
            if (!c) continue;
            const u32 column = index % 3, row = index / 3;
            // y is measured from the bottom, so rows count down from the top edge: at height 84,
            // index 4 is column 1, row 1, placed at x = 76, y = 44.
            FrameSetRect(c, {4 + 72 * float(column), s->clientHeight - 20 - 20 * float(row)}, {50, 16});
            ++index;
        }
    }

private:
    void Read() {
        u32 buffer[kSlotCapacity] = {};
        if (!ItCliHasOwnInventory()) return items.clear();
        const u32 n = ItCliGetBagItems(bag, buffer, kSlotCapacity);
        // The returned count is clamped, so the copy never runs past the buffer.
        items.assign(buffer, buffer + (n < kSlotCapacity ? n : kSlotCapacity));
    }
    // Translates a kind to its child frame; 0 for kinds without a place, which makes Refresh and
    // Highlight do nothing for them.
    u32 SlotFrame(u32 kind) const {
        const u32 slot = InvElementSlotNumber(kind);
        return slot == kInvElementNone ? 0 : FrameGetChild(frameId, slot + 1);
    }
    // i must be below items.size(); callers check or loop within it.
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
        // The kind serves as the destination slot. A split is passed on only for a stack of two or
        // more, so a shift-drop of a single item moves it whole.
        const u32 move[4] = {item, bag, kind, split && ItCliGetItemQuantity(item) >= 2 ? 1u : 0u};
        // This only asks for the move; items stays as it is until the added and removed messages
        // arrive.
        FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(move), 0);
    }

    u32 bag = kInvElementBagIndex;
    std::vector<u32> items;
    u32 slotCount = 0;
    // Kind whose slot is lit by the current drag, or kInvElementNone.
    u32 hovered = kInvElementNone;
};

}  // namespace IInvElementBag

using namespace IInvElementBag;

// Maps a kind to its display position. Kinds outside either limit, kinds whose row has bit 2 set
// in value1, and positions too large for the grid have none, so callers must test for
// kInvElementNone.
u32 InvElementSlotNumber(u32 kind) {
    if (kind >= kConstItemKindCount || kind >= kInvElementIcons) return kInvElementNone;
    const ConstItemKindRow* row = ConstItemGetKindRow(kind);
    if (row->value1 & 2) return kInvElementNone;
    return row->value2 < kInvElementIcons ? row->value2 : kInvElementNone;
}

u32 InvElementBagProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvElementBag>::Proc(info, w, l);
}

u32 InvElementSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvElementSlot>::Proc(info, w, l);
}

// Returns false, leaving out unwritten, when the frame is no element slot.
bool InvElementSlotGetView(u32 frame, InvElementSlotView* out) {
    const CInvElementSlot* s = UiCtlInstanceOf<CInvElementSlot>(frame, InvElementSlotProc);
    if (!s || !out) return false;
    *out = {s->kind, s->item, s->flags, s->highlighted, (s->mouse & kDragging) != 0, s->Light()};
    return true;
}

u32 InvElementIconListUsers() {
    return s_iconUsers;
}
