/*
 * Shows the weapon sets as overlapping buttons and turns clicks, key commands and drops into
 * requests to change set. A slot never switches by itself: it notifies the bar, whose Select moves
 * the highlight at once, sends the request and remembers it in requested. While that is pending,
 * further picks are ignored; an active-set message or an item server value ends the wait. The bar
 * passes the highlight to its slots with Tell, and each slot then animates its own size by ticks
 * and repaints from its cached items and key.
 */
#include "ui/hud/GmWeaponBar.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/game/controls/GmItemHelpers.h"
#include "ui/game/controls/GmTipItem.h"

namespace IGmWeaponBar {

constexpr char16_t kBarArt[3] = {0x3875, 0x0102, 0};
constexpr char16_t kDigitArt[3] = {0x31B7, 0x0102, 0};
// The key map has entries 0 to 116, so 117 also serves as the index for no key. Sets 0 to 3 use
// actions 129 to 132.
constexpr u32 kKeyMapSize = 117, kFirstKeyAction = 129;
constexpr u32 kDragItem = 5, kDropTakes = 6;
constexpr u32 kNotifyPick = 6;
constexpr float kSide = 52, kDigitSide = 24;
constexpr float kSmall = 0.75f;
// Content layers of a button; layer 7 is the toolkit's blinking layer.
constexpr u32 kLayerBar = 4, kLayerOffHand = 5, kLayerMainHand = 6, kLayerDigit = 8;
constexpr u32 kIconBlend = 7, kIconLayer = 410, kIconMaterialFlags = 994;

struct Bar : UiCtlInstance {
    // The set last confirmed, not the one being requested; Select leaves it alone until the answer
    // comes.
    u32 current = 0;
    // Set 0 to 3 while a request is pending, -1 otherwise.
    s32 requested = -1;
};

struct Slot : UiCtlInstance {
    FrSizeF size{};
    u32 set = 0;
    u32 selected = 0;
    // Client size relative to the 52 unit design: a button 104 on its shorter side has scale 2.
    float scale = 0;
    // Runs between kSmall when unselected and 1 when selected.
    float grow = kSmall;
    u32 items[2] = {};  // main hand, off hand
    u32 keyIndex = kKeyMapSize;
};

// Before the own inventory arrives there are no sets: set 0, empty.
bool HaveSets() {
    return ItCliHasInventory(ChCliGetOwnAgentId()) != 0;
}
u32 ActiveSet() {
    return HaveSets() ? ItCliGetActiveWeaponSet() : 0;
}
// Clears the output first, so without an inventory both hands read as 0, meaning empty.
void SetItems(u32 set, u32 out[2]) {
    out[0] = out[1] = 0;
    if (HaveSets()) ItCliGetWeaponSet(set, out);
}

bool Shown(u32 set) {
    return PrGetFlag(kGmWeaponBarPrefFirst + set) != 0;
}

u32 SlotOf(u32 bar, u32 set) {
    return FrameGetChild(bar, kGmWeaponBarSlotFirst + set);
}

// Does nothing if the slot exists, so it can be called on every preference change. The frame is
// named from 1 while its id and parameter count from 0: set 0 is Slot1.
void CreateSlot(u32 bar, u32 set) {
    if (SlotOf(bar, set)) return;
    char16_t name[8];
    StrPrintfW(name, 8, u"Slot%u", set + 1);
    FrameCreate(bar, 0, kGmWeaponBarSlotFirst + set, GmWeaponBarSlotProc, set, name);
}

// Sends the slots the same two-word record the active-set message carries, with the set in word 1.
// Sets that are not shown have no child and are skipped.
void Tell(const Bar& b, u32 set) {
    const u32 record[2] = {0, set};
    for (u32 s = 0; s < kGmWeaponBarSets; ++s)
        if (const u32 f = SlotOf(b.frameId, s)) FrameSendMessage(f, UI_MSG_WEAPON_SET_ACTIVE, uintptr_t(record), 0);
}

// Picks a set for clicks, key commands and cycling alike. A set that is not shown cannot be
// picked.
void Select(Bar& b, u32 set) {
    if (set > 3) {
        LogPrintA(2, "GmWeaponBar: weapon set %u", set);
        return;
    }
    if (b.requested != -1 || !Shown(set)) return;
    if (set != b.current) {
        // The highlight moves before the answer arrives; if the request comes to nothing, the item
        // server value message puts it back on current.
        Tell(b, set);
        b.requested = s32(set);
        ChCliSendMsg57(set);
    } else if (ChCliGetAgentModeValue(ChCliGetOwnAgentId())) {
        ChCliSendMsg53();
    }
    // Runs for a fresh pick as well as for the current set, and uses the items of the picked set.
    // Nothing is sent when both hands are empty.
    if (GmCallKeyHeld()) {
        u32 items[2] = {};
        SetItems(set, items);
        if (items[0] || items[1]) ChCliSendMsg44(ChCliGetOwnAgentId(), items[0], items[1]);
    }
}

// Steps to the next shown set and wraps around. Adding 3 modulo 4 is one step back, so 0 goes to
// 3. If no other set is shown the loop stops at its start, and Select treats that as picking the
// current set again.
void Cycle(Bar& b, u32 forward) {
    const u32 start = b.current <= 3 ? b.current : ActiveSet();
    u32 s = start;
    do s = (s + (forward ? 1 : 3)) % kGmWeaponBarSets;
    while (s != start && !Shown(s));
    Select(b, s);
}

// Neighbours overlap by a quarter of their size. With size 100 in two columns and h 175, set 0
// lands at (0, 75) and set 3 at (75, 0).
void Layout(const Bar& b, float w, float h) {
    const GmWeaponBarGrid g = GmWeaponBarGridFor(w, h);
    const float step = 0.75f * g.size;
    for (u32 i = 0; i < kGmWeaponBarSets; ++i)
        if (const u32 f = SlotOf(b.frameId, i))
            FrameSetRect(f, {step * float(i % g.columns), h - step * float(i / g.columns) - g.size}, {g.size, g.size});
}

// Slots.

void ReadItems(Slot& s) {
    SetItems(s.set, s.items);
}

// Finds the first key bound to this set's action. With none bound the index stays 117, which
// GmWeaponBarDigitCell maps to cell 24.
void ShowKey(Slot& s) {
    u32 map[kKeyMapSize] = {};
    FrameGetKeyMap(kKeyMapSize, map);
    s.keyIndex = kKeyMapSize;
    for (u32 i = 0; i < kKeyMapSize; ++i)
        if (map[i] == kFirstKeyAction + s.set) {
            s.keyIndex = i;
            break;
        }
    FrameClearContent(s.frameId);
}

// Two held items share a pair tip, a single one gets the plain tip whichever hand it is in, and an
// empty set gets none.
void Tip(const Slot& s) {
    if (s.items[0] && s.items[1]) {
        const GmTipItemPairRecord r{s.items[0], s.items[1], 255};
        FrameSetTooltip(s.frameId, 0, GmTipItemPairProc, &r, sizeof r);
    } else if (s.items[0] || s.items[1]) {
        const GmTipItemRecord r{s.items[0] ? s.items[0] : s.items[1], 255};
        FrameSetTooltip(s.frameId, 0, GmTipItemProc, &r, sizeof r);
    } else {
        FrameClearTooltipPlacement(s.frameId);
    }
}

void SetSelected(Slot& s, u32 set) {
    s.selected = set == s.set;
    // Buttons overlap, so the selected one goes a layer up to keep its edges uncovered.
    FrameSetLayer(s.frameId, s32(s.selected));
    // Registering is harmless if the size is already right: Grow unregisters on the first tick
    // that finds the end reached.
    FrameRegisterNotify(s.frameId, FrMsgTick);
}

// Unlike SetSelected, this jumps straight to the final size, so a newly created button does not
// animate.
void Rebuild(Slot& s, u32 current) {
    ReadItems(s);
    s.selected = current == s.set;
    s.grow = s.selected ? 1.0f : kSmall;
    FrameSetLayer(s.frameId, s32(s.selected));
    Tip(s);
    FrameClearContent(s.frameId);
}

// The icon square as drawn: grown about its centre.
FrRectF Square(const Slot& s) {
    // At scale 1 and grow 0.75 the side is 39 and the offset 6.5, so the square spans 6.5 to 45.5
    // of 52.
    const float side = s.scale * s.grow * kSide, off = (1 - s.grow) * s.scale * kSide / 2;
    return {off, off, off + side, off + side};
}

void AddIcon(u32 frame, const FrRectF& r, u32 item, u32 layer) {
    HHandle texture = UiIconTexture(item);
    if (!texture) return;
    // Blended by the picture's alpha, as an item slot draws it: the hand
    // below shows around the one above.
    const u32 op = kIconBlend, value = kIconLayer;
    HHandle material = FrGr().GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, kIconMaterialFlags, 0);
    // Closed before the material is tested, so both outcomes release it.
    HandleClose(texture);
    if (!material) return;
    FrameAddModel(frame, r, material, {1, 1}, {0, 0}, layer, nullptr);
    HandleClose(material);
}

