/*
 * Builds a group of small controls: a sliding selection ring, a label with its value, a labelled
 * edit box, a titled panel, a slider, a button in a tip's frame and a few variants of text, edit
 * and button. Each is a UiCtlInstance class bound to a frame procedure at global scope. OnAttach
 * creates the children or sets up the frame, OnAnswer settles layout and drawing queries, and
 * OnControl takes the control's own messages and hands the rest to FrameDefProc or a child. The
 * composite controls find their children by the fixed ids 0 and 1 given at creation. Rectangles
 * have y running upwards, so y1 is the top edge.
 */
#include "ui/controls/UiCtlStat.h"

#include <cmath>
#include <optional>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"

namespace IUiCtlStat {

constexpr u32 kBlend = 7;

// The delay CRing gives its timer each time it sets it, about 1/60.
constexpr float kRingDelay = 0.016666913f;
constexpr u32 kRingTexture = 164397;
constexpr u32 kPanelTexture = 134732;
// Each pair holds the enabled and the disabled art, between which CSlider chooses on every draw.
constexpr u32 kTrackTexture = 134729, kTrackDisabled = 205451;
constexpr u32 kThumbTexture = 134730, kThumbDisabled = 205452;

// One ring part: outer corners then inner corners, u running around, the
// part's own v outside and inside; the texture slides by the offset.
void AddRingPart(u32 frame, float offset, float band, FrSizeF size, float vOut, float vIn, u32 materialFlags) {
    // The band is a fraction of the client size on each axis, so a frame that is not square gets
    // sides of unequal thickness. With band 0.12987013 and a width of 100 the inner edges lie at
    // about 13 and 87.
    const float b = band;
    // The fifth corner repeats the first. It needs a vertex of its own because u is 0 at the first
    // and 1 at the fifth (less the offset); sharing one vertex would run the texture backwards
    // along the last side.
    const float ox[5] = {0, 1, 1, 0, 0}, oy[5] = {1, 1, 0, 0, 1};
    const float ix[5] = {b, 1 - b, 1 - b, b, b}, iy[5] = {1 - b, 1 - b, b, b, 1 - b};
    FrModelVertex v[10];
    for (u32 i = 0; i < 5; ++i) {
        // Each side spans a quarter of the texture whatever its length, so one full texture goes
        // once round the ring.
        const float u = 0.25f * float(i) - offset;
        v[i] = {ox[i] * size.w, oy[i] * size.h, 0, u, vOut};
        v[5 + i] = {ix[i] * size.w, iy[i] * size.h, 0, u, vIn};
    }
    // Two triangles for each of the four sides; vertices 0 to 4 are the outer corners and 5 to 9
    // the inner ones.
    static const u16 kIndices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    char16_t name[16];
    FileIdToName(kRingTexture, name);
    HHandle material = FrModelTextureMaterial(name, kBlend, materialFlags);
    HHandle model = FrModelBuild(v, 10, kIndices, 24, material);
    HandleClose(material);
    // Layer 9 is the one whose bit CRing::OnPaint tests before it calls this.
    FrameAddContent(frame, 1, &model, 9);
    HandleClose(model);
}

// The value's border, its top margin 2 smaller.
class CStatValueMargin final : public UiCtlInstance {
public:
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return std::nullopt;
        // The handlers below fill the rectangle first; the adjustment is made to their result.
        const u32 r = FrameDefProc(info, w, l);
        reinterpret_cast<FrRectF*>(l)->y1 -= 2;
        return r;
    }
};

// A missing child counts as 0 by 0, so the layouts that use this need no separate case for it.
FrSizeF Measure(u32 frame, FrSizeF available) {
    return frame ? FrameMeasure(frame, available) : FrSizeF{0, 0};
}

void Reply(uintptr_t w, FrSizeF size) {
    *reinterpret_cast<const FrMeasureMsg*>(w)->out = size;
}

