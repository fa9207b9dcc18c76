// Vertex and pixel programs of the Direct3D 8 back end: programs generated from
// random configuration keys, and stored programs with constant names (a valid
// one patched, or words from the input) linked or relocated, then created on the
// software device's Direct3D 8 face. Nothing may crash; a generated program the
// face refuses is a finding.
#include "GpuFuzzKit.h"

#include <string>

#include "graphics/d3d8/DxShad.h"

using namespace host;
using R = ShaderReg;

namespace {

// Besides full names the list holds the bare "gr" and an empty string, so the name lookup also
// meets a lone prefix and a name of no length.
const char* const kNames[] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0", "grWorldT1",
    "grWorldT2", "grViewT0", "grViewT1", "grViewT2", "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",
    "grViewProjT0", "grViewProjT3", "grLightAmbient", "grLightDir0", "grLightDirDiffuse0", "grTexTrans0T0",
    "grTexTrans3T3", "grFogColor", "grFogParams", "grCamera", "grConstColor", "grZhot", "grHalf", "grOne",
    "gr", "", "tint", "wave", "gloss", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"};
constexpr u32 kNameCount = u32(std::size(kNames));

const u32 kFormats[] = {0x002, 0x012, 0x042, 0x052, 0x112, 0x152, 0x212, 0x712, 0x006, 0x016, 0x116, 0x156, 0x106};

// Folds each input byte into the range its key word may take. VSKEY_PROGRAM is left alone; the
// caller sets it once it knows which path runs.
void ReadKey(Cursor& in, u32* key) {
    key[VSKEY_FVF] = kFormats[in.byte() % std::size(kFormats)];
    key[VSKEY_HAZE] = in.byte() % 3;
    key[VSKEY_DIR_LIGHTS] = in.byte() % 9;
    key[VSKEY_POINT_LIGHTS] = in.byte() % 9;
    key[VSKEY_DUAL_LIGHT] = in.byte() & 1;
    key[VSKEY_DEPTH_AS_W] = in.byte() & 1;
    for (u32 k = 0; k < 7; ++k) {
        const u8 b = in.byte();
        // Low bits 0 to 6 are used as they are, while 7 selects 0x10000, 0x20000 or 0x30000 from
        // the bits above. For example 0x0F has low bits 7 and then 1, which gives 0x20000.
        key[VSKEY_SOURCES + k] = (b & 7) < 7 ? (b & 7) : 0x10000u * (1 + (b >> 3) % 3);
        static const u32 kTransforms[] = {0, 2, 0x103};
        key[VSKEY_TRANSFORMS + k] = kTransforms[in.byte() % 3];
    }
}

std::vector<u32> BaseProgram(bool pixel, u32 names) {
    if (pixel) {
        ShaderWriter w(ShaderVersion::Ps11);
        // With a single name both constants are c0, so the program refers to no constant beyond
        // the name list.
        w.tex(R::t(0)).mul(R::r(0), R::t(0), R::c(0)).mad(R::r(0), R::r(0), R::c(names > 1 ? 1 : 0), R::c(0));
        return w.finish();
    }
    ShaderWriter w;
    // Each dot product writes one position component. The index wraps at the name count: three
    // names give c0, c1, c2 and c0 again.
    for (u32 i = 0; i < 4; ++i) w.dp4(R::oPos().mask(i == 0 ? "x" : i == 1 ? "y" : i == 2 ? "z" : "w"), R::v(0), R::c(i % names));
    w.mul(R::oD(0), R::c(names - 1), R::v(5));
    std::vector<u32> t = w.finish();
    // The closing word comes off so that the macro words can follow the instructions; End is then
    // put back as the last word.
    t.pop_back();
    t.insert(t.end(), {DXASM_MACRO_WORLD_POS, 0x1, 0x80000001, DXASM_MACRO_WORLD_NORMAL, 0x3, 0x80000002,
                       DXASM_MACRO_FOG, 0x7, 0x40000001, DXASM_MACRO_TEXCOORDS, 0x7, ShaderVersion::End});
    return t;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The device is made once and shared by all inputs, so each path deletes the shader it created
    // before returning.
    static GpuDevice8* dev = GpuFuzzDevice8(8);
    if (!dev) return 0;
    Cursor in(data, size);
    const u8 mode = in.byte();
    u32 key[VSKEY_WORDS] = {};
    ReadKey(in, key);
    const u32 caps = (in.byte() & 1) ? IDx8::DX8CAPS_UBYTE4 : 0;
    const bool texCoords = in.byte() & 1;
    IDx8::DxDevice record;
    record.adapter.capabilities = caps;
    std::vector<u32> decl;
    DxShadBuildDeclaration(&record, key[VSKEY_FVF], decl);
    std::vector<u32> tokens, map;
    u32 handle = 0;

    // The remainder picks the path: 0 generates a program, 1 links a vertex program, 2 relocates a
    // pixel program. Mode 5, for example, gives 2.
    if (mode % 3 == 0) {
        key[VSKEY_PROGRAM] = VSKEY_GENERATED;
        DxShadAsmGenerate(caps, key, texCoords, tokens, &map, nullptr);
        // Our own programs must always be accepted by a device without limits.
        if (dev->createVertexShader(decl.data(), decl.size(), tokens.data(), tokens.size(), handle, 0) != GpuStatus::Ok)
            __builtin_trap();
        dev->deleteVertexShader(handle);
        return 0;
    }

    const bool pixel = mode % 3 == 2;
    // There is at least one name, which BaseProgram needs for its modulo and for names - 1. The
    // same name may be drawn more than once.
    std::vector<const char*> names(1 + in.byte() % 10);
    for (const char*& n : names) n = kNames[in.byte() % kNameCount];
    std::vector<u32> words;
    if (in.byte() & 1) {
        words = BaseProgram(pixel, u32(names.size()));
        // Up to seven words are replaced, and the version word and the end word can be among them.
        for (u32 patches = in.byte() & 7; patches > 0; --patches) words[in.byte() % words.size()] = in.word();
    } else {
        words.push_back(pixel ? ShaderVersion::Ps11 : ShaderVersion::Vs11);
        for (u32 n = in.byte() % 48; n > 0; --n) words.push_back(in.word());
    }
    DxShadProgram p;
    // A byte of 0xFF makes the size one short, so it is no multiple of four: five words are then
    // announced as 19 bytes.
    p.byteSize = u32(words.size() * 4) - (in.byte() == 0xFF ? 1 : 0);
    p.code = words.data();
    p.nameCount = u32(names.size());
    p.names = names.data();
    if (pixel) {
        if (!DxShadAsmRelocatePixel(p, tokens, &map)) return 0;
        // The odd entries of the map are register numbers, and ps.1.1 has only the constants c0 to
        // c7.
        for (size_t i = 1; i < map.size(); i += 2)
            if (map[i] >= 8) __builtin_trap();
        // Patched or random words may be refused here without a trap, unlike a generated program.
        if (dev->createPixelShader(tokens.data(), tokens.size(), handle) == GpuStatus::Ok) dev->deletePixelShader(handle);
        return 0;
    }
    key[VSKEY_PROGRAM] = 1;
    if (!DxShadAsmLink(caps, key, texCoords, p, tokens, &map, nullptr)) return 0;
    // The same walk over the odd entries, with the limit that holds for linked vertex programs.
    for (size_t i = 1; i < map.size(); i += 2)
        if (map[i] >= 75) __builtin_trap();
    if (dev->createVertexShader(decl.data(), decl.size(), tokens.data(), tokens.size(), handle, 0) == GpuStatus::Ok)
        dev->deleteVertexShader(handle);
    return 0;
}
