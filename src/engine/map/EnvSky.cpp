// The sky (dome and sun) and the cloud layer: their environment lists, the
// rebuild decisions, the scrolls, the models and the cloud masks.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/EnvLayer.h"
#include "engine/map/MapDevice.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "terrain/TrnCreate.h"
#include "host/gpu/ShaderWriter.h"
#include "terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace IEnv {

namespace {

// Turns the layer's weighted sky and cloud lists into models and per-frame settings. SkyUpdate and
// CloudsUpdate sort and trim their list, rebuild materials or models when the kept indices change,
// and advance the scrolls; SkyDraw and CloudsDraw then set constants, transforms and colours and
// append the models to the frame's list. The sky is built on the first update that finds a device,
// with shader programs where it has them and fixed stages otherwise. CloudsBuildMasks clears the
// kept cloud indices, so the next update builds models with the new masks. Here a negative index
// picks the default environment.
const EnvParams& Params(const EnvLayer* layer, s32 index) {
    return index < 0 ? layer->def : layer->regions[u32(index)]->params;
}

// Whether the kept indices changed since the last build. The indices are
// compared as a list: packing them into one word would make [3, -1] and [-1]
// equal and keep a two-environment build for one.
bool Changed(const std::vector<EnvListEntry>& list, std::vector<s32>* kept) {
    if (kept->size() == list.size() &&
        std::equal(list.begin(), list.end(), kept->begin(), [](const EnvListEntry& e, s32 i) { return e.index == i; }))
        return false;
    // The new list is stored before the caller acts, so a change is reported once and the caller
    // has to rebuild at that point. Weights are not compared, but order is: [2, 5] turning into
    // [5, 2] rebuilds, since the materials treat the first and second entry differently.
    kept->clear();
    for (const EnvListEntry& e : list) kept->push_back(e.index);
    return true;
}


// Sky and cloud models are made only where materials can be: in the game's
// interactive context with a device.
bool CanDraw() {
    return PropIsInteractive() && GrDeviceDefaultId() != 0xFFFFFFFFu;
}

bool Named(const char16_t* name) {
    return name && *name;
}

// A new reference to the texture of `name`, or to the default texture.
HHandle LoadOrBlank(const Sky& sky, const char16_t* name) {
    // Both branches give a reference the caller has to close, so callers need not know which
    // texture they got.
    return Named(name) ? GrTextureLoad(name, 0) : HandleDuplicate(sky.blank);
}

// Sets the model's transform slot 0 to the current model transform.
void PlaceAt(HHandle model, const float* offset) {
    // Works on the shared model transform stack; the push and pop leave the caller's own transform
    // as it was.
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    if (offset) GrTransTranslate(GR_TRANS_MODEL, offset);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
}

HHandle MeshGeoset(const std::vector<SkyVertex>& vertices, const std::vector<u16>& indices) {
    return GrGeosetCreate(u32(vertices.size()), 265, vertices.data(), u32(indices.size()), indices.data(), 0);
}


// ---- the shader path's programs ----
//
// The dome: sky0 (premultiplied by its alpha) under sky1 by sky1's alpha; with
// two environments each texture pair is mixed by the first one's weight
// first. The cloud dome: sky2 over the fog colour, which the haze fades in
// towards the horizon. The fog factor of both is the vertex grey (1 at the
// top, 0 at the rim) scaled by skyHazeScale.

using R = host::ShaderReg;

// Vertex constant registers. The matrix fills 0 to 3, and each value is also the index of the
// constant's name in kSkyVertexConstants, for example kHaze = 5 and skyHazeScale, so the numbers
// and the name list must keep the same order.
enum : u32 { kWvp = 0, kScroll1 = 4, kHaze = 5, kScroll2 = 6, kFogColour = 7 };
constexpr u32 kUsagePosition = 0, kUsageTexCoord = 5, kUsageColour = 10;
const char* const kSkyVertexConstants[8] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                            "grWorldViewProjT3", "skyCloudScroll1",   "skyHazeScale",
                                            "skyCloudScroll2",   "grFogColor"};
const char* const kSkyPixelConstants[1] = {"skyBlendWeights0"};

// Both vertex programs begin with the same inputs and the four dot products that give the
// position. The inputs follow SkyVertex: v0 position, v5 colour, v7 texture coordinates.
void SkyVertexStart(host::ShaderWriter& w) {
    w.dcl(kUsagePosition, 0, R::v(0)).dcl(kUsageColour, 0, R::v(5)).dcl(kUsageTexCoord, 0, R::v(7));
    const char* const lane[4] = {"x", "y", "z", "w"};
    for (u32 k = 0; k < 4; ++k) w.dp4(R::oPos().mask(lane[k]), R::v(0), R::c(kWvp + k));
}

std::vector<u32> DomeVertex() {
    host::ShaderWriter w;
    SkyVertexStart(w);
    // Coordinates 0 and 2 belong to the sky0 textures and stay still, while 1 and 3 belong to sky1
    // and scroll. This fits the order sky0, sky1, sky0, sky1 in which BuildSkyMaterials binds
    // them.
    w.mov(R::oT(0).mask("xy"), R::v(7)).mov(R::oT(2).mask("xy"), R::v(7));
    w.add(R::oT(1).mask("xy"), R::v(7), R::c(kScroll1)).add(R::oT(3).mask("xy"), R::v(7), R::c(kScroll1));
    // The factor is grey * scale + offset, with both numbers set by SkyDraw: a grey of 0.3, a
    // scale of 4 and an offset of -0.2 give 1.
    w.mad(R::oFog(), R::v(5).swz("x"), R::c(kHaze).swz("x"), R::c(kHaze).swz("y"));
    return w.finish();
}

