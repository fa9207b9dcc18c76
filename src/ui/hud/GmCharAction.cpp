#include "ui/hud/GmCharAction.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlTip.h"

namespace IGmCharAction {

constexpr u32 kTexts[kGmCharActionCount] = {443, 439, 440, 441, 442};
constexpr u32 kMenuStyle = 0x1028;
constexpr u32 kItemText = 0;
constexpr u32 kOn = 0xFFFFEAB8, kOff = 0xFFF0F0F0;
constexpr u32 kBorderLayer = 5;
constexpr float kDragStart = 16;  // squared distance before a drag begins
constexpr u32 BTN_MSG_PRESSED = 65;  // the button's pressed look

struct State {
    u32 highlighted = kGmCharActionCount;
    u32 frame = 0;
    u32 mask = 0;
    float pressX = 0, pressY = 0;
    bool dragging = false;
    std::u16string name;
};

struct ItemCreate {
    u32 index;
    const char16_t* name;
};

struct ItemState {
    u32 frame = 0;
    u32 flags = 0;  // bit 0 highlighted
    u32 index = 0;
};

State* StateOf(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<State*>(*info->data) : nullptr;
}

u32 Menu(const State& s) {
    return FrameGetChild(s.frame, kGmCharActionMenu);
}

void OpenMenu(State& s) {
    if (!(s.mask & ((1u << kGmCharActionCount) - 1))) return;
    const u32 menu = FrameCreate(s.frame, kMenuStyle, kGmCharActionMenu, CtlFrameListProc, 0, nullptr);
    if (!menu) return;
    FramePushHandler(menu, UiCtlTipProc, 0);
    for (u32 i = 0; i < kGmCharActionCount; ++i)
        if (s.mask & (1u << i)) {
            const ItemCreate create{i, s.name.c_str()};
            CtlFrameListAddItem(menu, 0, i, GmCharActionItemProc, uintptr_t(&create));
        }
    s.highlighted = kGmCharActionCount;
    FrameInvalidateLayout(s.frame);
}

// The entry under a point of the menu: low edges in, high edges out.
u32 HitTest(u32 menu, FrPointF p) {
    u32 item = 0, key = 0;
    CtlFrameListGetNextItem(menu, CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(item, &at, &size, nullptr, nullptr);
        if (p.x >= at.x && p.x < at.x + size.w && p.y >= at.y && p.y < at.y + size.h) return key;
        const u32 previous = key;
        CtlFrameListGetNextItem(menu, CTL_FLIST_AFTER, previous, &item, &key);
    }
    return kGmCharActionCount;
}

void Highlight(State& s, u32 menu, u32 entry) {
    if (entry == s.highlighted) return;
    if (s.highlighted < kGmCharActionCount)
        if (const u32 old = CtlFrameListGetItem(menu, s.highlighted))
            FrameSendMessage(old, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, 0, 0);
    s.highlighted = entry;
    if (entry < kGmCharActionCount)
        if (const u32 now = CtlFrameListGetItem(menu, entry)) FrameSendMessage(now, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, 1, 0);
}

void Report(State& s, u32 entry) {
    FrameNotifyParent(s.frame, GM_CHAR_ACTION_NOTIFY_CHOSEN, entry, 0);
}

}  // namespace IGmCharAction

using namespace IGmCharAction;

std::u16string GmCharActionName(const char16_t* name) {
    std::u16string out = name ? name : u"";
    if (out.size() >= kGmCharActionNameUnits) {
        size_t keep = kGmCharActionNameUnits - 1;
        // A high surrogate at the cut would lose its partner.
        if (out[keep - 1] >= 0xD800 && out[keep - 1] <= 0xDBFF) --keep;
        out.resize(keep);
    }
    return out;
}

