/*
 * Turns motion records into a table with one row per agent. The monitor frame holds four header
 * texts, a bar and a view whose content is the frame list of rows. A record arrives as a
 * notification, is matched to a row by agent number, adds the row if there is none, and is then
 * sent on to the row, which rewrites its four cells. The end of an agent's view removes its row,
 * and the frame is hidden once that empties the list. Headers and rows take their column positions
 * from the same fractions, so they stay aligned.
 */
#include "ui/hud/GmAnim.h"

#include "base/rtl/EdAssert.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"

namespace IGmAnim {

constexpr u32 kLiteralText = 8, kNumberText = 4;
constexpr u32 kHeaderColour = 0xFF80FFFF;  // bytes 255, 255, 128, 255
constexpr u32 kRowColour = 0xFFFFFFFF;
constexpr const char16_t* kHeaders[4] = {u"Agent", u"Name", u"Sequence", u"Animation"};
// Left edges as fractions of the client width. The widths in CGmAnimRow::Width have to fit between
// them: column 1 starts at 0.1 and is 0.335 wide, so it ends at 0.435, before column 2 at 0.45.
constexpr float kColumnX[4] = {0, 0.1f, 0.45f, 0.625f};

// A missing text shows as an empty literal: the controls decode what they get.
const char16_t* Chars(const u16* coded) {
    return TextChars(coded ? coded : TextFormat(kLiteralText, {TextStr(7, u"")}));
}

u32 Text(u32 parent, u32 style, u32 id, u32 colour) {
    const u32 t = FrameCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    CtlTextSetColor(t, &colour);
    CtlTextSetStyleFlags(t, 8);
    return t;
}

class CGmAnimRow final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The parameter is the address of a slot that holds the record pointer, hence the double
        // indirection.
        const auto* r = w ? *reinterpret_cast<const GmAnimRecord* const*>(w) : nullptr;
        KV_ASSERTM(r, "GmAnim: a row without its record");
        const u32 f = frameId;
        Text(f, 0x300, kGmAnimRowAgent, kRowColour);
        if (const u32 name = FrameCreate(f, 0x300, kGmAnimRowName, CtlTextMlProc, 0, nullptr)) {
            CtlTextMlSetTextColor(name, &kRowColour);
            CtlTextMlSetFlags(name, 8);
        }
        Text(f, 0x300, kGmAnimRowSequence, kRowColour);
        Text(f, 0x300, kGmAnimRowAnimation, kRowColour);
        // Update finds the cells by child id and skips absent ones, so it must follow their
        // creation.
        Update(*r);
        FrameSetMouseFlags(f, 0, ~0u);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // The monitor sends this message on; rows do not register for it themselves. A null
        // payload leaves the cells as they are.
        if (info->code == UI_MSG_MOTION_MONITOR && w) Update(*reinterpret_cast<const GmAnimRecord*>(w));
        return 0;
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Child ids 0 to 3 equal the column numbers, so one index serves both.
        for (u32 i = 0; i < 4; ++i) {
            const float width = Width(i, s->clientWidth);
            KV_ASSERTM(width >= 0, "GmAnim: negative column width");
            if (const u32 c = FrameGetChild(frameId, i)) FrameSetRect(c, {kColumnX[i] * s->clientWidth, 0},
                                                                       {width, s->clientHeight});
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        for (u32 i = 0; i < 4; ++i)
            if (const u32 c = FrameGetChild(frameId, i)) {
                // Measured at the width OnSize will give the cell, so that a wrapped name gets the
                // height it needs; the tallest cell sets the row.
                const FrSizeF s = FrameMeasure(c, {Width(i, m->availableWidth), 0});
                if (s.h > height) height = s.h;
            }
        *m->out = {m->availableWidth, height};
    }

private:
    static float Width(u32 column, float w) {
        static constexpr float kWidths[3] = {0.085f, 0.335f, 0.16f};
        return column < 3 ? kWidths[column] * w : w - 0.61f * w;
    }

    void Update(const GmAnimRecord& r) {
        const u32 f = frameId;
        if (const u32 c = FrameGetChild(f, kGmAnimRowAgent))
            CtlTextSetText(c, TextChars(TextFormat(kNumberText, {TextNum(1, r.agent)})));
        if (const u32 c = FrameGetChild(f, kGmAnimRowName)) CtlTextMlSetText(c, Chars(r.name));
        if (const u32 c = FrameGetChild(f, kGmAnimRowSequence)) CtlTextSetText(c, Chars(r.sequence));
        if (const u32 c = FrameGetChild(f, kGmAnimRowAnimation)) CtlTextSetText(c, Chars(r.animation));
    }

