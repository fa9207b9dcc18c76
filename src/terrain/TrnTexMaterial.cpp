#include "terrain/TrnTexMaterial.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "host/gpu/ShaderWriter.h"
#include "terrain/TrnCreate.h"

#include <cstring>

namespace {

u32 DeviceCaps() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, 18) : 0;
}

u32 DevicePrepare(HHandle material) {
    return GrDeviceExists() ? GrDevicePrepareMaterial(nullptr, material) : 0;
}

const TrnMaterialOps kDeviceOps = {DeviceCaps, DevicePrepare};
TrnMaterialOps s_ops = kDeviceOps;

using R = host::ShaderReg;

// Registers of the programs' constants (kTrnProgramConstants in this order).
enum : u32 {
    kWvp = 0,  // four rows
    kWorld = 4,  // three rows
    kShinyHeight = 7,
    kShinyStep = 8,
    kZhot = 9,
    kShinyStrength = 10,
    kCamera = 11,
    kShinyScale = 12,
    kConst0 = 13,
    kNScale = 14,
    kLightFull = 15,
    kLightShadow = 16,
    // The effect's own: fog from the view depth, as the device's generated programs do.
    kWorldView = 17,  // three rows
    kHaze = 20,
};

// Vertex inputs.
constexpr u32 kUsagePosition = 0, kUsageNormal = 3, kUsageTexCoord = 5;

std::vector<u32> Stored(const host::ShaderWriter& w) {
    std::vector<u32> tokens = w.finish();
    tokens.pop_back();  // stored without the end token
    return tokens;
}

// The colour is the bottom layer, overlaid by the second and the third each by
// its alpha, lit by v0 (full light) and v1 (full shadow) mixed by the light
// texture's alpha (255 - intensity).
std::vector<u32> PlainHigh() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
    w.lrp(R::r(1), R::t(1).swz("a"), R::t(1), R::t(0));
    w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
    w.mul(R::r(0), R::v(0), R::r(1));
    w.mul(R::r(1), R::v(1), R::r(1));
    w.lrp(R::r(0), R::t(3).swz("a"), R::r(1), R::r(0));
    return Stored(w);
}

std::vector<u32> PlainLow() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0)).tex(R::t(1));
    w.mul(R::r(0), R::v(0), R::t(0));
    w.mul(R::t(0), R::v(1), R::t(0));
    w.lrp(R::r(0), R::t(1).swz("a"), R::t(0), R::r(0));
    return Stored(w);
}

// The second pass of the shiny variants: the cube colour times the shine.
std::vector<u32> Shine() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0));
    w.mul(R::r(0), R::t(0), R::v(0));
    return Stored(w);
}

// The richer shine: the shiny texture read as a normal map, taken through the
// vertex's tangent frame to world space, reflects the eye vector into the cube.
std::vector<u32> ShineBumped() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    const R normal = R::t(0).mod(host::ShaderSrcMod::Sign);
    w.tex(R::t(0));
    w.op(host::ShaderOp::TexM3x3Pad, R::t(1), normal);
    w.op(host::ShaderOp::TexM3x3Pad, R::t(2), normal);
    w.op(host::ShaderOp::TexM3x3VSpec, R::t(3), normal);
    w.mul(R::r(0), R::t(3), R::v(0));
    return Stored(w);
}

void Transform(host::ShaderWriter& w) {
    const char* const lane[4] = {"x", "y", "z", "w"};
    for (u32 k = 0; k < 4; ++k) w.dp4(R::oPos().mask(lane[k]), R::v(0), R::c(kWvp + k));
}

// Layer pairs 0..2 and the chunk coordinates (set 3) in high quality; the
// chunk coordinates (set 0) in low quality. v0 and v1 of the pixel stage are
// the colours of full light and full shadow.
std::vector<u32> PlainVertex(bool high, bool fog) {
    host::ShaderWriter w;
    const u32 sets = high ? 4 : 1;
    w.dcl(kUsagePosition, 0, R::v(0));
    for (u32 k = 0; k < sets; ++k) w.dcl(kUsageTexCoord, k, R::v(7 + k));
    Transform(w);
    for (u32 k = 0; k < sets; ++k) w.mov(R::oT(k).mask("xy"), R::v(7 + k));
    w.mov(R::oD(0), R::c(kLightFull));
    w.mov(R::oD(1), R::c(kLightShadow));
    if (fog) {
        w.dp4(R::r(0).mask("z"), R::v(0), R::c(kWorldView + 2));
        w.mad(R::oFog(), R::r(0).swz("z").neg(), R::c(kHaze).swz("z"), R::c(kHaze).swz("w"));
    }
    return w.finish();
}