void Paint(Slot& s, const FrPaintInfo* p) {
    const FrSizeF size{p->clientWidth, p->clientHeight};
    if (size.w != s.size.w || size.h != s.size.h) s.size = size;
    // A button without its form has no size: nothing to draw.
    if (size.w <= 0 || size.h <= 0) return;
    const FrRectF r = Square(s);
    // The bar's left half behind the icons, the off hand under the main hand,
    // the key digit on top: each on a content layer of its own, since one
    // layer's quads draw in the order of their materials' ids, which depend
    // on what was loaded before.
    FrameAddTexture(s.frameId, r, kBarArt, {128, 64}, {0, 0}, {64, 64}, 7, 0, kLayerBar, nullptr);
    if (s.items[1]) AddIcon(s.frameId, r, s.items[1], kLayerOffHand);
    if (s.items[0]) AddIcon(s.frameId, r, s.items[0], kLayerMainHand);
    // The digit art is a grid of 5 columns, 25.6 apart, with each glyph a 24 wide cell inset by 5.
    // Key index 50 gives cell 1, read from (30.6, 5).
    const u32 k = GmWeaponBarDigitCell(s.keyIndex);
    const float cell = 0.1875f * 128, inset = 0.0390625f * 128;
    const float d = kDigitSide * s.scale * s.grow;
    FrameAddTexture(s.frameId, {r.x0, r.y0, r.x0 + d, r.y0 + d}, kDigitArt, {128, 128},
                    {float(k % 5) * 25.6f + inset, float(k / 5) * 25.6f + inset}, {cell, cell}, 7, 0, kLayerDigit,
                    nullptr);
}

