/*
 * Builds materials as pairs of an interned texture set and an interned shading, so equal requests
 * end up on the same objects. The create functions normalise their input and compose an identity
 * from it. InternTextureSet and InternShading then find or add the two halves, and InternMaterial
 * joins them. Table entries are raw pointers that the object destructors take out again, so a
 * stored hash must stay as it was at insertion. Shadings made from arrays are complete at
 * creation, while file shadings wait for IGrMaterialResolve, which the query functions call before
 * they read sort order, validity or counts. Drawing goes by id: DdiMaterialBind asks the shading
 * for the records of one pass.
 */
#include "graphics/material/GrMaterial.h"

#include <algorithm>
#include <climits>
#include <string>
#include <cstring>
#include <unordered_map>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/texture/GrTexture.h"

namespace {

// Keyed by hash rather than by content, and a multimap because different objects can share a
// 32-bit hash. A lookup therefore walks the equal range and compares the contents before it
// accepts an entry.
template <typename T>
using Table = std::unordered_multimap<u32, T*>;

// Constructed on the first call, so the table exists however early in static initialisation a
// material is made.
Table<CIGrTextureSet>& TextureSets() {
    static Table<CIGrTextureSet> table;
    return table;
}
Table<CIGrShading>& Shadings() {
    static Table<CIGrShading> table;
    return table;
}
Table<CIGrMaterial>& Materials() {
    static Table<CIGrMaterial> table;
    return table;
}

// Matches by pointer within the hash group and does nothing when the object is not listed.
// InternShading depends on that: a duplicate candidate carries the hash of the entry it equals,
// and deleting it must leave that entry alone.
template <typename T>
void Erase(Table<T>& table, u32 hash, T* object) {
    auto [first, last] = table.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            table.erase(it);
            return;
        }
    }
}

// The intern tables only need a consistent 32-bit value per pointer.
u32 Fold(const void* p) {
    // Both halves count, so pointers that differ only above bit 31 still get different values. The
    // result depends on addresses and means nothing outside this process.
    const u64 v = reinterpret_cast<uintptr_t>(p);
    return u32(v) ^ u32(v >> 32);
}

u32 BytesHash(const std::vector<u8>& bytes) {
    return HashKeyFromBytes(bytes.data(), u32(bytes.size()));
}

