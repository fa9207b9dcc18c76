// Material passes on a Direct3D 8 device: the material system's stage records
// compiled into blocks of the texture stage and render states that differ from
// the defaults, fitted to the device's stages, and applied through caches that
// send only changes.

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d8/DxShad.h"
#include "graphics/material/GrStage.h"

using namespace IDx8;

namespace IDxShadPass {

// Texture stage states.
enum : u32 {
    // The numbers are the Direct3D state numbers themselves, and each one also serves as a bit
    // position in the 32-bit stage masks, so a state above 31 would not fit this format.
    TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5, TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7, TSS_TEXCOORDINDEX = 11, TSS_ADDRESSU = 13, TSS_ADDRESSV = 14, TSS_MAGFILTER = 16,
    TSS_MINFILTER = 17, TSS_MIPFILTER = 18, TSS_MIPMAPLODBIAS = 19, TSS_MAXANISOTROPY = 21,
    TSS_TEXTURETRANSFORMFLAGS = 24,
};
// Render states.
enum : u32 {
    // Render states are spread over two mask words by number: RS_ZBIAS, 47, is bit 15 of the
    // second word. RS_FOGCOLOR belongs to no block, because its value depends on the device's
    // current fog colour as well as on the pass.
    RS_FILLMODE = 8, RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22, RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25, RS_ALPHABLENDENABLE = 27, RS_FOGCOLOR = 34, RS_ZBIAS = 47, RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
};
enum : u32 { TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5,
             TOP_ADD = 7, TOP_ADDSMOOTH = 11, TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDTEXTUREALPHAPM = 15,
             TOP_BLENDCURRENTALPHA = 16, TOP_MODULATEALPHA_ADDCOLOR = 18, TOP_BUMPENVMAP = 22 };
enum : u32 { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_COMPLEMENT = 0x10 };
enum : u32 { BL_ZERO = 1, BL_ONE = 2, BL_SRCCOLOR = 3, BL_INVSRCCOLOR = 4, BL_SRCALPHA = 5, BL_INVSRCALPHA = 6,
             BL_DESTCOLOR = 9 };
enum : u32 { CMP_LESS = 2, CMP_LESSEQUAL = 4, CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8 };

// Complement of the stage states a block may carry. A new state needs its bit cleared here as well
// as a put() in CompileStage, or DxShadApplyPass refuses the whole pass. TSS_BUMPENVMAT00 is among
// the refused ones.
constexpr u32 kTssRejected = 0xFED09781;
// The same for render states 0-31 and, in the next constant, 32-63. The cleared bits of the second
// are 15, 23 and 24, that is states 47, 55 and 56.
constexpr u32 kRs0Rejected = 0xF4A77EFF;
constexpr u32 kRs1Rejected = 0xFE7F7FFF;
constexpr u32 kNoTexture = 0xFFFFFFFF;
constexpr u32 kMaxStages = 7;
// Words ahead of the per-record arrays of a compiled pass: blend index, pixel program, vertex
// program, and flags.
constexpr u32 kHeaderWords = 4;
constexpr u32 kPassHasTexture = 0x800;

// A state missing from a mask is taken to hold this value on the device. The table therefore has
// to agree with Direct3D's own initial states, since after a cache reset nothing is sent for a
// state at its default.
u32 TssDefault(u32 stage, u32 state) {
    switch (state) {
    case TSS_COLOROP: return stage == 0 ? TOP_MODULATE : TOP_DISABLE;
    case TSS_ALPHAOP: return stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    case TSS_COLORARG1:
    case TSS_ALPHAARG1: return TA_TEXTURE;
    case TSS_COLORARG2:
    case TSS_ALPHAARG2: return TA_CURRENT;
    case TSS_TEXCOORDINDEX: return stage;
    case TSS_ADDRESSU:
    case TSS_ADDRESSV: return 1;  // wrap
    case TSS_MAGFILTER:
    case TSS_MINFILTER: return 1;  // point
    case TSS_MAXANISOTROPY: return 1;
    default: return 0;
    }
}

u32 RsDefault(u32 state) {
    switch (state) {
    case RS_FILLMODE: return 3;  // solid
    case RS_SRCBLEND: return BL_ONE;
    case RS_DESTBLEND: return BL_ZERO;
    case RS_CULLMODE: return 3;  // counter-clockwise
    case RS_ALPHAFUNC:
    case RS_STENCILFUNC: return CMP_ALWAYS;
    case RS_STENCILPASS: return 1;  // keep
    default: return 0;
    }
}

// How a material operation maps to a device operation: swap exchanges the two arguments,
// complement inverts the first one. A TOP_DISABLE row marks an operation that a single stage
// cannot express here, and CompileStage answers it with Retry.
struct Op {
    u32 op;
    u8 swap, complement;
};
const Op kOps[24] = {
    {TOP_SELECTARG1, 0, 0}, {TOP_DISABLE, 0, 0}, {TOP_DISABLE, 0, 0}, {TOP_ADD, 0, 0},
    {TOP_DISABLE, 0, 0}, {TOP_MODULATEALPHA_ADDCOLOR, 0, 0}, {TOP_ADDSMOOTH, 0, 0}, {TOP_BLENDTEXTUREALPHA, 0, 0},
    {TOP_DISABLE, 0, 0}, {TOP_DISABLE, 0, 0}, {TOP_DISABLE, 0, 0}, {TOP_BLENDTEXTUREALPHAPM, 0, 0},
    {TOP_DISABLE, 0, 0}, {TOP_MODULATE, 0, 0}, {TOP_MODULATE2X, 0, 0}, {TOP_MODULATE, 0, 1},
    {TOP_SELECTARG2, 0, 0}, {TOP_DISABLE, 0, 0}, {TOP_DISABLE, 0, 0}, {TOP_MODULATEALPHA_ADDCOLOR, 1, 0},
    {TOP_DISABLE, 0, 0}, {TOP_BLENDCURRENTALPHA, 0, 0}, {TOP_BLENDCURRENTALPHA, 1, 0}, {TOP_BUMPENVMAP, 0, 0},
};
constexpr u32 kBumpOp = 23;

// Frame buffer blend of a pass. With fogOverride set, colour replaces the scene's fog colour so
// that full fog makes the pass fade out. Row 3 adds, so it fogs to black; row 13 multiplies, so it
// fogs to white; row 14 computes twice source times destination, so it fogs to 0x7F grey, which
// leaves the destination nearly unchanged.
struct Blend {
    u32 src, dst;
    u8 alphaTest, fogOverride;
    u32 colour;
};
const Blend kBlends[24] = {
    {BL_ONE, BL_ZERO, 0, 0, 0},                    {BL_ONE, BL_ZERO, 1, 0, 0},
    {BL_ONE, BL_ZERO, 1, 0, 0},                    {BL_ONE, BL_ONE, 0, 1, 0},
    {BL_SRCALPHA, BL_ONE, 1, 1, 0},                {BL_ONE, BL_SRCALPHA, 1, 1, 0},
    {BL_ONE, BL_INVSRCCOLOR, 0, 1, 0},             {BL_SRCALPHA, BL_INVSRCALPHA, 1, 0, 0},
    {BL_INVSRCALPHA, BL_SRCALPHA, 1, 0, 0},        {BL_SRCCOLOR, BL_INVSRCCOLOR, 0, 1, 0},
    {BL_INVSRCCOLOR, BL_SRCCOLOR, 0, 1, 0xFFFFFFFF}, {BL_ONE, BL_INVSRCALPHA, 0, 1, 0},
    {BL_INVSRCALPHA, BL_ONE, 0, 1, 0},             {BL_DESTCOLOR, BL_ZERO, 0, 1, 0xFFFFFFFF},
    {BL_DESTCOLOR, BL_SRCCOLOR, 0, 1, 0xFF7F7F7F}, {BL_ZERO, BL_INVSRCCOLOR, 0, 1, 0},
    {BL_ZERO, BL_ONE, 0, 0, 0},                    {BL_ONE, BL_ZERO, 1, 0, 0},
    {BL_ONE, BL_ZERO, 1, 0, 0},                    {BL_SRCALPHA, BL_ONE, 1, 1, 0},
    {BL_ONE, BL_SRCALPHA, 1, 1, 0},                {BL_SRCALPHA, BL_INVSRCALPHA, 1, 0, 0},
    {BL_INVSRCALPHA, BL_SRCALPHA, 1, 0, 0},        {BL_ZERO, BL_ZERO, 0, 0, 0},
};

// Retry means that fewer stages per pass may still work, so the caller asks for the material again
// with a lower limit. Invalid gives the material up at once.
enum class Compile { Ok, Retry, Invalid };

// Appends mask and values (highest state first) of the states that differ from
// their defaults.
void PutBlock(std::vector<u32>& out, const u32* values, u32 set, u32 (*def)(u32, u32), u32 stage) {
    // The mask comes first so that a reader knows how many values follow. With states 1 and 2
    // differing, the output is 6, values[2], values[1]. DxShadApplyPass walks the bits in the same
    // downward order, and the two must change together.
    u32 mask = 0;
    for (u32 k = 0; k < 32; ++k)
        if ((set >> k & 1) && values[k] != def(stage, k)) mask |= 1u << k;
    out.push_back(mask);
    for (u32 k = 32; k-- > 0;)
        if (mask >> k & 1) out.push_back(values[k]);
}

// Direct3D 8 takes float states as raw 32-bit words: -0.5f is passed as 0xBF000000.
u32 FloatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Translates one stage record into a mask and values appended to out. It judges a stage only by
// the record and the device's capability and workaround bits; whether the stages work together is
// tested later by validateDevice.
Compile CompileStage(const DxDevice* d, const GrStageRecord& r, u32 stage, u32 sourceCode, u32 transformCode,
                     std::vector<u32>& out) {
    // Both operations index the 24-row kOps, so this check has to come before any lookup.
    if (r.colourOp >= 24 || r.alphaOp >= 24) return Compile::Invalid;
    const bool bump = r.colourOp == kBumpOp || r.alphaOp == kBumpOp;
    if (bump && (d->adapter.workarounds & 0x400)) return Compile::Retry;
    u32 v[32] = {};
    u32 set = 0;
    auto put = [&](u32 state, u32 value) {
        v[state] = value;
        set |= 1u << state;
    };
    // Colour and alpha arguments use interleaved bits: each alpha bit sits one above its colour
    // counterpart. Bits 0, 2 and 4 choose the first colour argument and bits 1, 3 and 5 the first
    // alpha argument; where several are set, texture wins over diffuse, and diffuse over the
    // factor.
    const u32 a = r.argument;
    const Op& colour = kOps[r.colourOp];
    if (colour.op == TOP_DISABLE) return Compile::Retry;
    u32 arg1 = (a & 0x1) ? TA_TEXTURE : (a & 0x10) ? TA_DIFFUSE : (a & 0x4) ? TA_TFACTOR : TA_CURRENT;
    // Stage 0 has no current colour to read.
    if (arg1 == TA_CURRENT && stage == 0) return Compile::Invalid;
    // The record's invert bit and the operation's own inversion cancel out. With argument 0x41 and
    // operation 15, bit 6 is set and complement is 1, so the texture is read uninverted; with
    // argument 0x01 it is read inverted.
    if (((a >> 6) & 1) != colour.complement) arg1 |= TA_COMPLEMENT;
    u32 arg2 = (a & 0x400) ? TA_DIFFUSE : (a & 0x100) ? TA_TFACTOR : TA_CURRENT;
    if (a & 0x1000) arg2 |= TA_COMPLEMENT;
    put(TSS_COLOROP, colour.op);
    put(TSS_COLORARG1, colour.swap ? arg2 : arg1);
    put(TSS_COLORARG2, colour.swap ? arg1 : arg2);
    // Alpha operation 16 hands on the alpha of the previous stage: the second argument is left at
    // its default, TA_CURRENT, and the argument bits are ignored.
    if (r.alphaOp == 16) {
        put(TSS_ALPHAOP, TOP_SELECTARG2);
    } else {
        const Op& alpha = kOps[r.alphaOp];
        if (alpha.op == TOP_DISABLE) return Compile::Retry;
        u32 b1 = (a & 0x2) ? TA_TEXTURE : (a & 0x20) ? TA_DIFFUSE : (a & 0x8) ? TA_TFACTOR : TA_CURRENT;
        if (b1 == TA_CURRENT && stage == 0) return Compile::Invalid;
        if (((a >> 7) & 1) != alpha.complement) b1 |= TA_COMPLEMENT;
        u32 b2 = (a & 0x800) ? TA_DIFFUSE : (a & 0x200) ? TA_TFACTOR : TA_CURRENT;
        if (a & 0x2000) b2 |= TA_COMPLEMENT;
        put(TSS_ALPHAOP, alpha.op);
        put(TSS_ALPHAARG1, alpha.swap ? b2 : b1);
        put(TSS_ALPHAARG2, alpha.swap ? b1 : b2);
    }
    const u32 f = r.flags;
    put(TSS_MAGFILTER, 2);
    // Filter 3 is anisotropic and 2 linear. Bump stages stay linear even if the record asks for
    // anisotropy.
    if ((f & 0x2000) && (d->adapter.capabilities & DX8CAPS_ANISOTROPIC) && !bump) {
        put(TSS_MINFILTER, 3);
        put(TSS_MAXANISOTROPY, 4);
    } else {
        put(TSS_MINFILTER, 2);
    }
    // Mip filter 2 blends between levels and 1 picks the nearest. Flag 0x10000 wins over both the
    // device-wide setting and the record's own request in 0x20000.
    put(TSS_MIPFILTER, ((d->trilinear || (f & 0x20000)) && !(f & 0x10000)) ? 2 : 1);
    if (f & 0x8000) put(TSS_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (f & 0x4000) put(TSS_MIPMAPLODBIAS, FloatBits(0.5f));
    // Without a texture the coordinate states keep their defaults and stay out of the block.
    // Address mode 3 is clamp; wrap is the default.
    if (u32(r.textureSlot) != kNoTexture) {
        put(TSS_TEXTURETRANSFORMFLAGS, transformCode);
        put(TSS_TEXCOORDINDEX, sourceCode);
        if (f & 0x80) put(TSS_ADDRESSU, 3);
        if (f & 0x100) put(TSS_ADDRESSV, 3);
    }
    PutBlock(out, v, set, [](u32 s, u32 k) { return TssDefault(s, k); }, stage);
    return Compile::Ok;
}

// Appends the end of a pass: an empty stage mask, two render state masks, then the values of the
// first word and those of the second. The blend index must be below 24, which CompilePass has
// checked.
void CompileRenderStates(const GrStageRecord& p, u32 materialFlags, bool hint, u32 pass, std::vector<u32>& out) {
    u32 v[64] = {};
    u64 set = 0;
    auto put = [&](u32 state, u32 value) {
        v[state] = value;
        set |= u64(1) << state;
    };
    const u32 b = p.colourOp;
    const Blend& row = kBlends[b];
    if (b != 0) {
        put(RS_ALPHABLENDENABLE, 1);
        put(RS_SRCBLEND, row.src);
        put(RS_DESTBLEND, row.dst);
        if (row.alphaTest || (materialFlags & 0x2)) {
            put(RS_ALPHATESTENABLE, 1);
            // Lowest alpha that still draws. Blend 5 gets 0, which lets every pixel through;
            // otherwise a stage with flag 0x40000 raises it to 192, blends 1 and 2 use 128, and
            // the rest 1, which drops only fully transparent pixels.
            const u32 ref = b == 5 ? 0 : hint ? 192 : (b == 1 || b == 2) ? 128 : 1;
            // These blends test alpha the other way round, so the threshold is mirrored: blend 2
            // with a reference of 128 draws where alpha is at most 127.
            if (b == 2 || b == 8 || b == 12) {
                put(RS_ALPHAFUNC, CMP_LESSEQUAL);
                put(RS_ALPHAREF, 255 - ref);
            } else {
                put(RS_ALPHAFUNC, CMP_GREATEREQUAL);
                put(RS_ALPHAREF, ref);
            }
        }
    }
    // 3 culls counter-clockwise faces, 2 clockwise ones and 1 none. As 3 is the default, it never
    // reaches the block.
    put(RS_CULLMODE, (materialFlags & 0x4) ? 3 : (materialFlags & 0x8) ? 2 : 1);
    // The first matching flag decides: 4 increments the stencil value with saturation, 5
    // decrements it with saturation, and with neither flag nor 0x2000000 the reference is written.
    // The 0x2000000 case leaves the stencil as it is and draws only where the reference is less
    // than the stored value.
    if (materialFlags & 0x800000) put(RS_STENCILPASS, 4);
    else if (materialFlags & 0x1000000) put(RS_STENCILPASS, 5);
    else if (materialFlags & 0x2000000) put(RS_STENCILFUNC, CMP_LESS);
    else put(RS_STENCILPASS, 3);
    // Wireframe passes get a depth bias equal to their pass number, so lines of a later pass are
    // drawn in front of those of an earlier one at the same depth.
    if (p.flags & 0x400000) {
        put(RS_FILLMODE, 2);
        put(RS_ZBIAS, pass);
    }
    // When applied, this empty mask returns the stage after the last used one to its defaults. Its
    // colour operation then becomes TOP_DISABLE, which ends the texture cascade.
    out.push_back(0);  // the pass record's own stage: nothing set
    u32 mask[2] = {};
    for (u32 k = 0; k < 64; ++k)
        if ((set >> k & 1) && v[k] != RsDefault(k)) mask[k / 32] |= 1u << (k % 32);
    out.push_back(mask[0]);
    out.push_back(mask[1]);
    for (u32 h = 0; h < 2; ++h)
        for (u32 k = 32; k-- > 0;)
            if (mask[h] >> k & 1) out.push_back(v[32 * h + k]);
}

// Compiles n records, of which the last describes the pass itself and the others its texture
// stages. On failure out may already hold part of the pass; the caller has to cut it back.
Compile CompilePass(const DxDevice* d, const GrStageRecord* r, u32 n, u32 materialFlags, u32 pass,
                    std::vector<u32>& out) {
    // The smallest pass is one stage record plus the pass record.
    if (n < 2) return Compile::Invalid;
    const GrStageRecord& p = r[n - 1];
    if (p.colourOp >= 24) return Compile::Invalid;
    bool anyTexture = false, hint = false;
    std::vector<u32> sources(n), transforms(n);
    for (u32 i = 0; i < n; ++i) {
        const bool textured = i < n - 1 && u32(r[i].textureSlot) != kNoTexture;
        anyTexture |= textured;
        if (!textured) {
            sources[i] = i;
            transforms[i] = 0;
            continue;
        }
        // Non-negative sources name a vertex coordinate set. Negative ones are generated by
        // Direct3D in camera space: -1 from the position, -2 from the normal and -3 from the
        // reflection vector.
        const s32 src = r[i].coordSource;
        if (src >= 0) sources[i] = u32(src);
        else if (src == -1) sources[i] = 0x20000;
        else if (src == -2) sources[i] = 0x10000;
        else if (src == -3) sources[i] = 0x30000;
        else return Compile::Invalid;
        if (r[i].flags & 0x1000) {
            // Projection needs generated three-component coordinates.
            if (!(r[i].flags & 0x1000000) || src >= 0) return Compile::Invalid;
            // Three coordinates with division by the last one. The other choices are 0 for no
            // transform and 2 for a two-component one.
            transforms[i] = 0x103;
        } else {
            transforms[i] = r[i].transform == -1 ? 0 : 2;
        }
    }
    // Layout of a pass: four header words, five arrays of n words, n stage blocks, then render
    // states. With n = 3 the sources are words 4-6, the transforms 7-9, and the blocks start at
    // word 19. StageBlocks, DxShadSetupPass and DxShadPassTexCoords depend on this order.
    out.push_back(p.colourOp);
    out.push_back(u32(p.program));
    out.push_back(u32(p.program2));
    out.push_back(p.flags | (anyTexture ? kPassHasTexture : 0));
    out.insert(out.end(), sources.begin(), sources.end());
    out.insert(out.end(), transforms.begin(), transforms.end());
    for (u32 i = 0; i < n; ++i) out.push_back(u32(r[i].textureSlot));
    for (u32 i = 0; i < n; ++i) out.push_back(r[i].flags);
    for (u32 i = 0; i < n; ++i) out.push_back(u32(r[i].transform));
    for (u32 i = 0; i + 1 < n; ++i) {
        const Compile c = CompileStage(d, r[i], i, sources[i], transforms[i], out);
        if (c != Compile::Ok) return c;
        if (r[i].flags & 0x40000) hint = true;
    }
    CompileRenderStates(p, materialFlags, hint, pass, out);
    return Compile::Ok;
}

// Growing the table can move the rows, so a reference obtained earlier must not be used after a
// call with a higher id.
DxPassRow& Row(DxDevice* d, u32 id) {
    if (d->passRows.size() <= id) d->passRows.resize(size_t(id) + 1);
    return d->passRows[id];
}

// Frees the compiled data but keeps the invalid mark, so DxShadSetupPass goes on refusing the
// material without compiling it again. DxShadReleaseMaterial clears the mark too, which gives a
// reused id a fresh start.
void DestroyRow(DxPassRow& row) {
    const u32 invalid = row.invalid;
    row = DxPassRow{};
    row.invalid = invalid;
}

const u32* StageBlocks(const DxPassRow& row, u32 pass, u32 n) {
    return row.data.data() + row.offsets[pass] + kHeaderWords + 5 * n;
}

// Updates the cached value but not the mask; the caller settles the mask bit, because only it
// knows whether the state now counts as default.
void SetTss(DxDevice* d, u32 stage, u32 state, u32 value) {
    DX8_CHECK(d->device->setTextureStageState(stage, state, value));
    d->tssValues[stage][state] = value;
}

void SetRs(DxDevice* d, u32 state, u32 value) {
    DX8_CHECK(d->device->setRenderState(state, value));
    d->rsValues[state] = value;
}

}  // namespace IDxShadPass

using namespace IDxShadPass;

// A clear mask bit claims that the device holds the default. Call this only when that is true, as
// after creating or resetting the device; otherwise stale states survive unnoticed.
void DxShadResetPassCaches(DxDevice* d) {
    std::memset(d->rsMask, 0, sizeof d->rsMask);
    std::memset(d->tssMask, 0, sizeof d->tssMask);
    d->fogColorKnown = 0;
    if (d->passRows.empty()) d->passRows.reserve(512);
}

// Brings the device from its cached state to that of a pass: per stage, states the block no longer
// lists go back to default, then changed values are sent. With v set a vertex program supplies the
// coordinates. A return of 0 can leave earlier stages applied; their caches are already up to
// date.
u32 DxShadApplyPass(DxDevice* d, const DxPassRow* row, u32 pass, u32 n, const u32* blocks, const u32* end, bool v) {
    KV_ASSERTM(d->device, "pass applied without a device");
    if (v && !(d->adapter.capabilities & DX8CAPS_VERTEX_SHADERS)) return 0;
    KV_ASSERTM(n <= kMaxStages, "more stages than the device has");
    const u32* p = blocks;
    const u32 indexBit = 1u << TSS_TEXCOORDINDEX;
    auto cachedIndex = [&](u32 i) { return (d->tssMask[i] & indexBit) ? d->tssValues[i][TSS_TEXCOORDINDEX] : i; };
    for (u32 i = 0; i < n; ++i) {
        if (p >= end) return 0;
        const u32 c = *p++;
        if (c & kTssRejected) {
            LogPrintA(2, "Invalid bits 0x%08x in TSS mask 0x%08x", c & kTssRejected, c);
            return 0;
        }
        // The count is checked before anything is sent for this stage, so a truncated block cannot
        // leave the stage half changed.
        if (size_t(end - p) < size_t(std::popcount(c))) return 0;
        u32 reset = d->tssMask[i] & ~c;
        // A vertex program writes its coordinates per stage, so stage i must read set i. If stage
        // 1 still holds 0x20000 from a fixed-function pass, it is set back to 1 here even when the
        // new block lists the state.
        if (v && cachedIndex(i) != i) reset |= indexBit;
        for (u32 k = 32; k-- > 0;)
            if (reset >> k & 1) SetTss(d, i, k, TssDefault(i, k));
        for (u32 k = 32; k-- > 0;) {
            if (!(c >> k & 1)) continue;
            u32 x = *p++;
            // The value has been consumed but is not sent. The mask stored below drops the bit as
            // well, so the next fixed-function pass sends its index anew.
            if (v && k == TSS_TEXCOORDINDEX) continue;
            // Only the projection bit applies to coordinates from a vertex program: 0x103 becomes
            // 0x100 and 2 becomes 0. The cache keeps the reduced value, so a later fixed-function
            // pass sees the difference.
            if (v && k == TSS_TEXTURETRANSFORMFLAGS) x &= 0x100;
            if ((d->tssMask[i] >> k & 1) && d->tssValues[i][k] == x) continue;
            SetTss(d, i, k, x);
        }
        d->tssMask[i] = v ? (c & ~indexBit) : c;
    }
    // Stages past the block may still hold generated indices or transform counts from earlier
    // fixed-function passes, which must not be combined with a vertex program.
    if (v) {
        for (u32 i = n; i < kMaxStages; ++i) {
            if (cachedIndex(i) != i) {
                SetTss(d, i, TSS_TEXCOORDINDEX, i);
                d->tssMask[i] &= ~indexBit;
            }
            if (d->tssMask[i] >> TSS_TEXTURETRANSFORMFLAGS & 1)
                SetTss(d, i, TSS_TEXTURETRANSFORMFLAGS, d->tssValues[i][TSS_TEXTURETRANSFORMFLAGS] & 0x100);
        }
    }
    if (end - p < 2) return 0;
    const u32 m[2] = {p[0], p[1]};
    p += 2;
    if (m[0] & kRs0Rejected) {
        LogPrintA(2, "Invalid bits 0x%08x in RS0 mask 0x%08x", m[0] & kRs0Rejected, m[0]);
        return 0;
    }
    if (m[1] & kRs1Rejected) {
        LogPrintA(2, "Invalid bits 0x%08x in RS1 mask 0x%08x", m[1] & kRs1Rejected, m[1]);
        return 0;
    }
    if (size_t(end - p) < size_t(std::popcount(m[0]) + std::popcount(m[1]))) return 0;
    // Both words are reset before any new value is read, since the values follow in one run behind
    // the two masks.
    for (u32 h = 0; h < 2; ++h)
        for (u32 k = 32; k-- > 0;)
            if ((d->rsMask[h] & ~m[h]) >> k & 1) SetRs(d, 32 * h + k, RsDefault(32 * h + k));
    for (u32 h = 0; h < 2; ++h) {
        for (u32 k = 32; k-- > 0;) {
            if (!(m[h] >> k & 1)) continue;
            const u32 x = *p++;
            if ((d->rsMask[h] >> k & 1) && d->rsValues[32 * h + k] == x) continue;
            SetRs(d, 32 * h + k, x);
        }
        d->rsMask[h] = m[h];
    }
    // Sent apart from the block because the scene's fog colour can change while the pass stays the
    // same. With fog off nothing is sent, and the cache still describes what the device holds.
    if (row && d->fogOn) {
        const u32 blend = row->data[row->offsets[pass]];
        const u32 colour = blend < 24 && kBlends[blend].fogOverride ? kBlends[blend].colour : d->fogColor;
        if (!d->fogColorKnown || d->fogColorSent != colour) {
            DX8_CHECK(d->device->setRenderState(RS_FOGCOLOR, colour));
            d->fogColorSent = colour;
            d->fogColorKnown = 1;
        }
    }
    const u32 program = row ? row->data[row->offsets[pass] + 1] : 0xFFFFFFFF;
    return DxShadSetPixelProgramId(d, program);
}

void DxShadApplyDefaultPass(DxDevice* d) {
    // One stage and no second record: mask 62 sets states 5 to 1, giving texture times diffuse for
    // colour and texture times current for alpha. The render state mask 0x08180000 then turns on
    // blending with source alpha and inverse source alpha.
    static const u32 kDefault[] = {62, 2, 4, 0, 2, 4, 0x08180000, 0, 1, 6, 5};
    DxShadApplyPass(d, nullptr, 0, 1, kDefault, std::end(kDefault), false);
}

void DxShadUnbindTextures(DxDevice* d) {
    for (u32 s = d->boundCount; s-- > 0;)
        if (d->boundTextures[s] != 0xFFFFFFFF) DX8_CHECK(d->device->setTexture(s, nullptr));
    d->boundCount = 0;
}

namespace {

u32 ApplyBuilt(DxDevice* d, const DxPassRow& row, u32 pass, bool v) {
    const u32 n = row.counts[pass];
    const u32* data = row.data.data();
    const bool program = data[row.offsets[pass] + 2] != 0xFFFFFFFF;
    // A pass ends where the next one starts, or at the end of the data if the next is not built.
    // Passes must therefore be built in ascending order.
    const u32* end = data + (pass + 1 < 8 && row.counts[pass + 1] ? row.offsets[pass + 1] : row.data.size());
    return DxShadApplyPass(d, &row, pass, n, StageBlocks(row, pass, n), end, v || program);
}

// The validator's stand-in for a bump map.
host::GpuTexture* BumpTexture(DxDevice* d) {
    // A full mip chain of 4, 2 and 1 texels. Returns null on failure; otherwise the caller owns
    // the reference and has to release it.
    host::GpuTexture* t = nullptr;
    if (d->device->createTexture(4, 4, 3, 0, host::GpuFormat::V8U8, host::GpuPool::Managed, &t) != host::GpuStatus::Ok)
        return nullptr;
    return t;
}

void MarkInvalid(u32 id, DxPassRow& row) {
    // The mark outlives DestroyRow, so the message appears once per material until it is released.
    if (!row.invalid) LogPrintA(2, "Material %u has texture stages this device cannot draw.", id);
    DestroyRow(row);
    row.invalid = 1;
}

}  // namespace

// Compiles one pass and tries it on the device, lowering the record limit until it is accepted.
// This changes the device's states and may unbind its textures. Returns 0 on failure; the callers
// then drop the whole row.
u32 DxShadBuildPass(DxDevice* d, u32 id, DxPassRow& row, u32 pass, bool v) {
    KV_ASSERTM(pass < 8 && row.counts[pass] == 0, "pass built twice");
    // The extra one is the pass record: a device with two texture stages gets a limit of 3, one
    // with eight is held to 7.
    row.counts[pass] = std::min(d->adapter.textureStages + 1, kMaxStages);
    row.offsets[pass] = u32(row.data.size());
    GrStageRecord records[8] = {};
    u32 flags = 0, last = 0;
    if (!gCallbacks.DdiMaterialBind(id, pass, row.counts, records, &flags, &last)) return 0;
    for (;;) {
        const u32 n = std::min(row.counts[pass], kMaxStages);
        row.counts[pass] = n;
        const Compile c = CompilePass(d, records, n, flags, pass, row.data);
        bool accepted = false;
        if (c == Compile::Invalid || (c == Compile::Retry && n <= 2)) {
            MarkInvalid(id, row);
            return 0;
        }
        if (c == Compile::Ok) {
            // The states have to be on the device first, because validateDevice judges what is
            // currently set.
            if (!ApplyBuilt(d, row, pass, v)) return 0;
            if (n < 3) {
                accepted = true;
            } else {
                // Textures left over from earlier drawing could influence the verdict.
                DxShadUnbindTextures(d);
                std::vector<host::GpuTexture*> bound;
                if (d->adapter.workarounds & 0x800000) {
                    for (u32 i = 0; i + 1 < n; ++i)
                        if (records[i].colourOp == kBumpOp || records[i].alphaOp == kBumpOp) {
                            // One texture serves all bump stages of the pass, so it is created at
                            // the first of them and released once.
                            if (bound.empty()) bound.push_back(BumpTexture(d));
                            if (bound[0]) d->device->setTexture(i, bound[0]);
                        }
                }
                u32 passes = 0;
                const host::GpuStatus s = d->device->validateDevice(passes);
                if (!bound.empty()) {
                    for (u32 i = 0; i < n; ++i) d->device->setTexture(i, nullptr);
                    if (bound[0]) bound[0]->release();
                }
                // A lost device says nothing about the material, so it is not marked invalid and
                // can be built again later.
                if (s == host::GpuStatus::DeviceLost) return 0;
                accepted = s == host::GpuStatus::Ok && passes < 2;
            }
        }
        if (accepted) break;
        // The rejected attempt is cut off the data and the material system is asked again with one
        // record less. At n = 3 this leads to 2, which is accepted without validation or marked
        // invalid, so the search ends.
        row.counts[pass] = n - 1;
        row.data.resize(row.offsets[pass]);
        if (!gCallbacks.DdiMaterialBind(id, pass, row.counts, records, &flags, &last)) return 0;
    }
    if (last) {
        // A nonzero passCount means that the material is completely built; until then the row
        // holds only its first passes.
        row.passCount = pass + 1;
        row.data.shrink_to_fit();
        if (gCallbacks.GrIdSetBit) gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_MATERIAL, id);
    }
    return 1;
}

