#include "ui/game/controls/GmCtlColorPick.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstColor.h"
#include "const/ConstItemColor.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "ui/controls/UiCtlStat.h"

namespace IGmCtlColorPick {

constexpr const char* kWho = "GmCtlColorPick";
constexpr u32 kSheet = 175123;
constexpr u32 kFormat = 17, kBlend = 7, kStage = 402;
constexpr float kCell = 32;
constexpr float kSmall = 0.85f, kSmoothTime = 0.075f;

HFrameImageList s_shared = nullptr;

struct Picker {
    u32 frame = 0;
    u32 selected = ~0u;
    u32 count = 0;
    HFrameImageList list = nullptr;
    u32 blankFirst = 0;
    u32 mode = 0;
    u32 rows = 0;
};

struct Swatch {
    u32 frame = 0;
    const HFrameImageList* shared = nullptr;
    u32 entry = 0;
    const HFrameImageList* own = nullptr;
    u32 blank = 0;
    float current = kSmall, velocity = 0, target = kSmall, smooth = kSmoothTime;
};

std::unordered_map<u32, Swatch*> s_swatches;

void Tint(Picker* p, const u32* values, u32 selected) {
    // The swatch shape, cell 3 of the sheet, on a blank texture.
    const u32 size[2] = {32, 32};
    HHandle blank = GrTextureCreateBlank(kFormat, size, 0, 32);
    char16_t name[8] = {};
    FileIdToName(kSheet, name);
    if (HHandle sheet = FrGr().GrTextureLoad(name, 48)) {
        const s32 origin[2] = {0, 0};
        const s32 rect[4] = {96, 0, 128, 32};
        GrTextureBlt(blank, origin, sheet, rect, 0, 0);
        HandleClose(sheet);
    }
    if (p->selected < p->count)
        if (const u32 s = FrameGetChild(p->frame, p->selected)) CtlBtnSetChecked(s, 0);
    for (u32 i = 0; i < p->count; ++i) {
        HHandle clone = GrTextureCloneHandle(blank);
        float c[5] = {};
        if (values) {
            if (p->mode) ConstColorResolve(values[i], c);
            else ConstItemColorResolve(values[i], kConstItemColorDyed, 0, 0, c);
            GrTextureAdjust(clone, c[0], c[1], c[2], c[3], c[4]);
        }
        const s32 origin[2] = {0, 0};
        FrameImageListSetEntry(p->list, i, clone, origin, 0, 0);
        HandleClose(clone);
        const u32 swatch = FrameGetChild(p->frame, i);
        if (!swatch) continue;
        const GmCtlColorSwatchLists lists{&s_shared, &p->list, p->blankFirst && i == 0 ? 1u : 0u};
        FrameSendMessage(swatch, GM_COLORSWATCH_MSG_LISTS, uintptr_t(&lists), 0);
        if (i == selected) CtlBtnSetChecked(swatch, 1);
    }
    // An index at or above the count checks none.
    p->selected = selected < p->count ? selected : ~0u;
    HandleClose(blank);
}

void Layout(Picker* p, float w, float h) {
    if (!p->count || !p->rows || !(w > 0) || !(h > 0)) return;
    const u32 n = (p->count + p->rows - 1) / p->rows;
    // Every row within the control's height: with the cell as high as the
    // whole control, a second row would overlap whatever lies below it.
    const float c = std::min(w / float(n), h / float(p->rows));
    for (u32 i = 0; i < p->count; ++i) {
        const u32 row = i / n, column = i % n;
        if (const u32 s = FrameGetChild(p->frame, i)) FrameSetRect(s, {float(column) * c, h - c - float(row) * c}, {c, c});
    }
}

Picker* PickerOf(const FrMsgInfo* info) {
    auto* p = reinterpret_cast<Picker*>(*info->data);
    KV_ASSERTM(p, kWho);
    return p;
}

Swatch* SwatchOf(const FrMsgInfo* info) {
    auto* s = reinterpret_cast<Swatch*>(*info->data);
    KV_ASSERTM(s, kWho);
    return s;
}

// Frame messages 1 and 13 end here; the rest goes on to the button.
u32 SwatchBaseProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = CtlBtnProc; return 0;
        case FrMsgUpdate:
        case FrMsgGetMargins: return 0;
        default: return FrameDefProc(info, w, l);
    }
}

void SwatchTick(Swatch* s, float dt) {
    const float omega = 2 / s->smooth, x = omega * dt;
    const float d = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = s->current - s->target;
    const float temp = (s->velocity + omega * change) * dt;
    s->current = s->target + (change + temp) * d;
    s->velocity = (s->velocity - omega * temp) * d;
    FrameClearContent(s->frame);
}

void SwatchPaint(Swatch* s, const FrPaintInfo* p) {
    const bool checked = CtlBtnIsChecked(s->frame), pressed = CtlBtnIsPressed(s->frame);
    const bool highlighted = checked || pressed || FrameIsMouseOver(s->frame) || FrameHasFocus(s->frame);
    if (const u32 sel = FrameGetChild(s->frame, 0)) FrameShow(sel, checked || pressed ? 1 : 0);
    s->target = highlighted ? 1.0f : kSmall;
    FrameSetLayer(s->frame, highlighted ? 1 : 0);
    const FrRectF& r = p->client;
    const float w = (r.x1 - r.x0) * s->current, h = (r.y1 - r.y0) * s->current;
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const FrRectF q{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    if ((p->layers & 2) && s->shared && *s->shared) FrameAddImage(s->frame, q, *s->shared, highlighted ? 2 : 0, 1, nullptr);
    if ((p->layers & 1) && !s->blank && s->own && *s->own) FrameAddImage(s->frame, q, *s->own, s->entry, 0, nullptr);
}

}  // namespace IGmCtlColorPick