u32 GmCharActionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgClassQuery) {
        if (auto* q = reinterpret_cast<FrClassQuery*>(w)) {
            if (q->outBase) *q->outBase = UiCtlBtnProc;
            if (q->style) *q->style |= q->param ? 0xE000 : 0xE004;
            // The base button has no label: its parameter is not the record.
            if (q->outParam) *q->outParam = 0;
        }
        return 0;
    }
    const u32 result = FrameDefProc(info, w, l);
    State* s = StateOf(info);
    switch (info->code) {
        case FrMsgAttach: {
            const auto* create = w ? *reinterpret_cast<const GmCharActionCreate* const*>(w) : nullptr;
            s = new (MemAlloc(sizeof(State), 0, "GmCharAction", __LINE__)) State();
            *info->data = reinterpret_cast<uintptr_t>(s);
            s->frame = info->frameId;
            if (create) {
                s->mask = create->mask;
                s->name = GmCharActionName(create->name);
            }
            break;
        }
        case FrMsgDetach:
            if (s) {
                s->~State();
                MemFree(s);
                *info->data = 0;
            }
            break;
        case FrMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            if (!s || !m || m->button != 0) break;
            if (const u32 menu = Menu(*s)) FrameDestroy(menu);
            else OpenMenu(*s);
            s->pressX = m->x;
            s->pressY = m->y;
            s->dragging = false;
            break;
        }
        case FrMsgMouseMove: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            const u32 menu = s ? Menu(*s) : 0;
            if (!m || !(m->pressed & 1) || !menu) break;
            const float dx = m->x - s->pressX, dy = m->y - s->pressY;
            if (!s->dragging && dx * dx + dy * dy < kDragStart) break;
            FrPointF p{};
            FrameMapPoint(&p, s->frame, {m->x, m->y}, menu);
            Highlight(*s, menu, HitTest(menu, p));
            s->dragging = true;
            break;
        }
        case FrMsgMouseUp: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            const u32 menu = s ? Menu(*s) : 0;
            if (!m || m->button != 0 || !menu || !s->dragging) break;
            FrPointF p{};
            FrameMapPoint(&p, s->frame, {m->x, m->y}, menu);
            const u32 entry = HitTest(menu, p);
            if (entry < kGmCharActionCount) {
                FrameDestroy(menu);
                Report(*s, entry);
            }
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (!s || !n || n->childId != kGmCharActionMenu) break;
            if (n->code == 3) {
                FrameSendMessage(s->frame, BTN_MSG_PRESSED, 0, 0);
            } else if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                if (!item || item->code != 6 || item->childId >= kGmCharActionCount) break;
                const u32 entry = item->childId;
                FrameDestroy(Menu(*s));
                Report(*s, entry);
            }
            break;
        }
        case GM_CHAR_ACTION_MSG_HIGHLIGHTED: return s ? s->highlighted : kGmCharActionCount;
        case FrMsgSize: {
            const u32 menu = s ? Menu(*s) : 0;
            if (!menu) break;
            const FrSizeF size = FrameMeasure(menu, {0, 0});
            FrameSetRect(menu, {0, -size.h}, size);
            break;
        }
        default: break;
    }
    return result;
}

u32 GmCharActionHighlighted(u32 button) {
    return FrameIsValid(button) ? FrameSendMessage(button, GM_CHAR_ACTION_MSG_HIGHLIGHTED, 0, 0) : kGmCharActionCount;
}

u32 GmCharActionItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    auto* s = info->data ? reinterpret_cast<ItemState*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach: {
            const auto* create = w ? *reinterpret_cast<const ItemCreate* const*>(w) : nullptr;
            KV_ASSERTM(create && create->index < kGmCharActionCount, "GmCharAction: entry");
            s = new (MemAlloc(sizeof(ItemState), 0, "GmCharAction", __LINE__)) ItemState();
            *info->data = reinterpret_cast<uintptr_t>(s);
            s->frame = info->frameId;
            s->index = create->index;
            if (const u32 t = FrameCreate(info->frameId, 0x8280, kItemText, CtlTextProc, 0, nullptr)) {
                CtlTextSetText(t, TextChars(TextFormat(kTexts[create->index], {TextStr(7, create->name)})));
                CtlTextSetColor(t, &kOff);
                FrameSetMouseFlags(t, 0, ~0u);
            }
            break;
        }
        case FrMsgDetach:
            if (s) {
                MemFree(s);
                *info->data = 0;
            }
            break;
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            if (s && p && (p->layers & (1u << kBorderLayer)))
                UiArtDrawBorder(info->frameId, p->client, kBorderLayer, s->flags & 1, 1, nullptr);
            break;
        }
        case FrMsgGetMargins:
            if (l) *reinterpret_cast<FrRectF*>(l) = {1, 0, 1, 2};
            return 0;
        case FrMsgMouseHover:
        case GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT:
            if (s) {
                s->flags = w ? 1 : 0;
                if (const u32 t = FrameGetChild(info->frameId, kItemText)) CtlTextSetColor(t, w ? &kOn : &kOff);
                FrameClearContentLayer(info->frameId, 1u << kBorderLayer);
            }
            return 0;
        case FrMsgMouseUp:
            // Another button's release is no choice.
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0)
                FrameNotifyParent(info->frameId, 6, 0, 0);
            return 0;
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
                const u32 t = FrameGetChild(info->frameId, kItemText);
                *m->out = t ? FrameMeasure(t, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
            }
            return 0;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
