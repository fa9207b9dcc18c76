/*
 * Merges the geosets, clouds and cloth of several part models made for one skeleton into one
 * output geometry, with one geoset per distinct material, and cuts the skeleton down to the bones
 * still in use. ModelCombine checks each part whole before entering it, pools its vertices by bone
 * group, unites the vertices parts share along seams, then numbers groups, bones and materials and
 * writes the arrays into one block. The checks that can fail the run come before the first change
 * to the output or the skeleton. The record pools are static, so runs must not overlap.
 */
#include "models/MdlCombine.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "models/MdlBuild.h"
#include "models/MdlDecompCloth.h"
#include "models/MdlFvf.h"
#include "models/MdlLoad.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// The run's bookkeeping records. Each kind comes from its own pool, emptied
// at the end of every run.
namespace MdlCombine {

struct CopyVertex;
struct SeamCopyCmd;
struct SeamVertex;

// A set of one to four bones, sorted and without duplicates, that vertices of one combined
// material follow. The number stays -1 while no vertex uses the group, and a group without a
// number is not written.
struct GroupData {
    u32 count = 0;
    u32 bones[4] = {};
    u32 hash = 0;
    s32 number = -1;
    u32 flags = 0;  // 1 holds copies, 2 referenced by a geoset
    std::vector<CopyVertex*> copies;
};

// Either a run of consecutive source vertices in one group or a single seam vertex; seam and
// command are set for the seam kind alone.
struct CopyVertex {
    const u8* source = nullptr;  // the source geoset's vertex buffer
    u32 first = 0, count = 0;
    u32 geoset = 0;  // the source geoset within its combined material
    SeamVertex* seam = nullptr;
    GroupData* group = nullptr;
    SeamCopyCmd* command = nullptr;
};

struct SeamGroup {
    GroupData* group = nullptr;
};

// The copies of one seam vertex that become a single output vertex of one material: first is
// written, the ones in more are pointed at it.
struct SeamCopyCmd {
    CopyVertex* first = nullptr;
    GroupData* group = nullptr;
    u32 material = 0;
    std::vector<CopyVertex*> more;
};

// A point where geosets meet, found by its pair of key words. Position and normal come from the
// first copy entered and are written to the later ones too, so the parts join without a gap.
struct SeamVertex {
    u32 keyA = 0, keyB = 0;
    float position[3] = {}, normal[3] = {};
    float weight = 1.0f;
    u32 hash = 0;
    std::vector<SeamGroup*> groups;
    std::vector<SeamCopyCmd*> copies;
};

}  // namespace MdlCombine

namespace IMdlCombine {

using namespace MdlCombine;

// A deque does not move its items as it grows, which the plain pointers between the records rely
// on.
template <typename T>
struct Pool {
    const char* typeName;
    std::deque<T> items;
    T* New() { return &items.emplace_back(); }
    void Clear() { items.clear(); }
};

Pool<GroupData> s_groups{"MdlCombine::GroupData", {}};
Pool<CopyVertex> s_copies{"MdlCombine::CopyVertex", {}};
Pool<SeamVertex> s_seams{"MdlCombine::SeamVertex", {}};
Pool<SeamGroup> s_seamGroups{"MdlCombine::SeamGroup", {}};
Pool<SeamCopyCmd> s_seamCopies{"MdlCombine::SeamCopyCmd", {}};

constexpr u32 kNoName = 0xFFFFFFFFu;

// Rotates left by three bits, so that the order of the mixed words counts: 0x20000001 becomes
// 0x00000009, its top bits coming back at the bottom.
u32 Rotl3(u32 v) {
    return v << 3 | v >> 29;
}

// A combined name list: equal names (case-insensitive) share one index.
struct NameList {
    std::vector<std::u16string> names;
    std::unordered_map<u32, std::vector<u32>> hash;
    // The name index first entered for each of the slots 0 to 5. Later stages of the same slot
    // take it whatever texture they name, so one slot means one texture across the parts.
    u32 slotFirst[6] = {kNoName, kNoName, kNoName, kNoName, kNoName, kNoName};

    u32 Enter(const std::u16string& name) {
        std::vector<u32>& bucket = hash[StrHashIW(name.c_str())];
        for (u32 k : bucket)
            if (!StrCmpIW(names[k].c_str(), name.c_str())) return k;
        bucket.push_back(u32(names.size()));
        names.push_back(name);
        return u32(names.size() - 1);
    }
};

// A relative name joined to the part file's directory.
std::u16string Joined(const ModelGeometry* part, const std::u16string& name) {
    const bool relative = !name.empty() && name[0] != u'\\' && name[0] != u'/' &&
                          !(name.size() > 1 && name[1] == u':') && !FileNameToId(name.c_str());
    if (!relative || FileNameToId(part->name.c_str())) return name;
    char16_t dir[520], full[520];
    PathGetDir(dir, part->name.c_str(), 520);
    if (!dir[0]) return name;
    PathCombine(full, dir, name.c_str(), 520);
    return full;
}

struct Source {
    const ModelPart* part = nullptr;
    std::vector<GroupData*> groupOf;  // by the vertex's group index
    std::vector<u32> remap;           // source vertex to output vertex
};

// One output material and what is drawn with it. Geosets, clouds and cloth whose material keys are
// equal gather here; a material that has clouds or cloth alone keeps its vertex list empty.
struct Combined {
    std::vector<u32> key;  // the content the lookup compares
    u32 hash = 0;
    u32 kind = 0;  // 0 plain, 1 shader
    u32 visGroup = 0;
    const ModelGeometry* geometry = nullptr;
    u32 material = 0;                // the source record's index in its part
    std::vector<u32> textures;       // per stage: the combined texture index
    u32 shader = 0;                  // combined shader-name index
    GrFvf format = 0;
    u32 vertexSize = 0;
    std::vector<Source> sources;
    std::vector<GroupData*> groups;  // in creation order
    std::unordered_multimap<u32, GroupData*> groupHash;
    std::vector<u8> vertices;
    u32 vertexCount = 0;
    std::vector<u16> indices[3];
    u32 output = 0;
    std::vector<std::pair<const ModelGeometry*, u32>> clouds;  // part and emitter
    std::vector<std::pair<const ModelGeometry*, u32>> cloth;   // part and piece
};

// The state of one run. The combined materials live in storage, a deque, so the pointers in the
// list and the hash stay good as more are added.
struct Run {
    ModelGeometry* out;
    ModelSkeleton* skeleton;
    const HHandle* slotTextures;
    NameList textures, shaders;
    std::vector<Combined*> materials;
    std::deque<Combined> storage;
    std::unordered_multimap<u32, Combined*> materialHash;
    std::unordered_map<u64, SeamVertex*> seamHash;
    std::vector<SeamVertex*> seams;  // in creation order
    std::vector<u8> boneState;       // 0 dropped, 1 in use, 2 kept for a child or an attach point
    u32 visibilityGroups = 0;
    std::vector<u32> attachNew;  // the skeleton's attach points in the merged list (kNoName: dropped)
};

// Equal hashes are a hint; the whole key has to match, so a collision cannot merge two different
// materials.
Combined* FindMaterial(Run& run, const std::vector<u32>& key, u32 hash) {
    auto range = run.materialHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key == key) return it->second;
    return nullptr;
}

