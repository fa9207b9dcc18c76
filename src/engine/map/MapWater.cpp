/*
 * Animates, builds and shades the water plane, and fills its reflection image. WaterUpdate moves
 * the wave phases, derives the surface height and the wanted mode, and drops the model when that
 * mode or the far distance changes. With a device present it then builds textures, the best
 * material the device accepts and a disc mesh, and sets the transforms and constants for the
 * frame. WaterDraw and WaterRenderReflection use the results, so they follow the update. The
 * phases, scrolls and frame clock are shared by all water objects, while handles belong to one
 * object.
 */
#include "engine/map/MapWater.h"
#include "engine/map/MapDevice.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrFvf.h"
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
#include "host/gpu/ShaderWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Holds one map's water settings and the handles built from them. The settings survive DropModel;
// the handles do not and are made again by the next WaterUpdate that can draw. Mode 5 stands for
// no choice yet and must not be used as an index into kFeatures.
struct MapWater {
    u32 quality = 0;
    float surface = 0.0f;
    float far = 28072.0f;
    u32 mode = 5;  // not chosen
    u32 visible = 1;
    std::vector<std::u16string> frames;
    std::u16string texture0, texture1;
    // A cleared entry stays cleared for the life of the object, even after DropModel, so a mode
    // that failed once is not tried again.
    u32 capable[5] = {1, 1, 1, 1, 1};  // modes still worth trying
    u32 colour = 0xC0C0C0C0;           // of the colour texture
    u32 frame = 0;
    HHandle materials[32] = {};
    HHandle model = nullptr;
    // Textures.
    HHandle colourTexture = nullptr, fresnel = nullptr, base = nullptr, bump = nullptr, glint = nullptr;
    HHandle frameTextures[32] = {};
    HHandle target = nullptr;
    u32 targetSize[2] = {};
};

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Seconds per turn of the three waves that WaterUpdate sums into the surface height.
constexpr float kPeriods[3] = {21.96f, 6.73f, 2.7f};
// The wave phases, the scrolls and the frame clock continue across maps.
float s_phase[3] = {};
float s_pattern[2] = {};
float s_bumpScroll[2] = {};
float s_frameClock = 0.0f;

bool CanDraw() {
    return PropIsInteractive() && GrDeviceDefaultId() != 0xFFFFFFFFu;
}

// Which textures each mode uses.
struct Features {
    bool reflection, colour, frames, bump, fresnel, glint;
};
// Indexed by mode, 0 to 4. ReleaseUnused frees what a row leaves out. The base texture has no
// column because every mode uses it.
constexpr Features kFeatures[5] = {
    {false, false, false, false, false, false}, {true, true, true, false, false, false},
    {true, true, false, true, false, false},    {true, false, false, true, true, false},
    {true, false, false, true, true, true},
};

void Close(HHandle* h) {
    HandleClose(*h);
    *h = nullptr;
}

void DropMaterials(MapWater* water) {
    for (HHandle& m : water->materials) Close(&m);
    Close(&water->model);
}

void DropTextures(MapWater* water) {
    Close(&water->colourTexture);
    Close(&water->fresnel);
    Close(&water->base);
    Close(&water->bump);
    Close(&water->glint);
    Close(&water->target);
    for (HHandle& t : water->frameTextures) Close(&t);
    water->targetSize[0] = water->targetSize[1] = 0;
}

// Back to the unbuilt state. Mode 5 matters as much as the closed handles: ChooseMode searches for
// a mode only while it is set.
void DropModel(MapWater* water) {
    DropMaterials(water);
    DropTextures(water);
    water->mode = 5;
}

HHandle ColourTexture(u32 argb) {
    // BGRA bytes of the ARGB word.
    const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    return GrTextureCreateColorEx(rgba, 64);
}

HHandle Plain(u32 argb) {
    const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    return GrTextureCreateColor(rgba);
}

// A texture of `format` with the full chain, each level filled by fill(level
// width, level height, strength, texels).
template <typename Fill>
HHandle Computed(GrPixelFormat format, u32 width, u32 height, u32 bytesPerTexel, Fill fill) {
    const ImgSize size = {width, height};
    const u32 levels = GrImageLevelCount(size);
    u8** image = GrImageAlloc(format, size, levels, nullptr);
    if (!image) return nullptr;
    float a = 1.0f;
    // Sizes halve but stop at 1, so a 256 x 4 image has levels of 256 x 4, 128 x 2, 64 x 1, 32 x 1
    // and so on. The strength falls by a quarter per level, 1, 0.75, 0.5625, which flattens the
    // bumps with distance; the other two fills ignore it.
    for (u32 l = 0; l < levels; ++l, a *= 0.75f) {
        const u32 w = std::max(width >> l, 1u), h = std::max(height >> l, 1u);
        fill(w, h, a, image[l]);
        (void)bytesPerTexel;
    }
    const u32 dims[2] = {width, height};
    HHandle texture = GrTextureCreate(image, format, dims, levels, 0);
    GrImageFree(image);
    return texture;
}

// The ramp varies only along x, so one row is computed per level and copied down the height.
HHandle FresnelTexture() {
    return Computed(A8, 256, 4, 1, [](u32 w, u32 h, float, u8* out) {
        std::vector<u8> row;
        WaterFresnelRow(w, &row);
        for (u32 y = 0; y < h; ++y) std::memcpy(out + size_t(y) * w, row.data(), w);
    });
}

HHandle GlintTexture() {
    return Computed(L8, 256, 256, 1, [](u32 w, u32, float, u8* out) {
        std::vector<u8> texels;
        WaterGlintTexels(w, &texels);
        std::memcpy(out, texels.data(), texels.size());
    });
}

// The texels are signed pairs. The level strength goes into their amplitude, so smaller levels
// disturb the reflection less.
HHandle BumpTexture() {
    return Computed(V8U8, 256, 256, 2, [](u32 w, u32, float a, u8* out) {
        std::vector<s8> texels;
        WaterBumpTexels(w, a, &texels);
        std::memcpy(out, texels.data(), texels.size());
    });
}

