#include "ui/pregame/UiCardSelect.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "ui/controls/UiCtlBtn.h"

namespace IUiCardSelect {
struct Card {
    u32 selectable = 1;
    u32 material = 0;
    u32 hovered = 0;
};

struct State {
    UiCardSelectParams params{};
    std::vector<Card> cards;
    s32 selected = -1;
    float width = 0, height = 0;
};

State* Get(const FrMsgInfo* info) {
    return reinterpret_cast<State*>(*info->data);
}

void Layout(u32 frame, const State& s) {
    const u32 n = u32(s.cards.size());
    if (!n || s.width <= 0) return;
    const u32 columns = n > s.params.visibleCount ? n : s.params.visibleCount;
    const float cell = s.width / float(columns);
    const float left = (s.width - cell * float(n)) / 2;
    const float high = s.height < 40 ? s.height : 40;
    for (u32 i = 0; i < n; ++i)
        if (const u32 card = FrameGetChild(frame, i))
            FrameSetRect(card, {left + cell * float(i) + 4, (s.height - high) / 2}, {cell - 8, high});
}

void Select(u32 frame, State& s, u32 index, u32 flag) {
    s.selected = s32(index);
    u32 record[2] = {flag, index};
    FrameNotifyParent(frame, kUiCardSelectNotifySelect, uintptr_t(record), 0);
}

// The card buttons report hovering and presses to the carousel.
u32 CardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 card = info->frameId;
    if (info->code == FrMsgMouseHover) {
        const u32 carousel = FrameGetParent(card);
        const u32 record[2] = {u32(w), FrameGetChildId(card)};
        FrameSendMessage(carousel, FrMsgMouseHover + 0x100, uintptr_t(record), 0);
    } else if (info->code == FrMsgMouseDown) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == 0) {
            const u32 carousel = FrameGetParent(card);
            const u32 record[2] = {m->doubleClick, FrameGetChildId(card)};
            FrameSendMessage(carousel, FrMsgMouseDown + 0x100, uintptr_t(record), 0);
        }
    }
    return FrameDefProc(info, w, l);
}

void AddCard(u32 frame, State& s, const UiCardSelectCard* c) {
    Card card;
    if (c) {
        card.selectable = c->selectable ? 1 : 0;
        card.material = c->material;
    }
    const u32 index = u32(s.cards.size());
    s.cards.push_back(card);
    const u32 button = FrameCreate(frame, 0, index, CtlBtnProc, 0, nullptr);
    FramePushHandler(button, UiCtlBtnProc, 0);
    FramePushHandler(button, CardProc, 0);
    Layout(frame, s);
}

void Clear(u32 frame, State& s) {
    for (u32 i = 0; i < s.cards.size(); ++i)
        if (const u32 c = FrameGetChild(frame, i)) FrameDestroy(c);
    s.cards.clear();
}
}  // namespace IUiCardSelect

using namespace IUiCardSelect;

u32 UiCardSelectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(w);
            *q->outBase = CtlDefProc;
            if (q->outFlags) *q->outFlags |= 0x40;
            return 0;
        }
        case FrMsgAttach: {
            auto* s = new State;
            const auto* p = reinterpret_cast<const UiCardSelectParams*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
            s->params = p ? *p : UiCardSelectParams{0.4f, 0.4f, 0, 1, 1, 8};
            KV_ASSERTM(s->params.visibleCount >= 2, "UiCardSelect: visible count");
            *info->data = uintptr_t(s);
            break;
        }
        case FrMsgDetach:
            delete Get(info);
            *info->data = 0;
            break;
        case FrMsgSize:
            if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w)) {
                Get(info)->width = size->clientWidth;
                Get(info)->height = size->clientHeight;
                Layout(f, *Get(info));
            }
            break;
        case FrMsgMouseHover + 0x100: {
            State& s = *Get(info);
            const auto* r = reinterpret_cast<const u32*>(w);
            if (r[1] < s.cards.size() && s.cards[r[1]].hovered != r[0]) {
                s.cards[r[1]].hovered = r[0];
                const u32 record[2] = {r[0], r[1]};
                FrameNotifyParent(f, kUiCardSelectNotifyHover, uintptr_t(record), 0);
            }
            return 0;
        }
        case FrMsgMouseDown + 0x100: {
            State& s = *Get(info);
            const auto* r = reinterpret_cast<const u32*>(w);
            if (r[1] >= s.cards.size()) return 0;
            if (s.cards[r[1]].selectable) Select(f, s, r[1], r[0]);
            else FrameNotifyParent(f, kUiCardSelectNotifyDisabled, r[1], 0);
            return 0;
        }
        case UiCardSelectAddCard: AddCard(f, *Get(info), reinterpret_cast<const UiCardSelectCard*>(w)); return 0;
        case UiCardSelectClear: Clear(f, *Get(info)); return 0;
        case UiCardSelectDisableCard:
        case UiCardSelectEnableCard: {
            State& s = *Get(info);
            KV_ASSERTM(w < s.cards.size(), "UiCardSelect: card index");
            const u32 on = info->code == UiCardSelectEnableCard;
            s.cards[w].selectable = on;
            if (!on && s.selected == s32(w)) {
                const u32 n = u32(s.cards.size());
                for (u32 step = 1; step < n; ++step) {
                    const u32 i = (u32(w) + step) % n;
                    if (s.cards[i].selectable) {
                        s.selected = s32(i);
                        break;
                    }
                }
            }
            return 0;
        }
        case UiCardSelectGetSelected:
            if (l) *reinterpret_cast<s32*>(l) = Get(info)->selected;
            return u32(Get(info)->selected);
        case UiCardSelectIsCardVisible: {
            const u32 visible = w < Get(info)->cards.size() ? 1 : 0;
            if (l) *reinterpret_cast<u32*>(l) = visible;
            return visible;
        }
        case UiCardSelectRestartIntro: return 0;
        case UiCardSelectSetSelected: Get(info)->selected = s32(w); return 0;
        case UiCardSelectSetCardMaterial: {
            const auto* m = reinterpret_cast<const UiCardSelectMaterial*>(w);
            KV_ASSERTM(m && m->index < Get(info)->cards.size(), "UiCardSelect: card index");
            Get(info)->cards[m->index].material = m->material;
            return 0;
        }
        case UiCardSelectSetCardText: {
            const auto* t = reinterpret_cast<const UiCardSelectText*>(w);
            KV_ASSERTM(t && t->index < Get(info)->cards.size(), "UiCardSelect: card index");
            const u32 card = FrameGetChild(f, t->index);
            if (t->flags & kUiCardSelectTextCoded) CtlBtnSetText(card, t->text);
            else CtlBtnSetLiteral(card, t->text ? t->text : u"");
            return 0;
        }
        default: break;
    }
    return FrameDefProc(info, w, l);
}
