#pragma once
// Stored model and animation files from a plain description. Sections the
// description leaves empty are not written; sections given as raw bytes are
// the stored bodies after their count words. A hook may change any chunk's
// bytes before the container is put together (for malformed fixtures).

#include "base/rtl/Types.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct MwPart {
    u32 flags = 0;  // 0x02/0x04 no detail level, 0x20 hidden at the lowest level
    u16 material = 0;
    std::vector<u16> indices;
    std::vector<float> positions, normals, second, third;  // 3 floats a vertex
    u32 setCount = 0;
    std::vector<float> coords;  // set by set, u and v a vertex
    std::vector<u16> runs{0};   // {0}: one run over every vertex
    std::vector<u8> runValues{1};
    std::vector<u8> bones{0};
    std::vector<u32> locked;  // vertex, seam key A, seam key B
};

struct MwClothPiece {
    std::vector<u32> tableA, tableB, table3;
    u32 value8 = 0, value13 = 0;
    u8 flags = 0, value17 = 0, bend = 0, setCount = 0;
    u16 lockedCount = 0;
    std::vector<float> vertices;  // 3 + 2 x setCount floats a vertex
    std::vector<u16> indices;
    std::vector<u8> records;  // 36 bytes each
    std::vector<std::pair<u16, u8>> weights;
};

// A texture stage of a plain material, or a stage reference of a shader
// material (which writes only flags, texture and slot).
struct MwStage {
    u16 flags = 0;
    s8 valueA = 0;
    u32 animKey = 0;
    u8 op = 0, texture = 0, slot = 0;
};

struct MwMaterial {
    u8 blend = 0, sort = 0, kind = 0;
    u32 track = 0;
    std::vector<MwStage> stages;
};

struct MwShaderArg {
    u32 flags = 0, track = 0;
    std::string name;
};

struct MwShaderMaterial {
    u8 blend = 0, shader = 0;
    u32 track = 0;
    std::vector<MwStage> refs;
    std::vector<MwShaderArg> args;
    std::vector<std::pair<u32, u32>> slots;  // flag word, texture-animation key
};

// Key times in seconds, written as floats.
struct MwLightAnim {
    u32 light = 1, value = 0;
    std::vector<float> colorTimes, intensityTimes, intensities, innerTimes, inner, outerTimes, outer;
    std::vector<u8> colors;  // 3 a key
};

// An emitter and the sort keys of its points. Each emitter, point and
// obstacle record carries its stored number in its first word, so that
// readers can tell where it went.
struct MwEmitter {
    u32 bone = 0xFFFFFFFF, material = 0;
    std::vector<u8> pointKeys;
    // The particle fields after the first three words (bytes 12..79: kind,
    // emission value, force, size, acceleration, drag, life range, flags,
    // scale and colour track ids), and each point's fields from byte 20 on
    // (shape, inherit, radial, random and mass ranges, base velocity, attach
    // point). Empty leaves zeros.
    std::vector<u32> fields;
    std::vector<std::vector<u32>> pointFields;
};

// A lightning definition: its words before the two entry counts (material,
// flags, life range, re-shape rate, interior count, scroll rate, texture
// length, half width, jitter), its bolt ends (6 words each) and targets (4).
struct MwLightning {
    std::vector<u32> words;
    std::vector<std::array<u32, 6>> ends;
    std::vector<std::array<u32, 4>> targets;
};

// Streak definitions (4 words) and sources (21 words).
struct MwStreaks {
    std::vector<std::array<u32, 4>> definitions;
    std::vector<std::array<u32, 21>> sources;
};

struct MwBoneTrack {
    std::array<u32, 4> values{};
    std::vector<u32> positionTimes;
    std::vector<float> positions;  // 3 a key
    std::vector<u32> rotationTimes;
    std::vector<std::array<u16, 3>> rotations;  // angle words x, y, z
    std::vector<u32> scaleTimes;
    std::vector<float> scales;
};

struct MwTexAnim {
    std::array<u32, 5> values{};
    std::vector<u32> aTimes, bTimes;
    std::vector<float> aValues, bValues;  // 3 a key
};