// Takes the raw bytes of the value, so a type with padding would bring indeterminate bytes into
// the identity and could give equal input different hashes.
template <typename T>
void Append(std::vector<u8>& bytes, const T& value) {
    const u8* p = reinterpret_cast<const u8*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// What DdiMaterialBind hands out when a shading yields no pass: one stage without a texture slot,
// then the record that closes the pass.
constexpr GrStageRecord kFallback[2] = {
    {0x10, 0, 16, 0, -1, -1, -1, -1, -1},
    {0, 0, 24, 0, -1, -1, -1, -1, -1},
};

// The kind goes into the hash and is compared before Equals is called. Each class therefore needs
// values of its own, or Equals would cast to the wrong class. Stages and programs share one class
// and differ only by kind.
enum ShadingKind : u32 { kLayers = 1, kStages = 2, kPrograms = 3, kFile = 4 };

// Keeps four parallel arrays with one entry per layer and works out the stage records anew for
// each requested pass.
class CIGrShadingLayers final : public CIGrShading {
public:
    std::vector<u32> ops, layerFlags;
    std::vector<s32> coords, transforms;

    // limits[pass] goes into the stage builder as the room in out and is used afterwards as the
    // number of records to complete. A result of 0 makes DdiMaterialBind use the fallback pass.
    u32 GetPass(u32 pass, u32* limits, GrStageRecord* out, u32* outLast) override {
        const u32 n = u32(ops.size());
        if (n == 0 || n > kGrStageMaxLayers) return 0;
        if (!GrStageBuild(n, ops.data(), layerFlags.data(), pass, limits, out, outLast)) return 0;
        GrStageComplete(out, limits[pass], coords.data(), transforms.data());
        return 1;
    }
    // The cast holds because InternShading has compared the kinds first.
    bool Equals(const CIGrShading& o) const override {
        const auto& b = static_cast<const CIGrShadingLayers&>(o);
        return ops == b.ops && layerFlags == b.layerFlags && coords == b.coords &&
               transforms == b.transforms;
    }
};

// Explicit stages and program stages: records stored pass by pass.
class CIGrShadingRecords final : public CIGrShading {
public:
    std::vector<u32> passCounts;  // records per pass, terminator included
    std::vector<GrStageRecord> records;

    // Passes lie back to back, so the start is the sum of the earlier counts. With counts {3, 2},
    // pass 1 starts at record 3 and copies two records. limits[pass] comes in as the room in out
    // and leaves as the number of records written.
    u32 GetPass(u32 pass, u32* limits, GrStageRecord* out, u32* outLast) override {
        if (pass >= passCounts.size()) return 0;
        u32 start = 0;
        for (u32 p = 0; p < pass; ++p) start += passCounts[p];
        const u32 count = passCounts[pass];
        // A pass that does not fit is refused as a whole; a cut copy would lack its closing
        // record.
        if (limits[pass] < count) return 0;
        std::memcpy(out, records.data() + start, count * sizeof(GrStageRecord));
        limits[pass] = count;
        *outLast = pass + 1 == passCounts.size() ? 1 : 0;
        return 1;
    }
    // Stage shadings compare whole records. Program shadings leave out argument, alphaOp and
    // textureSlot, because GrMaterialCreateFromPrograms gives these values that follow from the
    // record's position alone. The fields compared here are the ones that function puts into the
    // identity, and the two lists have to change together.
    bool Equals(const CIGrShading& o) const override {
        const auto& b = static_cast<const CIGrShadingRecords&>(o);
        if (passCounts != b.passCounts || records.size() != b.records.size()) return false;
        if (kind == kStages) {
            return std::memcmp(records.data(), b.records.data(),
                               records.size() * sizeof(GrStageRecord)) == 0;
        }
        for (size_t i = 0; i < records.size(); ++i) {
            const GrStageRecord& x = records[i];
            const GrStageRecord& y = b.records[i];
            if (x.colourOp != y.colourOp || x.coordSource != y.coordSource ||
                x.flags != y.flags || x.transform != y.transform || x.program != y.program ||
                x.program2 != y.program2) {
                return false;
            }
        }
        return true;
    }
    // The records name programs by id only, so these references keep the programs alive as long as
    // the shading.
    std::vector<CIGrMaterialProgram*> programs;  // one reference each

    ~CIGrShadingRecords() override {
        for (CIGrMaterialProgram* p : programs) p->Release();
    }
};

// Holds a material file's data block and reads its layers again for each pass. remap turns the
// file's transform indices into those the creator passed, and textureCount is the size of the
// texture set, against which the layers are checked.
class CIGrShadingAmat final : public CIGrShading {
public:
    CIGrMaterialData* data = nullptr;  // one reference
    std::vector<u32> remap;
    u32 textureCount = 0;

    ~CIGrShadingAmat() override {
        if (data) data->Release();
    }
    u32 GetParam(u32 index) override { return index < 4 ? data->params[index] : 0xFFFFFFFF; }
    u32 IsFileShading() override { return 1; }
    // Data blocks are compared by address, so two materials share a file shading only when they
    // hold the very same data object.
    bool Equals(const CIGrShading& o) const override {
        const auto& b = static_cast<const CIGrShadingAmat&>(o);
        return data == b.data && remap == b.remap && textureCount == b.textureCount;
    }
    // 0 for layers the stage builder cannot take or that name a texture or a
    // transform the material does not have.
    bool CheckLayers(GrMatLayers* layers) const {
        GrMatParams params;
        // The header check returns a text that is empty on success, hence the test of its first
        // character. Surplus textures or transforms are accepted here; too few are not.
        if (*GrMaterialDataCheckHeader(data) || !GrMaterialParseParams(data, &params) ||
            params.textureCount > textureCount || params.transformCount > remap.size()) {
            return false;
        }
        if (!GrMaterialParseLayers(data, layers)) return false;
        if (GrStageCheckFlags(layers->count, layers->flags) != 0) return false;
        for (u32 i = 0; i < layers->count; ++i) {
            if (layers->slots[i] >= textureCount) return false;
            // -1 stands for no transform and passes. Any other value must index remap: with two
            // entries, 0 and 1 are accepted, 2 and -2 are refused.
            if (layers->transforms[i] != -1 &&
                (layers->transforms[i] < 0 || u32(layers->transforms[i]) >= remap.size())) {
                return false;
            }
        }
        return true;
    }
    u32 GetPass(u32 pass, u32* limits, GrStageRecord* out, u32* outLast) override {
        GrMatLayers layers;
        if (!CheckLayers(&layers)) return 0;
        if (!GrStageBuild(layers.count, layers.ops, layers.flags, pass, limits, out, outLast)) {
            return 0;
        }
        // Coordinates and transforms are passed as null because the loop below fills them in from
        // the file's own arrays.
        GrStageComplete(out, limits[pass], nullptr, nullptr);
        // The builder leaves the layer index in textureSlot, so it is saved in k before the file's
        // slot replaces it. For a record of layer 1 with slot 3 and transform 0, and a remap of
        // {5}, the record ends up with textureSlot 3 and transform 5. Closing records and records
        // without a texture stay as they are.
        for (u32 i = 0; i < limits[pass]; ++i) {
            GrStageRecord& r = out[i];
            if (r.alphaOp == kGrStageTerminator || r.textureSlot < 0) continue;
            const u32 k = u32(r.textureSlot);
            r.coordSource = layers.coords[k];
            r.textureSlot = s32(layers.slots[k]);
            r.transform = layers.transforms[k] == -1 ? -1 : s32(remap[u32(layers.transforms[k])]);
        }
        return 1;
    }
};

// Interns a finished candidate: an equal shading is returned (with a
// reference) and the candidate destroyed.
CIGrShading* InternShading(CIGrShading* candidate, std::vector<u8> identity,
                           void (*finish)(CIGrShading*)) {
    // The identity flags are fixed before finish runs, since finish adds derived bits to flags.
    // Lookups compare identityFlags; comparing flags would make a finished shading differ from an
    // equal fresh candidate.
    candidate->flags &= kGrShadingIdentityMask;
    candidate->identityFlags = candidate->flags;
    std::vector<u8> bytes;
    Append(bytes, candidate->identityFlags);
    Append(bytes, candidate->kind);
    bytes.insert(bytes.end(), identity.begin(), identity.end());
    candidate->hash = BytesHash(bytes);
    auto [first, last] = Shadings().equal_range(candidate->hash);
    for (auto it = first; it != last; ++it) {
        CIGrShading* s = it->second;
        // The kind test must stay in front of Equals, which casts without checking.
        if (s->kind == candidate->kind && s->identityFlags == candidate->identityFlags &&
            s->Equals(*candidate)) {
            s->AddRef();
            // The candidate's destructor also gives back what it holds, such as program or data
            // references. Callers must go on with the returned pointer and not with the candidate
            // they passed in.
            delete candidate;
            return s;
        }
    }
    Shadings().emplace(candidate->hash, candidate);
    // Derived counts and flags are worked out just once, for a shading that is really new.
    finish(candidate);
    candidate->AddRef();
    return candidate;
}

// Hashes and compares the texture pointers in order, so {A, B} and {B, A} are different sets and a
// repeated texture counts each time it appears. The caller gets one reference.
CIGrTextureSet* InternTextureSet(std::vector<CIGrTexture*> textures) {
    const u32 hash = HashKeyFromBytes(textures.data(), u32(textures.size() * sizeof(void*)));
    auto [first, last] = TextureSets().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second->Textures() == textures) {
            it->second->AddRef();
            return it->second;
        }
    }
    auto* set = new CIGrTextureSet(std::move(textures));
    set->hash = hash;
    TextureSets().emplace(hash, set);
    set->AddRef();
    return set;
}

