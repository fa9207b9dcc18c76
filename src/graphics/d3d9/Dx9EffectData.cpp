// 'DX9S' blocks come from material files: nothing in one is trusted until the
// whole block has been walked. Offsets ("rels") count from their own field.

#include <bit>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "graphics/d3d9/Dx9Effect.h"

using namespace IDx9;

namespace {

// Render states 8, 15, 19, 20, 22, 24, 25, 27 and 34, 55, 56: those with a default.
constexpr u32 kRenderAllowed0 = (1u << 8) | (1u << 15) | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 24) |
                                (1u << 25) | (1u << 27);
// The second mask word starts at state 32, so the fog colour, state 34, is bit 2.
constexpr u32 kRenderAllowed1 = (1u << (34 - 32)) | (1u << (55 - 32)) | (1u << (56 - 32));
// Sampler states 1, 2, 5, 6, 7, 8, 10.
constexpr u32 kSamplerAllowed = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 10);

constexpr u32 kShadFixed = 28, kTechFixed = 28, kPassFixed = 52;

// Reads within [0, end_) of a block it does not own. Positions are 64-bit offsets, so adding a
// 32-bit size or count cannot wrap. At checks nothing: use it only on positions that Rel or Block
// has accepted for the bytes to be read.
class Walker {
public:
    Walker(const u8* base, u64 end) : base_(base), end_(end) {}

    bool Word(u64 pos, u32& v) const {
        if (pos + 4 > end_) return false;
        v = LeGet32(base_ + pos);
        return true;
    }
    // The target of the rel at pos when bytes from it lie within [lo, hi).
    bool Rel(u64 pos, u64 bytes, u64 lo, u64 hi, u64& target) const {
        u32 r = 0;
        if (!Word(pos, r)) return false;
        // The rel is signed and counts from its own field: 0xFFFFFFF0 at 100 leads to 84. A target
        // before the block is negative and fails against lo before the cast to unsigned.
        const s64 t = s64(pos) + s32(r);
        if (t < s64(lo) || u64(t) + bytes > hi) return false;
        target = u64(t);
        return true;
    }
    // A zero-terminated name whose rel is at pos, ending before hi.
    bool Name(u64 pos, u64 lo, u64 hi, const char*& name) const {
        u64 at;
        if (!Rel(pos, 1, lo, hi, at)) return false;
        for (u64 i = at; i < hi; ++i)
            if (base_[i] == 0) {
                name = reinterpret_cast<const char*>(base_ + at);
                return true;
            }
        return false;
    }
    // A sub-block with its tag whose extent (8 + size) lies inside and holds its fixed fields.
    bool Block(u64 pos, u32 tag, u32 fixed, u64& blockEnd) const {
        u32 t = 0, size = 0;
        if (!Word(pos, t) || t != tag || !Word(pos + 4, size)) return false;
        blockEnd = pos + 8 + u64(size);
        // Checking the fixed fields here is what lets callers ignore the result of Word when they
        // read them.
        return blockEnd <= end_ && u64(fixed) <= 8 + u64(size);
    }
    // The array of count rels at the rel in pos.
    bool RelArray(u64 pos, u32 count, u64& at) const {
        // With a count of 0 the rel is not looked at, so it may hold anything.
        at = 0;
        return count == 0 || Rel(pos, 4 * u64(count), 0, end_, at);
    }
    const u8* At(u64 pos) const { return base_ + pos; }
    u64 End() const { return end_; }

private:
    const u8* base_;
    u64 end_;
};

// Each mask bit needs exactly one value after the masks: {0x00400000, 0, 1} has one bit and two
// masks, so count must be 3. The masks are read before count is compared, so the caller must know
// that maskWords words are there.
bool MasksMatch(const u8* words, u32 count, u32 maskWords, const u32* allowed) {
    u32 bits = 0;
    for (u32 i = 0; i < maskWords; ++i) {
        const u32 mask = LeGet32(words + 4 * i);
        if (mask & ~allowed[i]) return false;
        bits += u32(std::popcount(mask));
    }
    return count == maskWords + bits;
}