// The selection ring: its texture slides round at the ring's speed.
class CRing : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // Style 0x400 picks the slower ring with the thinner band. The speed and band are read
        // once here, so a later style change does not affect them.
        const bool small = FrameTestStyle(frameId, 0x400);
        speed_ = small ? 0.2f : 0.5f;
        band_ = small ? 0.051948052f : 0.12987013f;
        FrameSetTimer(frameId, 0, kRingDelay);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && (p->layers & (1u << 9))) {
            const FrSizeF size{p->clientWidth, p->clientHeight};
            // Both parts cover the same band of the frame: the first samples the v range 0.5 to 1
            // of the texture, the second 0 to 0.5 with material flag 0x800.
            AddRingPart(frameId, offset_, band_, size, 0.5f, 1.0f, 0);
            AddRingPart(frameId, offset_, band_, size, 0.0f, 0.5f, 0x800);
        }
    }
    void OnTimer(uintptr_t w) override {
        // The timer is set again on every tick, which keeps the animation going for as long as the
        // frame exists.
        FrameSetTimer(frameId, 0, kRingDelay);
        const float elapsed = reinterpret_cast<const FrTimerMsg*>(w)->elapsed;
        // Movement follows the elapsed time and not the number of ticks, so late ticks do not slow
        // the ring. The remainder keeps the offset below 1: at speed 0.5, offset 0.9 and elapsed
        // 0.4 give 1.1, stored as 0.1.
        offset_ = std::fmod(offset_ + elapsed * speed_, 1.0f);
        // The old models carry the old offset in their vertices, so they are dropped for OnPaint
        // to build anew.
        FrameClearContent(frameId);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The offset is written through lparam, and the message still goes on to FrameDefProc,
        // whose result is returned.
        if (info->code == UI_SELECTION_MSG_GET_OFFSET) *reinterpret_cast<float*>(l) = offset_;
        return FrameDefProc(info, w, l);
    }

private:
    // In texture widths, from 0 up to but not including 1.
    float offset_ = 0;
    float speed_ = 0;
    float band_ = 0;
};

}  // namespace IUiCtlStat

using namespace IUiCtlStat;

// Draws the texture in thirds across the rectangle; size is the texture's own size, not the size
// on screen.
void UiCtlArtThirds(u32 frame, u32 fileId, FrSizeF size, FrRectF rect, u32 layer, HHandle* out) {
    // Written as a negated test so that a NaN edge is turned away together with an empty or
    // inverted rectangle. Nothing is added then and out is left untouched.
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    char16_t name[16];
    FileIdToName(fileId, name);
    FrameAddTextureThirds(frame, rect, name, size, kBlend, 0, layer, out);
}

// Stretches the whole texture over the rectangle, with the same early return for an empty one.
void UiCtlArtWhole(u32 frame, u32 fileId, FrSizeF size, FrRectF rect, u32 layer, HHandle* out) {
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    char16_t name[16];
    FileIdToName(fileId, name);
    FrameAddTexture(frame, rect, name, size, {0, 0}, size, kBlend, 0, layer, out);
}

u32 UiCtlAnimSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CRing>::Proc(info, wparam, lparam);
}

float UiCtlAnimSelectionGetOffset(u32 frame) {
    // Starts at 0, which is what the caller gets from a frame that does not answer the message.
    float offset = 0;
    FrameSendMessage(frame, UI_SELECTION_MSG_GET_OFFSET, 0, reinterpret_cast<uintptr_t>(&offset));
    return offset;
}

namespace IUiCtlStat {

// The value box of a stat: the engine's text control with a border and a least width. CStat
// creates it as child 1 through UiCtlStatValueProc.
class CStatValue final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        FrameAnswerBase(uintptr_t(q), CtlTextProc);
        *q->style |= 0x29000;
    }
    void OnAttach(uintptr_t) override {
        const u32 colour = 0xFFF0F0F0;
        CtlTextSetColor(frameId, &colour);
        CtlTextSetStyleFlags(frameId, 64);
        FramePushHandler(frameId, UiCtlBorderProc, 0);
        // Pushed after the border, so that its margin answer can start from the border's and take
        // 2 off the top.
        FramePushHandler(frameId, UiCtlBind<CStatValueMargin>::Proc, 0);
    }
    // The least width applies to what the text measured.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgMeasure) return std::nullopt;
        const u32 r = FrameDefProc(info, w, l);
        FrSizeF* out = reinterpret_cast<const FrMeasureMsg*>(w)->out;
        // The text is measured first and the width raised if need be: 9 becomes 23, 40 stays. The
        // height is not changed.
        if (out->w < 23) out->w = 23;
        return r;
    }
};

