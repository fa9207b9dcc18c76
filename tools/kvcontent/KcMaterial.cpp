/*
 * Turns the text description of a material into the bytes of a material file. MaterialMake reads
 * it line by line, gathering fixed-stage layers in one list and samplers, techniques and passes in
 * an effect description. It then writes the header, the layers and the effect block one after the
 * other into a single buffer. ReadsBack parses that buffer with the program's own readers before
 * the caller gets it. Statements lean on earlier ones: layers and samplers need the texture count,
 * a pass needs a technique and a sampler above it.
 */
#include "KcMaterial.h"

#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/material/GrStage.h"
#include "host/gpu/ShaderWriter.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>

namespace {

using R = host::ShaderReg;

// Sampler state indices and values of the effect's sampler sets.
constexpr u32 kAddressU = 1, kAddressV = 2, kMagFilter = 5, kMinFilter = 6, kMipFilter = 7;
constexpr u32 kWrap = 1, kClamp = 3, kPoint = 1, kLinear = 2;

// Pixel shader 1.1 has no output register of its own: what r0 holds at the end is the pixel's
// colour, so the product of texture and vertex colour must land there.
std::vector<u32> ModulateProgram() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0));
    w.mul(R::r(0), R::t(0), R::v(0));
    return w.finish();
}

// Maps a name to a function rather than to finished code, so a program is built when the first
// pass names it.
const std::map<std::string, std::vector<u32> (*)()> kPixelPrograms = {{"modulate", ModulateProgram}};

// The trailing %c is there to fail: "1.1" fills three fields, while "1.1x" fills four and is
// refused. The major number goes in the high byte, so "1.1" becomes 0x101.
bool ParseVersion(const std::string& text, u32* out) {
    unsigned major = 0, minor = 0;
    char dot = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c", &major, &dot, &minor, &rest) != 3 || dot != '.' || major > 3 ||
        minor > 4)
        return false;
    *out = major << 8 | minor;
    return true;
}

// Base 0 lets a number be written in decimal, in hex with 0x or in octal with a leading 0, so
// "010" is 8. The minus sign needs its own test because strtoul accepts it and wraps the value
// around.
bool ParseNumber(std::istringstream& in, u32* out) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str(), &end, 0);
    if (*end || word[0] == '-' || v > 0xFFFFFFFFul) return false;
    *out = u32(v);
    return true;
}

// Reads the written file back as the program will: header, parameters,
// layers and the effect block.
bool ReadsBack(const std::vector<u8>& bytes, std::string* error) {
    // The chunk pointer found below points into this object's bytes, so the object is released
    // after the last parse. The reasons are copied into a string and outlive it.
    CIGrMaterialData* data = GrMaterialDataCreate(u32(bytes.size()), bytes.data());
    GrMatParams params;
    GrMatLayers layers;
    const u8* effect = GrMaterialDataFindChunk(data, kChunkDx9s);
    IDx9::DxEffectBlock block;
    std::string why;
    if (*GrMaterialDataCheckHeader(data))
        why = GrMaterialDataCheckHeader(data);
    else if (!GrMaterialParseParams(data, &params))
        why = "the parameters do not read back";
    else if (!GrMaterialParseLayers(data, &layers) || GrStageCheckFlags(layers.count, layers.flags) != 0)
        why = "the layers do not read back";
    else if (!effect || !Dx9EffectParse(effect, u64(data->bytes.data() + data->bytes.size() - effect), &block))
        why = "the effect does not read back";
    data->Release();
    if (why.empty()) return true;
    *error = "the program's reader refuses the file: " + why;
    return false;
}

}  // namespace

