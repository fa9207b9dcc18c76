/*
 * Runs the body scale control: a slider, a marker and a label laid over the right half of the
 * screen and lined up with the character. On each draw the step asks the scene for the character's
 * vertical span and moves its children when that span has shifted enough. Slider changes are
 * written to the context's appearance, and the context's change messages bring the slider back in
 * line. When the slider draws its thumb it builds the bar model and sends the step a reference,
 * through which the step sways the bar's texture.
 */
#include "ui/charcreate/CrBodyScale.h"

#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "client/CharData.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiPregame.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrMsg.h"

namespace ICrBodyScale {
constexpr u32 kEdgeStrip = 164461;
constexpr u32 kBar = 164459;
constexpr u32 kMarker = 164463;
constexpr u32 kChangedSound = 175332;
constexpr u32 kLabelColor = 0xFFFFEAB8;

struct Step : UiCtlInstance {
    CrContext* context = nullptr;
    // The span last used for placing, in screen units from -1 to 1, not necessarily the one last
    // reported.
    float extent[2] = {1.0f, 1.0f};  // bottom, top
    // The step's own reference to the newest thumb model; null until the slider has drawn one.
    HHandle bar = nullptr;
    float wobble = 0;
};

FrSizeF Screen() {
    FrSizeF size{};
    FrameGetGeometry(0, nullptr, &size, nullptr, nullptr);
    return size;
}

void UpdateValue(Step* s) {
    if (const u32 slider = FrameGetChild(s->frameId, kCrBodyScaleSlider))
        CtlSliderSetValue(slider, CrBodyScaleValue(CrContextCurrentAppearance(s->context)));
}

// Turns the span into heights within the frame: -1 is the bottom edge, 1 the top. With a height of
// 800 and a span of -0.5 to 0.5, B is 200 and T is 600, so the slider starts at 152 and is 432
// high, and the marker starts at 168 and is 400 high. The marker covers the rightmost 32 units of
// the slider's width.
void Place(Step* s, bool valid) {
    const u32 slider = FrameGetChild(s->frameId, kCrBodyScaleSlider);
    if (!slider) return;
    if (!valid) {
        FrameFade(slider, 1, 0, 1, 0);
        return;
    }
    if (FrameGetAlpha(slider) < 1) FrameFade(slider, 0, 1, 1, 0);
    const float W = Screen().w;
    FrSizeF parent{};
    FrameGetGeometry(s->frameId, nullptr, nullptr, &parent, nullptr);
    const float B = (s->extent[0] + 1) / 2 * parent.h, T = (s->extent[1] + 1) / 2 * parent.h;
    FrameSetRect(slider, {0, B - 48}, {W / 2, T - B + 32});
    if (const u32 marker = FrameGetChild(s->frameId, kCrBodyScaleMarker)) FrameSetRect(marker, {W / 2 - 32, B - 32}, {32, T - B});
    if (const u32 label = FrameGetChild(s->frameId, kCrBodyScaleLabel)) FrameMove(label, {W / 2 - 144, B + 82});
}

void Draw(Step* s, float seconds) {
    float extent[2] = {0, 0};
    if (s->context->scene) FrameSendMessage(s->context->scene, kUiPregameGetNewCharScreenSpan, 0, uintptr_t(extent));
    // Without a scene, or without an answer from it, both ends stay 0 and count as no span. A span
    // reaching past the screen at either end is refused too.
    const bool valid = (extent[0] != 0 || extent[1] != 0) && extent[1] <= 1 && extent[0] >= -1;
    const u32 slider = FrameGetChild(s->frameId, kCrBodyScaleSlider);
    if (valid) {
        // Only the top end is compared, relative to its stored value, so that small movements of
        // the figure do not shake the control. From 0.5, a new top of 0.54 is a change of 0.08 and
        // is ignored, while 0.56 gives 0.12 and moves it. A stored top of 0 cannot be divided by
        // and counts as moved.
        const float moved = s->extent[1] != 0 ? std::fabs((extent[1] - s->extent[1]) / s->extent[1]) : 1;
        // A slider that has almost faded out is placed again even if the figure stood still,
        // because Place is also what fades it back in.
        if (moved > 0.1f || (slider && FrameGetAlpha(slider) < 0.2f)) {
            s->extent[0] = extent[0];
            s->extent[1] = extent[1];
            Place(s, true);
        }
    } else {
        UpdateValue(s);
        Place(s, false);
    }
    s->wobble += seconds;
    if (s->bar) {
        // The texture slides by at most about 0.011 of its width to either side, once back and
        // forth in roughly 1.1 seconds.
        const float offset[3] = {std::sin(5.737337f * s->wobble) * 0.011021f, 0, 0};
        GrTransPush(GR_TRANS_TEXTURE);
        // The offset is built on a pushed identity, so whatever texture transform was current
        // neither leaks into the bar nor gets lost.
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, offset);
        GrModelSetTextureTransform(s->bar, 0);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
}

void Paint(Step* s, const FrPaintInfo* p) {
    if (!(p->layers & 1)) return;
    HHandle material = CrFileMaterial(kEdgeStrip, 48, 7, 0, 992);
    // If the strip's texture cannot be loaded, the frame is simply painted without it.
    if (!material) return;
    const float w = p->clientWidth;
    FrameAddImageModel(s->frameId, {w - 16, 0, w, Screen().h}, material, {1, 0.6933594f}, {0, 0}, 0, nullptr);
    HandleClose(material);
}

void Attach(Step* s) {
    const u32 label = FrameCreate(s->frameId, 0x9000, kCrBodyScaleLabel, CtlTextProc, 0, u"Label");
    CtlTextSetText(label, CrText(418));
    FrameSetFont(label, 8);
    CtlTextSetColor(label, &kLabelColor);
    CtlTextSetStyleFlags(label, 16);
    FrameSetMouseFlags(label, 0, ~0u);
    // These are the limits of a signed four-bit number, the form in which CrBodyScaleValue reads
    // the field.
    const CtlSliderRange range{-8, 7};
    FrameCreate(s->frameId, 0, kCrBodyScaleSlider, CrBodyScaleSliderProc, uintptr_t(&range), u"ScaleSlider");
    const u32 marker = FrameCreate(s->frameId, 0, kCrBodyScaleMarker, CrBodyScaleMarkerProc, 0, u"SliderMarker");
    FrameSetMouseFlags(marker, 0, ~0u);
    // Has to follow the slider's creation, since UpdateValue does nothing while that child is
    // missing.
    UpdateValue(s);
    FrameApplyLayout(s->frameId, u"CharCreate-AppearanceBodyScale");
    for (u32 code : {u32(FrMsgDraw), CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_PROFESSION_CHANGED})
        FrameRegisterNotify(s->frameId, code);
}

// The bar under the thumb: two stretched parts and a fixed 87-wide end.
HHandle BarModel(const FrRectF& r) {
    // The split is measured from 0, so the end part is 87 wide for a rectangle starting at x 0: at
    // a width of 400 the first part runs from 0 to 313 and stretches, the second from 313 to 400.
    // There d is 0.00125, half a unit's share of the width, which keeps sampling just inside the
    // texture's side edges.
    const float w = r.x1 - r.x0, d = 0.5f / w;
    const float v[6][5] = {{r.x0, r.y0, 0, d, 0.015625f},          {r.x0, r.y1, 0, d, 0.984375f},
                           {w - 87, r.y0, 0, 0.8300781f, 0.015625f}, {w - 87, r.y1, 0, 0.8300781f, 0.984375f},
                           {r.x1, r.y0, 0, 1 - d, 0.015625f},       {r.x1, r.y1, 0, 1 - d, 0.984375f}};
    // The vertices come in pairs, y0 then y1, for three columns; each run of six indices joins two
    // neighbouring columns into a quad, and the middle pair is shared.
    static const u16 kIndices[12] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
    HHandle material = CrFileMaterial(kBar, 48, 7, 2048, 992);
    if (!material) return nullptr;
    HHandle geoset = GrGeosetCreate(6, 257, v, 12, kIndices, 0);
    HHandle model = geoset ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    if (geoset) HandleClose(geoset);
    HandleClose(material);
    if (!model) return nullptr;
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
    return model;
}

class CStep : public Step {
public:
    void OnAttach(uintptr_t w) override {
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrBodyScale: no context");
        Attach(this);
    }
    void OnDetach() override {
        if (bar) HandleClose(bar);
    }
    void OnPaint(uintptr_t w) override {
        if (w) Paint(this, reinterpret_cast<const FrPaintInfo*>(w));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Both a change and the release store the value and play the sound; notices from other
        // children or with other codes are ignored.
        if (n->childId != kCrBodyScaleSlider || (n->code != CTL_SLIDER_NOTIFY_CHANGED && n->code != CTL_SLIDER_NOTIFY_RELEASED))
            return;
        const u32 slider = Child(kCrBodyScaleSlider);
        const s32 value = slider ? CtlSliderGetValue(slider) : 0;
        // A negative value is passed as its two's complement: the low four bits of -3 are 13,
        // which CrBodyScaleValue reads as -3 again.
        CrContextSetAppearanceField(context, kCharFieldBodyScale, u32(value));
        CrPlaySound(kChangedSound);
    }
    void OnShow(uintptr_t w) override {
        if (!w) return;
        FrameFade(frameId, 0, 1, 1, FR_FADE_JUMP);
        UpdateValue(this);
    }
    void OnSize(uintptr_t) override {
        // Forgets the placing made for the old size, so Draw measures the next span against a top
        // of 1.
        extent[0] = extent[1] = 1.0f;
        const FrSizeF screen = Screen();
        FrameSetRect(frameId, {screen.w / 2, 0}, {screen.w / 2, screen.h});
        UpdateValue(this);
    }
    void OnDraw(uintptr_t w) override {
        if (w) Draw(this, reinterpret_cast<const FrDrawMsg*>(w)->seconds);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kCrBodyScaleBarModel:
                // The message hands over a reference that the step must close, so the previous one
                // is released before it is replaced.
                if (bar) HandleClose(bar);
                bar = reinterpret_cast<HHandle>(w);
                return 0;
            case CR_MSG_APPEARANCE_CHANGED:
            case CR_MSG_SEX_CHANGED:
            case CR_MSG_PROFESSION_CHANGED: UpdateValue(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};
}  // namespace ICrBodyScale

using namespace ICrBodyScale;

// Sign-extends the four-bit field: 7 stays 7, 8 becomes -8 and 13 becomes -3.
s32 CrBodyScaleValue(u32 appearance) {
    const u32 raw = CharDataUnpackField(kCharFieldBodyScale, appearance) & 15;
    return raw >= 8 ? s32(raw) - 16 : s32(raw);
}

// Gives the span the children were last placed by. Returns 0 and leaves out untouched when the
// frame yields no step instance.
u32 CrBodyScaleGetExtent(u32 frame, float out[2]) {
    const CStep* s = UiCtlInstanceOf<CStep>(frame, CrBodyScaleProc);
    if (!s) return 0;
    out[0] = s->extent[0];
    out[1] = s->extent[1];
    return 1;
}

u32 CrBodyScaleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStep>::Proc(info, w, l);
}

namespace ICrBodyScale {

// The vertical scale slider: its thumb is the bar's model, which the scale
// also gets; it draws no track.
class CSlider final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The style is added before the base is named, so the stock slider behind this class works
        // vertically.
        if (q && q->style) *q->style |= CTL_SLIDER_VERTICAL;
        FrameAnswerBase(uintptr_t(q), CtlSliderProc);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_SLIDER_MSG_GET_METRICS) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlSliderMetrics*>(l) = {16, 32, Screen().w / 2};
        return 0;
    }
    // Returning true marks the drawing as handled. The track is answered without adding anything,
    // which is how it stays invisible, and a thumb whose model could not be built is likewise left
    // undrawn.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        if (info->code != FrMsgUpdate || (u->a != CTL_SLIDER_DRAW_TRACK && u->a != CTL_SLIDER_DRAW_THUMB)) return false;
        if (u->a == CTL_SLIDER_DRAW_TRACK) return true;
        HHandle model = BarModel(u->rect);
        if (!model) return true;
        FrameAddContent(frameId, 1, &model, u->c);
        if (auto* out = reinterpret_cast<HHandle*>(u->d)) *out = HandleDuplicate(model);
        // The step and the optional output each get their own duplicate, so the local reference
        // can be closed below without taking the model from them. This happens at each thumb
        // drawing, which is why the step has to swap its bar.
        FrameSendMessage(FrameGetParent(frameId), kCrBodyScaleBarModel, uintptr_t(HandleDuplicate(model)), 0);
        HandleClose(model);
        return true;
    }
};

// The marker at the scale's value.
class CMarker final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kMarker, name);
        FrameAddTextureThirds(frameId, p->client, name, {32, 32}, 7, 0, 1, nullptr);
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {1, 3, 1, 3};
        return true;
    }
};

}  // namespace ICrBodyScale

u32 CrBodyScaleSliderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICrBodyScale::CSlider>::Proc(info, w, l);
}

u32 CrBodyScaleMarkerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICrBodyScale::CMarker>::Proc(info, w, l);
}