std::vector<u32> CloudDomeVertex() {
    host::ShaderWriter w;
    SkyVertexStart(w);
    w.add(R::oT(0).mask("xy"), R::v(7), R::c(kScroll2)).add(R::oT(1).mask("xy"), R::v(7), R::c(kScroll2));
    // The cloud dome gets its haze through the vertex colour: the fog colour in xyz and the haze
    // factor in w, which CloudDomePixel uses as the mixing weight.
    w.mov(R::oD(0).mask("xyz"), R::c(kFogColour));
    w.mad(R::oD(0).mask("w"), R::v(5).swz("x"), R::c(kHaze).swz("x"), R::c(kHaze).swz("y"));
    return w.finish();
}

// One environment samples two textures and two environments four, the most this pixel shader
// version can read. In the single case the result is sky1 * a + sky0 * (1 - a), with a the alpha
// of sky1.
std::vector<u32> DomePixel(bool two) {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    const u32 n = two ? 4 : 2;
    for (u32 k = 0; k < n; ++k) w.tex(R::t(k));
    for (u32 k = 0; k < n; k += 2) w.mul(R::t(k), R::t(k), R::t(k).swz("a"));
    if (!two) {
        w.lrp(R::r(0), R::t(1).swz("a"), R::t(1), R::t(0));
        return w.finish();
    }
    w.mul(R::t(1), R::t(1), R::t(1).swz("a"));
    w.mul(R::t(3), R::t(3), R::t(3).swz("a"));
    // c0.a is the first environment's weight, sent by SkyUpdate as skyBlendWeights0. At 0.75 the
    // first pair counts three quarters and the second one quarter; the final mad then lays the
    // mixed sky1 over the mixed sky0.
    w.lrp(R::r(0), R::c(0).swz("a"), R::t(0), R::t(2));
    w.lrp(R::r(1), R::c(0).swz("a"), R::t(1), R::t(3));
    w.mad(R::r(0), R::r(0), R::r(1).swz("a").mod(host::ShaderSrcMod::Complement), R::r(1));
    return w.finish();
}

std::vector<u32> CloudDomePixel(bool two) {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0));
    if (two) {
        w.tex(R::t(1));
        // Colours are multiplied by their alpha before the mix, so a transparent texel of one
        // environment does not tint the other's clouds. The mask leaves alpha itself alone,
        // because it is needed again as coverage.
        w.mul(R::t(0).mask("xyz"), R::t(0), R::t(0).swz("a"));
        w.mul(R::t(1).mask("xyz"), R::t(1), R::t(1).swz("a"));
        w.lrp(R::r(1), R::c(0).swz("a"), R::t(0), R::t(1));
        // The fog colour is scaled by the same coverage, so both ends of the haze mix are
        // premultiplied. A haze factor of 0.25 gives a quarter cloud colour and three quarters fog
        // colour.
        w.mul(R::r(0), R::v(0), R::r(1).swz("a"));
        w.lrp(R::r(0).mask("xyz"), R::v(0).swz("a"), R::r(1), R::r(0));
        w.mov(R::r(0).mask("w"), R::r(1).swz("a"));
        return w.finish();
    }
    w.lrp(R::r(0).mask("xyz"), R::v(0).swz("a"), R::t(0), R::v(0));
    w.mul(R::r(0).mask("xyz"), R::r(0), R::t(0).swz("a"));
    w.mov(R::r(0).mask("w"), R::t(0).swz("a"));
    return w.finish();
}

// The stored form for devices that take effects rather than program
// streams: the fixed stages as the fallback, then the effect.
std::vector<u8> StoredSky(bool cloud, bool two, const std::vector<GrMatLayer>& layers, u32 textures) {
    Dx9EffectDesc desc;
    const std::vector<u32> sampler = {1u << 5 | 1u << 6 | 1u << 7, 2, 2, 2};
    for (u32 i = 0; i < textures; ++i) desc.samplerSets.push_back({i, sampler});
    // The high half of each number is the register count and the low half the first register: the
    // matrix takes 4 registers from 0, and skyHazeScale is 0x10005, one register at 5.
    const std::vector<std::pair<const char*, u32>> vertexConstants = {
        {"grWorldViewProj", 4u << 16 | kWvp}, {"skyCloudScroll1", 1u << 16 | kScroll1},
        {"skyHazeScale", 1u << 16 | kHaze},   {"skyCloudScroll2", 1u << 16 | kScroll2},
        {"grHazeColor", 1u << 16 | kFogColour}};
    // The pixel program has to go in first, since the pass below names the programs by position: 0
    // for pixel, 1 for vertex.
    desc.programs.push_back({cloud ? CloudDomePixel(two) : DomePixel(two), {{"skyBlendWeights0", 1u << 16}}});
    desc.programs.push_back({cloud ? CloudDomeVertex() : DomeVertex(), vertexConstants});
    Dx9EffectPassDesc pass;
    pass.pixelProgram = 0;
    pass.vertexProgram = 1;
    for (u32 i = 0; i < textures; ++i) pass.samplers.push_back(i);
    // The cloud dome's colour is premultiplied: one and 1 - source alpha.
    if (cloud) pass.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 2, 6, 1};
    Dx9EffectTechniqueDesc technique;
    technique.passes.push_back(pass);
    desc.techniques.push_back(technique);
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    GrMatWriter w;
    w.Grmt(1, u8(textures), 0, 0, 0, 0, params).Grsn(layers);
    const std::vector<u8> block = Dx9EffectWrite(desc);
    w.bytes.insert(w.bytes.end(), block.begin(), block.end());
    // bytes is a member of a local object, which the language would copy on return without the
    // explicit move.
    return std::move(w.bytes);
}