using namespace IGmCtlColorPick;

u32 GmCtlColorPickProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassInit: {
            KV_ASSERTM(!s_shared, kWho);
            char16_t name[8] = {};
            FileIdToName(kSheet, name);
            s_shared = FrameImageListLoad(kFormat, kBlend, kStage, {kCell, kCell}, {128, 32}, name, 4);
            return 0;
        }
        case FrMsgClassExit:
            HandleClose(s_shared);
            s_shared = nullptr;
            return 0;
        case FrMsgAttach: {
            const auto* c = w ? *reinterpret_cast<const GmCtlColorPickCreate* const*>(w) : nullptr;
            KV_ASSERTM(c, "GmCtlColorPick: no creation record");
            KV_ASSERTM(*info->data == 0, kWho);
            auto* p = new Picker;
            p->frame = info->frameId;
            // Colours without values or without rows cannot be laid out: none are made.
            p->count = c->values && c->rows ? c->count : 0;
            p->blankFirst = c->blankFirst;
            p->mode = c->mode;
            p->rows = c->rows;
            *info->data = reinterpret_cast<uintptr_t>(p);
            if (p->count != c->count)
                LogPrintA(2, "GmCtlColorPick: %u colours in %u rows cannot be laid out; none are shown", c->count, c->rows);
            p->list = FrameImageListCreate(kFormat, kBlend, kStage, {kCell, kCell});
            for (u32 i = 0; i < p->count; ++i) {
                const u32 entry = FrameImageListAllocEntry(p->list);
                FrameCreate(p->frame, 0, i, GmCtlColorSwatchProc, entry, nullptr);
            }
            Tint(p, c->values, c->selected);
            return 0;
        }
        case FrMsgDetach: {
            Picker* p = PickerOf(info);
            HandleClose(p->list);
            delete p;
            *info->data = 0;
            return FrameDefProc(info, w, l);
        }
        case FrMsgSize: {
            const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
            Layout(PickerOf(info), m->clientWidth, m->clientHeight);
            return FrameDefProc(info, w, l);
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            Picker* p = PickerOf(info);
            if (n && n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId < p->count) {
                p->selected = n->childId;
                FrameNotifyParent(p->frame, GM_COLORPICK_NOTIFY_PICKED, n->childId, 0);
            }
            return 0;
        }
        case GM_COLORPICK_MSG_GET_SELECTED: {
            Picker* p = PickerOf(info);
            if (w) *reinterpret_cast<u32*>(w) = p->selected;
            return p->selected;
        }
        case GM_COLORPICK_MSG_CLICK: {
            Picker* p = PickerOf(info);
            KV_ASSERTM(w < p->count, "GmCtlColorPick: a swatch past the count");
            if (const u32 s = FrameGetChild(p->frame, u32(w))) CtlBtnClick(s);
            p->selected = u32(w);
            return 0;
        }
        case GM_COLORPICK_MSG_RETINT: {
            const auto* t = reinterpret_cast<const GmCtlColorPickTint*>(w);
            KV_ASSERTM(t, kWho);
            Tint(PickerOf(info), t->values, t->selected);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}

u32 GmCtlColorSwatchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: {
            // The entry index is the swatch's own; the button gets no label.
            auto* q = reinterpret_cast<FrClassQuery*>(w);
            *q->outBase = SwatchBaseProc;
            *q->outParam = 0;
            return 0;
        }
        case FrMsgAttach: {
            auto* s = new Swatch;
            s->frame = info->frameId;
            s->entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
            *info->data = reinterpret_cast<uintptr_t>(s);
            s_swatches[s->frame] = s;
            const u32 sel = FrameCreate(s->frame, FR_STYLE_HIDDEN | FR_STYLE_FILL, 0, UiCtlAnimSelectionProc, 0, nullptr);
            if (sel) {
                FrameSetLayer(sel, 2);
                FrameSetMouseFlags(sel, 0, ~0u);
            }
            FrameRegisterNotify(s->frame, FrMsgTick);
            return FrameDefProc(info, w, l);
        }
        case FrMsgDetach: {
            Swatch* s = SwatchOf(info);
            s_swatches.erase(s->frame);
            delete s;
            *info->data = 0;
            return FrameDefProc(info, w, l);
        }
        case FrMsgTick:
            SwatchTick(SwatchOf(info), reinterpret_cast<const FrTickMsg*>(w)->smoothed);
            return FrameDefProc(info, w, l);
        case FrMsgPaint:
            SwatchPaint(SwatchOf(info), reinterpret_cast<const FrPaintInfo*>(w));
            return 0;
        case GM_COLORSWATCH_MSG_LISTS: {
            Swatch* s = SwatchOf(info);
            const auto* m = reinterpret_cast<const GmCtlColorSwatchLists*>(w);
            KV_ASSERTM(m, kWho);
            s->shared = m->shared;
            s->own = m->own;
            s->blank = m->blank;
            FrameClearContent(s->frame);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}

bool GmCtlColorSwatchGetScale(u32 swatch, float* current, float* target) {
    const auto found = s_swatches.find(swatch);
    if (found == s_swatches.end()) return false;
    *current = found->second->current;
    *target = found->second->target;
    return true;
}
