#include "ui/pregame/UiChSelector.h"

#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/pregame/UiCardSelect.h"
#include "ui/pregame/UiChModel.h"

namespace IUiChSelector {
constexpr u32 kCarousel = 0;
constexpr u32 kEntryName = 24;
// The card text of an empty slot.
constexpr u32 kTextEmptySlot = 447;

struct Card {
    UiChModel* model = nullptr;
    char16_t name[kGcNameUnits + 1] = {};
};

struct State {
    std::vector<Card*> cards;  // null: an empty slot
};

State* Get(const FrMsgInfo* info) {
    return reinterpret_cast<State*>(*info->data);
}

void FreeCard(Card* c) {
    if (!c) return;
    if (c->model) c->model->Release();
    delete c;
}

s32 Find(const State& s, const char16_t* name) {
    if (!name) return -1;
    for (size_t i = 0; i < s.cards.size(); ++i)
        if (s.cards[i] && StrCmpW(s.cards[i]->name, name, kGcNameUnits) == 0) return s32(i);
    return -1;
}

void SetText(u32 frame, u32 index, const char16_t* text, u32 flags = 0) {
    const UiCardSelectText t{index, flags, 0, text};
    FrameSendMessage(FrameGetChild(frame, kCarousel), UiCardSelectSetCardText, uintptr_t(&t), 0);
}

void SetEmpty(u32 frame, u32 index) {
    TextBuffer empty;
    SetText(frame, index, reinterpret_cast<const char16_t*>(TextBufferSet(&empty, kTextEmptySlot)),
            kUiCardSelectTextCoded);
}

void Add(u32 frame, State& s, const UiChSelectorSlot* slot) {
    Card* card = nullptr;
    if (slot && slot->info) {
        card = new Card;
        for (u32 i = 0; i < kGcNameUnits; ++i) card->name[i] = char16_t(LeGet16(slot->info + kEntryName + 2 * i));
        card->model = slot->model;
        if (card->model) card->model->AddRef();
    }
    s.cards.push_back(card);
    const UiCardSelectCard c{1, 0, {0, 0, 1, 1}};
    FrameSendMessage(FrameGetChild(frame, kCarousel), UiCardSelectAddCard, uintptr_t(&c), 0);
    const u32 index = u32(s.cards.size() - 1);
    if (card) {
        SetText(frame, index, card->name);
    } else {
        SetEmpty(frame, index);
    }
}

void Clear(u32 frame, State& s) {
    FrameSendMessage(FrameGetChild(frame, kCarousel), UiCardSelectClear, 0, 0);
    for (Card* c : s.cards) FreeCard(c);
    s.cards.clear();
}
}  // namespace IUiChSelector

using namespace IUiChSelector;

u32 UiChSelectorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = CtlDefProc; return 0;
        case FrMsgAttach: {
            *info->data = uintptr_t(new State);
            static const UiCardSelectParams kParams{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
            FrameCreate(f, 128, kCarousel, UiCardSelectProc, uintptr_t(&kParams), nullptr);
            break;
        }
        case FrMsgDetach:
            if (State* s = Get(info)) {
                for (Card* c : s->cards) FreeCard(c);
                delete s;
            }
            *info->data = 0;
            break;
        case FrMsgSize:
            if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w))
                if (const u32 c = FrameGetChild(f, kCarousel))
                    FrameSetRect(c, {0, 0}, {size->clientWidth, size->clientHeight});
            break;
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (n->childId == kCarousel && n->code == kUiCardSelectNotifySelect) {
                const auto* r = reinterpret_cast<const u32*>(n->wparam);
                State& s = *Get(info);
                KV_ASSERTM(r[1] < s.cards.size(), "UiChSelector: card index");
                const UiChSelectorPick pick{s.cards[r[1]] ? s.cards[r[1]]->name : nullptr, r[0], r[1]};
                FrameNotifyParent(f, kUiChSelectorNotifyPick, uintptr_t(&pick), 0);
                return 1;
            }
            break;
        }
        case kUiChSelectorAdd: Add(f, *Get(info), reinterpret_cast<const UiChSelectorSlot*>(w)); return 0;
        case kUiChSelectorClear: Clear(f, *Get(info)); return 0;
        case kUiChSelectorSelect: {
            const auto* name = reinterpret_cast<const char16_t*>(w);
            const s32 index = Find(*Get(info), name);
            if (name && index < 0) return 0;
            FrameSendMessage(FrameGetChild(f, kCarousel), UiCardSelectSetSelected, uintptr_t(index), 0);
            return 0;
        }
        case kUiChSelectorGetSelected: {
            s32 selected = -1;
            FrameSendMessage(FrameGetChild(f, kCarousel), UiCardSelectGetSelected, 0, uintptr_t(&selected));
            if (l) *reinterpret_cast<s32*>(l) = selected;
            return u32(selected);
        }
        case kUiChSelectorRemove: {
            State& s = *Get(info);
            const s32 index = Find(s, reinterpret_cast<const char16_t*>(w));
            if (index < 0) return 0;
            FreeCard(s.cards[size_t(index)]);
            s.cards[size_t(index)] = nullptr;
            SetEmpty(f, u32(index));
            return 0;
        }
        case kUiChSelectorRename: {
            const auto* names = reinterpret_cast<const char16_t*>(w);
            if (!names) return 0;
            char16_t oldName[kGcNameUnits + 1] = {};
            std::memcpy(oldName, names, kGcNameUnits * sizeof(char16_t));
            State& s = *Get(info);
            const s32 index = Find(s, oldName);
            if (index < 0) return 0;
            Card* c = s.cards[size_t(index)];
            std::memcpy(c->name, names + kGcNameUnits, kGcNameUnits * sizeof(char16_t));
            c->name[kGcNameUnits] = 0;
            SetText(f, u32(index), c->name);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(info, w, l);
}
