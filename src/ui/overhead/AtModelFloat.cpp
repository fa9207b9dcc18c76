/*
 * Floats numbers and texts over an agent as textured models that follow three time curves. On
 * attach a number builds its digit quads at once, while a text waits until its decoded string
 * arrives; both then go through Finish, which fixes the size, pushes the element clear of those
 * already floating and registers it for the frame update. From there Update drives scale, opacity
 * and height until the curves run out, then destroys the frame. Numbers borrow digit materials and
 * an icon list from s_module, so the module start must come before the first number.
 */
#include "ui/overhead/AtModelFloat.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFont.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiIcon.h"
#include "ui/overhead/AtBase.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmCam.h"

namespace IAtModelFloat {

constexpr float kModelUnit = 0.0025f;
constexpr u32 kDigitFiles[5] = {265565, 265566, 265567, 265568, 265569};

struct Curve {
    std::vector<AtModelKey> keys;
    bool spline;
};
struct CurveSet {
    Curve scale, alpha, rise;
    float duration;
};

// The duration is the latest last key of the three curves, which relies on keys sorted by time.
// Set 2's rise has a single key at 0, so its 1.25 seconds come from the alpha curve.
CurveSet MakeSet(Curve scale, Curve alpha, Curve rise) {
    float d = 0;
    for (const Curve* c : {&scale, &alpha, &rise})
        if (!c->keys.empty()) d = std::max(d, c->keys.back().time);
    return {std::move(scale), std::move(alpha), std::move(rise), d};
}

const CurveSet* Sets() {
    // Set 0 serves positive numbers, set 1 zero and negative ones, set 2 texts. Set 0's alpha
    // starts at 0.001, not 0: Update destroys an element whose alpha is 0, so a first step of no
    // time would end it.
    static const CurveSet sets[3] = {
        MakeSet({{{0, 0.7574f}}, true},
                {{{0, 0.001f}, {0.200865f, 0.37137f}, {0.424039f, 1.0f}, {0.837391f, 1.0f}, {1.080876f, 0.37137f},
                  {1.25f, 0}},
                 true},
                {{{0, 42.102146f}, {1.25f, 150}}, false}),
        MakeSet({{{0, 0.7574f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}}, true},
                {{{0, 1}, {1.12f, 1}, {1.25f, 0}}, true}, {{{0, 42.102146f}, {1.25f, 150}}, true}),
        MakeSet({{{0, 0.432134f}, {0.218691f, 0.7574f}}, false}, {{{0, 1}, {1.12f, 1}, {1.25f, 0}}, false},
                {{{0, 22.102146f}}, false}),
    };
    return sets;
}

float Eval(const Curve& c, float t) {
    return AtModelCurveEval(c.keys.data(), u32(c.keys.size()), t, c.spline);
}

// digits[i] is the material made from kDigitFiles[i], null where its texture did not load. The
// module owns these handles and the numbers only borrow them.
struct Module {
    u32 started = 0;
    HHandle icons = nullptr;
    HHandle digits[5] = {};
};
Module s_module;

HHandle DigitMaterial(u32 file) {
    for (u32 i = 0; i < 5; ++i)
        if (kDigitFiles[i] == file) return s_module.digits[i];
    return nullptr;
}

class CAtModelFloat : public CAtBase {
public:
    // The floating list deals in plain pointers, so the element must leave it before it is gone.
    // This also runs for a text that ended before Finish linked it.
    ~CAtModelFloat() override {
        if (model) HandleClose(model);
        AtFloatUnlink(this);
    }
    u32 Layout() override {
        if (!Project()) return 0;
        // The box uses elementScale, not the animated scale, so it keeps its size while the model
        // grows or shrinks.
        Place(width * elementScale, height * elementScale);
        return 1;
    }
    FrSizeF Measure() const { return {elementScale * width, elementScale * height}; }