// The shine of the height z: t = clamp((z h + s.x) s.y, 0, 1), colour =
// strength x (1 - (s.w + s.z t) t^2), from the world position in r0.
void ShineColour(host::ShaderWriter& w) {
    const R t = R::r(1).mask("x"), tx = R::r(1).swz("x");
    w.mad(t, R::r(0).swz("z"), R::c(kShinyHeight).swz("x"), R::c(kShinyStep).swz("x"));
    w.mul(t, tx, R::c(kShinyStep).swz("y"));
    w.max(t, tx, R::c(kZhot).swz("x"));
    w.min(t, tx, R::c(kZhot).swz("z"));
    const R f = R::r(1).mask("y"), fy = R::r(1).swz("y");
    w.mad(f, R::c(kShinyStep).swz("z"), tx, R::c(kShinyStep).swz("w"));
    w.mul(f, fy, tx);
    w.mul(f, fy, tx);
    w.add(f, R::c(kZhot).swz("z"), fy.neg());
    w.mul(R::oD(0), R::c(kShinyStrength), fy);
}

// r0 the world position, r3 the world normal (normalised).
void ShineStart(host::ShaderWriter& w, bool zhotLiteral) {
    if (zhotLiteral) w.def(kZhot, 0, 0, 1, 0);
    w.dcl(kUsagePosition, 0, R::v(0)).dcl(kUsageNormal, 0, R::v(3));
    Transform(w);
    const char* const lane[3] = {"x", "y", "z"};
    for (u32 k = 0; k < 3; ++k) w.dp4(R::r(0).mask(lane[k]), R::v(0), R::c(kWorld + k));
    ShineColour(w);
    for (u32 k = 0; k < 3; ++k) w.dp3(R::r(3).mask(lane[k]), R::v(3), R::c(kWorld + k));
    w.dp3(R::r(4).mask("x"), R::r(3), R::r(3));
    w.rsq(R::r(4).mask("x"), R::r(4).swz("x"));
    w.mul(R::r(3).mask("xyz"), R::r(3), R::r(4).swz("x"));
}

// The simpler shine: the eye vector reflected about the vertex normal,
// r = e - 2 (e.n) n with e = p - camera, looked up in the cube.
std::vector<u32> ShineVertex(bool zhotLiteral) {
    host::ShaderWriter w;
    ShineStart(w, zhotLiteral);
    w.add(R::r(2).mask("xyz"), R::r(0), R::c(kCamera).neg());
    w.dp3(R::r(4).mask("x"), R::r(2), R::r(3));
    w.add(R::r(4).mask("x"), R::r(4).swz("x"), R::r(4).swz("x"));
    w.mad(R::oT(0).mask("xyz"), R::r(3), R::r(4).swz("x").neg(), R::r(2));
    return w.finish();
}