// The reflection target; true when it was (re)created.
bool ReflectionTarget(MapWater* water) {
    u32 quality = water->quality;
    // High quality also needs device setting 23 to reach 0x4000000; below that the smaller size is
    // used. The object's own quality value is left as it was.
    if (quality && MapDeviceSetting(23) < 0x4000000u) quality = 0;
    u32 size[2];
    WaterReflectionSize(MapDeviceSetting(10), MapDeviceSetting(11), quality, &size[0], &size[1]);
    // An unchanged size keeps the image and returns false, so the caller leaves its materials
    // alone. The test for a handle means that a failed creation is tried again on a later call,
    // although the size was already recorded.
    if (water->target && size[0] == water->targetSize[0] && size[1] == water->targetSize[1]) return false;
    Close(&water->target);
    water->targetSize[0] = size[0];
    water->targetSize[1] = size[1];
    // A screen too small for an image gets none; the water then reflects nothing.
    if (size[0] == 0 || size[1] == 0) return false;
    water->target = GrTextureCreateTarget(size, 0);
    if (water->target) GrDeviceRequestTextures(nullptr, 1, &water->target);
    return water->target != nullptr;
}

// Fills only the empty handles, for every mode at once, because the mode is chosen afterwards by
// trying materials built from these textures. ReleaseUnused then closes the surplus.
void BuildTextures(MapWater* water) {
    if (!water->colourTexture) water->colourTexture = ColourTexture(water->colour);
    if (!water->fresnel) water->fresnel = FresnelTexture();
    // An entry without a name gets a plain grey texture. Water made by WaterCreate has no frame
    // names, so all 32 are grey there.
    for (u32 i = 0; i < 32; ++i)
        if (!water->frameTextures[i])
            water->frameTextures[i] = i < water->frames.size() && !water->frames[i].empty()
                                          ? GrTextureLoad(water->frames[i].c_str(), 0)
                                          : Plain(0xFF808080);
    // Black is the neutral choice for the stage materials, which add this texture to the result.
    if (!water->base) water->base = water->texture0.empty() ? Plain(0xFF000000) : GrTextureLoad(water->texture0.c_str(), 0);
    if (!water->bump) water->bump = water->texture1.empty() ? BumpTexture() : GrTextureLoad(water->texture1.c_str(), 0);
    if (!water->glint) water->glint = GlintTexture();
    ReflectionTarget(water);
}

// ---- the programs of modes 3 and 4 ----

using R = host::ShaderReg;

// Vertex constants in register order; the pixel programs read their own four.
const char* const kVertexConstants[25] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldViewT0",
    "grWorldViewT1",     "grWorldViewT2",     "grZhot",            "grTexTrans0T0",     "grTexTrans0T1",
    "grTexTrans1T0",     "grTexTrans1T1",     "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",
    "grWorldT0",         "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",             "waterSpecularColor",
};
const char* const kPixelConstants[4] = {"waterFresnel", "waterPattern", "waterAbsorption", "waterSpecularColor"};
// The values up to kOne are positions in kVertexConstants and must move with that list: grZhot is
// its eighth name, hence register 7. kTex2 and kHaze lie after the 25 names and are bound by
// StoredMaterial's own name table.
enum : u32 {
    kWvp = 0, kWorldView = 4, kZhot = 7, kTex0 = 8, kTex3 = 13, kWorld = 15, kCamera = 18, kOne = 23,
    // Past the stored list: the bump scroll's rows and the haze, for our own effect.
    kTex2 = 25, kHaze = 27,
};
enum : u32 { kPsFresnel = 0, kPsPattern = 1, kPsAbsorption = 2, kPsSpecular = 3 };
constexpr u32 kUsagePosition = 0;

// Leaves the clip position in r0 and the projective screen position in r1, which the callers go on
// to read. The result passes through r0 because an output register cannot be read back.
void ClipPosition(host::ShaderWriter& w) {
    const char* const lane[4] = {"x", "y", "z", "w"};
    for (u32 k = 0; k < 4; ++k) w.dp4(R::r(0).mask(lane[k]), R::v(0), R::c(kWvp + k));
    w.mov(R::oPos(), R::r(0));
    // The screen position as projective coordinates of the unit square.
    w.mul(R::r(1).mask("xy"), R::r(0), R::c(kZhot).swz("wz"));
    // Gives u = (x + w) / 2 and v = (w - y) / 2, still to be divided by w. A clip position with x
    // = 1, y = 0.5, w = 2 gives 1.5 and 0.75, which become 0.75 and 0.375 on the image. The sign
    // of y turns because image rows run downwards.
    w.mad(R::r(1).mask("xy"), R::r(0).swz("w"), R::c(kZhot).swz("y"), R::r(1));
    w.mov(R::r(1).mask("zw"), R::r(0).swz("w"));
}

void Fog(host::ShaderWriter& w) {
    w.dp4(R::r(5).mask("z"), R::v(0), R::c(kWorldView + 2));
    // Fog is linear in view depth: the negated z times the haze slope, plus its offset.
    w.mad(R::oFog(), R::r(5).swz("z").neg(), R::c(kHaze).swz("z"), R::c(kHaze).swz("w"));
}

// The water pass: bump coordinates (set 0), the reflection's screen position
// (set 1), the fresnel ramp's coordinate from the angle between the eye and
// the surface (set 2) and the pattern (set 3).
std::vector<u32> WaterVertex() {
    host::ShaderWriter w;
    w.def(kZhot, 0.0f, 0.5f, -0.5f, 0.5f);
    w.dcl(kUsagePosition, 0, R::v(0));
    ClipPosition(w);
    w.dp4(R::oT(0).mask("x"), R::v(0), R::c(kTex2));
    w.dp4(R::oT(0).mask("y"), R::v(0), R::c(kTex2 + 1));
    w.mov(R::oT(1), R::r(1));
    const char* const lane[3] = {"x", "y", "z"};
    for (u32 k = 0; k < 3; ++k) w.dp4(R::r(2).mask(lane[k]), R::v(0), R::c(kWorld + k));
    // The vector from the camera to the vertex in world space. The next two steps give the inverse
    // of its length, so that its z becomes a cosine without a division.
    w.add(R::r(2).mask("xyz"), R::r(2), R::c(kCamera).neg());
    w.dp3(R::r(3).mask("x"), R::r(2), R::r(2));
    w.rsq(R::r(3).mask("x"), R::r(3).swz("x"));
    // Up is -z: the cosine of the view angle is z / |e|, kept inside the ramp.
    w.mul(R::r(3).mask("x"), R::r(2).swz("z"), R::r(3).swz("x"));
    w.mov(R::oT(2).mask("x"), R::r(3).swz("x"));
    // The rows of the ramp are alike, so the middle serves for each vertex.
    w.mov(R::oT(2).mask("y"), R::c(kZhot).swz("y"));
    w.dp4(R::oT(3).mask("x"), R::v(0), R::c(kTex0));
    w.dp4(R::oT(3).mask("y"), R::v(0), R::c(kTex0 + 1));
    Fog(w);
    return w.finish();
}

