/*
 * Loads model files into cached geometry and skeleton records. A load looks the name up in a
 * shared cache, adds an empty record when none exists, opens the file as a chunked container and
 * copies chunk 4001 or 4000 into the record's own block. Walkers check that block section by
 * section and fill tables whose pointers lead back into it, so the block must stay unchanged in
 * size and place while the record is in use. Name lists are read before the chunk that indexes
 * them. A parse that fails leaves an empty record in the cache and a numeric code in the log.
 */
#include "models/MdlLoad.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Str.h"
#include "models/MdlBuild.h"
#include "models/MdlDecomp.h"
#include "models/MdlDecompCloth.h"
#include "models/MdlDecompPriv.h"
#include "models/MdlFvf.h"
#include "models/MdlMaterial.h"

#include "graphics/material/GrMatProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace IMdlLoad {
using IMdlDecomp::In;

// The kind decides which type the untyped part pointer is cast back to, so the two must be stored
// together correctly. A geometry and a skeleton of the same file are two entries with the same
// key.
struct Entry {
    u32 kind;
    void* part;
};
// Keyed by the case-folded hash of the name; kind and name compare on lookup.
std::unordered_multimap<u32, Entry>& Cache() {
    // A function-local static is built on first use, so the cache does not depend on the order in
    // which globals are constructed.
    static std::unordered_multimap<u32, Entry> cache(8);
    return cache;
}

const std::u16string& NameOf(const Entry& e) {
    return e.kind == kMdlKindGeometry ? static_cast<ModelGeometry*>(e.part)->name
                                      : static_cast<ModelSkeleton*>(e.part)->name;
}