// A label on the left and its value on the right.
class CStat final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // Child 0 is the label and child 1 the value; the layout and the control messages below
        // rely on these ids. Both have all their mouse flags cleared.
        const u32 l = FrameCreate(frameId, 0x20300, 0, CtlTextProc, 0, nullptr);
        const u32 colour = 0xFFFFEAB8;
        CtlTextSetColor(l, &colour);
        FrameSetMouseFlags(l, 0, ~0u);
        const u32 v = FrameCreate(frameId, 768, 1, UiCtlStatValueProc, 0, nullptr);
        FrameSetMouseFlags(v, 0, ~0u);
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 label = Child(0), value = Child(1);
        switch (info->code) {
            case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(l) = {0, 2, 0, 2}; return true;
            case FrMsgSize: {
                const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
                const FrSizeF vs = Measure(value, {s->clientWidth, s->clientHeight});
                // The value gets its width first, at most the client width, and the label has what
                // is left. In a client 200 wide, a value of 50 sits at x 150 and the label fills 0
                // to 150; a value of 250 is cut to 200 and the label gets no width.
                const float vw = vs.w < s->clientWidth ? vs.w : s->clientWidth;
                if (value) FrameSetRect(value, {s->clientWidth - vw, 0}, {vw, s->clientHeight});
                if (label) FrameSetRect(label, {0, 0}, {s->clientWidth - vw, s->clientHeight});
                return true;
            }
            case FrMsgMeasure: {
                const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
                const FrSizeF ls = Measure(label, {m->availableWidth, m->availableHeight});
                const FrSizeF vs = Measure(value, {m->availableWidth, m->availableHeight});
                // The 5 is a gap between the two: a label of 80 by 16 and a value of 30 by 18 ask
                // for 115 by 18. When the frame is sized, that gap falls inside the label's
                // rectangle.
                Reply(w, {ls.w + 5 + vs.w, ls.h > vs.h ? ls.h : vs.h});
                return true;
            }
            default: return false;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_STAT_MSG_SET_LABEL:
                KV_ASSERTM(w != 0, "UiCtlStat: no label text");
                CtlTextSetText(Child(0), reinterpret_cast<const char16_t*>(w));
                return 0;
            case UI_STAT_MSG_SET_VALUE:
                KV_ASSERTM(w != 0, "UiCtlStat: no value text");
                CtlTextSetText(Child(1), reinterpret_cast<const char16_t*>(w));
                return 0;
            case UI_STAT_MSG_SET_NUMBER: {
                // The low 32 bits of wparam are read as a signed number.
                const s32 n = s32(u32(w));
                // A negative number is formatted by its magnitude with string 5, others with
                // string 4: -12 passes 12. Subtracting as unsigned also handles the lowest value,
                // whose magnitude 2147483648 does not fit a signed 32-bit number.
                const u16* text = n >= 0 ? TextFormat(4, {TextNum(1, u32(n))}) : TextFormat(5, {TextNum(1, u32(0) - u32(n))});
                CtlTextSetText(Child(1), TextChars(text));
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

// An edit box with a label on its left; the box's notices go to the parent.
class CLabelledEdit final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // At attach, wparam points to a slot that holds the creation parameter, so the pointer is
        // read through one extra step.
        const auto* p = reinterpret_cast<const UiLabelledEditParam*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(p != nullptr, "UiCtlLabelledEdit: no creation parameter");
        // The box is child 0 and the label child 1. The caller's style bits go to the box alone,
        // and a null label text leaves the label as created.
        FrameCreate(frameId, p->style | 0x300, 0, UiCtlEditProc, 0, nullptr);
        const u32 l = FrameCreate(frameId, 0x300, 1, CtlTextMlProc, 0, nullptr);
        if (p->label) CtlTextMlSetText(l, p->label);
        CtlTextMlSetFlags(l, 16);
        FrameSetMouseFlags(l, 0, ~0u);
    }
    void OnEnable(uintptr_t w) override {
        // The label is not touched; just the box follows the frame's enabled state.
        if (const u32 edit = Child(0)) FrameEnable(edit, u32(w));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Codes 6 to 11 from the box are repeated under this frame, so the parent can listen to it
        // as if it were the edit box. Other codes and the label's notices are not relayed here.
        if (n->childId == 0 && n->code >= 6 && n->code <= 11) FrameNotifyParent(frameId, n->code, n->wparam, n->lparam);
    }
    void OnSize(uintptr_t w) override {
        const u32 edit = Child(0), label = Child(1);
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        const FrSizeF es = Measure(edit, {s->clientWidth, s->clientHeight});
        const FrSizeF ls = Measure(label, {s->clientWidth, s->clientHeight});
        const float inset = std::fabs(es.h - ls.h) / 2;
        // Kept at 0 or more, since a low client area could otherwise give a negative height.
        const float h = s->clientHeight - 2 * inset > 0 ? s->clientHeight - 2 * inset : 0;
        const float gap = FrameGetTextHeight(frameId) / 2;
        if (label) FrameSetRect(label, {0, inset}, {ls.w, h});
        if (edit) {
            // The box starts after the label and a gap of half a text line, and takes the rest of
            // the width. With a label of 60, a gap of 8 and a client of 200 it gets x 68 and width
            // 132; in a client of 50 its width is 0.
            const float x = ls.w + gap, width = s->clientWidth - x;
            FrameSetRect(edit, {x, inset}, {width > 0 ? width : 0, h});
        }
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const FrSizeF es = Measure(Child(0), {m->availableWidth, m->availableHeight});
        const FrSizeF ls = Measure(Child(1), {m->availableWidth, m->availableHeight});
        // Asks for all the width on offer, because the box stretches, and for the taller child's
        // height.
        Reply(w, {m->availableWidth, es.h > ls.h ? es.h : ls.h});
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 edit = Child(0), label = Child(1);
        switch (info->code) {
            // Measured with practically unlimited room, so the result is the label's natural size
            // and not the one the current layout allows. Callers can use it to line up several
            // labels.
            case UI_LABELLED_EDIT_MSG_LABEL_SIZE:
                *reinterpret_cast<FrSizeF*>(l) = Measure(label, {1e6f, 1e6f});
                return 0;
            case UI_LABELLED_EDIT_MSG_LABEL_COLOR:
                if (label) CtlTextMlSetLinkColor(label, reinterpret_cast<const u32*>(w));
                return 0;
            // Codes up to 75 are handed to the box and return 0 if it is gone; higher ones are
            // left to FrameDefProc.
            default:
                // The edit box's own messages.
                if (info->code <= 75) return edit ? FrameSendMessage(edit, info->code, w, l) : 0;
                return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IUiCtlStat

u32 UiCtlStatValueProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CStatValue>::Proc(info, wparam, lparam);
}

u32 UiCtlStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CStat>::Proc(info, wparam, lparam);
}

u32 UiCtlLabelledEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CLabelledEdit>::Proc(info, wparam, lparam);
}