// The glint pass: the spot around the sun's mirror image, projected.
std::vector<u32> GlintVertex() {
    host::ShaderWriter w;
    w.def(kZhot, 0.0f, 0.5f, -0.5f, 0.5f);
    w.dcl(kUsagePosition, 0, R::v(0));
    ClipPosition(w);
    // r1 holds (u * w, v * w, w, w), so the matrix's offset column is multiplied by w as well.
    // Dividing by w later gives k * u + offset, which is how Shade lays the matrix out.
    w.dp4(R::oT(0).mask("x"), R::r(1), R::c(kTex3));
    w.dp4(R::oT(0).mask("y"), R::r(1), R::c(kTex3 + 1));
    w.mov(R::oT(0).mask("zw"), R::r(1).swz("w"));
    Fog(w);
    return w.finish();
}

// The reflection, moved by the bump, tinted by the fresnel colour, over the
// absorption colour with the pattern; the ramp mixes the two.
std::vector<u32> WaterPixel() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0));
    // The sample of stage 0 must already be loaded here, since it supplies the offset that the
    // bump matrix applies to the reflection's coordinates.
    w.op(host::ShaderOp::TexBem, R::t(1), R::t(0));
    w.tex(R::t(2)).tex(R::t(3));
    w.mul(R::r(1), R::t(3), R::c(kPsAbsorption));
    // The pattern constant is the weight: at 0 the absorption colour stays as it is, at 1 it is
    // fully multiplied by the pattern texture.
    w.lrp(R::r(1), R::c(kPsPattern), R::r(1), R::c(kPsAbsorption));
    w.mul(R::r(0), R::t(1), R::c(kPsFresnel));
    // A ramp value near 1, at a grazing view, shows the tinted reflection; near 0, looking
    // straight down, it shows the absorption colour. Alpha is mixed the same way and drives the
    // blend with the ground.
    w.lrp(R::r(0), R::t(2).swz("a"), R::r(0), R::r(1));
    return w.finish();
}

std::vector<u32> GlintPixel() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0));
    w.mul(R::r(0), R::t(0), R::c(kPsSpecular));
    return w.finish();
}

// Blends of the passes: the water over what lies below, the glint added.
constexpr u32 kBlendAlpha = 7, kBlendAdd = 3;

// Builds the material straight from the program words. The textures are listed stage after stage
// across the passes, four for the water and one for the glint, so their order must agree with
// stageCounts and with the t registers of the pixel programs. The program handles are closed here
// and only the material is returned.
HHandle ProgramMaterial(MapWater* water, u32 passes) {
    const std::vector<u32> ps[2] = {WaterPixel(), GlintPixel()}, vs[2] = {WaterVertex(), GlintVertex()};
    HHandle pixel[2] = {}, vertex[2] = {};
    for (u32 p = 0; p < passes; ++p) {
        pixel[p] = GrMaterialProgramCreate(0, u32(ps[p].size() * 4), ps[p].data(), 4, kPixelConstants);
        vertex[p] = GrMaterialProgramCreate(1, u32(vs[p].size() * 4), vs[p].data(), 25, kVertexConstants);
    }
    const HHandle textures[5] = {water->bump, water->target, water->fresnel, water->base, water->glint};
    const u32 stageCounts[2] = {4, 1};
    const u32 stageFlags[5] = {0x180, 0x180, 0x180, 0x180, 0x180};
    const s32 coords[5] = {0, 1, 2, 3, 0};
    const u32 blends[2] = {kBlendAlpha, kBlendAdd};
    HHandle m = GrMaterialCreateFromPrograms(passes, pixel, vertex, stageCounts, textures, stageFlags, coords,
                                             nullptr, blends, 64, 4);
    for (u32 p = 0; p < passes; ++p) {
        HandleClose(pixel[p]);
        HandleClose(vertex[p]);
    }
    return m;
}