// Walks the entries sharing the name's hash, because different names can collide and both kinds of
// one name share a key. The returned pointer carries no new reference.
void* Find(u32 kind, const char16_t* name) {
    auto range = Cache().equal_range(StrHashIW(name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.kind == kind && StrCmpIW(NameOf(it->second).c_str(), name) == 0) return it->second.part;
    return nullptr;
}

// A multimap accepts duplicates, so the caller must have had a null result from Find for this kind
// and name first.
void Insert(u32 kind, const std::u16string& name, void* part) {
    Cache().insert({StrHashIW(name.c_str()), {kind, part}});
}

// Searches by pointer through the whole cache, which needs neither the name nor the kind. It
// returns right after the erase because the iterator is no longer valid; a part that is not cached
// changes nothing.
void Remove(void* part) {
    for (auto it = Cache().begin(); it != Cache().end(); ++it) {
        if (it->second.part == part) {
            Cache().erase(it);
            return;
        }
    }
}

// Gives the text shown in log lines: names that carry a file id print as hexadecimal, others as
// they are. The width of 8 includes the prefix, so id 0x1234 becomes 0x001234. The size must be at
// least 1, as the terminator is written in any case.
void LogName(const std::u16string& name, char16_t* out, u32 size) {
    u32 id = FileNameToId(name.c_str());
    if (!id) {
        StrCopyW(out, name.c_str(), size);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%#08x", id);
    u32 n = 0;
    for (; text[n] && n + 1 < size; ++n) out[n] = char16_t(text[n]);
    out[n] = 0;
}

// {count, count NUL-terminated UTF-16 strings}; a missing chunk is empty.
void ReadList(HRiff riff, u32 id, std::vector<std::u16string>* out) {
    out->clear();
    u32 size = 0;
    const u8* c = static_cast<const u8*>(RiffGetChunk(riff, id, &size));
    if (!c) return;
    In in{c, c + size};
    u32 count;
    // The stored count only limits the loop and reserves no memory, so a huge count ends at the
    // end of the chunk. A last string without its terminator is dropped, while the strings before
    // it are kept.
    if (in.U32(&count)) {
        for (u32 k = 0; k < count; ++k) {
            std::u16string s;
            u16 unit;
            bool ended = false;
            while (in.U16(&unit)) {
                if (!unit) {
                    ended = true;
                    break;
                }
                s += char16_t(unit);
            }
            if (!ended) break;
            out->push_back(s);
        }
    }
    RiffReleaseChunk(riff, id);
}

// Goes through memcpy because packed records put floats at addresses that need not be multiples of
// four.
float F32(const u8* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void DefaultBounds(ModelSkeleton* s) {
    for (auto& b : s->bounds) {
        b[0] = 36.0f;
        b[1] = 72.0f;
        b[2] = 0.0f;
    }
}

// Animation files are shared records: the last skeleton to let one go parks it
// like any other record, so it is freed by the sweep and never outlives the cache.
void ReleaseAnims(ModelSkeleton* s) {
    std::vector<ModelSkeleton*> anims;
    // The list is moved out first, so the skeleton no longer names these records while they are
    // being released.
    anims.swap(s->anims);
    for (ModelSkeleton* a : anims) ModelRecordRelease(a, 0);
}

// Resets a skeleton after a failed load while keeping its identity: the name is what cache lookups
// compare, and the reference count belongs to holders that still have the pointer. Animation
// records are released first, since the assignment would otherwise drop their pointers with the
// references still counted.
void EmptySkeleton(ModelSkeleton* s) {
    std::u16string name = s->name;
    u32 refs = s->refs;
    ReleaseAnims(s);
    *s = ModelSkeleton{};
    s->name = name;
    s->refs = refs;
    DefaultBounds(s);
}

// Same reset for a geometry: name and reference count survive, and the tables go together with the
// block they point into.
void EmptyGeometry(ModelGeometry* g) {
    std::u16string name = g->name;
    u32 refs = g->refs;
    *g = ModelGeometry{};
    g->name = name;
    g->refs = refs;
}

u32 ParseSkeletonFile(ModelSkeleton* s, HRiff riff);

// The records other modules read, from a walked and checked chunk 4001.
void ReadSkeletonRecords(ModelSkeleton* s) {
    // Nothing is bounds-checked from here on, so the layout must come from a successful walk of
    // this same block.
    const u8* c = s->block.data();
    const MdlSkelLayout& l = s->layout;
    u32 n = l.count[kSkEvents];
    const u8* times = c + l.offset[kSkEvents];
    // Events are stored as n 32-bit times followed by n bytes. Times are ticks of 1/100000 second,
    // so 250000 becomes 2.5. All events must be in the vector before the next loop, which keeps
    // pointers into it that a later growth would break.
    for (u32 k = 0; k < n; ++k) s->events.push_back({times[4 * u64(n) + k], float(LeGet32(times + 4 * u64(k))) * 0.00001f});
    for (u32 k = 0; k < l.count[kSkSequences]; ++k) {
        const u8* q = c + l.offset[kSkSequences] + 23 * u64(k);
        // Bytes 13 and 14 are the first event and the one past the last: 3 and 5 give two events
        // starting at event 3.
        s->sequences.push_back({LeGet32(q + 1), q[0], LeGet32(q + 5), LeGet32(q + 9), LeGet32(q + 19), LeGet32(q + 15),
                                u32(q[14] - q[13]), s->events.data() + q[13]});
    }
    const u8* headers = c + l.offset[kSkBoneTracks];
    const u8* keys = headers + 16 * u64(l.count[kSkBoneTracks]);
    for (u32 k = 0; k < l.count[kSkBoneTracks]; ++k) {
        const u8* t = headers + 16 * u64(k);
        s->boneTracks.push_back({{F32(t), F32(t + 4), F32(t + 8)}, LeGet32(t + 12), keys});
        // Key blocks vary in length and have no stored offsets, so each is found by stepping over
        // the one before. Three 16-bit counts lead the block; with counts 2, 1 and 3 it takes 6 +
        // 16 * 5 + 20 = 106 bytes.
        keys += 6 + 16 * (u64(LeGet16(keys)) + LeGet16(keys + 4)) + 20 * u64(LeGet16(keys + 2));
    }
    headers = c + l.offset[kSkTexAnims];
    keys = headers + 20 * u64(l.count[kSkTexAnims]);
    for (u32 k = 0; k < l.count[kSkTexAnims]; ++k) {
        const u8* t = headers + 20 * u64(k);
        s->texAnims.push_back({{F32(t), F32(t + 4), F32(t + 8)}, LeGet32(t + 12), LeGet32(t + 16), keys});
        // Same stepping with two counts: 1 and 2 keys give 4 + 16 * 3 = 52 bytes.
        keys += 4 + 16 * (u64(LeGet16(keys)) + LeGet16(keys + 2));
    }
    s->attachPoints = c + l.offset[kSkAttach];
    s->soundEvents = c + l.offset[kSkSounds];
    s->spawnEvents = c + l.offset[kSkSpawns];
    // Records of {h bytes with their entry count at countAt, entries}.
    auto records = [c, &l](u32 section, u32 h, u32 countAt, u32 e, std::vector<const u8*>* out) {
        const u8* r = c + l.offset[section];
        for (u32 k = 0; k < l.count[section]; ++k) {
            out->push_back(r);
            // The step depends on the entry count inside the record: a visibility record with 3
            // entries is 12 + 4 * 3 = 24 bytes long.
            r += h + e * u64(LeGet32(r + countAt));
        }
    };
    records(kSkVisibility, 12, 4, 4, &s->channels);
    records(kSkColors, 8, 4, 8, &s->trackTables[0]);
    records(kSkTracks54, 8, 4, 8, &s->trackTables[1]);
    records(kSkTracks55, 8, 4, 8, &s->trackTables[2]);
    records(kSkTracks56, 8, 4, 5, &s->trackTables[3]);
    records(kSkTracks57, 8, 4, 20, &s->trackTables[4]);
    const u8* d = c + l.offset[kSkDeformers];
    for (u32 k = 0; k < l.count[kSkDeformers]; ++k) {
        s->deformers.push_back(d);
        d += 16 + 4 * u64(LeGet32(d + 12));
    }
    // Orders the deformers by the word at offset 4, then the word at 8. The sort is stable, so
    // records equal in both keep their file order.
    std::stable_sort(s->deformers.begin(), s->deformers.end(), [](const u8* a, const u8* b) {
        u32 ia = LeGet32(a + 4), ib = LeGet32(b + 4);
        return ia != ib ? ia < ib : LeGet32(a + 8) < LeGet32(b + 8);
    });
}

}  // namespace IMdlLoad

using namespace IMdlLoad;

// Returns 0 or the code of the failed check. The sound, spawn and animation name lists must
// already be filled, since indices are checked against them. A missing or empty chunk counts as
// success and leaves the default bounds. After a non-zero code the record may be half filled, and
// ParseSkeletonFile empties it.
u32 MdlLoadParseSkeleton(ModelSkeleton* s, u32 size, const u8* chunk) {
    DefaultBounds(s);
    if (!chunk || size == 0) return 0;
    // The copy outlives the file data, and the record pointers made later lead into it.
    s->block.assign(chunk, chunk + size);
    const u8* c = s->block.data();
    u32 code = MdlSkelWalk(size, c, &s->layout);
    if (code) return code;
    const MdlSkelLayout& l = s->layout;
    const u8* h = c;
    s->sequenceCount = l.count[kSkSequences];
    s->boneTrackCount = l.count[kSkBoneTracks];
    if (s->boneTrackCount == 0) return 12;
    if (s->sequenceCount == 0) return 8;
    // Sequences: event ranges inside the events, sources inside the merged files.
    for (u32 k = 0; k < s->sequenceCount; ++k) {
        const u8* q = c + l.offset[kSkSequences] + 23 * u64(k);
        // The event range is half open, so equal ends mean no events. The source may equal the
        // number of animation names: with two names, 0, 1 and 2 pass and 3 fails.
        if (q[13] > q[14] || q[14] > l.count[kSkEvents] || q[0] > s->animNames.size()) return 8;
    }
    // The section starts with one 4-byte value per sound; the 18-byte records with the name index
    // at offset 4 come after them. Spawns below follow the same pattern with 8-byte records.
    const u8* sounds = c + l.offset[kSkSounds] + 4 * u64(l.count[kSkSounds]);
    for (u32 k = 0; k < l.count[kSkSounds]; ++k)
        if (LeGet32(sounds + 18 * u64(k) + 4) >= s->soundNames.size()) return 25;
    const u8* spawns = c + l.offset[kSkSpawns] + 4 * u64(l.count[kSkSpawns]);
    for (u32 k = 0; k < l.count[kSkSpawns]; ++k)
        if (LeGet32(spawns + 8 * u64(k) + 4) >= s->spawnNames.size()) return 34;

    // Must follow the checks above, because it turns the event indices into pointers without
    // testing them again.
    ReadSkeletonRecords(s);

    // Bounds triples by kind, the first record standing in for a missing kind.
    const u8* b = c + l.offset[kSkBounds];
    // The cursor moves on only when the record under it has the wanted kind, so records are
    // expected in rising order of kind. With stored kinds 0 and 2, kind 0 takes the first record,
    // kind 1 borrows the first, and kind 2 takes the second. With no records the defaults stay.
    u32 n = l.count[kSkBounds], at = 0;
    for (u32 j = 0; j < 3 && n; ++j) {
        const u8* r = b;
        if (at < n && LeGet32(b + 16 * at) == j) r = b + 16 * at++;
        for (u32 v = 0; v < 3; ++v) s->bounds[j][v] = F32(r + 4 + 4 * v);
    }
    u32 headerFlags = LeGet32(h + 8);
    s->signature = LeGet32(h + 0x0C);
    s->visSignature = LeGet32(h + 0x10);
    s->flagsWord = LeGet32(h + 0x1C);
    s->linkKey = LeGet32(h + 0x24);
    // A stored zero means no scaling and is replaced by 1.
    s->factor = F32(h + 0x28) == 0 ? 1.0f : F32(h + 0x28);
    s->boneTrackWord = LeGet32(h + 0x30);
    float distance = F32(h + 0x20);
    // Written as a negation so that a NaN also takes the derived value. With bounds of 300 and 500
    // the larger of 600 and 500 is scaled by about 6.79 to roughly 4073; small models are raised
    // to 3000 and huge ones cut to 16000.
    if (!(distance > 0)) {
        float v = std::max(2 * s->bounds[0][0], s->bounds[0][1]) * 5.2083335f * 1.3032253f;
        distance = std::min(std::max(v, 3000.0f), 16000.0f);
    }
    s->impostorDistance = distance;
    s->flags = 0x02;
    if (headerFlags & 0x06) s->flags |= 0x01;
    if (headerFlags & 0x01) s->flags |= 0x04;
    const u8* track = c + l.offset[kSkBoneTracks] + 16 * u64(s->boneTrackCount);
    // Looks at the three key counts of the first track, which directly follow the headers; one
    // track with no keys holds no motion.
    bool still = s->boneTrackCount == 1 && LeGet16(track) == 0 && LeGet16(track + 2) == 0 && LeGet16(track + 4) == 0;
    // Bit 0x02 is set for every skeleton above and dropped here only when nothing can vary: one
    // sequence, a keyless single track, a clear top bit in the track word, and no visibility,
    // colour or texture animation records.
    if (s->sequenceCount == 1 && still && s32(s->boneTrackWord) >= 0 && l.count[kSkVisibility] == 0 &&
        l.count[kSkColors] == 0 && l.count[kSkTexAnims] == 0)
        s->flags &= ~0x02u;
    return 0;
}

namespace IMdlLoad {

// Steps over n bytes without keeping their address, so callers that need the bytes save the read
// position first.
bool Skip(In& in, u64 n) {
    const u8* b;
    return in.Take(n, &b);
}

}  // namespace IMdlLoad

// Computes the length of one cloth piece, header and trailing tables, from the counts in its
// header. The caller must make sure the whole header is readable. The sums are 64-bit so that
// large 32-bit counts cannot wrap to a small size.
u64 ModelClothPieceSize(const u8* ph) {
    u64 a = LeGet32(ph), b = LeGet32(ph + 4), t = ph[19], v = LeGet16(ph + 20), i = LeGet32(ph + 22);
    u64 kk = LeGet32(ph + 26), recs = LeGet32(ph + 30), w = LeGet16(ph + 34), cf = LeGet16(ph + 36);
    u64 cr = LeGet16(ph + 38), s = LeGet16(ph + 40), d = LeGet32(ph + 42);
    u64 table3 = (ph[12] & kMdlClothPerVertex) ? v : kk;
    // The subtraction is limited so that a reduced count above the vertex count gives 0 instead of
    // wrapping. With 100 vertices and 40 reduced, 60 dependent entries add 18 * 60 = 1080 bytes.
    u64 dependent = (ph[12] & kMdlClothNoReduced) ? 0 : v - std::min(s, v);
    return kMdlClothRuntimeHeader + 4 * (a + b + table3) + v * (12 + 8 * t) + 2 * i + 36 * recs + 4 * w +
           8 * (cf + cr) + 2 * d + 18 * dependent;
}

namespace IMdlLoad {

// Section 12 after its sizes are checked: emission points in key order with
// their emitters and ranks, obstacle types, and the emitters' materials marked.
u32 ReadEmitters(ModelGeometry* g, u8* e, u32 m88, u32 m80, u32 m20) {
    // The records lie inside the geometry's block and are rewritten there. The caller must have
    // checked that the emitters' point counts add up to m80, and the material tables must be
    // filled already.
    g->emitterRecords = e;
    u8* pointRecords = e + 88 * u64(m88);
    struct Point {
        u8 key;
        u32 emitter, stored;
    };
    std::vector<Point> order;
    order.reserve(m80);
    for (u32 k = 0; k < m88; ++k) {
        const u8* em = e + 88 * u64(k);
        u32 n = LeGet32(em + 80), material = LeGet32(em + 8);
        // Points are stored emitter after emitter, so the current length of the list is also the
        // index of the next stored point.
        for (u32 x = 0; x < n; ++x) order.push_back({pointRecords[80 * u64(order.size()) + 16], k, u32(order.size())});
        // One index covers both tables, plain materials first: with 3 plain materials, index 4 is
        // shader entry 1. The flag and sort order change the shared material, so parts using the
        // same one are affected as well.
        if (material < g->plainMaterials) {
            ModelMaterial& m = g->materials[material];
            m.textureFlags |= 8;
            if (m.sortOrder == 0 || m.sortOrder == 11) m.sortOrder = 15;
        } else if (material - g->plainMaterials < g->shaderMaterials) {
            g->shaderTable[material - g->plainMaterials].textureFlags |= 8;
        } else {
            return 15;  // names no material
        }
    }
    // Equal keys keep their stored order.
    std::stable_sort(order.begin(), order.end(), [](const Point& a, const Point& b) { return a.key < b.key; });
    // Sorting goes through a copy, because moving records inside the block would overwrite ones
    // still to be read. The pointers stored in the loop already name the final places, which hold
    // the right data after the copy back.
    std::vector<u8> sorted(80 * u64(m80));
    std::vector<u32> ranks(m88, 0);
    for (u32 k = 0; k < m80; ++k) {
        std::memcpy(&sorted[80 * u64(k)], pointRecords + 80 * u64(order[k].stored), 80);
        // The rank counts an emitter's points in key order. If emitter 0 has keys 5 and 1 and
        // emitter 1 has key 3, the result is key 1 with rank 0, key 3 with rank 0, and key 5 with
        // rank 1.
        g->points.push_back({pointRecords + 80 * u64(k), order[k].emitter, ranks[order[k].emitter]++});
    }
    if (m80) std::memcpy(pointRecords, sorted.data(), sorted.size());
    g->obstacles = m20;
    g->obstacleRecords = pointRecords + 80 * u64(m80);
    // Obstacles are 20-byte records followed by a separate array of 4-byte types. The types are
    // converted in place, so this must run once per block.
    u8* types = pointRecords + 80 * u64(m80) + 20 * u64(m20);
    g->obstacleTypes = types;
    for (u32 k = 0; k < m20; ++k) LePut32(types + 4 * u64(k), MdlMatConvertObstacle(LeGet32(types + 4 * u64(k))));
    return 0;
}

// Sections 3 and 4: the plain and shader materials with their stages,
// arguments and constant slots, converted into the geometry's tables.
u32 ReadMaterials(ModelGeometry* g, In& in) {
    const u8* h = g->block.data();
    u32 plain = h[0x18], shader = h[0x19], args = LeGet16(h + 0x1A), stages = h[0x1C], refs = h[0x1D];
    u32 slots = LeGet16(h + 0x1E), stageFormat = LeGet32(h + 0x20);
    if (plain == 255 || shader == 255 || stages >= 128 || stageFormat > 7) return 11;
    u32 slotBytes = stageFormat ? 1 : 0;
    u64 textures = g->textures.size();
    g->plainMaterials = plain;
    g->stageFormat = stageFormat;
    g->shaderMaterials = shader;
    // The low seven bits of the texture byte are the index, so 0x83 means texture 3 and needs at
    // least four names. Stage flag 0x10 lifts the check.
    auto textureOk = [textures](u32 stageFlags, u8 texture) { return (texture & 0x7F) < textures || (stageFlags & 0x10); };
    if (plain) {
        const u8* m = in.p;
        // Material records take 8 bytes each. Stage data follows as parallel arrays, not records:
        // 2 + 1 + 4 + 1 + 1 = 9 bytes per stage, plus one slot byte when the stage format is not
        // 0.
        if (!Skip(in, 8 * u64(plain) + u64(stages) * (9 + slotBytes))) return 11;
        const u8* flags16 = m + 8 * plain;
        const u8* valueA = flags16 + 2 * stages;
        const u8* keys = valueA + stages;
        const u8* ops = keys + 4 * stages;
        const u8* texture = ops + stages;
        const u8* slotCode = texture + stages;
        ModelStages& st = g->stages;
        for (u32 k = 0; k < stages; ++k) {
            u32 stored = LeGet16(flags16 + 2 * k);
            s32 a = s8(valueA[k]);
            if (!MdlMatCheckValueA(a) || !textureOk(stored, texture[k])) return 11;
            u32 converted = MdlMatConvertStageFlags(stored);
            st.slot.push_back(slotBytes ? MdlMatConvertSlot(slotCode[k], texture[k]) : 6);
            st.flags.push_back(converted);
            st.valueA.push_back(u32(a));
            st.animKey.push_back(LeGet32(keys + 4 * k));
            st.valueB.push_back(0);
            st.op.push_back(MdlMatConvertStageOp(ops[k]));
            st.texture.push_back(texture[k]);
            if (a < 0 && !(converted & 0x800)) g->flags |= 0x08;
        }
        u32 sum = 0;
        for (u32 k = 0; k < plain; ++k) {
            const u8* r = m + 8 * k;
            if (r[6] == 8) return 11;  // blend kind 8 does not exist
            ModelMaterial mat{};
            mat.materialFlags = MdlMatConvertBlend(r[0], &mat.textureFlags);
            mat.stageCount = r[7];
            mat.sortOrder = MdlMatConvertSortOrder(r[1]);
            mat.colorTrack = LeGet32(r + 2);
            mat.blendKind = r[6];
            // Stages are handed out in material order: counts 2, 1 and 3 give first stages 0, 2
            // and 3. The running sum is checked before the flags of those stages are read.
            mat.firstStage = sum;
            sum += r[7];
            if (sum > stages) return 11;
            for (u32 x = mat.firstStage; x < sum; ++x)
                if (st.flags[x] & 0x60) mat.textureFlags |= 1;
            g->materials.push_back(mat);
        }
        // Stages that no material claims are an error as well.
        if (sum != stages) return 11;
    }
    if (shader) {
        const u8* m = in.p;
        if (!Skip(in, 9 * u64(shader) + u64(refs) * (3 + slotBytes) + 8 * u64(args))) return 11;
        const u8* refFlags = m + 9 * shader;
        const u8* refTexture = refFlags + 2 * refs;
        const u8* refSlot = refTexture + refs;
        // Without slot bytes this equals the slot array's start, and that array is then never
        // read.
        const u8* argFlags = refSlot + refs * slotBytes;
        const u8* argTracks = argFlags + 4 * args;
        for (u32 k = 0; k < refs; ++k) {
            u32 low = refFlags[2 * k];  // the high byte is not used
            if (!textureOk(low, refTexture[k])) return 11;
            g->stageRefs.push_back({MdlMatConvertStageFlags(low), refTexture[k],
                                    slotBytes ? MdlMatConvertSlot(refSlot[k], refTexture[k]) : 6});
        }
        for (u32 k = 0; k < args; ++k) {
            const char* name = reinterpret_cast<const char*>(in.p);
            // Argument names follow one another as NUL-terminated text after the fixed-size
            // tables. The terminator is looked for within the remaining bytes before the name is
            // used as a string.
            const u8* nul = static_cast<const u8*>(std::memchr(in.p, 0, in.Left()));
            if (!nul) return 11;
            in.p = nul + 1;
            g->args.push_back({LeGet32(argFlags + 4 * k), LeGet32(argTracks + 4 * k), 0, GrMatConstLookupVector(name), name});
        }
        const u8* slotFlags = in.p;
        if (!Skip(in, 8 * u64(slots))) return 11;
        for (u32 k = 0; k < slots; ++k) {
            // Slots are stored as all flags followed by all keys. A single zero key is enough to
            // set bit 0x04 for the whole geometry.
            u32 key = LeGet32(slotFlags + 4 * (slots + k));
            g->constSlots.push_back({LeGet32(slotFlags + 4 * k), 0, key});
            if (!key) g->flags |= 0x04;
        }
        // Argument counts add up to the header's; stage references and
        // slots taken in material order stay inside their arrays.
        u32 argSum = 0, refSum = 0, slotSum = 0;
        for (u32 k = 0; k < shader; ++k) {
            const u8* r = m + 9 * k;
            ModelShaderMaterial mat{};
            mat.materialFlags = MdlMatConvertBlend(r[0], &mat.textureFlags);
            mat.textureFlags |= 1;
            mat.shaderIndex = r[1];
            mat.stageCount = r[6];
            mat.colorTrack = LeGet32(r + 2);
            mat.firstArg = argSum;
            // The assignment yields the new running sum, so argument counts 2 and 3 give the
            // ranges 0 to 2 and 2 to 5, end excluded.
            mat.endArg = argSum += r[7];
            mat.slotCount = r[8];
            mat.firstStage = refSum;
            mat.firstSlot = slotSum;
            refSum += r[6];
            slotSum += r[8];
            if (r[1] >= g->shaders.size()) return 11;
            g->shaderTable.push_back(mat);
        }
        if (argSum != args || refSum > refs || slotSum > slots) return 11;
    }
    return 0;
}

// The geometry sections in order; false with the code of the first that fails.
u32 WalkGeometry(ModelGeometry* g, const u8* c, u32 size) {
    // Here c must be the start of the geometry's own block, since some sections are rewritten
    // through it. Header flags tell which optional sections are present, and the order below is
    // their order in the file: each section begins where the previous one ended.
    const u8* h = c;
    In in{c + kMdlGeometryHeader, c + size};
    u32 flags = LeGet32(h + 8);
    u32 maxBone = 0;
    bool anyBone = false, noBone = false;
    // Shared check for bone indices: all bits set means no bone, anything else must be at most
    // 255. The two outcomes are remembered to work out the bone count and flags at the end.
    auto bone = [&](u32 b) {
        if (b == 0xFFFFFFFFu) {
            noBone = true;
            return true;
        }
        if (b > 255) return false;
        maxBone = std::max(maxBone, b);
        anyBone = true;
        return true;
    };
    if (flags & 0x02) {
        g->lightCount = h[0x30];
        g->lights = in.p;
        if (g->lightCount >= 5 || !Skip(in, 28 * u64(g->lightCount))) return 20;
    }
    if (flags & 0x40) {
        g->lightAnimCount = LeGet16(h + 0x50);
        for (u32 k = 0; k < g->lightAnimCount; ++k) {
            if (in.Left() < 24) return 20;
            u8* rec = const_cast<u8*>(in.p);
            u32 light = LeGet32(rec);
            u64 k1 = LeGet32(rec + 8), k2 = LeGet32(rec + 12), k3 = LeGet32(rec + 16), k4 = LeGet32(rec + 20);
            // Light numbers start at 1. The first key list takes 7 bytes per key, a 4-byte time
            // and 3 bytes of value; the other three take 8.
            if (light < 1 || light > g->lightCount || !Skip(in, 24 + 7 * k1 + 8 * (k2 + k3 + k4))) return 20;
            // Key times are stored in seconds; the block keeps ticks.
            u8* at = rec + 24;
            const std::pair<u64, u32> keys[] = {{k1, 3}, {k2, 4}, {k3, 4}, {k4, 4}};
            for (const auto& key : keys) {
                // In each list all times come before all values, so the pointer passes the
                // converted times first and then skips the values. A time of 1.5 seconds becomes
                // 150000.
                for (u64 x = 0; x < key.first; ++x, at += 4) LePut32(at, MdlSecondsToTicks(F32(at)));
                at += key.first * key.second;
            }
            g->lightAnims.push_back(rec);
        }
    }
    // Needs no section flag: with zero materials it reads nothing. It has to run before the
    // emitters, which mark entries in the tables it fills.
    if (u32 code = ReadMaterials(g, in)) return code;
    if (flags & 0x20) {
        u32 bytes, count;
        const u8* pieces;
        if (!in.U32(&bytes) || !in.U32(&count) || !in.Take(bytes, &pieces)) return 16;
        // A separate reader limited to the cloth bytes keeps a wrong piece size from running into
        // the next section. The pieces must fill those bytes exactly.
        In p{pieces, pieces + bytes};
        for (u32 k = 0; k < count; ++k) {
            // The length test comes first, because the fields used by the other two tests lie in
            // the piece header.
            if (p.Left() < kMdlClothRuntimeHeader || LeGet32(p.p + 26) > LeGet16(p.p + 20) || !Skip(p, ModelClothPieceSize(p.p)))
                return 16;
        }
        if (p.Left()) return 16;
        g->clothPieces = count;
        p.p = pieces;
        for (u32 k = 0; k < count; ++k) {
            g->cloth.push_back(p.p);
            // The walk above has checked every piece; this one repeats its sizes.
            p.p += ModelClothPieceSize(p.p);
        }
    }
    if (flags & 0x80) {
        u32 a = LeGet16(h + 0x52);
        // The records must be known to fit before the loop reads their counts. Those counts,
        // summed over all records, give the lengths of the two tables that follow.
        if (in.Left() < 48 * u64(a)) return 27;
        u64 b = 0, cc = 0;
        for (u32 k = 0; k < a; ++k) {
            b += LeGet32(in.p + 48 * u64(k) + 40);
            cc += LeGet32(in.p + 48 * u64(k) + 44);
        }
        g->lightning = in.p;
        if (!b || !cc || !Skip(in, 48 * u64(a) + 24 * b + 16 * cc)) return 27;
        g->lightningCount = a;
        g->lightningEntries[0] = u32(b);
        g->lightningEntries[1] = u32(cc);
    }
    if (flags & 0x08) {
        u32 n = LeGet32(h + 0x44);
        if (n > 254) return 14;
        for (u32 k = 0; k < n; ++k) {
            const u8* ph;
            if (!in.Take(36, &ph)) return 14;
            ModelPart part{};
            part.material = LeGet16(ph);
            part.lowestDetailHidden = LeGet16(ph + 2);
            part.indexCount = LeGet32(ph + 4);
            part.firstLevelCount = LeGet32(ph + 8);
            part.secondLevelCount = LeGet32(ph + 12);
            part.vertexCount = LeGet32(ph + 16);
            part.format = MdlFvfConvert(LeGet32(ph + 20));
            part.vertexSize = GrFvfGetSize(part.format);
            part.runCount = LeGet32(ph + 24);
            part.boneCount = LeGet32(ph + 28);
            part.lockedCount = LeGet32(ph + 32);
            // Empty index, vertex, run or bone lists are rejected, while the two further levels
            // may hold zero indices.
            if (!part.indexCount || !part.vertexCount || !part.runCount || !part.boneCount) return 14;
            part.indices = in.p;
            if (!Skip(in, 2 * u64(part.indexCount))) return 14;
            part.firstLevel = part.indices;
            // A level with the same index count as the one before it is not stored and shares that
            // list. With counts 300, 300 and 120, the first level reuses the main indices and only
            // the second has 240 bytes of its own.
            if (part.firstLevelCount != part.indexCount) {
                part.firstLevel = in.p;
                if (!Skip(in, 2 * u64(part.firstLevelCount))) return 14;
            }
            part.secondLevel = part.firstLevel;
            if (part.secondLevelCount != part.firstLevelCount) {
                part.secondLevel = in.p;
                if (!Skip(in, 2 * u64(part.secondLevelCount))) return 14;
            }
            part.vertices = in.p;
            if (!Skip(in, u64(part.vertexCount) * part.vertexSize)) return 14;
            part.runs = in.p;
            if (!Skip(in, 4 * u64(part.runCount))) return 14;
            part.bones = in.p;
            if (!Skip(in, 4 * u64(part.boneCount))) return 14;
            part.locked = in.p;
            if (!Skip(in, 12 * u64(part.lockedCount))) return 14;
            // Each of the three lists is checked against the vertex count, so later users can
            // index the vertices without testing.
            const std::pair<const u8*, u32> lists[] = {{part.indices, part.indexCount},
                                                       {part.firstLevel, part.firstLevelCount},
                                                       {part.secondLevel, part.secondLevelCount}};
            for (const auto& list : lists)
                for (u32 x = 0; x < list.second; ++x)
                    if (LeGet16(list.first + 2 * u64(x)) >= part.vertexCount) return 14;
            for (u32 x = 0; x < part.boneCount; ++x)
                if (!bone(LeGet32(part.bones + 4 * u64(x)))) return 14;
            g->parts.push_back(part);
        }
    }
    // Collision meshes, then the meshes with a leading word, which are skipped.
    for (u32 lead : {0u, 4u}) {
        // The first pass reads collision meshes and keeps them; the second reads meshes with an
        // extra 4-byte word in front, checks them the same way and stores nothing.
        if (!(flags & (lead ? 0x400 : 0x10))) continue;
        u32 n = LeGet16(h + (lead ? 0x4E : 0x4C));
        for (u32 k = 0; k < n; ++k) {
            if (in.Left() < lead + 8) return 14;
            u32 i = LeGet32(in.p + lead), v = LeGet32(in.p + lead + 4);
            const u8* mesh = in.p;
            const u8* idx = in.p + lead + 8;
            if (!i || !v || !Skip(in, lead + 8 + 2 * u64(i) + 12 * u64(v))) return 14;
            for (u32 x = 0; x < i; ++x)
                if (LeGet16(idx + 2 * u64(x)) >= v) return 14;
            if (!lead) g->collisionData.push_back(mesh);
        }
        if (!lead) g->collisionMeshes = n;
    }
    if (flags & 0x200) {
        u32 a = h[0x31], b = h[0x32];
        const u8* defs = in.p;
        g->streaks = defs;
        if (!Skip(in, 16 * u64(a) + 84 * u64(b))) return 29;
        for (u32 k = 0; k < a; ++k)
            if (!bone(LeGet32(defs + 16 * k + 8))) return 29;
        g->streakDefinitions = a;
        g->streakSources = b;
    }
    if (flags & 0x100) {
        u32 n = LeGet32(h + 0x48);
        if (n > 32) return 28;
        for (u32 k = 0; k < n; ++k) {
            u32 items;
            g->groups.push_back(in.p);
            if (!in.U32(&items) || in.Left() < 8 * u64(items)) return 28;
            // The first word of each 8-byte item must be 0 to 5.
            for (u32 x = 0; x < items; ++x)
                if (LeGet32(in.p + 8 * u64(x)) > 5) return 28;
            in.p += 8 * u64(items);
        }
        g->visibilityGroups = n;
    }
    if (flags & 0x04) {
        u32 bytes = LeGet32(h + 0x34), m88 = LeGet32(h + 0x38), m80 = LeGet32(h + 0x3C), m20 = LeGet32(h + 0x40);
        const u8* e = in.p;
        // Obstacles count 24 bytes here, their 20-byte record plus the 4-byte type. The total must
        // match the size in the header exactly.
        if (88 * u64(m88) + 80 * u64(m80) + 24 * u64(m20) != bytes || !Skip(in, bytes)) return 15;
        u64 points = 0;
        for (u32 k = 0; k < m88; ++k) {
            points += LeGet32(e + 88 * u64(k) + 80);
            if (!bone(LeGet32(e + 88 * u64(k) + 4))) return 15;
        }
        // ReadEmitters relies on this equality when it hands points to emitters by running index.
        if (points != m80) return 15;
        g->emitters = m88;
        if (u32 code = ReadEmitters(g, const_cast<u8*>(e), m88, m80, m20)) return code;
    }
    // Leftover bytes mean that the sections did not add up to the chunk, which is treated as a
    // failure.
    if (in.Left()) return 4;
    // The count is the highest bone plus one, so bones 0 and 7 give 8. If only the no-bone value
    // appears the result is 1, and with no references at all it is 0.
    g->bonesReferenced = anyBone ? maxBone + 1 : noBone ? 1 : 0;
    if (anyBone && noBone) g->bonesReferenced = std::max(g->bonesReferenced, 1u);
    if (noBone && (g->streakDefinitions || g->emitters)) g->flags |= 0x01;
    if (g->emitters || g->clothPieces || g->lightningCount) g->flags |= 0x02;
    return 0;
}

}  // namespace IMdlLoad

// Returns 0 or the code of the failed check; a missing chunk returns 0 and leaves the geometry
// empty. Texture and shader names must be read first, because materials are checked against them.
// After a failure the tables can be half filled and the caller has to empty the record.
u32 MdlLoadParseGeometry(ModelGeometry* g, u32 size, const u8* chunk) {
    if (!chunk || size == 0) return 0;
    if (size < 4 || LeGet32(chunk) != MODEL_FORMAT_VERSION) return 6;
    if (size < kMdlGeometryHeader) return 3;
    g->block.assign(chunk, chunk + size);
    const u8* h = g->block.data();
    g->valueA = LeGet32(h + 0x0C);
    g->valueB = LeGet32(h + 0x10);
    g->modelFlags = LeGet32(h + 0x24);
    u32 code = WalkGeometry(g, h, size);
    if (code) return code;
    // Geosets are created only once the whole walk has succeeded, so a bad chunk creates none.
    // Indices and positions are copied into typed arrays because the packed block does not
    // guarantee their alignment: an odd index count shifts the positions by two bytes.
    for (const u8* mesh : g->collisionData) {
        u32 i = LeGet32(mesh), v = LeGet32(mesh + 4);
        std::vector<u16> indices(i);
        std::vector<float> positions(3 * u64(v));
        std::memcpy(indices.data(), mesh + 8, 2 * u64(i));
        std::memcpy(positions.data(), mesh + 8 + 2 * u64(i), 12 * u64(v));
        g->collisionGeosets.handles.push_back(GrGeosetCreate(v, GR_FVF_POSITION, positions.data(), i, indices.data(), 0));
    }
    if (g->modelFlags & 0x8000) g->flags |= 0x04;
    if (g->modelFlags & 0x10000) g->flags |= 0x08;
    if (g->modelFlags & 0x1000) g->flags |= 0x20;
    return 0;
}

// Converts at 100000 ticks per second, so 2.5 becomes 250000. The negated test sends NaN, zero and
// negative times to 0, and times beyond about 42949 seconds stop at the largest 32-bit value,
// since converting a float out of range is undefined.
u32 MdlSecondsToTicks(float seconds) {
    if (!(seconds > 0)) return 0;
    float ticks = seconds * 100000.0f;
    return ticks < 4294967296.0f ? u32(ticks) : 0xFFFFFFFFu;
}

ModelGeosets& ModelGeosets::operator=(ModelGeosets&& other) noexcept {
    if (this != &other) {
        // The handles held so far are closed before they are replaced, or they would leak. The
        // source list is cleared afterwards so that each handle has one owner and is closed once.
        Close();
        handles = std::move(other.handles);
        other.handles.clear();
    }
    return *this;
}

void ModelGeosets::Close() {
    for (HGrGeoset h : handles) HandleClose(h);
    handles.clear();
}

// Reads the file's stored stream from the archive and passes it to MdlBloat to build the bloated
// one. True means only that the stored stream could be opened; callers learn whether the build
// worked by opening the bloated stream again.
bool ModelFileRebloat(u32 id) {
    HFile stored = ArchiveFileOpen(nullptr, id, 0, kFileRead, nullptr);
    if (!stored) return false;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(stored, &size));
    if (data && size) MdlBloat(id, size, data, nullptr);
    if (data) FileFreeData(stored, data);
    HandleClose(stored);
    return true;
}

void ModelFileShownName(const std::u16string& name, char16_t* out, u32 size) {
    LogName(name, out, size);
}

// Names with a file id come from the archive's bloated stream, other names from an ordinary file.
// Returns null after logging when both the open and any retry fail; otherwise the caller has to
// close the handle.
HFile ModelFileOpen(const char16_t* name, u32 flags) {
    u32 error = 0;
    u32 id = FileNameToId(name);
    HFile file = nullptr;
    if (id) {
        if (ArchiveHasDefault()) {
            file = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, flags, &error);
            // A bloated stream missing on a read is built once and tried again. Opens for writing
            // do not trigger this.
            if (!file && !(flags & kFileWrite)) {
                if (ModelFileRebloat(id)) file = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, flags, &error);
            }
        } else {
            error = kFileErrNoArchive;
        }
    } else {
        file = FileOpen(name, flags, &error);
    }
    if (!file) {
        char16_t shown[520];
        LogName(name, shown, 520);
        LogPrintA(2, "Model: file '%S' could not be opened (%u)", shown, error);
    }
    return file;
}

