// 'DX9S' effect blocks through the checks, the technique choice and, on the
// software device, the effect object's pass preparation and every pass. The
// first byte picks the form: raw bytes as a block, or a well-formed block
// damaged by (offset, value) patches and cuts taken from the rest of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Ddi.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/PostProc.h"
#include "host/gpu/ShaderWriter.h"
#include "host/win/HostDisplay.h"

using namespace IDx9;
using host::ShaderReg;

namespace {

// Builds the undamaged block for a variant of 0 to 127. Below 64, bit 0 picks the vertex program
// index, bit 1 adds a fourth technique and the low five bits become the pass mode.
std::vector<u8> WellFormed(u32 variant) {
    // The post-processing passes' own effects as further starting points.
    if (variant >= 64) return Dx9EffectWrite(PostProcEffect(variant % POSTPROC_PASS_COUNT));
    host::ShaderWriter ps(host::ShaderVersion::Ps11);
    // Computes r0 = t1 * c0 + t0, so BloomAmount in c0 scales the second texture before the first
    // is added.
    ps.tex(ShaderReg::t(0)).tex(ShaderReg::t(1)).mad(ShaderReg::r(0), ShaderReg::t(1), ShaderReg::c(0), ShaderReg::t(0));
    host::ShaderWriter vs;
    vs.dcl(0, 0, ShaderReg::v(0)).m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0)).mov(ShaderReg::oT(0), ShaderReg::v(0));
    Dx9EffectDesc d;
    d.samplerSets = {{0, {0xE6, 3, 3, 2, 2, 1}}, {1, {0x60, 2, 2}}, {2, {}}};
    // The high half of a constant's word is its register count and the low half its first
    // register: grWorldViewProj takes the four registers from c0 that m4x4 reads, and grTime
    // follows in c4.
    d.programs = {{ps.finish(), {{"BloomAmount", 1u << 16}}}, {vs.finish(), {{"grWorldViewProj", 4u << 16}, {"grTime", 1u << 16 | 4}}}};
    Dx9EffectPassDesc p;
    p.renderWords = {(1u << 19) | (1u << 20) | (1u << 27), 1u << 2, 5, 6, 1, 0xFF00FF00};
    p.samplers = {0, 1};
    // Index 1 is the vertex program above; 2 equals the number of programs, so it matches no entry
    // of the list.
    p.vertexProgram = variant & 1 ? 1 : 2;
    p.steps = {0, 0x100, 0x0B};
    p.stepWords = {0xFFFFFFFF, 0x101, 2};
    p.mode = variant & 0x1F;
    p.flags = 0x281;
    // The second pass keeps the programs, mode and flags of the first but has no render words or
    // steps, and its one sampler set is the empty one. That covers counts of zero.
    Dx9EffectPassDesc q = p;
    q.renderWords.clear();
    q.samplers = {2};
    q.steps.clear();
    q.stepWords.clear();
    // Only the first technique carries 0x104. Use() asks with both 0x101 and 0x104, so the choice
    // has to tell them apart.
    d.techniques = {{"high", 0x101, 0x104, {p, q}}, {"medium", 0x101, 0x101, {p}}, {"low", 0x101, 0x101, {q}}};
    if (variant & 2) d.techniques.push_back({"x", 0x101, 0x101, {q, p}});
    return Dx9EffectWrite(d);
}

// The core as the effect object sees it: one material whose chunk is the input.
const u8* gBlock = nullptr;
u32 gShadingFlags = 0;
const u32 kRemap[3] = {4, 5, 6};
u32 gSettings[24] = {};

// An index of 24 or more leaves the output untouched. Smaller ones write the stored value, but
// only settings 10, 11 and 12 are reported as present.
u32 GetSetting(u32, u32 setting, u32* out) {
    if (setting >= 24) return 0;
    *out = gSettings[setting];
    return setting == 10 || setting == 11 || setting == 12;
}
u32 GetMode(u32, u32* out) {
    *out = 2;
    return 1;
}
uintptr_t CreateParam(u32) { return 0; }
const char* Title(u32) { return "fuzz"; }
void SetSetting(u32, u32, u32, u32, u32) {}
void SetMode(u32, u32, u32) {}
void Update(u32) {}
u32 Query(u32) { return 1; }
// Hands out the block as a bare pointer with no size, and null for any other tag. The count must
// stay equal to the length of kRemap.
const void* Chunk(u32, u32 chunk, u32* flags, const u32** remap, u32* count) {
    *flags = gShadingFlags;
    *remap = kRemap;
    *count = 3;
    return chunk == DX9_TAG_DX9S ? gBlock : nullptr;
}
u32 ConstLookup(const char*, u32) { return 1; }
void IdSetBit(u32, u32, u32) {}
u32 Bind(u32, u32, u32*, void*, u32*, u32* last) {
    *last = 1;
    return 0;
}

// Creates the device on the first call and returns the same record afterwards. Callbacks, settings
// and screen are in place before the create command runs, and a reset with all dirty bits set
// follows it.
DxDevice* Device() {
    static DxDevice* d = [] {
        static GrDdiCallbacks table{};
        table.DdiDeviceGetSetting = GetSetting;
        table.DdiDeviceGetMode = GetMode;
        table.DdiDeviceGetCreateParam = CreateParam;
        table.DdiDeviceGetTitle = Title;
        table.DdiDeviceSetSetting = SetSetting;
        table.DdiDeviceSetMode = SetMode;
        table.DdiDeviceUpdate = Update;
        table.DdiMaterialQuery = Query;
        table.DdiMaterialGetChunk = Chunk;
        table.GrMatConstLookup = ConstLookup;
        table.GrIdSetBit = IdSetBit;
        table.DdiMaterialBind = Bind;
        gSettings[10] = 16;
        gSettings[11] = 16;
        host::ScreenSet({0, 0, 640, 480}, {0, 0, 640, 480});
        GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
        c.callbacks = &table;
        Dx9DdiExecute(1, c.header.size, &c);
        GrDdiReset r = GrDdiMake<GrDdiReset>();
        r.dirtyFlags = 0xFFFFFFFF;
        Dx9DdiExecute(1, r.header.size, &r);
        return DeviceRecord(1);
    }();
    return d;
}