// Translates material flags to shading flags. The first chain sets exactly one of 0x10, 0x8 and
// 0x4, the second at most one bit, and in both the earlier test wins. For example 0x200081 gives
// 0x10 and 0x2 for 0x80 and 0x1, then 0x1000000 for 0x200000, together 0x1000012.
u32 ShadingFlagsFrom(u32 f, u32 sortOrder) {
    u32 s = 0;
    if (f & 0x80) {
        s |= 0x10;
    } else if (f & 0x200000) {
        s |= 0x8;
    } else {
        s |= 0x4;
    }
    if (f & 0x1) s |= 0x2;
    if (f & 0x8) s |= 0x20;
    if (f & 0x10) s |= 0x40;
    if (f & 0x40) s |= 0x100;
    if (f & 0x20) s |= 0x80;
    if (f & 0x100000) {
        s |= 0x800000;
    } else if (f & 0x200000) {
        s |= 0x1000000;
    } else if (f & 0x400000) {
        s |= 0x2000000;
    } else if (f & 0x10000) {
        s |= 0x10000;
    }
    if (f & 0x1000000) s |= 0x80000;
    if (f & 0x800000) s |= 0x20000;
    if (f & 0x400) s |= 0x800 | 0x20000000;
    if (f & 0x8000) s |= 0x8000 | 0x20000000;
    // Sort order 1 is the one order that leaves a mark on the shading itself; the others are kept
    // by the material alone.
    if (sortOrder == 1) s |= 0x2000;
    return s;
}

