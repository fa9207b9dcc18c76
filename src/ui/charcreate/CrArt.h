#pragma once
// What the creation steps share to draw and sound: archive textures and
// one-stage materials by file id, the wizard's sounds and texts.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// Null when the file is missing; the caller closes what it gets.
HHandle CrTextureLoad(u32 fileId, u32 flags);
HHandle CrMaterialCreate(HHandle texture, u32 op, u32 stage, u32 flags, u32 sort = 0);
// A texture and its one-stage material in one go (the texture's reference
// is dropped: the material keeps its own).
HHandle CrFileMaterial(u32 fileId, u32 textureFlags, u32 op, u32 stage, u32 flags, u32 sort = 0);
void CrPlaySound(u32 fileId);
const char16_t* CrText(u32 id);
