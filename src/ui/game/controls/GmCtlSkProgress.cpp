/*
 * Shows a skill's icon with a progress bar and short sparkles laid over the icon. The frame makes
 * the bar, and the icon unless its style forbids it, on attach; control messages then set the
 * skill, start or fill the bar, run it for a time or reset it. Each sparkle is a separate child
 * frame that fades in and out by its own timer. The placed message records which half of the
 * screen the frame is in, and Layout uses that to choose the bar's side and the tooltip's offset.
 */
#include "ui/game/controls/GmCtlSkProgress.h"

#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmTipSkill.h"

namespace IGmCtlSkProgress {

constexpr u32 kIconStyle = 256, kBarStyle = 256;
constexpr u32 kSparkleLayer = 5;

// The first record plays on start and on completion; the two reset records play together on a
// reset.
constexpr GmCtlSkSparkle kStart{155927, 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f};
constexpr GmCtlSkSparkle kResetA{155929, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f};
constexpr GmCtlSkSparkle kResetB{155931, 16, 16, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f};

struct Progress : UiCtlInstance {
    u32 skill = 0;
    // Written by Placed, read by Layout and by GmCtlSkProgressLowerHalf; it stays 0 until the
    // first placed message.
    u32 lowerHalf = 0;
};

u32 Bar(const Progress* p) { return p->Child(GM_SKPROGRESS_CHILD_BAR); }

// Replaces a sparkle still running under the same id, so a repeated start plays from the
// beginning. The id also indexes the layer table, so sparkle ids must stay below 4. Without an
// icon there is nothing to cover and no child is made.
void Sparkle(Progress* p, u32 style, u32 id, const GmCtlSkSparkle& record) {
    if (style & GM_SKPROGRESS_STYLE_NO_ICON) return;
    if (const u32 old = p->Child(id)) FrameDestroy(old);
    static constexpr s32 kLayers[4] = {0, 4, 3, 2};
    if (const u32 c = FrameCreate(p->frameId, 0, id, GmCtlSkProgressSparkleProc, uintptr_t(&record), nullptr)) {
        FrameSetLayer(c, kLayers[id]);
        // The new child has no rectangle yet; the queued layout puts it over the icon.
        FrameQueueLayout(p->frameId);
    }
}

void Start(Progress* p, u32 style) {
    Sparkle(p, style, GM_SKPROGRESS_CHILD_SPARKLE_START, kStart);
    if (const u32 bar = Bar(p)) {
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 2, 0);
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_FLASH1, 0, 0);
    }
}

// An unchanged skill returns early. Skill 0, or one past the table, clears the caption, and the
// value is still stored as given, so GM_SKPROGRESS_MSG_GET_SKILL returns what was sent.
void SetSkill(Progress* p, u32 skill) {
    if (skill == p->skill) return;
    const u32 icon = p->Child(GM_SKPROGRESS_CHILD_ICON);
    if (icon) {
        FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, skill, 0);
        if (skill) GmTipSkillSet(icon, {skill, 0, kGmTipSkillRankRange, 0, 0});
    }
    const ConstSkillRow* row = skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr;
    if (const u32 bar = Bar(p))
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                         uintptr_t(row ? TextChars(TextGet(row->name)) : u""), 0);
    p->skill = skill;
}