// Needs a finished shading, because the finish functions set the translucent flag it reads. Zero
// asks for a default: 12, 13 or 14 by flag, otherwise 11 for translucent and 2 for opaque.
// Explicit orders 1 to 3 are for opaque shadings, 12 to 14 suit both, and the rest are for
// translucent ones. A mismatch is logged and replaced, so order 5 on an opaque shading becomes 2.
// The result is not zero, which IGrMaterialGetDrawInfo asserts.
u32 ChooseSortOrder(const CIGrShading* shading, u32 flags, u32 sortOrder) {
    KV_ASSERTM(sortOrder <= 16, "");
    const bool translucent = (shading->flags & GR_SHADING_TRANSLUCENT) != 0;
    if (sortOrder == 0) {
        if (flags & 0x100000) return 12;
        if (flags & 0x200000) return 13;
        if (flags & 0x400000) return 14;
        return translucent ? 11 : 2;
    }
    if (translucent && sortOrder <= 3) {
        LogPrintA(2, "Sort order %u not valid for translucent material", sortOrder);
        return 11;
    }
    if (!translucent && !(sortOrder <= 3 || (sortOrder >= 12 && sortOrder <= 14))) {
        LogPrintA(2, "Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}

// Takes over one reference to each of set and shading.
CIGrMaterial* InternMaterial(CIGrTextureSet* set, CIGrShading* shading, u32 flags,
                             u32 sortOrder) {
    const bool file = shading->IsFileShading();
    // These bits are dropped where the shading is not unordered, so requests that differ only in
    // them share one material. File shadings keep them.
    if (!file && !(shading->flags & GR_SHADING_UNORDERED)) flags &= ~0xE0000u;
    const u32 sort = file ? sortOrder : ChooseSortOrder(shading, flags, sortOrder);
    // Set and shading are interned already, so their addresses stand for their contents. The sort
    // order is left out of the hash and compared in the loop instead. For files it is not compared
    // at all, because IGrMaterialResolve overwrites it later.
    const u32 hash = flags ^ Fold(shading) ^ Fold(set);
    auto [first, last] = Materials().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        CIGrMaterial* m = it->second;
        if (m->textureSet == set && m->shading == shading && m->flags == flags &&
            (file || m->sortOrder == sort)) {
            m->AddRef();
            // The material found holds its own references to the same two objects, so the ones
            // handed in are surplus. A new material keeps them instead.
            set->Release();
            shading->Release();
            return m;
        }
    }
    auto* m = new CIGrMaterial();
    m->textureSet = set;
    m->shading = shading;
    m->flags = flags;
    m->sortOrder = sort;
    m->resolved = file ? 0 : 1;  // a file's parameters come with resolution
    m->hash = hash;
    Materials().emplace(hash, m);
    m->AddRef();
    return m;
}

// Derives counts and flags from the layers, of which there must be at least one. The counts are
// the highest index plus one, starting from -1: coordinates {0, -2, 1} give two sets plus the
// generated flag, and a shading with only negative coordinates gives zero.
void FinishLayers(CIGrShading* base) {
    auto* s = static_cast<CIGrShadingLayers*>(base);
    const u32 n = u32(s->ops.size());
    s32 coordMax = -1, transformMax = -1;
    bool anyNotOpaque = false, anyOpDiffers = false;
    for (u32 i = 0; i < n; ++i) {
        const u32 f = s->layerFlags[i];
        coordMax = std::max(coordMax, s->coords[i]);
        if (f & GR_LAYER_TRANSFORM) transformMax = std::max(transformMax, s->transforms[i]);
        if (s->coords[i] == -2 || s->coords[i] == -3) s->flags |= GR_SHADING_GENERATED;
        // A layer with the vertex colour blend flag does not also count as constant, even if bits
        // of 0x18 are set.
        if (f & GR_LAYER_VC_BLEND) {
            s->flags |= GR_SHADING_VC_BLEND;
        } else if (f & 0x18) {
            s->flags |= GR_SHADING_CONSTANT;
        }
        if (f & 0x60) s->flags |= GR_SHADING_VERTEX_COLOUR;
        if (!(f & GR_LAYER_OPAQUE)) anyNotOpaque = true;
        if (s->ops[i] != s->ops[0]) anyOpDiffers = true;
        if (f & GR_LAYER_NEW_GROUP) s->flags |= GR_SHADING_NEW_GROUP;
    }
    s->coordSetCount = u32(coordMax + 1);
    s->transformCount = u32(transformMax + 1);
    const u32 op0 = s->ops[0], opLast = s->ops[n - 1];
    if (op0 != 0) s->flags |= GR_SHADING_NO_REPLACE;
    // Translucent needs three things: a first op above 2, a last op that is neither 1 nor 2, and
    // at least one layer without the opaque flag. Such a shading is also unordered unless its ops
    // are all 3 or all 13. So {3, 3} stays ordered, while {3, 4} and a single 7 do not.
    if (op0 > 2 && opLast != 1 && opLast != 2 && anyNotOpaque) {
        s->flags |= GR_SHADING_TRANSLUCENT;
        if ((op0 != 3 && op0 != 13) || anyOpDiffers) s->flags |= GR_SHADING_UNORDERED;
    }
}

void FinishRecords(CIGrShading* base) {
    auto* s = static_cast<CIGrShadingRecords*>(base);
    s32 coordMax = -1, transformMax = -1;
    for (const GrStageRecord& r : s->records) {
        // Closing records hold INT_MAX as coordinate and transform, which would spoil the maxima
        // and overflow in the plus one below.
        if (r.alphaOp == kGrStageTerminator) continue;
        if (r.coordSource != INT_MAX) coordMax = std::max(coordMax, r.coordSource);
        if (r.flags & GR_LAYER_TRANSFORM) transformMax = std::max(transformMax, r.transform);
        if (r.coordSource == -2 || r.coordSource == -3) s->flags |= GR_SHADING_GENERATED;
        if (r.flags & GR_LAYER_NEW_GROUP) s->flags |= GR_SHADING_NEW_GROUP;
        if (s->kind == kStages) {
            if (r.argument & 0x30C) s->flags |= GR_SHADING_CONSTANT;
            if (r.argument & 0xC30) s->flags |= GR_SHADING_VERTEX_COLOUR;
            if (r.colourOp == 23 || r.alphaOp == 23) s->flags |= GR_SHADING_BUMP;
        } else if (r.flags & 0x800000) {
            s->flags |= GR_SHADING_BUMP;
        }
    }
    s->coordSetCount = u32(coordMax + 1);
    s->transformCount = u32(transformMax + 1);
    // A closing record keeps the blend of its pass in colourOp, so this list has one entry per
    // pass in pass order.
    std::vector<u32> blends;
    for (const GrStageRecord& r : s->records) {
        if (r.alphaOp == kGrStageTerminator) blends.push_back(r.colourOp);
    }
    if (s->kind == kStages) {
        if (std::find(blends.begin(), blends.end(), 0u) == blends.end()) {
            s->flags |= GR_SHADING_NO_REPLACE;
        }
        // Holds the opaque flag of the latest stage that does not merely keep alpha, and carries
        // over from pass to pass. A pass with blend 0 clears the translucent flag and ends the
        // search, so blends {3, 0} end up opaque. Blends 1, 2, 16, 17 and 18 reset the remembered
        // value. Any other blend makes the shading translucent if the remembered value is 0.
        u32 remembered = 0;
        for (const GrStageRecord& r : s->records) {
            if (r.alphaOp != kGrStageTerminator) {
                if (r.alphaOp != kGrStageKeep) remembered = r.flags & GR_LAYER_OPAQUE;
                continue;
            }
            const u32 b = r.colourOp;
            if (b == 0) {
                s->flags &= ~GR_SHADING_TRANSLUCENT;
                break;
            }
            if (b == 1 || b == 2 || b == 16 || b == 17 || b == 18) {
                remembered = 0;
            } else if (remembered == 0) {
                s->flags |= GR_SHADING_TRANSLUCENT;
            }
        }
        if (s->flags & GR_SHADING_TRANSLUCENT) {
            const bool allFirst = std::all_of(blends.begin(), blends.end(),
                                              [&](u32 b) { return b == blends[0]; });
            if (!allFirst || (blends[0] != 3 && blends[0] != 13)) s->flags |= GR_SHADING_UNORDERED;
        }
    } else if (!blends.empty() && blends[0] > 2) {
        // For programs the first pass alone decides about translucency, and the stage flags have
        // no say.
        s->flags |= GR_SHADING_TRANSLUCENT;
        // A mixture of 3 and 13 stays ordered here, while the stage branch above calls it
        // unordered.
        for (u32 b : blends) {
            if (b != 3 && b != 13) s->flags |= GR_SHADING_UNORDERED;
        }
    }
}

// Takes no references, which is left to the texture set, and casts without checking, so the
// objects must be textures.
std::vector<CIGrTexture*> TexturesFrom(u32 count, CRefObject* const* textures) {
    std::vector<CIGrTexture*> list;
    for (u32 i = 0; i < count; ++i) list.push_back(static_cast<CIGrTexture*>(textures[i]));
    return list;
}

// Brings the layers into a normal form before they are hashed, so that requests differing only in
// values without effect find the same shading. Missing optional arrays read as zeros. The caller
// gets one reference to the material.
CIGrMaterial* CreateLayered(u32 count, CRefObject* const* textures, const u32* ops,
                            const u32* layerFlags, const s32* coords, const s32* transforms,
                            u32 flags, u32 sortOrder) {
    if (layerFlags) GrStageValidateFlags(count, layerFlags);
    CIGrTextureSet* set = InternTextureSet(TexturesFrom(count, textures));
    auto* s = new CIGrShadingLayers();
    s->kind = kLayers;
    s->flags = ShadingFlagsFrom(flags, sortOrder);
    for (u32 i = 0; i < count; ++i) {
        s->ops.push_back(ops[i]);
        s->layerFlags.push_back(layerFlags ? layerFlags[i] : 0);
        s->coords.push_back(coords ? coords[i] : 0);
        s->transforms.push_back(transforms ? transforms[i] : 0);
    }
    for (u32 i = count; i-- > 0;) {
        u32& f = s->layerFlags[i];
        const u32 op = s->ops[i];
        // The opaque flag survives only with these six ops. As FinishLayers looks for layers
        // without it, removing it here can make a shading translucent.
        if ((f & GR_LAYER_OPAQUE) &&
            !(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8)) {
            f &= ~GR_LAYER_OPAQUE;
        }
        if (s->coords[i] < 0) {
            f |= 0x1000000;
        } else {
            f &= ~0x1000u;
        }
        // A transform index without the transform flag is ignored, so it is set to -1 to keep it
        // from making otherwise equal layers differ.
        if (!(f & GR_LAYER_TRANSFORM)) s->transforms[i] = -1;
    }
    std::vector<u8> identity;
    for (u32 i = 0; i < count; ++i) {
        Append(identity, s->ops[i]);
        Append(identity, s->layerFlags[i]);
        Append(identity, s->coords[i]);
        Append(identity, s->transforms[i]);
    }
    // s may have been deleted as a duplicate once this returns, so the identity had to be gathered
    // before and only shading is used after.
    CIGrShading* shading = InternShading(s, std::move(identity), FinishLayers);
    return InternMaterial(set, shading, flags, sortOrder);
}

// Passes null through. Otherwise the creator's reference is dropped once the handle exists, so m
// is not to be used after this call.
HGrMaterial NewHandle(CIGrMaterial* m) {
    if (!m) return nullptr;
    HGrMaterial h = HandleCreate(m, "HGrMaterial", FourCC("grmt"));
    m->Release();
    return h;
}

// Maps 17, 18, 19, 20, 21 and 22 to 1, 2, 4, 5, 7 and 8; other values pass unchanged. Applied
// before hashing, it lets both spellings of a blend share a shading.
u32 MapBlend(u32 b) {
    static const u32 kMap[6] = {1, 2, 4, 5, 7, 8};
    return b >= 17 && b <= 22 ? kMap[b - 17] : b;
}

}  // namespace

// Takes one reference per entry, so a texture listed twice is referenced twice; the destructor
// mirrors this.
CIGrTextureSet::CIGrTextureSet(std::vector<CIGrTexture*> textures)
    : CIGrIdObject(GR_ID_TEXTURE_SET), m_textures(std::move(textures)) {
    for (CIGrTexture* t : m_textures) t->AddRef();
}

CIGrTextureSet::~CIGrTextureSet() {
    // Leaves the table before the textures are released, so no lookup can meet a set whose
    // textures are going away.
    Erase(TextureSets(), hash, this);
    for (CIGrTexture* t : m_textures) t->Release();
}

// The ids are cached and gathered again when the clone count has moved or on first use. The
// returned pointer belongs to the set and holds until the next rebuild. A texture without data is
// listed as kGrIdNone.
const u32* CIGrTextureSet::Ids() {
    const u32 generation = GrTextureGetCloneCount();
    if (generation != m_generation || m_ids.size() != m_textures.size()) {
        m_ids.clear();
        for (CIGrTexture* t : m_textures) m_ids.push_back(t->data ? t->data->Id() : kGrIdNone);
        m_generation = generation;
    }
    return m_ids.data();
}

// Bit i stands for texture i, so cube textures at 0 and 2 give 5. Textures without data leave
// their bit clear, and those from index 32 on have no bit.
u32 CIGrTextureSet::CubeMask() {
    u32 mask = 0;
    for (u32 i = 0; i < m_textures.size() && i < 32; ++i) {
        if (m_textures[i]->data && m_textures[i]->data->GetKind() == 2) mask |= 1u << i;
    }
    return mask;
}

// Once the answer is yes it is kept and the textures are not asked again. Until then the loop runs
// to its end even after a miss, so each texture that has data is asked on every call.
u32 CIGrTextureSet::IsReady() {
    if (!m_ready) {
        m_ready = 1;
        for (CIGrTexture* t : m_textures) {
            if (!t->data || !t->data->IsReady()) m_ready = 0;
        }
    }
    return m_ready;
}

CIGrShading::~CIGrShading() {
    Erase(Shadings(), hash, this);
}

CIGrMaterial::~CIGrMaterial() {
    Erase(Materials(), hash, this);
    if (textureSet) textureSet->Release();
    if (shading) shading->Release();
}

HGrMaterial GrMaterialCreate(u32 count, const HHandle* textures, const u32* ops,
                             const u32* layerFlags, const s32* coordIndices,
                             const s32* transformIndices, u32 flags, u32 sortOrder) {
    KV_ASSERT(PropIsInteractive());
    KV_ASSERTM(count >= 1 && textures && ops && sortOrder <= 16, "");
    if (count < 1 || !textures || !ops || sortOrder > 16) return nullptr;
    // Finds the last layer above the bottom whose op is 0 and drops the layers below it. With ops
    // {4, 0, 7}, first becomes 1 and layers 1 and 2 remain. The arrays passed on below must all be
    // shifted by the same amount.
    u32 first = 0;
    for (u32 i = count; i-- > 1;) {
        KV_ASSERTM(ops[i] <= 15, "");
        if (ops[i] == 0 && first == 0) first = i;
    }
    KV_ASSERTM(ops[0] <= 15, "");
    count -= first;
    std::vector<CRefObject*> objects;
    for (u32 i = 0; i < count; ++i) {
        // Handles are resolved before anything is interned, so returning here leaves nothing to
        // undo.
        CRefObject* t = HandleGetObject(textures[first + i], FourCC("grtx"));
        KV_ASSERTM(t, "");
        if (!t) return nullptr;
        objects.push_back(t);
    }
    return NewHandle(CreateLayered(count, objects.data(), ops + first,
                                   layerFlags ? layerFlags + first : nullptr,
                                   coordIndices ? coordIndices + first : nullptr,
                                   transformIndices ? transformIndices + first : nullptr, flags,
                                   sortOrder));
}

// Works on objects rather than handles: no argument checks, and no dropping of layers below an op
// of 0 as in GrMaterialCreate.
CIGrMaterial* GrMaterialCreateObjectEx(u32 count, CRefObject* const* textures, const u32* ops,
                                       const u32* layerFlags, const s32* coordIndices,
                                       const s32* transformIndices, u32 flags, u32 sortOrder) {
    return CreateLayered(count, textures, ops, layerFlags, coordIndices, transformIndices, flags,
                         sortOrder);
}

CRefObject* GrMaterialCreateObject(CRefObject* texture, u32 op, u32 layerFlags, u32 flags,
                                   u32 sortOrder) {
    return GrMaterialCreateObjectEx(1, &texture, &op, &layerFlags, nullptr, nullptr, flags,
                                    sortOrder);
}

HGrMaterial GrMaterialCreateStages(u32 passCount, const u32* blends, const u32* stageCounts,
                                   u32 stageCount, const u32* arguments, const HHandle* textures,
                                   const u32* colourOps, const u32* alphaOps,
                                   const u32* stageFlags, const s32* coordIndices,
                                   const s32* transformIndices, u32 flags, u32 sortOrder) {
    KV_ASSERT(PropIsInteractive());
    KV_ASSERTM(passCount && blends && stageCounts && arguments && textures && colourOps &&
                   alphaOps && sortOrder <= 16,
               "");
    if (!passCount || !blends || !stageCounts || !arguments || !textures || !colourOps ||
        !alphaOps || sortOrder > 16) {
        return nullptr;
    }
    // Repeated textures share one place in the set. Handles {A, null, A, B} give the set {A, B}
    // and the slots {0, -1, 0, 1}. For a new texture the distance to end() is the index push_back
    // is about to fill, so the slot has to be taken first.
    std::vector<CIGrTexture*> set;
    std::vector<s32> slots;
    for (u32 i = 0; i < stageCount; ++i) {
        auto* t = static_cast<CIGrTexture*>(HandleGetObject(textures[i], FourCC("grtx")));
        if (!t) {
            slots.push_back(-1);
            continue;
        }
        auto it = std::find(set.begin(), set.end(), t);
        slots.push_back(s32(it - set.begin()));
        if (it == set.end()) set.push_back(t);
    }
    auto* s = new CIGrShadingRecords();
    s->kind = kStages;
    s->flags = ShadingFlagsFrom(flags, sortOrder);
    // Counts through all passes without a reset, as the stage arrays are laid end to end.
    u32 stage = 0;
    for (u32 p = 0; p < passCount; ++p) {
        // The bits of 0x480000 spread from the stage that sets them to the later stages of the
        // same pass and to its closing record, but not into the next pass.
        u32 carried = 0;
        for (u32 j = 0; j < stageCounts[p]; ++j, ++stage) {
            KV_ASSERTM(stage < stageCount && colourOps[stage] <= 23 && alphaOps[stage] <= 23, "");
            GrStageRecord r{};
            r.argument = arguments[stage];
            r.colourOp = colourOps[stage];
            r.alphaOp = alphaOps[stage];
            r.flags = (stageFlags ? stageFlags[stage] : 0) | carried;
            carried |= r.flags & 0x480000;
            r.textureSlot = slots[stage];
            r.coordSource = coordIndices ? coordIndices[stage] : 0;
            r.transform = (r.flags & GR_LAYER_TRANSFORM) && transformIndices
                              ? transformIndices[stage]
                              : -1;
            r.program = r.program2 = -1;
            if (r.coordSource < 0) {
                r.flags |= 0x1000000;
            } else {
                r.flags &= ~0x1000u;
            }
            if (r.colourOp == 23 || r.alphaOp == 23) r.flags |= 0x800000;
            s->records.push_back(r);
        }
        // Closes the pass with its blend in colourOp; the count stored next includes this record,
        // as GetPass expects.
        s->records.push_back({INT_MAX, MapBlend(blends[p]), 24, carried, -1, INT_MAX, INT_MAX,
                              -1, -1});
        s->passCounts.push_back(stageCounts[p] + 1);
    }
    std::vector<u8> identity;
    for (u32 c : s->passCounts) Append(identity, c);
    for (const GrStageRecord& r : s->records) Append(identity, r);
    CIGrTextureSet* textureSet = InternTextureSet(std::move(set));
    CIGrShading* shading = InternShading(s, std::move(identity), FinishRecords);
    return NewHandle(InternMaterial(textureSet, shading, flags, sortOrder));
}

HGrMaterial GrMaterialCreateFromPrograms(u32 passCount, const HHandle* programs,
                                         const HHandle* secondPrograms, const u32* stageCounts,
                                         const HHandle* textures, const u32* stageFlags,
                                         const s32* coordIndices, const s32* transformIndices,
                                         const u32* blends, u32 flags, u32 sortOrder) {
    KV_ASSERT(PropIsInteractive());
    KV_ASSERTM(passCount && programs && stageCounts && textures && blends && sortOrder <= 16, "");
    if (!passCount || !programs || !stageCounts || !textures || !blends || sortOrder > 16) {
        return nullptr;
    }
    auto* s = new CIGrShadingRecords();
    s->kind = kPrograms;
    s->flags = (ShadingFlagsFrom(flags, sortOrder) & 0x2381B9FE) | GR_SHADING_PROGRAMS;
    // Set by the presence of the array, even if the handles in it are null.
    if (secondPrograms) s->flags |= GR_SHADING_SECOND_PROGRAMS;
    std::vector<CIGrTexture*> set;
    u32 stage = 0;
    for (u32 p = 0; p < passCount; ++p) {
        KV_ASSERTM(blends[p] <= 23, "");
        CIGrMaterialProgram* program = GrMaterialProgramFromHandle(programs[p]);
        CIGrMaterialProgram* second =
            secondPrograms ? GrMaterialProgramFromHandle(secondPrograms[p]) : nullptr;
        KV_ASSERTM(program, "");
        // The references belong to the shading from here on. If InternShading finds an equal one,
        // deleting the candidate gives them back.
        for (CIGrMaterialProgram* held : {program, second}) {
            if (held) {
                held->AddRef();
                s->programs.push_back(held);
            }
        }
        // Unlike GrMaterialCreateStages, repeated textures are not merged: the slot is simply the
        // running stage number. That is why the identity can do without it.
        for (u32 j = 0; j < stageCounts[p]; ++j, ++stage) {
            auto* t = static_cast<CIGrTexture*>(HandleGetObject(textures[stage], FourCC("grtx")));
            KV_ASSERTM(t, "");
            set.push_back(t);
            GrStageRecord r{3, 0, 16, stageFlags ? stageFlags[stage] : 0, s32(stage),
                            coordIndices ? coordIndices[stage] : 0, -1, -1, -1};
            if ((r.flags & GR_LAYER_TRANSFORM) && transformIndices) {
                r.transform = transformIndices[stage];
            }
            if (r.coordSource < 0) r.flags |= 0x1000000;
            s->records.push_back(r);
        }
        // The closing record carries the ids of the pass's programs, with -1 for none, and the
        // blend as given, without MapBlend.
        s->records.push_back({INT_MAX, blends[p], 24, 0, -1, INT_MAX, INT_MAX,
                              program ? s32(program->Id()) : -1,
                              second ? s32(second->Id()) : -1});
        s->passCounts.push_back(stageCounts[p] + 1);
    }
    std::vector<u8> identity;
    for (u32 c : s->passCounts) Append(identity, c);
    for (const GrStageRecord& r : s->records) {
        Append(identity, r.colourOp);
        Append(identity, r.coordSource);
        Append(identity, r.flags);
        Append(identity, r.transform);
        Append(identity, r.program);
        Append(identity, r.program2);
    }
    CIGrTextureSet* textureSet = InternTextureSet(std::move(set));
    CIGrShading* shading = InternShading(s, std::move(identity), FinishRecords);
    return NewHandle(InternMaterial(textureSet, shading, flags, sortOrder));
}

HGrMaterial GrMaterialCreateColorDefault(const u8* rgba) {
    return GrMaterialCreateColor(rgba, 0, 0);
}

CIGrMaterial* GrMaterialFromHandle(HGrMaterial material) {
    return static_cast<CIGrMaterial*>(HandleGetObject(material, FourCC("grmt")));
}

void IGrMaterialGetDrawInfo(CRefObject* object, GrMaterialDrawInfo* out) {
    auto* m = static_cast<CIGrMaterial*>(object);
    // Resolving comes first, since a file material gets its real sort order and its shading the
    // file's added flags only then.
    IGrMaterialResolve(m);
    KV_ASSERT(m->shading && m->sortOrder != 0);
    out->shadingId = m->shading->Id();
    out->shadingFlags = m->shading->flags;
    out->textureSetId = m->textureSet->Id();
    out->materialFlags = m->flags;
    out->sortOrder = m->sortOrder;
}

u32 IGrMaterialIsReady(CRefObject* object) {
    auto* m = static_cast<CIGrMaterial*>(object);
    IGrMaterialResolve(m);
    if (!m->valid) return 0;
    // Without flag 0x2 a valid material reports ready whatever the state of its textures.
    if (!(m->flags & 0x2)) return 1;
    return m->resolved && m->textureSet->IsReady();
}

u32 GrMaterialIsReadyHandle(HGrMaterial material) {
    CIGrMaterial* m = GrMaterialFromHandle(material);
    return m ? IGrMaterialIsReady(m) : 0;
}

u32 GrMaterialIsValid(CRefObject* object) {
    auto* m = static_cast<CIGrMaterial*>(object);
    IGrMaterialResolve(m);
    return m->valid;
}

void IGrMaterialRequestTextures(CRefObject* object, u32 deviceId, u32 parameterIndex,
                                float priority) {
    auto* m = static_cast<CIGrMaterial*>(object);
    // Works on an unresolved file material too, because GetParam reads the data block directly.
    GrIdRequest(deviceId, m->textureSet->Count(), m->textureSet->Ids(),
                m->shading->GetParam(parameterIndex), priority);
}

u32 IGrMaterialGetCoordSetCount(CRefObject* object) {
    auto* m = static_cast<CIGrMaterial*>(object);
    // The coordinate set count of a file shading is zero or stale until resolution has stored it.
    IGrMaterialResolve(m);
    return m->shading->coordSetCount;
}

u32 IGrMaterialGetTransformCount(CRefObject* object) {
    auto* m = static_cast<CIGrMaterial*>(object);
    IGrMaterialResolve(m);
    return m->shading->transformCount;
}

u32 GrMatHasProgram(CRefObject* object) {
    auto* m = static_cast<CIGrMaterial*>(object);
    if (m->shading->flags & GR_SHADING_PROGRAMS) return 1;
    if (!m->shading->IsFileShading()) return 0;
    return GrMaterialDataFindChunk(static_cast<CIGrShadingAmat*>(m->shading)->data, kChunkDx9s)
               ? 1
               : 0;
}

// The value is the shading's id, so materials that differ only in textures or material flags can
// return the same one.
u32 GrMaterialGetKind(CRefObject* object) {
    return static_cast<CIGrMaterial*>(object)->shading->Id();
}

void DdiTextureSetGetIds(u32 textureSetId, u32* outCount, const u32** outIds) {
    auto* set = static_cast<CIGrTextureSet*>(GrIdLookup(GR_ID_TEXTURE_SET, textureSetId));
    *outCount = set->Count();
    *outIds = set->Ids();
}

u32 DdiMaterialBind(u32 shadingId, u32 pass, u32* limits, void* outRecords, u32* outShadingFlags,
                    u32* outLastPass) {
    auto* s = static_cast<CIGrShading*>(GrIdLookup(GR_ID_MATERIAL, shadingId));
    auto* out = static_cast<GrStageRecord*>(outRecords);
    *outShadingFlags = s->flags;
    *outLastPass = 0;
    // A pass needs room for at least two records, a stage and its closing record. The fallback is
    // copied even when limits[pass] says less, so out must always have space for two. Reporting it
    // as the last pass ends the caller's loop.
    if (pass < 8 && limits[pass] >= 2 && s->GetPass(pass, limits, out, outLastPass)) return 1;
    if (pass < 8) limits[pass] = 2;
    std::memcpy(out, kFallback, sizeof kFallback);
    *outLastPass = 1;
    return 0;
}

u32 DdiMaterialQuery(u32 shadingId) {
    return static_cast<CIGrShading*>(GrIdLookup(GR_ID_MATERIAL, shadingId))->IsFileShading();
}

HGrMaterial GrMaterialCreateColor(const u8* rgba, u32 flags, u32 textureFlags) {
    HHandle texture = GrTextureCreateColorEx(rgba, textureFlags);
    if (!texture) return nullptr;
    // Full alpha uses op 0, anything less op 7. With no flags, alpha 255 therefore gets sort order
    // 2, while alpha 128 makes FinishLayers mark the shading translucent and gets 11.
    const u32 op = rgba[3] == 255 ? 0 : 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, flags, 0);
    // The texture set holds its own reference, so the handle is no longer needed, whether or not
    // the material was created.
    HandleFree(texture);
    return material;
}

