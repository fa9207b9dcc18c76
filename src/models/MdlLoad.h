#pragma once
// Model files loaded into their two shared parts, geometry and skeleton,
// cached by kind and name. Loading runs on the calling (game) thread and takes
// no lock.

#include "base/rtl/Types.h"
#include "graphics/core/GrFvf.h"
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

struct ModelGeometry {
    u32 refs = 0;  // the instance code's
    std::u16string name;
    u32 flags = 0;
    u32 valueA = 0, valueB = 0, modelFlags = 0;
    u32 lightCount = 0, lightAnimCount = 0, plainMaterials = 0, shaderMaterials = 0;
    u32 clothPieces = 0, lightningCount = 0, streakDefinitions = 0, streakSources = 0;
    u32 visibilityGroups = 0, emitters = 0, collisionMeshes = 0;
    u32 bonesReferenced = 0;
    std::vector<ModelPart> parts;
    std::vector<std::u16string> textures, shaders;
    std::vector<u8> block;  // chunk 4000
};

struct ModelSkeleton {
    u32 refs = 0;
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
};

// The runtime stream of a model, bloated first when a file id lacks it (not
// when opening for writing). Logs and gives null when it cannot be opened.
HFile ModelFileOpen(const char16_t* name, u32 flags);
// The requested parts (each out may be null), from the cache or parsed. A part
// that fails to parse stays cached, empty. With file, the runtime stream is
// left open for the caller when a part was parsed.
void ModelFileLoad(const char16_t* name, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* file);
u32 ModelFileIsCached(u32 kind, const char16_t* name);
// Takes a part out of the cache and frees it (the instance code's last release).
void ModelFileDestroyGeometry(ModelGeometry* geometry);
void ModelFileDestroySkeleton(ModelSkeleton* skeleton);

// The parses alone, for a part's chunks: 0 or the load code.
u32 MdlLoadParseGeometry(ModelGeometry* g, u32 size, const u8* chunk);
u32 MdlLoadParseSkeleton(ModelSkeleton* s, u32 size, const u8* chunk);