bool ParseProgram(const Walker& w, u64 pos, DxEffectProgram& out) {
    u64 end;
    if (!w.Block(pos, DX9_TAG_SHAD, kShadFixed, end)) return false;
    u32 tokenCount = 0, constantCount = 0;
    w.Word(pos + 8, tokenCount);
    w.Word(pos + 16, constantCount);
    // The shader cache keeps a private copy of the blob: all it points at stays inside it.
    u64 tokens;
    if (tokenCount == 0 || !w.Rel(pos + 12, 4 * u64(tokenCount), pos, end, tokens)) return false;
    out.blob = w.At(pos);
    out.blobBytes = u32(end - pos);
    out.version = LeGet32(w.At(tokens));
    // The high half of the first token tells the kind: 0xFFFF0200 is a pixel program of version
    // 2.0, 0xFFFE0200 a vertex program.
    const u32 kind = out.version >> 16;
    if (kind != 0xFFFF && kind != 0xFFFE) return false;
    out.pixel = kind == 0xFFFF;
    if (constantCount == 0) return true;
    u64 words, names;
    if (!w.Rel(pos + 20, 4 * u64(constantCount), pos, end, words)) return false;
    if (!w.Rel(pos + 24, 4 * u64(constantCount), pos, end, names)) return false;
    // Word 0x00040006 asks for four registers from 6: accepted for a vertex program, but refused
    // for a pixel program, where 10 exceeds 8.
    const u32 registers = out.pixel ? 8 : 256;
    for (u32 i = 0; i < constantCount; ++i) {
        const u32 word = LeGet32(w.At(words + 4 * i));
        const u32 count = word >> 16, first = word & 0xFFFF;
        if (count == 0 || first + count > registers) return false;
        const char* name;
        // The name is dropped here; the call only proves that it ends inside the program's own
        // block.
        if (!w.Name(names + 4 * i, pos, end, name)) return false;
    }
    return true;
}

// Needs the sampler sets and programs of block parsed already, since a pass refers to them by
// index. Words 3, 5, 9 and 10 are rels and are followed from their own positions, not from the
// copies in v.
bool ParsePass(const Walker& w, u64 pos, const DxEffectBlock& block, DxEffectPass& out) {
    u64 end;
    if (!w.Block(pos, DX9_TAG_PASS, kPassFixed, end)) return false;
    u32 v[13] = {};
    for (u32 i = 0; i < 13; ++i) w.Word(pos + 4 * i, v[i]);
    out.renderCount = v[2];
    out.samplerCount = v[4];
    out.pixelProgram = v[6];
    out.vertexProgram = v[7];
    out.stepCount = v[8];
    out.mode = v[11];
    out.flags = v[12];
    const u32 programs = u32(block.programs.size());
    if (out.renderCount) {
        u64 at;
        static constexpr u32 allowed[2] = {kRenderAllowed0, kRenderAllowed1};
        // Arrays of a pass may lie anywhere in the whole block, unlike those of a program. Fewer
        // than two words could not hold both masks that MasksMatch reads.
        if (out.renderCount < 2 || !w.Rel(pos + 12, 4 * u64(out.renderCount), 0, w.End(), at)) return false;
        out.render = w.At(at);
        if (!MasksMatch(out.render, out.renderCount, 2, allowed)) return false;
    }
    // CDxEffectMaterial copies samplers and steps into fixed arrays of these sizes without a check
    // of its own.
    if (out.samplerCount > DX9_EFFECT_MAX_SAMPLERS) return false;
    if (out.samplerCount) {
        u64 at;
        if (!w.Rel(pos + 20, 4 * u64(out.samplerCount), 0, w.End(), at)) return false;
        out.samplers = w.At(at);
        for (u32 i = 0; i < out.samplerCount; ++i)
            if (LeGet32(out.samplers + 4 * i) >= block.samplerSets.size()) return false;
    }
    if (out.pixelProgram >= programs || !block.programs[out.pixelProgram].pixel) return false;
    if (out.vertexProgram < programs && block.programs[out.vertexProgram].pixel) return false;
    if (out.stepCount > DX9_EFFECT_MAX_STEPS) return false;
    if (out.stepCount) {
        u64 steps, words;
        if (!w.Rel(pos + 36, 4 * u64(out.stepCount), 0, w.End(), steps)) return false;
        if (!w.Rel(pos + 40, 4 * u64(out.stepCount), 0, w.End(), words)) return false;
        out.steps = w.At(steps);
        out.stepWords = w.At(words);
    }
    // The mode fills five bits of a generated program's configuration word.
    return out.mode < 0x20;
}