namespace {

// A file-shaded material on the data block (taking over its reference),
// unresolved: the file's sort order and checks come with resolution.
HGrMaterial CreateFileMaterial(CIGrMaterialData* data, u32 textureCount, const HHandle* textures,
                               u32 transformCount, const u32* transforms, u32 flags) {
    KV_ASSERTM((flags & 0x718418) == 0, "");
    KV_ASSERTM(textureCount == 0 || textures, "");
    KV_ASSERTM(transformCount == 0 || transforms, "");
    std::vector<CIGrTexture*> list;
    for (u32 i = 0; i < textureCount; ++i) {
        auto* t = static_cast<CIGrTexture*>(HandleGetObject(textures[i], FourCC("grtx")));
        KV_ASSERTM(t, "");
        if (!t) {
            // The data reference was handed over by the caller, so it has to be given back on this
            // way out.
            data->Release();
            return nullptr;
        }
        list.push_back(t);
    }
    // Maps fewer flags than ShadingFlagsFrom and sets none by default; the file's own flags are
    // added by IGrMaterialResolve.
    u32 shadingFlags = 0;
    if (flags & 0x80) shadingFlags |= 0x10;
    if (flags & 0x1) shadingFlags |= 0x2;
    if (flags & 0x40) shadingFlags |= 0x100;
    if (flags & 0x20) shadingFlags |= 0x80;
    if (flags & 0x4000) shadingFlags |= 0x1000;

    CIGrTextureSet* set = InternTextureSet(std::move(list));
    auto* s = new CIGrShadingAmat();
    s->kind = kFile;
    s->data = data;  // takes the reference
    s->remap.assign(transforms, transforms + transformCount);
    s->textureCount = set->Count();
    s->flags = shadingFlags;
    std::vector<u8> identity;
    Append(identity, Fold(data));
    Append(identity, s->textureCount);
    for (u32 r : s->remap) Append(identity, r);
    CIGrShading* shading = InternShading(s, std::move(identity), [](CIGrShading* base) {
        auto* f = static_cast<CIGrShadingAmat*>(base);
        // The count is the highest remapped index plus one, not the number of entries: a remap of
        // {4, 0} gives 5.
        u32 top = 0;
        for (u32 r : f->remap) top = std::max(top, r + 1);
        f->transformCount = top;
    });
    // Sort order 2 is a placeholder until resolution. InternMaterial does not compare it for
    // files, so a material already resolved to another order is still found.
    return NewHandle(InternMaterial(set, shading, flags, 2));
}

std::string FileNameText(const CIGrMaterialData* data) {
    const char16_t* name = GrMaterialDataFileName(data);
    if (!name) return "(embedded)";
    // A UTF-16 unit needs at most three bytes in UTF-8, and one more is for the terminator.
    // Returning through c_str() cuts off the unused zeros.
    std::string text(StrLenW(name) * 3 + 1, '\0');
    StrToUtf8(text.data(), name, u32(text.size()));
    return text.c_str();
}

}  // namespace