// Returns 0 by 0 when the frame does not answer.
FrSizeF UiCtlLabelledEditGetLabelSize(u32 frame) {
    FrSizeF size{0, 0};
    FrameSendMessage(frame, UI_LABELLED_EDIT_MSG_LABEL_SIZE, 0, reinterpret_cast<uintptr_t>(&size));
    return size;
}

namespace IUiCtlStat {

// A panel with its title in a band along the top.
class CTitledPanel final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        const FrRectF& r = p->client;
        // The art is 32 high and reaches 12 above the client's top edge: with y1 at 200 it covers
        // 180 to 212, while the title text keeps to 180 to 200. This is drawn for layer bit 0 and
        // the title for bit 3, and each is added just when its layer is asked for.
        if (p->layers & 1) UiCtlArtThirds(frameId, kPanelTexture, {128, 32}, {r.x0 + 5, r.y1 - 20, r.x1 - 5, r.y1 + 12}, 0);
        if (p->layers & 8) {
            if (const char16_t* title = FrameGetTitle(frameId)) {
                s32 style = s32(64);
                FrameAddText(frameId, title, ~0u, {r.x0 + 32, r.y1 - 20, r.x1 - 32, r.y1}, 20 | 1, style, 0, 0xFFDCDCDC,
                             nullptr, 3);
            }
        }
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        // The top margin of 20 matches the height of the title's band, which keeps the content
        // clear of it.
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 20};
        return true;
    }
};

// The engine's slider with the product's track and thumb. The track is drawn in thirds so that it
// can stretch, the thumb as one piece; other parts are left to the base.
class CSlider final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlSliderProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        const bool enabled = FrameIsEnabled(frameId);
        HHandle* out = reinterpret_cast<HHandle*>(u->d);
        if (u->a == CTL_SLIDER_DRAW_TRACK) {
            UiCtlArtThirds(frameId, enabled ? kTrackTexture : kTrackDisabled, {32, 16}, u->rect, u->c, out);
            return true;
        }
        if (u->a == CTL_SLIDER_DRAW_THUMB) {
            UiCtlArtWhole(frameId, enabled ? kThumbTexture : kThumbDisabled, {32, 32}, u->rect, u->c, out);
            return true;
        }
        return false;
    }
    // The art depends on the enabled state, so the content is dropped and drawn again when that
    // changes.
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_SLIDER_MSG_GET_METRICS) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlSliderMetrics*>(l) = {16.0f, 32.0f, 32.0f};
        return 0;
    }
};

class CTextFont3 final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    void OnAttach(uintptr_t) override { FrameSetFont(frameId, 3); }
};

