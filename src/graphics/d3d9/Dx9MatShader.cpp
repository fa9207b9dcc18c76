// The device's material shader objects: a table by material id, filled on
// first use with the precompiled effect when the material carries one, else
// with the program compiled from its stages.

#include "graphics/d3d9/Dx9MatShader.h"

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "graphics/d3d9/Dx9ShaderCache.h"

using IDx9::CDxMaterialShader;
using IDx9::DxDevice;

namespace IDx9 {

// Keeps one shader object per material in a device table indexed by material id. Construction
// fills the slot and destruction empties it, so deleting an object is all it takes to unregister
// it. Dx9ShaderMaterialObject looks in the table, then tries the precompiled effect, then the
// stage program. A full release deletes the objects first and the shader cache they draw on last.
CDxMaterialShader::CDxMaterialShader(DxDevice* device, u32 materialId) : device_(device), materialId_(materialId) {
    auto& table = device->materialShaders;
    if (table.size() <= materialId) table.resize(size_t(materialId) + 1, nullptr);
    KV_ASSERTM(!table[materialId], "a material shader object exists for this material");
    table[materialId] = this;
}

CDxMaterialShader::~CDxMaterialShader() {
    auto& table = device_->materialShaders;
    KV_ASSERTM(materialId_ < table.size() && table[materialId_] == this, "material shader table entry");
    table[materialId_] = nullptr;
}

}  // namespace IDx9

CDxMaterialShader* Dx9ShaderFindMaterial(const DxDevice* d, u32 materialId) {
    return materialId < d->materialShaders.size() ? d->materialShaders[materialId] : nullptr;
}

CDxMaterialShader* Dx9ShaderMaterialObject(DxDevice* d, u32 materialId) {
    if (CDxMaterialShader* found = Dx9ShaderFindMaterial(d, materialId)) return found;
    CDxMaterialShader* object = nullptr;
    if (IDx9::gCallbacks.DdiMaterialQuery && IDx9::gCallbacks.DdiMaterialQuery(materialId)) {
        object = Dx9EffectCreate(d, materialId);
        // A failed effect must leave its slot empty, or the constructor of the stage program's
        // object would find it taken.
        KV_ASSERTM(object || !Dx9ShaderFindMaterial(d, materialId), "failed effect left in the material table");
    }
    if (!object) object = Dx9StageMaterialCreate(d, materialId);
    KV_ASSERTM(object && Dx9ShaderFindMaterial(d, materialId) == object, "material shader object not entered");
    return object;
}

// A material without an object yields null, and deleting null does nothing.
void Dx9ShaderReleaseMaterial(DxDevice* d, u32 materialId) { delete Dx9ShaderFindMaterial(d, materialId); }

void Dx9ShaderReleaseMaterials(DxDevice* d) {
    // Walks a copy because each destructor writes to the table itself; empty slots are null and
    // harmless to delete.
    for (CDxMaterialShader* object : std::vector<CDxMaterialShader*>(d->materialShaders)) delete object;
    d->materialShaders.clear();
    // The objects gave their precompiled programs back; the cache goes after them.
    if (d->vertexShader && d->device) Dx9ShaderUnbindVertexShader(d);
    Dx9ShaderCacheDestroy(d->shaderCache);
    d->shaderCache = nullptr;
}

void Dx9ShaderRelease(DxDevice* d) { Dx9ShaderReleaseMaterials(d); }

// Makes the object if there is none yet, so the cost of building shaders falls here and not on the
// first draw.
u32 Dx9ShaderPrepareMaterial(DxDevice* d, u32 materialId) {
    return Dx9ShaderMaterialObject(d, materialId)->IsValid() ? DDI_OK : DDI_NOT_POSSIBLE;
}
