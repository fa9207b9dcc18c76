#include "ui/game/controls/GmCtlSkProgress.h"

#include <cmath>
#include <unordered_map>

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
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmTipSkill.h"

namespace IGmCtlSkProgress {

constexpr u32 kIconStyle = 256, kBarStyle = 256;
constexpr u32 kSparkleLayer = 5;

constexpr GmCtlSkSparkle kStart{155927, 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f};
constexpr GmCtlSkSparkle kResetA{155929, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f};
constexpr GmCtlSkSparkle kResetB{155931, 16, 16, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f};

struct Progress {
    u32 frame = 0;
    u32 skill = 0;
    u32 lowerHalf = 0;
};
std::unordered_map<u32, Progress*> s_controls;

Progress* Of(const FrMsgInfo* info) { return info->data ? reinterpret_cast<Progress*>(*info->data) : nullptr; }

u32 Bar(const Progress* p) { return FrameGetChild(p->frame, GM_SKPROGRESS_CHILD_BAR); }

void Sparkle(Progress* p, u32 style, u32 id, const GmCtlSkSparkle& record) {
    if (style & GM_SKPROGRESS_STYLE_NO_ICON) return;
    if (const u32 old = FrameGetChild(p->frame, id)) FrameDestroy(old);
    static constexpr s32 kLayers[4] = {0, 4, 3, 2};
    if (const u32 c = FrameCreate(p->frame, 0, id, GmCtlSkProgressSparkleProc, uintptr_t(&record), nullptr)) {
        FrameSetLayer(c, kLayers[id]);
        FrameQueueLayout(p->frame);
    }
}

void Start(Progress* p, u32 style) {
    Sparkle(p, style, GM_SKPROGRESS_CHILD_SPARKLE_START, kStart);
    if (const u32 bar = Bar(p)) {
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 2, 0);
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_FLASH1, 0, 0);
    }
}

void SetSkill(Progress* p, u32 skill) {
    if (skill == p->skill) return;
    const u32 icon = FrameGetChild(p->frame, GM_SKPROGRESS_CHILD_ICON);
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

void Layout(Progress* p, u32 style) {
    FrSizeF size{};
    FrameGetGeometry(p->frame, nullptr, &size, nullptr, nullptr);
    const float W = size.w, H = size.h;
    const u32 icon = FrameGetChild(p->frame, GM_SKPROGRESS_CHILD_ICON);
    const float s = (icon && !(style & GM_SKPROGRESS_STYLE_NO_ICON)) ? (W < H ? W : H) : 0;
    if (icon) FrameSetRect(icon, {0, H - s}, {s, s});
    const u32 bar = Bar(p);
    const float b = bar ? FrameMeasure(bar, {W, H}).h : 0;
    FrPointF barAt{0, 0};
    FrSizeF barSize{0, 0};
    if (H > 0 && W / H >= 1.2f) {
        barSize = {W - s, b < H ? b : H};
        barAt = {s, H / 2 - barSize.h / 2};
    } else {
        barSize = {s, b};
        barAt = {0, p->lowerHalf ? H : H - s - b};
    }
    if (bar) FrameSetRect(bar, barAt, barSize);
    for (u32 id = GM_SKPROGRESS_CHILD_SPARKLE_START; id <= GM_SKPROGRESS_CHILD_SPARKLE_RESET_B; ++id)
        if (const u32 c = FrameGetChild(p->frame, id)) FrameSetRect(c, {0, H - s}, {s, s});
    if (icon) {
        // The tooltip keeps clear of the bar.
        const FrPointF offset{barAt.x, barAt.y - (H - s) - (p->lowerHalf ? barSize.h : 0)};
        FrameSetTooltipPlacement(icon, 3, p->lowerHalf ? 3 : 10, offset);
    }
}

void Placed(Progress* p, const FrPlacedMsg* m) {
    if (!m) return;
    FrPointF screen{};
    FrameMapPoint(&screen, p->frame, {m->width / 2, m->height / 2}, 0);
    FrSizeF root{};
    FrameGetGeometry(0, nullptr, &root, nullptr, nullptr);
    const u32 lower = screen.y < root.h / 2 ? 1 : 0;
    if (lower != p->lowerHalf) {
        p->lowerHalf = lower;
        FrameQueueLayout(p->frame);
    }
}

struct Spark {
    GmCtlSkSparkle record;
    char16_t name[8];
};

}  // namespace IGmCtlSkProgress

using namespace IGmCtlSkProgress;

bool GmCtlSkProgressMaximum(float seconds, u32* out) {
    if (!std::isfinite(seconds) || seconds < 0) return false;
    const double ms = std::ceil(double(seconds) * 1000.0);
    if (ms > 4294967295.0) return false;
    *out = u32(ms);
    return true;
}

u32 GmCtlSkProgressLowerHalf(u32 frame) {
    const auto it = s_controls.find(frame);
    return it == s_controls.end() ? 0 : it->second->lowerHalf;
}