// Applies a pass, building it on first use, and describes it in out. The pointers lead into the
// row's data and hold only until another pass of the material is built or the row is dropped.
u32 DxShadSetupPass(DxDevice* d, u32 id, u32 pass, bool v, DxPassSetup* out) {
    KV_ASSERTM(pass < 8, "pass out of range");
    DxPassRow& row = Row(d, id);
    if (row.invalid) return 0;
    if (row.counts[pass]) {
        if (!ApplyBuilt(d, row, pass, v)) {
            DestroyRow(row);
            return 0;
        }
    } else if (!DxShadBuildPass(d, id, row, pass, v)) {
        DestroyRow(row);
        return 0;
    }
    const u32 n = row.counts[pass];
    const u32* h = row.data.data() + row.offsets[pass];
    out->stageRecordCount = n;
    out->sources = h + kHeaderWords;
    out->transforms = h + kHeaderWords + n;
    out->textureIndices = h + kHeaderWords + 2 * n;
    out->stageFlags = h + kHeaderWords + 3 * n;
    out->transformIds = h + kHeaderWords + 4 * n;
    out->hasTransforms = (h[3] & kPassHasTexture) ? 1 : 0;
    out->passFlags = h[3];
    out->pixelProgram = h[1];
    out->vertexProgram = h[2];
    out->last = row.passCount == pass + 1;
    return 1;
}

