#include "ui/hud/GmWeaponBar.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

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
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "ui/UiIcon.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/game/controls/GmItemHelpers.h"
#include "ui/game/controls/GmTipItem.h"

namespace IGmWeaponBar {

constexpr char16_t kBarArt[3] = {0x3875, 0x0102, 0};
constexpr char16_t kDigitArt[3] = {0x31B7, 0x0102, 0};
constexpr u32 kKeyMapSize = 117, kFirstKeyAction = 129;
constexpr u32 kDragItem = 5, kDropTakes = 6;
constexpr u32 kNotifyPick = 6;
constexpr float kSide = 52, kDigitSide = 24;
constexpr float kSmall = 0.75f;

struct Bar {
    u32 frame;
    u32 current;
    s32 requested = -1;
};

struct Slot {
    FrSizeF size{};
    u32 frame;
    u32 set;
    u32 selected = 0;
    float scale = 0;
    float grow = kSmall;
    u32 items[2] = {};  // main hand, off hand
    u32 keyIndex = kKeyMapSize;
};

template <class T>
T* Of(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<T*>(*info->data) : nullptr;
}

// The objects by frame, for the views tests read.
std::unordered_map<u32, const Bar*> s_bars;
std::unordered_map<u32, const Slot*> s_slots;

// Before the own inventory arrives there are no sets: set 0, empty.
bool HaveSets() {
    return ItCliHasInventory(ChCliGetOwnAgentId()) != 0;
}
u32 ActiveSet() {
    return HaveSets() ? ItCliGetActiveWeaponSet() : 0;
}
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

void CreateSlot(u32 bar, u32 set) {
    if (SlotOf(bar, set)) return;
    char16_t name[8];
    StrPrintfW(name, 8, u"Slot%u", set + 1);
    FrameCreate(bar, 0, kGmWeaponBarSlotFirst + set, GmWeaponBarSlotProc, set, name);
}

void Tell(const Bar& b, u32 set) {
    const u32 record[2] = {0, set};
    for (u32 s = 0; s < kGmWeaponBarSets; ++s)
        if (const u32 f = SlotOf(b.frame, s)) FrameSendMessage(f, UI_MSG_WEAPON_SET_ACTIVE, uintptr_t(record), 0);
}

void Select(Bar& b, u32 set) {
    if (set > 3) {
        LogPrintA(2, "GmWeaponBar: weapon set %u", set);
        return;
    }
    if (b.requested != -1 || !Shown(set)) return;
    if (set != b.current) {
        Tell(b, set);
        b.requested = s32(set);
        ChCliSendMsg57(set);
    } else if (ChCliGetAgentModeValue(ChCliGetOwnAgentId())) {
        ChCliSendMsg53();
    }
    if (GmCallKeyHeld()) {
        u32 items[2] = {};
        SetItems(set, items);
        if (items[0] || items[1]) ChCliSendMsg44(ChCliGetOwnAgentId(), items[0], items[1]);
    }
}

void Cycle(Bar& b, u32 forward) {
    const u32 start = b.current <= 3 ? b.current : ActiveSet();
    u32 s = start;
    do s = (s + (forward ? 1 : 3)) % kGmWeaponBarSets;
    while (s != start && !Shown(s));
    Select(b, s);
}

void Layout(const Bar& b, float w, float h) {
    const GmWeaponBarGrid g = GmWeaponBarGridFor(w, h);
    const float step = 0.75f * g.size;
    for (u32 i = 0; i < kGmWeaponBarSets; ++i)
        if (const u32 f = SlotOf(b.frame, i))
            FrameSetRect(f, {step * float(i % g.columns), h - step * float(i / g.columns) - g.size}, {g.size, g.size});
}

// Slots.

void ReadItems(Slot& s) {
    SetItems(s.set, s.items);
}

void ShowKey(Slot& s) {
    u32 map[kKeyMapSize] = {};
    FrameGetKeyMap(kKeyMapSize, map);
    s.keyIndex = kKeyMapSize;
    for (u32 i = 0; i < kKeyMapSize; ++i)
        if (map[i] == kFirstKeyAction + s.set) {
            s.keyIndex = i;
            break;
        }
    FrameClearContent(s.frame);
}

void Tip(const Slot& s) {
    if (s.items[0] && s.items[1]) {
        const GmTipItemPairRecord r{s.items[0], s.items[1], 255};
        FrameSetTooltip(s.frame, 0, GmTipItemPairProc, &r, sizeof r);
    } else if (s.items[0] || s.items[1]) {
        const GmTipItemRecord r{s.items[0] ? s.items[0] : s.items[1], 255};
        FrameSetTooltip(s.frame, 0, GmTipItemProc, &r, sizeof r);
    } else {
        FrameClearTooltipPlacement(s.frame);
    }
}

void SetSelected(Slot& s, u32 set) {
    s.selected = set == s.set;
    FrameSetLayer(s.frame, s32(s.selected));
    FrameRegisterNotify(s.frame, FrMsgTick);
}

void Rebuild(Slot& s, u32 current) {
    ReadItems(s);
    s.selected = current == s.set;
    s.grow = s.selected ? 1.0f : kSmall;
    FrameSetLayer(s.frame, s32(s.selected));
    Tip(s);
    FrameClearContent(s.frame);
}

// The icon square as drawn: grown about its centre.
FrRectF Square(const Slot& s) {
    const float side = s.scale * s.grow * kSide, off = (1 - s.grow) * s.scale * kSide / 2;
    return {off, off, off + side, off + side};
}

void AddIcon(u32 frame, const FrRectF& r, u32 item, u32 layer) {
    HHandle texture = UiIconTexture(item);
    if (!texture) return;
    HHandle material = GmCtlSkMaterialFromTexture(texture);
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
    // The bar's left half behind the icons; the off hand under the main hand.
    FrameAddTexture(s.frame, r, kBarArt, {128, 64}, {0, 0}, {64, 64}, 7, 0, 6, nullptr);
    if (s.items[1]) AddIcon(s.frame, r, s.items[1], 6);
    if (s.items[0]) AddIcon(s.frame, r, s.items[0], 6);
    const u32 k = GmWeaponBarDigitCell(s.keyIndex);
    const float cell = 0.1875f * 128, inset = 0.0390625f * 128;
    const float d = kDigitSide * s.scale * s.grow;
    FrameAddTexture(s.frame, {r.x0, r.y0, r.x0 + d, r.y0 + d}, kDigitArt, {128, 128},
                    {float(k % 5) * 25.6f + inset, float(k / 5) * 25.6f + inset}, {cell, cell}, 7, 0, 6, nullptr);
}

void Grow(Slot& s, float dt) {
    const float end = s.selected ? 1.0f : kSmall;
    s.grow = s.selected ? std::min(s.grow + 2 * dt, end) : std::max(s.grow - 2 * dt, end);
    if (s.grow == end) FrameUnregisterNotify(s.frame, FrMsgTick);
    FrameClearContent(s.frame);
}

bool IsWeapon(u32 item) {
    return item && ItCliItemExists(item) && ItCliItemIsEquippable(item) &&
           GmItemSlotMaskTestHands(ItCliGetItemSlotMask(item));
}

}  // namespace IGmWeaponBar

