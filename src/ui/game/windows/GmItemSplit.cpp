#include "ui/game/windows/GmItemSplit.h"

#include <cstdio>
#include <new>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace IGmItemSplit {

constexpr u32 kCancelText = 24, kMaxText = 962;
constexpr u32 kTimerClose = 0;

struct State {
    u32 frame = 0;
    u32 item = 0;
    u32 value = 1;
    u32 maximum = 0xFFFFFFFF;
    u32 context[2] = {};
    bool closing = false;
};

u32 Child(const State& s, u32 id) {
    return FrameGetChild(s.frame, id);
}

void SetValue(State& s, u32 v) {
    s.value = v;
    if (const u32 edit = Child(s, kGmItemSplitEdit)) {
        // Unsigned: any stack size shows as itself.
        char16_t text[12] = {};
        if (v) {
            char ascii[12];
            std::snprintf(ascii, sizeof ascii, "%u", v);
            for (u32 i = 0; ascii[i]; ++i) text[i] = char16_t(ascii[i]);
        }
        CtlEditSetText(edit, text);
    }
    if (const u32 ok = Child(s, kGmItemSplitOk)) FrameEnable(ok, v != 0);
}

void SetMaximum(State& s, u32 m) {
    if (m == s.maximum) return;
    s.maximum = m;
    if (const u32 b = Child(s, kGmItemSplitMax)) CtlBtnSetText(b, TextChars(TextFormat(kMaxText, {TextNum(1, m)})));
    if (s.value > m) SetValue(s, m);
}

void Step(State& s, s32 d) {
    KV_ASSERTM(d == 1 || d == -1, "GmItemSplit: a step other than one");
    const u32 candidate = s.value + u32(d);
    if (candidate != 0 && candidate <= s.maximum && !(d < 0 && s.value == 0)) SetValue(s, candidate);
}

void Typed(State& s) {
    const u32 edit = Child(s, kGmItemSplitEdit);
    if (!edit) return;
    const u32 length = CtlEditGetTextLength(edit);
    std::vector<char16_t> text(length + 1, 0);
    CtlEditGetText(edit, length + 1, text.data());
    const u32 n = StrToUIntW(text.data(), nullptr, 0);
    SetValue(s, n > s.maximum ? s.value : n);
}

// Closing is never done inside the message that decides it: the prompt may
// be in the middle of its own creation.
void CloseSoon(State& s) {
    if (s.closing) return;
    s.closing = true;
    FrameSetTimer(s.frame, kTimerClose, 0);
}

void Close(State& s) {
    const u32 f = s.frame;
    if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
}

void Attach(State& s, const GmItemSplitCreate* p) {
    KV_ASSERTM(p, "GmItemSplit: no creation record");
    KV_ASSERTM(p->item, "GmItemSplit: no item");
    s.item = p->item;
    const u32 f = s.frame;
    if (const u32 t = FrameCreate(f, 0, kGmItemSplitPrompt, CtlTextProc, 0, u"TxtPrompt"); t && p->prompt)
        CtlTextSetText(t, TextChars(p->prompt));
    if (const u32 edit = FrameCreate(f, CTL_EDIT_DIGITS, kGmItemSplitEdit, UiCtlEditProc, 0, u"EditValue"))
        CtlEditSetMaxLength(edit, 7);
    if (const u32 spin = FrameCreate(f, CTL_SCROLL_BUTTONS_ONLY, kGmItemSplitSpinner, UiCtlScrollProc, 0, u"Spinner"))
        CtlScrollSetRange(spin, 0, 1);
    const u32 ok = FrameCreate(f, 0x89000, kGmItemSplitOk, UiCtlBtnProc, 0, u"BtnOk");
    if (ok && p->accept) CtlBtnSetText(ok, TextChars(p->accept));
    const u32 max = FrameCreate(f, 0x88000, kGmItemSplitMax, UiCtlBtnProc, 0, u"BtnMax");
    const u32 cancel = FrameCreate(f, 0x88800, kGmItemSplitCancel, UiCtlBtnProc, 0, u"BtnCancel");
    if (cancel) CtlBtnSetText(cancel, TextChars(TextGet(kCancelText)));
    for (u32 b : {ok, max, cancel})
        if (b) FrameSetHandlerFlags(b, UiCtlBtnProc, 1, 0);
    FrameApplyLayout(f, u"GmItemSplit");
    FrameRegisterNotify(f, UI_MSG_ITEM_UPDATED);
    FrameRegisterNotify(f, UI_MSG_ITEM_REMOVED);
    // The stack is the server's: it may have shrunk since the drop.
    const u32 quantity = ItCliItemExists(s.item) ? ItCliGetItemQuantity(s.item) : 0;
    if (quantity < 2) {
        LogPrintA(2, "GmItemSplit: item %u has %u in its stack, nothing to split", s.item, quantity);
        SetMaximum(s, quantity);
        SetValue(s, 0);
        CloseSoon(s);
        return;
    }
    SetMaximum(s, quantity);
    SetValue(s, 1);
    if (const u32 edit = Child(s, kGmItemSplitEdit)) FrameSetFocus(edit);
}

