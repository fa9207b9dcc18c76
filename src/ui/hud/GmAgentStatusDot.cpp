/*
 * Shows an agent's state bits and marker kind as icons. Setting an agent reads both once, and
 * later notices bring new values. Either way the icons are only shown or hidden and a layout is
 * requested; sizing then packs the visible ones against the right edge, and measuring counts them
 * for the width. The two image lists are shared by all instances and live from class init to class
 * exit.
 */
#include "ui/hud/GmAgentStatusDot.h"

#include <algorithm>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlImageList.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmAgentQuery.h"

namespace {

constexpr char16_t kStateName[3] = {0x319B, 0x0102, 0};
constexpr char16_t kMarkerName[3] = {0x8580, 0x0102, 0};
// Children 1 to 4 and the state bit each shows.
constexpr u32 kStateBits[5] = {0, 0x80, 0x2, 0x800, 0x8000};
// The four bits of kStateBits combined: 0x80 + 0x2 + 0x800 + 0x8000. A bit added there but not
// here would not be updated by state notices.
constexpr u32 kStateMask = 0x8882;

HFrameImageList s_state = nullptr, s_marker = nullptr;

struct Dot : UiCtlInstance {
    u32 agent = 0;
};

void Relayout(u32 frame) {
    FrameInvalidateLayout(frame);
    FrameQueueLayout(frame);
}

// A kind of 0, or one past the list's three cells, hides the icon.
void SetMarker(u32 frame, u32 kind) {
    const u32 icon = FrameGetChild(frame, 0);
    if (!icon) return;
    if (kind > 3) {
        LogPrintA(2, "GmAgentStatusDot: marker kind %u has no icon", kind);
        kind = 0;
    }
    FrameShow(icon, kind ? 1 : 0);
    // Kinds count from 1 and cells from 0, so kind 3 uses cell 2.
    if (kind) CtlImageListSetIndex(icon, kind - 1);
    Relayout(frame);
}

// Flags of 0x82 show children 1 and 2 and hide 3 and 4. The layout is renewed because the row's
// width and positions depend on which icons are visible.
void SetState(u32 frame, u32 flags) {
    for (u32 i = 1; i <= 4; ++i)
        if (const u32 icon = FrameGetChild(frame, i)) FrameShow(icon, (flags & kStateBits[i]) ? 1 : 0);
    Relayout(frame);
}

void SetAgent(Dot* d, u32 agent) {
    d->agent = agent;
    if (agent && AvIsAgentValid(agent) && AvGetType(agent) == kAvKindChar) {
        SetState(d->frameId, AvGetStateFlags(agent));
        SetMarker(d->frameId, GmAgentMarkerKind(agent));
    } else {
        // No agent, or one that is not a character, clears the row, so no icons of the previous
        // agent remain.
        SetState(d->frameId, 0);
        SetMarker(d->frameId, 0);
    }
}

float IconSize(float height) {
    return std::min(16.0f, height);
}

u32 Visible(u32 frame) {
    u32 n = 0;
    for (u32 i = 0; i <= 4; ++i)
        if (const u32 c = FrameGetChild(frame, i); c && FrameIsVisible(c)) ++n;
    return n;
}

class CDot : public Dot {
public:
    static void OnClassInit() {
        KV_ASSERTM(!s_state && !s_marker, "GmAgentStatusDot");
        s_state = FrameImageListLoad(2, 7, 18, {16, 16}, {32, 32}, kStateName, 4);
        s_marker = FrameImageListLoad(15, 7, 18, {16, 16}, {32, 32}, kMarkerName, 3);
    }
    static void OnClassExit() {
        if (s_state) HandleClose(s_state);
        if (s_marker) HandleClose(s_marker);
        s_state = s_marker = nullptr;
    }
    void OnAttach(uintptr_t) override {
        for (u32 i = 0; i <= 4; ++i) {
            // Child 0 takes the marker list; children 1 to 4 take state cells 0 to 3. The lists
            // must be loaded by then, which OnClassInit does.
            const CtlImageListRecord cell{i ? s_state : s_marker, i ? i - 1 : 0};
            const u32 c = FrameCreate(frameId, 0, i, CtlImageListProc, uintptr_t(&cell), nullptr);
            // Icons start hidden until an agent is set.
            FrameShow(c, 0);
        }
        // The status control under it takes the clicks.
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterNotify(frameId, UI_MSG_AGENT_STATE_CHANGED);
        FrameRegisterNotify(frameId, UI_MSG_AGENT_MARKER);
    }
    void OnSize(uintptr_t w) override {
        const auto* z = reinterpret_cast<const FrSizeMsg*>(w);
        if (!z) return;
        const float s = IconSize(z->clientHeight);
        float right = z->clientWidth;
        for (u32 i = 0; i <= 4; ++i) {
            const u32 c = Child(i);
            if (!c || !FrameIsVisible(c)) continue;
            // Only visible icons move the edge, so there are no gaps. In a row 100 by 20 with
            // children 0 and 2 visible, the size is 16 and they land at x 84 and 68, both at y 2.
            right -= s;
            FrameSetRect(c, {right, (z->clientHeight - s) / 2}, {s, s});
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) {
            const float s = IconSize(m->availableHeight);
            FrameAnswerMeasure(w, {s * float(Visible(frameId)), s});
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* p = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case GM_STATUS_DOT_MSG_SET_AGENT: SetAgent(this, u32(w)); return 0;
            case UI_MSG_AGENT_STATE_CHANGED:
                // Changes to other state bits are ignored, which saves a needless layout.
                if (p && agent && p[0] == agent && (p[2] & kStateMask)) SetState(frameId, p[1]);
                return 0;
            case UI_MSG_AGENT_MARKER:
                if (p) SetMarker(frameId, agent && p[0] == agent ? p[1] : 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

u32 GmAgentStatusDotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDot>::Proc(info, w, l);
}