// Prepares the block as material 3 at each detail level, applies every pass and releases it.
void Prepare(const u8* bytes, u32 variant) {
    // Chunk() passes no size on, so the bytes must already have been accepted by Dx9EffectParse,
    // and they must stay alive until gBlock is cleared below.
    DxDevice* d = Device();
    if (!d || !d->device) return;
    gBlock = bytes;
    // The variant is the block's size, so cuts change these switches too. A size of 6 sets flag
    // 0x8 and setting 12, but not flag 0x1000.
    gShadingFlags = (variant & 1 ? 0x1000 : 0) | (variant & 2 ? 0x8 : 0);
    gSettings[12] = variant >> 2 & 1;
    for (u32 detail = 0; detail < 4; ++detail) {
        d->shaderDetail = detail;
        d->fogOn = detail & 1;
        CDxMaterialShader* object = Dx9ShaderMaterialObject(d, 3);
        object->IsValid();
        for (u32 p = 0; p < object->GetPassCount(); ++p) {
            DxPassProgram info;
            object->GetPassInfo(p, &info);
            DxPassApply out;
            object->ApplyPass(p, &out);
        }
        // Released within the loop, so that each detail level begins with the material given back.
        Dx9ShaderReleaseMaterial(d, 3);
    }
    // The caller's vector is freed after this; the Chunk callback must not keep handing out its
    // address.
    gBlock = nullptr;
}

void Use(const u8* bytes, size_t size) {
    DxEffectBlock block;
    if (!Dx9EffectParse(bytes, size, &block)) return;
    Prepare(bytes, u32(size));
    for (u32 detail = 0; detail < 4; ++detail)
        for (u32 pixel : {0x101u, 0x104u}) {
            // Four detail levels and two pixel versions give eight choices per block. A negative
            // result means that no technique fits, which is a valid answer.
            const s32 t = Dx9EffectChooseTechnique(block, 0x101, pixel, detail, 1);
            if (t < 0) continue;
            // Touch everything a prepared pass reads.
            volatile u32 sink = 0;
            // Sampler set and program indices come from the block and are used here without a
            // check, so the loop relies on the parser to have refused bad ones.
            for (const DxEffectPass& p : block.techniques[size_t(t)].passes) {
                for (u32 i = 0; i < p.renderCount; ++i) sink = sink + LeGet32(p.render + 4 * i);
                for (u32 i = 0; i < p.samplerCount; ++i) {
                    const DxEffectSamplerSet& s = block.samplerSets[LeGet32(p.samplers + 4 * i)];
                    for (u32 k = 0; k < s.wordCount; ++k) sink = sink + LeGet32(s.words + 4 * k);
                }
                for (u32 i = 0; i < p.stepCount; ++i) sink = sink + LeGet32(p.steps + 4 * i) + LeGet32(p.stepWords + 4 * i);
                const DxEffectProgram& ps = block.programs[p.pixelProgram];
                for (u32 i = 0; i < ps.blobBytes; ++i) sink = sink + ps.blob[i];
            }
        }
}

}  // namespace

// Bit 0 of the first byte selects raw bytes; otherwise the upper seven bits are the variant. 0x84,
// for example, gives variant 66, a post-processing effect.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        std::vector<u8> bytes(data + 1, data + size);
        Use(bytes.data(), bytes.size());
        return 0;
    }
    std::vector<u8> bytes = WellFormed(data[0] >> 1);
    size_t at = 1;
    while (at + 5 <= size) {
        // A patch takes five bytes: offset, operation and value. The modulo needs a block that is
        // not empty, which is why a cut to nothing leaves the loop.
        const u32 offset = (u32(data[at]) | u32(data[at + 1]) << 8) % u32(bytes.size());
        const u8 op = data[at + 2];
        const u16 value = u16(data[at + 3] | data[at + 4] << 8);
        at += 5;
        if (op < 0x80) {
            bytes[offset] = u8(value);
        } else if (op < 0xC0 && offset + 4 <= bytes.size()) {
            // The value is signed, so 0xFFFF lowers the word by one; this moves counts and offsets
            // just past their limits.
            LePut32(bytes.data() + offset, LeGet32(bytes.data() + offset) + s16(value));
        } else if (op < 0xE0) {
            // An addition with fewer than four bytes left at its offset also ends up here: offset
            // 98 of 100 with operation 0x90 cuts the block to 98 bytes.
            bytes.resize(offset);  // cut, with the size word kept or following the cut
            // The size word leaves out the first eight bytes, so a block cut to 40 bytes gets 32.
            if (op & 1 && bytes.size() >= 8) LePut32(bytes.data() + 4, u32(bytes.size() - 8));
            if (bytes.empty()) break;
        } else if (offset + 4 <= bytes.size()) {
            // Fills both halves, so 0x1234 becomes 0x12341234. Too close to the end, nothing is
            // written.
            LePut32(bytes.data() + offset, u32(value) << 16 | value);
        }
    }
    // An exact-size copy so that a read past the end is caught.
    std::vector<u8> exact(bytes);
    Use(exact.data(), exact.size());
    return 0;
}
