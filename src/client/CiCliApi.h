#pragma once
// The cinematics client: short scripted scenes the server sends as a compact
// binary script (camera moves, field-of-view changes, characters that
// animate and speak, texts, fades, screen effects and sounds, all on one
// timeline split into scenes). The game view asks every frame for the camera
// (CiCliStep) while CiCliIsPlaying is 1; the rest of the interface hears the
// notifications below. Its state lives in the game thread's context slot 12.
// Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Script bytes gathered before a script is made, and scene indexes: past them
// the script is refused.
constexpr u32 kCiCliScriptLimit = 1u << 20;
constexpr u32 kCiCliSceneLimit = 1024;
// Timed commands waiting at once: a repeat order past it is dropped, so that
// groups repeating each other cannot grow without end.
constexpr u32 kCiCliQueueLimit = 4096;
constexpr float kCiCliDefaultFov = 1.3089969f;  // 75 degrees
constexpr u32 kCiCliSoundParam = 0x302FD00D;
constexpr u32 kCiCliSoundCategories = 5;

struct CiCliCameraAsk {
    float* lookAt;  // x, y, z
    float* eye;
    float* fov = nullptr;  // asked only when given
};
struct CiCliText {
    const char16_t* text;  // coded or plain
    u32 ms;
};
struct CiCliFade {
    float seconds;
    u32 colour;  // 0xAARRGGBB
    u32 flags;
};
struct CiCliCommandValues {
    const char16_t* a;
    const char16_t* b;
    u32 value;
};
struct CiCliSpherical {
    float distance, yaw, pitch, roll;
};

// What the cinematics client asks of the sound engine, the map, the screen
// effect and the agent views. The defaults reach the sound engine, the
// post-processing and the map; the start-up adds the agent views' members,
// which sit above the client. Null members do nothing.
struct CiCliServices {
    float (*GetCategoryVolume)(u32 category);
    void (*SetCategoryVolume)(u32 category, float volume);
    void (*ChannelFade)(u32 category, u32 ms, float level);
    void (*AddTrigger)(void (*callback)(u32), u32 key, u32 userData);
    void (*RemoveTrigger)(u32 key);
    void (*SetParam)(u32 key, u32 value);
    void* (*Play)(const char16_t* name, u32 flags);
    void* (*PlayAt)(const char16_t* name, u32 flags, const float point[3]);
    void (*Stop)(void* sound, u32 fadeMs);
    void (*EffectStart)(float strength);
    void (*EffectParams)(float a, float b);
    void (*EffectFade)(float strength);
    void (*MapEnvFade)(u32 target, u32 source, float seconds);
    void (*TerrainUpdate)(u32 value);
    float (*GroundHeight)(float x, float y);
    void (*MapCinematicBegin)();
    void (*MapCinematicEnd)();
    void (*AvCinematicBegin)();
    void (*AvCinematicEnd)();
    float (*AvGetHeight)(u32 agent);
    void (*AvPlayCinematicAnimation)(u32 agent, u32 animation, u32 looping, u32 offset);
    void (*AvEndCinematicAnimation)(u32 agent);
    void (*AvFadeOpacity)(u32 agent, u32 ms, float opacity);
    void (*AvHideHeldItems)(u32 agent, u32 hide);
    void (*AvStartModelSequence)(u32 agent, u32 sequence, u32 restart);
    void (*AvStopModelSequence)(u32 agent, u32 sequence);
    void (*AvSeekModelSequence)(u32 agent, u32 sequence, float fraction);
    void (*RequestFiles)(u32 count, const u32* ids, u32 flags);
};
// Null: the defaults.
void CiCliSetServices(const CiCliServices* services);
// The defaults, for a caller that replaces a few members.
const CiCliServices& CiCliGetDefaultServices();

// Context slot.
void* CiCliContextCreate();
void CiCliContextDestroy(void* context);

u32 CiCliIsPlaying();
// Server orders.
void CiCliStart(u32 notify);
void CiCliAddScriptData(u32 count, const u8* bytes);
void CiCliBegin();
void CiCliPlayScene(u32 scene);
void CiCliSetEnding();
void CiCliSkip();
void CiCliEvent(u32 value, u32 value2);
void CiCliSetCharacter(u32 token, u32 agent, const char16_t* name);
// Advances the script by the seconds and gives the camera. flags: bit 0 the
// script ended in this step, bit 1 the look-at point is moving.
void CiCliStep(float eye[3], float lookAt[3], float elapsed, float* fov, u32* flags);
// A background file request of the cinematics module: passed to the
// downloader at once, or held while a cinematic plays and issued when it ends.
void CiCliRequestFiles(u32 count, const u32* ids, u32 flags);
// While a script runs, asks the server to skip it.
void CiCliRequestSkip();
// The mission client's reset: stops a script without notification and drops
// the gathered bytes.
void CiCliReset();
// The game camera in spherical form; 0 (outs untouched) when the game view
// does not answer.
u32 CiCliCameraFromView(CiCliSpherical* out, float* fov, float lookAt[3]);
// The agent the script follows (0 none).
void CiCliAgentSet(u32 agent);
u32 CiCliAgentGet();
// Cinematic actors: the agent kind whose agents the store accepts for the
// cinematics client (registered with its context).
constexpr u32 kCiCliActorKind = 5;
void CiCliAgentRegister();

// Registers the cinematics channel and the context slot (from CliRegisterAll).
void CiCliMsgRegister();
