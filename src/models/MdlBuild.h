#pragma once
// Model instances: one drawn copy of a model file, reached through an HModel.
// The file's geometry and skeleton are shared, counted records; at zero they
// are parked for a second before they go. Game thread only; no locks.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrModel.h"
#include "models/MdlLoad.h"
#include "sound/SndMain.h"

#include <vector>

using HModel = HHandle;
using HGrTexture = HHandle;
constexpr u32 kModelHandleKey = 0x6D646C20;  // 'mdl '

struct ModelMaterialSet;

// Instance flags; the low byte holds the creation flags.
enum : u32 {
    MDL_NO_IMPOSTOR = 0x02,
    MDL_NO_AMBIENT = 0x04,
    MDL_TEXTURES_READY = 0x20,
    MDL_TIMED_OVERLAY = 0x10000,
    MDL_ORIENTED = 0x20000,
    MDL_ANIMATED = 0x40000,
    MDL_HAS_SOUNDS = 0x400000,
    MDL_LINKED = 0x800000,
    MDL_VALID = 0x1000000,
    MDL_DIRTY = 0x4000000,
    MDL_IMPOSTOR = 0x8000000,
    MDL_RESEND_COLORS = 0x20000000,
};

struct ModelPlayState {
    u32 flags = 0;
    s32 time = 0;
    const ModelSequence* sequence = nullptr;
};

// A sequence that drives one bone on top of the primary state.
struct ModelDeformerEntry {
    u32 flags;
    u32 time;
    const ModelSequence* sequence;
    u32 bone;
    float weight;
};

struct ModelInstance;

struct ModelAttachPoint {
    float position[3];
    float direction[3];
    u32 enabled = 1;
    u32 key = 0;
    std::vector<ModelInstance*> children;
};

// A streak source as the instance keeps it: its resolved colour track
// (1-based, 0 none) and its two points.
struct ModelStreakSource {
    u32 row = 0;
    float points[6] = {};
};

// Fields of the effect records in a geometry's block, by byte offset. Words
// are little-endian u32, s32 or f32; bone words double as transform slots
// (0xFFFFFFFF: the default slot).
namespace MdlFx {
// Emitter, 88 bytes.
constexpr u32 kEmitterBone = 4, kEmitterMaterial = 8, kEmitterKind = 12, kEmitterValue = 16;
constexpr u32 kEmitterForce = 20, kEmitterSize = 32, kEmitterAccel = 36, kEmitterDrag = 48;
constexpr u32 kEmitterLife = 52, kEmitterFlags = 60, kEmitterScaleTrack = 64, kEmitterColorTrack = 68;
constexpr u32 kEmitterPoints = 80;
// Emission point, 80 bytes: bone, local position, sort key byte, then the
// emission ranges {min, max}, base velocity and the attach point it hangs on.
constexpr u32 kPointBone = 0, kPointPosition = 4, kPointKey = 16, kPointShape = 20, kPointVelocity = 28;
constexpr u32 kPointInherit = 40, kPointRadial = 48, kPointRandom = 56, kPointMass = 64, kPointAttach = 72;
// Lightning definition, 48 bytes; its bolt ends (24) and targets (16) follow
// all definitions in definition order.
constexpr u32 kBoltMaterial = 0, kBoltFlags = 4, kBoltLife = 8, kBoltReshape = 16, kBoltInterior = 20;
constexpr u32 kBoltScroll = 24, kBoltTexLength = 28, kBoltHalfWidth = 32, kBoltJitter = 36;
constexpr u32 kBoltEnds = 40, kBoltTargets = 44;
constexpr u32 kEndAttach = 0, kEndKind = 4, kEndInterval = 8, kEndRange = 12, kEndMask = 20;
constexpr u32 kTargetAttach = 0, kTargetKind = 4, kTargetRange = 8;
// Streak definition, 16 bytes, and source, 84 bytes.
constexpr u32 kStreakMaterial = 0, kStreakBone = 8;
constexpr u32 kSourceDefinition = 0, kSourceFlags = 4, kSourceLength = 8, kSourceSpacing = 12;
constexpr u32 kSourceTexScale = 16, kSourceColorTrack = 20, kSourceAttachA = 24, kSourceAttachB = 28;
constexpr u32 kSourcePoints = 32;
}  // namespace MdlFx

struct ModelSoundEntry {
    HSound sound;
    float local[3];
};

struct ModelInstance : CRefObject {
    ~ModelInstance() override;

