/*
 * Runs the dye window, in which up to four dyes are mixed for one item, previewed on a doll,
 * checked and requested. The window holds the item and the dyes in slot order; the slots and the
 * preview keep their own copies and report changes to it. A changed slot leads to Remix, which
 * computes the mix, sends it to the preview and lets Warn recheck the choice, while a changed item
 * needs Warn alone. Mixes and dye values are packed numbers with one colour in each four bits, and
 * the free functions at the end work on those.
 */
#include "ui/game/windows/GmDye.h"

#include "avatars/CpsApi.h"
#include "avatars/CpsPlayer.h"
#include "base/rtl/Color.h"
#include "base/rtl/Log.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstItem.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrCursor.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IGmDye {

constexpr u32 kApplyText = 56283, kCancelText = 24, kNoWarning = 1, kColourSeparator = 9;
// The warnings are text ids, so the result of GmDyeWarning goes straight to TextGet. kNoWarning is
// a text id too and doubles as the sign that applying is allowed.
constexpr u32 kNoItemWarning = 56451, kNoMixWarning = 56450, kMixedKindsWarning = 56400;
constexpr u32 kSameColourWarning = 56453, kSameCountWarning = 56452;
constexpr u32 kWarningColour = 0xFFFC423B;
constexpr u32 kFloorGrey = 0xFF808080;
// kNoSlot lies one past the slots 0 to 8, so in Dress it matches none of them.
constexpr u32 kDyeType = 10, kNoSlot = 9;
constexpr u32 kDragFromSlot = 2, kDragFromInventory = 5, kDropEffect = 3;
constexpr u32 kImageFlags = 1024, kHoverFlag = 0x800;
constexpr u32 kRedyeFlag = 0x20000000;

// Answers 0 for no dye and for one that has gone, so callers can treat both as an empty slot.
u32 ValueOf(u32 dye) {
    if (!dye || !ItCliItemExists(dye)) return 0;
    u32 raw = 0;
    return ItCliGetDyeModifier(dye, &raw);
}

// The colour nibbles of a value from the lowest up to its highest non-zero one.
template <class F>
void Nibbles(u32 value, F f) {
    // A zero between two colours is passed on: 0x203 gives 3, 0, 2. A value of 0 gives no call at
    // all.
    for (; value; value >>= 4) f(value & 0xF);
}

// An item of the dye type still has to carry a colour value; without one it could add nothing to a
// mix.
bool IsDye(u32 item) {
    if (!item || !ItCliItemExists(item)) return false;
    const ItemInfo* info = ItCliGetItemInfo(item);
    return info && info->type == kDyeType && ValueOf(item) != 0;
}

const FrDragMsg* Drag(uintptr_t w) {
    return reinterpret_cast<const FrDragMsg*>(w);
}

// ---- a dye slot ----

// A window that takes drops alone: the drop messages, which have no slot of
// the binding, go to OnDrag and to nothing below.
class CDropTarget : public UiCtlInstance {
public:
    virtual void OnDrag(u32 code, uintptr_t w) = 0;
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgDrop && info->code != FrMsgDropTarget && info->code != FrMsgDragOver) return false;
        OnDrag(info->code, w);
        return true;
    }
};