// The stored form for devices that take effects rather than program streams:
// the base texture as the plain fallback, and the effect of the two programs.
std::vector<u8> StoredMaterial(u32 passes) {
    Dx9EffectDesc desc;
    const std::vector<u32> samplerWords = {1u << 5 | 1u << 6 | 1u << 7, 2, 2, 2};
    const std::vector<u32> clampWords = {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7, 3, 3, 2, 2, 2};
    // The reflection, the ramp and the glint are clamped, since wrapping would bring in the
    // opposite edge. The bump and the pattern are left to repeat over the plane.
    for (u32 i = 0; i < 5; ++i) desc.samplerSets.push_back({i, i == 1 || i == 2 || i == 4 ? clampWords : samplerWords});
    // A pass's texture matrices reach its program as grTexTrans<step>, each
    // step naming the model's slot (and, with 0x100, its bump matrix).
    using Names = std::vector<std::pair<const char*, u32>>;
    // The high half is the number of registers and the low half the first one: grWorldViewProj
    // takes four from kWvp, grWorld three from kWorld.
    const Names common = {{"grWorldViewProj", 4u << 16 | kWvp}, {"grWorldView", 3u << 16 | kWorldView},
                          {"grWorld", 3u << 16 | kWorld},       {"grCameraPosition", 1u << 16 | kCamera},
                          {"grHazeParams", 1u << 16 | kHaze}};
    Names waterNames = common, glintNames = common;
    waterNames.push_back({"grTexTrans0", 2u << 16 | kTex2});  // step 0: the bump scroll (slot 2)
    waterNames.push_back({"grTexTrans3", 2u << 16 | kTex0});  // step 3: the pattern scroll (slot 0)
    glintNames.push_back({"grTexTrans0", 2u << 16 | kTex3});  // step 0: the glint (slot 3)
    const Names pixelNames = {{"waterFresnel", 1u << 16 | kPsFresnel},
                              {"waterPattern", 1u << 16 | kPsPattern},
                              {"waterAbsorption", 1u << 16 | kPsAbsorption},
                              {"waterSpecularColor", 1u << 16 | kPsSpecular}};
    constexpr u32 kNone = 0xFFFFFFFF, kMatrices = 0x800, kBumpMatrices = 0x400;
    constexpr u32 kStepProjected = 0x100, kStep3d = 0x10000, kWithBump = 0x100;
    // The passes name programs by their position in this list, so the order of the pushes matters:
    // water pixel 0 and vertex 1, glint pixel 2 and vertex 3.
    desc.programs.push_back({WaterPixel(), pixelNames});
    desc.programs.push_back({WaterVertex(), waterNames});
    Dx9EffectTechniqueDesc technique;
    Dx9EffectPassDesc water;
    water.pixelProgram = 0;
    water.vertexProgram = 1;
    water.samplers = {0, 1, 2, 3};
    // Source alpha over the rest: blend states 19 and 20, blending on (27).
    water.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
    // The reflection is looked up through the screen position, projected,
    // and moved by the bump under stage 1's bump matrix.
    water.flags = kMatrices | kBumpMatrices;
    water.steps = {kStep3d, kStepProjected, 0, kStep3d};
    // Step by step: the bump scroll from slot 2, the screen projection from slot 1 with the bump
    // matrix, no matrix for the ramp, and the pattern scroll from slot 0. Shade fills the same
    // slots.
    water.stepWords = {2, 1 | kWithBump, kNone, 0};
    technique.passes.push_back(water);
    if (passes == 2) {
        desc.programs.push_back({GlintPixel(), pixelNames});
        desc.programs.push_back({GlintVertex(), glintNames});
        Dx9EffectPassDesc glint;
        glint.pixelProgram = 2;
        glint.vertexProgram = 3;
        glint.samplers = {4};
        // The same three states as the water pass, but both Direct3D blend factors are one, so the
        // glint is added at full strength.
        glint.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 2, 2, 1};
        glint.flags = 0x80 | kMatrices;  // fogged towards black: added light
        glint.steps = {kStep3d | kStepProjected};
        glint.stepWords = {3};
        technique.passes.push_back(glint);
    }
    desc.techniques.push_back(technique);
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Stored sort code 3 is drawing order 4, as the other modes take: the
    // water goes after the opaque ground, which shows through it (code 0
    // drew it first and its depth hid the ground below the surface).
    constexpr u8 kSortCodeOrder4 = 3;
    GrMatWriter w;
    // The count of 5 or 4 textures is the same one ModeMaterial passes along with the image;
    // change both together. The effect block follows directly after this header.
    w.Grmt(4, u8(passes == 2 ? 5 : 4), 1, kSortCodeOrder4, 0, 0, params).Grsn({{0, 3, 0, 0x980 >> 1, 3}});
    const std::vector<u8> block = Dx9EffectWrite(desc);
    w.bytes.insert(w.bytes.end(), block.begin(), block.end());
    return std::move(w.bytes);
}

// The fixed stages of modes 1 and 2 (one pass, blended by the model colour's
// alpha): the bump (a frame or the bump texture) moves the lookup of the
// reflection image, projected from the screen; the colour texture lies over
// it by its alpha; the base pattern is added.
constexpr u32 kOpReplace = 0, kOpAdd = 3, kOpBlendAlpha = 7, kOpKeep = 16, kOpBump = 23;
constexpr u32 kArgTexture = 0x1, kArgDiffuseAlpha = 0x20;
constexpr u32 kTransformed = 0x800, kProjected = 0x1000;
constexpr u32 kGenerated = 0x980;  // coordinates from the position, through the layer's transform

// The bump operation disturbs the lookup of the stage after it, so the reflection has to be stage
// 1. Stage 0 takes transform slot 2, stage 1 slot 1 and the base pattern slot 0; the flat colour
// texture needs none. Alpha comes from the model colour in stage 1 and is kept by the stages after
// it.
HHandle StageMaterial(HHandle bump, MapWater* water) {
    const u32 blend = kBlendAlpha, stages = 4;
    const u32 arguments[4] = {kArgTexture, kArgTexture | kArgDiffuseAlpha, kArgTexture, kArgTexture};
    const HHandle textures[4] = {bump, water->target, water->colourTexture, water->base};
    const u32 colourOps[4] = {kOpBump, kOpReplace, kOpBlendAlpha, kOpAdd};
    const u32 alphaOps[4] = {kOpKeep, kOpReplace, kOpKeep, kOpKeep};
    const u32 flags[4] = {kTransformed, kTransformed | kProjected, 0, kTransformed};
    const s32 coords[4] = {-1, -1, -1, -1}, transforms[4] = {2, 1, -1, 0};
    return GrMaterialCreateStages(1, &blend, &stages, 4, arguments, textures, colourOps, alphaOps, flags, coords,
                                  transforms, 64, 4);
}

// Mode 1, frame i.
HHandle FrameMaterial(MapWater* water, u32 frame) {
    // A frame whose texture failed to load yields no material; the animation in Shade passes over
    // such gaps.
    return water->frameTextures[frame] ? StageMaterial(water->frameTextures[frame], water) : nullptr;
}

// Mode 2: the bump texture instead of the frames.
HHandle BumpMaterial(MapWater* water) {
    return StageMaterial(water->bump, water);
}

// Mode 0: the base texture (texture name 0, else black) over the model
// colour, its coordinates generated from the vertex positions through
// texture transform 0.
HHandle PlainMaterial(MapWater* water) {
    if (!water->base) return nullptr;
    const u32 op = kOpReplace, word = kGenerated;  // a layer op
    const s32 coord = -1, transform = 0;
    return GrMaterialCreate(1, &water->base, &op, &word, &coord, &transform, 64, 4);
}