    ModelGeometry* geometry = nullptr;
    ModelSkeleton* skeleton = nullptr;
    float position[3] = {};
    float forward[3] = {0, 1, 0};
    float up[3] = {0, 0, -1};
    float scale = 1.0f;
    HGrModel model = nullptr;
    HGrModel overlay = nullptr;
    u32 impostorSlot = 0;
    float impostorDistance = 0;
    // Cross-fade of the animation blend.
    s32 fadeElapsed = 0;
    float fadeWeight = 0;
    s32 fadeDuration = 0, fadeIn = 0, fadeOut = 0;
    u32 readyTime = 0;
    u32 linkedCount = 0;
    ModelPlayState primary, secondary;
    std::vector<HHandle> emitters, cloth, lights, lightning, streaks;
    s32 emitterAccumulator = 0;
    ModelMaterialSet* opaqueSet = nullptr;
    ModelMaterialSet* translucentSet = nullptr;
    std::vector<ModelAttachPoint> attach;
    std::vector<ModelDeformerEntry> extra;
    HGrTexture textures[6] = {};
    u8 effects[4] = {};
    float effectParams[4][4] = {};
    u32 displayMode = 0;
    u32 overlayKind = 0;
    u32 visibility = 0xFFFFFFFF;
    u32 requestedOpacity = 255, opacity = 255;
    u32 flags = 0;
    u32 buildFlags = 0;
    std::vector<ModelSoundEntry> ambient;
    std::vector<std::pair<u32, u32>> soundParams;  // sorted by key
    std::vector<ModelSoundEntry> eventSounds;
    float partColor[4] = {0.4f, 0.4f, 0.5f, 1.0f};
    std::vector<ModelStreakSource> streakSources;
    float lightningPoints[2][3] = {};
    std::vector<u8> emitterOff;  // by emitter: hidden by a visibility group
};

// The material index a runtime cloth piece is drawn with.
u32 ModelClothMaterial(const u8* piece);
// The transform slot of records without a bone: the one after the skeleton's bones.
u32 ModelDefaultSlot(const ModelSkeleton* skeleton);
// Gives the child's mesh emitters the parent's geosets to emit from, or
// detaches them when parent is null.
void ModelAttachMeshEmitters(ModelInstance* child, ModelInstance* parent);
// Links a permanent child made by a spawn event; installed by the model API
// (null: spawned children are closed again, unlinked).
void MdlBuildSetSpawnLink(void (*link)(ModelInstance* parent, HModel child, u32 key));

// The instance behind a live handle.
ModelInstance* ModelFromHandle(HModel model);

HModel ModelCreate(const char16_t* name, const float* position, u32 flags, const HGrTexture* textures);
HModel ModelCreateSimple(const char16_t* name, const float* position);
HModel ModelCreateComposite(const char16_t* name, const float* position, u32 flags, const HGrTexture* textures);
// 1 when the combination filled the composite; it is rebuilt either way.
u32 ModelCombineFiles(HModel model, u32 count, const char16_t* const* names, void** scratch);
u32 ModelCombineFileIds(HModel model, u32 count, const u32* ids, void** scratch);
// ModelCombineFileIds that also gives each file's class flags (its model
// flags word; 0 for a file the combination left out), classFlags may be null.
u32 ModelSetGeometry(HModel model, u32 count, const u32* ids, u32* classFlags);
HFile ModelOpenCollision(const char16_t* name, u32* error);
void ModelKeepCache(u32 keep);
void ModelFlushCaches();

void ModelRecordAddRef(ModelGeometry* record);
void ModelRecordAddRef(ModelSkeleton* record);
void ModelRecordRelease(ModelGeometry* record, u32 destroyNow);
void ModelRecordRelease(ModelSkeleton* record, u32 destroyNow);
void ModelCacheSweep();
void ModelCacheFlush();
void ModelInstanceBuild(ModelInstance* instance);
u32 ModelInstanceRebuild(ModelInstance* instance, u32 count, const char16_t* const* names, void** scratch,
                         u32* classFlags = nullptr);
ModelSkeleton* ModelSkeletonClone(ModelSkeleton* skeleton);
void ModelSkeletonUnclone(ModelSkeleton* copy);
void ModelGeomBuildLodSets(ModelGeometry* geometry);

// Live instances and parked records, for tests and diagnostics.
u32 ModelGetInstanceCount();
u32 ModelGetParkedCount();
u32 ModelRecordIsParked(const void* record);

// The sound calls the instances make, replaceable by tests (null restores).
struct MdlSoundCalls {
    HSound (*playAt)(const char16_t* name, u32 flags, const float* position, u32 value);
    void (*setMapping)(HSound sound, u32 a, u32 b);
    void (*stop)(HSound sound, u32 value);
};
void MdlBuildSetSoundHooksForTest(const MdlSoundCalls* calls);
const MdlSoundCalls* MdlBuildGetSoundCalls();
