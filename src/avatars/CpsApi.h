#pragma once
// The composite API: the start and stop of the composite models, their
// once-a-frame update, and lookups in the composite data. Game thread only.

#include "avatars/CpsTex.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

#include <vector>

// A composite behind a handle of type "HComposite", access key 'comp'.
using HComposite = HHandle;
constexpr u32 kCpsHandleKey = 0x636F6D70;

// Loads the composite data file. Null when loaded; otherwise why the program
// cannot go on (the file is missing or corrupt).
const char* CpsStart();
void CpsStop();
// Once a frame by the screens that show composites: the pending composites do
// their deferred work. The seconds are not used.
void CpsUpdate(float seconds);

const u16* CpsGetCompositeList(u32 type, u32 race, u32 profession, u32* count);
// Bits 22..31 of the header; 20 for id 0 and ids past the records.
u32 CpsGetCompositeType(u32 id);
u32 CpsIsItemComposite(u32 id);
u32 CpsCompositeMatches(u32 id, u32 profession, u32 type);
// Appends the file ids of each composite (a non-item composite is logged and
// still listed); DEV composites add nothing.
void CpsGetManifestFiles(u32 count, const u32* ids, std::vector<u32>* out);
// Appends the files of every composite from id 1 on, each texture as its
// low-resolution companion (t + 1).
void CpsCollectAllFiles(std::vector<u32>* out);

// A composite of a model file (with one geometry file, or 0). The out model,
// when given, is a duplicated handle; the out scale, when given, is 1.
HComposite CpsCreate(u32 modelFile, u32 geometry, const float* position, HModel* outModel, float* outScale);
HModel CpsGetModel(HComposite composite);
// Slots 0..8.
u32 CpsGetSlotItem(HComposite composite, u32 slot);
void CpsSetSlotItem(HComposite composite, u32 slot, u32 item, u32 dye);
HModel CpsGetLinkedModel(HComposite composite, u32 slot);
u32 CpsGetItemClassFlags(HComposite composite, u32 slot);
// The item system's word that an item's information changed.
void CpsRefreshItem(u32 item);

// An empty cape texture for the cape designer.
HGrTexture CpsCreateCapeTexture(u32 lowResolution);
void CpsBlitTexture(HGrTexture texture, u32 lowResolution, const CpsCape* cape, u32 team);
// UI pictures of items: a model file, or with item flag 0x4 a composite id.
HGrTexture CpsLoadUiTexture(u32 modelFile);
HGrTexture CpsLoadItemUiTexture(u32 item);
HGrTexture CpsLoadUiTextureFlags(u32 id, u32 itemFlags);
HGrTexture CpsLoadUiTextureDyed(u32 id, u32 itemFlags, u32 dye, u32 dyeVariant);
u32 CpsGetItemGeometry(u32 id);