struct MwSequence {
    u32 id = 1, start = 0, end = 100000;
    u8 firstEvent = 0, endEvent = 0;
    u32 loopStart = 0, value = 0;
};

struct MwSound {
    s32 time = 0;
    u32 sequenceId = 0;
    u8 variant = 0, sound = 0;
    u32 value = 0;
    s16 x = 0, y = 0, z = 0;
};

struct MwModel {
    u32 type = 2;  // 5: with UI images
    // Chunk 3000; written when it has parts or a section.
    u32 geometryFlags = 0;  // section flags besides those the content sets
    u32 modelFlags = 0, valueA = 0, valueB = 0;
    float reduceFirst = 0, reduceSecond = 0;
    std::vector<u8> lights;  // 28 bytes each
    std::vector<MwLightAnim> lightAnims;
    std::vector<MwMaterial> materials;
    std::vector<MwShaderMaterial> shaderMaterials;
    u32 stageFormat = 0;  // nonzero: stages carry slot codes
    std::vector<MwEmitter> emitters;
    std::vector<u32> obstacleTypes;
    std::vector<MwLightning> lightning;
    MwStreaks streaks;
    std::vector<MwPart> parts;
    std::vector<MwClothPiece> cloth;
    std::vector<std::vector<u8>> collisionMeshes;  // {i, v, indices, positions}
    std::map<u32, std::vector<u8>> geometryRaw;    // by flag: 0x40, 0x80, 0x100, 0x200, 0x400, 0x04
    u32 geometryRawCount = 0;                      // count word of a raw section (0x40, 0x100, 0x400)
    // Chunk 3001; written when there is a sequence or a bone track.
    u32 skeletonFlags = 0, signature = 0, visSignature = 0, skeletonWord = 0, trackWord = 0, linkKey = 0;
    std::vector<u8> bounds;  // 16 bytes each
    std::vector<MwBoneTrack> tracks;
    std::vector<u32> eventTimes;
    std::vector<u8> eventValues;
    std::vector<MwSequence> sequences;
    std::vector<MwSound> sounds;
    std::vector<u8> soundPoints;  // 12 bytes each
    std::vector<MwTexAnim> texAnims;
    u32 texAnimWord = 0;
    struct Spawn {
        u32 time;
        u8 type, name;
    };
    std::vector<Spawn> spawns;
    std::vector<u8> attachPoints;  // 24 bytes each
    struct Deformer {
        u32 value, sequenceId, variant;
        std::vector<u32> bones;  // bone index + 1
    };
    std::vector<Deformer> deformers;
    // Sections written as given after their count word, by flag: 0x40, 0x80,
    // 0x400, 0x800, 0x1000, 0x2000.
    std::map<u32, std::pair<u32, std::vector<u8>>> skeletonRaw;
    // Lists.
    std::vector<std::u16string> textures, soundNames, shaders, spawnModels, animFiles;
    std::vector<u8> collision;       // 16-byte records of chunk 3002
    std::vector<u8> collisionGroups; // {kind, m, planes} groups of chunk 3007
    u32 collisionGroupCount = 0;
    std::vector<u8> image, secondImage;  // type 5
    std::function<void(u32 chunkId, std::vector<u8>& body)> edit;
};

std::vector<u8> MwWriteModel(const MwModel& model);

// A sound list: the names join the model's sound names and their points
// {key, name index, 0} join the sound points, which stay sorted by key (the
// loader searches them).
void MwAddSoundList(MwModel& model, u32 key, const std::vector<std::u16string>& names);
// One sound point {key, index into the sound names, 0}, kept in key order.
void MwAddSoundPoint(MwModel& model, u32 key, u32 name);
// A stepped sound list (index, a, b as the agents' stepped sounds take them)
// under the agents' stepped key of that place; false when the place has none.
bool MwAddSteppedSoundList(MwModel& model, u32 index, u32 a, u32 b, const std::vector<std::u16string>& names);
// A runtime chunk container from chunks as given (for loose-file fixtures).
std::vector<u8> MwWriteContainer(u32 type, const std::map<u32, std::vector<u8>>& chunks);