// The richer shine: shiny coordinates p.xy x trnShinyScale; the tangent frame
// b = |n x trnConst0|, t = b x n, both scaled by trnNScale, as the rows of the
// 3 x 3 matrix in sets 1..3, with the eye vector (towards the camera) in w.
std::vector<u32> ShineBumpedVertex(bool zhotLiteral) {
    host::ShaderWriter w;
    ShineStart(w, zhotLiteral);
    w.mul(R::oT(0).mask("xy"), R::r(0), R::c(kShinyScale));
    w.add(R::r(2).mask("xyz"), R::c(kCamera), R::r(0).neg());
    const R a = R::c(kConst0);
    w.mul(R::r(4).mask("xyz"), R::r(3).swz("yzx"), a.swz("zxy"));
    w.mad(R::r(4).mask("xyz"), R::r(3).swz("zxy").neg(), a.swz("yzx"), R::r(4));
    w.dp3(R::r(5).mask("x"), R::r(4), R::r(4));
    w.rsq(R::r(5).mask("x"), R::r(5).swz("x"));
    w.mul(R::r(4).mask("xyz"), R::r(4), R::r(5).swz("x"));
    w.mul(R::r(5).mask("xyz"), R::r(4).swz("yzx"), R::r(3).swz("zxy"));
    w.mad(R::r(5).mask("xyz"), R::r(4).swz("zxy").neg(), R::r(3).swz("yzx"), R::r(5));
    w.mul(R::r(5).mask("xyz"), R::r(5), R::c(kNScale).swz("x"));
    w.mul(R::r(4).mask("xyz"), R::r(4), R::c(kNScale).swz("x"));
    const char* const lane[3] = {"x", "y", "z"};
    for (u32 k = 0; k < 3; ++k) {
        w.mov(R::oT(1 + k).mask("x"), R::r(5).swz(lane[k]));
        w.mov(R::oT(1 + k).mask("y"), R::r(4).swz(lane[k]));
        w.mov(R::oT(1 + k).mask("z"), R::r(3).swz(lane[k]));
        w.mov(R::oT(1 + k).mask("w"), R::r(2).swz(lane[k]));
    }
    return w.finish();
}

// ---- the multi-technique effect and the stored descriptions ----

// Sampler states: address u and v, magnification, minification and mip filter.
constexpr u32 kSampAddressU = 1, kSampAddressV = 2, kSampMag = 5, kSampMin = 6, kSampMip = 7;
constexpr u32 kLinear = 2, kClamp = 3;
const std::vector<u32> kLayerSampler = {1u << kSampMag | 1u << kSampMin | 1u << kSampMip, kLinear, kLinear, kLinear};
const std::vector<u32> kEdgeSampler = {1u << kSampAddressU | 1u << kSampAddressV | 1u << kSampMag | 1u << kSampMin |
                                           1u << kSampMip,
                                       kClamp, kClamp, kLinear, kLinear, kLinear};

std::vector<std::pair<const char*, u32>> EffectVertexConstants(bool shine) {
    auto one = [](u32 reg) { return 1u << 16 | reg; };
    if (shine)
        return {{"grWorldViewProj", 4u << 16 | kWvp},      {"grWorld", 3u << 16 | kWorld},
                {"trnShinyHeight", one(kShinyHeight)},     {"trnShinyStep", one(kShinyStep)},
                {"trnShinyStrength", one(kShinyStrength)}, {"grCameraPosition", one(kCamera)},
                {"trnShinyScale", one(kShinyScale)},       {"trnConst0", one(kConst0)},
                {"trnNScale", one(kNScale)}};
    return {{"grWorldViewProj", 4u << 16 | kWvp},   {"lightDiffusePlusAmbient", one(kLightFull)},
            {"lightAmbient", one(kLightShadow)},    {"grWorldView", 3u << 16 | kWorldView},
            {"grHazeParams", one(kHaze)}};
}

// Forms of the stored descriptions: high or low quality, times no shine, the
// simpler shine (the cube) or the richer one (the shiny texture three times,
// then the cube).
enum : u32 { kShineNone, kShineSimple, kShineBumped };
u32 Form(bool high, u32 shine) {
    return (high ? 0 : 1) + 2 * shine;
}
constexpr u32 kForms = 6;
bool IsHigh(u32 form) {
    return form % 2 == 0;
}
u32 ShineOf(u32 form) {
    return form / 2;
}
u32 PlainTextures(u32 form) {
    return IsHigh(form) ? 4 : 2;
}
u32 ShineTextures(u32 form) {
    const u32 shine = ShineOf(form);
    return shine == kShineNone ? 0 : shine == kShineSimple ? 1 : 4;
}

