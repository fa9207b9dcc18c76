#pragma once
// Level-0 ground cover is drawn in clusters: every block of 4 x 4 level-0
// cells becomes one graphics model that draws all its instances in one
// batch, each with its own transform and texture rectangle in one atlas.
// Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

#include <unordered_map>
#include <utility>
#include <vector>

struct ZnZones;
struct ZnInstance;

// One level-0 model's record (index 0 stands for none).
struct ZnClusterModel {
    HHandle mesh = nullptr;
    float u[3] = {};  // (w / W, 0, x / W)
    float v[3] = {};  // (0, h / H, y / H)
    u32 flags = 0;    // bit 0: animated geometry
};

struct ZnCluster {
    float centre[2] = {};
    float height = 0.0f;          // average of the block's instances
    float lightOrigin[2] = {};    // minus the lower corner of the terrain chunk holding the block
    HHandle model = nullptr;
    u8 alpha = 255;
    u8 flags = 0;  // bit 1: the material reads the light texture; bit 0: animated
};

// The graphics calls of the clusters; tests replace them.
struct ZnClusterOps {
    // Per name: mesh (null: none), texture slot, slot textures (slotCount of
    // them), animation flag in bit 0.
    void (*load)(u32 count, const char16_t* const* names, HHandle* meshes, u32* slotCount, u32* slots,
                 HHandle* textures, u32* flags);
    HHandle (*placeholderMesh)();
    HHandle (*whiteTexture)(u32 width, u32 height);
    HHandle (*atlas)(u32 width, u32 height);
    void (*copy)(HHandle atlas, s32 x, s32 y, HHandle texture);
    HHandle (*material)(HHandle atlas);
    // One model of count instances: meshes, transform rows, texture rows.
    HHandle (*build)(u32 count, const HHandle* meshes, HHandle material, const float* const* rows0,
                     const float* const* rows1, const float* const* rows2, const float* const* texU,
                     const float* const* texV, u32 coordCodes);
    void (*setAlpha)(HHandle model, u8 alpha);
    void (*close)(HHandle handle);
    // The device's capability word.
    u32 (*caps)();
    // The light texture of terrain chunk (column, row), counted from the map's
    // left and top edges; null without one.
    HHandle (*lightTexture)(ZnZones* zones, u32 column, u32 row);
    // The program material over {light texture, atlas}, animated or not.
    HHandle (*programMaterial)(HHandle light, HHandle atlas, u32 animated);
    // The stored material over {light texture, atlas}: animated or not, of
    // the first or the second set (map flag 0x20).
    HHandle (*storedMaterial)(HHandle light, HHandle atlas, u32 animated, u32 second);
    // 1 when the device can draw the material.
    u32 (*prepare)(HHandle material);
    void (*setConstant)(const char* name, const float value[4]);
    // The transform from camera space to the light texture of the chunk at
    // origin (minus its lower corner), set as the model's texture transform 0.
    void (*textureTransform)(HHandle model, const float origin[2]);
};
void ZnSetClusterOps(const ZnClusterOps* ops);
// The program's own calls, for a test that replaces some of them.
ZnClusterOps ZnGetClusterOpsForTest();

struct ZnAtlasLayout {
    u32 width = 0, height = 0;
    std::vector<std::pair<s32, s32>> at;  // per slot
    bool overBudget = false;
};
// Packs slots of the given sizes into a power-of-two atlas.
ZnAtlasLayout ZnAtlasPack(const std::vector<std::pair<u32, u32>>& sizes);

// A cluster's alpha at distance d from the eye.
u8 ZnClusterAlpha(float d);
// The three transform rows of an instance in its cluster.
void ZnClusterRows(const ZnInstance& in, float rows[3][4]);

// The two programs of the lit material: c0..c16 are the 17 names below.
extern const char* const kZnClusterConstants[17];
std::vector<u32> ZnClusterPixelProgram();
std::vector<u32> ZnClusterVertexProgram();
// The stored material images: the atlas under the light texture as stages,
// and the effect that lights it as the pixel program does (and sways it as
// the vertex program does, when animated) on a device with programs.
const std::vector<u8>& ZnClusterStoredMaterial(u32 animated, u32 second);

struct ZnClusterSet {
    bool built = false;  // the atlas and the per-model table
    bool programsAllowed = true;  // until a program material fails to prepare
    bool prepared = false;
    std::vector<ZnClusterModel> models;
    HHandle atlas = nullptr;
    u32 atlasSize[2] = {};
    std::unordered_map<u64, ZnCluster> blocks;  // by block (column / 4, row / 4)
};

// Rebuilds the clusters of the blocks that meet the level-0 cells [x0, x1) x [y0, y1).
void ZnClustersRebuild(ZnZones* zones, s32 x0, s32 y0, s32 x1, s32 y1);
void ZnClustersDestroy(ZnZones* zones);
// The clusters seen in each pass, by the masks of 384-unit cells.
void ZnClustersVisible(ZnZones* zones, const u32* const masks[2], s32 maskCorner[2], std::vector<ZnCluster*> out[2]);
// Fades a cluster by its distance from the eye; 0 when it is not drawn.
u32 ZnClusterFade(ZnCluster* cluster, float eyeX, float eyeY);
// Leaves on the texture stack the transform from camera space to the light
// texture of the chunk whose lower corner is minus origin.
void ZnClusterLightTransform(const float origin[2]);
// The texture transform of a lit cluster (before drawing it).
void ZnClusterSetTextureTransform(const ZnCluster& cluster);
// The animation phase, advanced by dt x rate, and its shader constant.
void ZnClustersAdvancePhase(ZnZones* zones, float dt, float rate);