// True when the prompt is gone.
bool ChildNotify(State& s, const FrNotifyInfo* n) {
    if (!n || s.closing) return false;
    switch (n->childId) {
        case kGmItemSplitEdit:
            if (n->code == CTL_EDIT_NOTIFY_CHANGED) Typed(s);
            return false;
        case kGmItemSplitSpinner:
            if (n->code == CTL_SCROLL_NOTIFY_STEP_BACK) Step(s, 1);
            else if (n->code == CTL_SCROLL_NOTIFY_STEP_FWD) Step(s, -1);
            return false;
        case kGmItemSplitOk: {
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            const GmItemSplitAnswer answer{s.item, s.value};
            const u32 f = s.frame;
            FrameNotifyParent(f, GM_ITEM_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&answer), 0);
            if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
            return true;
        }
        case kGmItemSplitMax:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            SetValue(s, s.maximum);
            if (const u32 edit = Child(s, kGmItemSplitEdit)) FrameSetFocus(edit);
            return false;
        case kGmItemSplitCancel:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return false;
            Close(s);
            return true;
        default: return false;
    }
}

}  // namespace IGmItemSplit

using namespace IGmItemSplit;

u32 GmItemSplitProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    State* s = info->data ? reinterpret_cast<State*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgClassQuery:
            if (auto* q = reinterpret_cast<FrClassQuery*>(w)) {
                if (q->outBase) *q->outBase = CtlDefProc;
                if (q->outFlags) *q->outFlags |= 0x30;
            }
            return 0;
        case FrMsgAttach: {
            s = new (MemAlloc(sizeof(State), 0, "GmItemSplit.cpp", __LINE__)) State();
            s->frame = info->frameId;
            if (info->data) *info->data = uintptr_t(s);
            Attach(*s, w ? *reinterpret_cast<const GmItemSplitCreate* const*>(w) : nullptr);
            break;
        }
        case FrMsgDetach:
            if (s) {
                s->~State();
                MemFree(s);
                *info->data = 0;
            }
            break;
        case FrMsgChildNotify:
            if (s && ChildNotify(*s, reinterpret_cast<const FrNotifyInfo*>(w))) return 0;
            break;
        case FrMsgTimer:
            if (s && s->closing && w && reinterpret_cast<const FrTimerMsg*>(w)->id == kTimerClose) {
                Close(*s);
                return 0;
            }
            break;
        case GM_ITEM_SPLIT_MSG_GET_CONTEXT:
            KV_ASSERTM(w, "GmItemSplit: no out pointer");
            if (s) {
                reinterpret_cast<u32*>(w)[0] = s->context[0];
                reinterpret_cast<u32*>(w)[1] = s->context[1];
            }
            break;
        case GM_ITEM_SPLIT_MSG_SET_CONTEXT:
            if (s && w) {
                s->context[0] = reinterpret_cast<const u32*>(w)[0];
                s->context[1] = reinterpret_cast<const u32*>(w)[1];
            }
            break;
        case UI_MSG_ITEM_UPDATED:
            if (const u32* r = reinterpret_cast<const u32*>(w); s && r && r[0] == s->item && !s->closing)
                if (ItCliItemExists(s->item)) SetMaximum(*s, ItCliGetItemQuantity(s->item));
            return 0;
        case UI_MSG_ITEM_REMOVED:
            // Not at once: the broadcast is still walking its frames.
            if (const u32* r = reinterpret_cast<const u32*>(w); s && r && r[1] == s->item) CloseSoon(*s);
            return 0;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