// One technique for programs 1.1: the plain pass and, for the shiny forms, the
// shine added over it.
std::vector<u8> Effect(u32 form) {
    const bool high = IsHigh(form);
    const u32 n = PlainTextures(form);
    Dx9EffectDesc desc;
    for (u32 i = 0; i < n; ++i) desc.samplerSets.push_back({i, i + 1 == n || !high ? kEdgeSampler : kLayerSampler});
    desc.programs.push_back({TrnProgramForDevice(high ? TRN_PROGRAM_PLAIN_HIGH : TRN_PROGRAM_PLAIN_LOW), {}});
    desc.programs.push_back({PlainVertex(high, true), EffectVertexConstants(false)});
    Dx9EffectPassDesc plain;
    plain.pixelProgram = 0;
    plain.vertexProgram = 1;
    for (u32 i = 0; i < n; ++i) plain.samplers.push_back(i);
    Dx9EffectTechniqueDesc technique;
    technique.passes.push_back(plain);
    if (const u32 shineKind = ShineOf(form)) {
        const bool bumped = shineKind == kShineBumped;
        const u32 m = ShineTextures(form);
        for (u32 i = 0; i < m; ++i) desc.samplerSets.push_back({n + i, i + 1 == m ? kEdgeSampler : kLayerSampler});
        desc.programs.push_back({TrnProgramForDevice(bumped ? TRN_PROGRAM_SHINE_BUMPED : TRN_PROGRAM_SHINE), {}});
        desc.programs.push_back({bumped ? ShineBumpedVertex(true) : ShineVertex(true), EffectVertexConstants(true)});
        Dx9EffectPassDesc shine;
        shine.pixelProgram = 2;
        shine.vertexProgram = 3;
        for (u32 i = 0; i < m; ++i) shine.samplers.push_back(n + i);
        // Added to the plain colour: source blend one, destination blend one, blending on.
        shine.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 2, 2, 1};
        shine.flags = 0x80;  // fogged towards black: the fog is in the plain pass
        technique.passes.push_back(shine);
    }
    desc.techniques.push_back(technique);
    return Dx9EffectWrite(desc);
}

// The layers as stages: the atlas layers blended by alpha (or the colour
// texture) under the light map (file op 10: the light colour added, the rest
// kept by 1 - alpha). With the effect, a device with programs draws the light
// mix of the two light colours instead.
std::vector<u8> Description(u32 form, bool effect, u32 stageFlags) {
    const bool high = IsHigh(form);
    const u32 n = PlainTextures(form);
    const u32 textures = n + ShineTextures(form);
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const u32 fileFlags = stageFlags >> 1;  // the file form of the stage flags
    std::vector<GrMatLayer> layers;
    if (high) {
        layers.push_back({0, 0, 0xFFFFFFFF, fileFlags, 0});
        layers.push_back({6, 1, 0xFFFFFFFF, fileFlags, 1});
        layers.push_back({6, 2, 0xFFFFFFFF, fileFlags, 2});
        layers.push_back({10, 3, 0xFFFFFFFF, fileFlags, 3});
    } else {
        layers.push_back({0, 0, 0xFFFFFFFF, fileFlags, 0});
        layers.push_back({10, 0, 0xFFFFFFFF, fileFlags, 1});
    }
    const u16 cubeMask = ShineOf(form) ? u16(1u << (textures - 1)) : 0;
    GrMatWriter w;
    w.Grmt(u8(high ? 4 : 1), u8(textures), 0, 0, 0, cubeMask, params).Grsn(layers);
    if (effect) {
        const std::vector<u8> block = Effect(form);
        w.bytes.insert(w.bytes.end(), block.begin(), block.end());
    }
    return std::move(w.bytes);
}

const std::vector<u8>& DescriptionImage(u32 form, bool effect, u32 stageFlags) {
    static std::vector<u8> images[kForms][2][2];
    std::vector<u8>& image = images[form][effect ? 1 : 0][stageFlags == 384 ? 0 : 1];
    if (image.empty()) image = Description(form, effect, stageFlags);
    return image;
}

// ---- the builders ----

struct Inputs {
    TrnTex* tex;
    const TrnTerrain* terrain;
    const TrnChunk* chunk;
    HHandle colour;  // null for a high-quality chunk
    HHandle light;
    u32 caps;
};

bool Has(u32 caps, u32 bits) {
    return (caps & bits) == bits;
}

