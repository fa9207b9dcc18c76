/*
 * Wraps the graphics, sound and text calls so that callers can name textures, sounds and strings
 * by number, turning file ids into the names those calls expect.
 */
#include "ui/charcreate/CrArt.h"

#include "frames/FrGraphics.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"

HHandle CrTextureLoad(u32 fileId, u32 flags) {
    char16_t name[32];
    FileIdToName(fileId, name);
    return FrGr().GrTextureLoad(name, flags);
}

HHandle CrMaterialCreate(HHandle texture, u32 op, u32 stage, u32 flags, u32 sort) {
    // A failed load passes straight through as a null material, so callers like CrFileMaterial
    // need to check only the final result.
    if (!texture) return nullptr;
    return FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, flags, sort);
}

HHandle CrFileMaterial(u32 fileId, u32 textureFlags, u32 op, u32 stage, u32 flags, u32 sort) {
    HHandle texture = CrTextureLoad(fileId, textureFlags);
    HHandle material = CrMaterialCreate(texture, op, stage, flags, sort);
    if (texture) HandleClose(texture);
    return material;
}

void CrPlaySound(u32 fileId) {
    char16_t name[32];
    FileIdToName(fileId, name);
    UiSoundPlay(name, 0);
}

const char16_t* CrText(u32 id) {
    return reinterpret_cast<const char16_t*>(TextGet(id));
}
