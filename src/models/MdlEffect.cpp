/*
 * Swaps the shaders and textures of model materials, or appends texture stages to them, according
 * to two effect tables, one for file ids and one for paths. An instance holds up to four effect
 * ids in descending order, and these packed into one 32-bit key select the table's entry and its
 * row of shader remaps. Adding or removing an id fetches the material set for the new key and then
 * sets the effect's constants on the graphics model. The tables own their textures and must be
 * loaded before a key can be found; a null header marks a table as not loaded.
 */
#include "models/MdlEffect.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "models/Amet.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace IMdlEffect {

// Shared by all models; ModelEffectTableFor picks the one that suits a geometry.
ModelEffectTable s_fileIds, s_paths;

// Faults of a table's content, each logged once per table.
enum : u32 { kFaultSource = 1, kFaultRemapKind = 2, kFaultArgument = 4 };

// Each kind of fault is one bit in faultsLogged, so a faulty table used by many materials logs it
// once. Clear resets the bits, and a reloaded table reports again.
void Fault(ModelEffectTable* t, u32 which, const char* what) {
    if (t->faultsLogged & which) return;
    t->faultsLogged |= which;
    LogPrintA(2, "ModelEffects: %s", what);
}

// Folds ASCII letters only; other characters compare by their code.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c - u'A' + u'a');
    return c == u'\\' ? u'/' : c;
}

