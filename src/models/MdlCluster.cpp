/*
 * Loads a list of models and hands out, for those simple enough, a geoset handle, a texture index
 * and flag bits, while equal textures are loaded once into a shared table. A first pass loads the
 * records and holds a reference on each; a second checks them and fills the outputs; the
 * references go last. A model that fails to load or is refused leaves its output entries
 * untouched, so they keep the caller's zeros.
 */
#include "models/MdlCluster.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"

#include <string>
#include <vector>

namespace IMdlCluster {

struct TextureEntry {
    std::u16string name, dir;
};

bool Relative(const std::u16string& name) {
    return !name.empty() && name[0] != u'\\' && name[0] != u'/' && !(name.size() > 1 && name[1] == u':');
}

std::u16string DirOf(const std::u16string& path) {
    char16_t dir[520] = {};
    PathGetDir(dir, path.c_str(), 520);
    return dir;
}

std::u16string FileOf(const std::u16string& path) {
    const size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

// The model's file name and first texture name when it is usable as a
// cluster model.
bool ModelGetClusterInfo(const ModelGeometry* g, const char16_t* shown) {
    // One geoset, one material of either kind and a texture are required. A plain material must
    // also have a first stage with op 7 and no flags beyond the two masked ones; a shader material
    // passes without these tests.
    bool ok = g->parts.size() == 1 && g->materials.size() + g->shaderTable.size() == 1 && g->stageFormat == 0 &&
              !g->textures.empty();
    if (ok && g->materials.size() == 1) {
        const ModelMaterial& m = g->materials[0];
        ok = (m.materialFlags & ~0x80u) == 0 && m.stageCount >= 1 && g->stages.op[m.firstStage] == 7 &&
             (g->stages.flags[m.firstStage] & ~0x40000u) == 0;
        if (ok && !(m.materialFlags & 0x80))
            LogPrintA(1, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", shown);
    }
    if (!ok) LogPrintA(2, "Model: GetClusterInfo failed on '%S' %s", shown, "(undefined)");
    return ok;
}

HGrGeoset ModelClusterGeoset(ModelGeometry* g) {
    KV_ASSERTM(g->parts.size() == 1, "MdlCluster");
    // The level sets have to exist before level 0 is read. The handle is duplicated, so it stays
    // valid after the record's reference is given back.
    ModelGeomBuildLodSets(g);
    return g->levels[0].empty() || !g->levels[0][0] ? nullptr : HandleDuplicate(g->levels[0][0]);
}

u32 ModelClusterTextureSlot(std::vector<TextureEntry>* table, HGrTexture* textures, const std::u16string& texture,
                            const std::u16string& model) {
    // File-id names stand alone.
    const bool alone = FileNameToId(texture.c_str()) != 0;
    // A relative name takes the model's directory and a full path is split, so 't.tga' used by
    // '\g\a.mdl' and '\g\t.tga' used elsewhere give the same pair and share one texture.
    const std::u16string dir = alone ? u"" : Relative(texture) ? DirOf(model) : DirOf(texture);
    const std::u16string name = alone || Relative(texture) ? texture : FileOf(texture);
    for (u32 k = 0; k < table->size(); ++k) {
        const TextureEntry& e = (*table)[k];
        if (StrCmpIW(e.name.c_str(), name.c_str()) == 0 && e.dir.size() == dir.size() &&
            StrCmpIW(e.dir.c_str(), dir.c_str()) == 0)
            return k;
    }
    // A model adds at most one entry, so the index stays below the count of models that textures
    // has room for.
    const u32 index = u32(table->size());
    table->push_back({name, dir});
    std::u16string path = name;
    if (!dir.empty()) {
        char16_t full[520] = {};
        PathCombine(full, dir.c_str(), name.c_str(), 520);
        path = full;
    }
    textures[index] = GrTextureLoad(path.c_str(), 2);
    return index;
}

}  // namespace IMdlCluster

using namespace IMdlCluster;

void ModelClusterLoad(u32 count, const char16_t* const* names, HGrGeoset* geosets, u32* uniqueCount,
                      u32* textureIndex, HGrTexture* textures, u32* flags) {
    KV_ASSERTM(count && names && geosets && uniqueCount && textureIndex && textures && flags, "MdlCluster");
    std::vector<ModelGeometry*> loaded(count, nullptr);
    for (u32 i = 0; i < count; ++i) {
        ModelGeometry* g = nullptr;
        ModelFileLoad(names[i], &g, nullptr, nullptr);
        if (!g) continue;
        ModelRecordAddRef(g);
        const u32 parts = u32(g->parts.size()) + g->emitters + g->clothPieces + g->lightningCount +
                          g->streakDefinitions;
        // A record without a drawable piece is dropped here and stays null in the list.
        if (parts == 0) {
            ModelRecordRelease(g, 1);
            continue;
        }
        loaded[i] = g;
    }
    std::vector<TextureEntry> table;
    for (u32 i = 0; i < count; ++i) {
        ModelGeometry* g = loaded[i];
        if (!g) continue;
        char16_t shown[520];
        ModelFileShownName(names[i], shown, 520);
        if (!ModelGetClusterInfo(g, shown)) continue;
        geosets[i] = ModelClusterGeoset(g);
        textureIndex[i] = ModelClusterTextureSlot(&table, textures, g->textures[0], names[i]);
        flags[i] = ((g->parts[0].format & 0x300) ? u32(MDL_CLUSTER_TEXTURED) : 0u) |
                   ((g->flags & 0x20) ? u32(MDL_CLUSTER_ANIMATED) : 0u);
    }
    *uniqueCount = u32(table.size());
    for (u32 k = *uniqueCount; k < count; ++k) textures[k] = nullptr;
    // Released after the second pass, which still reads the records.
    for (ModelGeometry* g : loaded)
        if (g) ModelRecordRelease(g, 1);
}
