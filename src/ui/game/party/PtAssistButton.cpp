/*
 * Draws a marker whose picture and label depend on two state bits, set from outside by message.
 * The label text is looked up from the key mapping at attach and again whenever the mapping
 * changes. A changed bit clears the frame's content, so the face and the label are rebuilt from
 * the new state.
 */
#include "ui/game/party/PtAssistButton.h"

#include "base/rtl/Handle.h"
#include "const/ConstKey.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlSelfDrawnBtn.h"

namespace {

// The button asks for its label while it rebuilds content layer 6 only.
constexpr u32 kLabelLayer = 6;

constexpr u32 kAssistArt = 93156;
HFrameImageList s_cells = nullptr;
// Counts class inits that have not yet been matched by an exit; the first loads the images and the
// last closes them.
u32 s_users = 0;

// The marker, 32 by 16.
class CAssist : public UiCtlSelfDrawnBtn {
public:
    CAssist() : UiCtlSelfDrawnBtn({32, 16}) {}
    u32 state = 0;

    void Label() {
        u32 index = 0, key = 0;
        // An action with no key, or a key with no name, falls back to text 1.
        const u16* name = FrameFindKeyMapping(kPtAssistAction, &index, &key) ? ConstKeyGetName(key) : nullptr;
        CtlBtnSetText(frameId, TextChars(name ? name : TextGet(1)));
    }

    void OnAttach(uintptr_t) override {
        FrameRegisterNotify(frameId, FrMsgKeyMapChanged);
        Label();
    }
    void OnKeyMapChanged() override { Label(); }

    static void OnClassInit() {
        if (s_users++ == 0) {
            char16_t name[8] = {};
            FileIdToName(kAssistArt, name);
            s_cells = FrameImageListLoad(2, 7, 18, {32, 16}, {64, 32}, name, 4);
        }
    }
    static void OnClassExit() {
        if (s_users && --s_users == 0 && s_cells) {
            HandleClose(s_cells);
            s_cells = nullptr;
        }
    }
    void DrawFace(const FrUpdateMsg& u) const override {
        FrRectF r = u.rect;
        if (FrameIsMouseOver(frameId)) {
            // Under the mouse the picture grows by a tenth on each side: 32 by 16 becomes 38.4 by
            // 19.2 around the same centre. The label's rectangle does not grow with it.
            const float dx = (r.x1 - r.x0) * 0.1f, dy = (r.y1 - r.y0) * 0.1f;
            r = {r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy};
        }
        // This needs kPtAssistRecent to be bit 0, so that the mask gives 0 or 1. Cells 0 and 1 are
        // the plain left and right looks, 2 and 3 the recent ones: state 3 gives 2 * 1 + 1 = 3.
        const u32 cell = 2 * (state & kPtAssistRecent) + ((state & kPtAssistRight) ? 1 : 0);
        if (s_cells) FrameAddImage(frameId, r, s_cells, cell, 0, nullptr);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_BTN_MSG_DRAW_LABEL: {
                const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
                // The key is shown only while the marker is the recent one; otherwise the request
                // is answered without drawing.
                if (!r || !(state & kPtAssistRecent)) return 0;
                const FrRectF rect = (state & kPtAssistRight) ? FrRectF{12, 0, 32, 13} : FrRectF{0, 0, 18, 13};
                FrameAddText(frameId, r->text, r->length, rect, r->layoutFlags, -1, r->styleFlags, 0xFFFFFFFF,
                             static_cast<FrTextLayoutOut*>(r->info), kLabelLayer);
                return 0;
            }
            case PT_ASSIST_MSG_GET_RIGHT:
                // The answer is 0 or 1, not the raw bit value 2.
                if (l) *reinterpret_cast<u32*>(l) = (state & kPtAssistRight) ? 1 : 0;
                return 0;
            case PT_ASSIST_MSG_SET_RIGHT:
            case PT_ASSIST_MSG_SET_RECENT: {
                const u32 bit = info->code == PT_ASSIST_MSG_SET_RIGHT ? kPtAssistRight : kPtAssistRecent;
                // Any nonzero w sets the bit and zero clears it, leaving the other bit alone.
                // Setting a bit to the value it already has causes no redraw.
                const u32 next = w ? (state | bit) : (state & ~bit);
                if (next != state) {
                    state = next;
                    FrameClearContent(frameId);
                }
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

u32 PtAssistButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAssist>::Proc(info, w, l);
}

u32 PtAssistButtonState(u32 frame) {
    const CAssist* a = UiCtlInstanceOf<CAssist>(frame, PtAssistButtonProc);
    // A frame without an instance gives 0, the same as a marker with neither bit set.
    return a ? a->state : 0;
}
