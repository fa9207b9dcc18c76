#include "host/gpu/GpuRaster.h"

#include "host/gpu/GpuFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::IGpu {

namespace {

constexpr int kRun = 64;
constexpr int kSubBits = 8;  // sub-pixel precision of vertex positions
constexpr float kSubScale = float(1 << kSubBits);

// ---- 8-bit channel arithmetic ----

inline u32 Mul8(u32 a, u32 b) {  // round(a * b / 255)
    u32 t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}
inline u32 Div255(u32 x) {  // round(x / 255)
    return (x + 127) / 255;
}
inline u32 Sat(s32 v) {
    return v < 0 ? 0u : (v > 255 ? 255u : u32(v));
}
inline u32 Ch(u32 c, int shift) {
    return (c >> shift) & 255;
}
inline u32 Pack(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
inline u32 ToByte(float f) {
    if (!(f > 0.0f)) return 0;  // NaN too
    if (f >= 1.0f) return 255;
    return u32(f * 255.0f + 0.5f);
}

// Applies f to each of the four channels of a and b.
template <class F>
inline u32 Map2(u32 a, u32 b, F f) {
    u32 out = 0;
    for (int s = 0; s < 32; s += 8) out |= f(Ch(a, s), Ch(b, s)) << s;
    return out;
}
template <class F>
inline u32 Map3(u32 a, u32 b, u32 c, F f) {
    u32 out = 0;
    for (int s = 0; s < 32; s += 8) out |= f(Ch(a, s), Ch(b, s), Ch(c, s)) << s;
    return out;
}

inline u32 Lerp8(u32 a, u32 b, u32 t) {  // a * t + b * (1 - t)
    return Div255(a * t + b * (255 - t));
}

// Two-channel lerp by a weight of 0..256, for filtering.
inline u32 LerpTexel(u32 a, u32 b, u32 w) {
    u32 iw = 256 - w;
    u32 rb = (((a & 0x00FF00FF) * iw + (b & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    u32 ag = (((a >> 8) & 0x00FF00FF) * iw + ((b >> 8) & 0x00FF00FF) * w) & 0xFF00FF00;
    return rb | ag;
}

inline bool Compare(u32 func, u32 a, u32 b) {
    switch (func) {
    case GpuCmp::Never: return false;
    case GpuCmp::Less: return a < b;
    case GpuCmp::Equal: return a == b;
    case GpuCmp::LessEqual: return a <= b;
    case GpuCmp::Greater: return a > b;
    case GpuCmp::NotEqual: return a != b;
    case GpuCmp::GreaterEqual: return a >= b;
    default: return true;
    }
}

inline s32 FloorInt(float f) {
    s32 i = s32(f);
    return i - (f < float(i) ? 1 : 0);
}

// Keeps texture coordinates in a range that converts to integers safely.
inline float Tame(float f) {
    return (f > -1.0e8f && f < 1.0e8f) ? f : 0.0f;
}

inline s64 FloorDiv(s64 a, s64 b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline s64 CeilDiv(s64 a, s64 b) {
    return -FloorDiv(-a, b);
}

// ---- sampling ----

inline s32 Wrap(s32 i, s32 size, u32 mode, bool& outside) {
    switch (mode) {
    case GpuAddress::Wrap: {
        s32 m = i % size;
        return m < 0 ? m + size : m;
    }
    case GpuAddress::Mirror: {
        s32 period = 2 * size;
        s32 m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case GpuAddress::Border:
        if (i < 0 || i >= size) {
            outside = true;
            return 0;
        }
        return i;
    case GpuAddress::MirrorOnce:
        if (i < 0) i = -i - 1;
        return i < size ? i : size - 1;
    default:
        return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
}

inline u32 Texel(const TexLevel& lv, const SamplerSetup& s, s32 x, s32 y) {
    bool outside = false;
    x = Wrap(x, lv.width, s.addressU, outside);
    y = Wrap(y, lv.height, s.addressV, outside);
    return outside ? s.border : lv.texels[size_t(y) * lv.width + x];
}

inline u32 SamplePoint(const TexLevel& lv, const SamplerSetup& s, float u, float v) {
    return Texel(lv, s, FloorInt(Tame(u) * float(lv.width)), FloorInt(Tame(v) * float(lv.height)));
}

inline u32 SampleLinear(const TexLevel& lv, const SamplerSetup& s, float u, float v) {
    float fx = Tame(u) * float(lv.width) - 0.5f;
    float fy = Tame(v) * float(lv.height) - 0.5f;
    s32 x0 = FloorInt(fx), y0 = FloorInt(fy);
    u32 wx = u32((fx - float(x0)) * 256.0f);
    u32 wy = u32((fy - float(y0)) * 256.0f);
    u32 top = LerpTexel(Texel(lv, s, x0, y0), Texel(lv, s, x0 + 1, y0), wx);
    u32 bottom = LerpTexel(Texel(lv, s, x0, y0 + 1), Texel(lv, s, x0 + 1, y0 + 1), wx);
    return LerpTexel(top, bottom, wy);
}

inline u32 SampleFiltered(const TexLevel& lv, const SamplerSetup& s, u32 filter, float u, float v) {
    return filter == GpuFilter::Point || filter == GpuFilter::None ? SamplePoint(lv, s, u, v)
                                                                   : SampleLinear(lv, s, u, v);
}

// One sample at level of detail lod (already biased).
u32 SampleLod(const SamplerSetup& s, float u, float v, float lod) {
    if (!(lod > 0.0f)) return SampleFiltered(s.levels[0], s, s.magFilter, u, v);
    u32 last = s.levelCount - 1;
    switch (s.mipFilter) {
    case GpuFilter::Point: {
        u32 level = lod + 0.5f >= float(last) ? last : u32(lod + 0.5f);
        return SampleFiltered(s.levels[level], s, s.minFilter, u, v);
    }
    case GpuFilter::Linear:
    case GpuFilter::Anisotropic: {
        if (lod >= float(last)) return SampleFiltered(s.levels[last], s, s.minFilter, u, v);
        u32 level = u32(lod);
        u32 w = u32((lod - float(level)) * 256.0f);
        u32 a = SampleFiltered(s.levels[level], s, s.minFilter, u, v);
        u32 b = SampleFiltered(s.levels[level + 1], s, s.minFilter, u, v);
        return LerpTexel(a, b, w);
    }
    default: return SampleFiltered(s.levels[0], s, s.minFilter, u, v);
    }
}

// Level of detail from the texel-space derivatives.
inline float LodOf(float dudx, float dvdx, float dudy, float dvdy) {
    float px = dudx * dudx + dvdx * dvdx;
    float py = dudy * dudy + dvdy * dvdy;
    float p = px > py ? px : py;
    if (!(p > 0.0f)) return -1000.0f;
    return 0.5f * std::log2(p);
}

// Samples a run at one level of detail: the common case, with a fast path for
// point sampling of wrapped power-of-two levels.
void SampleRunConstant(const SamplerSetup& s, const float* u, const float* v, float lod, u32* out, int n) {
    const TexLevel* lv = &s.levels[0];
    u32 filter = s.magFilter;
    if (lod > 0.0f) {
        u32 last = s.levelCount - 1;
        filter = s.minFilter;
        if (s.mipFilter == GpuFilter::Point) {
            lv = &s.levels[lod + 0.5f >= float(last) ? last : u32(lod + 0.5f)];
        } else if (s.mipFilter == GpuFilter::Linear || s.mipFilter == GpuFilter::Anisotropic) {
            if (lod < float(last)) {
                for (int i = 0; i < n; ++i) out[i] = SampleLod(s, u[i], v[i], lod);
                return;
            }
            lv = &s.levels[last];
        }
    }
    bool point = filter == GpuFilter::Point || filter == GpuFilter::None;
    bool pow2 = (lv->width & (lv->width - 1)) == 0 && (lv->height & (lv->height - 1)) == 0;
    if (point && pow2 && s.addressU == GpuAddress::Wrap && s.addressV == GpuAddress::Wrap) {
        const float fw = float(lv->width), fh = float(lv->height);
        const s32 wm = lv->width - 1, hm = lv->height - 1, w = lv->width;
        const u32* t = lv->texels;
        for (int i = 0; i < n; ++i) {
            s32 x = FloorInt(Tame(u[i]) * fw) & wm;
            s32 y = FloorInt(Tame(v[i]) * fh) & hm;
            out[i] = t[y * w + x];
        }
        return;
    }
    if (point) {
        for (int i = 0; i < n; ++i) out[i] = SamplePoint(*lv, s, u[i], v[i]);
    } else {
        for (int i = 0; i < n; ++i) out[i] = SampleLinear(*lv, s, u[i], v[i]);
    }
}

// ---- combiner ----

u32 ApplyModifiers(u32 c, u32 arg) {
    if (arg & GpuTa::AlphaReplicate) c = (c >> 24) * 0x01010101u;
    if (arg & GpuTa::Complement) c = ~c;
    return c;
}

struct Sources {
    const u32* diffuse;
    const u32* specular;
    const u32* texture;
    const u32* current;
    const u32* temp;
    u32 factor;
    u32 constant;
};

// Arguments of one stage for one pixel.
inline u32 Arg(const Sources& src, u32 arg, int i) {
    u32 c;
    switch (arg & GpuTa::SelectMask) {
    case GpuTa::Diffuse: c = src.diffuse[i]; break;
    case GpuTa::Current: c = src.current[i]; break;
    case GpuTa::Texture: c = src.texture[i]; break;
    case GpuTa::TFactor: c = src.factor; break;
    case GpuTa::Specular: c = src.specular[i]; break;
    case GpuTa::Temp: c = src.temp[i]; break;
    case GpuTa::Constant: c = src.constant; break;
    default: c = 0xFFFFFFFF; break;
    }
    return (arg & (GpuTa::Complement | GpuTa::AlphaReplicate)) ? ApplyModifiers(c, arg) : c;
}

// One stage operation on four channels.
inline u32 Operate(u32 op, u32 a0, u32 a1, u32 a2, const Sources& src, int i) {
    switch (op) {
    case GpuTop::SelectArg1: return a1;
    case GpuTop::SelectArg2: return a2;
    case GpuTop::Modulate: return Map2(a1, a2, [](u32 x, u32 y) { return Mul8(x, y); });
    case GpuTop::Modulate2x: return Map2(a1, a2, [](u32 x, u32 y) { return Sat(s32(Mul8(x, y) * 2)); });
    case GpuTop::Modulate4x: return Map2(a1, a2, [](u32 x, u32 y) { return Sat(s32(Mul8(x, y) * 4)); });
    case GpuTop::Add: return Map2(a1, a2, [](u32 x, u32 y) { return Sat(s32(x + y)); });
    case GpuTop::AddSigned: return Map2(a1, a2, [](u32 x, u32 y) { return Sat(s32(x + y) - 128); });
    case GpuTop::AddSigned2x: return Map2(a1, a2, [](u32 x, u32 y) { return Sat((s32(x + y) - 128) * 2); });
    case GpuTop::Subtract: return Map2(a1, a2, [](u32 x, u32 y) { return Sat(s32(x) - s32(y)); });
    case GpuTop::AddSmooth: return Map2(a1, a2, [](u32 x, u32 y) { return Sat(s32(x + Mul8(y, 255 - x))); });
    case GpuTop::BlendDiffuseAlpha:
    case GpuTop::BlendTextureAlpha:
    case GpuTop::BlendFactorAlpha:
    case GpuTop::BlendCurrentAlpha: {
        u32 t = op == GpuTop::BlendDiffuseAlpha   ? src.diffuse[i] >> 24
                : op == GpuTop::BlendTextureAlpha ? src.texture[i] >> 24
                : op == GpuTop::BlendFactorAlpha  ? src.factor >> 24
                                                  : src.current[i] >> 24;
        return Map2(a1, a2, [t](u32 x, u32 y) { return Lerp8(x, y, t); });
    }
    case GpuTop::BlendTextureAlphaPm: {
        u32 t = 255 - (src.texture[i] >> 24);
        return Map2(a1, a2, [t](u32 x, u32 y) { return Sat(s32(x + Mul8(y, t))); });
    }
    case GpuTop::ModulateAlphaAddColor: {
        u32 t = a1 >> 24;
        return Map2(a1, a2, [t](u32 x, u32 y) { return Sat(s32(x + Mul8(t, y))); });
    }
    case GpuTop::ModulateColorAddAlpha: {
        u32 t = a1 >> 24;
        return Map2(a1, a2, [t](u32 x, u32 y) { return Sat(s32(Mul8(x, y) + t)); });
    }
    case GpuTop::ModulateInvAlphaAddColor: {
        u32 t = 255 - (a1 >> 24);
        return Map2(a1, a2, [t](u32 x, u32 y) { return Sat(s32(x + Mul8(t, y))); });
    }
    case GpuTop::ModulateInvColorAddAlpha: {
        u32 t = a1 >> 24;
        return Map2(a1, a2, [t](u32 x, u32 y) { return Sat(s32(Mul8(255 - x, y) + t)); });
    }
    case GpuTop::DotProduct3: {
        s32 sum = 0;
        for (int s = 0; s < 24; s += 8) sum += (2 * s32(Ch(a1, s)) - 255) * (2 * s32(Ch(a2, s)) - 255);
        u32 d = sum <= 0 ? 0u : Sat((sum + 127) / 255);
        return d * 0x01010101u;
    }
    case GpuTop::MultiplyAdd:
        return Map3(a0, a1, a2, [](u32 x, u32 y, u32 z) { return Sat(s32(x + Mul8(y, z))); });
    case GpuTop::Lerp: return Map3(a0, a1, a2, [](u32 x, u32 y, u32 z) { return Lerp8(y, z, x); });
    default:  // premodulation and bump mapping pass the current colour on
        return src.current[i];
    }
}

bool ReadsTexture(const StageSetup& st) {
    auto uses = [](const u32* args) {
        for (int k = 0; k < 3; ++k)
            if ((args[k] & GpuTa::SelectMask) == GpuTa::Texture) return true;
        return false;
    };
    return uses(st.colorArg) || uses(st.alphaArg) || st.colorOp == GpuTop::BlendTextureAlpha ||
           st.colorOp == GpuTop::BlendTextureAlphaPm || st.alphaOp == GpuTop::BlendTextureAlpha ||
           st.alphaOp == GpuTop::BlendTextureAlphaPm;
}

bool ReadsArg(const StageSetup& st, u32 which) {
    for (int k = 0; k < 3; ++k)
        if ((st.colorArg[k] & GpuTa::SelectMask) == which || (st.alphaArg[k] & GpuTa::SelectMask) == which)
            return true;
    return false;
}

// ---- blending ----

inline u32 Factor(u32 f, int shift, u32 s, u32 d, u32 constant) {
    u32 sa = s >> 24, da = d >> 24;
    switch (f) {
    case GpuBlend::Zero: return 0;
    case GpuBlend::One: return 255;
    case GpuBlend::SrcColor: return Ch(s, shift);
    case GpuBlend::InvSrcColor: return 255 - Ch(s, shift);
    case GpuBlend::SrcAlpha: return sa;
    case GpuBlend::InvSrcAlpha: return 255 - sa;
    case GpuBlend::DestAlpha: return da;
    case GpuBlend::InvDestAlpha: return 255 - da;
    case GpuBlend::DestColor: return Ch(d, shift);
    case GpuBlend::InvDestColor: return 255 - Ch(d, shift);
    case GpuBlend::SrcAlphaSat: return shift == 24 ? 255 : std::min(sa, 255 - da);
    case GpuBlend::BlendFactor: return Ch(constant, shift);
    case GpuBlend::InvBlendFactor: return 255 - Ch(constant, shift);
    default: return 255;
    }
}

u32 BlendPixel(const PixelSetup& p, u32 s, u32 d) {
    u32 sf = p.srcBlend, df = p.dstBlend;
    if (sf == GpuBlend::BothSrcAlpha) {
        sf = GpuBlend::SrcAlpha;
        df = GpuBlend::InvSrcAlpha;
    } else if (sf == GpuBlend::BothInvSrcAlpha) {
        sf = GpuBlend::InvSrcAlpha;
        df = GpuBlend::SrcAlpha;
    }
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        u32 sc = Ch(s, shift), dc = Ch(d, shift);
        u32 v;
        switch (p.blendOp) {
        case GpuBlendOp::Subtract: {
            s32 x = s32(sc * Factor(sf, shift, s, d, p.blendFactor)) - s32(dc * Factor(df, shift, s, d, p.blendFactor));
            v = x <= 0 ? 0 : Div255(u32(x));
            break;
        }
        case GpuBlendOp::RevSubtract: {
            s32 x = s32(dc * Factor(df, shift, s, d, p.blendFactor)) - s32(sc * Factor(sf, shift, s, d, p.blendFactor));
            v = x <= 0 ? 0 : Div255(u32(x));
            break;
        }
        case GpuBlendOp::Min: v = std::min(sc, dc); break;
        case GpuBlendOp::Max: v = std::max(sc, dc); break;
        default:
            v = std::min(255u, Div255(sc * Factor(sf, shift, s, d, p.blendFactor) +
                                      dc * Factor(df, shift, s, d, p.blendFactor)));
            break;
        }
        out |= v << shift;
    }
    return out;
}

// ---- triangle set-up ----

struct Plane {
    float base, dx, dy;  // value at the reference point and its steps
};

const float* Iota() {
    static const auto table = [] {
        struct T {
            float v[kRun];
        } t;
        for (int i = 0; i < kRun; ++i) t.v[i] = float(i);
        return t;
    }();
    return table.v;
}

struct Run {
    float attr[kAttrCount][kRun];
    float w[kRun];
    float z[kRun];
    u32 diffuse[kRun];
    u32 specular[kRun];
    u32 texture[kStages][kRun];
    u32 current[kRun];
    u32 temp[kRun];
    u32 color[kRun];
    u8 mask[kRun];
};

}  // namespace

void Rasteriser::begin(const TargetSetup& target, const PixelSetup& pixel) {
    target_ = &target;
    pixel_ = &pixel;
    needSpecular_ = pixel.specular;
    for (u32 s = 0; s < pixel.stageCount; ++s)
        if (ReadsArg(pixel.stages[s], GpuTa::Specular)) needSpecular_ = true;
    needFog_ = pixel.fog && pixel.fogTableMode == GpuFogMode::None;
    bool texSet[8] = {};
    for (u32 s = 0; s < pixel.stageCount; ++s) {
        const StageSetup& st = pixel.stages[s];
        if (st.hasTexture && ReadsTexture(st)) texSet[st.texCoord & 7] = true;
    }
    activeCount_ = 0;
    for (int k = 0; k < 4; ++k) active_[activeCount_++] = kAttrDiffuse + k;
    if (needSpecular_)
        for (int k = 0; k < 4; ++k) active_[activeCount_++] = kAttrSpecular + k;
    for (int t = 0; t < 8; ++t)
        if (texSet[t])
            for (int k = 0; k < 2; ++k) active_[activeCount_++] = kAttrTex + 4 * t + k;
    if (needFog_) active_[activeCount_++] = kAttrFog;
}

void Rasteriser::triangle(const RasterVertex& in0, const RasterVertex& in1, const RasterVertex& in2) {
    const TargetSetup& tg = *target_;
    const PixelSetup& px = *pixel_;
    const RasterVertex* v[3] = {&in0, &in1, &in2};
    for (auto* p : v) {
        // Positions beyond the guard band would overflow the edge arithmetic.
        if (!(std::fabs(p->x) < 32000.0f && std::fabs(p->y) < 32000.0f)) return;
    }
    s64 X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = s64(std::lrint(v[i]->x * kSubScale));
        Y[i] = s64(std::lrint(v[i]->y * kSubScale));
    }
    s64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    // Clockwise on screen (y down) is a positive area.
    if (px.cullMode == GpuCull::CounterClockwise && area < 0) return;
    if (px.cullMode == GpuCull::Clockwise && area > 0) return;
    const RasterVertex* provoking = v[0];
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }

    // Rows covered.
    s64 yMin = std::min({Y[0], Y[1], Y[2]}), yMax = std::max({Y[0], Y[1], Y[2]});
    s32 row0 = s32(std::max<s64>(CeilDiv(yMin, 1 << kSubBits), tg.clipY0));
    s32 row1 = s32(std::min<s64>(FloorDiv(yMax, 1 << kSubBits), tg.clipY1 - 1));
    if (row0 > row1) return;

    // Edge functions with the top-left rule: pixels on a top or left edge are in.
    s64 edgeDx[3], edgeDy[3], edgeBias[3];
    for (int i = 0; i < 3; ++i) {
        int n = (i + 1) % 3;
        edgeDx[i] = X[n] - X[i];
        edgeDy[i] = Y[n] - Y[i];
        bool topLeft = edgeDy[i] < 0 || (edgeDy[i] == 0 && edgeDx[i] > 0);
        edgeBias[i] = topLeft ? 0 : 1;
    }

    // Attribute planes, from the snapped positions.
    const double fx0 = double(X[0]) / kSubScale, fy0 = double(Y[0]) / kSubScale;
    const double ex1 = double(X[1] - X[0]) / kSubScale, ey1 = double(Y[1] - Y[0]) / kSubScale;
    const double ex2 = double(X[2] - X[0]) / kSubScale, ey2 = double(Y[2] - Y[0]) / kSubScale;
    const double det = ex1 * ey2 - ex2 * ey1;
    auto plane = [&](double a0, double a1, double a2) {
        Plane p;
        double d1 = a1 - a0, d2 = a2 - a0;
        p.base = float(a0);
        p.dx = float((d1 * ey2 - d2 * ey1) / det);
        p.dy = float((d2 * ex1 - d1 * ex2) / det);
        return p;
    };
    const bool perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    Plane attr[kAttrCount];
    for (int k = 0; k < activeCount_; ++k) {
        int a = active_[k];
        bool flat = px.flatShade && a < kAttrTex;
        if (flat) {
            attr[a] = {perspective ? provoking->attr[a] * v[0]->rhw : provoking->attr[a], 0.0f, 0.0f};
            if (perspective) attr[a] = plane(provoking->attr[a] * v[0]->rhw, provoking->attr[a] * v[1]->rhw,
                                             provoking->attr[a] * v[2]->rhw);
        } else if (perspective) {
            attr[a] = plane(double(v[0]->attr[a]) * v[0]->rhw, double(v[1]->attr[a]) * v[1]->rhw,
                            double(v[2]->attr[a]) * v[2]->rhw);
        } else {
            attr[a] = plane(v[0]->attr[a], v[1]->attr[a], v[2]->attr[a]);
        }
    }
    Plane q = plane(v[0]->rhw, v[1]->rhw, v[2]->rhw);
    Plane z = plane(v[0]->z, v[1]->z, v[2]->z);
    float bias = px.depthBias;
    if (px.slopeScaleDepthBias != 0.0f) bias += px.slopeScaleDepthBias * std::max(std::fabs(z.dx), std::fabs(z.dy));

    // Constant level of detail per stage when attributes are affine.
    float stageLod[kStages];
    bool stageUsesTex[kStages];
    for (u32 s = 0; s < px.stageCount; ++s) {
        const StageSetup& st = px.stages[s];
        stageUsesTex[s] = st.hasTexture && ReadsTexture(st);
        stageLod[s] = 0.0f;
        if (stageUsesTex[s]) {
            const Plane& pu = attr[kAttrTex + 4 * (st.texCoord & 7)];
            const Plane& pv = attr[kAttrTex + 4 * (st.texCoord & 7) + 1];
            float w = float(st.sampler.levels[0].width), h = float(st.sampler.levels[0].height);
            stageLod[s] = LodOf(pu.dx * w, pv.dx * h, pu.dy * w, pv.dy * h) + st.sampler.lodBias;
        }
    }
    bool perPixelLod[kStages] = {};
    if (perspective) {
        for (u32 s = 0; s < px.stageCount; ++s) {
            const SamplerSetup& sm = px.stages[s].sampler;
            perPixelLod[s] = stageUsesTex[s] && (sm.levelCount > 1 || sm.minFilter != sm.magFilter);
        }
    }

    bool constDiffuse = true, constSpecular = true;
    for (int k = 0; k < 4; ++k) {
        if (attr[kAttrDiffuse + k].dx != 0.0f || attr[kAttrDiffuse + k].dy != 0.0f) constDiffuse = false;
        if (needSpecular_ && (attr[kAttrSpecular + k].dx != 0.0f || attr[kAttrSpecular + k].dy != 0.0f))
            constSpecular = false;
    }
    constDiffuse = constDiffuse && !perspective;
    constSpecular = constSpecular && !perspective;

    const bool earlyDepth = !px.alphaTest;
    const bool hasDepth = tg.depth != nullptr && (px.depthTest || px.depthWrite);
    const bool x8 = tg.format == GpuFormat::X8R8G8B8;
    const bool direct32 = tg.format == GpuFormat::A8R8G8B8 || x8;
    const u32 depthMax = tg.depthBits == 16 ? 0xFFFFu : 0xFFFFFFu;
    const u32 depthShift = tg.depthBits == 16 ? 0 : 8;
    const u32 keepMask = [&] {
        u32 m = 0;
        if (!(px.colorWriteMask & 1)) m |= 0x00FF0000;
        if (!(px.colorWriteMask & 2)) m |= 0x0000FF00;
        if (!(px.colorWriteMask & 4)) m |= 0x000000FF;
        if (!(px.colorWriteMask & 8)) m |= 0xFF000000;
        return m;
    }();
    const u32 bpp = FormatFind(tg.format)->bitsPerPixel / 8;
    const float* iota = Iota();

    static thread_local Run run;
    Run& r = run;

    for (s32 y = row0; y <= row1; ++y) {
        const s64 Yp = s64(y) << kSubBits;
        s64 xl = tg.clipX0, xr = tg.clipX1 - 1;
        for (int i = 0; i < 3; ++i) {
            s64 c = edgeDx[i] * (Yp - Y[i]) + edgeDy[i] * X[i];
            s64 step = edgeDy[i] << kSubBits;
            if (edgeDy[i] < 0) {
                xl = std::max(xl, CeilDiv(edgeBias[i] - c, -step));
            } else if (edgeDy[i] > 0) {
                xr = std::min(xr, FloorDiv(c - edgeBias[i], step));
            } else if (c < edgeBias[i]) {
                xl = 1;
                xr = 0;
            }
        }
        const float dyRow = float(double(y) - fy0);
        for (s64 xs = xl; xs <= xr; xs += kRun) {
            const int n = int(std::min<s64>(kRun, xr - xs + 1));
            const float dxRun = float(double(xs) - fx0);
            bool anyKilled = false;

            // Depth first when nothing later can discard the pixel.
            u32* depthRow = hasDepth ? tg.depth + size_t(y) * tg.depthPitch + xs : nullptr;
            auto depthPass = [&](bool write) {
                float zb = z.base + z.dx * dxRun + z.dy * dyRow + bias;
                for (int i = 0; i < n; ++i) {
                    if (!r.mask[i]) continue;
                    float zf = zb + z.dx * iota[i];
                    zf = zf > 0.0f ? (zf < 1.0f ? zf : 1.0f) : 0.0f;
                    u32 zi = std::min(u32(zf * float(depthMax) + 0.5f), depthMax);  // 1.0 rounds past the top
                    u32 stored = depthRow[i];
                    u32 old = (stored >> depthShift) & depthMax;
                    if (px.depthTest && !Compare(px.depthFunc, zi, old)) {
                        r.mask[i] = 0;
                        anyKilled = true;
                        continue;
                    }
                    if (write && px.depthWrite)
                        depthRow[i] = depthShift ? (zi << 8) | (stored & 0xFF) : (stored & 0xFFFF0000u) | zi;
                }
            };
            std::memset(r.mask, 1, size_t(n));
            if (hasDepth && earlyDepth) {
                depthPass(true);
                if (anyKilled && std::find(r.mask, r.mask + n, 1) == r.mask + n) continue;
            }

            // Attributes.
            for (int k = 0; k < activeCount_; ++k) {
                int a = active_[k];
                const Plane& p = attr[a];
                float base = p.base + p.dx * dxRun + p.dy * dyRow;
                float* out = r.attr[a];
                for (int i = 0; i < n; ++i) out[i] = base + p.dx * iota[i];
            }
            if (perspective) {
                float base = q.base + q.dx * dxRun + q.dy * dyRow;
                for (int i = 0; i < n; ++i) r.w[i] = 1.0f / (base + q.dx * iota[i]);
                for (int k = 0; k < activeCount_; ++k) {
                    float* out = r.attr[active_[k]];
                    for (int i = 0; i < n; ++i) out[i] *= r.w[i];
                }
            }
            auto packColors = [&](int slot, bool constant, u32* out) {
                const float* cr = r.attr[slot];
                const float* cg = r.attr[slot + 1];
                const float* cb = r.attr[slot + 2];
                const float* ca = r.attr[slot + 3];
                if (constant) {
                    std::fill(out, out + n, Pack(ToByte(ca[0]), ToByte(cr[0]), ToByte(cg[0]), ToByte(cb[0])));
                    return;
                }
                for (int i = 0; i < n; ++i) out[i] = Pack(ToByte(ca[i]), ToByte(cr[i]), ToByte(cg[i]), ToByte(cb[i]));
            };
            packColors(kAttrDiffuse, constDiffuse, r.diffuse);
            if (needSpecular_) packColors(kAttrSpecular, constSpecular, r.specular);

            // Texture stages.
            std::memcpy(r.current, r.diffuse, sizeof(u32) * n);
            std::memset(r.temp, 0, sizeof(u32) * n);
            for (u32 s = 0; s < px.stageCount; ++s) {
                const StageSetup& st = px.stages[s];
                u32* tex = r.texture[s];
                if (stageUsesTex[s]) {
                    const float* u = r.attr[kAttrTex + 4 * (st.texCoord & 7)];
                    const float* vv = r.attr[kAttrTex + 4 * (st.texCoord & 7) + 1];
                    if (perPixelLod[s]) {
                        const Plane& pu = attr[kAttrTex + 4 * (st.texCoord & 7)];
                        const Plane& pv = attr[kAttrTex + 4 * (st.texCoord & 7) + 1];
                        float w0 = float(st.sampler.levels[0].width), h0 = float(st.sampler.levels[0].height);
                        for (int i = 0; i < n; ++i) {
                            float wi = r.w[i];
                            float dudx = (pu.dx - u[i] * q.dx) * wi * w0, dudy = (pu.dy - u[i] * q.dy) * wi * w0;
                            float dvdx = (pv.dx - vv[i] * q.dx) * wi * h0, dvdy = (pv.dy - vv[i] * q.dy) * wi * h0;
                            tex[i] = SampleLod(st.sampler, u[i], vv[i],
                                               LodOf(dudx, dvdx, dudy, dvdy) + st.sampler.lodBias);
                        }
                    } else {
                        SampleRunConstant(st.sampler, u, vv, stageLod[s], tex, n);
                    }
                } else {
                    std::fill(tex, tex + n, 0xFFFFFFFFu);  // no texture reads as opaque white
                }
                Sources src{r.diffuse, r.specular, tex, r.current, r.temp, px.textureFactor, st.constant};
                u32* dest = st.resultArg == GpuTa::Temp ? r.temp : r.current;
                const bool sameOps = st.colorOp == st.alphaOp && st.colorArg[0] == st.alphaArg[0] &&
                                     st.colorArg[1] == st.alphaArg[1] && st.colorArg[2] == st.alphaArg[2];
                const bool colorOnly = st.colorOp == GpuTop::DotProduct3;
                if (st.colorOp == GpuTop::Modulate && sameOps && st.colorArg[1] == GpuTa::Texture &&
                    (st.colorArg[2] == GpuTa::Diffuse || st.colorArg[2] == GpuTa::Current)) {
                    const u32* other = st.colorArg[2] == GpuTa::Diffuse ? r.diffuse : r.current;
                    for (int i = 0; i < n; ++i) {
                        u32 t = tex[i], o = other[i];
                        dest[i] = Pack(Mul8(t >> 24, o >> 24), Mul8(Ch(t, 16), Ch(o, 16)), Mul8(Ch(t, 8), Ch(o, 8)),
                                       Mul8(t & 255, o & 255));
                    }
                    continue;
                }
                for (int i = 0; i < n; ++i) {
                    u32 c = Operate(st.colorOp, Arg(src, st.colorArg[0], i), Arg(src, st.colorArg[1], i),
                                    Arg(src, st.colorArg[2], i), src, i);
                    u32 a;
                    if (sameOps || colorOnly) {
                        a = c;
                    } else if (st.alphaOp == GpuTop::Disable) {
                        a = src.current[i];
                    } else {
                        a = Operate(st.alphaOp, Arg(src, st.alphaArg[0], i), Arg(src, st.alphaArg[1], i),
                                    Arg(src, st.alphaArg[2], i), src, i);
                    }
                    dest[i] = (c & 0x00FFFFFF) | (a & 0xFF000000);
                }
            }
            u32* color = r.current;

            if (px.specular) {
                for (int i = 0; i < n; ++i) {
                    u32 c = color[i], s = r.specular[i];
                    color[i] = (c & 0xFF000000) | (Map2(c, s, [](u32 x, u32 y) { return Sat(s32(x + y)); }) & 0x00FFFFFF);
                }
            }

            if (px.fog) {
                u32 fr = Ch(px.fogColor, 16), fgc = Ch(px.fogColor, 8), fb = px.fogColor & 255;
                for (int i = 0; i < n; ++i) {
                    float f;
                    if (px.fogTableMode == GpuFogMode::None) {
                        f = r.attr[kAttrFog][i];
                    } else {
                        float zf = z.base + z.dx * (dxRun + iota[i]) + z.dy * dyRow;
                        if (px.fogTableMode == GpuFogMode::Linear)
                            f = (px.fogEnd - zf) / (px.fogEnd - px.fogStart);
                        else if (px.fogTableMode == GpuFogMode::Exp)
                            f = std::exp(-px.fogDensity * zf);
                        else
                            f = std::exp(-(px.fogDensity * zf) * (px.fogDensity * zf));
                    }
                    u32 k = ToByte(f), ik = 255 - k;
                    u32 c = color[i];
                    color[i] = Pack(c >> 24, Div255(Ch(c, 16) * k + fr * ik), Div255(Ch(c, 8) * k + fgc * ik),
                                    Div255((c & 255) * k + fb * ik));
                }
            }

            if (px.alphaTest) {
                u32 ref = px.alphaRef & 255;
                for (int i = 0; i < n; ++i) {
                    if (r.mask[i] && !Compare(px.alphaFunc, color[i] >> 24, ref)) {
                        r.mask[i] = 0;
                        anyKilled = true;
                    }
                }
                if (hasDepth) depthPass(true);
            }

            // Blend and write.
            u8* row = tg.bits + size_t(y) * tg.pitch + size_t(xs) * bpp;
            if (direct32) {
                u32* dst = reinterpret_cast<u32*>(row);
                const u32 forceAlpha = x8 ? 0xFF000000u : 0;
                const bool fastBlend = px.blend && px.srcBlend == GpuBlend::SrcAlpha &&
                                       px.dstBlend == GpuBlend::InvSrcAlpha && px.blendOp == GpuBlendOp::Add;
                for (int i = 0; i < n; ++i) {
                    if (anyKilled && !r.mask[i]) continue;
                    u32 s = color[i];
                    u32 d = dst[i] | forceAlpha;
                    u32 out;
                    if (fastBlend) {
                        u32 a = s >> 24, ia = 255 - a;
                        out = Pack(Div255(a * a + (d >> 24) * ia), Div255(Ch(s, 16) * a + Ch(d, 16) * ia),
                                   Div255(Ch(s, 8) * a + Ch(d, 8) * ia), Div255((s & 255) * a + (d & 255) * ia));
                    } else {
                        out = px.blend ? BlendPixel(px, s, d) : s;
                    }
                    dst[i] = ((out & ~keepMask) | (d & keepMask)) | forceAlpha;
                    ++pixels_;
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    if (anyKilled && !r.mask[i]) continue;
                    u8* p = row + size_t(i) * bpp;
                    u32 d = FormatUnpack(tg.format, p);
                    u32 out = px.blend ? BlendPixel(px, color[i], d) : color[i];
                    FormatPack(tg.format, (out & ~keepMask) | (d & keepMask), p);
                    ++pixels_;
                }
            }
        }
    }
}

}  // namespace host::IGpu