// The icon is a square with the shorter side of the frame, or 0 where the style has none, and the
// sparkles share its rectangle. The bar's place depends on the frame's proportions.
void Layout(Progress* p, u32 style) {
    FrSizeF size{};
    FrameGetGeometry(p->frameId, nullptr, &size, nullptr, nullptr);
    const float W = size.w, H = size.h;
    const u32 icon = p->Child(GM_SKPROGRESS_CHILD_ICON);
    const float s = (icon && !(style & GM_SKPROGRESS_STYLE_NO_ICON)) ? (W < H ? W : H) : 0;
    if (icon) FrameSetRect(icon, {0, H - s}, {s, s});
    const u32 bar = Bar(p);
    const float b = bar ? FrameMeasure(bar, {W, H}).h : 0;
    FrPointF barAt{0, 0};
    FrSizeF barSize{0, 0};
    // A frame at least 1.2 times as wide as high puts the bar beside the icon: 200 by 40 with a
    // bar 10 high gives an icon of 40 and a bar of 160 by 10 at (40, 15). The height test first
    // avoids a division by zero.
    if (H > 0 && W / H >= 1.2f) {
        barSize = {W - s, b < H ? b : H};
        barAt = {s, H / 2 - barSize.h / 2};
    } else {
        barSize = {s, b};
        // In a frame 50 by 80 the icon covers y 30 to 80. A bar 10 high starts at 20, against one
        // edge of the icon, or with lowerHalf set at 80, against the other edge and outside the
        // frame's own rectangle.
        barAt = {0, p->lowerHalf ? H : H - s - b};
    }
    if (bar) FrameSetRect(bar, barAt, barSize);
    for (u32 id = GM_SKPROGRESS_CHILD_SPARKLE_START; id <= GM_SKPROGRESS_CHILD_SPARKLE_RESET_B; ++id)
        if (const u32 c = p->Child(id)) FrameSetRect(c, {0, H - s}, {s, s});
    if (icon) {
        // The tooltip keeps clear of the bar.
        const FrPointF offset{barAt.x, barAt.y - (H - s) - (p->lowerHalf ? barSize.h : 0)};
        FrameSetTooltipPlacement(icon, 3, p->lowerHalf ? 3 : 10, offset);
    }
}

// Compares the y of the frame's centre with half the root's height. A layout is queued just when
// the half changes, so moves within one half cost nothing more.
void Placed(Progress* p, const FrPlacedMsg* m) {
    if (!m) return;
    FrPointF screen{};
    FrameMapPoint(&screen, p->frameId, {m->width / 2, m->height / 2}, 0);
    FrSizeF root{};
    FrameGetGeometry(0, nullptr, &root, nullptr, nullptr);
    const u32 lower = screen.y < root.h / 2 ? 1 : 0;
    if (lower != p->lowerHalf) {
        p->lowerHalf = lower;
        FrameQueueLayout(p->frameId);
    }
}

class CProgress final : public Progress {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        if (!FrameTestStyle(frameId, GM_SKPROGRESS_STYLE_NO_ICON)) {
            const u32 icon = FrameCreate(frameId, kIconStyle, GM_SKPROGRESS_CHILD_ICON, GmCtlSkImageProc, 0, nullptr);
            FrameSetLayer(icon, 1);
        }
        const u32 bar = FrameCreate(frameId, kBarStyle, GM_SKPROGRESS_CHILD_BAR, UiCtlProgressLoadProc, 0, nullptr);
        FrameSetMouseFlags(bar, 0, ~0u);
        // Kind 3 is also what a timed fill sets; a start changes it to 2 and a reset to 0.
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 3, 0);
    }
    // A mouse press is passed up from whichever child reports it, the stopped notification just
    // from the bar. The parent sees this frame as the sender in both cases.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->code == FrNotifyMouseDown) FrameNotifyParent(frameId, GM_SKPROGRESS_NOTIFY_MOUSE_DOWN, n->wparam, n->lparam);
        else if (n->code == CTL_PROGRESS_NOTIFY_STOPPED && n->childId == GM_SKPROGRESS_CHILD_BAR)
            FrameNotifyParent(frameId, GM_SKPROGRESS_NOTIFY_STOPPED, n->wparam, n->lparam);
    }
    void OnMsg42(uintptr_t w) override { Placed(this, reinterpret_cast<const FrPlacedMsg*>(w)); }
    void OnSize(uintptr_t) override { Layout(this, Style()); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKPROGRESS_MSG_START: Start(this, Style()); return 0;
            case GM_SKPROGRESS_MSG_COMPLETE:
                // Completion plays the same effect as a start and then fills the bar by making
                // both its maximum and its value 1.
                Start(this, Style());
                if (const u32 bar = Bar(this)) {
                    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, 1, 0);
                    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 1, 0);
                }
                return 0;
            case GM_SKPROGRESS_MSG_RESET:
                // The rate goes to 0 first, so a timed fill stops before the bar changes its look.
                if (const u32 bar = Bar(this)) CtlProgressSetRate(bar, 0);
                Sparkle(this, Style(), GM_SKPROGRESS_CHILD_SPARKLE_RESET_A, kResetA);
                Sparkle(this, Style(), GM_SKPROGRESS_CHILD_SPARKLE_RESET_B, kResetB);
                if (const u32 bar = Bar(this)) {
                    FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 0, 0);
                    FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_FLASH0, 0, 0);
                }
                return 0;
            case GM_SKPROGRESS_MSG_GET_SKILL:
                KV_ASSERTM(w, "GmCtlSkProgress: no out word");
                *reinterpret_cast<u32*>(w) = skill;
                return 0;
            case GM_SKPROGRESS_MSG_SKILL:
                // A missing icon is accepted when the style asked for none; otherwise the frame
                // has not been set up.
                KV_ASSERTM(Style() & GM_SKPROGRESS_STYLE_NO_ICON || Child(GM_SKPROGRESS_CHILD_ICON), "GmCtlSkProgress: no icon");
                SetSkill(this, u32(w));
                return 0;
            case GM_SKPROGRESS_MSG_TIMED: Timed(reinterpret_cast<const float*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Queries the no-icon bit alone, so the result cannot be used to test other style bits.
    u32 Style() const { return FrameTestStyle(frameId, GM_SKPROGRESS_STYLE_NO_ICON); }
    // Counts in milliseconds: 1.5 seconds give a maximum of 1500, and a rate of 1000 per second
    // fills it in that time. A null pointer or a missing bar does nothing; a time that cannot be
    // converted is logged and leaves the bar as it was.
    void Timed(const float* seconds) {
        u32 maximum = 0;
        const u32 bar = Bar(this);
        if (!seconds || !bar) return;
        if (!GmCtlSkProgressMaximum(*seconds, &maximum)) {
            LogPrintA(2, "GmCtlSkProgress: a fill time of %g seconds", double(*seconds));
            return;
        }
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 0, 0);
        CtlProgressSetRate(bar, 1000.0f);
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 3, 0);
    }
};