using namespace IGmWeaponBar;

GmWeaponBarGrid GmWeaponBarGridFor(float w, float h) {
    if (h <= 0) return {4, 1, 0};
    u32 best = 1;
    float bestErr = 0;
    for (u32 c : {1u, 2u, 4u}) {
        const float err = std::fabs(w / h - float(c * c) / 4);
        if (c == 1 || err < bestErr) best = c, bestErr = err;
    }
    const u32 rows = 4 / best;
    const float size = std::min(w / (float(best) - float(best - 1) / 4), h / (float(rows) - float(rows - 1) / 4));
    return {best, rows, std::max(size, 0.0f)};
}

u32 GmWeaponBarDigitCell(u32 i) {
    if (i >= 49 && i <= 57) return i - 49;
    if (i >= 96 && i <= 104) return i - 96;
    if (i == 48 || i == 95) return 9;
    if (i >= 32 && i <= 43) return i - 22;
    return 24;
}

u32 GmWeaponBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(!Of<Bar>(info), "GmWeaponBar: attached twice");
            auto* b = new Bar{info->frameId, ActiveSet()};
            *info->data = reinterpret_cast<uintptr_t>(b);
            s_bars[b->frame] = b;
            for (u32 code : {UI_MSG_PREF_CHANGED, UI_MSG_WEAPON_SET_ACTIVE, UI_MSG_ITEM_SERVER_VALUE})
                FrameRegisterNotify(b->frame, code);
            FrameSetMouseFlags(b->frame, 0, ~0u);
            for (u32 s = 0; s < kGmWeaponBarSets; ++s)
                if (Shown(s)) CreateSlot(b->frame, s);
            return FrameDefProc(info, w, l);
        }
        case FrMsgDetach:
            s_bars.erase(info->frameId);
            delete Of<Bar>(info);
            *info->data = 0;
            return FrameDefProc(info, w, l);
        default: break;
    }
    Bar* b = Of<Bar>(info);
    if (!b) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgChildNotify:
            if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code == kNotifyPick &&
                                                                         n->childId >= kGmWeaponBarSlotFirst &&
                                                                         n->childId < kGmWeaponBarSlotFirst + 4)
                Select(*b, u32(n->wparam));
            return 0;
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(*b, s->clientWidth, s->clientHeight);
            return FrameDefProc(info, w, l);
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
                const GmWeaponBarGrid g = GmWeaponBarGridFor(m->availableWidth, m->availableHeight);
                *m->out = {float(g.columns) * g.size - float(g.columns - 1) * g.size / 4,
                           float(g.rows) * g.size - float(g.rows - 1) * g.size / 4};
            }
            return 0;
        case GM_WEAPONBAR_MSG_SELECT: Select(*b, u32(w)); return 0;
        case GM_WEAPONBAR_MSG_CYCLE: Cycle(*b, u32(w)); return 0;
        case UI_MSG_WEAPON_SET_ACTIVE:
            if (const auto* p = reinterpret_cast<const u32*>(w)) {
                if (p[1] <= 3 && b->requested >= 0 && p[1] == u32(b->requested)) {
                    b->current = p[1];
                    Tell(*b, b->current);
                }
                b->requested = -1;
            }
            return 0;
        case UI_MSG_ITEM_SERVER_VALUE:
            b->requested = -1;
            Tell(*b, b->current);
            return 0;
        case UI_MSG_PREF_CHANGED:
            if (w >= kGmWeaponBarPrefFirst && w < kGmWeaponBarPrefFirst + kGmWeaponBarSets) {
                const u32 set = u32(w) - kGmWeaponBarPrefFirst;
                if (Shown(set)) CreateSlot(b->frame, set);
                else if (const u32 f = SlotOf(b->frame, set)) FrameDestroy(f);
                FrameQueueLayout(b->frame);
            }
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 GmWeaponBarSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(!Of<Slot>(info), "GmWeaponBar: a second object on a button");
            const u32 set = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
            KV_ASSERTM(set <= 3, "GmWeaponBar: set index");
            auto* s = new Slot{{}, info->frameId, set};
            *info->data = reinterpret_cast<uintptr_t>(s);
            s_slots[s->frame] = s;
            FrameSetMouseFlags(s->frame, FR_MOUSE_DROP, 0);
            FrameSetTooltipPlacement(s->frame, 10, 3, {0, 0});
            GmWeaponBarView bar{};
            Rebuild(*s, GmWeaponBarGetView(FrameGetParent(s->frame), &bar) ? bar.current : ActiveSet());
            for (u32 code : {UI_MSG_ICON_INVALIDATED, UI_MSG_WEAPON_SET_CHANGED}) FrameRegisterNotify(s->frame, code);
            FrameRegisterNotify(s->frame, FrMsgKeyMapChanged);
            ShowKey(*s);
            return FrameDefProc(info, w, l);
        }
        case FrMsgDetach:
            s_slots.erase(info->frameId);
            delete Of<Slot>(info);
            *info->data = 0;
            return FrameDefProc(info, w, l);
        default: break;
    }
    Slot* s = Of<Slot>(info);
    if (!s) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgPaint:
            if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) Paint(*s, p);
            return 0;
        case FrMsgHitTestClient:
            if (const auto* h = reinterpret_cast<const FrHitTestMsg*>(w); h && h->result) {
                const FrRectF r = Square(*s);
                *h->result = h->x > r.x0 && h->x < r.x1 && h->y > r.y0 && h->y < r.y1 ? 1 : 0;
            }
            return 0;
        case FrMsgMouseDown:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0)
                FrameNotifyParent(s->frame, kNotifyPick, s->set, 0);
            return 0;
        case FrMsgDragOver:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w);
                m && m->kind == kDragItem && IsWeapon(u32(m->data)) && m->accepted)
                *reinterpret_cast<u32*>(m->accepted) = kDropTakes;
            return 0;
        case FrMsgDrop:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->kind == kDragItem && IsWeapon(u32(m->data))) {
                if (!s->selected) {
                    const u32 frame = s->frame;
                    FrameNotifyParent(frame, kNotifyPick, s->set, 0);
                    s = FrameIsValid(frame) ? Of<Slot>(info) : nullptr;
                    if (!s || !s->selected) return 0;
                }
                const u32 record[2] = {u32(m->data), ChCliGetOwnAgentId()};
                FrameBroadcast(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(record), 0);
            }
            return 0;
        case FrMsgSize:
            if (const auto* z = reinterpret_cast<const FrSizeMsg*>(w))
                s->scale = std::min(z->clientWidth, z->clientHeight) / kSide;
            return FrameDefProc(info, w, l);
        case FrMsgTick:
            if (const auto* t = reinterpret_cast<const FrTickMsg*>(w)) Grow(*s, t->smoothed);
            return 0;
        case FrMsgKeyMapChanged: ShowKey(*s); return 0;
        case UI_MSG_WEAPON_SET_ACTIVE:
            if (const auto* p = reinterpret_cast<const u32*>(w)) SetSelected(*s, p[1]);
            return 0;
        case UI_MSG_WEAPON_SET_CHANGED:
            if (const auto* p = reinterpret_cast<const u32*>(w); p && p[1] == s->set) {
                ReadItems(*s);
                Tip(*s);
                FrameClearContent(s->frame);
            }
            return 0;
        case UI_MSG_ICON_INVALIDATED:
            if (u32(w) && (u32(w) == s->items[0] || u32(w) == s->items[1])) FrameClearContent(s->frame);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

bool GmWeaponBarGetView(u32 bar, GmWeaponBarView* out) {
    const auto found = s_bars.find(bar);
    if (found == s_bars.end()) return false;
    const Bar* b = found->second;
    *out = {b->current, b->requested};
    return true;
}

bool GmWeaponSlotGetView(u32 slot, GmWeaponSlotView* out) {
    const auto found = s_slots.find(slot);
    if (found == s_slots.end()) return false;
    const Slot* s = found->second;
    *out = {s->set, s->selected, s->grow, s->items[0], s->items[1], s->keyIndex, GmWeaponBarDigitCell(s->keyIndex)};
    return true;
}