    // Rows never shrink: a name that wrapped once keeps the room.
    float height = 0;
};

class CGmAnimMonitor final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), nullptr, 0x20); }
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameSetTitle(f, TextFormat(kLiteralText, {TextStr(7, u"Animation Monitor")}));
        // Header ids run from 0 to 3 and end just below kGmAnimBar, so a fifth column would need
        // new ids for the bar and the list.
        for (u32 i = 0; i < 4; ++i)
            if (const u32 t = Text(f, 0x20300, kGmAnimHeaderAgent + i, kHeaderColour))
                CtlTextSetText(t, TextChars(TextFormat(kLiteralText, {TextStr(7, kHeaders[i])})));
        FrameCreate(f, 0x300, kGmAnimBar, UiCtlTextShyProc, 0, nullptr);
        if (const u32 view = FrameCreate(f, 0x8300, kGmAnimList, UiCtlViewProc, 0, nullptr)) {
            CtlViewCreateContent(view, 0, CtlFrameListProc, 0);
            FrameSetMouseFlags(view, 0, ~0u);
        }
        FramePushHandler(f, UiCtlDlgProc, 25);
        FrameRegisterNotify(f, UI_MSG_MOTION_MONITOR);
        FrameRegisterNotify(f, UI_MSG_AGENT_VIEW_DESTROYED);
        // Starts hidden; the first row added shows it.
        FrameShow(f, 0);
    }

    // Closing just hides the frame: rows and registrations stay, and the next new agent, or a
    // removal that leaves rows, shows it again.
    void OnCloseQuery(uintptr_t out) override {
        FrameShow(frameId, 0);
        if (out) *reinterpret_cast<u32*>(out) = 1;
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 list = GmAnimMonitorList(frameId);
        if (info->code == UI_MSG_MOTION_MONITOR) {
            // A record without a payload shows an agent 0 with empty texts.
            const GmAnimRecord none{};
            const GmAnimRecord* r = w ? reinterpret_cast<const GmAnimRecord*>(w) : &none;
            if (!list) return 0;
            u32 row = CtlFrameListGetItem(list, r->agent);
            if (!row) {
                // The agent number becomes the item's key, which later lookups and the removal
                // rely on. The record pointer is the creation parameter that the row reads while
                // attaching.
                row = CtlFrameListAddItem(list, 0x300, r->agent, GmAnimRowProc, uintptr_t(r));
                FrameShow(frameId, 1);
            }
            // A row just added gets the same record a second time, which writes equal texts again;
            // for an existing row this is the update.
            if (row) FrameSendMessage(row, UI_MSG_MOTION_MONITOR, uintptr_t(r), 0);
        } else if (info->code == UI_MSG_AGENT_VIEW_DESTROYED) {
            const auto* agent = reinterpret_cast<const u32*>(w);
            if (!agent || !list || !CtlFrameListGetItem(list, *agent)) return 0;
            FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, *agent, 0);
            FrameShow(frameId, CtlFrameListIsEmpty(list) ? 0 : 1);
        }
        return 0;
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, height = s->clientHeight;
        const u32 f = frameId;
        const u32 first = FrameGetChild(f, kGmAnimHeaderAgent);
        // y grows upward, so the headers sit at height - t: with a height of 200 and a text height
        // of 12, at 188. Without the first header t is 0 and nothing is taken off for the bar and
        // the list.
        const float t = first ? FrameGetTextHeight(first) : 0;
        for (u32 i = 0; i < 4; ++i)
            if (const u32 c = FrameGetChild(f, kGmAnimHeaderAgent + i))
                FrameSetRect(c, {kColumnX[i] * width, height - t}, {0, 0});
        FrRectF r{0, 0, width, height};
        MarginsInsetRect(MARGINS_TOP, &r, t);
        if (const u32 c = FrameGetChild(f, kGmAnimBar)) MarginsGetContentRect(c, 0x130, &r, nullptr);
        if (const u32 c = FrameGetChild(f, kGmAnimList)) MarginsGetContentRect(c, 0x60, &r, nullptr);
    }
};

}  // namespace IGmAnim

using namespace IGmAnim;

u32 GmAnimMonitorList(u32 monitor) {
    const u32 view = FrameGetChild(monitor, kGmAnimList);
    return view ? CtlViewGetContent(view) : 0;
}

u32 GmAnimMonitorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmAnimMonitor>::Proc(info, w, l);
}

u32 GmAnimRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmAnimRow>::Proc(info, w, l);
}
