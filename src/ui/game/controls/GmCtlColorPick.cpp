/*
 * Shows a set of colours as a grid of buttons and tells the parent which one was picked. The
 * picker creates one swatch per colour, and Tint fills its image list with tinted copies of one
 * shape and sends the swatches the addresses of the lists they draw from. A swatch paints itself
 * over a plain button: painting chooses the target scale from the button's state, and the tick
 * moves the current scale towards it. The frame image list is shared by the pickers and lives from
 * class start to class exit.
 */
#include "ui/game/controls/GmCtlColorPick.h"

#include <algorithm>
#include <cmath>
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
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlStat.h"

namespace IGmCtlColorPick {

constexpr const char* kWho = "GmCtlColorPick";
constexpr u32 kSheet = 175123;
constexpr u32 kFormat = 17, kBlend = 7, kStage = 402;
constexpr float kCell = 32;
constexpr float kSmall = 0.85f, kSmoothTime = 0.075f;

HFrameImageList s_shared = nullptr;

struct Picker : UiCtlInstance {
    // ~0 means that no swatch is selected.
    u32 selected = ~0u;
    u32 count = 0;
    HFrameImageList list = nullptr;
    u32 blankFirst = 0;
    u32 mode = 0;
    u32 rows = 0;
};

struct Swatch : UiCtlInstance {
    // Both lists are held as addresses of the owner's handles, not as handles. The picker's own
    // list handle must therefore stay in place as long as its swatches paint.
    const HFrameImageList* shared = nullptr;
    u32 entry = 0;
    const HFrameImageList* own = nullptr;
    u32 blank = 0;
    // The scale is a fraction of the cell: 0.85 at rest, 1 when highlighted.
    float current = kSmall, velocity = 0, target = kSmall, smooth = kSmoothTime;
};

// Used at creation and for every later change of colours. Each swatch gets its own copy of the
// shape, because adjusting the colour changes the texture it is applied to. Null values leave the
// copies untinted.
void Tint(Picker* p, const u32* values, u32 selected) {
    // The swatch shape, cell 3 of the sheet, on a blank texture.
    const u32 size[2] = {32, 32};
    HHandle blank = GrTextureCreateBlank(kFormat, size, 0, 32);
    char16_t name[8] = {};
    FileIdToName(kSheet, name);
    if (HHandle sheet = FrGr().GrTextureLoad(name, 48)) {
        const s32 origin[2] = {0, 0};
        // Cells are 32 wide, so cell 3 runs from 96 to 128.
        const s32 rect[4] = {96, 0, 128, 32};
        GrTextureBlt(blank, origin, sheet, rect, 0, 0);
        HandleClose(sheet);
    }
    // The old mark has to go before p->selected is overwritten at the end, or two swatches could
    // stay checked.
    if (p->selected < p->count)
        if (const u32 s = p->Child(p->selected)) CtlBtnSetChecked(s, 0);
    for (u32 i = 0; i < p->count; ++i) {
        HHandle clone = GrTextureCloneHandle(blank);
        float c[5] = {};
        if (values) {
            // mode decides how a value is read: nonzero as a general colour, zero as a dyed item
            // colour.
            if (p->mode) ConstColorResolve(values[i], c);
            else ConstItemColorResolve(values[i], kConstItemColorDyed, 0, 0, c);
            GrTextureAdjust(clone, c[0], c[1], c[2], c[3], c[4]);
        }
        const s32 origin[2] = {0, 0};
        FrameImageListSetEntry(p->list, i, clone, origin, 0, 0);
        HandleClose(clone);
        const u32 swatch = p->Child(i);
        if (!swatch) continue;
        // With blankFirst set, swatch 0 is marked blank and draws its frame without a colour. The
        // record is on the stack; the swatch copies its fields and does not keep its address.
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
    // Rounded up, so that a part-filled last row still fits: 10 colours in 3 rows make 4 columns.
    // In 200 by 90 the cell is the smaller of 50 and 30, and colour 5, in row 1 and column 1,
    // lands at x 30, y 30. Row 0 is at the top, with y growing upwards.
    const u32 n = (p->count + p->rows - 1) / p->rows;
    // Every row within the control's height: with the cell as high as the
    // whole control, a second row would overlap whatever lies below it.
    const float c = std::min(w / float(n), h / float(p->rows));
    for (u32 i = 0; i < p->count; ++i) {
        const u32 row = i / n, column = i % n;
        if (const u32 s = p->Child(i)) FrameSetRect(s, {float(column) * c, h - c - float(row) * c}, {c, c});
    }
}

// Frame messages 1 and 13 end here; the rest goes on to the button.
// The swatch's button: no face and no margins of its own.
class CSwatchBase final : public UiCtlInstance {
public:
    // The button sits below this class, so the messages OnAnswer claims do not reach it.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) {
        return info->code == FrMsgUpdate || info->code == FrMsgGetMargins;
    }
};

// A critically damped spring, which nears the target without swinging past it from rest; d
// approximates the exponential decay by a polynomial. From 0.85 towards 1 with a step of 0.0375, x
// is 1, d is 0.375, and the scale becomes 0.8875 with a velocity of 1.5. smooth is a divisor and
// must not be 0.
void SwatchTick(Swatch* s, float dt) {
    const float omega = 2 / s->smooth, x = omega * dt;
    const float d = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = s->current - s->target;
    const float temp = (s->velocity + omega * change) * dt;
    s->current = s->target + (change + temp) * d;
    s->velocity = (s->velocity - omega * temp) * d;
    // Clearing the content has the swatch painted again at the new scale, and that is also where
    // the target is chosen anew from mouse, focus and button state.
    FrameClearContent(s->frameId);
}

void SwatchPaint(Swatch* s, const FrPaintInfo* p) {
    const bool checked = CtlBtnIsChecked(s->frameId), pressed = CtlBtnIsPressed(s->frameId);
    const bool highlighted = checked || pressed || FrameIsMouseOver(s->frameId) || FrameHasFocus(s->frameId);
    // The selection animation marks a checked or pressed swatch; hovering or focus alone enlarges
    // the swatch without it.
    if (const u32 sel = s->Child(0)) FrameShow(sel, checked || pressed ? 1 : 0);
    s->target = highlighted ? 1.0f : kSmall;
    FrameSetLayer(s->frameId, highlighted ? 1 : 0);
    const FrRectF& r = p->client;
    const float w = (r.x1 - r.x0) * s->current, h = (r.y1 - r.y0) * s->current;
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // Scaled about the centre of the cell: a cell 32 wide at 0.85 gives an image 27.2 wide.
    const FrRectF q{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    // The shared sheet supplies the frame, cell 2 when highlighted and cell 0 otherwise; the line
    // below adds the colour from the picker's list.
    if ((p->layers & 2) && s->shared && *s->shared) FrameAddImage(s->frameId, q, *s->shared, highlighted ? 2 : 0, 1, nullptr);
    if ((p->layers & 1) && !s->blank && s->own && *s->own) FrameAddImage(s->frameId, q, *s->own, s->entry, 0, nullptr);
}

}  // namespace IGmCtlColorPick

using namespace IGmCtlColorPick;

namespace IGmCtlColorPick {

class CPicker final : public Picker {
public:
    static void OnClassInit() {
        // A second start without an exit between would lose the handle already held.
        KV_ASSERTM(!s_shared, kWho);
        char16_t name[8] = {};
        FileIdToName(kSheet, name);
        s_shared = FrameImageListLoad(kFormat, kBlend, kStage, {kCell, kCell}, {128, 32}, name, 4);
    }
    static void OnClassExit() {
        HandleClose(s_shared);
        s_shared = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        // wparam points at a pointer to the record, hence the two steps.
        const auto* c = w ? *reinterpret_cast<const GmCtlColorPickCreate* const*>(w) : nullptr;
        KV_ASSERTM(c, "GmCtlColorPick: no creation record");
        // Colours without values or without rows cannot be laid out: none are made.
        count = c->values && c->rows ? c->count : 0;
        blankFirst = c->blankFirst;
        mode = c->mode;
        rows = c->rows;
        if (count != c->count)
            LogPrintA(2, "GmCtlColorPick: %u colours in %u rows cannot be laid out; none are shown", c->count, c->rows);
        list = FrameImageListCreate(kFormat, kBlend, kStage, {kCell, kCell});
        // The child id is the colour's index, and Tint writes image i for child i. This relies on
        // a new list handing out its entries in order from 0.
        for (u32 i = 0; i < count; ++i) {
            const u32 entry = FrameImageListAllocEntry(list);
            FrameCreate(frameId, 0, i, GmCtlColorSwatchProc, entry, nullptr);
        }
        // Comes after the loop because Tint sends its message to swatches that must already exist.
        Tint(this, c->values, c->selected);
    }
    void OnDetach() override { HandleClose(list); }
    void OnSize(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
        Layout(this, m->clientWidth, m->clientHeight);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId < count) {
            // Stored before the parent is told, so a parent that asks for the selection from its
            // handler gets the new one.
            selected = n->childId;
            FrameNotifyParent(frameId, GM_COLORPICK_NOTIFY_PICKED, n->childId, 0);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_COLORPICK_MSG_GET_SELECTED:
                if (w) *reinterpret_cast<u32*>(w) = selected;
                return selected;
            case GM_COLORPICK_MSG_CLICK:
                // Tested at full width, before w is narrowed to 32 bits.
                KV_ASSERTM(w < count, "GmCtlColorPick: a swatch past the count");
                if (const u32 s = Child(u32(w))) CtlBtnClick(s);
                selected = u32(w);
                return 0;
            // The number of swatches stays as it was at creation, so values, when given, must hold
            // at least count colours.
            case GM_COLORPICK_MSG_RETINT: {
                const auto* t = reinterpret_cast<const GmCtlColorPickTint*>(w);
                KV_ASSERTM(t, kWho);
                Tint(this, t->values, t->selected);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CSwatch final : public Swatch {
public:
    // The entry index is the swatch's own; the button gets no label.
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->outParam) *q->outParam = 0;
        FrameAnswerBase(uintptr_t(q), UiCtlBind<CSwatchBase>::Proc);
    }
    // The swatch draws itself; the button below does not paint over it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgPaint) return false;
        SwatchPaint(this, reinterpret_cast<const FrPaintInfo*>(w));
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // wparam points at the creation value, here the image entry that the picker allocated.
        entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        // Child 0, created hidden; SwatchPaint shows and hides it.
        if (const u32 sel = FrameCreate(frameId, FR_STYLE_HIDDEN | FR_STYLE_FILL, 0, UiCtlAnimSelectionProc, 0, nullptr)) {
            FrameSetLayer(sel, 2);
            FrameSetMouseFlags(sel, 0, ~0u);
        }
        // The scale moves in OnTick, so without this registration a swatch would stay at its
        // resting size.
        FrameRegisterNotify(frameId, FrMsgTick);
    }
    void OnTick(uintptr_t w) override { SwatchTick(this, reinterpret_cast<const FrTickMsg*>(w)->smoothed); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != GM_COLORSWATCH_MSG_LISTS) return FrameDefProc(info, w, l);
        const auto* m = reinterpret_cast<const GmCtlColorSwatchLists*>(w);
        KV_ASSERTM(m, kWho);
        shared = m->shared;
        own = m->own;
        blank = m->blank;
        // Paints from the new lists from now on; what was drawn from the old ones is dropped.
        FrameClearContent(frameId);
        return 0;
    }
};

}  // namespace IGmCtlColorPick

u32 GmCtlColorPickProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPicker>::Proc(info, w, l);
}

u32 GmCtlColorSwatchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSwatch>::Proc(info, w, l);
}

// For a frame that is not a swatch the answer is false and the outputs are left alone. Otherwise
// both are written, so neither pointer may be null.
bool GmCtlColorSwatchGetScale(u32 swatch, float* current, float* target) {
    const Swatch* s = UiCtlInstanceOf<CSwatch>(swatch, GmCtlColorSwatchProc);
    if (!s) return false;
    *current = s->current;
    *target = s->target;
    return true;
}
