/*
 * Puts a text label and an edit box side by side in one frame that acts as the edit box towards
 * its parent. Attach creates both children, size and measure messages share out the width, and
 * traffic runs two ways: the box's notices are raised again from this frame, and low-numbered
 * control messages are sent down to the box. The children are looked up by id each time, so no
 * frame ids are stored that could go stale.
 */
#include "ui/controls/UiCtlLabelEdit.h"

#include <algorithm>

#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlSmall.h"

namespace {

constexpr float kEditWidth = 160;

// A child on its way out counts as missing, so messages that arrive during teardown do not reach
// it.
u32 Live(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

// A label and an edit box beside it; the box's notices go to the parent and
// its control messages pass through.
class CLabelEdit final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // wparam points at a slot that holds the parameter pointer, hence the double step; without
        // a parameter the edit style is 0 and the label gets no text.
        const auto* p =
            w ? reinterpret_cast<const UiCtlLabelEditParam*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        FrameCreate(frameId, p ? p->editStyle : 0, kUiLabelEditBox, UiCtlEditProc, 0, nullptr);
        const u32 label = FrameCreate(frameId, 0, kUiLabelEditLabel, CtlTextProc, 0, nullptr);
        if (p && p->label) CtlTextSetText(label, TextChars(p->label));
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 f = frameId;
        switch (info->code) {
            case FrMsgChildNotify: {
                const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
                if (!n || n->childId != kUiLabelEditBox || n->code < 6 || n->code > 11) return false;
                FrameNotifyParent(f, n->code, n->wparam, n->lparam);
                return true;
            }
            case FrMsgSize: {
                const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
                const u32 edit = Live(f, kUiLabelEditBox), label = Live(f, kUiLabelEditLabel);
                if (!s || !edit || !label) return false;
                const FrSizeF m = FrameMeasure(label, {s->clientWidth, s->clientHeight});
                // The edit box is served first: at width 400 a label measuring 90 keeps 90 and the
                // box gets 310; at 200 the label is cut to 40 and the box gets 160; at 100 the
                // label gets 0 and the box all 100.
                const float labelWidth = std::min(m.w, std::max(0.0f, s->clientWidth - kEditWidth));
                FrameSetRect(label, {0, 0}, {labelWidth, s->clientHeight});
                FrameSetRect(edit, {labelWidth, 0}, {std::max(0.0f, s->clientWidth - labelWidth), s->clientHeight});
                return true;
            }
            case FrMsgMeasure: {
                const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
                const u32 label = Live(f, kUiLabelEditLabel);
                if (!m || !m->out || !label) return false;
                // A label of 90 by 14 with a text height of 14 asks for 250 by 22.
                const FrSizeF s = FrameMeasure(label, {m->availableWidth, m->availableHeight});
                *m->out = {s.w + kEditWidth, std::max(s.h, FrameGetTextHeight(f) + 8)};
                return true;
            }
            default: return false;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case UI_LABEL_EDIT_MSG_LABEL_SIZE:
                // With no record or no live label nothing is written, yet the answer is still 0.
                if (auto* out = reinterpret_cast<FrSizeF*>(w); out)
                    if (const u32 label = Live(f, kUiLabelEditLabel)) *out = FrameMeasure(label, {0, 0});
                return 0;
            case UI_LABEL_EDIT_MSG_LABEL_COLOR:
                if (const u32 label = Live(f, kUiLabelEditLabel); label && w)
                    CtlTextSetColor(label, reinterpret_cast<const u32*>(w));
                return 0;
            default:
                // The edit box's own messages.
                if (info->code <= 75) {
                    // Without a live edit box the message ends here with 0 and does not reach the
                    // base.
                    const u32 edit = Live(f, kUiLabelEditBox);
                    return edit ? FrameSendMessage(edit, info->code, w, l) : 0;
                }
                return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

u32 UiCtlLabelEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLabelEdit>::Proc(info, w, l);
}

u32 UiCtlLabelEditGetColor(u32 frame) {
    const u32 label = Live(frame, kUiLabelEditLabel);
    // 0 also stands for a missing label, so it can't be told from a stored colour of 0.
    return label ? CtlTextGetColor(label) : 0;
}
