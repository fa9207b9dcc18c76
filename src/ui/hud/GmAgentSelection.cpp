/*
 * Keeps a status bar, a tinted panel and a clear button in step with the current target. Attaching
 * and each target-changed notice run the same refresh, which reads hover and selection afresh and
 * pushes agent, colour and visibility down to the children. No target is stored here, so nothing
 * can go stale between notices. The clear button only zeroes the hover and leaves the children to
 * the refresh.
 */
#include "ui/hud/GmAgentSelection.h"

#include <algorithm>

#include "avatars/AvApi.h"
#include "avatars/AvAgent.h"
#include "avatars/AvChar.h"
#include "avatars/AvSelect.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "engine/agent/AgApi.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/hud/GmAgentStatus.h"

namespace {

constexpr char16_t kClearArt[3] = {0x7D9A, 0x0104, 0};
constexpr u32 kMapFlagSides = 0x20000;
constexpr u32 kAllegianceFoe = 3;

// One list serves all clear buttons: it is loaded on class init and closed on class exit, and
// painting is skipped while it is null.
HFrameImageList s_clearCells = nullptr;

// The clear button draws, spaces and sizes itself alone.
class CClearButton final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    static void OnClassInit() {
        KV_ASSERTM(!s_clearCells, "GmAgentSelection: clear cells loaded twice");
        s_clearCells = FrameImageListLoad(0, 7, 18, {16, 16}, {64, 16}, kClearArt, 3);
    }
    static void OnClassExit() {
        if (s_clearCells) HandleClose(s_clearCells);
        s_clearCells = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 frame = frameId;
        switch (info->code) {
            case FrMsgPaint:
                if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w); p && (p->layers & 1) && s_clearCells) {
                    // Pressed is tested before mouse-over because a button being pressed is
                    // normally under the mouse too, and would otherwise show cell 1 instead of 2.
                    const u32 cell = CtlBtnIsPressed(frame) ? 2 : FrameIsMouseOver(frame) ? 1 : 0;
                    FrameAddImage(frame, p->client, s_clearCells, cell, 0, nullptr);
                }
                return true;
            case FrMsgGetMargins:
                if (l) *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
                return true;
            case FrMsgMeasure: FrameAnswerMeasure(w, {16, 16}); return true;
            default: return false;
        }
    }
};


void Refresh(u32 frame) {
    const u32 a = AvGetHoverOrSelected(), h = AvGetHover();
    const u32 status = FrameGetChild(frame, kGmSelectionStatus);
    const u32 panel = FrameGetChild(frame, kGmSelectionPanel);
    const u32 clear = FrameGetChild(frame, kGmSelectionClear);
    // Sent even when the bar is about to be hidden, so an agent of 0 also reaches it and it lets
    // go of the old one.
    if (status) FrameSendMessage(status, GM_STATUS_MSG_AGENT, a, 0);
    // A selection alone is not enough: with agent 12 selected and nothing hovered, h is 0 and the
    // children are hidden.
    const bool shown = a && h;
    if (shown) {
        if (status) {
            // This must look at the visibility before FrameShow below changes it. A bar already on
            // screen fades up from 0.65 to mark the new target, while one just appearing starts at
            // full strength.
            if (FrameIsVisible(status))
                FrameFade(status, 0.65f, 1, 0.25f, 0);
            else
                FrameFade(status, 1, 1, 0, 0);
        }
        if (panel) {
            const u32 colour = GmAgentSelectionPanelColour(a);
            // The colour is passed by the address of a local, so it is only good until the send
            // returns.
            FrameSendMessage(panel, UI_CTL_MSG_SET_FILL, uintptr_t(&colour), 0);
        }
    }
    if (status) FrameShow(status, shown);
    if (panel) FrameShow(panel, shown);
    if (clear) FrameShow(clear, shown && h);
}

}  // namespace

// The checks run from general to specific: the agent must be valid and a character before its
// allegiance and colour are asked for. The character's low 24 bits are kept and the top byte
// becomes 0x80, so 0x00C86432 gives 0x80C86432, a half-transparent tint.
u32 GmAgentSelectionPanelColour(u32 a) {
    if (!MsCliGetInstanceType() || !AvIsAgentValid(a) || AvGetType(a) != kAvKindChar) return 0;
    // On maps with this flag only foes get a tint.
    if ((MsCliGetMapFlags() & kMapFlagSides) && AvGetCharAllegiance(a) != kAllegianceFoe) return 0;
    if (ConstCharIsNonCode(AgGetGroupCode(a))) return 0;
    return (AvGetCharColor(a, 0) & 0x00FFFFFF) | 0x80000000u;
}

namespace {

class CSelection : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // Only the status bar and the button take the mouse; the world shows through the rest.
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameCreate(frameId, 0x8100, kGmSelectionStatus, GmAgentStatusProc, 0, nullptr);
        if (const u32 panel = FrameCreate(frameId, 0x80, kGmSelectionPanel, UiCtlTipProc, 0, nullptr)) {
            FrameSetLayer(panel, -1);
            FrameSetMouseFlags(panel, 0, ~0u);
        }
        if (const u32 clear = FrameCreate(frameId, 0x100, kGmSelectionClear, GmAgentSelectionClearBtnProc, 0, nullptr))
            FrameSetLayer(clear, 1);
        FrameRegisterNotify(frameId, UI_MSG_TARGET_CHANGED);
        // Runs last because Refresh finds the children by id, and it gives them their first state
        // without waiting for a notice.
        Refresh(frameId);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == kGmSelectionClear && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            AvSetHover(0);
    }
    void OnGetMargins(uintptr_t l) override { *reinterpret_cast<FrRectF*>(l) = {0, 1, 0, 2}; }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            FrRectF r{7, 9, s->clientWidth - 7, s->clientHeight - 9};
            // The button and the status bar are handed the same rectangle in turn, the button
            // first, so the order of these two lines matters.
            if (const u32 c = Child(kGmSelectionClear)) MarginsGetContentRect(c, 138, &r, nullptr);
            if (const u32 c = Child(kGmSelectionStatus)) MarginsGetContentRect(c, 96, &r, nullptr);
        }
    }
    // Takes the full width and a fifth of it as height, unless less is available: 200 by 100 gives
    // 200 by 40, and 200 by 30 gives 200 by 30.
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, {m->availableWidth, std::min(m->availableHeight, 0.2f * m->availableWidth)});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_TARGET_CHANGED) return FrameDefProc(info, w, l);
        Refresh(frameId);
        return 0;
    }
};

}  // namespace

u32 GmAgentSelectionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSelection>::Proc(info, w, l);
}

u32 GmAgentSelectionClearBtnProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CClearButton>::Proc(info, w, l);
}