// A shader-path material over `textures` (each texture its own stage, the
// vertex's coordinates): programs where the device takes them, else the
// stored form.
HHandle SkyProgramMaterial(bool cloud, bool two, const HHandle* textures, u32 count, u32 flags, u32 sort) {
    if (MapDeviceSetting(18) & 0x80) {
        const std::vector<u32> ps = cloud ? CloudDomePixel(two) : DomePixel(two);
        const std::vector<u32> vs = cloud ? CloudDomeVertex() : DomeVertex();
        HHandle pixel = GrMaterialProgramCreate(0, u32(ps.size() * 4), ps.data(), 1, kSkyPixelConstants);
        HHandle vertex = GrMaterialProgramCreate(1, u32(vs.size() * 4), vs.data(), 8, kSkyVertexConstants);
        std::vector<u32> stageFlags(count, 0x300);
        std::vector<s32> coords(count, 0);
        const u32 blend = cloud ? 11 : 0;
        HHandle m = GrMaterialCreateFromPrograms(1, &pixel, &vertex, &count, textures, stageFlags.data(),
                                                 coords.data(), nullptr, &blend, flags, sort);
        // The two program references are given up here whether or not the material was made; the
        // caller gets just the material to close.
        HandleClose(pixel);
        HandleClose(vertex);
        return m;
    }
    // One image for each combination of cloud and two, built on first use and kept for the life of
    // the process. The two flags also fix the number of textures (2 or 4 for the dome, 1 or 2 for
    // the clouds), so count needs no place in the key.
    static std::vector<u8> images[2][2];
    std::vector<u8>& image = images[cloud][two];
    if (image.empty()) {
        std::vector<GrMatLayer> layers;
        for (u32 i = 0; i < count; ++i) layers.push_back({i == 0 ? 0u : 7u, 0, 0xFFFFFFFF, 0x300 >> 1, i});
        image = StoredSky(cloud, two, layers, count);
    }
    return GrMaterialCreateFromData(u32(image.size()), image.data(), count, textures, 0, nullptr, flags);
}

void SetSkyConstant(const char* name, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f) {
    if (GrDeviceDefaultId() == 0xFFFFFFFFu) return;
    const float v[4] = {x, y, z, w};
    u32 words[4];
    // The device call takes raw words, so the bits of the floats are copied unchanged instead of
    // being converted to integers.
    std::memcpy(words, v, sizeof words);
    GrDeviceSetConstant(nullptr, GrMatConstLookupVector(name), words);
}

