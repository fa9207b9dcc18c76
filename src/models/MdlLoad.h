#pragma once
// Model files loaded into their two shared parts, geometry and skeleton,
// cached by kind and name. Loading runs on the calling (game) thread and takes
// no lock.

#include "base/rtl/Types.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "models/MdlFormat.h"
#include "platform/storage/File.h"

#include <string>
#include <vector>

constexpr u32 kMdlKindSkeleton = 0;
constexpr u32 kMdlKindGeometry = 1;

// A runtime mesh part; the pointers lie in the geometry's copied chunk.
struct ModelPart {
    u16 material;
    u16 lowestDetailHidden;
    u32 indexCount, firstLevelCount, secondLevelCount, vertexCount;
    GrFvf format;  // the graphics word
    u32 vertexSize;
    u32 runCount, boneCount, lockedCount;
    const u8* indices;
    const u8* firstLevel;   // = indices when the counts are equal
    const u8* secondLevel;  // = firstLevel when the counts are equal
    const u8* vertices;
    const u8* runs;
    const u8* bones;
    const u8* locked;
};

struct ModelMaterial {
    u32 materialFlags, textureFlags, stageCount, sortOrder, colorTrack, resolvedTrack, blendKind;
    u32 firstStage;  // into the stage arrays
};

// The plain materials' texture stages, one entry per stage in each array.
struct ModelStages {
    std::vector<u32> slot, flags, valueA, animKey, valueB, op, texture;
};

struct ModelShaderMaterial {
    u32 materialFlags, textureFlags, shaderIndex, stageCount, colorTrack, resolvedTrack;
    u32 firstArg, endArg, slotCount;
    u32 firstStage, firstSlot;  // into the stage references and the constant slots
};

struct ModelStageRef {
    u32 flags, texture, slot;
};

struct ModelShaderArg {
    u32 flags, track, resolvedTrack, constant;
    const char* name;  // in the geometry's block
};

struct ModelConstSlot {
    u32 flags, transformSlot, animKey;
};

// An emission point (80 bytes in the block, in key order) with its emitter
// and its rank among that emitter's points.
struct ModelEmissionPoint {
    const u8* record;
    u32 emitter, rank;
};

// The collision meshes' geosets, closed with their geometry.
struct ModelGeosets {
    ModelGeosets() = default;
    ModelGeosets(ModelGeosets&& other) noexcept : handles(std::move(other.handles)) { other.handles.clear(); }
    ModelGeosets& operator=(ModelGeosets&& other) noexcept;
    ~ModelGeosets() { Close(); }
    void Close();
    std::vector<HGrGeoset> handles;
};

struct ModelGeomTex;

// The debug overlays' geosets, built on first use and closed with their
// geometry. A slot may be null (nothing of that kind).
struct ModelOverlayCache {
    enum : u32 { kWalls = 0x1, kPaths = 0x2, kNormals = 0x4, kBones = 0x8 };
    u32 built = 0;
    ModelGeosets volumes;
    std::vector<u32> volumeColors;
    ModelGeosets walls;    // kind 0, then the others
    ModelGeosets paths;    // kind-0 bands, other bands, point squares
    ModelGeosets normals;  // one per part
    ModelGeosets bones;    // one per part
};

struct ModelGeometry {
    u32 refs = 0;  // the instance code's
    ModelGeomTex* tex = nullptr;          // textures and material sets, the instance code's
    u32 built = 0;                        // track links resolved and detail levels made
    std::vector<HGrGeoset> levels[3];     // full, level 2 and level 4 geosets, one per part
    std::u16string name;
    u32 flags = 0;
    u32 valueA = 0, valueB = 0, modelFlags = 0;
    u32 lightCount = 0, lightAnimCount = 0, plainMaterials = 0, shaderMaterials = 0;
    u32 clothPieces = 0, lightningCount = 0, streakDefinitions = 0, streakSources = 0;
    u32 visibilityGroups = 0, emitters = 0, collisionMeshes = 0;
    u32 bonesReferenced = 0;
    u32 stageFormat = 0;  // nonzero: the stages carry slot codes
    s32 overlayVolumes = 0;  // collision volumes the overlay found; -1 tried, none
    ModelOverlayCache overlayCache;
    std::vector<ModelPart> parts;
    std::vector<std::u16string> textures, shaders;
    std::vector<u8> block;  // chunk 4000
    // Pointers into the block.
    const u8* lights = nullptr;                 // 28 bytes each
    std::vector<const u8*> lightAnims;          // key times in ticks
    std::vector<ModelMaterial> materials;
    ModelStages stages;
    std::vector<ModelShaderMaterial> shaderTable;
    std::vector<ModelStageRef> stageRefs;
    std::vector<ModelShaderArg> args;
    std::vector<ModelConstSlot> constSlots;
    std::vector<const u8*> cloth;               // runtime pieces
    const u8* lightning = nullptr;              // definitions, then their entries
    u32 lightningEntries[2] = {};               // 24-byte and 16-byte entries
    std::vector<const u8*> collisionData;       // {i, v, indices, positions}
    ModelGeosets collisionGeosets;
    const u8* streaks = nullptr;                // definitions, then sources
    std::vector<const u8*> groups;              // visibility groups
    const u8* emitterRecords = nullptr;         // 88 bytes each
    std::vector<ModelEmissionPoint> points;
    u32 obstacles = 0;
    const u8* obstacleRecords = nullptr;        // 20 bytes each
    const u8* obstacleTypes = nullptr;          // u32 each, 0..3
};

