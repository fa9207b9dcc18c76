/*
 * Runs one inventory slot: it draws a background, lets an item picture control draw the item,
 * starts drags, and judges and carries out what is dropped on it. InvSlotDropAnswer is the judge;
 * Hover asks it while a drag is over the slot and passes the answer on through the drag message,
 * and Drop acts on that answer. Moves, equips, clicks and uses go to the parent as notifications,
 * while upgrades, dyes and kits are broadcast or requested from here. Changes to the slot's look
 * pass through Refresh, which turns flags, marks and background into one display state for the
 * item picture. The background image list is shared by the slots and counted by attach and detach.
 */
#include "ui/game/inventory/InvSlot.h"

#include "avatars/CpsApi.h"
#include "avatars/CpsPlayer.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CharData.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IInvSlot {

constexpr u32 kListFile = 157726, kListFileAlt = 157728;
constexpr u32 kSlotCursor = 134684;
constexpr u32 kSoundDye = 91632, kSoundKit = 91622, kSoundUpgrade = 144762;
constexpr u32 kBagTakesEquippable = 4;
// Serves both as the slot of a type that cannot be worn and as the position of an item not worn.
// Real equipment slots lie below it, which also keeps the shift in EquipsAt in range.
constexpr u32 kNotEquipped = 9;
constexpr u32 kTimerHover = 0;
constexpr float kHoverSeconds = 0.5f;
constexpr u32 kDragImageFlags = 42;

// kPressed alone is a press that may still become a click or a drag; once kDragging joins it, the
// release is no click and no second drag begins.
enum : u32 { kPressed = 1, kDragging = 2 };

// Kept apart from the message handlers in CSlot so that the free helpers below can work on it.
struct Slot : UiCtlInstance {
    u32 background = kInvSlotBgNone;
    float pressX = 0, pressY = 0;
    // Owned by the slot: a duplicate taken by TargetedDrag and closed by DragOver or OnDetach. It
    // stays null during a plain item drag, which has a drag image of its own.
    HHandle dragTexture = nullptr;
    // One bit for each equipment slot accepted: 0x5 takes slots 0 and 2.
    u32 mask = 0;
    u32 item = 0;
    // Set by the owner through INV_SLOT_MSG_FLAGS, except INV_SLOT_DRAGGING, which the slot sets
    // and clears itself.
    u32 flags = 0;
    u32 mouse = 0;
    bool highlighted = false;
    bool marked = false;
    // The item or bag of an accepted drag over the slot, else 0; HoverTimer reads it.
    u32 hovered = 0;
    u32 key = 0;
    // The display state last sent, against which Refresh compares.
    u32 state = 0;
};

HFrameImageList s_list = nullptr;
u32 s_users = 0;

// Holds a file name built from a numeric id. Used as a temporary, it lives until the end of the
// full expression, so units must not be kept beyond the call it is passed to.
struct Name {
    char16_t units[8] = {};
    explicit Name(u32 id) { FileIdToName(id, units); }
};

// The item list of the default composite chooses between the two pictures.
u32 ListFile() {
    CpsItemList list{};
    // Each test guards the next: the list must be had and hold an entry before the appearance is
    // unpacked. The choice is made when the first slot attaches and stands until the last one
    // detaches.
    if (CpsGetItemList(nullptr, &list) && list.count && CharDataUnpackField(6, list.appearance)) return kListFile;
    return kListFileAlt;
}

void ListOpen() {
    if (s_users++) return;
    s_list = FrameImageListLoad(17, 7, 0, {52, 64}, {260, 256}, Name(ListFile()).units, kInvSlotImageCount);
}

// The zero test comes before the decrement, so an unmatched close cannot wrap the unsigned count;
// the list goes with its last user.
void ListClose() {
    if (!s_users || --s_users) return;
    HandleClose(s_list);
    s_list = nullptr;
}