// The sun: a square facing the camera's sky placement from far along the
// sun's direction, `sky3` at `size` x 25000 half-extent.
void BuildSun(EnvLayer* layer, const EnvSkyParams& p) {
    Sky& sky = layer->sky;
    // The old sun goes first, so an environment without a sun texture or with size 0 ends up with
    // none.
    HandleClose(sky.sun);
    sky.sun = nullptr;
    if (!Named(p.sky3) || p.value5 == 0.0f) return;
    const float s = p.value5 * 25000.0f;
    // Uses the light's stored direction and not the angle in the parameters, so the light has to
    // be updated before the sun is rebuilt. At sun angle 0 the direction is (1, 0, 0) and the
    // square's centre lies at (-far, 0, 0).
    const Vec3& sun = layer->light.sunDirection;
    const Vec3 d = {-sun.x, -sun.y, -sun.z}, c = {sky.far * d.x, sky.far * d.y, sky.far * d.z};
    // g is horizontal and at right angles to d, and q = d x g completes the pair that spans the
    // square. With d straight up or down g has no length, so the x axis takes its place.
    Vec3 g = {d.y, -d.x, 0.0f};
    float gl = std::sqrt(g.x * g.x + g.y * g.y);
    g = gl > 0.0f ? Vec3{g.x / gl, g.y / gl, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    Vec3 q = {d.y * g.z - d.z * g.y, d.z * g.x - d.x * g.z, d.x * g.y - d.y * g.x};
    const float ql = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (ql > 0.0f) q = {q.x / ql, q.y / ql, q.z / ql};
    std::vector<SkyVertex> vertices;
    for (u32 k = 0; k < 4; ++k) {
        const float a = (k & 1) ? s : -s, b = (k & 2) ? s : -s;
        vertices.push_back({c.x + a * g.x + b * q.x, c.y + a * g.y + b * q.y, c.z + a * g.z + b * q.z, 0xFFFFFFFFu,
                            (k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f});
    }
    const std::vector<u16> indices = {0, 1, 2, 2, 1, 3};
    HHandle geoset = MeshGeoset(vertices, indices);
    HHandle texture = GrTextureLoad(p.sky3, 0);
    const u32 op = 7, word = 0x180;
    HHandle material = texture ? GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 448, 4) : nullptr;
    const u32 white = 0xFFFFFFFFu;
    if (geoset && material) sky.sun = GrModelCreate(1, &geoset, &material, nullptr, &white);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(geoset);
    if (sky.sun) {
        GrModelSetLayer(sky.sun, 4);
        PlaceAt(sky.sun, nullptr);
    }
}

void BuildSky(EnvLayer* layer, const EnvParams& next) {
    Sky& sky = layer->sky;
    KV_ASSERTM(sky.far != 0.0f, "EnvSky: no dome radius");
    // Has to be set before the SkyCacheTexture calls below, which return null while the sky counts
    // as not built. It also keeps SkyBuildIfNeeded from trying again when a model could not be
    // made.
    sky.built = true;
    const u32 caps = MapDeviceSetting(18);
    // Both bits are required; otherwise the sky uses fixed stages and gets no cloud dome.
    sky.shaderPath = (caps & 0x100000) && (caps & 0x1000);
    const u8 none[4] = {0, 0, 0, 0};
    sky.blank = GrTextureCreateColor(none);
    std::vector<SkyVertex> vertices;
    std::vector<u16> indices;
    SkyDomeMesh(sky.far, &vertices, &indices);
    // A plain material of colour 0 until the first material rebuild.
    const u32 op = 0, word = 0x300;
    HHandle material = sky.blank ? GrMaterialCreate(1, &sky.blank, &op, &word, nullptr, nullptr, 448, 3) : nullptr;
    const u32 white = 0xFFFFFFFFu;
    // The two domes start as equal models with the same mesh and plain material; BuildSkyMaterials
    // gives them their own materials and SkyDraw scales the cloud dome down.
    auto make = [&](HHandle* model) {
        HHandle geoset = MeshGeoset(vertices, indices);
        if (geoset && material) *model = GrModelCreate(1, &geoset, &material, nullptr, &white);
        HandleClose(geoset);
        if (*model) {
            GrModelSetLayer(*model, 4);
            PlaceAt(*model, nullptr);  // a new model's transform is not the identity
        }
    };
    make(&sky.dome);
    if (sky.shaderPath) make(&sky.cloudDome);
    HandleClose(material);
    BuildSun(layer, next.sky);
    // Fills the cache ahead of use and drops the returned reference at once, since the cache keeps
    // its own. Later material rebuilds then find these sky0 textures without reading a file.
    // Regions that do not override the sky are left out.
    HandleClose(SkyCacheTexture(layer, layer->def.sky.sky0));
    for (const Region* r : layer->regions)
        if (r->params.overrides & ENV_OVERRIDE_SKY) HandleClose(SkyCacheTexture(layer, r->params.sky.sky0));
}

// The dome's fixed-function material for the one or two kept environments:
// sky0 (and sky1 over it) of the first, then the second's blended in.
void BuildSkyMaterials(EnvLayer* layer) {
    Sky& sky = layer->sky;
    const u32 n = u32(layer->skyList.size());
    KV_ASSERTM(n == 1 || n == 2, "EnvSky: the sky blends one or two environments");
    HHandle sky0[2] = {}, sky1[2] = {};
    bool anySky1 = false;
    sky.twoLayers = false;
    for (u32 k = 0; k < n; ++k) {
        const EnvSkyParams& p = Params(layer, layer->skyList[k].index).sky;
        sky0[k] = SkyCacheTexture(layer, p.sky0);
        // Null here means that sky0 has no name; the default texture keeps its stage filled.
        if (!sky0[k]) sky0[k] = HandleDuplicate(sky.blank);
        sky1[k] = LoadOrBlank(sky, p.sky1);
        // One environment with a sky1 is enough to add the sky1 stage for both, and the other
        // shows the default texture there. In the same way a single sky2 is enough for SkyDraw to
        // draw the cloud dome.
        anySky1 |= Named(p.sky1);
        sky.twoLayers |= Named(p.sky2);
    }
    HHandle material = nullptr;
    if (sky.shaderPath) {
        // Programs: sky0 and sky1 of each environment in turn.
        const HHandle textures[4] = {sky0[0], sky1[0], sky0[1], sky1[1]};
        material = SkyProgramMaterial(false, n == 2, textures, 2 * n, 192, 3);
        // A program material that the device cannot prepare is dropped, and the fixed stages below
        // take over in the same call.
        if (material && (MapDeviceSetting(18) & 0x80) && !MapDevicePrepare(material)) {
            HandleClose(material);
            material = nullptr;
        }
        if (material) sky.stages = 2 * n;
    }
    sky.programMaterial = material != nullptr;
    if (!material) {
        HHandle textures[4];
        u32 ops[4], words[4], count = 0;
        // The fixed path uses one to four stages: a single environment without sky1 needs one, two
        // environments with sky1 need four. A call appends at count, so the order of the calls is
        // the order of the layers.
        auto stage = [&](HHandle t, u32 op, u32 word) {
            textures[count] = t, ops[count] = op, words[count] = word;
            ++count;
        };
        stage(sky0[0], 0, 0x300);
        if (anySky1) stage(sky1[0], 7, 0xB00);
        if (n == 2) {
            stage(sky0[1], 7, 0x312);
            if (anySky1) stage(sky1[1], 7, 0xB12);
        }
        material = GrMaterialCreate(count, textures, ops, words, nullptr, nullptr, 448, 3);
        if (material) sky.stages = count;
    }
    // If no material could be made, the dome keeps the one it had.
    if (material) GrModelSetMaterialAll(sky.dome, material);
    HandleClose(material);
    if (sky.cloudDome) {
        HHandle sky2[2] = {};
        // One sky2 per environment in list order, so that the weight in c0.a applies to the first.
        for (u32 k = 0; k < n; ++k) sky2[k] = LoadOrBlank(sky, Params(layer, layer->skyList[k].index).sky.sky2);
        HHandle clouds = SkyProgramMaterial(true, n == 2, sky2, n, 449, 7);
        if (clouds) GrModelSetMaterialAll(sky.cloudDome, clouds);
        HandleClose(clouds);
        for (u32 k = 0; k < n; ++k) HandleClose(sky2[k]);
    }
    for (u32 k = 0; k < n; ++k) {
        HandleClose(sky0[k]);
        HandleClose(sky1[k]);
    }
}

// The cloud texture under the model's colour and the disk's edge fade, its
// alpha multiplied by the altitude mask's, which the draw maps over the map
// through texture slot 1 (clamped at the map's edges). Layered stages keep
// the first layer's alpha, so the stages are given in full.
HHandle MaskedCloudMaterial(const HHandle textures[2]) {
    // Alpha is a product over both stages: a cloud texel of 0.8, a vertex alpha of 0.5 and a mask
    // of 0.5 give 0.2. The colour comes from the first stage, as the second keeps it. transforms
    // ties stage 0 to slot 0 and stage 1 to slot 1, the slots CloudsDraw fills.
    constexpr u32 kModulate = 13, kKeep = 16, kBlendAlpha = 7;
    constexpr u32 kTexColour = 0x1, kTexAlpha = 0x2, kDiffuseColour2 = 0x400, kDiffuseAlpha2 = 0x800;
    constexpr u32 kTransformed = 0x800, kClampUv = 0x80 | 0x100;
    const u32 blend = kBlendAlpha, stages = 2;
    const u32 arguments[2] = {kTexColour | kDiffuseColour2 | kTexAlpha | kDiffuseAlpha2, kTexAlpha};
    const u32 colourOps[2] = {kModulate, kKeep}, alphaOps[2] = {kModulate, kModulate};
    const u32 flags[2] = {kTransformed, kTransformed | kClampUv};
    const s32 coords[2] = {0, 0}, transforms[2] = {0, 1};
    return GrMaterialCreateStages(1, &blend, &stages, 2, arguments, textures, colourOps, alphaOps, flags, coords,
                                  transforms, 192, 8);
}

// The cloud models of the kept entries that name a cloud texture: the disk
// under the texture, masked by the entry's altitude where a mask exists.
void BuildCloudModels(EnvLayer* layer) {
    Clouds& c = layer->clouds;
    // The disk does not depend on the environment, so it is made once and shared by the models
    // until CloudsDestroy.
    if (!c.disk) {
        std::vector<SkyVertex> vertices;
        std::vector<u16> indices;
        CloudDiskMesh(&vertices, &indices);
        c.disk = MeshGeoset(vertices, indices);
    }
    // New models are gathered here and swapped in at the end, so a slot whose entry is gone or has
    // no texture loses its old model as well.
    HHandle models[2] = {};
    s32 masks[2] = {-1, -1};
    for (u32 k = 0; k < layer->cloudList.size() && k < 2; ++k) {
        const EnvCloudParams& p = Params(layer, layer->cloudList[k].index).cloud;
        if (!Named(p.texture) || !c.disk) continue;
        HHandle texture = GrTextureLoad(p.texture, 0);
        if (!texture) continue;
        // Altitudes are compared exactly, which works because CloudsBuildMasks copied them from
        // the same parameters. Without a match, for example when other altitudes took the five
        // slots, the index stays -1 and the cloud is drawn unmasked.
        for (u32 m = 0; m < kCloudMaskSlots; ++m)
            if (c.masks[m].used && c.masks[m].texture && c.masks[m].altitude == p.altitude) masks[k] = s32(m);
        HHandle material = nullptr;
        if (masks[k] >= 0) {
            HHandle both[2] = {texture, c.masks[masks[k]].texture};
            material = MaskedCloudMaterial(both);
            if (material && !MapDevicePrepare(material)) {
                HandleClose(material);
                material = nullptr;
                // The plain material below has no second stage, so the slot is forgotten and
                // CloudsDraw leaves the mask transform out.
                masks[k] = -1;
            }
        }
        if (!material) {
            const u32 op = 0, word = 0xE00;
            material = GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 192, 8);
        }
        if (material) models[k] = GrModelCreate(1, &c.disk, &material, nullptr, nullptr);
        if (models[k]) GrModelSetLayer(models[k], 4);
        HandleClose(material);
        HandleClose(texture);
    }
    for (u32 k = 0; k < 2; ++k) {
        HandleClose(c.models[k]);
        c.models[k] = models[k];
        c.mask[k] = masks[k];
    }
}

}  // namespace