// A sequence event: its value and its time in seconds.
struct ModelSeqEvent {
    u8 value;
    float seconds;
};

struct ModelSequence {
    u32 id, source, start, end, value2, loopStart, eventCount;
    const ModelSeqEvent* events;  // the first of the sequence's events
};

// A bone track; keys points at {u16 p, r, s} and the key arrays, in the block.
struct ModelBoneTrack {
    float pivot[3];
    u32 flags;
    const u8* keys;
};

// A texture animation; keys points at {u16 a, b} and the key arrays.
struct ModelTexAnim {
    float base[3];
    u32 flags, key;
    const u8* keys;
};

struct ModelSkeleton {
    u32 refs = 0;
    ModelSkeleton* source = nullptr;  // a private copy's original (one reference)
    std::u16string name;
    u32 flags = 0;
    u32 flagsWord = 0, signature = 0, visSignature = 0, linkKey = 0, boneTrackWord = 0;
    float factor = 1.0f;
    float impostorDistance = 0;
    float bounds[3][3];
    u32 sequenceCount = 0, boneTrackCount = 0;
    std::vector<std::u16string> soundNames, spawnNames, animNames;
    std::vector<ModelSkeleton*> anims;
    std::vector<u8> block;  // chunk 4001
    MdlSkelLayout layout{};
    std::vector<ModelSeqEvent> events;
    std::vector<ModelSequence> sequences;
    std::vector<ModelBoneTrack> boneTracks;
    std::vector<ModelTexAnim> texAnims;
    std::vector<const u8*> deformers;  // sorted by sequence id, then variant
    // Pointers into the block.
    const u8* attachPoints = nullptr;        // 24 bytes each
    std::vector<const u8*> channels;         // visibility channels
    const u8* soundEvents = nullptr;         // sequence indices, records, points
    std::vector<const u8*> trackTables[5];   // part colours, then the other four tables
    const u8* spawnEvents = nullptr;         // times, then {type, name index}
    // A combined copy's own: the source bone of each kept bone (empty: the
    // same numbering) and its merged attach points.
    std::vector<u32> boneMap;
    std::vector<u8> ownAttach;
    mutable u32 animFaultsLogged = 0;        // the pose's reports, once each
};

// The runtime stream of a model, bloated first when a file id lacks it (not
// when opening for writing). Logs and gives null when it cannot be opened.
HFile ModelFileOpen(const char16_t* name, u32 flags);
// Bloats the stored stream 0 of a file id into its runtime streams; false
// when there is no stored stream.
bool ModelFileRebloat(u32 id);
// A model name as log lines show it: the path, or the file id in hex.
void ModelFileShownName(const std::u16string& name, char16_t* out, u32 size);
// The requested parts (each out may be null), from the cache or parsed. A part
// that fails to parse stays cached, empty. With file, the runtime stream is
// left open for the caller when a part was parsed.
void ModelFileLoad(const char16_t* name, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* file);
u32 ModelFileIsCached(u32 kind, const char16_t* name);
// Takes a part out of the cache and frees it (the instance code's last release).
void ModelFileDestroyGeometry(ModelGeometry* geometry);
void ModelFileDestroySkeleton(ModelSkeleton* skeleton);

// A runtime cloth piece's whole size from its 46-byte header.
u64 ModelClothPieceSize(const u8* piece);

// Float seconds of a model file in ticks of 1/100000 s, truncated; a value
// that is not positive gives 0 and one past the range the largest tick.
u32 MdlSecondsToTicks(float seconds);

// The parses alone, for a part's chunks: 0 or the load code. The geometry's
// texture and shader lists are read first (they bound the indices).
u32 MdlLoadParseGeometry(ModelGeometry* g, u32 size, const u8* chunk);
u32 MdlLoadParseSkeleton(ModelSkeleton* s, u32 size, const u8* chunk);
