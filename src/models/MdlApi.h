#pragma once
// What the rest of the client does with a live model: link children at attach
// points, read attach points, file words, bounds and sound names, swap slot
// textures, set opacity, effects, render layer and impostor distance, and ask
// the collision data. Every call takes a live HModel. Game thread only.

#include "graphics/core/GrGeoset.h"
#include "models/MdlBuild.h"
#include "platform/storage/File.h"

#include <vector>

// Link flags.
enum : u32 {
    MDL_LINK_UNTIL_FINISHED = 0x01,
    MDL_LINK_OWN_OPACITY = 0x02,
    MDL_LINK_SHOW_WHEN_DISABLED = 0x04,
    MDL_LINK_BY_POINT = 0x08,
    MDL_LINK_OWN_SEQUENCE = 0x10,
};

void ModelLink(ModelInstance* parent, u32 key, ModelInstance* child, u32 linkFlags);
void ModelLinkByHandle(HModel parent, u32 key, HModel child, u32 linkFlags);
void ModelUnlinkPoint(HModel parent, u32 key, HModel child);
void ModelUnlink(ModelInstance* parent, u32 key, ModelInstance* child);
void ModelGetAttachPoints(HModel model, u32 key, std::vector<Vec3>* positions, std::vector<Vec3>* directions);
void ModelGetAttachKeys(HModel model, std::vector<u32>* keys);
u32 ModelGetLinkKey(HModel model);
u32 ModelGetMarkerPoint(HModel model, u32 mode, float* position, float* value);

u32 ModelIsReady(HModel model);
u32 ModelIsPosed(HModel model);
void ModelGetFileName(HModel model, u32 size, char16_t* out);
u32 ModelGetFileFlags(HModel model);
// The flag word of the built geometry (0x8: the model leans along its facing on slopes).
u32 ModelGetDataFlags(HModel model);
u32 ModelGetSkeletonFlags(HModel model);
float ModelGetHeaderFactor(HModel model);
void ModelGetBounds(HModel model, u32 set, float* radius, float* first, float* second);
void ModelGetSoundNames(HModel model, u32 key, std::vector<const char16_t*>* names);

void ModelGetTexture(HModel model, u32 slot, HGrTexture* texture, HGrTexture* companion);
void ModelReloadTexture(HModel model, u32 slot);
void ModelSetTexture(HModel model, u32 slot, HGrTexture texture);

void ModelSetOpacity(HModel model, u32 opacity);
// requested 1: the caller's wish; 0: the drawn opacity (the update's).
void ModelSetInstanceOpacity(ModelInstance* instance, u32 value, u32 requested);
void ModelAddEffect(HModel model, u32 effect);
void ModelRemoveEffect(HModel model, u32 effect);
void ModelSetEffectParam(HModel model, u32 index, const float* values);
void ModelSetRenderParam(HModel model, u32 layer);
void ModelSetFadeDistance(HModel model, float distance);

// Collision stream readers; outputs may be null (not the groups').
void ModelReadCollision(HFile file, u32* skeletonFlags, u32* modelFlags, std::vector<u8>* records,
                        std::vector<u8>* bounds);
void ModelReadCollisionGroups(HFile file, std::vector<u32>* kinds, std::vector<u32>* counts, std::vector<u8>* records);
// The same readers over bytes in memory (groups skipped when their outputs are null).
void ModelParseCollision(u32 size, const void* data, u32* skeletonFlags, u32* modelFlags, std::vector<u8>* records,
                         std::vector<u8>* bounds, std::vector<u32>* kinds, std::vector<u32>* counts,
                         std::vector<u8>* groups);
u32 ModelGetGroundHeight(HModel model, const float* position, u32 geoset, u32 flags, float* height);
u32 ModelRayTestCollision(HModel model, const float* origin, const float* direction, u32 flags, float* distance,
                          u32* geoset);
void ModelBuildCollisionOutline(HModel model, const float* position, u32 geoset, u32 flags, HGrGeoset* outline,
                                u32* hash, u32* changed);
