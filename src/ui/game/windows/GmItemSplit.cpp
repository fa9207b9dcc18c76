/*
 * Keeps one chosen quantity in step with an edit field, a spinner, a maximum button and the live
 * size of a stack. Typing, stepping and the maximum button all end in SetValue, which rewrites the
 * field and switches the accept button. Item broadcasts enter through OnControl and either move
 * the maximum or begin closing. Once closing_ is set, child notifications are dropped and a
 * zero-delay timer destroys the frame. SetValue does not clamp, so its callers must pass a value
 * within maximum_.
 */
#include "ui/game/windows/GmItemSplit.h"

#include <cstdio>
#include <vector>

#include "base/rtl/EdAssert.h"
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
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"

namespace IGmItemSplit {

constexpr u32 kCancelText = 24, kMaxText = 962;
constexpr u32 kTimerClose = 0;

class CSplit : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDefProc, 0x30); }
    void OnAttach(uintptr_t w) override {
        // w points to the creation parameter, and that parameter is itself a pointer to the
        // record, hence the double indirection.
        Attach(w ? *reinterpret_cast<const GmItemSplitCreate* const*>(w) : nullptr);
    }
    void OnTimer(uintptr_t w) override {
        if (closing_ && w && reinterpret_cast<const FrTimerMsg*>(w)->id == kTimerClose) Close();
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_ITEM_SPLIT_MSG_GET_CONTEXT:
                KV_ASSERTM(w, "GmItemSplit: no out pointer");
                reinterpret_cast<u32*>(w)[0] = context_[0];
                reinterpret_cast<u32*>(w)[1] = context_[1];
                break;
            case GM_ITEM_SPLIT_MSG_SET_CONTEXT:
                if (w) {
                    context_[0] = reinterpret_cast<const u32*>(w)[0];
                    context_[1] = reinterpret_cast<const u32*>(w)[1];
                }
                break;
            case UI_MSG_ITEM_UPDATED:
                // The item is the first word of this record but the second word of the removal
                // record below. An update that comes while closing is ignored.
                if (const u32* r = reinterpret_cast<const u32*>(w); r && r[0] == item_ && !closing_)
                    if (ItCliItemExists(item_)) SetMaximum(ItCliGetItemQuantity(item_));
                return 0;
            case UI_MSG_ITEM_REMOVED:
                // Not at once: the broadcast is still walking its frames.
                if (const u32* r = reinterpret_cast<const u32*>(w); r && r[1] == item_) CloseSoon();
                return 0;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }

private:
    // Zero empties the field instead of showing 0 and disables the accept button, so an accepted
    // answer carries at least 1.
    void SetValue(u32 v) {
        value_ = v;
        if (const u32 edit = Child(kGmItemSplitEdit)) {
            // Unsigned: any stack size shows as itself.
            char16_t text[12] = {};
            if (v) {
                char ascii[12];
                // The largest u32, 4294967295, has ten digits, so it fits with its terminator.
                std::snprintf(ascii, sizeof ascii, "%u", v);
                for (u32 i = 0; ascii[i]; ++i) text[i] = char16_t(ascii[i]);
            }
            CtlEditSetText(edit, text);
        }
        if (const u32 ok = Child(kGmItemSplitOk)) FrameEnable(ok, v != 0);
    }

    void SetMaximum(u32 m) {
        if (m == maximum_) return;
        maximum_ = m;
        if (const u32 b = Child(kGmItemSplitMax)) CtlBtnSetText(b, TextChars(TextFormat(kMaxText, {TextNum(1, m)})));
        // A shrinking stack pulls the choice down with it: 20 chosen of 30 becomes 12 when 12 are
        // left. A growing stack leaves the choice alone.
        if (value_ > m) SetValue(m);
    }

    void Step(s32 d) {
        KV_ASSERTM(d == 1 || d == -1, "GmItemSplit: a step other than one");
        // From 0 a step down wraps to 4294967295, which the initial maximum_ would admit, so that
        // case is tested apart. From 1 a step down gives 0 and is refused; from an empty field a
        // step up gives 1.
        const u32 candidate = value_ + u32(d);
        if (candidate != 0 && candidate <= maximum_ && !(d < 0 && value_ == 0)) SetValue(candidate);
    }

    void Typed() {
        const u32 edit = Child(kGmItemSplitEdit);
        if (!edit) return;
        const u32 length = CtlEditGetTextLength(edit);
        // One unit more than the text length, for the terminator.
        std::vector<char16_t> text(length + 1, 0);
        CtlEditGetText(edit, length + 1, text.data());
        const u32 n = StrToUIntW(text.data(), nullptr, 0);
        // Too large a number brings back the last value: with a maximum of 50 and 12 chosen,
        // typing 120 puts 12 back in the field.
        SetValue(n > maximum_ ? value_ : n);
    }

    // Closing is never done inside the message that decides it: the prompt may
    // be in the middle of its own creation.
    void CloseSoon() {
        if (closing_) return;
        closing_ = true;
        FrameSetTimer(frameId, kTimerClose, 0);
    }

    void Close() {
        const u32 f = frameId;
        if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
    }

    void Attach(const GmItemSplitCreate* p) {
        KV_ASSERTM(p, "GmItemSplit: no creation record");
        KV_ASSERTM(p->item, "GmItemSplit: no item");
        item_ = p->item;
        const u32 f = frameId;
        if (const u32 t = FrameCreate(f, 0, kGmItemSplitPrompt, CtlTextProc, 0, u"TxtPrompt"); t && p->prompt)
            CtlTextSetText(t, TextChars(p->prompt));
        if (const u32 edit = FrameCreate(f, CTL_EDIT_DIGITS, kGmItemSplitEdit, UiCtlEditProc, 0, u"EditValue"))
            CtlEditSetMaxLength(edit, 7);
        // Only the spinner's step notifications are used; the quantity lives in value_, so the
        // range does not follow the stack.
        if (const u32 spin =
                FrameCreate(f, CTL_SCROLL_BUTTONS_ONLY, kGmItemSplitSpinner, UiCtlScrollProc, 0, u"Spinner"))
            CtlScrollSetRange(spin, 0, 1);
        const u32 ok = FrameCreate(f, 0x89000, kGmItemSplitOk, UiCtlBtnProc, 0, u"BtnOk");
        if (ok && p->accept) CtlBtnSetText(ok, TextChars(p->accept));
        const u32 max = FrameCreate(f, 0x88000, kGmItemSplitMax, UiCtlBtnProc, 0, u"BtnMax");
        const u32 cancel = UiMakeButton(f, kGmItemSplitCancel, 0x88800, kCancelText, u"BtnCancel");
        for (u32 b : {ok, max, cancel})
            if (b) FrameSetHandlerFlags(b, UiCtlBtnProc, 1, 0);
        FrameApplyLayout(f, u"GmItemSplit");
        FrameRegisterNotify(f, UI_MSG_ITEM_UPDATED);
        FrameRegisterNotify(f, UI_MSG_ITEM_REMOVED);
        // The stack is the server's: it may have shrunk since the drop.
        const u32 quantity = ItCliItemExists(item_) ? ItCliGetItemQuantity(item_) : 0;
        // Zero means the item is gone, and a stack of one cannot be divided; both close the prompt
        // through the timer.
        if (quantity < 2) {
            LogPrintA(2, "GmItemSplit: item %u has %u in its stack, nothing to split", item_, quantity);
            SetMaximum(quantity);
            SetValue(0);
            CloseSoon();
            return;
        }
        SetMaximum(quantity);
        // value_ already starts at 1, but the call is needed to fill the field and set the accept
        // button.
        SetValue(1);
        if (const u32 edit = Child(kGmItemSplitEdit)) FrameSetFocus(edit);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || closing_) return;
        switch (n->childId) {
            case kGmItemSplitEdit:
                if (n->code == CTL_EDIT_NOTIFY_CHANGED) Typed();
                return;
            case kGmItemSplitSpinner:
                // Back raises the quantity and forward lowers it.
                if (n->code == CTL_SCROLL_NOTIFY_STEP_BACK) Step(1);
                else if (n->code == CTL_SCROLL_NOTIFY_STEP_FWD) Step(-1);
                return;
            case kGmItemSplitOk: {
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                // The answer lives on this stack frame, so the parent has to copy what it needs
                // before it returns. The frame id is copied as well, because the parent may
                // destroy the prompt while handling the notification.
                const GmItemSplitAnswer answer{item_, value_};
                const u32 f = frameId;
                FrameNotifyParent(f, GM_ITEM_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&answer), 0);
                if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
                return;
            }
            case kGmItemSplitMax:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                SetValue(maximum_);
                if (const u32 edit = Child(kGmItemSplitEdit)) FrameSetFocus(edit);
                return;
            case kGmItemSplitCancel:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                Close();
                return;
            default: return;
        }
    }

    u32 item_ = 0;
    u32 value_ = 1;
    // Starts at the largest value so that the first real stack size differs from it and SetMaximum
    // labels the button.
    u32 maximum_ = 0xFFFFFFFF;
    u32 context_[2] = {};
    bool closing_ = false;
};

}  // namespace IGmItemSplit

using namespace IGmItemSplit;

u32 GmItemSplitProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSplit>::Proc(info, w, l);
}