u32 GmCtlSkProgressProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Progress* p = Of(info);
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "GmCtlSkProgress: attached twice");
            p = new Progress{info->frameId};
            *info->data = reinterpret_cast<uintptr_t>(p);
            s_controls[p->frame] = p;
            FrameSetMouseFlags(p->frame, 0, ~0u);
            if (!(info->style & GM_SKPROGRESS_STYLE_NO_ICON)) {
                const u32 icon = FrameCreate(p->frame, kIconStyle, GM_SKPROGRESS_CHILD_ICON, GmCtlSkImageProc, 0, nullptr);
                FrameSetLayer(icon, 1);
            }
            const u32 bar = FrameCreate(p->frame, kBarStyle, GM_SKPROGRESS_CHILD_BAR, UiCtlProgressLoadProc, 0, nullptr);
            FrameSetMouseFlags(bar, 0, ~0u);
            FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 3, 0);
            return 0;
        }
        case FrMsgDetach:
            if (p) s_controls.erase(p->frame);
            delete p;
            *info->data = 0;
            return 0;
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (!p || !n) return 0;
            if (n->code == FrNotifyMouseDown) FrameNotifyParent(p->frame, GM_SKPROGRESS_NOTIFY_MOUSE_DOWN, n->wparam, n->lparam);
            else if (n->code == CTL_PROGRESS_NOTIFY_STOPPED && n->childId == GM_SKPROGRESS_CHILD_BAR)
                FrameNotifyParent(p->frame, GM_SKPROGRESS_NOTIFY_STOPPED, n->wparam, n->lparam);
            return 0;
        }
        case FrMsgPlaced:
            if (p) Placed(p, reinterpret_cast<const FrPlacedMsg*>(w));
            return FrameDefProc(info, w, l);
        case FrMsgSize:
            if (p) Layout(p, info->style);
            return 0;
        case GM_SKPROGRESS_MSG_START:
            Start(p, info->style);
            return 0;
        case GM_SKPROGRESS_MSG_COMPLETE:
            Start(p, info->style);
            if (const u32 bar = Bar(p)) {
                FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, 1, 0);
                FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 1, 0);
            }
            return 0;
        case GM_SKPROGRESS_MSG_RESET:
            if (const u32 bar = Bar(p)) CtlProgressSetRate(bar, 0);
            Sparkle(p, info->style, GM_SKPROGRESS_CHILD_SPARKLE_RESET_A, kResetA);
            Sparkle(p, info->style, GM_SKPROGRESS_CHILD_SPARKLE_RESET_B, kResetB);
            if (const u32 bar = Bar(p)) {
                FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 0, 0);
                FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_FLASH0, 0, 0);
            }
            return 0;
        case GM_SKPROGRESS_MSG_GET_SKILL:
            KV_ASSERTM(w, "GmCtlSkProgress: no out word");
            *reinterpret_cast<u32*>(w) = p->skill;
            return 0;
        case GM_SKPROGRESS_MSG_SKILL:
            KV_ASSERTM(info->style & GM_SKPROGRESS_STYLE_NO_ICON || FrameGetChild(p->frame, GM_SKPROGRESS_CHILD_ICON),
                       "GmCtlSkProgress: no icon");
            SetSkill(p, u32(w));
            return 0;
        case GM_SKPROGRESS_MSG_TIMED: {
            const auto* seconds = reinterpret_cast<const float*>(w);
            u32 maximum = 0;
            const u32 bar = Bar(p);
            if (!seconds || !bar) return 0;
            if (!GmCtlSkProgressMaximum(*seconds, &maximum)) {
                LogPrintA(2, "GmCtlSkProgress: a fill time of %g seconds", double(*seconds));
                return 0;
            }
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 0, 0);
            CtlProgressSetRate(bar, 1000.0f);
            FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 3, 0);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}

u32 GmCtlSkProgressSparkleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Spark* s = info->data ? reinterpret_cast<Spark*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach: {
            const auto* r = w ? *reinterpret_cast<const GmCtlSkSparkle* const*>(w) : nullptr;
            KV_ASSERTM(r && r->file, "GmCtlSkProgress: a sparkle without its record");
            s = new Spark{*r, {}};
            FileIdToName(r->file, s->name);
            *info->data = reinterpret_cast<uintptr_t>(s);
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            FrameFade(info->frameId, 0, r->peak, r->fadeIn, FR_FADE_JUMP);
            if (!std::isinf(r->fadeOut)) FrameSetTimer(info->frameId, 0, r->fadeIn);
            return 0;
        }
        case FrMsgDetach:
            delete s;
            *info->data = 0;
            return 0;
        case FrMsgTimer:
            if (s) {
                FrameKillTimer(info->frameId, 0);
                FrameFade(info->frameId, FrameGetAlpha(info->frameId), 0, s->record.fadeOut, FR_FADE_DESTROY);
            }
            return 0;
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            if (s && p && (p->layers & 0x20))
                FrameAddTextureEx(info->frameId, p->client, s->record.insets, s->name, {s->record.width, s->record.height},
                                  7, 0, kSparkleLayer, nullptr);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}