// A material's lookup key, its hash and its per-stage texture indices, names
// entered into the given lists. kNoName in skipSlot: every slot it uses is
// filled; otherwise the empty slot it needs.
struct MaterialKey {
    std::vector<u32> key, textures;
    u32 hash = 0, kind = 0, shader = 0;
    u32 emptySlot = kNoName;
    bool tooManyNames = false;
};

// The low seven bits are the part's texture index and bit 0x80 is carried over: 0x83 names texture
// 3, and if its name is entered at index 5 the result is 0x85.
u32 StageTexture(const ModelGeometry* g, NameList& names, u32 slot, u32 texture) {
    const u32 index = texture & 0x7F;
    if (index >= g->textures.size()) return texture;  // a stage without texture
    slot &= 0x1F;
    if (slot < 6) {
        if (names.slotFirst[slot] == kNoName) names.slotFirst[slot] = names.Enter(Joined(g, g->textures[index]));
        return names.slotFirst[slot] | (texture & 0x80);
    }
    return names.Enter(Joined(g, g->textures[index])) | (texture & 0x80);
}

MaterialKey KeyOf(const Run& run, const ModelGeometry* g, u32 material, u32 visGroup, NameList& textures,
                  NameList& shaders) {
    // A material index counts the plain materials first and goes on into the shader table. The
    // visibility group is part of the key, so pieces that can be hidden apart do not merge.
    MaterialKey k;
    // Bit 0x10 of the output's flags says that the caller supplies the slot textures; then a slot
    // 0 to 5 without a handle, or a null array, counts as empty.
    const bool slotsGiven = (run.out->flags & 0x10) != 0;
    auto slotEmpty = [&](u32 slot) {
        slot &= 0x1F;
        return slotsGiven && slot < 6 && !(run.slotTextures && run.slotTextures[slot]);
    };
    if (material < g->materials.size()) {
        const ModelMaterial& m = g->materials[material];
        const ModelStages& st = g->stages;
        // The leading 0 or 1 keeps plain and shader keys from matching each other.
        k.key = {0, visGroup, m.materialFlags, m.textureFlags, m.sortOrder, m.stageCount, m.blendKind};
        u32 h = m.materialFlags;
        for (u32 s = m.firstStage; s < m.firstStage + m.stageCount; ++s) {
            if (slotEmpty(st.slot[s])) k.emptySlot = st.slot[s] & 0x1F;
            const u32 tex = StageTexture(g, textures, st.slot[s], st.texture[s]);
            k.textures.push_back(tex);
            const u32 words[] = {st.slot[s] & 0x1F, st.flags[s], st.op[s], st.valueA[s], st.animKey[s], tex};
            k.key.insert(k.key.end(), std::begin(words), std::end(words));
            for (u32 w : words) h ^= w;
            h = Rotl3(h);
        }
        k.hash = h;
        return k;
    }
    const ModelShaderMaterial& m = g->shaderTable[material - g->materials.size()];
    k.kind = 1;
    k.shader = shaders.Enter(Joined(g, g->shaders[m.shaderIndex]));
    k.key = {1, visGroup, m.materialFlags, m.textureFlags, k.shader, m.stageCount, m.slotCount, m.endArg - m.firstArg};
    u32 h = m.materialFlags ^ k.shader;
    // The stage range is clipped to the table's end, so textures may hold fewer entries than
    // stageCount; the output loop goes by its size.
    for (u32 s = m.firstStage; s < m.firstStage + m.stageCount && s < g->stageRefs.size(); ++s) {
        const ModelStageRef& r = g->stageRefs[s];
        if (slotEmpty(r.slot)) k.emptySlot = r.slot & 0x1F;
        const u32 tex = StageTexture(g, textures, r.slot, r.texture);
        k.textures.push_back(tex);
        k.key.insert(k.key.end(), {r.flags, r.slot & 0x1F, tex});
        h = Rotl3(h ^ tex);
    }
    for (u32 a = m.firstArg; a < m.endArg; ++a) {
        const ModelShaderArg& arg = g->args[a];
        // The name's length goes before its characters, so a name cannot run into the words that
        // follow it in the key.
        const size_t n = std::strlen(arg.name);
        k.key.insert(k.key.end(), {arg.flags, arg.track, u32(n)});
        for (size_t c = 0; c < n; ++c) k.key.push_back(u8(arg.name[c]));
    }
    for (u32 c = m.firstSlot; c < m.firstSlot + m.slotCount && c < g->constSlots.size(); ++c)
        k.key.insert(k.key.end(), {g->constSlots[c].flags, g->constSlots[c].animKey});
    k.hash = h;
    return k;
}

u32 GroupHash(const u32* bones, u32 count) {
    // Depends on the order, hence the sorted input: bones {2, 5} give 168, while {5, 2} would give
    // 336.
    u32 h = 0;
    for (u32 k = 0; k < count; ++k) h = Rotl3(h ^ bones[k]);
    return h;
}

// Takes bones sorted and without duplicates, at most four. Groups are found by their set within
// one material, so geosets of different parts that follow the same bones share a group.
GroupData* FindOrMakeGroup(Combined* c, const u32* sortedBones, u32 count) {
    const u32 h = GroupHash(sortedBones, count);
    auto range = c->groupHash.equal_range(h);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->count == count && std::equal(sortedBones, sortedBones + count, it->second->bones))
            return it->second;
    GroupData* g = s_groups.New();
    g->count = count;
    std::copy(sortedBones, sortedBones + count, g->bones);
    g->hash = h;
    c->groups.push_back(g);
    c->groupHash.emplace(h, g);
    return g;
}

void LogLimit(const ModelGeometry* part, const char* what) {
    char16_t shown[520];
    ModelFileShownName(part->name, shown, 520);
    LogPrintA(2, "MdlCombine: '%S' left out of the combination: %s", shown, what);
}

// A cloth piece's matrix slots (its second table): bones of the skeleton,
// like a geoset's bone list.
u32 ClothSlotCount(const u8* piece) {
    return LeGet32(piece + 4);
}