// A small product button in a tip's frame; the button's notices and control
// messages pass through the frame.
class CTipButton final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        // The frame's style bits above the low ten are passed on to the button, as is the creation
        // parameter, so a caller configures this frame as it would the button itself.
        const u32 b = FrameCreate(frameId, FrameTestStyle(frameId, ~0x3FFu) | 0x280, 0, UiCtlBtnProc, param, nullptr);
        FrameSetHandlerFlags(b, UiCtlBtnProc, UI_BTN_SMALL, 0);
    }
    void OnEnable(uintptr_t w) override {
        const bool on = w != 0;
        const u32 button = Child(0);
        if (button) FrameEnable(button, on);
        // The frame and the button get the same mouse flags, so neither reacts to the mouse while
        // disabled. A missing button is skipped.
        for (u32 f : {frameId, button}) {
            if (!f) continue;
            if (on) FrameSetMouseFlags(f, 17, 0);
            else FrameSetMouseFlags(f, 0, ~0u);
        }
    }
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgGetMargins: {
                // The tip's margins, each 2 smaller.
                const u32 r = FrameDefProc(info, w, l);
                FrRectF* m = reinterpret_cast<FrRectF*>(l);
                m->x0 -= 2, m->y0 -= 2, m->x1 -= 2, m->y1 -= 2;
                return r;
            }
            case FrMsgChildNotify: {
                const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
                // An empty result leaves low codes and other children to the usual handling. The 0
                // returned below is a real answer and ends the handling of the notice.
                if (n->childId != 0 || n->code <= 5) return std::nullopt;
                FrameNotifyParent(frameId, n->code, n->wparam, n->lparam);
                return 0;
            }
            case FrMsgMeasure: {
                const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
                const u32 button = Child(0);
                // The size asked for is the button's own; nothing is added for the tip's frame.
                Reply(w, button ? FrameMeasure(button, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0});
                return 0;
            }
            default: return std::nullopt;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Codes below FrMsgUiBase are taken as meant for the button, and its result is returned,
        // or 0 without a button.
        if (info->code >= FrMsgUiBase) return FrameDefProc(info, w, l);
        const u32 button = Child(0);
        return button ? FrameSendMessage(button, info->code, w, l) : 0;
    }
};

// An edit box that gives up the focus on the keys its handler flags do not
// keep (1 enter, 2 escape, 4 tab).
class CEditReleaseFocus final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlEditProc); }
    void OnNotify(uintptr_t w, uintptr_t) override {
        const u32 code = reinterpret_cast<const FrNotifyInfo*>(w)->code;
        // Maps the notice to its handler flag; any other notice gives 0 and is ignored. With flags
        // 3, enter and escape keep the focus and tab releases it.
        const u32 keep = code == CTL_EDIT_NOTIFY_ENTER ? 1 : code == CTL_EDIT_NOTIFY_ESCAPE ? 2 : code == CTL_EDIT_NOTIFY_TAB ? 4 : 0;
        // The focus is checked first so that a late notice cannot take it from another frame that
        // has gained it meanwhile.
        if (keep && !(handlerFlags & keep) && FrameHasFocus(frameId)) FrameSetFocus(0);
    }
};

class CPlusButton final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The small look comes from the flag given with the base, so it is in place without a
        // later call such as CTipButton makes.
        FrameAnswerBase(uintptr_t(q), UiCtlBtnProc, UI_BTN_SMALL);
        *q->style |= 0x8000;
    }
    void OnAttach(uintptr_t) override { CtlBtnSetLiteral(frameId, u"+"); }
    // Wider than the button below measured.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgMeasure) return std::nullopt;
        const u32 r = FrameDefProc(info, w, l);
        // Added to the base button's result, so a measured width of 20 becomes 36 and the height
        // stays.
        reinterpret_cast<const FrMeasureMsg*>(w)->out->w += 16;
        return r;
    }
};

}  // namespace IUiCtlStat

u32 UiCtlTitledPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTitledPanel>::Proc(info, wparam, lparam);
}

u32 UiCtlSliderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CSlider>::Proc(info, wparam, lparam);
}

u32 UiCtlTextFont3Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTextFont3>::Proc(info, wparam, lparam);
}

u32 UiCtlTipButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTipButton>::Proc(info, wparam, lparam);
}

u32 UiCtlEditReleaseFocusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CEditReleaseFocus>::Proc(info, wparam, lparam);
}

u32 UiCtlPlusButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CPlusButton>::Proc(info, wparam, lparam);
}