// An item the client holds whole; anything else is treated as absent.
bool Known(u32 item) {
    return item && ItCliItemExists(item) && ItCliItemIsComplete(item);
}

bool FormsBag(u32 item) {
    u32 bag = kItCliBagNone, used = 0;
    ItCliGetItemBag(item, &bag, &used);
    return bag != kItCliBagNone;
}

// used starts at 0, so an item for which the query leaves it alone counts as empty.
bool BagIsEmpty(u32 item) {
    u32 bag = kItCliBagNone, used = 0;
    ItCliGetItemBag(item, &bag, &used);
    return used == 0;
}

bool Equippable(u32 item) {
    return ItCliItemIsEquippable(item) != 0;
}

// Like InfoFlags and TypeOf, this follows the info pointer without a test, so the item must have
// passed Known first, as it has at the calls in this code.
u32 EquipSlotOf(u32 item) {
    return ItCliTypeToSlot(ItCliGetItemInfo(item)->type);
}

u32 InfoFlags(u32 item) {
    return ItCliGetItemInfo(item)->flags;
}

u32 TypeOf(u32 item);

// A dye takes no dye (GmDyeCanDyeItem), but a dye dropped on another of the
// inventory's dyes, which is no equipment, is mixed with it.
bool MixesWith(u32 dye, u32 target) {
    constexpr u32 kDyeType = 10;
    return target != dye && TypeOf(dye) == kDyeType && TypeOf(target) == kDyeType &&
           ItCliTypeToSlot(TypeOf(target)) == kNotEquipped && ItCliGetItemOwner(target) == ItCliGetInventoryAgent();
}

u32 TypeOf(u32 item) {
    return ItCliGetItemInfo(item)->type;
}

// Says how the kit would work on item s: 0 refuses, otherwise one of the two salvage answers. Both
// items must be known, since their info is read at once.
u32 SalvageAnswer(u32 kit, u32 s) {
    const u32 f = InfoFlags(s), type = TypeOf(s);
    if (f & 0x10000000) return 0;
    if (type == 3 || type == 9 || type == 18 || type == 29 || type == 31) return 0;
    if (ItCliGetModifier603(s) != 46) return 0;
    const u32 k = ItCliGetModifier606(kit);
    // Materials are ruled out by item index 1513, by a kit value of 6, or by info flags 0x100 or
    // 0x1000, which the shift brings down to 0x1 and 0x10.
    const bool materials = !(ItCliGetItemConstIndex(s) == 1513 || k == 6 || ((f >> 8) & 0x11));
    const bool upgrades = (f & 0x4110000) != 0;
    // Refuses when neither upgrades nor materials are left; flag 0x800000 demands materials even
    // where there are upgrades.
    if (((f & 0x800000) && !materials) || (!upgrades && !materials)) return 0;
    // The whole && chain is the condition of the ?:. With flag 0x10000 set and materials possible,
    // a kit value of 5 gives kInvDropSalvage, while 3 gives kInvDropSalvageMaterials.
    return k != 3 && (!materials || upgrades || (f & 0x420000)) ? kInvDropSalvage : kInvDropSalvageMaterials;
}

// The slot that holds the item forming bag 4 takes equippable items only.
bool HoldsEquipBag(u32 s) {
    return s && ItCliHasOwnInventory() && ItCliGetBagItemId(kBagTakesEquippable) == s;
}

void SlotCursor(const Slot& s) {
    static const u32 kHot[2] = {7, 14};
    if (s.item) FrameSetCursor(s.frameId, Name(kSlotCursor).units, kHot);
    else FrameClearCursor(s.frameId);
}

// An unchanged state is skipped unless force is set. Force is for changes the number does not
// show: going from kInvSlotBgOpenBag to kInvSlotBgEquipped adds 3 either way, yet the picture
// differs.
void Refresh(Slot& s, bool force) {
    const u32 state = InvSlotDisplayState(s.flags, s.highlighted, s.marked, s.background, s.item);
    if (!force && state == s.state) return;
    s.state = state;
    FrameSendMessage(s.frameId, GM_ITEMIMAGE_MSG_FLAGS, state, 0);
    FrameClearContent(s.frameId);
}