    // Runs once per element, when width, height and model are known. elementScale must be set
    // before Layout, which sizes the rectangle from it.
    void Finish() {
        if (model) {
            GrTransIdentity(GR_TRANS_MODEL);
            GrTransScale(GR_TRANS_MODEL, kModelUnit);
            GrModelSetTransform(static_cast<HGrModel>(model), 0);
        }
        float d2 = 0;
        const bool hasView = agent && AvIsAgentValid(agent);
        if (hasView) {
            Vec3 eye{}, target{}, at{};
            float fov = 0;
            GmCamComputeView(&eye, &target, &fov);
            AvGetPosition(&at, agent);
            const float dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
            d2 = dx * dx + dy * dy + dz * dz;
        }
        elementScale = AtModelFloatScale(PrGetNumber(7), FrFontGetScale(), hasView, d2);
        flags |= AT_THREE_QUARTERS;
        if (Layout()) FrameMove(frameId, position);
        // This element is not linked yet, so the count holds only the others.
        const u32 others = AtFloatCount();
        if (others >= 2) {
            PushSideways(10);
        } else if (others == 1) {
            // A lone neighbour whose rectangle is all zero gives nothing to push against, so this
            // element moves by its own scaled width plus 10.
            const CAtBase* o = AtFloatAt(0);
            if (o->rect[0] || o->rect[1] || o->rect[2] || o->rect[3]) PushSideways(10);
            else offset.x += width * elementScale + 10;
        }
        // Update adds the rise to this saved offset. Adding it to offset.y itself would pile up
        // the rise of each step.
        savedOffset = offset;
        ready = true;
        // Project shows the frame when the anchor is on screen, so it is hidden again until the
        // first Update has set its alpha and scale.
        Hide();
        FrameRegisterNotify(frameId, FrMsgUpdateAll);
        AtFloatLink(this);
        FrameEnable(frameId, 0);
    }

    // False when the frame destroyed itself.
    // A number whose digits' art is missing still runs its curves; a text
    // waits for its decoded text.
    bool Update(float dt) {
        // An element that cannot show ends at the next frame (not inside the
        // toolkit's call that told it so).
        if (ended) {
            // The end of the frame can take this object with it, so nothing after a FrameDestroy
            // here touches a member, and a caller must do the same on false.
            FrameDestroy(frameId);
            return false;
        }
        if (!ready) return true;
        elapsed += dt;
        const u32 set = curveSet;
        if (elapsed > AtModelCurveSetDuration(set)) {
            FrameDestroy(frameId);
            return false;
        }
        const AtModelCurves c = AtModelCurveSet(set, elapsed);
        scale = std::max(0.0f, c.scale * elementScale);
        // The spline can overshoot its keys: set 1 at 0.56 seconds lies between two keys of 1 and
        // still gives 1.0625.
        alpha = std::clamp(c.alpha, 0.0f, 1.0f);
        // The rise follows elementScale, not the animated scale. A number of set 0 with
        // elementScale 1 and its offset of -20 goes from about 22 to 130.
        offset.y = c.rise * elementScale + savedOffset.y;
        if (alpha == 0 || scale == 0) {
            FrameDestroy(frameId);
            return false;
        }
        FrameSetAlpha(frameId, alpha);
        if (model) {
            GrTransIdentity(GR_TRANS_MODEL);
            GrTransScale(GR_TRANS_MODEL, scale * kModelUnit);
            GrModelSetTransform(static_cast<HGrModel>(model), 0);
        }
        // Off screen the frame is not moved, but elapsed runs on, so the element still ends on
        // time.
        if (Layout()) FrameMove(frameId, position);
        return true;
    }

    FrPointF savedOffset{0, 0};
    HHandle model = nullptr;
    bool ready = false;
    bool ended = false;
    float width = 0, height = 0;
    float alpha = 0;
    u32 source = 0;
    u32 curveSet = 0;
    float elapsed = 0;
    float elementScale = 1;
};

class CAtModelNumber : public CAtModelFloat {
public:
    ~CAtModelNumber() override {
        // The icon's cell belongs to the shared list and has to go back to it. After the shutdown
        // the list is null and there is nothing to return the cell to.
        if (iconEntry >= 0 && s_module.icons) FrameImageListFreeEntry(s_module.icons, u32(iconEntry));
    }
    void Init(const AtModelNumberDesc& d) {
        agent = d.agent;
        kind = d.kind;
        icon = d.icon;
        iconMode = d.iconMode;
        source = d.source;
        value = d.value;
        offset.y = -20;
        width = height = 0;
        elapsed = 0;
        curveSet = value > 0 ? 0 : 1;
        // Build sets width and height from the digits, Label may enlarge both, and Finish places
        // the result, so the order matters.
        Build();
        if (iconMode == 2 && icon) Label(d);
        Finish();
    }