// A variant with a try flag: prepared the first time; one the device cannot
// prepare is released and never tried again.
HHandle Tried(u8* flag, HHandle material) {
    if (!material) return nullptr;
    if (*flag == 1) {
        if (s_ops.prepare(material)) {
            *flag = 2;
        } else {
            HandleClose(material);
            *flag = 0;
            return nullptr;
        }
    }
    return material;
}

// Shiny variants have no flag: asked each time.
HHandle Prepared(HHandle material) {
    if (material && !s_ops.prepare(material)) {
        HandleClose(material);
        return nullptr;
    }
    return material;
}

HHandle Programs(const Inputs& in, u32 passes, const u32* pixel, const u32* vertex, const HHandle* textures,
                 const u32* stageCounts, const s32* coords, u32 flags) {
    HHandle programs[2] = {}, vertexPrograms[2] = {};
    for (u32 p = 0; p < passes; ++p) {
        const std::vector<u32> ps = TrnProgramForDevice(pixel[p]), vs = TrnProgramForDevice(vertex[p]);
        programs[p] = GrMaterialProgramCreate(0, u32(ps.size() * 4), ps.data(), 17, kTrnProgramConstants);
        vertexPrograms[p] = GrMaterialProgramCreate(1, u32(vs.size() * 4), vs.data(), 17, kTrnProgramConstants);
    }
    u32 total = 0;
    for (u32 p = 0; p < passes; ++p) total += stageCounts[p];
    std::vector<u32> stageFlags(total, in.tex->stageFlags);
    // The second pass adds the shine: source one, destination one.
    const u32 blends[2] = {0, 3};
    HHandle m = GrMaterialCreateFromPrograms(passes, programs, vertexPrograms, stageCounts, textures,
                                             stageFlags.data(), coords, nullptr, blends, flags, 0);
    for (u32 p = 0; p < passes; ++p) {
        HandleClose(programs[p]);
        HandleClose(vertexPrograms[p]);
    }
    return m;
}

// The stored description carries the effect for a device with programs. The
// alternate data flag picks the second of two descriptions; what sets them
// apart is not known, so both are this one.
HHandle Stored(const Inputs& in, u32 form, const HHandle* textures) {
    const bool effect = Has(in.caps, TRN_CAPS_PIXEL | TRN_CAPS_VERTEX);
    const std::vector<u8>& image = DescriptionImage(form, effect, in.tex->stageFlags);
    const u32 count = PlainTextures(form) + ShineTextures(form);
    return GrMaterialCreateFromData(u32(image.size()), image.data(), count, textures, 0, nullptr, 0);
}

// Layer materials of the graphics core: replace, blend by the layer's alpha,
// and the light map (its colour added, the rest kept by 1 - its alpha).
constexpr u32 kOpReplace = 0, kOpBlendAlpha = 7, kOpLight = 11;

HHandle Layers(const Inputs& in, u32 n, const HHandle* textures, const u32* ops, const s32* coords) {
    u32 flags[5];
    for (u32 i = 0; i < n; ++i) flags[i] = in.tex->stageFlags;
    return GrMaterialCreate(n, textures, ops, flags, coords, nullptr, 0, 0);
}

void PlainTextureList(const Inputs& in, HHandle* out) {
    const HHandle atlas = in.tex->atlas.texture;
    if (in.colour) {
        out[0] = in.colour, out[1] = in.light;
    } else {
        out[0] = out[1] = out[2] = atlas;
        out[3] = in.light;
    }
}