// The caller closes the returned reference, while the cache keeps its own until SkyDestroy. An
// empty name or a sky that is not built gives null, which callers have to handle.
HHandle SkyCacheTexture(EnvLayer* layer, const char16_t* name) {
    Sky& sky = layer->sky;
    if (!Named(name) || !sky.built) return nullptr;
    KV_ASSERTM(sky.blank, "EnvSky: no default texture");
    auto it = sky.cache.find(name);
    if (it == sky.cache.end()) {
        // Read here, so that a file that cannot be read shows the default.
        u8** image = nullptr;
        GrPixelFormat format;
        ImgSize size;
        u32 levels = 0;
        HHandle texture = nullptr;
        if (sky.shaderPath) {
            texture = GrTextureLoad(name, 0);
        } else if (GrImageLoadFile(name, &image, nullptr, &format, &size, &levels)) {
            // On the fixed path the image is brought to 16-bit colour without alpha, and the
            // smaller levels are built from the converted image.
            u8** converted = GrImageAlloc(R5G6B5, size, 0, nullptr);
            const u32 full = GrImageLevelCount(size);
            if (converted) {
                GrImageBlt(converted, nullptr, R5G6B5, image, nullptr, format, size, 1, 0);
                GrImageBuildMips(converted, nullptr, GrImageMipArgs{R5G6B5, size, 1, 0, 1.0f});
                const u32 dims[2] = {size.width, size.height};
                texture = GrTextureCreate(converted, R5G6B5, dims, full, 0);
                GrImageFree(converted);
            }
            GrImageFree(image);
        }
        // A failed load is stored too, as another reference to the default texture, so the file is
        // not tried again while the cache lives.
        it = sky.cache.emplace(name, texture ? texture : HandleDuplicate(sky.blank)).first;
    }
    return HandleDuplicate(it->second);
}

void SkyBuildIfNeeded(EnvLayer* layer, const EnvParams& next) {
    // SkyUpdate asks this each time: without a device nothing happens and the next update tries
    // again.
    if (!layer->sky.built && CanDraw()) BuildSky(layer, next);
}

// Closes the cache's references and the models, then resets the record, so built is false and a
// later update can build the sky afresh.
void SkyDestroy(Sky* sky) {
    for (auto& [name, texture] : sky->cache) HandleClose(texture);
    sky->cache.clear();
    HandleClose(sky->dome);
    HandleClose(sky->cloudDome);
    HandleClose(sky->sun);
    HandleClose(sky->blank);
    *sky = Sky{};
}