u32 DxShadPrepareMaterial(DxDevice* d, u32 id) {
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    DxPassRow& row = Row(d, id);
    if (row.passCount) return DDI_OK;
    for (u32 pass = 0; !row.passCount; ++pass) {
        // A material that has not reported its last pass within eight passes fails here, before
        // counts and offsets are indexed past their end.
        if (pass >= 8 || !DxShadBuildPass(d, id, row, pass, false)) {
            DestroyRow(row);
            return DDI_NOT_POSSIBLE;
        }
    }
    return DDI_OK;
}

u32 DxShadPassFlags(DxDevice* d, u32 id, u32 pass) {
    KV_ASSERTM(id < d->passRows.size(), "pass flags of a material without passes");
    const DxPassRow& row = d->passRows[id];
    return row.data[row.offsets[pass] + 3];
}

void DxShadReleaseMaterial(DxDevice* d, u32 id) {
    if (id < d->passRows.size()) d->passRows[id] = DxPassRow{};
}

void DxShadPassTexCoords(DxDevice* d, u32 id, u32 pass, u32 count, const u32** sources, const u32** transforms) {
    KV_ASSERTM(id < d->passRows.size(), "coordinates of a material without passes");
    const DxPassRow& row = d->passRows[id];
    // The transforms start right after count sources, so a different count would return a pointer
    // into the wrong array.
    KV_ASSERTM(row.counts[pass] == count, "stage record count differs from the pass");
    const u32* h = row.data.data() + row.offsets[pass];
    *sources = h + kHeaderWords;
    *transforms = h + kHeaderWords + count;
}
