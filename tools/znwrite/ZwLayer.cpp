/*
 * Serialises a zones layer into a fresh byte vector: magic, version, then definition, texture and
 * zone chunks and an optional end chunk. Each chunk begins with an id and a 32-bit length that is
 * first written as zero and patched once its body is complete. Textures refer to models by
 * position in the list from ModelNames, which NameBlock also follows, so the two outputs agree
 * only when made from the same layer.
 */
#include "znwrite/ZwLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace znwrite {

namespace {

void U8(std::vector<u8>& o, u8 v) {
    o.push_back(v);
}
void U16(std::vector<u8>& o, u16 v) {
    o.push_back(u8(v));
    o.push_back(u8(v >> 8));
}
void U32(std::vector<u8>& o, u32 v) {
    for (u32 i = 0; i < 4; ++i) o.push_back(u8(v >> (8 * i)));
}
void F32(std::vector<u8>& o, float v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    U32(o, bits);
}
// Overwrites four bytes that must already be in the vector.
void PatchU32(std::vector<u8>& o, size_t at, u32 v) {
    for (u32 i = 0; i < 4; ++i) o[at + i] = u8(v >> (8 * i));
}

// An override alters only the stored count; the thresholds and flags still follow for every real
// model.
u32 ModelCount(const Entry& e) {
    return e.modelCount ? *e.modelCount : u32(e.models.size());
}

}  // namespace

u16 QuantiseLevel(float height) {
    // The step is 50000 / 65536, so height 0 gives 32768 and -25000 gives 0. Height 25000 would
    // give 65536 and is clamped to 65535.
    const double q = std::round((double(height) + 25000.0) / 0.762939453125);
    return u16(std::clamp(q, 0.0, 65535.0));
}

std::vector<std::u16string> ModelNames(const Layer& layer) {
    std::vector<std::u16string> names;
    for (const Def& d : layer.defs)
        for (const Entry& e : d.entries)
            for (const Model& m : e.models) names.push_back(m.name);
    return names;
}

// Names "a" and "b" become a, 0, b, 0, 0. With no models the block is a single zero.
std::u16string NameBlock(const Layer& layer) {
    std::u16string block;
    for (const std::u16string& n : ModelNames(layer)) {
        block += n;
        block += char16_t(0);
    }
    block += char16_t(0);
    return block;
}

std::vector<u8> WriteSource(const Layer& layer) {
    std::vector<u8> o;
    U32(o, layer.magic);
    U8(o, layer.version);

    // Definitions: id 1, then the chunk's length, then the count.
    U8(o, 1);
    const size_t defLength = o.size();
    U32(o, 0);
    U32(o, layer.defCount ? *layer.defCount : u32(layer.defs.size()));
    for (const Def& d : layer.defs) {
        U32(o, d.id);
        for (char16_t c : d.name) U16(o, c);
        if (d.nameTerminated) U16(o, 0);
        // Totals the real models, ignoring any modelCount override, so a faulty entry count does
        // not leak into this field.
        u32 m = 0;
        for (const Entry& e : d.entries) m += u32(e.models.size());
        U32(o, d.n ? *d.n : u32(d.entries.size()));
        U32(o, d.m ? *d.m : m);
        // Entry fields are stored as columns: the fadeband of every entry, then every radiusSelf,
        // and so on. Merging these loops would change the layout.
        for (const Entry& e : d.entries) U32(o, e.fadeband);
        for (const Entry& e : d.entries) F32(o, e.radiusSelf);
        for (const Entry& e : d.entries) F32(o, e.radiusLower);
        for (const Entry& e : d.entries) F32(o, e.density);
        for (const Entry& e : d.entries) F32(o, e.scale);
        for (const Entry& e : d.entries) U8(o, e.noise);
        for (const Entry& e : d.entries) U32(o, ModelCount(e));
        for (const Entry& e : d.entries)
            for (const Model& md : e.models) F32(o, md.threshold);
        for (const Entry& e : d.entries)
            for (const Model& md : e.models) U32(o, md.flags);
    }
    // The length leaves out its own four bytes: with no definitions only the count remains and the
    // length is 4.
    PatchU32(o, defLength, u32(o.size() - defLength - 4));

    // The texture list, a long chunk as in the bloated form.
    const std::vector<std::u16string> names = ModelNames(layer);
    U8(o, 2);
    const size_t texLength = o.size();
    U32(o, 0);
    // The count is a single byte, so only its low 8 bits are kept.
    U8(o, u8(layer.textureCount ? *layer.textureCount : layer.textures.size()));
    for (const Texture& t : layer.textures) {
        // Duplicate names resolve to the first match, and a name no model has gets names.size(),
        // one past the last index.
        u32 index = u32(std::find(names.begin(), names.end(), t.name) - names.begin());
        U32(o, t.index ? *t.index : index);
    }
    // Packs two size codes per byte, the earlier one low: codes 4, 7, 2 become 0x74, 0x02. An odd
    // last code is paired with 0.
    for (size_t i = 0; i < layer.textures.size(); i += 2) {
        const u32 lo = layer.textures[i].code & 15;
        const u32 hi = i + 1 < layer.textures.size() ? layer.textures[i + 1].code & 15 : 0;
        U8(o, u8(lo | hi << 4));
    }
    PatchU32(o, texLength, u32(o.size() - texLength - 4));

    // Zones: id 3, the chunk's length, the count.
    U8(o, 3);
    const size_t zoneLength = o.size();
    U32(o, 0);
    U32(o, layer.zoneCount ? *layer.zoneCount : u32(layer.zones.size()));
    for (const Zone& z : layer.zones) {
        U32(o, z.defId);
        U8(o, z.seed);
        U16(o, z.levelCode ? *z.levelCode : QuantiseLevel(z.levelHeight));
        // Counts points, not floats; every float in xy is written whatever this says.
        U32(o, z.n ? *z.n : u32(z.xy.size() / 2));
        for (float v : z.xy) F32(o, v);
    }
    PatchU32(o, zoneLength, u32(o.size() - zoneLength - 4));

    if (layer.end) {
        U8(o, 255);
        U32(o, 0);
    }
    // Cutting comes after the lengths are patched, so they still describe the full chunks. The
    // default limit is the largest size_t and cuts nothing.
    if (o.size() > layer.cut) o.resize(layer.cut);
    return o;
}

}  // namespace znwrite