void SetHighlight(Slot& s, bool on) {
    if (s.highlighted == on) return;
    s.highlighted = on;
    Refresh(s, false);
}

void FreeDragTexture(Slot& s) {
    HandleClose(s.dragTexture);
    s.dragTexture = nullptr;
}

// The drag of the slot's item is over: back to idle.
void DragOver(Slot& s) {
    // The bits are cleared before the refresh, which would otherwise compute the dragging state
    // again.
    s.flags &= ~INV_SLOT_DRAGGING;
    s.mouse &= ~kDragging;
    Refresh(s, true);
    FreeDragTexture(s);
    // Takes away the pointer Feedback set during the drag; SlotCursor then puts the resting one
    // back if the slot still holds an item.
    FrameClearCursor(s.frameId);
    SlotCursor(s);
}

void BeginItemDrag(Slot& s) {
    // A known item of type 3 travels as a bag, anything else as a plain item. The receiving slot
    // chooses its rules by this kind.
    const u32 kind = Known(s.item) && TypeOf(s.item) == 3 ? kInvDragBagItem : kInvDragItem;
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlItemImageProc, 0, {39, 48}, {19.5f, 24})) {
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_FLAGS, kDragImageFlags, 0);
        const GmCtlItemImageItem shown{0, s.item, GM_ITEM_KIND_ITEM};
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
    }
    // Set before FrameBeginDrag, so any message the drag sends back finds the slot already
    // dragging.
    s.mouse |= kDragging;
    s.flags |= INV_SLOT_DRAGGING;
    Refresh(s, false);
    FrameBeginDrag(s.frameId, 0, 0, kind, reinterpret_cast<const void*>(uintptr_t(s.item)), 0);
}

// Starts a drag on the owner's request instead of from mouse movement, with the kind the owner
// chose. An empty slot returns before the texture is duplicated, so nothing is left to release.
void TargetedDrag(Slot& s, const InvTargetedDrag* d) {
    KV_ASSERTM(d && !s.dragTexture, "InvSlot: a targeted drag while a drag picture is held");
    if (!s.item) return;
    s.dragTexture = d->texture ? HandleDuplicate(d->texture) : nullptr;
    s.mouse |= kDragging;
    s.flags |= INV_SLOT_DRAGGING;
    Refresh(s, false);
    FrameBeginDrag(s.frameId, 0, 1, d->kind, reinterpret_cast<const void*>(uintptr_t(s.item)), 0);
}

// Here accepted carries the answer itself, whereas Hover and Drop use it as a pointer to the
// answer.
void Feedback(Slot& s, const FrDragMsg* m) {
    InvSlotPointer p{};
    KV_ASSERTM(InvSlotPointerFor(m->kind, u32(m->accepted), &p), "InvSlot: a drag kind without a pointer");
    static const u32 kHot[2] = {0, 0};
    FrameSetCursor(s.frameId, Name(p.file).units, kHot);
    if (p.picture && s.dragTexture) FrameSetCursorObject(s.frameId, s.dragTexture);
    if (p.refused) FrameLoadCursor(s.frameId, Name(89820).units);
}

void Upgrade(u32 component, u32 target) {
    const u32 f = InfoFlags(component);
    GmItemPlaySound(InvSlotUpgradeSound(ItCliGetModifier603(component), f));
    // The first matching flag wins: 0x10000 gives 0, 0x100000 gives 1, 0x4000000 gives 2, none
    // gives 3. A component with both of the first two flags therefore gives 0.
    const u32 e = (f & 0x10000) ? 0 : (f & 0x100000) ? 1 : (f & 0x4000000) ? 2 : 3;
    // The record lives on this stack frame, so a receiver must copy what it wants to keep after
    // the broadcast.
    const u32 record[4] = {0, e, target, component};
    FrameBroadcast(UI_MSG_UPGRADE_REQUEST, uintptr_t(record), 0);
}