// Paths compared with '\' and '/' as one character, ignoring case.
int ComparePaths(const std::u16string& a, const std::u16string& b) {
    // When one path begins with the other, the shorter sorts first. FindShaderPath searches with
    // this order, so a table's path list has to be sorted the same way.
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        const char16_t x = Fold(a[k]), y = Fold(b[k]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A table path joined to the root, in the program's spelling.
std::u16string Joined(const std::u16string& root, std::u16string path) {
    // No separator is inserted: the root must already end in one, which ModelEffectRoot sees to.
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return root + path;
}

// Reads the path that the slot at this offset leads to. An empty string means there is no readable
// path, and callers use it as that test.
std::u16string PathText(const u8* table, u32 size, u32 at) {
    u32 length = 0;
    const u8* p = AmetPathAt(table, size, AmetTarget(table, at), &length);
    std::u16string out;
    if (!p) return out;
    for (u32 k = 0; k < length; ++k) out.push_back(char16_t(LeGet16(p + 2 * k)));
    return out;
}

u32 Size(const ModelEffectTable* t) {
    return u32(t->bytes.size());
}

// The index of the value in an ascending word list of the header, or -1.
s32 FindWord(const u8* h, u32 countField, u32 listField, u32 value) {
    // The range is half open, so an empty list gives -1 at once.
    u32 lo = 0, hi = AmetWord(h, countField);
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const u32 v = AmetArrayWord(h, listField, mid);
        if (v == value) return s32(mid);
        if (v < value) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

// The index found here serves twice: for the key's entry in EntryOf and for its row in RemapOf.
s32 FindKey(const ModelEffectTable* t, u32 key) {
    return FindWord(t->header, AmetHdr::kKeyCount, AmetHdr::kKeys, key);
}

// Takes two steps: to the list of slots, then through the key's slot to the entry itself. The
// index isn't checked, so it must come from FindKey.
u32 EntryOf(const ModelEffectTable* t, u32 index) {
    const u32 slot = AmetTarget(t->header, AmetHdr::kEntries) + 4 * index;
    return AmetTarget(t->header, slot);
}

// Each key has a row with one record per shader, in the order of the shader list. For key 2 and
// shader 5 the slot is 8 bytes into the list, and the record 5 * kSize into the row.
u32 RemapOf(const ModelEffectTable* t, u32 keyIndex, u32 shader) {
    const u32 slot = AmetTarget(t->header, AmetHdr::kRemaps) + 4 * keyIndex;
    return AmetTarget(t->header, slot) + AmetRemap::kSize * shader;
}

std::u16string FileIdName(u32 id) {
    char16_t name[8] = {};
    FileIdToName(id, name);
    return name;
}

HGrMaterial Create(const std::u16string& file, const std::vector<HHandle>& textures, const std::vector<u32>& args,
                   u32 flags) {
    // A file-id name without the archive cannot be read.
    if (FileNameToId(file.c_str()) && !ArchiveHasDefault()) return ModelTexFailureDefault();
    HGrMaterial m = ModelTexLoadShaderFile(file.c_str(), u32(textures.size()), textures.data(), u32(args.size()),
                                   args.data(), flags);
    KV_ASSERTM(m != nullptr, "MdlEffect");
    return m;
}

// The shader file's path relative to the root, lower-cased, as the table
// lists it; false when it lies outside the root.
bool RelativeName(const std::u16string& root, const std::u16string& path, std::u16string* out) {
    if (path.size() < root.size()) return false;
    for (size_t k = 0; k < root.size(); ++k)
        if (Fold(root[k]) != Fold(path[k])) return false;
    std::u16string relative = u"./";
    for (size_t k = root.size(); k < path.size(); ++k) relative.push_back(Fold(path[k]));
    *out = relative.substr(2);
    return true;
}

// The index of the name in the sorted path list, or -1.
s32 FindShaderPath(const ModelEffectTable* t, const std::u16string& name) {
    // The list holds 4-byte slots that lead to paths, so each probe decodes one path.
    const u8* h = t->header;
    const u32 list = AmetTarget(h, AmetHdr::kShaders);
    u32 lo = 0, hi = AmetWord(h, AmetHdr::kShaderCount);
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const int c = ComparePaths(PathText(h, Size(t), list + 4 * mid), name);
        if (c == 0) return s32(mid);
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

// In a table of file ids the same header list holds the ids themselves, sorted ascending.
s32 FindShaderId(const ModelEffectTable* t, u32 id) {
    return FindWord(t->header, AmetHdr::kShaderCount, AmetHdr::kShaders, id);
}

// The remap record's arguments: kind 3 resolves to a shader constant, kind 4
// to a named-constant offset. Names and vectors past the table are skipped.
void ReadArguments(ModelEffectTable* t, u32 record, ModelShaderEffect* effect) {
    const u8* h = t->header;
    const u32 size = Size(t);
    const u32 count = AmetWord(h, record + AmetRemap::kArgCount);
    const u32 names = AmetTarget(h, AmetHdr::kConstNames), vectors = AmetTarget(h, AmetHdr::kVectors);
    for (u32 k = 0; k < count; ++k) {
        const u32 kind = AmetArrayWord(h, record + AmetRemap::kArgKinds, k);
        const u32 value = AmetArrayWord(h, record + AmetRemap::kArgValues, k);
        if (kind == 4) {
            // A named offset is passed on as it is; other kinds than 3 and 4 are ignored.
            effect->namedOffsets.push_back(value);
            continue;
        }
        if (kind != 3) continue;
        // Summed in 64 bits because the numbers come from the table: in 32 bits, a value of
        // 0x10000000 times 16 would wrap to 0 and pass the size check.
        const u64 nameSlot = names + 4 * u64(AmetArrayWord(h, record + AmetRemap::kArgNames, k));
        const u64 vector = vectors + 16 * u64(value);
        if (nameSlot + 4 > size || vector + 16 > size) {
            Fault(t, kFaultArgument, "an argument names a constant or vector past its list");
            continue;
        }
        // The offset counts from its own slot. The name is used as a C string below, so its end
        // must be found inside the table first.
        const u64 name = nameSlot + LeGet32(h + nameSlot);
        const u8* end = name < size ? static_cast<const u8*>(std::memchr(h + name, 0, size - name)) : nullptr;
        if (!end) {
            Fault(t, kFaultArgument, "an argument names a constant or vector past its list");
            continue;
        }
        ModelEffectConstant c;
        c.id = GrMatConstLookupVector(reinterpret_cast<const char*>(h + name));
        // The four words are copied, bits unchanged, so the effect doesn't point into the table.
        for (u32 w = 0; w < 4; ++w) c.words[w] = LeGet32(h + vector + 4 * w);
        effect->constants.push_back(c);
    }
}

// The replacement's textures: table textures and the material's own stages.
bool RemapTextures(ModelEffectTable* t, u32 record, const std::vector<HHandle>& own,
                   std::vector<HHandle>* out) {
    const u8* h = t->header;
    const u32 count = AmetWord(h, record + AmetRemap::kTextureCount);
    // Empties the output first, so own must be a different vector from out.
    out->clear();
    for (u32 k = 0; k < count; ++k) {
        const u32 kind = AmetArrayWord(h, record + AmetRemap::kTextureKinds, k);
        const u32 index = AmetArrayWord(h, record + AmetRemap::kTextureIndexes, k);
        HHandle texture = nullptr;
        // Kind 1 takes a texture of the table, kind 2 one of the material's own stages. A table
        // texture that failed to load is null and ends up as white too.
        if (kind == 1 && index < t->textures.size()) texture = t->textures[index];
        else if (kind == 2 && index < own.size()) texture = own[index];
        if (!texture) {
            Fault(t, kFaultRemapKind, "a shader remap names a texture of no kind or past its list");
            texture = ModelTexWhite();
        }
        // One texture is added per listed stage, even after a fault, so that later stages keep
        // their numbers.
        out->push_back(texture);
    }
    return true;
}

// Closes no handles. ModelEffectsFree does that before calling here.
void Clear(ModelEffectTable* t) {
    t->header = nullptr;
    t->bytes.clear();
    t->faultsLogged = 0;
}

}  // namespace IMdlEffect

using namespace IMdlEffect;

ModelEffectTable* ModelEffectTableFileIds() {
    return &s_fileIds;
}

ModelEffectTable* ModelEffectTablePaths() {
    return &s_paths;
}

// Geometry flag 0x40 selects the table for models that name their files by path.
ModelEffectTable* ModelEffectTableFor(const ModelGeometry* g) {
    return (g->flags & 0x40) ? &s_paths : &s_fileIds;
}

std::u16string ModelEffectRoot() {
    std::u16string root;
    // An empty variable counts as unset, and the art directory beside the executable is used.
    if (const char* art = std::getenv("ArtRoot"); art && *art) {
        // A native path from the environment, in the program's spelling.
        char16_t wide[261] = {};
        OsPathFromNative(wide, art, 261);
        root = wide;
    } else {
        char16_t exe[520] = {}, dir[520] = {};
        OsGetModuleFileName(nullptr, exe, 520);
        PathGetDir(dir, exe, 520);
        root = dir;
        if (!root.empty() && root.back() != u'/' && root.back() != u'\\') root.push_back(u'\\');
        root += u"art\\";
    }
    // Joined and RelativeName depend on this last separator: one adds paths straight to the root,
    // the other cuts exactly the root's length.
    if (!root.empty() && root.back() != u'/' && root.back() != u'\\') root.push_back(u'\\');
    return root;
}

// Closes the texture handles the table owns before dropping its bytes, and leaves it ready to be
// loaded again.
void ModelEffectsFree(ModelEffectTable* t) {
    for (HGrTexture h : t->textures) HandleClose(h);
    for (HGrTexture h : t->colorTextures) HandleClose(h);
    t->textures.clear();
    t->colorTextures.clear();
    Clear(t);
}

void ModelEffectsRelease() {
    ModelEffectsFree(&s_fileIds);
    ModelEffectsFree(&s_paths);
}

// Returns 1 when the table is loaded, and 0 with the table left empty when it can't be read.
// Whatever it held before is freed first in both cases.
u32 ModelEffectsInitialize(ModelEffectTable* t, const char16_t* name) {
    ModelEffectsFree(t);
    if (!AmetRead(name, &t->bytes, &t->header)) {
        char16_t shown[520];
        ModelFileShownName(name, shown, 520);
        LogPrintA(2, "ModelEffectsInitialize() failed on file '%S'", shown);
        Clear(t);
        return 0;
    }
    AmetPrepareStages(t->header);
    // Kept with the table, so that a later lookup strips the same root as was joined to the
    // texture paths here.
    t->root = ModelEffectRoot();
    const u8* h = t->header;
    // Bit 0 tells whether the lists hold file ids or paths. It comes from the table itself, not
    // from which of the two tables is being loaded.
    const bool ids = AmetWord(h, AmetHdr::kFlags) & 1;
    const u32 textures = AmetWord(h, AmetHdr::kTextureCount);
    const u32 list = AmetTarget(h, AmetHdr::kTextures);
    for (u32 k = 0; k < textures; ++k) {
        const std::u16string file =
            ids ? FileIdName(AmetWord(h, list + 4 * k)) : Joined(t->root, PathText(h, Size(t), list + 4 * k));
        // File ids need the archive (a path-loaded table may still name them).
        const bool reachable = !FileNameToId(file.c_str()) || ArchiveHasDefault();
        // An unreachable texture is stored as null instead of being left out, because stages and
        // remaps refer to textures by position.
        t->textures.push_back(reachable ? GrTextureLoad(file.c_str(), 0) : nullptr);
    }
    const u32 colors = AmetWord(h, AmetHdr::kColorCount);
    const u32 colorList = AmetTarget(h, AmetHdr::kColors);
    // Each 4-byte colour becomes a texture of its own, so a stage can sample it like any other.
    for (u32 k = 0; k < colors; ++k) t->colorTextures.push_back(GrTextureCreateColor(h + colorList + 4 * k));
    return 1;
}

void ModelEffectsLoad(u32 fileId, const char16_t* path) {
    // Both are freed up front, so a zero id or null path leaves that table empty instead of
    // keeping the old one.
    ModelEffectsFree(&s_fileIds);
    ModelEffectsFree(&s_paths);
    if (fileId) ModelEffectsInitialize(&s_fileIds, FileIdName(fileId).c_str());
    if (path) ModelEffectsInitialize(&s_paths, path);
}

// The first and largest id goes into the low byte: {9, 4, 0, 0} gives 0x409. As the ids are kept
// sorted, the order in which effects were added doesn't change the key, and no effects give 0.
u32 ModelEffectKey(const ModelInstance* inst) {
    return u32(inst->effects[0]) | u32(inst->effects[1]) << 8 | u32(inst->effects[2]) << 16 |
           u32(inst->effects[3]) << 24;
}

namespace IMdlEffect {

// The first position whose id is not greater than the given one.
u32 Position(const u8* ids, u32 id) {
    // Searches descending ids. In {9, 4, 0, 0}, id 6 gives 1, the place to insert it, and id 4
    // also gives 1, where it stands. The result is 4 when all four ids are greater.
    u32 lo = 0, hi = 4;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (ids[mid] > id) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Ids are kept as bytes and packed as such into the key, so a larger one could not be told from
// its low byte.
bool CheckId(u32 id) {
    if (id < 256) return true;
    LogPrintA(2, "ModelEffects: effect id %u ignored", id);
    return false;
}

// Fetches the set first, because the constants come from it and the call is also handed the
// instance's flags, which are tested just after. Bits 0x1000 and 0x800 are the ones
// ModelEffectStagesAppend reports for colour and projection.
void Rebuild(ModelInstance* inst, bool applyLooks) {
    ModelMaterialSetGet(inst->geometry, ModelEffectKey(inst), inst->textures, u32(inst->skeleton->texAnims.size()),
                        &inst->opaqueSet, &inst->flags);
    ModelEffectConstantsApply(inst, inst->opaqueSet);
    if (applyLooks) {
        if (inst->flags & 0x1000) ModelEffectColorApply(inst);
        if (inst->flags & 0x800) ModelEffectProjectionApply(inst);
    }
    ModelApplyMaterials(inst);
}

}  // namespace IMdlEffect

void ModelEffectAdd(ModelInstance* inst, u32 id) {
    if (!CheckId(id) || !(inst->flags & MDL_VALID)) return;
    const u32 at = Position(inst->effects, id);
    // Nothing to do if the id is already there, or if four greater ids fill the list. Zero marks a
    // free place, so adding id 0 ends here too.
    if (at == 4 || inst->effects[at] == id) return;
    // Moves from the end so that no id is overwritten before it is copied. A full list loses its
    // smallest: {9, 4, 2, 1} with 6 becomes {9, 6, 4, 2}.
    for (u32 k = 3; k > at; --k) inst->effects[k] = inst->effects[k - 1];
    inst->effects[at] = u8(id);
    Rebuild(inst, true);
}

void ModelEffectRemove(ModelInstance* inst, u32 id) {
    if (!CheckId(id) || !(inst->flags & MDL_VALID)) return;
    const u32 at = Position(inst->effects, id);
    if (at == 4 || inst->effects[at] != id) return;
    // Closes the gap to keep the order and the zeros at the end: {9, 6, 4, 2} without 6 becomes
    // {9, 4, 2, 0}.
    for (u32 k = at; k < 3; ++k) inst->effects[k] = inst->effects[k + 1];
    inst->effects[3] = 0;
    Rebuild(inst, false);
}

// Appends the stages of the key's entry to a material that already has *count of them. The arrays
// need room for 16. Without a loaded table or a matching key it returns 0 and changes no output.
u32 ModelEffectStagesAppend(ModelEffectTable* t, u32 key, u32* count, HHandle* textures, u32* ops, u32* stageFlags,
                            s32* valuesA, s32* valuesB, u32 transformBase, u32* outFlags, u32* entryOut) {
    if (!t || !t->header) return 0;
    const s32 index = FindKey(t, key);
    if (index < 0) return 0;
    const u8* h = t->header;
    const u32 entry = EntryOf(t, u32(index));
    const u32 flags = AmetWord(h, entry + AmetEntry::kFlags);
    const u32 n = AmetWord(h, entry + AmetEntry::kStageCount);
    // Stages past the sixteenth are dropped: with 14 in use, an entry of 3 adds 2.
    for (u32 k = 0; k < n && *count < 16; ++k) {
        const u32 source = AmetArrayWord(h, entry + AmetEntry::kSources, k);
        const u32 at = AmetArrayWord(h, entry + AmetEntry::kIndexes, k);
        HHandle texture = nullptr;
        // Source 0 is a colour, 1 a table texture, and 2 has no texture by design, so it turns
        // white without a fault.
        if (source == 0 && at < t->colorTextures.size()) texture = t->colorTextures[at];
        else if (source == 1 && at < t->textures.size()) texture = t->textures[at];
        else if (source != 2) Fault(t, kFaultSource, "a stage names a texture of no kind or past its list");
        // A stage without a texture samples white.
        const u32 s = (*count)++;
        textures[s] = texture ? texture : ModelTexWhite();
        ops[s] = AmetArrayWord(h, entry + AmetEntry::kOps, k);
        stageFlags[s] = AmetArrayWord(h, entry + AmetEntry::kStageFlags, k);
        valuesA[s] = s32(AmetArrayWord(h, entry + AmetEntry::kValuesA, k));
        // Under entry flag 2 the stages carry the base number of the texture transforms; otherwise
        // 0.
        valuesB[s] = (flags & 2) ? s32(transformBase) : 0;
    }
    if (flags & 1) *outFlags |= 0x1000;
    if (flags & 2) *outFlags |= 0x800;
    if (entryOut) *entryOut = entry;
    return 1;
}

u32 ModelEffectKeyHasColor(ModelEffectTable* t, u32 key) {
    if (!t || !t->header) return 0;
    const s32 index = FindKey(t, key);
    // The index is tested first, as EntryOf can't take the -1 of a missing key.
    return index >= 0 && (AmetWord(t->header, EntryOf(t, u32(index)) + AmetEntry::kFlags) & 1);
}

// Builds a material from the model's own shader, stages and constant slots, or from the table's
// replacement when a key is given. With a loaded table, a key or shader it doesn't list yields the
// failure material, not the plain one.
HGrMaterial ModelShaderMaterialBuild(ModelGeometry* g, const ModelShaderMaterial& m, HGrTexture const* slots,
                                     u32 creation, u32 key, ModelEffectTable* t, ModelShaderEffect* effect) {
    *effect = ModelShaderEffect{};
    std::u16string file = m.shaderIndex < g->shaders.size() ? ModelTexturePath(g, g->shaders[m.shaderIndex]) : u"";
    std::vector<HHandle> textures;
    for (u32 k = 0; k < m.stageCount; ++k) textures.push_back(ModelStageRefTexture(g, m.firstStage + k, slots));
    std::vector<u32> args;
    // Slots past the geometry's list are left off, so args may be shorter than slotCount.
    for (u32 k = 0; k < m.slotCount && m.firstSlot + k < g->constSlots.size(); ++k)
        args.push_back(g->constSlots[m.firstSlot + k].transformSlot);
    const u32 flags = creation | m.materialFlags | (ModelGetMaterialMode() == 0 ? 0x4000 : 0);

    if (key != 0 && t && t->header) {
        const s32 index = FindKey(t, key);
        if (index < 0) {
            LogPrintA(2, "no effect found for 0x%x", key);
            return ModelTexFailureDefault();
        }
        const u8* h = t->header;
        // Zero stands for no record. A record whose shader word is 0 is treated the same way: the
        // table knows the shader but has no replacement under this key.
        u32 record = 0;
        if (AmetWord(h, AmetHdr::kFlags) & 1) {
            const u32 id = FileNameToId(file.c_str());
            const s32 shader = FindShaderId(t, id);
            if (shader >= 0) record = RemapOf(t, u32(index), u32(shader));
            if (!record || AmetWord(h, record + AmetRemap::kShader) == 0) {
                LogPrintA(1, "binary material 0x%x lacks effect entry for for 0x%x", id, key);
                return ModelTexFailureDefault();
            }
            file = FileIdName(AmetWord(h, record + AmetRemap::kShader));
        } else {
            std::u16string relative;
            if (!RelativeName(t->root, file, &relative)) {
                char model[520];
                OsStrToUtf8(model, g->name.c_str(), 520);
                LogPrintA(1, "unable to create effect key for model %s", model);
                return ModelTexFailureDefault();
            }
            const s32 shader = FindShaderPath(t, relative);
            std::u16string replacement;
            if (shader >= 0) {
                record = RemapOf(t, u32(index), u32(shader));
                if (AmetWord(h, record + AmetRemap::kShader) != 0)
                    replacement = PathText(h, Size(t), record + AmetRemap::kShader);
            }
            // Covers three cases at once: a shader that isn't listed, a zero shader word and a
            // path that can't be read.
            if (replacement.empty()) {
                char shown[520];
                OsStrToUtf8(shown, relative.c_str(), 520);
                LogPrintA(1, "binary material '%s' lacks effect entry for 0x%x", shown, key);
                return ModelTexFailureDefault();
            }
            file = Joined(t->root, replacement);
        }
        // The copy is needed because RemapTextures empties the vector it fills, while kind 2 still
        // has to look up the original stages.
        std::vector<HHandle> own = textures;
        RemapTextures(t, record, own, &textures);
        // These go to the effect, to be set per part later; args still hold the original
        // material's slots.
        ReadArguments(t, record, effect);
        effect->found = 1;
    }
    if (file.empty()) return ModelTexFailureDefault();
    return Create(file, textures, args, flags);
}

// Sets the constants of replaced materials on the parts that use them. Nothing happens without a
// graphics model or a set.
void ModelEffectConstantsApply(ModelInstance* inst, ModelMaterialSet* set) {
    if (!inst->model || !set) return;
    const ModelGeometry* g = inst->geometry;
    const u32 plain = u32(g->materials.size());
    GrModel* model = GrModelFromHandle(inst->model);
    const u32 parts = u32(model->parts.size());
    auto apply = [&](u32 part, u32 material) {
        // Numbers below plain are the geometry's own materials and have no effect constants. With
        // 10 of them, material 12 uses effectConstants[2].
        if (part >= parts || material < plain || material - plain >= set->effectConstants.size()) return;
        for (const ModelEffectConstant& c : set->effectConstants[material - plain])
            GrModelSetPartValue(inst->model, part, c.id, c.words);
    };
    // Mesh parts, cloud parts, cloth parts, lightning parts, streak parts.
    u32 part = 0;
    // The loops must run in the order of the graphics model's parts. The number advances for each
    // piece, even where apply skips it; otherwise later constants would land on the wrong part.
    for (const ModelPart& p : g->parts) apply(part++, p.material);
    // The material number is at byte 8 of an 88-byte emitter record, but at byte 0 of the
    // lightning and streak records.
    for (u32 k = 0; k < g->emitters; ++k) apply(part++, LeGet32(g->emitterRecords + 88 * u64(k) + 8));
    for (const u8* piece : g->cloth) apply(part++, ModelClothMaterial(piece));
    for (u32 k = 0; k < g->lightningCount; ++k) apply(part++, LeGet32(g->lightning + 48 * u64(k)));
    for (u32 k = 0; k < g->streakDefinitions; ++k) apply(part++, LeGet32(g->streaks + 16 * u64(k)));
}

void ModelEffectColorApply(ModelInstance* inst) {
    if (!inst->model) return;
    // Parameters come from game code: out-of-range values are clamped.
    auto channel = [](float v) -> u32 {
        const float x = v * 255.0f;
        // Written as a negation so that NaN gives 0 as well. Clamping must come before the cast,
        // since converting an out-of-range float to an integer is undefined; 0.5 gives 127.5 and
        // is cut to 127.
        if (!(x > 0)) return 0;
        return x >= 255.0f ? 255u : u32(x);
    };
    const float* p = inst->effectParams[0];
    // Alpha is fixed at full, followed by red, green and blue: (1, 0.5, 0) becomes 0xFFFF7F00.
    const u32 color[1] = {0xFF000000u | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2])};
    const ModelGeometry* g = inst->geometry;
    const u32 parts = u32(GrModelFromHandle(inst->model)->parts.size());
    const u32 geosets = u32(g->parts.size());
    for (u32 k = 0; k < geosets && k < parts; ++k) GrModelSetPartColor(inst->model, k, color);
    // Cloth parts come after the emitter parts, which are stepped over and keep their colour.
    for (u32 k = 0; k < g->cloth.size() && geosets + g->emitters + k < parts; ++k)
        GrModelSetPartColor(inst->model, geosets + g->emitters + k, color);
}

void ModelEffectProjectionApply(ModelInstance* inst) {
    const ModelGeometry* g = inst->geometry;
    // Geometry flag 0x8 turns the projection off for the model.
    if (!inst->model || (g->flags & 0x8)) return;
    // The projection's transform comes right after those of the texture animations. Geometry flag
    // 0x4 moves it one further: with 3 animations it is number 3, or 4 with the flag.
    const u32 base = u32(inst->skeleton->texAnims.size());
    // Half scale and half offset are the usual step from the -1..1 range of clip space to the 0..1
    // of a texture; y is negated because texture rows run downwards.
    const float offset[3] = {0.5f, 0.5f, 0}, factors[3] = {0.5f, -0.5f, 1};
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, offset);
    GrTransScale3(GR_TRANS_TEXTURE, factors);
    // Takes no matrix argument and works from the current texture transform, so it has to stand
    // before the pop, which gives the caller's transform back.
    GrModelSetTextureTransform(inst->model, (g->flags & 0x4) ? base + 1 : base);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}