// Returns null when a texture the mode needs is absent, which ChooseMode takes as a failure and
// answers with a lower mode. Mode 0 needs only the base texture.
HHandle ModeMaterial(MapWater* water, u32 mode, u32 frame) {
    if (!water->target && mode >= 1) return nullptr;  // every shaded mode reflects
    switch (mode) {
        case 1: return FrameMaterial(water, frame);
        case 2: return water->bump ? BumpMaterial(water) : nullptr;
        case 3:
        case 4: {
            if (!water->bump || !water->fresnel || (mode == 4 && !water->glint)) return nullptr;
            const u32 passes = mode == 4 ? 2 : 1;
            // With this bit the device takes the program words themselves; otherwise the stored
            // form is built and loaded.
            if (MapDeviceSetting(18) & 0x80) return ProgramMaterial(water, passes);
            // One stored image per pass count, built on first use and shared by all water objects.
            // It contains no handles, so it stays valid when textures change; they are supplied
            // separately at creation.
            static std::vector<u8> images[2];
            std::vector<u8>& image = images[passes - 1];
            if (image.empty()) image = StoredMaterial(passes);
            const HHandle textures[5] = {water->bump, water->target, water->fresnel, water->base, water->glint};
            // The plain fallback layer's one transform is the pattern scroll of slot 0.
            const u32 transforms[1] = {0};
            return GrMaterialCreateFromData(u32(image.size()), image.data(), passes == 2 ? 5 : 4, textures, 1,
                                            transforms, 0);
        }
        default: return PlainMaterial(water);
    }
}

void BuildMesh(MapWater* water) {
    Close(&water->model);
    std::vector<float> vertices;
    std::vector<u16> indices;
    WaterMesh(water->far, &vertices, &indices);
    // Six floats make a vertex, three of position and three of normal.
    HHandle geoset = GrGeosetCreate(u32(vertices.size() / 6), GR_FVF_POSITION | GR_FVF_NORMAL, vertices.data(),
                                    u32(indices.size()), indices.data(), 0);
    const HHandle material = water->materials[water->mode == 1 ? water->frame : 0];
    // Without a geoset or material the model stays null, and the next WaterUpdate that can draw
    // goes through the build again.
    if (geoset && material) water->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    if (water->model) GrModelSetLayer(water->model, 7);
}

void ReleaseUnused(MapWater* water) {
    const Features& f = kFeatures[water->mode];
    if (!f.colour) Close(&water->colourTexture);
    if (!f.fresnel) Close(&water->fresnel);
    if (!f.frames)
        for (HHandle& t : water->frameTextures) Close(&t);
    if (!f.bump) Close(&water->bump);
    if (!f.reflection) {
        Close(&water->target);
        water->targetSize[0] = water->targetSize[1] = 0;
    }
    if (!f.glint) Close(&water->glint);
}

// Starts at mode 4 and goes down, skipping modes above the desired one, until a material is both
// built and accepted by the device. If none is, mode 0 is used without a test. A desired mode of 4
// on a device lacking the 0x1000 bit therefore ends at 2 or lower.
void ChooseMode(MapWater* water, u32 desired) {
    const u32 caps = MapDeviceSetting(18);
    if (!(caps & 0x10000)) water->capable[1] = water->capable[2] = water->capable[3] = water->capable[4] = 0;
    if (!(caps & 0x1000) || !(caps & 0x100000)) water->capable[3] = water->capable[4] = 0;
    for (u32 mode = 4; mode >= 1 && water->mode == 5; --mode) {
        if (desired < mode || !water->capable[mode]) continue;
        HHandle m = ModeMaterial(water, mode, 0);
        if (m && MapDevicePrepare(m)) {
            water->materials[0] = m;
            water->mode = mode;
        } else {
            HandleClose(m);
            // Remembering the failure also keeps WaterUpdate stable. Otherwise it would see that
            // the desired mode differs from the current one and drop the model on each frame.
            water->capable[mode] = 0;
        }
    }
    // Frame 0 already has the material that won the trial; the other 31 are made only for this
    // mode.
    if (water->mode == 1)
        for (u32 i = 1; i < 32; ++i) water->materials[i] = ModeMaterial(water, 1, i);
    if (water->mode == 5) {
        water->mode = 0;
        water->materials[0] = PlainMaterial(water);
    }
    // Only now is it certain that no lower mode will need the textures.
    ReleaseUnused(water);
    water->frame = 0;
    BuildMesh(water);
}

// Keeps the mode and the current frame but replaces what refers to the old reflection image. The
// model goes too, since it was created with one of those materials.
void RebuildMaterials(MapWater* water) {
    DropMaterials(water);
    const u32 count = water->mode == 1 ? 32 : 1;
    for (u32 i = 0; i < count; ++i) water->materials[i] = ModeMaterial(water, water->mode, i);
    BuildMesh(water);
}