    void Build() {
        u32 glyphs[6];
        const u32 g = AtModelNumberGlyphs(value, glyphs);
        // Each quad is 32 wide but the next starts 16 further on, so neighbours overlap by half.
        // The value 25 has three glyphs with its plus: width 48, x0 -24, quads from -24, -8 and 8.
        width = 16.0f * float(g);
        height = 52;
        const float x0 = -8.0f * float(g);
        std::vector<FrModelVertex> v;
        std::vector<u16> idx;
        for (u32 i = 0; i < g; ++i) {
            // The digit texture is a grid of 4 by 4 cells. The plus, glyph 11, sits in column 3
            // and row 2, so u is 0.75 and t is 0.5; the bottom vertices take t + 0.25.
            const float u = float(glyphs[i] % 4) * 0.25f, t = float(glyphs[i] / 4) * 0.25f;
            const float l = x0 + 16.0f * float(i), r = l + 32;
            const u16 b = u16(v.size());
            v.push_back({l, 0, 0, u, t + 0.25f});
            v.push_back({r, 0, 0, u + 0.25f, t + 0.25f});
            v.push_back({l, 32, 0, u, t});
            v.push_back({r, 32, 0, u + 0.25f, t});
            for (u16 k : {0, 1, 2, 2, 1, 3}) idx.push_back(u16(b + k));
        }
        HHandle geosets[2] = {GrGeosetCreate(u32(v.size()), kFrModelFormat, v.data(), u32(idx.size()), idx.data(), 0),
                              nullptr};
        HHandle materials[2] = {DigitMaterial(AtModelNumberDigitFile(kind, value, source)), nullptr};
        u32 parts = 1;
        // iconEntry holds one cell, so a second Build would lose the first.
        KV_ASSERTM(iconEntry == -1, "AtModelNumber");
        if (iconMode == 1 && icon && s_module.icons) {
            iconEntry = s32(FrameImageListAllocEntry(s_module.icons));
            UiIconDraw(s_module.icons, u32(iconEntry), *icon, 0);
            FrUv size{}, origin{};
            if (HHandle m = FrameImageListGetEntry(s_module.icons, u32(iconEntry), &size, &origin)) {
                // A gap of 10 and an icon of 32 make up the 42 added to width below. x0 comes from
                // the digits alone, so the icon does not shift them.
                const float l = x0 + width + 10, r = l + 32;
                const FrModelVertex q[4] = {{l, 0, 0, origin.u, origin.v + size.v},
                                            {r, 0, 0, origin.u + size.u, origin.v + size.v},
                                            {l, 32, 0, origin.u, origin.v},
                                            {r, 32, 0, origin.u + size.u, origin.v}};
                const u16 qi[6] = {0, 1, 2, 2, 1, 3};
                geosets[1] = GrGeosetCreate(4, kFrModelFormat, q, 6, qi, 0);
                materials[1] = m;
                parts = 2;
            }
            width += 42;
        }
        // Without its digit texture a number draws nothing but still floats.
        if (materials[0]) model = GrModelCreate(parts, geosets, materials, nullptr, nullptr);
        // The geosets and the icon's material were obtained here and are closed here. materials[0]
        // belongs to s_module and must stay open for other numbers.
        for (HHandle g2 : geosets) HandleClose(g2);
        if (parts == 2) HandleClose(materials[1]);
        if (!model) LogPrintA(2, "AtModelNumber: the digits' material is missing");
    }

    void Label(const AtModelNumberDesc& d) {
        // The label is yellow for a valid source whose allegiance is not 3, else pale red.
        // AtModelNumberDigitFile makes the same test for kind 0 values of zero or less.
        const bool friendSource = source && AvIsAgentValid(source) && GmApiAgentAllegiance(source) != 3;
        const u32 colour = friendSource ? 0xFFFFFF00u : 0xFFFF8080u;
        const u32 text = FrameCreate(frameId, 0x61200, 2, CtlTextProc, 0, nullptr);
        if (!text) return;
        CtlTextSetColor(text, &colour);
        if (d.label) CtlTextSetText(text, TextChars(d.label));
        CtlTextSetStyleFlags(text, 16);
        FrameSetFont(text, d.labelFont);
        const FrSizeF s = FrameMeasure(text, {0, 0});
        // Centres the label on the digits: a label 100 wide over digits 48 wide starts at -26.
        // This needs the digits' own width, so width is raised only afterwards.
        FrameSetRect(text, {-(s.w - width) / 2, -20}, {s.w, s.h});
        width = std::max(width, s.w);
        height += s.h;
    }