// A target without an equipment slot, such as another dye, is dyed by a direct request. A wearable
// one is only announced with UI_MSG_DYE_OPEN, and no sound is played here.
void Dye(u32 dye, u32 target) {
    if (ItCliTypeToSlot(TypeOf(target)) == kNotEquipped) {
        ItCliRequestDye(target, 1, &dye);
        GmItemPlaySound(kSoundDye);
    } else {
        const u32 record[2] = {dye, target};
        FrameBroadcast(UI_MSG_DYE_OPEN, uintptr_t(record), 0);
    }
}

void Kit(u32 kit, u32 target) {
    ItCliSendMsg114(kit, target);
    GmItemPlaySound(kSoundKit);
}

void Salvage(u32 kit, u32 target) {
    const u32 owner = ItCliGetItemOwner(target);
    // Checked before anything is announced or sent, so a target without an owner's inventory
    // leaves no half-started salvage.
    if (!owner || !ItCliHasInventory(owner)) {
        LogPrintA(2, "InvSlot: item %u has no inventory to salvage from", target);
        return;
    }
    // The target comes first here but last in the request below. The broadcast precedes the
    // request, so listeners have the pair before the server can answer.
    const u32 pair[2] = {target, kit};
    FrameBroadcast(UI_MSG_SALVAGE_KIT, uintptr_t(pair), 0);
    ItCliSendMsg125(owner, kit, target);
    GmItemPlaySound(kSoundKit);
}

// The range test must precede the shift. With mask 0x5, an item for slot 2 gives 5 & 4 and fits;
// one for slot 1 gives 5 & 2, which is 0, and does not. A locked slot equips nothing.
bool EquipsAt(u32 d, u32 flags, u32 mask) {
    if (!Known(d) || !Equippable(d) || (flags & INV_SLOT_LOCKED)) return false;
    const u32 slot = EquipSlotOf(d);
    return slot < kNotEquipped && (mask & (1u << slot));
}

// Each notification to the parent is followed by a return without touching the slot again, because
// the parent's handler may destroy it. Keep that order when adding a case.
void Drop(Slot& s, const FrDragMsg* m) {
    // The answer this drop was given; a drop refused or over a bag in use does nothing.
    const u32 answer = m->accepted ? *reinterpret_cast<const u32*>(m->accepted)
                                   : InvSlotDropAnswer(m->kind, u32(m->data), s.item, s.flags, s.mask);
    if (!answer || answer == kInvDropBagInUse) return;
    const u32 d = u32(m->data);
    // Handled before the Known test because the data of a book entry is not looked up as an item.
    if (m->kind == kInvDragBookEntry) {
        FrameNotifyParent(s.frameId, INV_SLOT_NOTIFY_BOOK_ENTRY, m->data, 0);
        return;
    }
    if (!Known(d)) return;
    const InvMoveDrop move{d, (m->modifiers & 4) ? 1u : 0u};
    if (m->kind == kInvDragItem) {
        // Equipping is tried before moving, in the same order as InvSlotDropAnswer; the two must
        // agree for the slot to do what it showed.
        if (EquipsAt(d, s.flags, s.mask)) FrameNotifyParent(s.frameId, INV_SLOT_NOTIFY_EQUIP, d, 0);
        else if (s.flags & INV_SLOT_TAKES_ITEMS) FrameNotifyParent(s.frameId, INV_SLOT_NOTIFY_MOVE, uintptr_t(&move), 0);
        return;
    }
    if (m->kind == kInvDragBagItem) {
        FrameNotifyParent(s.frameId, INV_SLOT_NOTIFY_MOVE, uintptr_t(&move), 0);
        return;
    }
    // The targeted kinds act on another item here.
    if (!Known(s.item) || s.item == d) return;
    switch (m->kind) {
        case kInvDragUpgrade: Upgrade(d, s.item); return;
        case kInvDragDye: Dye(d, s.item); return;
        case kInvDragKit: Kit(d, s.item); return;
        case kInvDragSalvageKit: Salvage(d, s.item); return;
        default: return;
    }
}

