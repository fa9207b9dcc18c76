#pragma once
// The composite API: the start and stop of the composite models, their
// once-a-frame update, and lookups in the composite data. Game thread only.

#include "avatars/CpsPlayer.h"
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
// The number of variants of a kind for a chapter and profession (kinds 10
// and 11 the faces of sex 1 and 0, 12 and 13 the hair styles); answers the
// count and stores it.
u32 CpsDataGetVariantCount(u32 kind, u32 chapter, u32 profession, u32* count);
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
// A creature of a class (CharacterId) for an agent; null while creatures are
// not available (README) or the class is unknown.
HComposite CpsCreateMonster(u32 agent, u32 characterId, const float* position, HModel* outModel, float* outScale);
void CpsSetGeometryFromCharacter(HComposite composite, u32 agent);

// Player composites behind handles of type "HCompositePlayer" (same key). The
// calls that take a null handle use the default composite.
using HCompositePlayer = HHandle;
// Null (logged) when the composite data hold no complete body.
HCompositePlayer CpsCreatePlayer(u32 creationFlags, u32 lowResolution, u32 appearance, const float* position,
                                 HModel* outModel, float* outScale);
void CpsSetDefault(HCompositePlayer player);
// 0 when the model must be made anew (race, sex or profession changed).
u32 CpsSetAppearance(HCompositePlayer player, u32 appearance, float* outScale);
void CpsSetItem(HCompositePlayer player, u32 id, u32 dye, u32 dyeVariant);
void CpsClearItems(HCompositePlayer player);
// 0 with the record zeroed when there is no composite.
u32 CpsGetItemList(HCompositePlayer player, CpsItemList* out);
void CpsSetVisible(HCompositePlayer player, u32 showBase, u32 hideBase, u32 showItem, u32 hideItem);
void CpsSetEmblem(HCompositePlayer player, const CpsCape* cape, u32 team);
void CpsSetEmblemTeam(HCompositePlayer player, u32 team);
void CpsClearEmblem(HCompositePlayer player);
// A composite item lying in the world, for the default composite's sex.
HModel CpsCreateItemModel(u32 item, const float* position);
