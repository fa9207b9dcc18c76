// Materials without a precompiled effect draw through the fixed texture
// stages and a generated vertex program. Each pass of the material is
// compiled once into step codes, texture slots, transform words and sparse
// state sets; applying a pass only walks those words.

#include "graphics/d3d9/Dx9ShaderStage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrId.h"
#include "graphics/material/GrStage.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9Shader.h"

using IDx9::CDxMaterialShader;
using IDx9::DxDevice;
using IDx9::DxPassApply;
using IDx9::DxPassProgram;

namespace {

// As a word in the compiled lists this marks an absent entry. Read back as s32 it is -1, the same
// value the stage records use for no texture or no transform.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kMaxPasses = 8;
// Counts the frame-buffer record too, so a pass holds at most six texture stages however many the
// adapter reports.
constexpr u32 kMaxRecords = 7;

// Texture operations and arguments as the device numbers them.
enum : u32 {
    TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5, TOP_ADD = 7,
    TOP_ADDSMOOTH = 11, TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDTEXTUREALPHAPM = 15, TOP_BLENDCURRENTALPHA = 16,
    TOP_MODULATEALPHA_ADDCOLOR = 18, TOP_BUMPENVMAP = 22,
};
enum : u32 { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_COMPLEMENT = 0x10 };

// One texture operation as the device performs it. swap exchanges the two arguments after they are
// decoded, and complement flips the meaning of the record's own complement bit for the first
// argument.
struct OpEntry {
    u32 op;  // 0: not supported
    u8 swap, complement;
};
// Indexed by a record's colourOp or alphaOp. Several codes share a device operation and differ in
// the arguments only: 13 and 15 both modulate, but 15 complements its first argument, and 22 is 21
// with the arguments exchanged.
constexpr OpEntry kOps[24] = {
    {TOP_SELECTARG1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {TOP_ADD, 0, 0}, {0, 0, 0},
    {TOP_MODULATEALPHA_ADDCOLOR, 0, 0}, {TOP_ADDSMOOTH, 0, 0}, {TOP_BLENDTEXTUREALPHA, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {TOP_BLENDTEXTUREALPHAPM, 0, 0}, {0, 0, 0}, {TOP_MODULATE, 0, 0},
    {TOP_MODULATE2X, 0, 0}, {TOP_MODULATE, 0, 1}, {TOP_SELECTARG2, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {TOP_MODULATEALPHA_ADDCOLOR, 1, 0}, {0, 0, 0}, {TOP_BLENDCURRENTALPHA, 0, 0}, {TOP_BLENDCURRENTALPHA, 1, 0},
    {TOP_BUMPENVMAP, 0, 0},
};

// The fog colour a blend needs so that a fully fogged pixel fits its equation. Under one-plus-one
// blending black adds nothing, and under a plain multiply white leaves the target as it was.
// FOG_DEVICE keeps the device's own colour.
enum : u8 { FOG_DEVICE = 0, FOG_BLACK = 1, FOG_WHITE = 2, FOG_GREY = 3 };
struct BlendEntry {
    u8 source, dest, alphaTest, fog;  // alphaTest: 0 none, 1 yes, 2 inverted
};
// Indexed by the frame-buffer record's colourOp; source and dest are device blend factors. Entry 0
// has no factors because blending stays off for it. The entries with alphaTest 2 are 2 and 8,
// which CompilePass also names by number when it inverts the reference, so the two places must
// change together.
constexpr BlendEntry kBlends[24] = {
    {0, 0, 0, FOG_DEVICE}, {2, 1, 1, FOG_DEVICE}, {2, 1, 2, FOG_DEVICE}, {2, 2, 0, FOG_BLACK},
    {5, 2, 1, FOG_BLACK},  {2, 5, 1, FOG_BLACK},  {2, 4, 0, FOG_BLACK},  {5, 6, 1, FOG_DEVICE},
    {6, 5, 2, FOG_DEVICE}, {3, 4, 0, FOG_BLACK},  {4, 3, 0, FOG_WHITE},  {2, 6, 0, FOG_BLACK},
    {6, 2, 1, FOG_BLACK},  {9, 1, 0, FOG_WHITE},  {9, 3, 0, FOG_GREY},   {1, 4, 0, FOG_BLACK},
    {1, 2, 0, FOG_DEVICE}, {2, 1, 1, FOG_DEVICE}, {2, 1, 1, FOG_DEVICE}, {5, 2, 1, FOG_BLACK},
    {2, 5, 1, FOG_BLACK},  {5, 6, 1, FOG_DEVICE}, {6, 5, 1, FOG_DEVICE}, {1, 1, 0, FOG_DEVICE},
};

// Sampler state values are 32-bit words, so a float travels as its bit pattern: 0.5f becomes
// 0x3F000000.
u32 AsWord(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A set is its mask words followed by one value for each set bit, in bit order. Sampler pairs
// {1,3},{5,2} that both differ from the defaults give 0x22, 3, 2. Values are appended in the order
// given, so states must ascend and appear once; a repeated state would add a value without a bit,
// and SetLength would then place the next set one word too early.
template <typename Default>
std::vector<u32> BuildSet(u32 maskWords, const std::vector<std::pair<u32, u32>>& states, Default def) {
    std::vector<u32> set(maskWords, 0);
    for (const auto& [state, value] : states) {
        KV_ASSERT(state < 32 * maskWords);
        if (value == def(state)) continue;
        set[state >> 5] |= 1u << (state & 31);
        set.push_back(value);
    }
    return set;
}

// Length of a set starting at `at` with `maskWords` masks.
u32 SetLength(const u32* at, u32 maskWords) {
    // The length is not stored anywhere; it follows from the masks. A single mask of 0x22 has two
    // bits set, so the set takes three words.
    u32 n = maskWords;
    for (u32 i = 0; i < maskWords; ++i) n += u32(std::popcount(at[i]));
    return n;
}

// Retry makes Build ask for the same pass again with one record less, while Invalid gives up the
// whole material.
enum class Compile { Ok, Retry, Invalid };

// Holds an index rather than a pointer because program_ may reallocate while later passes are
// appended.
struct PassRecord {
    u32 start = 0;
    u32 records = 0;  // m: texture stages + the frame-buffer record
};

class CDxStageMaterial final : public CDxMaterialShader {
public:
    CDxStageMaterial(DxDevice* d, u32 materialId) : CDxMaterialShader(d, materialId) {}

    void Build();
    u32 ApplyPass(u32 pass, DxPassApply* out) override;
    u32 GetPassCount() const override { return passCount_; }
    void GetPassInfo(u32 pass, DxPassProgram* out) const override;
    u32 IsValid() const override { return passCount_ > 0; }

    const std::vector<u32>& Program() const { return program_; }
    const PassRecord& Pass(u32 p) const { return passes_[p]; }

private:
    Compile CompilePass(u32 pass, const GrStageRecord* records, u32 count, u32 materialFlags);

    std::vector<u32> program_;
    PassRecord passes_[kMaxPasses];
    u32 passCount_ = 0;
};

// Word offsets inside a pass: header, then m step codes, m slots, m transforms, then the sets.
constexpr u32 kHeader = 3;
u32 StepsAt(const PassRecord& p) { return p.start + kHeader; }
u32 SlotsAt(const PassRecord& p) { return p.start + kHeader + p.records; }
u32 TransformsAt(const PassRecord& p) { return p.start + kHeader + 2 * p.records; }
u32 SetsAt(const PassRecord& p) { return p.start + kHeader + 3 * p.records; }

// Tells whether a stage takes the vertex colour as an argument that its operation uses. The
// texture bit hides the diffuse bit of a first argument, in the same priority as arg1 in
// CompilePass. Operation 16 selects the second argument and ignores the first, and operation 0
// does the reverse. An alpha operation of 16 is compiled without arguments, so its bits count for
// nothing.
bool ReadsDiffuse(const GrStageRecord& r) {
    if (r.flags & 0x60) return true;
    const u32 a = r.argument;
    const bool c1 = !(a & 0x1) && (a & 0x10), c2 = (a & 0x400) != 0;
    const bool a1 = !(a & 0x2) && (a & 0x20), a2 = (a & 0x800) != 0;
    return ((c1 && r.colourOp != 16) || (c2 && r.colourOp != 0)) ||
           (r.alphaOp != 16 && ((a1) || (a2 && r.alphaOp != 0)));
}

// Appends one pass to program_: header, three lists with an entry per record, a stage set and a
// sampler set for each texture stage, then the render set. The last record describes the frame
// buffer and the ones before it are texture stages. A failure can leave half a pass behind, so the
// caller must cut program_ back to its former length.
Compile CDxStageMaterial::CompilePass(u32 pass, const GrStageRecord* records, u32 count, u32 materialFlags) {
    DxDevice* d = device();
    if (count < 1) return Compile::Retry;
    const GrStageRecord& fb = records[count - 1];
    if (fb.program != -1) return Compile::Retry;
    const u32 stages = count - 1;
    const u32 blend = fb.colourOp;
    if (blend >= 24) return Compile::Invalid;

    u32 flags = 0;
    if (pass > 0 && (materialFlags & 0x44000000)) flags |= 0x10;
    if (materialFlags & 0x1800020) flags |= 0x4;
    else if (materialFlags & 0x40) flags |= 0x8;
    bool alphaRef = false;
    u32 vertexColour = 0;
    for (u32 i = 0; i < stages; ++i) {
        const GrStageRecord& r = records[i];
        // One stage with this flag clears the bit for the whole pass, whichever stage it is.
        if (r.flags & 0x80000) flags &= ~0x10u;
        if (r.transform != -1) {
            flags |= 0x800;
            if (r.flags & 0x800000) flags |= 0x400;
        }
        if (r.flags & 0x40000) alphaRef = true;
        if (ReadsDiffuse(r)) vertexColour = 1;
    }

    std::vector<u32>& out = program_;
    out.push_back(blend);
    out.push_back(flags);
    out.push_back(vertexColour);
    // Step codes.
    for (u32 i = 0; i < count; ++i) {
        const GrStageRecord& r = records[i];
        if (i == stages || r.textureSlot == -1) {
            // The entry is kept even without a texture, so that list positions still equal stage
            // numbers. The vertex program generator reads this value as a step that outputs (0,
            // 0).
            out.push_back(kNone);
            continue;
        }
        // A source of zero or more is used as the code itself. The negative ones are generated
        // coordinates, built from the DX9_VS_STEP bits: 0x2C is kind 12 (position) in space 2
        // (view), 0x2B is the view-space normal, and 0x2028 adds the reflect bit to the view
        // vector.
        u32 code;
        const bool generated = r.coordSource < 0;
        if (r.coordSource >= 0) code = u32(r.coordSource);
        else if (r.coordSource == -1) code = 0x2C;
        else if (r.coordSource == -2) code = 0x2B;
        else if (r.coordSource == -3) code = 0x2028;
        else return Compile::Invalid;
        // Four-component coordinates are accepted only for a generated source with the 0x1000000
        // flag. The same 0x1000 flag later sets stage state 24 to 0x100, which makes the device
        // divide by the last component.
        if (r.flags & 0x1000) {
            if (!(r.flags & 0x1000000) || !generated) return Compile::Invalid;
            code |= 0x100;
        }
        if (r.transform == -1) {
            if (generated) code |= 0x200;
        } else {
            code |= (r.flags & 0x1000000) ? 0x10000 : 0x8000;
        }
        out.push_back(code);
    }
    for (u32 i = 0; i < count; ++i) out.push_back(i == stages ? kNone : u32(records[i].textureSlot));
    for (u32 i = 0; i < count; ++i) {
        const GrStageRecord& r = records[i];
        // The 0x100 flag shares the word with the transform index, so the two stay apart only
        // while the index is below 256.
        if (i == stages || r.transform == -1) out.push_back(kNone);
        else out.push_back(u32(r.transform) | ((r.flags & 0x800000) ? 0x100u : 0u));
    }

    // Texture-stage and sampler sets.
    const u32 compat = d->adapter.compatibility;
    u32 filterSetting = 0;
    IDx9::GetSetting(*d, 12, filterSetting);
    for (u32 i = 0; i < stages; ++i) {
        const GrStageRecord& r = records[i];
        if (r.colourOp >= 24 || r.alphaOp >= 24) return Compile::Retry;
        const OpEntry& c = kOps[r.colourOp];
        const OpEntry& al = kOps[r.alphaOp];
        if (!c.op || (!al.op && r.alphaOp != 16)) return Compile::Retry;
        if ((r.colourOp == 23 || r.alphaOp == 23) && (compat & 0x400)) return Compile::Retry;
        const u32 a = r.argument;
        auto arg1 = [](u32 w, u32 tex, u32 diffuse, u32 factor) {
            return (w & tex) ? TA_TEXTURE : (w & diffuse) ? TA_DIFFUSE : (w & factor) ? TA_TFACTOR : TA_CURRENT;
        };
        auto arg2 = [](u32 w, u32 diffuse, u32 factor) {
            return (w & diffuse) ? TA_DIFFUSE : (w & factor) ? TA_TFACTOR : TA_CURRENT;
        };
        u32 c1 = arg1(a, 0x1, 0x10, 0x4), c2 = arg2(a, 0x400, 0x100);
        // The record's bit and the operation's own complement cancel out. Operation 15 with
        // argument 0x1 gives texture with complement, 0x12; with 0x41 it gives the plain texture,
        // 2.
        if (((a >> 6) & 1) != c.complement) c1 |= TA_COMPLEMENT;
        if (a & 0x1000) c2 |= TA_COMPLEMENT;
        // Swapping comes after the complement bits are added, so each complement moves along with
        // its argument.
        if (c.swap) std::swap(c1, c2);
        std::vector<std::pair<u32, u32>> st{{1, c.op}, {2, c1}, {3, c2}};
        if (r.alphaOp == 16) {
            // The arguments are left out and so stay at the stage's defaults.
            st.push_back({4, TOP_SELECTARG2});
        } else {
            u32 a1 = arg1(a, 0x2, 0x20, 0x8), a2 = arg2(a, 0x800, 0x200);
            if (((a >> 7) & 1) != al.complement) a1 |= TA_COMPLEMENT;
            if (a & 0x2000) a2 |= TA_COMPLEMENT;
            if (al.swap) std::swap(a1, a2);
            st.push_back({4, al.op});
            st.push_back({5, a1});
            st.push_back({6, a2});
        }
        if (r.flags & 0x1000) st.push_back({24, 0x100});
        std::vector<u32> stageSet = Dx9StageStageSet(i, st);
        out.insert(out.end(), stageSet.begin(), stageSet.end());

        const bool bump = r.colourOp == 23 || r.alphaOp == 23;
        // Anisotropic filtering can be asked for by the record or by the setting, but needs the
        // adapter's support and is not used on a bump stage.
        const bool aniso = ((r.flags & 0x2000) || filterSetting == 1) &&
                           (d->adapter.capabilities & DXCAPS_ANISOTROPIC) && !bump;
        std::vector<std::pair<u32, u32>> sa;
        if (r.textureSlot != -1) {
            if (r.flags & 0x80) sa.push_back({1, 3});
            if (r.flags & 0x100) sa.push_back({2, 3});
        }
        sa.push_back({5, 2});
        sa.push_back({6, aniso ? 3u : 2u});
        u32 mip = 1;
        if (d->trilinear || (r.flags & 0x20000) || aniso) mip = 2;
        // This flag comes last and so wins over trilinear, the record's own request and
        // anisotropy.
        if (r.flags & 0x10000) mip = 1;
        sa.push_back({7, mip});
        if (r.flags & 0x8000) sa.push_back({8, AsWord(-0.5f)});
        else if (r.flags & 0x4000) sa.push_back({8, AsWord(0.5f)});
        if (aniso) sa.push_back({10, 4});
        std::vector<u32> samplerSet = Dx9StageSamplerSet(sa);
        out.insert(out.end(), samplerSet.begin(), samplerSet.end());
    }

    // Frame-buffer states.
    const BlendEntry& b = kBlends[blend];
    std::vector<std::pair<u32, u32>> rs;
    if (fb.flags & 0x400000) rs.push_back({8, 2});
    if (b.alphaTest) rs.push_back({15, 1});
    if (blend != 0) {
        rs.push_back({19, b.source});
        rs.push_back({20, b.dest});
    }
    rs.push_back({22, (materialFlags & 4) ? 3u : (materialFlags & 8) ? 2u : 1u});
    if (b.alphaTest) {
        // Blend 1 passes alpha of at least 0x80. Blend 2 is its exact counterpart: the reference
        // becomes 0xFF - 0x80 = 0x7F and the comparison less-or-equal, so each alpha value passes
        // one of the two. Blend 5 takes reference 0, which lets every pixel through.
        u32 ref = blend == 5 ? 0 : alphaRef ? 0xC0 : (blend == 1 || blend == 2) ? 0x80 : 1;
        const bool inverted = blend == 2 || blend == 8;
        rs.push_back({24, inverted ? 0xFF - ref : ref});
        rs.push_back({25, inverted ? 4u : 7u});
    }
    if (blend != 0) rs.push_back({27, 1});
    if (materialFlags & 0x800000) rs.push_back({55, 4});
    else if (materialFlags & 0x1000000) rs.push_back({55, 5});
    else if (materialFlags & 0x2000000) rs.push_back({56, 2});
    else rs.push_back({55, 3});
    std::vector<u32> renderSet = Dx9StageRenderSet(rs);
    out.insert(out.end(), renderSet.begin(), renderSet.end());
    return Compile::Ok;
}

// Compiles passes until the material reports its last one. Each pass is first requested with the
// largest budget, which shrinks by one on every Retry. passCount_ is set only when the last pass
// has compiled, so a material that fails midway reports no passes, even though words of earlier
// passes remain in program_.
void CDxStageMaterial::Build() {
    DxDevice* d = device();
    u32 limits[kMaxPasses] = {};
    const u32 firstBudget = std::min<u32>(d->adapter.textureStages + 1, kMaxRecords);
    for (u32 pass = 0; pass < kMaxPasses; ++pass) {
        u32 budget = firstBudget;
        for (;;) {
            // Two records are the least worth asking for: one texture stage and the frame-buffer
            // record.
            if (budget < 2) {
                LogPrintA(2, "Material %u has a pass the texture stages cannot draw.", materialId());
                passCount_ = 0;
                return;
            }
            GrStageRecord records[16];
            u32 materialFlags = 0, last = 0;
            // The entry carries the budget into the callback and the record count out of it.
            // Entries of earlier passes keep their accepted counts, and every call receives the
            // whole array.
            limits[pass] = budget;
            IDx9::gCallbacks.DdiMaterialBind(materialId(), pass, limits, records, &materialFlags, &last);
            const u32 count = limits[pass];
            const u32 start = u32(program_.size());
            Compile result = count >= 1 && count <= budget ? CompilePass(pass, records, count, materialFlags)
                                                           : Compile::Invalid;
            if (result == Compile::Ok && count - 1 <= d->adapter.textureStages) {
                passes_[pass] = {start, count};
                if (last) {
                    passCount_ = pass + 1;
                    return;
                }
                break;
            }
            // Drops whatever the failed attempt appended, so the next attempt starts at the same
            // offset.
            program_.resize(start);
            if (result == Compile::Invalid) {
                LogPrintA(2, "Material %u has malformed texture stages.", materialId());
                passCount_ = 0;
                return;
            }
            --budget;
        }
    }
    // More passes than a material can have.
    passCount_ = 0;
}

// Sets the device states of a pass and fills out with pointers into program_. These stay valid as
// long as the material lives, since program_ does not change after Build. The counts leave out the
// frame-buffer record, whose list entries are placeholders. Returns 0 and touches nothing when the
// pass does not exist.
u32 CDxStageMaterial::ApplyPass(u32 pass, DxPassApply* out) {
    if (pass >= passCount_) return 0;
    DxDevice* d = device();
    const PassRecord& p = passes_[pass];
    const u32* w = program_.data();
    const u32 stages = p.records - 1;
    out->pixelConstants = nullptr;
    out->pixelConstantCount = 0;
    out->textureCount = stages;
    out->textureIndices = reinterpret_cast<const s32*>(w + SlotsAt(p));
    out->stepCount = stages;
    out->stepCodes = w + StepsAt(p);
    out->stepWords = w + TransformsAt(p);
    out->passFlags = w[p.start + 1];

    // The sets have no index, so they must be walked in the order CompilePass wrote them: stage
    // then sampler for each stage, and the render set last.
    u32 at = SetsAt(p);
    for (u32 i = 0; i < stages; ++i) {
        const u32 stageLength = SetLength(w + at, 1);
        Dx9ShaderApplyStageSet(d, i, stageLength, w + at);
        at += stageLength;
        const u32 samplerLength = SetLength(w + at, 1);
        Dx9ShaderApplySamplerSet(d, i, samplerLength, w + at);
        at += samplerLength;
    }
    // The stage after the pass's last one goes back to its defaults, which end the cascade.
    if (stages < 7) {
        // A lone zero mask is a complete set of length 1 that lists no state.
        const u32 empty = 0;
        Dx9ShaderApplyStageSet(d, stages, 1, &empty);
    }
    const u32 renderLength = SetLength(w + at, 2);
    Dx9ShaderApplyRenderSet(d, renderLength, w + at);
    // Fog colour is chosen at each apply instead of being compiled in, because it depends on the
    // device's current fog switch and colour.
    if (d->fogOn) {
        const u32 blend = w[p.start];
        u32 colour = d->fogColor;
        switch (kBlends[blend].fog) {
        case FOG_BLACK: colour = 0; break;
        case FOG_WHITE: colour = 0xFFFFFFFF; break;
        case FOG_GREY: colour = 0xFF7F7F7F; break;
        default: break;
        }
        Dx9ShaderSetRenderState(d, 34, colour);
    }
    // The texture stages take effect only with no pixel shader bound, so one left by an earlier
    // draw is removed. The flag saves the call when there is none.
    if (d->pixelShaderSet) {
        DX9_CHECK(d->device->setPixelShader(nullptr));
        d->pixelShaderSet = 0;
    }
    return 1;
}

// Unlike ApplyPass this asserts on a pass out of range. The program index of -1 means the pass
// names no vertex program of its own, and mode carries the vertex colour flag.
void CDxStageMaterial::GetPassInfo(u32 pass, DxPassProgram* out) const {
    KV_ASSERT(pass < passCount_);
    const PassRecord& p = passes_[pass];
    out->vertexProgram = -1;
    out->mode = program_[p.start + 2];
    out->stepCount = p.records - 1;
    out->stepCodes = program_.data() + StepsAt(p);
}

}  // namespace

std::vector<u32> Dx9StageRenderSet(const std::vector<std::pair<u32, u32>>& states) {
    return BuildSet(2, states, Dx9ShaderRenderDefault);
}

std::vector<u32> Dx9StageSamplerSet(const std::vector<std::pair<u32, u32>>& states) {
    return BuildSet(1, states, Dx9ShaderSamplerDefault);
}

// Defaults are looked up by stage number, so a set belongs to the stage it was built for.
std::vector<u32> Dx9StageStageSet(u32 stage, const std::vector<std::pair<u32, u32>>& states) {
    return BuildSet(1, states, [stage](u32 s) { return Dx9ShaderStageDefault(stage, s); });
}

// Returns an object even when compilation fails; IsValid tells the two cases apart. The id bit is
// set either way, if the callback is installed.
CDxMaterialShader* Dx9StageMaterialCreate(DxDevice* d, u32 materialId) {
    auto* object = new CDxStageMaterial(d, materialId);
    object->Build();
    if (IDx9::gCallbacks.GrIdSetBit) IDx9::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_MATERIAL, materialId);
    return object;
}

std::vector<Dx9StagePassView> Dx9StageDescribe(const DxDevice* d, u32 materialId) {
    std::vector<Dx9StagePassView> views;
    // The cast yields null both for a material without an object and for one drawn by another kind
    // of shader.
    auto* object = dynamic_cast<const CDxStageMaterial*>(Dx9ShaderFindMaterial(d, materialId));
    if (!object) return views;
    const std::vector<u32>& w = object->Program();
    for (u32 pass = 0; pass < object->GetPassCount(); ++pass) {
        const PassRecord& p = object->Pass(pass);
        Dx9StagePassView v;
        v.blend = w[p.start];
        v.passFlags = w[p.start + 1];
        v.vertexColour = w[p.start + 2];
        v.records = p.records;
        // Here the lists keep the frame-buffer record's entry, so they are one longer than the
        // counts ApplyPass hands out.
        v.stepCodes.assign(w.begin() + StepsAt(p), w.begin() + StepsAt(p) + p.records);
        v.slots.assign(w.begin() + SlotsAt(p), w.begin() + SlotsAt(p) + p.records);
        v.transforms.assign(w.begin() + TransformsAt(p), w.begin() + TransformsAt(p) + p.records);
        u32 at = SetsAt(p);
        for (u32 i = 0; i + 1 < p.records; ++i) {
            u32 n = SetLength(w.data() + at, 1);
            v.stageSets.emplace_back(w.begin() + at, w.begin() + at + n);
            at += n;
            n = SetLength(w.data() + at, 1);
            v.samplerSets.emplace_back(w.begin() + at, w.begin() + at + n);
            at += n;
        }
        v.renderSet.assign(w.begin() + at, w.begin() + at + SetLength(w.data() + at, 2));
        views.push_back(std::move(v));
    }
    return views;
}