// The texture transform of slot `slot` from the texture stack's top.
void SetTextureSlot(MapWater* water, u32 slot, const GrMatrix& m) {
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransLoad(GR_TRANS_TEXTURE, &m);
    GrModelSetTextureTransform(water->model, slot);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

GrMatrix ScrollMatrix(const float scroll[2], float scale, const Vec3& position) {
    // The mesh follows the view, so the view's position is added back to keep
    // the pattern on the world.
    GrMatrix m = {};
    m.m[0] = m.m[5] = m.m[10] = scale;
    // With scale 0.001, scroll 0.25 and the view at x = 2000, a mesh vertex at x = 500 gets 0.5 +
    // 2.25 = 2.75. That equals its world x of 2500 times the scale, plus the scroll, so moving the
    // view does not drag the pattern along.
    m.m[3] = scroll[0] + position.x * scale;
    m.m[7] = scroll[1] + position.y * scale;
    return m;
}

void SetConstant(const char* name, const float v[4]) {
    if (GrDeviceDefaultId() == 0xFFFFFFFFu) return;
    u32 words[4];
    std::memcpy(words, v, sizeof words);
    GrDeviceSetConstant(nullptr, GrMatConstLookupVector(name), words);
}

void Channels(u32 argb, float out[4]) {
    out[0] = float((argb >> 16) & 255) / 255.0f;
    out[1] = float((argb >> 8) & 255) / 255.0f;
    out[2] = float(argb & 255) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Sets the frame's state on an existing model: height, texture slots, bump matrices, colours and
// the animation frame. Slot 0 is the pattern, 1 the screen projection, 2 the bump or frame scroll
// and 3 the glint. Needs a chosen mode and a view already set, because the projection and the
// glint are computed from it. sunColour is read only in mode 4.
void Shade(MapWater* water, const Vec3& position, float seconds, const Vec3& sunDirection, const u8* sunColour,
           const WaterEnvParams& p) {
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    const float at[3] = {0.0f, 0.0f, water->surface};
    GrTransTranslate(GR_TRANS_MODEL, at);
    GrModelSetTransform(water->model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);

    // The step is scaled by elapsed time, so the drift does not depend on the frame rate: 0.02
    // seconds, a speed of 10 and a wind of 3 move the pattern by 0.006.
    const float j = seconds * p.water[5] * 0.01f;
    s_pattern[0] += p.wind[0] * j;
    s_pattern[1] += p.wind[1] * j;
    SetTextureSlot(water, 0, ScrollMatrix(s_pattern, p.water[4] * 0.00025f, position));
    const u32 mode = water->mode;
    if (mode >= 1) {
        // Positions to the reflection image: the view's projection onto the unit square.
        float scale[2];
        GrTransGetProjectionScale(scale);
        const float source[4] = {-scale[0], -scale[1], scale[0], scale[1]};
        const GrRectMapping unit = {{0, 0, 1, 1}, 0, 0, 1, 1, 1};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransMultRectMap(GR_TRANS_TEXTURE, source, &unit);
        GrModelSetTextureTransform(water->model, 1);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
    if (mode >= 2) {
        const float j2 = seconds * p.water[3] * 0.02f;
        // Subtracted where the pattern adds, so with speeds of the same sign the two layers slide
        // in opposite directions.
        s_bumpScroll[0] -= p.wind[0] * j2;
        s_bumpScroll[1] -= p.wind[1] * j2;
        SetTextureSlot(water, 2, ScrollMatrix(s_bumpScroll, p.water[1] * 0.0005f, position));
        GrTransPush(GR_TRANS_BUMP);
        GrTransIdentity(GR_TRANS_BUMP);
        const float b = p.water[2] * 0.04f, factors[3] = {b, b, b};
        GrTransScale3(GR_TRANS_BUMP, factors);
        // Mode 2 bumps in its first stage; the programs read stage 1's matrix.
        if (mode == 2) GrModelSetBumpMatrix(water->model, 0);
        else {
            GrModelSetBumpMatrix(water->model, 1);
            GrModelSetBumpMatrix(water->model, 0);
            if (mode == 4) GrModelSetBumpMatrix(water->model, 3);
        }
        GrTransPop(GR_TRANS_BUMP, 1);
    } else if (mode == 1) {
        // The changing frames supply the motion in this mode, so the scroll is zero and only the
        // view's position enters.
        const float zero[2] = {};
        SetTextureSlot(water, 2, ScrollMatrix(zero, p.water[1] * 0.001f, position));
    }
    if (mode == 4) {
        // The spot follows the sun's mirror image in the surface.
        float point[3] = {position.x - water->far * sunDirection.x, position.y - water->far * sunDirection.y,
                          position.z - water->far * sunDirection.z};
        // Mirrors z in the plane: with the surface at 10, a point at -500 goes to 520.
        point[2] = 2.0f * water->surface - point[2];
        GrTransTransformPoints(GR_TRANS_VIEW, 0, 1, point);
        float v[4] = {point[0], point[1], point[2], 1.0f};
        GrTransProjectPoints(1, v);
        const float sx = v[3] != 0.0f ? v[0] / v[3] : 0.0f, sy = v[3] != 0.0f ? v[1] / v[3] : 0.0f;
        const float k = p.water[8] != 0.0f ? 1.0f / (2.0f * p.water[8]) : 0.0f;
        // On projective screen coordinates (u, v, w, w): centred on the spot, scaled by k.
        const float su = 0.5f + 0.5f * sx, sv = 0.5f - 0.5f * sy;
        GrMatrix m = {};
        // The half width of the spot is water[8]. With 0.1, k is 5; a spot at su = 0.6 gives an
        // offset of -2.5, so u = 0.6 lands on 0.5, the texture's centre, and u = 0.7 on its edge
        // at 1.
        m.m[0] = k;
        m.m[3] = 0.5f - k * su;
        m.m[5] = k;
        m.m[7] = 0.5f - k * sv;
        m.m[10] = 1.0f;
        SetTextureSlot(water, 3, m);
    }
    u32 colour = p.waterColor0;
    // Alpha 0 becomes 1 and 255 becomes 254, so the colour neither vanishes nor covers the
    // reflection completely. WaterUpdate tests the unclamped alpha for visibility.
    const u32 alpha = std::clamp(colour >> 24, 1u, 254u);
    colour = (colour & 0x00FFFFFFu) | alpha << 24;
    if (kFeatures[mode].colour && colour != water->colour && water->colourTexture) {
        HHandle fresh = ColourTexture(colour);
        const s32 origin[2] = {0, 0};
        // Copied into the existing texture, so the materials that use it need not be rebuilt.
        if (fresh) GrTextureBltAll(water->colourTexture, origin, fresh, 0);
        HandleClose(fresh);
    }
    // Stored even when no texture was updated, since BuildTextures starts a new colour texture
    // from this value.
    water->colour = colour;
    if (mode >= 3) {
        float v[4];
        Channels(colour, v);
        SetConstant("waterAbsorption", v);
        Channels(p.waterColor1, v);
        SetConstant("waterFresnel", v);
        // The same weight in all four lanes, as the pixel program mixes each channel separately.
        const float pattern[4] = {p.water[6], p.water[6], p.water[6], p.water[6]};
        SetConstant("waterPattern", pattern);
        if (mode == 4) {
            const float s = p.water[7] / 255.0f;
            // Sun colour bytes are B, G, R.
            const float specular[4] = {sunColour[2] * s, sunColour[1] * s, sunColour[0] * s, 1.0f};
            SetConstant("waterSpecularColor", specular);
        }
    }
    if (mode == 1 && p.water[1] != 0.0f) {
        // About 10.67 frames a second, so the 32 frames take three seconds. The remainder keeps
        // the clock below 32, and a zero in water[1] stops it.
        s_frameClock = std::fmod(s_frameClock + seconds * 10.666667f, 32.0f);
        const u32 frame = u32(std::floor(s_frameClock)) & 31;
        // A frame without a material leaves the previous one showing until the clock reaches one
        // that has it.
        if (frame != water->frame && water->materials[frame]) {
            water->frame = frame;
            GrModelSetMaterial(water->model, 0, water->materials[frame]);
        }
    }
}

}  // namespace

// Makes water without frame names, which WaterImport would refuse.
MapWater* WaterCreate() {
    return new MapWater;
}

// An empty stream selects high quality. Otherwise the stream must begin with the word 1 and the
// byte after it decides; other contents leave quality at 0. The result belongs to the caller, who
// releases it with WaterDestroy.
MapWater* WaterImport(u32 size, const u8* data, const char16_t* names) {
    auto* water = new MapWater;
    if (size == 0) water->quality = 1;
    else if (data && size >= 5 && LeGet32(data) == 1) water->quality = data[4] ? 1 : 0;
    // The names lie end to end, each with its own terminator, and an empty name ends the list.
    // Names past the 32nd are ignored.
    for (const char16_t* n = names; n && *n && water->frames.size() < 32; n += StrLenW(n) + 1)
        water->frames.emplace_back(n);
    // Fewer than 32 frame names is a broken layer: the animation indexes all 32.
    if (water->frames.size() < 32) {
        delete water;
        return nullptr;
    }
    return water;
}

void WaterDestroy(MapWater* water) {
    if (!water) return;
    DropModel(water);
    delete water;
}

void WaterSetTexture0(MapWater* water, const char16_t* name) {
    KV_ASSERT(water);
    // BuildTextures keeps handles that are already filled, so the old texture has to be dropped
    // for the new name to take effect.
    DropModel(water);
    water->texture0 = name ? name : u"";
}

void WaterSetTexture1(MapWater* water, const char16_t* name) {
    KV_ASSERT(water);
    DropModel(water);
    water->texture1 = name ? name : u"";
}

// Mode 0 is never asked for; it is only ChooseMode's last resort. A water[6] of 0.5 with water[7]
// at 0 gives 3, and any nonzero water[7] raises that to 4.
u32 WaterDesiredMode(const WaterEnvParams& p) {
    if (p.water[6] > 0.0f) return p.water[7] != 0.0f ? 4 : 3;
    return p.water[2] > 0.0f ? 2 : 1;
}

namespace {
// The largest power of two within both v and the limit: 600 under 1024 gives 512, 800 under 256
// gives 256. Zero stays zero.
u32 FloorPow2(u32 v, u32 limit) {
    if (v == 0) return 0;
    u32 p = 1;
    while (p * 2 <= v && p * 2 <= limit) p *= 2;
    return p;
}
}  // namespace

void WaterReflectionSize(u32 w, u32 h, u32 quality, u32* outW, u32* outH) {
    // Tested before the halving, so a side of 2 still gives 1 while a smaller screen gives no
    // image.
    const bool none = w < 2 || h < 2;
    if (!quality) {
        w /= 2;
        h /= 2;
    }
    u32 width = none ? 0 : FloorPow2(w, quality ? 1024 : 512);
    u32 height = none ? 0 : FloorPow2(h, quality ? 512 : 256);
    // The image is never taller than wide nor more than eight times as wide as tall. A 1920 x 1080
    // screen gives 512 x 256 at low quality and 1024 x 512 at high; 1600 x 100 at high first gives
    // 1024 x 64, then 512 x 64.
    if (width < height) height = width;
    else if (width > 8 * height) width = 8 * height;
    *outW = width;
    *outH = height;
}

// Runs once per frame before the water is drawn. Without a device the height and the flags are
// still computed, but nothing is built. *reflects tells the caller whether a reflection image
// exists and would be seen, and so whether rendering it is worthwhile.
void WaterUpdate(MapWater* water, const Vec3& position, float seconds, const Vec3& sunDirection, const u8* sunColour,
                 const WaterEnvParams& p, u32* reflects) {
    KV_ASSERT(water && reflects);
    for (u32 k = 0; k < 3; ++k) {
        s_phase[k] += float(seconds * kTwoPi / kPeriods[k]);
        // One subtraction is enough as long as a step is shorter than the fastest wave's 2.7
        // seconds.
        if (s_phase[k] >= float(kTwoPi)) s_phase[k] -= float(kTwoPi);
    }
    // The three sines together reach at most 1.5, so the surface swings by up to 3 * water[0]. The
    // level is subtracted because heights are negative z: level 100 in calm water puts the surface
    // at z = -100.
    water->surface = 2.0f * p.water[0] *
                         (0.75f * std::sin(s_phase[0]) + 0.5f * std::sin(s_phase[1]) + 0.25f * std::sin(s_phase[2])) -
                     p.waterLevel;
    const u32 desired = WaterDesiredMode(p);
    // A wanted mode that has already failed does not count as a change. The far distance does,
    // because the mesh is built to that radius.
    if ((water->mode != 5 && desired != water->mode && water->capable[desired]) || water->far != p.far) {
        DropModel(water);
        water->far = p.far;
    }
    if (CanDraw()) {
        if (water->model) {
            // A new screen size makes a new image, which the materials must name.
            if (kFeatures[water->mode].reflection && ReflectionTarget(water)) RebuildMaterials(water);
        } else {
            BuildTextures(water);
            ChooseMode(water, desired);
        }
    }
    const u32 colour = p.waterColor1;
    if (water->model) GrModelSetPartColor(water->model, 0, &colour);
    water->visible = (p.waterColor0 >> 24) != 0 || (p.waterColor1 >> 24) != 0;
    // Hidden water is not shaded, so its scrolls and frame clock pause while the wave phases above
    // go on.
    if (water->model && water->visible) Shade(water, position, seconds, sunDirection, sunColour, p);
    // Mode 5 has no row in kFeatures and is treated as mode 0, which reflects nothing.
    const u32 mode = water->mode <= 4 ? water->mode : 0;
    *reflects = kFeatures[mode].reflection && water->target && (p.waterColor0 >> 24) != 0 &&
                (p.waterColor1 >> 24) != 255;
}

void WaterDraw(MapWater* water, TArray<HHandle>* list) {
    KV_ASSERT(water && list);
    // Appends the water's own handle, so the list must be used before the model is dropped or
    // rebuilt.
    if (water->visible && water->model) list->Add(water->model);
}

// Draws the given models into the reflection image with the view in force at the call. The target
// and the clip plane are device state, so both are put back at the end; left in place they would
// redirect and cut the frame's later drawing.
void WaterRenderReflection(MapWater* water, u32 count, const HHandle* models) {
    KV_ASSERT(water);
    if (!water->target || GrDeviceDefaultId() == 0xFFFFFFFFu) return;
    GrDeviceSetRenderTarget(nullptr, water->target, 1);
    // Only what lies above the surface (heights are negative z).
    const GrDdiPlane plane = {0.0f, 0.0f, -1.0f, water->surface + 1.0f};
    GrDeviceSetClipPlanes(nullptr, 1, &plane);
    const u32 black = 0;
    GrDeviceClear(nullptr, 1, &black);
    if (count) GrDeviceRender(nullptr, count, models, 0);
    // Drawn into the image now, before the screen is the target again.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

u32 WaterGetMode(const MapWater* water) {
    return water->mode;
}

HHandle WaterGetModel(const MapWater* water) {
    return water->model;
}

HHandle WaterGetReflectionTarget(const MapWater* water) {
    return water->target;
}
// Builds a disc of one centre vertex and 16 rings of 24, 385 vertices in all, with normals along
// -z, which is up. The heights are zero because Shade moves the whole model to the surface.
void WaterMesh(float far, std::vector<float>* vertices, std::vector<u16>* indices) {
    vertices->assign({0, 0, 0, 0, 0, -1});
    indices->clear();
    for (u32 i = 0; i < 16; ++i) {
        // Squaring packs the rings near the viewer: ring 8 lies at about 0.28 of the far distance
        // and ring 15 exactly on it. Ring 0 has radius zero.
        const float t = float(i) / 15.0f, radius = t * t * far;
        for (u32 k = 0; k < 24; ++k) {
            // Dividing by 23 puts the last vertex of a ring on its first, so the quads close the
            // circle without wrapping their indices.
            const float angle = float(k) * 6.2831855f / 23.0f;
            vertices->insert(vertices->end(), {std::cos(angle) * radius, std::sin(angle) * radius, 0, 0, 0, -1});
        }
    }
    for (u16 n = 0; n < 23; ++n) indices->insert(indices->end(), {0, u16(n + 2), u16(n + 1)});
    indices->insert(indices->end(), {0, 1, 24});
    for (u32 e = 0; e < 15; ++e)
        for (u32 h = 0; h < 23; ++h) {
            // Ring e begins at 1 + 24 * e. The first quad is 1, 2, 26, 25, and the largest index
            // is 384, well within 16 bits.
            const u16 a = u16(1 + 24 * e + h), b = u16(a + 1), c = u16(1 + 24 * (e + 1) + h + 1), d = u16(c - 1);
            indices->insert(indices->end(), {a, b, c, a, c, d});
        }
}

void WaterFresnelRow(u32 n, std::vector<u8>* row) {
    row->resize(n);
    // Falls steeply from 255: with n = 256, entry 128 is 255 / 1.5^8, rounded down to 9, and the
    // last entry is 1.
    for (u32 i = 0; i < n; ++i) (*row)[i] = u8(std::floor(255.0 / std::pow(double(i) / n + 1.0, 8.0)));
}

void WaterGlintTexels(u32 n, std::vector<u8>* texels) {
    texels->resize(size_t(n) * n);
    for (u32 row = 0; row < n; ++row)
        for (u32 col = 0; col < n; ++col) {
            const double x = double(col) / n - 0.5, y = double(row) / n - 0.5;
            const double r = std::sqrt(x * x + y * y);
            // Full brightness at the centre, 25 at a radius of 0.15 and 0 from about 0.3 outwards.
            // Beyond 0.6 the base turns negative, but its eighth power is still tiny and rounds
            // down to 0.
            const double v = std::floor(std::pow(1.0 - r * 1.6666666, 8.0) * 255.0);
            (*texels)[size_t(row) * n + col] = u8(std::clamp(v, 0.0, 255.0));
        }
}

void WaterBumpTexels(u32 n, float a, std::vector<s8>* texels) {
    texels->resize(size_t(n) * n * 2);
    for (u32 row = 0; row < n; ++row)
        for (u32 col = 0; col < n; ++col) {
            const double d = double(row) / n - 0.5, c = double(col) / n - 0.5;
            const double a1 = (0.85 * c - d) * 150, a2 = (0.85 * d - c) * 80, a3 = (c + d) * 140, a4 = (c + d) * 55;
            // The amplitudes add up to 112, so with a strength of at most 1 the rounded sum fits a
            // signed byte. The second component uses the same four phases with sines.
            const double du = a * (24 * std::cos(a3) + 32 * std::cos(a2) + 24 * std::cos(a1) + 32 * std::cos(a4));
            const double dv = a * (24 * std::sin(a3) + 32 * std::sin(a2) + 24 * std::sin(a1) + 32 * std::sin(a4));
            (*texels)[(size_t(row) * n + col) * 2] = s8(std::lround(du));
            (*texels)[(size_t(row) * n + col) * 2 + 1] = s8(std::lround(dv));
        }
}

float WaterGetSurface(const MapWater* water) {
    KV_ASSERT(water);
    return water->surface;
}

u32 WaterGetQuality(const MapWater* water) {
    return water->quality;
}

// The index must be below the number of names. The pointer refers to the object's own string and
// ends with it.
const char16_t* WaterFrameName(const MapWater* water, u32 index) {
    KV_ASSERT(index < water->frames.size());
    return water->frames[index].c_str();
}

// Clears the state shared by all water objects, so that a run starts from phase zero whatever was
// updated before it.
void WaterResetForTest() {
    s_phase[0] = s_phase[1] = s_phase[2] = 0.0f;
    s_pattern[0] = s_pattern[1] = 0.0f;
    s_bumpScroll[0] = s_bumpScroll[1] = 0.0f;
    s_frameClock = 0.0f;
}