// The second table starts after the header and the first table, whose count is the piece's first
// word: with 10 entries it begins 40 bytes past the header.
u8* ClothSlots(u8* piece) {
    return piece + kMdlClothRuntimeHeader + 4 * u64(LeGet32(piece));
}

const u8* ClothSlots(const u8* piece) {
    return piece + kMdlClothRuntimeHeader + 4 * u64(LeGet32(piece));
}

// The part's limits, checked before any of its data enters the run. Gives
// the visibility group numbers (1-based, 0 none) of the geosets, of the
// clouds (emitters) and of the cloth pieces, or a reason.
const char* CheckPart(const Run& run, const ModelGeometry* g, std::vector<u32>* geosetGroup,
                      std::vector<u32>* cloudGroup, std::vector<u32>* clothGroup) {
    // These records are not carried into the output, so a part that has them is refused whole.
    if (g->lightCount || g->lightAnimCount) return "it has lights";
    if (g->lightningCount) return "it has lightning";
    if (g->streakDefinitions || g->streakSources) return "it has streaks";
    const u32 bones = u32(run.skeleton->boneTracks.size());
    const u32 materials = u32(g->materials.size() + g->shaderTable.size());
    for (const u8* piece : g->cloth) {
        if (ModelClothMaterial(piece) >= materials) return "a cloth piece names no material";
        for (u32 x = 0; x < ClothSlotCount(piece); ++x)
            if (LeGet32(ClothSlots(piece) + 4 * u64(x)) >= bones) return "a cloth piece on a bone past the skeleton's bones";
    }
    for (u32 k = 0; k < g->emitters; ++k) {
        const u8* e = g->emitterRecords + 88 * u64(k);
        if (LeGet32(e + MdlFx::kEmitterMaterial) >= materials) return "a cloud names no material";
        float value;
        std::memcpy(&value, e + MdlFx::kEmitterValue, 4);
        // Written as a negation so that a value that is not a number is refused as well.
        if (!(value >= 0)) return "a cloud with a negative emission value";
        const u32 bone = LeGet32(e + MdlFx::kEmitterBone);
        if (bone != 0xFFFFFFFF && bone >= bones) return "a cloud on a bone past the skeleton's bones";
    }
    // Emission points hang on the skeleton's attach points, which must stay.
    for (const ModelEmissionPoint& p : g->points) {
        // The new attach list has to be final before parts are checked. When the output has flag
        // 0x10 the list keeps no attach points, so a part with emission points is refused then.
        const u32 attach = LeGet32(p.record + MdlFx::kPointAttach);
        if (attach >= run.attachNew.size() || run.attachNew[attach] == kNoName)
            return "an emission point hangs on an attach point the combination leaves out";
    }
    geosetGroup->assign(g->parts.size(), 0);
    cloudGroup->assign(g->emitters, 0);
    clothGroup->assign(g->cloth.size(), 0);
    for (u32 k = 0; k < g->groups.size(); ++k) {
        // A group record is a count word followed by eight-byte members, a kind and an index.
        const u8* r = g->groups[k];
        const u32 items = LeGet32(r);
        for (u32 x = 0; x < items; ++x) {
            const u32 kind = LeGet32(r + 4 + 8 * u64(x)), index = LeGet32(r + 8 + 8 * u64(x));
            if (kind == 1) {
                LogPrintA(2, "unsupported visobject");
                return "a visibility member of kind 1";
            }
            if (kind == 0) {
                // Stored one higher, so 0 stays free for no group; if two groups name the same
                // geoset, the later one wins.
                if (index >= g->parts.size()) return "a visibility member names a geoset past the count";
                (*geosetGroup)[index] = k + 1;
            } else if (kind == 2) {
                if (index >= g->emitters) return "a visibility member names a cloud past the count";
                (*cloudGroup)[index] = k + 1;
            } else if (kind == 4) {
                if (index >= g->cloth.size()) return "a visibility member names a cloth piece past the count";
                (*clothGroup)[index] = k + 1;
            } else if (kind != 3) {
                // Kind 3, an attach point, passes without being stored, because the output's
                // groups take attach points from the skeleton's own records.
                return "a visibility member of an unknown kind";
            }
        }
    }
    for (const ModelPart& p : g->parts) {
        if ((p.format & 0x7) != 0x7 || (p.format & 0x8)) return "a vertex format without position, bone or normal";
        // Position takes bytes 0 to 11, the group word 12 to 15 and the normal 16 to 27, so 28 is
        // the least size the fixed offsets need.
        if (p.vertexSize < 28) return "a vertex format without position, bone or normal";
        if (p.vertexCount > 0xFFFF) return "a geoset of more than 65535 vertices";
        u64 sum = 0;
        for (u32 r = 0; r < p.runCount; ++r) {
            const u32 n = LeGet32(p.runs + 4 * u64(r));
            if (n == 0 || n > 4) return "more than 4 bones in a group";
            sum += n;
        }
        if (sum > p.boneCount) return "a group names more bones than the geoset lists";
        for (u32 b = 0; b < sum; ++b)
            if (LeGet32(p.bones + 4 * u64(b)) >= bones) return "a bone past the skeleton's bones";
        for (u32 v = 0; v < p.vertexCount; ++v)
            if (LeGet32(p.vertices + u64(v) * p.vertexSize + 12) >= p.runCount) return "a vertex names a group past the count";
        u32 previous = 0;
        for (u32 s = 0; s < p.lockedCount; ++s) {
            const u32 v = LeGet32(p.locked + 12 * u64(s));
            // Seam entries must rise strictly, since EnterGeoset follows them with one cursor
            // while it counts through the vertices.
            if (v >= p.vertexCount || (s && v <= previous)) return "a seam entry out of vertex order";
            previous = v;
        }
    }
    return nullptr;
}