    const u32* icon = nullptr;
    s32 iconEntry = -1;
    u32 iconMode = 0;
};

// text holds the coded string with its terminator and, from index mark on, the decoded one. mark
// is -1 while there is no decoded string.
class CAtModelText : public CAtModelFloat {
public:
    void Init(const AtModelTextDesc& d) {
        agent = d.agent;
        kind = d.kind;
        colour = d.colour;
        font = d.font;
        FrameSetFont(frameId, font);
        source = d.source;
        value = 0;
        curveSet = 2;
        elapsed = 0;
        mark = -1;
        text.clear();
        Hide();
        if (d.text) {
            const u16* end = d.text;
            while (*end) ++end;
            text.assign(d.text, end + 1);
            // The decoded string comes back through OnText to Arrived, which appends to text, so
            // text and mark must be set before this call.
            FrTextSetString(FrFrameFromId(frameId), d.text, 0);
        }
    }
    void Arrived(const char16_t* decoded) {
        if (decoded) {
            mark = s32(text.size());
            for (const char16_t* c = decoded; *c; ++c) text.push_back(u16(*c));
            text.push_back(0);
        } else {
            if (mark >= 0) text.resize(u32(mark));
            mark = -1;
        }
        // The model is built once; a string arriving after that changes only the stored text.
        if (mark < 0 || ready) return;
        const char16_t* shown = reinterpret_cast<const char16_t*>(text.data() + mark);
        // The terminator is not counted: with 5 coded entries, "Hi" makes mark 5 and the size 8,
        // so n is 2 and the layout rectangle is 64 wide.
        const u32 n = u32(text.size()) - u32(mark) - 1;
        const FrRectF r{0, 0, float(n) * 32, 32};
        const FrSizeF s = FrameMeasureText(frameId, shown, n, r, 1, -1, 0);
        width = s.w;
        height = s.h;
        TArray<HHandle> models{4};
        FrTextLayoutArgs args{shown, n, &r, 1, -1, 64, colour, nullptr, &models};
        FrameDrawText(frameId, args);
        if (!models.Count()) {
            // An empty text draws nothing: the element ends.
            LogPrintA(2, "AtModelText: the text drew no model");
            ended = true;
            // Finish has not run for this element, so it must register here for the update that
            // will destroy it.
            FrameRegisterNotify(frameId, FrMsgUpdateAll);
            return;
        }
        // The element keeps its own handle to the first model, closed in the destructor; the
        // handles in the array are all released here.
        model = HandleDuplicate(models[0]);
        for (u32 i = 0; i < models.Count(); ++i) HandleClose(models[i]);
        Finish();
    }
    u32 colour = 0;
    std::vector<u16> text;
    s32 mark = -1;
    u32 font = 0;
};

// The shared answers of the floating models.
template <class Base>
class CFloating : public Base {
public:
    void OnPaint(uintptr_t) override {
        if (this->model) FrameAddContent(this->frameId, 1, &this->model, 8);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, this->Measure()); }
    void OnUpdateAll(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrUpdateAllMsg*>(w)) this->Update(m->raw);
    }
};

// On attach, w points to a slot that holds the record's address. A null w and an empty slot both
// give null.
template <class Desc>
const Desc* Param(uintptr_t w) {
    return reinterpret_cast<const Desc*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
}

class CNumber : public CFloating<CAtModelNumber> {
public:
    void OnAttach(uintptr_t w) override { Init(*Param<AtModelNumberDesc>(w)); }
};

class CText : public CFloating<CAtModelText> {
public:
    void OnAttach(uintptr_t w) override { Init(*Param<AtModelTextDesc>(w)); }
    void OnText(uintptr_t w) override {
        if (w) Arrived(reinterpret_cast<const FrTextReadyMsg*>(w)->text);
    }
};

}  // namespace IAtModelFloat

using namespace IAtModelFloat;

// Keys must be sorted by time. Before the first key the result is the first value, after the last
// key the last value. The linear keys {0, 42.1} and {1.25, 150} at 0.625 give s = 0.5 and about
// 96.05.
float AtModelCurveEval(const AtModelKey* k, u32 n, float t, bool spline) {
    if (!n) return 0;
    const AtModelKey* at = std::lower_bound(k, k + n, t, [](const AtModelKey& key, float v) { return key.time < v; });
    if (at == k + n || n == 1) return k[n - 1].value;
    // lower_bound finds the first key not earlier than t, so the segment starts one key before it,
    // or at key 0 when t is at or before the first key.
    u32 i = at == k ? 0 : u32(at - k) - 1;
    if (t < k[i].time) return k[i].value;
    const float span = k[i + 1].time - k[i].time;
    const float s = span != 0 ? (t - k[i].time) / span : 0;
    if (!spline) return k[i].value + s * (k[i + 1].value - k[i].value);
    // A Catmull-Rom spline through p1 and p2. At either end of the curve the missing neighbour is
    // replaced by the end key itself, which keeps the reads inside the array.
    const float p0 = i ? k[i - 1].value : k[i].value, p1 = k[i].value, p2 = k[i + 1].value;
    const float p3 = i + 2 < n ? k[i + 2].value : k[i + 1].value;
    return p1 + s * (0.5f * (p2 - p0) + s * (p0 - 2.5f * p1 + 2 * p2 - 0.5f * p3 + s * (0.5f * (p3 - p0) + 1.5f * (p1 - p2))));
}

