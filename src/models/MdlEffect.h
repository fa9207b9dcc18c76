#pragma once
// Model effects: up to four effect ids on an instance form its effect key,
// which selects in an effects table how each material changes (extra stages
// for plain materials, replacement shader files for shader materials), plus
// the effect parameters and their visible results.

#include "models/MdlTex.h"

#include <string>
#include <vector>

constexpr u32 kModelEffectsFileId = 206255;

struct ModelEffectTable {
    std::vector<u8> bytes;
    u8* header = nullptr;  // null: not loaded
    std::vector<HGrTexture> textures;
    std::vector<HGrTexture> colorTextures;
    std::u16string root;  // the effect root, ending in a separator
    u32 faultsLogged = 0;  // the table's own faults, one line each
};

// The two tables: by archive file id, and by path (geometry flag 0x40).
ModelEffectTable* ModelEffectTableFileIds();
ModelEffectTable* ModelEffectTablePaths();
ModelEffectTable* ModelEffectTableFor(const ModelGeometry* geometry);

// The effect root: ArtRoot when set, else art/ in the program's folder.
std::u16string ModelEffectRoot();

void ModelEffectsLoad(u32 fileId, const char16_t* path);
u32 ModelEffectsInitialize(ModelEffectTable* table, const char16_t* name);
void ModelEffectsFree(ModelEffectTable* table);
// Both tables, at shutdown.
void ModelEffectsRelease();

// The instance's effect key: the four ids as a little-endian word.
u32 ModelEffectKey(const ModelInstance* instance);
void ModelEffectAdd(ModelInstance* instance, u32 id);
void ModelEffectRemove(ModelInstance* instance, u32 id);

// Plain materials: appends the key's stages (at most 16 in all). 1 when the
// key was found; *entry is the entry's table offset.
u32 ModelEffectStagesAppend(ModelEffectTable* table, u32 key, u32* count, HHandle* textures, u32* ops,
                            u32* stageFlags, s32* valuesA, s32* valuesB, u32 transformBase, u32* outFlags,
                            u32* entry);
// Whether the table holds an entry for the key with entry flag bit 0.
u32 ModelEffectKeyHasColor(ModelEffectTable* table, u32 key);

// What an effect's remap record gave a shader material.
struct ModelShaderEffect {
    u32 found = 0;
    std::vector<u32> namedOffsets;            // kind-4 argument values
    std::vector<ModelEffectConstant> constants;  // kind-3 arguments, resolved
};
// A shader material of the geometry, under the key (0: its own file).
HGrMaterial ModelShaderMaterialBuild(ModelGeometry* geometry, const ModelShaderMaterial& record,
                                     HGrTexture const* slots, u32 creationFlags, u32 key, ModelEffectTable* table,
                                     ModelShaderEffect* effect);

void ModelEffectConstantsApply(ModelInstance* instance, ModelMaterialSet* set);
void ModelEffectColorApply(ModelInstance* instance);
void ModelEffectProjectionApply(ModelInstance* instance);
