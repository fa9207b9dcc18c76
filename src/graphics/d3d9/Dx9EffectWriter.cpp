// Lays out 'DX9S' blocks for effects the program builds itself. Each block
// is followed by what it points at; rels are patched once targets are known.

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "graphics/d3d9/Dx9Effect.h"

using namespace IDx9;

namespace {

// Serialises an effect description into one byte buffer of nested tagged blocks. Dx9EffectWrite
// puts down a header, then three arrays of zero placeholders, then the sampler sets, programs and
// techniques, patching each placeholder when its target begins. The writers share the buffer and
// remember fields as byte offsets, because the storage can move as it grows. A rel is the signed
// distance from the field itself to its target, so the result holds no absolute addresses.
class Bytes {
public:
    // Returns the offset of the word just written, so a caller can put 0 now and give that offset
    // to Rel once the target is known.
    u64 Put(u32 v) {
        const u64 at = b_.size();
        b_.resize(at + 4);
        LePut32(b_.data() + at, v);
        return at;
    }
    // The terminator is stored too, then zeros up to a multiple of four so that later words stay
    // aligned: "abc" takes 4 bytes, "abcd" takes 8.
    u64 Name(const char* s) {
        const u64 at = b_.size();
        const size_t n = std::strlen(s) + 1;
        b_.insert(b_.end(), s, s + n);
        while (b_.size() % 4) b_.push_back(0);
        return at;
    }
    u64 Size() const { return b_.size(); }
    // Both arguments are buffer offsets, and the field must already have been put. A field at 12
    // with its target at 32 stores 20.
    void Rel(u64 field, u64 target) { LePut32(b_.data() + field, u32(s32(s64(target) - s64(field)))); }
    // The size word of a block starting at start, counting what follows its first 8 bytes.
    void Close(u64 start) { LePut32(b_.data() + start + 4, u32(b_.size() - start - 8)); }
    std::vector<u8> Take() { return std::move(b_); }

private:
    std::vector<u8> b_;
};

void WriteProgram(Bytes& b, const Dx9EffectProgramDesc& p) {
    const u64 start = b.Put(DX9_TAG_SHAD);
    b.Put(0);
    b.Put(u32(p.tokens.size()));
    const u64 tokenRel = b.Put(0);
    b.Put(u32(p.constants.size()));
    const u64 wordRel = b.Put(0);
    const u64 nameRel = b.Put(0);
    b.Rel(tokenRel, b.Size());
    for (u32 t : p.tokens) b.Put(t);
    b.Rel(wordRel, b.Size());
    for (const auto& c : p.constants) b.Put(c.second);
    b.Rel(nameRel, b.Size());
    std::vector<u64> names;
    // The name rels go down as one unbroken array before any string, so a reader can index them.
    for (size_t i = 0; i < p.constants.size(); ++i) names.push_back(b.Put(0));
    for (size_t i = 0; i < p.constants.size(); ++i) b.Rel(names[i], b.Name(p.constants[i].first));
    b.Close(start);
}

void WritePass(Bytes& b, const Dx9EffectPassDesc& p) {
    // Steps and step words share the single count written below, so their lengths must agree.
    KV_ASSERT(p.stepWords.size() == p.steps.size());
    const u64 start = b.Put(DX9_TAG_PASS);
    b.Put(0);
    b.Put(u32(p.renderWords.size()));
    const u64 renderRel = b.Put(0);
    b.Put(u32(p.samplers.size()));
    const u64 samplerRel = b.Put(0);
    b.Put(p.pixelProgram);
    b.Put(p.vertexProgram);
    b.Put(u32(p.steps.size()));
    const u64 stepRel = b.Put(0);
    const u64 stepWordRel = b.Put(0);
    b.Put(p.mode);
    b.Put(p.flags);
    b.Rel(renderRel, b.Size());
    for (u32 v : p.renderWords) b.Put(v);
    b.Rel(samplerRel, b.Size());
    for (u32 v : p.samplers) b.Put(v);
    b.Rel(stepRel, b.Size());
    for (u32 v : p.steps) b.Put(v);
    b.Rel(stepWordRel, b.Size());
    for (u32 v : p.stepWords) b.Put(v);
    b.Close(start);
}

void WriteTechnique(Bytes& b, const Dx9EffectTechniqueDesc& t) {
    const u64 start = b.Put(DX9_TAG_TECH);
    b.Put(0);
    const u64 nameRel = b.Put(0);
    b.Put(0);
    b.Put(u32(t.passes.size()));
    const u64 passRel = b.Put(0);
    // Two 16-bit versions share the word, vertex low and pixel high: 0x0101 and 0x0200 give
    // 0x02000101.
    b.Put((t.minVertex & 0xFFFF) | (t.minPixel << 16));
    b.Rel(nameRel, b.Name(t.name));
    // Closed before the pass array, so the technique's size covers its header and name but not its
    // passes; those are reached through passRel.
    b.Close(start);
    b.Rel(passRel, b.Size());
    std::vector<u64> rels;
    for (size_t i = 0; i < t.passes.size(); ++i) rels.push_back(b.Put(0));
    for (size_t i = 0; i < t.passes.size(); ++i) {
        b.Rel(rels[i], b.Size());
        WritePass(b, t.passes[i]);
    }
}

}  // namespace

std::vector<u8> Dx9EffectWrite(const Dx9EffectDesc& desc) {
    Bytes b;
    b.Put(DX9_TAG_DX9S);
    b.Put(0);
    u64 rels[3];
    const u32 counts[3] = {u32(desc.samplerSets.size()), u32(desc.programs.size()), u32(desc.techniques.size())};
    // With the 8 bytes before them, the three count and rel pairs make a 32-byte header, so the
    // first array starts at offset 32.
    for (u32 k = 0; k < 3; ++k) {
        b.Put(counts[k]);
        rels[k] = b.Put(0);
    }
    u64 arrays[3];
    for (u32 k = 0; k < 3; ++k) {
        arrays[k] = b.Size();
        b.Rel(rels[k], arrays[k]);
        for (u32 i = 0; i < counts[k]; ++i) b.Put(0);
    }
    for (u32 i = 0; i < counts[0]; ++i) {
        const auto& s = desc.samplerSets[i];
        b.Rel(arrays[0] + 4 * i, b.Size());
        b.Put(s.first);
        b.Put(u32(s.second.size()));
        const u64 wordRel = b.Put(0);
        b.Rel(wordRel, b.Size());
        for (u32 v : s.second) b.Put(v);
    }
    for (u32 i = 0; i < counts[1]; ++i) {
        b.Rel(arrays[1] + 4 * i, b.Size());
        WriteProgram(b, desc.programs[i]);
    }
    for (u32 i = 0; i < counts[2]; ++i) {
        b.Rel(arrays[2] + 4 * i, b.Size());
        WriteTechnique(b, desc.techniques[i]);
    }
    // Runs last because the outer size counts everything after the first 8 bytes; an empty
    // description gives 32 bytes and a size of 24.
    b.Close(0);
    return b.Take();
}