// Enters a geoset of an accepted part: its groups, copy runs and seams.
void EnterGeoset(Run& run, Combined* c, u32 materialIndex, const ModelPart* p) {
    const u32 sourceIndex = u32(c->sources.size());
    Source& src = c->sources.emplace_back();
    src.part = p;
    u32 next = 0;
    for (u32 r = 0; r < p->runCount; ++r) {
        const u32 n = LeGet32(p->runs + 4 * u64(r));
        u32 set[4];
        // The geoset's bone list holds the groups' bones end to end, so next is the sum of the
        // counts before this group.
        for (u32 b = 0; b < n; ++b) set[b] = LeGet32(p->bones + 4 * u64(next + b));
        next += n;
        // At most four: an insertion sort.
        for (u32 i = 1; i < n; ++i)
            for (u32 j = i; j > 0 && set[j - 1] > set[j]; --j) std::swap(set[j - 1], set[j]);
        // For example {7, 3, 7} sorts to {3, 7, 7} and shrinks to {3, 7}, the same group as a {3,
        // 7} of another geoset.
        const u32 unique = u32(std::unique(set, set + n) - set);
        GroupData* g = FindOrMakeGroup(c, set, unique);
        src.groupOf.push_back(g);
    }
    u32 seamAt = 0;
    CopyVertex* open = nullptr;
    const bool coords = (c->format & GR_FVF_TEXCOORD_MASK) != 0;
    for (u32 v = 0; v < p->vertexCount; ++v) {
        const u8* vertex = p->vertices + u64(v) * p->vertexSize;
        GroupData* group = src.groupOf[LeGet32(vertex + 12)];
        if (seamAt < p->lockedCount && LeGet32(p->locked + 12 * u64(seamAt)) == v) {
            const u32 a = LeGet32(p->locked + 12 * u64(seamAt) + 4), b = LeGet32(p->locked + 12 * u64(seamAt) + 8);
            ++seamAt;
            open = nullptr;
            // The map spans the whole run, so copies of one seam point from different parts and
            // materials meet in one record.
            SeamVertex*& seam = run.seamHash[u64(a) << 32 | b];
            if (!seam) {
                seam = s_seams.New();
                seam->keyA = a;
                seam->keyB = b;
                seam->hash = a + b;
                std::memcpy(seam->position, vertex, 12);
                std::memcpy(seam->normal, vertex + 16, 12);
                run.seams.push_back(seam);
            }
            // Notes the group this copy had on entry; UniteSeams later joins the bones of these
            // groups, and a repeated one would add nothing.
            if (std::none_of(seam->groups.begin(), seam->groups.end(), [&](SeamGroup* s) { return s->group == group; })) {
                SeamGroup* sg = s_seamGroups.New();
                sg->group = group;
                seam->groups.push_back(sg);
            }
            CopyVertex* cv = s_copies.New();
            *cv = {p->vertices, v, 1, sourceIndex, seam, group, nullptr};
            group->copies.push_back(cv);
            group->flags |= 1;
            // A copy can share a vertex with an earlier one of its material if the format has no
            // texture coordinates or they match. Otherwise it gets a command of its own, and the
            // point is written twice with different coordinates.
            for (SeamCopyCmd* cmd : seam->copies) {
                if (cmd->material != materialIndex) continue;
                const u8* other = cmd->first->source + u64(cmd->first->first) * c->vertexSize;
                if (!coords || MdlFvfCompareCoords(c->format, c->vertexSize, other, vertex)) {
                    cmd->more.push_back(cv);
                    cv->command = cmd;
                    break;
                }
            }
            if (!cv->command) {
                SeamCopyCmd* cmd = s_seamCopies.New();
                cmd->first = cv;
                cmd->group = group;
                cmd->material = materialIndex;
                cv->command = cmd;
                seam->copies.push_back(cmd);
            }
            continue;
        }
        // Neighbours in one group grow a run. If vertices 0 to 4 and 6 to 9 follow the same group
        // and 5 is a seam, the result is a run of five, a seam copy and a run of four.
        if (open && open->group == group && open->first + open->count == v) {
            ++open->count;
            continue;
        }
        open = s_copies.New();
        *open = {p->vertices, v, 1, sourceIndex, nullptr, group, nullptr};
        group->copies.push_back(open);
        group->flags |= 1;
    }
}

// Each seam vertex's copies go to the group of the union of its groups' bones.
void UniteSeams(Run& run) {
    // A seam whose copies follow {2} in one geoset and {2, 5} in another moves them all to {2, 5},
    // so the copies follow the same bones and the parts do not separate when those move.
    for (SeamVertex* seam : run.seams) {
        std::vector<u32> bones;
        for (SeamGroup* sg : seam->groups) bones.insert(bones.end(), sg->group->bones, sg->group->bones + sg->group->count);
        std::sort(bones.begin(), bones.end());
        bones.erase(std::unique(bones.begin(), bones.end()), bones.end());
        // Logs once per bone past the fourth; the four lowest numbers are kept.
        for (size_t k = 4; k < bones.size(); ++k) LogPrintA(2, "too many seam groups for combine");
        if (bones.size() > 4) bones.resize(4);
        for (SeamCopyCmd* cmd : seam->copies) {
            GroupData* target = FindOrMakeGroup(run.materials[cmd->material], bones.data(), u32(bones.size()));
            cmd->group = target;
            auto move = [&](CopyVertex* cv) {
                if (cv->group == target) return;
                cv->group = target;
                // The old group keeps its entry for the copy. Later loops therefore test that a
                // listed copy still points back at the group.
                target->copies.push_back(cv);
                target->flags |= 1;
            };
            move(cmd->first);
            for (CopyVertex* cv : cmd->more) move(cv);
        }
    }
}

struct KeptBone {
    u32 source;
    u32 flags;
    u32 matrix;  // or ~0
};

// The kept bones with their new flag words; false with a reason when the
// hierarchy cannot be rewritten.
const char* RewriteBones(Run& run, const std::vector<u32>& attachCount, std::vector<KeptBone>* kept, u32* matrices,
                         u32* depth) {
    const std::vector<ModelBoneTrack>& tracks = run.skeleton->boneTracks;
    const u32 n = u32(tracks.size());
    // Parents (1-based, 0 the root) from the stored pop counts.
    std::vector<u32> parent(n, 0), stack;
    // The low byte of a bone's flags says how many entries to pop after the previous bone was
    // pushed; what is then on top is the parent. Pop counts 0, 0, 1 give the parents 0, 1, 1: the
    // third bone is a sibling of the second.
    for (u32 j = 0; j < n; ++j) {
        stack.push_back(j);  // the previous bone's number, 0 for the root
        const u32 back = tracks[j].flags & 0xFF;
        // The root entry at the bottom must survive, or there would be no parent to read.
        if (back >= stack.size()) return "the skeleton's bone stack underflows";
        stack.resize(stack.size() - back);
        parent[j] = stack.back();
    }
    std::vector<u8>& state = run.boneState;
    // Parents come before their children, so one pass from the end reaches every ancestor. A bone
    // kept just for this gets state 2 and one already in use keeps 1.
    for (u32 j = n; j-- > 0;)
        if (state[j] && parent[j] && !state[parent[j] - 1]) state[parent[j] - 1] = 2;
    std::vector<u32> renumber(n + 1, 0);
    u32 matrix = 0;
    stack.clear();
    u32 previous = 0;
    for (u32 j = 0; j < n; ++j) {
        if (!state[j]) continue;
        const u32 number = u32(kept->size()) + 1;
        renumber[j + 1] = number;
        const u32 p = renumber[parent[j]];
        stack.push_back(previous);
        // Pops are counted again, since dropped bones change them: with pop counts 0, 0, 1 and the
        // second bone dropped, the third lies right above its parent and its count falls from 1 to
        // 0.
        u32 pops = 0;
        while (!stack.empty() && stack.back() != p) stack.pop_back(), ++pops;
        if (stack.empty()) return "a bone's parent is not on the bone stack";
        if (pops >= 256) return "a bone stack of depth 256 or more";
        // The new word has the pops in the low byte, the attach count from bit 8 up and the top
        // two bits of the source word.
        KeptBone b{j, pops | attachCount[j] << 8 | (tracks[j].flags & 0xC0000000u), ~0u};
        // Matrix numbers run over the bones in use and leave no gaps; bit 0x10000000 marks a bone
        // that has none.
        if (state[j] == 1)
            b.matrix = matrix++;
        else
            b.flags |= 0x10000000;
        kept->push_back(b);
        previous = number;
    }
    if (stack.size() + 1 >= 256) return "a bone stack of depth 256 or more";
    *matrices = matrix;
    *depth = u32(stack.size() + 1);
    return nullptr;
}

