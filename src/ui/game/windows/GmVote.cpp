/*
 * Shows a vote window with one checkable button per option, a description of the checked one, and
 * confirm and cancel buttons. OnAttach copies the name and builds the children; Refresh then
 * derives the checks and the description from the stored preference through Shown. A click on an
 * option stores its value and refreshes, and confirm sends the name with the shown value. Because
 * Shown reads whether an option's button is enabled, that button must exist and have its final
 * enabled state before the first Refresh. The free functions at the end translate between option
 * positions and stored values.
 */
#include "ui/game/windows/GmVote.h"

#include <string>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/CharMsg.h"
#include "client/ChCliCmd.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBtn.h"

namespace IGmVote {

// The position in this table is the option's child id and its place in the layout order, while
// value is what is stored and sent. The two differ: option 0 has value 2 and option 3 has value 0,
// so a position must go through the table before it is stored.
struct Option {
    u32 label, description, value;
};
constexpr Option kOptions[kGmVoteOptionCount] = {
    {77613, 77614, 2}, {77610, 77611, 1}, {77617, 77618, 4},
    {77608, 77609, 0}, {83740, 83741, 5}, {77615, 77616, 3},
};
constexpr u32 kHeadlineText = 77607, kConfirmText = 77606, kCancelText = 24, kUnavailableTip = 77612;
constexpr u32 kPictureFile = 144535, kPictureCell = 1;
// Must stay a value found in kOptions, since Refresh uses its position as an index without a
// check; it is option 0's value.
constexpr u32 kFallbackValue = 2;
constexpr float kMinWidth = 450, kFrameExtra = 56, kMinDescription = 80;

// One list serves all windows of the class: OnClassInit loads it and OnClassExit closes it, so a
// window does not close it itself.
HFrameImageList s_picture = nullptr;

float Max(float a, float b) {
    return a > b ? a : b;
}

class CGmVote final : public UiCtlDefInstance {
public:
    static void OnClassInit() {
        char16_t name[16];
        FileIdToName(kPictureFile, name);
        s_picture = FrameImageListLoad(0, 7, 0, {64, 64}, {256, 64}, name, 3);
    }
    static void OnClassExit() {
        HandleClose(s_picture);
        s_picture = nullptr;
    }

    void OnAttach(uintptr_t w) override {
        // w points to a slot that holds the record pointer, so it is read through twice.
        const auto* r = w ? *reinterpret_cast<const CharMsgValueText* const*>(w) : nullptr;
        const u32 f = frameId;
        if (!r || !r->text) {
            // The world view drops such a record; nothing else may open one.
            LogPrintA(2, "GmVote: a vote without a name");
            return;
        }
        // Kept as a member because the confirm click needs it long after this message. While it is
        // empty, OnChildNotify ignores all clicks.
        name = r->text;
        const CtlImageListRecord picture{s_picture, kPictureCell};
        FrameCreate(f, 0, kGmVotePicture, CtlImageListProc, uintptr_t(&picture), u"Picture");
        Markup(kGmVoteHeadline, TextFormat(kHeadlineText, {TextStr(7, name.c_str())}));
        for (u32 i = 0; i < kGmVoteOptionCount; ++i)
            if (const u32 b = FrameCreate(f, 0x10300, kGmVoteOption0 + i, UiCtlBtnProc, 0, nullptr))
                CtlBtnSetText(b, TextChars(TextGet(kOptions[i].label)));
        if (r->value == 0) {
            // Option 5, which has value 3, is disabled before Refresh runs below, so a stored 3
            // already shows as option 0 when the window opens.
            if (const u32 b = FrameGetChild(f, kGmVoteOption0 + 5)) {
                FrameEnable(b, 0);
                const u16* tip = TextGet(kUnavailableTip);
                // The length is in bytes: 10 code units give 20.
                FrameSetTooltip(b, 0, UiTipProc, tip, u32(TextEnd(tip) - tip) * sizeof(u16));
                FrameSetTooltipPlacement(b, 10, 5, {0, 0});
            }
        }
        // Created without text but before Refresh, which looks the child up and fills it.
        Markup(kGmVoteDescription, nullptr);
        Refresh();
        Button(kGmVoteCancel, 0x8B00, kCancelText);
        Button(kGmVoteConfirm, 0x8300, kConfirmText);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED || name.empty()) return;
        // kGmVoteOption0 is 0, so a child id below the count is also the table index.
        if (n->childId < kGmVoteOptionCount) {
            PrSetNumber(kGmVotePref, kOptions[n->childId].value);
            Refresh();
        } else if (n->childId == kGmVoteCancel) {
            FrameDestroy(frameId);
        } else if (n->childId == kGmVoteConfirm) {
            // Sends the shown value, not the raw preference: a stored 3 goes out as 2 while option
            // 5 is disabled. The name is read before the frame is destroyed.
            ChCliVote(name.c_str(), Shown());
            FrameDestroy(frameId);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float line = FrameGetTextHeight(frameId), half = line / 2;
        // r is the space still free. Each Dock gets it by pointer and the insets between the calls
        // leave the gaps, so the order of the calls is the layout.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Dock(kGmVotePicture, 134, &r);
        MarginsInsetRect(MARGINS_LEFT, &r, line);
        Dock(kGmVoteHeadline, 304, &r);
        MarginsInsetRect(MARGINS_TOP, &r, half);
        for (u32 i = 0; i < kGmVoteOptionCount; ++i) {
            MarginsInsetRect(MARGINS_TOP, &r, half);
            Dock(kGmVoteOption0 + i, 304, &r);
        }
        MarginsInsetRect(MARGINS_TOP, &r, half);
        Dock(kGmVoteDescription, 304, &r);
        MarginsInsetRect(MARGINS_TOP, &r, half);
        Dock(kGmVoteCancel, 137, &r);
        MarginsInsetRect(MARGINS_RIGHT, &r, half);
        Dock(kGmVoteConfirm, 137, &r);
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float line = FrameGetTextHeight(frameId), half = line / 2;
        float width = kMinWidth;
        for (u32 i = 0; i < kGmVoteOptionCount; ++i) width = Max(width, Size(kGmVoteOption0 + i, 0).w + 2 * line);
        width = Max(width, Size(kGmVoteConfirm, 0).w + Size(kGmVoteCancel, 0).w + half);
        // With a line height of 16 and narrow buttons this gives 450 + 8 + 56 = 514. Heights are
        // measured only afterwards, as they are asked for at this final width.
        width += half + kFrameExtra;
        float height = Size(kGmVoteHeadline, width).h + half;
        for (u32 i = 0; i < kGmVoteOptionCount; ++i) height += half + Size(kGmVoteOption0 + i, width).h;
        height += half + Max(kMinDescription, Size(kGmVoteDescription, width).h) + line + Size(kGmVoteConfirm, width).h;
        *m->out = {width, height};
    }

private:
    // The value whose option shows: the unavailable option and values
    // without an option show option 0; the preference keeps its value.
    u32 Shown() const {
        const u32 v = PrGetNumber(kGmVotePref);
        const u32 option = GmVoteOptionOfValue(v);
        if (option >= kGmVoteOptionCount) return kFallbackValue;
        const u32 b = FrameGetChild(frameId, kGmVoteOption0 + option);
        return b && !FrameIsEnabled(b) ? kFallbackValue : v;
    }