// Applies the file's parameters once its data is there (read now if needed).
void IGrMaterialResolve(CIGrMaterial* m) {
    // Runs once per material, whether it turns out valid or not, so its messages are not repeated
    // by later queries.
    if (m->resolved) return;
    KV_ASSERTM(m->shading->IsFileShading(), "");
    auto* f = static_cast<CIGrShadingAmat*>(m->shading);
    CIGrMaterialData* data = f->data;
    CIGrTextureSet* set = m->textureSet;
    bool valid = true;
    // These starting values are what the shading and the material receive below if the header
    // check fails.
    GrMatParams params{0, 0, 0, 2, 0, 0};
    const char* reason = GrMaterialDataCheckHeader(data);
    if (*reason) {
        // A file's own failures were logged when it was read.
        if (!data->fromFile) LOG_KEYED(2, "Failed to load material from memory: %s", reason);
        valid = false;
    } else if (!GrMaterialParseParams(data, &params)) {
        valid = false;
    }
    if (valid) {
        if (params.textureCount != set->Count()) {
            LOG_KEYED(0, "Material expected %u textures but got %u.", params.textureCount,
                      set->Count());
            // Too few textures make the material invalid, while a surplus is only logged. The
            // transform count below is treated alike, and a cube mask mismatch is just logged.
            if (set->Count() < params.textureCount) valid = false;
        }
        const u32 cubes = set->CubeMask();
        if (params.cubeMask != cubes) {
            if (data->fromFile) {
                LOG_KEYED(2, "Material '%s' texture types 0x%x don't match collage 0x%x!",
                          FileNameText(data).c_str(), params.cubeMask, cubes);
            } else {
                LOG_KEYED(2, "Embedded material texture types 0x%x don't match collage 0x%x!",
                          params.cubeMask, cubes);
            }
        }
        const u32 transformCount = u32(f->remap.size());
        if (params.transformCount != transformCount) {
            LOG_KEYED(0, "Material %s expected %u texture transform indices but got %u.",
                      FileNameText(data).c_str(), params.transformCount, transformCount);
            if (transformCount < params.transformCount) valid = false;
        }
    }
    f->coordSetCount = params.coordSetCount;
    // The file's flags are part of what the shading draws: kept past the
    // identity mask, the same for every material on this data block.
    f->flags |= params.addedFlags;
    if (valid) {
        GrMatLayers layers;
        valid = f->CheckLayers(&layers);
        // An effect-only file (no layers, a precompiled effect) is drawn by its
        // effect; its stages simply produce no pass.
        if (!valid && !GrMaterialDataFindChunk(data, kChunkGrsn) && GrMaterialDataFindChunk(data, kChunkDx9s))
            valid = true;
    }
    // Changing the sort order of a material already in the table does no harm, because its hash
    // does not include it.
    m->sortOrder = params.sortOrder;
    m->valid = valid ? 1 : 0;
    m->resolved = 1;
}