// Reports a drag that rested here for half a second. The timer runs for refused drags too, so
// hovered may be 0, which over the item forming bag 4 counts as not equippable and reports
// nothing.
void HoverTimer(Slot& s) {
    if (HoldsEquipBag(s.item) && !(Known(s.hovered) && Equippable(s.hovered))) return;
    FrameNotifyParent(s.frameId, INV_SLOT_NOTIFY_HOVER, s.item, 0);
}

void ShowItem(Slot& s, u32 item) {
    if (item == s.item) return;
    // The server may name an item it never described: the slot shows it empty.
    if (item && !ItCliItemExists(item)) {
        LogPrintA(2, "InvSlot: unknown item %u shown empty", item);
        item = 0;
    }
    s.item = item;
    const GmCtlItemImageItem shown{0, item, item ? GM_ITEM_KIND_ITEM : GM_ITEM_KIND_NONE};
    FrameSendMessage(s.frameId, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
    // A mark belongs to the item shown, so a different item starts unmarked. The refresh is forced
    // because two items can share one display state.
    s.marked = false;
    Refresh(s, true);
    SlotCursor(s);
}

}  // namespace IInvSlot

using namespace IInvSlot;

// Judges a drop of d on a slot holding s, where 0 means empty, without changing anything. An
// occupied bag starts with kInvDropBagInUse and the rule for the kind may replace it. That answer
// is nonzero, so the slot lights up and remembers a hovering item, although Drop does nothing with
// it.
u32 InvSlotDropAnswer(u32 kind, u32 d, u32 s, u32 flags, u32 mask) {
    if (kind == kInvDragBookEntry) return s ? 0u : u32(kInvDropMove);
    // The targeted kinds are tested as a range, so their enum values must stay between these two.
    if (kind != kInvDragItem && kind != kInvDragBagItem && (kind < kInvDragUpgrade || kind > kInvDragSalvageKit))
        return 0;
    if (!Known(d)) return 0;
    if (s && !Known(s)) s = 0;
    u32 answer = s && FormsBag(s) ? u32(kInvDropBagInUse) : 0u;
    u32 rule = 0;
    switch (kind) {
        case kInvDragItem:
            if (EquipsAt(d, flags, mask)) {
                rule = kInvDropEquip;
            } else if (flags & INV_SLOT_TAKES_ITEMS) {
                // INV_SLOT_REFUSES_EQUIPPED blocks a worn item only where the slot is occupied; an
                // empty slot still takes it.
                const bool equipped = ItCliGetItemEquipPosition(d) != kNotEquipped;
                if (d != s && !(s && (flags & INV_SLOT_REFUSES_EQUIPPED) && equipped)) rule = kInvDropMove;
            }
            break;
        case kInvDragBagItem:
            if (d != s) {
                const bool empty = BagIsEmpty(d);
                // Full means not empty: a bag with 3 places used needs INV_SLOT_TAKES_FULL_BAGS. A
                // slot may have both flags and take either.
                if (((flags & INV_SLOT_TAKES_EMPTY_BAGS) && empty) || ((flags & INV_SLOT_TAKES_FULL_BAGS) && !empty))
                    rule = kInvDropMove;
            }
            break;
        case kInvDragUpgrade:
            // A component with flag 0x4000000 also needs 0x8000000 on the target, on top of the
            // general check.
            if (s && s != d && ItCliCanApplyUpgrade(s, d) &&
                (!(InfoFlags(d) & 0x4000000) || (InfoFlags(s) & 0x8000000)))
                rule = kInvDropUpgrade;
            break;
        case kInvDragDye:
            if (s && (GmDyeCanDyeItem(s) || MixesWith(d, s))) rule = kInvDropDye;
            break;
        case kInvDragKit:
            if (s && s != d) rule = kInvDropKit;
            break;
        case kInvDragSalvageKit:
            if (s && s != d) rule = SalvageAnswer(d, s);
            break;
        default: break;
    }
    // A rule outranks the bag in use: a bag that can be dyed answers kInvDropDye even while it
    // forms a bag.
    if (rule) answer = rule;
    // Comes last because it judges the final answer: a move onto the item forming bag 4 is
    // withdrawn if the dragged item cannot be equipped.
    if ((kind == kInvDragItem || kind == kInvDragBagItem) && answer == kInvDropMove && HoldsEquipBag(s) &&
        !Equippable(d))
        answer = 0;
    return answer;
}