// One sparkle, which ends itself: it fades in on attach, and the timer set for the end of that
// fade starts the fade out, which destroys the frame. The record is copied, so later steps do not
// depend on the creator's pointer.
class CSpark final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const GmCtlSkSparkle* const*>(w) : nullptr;
        KV_ASSERTM(r && r->file, "GmCtlSkProgress: a sparkle without its record");
        record = *r;
        FileIdToName(r->file, name);
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameFade(frameId, 0, r->peak, r->fadeIn, FR_FADE_JUMP);
        // An infinite fade-out time sets no timer, so such a sparkle stays until its frame is
        // destroyed or replaced.
        if (!std::isinf(r->fadeOut)) FrameSetTimer(frameId, 0, r->fadeIn);
    }
    void OnTimer(uintptr_t) override {
        // The timer is stopped so that the fade out starts once. It begins at the current alpha,
        // which avoids a jump if the fade in is not quite done.
        FrameKillTimer(frameId, 0);
        FrameFade(frameId, FrameGetAlpha(frameId), 0, record.fadeOut, FR_FADE_DESTROY);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // 0x20 is bit 5, the sparkle layer's own bit, so passes that do not include that layer
        // draw nothing.
        if (p && (p->layers & 0x20))
            FrameAddTextureEx(frameId, p->client, record.insets, name, {record.width, record.height}, 7, 0, kSparkleLayer, nullptr);
    }

private:
    GmCtlSkSparkle record{};
    char16_t name[8] = {};
};

}  // namespace IGmCtlSkProgress

using namespace IGmCtlSkProgress;

// Rounds up, so 0.0004 seconds give 1 and not an empty range; 0 stays 0. Negative, infinite and
// NaN times fail, as do those above 4294967295 milliseconds, which would not fit the result. On
// failure the out value is left untouched.
bool GmCtlSkProgressMaximum(float seconds, u32* out) {
    if (!std::isfinite(seconds) || seconds < 0) return false;
    const double ms = std::ceil(double(seconds) * 1000.0);
    if (ms > 4294967295.0) return false;
    *out = u32(ms);
    return true;
}

// Gives 0 when the frame has no instance of this control, the same answer as for one not yet
// placed.
u32 GmCtlSkProgressLowerHalf(u32 frame) {
    const Progress* p = UiCtlInstanceOf<CProgress>(frame, GmCtlSkProgressProc);
    return p ? p->lowerHalf : 0;
}

u32 GmCtlSkProgressProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CProgress>::Proc(info, w, l);
}

u32 GmCtlSkProgressSparkleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSpark>::Proc(info, w, l);
}