HHandle Plain(const Inputs& in, u32* rung) {
    const bool high = in.colour == nullptr;
    HHandle textures[4];
    PlainTextureList(in, textures);
    TrnTex* tex = in.tex;
    if (in.caps & TRN_CAPS_PROGRAMS) {
        u8* flag = &tex->tryFlags[high ? 0 : 2];
        if (Has(in.caps, TRN_CAPS_PIXEL | TRN_CAPS_VERTEX_USABLE) && *flag) {
            const u32 pixel = high ? TRN_PROGRAM_PLAIN_HIGH : TRN_PROGRAM_PLAIN_LOW;
            const u32 vertex = high ? TRN_PROGRAM_VERTEX_HIGH : TRN_PROGRAM_VERTEX_LOW;
            const u32 stages = high ? 4 : 2;
            const s32 coords[4] = {0, 1, 2, 3}, lowCoords[2] = {0, 0};
            if (HHandle m = Tried(flag, Programs(in, 1, &pixel, &vertex, textures, &stages,
                                                 high ? coords : lowCoords, 0))) {
                *rung = TRN_RUNG_PROGRAMS;
                return m;
            }
        }
        if (high && tex->tryFlags[1]) {
            const std::vector<u8>& image = DescriptionImage(Form(true, kShineNone), true, tex->stageFlags);
            HHandle m = GrMaterialCreateFromData(u32(image.size()), image.data(), 4, textures, 0, nullptr, 0);
            if ((m = Tried(&tex->tryFlags[1], m))) {
                *rung = TRN_RUNG_TECHNIQUE;
                return m;
            }
        }
        *rung = TRN_RUNG_STAGES;
        if (high) {
            const u32 ops[3] = {kOpReplace, kOpBlendAlpha, kOpBlendAlpha};
            const s32 coords[3] = {0, 1, 2};
            return Layers(in, 3, textures, ops, coords);
        }
        const u32 op = kOpReplace;
        const s32 coord = 0;
        return Layers(in, 1, textures, &op, &coord);
    }
    *rung = TRN_RUNG_STORED;
    return Stored(in, Form(high, kShineNone), textures);
}

// The point the map's cube is looked up at: the chunk's centre at its top.
HHandle Cube(const Inputs& in) {
    const TrnChunk* c = in.chunk;
    const float point[3] = {c->x0 + 1536.0f, c->ytop - 1536.0f, c->largest};
    if (in.terrain->services.cubeMapAt)
        if (HHandle cube = in.terrain->services.cubeMapAt(point)) return HandleDuplicate(cube);
    TrnTex* tex = in.tex;
    if (!tex->greyCube) {
        const u8 grey[4] = {128, 128, 128, 255};
        tex->greyCube = GrTextureCubeCreateColor(grey, 0);
    }
    return tex->greyCube ? HandleDuplicate(tex->greyCube) : nullptr;
}

// The two-pass variants: the plain colour, then the shine added over it; the
// richer one (the shiny texture as a normal map) at texture quality 3 and up,
// then the simpler one, then the plain material.
HHandle Shiny(const Inputs& in, u32* rung) {
    const bool high = in.colour == nullptr;
    TrnTex* tex = in.tex;
    HHandle& placeholder = tex->shinyPlaceholder[high ? 0 : 1];
    if (!tex->shiny && !placeholder) {
        u8 rgba[4];
        TrnShinyPlaceholderColor(high, rgba);
        placeholder = GrTextureCreateColor(rgba);
    }
    const HHandle shiny = tex->shiny ? tex->shiny : placeholder;
    HHandle cube = Cube(in);
    const u32 n = high ? 4 : 2;
    HHandle m = nullptr;
    for (u32 kind : {kShineBumped, kShineSimple}) {
        if (m || !cube || !Has(in.caps, TRN_CAPS_PIXEL | TRN_CAPS_VERTEX)) break;
        if (kind == kShineBumped && (tex->quality < 3 || !shiny)) continue;
        HHandle textures[8];
        PlainTextureList(in, textures);
        u32 count = n;
        if (kind == kShineBumped)
            for (u32 i = 0; i < 3; ++i) textures[count++] = shiny;
        textures[count++] = cube;
        if (in.caps & TRN_CAPS_PROGRAMS) {
            const bool bumped = kind == kShineBumped;
            const u32 pixel[2] = {high ? TRN_PROGRAM_PLAIN_HIGH : TRN_PROGRAM_PLAIN_LOW,
                                  bumped ? TRN_PROGRAM_SHINE_BUMPED : TRN_PROGRAM_SHINE};
            const u32 vertex[2] = {high ? TRN_PROGRAM_VERTEX_HIGH : TRN_PROGRAM_VERTEX_LOW,
                                   bumped ? TRN_PROGRAM_VERTEX_SHINE_BUMPED : TRN_PROGRAM_VERTEX_SHINE};
            const u32 stages[2] = {n, count - n};
            const s32 coords[8] = {0, high ? 1 : 0, high ? 2 : 0, high ? 3 : 0, 0, 1, 2, 3};
            s32 list[8];
            for (u32 i = 0; i < count; ++i) list[i] = i < n ? coords[i] : coords[4 + (i - n)];
            m = Prepared(Programs(in, 2, pixel, vertex, textures, stages, list, 0));
            if (m) *rung = TRN_RUNG_PROGRAMS;
        } else {
            m = Prepared(Stored(in, Form(high, kind), textures));
            if (m) *rung = TRN_RUNG_STORED;
        }
    }
    HandleClose(cube);
    return m ? m : Plain(in, rung);
}

}  // namespace