// The high bits are independent; the low part is 6, 3, 1 or 0, added while those bits are still
// clear, and left at 0 when dragging or marked. An empty, highlighted bag-style slot with a plain
// background gives 0x20 + 0x800 + 1 = 0x821.
u32 InvSlotDisplayState(u32 flags, bool highlighted, bool marked, u32 background, u32 item) {
    u32 state = 0;
    if (flags & INV_SLOT_BAG_STYLE) state |= 0x20;
    if (flags & INV_SLOT_WEAPON_SET) state |= 0x40;
    if (flags & INV_SLOT_ITEM_FLAGS) state |= 0x80;
    if (highlighted) state |= 0x800;
    if ((flags & INV_SLOT_DRAGGING) || marked) state |= 0x1000;
    if (flags & INV_SLOT_WEAPON) state |= 0x100;
    if (!(state & 0x1000)) {
        if (flags & INV_SLOT_FAILS_CHECK) state += 6;
        else if (background == kInvSlotBgOpenBag || background == kInvSlotBgEquipped) state += 3;
        else if (!item && background != kInvSlotBgNone) state += 1;
    }
    return state;
}

// Chooses the pointer file, whether the held drag texture is shown with it, and whether a refusal
// is added. Returns false and leaves out unwritten for a kind without a pointer.
bool InvSlotPointerFor(u32 kind, u32 answer, InvSlotPointer* out) {
    KV_ASSERTM(out, "InvSlot");
    switch (kind) {
        case kInvDragItem:
        case kInvDragBagItem: *out = answer ? InvSlotPointer{9075, false, false} : InvSlotPointer{8957, false, true}; return true;
        case kInvDragUpgrade:
        case kInvDragDye:
        case kInvDragKit:
        case kInvDragUseItem: *out = {9085, true, answer == 0}; return true;
        case kInvDragSalvageKit:
            // A bag in use counts as accepted here and shares the file of the materials answer; a
            // refusal uses that file too, but with the refused mark.
            if (answer == kInvDropBagInUse || answer == kInvDropSalvageMaterials) *out = {111825, false, false};
            else if (answer == kInvDropSalvage) *out = {265534, false, false};
            else *out = {111825, false, true};
            return true;
        default: return false;
    }
}

// Looks up the class, then picks by flag, 0x10000 before 0x100000. Class 2 gives 144763 or 144764;
// with neither flag, or a class not listed, the general sound is used.
u32 InvSlotUpgradeSound(u32 targetClass, u32 infoFlags) {
    struct Row {
        u32 cls, first, second;
    };
    static const Row kRows[] = {{2, 144763, 144764},  {5, 144765, 144766},  {15, 144767, 144768},
                                {26, 144769, 144770}, {27, 144771, 144772}, {32, 144771, 144772},
                                {35, 144770, 144770}, {36, 144770, 144770}};
    for (const Row& r : kRows) {
        if (r.cls != targetClass) continue;
        if (infoFlags & 0x10000) return r.first;
        if (infoFlags & 0x100000) return r.second;
        break;
    }
    return kSoundUpgrade;
}