// The records point at each other and into the parts' buffers, so the pools are emptied together
// and at both exits of a run.
void ClearPools() {
    s_groups.Clear();
    s_copies.Clear();
    s_seams.Clear();
    s_seamGroups.Clear();
    s_seamCopies.Clear();
}

void Fail(const ModelSkeleton* s, const char* why) {
    char16_t shown[520];
    ModelFileShownName(s->name, shown, 520);
    LogPrintA(2, "MdlCombine: the combination on '%S' failed: %s", shown, why);
}

}  // namespace IMdlCombine

using namespace IMdlCombine;

// Returns 1 with the output filled and the skeleton rewritten in place, or 0 with both unchanged
// and the results zeroed. A refused part does not fail the run: its result is 0 and the others go
// on. The output's lists are appended to while material numbers start at 0, so it must come in
// with no materials or geosets of its own.
u32 ModelCombine(ModelGeometry* out, u32 count, ModelGeometry* const* parts, ModelSkeleton* skeleton,
                 const HHandle* slotTextures, u32* results) {
    Run run{out, skeleton, slotTextures, {}, {}, {}, {}, {}, {}, {}, {}, 0, {}};
    const u32 boneCount = u32(skeleton->boneTracks.size());
    run.boneState.assign(boneCount, 0);
    u32 geometryFlags = 0, modelFlags = 0;
    // Attach points of the skeleton, by bone; each keeps its bone. Known
    // before the parts, whose emission points hang on them.
    std::vector<u8> attach;
    std::vector<u32> attachCount(boneCount, 0);
    const u32 skeletonAttach = skeleton->attachPoints ? skeleton->layout.count[kSkAttach] : 0;
    run.attachNew.assign(skeletonAttach, kNoName);
    if (!(out->flags & 0x10)) {
        std::vector<u32> points;
        for (u32 k = 0; k < skeletonAttach; ++k) points.push_back(k);
        auto boneOf = [&](u32 k) { return LeGet32(skeleton->attachPoints + 24 * u64(k) + 16); };
        // A bone's flag word stores just the number of its attach points, so the records must lie
        // in bone order; the stable sort keeps the source order within a bone.
        std::stable_sort(points.begin(), points.end(), [&](u32 a, u32 b) { return boneOf(a) < boneOf(b); });
        for (u32 k : points) {
            const u8* r = skeleton->attachPoints + 24 * u64(k);
            const u32 bone = boneOf(k);
            if (bone >= boneCount || attachCount[bone] >= 30) {
                LogPrintA(2, "MdlCombine: attach point %08X on bone %u dropped", LeGet32(r), bone);
                continue;
            }
            ++attachCount[bone];
            // State 2 keeps the bone for the point; it turns to 1 further down if a vertex, cloud
            // or cloth piece needs its matrix.
            run.boneState[bone] = 2;
            run.attachNew[k] = u32(attach.size() / 24);
            attach.insert(attach.end(), r, r + 24);
        }
    }
    // Parts: each is checked whole, then entered.
    for (u32 k = 0; k < count; ++k) {
        results[k] = 0;
        ModelGeometry* g = parts[k];
        // The skeleton is matched by its two signatures, and a part made for another one is passed
        // over without a log entry.
        if (g->valueA != skeleton->signature || g->valueB != skeleton->visSignature) continue;
        std::vector<u32> geosetGroup, cloudGroup, clothGroup;
        if (const char* why = CheckPart(run, g, &geosetGroup, &cloudGroup, &clothGroup)) {
            LogLimit(g, why);
            continue;
        }
        // The materials' keys with names entered into copies of the lists, so
        // a refused part leaves the run's lists as they were.
        NameList textures = run.textures, shaders = run.shaders;
        std::vector<MaterialKey> keys;
        const char* why = nullptr;
        for (u32 x = 0; x < g->parts.size() && !why; ++x) {
            const ModelPart& p = g->parts[x];
            // A key is stored for geosets with an empty slot as well, so keys and parts keep the
            // same index.
            keys.push_back(KeyOf(run, g, p.material, geosetGroup[x], textures, shaders));
            const MaterialKey& key = keys.back();
            if (key.emptySlot != kNoName) continue;
            if (const Combined* c = FindMaterial(run, key.key, key.hash))
                if (!c->sources.empty() && c->format != p.format)
                    why = "a vertex format that differs from its combined material's";
            // The part's own earlier geosets of the same material.
            for (u32 y = 0; y < x; ++y)
                if (keys[y].emptySlot == kNoName && keys[y].key == key.key && g->parts[y].format != p.format)
                    why = "a vertex format that differs from its combined material's";
        }
        std::vector<MaterialKey> cloudKeys;
        for (u32 x = 0; x < g->emitters; ++x)
            cloudKeys.push_back(KeyOf(run, g, LeGet32(g->emitterRecords + 88 * u64(x) + MdlFx::kEmitterMaterial),
                                      cloudGroup[x], textures, shaders));
        std::vector<MaterialKey> clothKeys;
        for (u32 x = 0; x < g->cloth.size(); ++x)
            clothKeys.push_back(KeyOf(run, g, ModelClothMaterial(g->cloth[x]), clothGroup[x], textures, shaders));
        // A stage word has seven bits for the texture, so 127 is the highest index it can name.
        if (!why && textures.names.size() > 128) why = "more than 128 texture names";
        if (why) {
            LogLimit(g, why);
            continue;
        }
        run.textures = std::move(textures);
        run.shaders = std::move(shaders);
        // A combined material made for a cloud takes its vertex format from
        // the first geoset that joins it.
        auto combined = [&](const MaterialKey& key, u32 visGroup, u32 material) {
            Combined* c = FindMaterial(run, key.key, key.hash);
            if (!c) {
                c = &run.storage.emplace_back();
                c->key = key.key;
                c->hash = key.hash;
                c->kind = key.kind;
                c->visGroup = visGroup;
                c->geometry = g;
                c->material = material;
                c->textures = key.textures;
                c->shader = key.shader;
                run.materials.push_back(c);
                run.materialHash.emplace(key.hash, c);
            }
            return c;
        };
        for (u32 x = 0; x < g->parts.size(); ++x) {
            const MaterialKey& key = keys[x];
            // A geoset whose slot has no texture stays out, vertices and all.
            if (key.emptySlot != kNoName) continue;
            Combined* c = combined(key, geosetGroup[x], g->parts[x].material);
            if (c->sources.empty()) {
                c->format = g->parts[x].format;
                c->vertexSize = g->parts[x].vertexSize;
            }
            u32 index = 0;
            while (run.materials[index] != c) ++index;
            EnterGeoset(run, c, index, &g->parts[x]);
        }
        for (u32 x = 0; x < g->emitters; ++x)
            if (cloudKeys[x].emptySlot == kNoName)
                combined(cloudKeys[x], cloudGroup[x], LeGet32(g->emitterRecords + 88 * u64(x) + MdlFx::kEmitterMaterial))
                    ->clouds.push_back({g, x});
        for (u32 x = 0; x < g->cloth.size(); ++x)
            if (clothKeys[x].emptySlot == kNoName)
                combined(clothKeys[x], clothGroup[x], ModelClothMaterial(g->cloth[x]))->cloth.push_back({g, x});
        // Group numbers are shared: group 2 of one part and group 2 of another become one group in
        // the output, so the largest count is enough.
        run.visibilityGroups = std::max(run.visibilityGroups, u32(g->groups.size()));
        results[k] = g->modelFlags;
        geometryFlags |= g->flags;
        modelFlags |= g->modelFlags;
    }
    // Waits for the last part, because any part can add a group to a seam that an earlier one
    // opened.
    UniteSeams(run);
    // Group numbers; every bone of a group in use is in use.
    bool tooMany = false;
    for (Combined* c : run.materials) {
        s32 number = 0;
        for (GroupData* g : c->groups) {
            // UniteSeams may have moved a group's last copy away. Such a group gets no number, and
            // its bones are not kept on its account.
            const bool used =
                std::any_of(g->copies.begin(), g->copies.end(), [g](const CopyVertex* cv) { return cv->group == g; });
            if (!used) {
                g->flags &= ~1u;
                continue;
            }
            g->number = number++;
            if (number > 256) tooMany = true;
            for (u32 b = 0; b < g->count; ++b) run.boneState[g->bones[b]] = 1;
        }
    }
    // Every bone a cloud's emitter moves with needs a matrix.
    for (const Combined* c : run.materials)
        for (const auto& [g, x] : c->clouds)
            if (const u32 bone = LeGet32(g->emitterRecords + 88 * u64(x) + MdlFx::kEmitterBone); bone != 0xFFFFFFFF)
                run.boneState[bone] = 1;
    // And so does every bone a cloth piece hangs on.
    for (const Combined* c : run.materials)
        for (const auto& [g, x] : c->cloth)
            for (u32 s = 0; s < ClothSlotCount(g->cloth[x]); ++s) run.boneState[LeGet32(ClothSlots(g->cloth[x]) + 4 * u64(s))] = 1;
    std::vector<KeptBone> kept;
    u32 matrices = 0, depth = 0;
    const char* why = RewriteBones(run, attachCount, &kept, &matrices, &depth);
    if (!why)
        for (const Combined* c : run.materials) {
            // Counts with the test the writing loop uses, so the sum is the number of vertices it
            // will emit and shows whether 16-bit indices can reach them.
            u32 vertices = 0;
            for (const GroupData* g : c->groups)
                for (const CopyVertex* cv : g->copies)
                    if (cv->group == g && (!cv->command || cv->command->first == cv)) vertices += cv->count;
            if (vertices > 0xFFFF) why = "a combined material of more than 65535 vertices";
        }
    if (why) {
        Fail(skeleton, why);
        ClearPools();
        for (u32 k = 0; k < count; ++k) results[k] = 0;
        return 0;
    }
    if (tooMany) {
        char16_t shown[520];
        ModelFileShownName(out->name, shown, 520);
        LogPrintA(2, "Too many groups for '%S'", shown);
    }
    // Two numberings: if bones 4, 6 and 9 are kept and 6 has no matrix, their new indices are 0,
    // 1, 2 and their matrices 0, ~0, 1. Vertices, clouds and cloth use matrices, attach points use
    // indices.
    std::vector<u32> matrixOf(boneCount, ~0u), newIndex(boneCount, ~0u);
    for (u32 k = 0; k < kept.size(); ++k) {
        matrixOf[kept[k].source] = kept[k].matrix;
        newIndex[kept[k].source] = k;
    }
    // Output numbers: plain materials first, then shader materials.
    std::vector<Combined*> order;
    for (Combined* c : run.materials)
        if (c->kind == 0) order.push_back(c);
    for (Combined* c : run.materials)
        if (c->kind == 1) order.push_back(c);
    for (u32 k = 0; k < order.size(); ++k) order[k]->output = k;
    // Vertices, group by group; further copies of a seam copy share its vertex.
    for (Combined* c : run.materials) {
        for (Source& s : c->sources) s.remap.assign(s.part->vertexCount, 0);
        for (GroupData* g : c->groups) {
            if (g->number < 0) continue;
            for (CopyVertex* cv : g->copies) {
                // Skips entries whose copy has moved to another group and copies that share the
                // first one's vertex.
                if (cv->group != g || (cv->command && cv->command->first != cv)) continue;
                for (u32 v = 0; v < cv->count; ++v) {
                    const u8* from = cv->source + u64(cv->first + v) * c->vertexSize;
                    const size_t at = c->vertices.size();
                    c->vertices.insert(c->vertices.end(), from, from + c->vertexSize);
                    LePut32(&c->vertices[at + 12], u32(g->number));
                    if (cv->seam) {
                        std::memcpy(&c->vertices[at], cv->seam->position, 12);
                        std::memcpy(&c->vertices[at + 16], cv->seam->normal, 12);
                    }
                    c->sources[cv->geoset].remap[cv->first + v] = c->vertexCount++;
                }
            }
        }
        // A second pass, since the shared vertex must have its output number before the other
        // copies can take it.
        for (GroupData* g : c->groups)
            for (CopyVertex* cv : g->copies)
                if (cv->command && cv->command->first != cv)
                    c->sources[cv->geoset].remap[cv->first] =
                        c->sources[cv->command->first->geoset].remap[cv->command->first->first];
        for (const Source& s : c->sources) {
            const ModelPart* p = s.part;
            // The main list and the two further levels index the same vertices, so one map serves
            // the three.
            const std::pair<const u8*, u32> levels[3] = {
                {p->indices, p->indexCount}, {p->firstLevel, p->firstLevelCount}, {p->secondLevel, p->secondLevelCount}};
            for (u32 l = 0; l < 3; ++l)
                for (u32 x = 0; x < levels[l].second; ++x)
                    c->indices[l].push_back(u16(s.remap[LeGet16(levels[l].first + 2 * u64(x))]));
        }
    }
    // The skeleton copy: kept bones, their attach points, the map back to
    // the source's bones for the animation files it shares.
    std::vector<ModelBoneTrack> tracks;
    std::vector<u32> boneMap;
    for (const KeptBone& b : kept) {
        ModelBoneTrack t = skeleton->boneTracks[b.source];
        t.flags = b.flags;
        tracks.push_back(t);
        // If the skeleton already carried a map it is followed, so the new map reaches back to the
        // bones the animation files number.
        boneMap.push_back(skeleton->boneMap.empty() ? b.source : skeleton->boneMap[b.source]);
    }
    for (size_t k = 0; k < attach.size(); k += 24) LePut32(&attach[k + 16], newIndex[LeGet32(&attach[k + 16])]);
    // The first change to the skeleton; nothing below returns early.
    skeleton->boneTracks = std::move(tracks);
    skeleton->boneMap = std::move(boneMap);
    skeleton->boneTrackCount = u32(kept.size());
    skeleton->boneTrackWord = (skeleton->boneTrackWord & ~0xFFu) | depth;
    skeleton->ownAttach = std::move(attach);
    skeleton->layout.count[kSkAttach] = u32(skeleton->ownAttach.size() / 24);
    // Points into the list the skeleton now owns, so it is taken after the move. The group loops
    // below read attach points through it.
    skeleton->attachPoints = skeleton->ownAttach.empty() ? nullptr : skeleton->ownAttach.data();
    // The output geometry.
    out->valueA = skeleton->signature;
    out->valueB = skeleton->visSignature;
    out->flags |= geometryFlags;
    out->modelFlags |= modelFlags;
    out->textures = run.textures.names;
    out->shaders = run.shaders.names;
    out->bonesReferenced = matrices;
    u32 plain = 0, shader = 0;
    for (const Combined* c : order) {
        const ModelGeometry* g = c->geometry;
        if (c->kind == 0) {
            const ModelMaterial& m = g->materials[c->material];
            ModelMaterial r = m;
            r.colorTrack = 0;
            r.resolvedTrack = 0;
            r.firstStage = u32(out->stages.slot.size());
            for (u32 s = 0; s < m.stageCount; ++s) {
                const u32 from = m.firstStage + s;
                out->stages.slot.push_back(g->stages.slot[from] & 0x1F);
                out->stages.flags.push_back(g->stages.flags[from]);
                out->stages.valueA.push_back(g->stages.valueA[from]);
                out->stages.animKey.push_back(g->stages.animKey[from]);
                out->stages.valueB.push_back(0);
                out->stages.op.push_back(g->stages.op[from]);
                out->stages.texture.push_back(c->textures[s]);
            }
            out->materials.push_back(r);
            ++plain;
        } else {
            const ModelShaderMaterial& m = g->shaderTable[c->material - g->materials.size()];
            ModelShaderMaterial r = m;
            r.shaderIndex = c->shader;
            r.colorTrack = 0;
            r.resolvedTrack = 0;
            r.firstStage = u32(out->stageRefs.size());
            r.firstArg = u32(out->args.size());
            r.firstSlot = u32(out->constSlots.size());
            for (u32 s = 0; s < c->textures.size(); ++s) {
                ModelStageRef ref = g->stageRefs[m.firstStage + s];
                ref.texture = c->textures[s];
                out->stageRefs.push_back(ref);
            }
            for (u32 a = m.firstArg; a < m.endArg; ++a) {
                ModelShaderArg arg = g->args[a];
                arg.resolvedTrack = 0;
                out->args.push_back(arg);  // the name moves into the block below
            }
            r.endArg = u32(out->args.size());
            for (u32 x = m.firstSlot; x < m.firstSlot + m.slotCount && x < g->constSlots.size(); ++x) {
                ModelConstSlot slot = g->constSlots[x];
                slot.transformSlot = 0;
                out->constSlots.push_back(slot);
            }
            out->shaderTable.push_back(r);
            ++shader;
        }
    }
    out->plainMaterials = plain;
    out->shaderMaterials = shader;
    // One block holds the geosets' arrays, the visibility groups and the
    // argument names; pointers are taken once it has its final size.
    u64 bytes = 0;
    // The size is summed with the same conditions the writing loops use. A geoset with 30 indices,
    // 10 vertices of 36 bytes and two groups of 1 and 2 bones takes 60 + 360 + 8 + 12 = 440 bytes.
    for (const Combined* c : order) {
        u32 groups = 0, bones = 0;
        for (const GroupData* g : c->groups)
            if (g->number >= 0) ++groups, bones += g->count;
        bytes += 2 * u64(c->indices[0].size() + c->indices[1].size() + c->indices[2].size()) + c->vertices.size() +
                 4 * u64(groups) + 4 * u64(bones);
    }
    // The clouds in output order, and their emission points in key order (as
    // the loader keeps them), each hanging on its attach point in the merged list.
    struct OutCloud {
        const ModelGeometry* g;
        u32 emitter;
        const Combined* c;
    };
    struct OutPoint {
        const u8* record;
        u32 emitter;
    };
    std::vector<OutCloud> clouds;
    std::vector<OutPoint> points;
    for (const Combined* c : order)
        for (const auto& [g, x] : c->clouds) {
            // The list's size is the number this cloud is about to get, so its points are gathered
            // before it is pushed.
            for (const ModelEmissionPoint& p : g->points)
                if (p.emitter == x) points.push_back({p.record, u32(clouds.size())});
            clouds.push_back({g, x, c});
        }
    // Byte 16 of a point is its sort key; points with equal keys stay in cloud order.
    std::stable_sort(points.begin(), points.end(),
                     [](const OutPoint& a, const OutPoint& b) { return a.record[16] < b.record[16]; });
    bytes += 88 * u64(clouds.size()) + 80 * u64(points.size());
    // The cloth pieces in output order.
    struct OutCloth {
        const u8* piece;
        const Combined* c;
    };
    std::vector<OutCloth> cloth;
    for (const Combined* c : order)
        for (const auto& [g, x] : c->cloth) {
            cloth.push_back({g->cloth[x], c});
            bytes += ModelClothPieceSize(g->cloth[x]);
        }
    // A group takes its count word even without members. Attach points count if their first word
    // is nonzero and the word at byte 20 names the group.
    for (u32 v = 1; v <= run.visibilityGroups; ++v) {
        u64 items = 0;
        for (const Combined* c : order) items += (c->visGroup == v && c->vertexCount) ? 1 : 0;
        for (const OutCloud& k : clouds) items += k.c->visGroup == v ? 1 : 0;
        for (const OutCloth& k : cloth) items += k.c->visGroup == v ? 1 : 0;
        for (size_t k = 0; k < skeleton->layout.count[kSkAttach]; ++k)
            if (LeGet32(skeleton->attachPoints + 24 * k) && LeGet32(skeleton->attachPoints + 24 * k + 20) == v) ++items;
        bytes += 4 + 8 * items;
    }
    for (const ModelShaderArg& a : out->args) bytes += std::strlen(a.name) + 1;
    // Sized once: the pointers stored below would dangle if the block grew.
    out->block.assign(bytes, 0);
    u8* at = out->block.data();
    for (const Combined* c : order) {
        // A material used by clouds or cloth alone gives no geoset but keeps its number, so the
        // two counts can part: if material 0 is such a one, geoset 0 can have material 1.
        if (!c->vertexCount) continue;
        ModelPart p{};
        p.material = u16(c->output);
        p.vertexCount = c->vertexCount;
        p.format = c->format;
        p.vertexSize = c->vertexSize;
        const u8** lists[3] = {&p.indices, &p.firstLevel, &p.secondLevel};
        u32* counts[3] = {&p.indexCount, &p.firstLevelCount, &p.secondLevelCount};
        for (u32 l = 0; l < 3; ++l) {
            *lists[l] = at;
            *counts[l] = u32(c->indices[l].size());
            for (u16 i : c->indices[l]) LePut16(at, i), at += 2;
        }
        p.vertices = at;
        std::memcpy(at, c->vertices.data(), c->vertices.size());
        at += c->vertices.size();
        p.runs = at;
        // Groups are written in the order they were numbered, so a vertex's group word is the
        // position of its count here.
        for (const GroupData* g : c->groups)
            if (g->number >= 0) LePut32(at, g->count), at += 4, ++p.runCount;
        p.bones = at;
        // Bones turn into matrix numbers, which exist because a numbered group's bones were set to
        // state 1.
        for (const GroupData* g : c->groups)
            if (g->number >= 0)
                for (u32 b = 0; b < g->count; ++b) LePut32(at, matrixOf[g->bones[b]]), at += 4, ++p.boneCount;
        out->parts.push_back(p);
    }
    out->emitters = u32(clouds.size());
    out->emitterRecords = clouds.empty() ? nullptr : at;
    for (const OutCloud& k : clouds) {
        std::memcpy(at, k.g->emitterRecords + 88 * u64(k.emitter), 88);
        const u32 bone = LeGet32(at + MdlFx::kEmitterBone);
        if (bone != 0xFFFFFFFF) LePut32(at + MdlFx::kEmitterBone, matrixOf[bone]);
        LePut32(at + MdlFx::kEmitterMaterial, k.c->output);
        at += 88;
    }
    for (const OutCloth& k : cloth) {
        const u64 size = ModelClothPieceSize(k.piece);
        std::memcpy(at, k.piece, size);
        LePut32(at + 8, k.c->output);
        for (u32 s = 0; s < ClothSlotCount(at); ++s) {
            u8* slot = ClothSlots(at) + 4 * u64(s);
            LePut32(slot, matrixOf[LeGet32(slot)]);
        }
        out->cloth.push_back(at);
        at += size;
    }
    out->clothPieces = u32(cloth.size());
    out->points.clear();
    // Counts points per cloud as they come in key order: points of clouds 1, 0, 1 get the ranks 0,
    // 0, 1.
    std::vector<u32> ranks(clouds.size(), 0);
    for (const OutPoint& p : points) {
        std::memcpy(at, p.record, 80);
        // CheckPart has refused parts whose points hang on a dropped attach point, so the entry is
        // a real index.
        LePut32(at + MdlFx::kPointAttach, run.attachNew[LeGet32(p.record + MdlFx::kPointAttach)]);
        out->points.push_back({at, p.emitter, ranks[p.emitter]++});
        at += 80;
    }
    // Empty groups are written too, so a group's place in the list stays its number less one.
    for (u32 v = 1; v <= run.visibilityGroups; ++v) {
        u8* head = at;
        at += 4;
        u32 items = 0;
        auto add = [&](u32 kind, u32 index) {
            LePut32(at, kind), LePut32(at + 4, index), at += 8, ++items;
        };
        for (u32 k = 0; k < skeleton->layout.count[kSkAttach]; ++k)
            if (LeGet32(skeleton->attachPoints + 24 * u64(k)) && LeGet32(skeleton->attachPoints + 24 * u64(k) + 20) == v)
                add(3, k);
        // Counts materials with vertices, the same ones that gave geosets above, so the number is
        // the geoset's index.
        u32 geoset = 0;
        for (const Combined* c : order) {
            if (!c->vertexCount) continue;
            if (c->visGroup == v) add(0, geoset);
            ++geoset;
        }
        for (u32 k = 0; k < cloth.size(); ++k)
            if (cloth[k].c->visGroup == v) add(4, k);
        for (u32 k = 0; k < clouds.size(); ++k)
            if (clouds[k].c->visGroup == v) add(2, k);
        LePut32(head, items);
        out->groups.push_back(head);
    }
    out->visibilityGroups = run.visibilityGroups;
    // The names move out of the parts' memory into the block, so the arguments do not depend on
    // the parts afterwards.
    for (ModelShaderArg& a : out->args) {
        const size_t n = std::strlen(a.name) + 1;
        std::memcpy(at, a.name, n);
        a.name = reinterpret_cast<const char*>(at);
        at += n;
    }
    // The fill must end exactly where the sum did, so a change to a writing loop needs the same
    // change in the size loops.
    KV_ASSERTM(at == out->block.data() + out->block.size(), "MdlCombine");
    ClearPools();
    return 1;
}
