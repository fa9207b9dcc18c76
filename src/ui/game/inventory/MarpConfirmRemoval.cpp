/*
 * Asks for confirmation with one text and two buttons, and turns the player's choice into a
 * notification that carries the item id. OnAttach reads the creation record and builds the
 * children, and OnMeasure and OnSize stack them with the text above the button row. A button press
 * notifies the parent and then removes the dialog, while a close request only sends the cancel
 * answer. The word and the pair are storage for the caller: they are set and read through control
 * messages, and nothing in the dialog acts on them.
 */
#include "ui/game/inventory/MarpConfirmRemoval.h"

#include "base/rtl/EdAssert.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"

namespace IMarpConfirmRemoval {

constexpr u32 kYesText = 32, kNoText = 24;
// Equals kMarpConfirmKindCount, so until OnAttach stores a real kind the text lookup gives 0.
constexpr u32 kNoKind = 7;

class CMarpConfirmRemoval final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDefProc, 0x30); }
    // The dialog's handler goes on top once the frame is made.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgCreate) return false;
        // Runs before the push, so the default creation work is done while UiCtlDlgProc is not yet
        // on the frame.
        FrameDefProc(info, w, l);
        FramePushHandler(frameId, UiCtlDlgProc, UI_DLG_CLOSE_BUTTON);
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // w points to the creation parameter, which is itself a pointer to the record, hence the
        // double indirection. A zero w becomes a null record and trips the assertion below.
        const auto* p = w ? *reinterpret_cast<const MarpConfirmRemovalCreate* const*>(w) : nullptr;
        KV_ASSERTM(p && p->item, "MarpConfirmRemoval: no item");
        // Kind 1 lies inside the range but has no text, so it is refused apart from the range
        // check.
        KV_ASSERTM(p->kind < kMarpConfirmKindCount && p->kind != 1, "MarpConfirmRemoval: kind");
        item = p->item;
        kind = p->kind;
        const u32 f = frameId;
        Button(kMarpConfirmBtnYes, 0x9300, kYesText);
        Button(kMarpConfirmBtnNo, 0x8B00, kNoText);
        if (const u32 t = FrameCreate(f, 0x300, kMarpConfirmText, CtlTextMlProc, 0, nullptr)) {
            const u16 *name = nullptr, *body = nullptr;
            // Only the name goes into the text; the body is requested but not used.
            ItCliDescribeItem(item, 247, 0, 0, &name, &body);
            CtlTextMlSetText(t, TextChars(TextFormat(MarpConfirmRemovalTextId(kind), {TextCoded(10, name)})));
        }
    }

    // Closing counts as cancel. The frame is not destroyed here, unlike after a button press.
    void OnCloseQuery(uintptr_t) override { FrameNotifyParent(frameId, MARP_CONFIRM_NOTIFY_NO, item, 0); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        if (n->childId != kMarpConfirmBtnYes && n->childId != kMarpConfirmBtnNo) return;
        // The parent may destroy the dialog while it answers.
        const u32 f = frameId;
        // From this call on the object may be gone, so the code below uses the local f and no
        // member.
        FrameNotifyParent(f, n->childId == kMarpConfirmBtnYes ? MARP_CONFIRM_NOTIFY_YES : MARP_CONFIRM_NOTIFY_NO, item,
                          0);
        // Destroys the dialog only if the parent left it alive, which avoids a second destroy.
        if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case MARP_CONFIRM_MSG_GET_ITEM: return item;
            case MARP_CONFIRM_MSG_GET_WORD:
                // The flag, not the value, tells whether something was parked, so a parked 0 can
                // be read back.
                KV_ASSERTM(hasWord, "MarpConfirmRemoval: no word parked");
                return word;
            case MARP_CONFIRM_MSG_GET_PAIR:
                KV_ASSERTM(hasPair, "MarpConfirmRemoval: no pair parked");
                // A null target skips the copy and still answers 1.
                if (auto* out = reinterpret_cast<u32*>(w)) out[0] = pair[0], out[1] = pair[1];
                return 1;
            case MARP_CONFIRM_MSG_SET_WORD:
                word = u32(w);
                hasWord = true;
                return 0;
            case MARP_CONFIRM_MSG_SET_PAIR:
                // A null source leaves an earlier pair and its flag as they were.
                if (const auto* in = reinterpret_cast<const u32*>(w)) {
                    pair[0] = in[0];
                    pair[1] = in[1];
                    hasPair = true;
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        // The buttons come first because their summed width is the width the text is measured
        // against. With two 100 by 20 buttons, a 40 high text and a line of 14, the answer is 200
        // by 74.
        const FrSizeF yes = Size(kMarpConfirmBtnYes, 0), no = Size(kMarpConfirmBtnNo, 0);
        const float width = yes.w + no.w;
        const float buttons = yes.h > no.h ? yes.h : no.h;
        FrameAnswerMeasure(w, {width, buttons + Size(kMarpConfirmText, width).h + FrameGetTextHeight(frameId)});
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, top = s->clientHeight;
        const FrSizeF text = Size(kMarpConfirmText, width);
        if (const u32 t = Child(kMarpConfirmText)) FrameSetRect(t, {0, top - text.h}, {width, text.h});
        // Vertical positions grow upwards, so the row's upper edge is found by subtracting. With
        // height 120, text 40 and a line of 14 it is 66, and a 20 high button starts at 46.
        const float row = top - text.h - FrameGetTextHeight(frameId);
        const FrSizeF yes = Size(kMarpConfirmBtnYes, 0), no = Size(kMarpConfirmBtnNo, 0);
        if (const u32 b = Child(kMarpConfirmBtnNo)) FrameSetRect(b, {width - no.w, row - no.h}, no);
        if (const u32 b = Child(kMarpConfirmBtnYes)) FrameSetRect(b, {width - no.w - yes.w, row - yes.h}, yes);
    }

private:
    // A missing child measures as zero, so the layout closes up around it.
    FrSizeF Size(u32 id, float width) const {
        const u32 f = Child(id);
        return f ? FrameMeasure(f, {width, 0}) : FrSizeF{0, 0};
    }
    void Button(u32 id, u32 style, u32 text) const {
        // The button is made without text and gets its text only after UiCtlBtnProc is on it.
        if (const u32 b = UiMakeButton(frameId, id, style, UI_NO_TEXT)) {
            FramePushHandler(b, UiCtlBtnProc, UI_BTN_MIN100);
            UiSetButtonText(b, text);
        }
    }

    u32 item = 0;
    u32 kind = kNoKind;
    u32 word = 0;
    u32 pair[2] = {};
    bool hasWord = false, hasPair = false;
};

}  // namespace IMarpConfirmRemoval

using namespace IMarpConfirmRemoval;

u32 MarpConfirmRemovalTextId(u32 kind) {
    static constexpr u32 kTexts[kMarpConfirmKindCount] = {78775, 0, 79421, 78776, 78777, 78778, 78779};
    // The range check guards the table read: kind 4 gives 78777, kind 7 gives 0.
    return kind < kMarpConfirmKindCount ? kTexts[kind] : 0;
}

u32 MarpConfirmRemovalProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMarpConfirmRemoval>::Proc(info, w, l);
}