namespace IMdlLoad {

// Holds a file's bytes together with the container opened in place over them. The destructor
// closes the container before the bytes are freed. Open overwrites both members, so an earlier
// container must be closed before it is called again.
struct Data {
    std::vector<u8> bytes;
    HRiff riff = nullptr;
    bool Open(HFile file) {
        u32 size = 0;
        const u8* d = static_cast<const u8*>(FileRead(file, &size));
        bytes.assign(d, d + (d ? size : 0));
        if (d) FileFreeData(file, d);
        if (bytes.empty()) return false;
        u32 type = RiffGetType(u32(bytes.size()), bytes.data());
        if (type != 2 && type != 5) return false;
        riff = RiffOpen(RIFF_IN_PLACE, u32(bytes.size()), bytes.data());
        return true;
    }
    ~Data() { HandleClose(riff); }
};

// The skeleton's chunks, then the animation files it lists; 0 or the code.
u32 ParseSkeletonFile(ModelSkeleton* s, HRiff riff) {
    // The three name lists come first, because the skeleton parser checks its indices against
    // their lengths.
    ReadList(riff, 4006, &s->soundNames);
    ReadList(riff, 4014, &s->spawnNames);
    ReadList(riff, 4008, &s->animNames);
    u32 size = 0;
    const u8* c = static_cast<const u8*>(RiffGetChunk(riff, 4001, &size));
    u32 code = MdlLoadParseSkeleton(s, size, c);
    if (c) RiffReleaseChunk(riff, 4001);
    char16_t shown[520];
    LogName(s->name, shown, 520);
    if (code) {
        LogPrintA(2, "Model: load failed on '%S' (%u)", shown, code);
        EmptySkeleton(s);
        return code;
    }
    for (const std::u16string& anim : s->animNames) {
        std::u16string path = anim;
        // Names with an id are used as they are; others are taken relative to the directory of the
        // skeleton's own file.
        if (!FileNameToId(anim.c_str())) {
            char16_t dir[520], full[520];
            PathGetDir(dir, s->name.c_str(), 520);
            bool absolute = !anim.empty() && (anim[0] == u'\\' || anim[0] == u'/' || (anim.size() > 1 && anim[1] == u':'));
            if (absolute) {
                // Lists hold relative names only: like a missing file.
                LogPrintA(2, "Model: load failed on '%S' (%u)", shown, 2u);
                EmptySkeleton(s);
                return 4;
            }
            PathCombine(full, dir, anim.c_str(), 520);
            path = full;
        }
        ModelSkeleton* a = nullptr;
        // Loads the animation file through the same cache, as a skeleton without geometry, so
        // skeletons naming the same file share one record. A record with no sequences is treated
        // as a failed load.
        ModelFileLoad(path.c_str(), nullptr, &a, nullptr);
        if (!a || a->sequenceCount == 0) {
            LogPrintA(2, "Model: load failed on '%S' (%u)", shown, 2u);
            if (a) {
                // The load took no reference. Taking one and dropping it sends the unusable record
                // through the normal release path.
                ModelRecordAddRef(a);
                ModelRecordRelease(a, 0);
            }
            // EmptySkeleton destroys the name list this loop is walking, so the function must
            // return at once. The same holds for the absolute-path case above.
            EmptySkeleton(s);
            return 4;
        }
        ModelRecordAddRef(a);
        s->anims.push_back(a);
    }
    return 0;
}

}  // namespace IMdlLoad