AtModelCurves AtModelCurveSet(u32 set, float t) {
    KV_ASSERTM(set <= 2, "AtModelFloat");
    const CurveSet& c = Sets()[set];
    return {Eval(c.scale, t), Eval(c.alpha, t), Eval(c.rise, t)};
}

float AtModelCurveSetDuration(u32 set) {
    KV_ASSERTM(set <= 2, "AtModelFloat");
    return Sets()[set].duration;
}

// With preference 50, text scale 1 and a squared distance of 1000000, s is 1.1 and the distance
// factor 1.0, giving 1.1. The factor falls below zero past 11000000, where the floor of 0.5 takes
// over.
float AtModelFloatScale(u32 preference7, float textScale, bool hasView, float d2) {
    const float base = textScale > 0 ? std::min(1.0f, 1.0f / textScale) : 1.0f;
    float s = base * (float(preference7) * 0.01f * 0.8f + 0.7f);
    if (hasView) s *= 1.1f - d2 * (1.0f / 3000000.0f) * 0.3f;
    return s > 0.5f ? s : 0.5f;
}

u32 AtModelNumberGlyphs(s32 value, u32 glyphs[6]) {
    if (value == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // Negating as unsigned also works for the smallest s32, whose positive value does not fit in
    // an s32.
    const u32 a = value < 0 ? u32(0) - u32(value) : u32(value);
    const u32 g = a < 10 ? 2 : a < 100 ? 3 : a < 1000 ? 4 : a < 10000 ? 5 : 6;
    glyphs[0] = value < 0 ? 10 : 11;
    u32 rest = a;
    // Digits are filled from the right, leaving index 0 for the sign: -47 gives 10, 4, 7 and a
    // count of 3.
    for (u32 i = g - 1; i >= 1; --i) {
        glyphs[i] = rest % 10;
        rest /= 10;
    }
    return g;
}

// Each result must be one of kDigitFiles, or DigitMaterial finds nothing and the number floats
// without a model.
u32 AtModelNumberDigitFile(u32 kind, s32 value, u32 source) {
    if (kind == 0) {
        if (value > 0) return 265565;
        return source && AvIsAgentValid(source) && GmApiAgentAllegiance(source) != 3 ? 265568 : 265567;
    }
    return kind == 2 ? 265566 : 265569;
}

void AtModelStartup() {
    AtModelNumberStartup();
    AtModelTextStartup();
}

// Texts have no stop of their own, because they keep nothing in s_module.
void AtModelShutdown() {
    AtModelNumberShutdown();
}

namespace {
// Both kinds' starts run this, so it creates only what is still null. A later call also tries
// again for a digit texture that failed to load.
void ModuleStart() {
    Sets();
    if (!s_module.icons) s_module.icons = UiIconImageListCreate(1, 1);
    for (u32 i = 0; i < 5; ++i) {
        if (s_module.digits[i]) continue;
        char16_t name[8] = {};
        FileIdToName(kDigitFiles[i], name);
        HHandle texture = GrTextureLoad(name, 32);
        if (!texture) continue;
        const u32 op = 7, param = 18;
        s_module.digits[i] = GrMaterialCreate(1, &texture, &op, &param, nullptr, nullptr, 992, 11);
        HandleClose(texture);
    }
    s_module.started = 1;
}
}  // namespace

void AtModelNumberStartup() {
    ModuleStart();
}

void AtModelTextStartup() {
    ModuleStart();
}

// The handles are set to null so that a later start creates them again and a number destroyed
// after this skips the icon list.
void AtModelNumberShutdown() {
    for (HHandle& m : s_module.digits) {
        HandleClose(m);
        m = nullptr;
    }
    HandleClose(s_module.icons);
    s_module.icons = nullptr;
    s_module.started = 0;
}

// Without its record the frame stays bare: it has no element, hears nothing
// and shows nothing.
u32 AtModelNumberProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Init reads the record without a check, so an attach without one must stop before it reaches
    // the class.
    if (info->code == FrMsgAttach && !Param<AtModelNumberDesc>(w)) {
        LogPrintA(2, "AtModelNumber: a floating number without its record");
        return 0;
    }
    return UiCtlBind<CNumber>::Proc(info, w, l);
}

u32 AtModelTextProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach && !Param<AtModelTextDesc>(w)) {
        LogPrintA(2, "AtModelText: a model text without its record");
        return 0;
    }
    return UiCtlBind<CText>::Proc(info, w, l);
}