    void Refresh() {
        // Shown returns only values that are in the table, so option is below 6 and can index
        // kOptions.
        const u32 option = GmVoteOptionOfValue(Shown());
        for (u32 i = 0; i < kGmVoteOptionCount; ++i)
            if (const u32 b = FrameGetChild(frameId, kGmVoteOption0 + i)) CtlBtnSetChecked(b, i == option);
        if (const u32 t = FrameGetChild(frameId, kGmVoteDescription))
            CtlTextMlSetText(t, TextChars(TextGet(kOptions[option].description)));
    }

    void Markup(u32 id, const u16* coded) {
        const u32 t = FrameCreate(frameId, 0x300, id, CtlTextMlProc, 0, nullptr);
        if (t && coded) CtlTextMlSetText(t, TextChars(coded));
    }
    void Button(u32 id, u32 style, u32 text) {
        const u32 b = FrameCreate(frameId, style, id, UiCtlBtnProc, 0, nullptr);
        if (!b) return;
        CtlBtnSetText(b, TextChars(TextGet(text)));
        FramePushHandler(b, UiCtlBtnProc, UI_BTN_MIN100);
    }
    void Dock(u32 id, u32 flags, FrRectF* r) {
        if (const u32 c = FrameGetChild(frameId, id)) MarginsGetContentRect(c, flags, r, nullptr);
    }
    FrSizeF Size(u32 id, float width) {
        const u32 c = FrameGetChild(frameId, id);
        // A missing child counts as size zero, so measuring also works when OnAttach returned
        // early.
        return c ? FrameMeasure(c, {width, 0}) : FrSizeF{0, 0};
    }

    std::u16string name;
};

}  // namespace IGmVote

using namespace IGmVote;

u32 GmVoteOptionOfValue(u32 value) {
    for (u32 i = 0; i < kGmVoteOptionCount; ++i)
        if (kOptions[i].value == value) return i;
    return kGmVoteOptionCount;
}

// Not a full inverse of the function above: value 9 gives option 6, and option 6 gives value 2.
u32 GmVoteValueOfOption(u32 option) {
    return option < kGmVoteOptionCount ? kOptions[option].value : kFallbackValue;
}

u32 GmVoteProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmVote>::Proc(info, w, l);
}
