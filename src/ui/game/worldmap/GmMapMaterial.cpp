/*
 * Builds two alpha-blended materials from small shaders assembled at run time. Tile and Band each
 * emit a vertex and a pixel program, which the public functions keep in statics and pass to Create
 * with the textures. A device setting then decides the route: Create makes the material directly
 * from the programs, or from a stored effect that Stored serialises around the same programs. Both
 * routes depend on the same registers and texture order, so a change to either in a shader has to
 * be repeated in kVertexConstants and in Stored.
 */
#include "ui/game/worldmap/GmMapMaterial.h"

#include <vector>

#include "engine/map/MapDevice.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/material/GrMaterial.h"
#include "host/gpu/ShaderWriter.h"

namespace IGmMapMaterial {

using R = host::ShaderReg;

constexpr u32 kUsagePosition = 0, kUsageTexCoord = 5, kUsageColour = 10;
constexpr u32 kFlags = 992;  // alpha-blended, no depth, as the frames' own quads
constexpr u32 kBlendAlpha = 7;
// The matrix takes the four registers 0 to 3, so the colour starts at 4.
enum : u32 { kWvp = 0, kModelColour = 4 };
// The order matches the registers above: entries 0 to 3 are the matrix rows and entry 4 is the
// colour.
const char* const kVertexConstants[5] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                         "grWorldViewProjT3", "grModelColor"};

struct Programs {
    std::vector<u32> pixel, vertex;
};

void Position(host::ShaderWriter& w) {
    const char* const lane[4] = {"x", "y", "z", "w"};
    // One dot product per output lane: lane k is the position times constant register k.
    for (u32 k = 0; k < 4; ++k) w.dp4(R::oPos().mask(lane[k]), R::v(0), R::c(kWvp + k));
}

// Both textures at the tile's coordinates; the model colour's alpha scaled by
// the explored weight, so that unexplored ground stays transparent and the
// shared texture's alpha roughens the explored edge.
Programs Tile() {
    Programs p;
    host::ShaderWriter vs;
    vs.dcl(kUsagePosition, 0, R::v(0)).dcl(kUsageTexCoord, 0, R::v(7)).dcl(kUsageTexCoord, 1, R::v(8));
    Position(vs);
    // In ps_1_1 a texture stage samples with its own coordinate set, so the one pair is written to
    // both sets.
    vs.mov(R::oT(0).mask("xy"), R::v(7)).mov(R::oT(1).mask("xy"), R::v(7));
    vs.mov(R::oD(0).mask("xyz"), R::c(kModelColour));
    vs.mul(R::oD(0).mask("w"), R::c(kModelColour).swz("w"), R::v(8).swz("x"));
    p.vertex = vs.finish();
    host::ShaderWriter ps(host::ShaderVersion::Ps11);
    ps.tex(R::t(0)).tex(R::t(1));
    // Stage 0 holds the shared texture and gives alpha only; the colour comes from the tile in
    // stage 1. With a shared alpha of 0.5, a model alpha of 1 and an explored weight of 0.5, the
    // pixel's alpha is 0.25.
    ps.mul(R::r(0).mask("xyz"), R::t(1), R::v(0));
    ps.mul(R::r(0).mask("w"), R::t(0).swz("a"), R::v(0).swz("a"));
    p.pixel = ps.finish();
    return p;
}

Programs Band() {
    Programs p;
    host::ShaderWriter vs;
    vs.dcl(kUsagePosition, 0, R::v(0)).dcl(kUsageColour, 0, R::v(5)).dcl(kUsageTexCoord, 0, R::v(7));
    Position(vs);
    vs.mov(R::oT(0).mask("xy"), R::v(7));
    // All four channels are multiplied, so the model colour's alpha fades the whole band along
    // with the alpha of its vertices.
    vs.mul(R::oD(0), R::v(5), R::c(kModelColour));
    p.vertex = vs.finish();
    host::ShaderWriter ps(host::ShaderVersion::Ps11);
    ps.tex(R::t(0));
    ps.mul(R::r(0), R::t(0), R::v(0));
    p.pixel = ps.finish();
    return p;
}