HGrMaterial GrMaterialCreateFromData(u32 size, const void* image, u32 textureCount,
                                     const HHandle* textures, u32 transformCount,
                                     const u32* transforms, u32 flags) {
    KV_ASSERT(PropIsInteractive());
    KV_ASSERTM(image || size == 0, "");
    // The new data reference passes straight to CreateFileMaterial, which keeps or releases it.
    HGrMaterial h = CreateFileMaterial(GrMaterialDataCreate(size, image), textureCount, textures,
                                       transformCount, transforms, flags);
    // Resolved at once, so problems in the image are logged during creation. The handle is
    // returned even for an invalid material; GrMaterialIsValid tells them apart.
    if (h) IGrMaterialResolve(GrMaterialFromHandle(h));
    return h;
}

HGrMaterial GrMaterialLoad(const char16_t* name, u32 textureCount, const HHandle* textures,
                           u32 transformCount, const u32* transforms, u32 flags) {
    KV_ASSERT(PropIsInteractive());
    KV_ASSERTM(name && *name, "");
    // Left unresolved, so the checks wait for the first query that calls IGrMaterialResolve.
    return CreateFileMaterial(GrMaterialFileOpenData(name), textureCount, textures,
                              transformCount, transforms, flags);
}

const void* DdiMaterialGetChunk(u32 shadingId, u32 chunkId, u32* outShadingFlags,
                                const u32** outRemap, u32* outTransformCount) {
    auto* s = static_cast<CIGrShading*>(GrIdLookup(GR_ID_MATERIAL, shadingId));
    KV_ASSERTM(s->IsFileShading(), "");
    // The kind was asserted just above, as only file shadings have a data block and a remap. The
    // pointers handed out belong to the shading and live no longer than it does. Nothing is
    // resolved here, so the flags include the file's additions only if a material on this shading
    // was resolved before.
    auto* f = static_cast<CIGrShadingAmat*>(s);
    *outShadingFlags = f->flags;
    *outRemap = f->remap.data();
    *outTransformCount = u32(f->remap.size());
    return GrMaterialDataFindChunk(f->data, chunkId);
}