// Fills the requested pointers from the cache or from the file, without taking references. Records
// enter the cache before the file is opened, so after a failure the caller still gets an empty
// record, and later loads of that name return it without reading the file again. The optional file
// handle is set only when something new was read, and the caller must then close it.
void ModelFileLoad(const char16_t* name, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* file) {
    if (file) *file = nullptr;
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    bool newGeometry = false, newSkeleton = false;
    if (geometry) {
        g = static_cast<ModelGeometry*>(Find(kMdlKindGeometry, name));
        if (!g) {
            g = new ModelGeometry;
            g->name = name;
            Insert(kMdlKindGeometry, g->name, g);
            newGeometry = true;
        }
        *geometry = g;
    }
    if (skeleton) {
        s = static_cast<ModelSkeleton*>(Find(kMdlKindSkeleton, name));
        if (!s) {
            s = new ModelSkeleton;
            s->name = name;
            DefaultBounds(s);
            Insert(kMdlKindSkeleton, s->name, s);
            newSkeleton = true;
        }
        *skeleton = s;
    }
    if (!newGeometry && !newSkeleton) return;
    HFile stream = ModelFileOpen(name, kFileRead);
    if (!stream) return;
    {
        Data data;
        if (!data.Open(stream)) {
            char16_t shown[520];
            LogName(name, shown, 520);
            LogPrintA(2, "Model: invalid model file '%S'", shown);
            HandleClose(stream);
            return;
        }
        // A skeleton that fails to parse gets one more attempt. For archive names the bloated
        // stream is rebuilt and reopened first.
        if (newSkeleton && ParseSkeletonFile(s, data.riff)) {
            u32 id = FileNameToId(name);
            char16_t shown[520];
            LogName(name, shown, 520);
            LogPrintA(1, "Model: rebloating '%S'", shown);
            HandleClose(data.riff);
            // Cleared so that the destructor does not close the handle a second time if the file
            // cannot be opened again.
            data.riff = nullptr;
            if (id && ArchiveHasDefault()) {
                ModelFileRebloat(id);
                HandleClose(stream);
                stream = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, kFileRead, nullptr);
            }
            if (stream && data.Open(stream)) ParseSkeletonFile(s, data.riff);
        }
        // The container is null when the second opening failed; the new geometry then stays empty.
        // After a rebuild the geometry is read from the new stream.
        if (newGeometry && data.riff) {
            ReadList(data.riff, 4005, &g->textures);
            ReadList(data.riff, 4013, &g->shaders);
            u32 size = 0;
            const u8* c = static_cast<const u8*>(RiffGetChunk(data.riff, 4000, &size));
            u32 code = MdlLoadParseGeometry(g, size, c);
            if (c) RiffReleaseChunk(data.riff, 4000);
            if (code) {
                char16_t shown[520];
                LogName(name, shown, 520);
                LogPrintA(2, "Model: load failed on '%S' (%u)", shown, code);
                EmptyGeometry(g);
            }
            if (!FileNameToId(name)) g->flags |= 0x40;
        }
        // Needs both records fresh from this file. Bit 0x01 is dropped for a single item with
        // fewer than 300 second-level indices, or for bounds whose last two values differ by less
        // than 2. One part with 240 indices loses the bit; two parts with 100 each keep it unless
        // the bounds rule applies.
        if (newGeometry && newSkeleton && !g->parts.empty() && (s->flags & 0x01)) {
            u64 indices = 0;
            for (const ModelPart& p : g->parts) indices += p.secondLevelCount;
            u64 things = g->parts.size() + g->streakDefinitions + g->lightningCount + g->clothPieces + g->emitters;
            if ((indices < 300 && things < 2) || std::fabs(s->bounds[0][1] - s->bounds[0][2]) < 2.0f) s->flags &= ~0x01u;
        }
    }
    if (file && stream)
        *file = stream;
    else if (stream)
        HandleClose(stream);
}

// Also returns 1 for an empty record left by a failed load.
u32 ModelFileIsCached(u32 kind, const char16_t* name) {
    return Find(kind, name) ? 1 : 0;
}

// The cache entry goes first, because lookups read the name through the stored pointer and would
// otherwise reach freed memory. The caller must make sure nobody still holds the record.
void ModelFileDestroyGeometry(ModelGeometry* geometry) {
    Remove(geometry);
    delete geometry;
}

void ModelFileDestroySkeleton(ModelSkeleton* skeleton) {
    Remove(skeleton);
    // The animation records hold references taken by this skeleton at load time, which have to be
    // given back before the list is destroyed.
    ReleaseAnims(skeleton);
    delete skeleton;
}