void Grow(Slot& s, float dt) {
    const float end = s.selected ? 1.0f : kSmall;
    // The clamp lands exactly on the end value, which is what lets the equality test below stop
    // the ticks. Going from 0.75 to 1 takes 0.125 of tick time.
    s.grow = s.selected ? std::min(s.grow + 2 * dt, end) : std::max(s.grow - 2 * dt, end);
    if (s.grow == end) FrameUnregisterNotify(s.frameId, FrMsgTick);
    FrameClearContent(s.frameId);
}

// Item 0 and items that no longer exist are turned away before their properties are asked for.
bool IsWeapon(u32 item) {
    return item && ItCliItemExists(item) && ItCliItemIsEquippable(item) &&
           GmItemSlotMaskTestHands(ItCliGetItemSlotMask(item));
}

class CBar : public Bar {
public:
    void OnAttach(uintptr_t) override {
        // Must come before the slots are created: each one reads it back through
        // GmWeaponBarGetView while it attaches.
        current = ActiveSet();
        for (u32 code : {UI_MSG_PREF_CHANGED, UI_MSG_WEAPON_SET_ACTIVE, UI_MSG_ITEM_SERVER_VALUE})
            FrameRegisterNotify(frameId, code);
        FrameSetMouseFlags(frameId, 0, ~0u);
        for (u32 s = 0; s < kGmWeaponBarSets; ++s)
            if (Shown(s)) CreateSlot(frameId, s);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code == kNotifyPick &&
                                                                     n->childId >= kGmWeaponBarSlotFirst &&
                                                                     n->childId < kGmWeaponBarSlotFirst + 4)
            Select(*this, u32(n->wparam));
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(*this, s->clientWidth, s->clientHeight);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) {
            const GmWeaponBarGrid g = GmWeaponBarGridFor(m->availableWidth, m->availableHeight);
            // The same overlap as in Layout: four columns of 52 are 208 less three quarters of 52,
            // or 169 wide.
            FrameAnswerMeasure(w, {float(g.columns) * g.size - float(g.columns - 1) * g.size / 4,
                                   float(g.rows) * g.size - float(g.rows - 1) * g.size / 4});
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_WEAPONBAR_MSG_SELECT: Select(*this, u32(w)); return 0;
            case GM_WEAPONBAR_MSG_CYCLE: Cycle(*this, u32(w)); return 0;
            case UI_MSG_WEAPON_SET_ACTIVE:
                if (const auto* p = reinterpret_cast<const u32*>(w)) {
                    // Only the set that was asked for becomes current. Any active-set message with
                    // a payload ends the wait, whether it matches or not.
                    if (p[1] <= 3 && requested >= 0 && p[1] == u32(requested)) {
                        current = p[1];
                        Tell(*this, current);
                    }
                    requested = -1;
                }
                return 0;
            case UI_MSG_ITEM_SERVER_VALUE:
                // Ends the wait without a change of set and returns the highlight to current,
                // undoing the early move made by Select.
                requested = -1;
                Tell(*this, current);
                return 0;
            case UI_MSG_PREF_CHANGED:
                // Other preferences are ignored. A shown set gains its button and a hidden one
                // loses it, and the grid is laid out again either way.
                if (w >= kGmWeaponBarPrefFirst && w < kGmWeaponBarPrefFirst + kGmWeaponBarSets) {
                    const u32 set = u32(w) - kGmWeaponBarPrefFirst;
                    if (Shown(set)) CreateSlot(frameId, set);
                    else if (const u32 f = SlotOf(frameId, set)) FrameDestroy(f);
                    FrameQueueLayout(frameId);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CSlot : public Slot {
public:
    void OnAttach(uintptr_t w) override {
        set = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        KV_ASSERTM(set <= 3, "GmWeaponBar: set index");
        FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0);
        FrameSetTooltipPlacement(frameId, 10, 3, {0, 0});
        GmWeaponBarView bar{};
        // Asks the bar first, since its current set is what the other slots show; the inventory's
        // active set is used only when the parent is not a bar.
        Rebuild(*this, GmWeaponBarGetView(FrameGetParent(frameId), &bar) ? bar.current : ActiveSet());
        for (u32 code : {UI_MSG_ICON_INVALIDATED, UI_MSG_WEAPON_SET_CHANGED}) FrameRegisterNotify(frameId, code);
        FrameRegisterNotify(frameId, FrMsgKeyMapChanged);
        ShowKey(*this);
    }
    void OnPaint(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) Paint(*this, p);
    }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0)
            FrameNotifyParent(frameId, kNotifyPick, set, 0);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* z = reinterpret_cast<const FrSizeMsg*>(w)) scale = std::min(z->clientWidth, z->clientHeight) / kSide;
    }
    void OnTick(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTickMsg*>(w)) Grow(*this, t->smoothed);
    }
    void OnKeyMapChanged() override { ShowKey(*this); }
    // The hit test has no slot of the binding.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgHitTestClient) return false;
        if (const auto* h = reinterpret_cast<const FrHitTestMsg*>(w); h && h->result) {
            // Tests the drawn square, not the whole frame, so clicks in the margin around a
            // shrunken button miss it. At 52 units an unselected button ignores x = 5, as its
            // square starts at 6.5.
            const FrRectF r = Square(*this);
            *h->result = h->x > r.x0 && h->x < r.x1 && h->y > r.y0 && h->y < r.y1 ? 1 : 0;
        }
        return true;
    }
    void OnDragOver(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            m && m->kind == kDragItem && IsWeapon(u32(m->data)) && m->accepted)
            *reinterpret_cast<u32*>(m->accepted) = kDropTakes;
    }
    // Dropping on an unselected button first picks its set through the bar, whose Tell updates
    // selected before the notification returns. If the bar refused the pick, selected is still 0
    // and the drop is abandoned.
    void OnDrop(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        if (!m || m->kind != kDragItem || !IsWeapon(u32(m->data))) return;
        if (!selected) {
            // The bar may destroy this button while it switches sets.
            const u32 frame = frameId;
            FrameNotifyParent(frame, kNotifyPick, set, 0);
            // Validity is checked through the local copy first, because selected belongs to an
            // instance that may be gone.
            if (!FrameIsValid(frame) || !selected) return;
        }
        const u32 record[2] = {u32(m->data), ChCliGetOwnAgentId()};
        FrameBroadcast(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(record), 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_WEAPON_SET_ACTIVE:
                if (const auto* p = reinterpret_cast<const u32*>(w)) SetSelected(*this, p[1]);
                return 0;
            case UI_MSG_WEAPON_SET_CHANGED:
                if (const auto* p = reinterpret_cast<const u32*>(w); p && p[1] == set) {
                    ReadItems(*this);
                    Tip(*this);
                    FrameClearContent(frameId);
                }
                return 0;
            case UI_MSG_ICON_INVALIDATED:
                // The zero test is needed because an empty hand is also 0 and would match.
                if (u32(w) && (u32(w) == items[0] || u32(w) == items[1])) FrameClearContent(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmWeaponBar

using namespace IGmWeaponBar;

// Chooses 1, 2 or 4 columns by how close the aspect is to 0.25, 1 or 4, then the largest button
// that fits both ways. For 200 by 60 the aspect 3.33 is nearest 4, so one row of four; the width
// allows 61.5, the height 60, and 60 wins. A height of 0 or less returns size 0 before the
// division.
GmWeaponBarGrid GmWeaponBarGridFor(float w, float h) {
    if (h <= 0) return {4, 1, 0};
    u32 best = 1;
    float bestErr = 0;
    for (u32 c : {1u, 2u, 4u}) {
        const float err = std::fabs(w / h - float(c * c) / 4);
        if (c == 1 || err < bestErr) best = c, bestErr = err;
    }
    const u32 rows = 4 / best;
    // A run of n buttons overlapping by a quarter is n - (n - 1) / 4 sizes long, so dividing by
    // that inverts the formula in OnMeasure.
    const float size = std::min(w / (float(best) - float(best - 1) / 4), h / (float(rows) - float(rows - 1) / 4));
    return {best, rows, std::max(size, 0.0f)};
}

// Maps a key index to its glyph cell: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95 give 9,
// and 32 to 43 give 10 to 21. Everything else, including 117 for no key, gives 24.
u32 GmWeaponBarDigitCell(u32 i) {
    if (i >= 49 && i <= 57) return i - 49;
    if (i >= 96 && i <= 104) return i - 96;
    if (i == 48 || i == 95) return 9;
    if (i >= 32 && i <= 43) return i - 22;
    return 24;
}

u32 GmWeaponBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBar>::Proc(info, w, l);
}

u32 GmWeaponBarSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSlot>::Proc(info, w, l);
}

// Also used by the slots while attaching. False means the frame is not a bar, and out is left
// untouched.
bool GmWeaponBarGetView(u32 bar, GmWeaponBarView* out) {
    const CBar* b = UiCtlInstanceOf<CBar>(bar, GmWeaponBarProc);
    if (!b) return false;
    *out = {b->current, b->requested};
    return true;
}

bool GmWeaponSlotGetView(u32 slot, GmWeaponSlotView* out) {
    const CSlot* s = UiCtlInstanceOf<CSlot>(slot, GmWeaponBarSlotProc);
    if (!s) return false;
    *out = {s->set, s->selected, s->grow, s->items[0], s->items[1], s->keyIndex, GmWeaponBarDigitCell(s->keyIndex)};
    return true;
}