const char* const kTrnProgramConstants[17] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale",
    "lightDiffusePlusAmbient", "lightAmbient",
};

void TrnSetMaterialOps(const TrnMaterialOps* ops) {
    s_ops = ops ? *ops : kDeviceOps;
}

std::vector<u32> TrnProgram(u32 which) {
    switch (which) {
        case TRN_PROGRAM_PLAIN_HIGH: return PlainHigh();
        case TRN_PROGRAM_PLAIN_LOW: return PlainLow();
        case TRN_PROGRAM_SHINE: return Shine();
        case TRN_PROGRAM_SHINE_BUMPED: return ShineBumped();
        case TRN_PROGRAM_VERTEX_HIGH:
        case TRN_PROGRAM_VERTEX_LOW: {
            std::vector<u32> tokens = PlainVertex(which == TRN_PROGRAM_VERTEX_HIGH, false);
            tokens.pop_back();
            return tokens;
        }
        case TRN_PROGRAM_VERTEX_SHINE:
        case TRN_PROGRAM_VERTEX_SHINE_BUMPED: {
            std::vector<u32> tokens =
                which == TRN_PROGRAM_VERTEX_SHINE ? ShineVertex(false) : ShineBumpedVertex(false);
            tokens.pop_back();
            return tokens;
        }
        default: KV_FATAL("terrain: no such program");
    }
}

std::vector<u32> TrnProgramForDevice(u32 which) {
    std::vector<u32> tokens = TrnProgram(which);
    tokens.push_back(host::ShaderVersion::End);
    return tokens;
}

void TrnShinyPlaceholderColor(bool high, u8 rgba[4]) {
    const u8 highColour[4] = {255, 0, 0, 255}, lowColour[4] = {255, 128, 128, 255};
    std::memcpy(rgba, high ? highColour : lowColour, 4);
}

HHandle TrnTexChunkMaterial(TrnTex* tex, const TrnTerrain* terrain, const TrnChunk* chunk, HHandle colour,
                            HHandle light) {
    Inputs in{tex, terrain, chunk, colour, light, s_ops.caps()};
    HHandle textures[4];
    PlainTextureList(in, textures);
    const u32 n = colour ? 1 : 3;
    const u32 ops[4] = {kOpReplace, kOpBlendAlpha, kOpBlendAlpha, kOpBlendAlpha};
    const s32 coords[4] = {0, 1, 2, colour ? 0 : 3};
    bool shinyPlace = false;
    if (tex->shinyStrength != 0) shinyPlace = -chunk->largest <= tex->shinyHeight;
    // The one material of modes 1 and 3: the layers, then the overlay or the blank texture.
    auto over = [&](HHandle top) {
        HHandle list[4] = {textures[0], textures[1], textures[2], textures[3]};
        list[n] = top;
        tex->rung = TRN_RUNG_MODE;
        return Layers(in, n + 1, list, ops, coords);
    };
    switch (tex->mode) {
        case 0: return shinyPlace ? Shiny(in, &tex->rung) : Plain(in, &tex->rung);
        case 1: KV_ASSERT(tex->overlay != nullptr); return over(tex->overlay);
        case 2: return shinyPlace ? over(tex->blank) : Plain(in, &tex->rung);
        case 3: return over(tex->blank);
        case 4: tex->rung = TRN_RUNG_MODE; return Stored(in, Form(!colour, kShineNone), textures);
        default: KV_FATAL("terrain: no such material mode");
    }
}