// Holds one dye by its item id. Changes made by the player or by a removed item are reported to
// the window; emptying ordered by the window is not.
class CGmDyeSlot final : public CDropTarget {
public:
    void OnAttach(uintptr_t w) override {
        // w is the address of the creation parameter, and that parameter is the item id itself.
        dye = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        // The picture is a child under the slot's own mouse handling.
        if (const u32 image = FrameCreate(f, 0, 0, GmCtlItemImageProc, 0, nullptr)) FrameSetMouseFlags(image, 0, ~0u);
        FrameSetMouseFlags(f, 25, 0);
        FrameRegisterNotify(f, UI_MSG_ITEM_REMOVED);
        // Nothing is reported at this point, because the window stored the first dye before it
        // created the slot.
        Show();
    }

    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !dye) return;
        // Kept apart because Set clears dye, while the drag still carries the id.
        const u32 held = dye;
        if (const u32 cursor = FrameCreateDragImage(0, GmCtlItemImageProc, 0, {52, 64}, {26, 32})) {
            const GmCtlItemImageItem shown{0, held, GM_ITEM_KIND_ITEM};
            FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
        }
        // The drag data is the item id stored in the pointer, not an address; Accepts and the drop
        // read it back as a number.
        FrameBeginDrag(frameId, 0, 0, kDragFromSlot, reinterpret_cast<const void*>(uintptr_t(held)), 0);
        // The slot gives up its dye as soon as the drag starts. Dropping it on a slot puts it in
        // again, and dropping it elsewhere is how the player takes a dye out.
        Set(0, true);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 image = FrameGetChild(frameId, 0); s && image)
            FrameSetRect(image, {0, 0}, {s->clientWidth, s->clientHeight});
    }

    void OnDrag(u32 code, uintptr_t w) override {
        const FrDragMsg* m = Drag(w);
        if (code == FrMsgDrop) {
            // The test is repeated at the drop, since this message arrives for refused items as
            // well. The highlight goes off either way.
            if (m && Accepts(m)) Set(u32(m->data), true);
            Hover(false);
        } else if (code == FrMsgDropTarget) {
            Hover(false);
        } else if (code == FrMsgDragOver && m && Accepts(m)) {
            // Writing the effect tells the sender that a drop is welcome here; for a refused item
            // the value stays untouched.
            if (m->accepted) *reinterpret_cast<u32*>(m->accepted) = kDropEffect;
            Hover(true);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // Emptied without a notification: the window sends this after clearing its own entry,
            // and a report would start another round of SlotChanged.
            case GM_DYE_SLOT_MSG_EMPTY: Set(0, false); return 0;
            case UI_MSG_ITEM_REMOVED:
                // Word 1 of the record is the removed item. Here the window does have to hear of
                // it, so that it can mix again.
                if (const auto* r = reinterpret_cast<const u32*>(w); r && dye && r[1] == dye) Set(0, true);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    static bool Accepts(const FrDragMsg* m) {
        return (m->kind == kDragFromInventory || m->kind == kDragFromSlot) && IsDye(u32(m->data));
    }
    u32 Image() const { return FrameGetChild(frameId, 0); }
    void Hover(bool on) {
        // The flags are kept in the field as well as sent, because Show sends them again with each
        // new item.
        flags = on ? (flags | kHoverFlag) : (flags & ~kHoverFlag);
        if (const u32 image = Image()) FrameSendMessage(image, GM_ITEMIMAGE_MSG_FLAGS, flags, 0);
    }
    // The dye is stored and drawn before the parent is told, so the slot is already up to date
    // when the window reacts.
    void Set(u32 value, bool notify) {
        dye = value;
        Show();
        if (notify) FrameNotifyParent(frameId, GM_DYE_SLOT_NOTIFY_CHANGED, dye, 0);
    }
    void Show() {
        const u32 f = frameId;
        if (const u32 image = Image()) {
            const GmCtlItemImageItem shown{0, dye, GM_ITEM_KIND_ITEM};
            FrameSendMessage(image, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
            FrameSendMessage(image, GM_ITEMIMAGE_MSG_FLAGS, flags, 0);
        }
        const u32 value = ValueOf(dye);
        // An empty slot has its tooltip removed, or the colours of the last dye would still be
        // named.
        if (!value) {
            FrameSetTooltip(f, 0, nullptr, nullptr, 0);
            return;
        }
        const u16* text = TextGet(kNoWarning);
        bool first = true;
        Nibbles(value, [&](u32 n) {
            // A colour number beyond the table has no name and is left out, without leaving a
            // separator behind.
            if (n >= kConstItemDyeCount) return;
            if (!first) text = TextAppend(text, kColourSeparator);
            text = TextAppend(text, ConstItemGetDyeValue(n));
            first = false;
        });
        // The length is given in bytes, hence the factor for the u16 units.
        FrameSetTooltip(f, 0, UiTipProc, text, u32(TextEnd(text) - text) * sizeof(u16));
        FrameSetTooltipPlacement(f, 12, 3, {-20, -20});
    }

    u32 dye = 0;
    u32 flags = kImageFlags;
};

// ---- the preview ----

class CGmDyePreview final : public CDropTarget {
public:
    void OnAttach(uintptr_t w) override {
        // As in the slot, w points to a parameter that is the item id itself.
        item = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        FramePushHandler(f, UiCtlBorderProc, 1);
        // The doll fills the preview: drops and the mouse reach the preview first.
        if (const u32 doll = FrameCreate(f, 0x400, 0, GmDollProc, 0, u"Doll")) {
            CpsItemList list{};
            if (CpsGetItemList(nullptr, &list)) FrameSendMessage(doll, GmDollSetAppearance, list.appearance, 0);
        }
        // The mix is still 0 here; the window sends the real one from its first Remix, after all
        // children exist.
        Dress();
        FrameSetMouseFlags(f, 9, 0);
        FrameRegisterNotify(f, UI_MSG_ITEM_REMOVED);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 doll = FrameGetChild(frameId, 0); s && doll)
            FrameSetRect(doll, {0, 0}, {s->clientWidth, s->clientHeight});
    }

    void OnDrag(u32 code, uintptr_t w) override {
        const FrDragMsg* m = Drag(w);
        // Only dyeable items from the inventory are taken. A dye dragged out of a slot is of
        // another kind and is ignored, so it gets no accepting answer here.
        if (!m || m->kind != kDragFromInventory || !GmDyeCanDyeItem(u32(m->data))) return;
        if (code == FrMsgDragOver) {
            if (m->accepted) *reinterpret_cast<u32*>(m->accepted) = kDropEffect;
        } else if (code == FrMsgDrop) {
            item = u32(m->data);
            Dress();
            FrameNotifyParent(frameId, GM_DYE_PREVIEW_NOTIFY_ITEM, item, 0);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_DYE_PREVIEW_MSG_MIX:
                // A new mix has to reach the doll twice: on the item through Dress, and as the
                // colour of the floor.
                mix = u32(w);
                Dress();
                if (const u32 doll = Doll()) {
                    const u32 c = GmDyeFloorColour(mix);
                    // The colour is packed as alpha, red, green, blue from the top byte down,
                    // while the message wants red, green, blue, alpha: 0xFF102030 becomes 10, 20,
                    // 30, FF in hexadecimal.
                    const GmDollFloorColorMsg floor{{u8(c >> 16), u8(c >> 8), u8(c), u8(c >> 24)}, 0};
                    FrameSendMessage(doll, GmDollSetFloorColor, uintptr_t(&floor), 0);
                }
                return 0;
            case UI_MSG_ITEM_REMOVED:
                if (const auto* r = reinterpret_cast<const u32*>(w); r && item && r[1] == item) {
                    item = 0;
                    Dress();
                    // Reports item 0, upon which the window shows the warning for a missing item
                    // and disables Apply.
                    FrameNotifyParent(frameId, GM_DYE_PREVIEW_NOTIFY_ITEM, 0, 0);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 Doll() const { return FrameGetChild(frameId, 0); }

    // Puts the worn equipment on the doll and the chosen item, in the mix, over the slot it
    // belongs to. It runs again after each change of item or mix.
    void Dress() {
        const u32 doll = Doll();
        if (!doll) return;
        // Before the own inventory arrives there is nothing to wear.
        const u32 agent = ItCliHasOwnInventory() ? ItCliGetInventoryAgent() : 0;
        const ItemInfo* info = item && ItCliItemExists(item) ? ItCliGetItemInfo(item) : nullptr;
        const u32 target = info ? ItCliTypeToSlot(info->type) : kNoSlot;
        const u32 visible = ChCliGetVisibilityFlags();
        for (u32 slot = 0; slot < 9; ++slot) {
            // This slot is kept for the chosen item, which is sent after the loop.
            if (slot == target) continue;
            // Slots 7 and 8 are dressed only when their visibility bits, 0x20 and 0x80, are set.
            if ((slot == 7 && !(visible & 0x20)) || (slot == 8 && !(visible & 0x80))) continue;
            u32 shown = 0;
            u32 worn = agent ? ItCliGetEquippedItem(agent, slot, &shown) : 0;
            // An item with a quantity of 0 counts as not worn. The slot is still sent, with item
            // 0.
            if (worn && !ItCliGetItemQuantity(worn)) worn = 0;
            const GmDollSlotMsg put{worn, slot, 0};
            FrameSendMessage(doll, GmDollSetSlot, uintptr_t(&put), 0);
        }
        if (!info) return;
        // Only this slot carries the mix; the worn pieces above are sent with 0 and keep their own
        // look.
        const GmDollSlotMsg put{item, target, mix};
        FrameSendMessage(doll, GmDollSetSlot, uintptr_t(&put), 0);
        // An item without an equipment slot keeps the doll's framing.
        const u32 preset = GmDyePreset(target);
        if (preset == kGmDollNoPreset) return;
        const GmDollMouseModeMsg mode{1, 1, preset};
        FrameSendMessage(doll, GmDollSetMouseMode, uintptr_t(&mode), 0);
        const GmDollFrameMsg framing{preset, 0};
        FrameSendMessage(doll, GmDollFrame, uintptr_t(&framing), 0);
    }

    u32 item = 0, mix = 0;
};

// ---- the window ----

class CGmDye final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        // Here the parameter is a pointer to a GmDyeCreate record, and it may be null, in which
        // case the window opens without item or dye.
        const auto* p = w ? *reinterpret_cast<const GmDyeCreate* const*>(w) : nullptr;
        const u32 f = frameId;
        if (p) item = p->item;
        Button(kGmDyeApply, u"Apply", kApplyText);
        Button(kGmDyeCancel, u"Cancel", kCancelText);
        static constexpr const char16_t* kSlotNames[kGmDyeSlots] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
        for (u32 i = 0; i < kGmDyeSlots; ++i) {
            // Only the first slot can start filled, and only with an item that really is a dye.
            dyes[i] = i == 0 && p && IsDye(p->firstDye) ? p->firstDye : 0;
            FrameCreate(f, 0, kGmDyeSlot1 + i, GmDyeSlotProc, dyes[i], kSlotNames[i]);
        }
        FrameCreate(f, 0x440, kGmDyePreview, GmDyePreviewProc, item, u"Preview");
        if (const u32 t = FrameCreate(f, 0, kGmDyeWarning, CtlTextProc, 0, u"MixWarning"))
            CtlTextSetColor(t, &kWarningColour);
        FrameApplyLayout(f, u"GmView-Dye");
        // Comes last because it addresses the preview, the warning text and the Apply button.
        Remix();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmDyeApply && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Apply();
        } else if (n->childId == kGmDyeCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameDestroy(frameId);
        } else if (n->childId == kGmDyePreview && n->code == GM_DYE_PREVIEW_NOTIFY_ITEM) {
            // The mix does not depend on the item, so only the warning has to be worked out again.
            item = u32(n->wparam);
            Warn();
        } else if (n->childId >= kGmDyeSlot1 && n->childId < kGmDyeSlot1 + kGmDyeSlots &&
                   n->code == GM_DYE_SLOT_NOTIFY_CHANGED) {
            SlotChanged(n->childId - kGmDyeSlot1, u32(n->wparam));
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == GM_DYE_MSG_GET_STATE) {
            if (auto* s = reinterpret_cast<GmDyeState*>(w)) {
                *s = {mix, {}, item, warning};
                for (u32 i = 0; i < kGmDyeSlots; ++i) s->dyes[i] = dyes[i];
            }
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

private:
    void Button(u32 id, const char16_t* name, u32 text) {
        if (const u32 b = FrameCreate(frameId, 0x8000, id, UiCtlBtnProc, 0, name))
            CtlBtnSetText(b, TextChars(TextGet(text)));
    }

    // A dye goes into at most as many slots as the stack holds: the slots
    // beyond that, counted in slot order, give it up.
    void SlotChanged(u32 index, u32 dye) {
        // Nothing changed, so neither the limit nor the mix needs another look.
        if (dyes[index] == dye) return;
        if (dye) {
            const u32 quantity = ItCliItemExists(dye) ? ItCliGetItemQuantity(dye) : 0;
            u32 number = 0;
            for (u32 i = 0; i < kGmDyeSlots; ++i) {
                if (i == index || dyes[i] != dye) continue;
                // The slot being filled has first claim, and the others may keep at most quantity
                // - 1. With a stack of 2 already in slots 0 and 1 and dropped on slot 2, slot 0 is
                // number 1 and stays, slot 1 is number 2 and is emptied.
                if (++number >= quantity) {
                    dyes[i] = 0;
                    if (const u32 s = FrameGetChild(frameId, kGmDyeSlot1 + i))
                        FrameSendMessage(s, GM_DYE_SLOT_MSG_EMPTY, 0, 0);
                }
            }
        }
        // Stored after the loop and before Remix, which reads the values of all four slots.
        dyes[index] = dye;
        Remix();
    }

    void Values(u32 out[kGmDyeSlots]) const {
        for (u32 i = 0; i < kGmDyeSlots; ++i) out[i] = ValueOf(dyes[i]);
    }

    // Called after each change of the dyes. The mix goes to the preview first, then the warning is
    // worked out from the same values.
    void Remix() {
        u32 values[kGmDyeSlots];
        Values(values);
        mix = GmDyeMix(values, kGmDyeSlots);
        if (const u32 p = FrameGetChild(frameId, kGmDyePreview)) FrameSendMessage(p, GM_DYE_PREVIEW_MSG_MIX, mix, 0);
        Warn();
    }

    void Warn() {
        u32 values[kGmDyeSlots];
        Values(values);
        warning = GmDyeWarning(item, values, kGmDyeSlots);
        if (const u32 t = FrameGetChild(frameId, kGmDyeWarning)) CtlTextSetText(t, TextChars(TextGet(warning)));
        // The button works only without a warning, so the reason why it is disabled can be read
        // beside it.
        if (const u32 b = FrameGetChild(frameId, kGmDyeApply)) FrameEnable(b, warning == kNoWarning);
    }

    void Apply() {
        // The item or a dye may have gone since the last refresh.
        bool gone = !item || !ItCliItemExists(item);
        for (u32 i = 0; i < kGmDyeSlots; ++i)
            if (dyes[i] && !ItCliItemExists(dyes[i])) {
                // The own entry is cleared as well as the slot's, because the slot does not report
                // this kind of emptying.
                dyes[i] = 0;
                if (const u32 s = FrameGetChild(frameId, kGmDyeSlot1 + i)) FrameSendMessage(s, GM_DYE_SLOT_MSG_EMPTY, 0, 0);
                gone = true;
            }
        if (gone) {
            if (item && !ItCliItemExists(item)) item = 0;
            // Nothing is requested for a choice that has just shrunk. The window shows the new mix
            // and warning, and the player has to press Apply again.
            Remix();
            return;
        }
        if (warning != kNoWarning) return;
        u32 packed[kGmDyeSlots] = {};
        u32 count = 0;
        // Closes the gaps and keeps the slot order: dyes 5, 0, 9, 0 are sent as 5, 9 with a count
        // of 2.
        for (u32 d : dyes)
            if (d) packed[count++] = d;
        ItCliRequestDye(item, count, packed);
        GmItemPlaySound(kGmDyeApplySound);
        FrameDestroy(frameId);
    }

    u32 item = 0, mix = 0, warning = kNoWarning;
    u32 dyes[kGmDyeSlots] = {};
};

}  // namespace IGmDye

using namespace IGmDye;

u32 GmDyeMix(const u32* values, u32 count) {
    u32 mix = 0;
    // Each colour is pushed in from the right, so the last one ends up lowest: the values 0x3 and
    // 0x52 give 3, then 0x32, then 0x325. An empty slot adds nothing. The mask keeps the last four
    // colours, so 1, 2, 3, 4, 5 in turn leave 0x2345.
    for (u32 i = 0; i < count; ++i) Nibbles(values[i], [&](u32 n) { mix = (mix << 4) + n; });
    return mix & 0xFFFF;
}

// Packs how often each colour occurs into two bits per colour, colour v at bit 2v, so that mixes
// can be compared without regard to order. 0x25 and 0x52 both give 0x410: bit 4 for colour 2 and
// bit 10 for colour 5.
u32 GmDyeColourCount(u32 value) {
    u64 count = 0;
    Nibbles(value, [&](u32 v) {
        const u32 at = 2 * v;
        if (((count >> at) & 3) == 3) {
            count &= ~(u64(3) << at);
            count |= u64(1) << (at + 2);
        } else {
            count += u64(1) << at;
        }
    });
    return u32(count);
}

// The tests run in a fixed order and the first that fails decides the text. Without an item
// nothing else is looked at, and without a mix there is nothing to compare.
u32 GmDyeWarning(u32 item, const u32* values, u32 count) {
    if (!item) return kNoItemWarning;
    const u32 mix = GmDyeMix(values, count);
    if (!mix) return kNoMixWarning;
    bool one = false, several = false;
    for (u32 i = 0; i < count; ++i) {
        // A value below 16 is a dye of a single colour, a higher one a dye that is already mixed.
        // The two kinds may not be combined.
        if (!values[i]) continue;
        (values[i] < 16 ? one : several) = true;
    }
    if (one && several) return kMixedKindsWarning;
    // Looks for two neighbours that differ. 0x444 shifts down to 0 without finding any and is
    // refused; 0x454 stops at once, as 5 differs from 4. A single colour, up to 15, is allowed and
    // skips the test.
    if (mix > 15) {
        u32 m = mix;
        while (m) {
            const u32 high = (m >> 4) & 0xF;
            if (high != 0 && high != (m & 0xF)) break;
            m >>= 4;
        }
        if (!m) return kSameColourWarning;
    }
    // Only an item with this flag is compared with its present dye: one dyed 0x25 refuses a mix of
    // 0x52, because the colours and their numbers are the same.
    if (ItCliItemExists(item) && (ItCliGetItemFlags(item) & kRedyeFlag)) {
        u32 raw = 0;
        if (GmDyeColourCount(ItCliGetDyeModifier(item, &raw)) == GmDyeColourCount(mix)) return kSameCountWarning;
    }
    return kNoWarning;
}

// Slots 2 and 7 share preset 9, and slots 4 and 8 share preset 11. Any slot past 8 answers no
// preset, on which Dress leaves the framing alone.
u32 GmDyePreset(u32 slot) {
    static constexpr u32 kPresets[9] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    return slot < 9 ? kPresets[slot] : kGmDollNoPreset;
}

u32 GmDyeFloorColour(u32 mix) {
    if (!mix) return kFloorGrey;
    u8 pixels[4 * 3];
    u32 count = 0;
    Nibbles(mix, [&](u32 n) {
        // The buffer holds four colours of three bytes. Returning here skips the remaining ones
        // but does not end the walk.
        if (count == 4) return;
        if (n >= kConstItemDyeCount) {
            LogPrintA(2, "GmDye: colour %u of a mix names no dye colour", n);
            return;
        }
        ConstItemDyeColorToRgb(*ConstItemGetDyeRecord(n, 0), pixels + 3 * count);
        ++count;
    });
    // With no usable colour there is nothing to average, so the floor gets the same grey as
    // without a mix.
    if (!count) return kFloorGrey;
    u8 rgb[3];
    PixelAverageRgb24(count, pixels, rgb);
    // Packed with full alpha on top, in the order the preview takes apart again.
    return 0xFF000000u | (u32(rgb[0]) << 16) | (u32(rgb[1]) << 8) | rgb[2];
}

u32 GmDyeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmDye>::Proc(info, w, l);
}


u32 GmDyePreviewProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmDyePreview>::Proc(info, w, l);
}

u32 GmDyeSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmDyeSlot>::Proc(info, w, l);
}