void SkyDraw(EnvLayer* layer, TArray<HHandle>* list) {
    Sky& sky = layer->sky;
    if (!sky.dome || !list) return;
    // Draws from the blend stored on the layer. The factor 0.15915494 below is 1 / (2 pi) and
    // turns an angle into a fraction of a turn: the second scroll's starting angle of pi / 2
    // becomes 0.25.
    const EnvSkyParams& p = layer->last.sky;
    // The first scroll turns the dome's texture round the sky.
    const float u1 = std::fmod(layer->skyScroll[0] * 0.15915494f, 1.0f);
    if (sky.shaderPath) {
        // A haze distance of 0 saturates the haze instead of dividing by it.
        SetSkyConstant("skyHazeScale", p.value2 != 0.0f ? 1.0f / (p.value2 * p.value2) : 1e8f, -p.value1);
        SetSkyConstant("skyCloudScroll1", u1);
        if (sky.cloudDome) SetSkyConstant("skyCloudScroll2", std::fmod(layer->skyScroll[1] * 0.15915494f, 1.0f));
    } else {
        const float offset[3] = {u1, 0.0f, 0.0f};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, offset);
        GrModelSetTextureTransform(sky.dome, 0);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
    list->Add(sky.dome);
    // The cloud dome's size relative to the sky dome. value0 = 0 gives 0.5, about 16970 units at
    // the default radius; the cap at 0.95 gives 0.975 at most, so the cloud dome stays inside the
    // sky dome.
    const float k = (std::min(p.value0, 0.95f) + 1.0f) * 0.5f;
    // A first sky value of -1 or less (stream data) would turn the dome inside out: not drawn.
    if (sky.cloudDome && sky.twoLayers && k > 0.0f) {
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        GrTransScale(GR_TRANS_MODEL, k);
        GrModelSetTransform(sky.cloudDome, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
        list->Add(sky.cloudDome);
    }
    if (sky.sun) list->Add(sky.sun);
}

void CloudMaskTexels(TrnTerrain* terrain, float altitude, float alphaFade, std::vector<u32>* texels, u32 side[2]) {
    // Rounds up to a power of two, and half of that is the side. A terrain 96 wide has w = 97,
    // rounded to 128, so the mask is 64 texels wide.
    auto pow2 = [](u32 v) {
        u32 p = 1;
        while (p < v) p <<= 1;
        return p;
    };
    const u32 w = terrain->width + 1, h = terrain->height + 1;
    side[0] = std::max(pow2(w) / 2, 1u);
    side[1] = std::max(pow2(h) / 2, 1u);
    // The ramp starts at f and ends at the altitude. With altitude 1000 and alphaFade 0.1, g is
    // 100 and f is 800: ground at 900 gets alpha 0.5, stored as 127, and ground at 1000 or higher
    // gets 0, so clouds vanish where hills reach them.
    const float g = altitude * alphaFade, f = altitude - 2.0f * g;
    texels->assign(size_t(side[0]) * side[1], 0);
    for (u32 i = 0; i < side[1]; ++i)
        for (u32 j = 0; j < side[0]; ++j) {
            // The product is taken in 64 bits so it cannot overflow. As j stays below side[0], the
            // result stays below w: column 63 of 64 with w = 97 reads 95.
            const u32 gx = u32(u64(j) * w / side[0]), gy = u32(u64(i) * h / side[1]);
            // Up is negative in the height map, so the sign is turned to compare with the positive
            // altitude.
            const float height = -TrnHeightAt(terrain->map.heights, gx, gy);
            float alpha = 1.0f;
            // A zero fade is never masked (the caller skips it); guard the ramp anyway.
            if (height > f) alpha = g > 0.0f ? 1.0f - std::min(1.0f, (height - f) / (2.0f * g)) : 0.0f;
            (*texels)[size_t(i) * side[0] + j] = u32(alpha * 255.0f) << 24 | 0xFFFFFFu;
        }
}

void CloudsBuildMasks(EnvLayer* layer, TrnTerrain* terrain) {
    Clouds& c = layer->clouds;
    for (CloudMask& m : c.masks) {
        HandleClose(m.texture);
        m = CloudMask{};
    }
    // The default comes first and the regions follow in order, so with more than five altitudes it
    // is the later regions that go without a mask.
    std::vector<const EnvCloudParams*> groups = {&layer->def.cloud};
    for (const Region* r : layer->regions)
        if (r->params.overrides & ENV_OVERRIDE_CLOUD) groups.push_back(&r->params.cloud);
    bool full = false;
    for (const EnvCloudParams* p : groups) {
        if (!Named(p->texture) || p->alphaFade == 0.0f) continue;
        bool have = false;
        // kCloudMaskSlots, one past the last slot, stands for no free slot.
        u32 free = kCloudMaskSlots;
        for (u32 m = 0; m < kCloudMaskSlots; ++m) {
            // Groups with the same altitude share a slot, and the alphaFade of the first one
            // shapes the mask.
            if (c.masks[m].used && c.masks[m].altitude == p->altitude) have = true;
            if (!c.masks[m].used && free == kCloudMaskSlots) free = m;
        }
        if (have) continue;
        if (free == kCloudMaskSlots) {
            if (!full) LogPrintA(1, "Maps can have a maximum of %d cloud alpha textures.\n", int(kCloudMaskSlots));
            full = true;
            continue;
        }
        HHandle texture = nullptr;
        if (terrain && CanDraw()) {
            std::vector<u32> texels;
            u32 side[2];
            CloudMaskTexels(terrain, p->altitude, p->alphaFade, &texels, side);
            const ImgSize size = {side[0], side[1]};
            u8** argb = GrImageAlloc(A8R8G8B8, size, 0, nullptr);
            u8** dxt = GrImageAlloc(DXT5, size, 0, nullptr);
            if (argb && dxt) {
                std::memcpy(argb[0], texels.data(), texels.size() * 4);
                // The smaller levels are built while the image is still plain ARGB; the conversion
                // to DXT5 comes last.
                GrImageBuildMips(argb, nullptr, GrImageMipArgs{A8R8G8B8, size, 1, 0, 1.0f});
                GrImageBlt(dxt, nullptr, DXT5, argb, nullptr, A8R8G8B8, size, 0, 0);
                texture = GrTextureCreate(dxt, DXT5, side, GrImageLevelCount(size), 0);
            }
            GrImageFree(argb);
            GrImageFree(dxt);
        }
        // Without a device the slot still holds its altitude.
        c.masks[free] = {true, texture, p->altitude};
    }
    // Makes the next CloudsUpdate take a non-empty list as changed, so the cloud models give up
    // the old mask textures and slot numbers.
    layer->cloudKept.clear();
}

void ListOrder(std::vector<EnvListEntry>* list, u32 keep) {
    // Equal weights must not swap places, because Changed compares the order and would set off a
    // rebuild.
    std::stable_sort(list->begin(), list->end(),
                     [](const EnvListEntry& a, const EnvListEntry& b) { return a.weight > b.weight; });
    // A list that already fits keeps its weights as they are. Weights of 0.5, 0.3 and 0.2 cut to
    // two become 0.625 and 0.375; a sum of zero is left alone to avoid a division by zero.
    if (list->size() <= keep) return;
    list->resize(keep);
    float sum = 0.0f;
    for (const EnvListEntry& e : *list) sum += e.weight;
    if (sum > 0.0f)
        for (EnvListEntry& e : *list) e.weight /= sum;
}

void SkyUpdate(EnvLayer* layer, float seconds, const EnvParams& next) {
    Sky& sky = layer->sky;
    const EnvSkyParams &was = layer->last.sky, &now = next.sky;
    // last has to hold the previous blend here, so the caller stores the new one after this call.
    // Texture names are compared as pointers, not as text. Testing built before SkyBuildIfNeeded
    // keeps the sun from being made twice in one update, since BuildSky makes it too.
    if (sky.built && (was.value5 != now.value5 || was.sky3 != now.sky3 || layer->last.light.sunAngle != next.light.sunAngle))
        BuildSun(layer, now);
    SkyBuildIfNeeded(layer, next);
    KV_ASSERTM(!layer->skyList.empty(), "EnvSky: an empty sky list");
    ListOrder(&layer->skyList, 2);
    if (Changed(layer->skyList, &layer->skyKept)) {
        ++layer->skyBuilds;
        if (sky.dome) BuildSkyMaterials(layer);
    }
    if (layer->skyList.size() == 2) {
        if (sky.shaderPath) {
            // The weight travels in the fourth component, which the pixel programs read as c0.a.
            SetSkyConstant("skyBlendWeights0", 0.0f, 0.0f, 0.0f, layer->skyList[0].weight);
            SetSkyConstant("skyBlendWeights1", 0.0f, 0.0f, 0.0f, layer->skyList[1].weight);
        } else {
            // The second environment's share fades the first's stages.
            const u32 n = u32(std::lround(layer->skyList[1].weight * 255.0f));
            // The multiplication repeats one byte over the four channels. A second weight of 0.25
            // rounds to 64, which leaves 191 and the colour 0xBFBFBFBF; min keeps a weight above 1
            // from wrapping round.
            sky.domeColour = (255 - std::min(n, 255u)) * 0x01010101u;
            if (sky.dome) GrModelSetColor(sky.dome, &sky.domeColour);
        }
    }
    // The scrolls follow the last blend's speeds.
    layer->skyScroll[0] += layer->last.sky.value3 * 0.03125f * seconds;
    // The angles are in radians: a speed of 1 adds 0.03125 per second, a full turn in about 201 s.
    // The sums are not wrapped here; SkyDraw takes the fraction.
    layer->skyScroll[1] += layer->last.sky.value4 * 0.03125f * seconds;
}

void CloudsUpdate(EnvLayer* layer, float seconds) {
    ListOrder(&layer->cloudList, 2);
    if (Changed(layer->cloudList, &layer->cloudKept)) {
        // Counted even without a device, where the list is remembered but no model is made.
        ++layer->cloudBuilds;
        if (CanDraw()) BuildCloudModels(layer);
    }
    // Weights of 0.75 and 0.25 with speeds 2 and 4 give 2.5, and a wind of (1, 0) then moves the
    // texture by 0.025 per second. Unlike the sky's, this list may be empty, which leaves the
    // speed at 0.
    float speed = 0.0f;
    for (const EnvListEntry& e : layer->cloudList) speed += e.weight * Params(layer, e.index).cloud.scrollSpeed;
    const Vec3& w = layer->windDirection;
    layer->cloudScroll[0] += seconds * (w.x * 0.01f * speed);
    layer->cloudScroll[1] += seconds * (w.y * 0.01f * speed);
}

// Puts the record back to its defaults, with free mask slots and no disk, so CloudsBuildMasks and
// CloudsUpdate can fill it again.
void CloudsDestroy(Clouds* clouds) {
    for (CloudMask& m : clouds->masks) HandleClose(m.texture);
    for (HHandle m : clouds->models) HandleClose(m);
    HandleClose(clouds->disk);
    *clouds = Clouds{};
}

void CloudsDraw(EnvLayer* layer, const Vec3& eye, TArray<HHandle>* list) {
    Clouds& c = layer->clouds;
    // Cleared first, so an entry that is skipped or cut off by the return below reads as not
    // drawn.
    c.drawnAlpha[0] = c.drawnAlpha[1] = 0.0f;
    const float* r = layer->rect;
    for (u32 k = 0; k < layer->cloudList.size() && k < 2; ++k) {
        const EnvListEntry& e = layer->cloudList[k];
        const EnvCloudParams& p = Params(layer, e.index).cloud;
        if (!Named(p.texture)) continue;
        // Clouds fade as the camera comes within 500 units of their altitude, with the square of
        // the distance. Altitude 1000 and eye.z = -1200 give a = 0.4, and with opacity and weight
        // 1 alpha is trunc(40.8) = 40.
        const float a = std::min(1.0f, std::fabs(-eye.z - p.altitude) * 0.002f);
        const float alpha = std::trunc(a * a * p.opacity * e.weight * 255.0f);
        // A camera in the cloud layer sees no clouds at all this frame.
        if (!(alpha > 0.0f)) return;
        c.drawnAlpha[k] = alpha;
        HHandle model = c.models[k];
        if (!model || !list) continue;
        const float scale[3] = {p.textureScale, p.textureScale, 1.0f};
        // 56144 is the disk's diameter, which CloudDiskMesh maps to one unit of texture. The eye's
        // position is added at the same rate, so the pattern keeps its place over the map while
        // the disk's centre stands for the eye.
        const float offset[3] = {(eye.x * (1.0f / 56144.0f) + layer->cloudScroll[0]) * p.textureScale,
                                 (eye.y * (1.0f / 56144.0f) + layer->cloudScroll[1]) * p.textureScale, 0.0f};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransScaleTranslate(GR_TRANS_TEXTURE, scale, offset);
        GrModelSetTextureTransform(model, 0);
        // The mask is stretched once over the map's rectangle. On a map 56144 wide that starts at
        // 0, eye.x = 14036 puts the disk's centre at u = 0.25, and v runs the other way. An empty
        // rectangle is skipped, as it would divide by zero.
        if (c.mask[k] >= 0 && r[2] > r[0] && r[3] > r[1]) {
            const float w = r[2] - r[0], h = r[3] - r[1];
            const float mscale[3] = {56144.0f / w, -56144.0f / h, 1.0f};
            const float moffset[3] = {(eye.x - r[0]) / w, 1.0f - (eye.y - r[1]) / h, 0.0f};
            // Slot 0 has been set from the current matrix by now, so that matrix can be reset and
            // used again for slot 1.
            GrTransIdentity(GR_TRANS_TEXTURE);
            GrTransScaleTranslate(GR_TRANS_TEXTURE, mscale, moffset);
            GrModelSetTextureTransform(model, 1);
        }
        GrTransPop(GR_TRANS_TEXTURE, 1);
        const u32 colour = u32(alpha) << 24 | 0xFFFFFFu;
        GrModelSetPartColor(model, 0, &colour);
        const float at[3] = {0.0f, 0.0f, -p.altitude};
        PlaceAt(model, at);
        list->Add(model);
    }
}

// The radius stays 1 up to full height and then shrinks to 0 at that height, so the shape is a
// cylinder with a flat lid.
void SkyDomeMesh(float far, std::vector<SkyVertex>* vertices, std::vector<u16>* indices) {
    // {height, radius, v} of each ring, from the horizon to the top.
    static const float kRings[11][3] = {{0, 1, 1},         {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},
                                        {0.125f, 1, 0.875f}, {0.25f, 1, 0.75f},       {1, 1, 0.25f},
                                        {1, 0.5f, 0.125f},  {1, 0.25f, 0.0625f},     {1, 0.125f, 0.03125f},
                                        {1, 0.0625f, 0.015625f}, {1, 0, 0.001953125f}};
    vertices->clear();
    indices->clear();
    for (const auto& ring : kRings) {
        const float h = ring[0], r = ring[1], v = ring[2];
        // The shader path computes its haze from this grey: v = 0.25 gives 0.5625 * 255 = 143, and
        // the ring at the horizon is raised from 0 to 1.
        float g = (1 - v) * (1 - v) * 255.0f;
        if (g < 1.0f) g = 1.0f;
        const u32 grey = u32(g);
        for (u32 i = 0; i < 24; ++i) {
            // Vertex 23 closes the ring on vertex 0.
            const float angle = float(i) * 6.2831855f / 23.0f;
            // Vertex 23 lies where vertex 0 does but has u = 0 instead of 1. Without it the last
            // strip would squeeze nearly the whole texture in backwards.
            vertices->push_back({std::cos(angle) * far * r, std::sin(angle) * far * r, -(far * h),
                                 0xFF000000u | grey << 16 | grey << 8 | grey, 1.0f - float(i) / 23.0f, v});
        }
    }
    // Ten bands of 23 quads with 6 indices make the 1380. Adding 24 to an index gives the matching
    // vertex of the next ring.
    for (u32 k = 0; k < 10; ++k)
        for (u32 o = 0; o < 23; ++o) {
            const u16 a = u16(24 * k + o), b = u16(a + 1);
            indices->insert(indices->end(), {a, u16(b + 24), b, a, u16(a + 24), u16(b + 24)});
        }
}

void CloudDiskMesh(std::vector<SkyVertex>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    vertices->push_back({0, 0, 0, 0xFFFFFFFFu, 0, 0});
    for (u32 k = 0; k < 7; ++k) {
        const float t = float(k) / 6.0f, radius = t * 28072.0f;
        // Opaque in the middle and clear at the rim: at t = 0.5 alpha is 0.75 * 255 = 191. Ring 0
        // has radius 0 and falls on the centre vertex.
        const u32 alpha = u32((1 - t * t) * 255.0f);
        for (u32 i = 0; i < 24; ++i) {
            const float angle = float(i) * 6.2831855f / 23.0f, c = std::cos(angle), s = std::sin(angle);
            vertices->push_back({c * radius, s * radius, 0, alpha << 24 | 0xFFFFFFu, c * t * 0.5f, s * t * 0.5f});
        }
    }
    // These triangles join the centre to ring 0, which lies on the same point, so they cover no
    // area; the bands below make the visible disk.
    for (u16 n = 0; n < 23; ++n) indices->insert(indices->end(), {0, u16(n + 1), u16(n + 2)});
    indices->insert(indices->end(), {0, 24, 1});
    for (u32 f = 0; f < 6; ++f)
        for (u32 g = 0; g < 23; ++g) {
            // a and b are neighbours on ring f, and d and c are the vertices outside them on ring
            // f + 1. The leading 1 steps over the centre vertex.
            const u16 a = u16(1 + 24 * f + g), b = u16(a + 1), c = u16(1 + 24 * (f + 1) + g + 1), d = u16(c - 1);
            indices->insert(indices->end(), {a, c, b, a, d, c});
        }
}

}  // namespace IEnv
