/*
 * Puts a text, an amount edit and three buttons in one frame and turns their notifications into a
 * single answer. OnAttach creates the children, and from then on the edit drives the rest: its
 * value notice switches "BtnOk", its maximum notice writes the text of "BtnMax", and its
 * below-minimum notice closes the prompt. Accepting reads the amount from the edit, notifies the
 * parent and then goes through Close, the one place here that destroys the frame.
 */
#include "ui/game/windows/GmGoldSplit.h"

#include "base/rtl/EdAssert.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/game/controls/GmGold.h"

namespace IGmGoldSplit {

constexpr u32 kCancelText = 24, kMaxText = 963;

// No amount is kept here: it stays in the edit, which is asked with GM_GOLD_EDIT_MSG_GET_VALUE
// when it is needed.
class CGmGoldSplit final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDefProc, 0x30); }
    void OnAttach(uintptr_t w) override {
        // w points to a slot that holds the creation parameter, so it takes two reads to reach the
        // record.
        const auto* p = w ? *reinterpret_cast<const GmGoldSplitCreate* const*>(w) : nullptr;
        KV_ASSERTM(p, "GmGoldSplit: no creation record");
        const u32 f = frameId;
        if (const u32 t = FrameCreate(f, 0, kGmGoldSplitPrompt, CtlTextProc, 0, u"TxtPrompt"); t && p->prompt)
            CtlTextSetText(t, TextChars(p->prompt));
        FrameCreate(f, 0x8000, kGmGoldSplitMax, UiCtlBtnProc, 0, u"BtnMax");
        if (const u32 ok = FrameCreate(f, 0x9000, kGmGoldSplitOk, UiCtlBtnProc, 0, u"BtnOk")) {
            if (p->accept) CtlBtnSetText(ok, TextChars(p->accept));
            // Off until the edit reports an amount other than 0.
            FrameEnable(ok, 0);
        }
        if (const u32 cancel = FrameCreate(f, 0x8800, kGmGoldSplitCancel, UiCtlBtnProc, 0, u"BtnCancel"))
            CtlBtnSetText(cancel, TextChars(TextGet(kCancelText)));
        // Last, so that its first maximum already reaches "BtnMax".
        const u32 style = FrameTestStyle(f, GM_GOLD_SPLIT_DEPOSIT)    ? GM_GOLD_EDIT_DEPOSIT
                          : FrameTestStyle(f, GM_GOLD_SPLIT_WITHDRAW) ? GM_GOLD_EDIT_WITHDRAW
                                                                      : GM_GOLD_EDIT_CARRIED;
        // With both style bits set the deposit maximum applies, as that bit is tested first.
        const u32 edit = FrameCreate(f, style, kGmGoldSplitEdit, GmGoldEditProc, 0, u"GoldEdit");
        FrameApplyLayout(f, u"GmGoldSplit");
        if (edit) FrameSetFocus(edit);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        switch (n->childId) {
            case kGmGoldSplitEdit:
                if (n->code == GM_GOLD_EDIT_NOTIFY_VALUE) {
                    EnableOk(u32(n->wparam) != 0);
                } else if (n->code == GM_GOLD_EDIT_NOTIFY_MAX) {
                    if (const u32 b = FrameGetChild(f, kGmGoldSplitMax))
                        CtlBtnSetText(b, TextChars(TextFormat(kMaxText,
                                                              {TextCoded(10, ItCliFormatMoney(u32(n->wparam), 1))})));
                } else if (n->code == GM_GOLD_EDIT_NOTIFY_BELOW_MIN) {
                    Close();
                }
                return;
            case kGmGoldSplitMax:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                if (const u32 edit = FrameGetChild(f, kGmGoldSplitEdit)) {
                    // The edit has to take its maximum before its value is read, or "BtnOk" would
                    // follow the old amount.
                    FrameSendMessage(edit, GM_GOLD_EDIT_MSG_SET_TO_MAX, 0, 0);
                    // An entry with nothing to give keeps "BtnOk" off.
                    EnableOk(FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0) != 0);
                }
                return;
            case kGmGoldSplitOk: {
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                const u32 edit = FrameGetChild(f, kGmGoldSplitEdit);
                // The answer is a local and the parent gets only its address, so the amount must
                // be copied during the notification. Without an edit the amount is 0.
                const GmGoldSplitAnswer answer{edit ? FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0) : 0};
                FrameNotifyParent(f, GM_GOLD_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&answer), 0);
                Close();
                return;
            }
            case kGmGoldSplitCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Close();
                return;
            default: return;
        }
    }

private:
    void EnableOk(bool on) {
        if (const u32 ok = FrameGetChild(frameId, kGmGoldSplitOk)) FrameEnable(ok, on);
    }
    // Nothing of the object may be touched afterwards.
    void Close() {
        const u32 f = frameId;
        // The destroying test keeps a Close that arrives while the frame is already going down
        // from destroying it a second time.
        if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
    }
};

}  // namespace IGmGoldSplit

using namespace IGmGoldSplit;

u32 GmGoldSplitProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmGoldSplit>::Proc(info, w, l);
}
