#pragma once
// A cinematic script as parsed and as it plays (not for callers outside the
// cinematics client).

#include "base/rtl/Types.h"
#include "client/CiCliApi.h"

#include <map>
#include <string>
#include <vector>

namespace ICiCli {

// Script flags.
constexpr u32 kFromGameCamera = 0x1;
constexpr u32 kLookAtMoving = 0x2;
constexpr u32 kRestoreVolumes = 0x4;
constexpr u32 kPlaying = 0x8;
constexpr u32 kEnding = 0x10;

// Key interpolation flags.
constexpr u32 kKeyCubic = 0x01;
constexpr u32 kKeyTurnDown = 0x02;
constexpr u32 kKeyTurnUp = 0x04;
constexpr u32 kKeyCubeRoot = 0x08;
constexpr u32 kKeyCharacter = 0x10;
constexpr u32 kKeyInterpolate = 0x20;
constexpr u32 kKeyRelative = 0x40;
constexpr u32 kKeyPrepared = 0x80;

// Words: 0 opcode, 1 extra byte, 2 scene, 3 time (s, float bits), 4..7 values.
struct Command {
    u32 w[8];
};

struct Node {
    float time;
    u32 flags;  // interpolation flags of a key
    Command c;
    float point[3];  // a look-at key's resolved point
};

struct Scene {
    u32 first, count;
};

struct Camera {
    float lookAt[3];
    float distance, yaw, pitch, height;
    float fov;
};

struct Script {
    u32 flags = 0;
    float clock = 0;
    Camera cam{};
    Camera start{};
    std::vector<Scene> scenes;
    std::vector<Command> commands;
    std::u16string pool;
    std::map<u32, std::vector<float>> positions;  // {x, y, z}
    std::map<u32, std::vector<float>> relatives;
    struct Character {
        u32 agent;
        u32 name;  // pool offset
    };
    std::map<u32, Character> characters;
    std::vector<u32> characterIds;
    float volumes[kCiCliSoundCategories] = {};
    std::vector<Node> cameraKeys, fovKeys, timed, lookAtKeys;
    std::vector<void*> sounds;
    std::u16string pendingText;
    // The last camera with a distance, for a key that has none.
    float goodDistance = 0, goodYaw = 0, goodPitch = 0;
};

const CiCliServices& Services();
// The agent the script follows, in the context.
u32& FollowedAgent();
float F(u32 bits);
u32 Bits(float f);

// Parses a script into s: 0 when the data ended inside a command or met an
// opcode it cannot read (logged; what was read stays).
u32 Parse(const u8* data, u32 size, Script* s);
// Queues a scene's commands at the script's clock.
// The script's camera from the game's camera where it has one, at the
// default field of view; the start and the last good position follow it.
void TakeGameCamera(Script* s);
void QueueScene(Script* s, u32 scene);
// Advances and gives the camera; out flags as CiCliStep's.
void Step(Script* s, float elapsed, float eye[3], float lookAt[3], float* fov, u32* flags);
void SortQueue(std::vector<Node>* q);
// Runs one due timed command.
void Run(Script* s, const Node& n);
const char16_t* PoolText(const Script* s, u32 offset);
// -> 1 and the point of a token; 0 when unknown (logged).
u32 CharacterAgent(const Script* s, u32 token, u32* agent);

}  // namespace ICiCli