// On failure *error is set and *out keeps its former content, since the bytes are moved there
// after the last check.
bool MaterialMake(const std::string& text, std::vector<u8>* out, std::string* error) {
    u32 textures = 0, sort = 0;
    std::vector<GrMatLayer> layers;
    Dx9EffectDesc desc;
    std::map<std::string, u32> programs;  // pixel program name -> index
    std::deque<std::string> names;         // technique names, stable while the block is written
    std::istringstream lines(text);
    std::string line;
    // The number counts blank and comment lines too, so a message names the line as an editor
    // shows it.
    for (u32 number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        auto fail = [&](const std::string& what) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        // Reading one more word after a statement must fail; if it succeeds, the line carries
        // something unexpected and is refused.
        std::string extra;
        if (word == "textures") {
            if (!ParseNumber(in, &textures) || textures < 1 || textures > 8 || in >> extra)
                return fail("expected 'textures N', 1 to 8");
        } else if (word == "sort") {
            if (!ParseNumber(in, &sort) || sort > 255 || in >> extra) return fail("expected 'sort N', 0 to 255");
        } else if (word == "layer") {
            GrMatLayer l{0, 0, 0xFFFFFFFF, 0, 0};
            if (!ParseNumber(in, &l.op) || !ParseNumber(in, &l.flags)) return fail("expected 'layer OP FLAGS [slot S]'");
            if (in >> extra && (extra != "slot" || !ParseNumber(in, &l.slot) || in >> extra))
                return fail("expected 'layer OP FLAGS [slot S]'");
            if (l.op > 15) return fail("a layer's op code lies in 0 to 15");
            // The count is 0 until "textures" is read, so even slot 0 is refused in a layer
            // written above that statement.
            if (l.slot >= textures) return fail("the layer's slot names a texture the material lacks");
            layers.push_back(l);
        } else if (word == "sampler") {
            u32 texture = 0;
            std::string address, filter;
            if (!ParseNumber(in, &texture) || !(in >> address >> filter) || in >> extra ||
                (address != "clamp" && address != "wrap") || (filter != "point" && filter != "linear"))
                return fail("expected 'sampler TEXTURE clamp|wrap point|linear'");
            if (texture >= textures) return fail("the sampler names a texture the material lacks");
            if (desc.samplerSets.size() == IDx9::DX9_EFFECT_MAX_SAMPLERS) return fail("too many samplers");
            const u32 a = address == "clamp" ? kClamp : kWrap, f = filter == "linear" ? kLinear : kPoint;
            // A mask of the states being set, then their values in ascending state order. Bits 1,
            // 2, 5, 6 and 7 make 0xE6, so "clamp linear" stores 0xE6 followed by 3, 3, 2, 2, 2.
            desc.samplerSets.push_back(
                    {texture,
                     {1u << kAddressU | 1u << kAddressV | 1u << kMagFilter | 1u << kMinFilter | 1u << kMipFilter, a, a,
                      f, f, f}});
        } else if (word == "technique") {
            Dx9EffectTechniqueDesc t;
            std::string name, vs, ps;
            if (!(in >> name >> vs >> ps) || in >> extra || !ParseVersion(vs, &t.minVertex) ||
                !ParseVersion(ps, &t.minPixel))
                return fail("expected 'technique NAME VS PS' with versions such as 1.1");
            // A deque leaves its elements in place when it grows at the end. In a vector, short
            // names would move with their strings and the stored pointers would dangle.
            names.push_back(name);  // the writer reads it through a pointer
            t.name = names.back().c_str();
            desc.techniques.push_back(t);
        } else if (word == "pass") {
            if (desc.techniques.empty()) return fail("a pass before any technique");
            std::string pixel, blend, how;
            // With nothing after the program name, blend stays empty, which is tested further
            // down; otherwise the rest must be exactly "blend alpha".
            if (!(in >> pixel) || (in >> blend && (blend != "blend" || !(in >> how) || how != "alpha" || in >> extra)))
                return fail("expected 'pass PIXEL [blend alpha]'");
            auto program = kPixelPrograms.find(pixel);
            if (program == kPixelPrograms.end()) return fail("no pixel program is named '" + pixel + "'");
            if (desc.samplerSets.empty()) return fail("a pass needs a sampler before it");
            // Passes that name the same program share one entry, found again by its index.
            if (!programs.count(pixel)) {
                programs[pixel] = u32(desc.programs.size());
                desc.programs.push_back({program->second(), {}});
            }
            Dx9EffectPassDesc p;
            p.pixelProgram = programs[pixel];
            // A pass takes the sampler sets declared so far; one written below it is not part of
            // it.
            for (u32 i = 0; i < desc.samplerSets.size(); ++i) {
                p.samplers.push_back(i);
                p.steps.push_back(0);  // coordinate set 0, as it comes
                p.stepWords.push_back(0xFFFFFFFF);
            }
            p.mode = 1;  // the vertex colour reaches the pixel program
            // Source alpha over the rest: blend states 19 and 20, blending on (27).
            if (!blend.empty()) p.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
            desc.techniques.back().passes.push_back(p);
        } else {
            return fail("unknown statement '" + word + "'");
        }
    }
    if (!textures) {
        *error = "a material needs 'textures N'";
        return false;
    }
    if (layers.empty()) {
        *error = "a material needs a layer for devices without programs";
        return false;
    }
    if (desc.techniques.empty()) {
        *error = "a material needs a technique";
        return false;
    }
    // The index past the last program is known once every line is read, because a later pass may
    // still add a pixel program. With one program in the list, each pass gets 1.
    for (Dx9EffectTechniqueDesc& t : desc.techniques) {
        if (t.passes.empty()) {
            *error = std::string("the technique '") + t.name + "' has no pass";
            return false;
        }
        // Past the last program: generated from the pass's steps.
        for (Dx9EffectPassDesc& p : t.passes) p.vertexProgram = u32(desc.programs.size());
    }
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    GrMatWriter w;
    w.Grmt(1, u8(textures), 0, u8(sort), 0, 0, params).Grsn(layers);
    const std::vector<u8> block = Dx9EffectWrite(desc);
    w.bytes.insert(w.bytes.end(), block.begin(), block.end());
    if (!ReadsBack(w.bytes, error)) return false;
    *out = std::move(w.bytes);
    return true;
}