namespace IInvSlot {

class CSlot;
// Finds the slot living at a frame, or null; needed after calls that may have destroyed it.
CSlot* SlotOf(u32 frame);

class CSlot final : public Slot {
public:
    void OnAttach(uintptr_t) override {
        // Comes first because a background message asserts that the list exists; OnDetach gives
        // this use back.
        ListOpen();
        FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0);
        FrameRegisterNotify(frameId, UI_MSG_ITEM_REMOVED);
        FrameRegisterNotify(frameId, UI_MSG_ICON_INVALIDATED);
        Refresh(*this, true);
    }
    void OnDetach() override {
        FreeDragTexture(*this);
        ListClose();
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // These two tests mirror InvSlotDisplayState: hidden covers its 0x1000 bit and the 6,
        // shows covers the 3 and the 1. Change them together, or the background and the item
        // picture will disagree.
        const bool hidden = (flags & (INV_SLOT_DRAGGING | INV_SLOT_FAILS_CHECK)) || marked;
        const bool shows = background == kInvSlotBgOpenBag || background == kInvSlotBgEquipped ||
                           (!item && background != kInvSlotBgNone);
        if (p && (p->layers & 1) && s_list && !hidden && shows)
            FrameAddImage(frameId, p->client, s_list, background, 0, nullptr);
    }
    // The item picture below takes no mouse, timer or drag message, so handing
    // these on after the slot's own work changes nothing.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        // A double click does not set kPressed, so its release is not reported as a click as well.
        if (m->doubleClick) {
            const FrPointF point{m->x, m->y};
            if (item) FrameNotifyParent(frameId, INV_SLOT_NOTIFY_USE, uintptr_t(&point), 0);
        } else {
            pressX = m->x;
            pressY = m->y;
            mouse |= kPressed;
        }
    }
    void OnMouseMove(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || (mouse & (kPressed | kDragging)) != kPressed || !item || (flags & INV_SLOT_LOCKED)) return;
        const float dx = m->x - pressX, dy = m->y - pressY;
        // Compares squared distances, so the threshold is 3 units: a move of 2 and 2 gives 8 and
        // is still a click, 3 and 0 gives 9 and starts the drag.
        if (dx * dx + dy * dy >= 9) BeginItemDrag(*this);
    }
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        // Read before the bits are cleared. Clearing them comes before the notification, so
        // nothing of the slot is touched after the parent's handler has run.
        const bool click = m->over && (mouse & (kPressed | kDragging)) == kPressed;
        mouse &= ~(kPressed | kDragging);
        if (click) {
            const FrPointF point{m->x, m->y};
            FrameNotifyParent(frameId, INV_SLOT_NOTIFY_CLICK, uintptr_t(&point), 0);
        }
    }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w); t && t->id == kTimerHover) {
            // Stopped before reporting, so one stay over the slot reports at most once.
            FrameKillTimer(frameId, kTimerHover);
            HoverTimer(*this);
        }
    }
    // Entering only starts the timer; the highlight waits until Hover has judged the drag. Leaving
    // undoes both and forgets the item.
    void DropTarget(bool over) {
        if (over) {
            FrameSetTimer(frameId, kTimerHover, kHoverSeconds);
        } else {
            FrameKillTimer(frameId, kTimerHover);
            hovered = 0;
            SetHighlight(*this, false);
        }
    }
    void Hover(const FrDragMsg* m) {
        const u32 answer = InvSlotDropAnswer(m->kind, u32(m->data), item, flags, mask);
        // Stores the answer in the drag's own variable, from which Drop reads it back.
        if (m->accepted) *reinterpret_cast<u32*>(m->accepted) = answer;
        hovered = answer && (m->kind == kInvDragItem || m->kind == kInvDragBagItem) ? u32(m->data) : 0;
        SetHighlight(*this, answer != 0);
    }
    // Names the item picture as the base, which is how the GM_ITEMIMAGE messages sent to the
    // slot's own frame reach it.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), GmCtlItemImageProc); }
    // The slot takes drags and drops alone: the item picture below never
    // hears of them.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        switch (info->code) {
            // Here w is an enter or leave flag, not a pointer, so m must not be followed.
            case FrMsgDropTarget: DropTarget(w != 0); return true;
            case FrMsgDragOver:
                if (m) Hover(m);
                return true;
            case FrMsgDrop: {
                // Copied to a local because the member cannot be read once the slot is gone.
                const u32 frame = frameId;
                FrameKillTimer(frame, kTimerHover);
                if (m) Drop(*this, m);
                // The drop may have closed the window, and the slot with it.
                if (CSlot* s = SlotOf(frame)) {
                    s->hovered = 0;
                    SetHighlight(*s, false);
                }
                return true;
            }
            case FrMsgDragFinished:
                // The slot is back to idle before the parent hears of it, so the parent sees the
                // final state.
                DragOver(*this);
                FrameNotifyParent(frameId, INV_SLOT_NOTIFY_DRAG_ENDED, 0, 0);
                return true;
            case FrMsgDragMove:
                if (m) Feedback(*this, m);
                return true;
            default: return false;
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case INV_SLOT_MSG_TARGETED_DRAG: TargetedDrag(*this, reinterpret_cast<const InvTargetedDrag*>(w)); return 0;
            case INV_SLOT_MSG_BACKGROUND:
                KV_ASSERTM(s_list != nullptr, "InvSlot: a background before the image list");
                // OnPaint uses the background as an index into the image list, so an out-of-range
                // value becomes none.
                background = u32(w) < kInvSlotImageCount ? u32(w) : kInvSlotBgNone;
                Refresh(*this, true);
                return 0;
            case INV_SLOT_MSG_MASK: mask = u32(w); return 0;
            case INV_SLOT_MSG_FLAGS: {
                // The slot's own drag bit stays the slot's.
                const u32 next = (u32(w) & ~INV_SLOT_DRAGGING) | (flags & INV_SLOT_DRAGGING);
                if (next == flags) return 0;
                flags = next;
                Refresh(*this, false);
                return 0;
            }
            case INV_SLOT_MSG_KEY:
                key = u32(w);
                FrameSendMessage(frameId, GM_ITEMIMAGE_MSG_KEY, w, 0);
                return 0;
            case INV_SLOT_MSG_ITEM: ShowItem(*this, u32(w)); return 0;
            case INV_SLOT_MSG_MARK:
                if (marked != (w != 0)) {
                    marked = w != 0;
                    Refresh(*this, true);
                }
                return 0;
            case UI_MSG_ITEM_REMOVED: {
                const u32* r = reinterpret_cast<const u32*>(w);
                // Ends a drag only if this slot started it with the removed item; otherwise the
                // drag would go on with an item that is gone.
                if (r && r[1] == item && item && (flags & INV_SLOT_DRAGGING)) {
                    DragOver(*this);
                    FrameEndDrag();
                }
                return 0;
            }
            case UI_MSG_ICON_INVALIDATED:
                // The test for 0 keeps an empty slot from matching a message that names no item.
                if (w && u32(w) == item) FrameClearContent(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

CSlot* SlotOf(u32 frame) {
    return UiCtlInstanceOf<CSlot>(frame, InvSlotProc);
}

}  // namespace IInvSlot

u32 InvSlotImageListUsers() {
    return s_users;
}

// Copies the slot's state; on false, out is left untouched. The values are matched by position, so
// their order must follow the fields of InvSlotView.
bool InvSlotGetView(u32 frame, InvSlotView* out) {
    const Slot* s = SlotOf(frame);
    if (!s || !out) return false;
    *out = {s->item, s->flags, s->mask, s->background, s->state, s->key, s->highlighted, s->marked,
            (s->mouse & kPressed) != 0, (s->mouse & kDragging) != 0, s->hovered, s->dragTexture != nullptr};
    return true;
}

u32 InvSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSlot>::Proc(info, w, l);
}