bool ParseTechnique(const Walker& w, u64 pos, const DxEffectBlock& block, DxEffectTechnique& out) {
    u64 end;
    if (!w.Block(pos, DX9_TAG_TECH, kTechFixed, end)) return false;
    if (!w.Name(pos + 8, 0, w.End(), out.name)) return false;
    u32 passCount = 0, versions = 0;
    w.Word(pos + 16, passCount);
    w.Word(pos + 24, versions);
    // The word 0x02000101 asks for vertex version 1.1 and pixel version 2.0.
    out.minVertex = versions & 0xFFFF;
    out.minPixel = versions >> 16;
    u64 array;
    if (!w.RelArray(pos + 20, passCount, array)) return false;
    // Comes after RelArray, so the count is known to fit the block before memory is taken for it.
    out.passes.resize(passCount);
    for (u32 i = 0; i < passCount; ++i) {
        u64 at;
        if (!w.Rel(array + 4 * i, kPassFixed, 0, w.End(), at)) return false;
        if (!ParsePass(w, at, block, out.passes[i])) return false;
    }
    return true;
}

}  // namespace

// Sampler sets and programs are parsed before techniques, because the passes are checked against
// them. On false, out may be partly filled and must not be used.
bool Dx9EffectParse(const void* data, u64 available, DxEffectBlock* out) {
    *out = {};
    const u8* base = static_cast<const u8*>(data);
    // 32 bytes hold the tag, the size and three pairs of count and rel, so the Word calls on them
    // cannot fail.
    if (!base || available < 32 || LeGet32(base) != DX9_TAG_DX9S) return false;
    const u64 end = 8 + u64(LeGet32(base + 4));
    if (end > available || end < 32) return false;
    const Walker w(base, end);
    u32 counts[3] = {};
    u64 arrays[3];
    for (u32 k = 0; k < 3; ++k) {
        w.Word(8 + 8 * k, counts[k]);
        if (!w.RelArray(12 + 8 * k, counts[k], arrays[k])) return false;
    }
    out->samplerSets.resize(counts[0]);
    for (u32 i = 0; i < counts[0]; ++i) {
        u64 at, words;
        if (!w.Rel(arrays[0] + 4 * i, 12, 0, end, at)) return false;
        DxEffectSamplerSet& s = out->samplerSets[i];
        w.Word(at, s.texture);
        w.Word(at + 4, s.wordCount);
        if (s.wordCount == 0) continue;
        if (!w.Rel(at + 8, 4 * u64(s.wordCount), 0, end, words)) return false;
        s.words = w.At(words);
        if (!MasksMatch(s.words, s.wordCount, 1, &kSamplerAllowed)) return false;
    }
    out->programs.resize(counts[1]);
    for (u32 i = 0; i < counts[1]; ++i) {
        u64 at;
        if (!w.Rel(arrays[1] + 4 * i, kShadFixed, 0, end, at)) return false;
        if (!ParseProgram(w, at, out->programs[i])) return false;
    }
    out->techniques.resize(counts[2]);
    for (u32 i = 0; i < counts[2]; ++i) {
        u64 at;
        if (!w.Rel(arrays[2] + 4 * i, kTechFixed, 0, end, at)) return false;
        if (!ParseTechnique(w, at, *out, out->techniques[i])) return false;
    }
    return true;
}

// The first supported technique whose detail is met wins, so the order in the block matters. With
// high, medium and low all supported in that order, detail 2 passes over high and takes medium.
s32 Dx9EffectChooseTechnique(const DxEffectBlock& block, u32 vertexVersion, u32 pixelVersion, u32 detail,
                             u32 materialId) {
    if (detail == 0) return -1;
    // Used when the supported techniques all want more detail: a block with only a high technique
    // still gives index 0 at detail 1.
    s32 lastSupported = -1;
    for (u32 i = 0; i < block.techniques.size(); ++i) {
        const DxEffectTechnique& t = block.techniques[i];
        if (t.minVertex > vertexVersion || t.minPixel > pixelVersion) continue;
        lastSupported = s32(i);
        switch (t.name[0]) {
        case 'h':
            if (detail >= 3) return s32(i);
            break;
        case 'm':
            if (detail >= 2) return s32(i);
            break;
        case 'l':
            if (detail >= 1) return s32(i);
            break;
        default:
            LogPrintA(2, "Invalid shader technique name for %u.", materialId);
            return s32(i);
        }
    }
    return lastSupported;
}