// The stored form: fixed stages (each texture modulated in turn) as the
// fallback of a device without the effect, then the effect.
std::vector<u8> Stored(const Programs& programs, u32 textures) {
    Dx9EffectDesc desc;
    const std::vector<u32> sampler = {1u << 5 | 1u << 6 | 1u << 7, 2, 2, 2};
    for (u32 i = 0; i < textures; ++i) desc.samplerSets.push_back({i, sampler});
    desc.programs.push_back({programs.pixel, {}});
    // Each constant packs its register count in the high half and its first register in the low
    // half: 0x40000 is four registers from 0, and 0x10004 is one register from 4.
    desc.programs.push_back({programs.vertex, {{"grWorldViewProj", 4u << 16 | kWvp},
                                               {"grModelColor", 1u << 16 | kModelColour}}});
    Dx9EffectPassDesc pass;
    // Indices into desc.programs, so they depend on the pixel program having been pushed first.
    pass.pixelProgram = 0;
    pass.vertexProgram = 1;
    // An effect pass draws with the states it names: source alpha over what
    // lies below, or unexplored tiles cover the ground opaque.
    pass.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
    for (u32 i = 0; i < textures; ++i) pass.samplers.push_back(i);
    Dx9EffectTechniqueDesc technique;
    technique.passes.push_back(pass);
    desc.techniques.push_back(technique);
    std::vector<GrMatLayer> layers;
    for (u32 i = 0; i < textures; ++i) layers.push_back({i == 0 ? 0u : 7u, 0, 0xFFFFFFFF, 0x300 >> 1, i});
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    GrMatWriter w;
    w.Grmt(1, u8(textures), 0, 0, 0, 0, params).Grsn(layers);
    const std::vector<u8> block = Dx9EffectWrite(desc);
    w.bytes.insert(w.bytes.end(), block.begin(), block.end());
    // A member of a local object is not moved by a plain return, so the explicit move saves
    // copying the bytes.
    return std::move(w.bytes);
}

HHandle Create(const Programs& programs, std::vector<u8>* stored, const HHandle* textures, u32 count) {
    if (MapDeviceSetting(18) & 0x80) {
        HHandle pixel = GrMaterialProgramCreate(0, u32(programs.pixel.size() * 4), programs.pixel.data(), 0, nullptr);
        HHandle vertex =
            GrMaterialProgramCreate(1, u32(programs.vertex.size() * 4), programs.vertex.data(), 5, kVertexConstants);
        std::vector<u32> stageFlags(count, 0x300);
        std::vector<s32> coords(count, 0);
        const u32 blend = kBlendAlpha;
        HHandle m = GrMaterialCreateFromPrograms(1, &pixel, &vertex, &count, textures, stageFlags.data(),
                                                 coords.data(), nullptr, &blend, kFlags, 0);
        // These two references belong to this function and are given up once the material has been
        // created.
        HandleClose(pixel);
        HandleClose(vertex);
        return m;
    }
    // Serialised on the first use of this route and kept by the caller. Each caller has its own
    // buffer and passes a fixed texture count, so the kept bytes fit later calls as well.
    if (stored->empty()) *stored = Stored(programs, count);
    return GrMaterialCreateFromData(u32(stored->size()), stored->data(), count, textures, 0, nullptr, kFlags);
}

}  // namespace IGmMapMaterial

using namespace IGmMapMaterial;

// The order of the textures matters: element 0 becomes stage 0, whose alpha the pixel program
// reads, and element 1 gives the colour.
HHandle GmMapMaterialCreateTile(const HHandle textures[2]) {
    static const Programs programs = Tile();
    static std::vector<u8> stored;
    return Create(programs, &stored, textures, 2);
}

HHandle GmMapMaterialCreateBand(HHandle texture) {
    static const Programs programs = Band();
    static std::vector<u8> stored;
    return Create(programs, &stored, &texture, 1);
}
