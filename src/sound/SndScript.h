#pragma once
// Sound scripts: the compiled byte code that every sound played by name may be,
// its per-sound context and the interpreter. Game thread only. A script error
// halts only that script; nothing a script holds can stop the game.

#include "base/rtl/Handle.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

using HSndScriptCode = HHandle;     // "scod"
using HSndScriptContext = HHandle;  // "sctx"

void SndScriptSeed(u32 seed);
// name: the script file's path (its folder resolves the file names) or an archive
// file-id name (the names are file ids). Chunk 1 of the asset holds the UTF-16
// strings, chunk 2 the byte code.
HSndScriptCode SndScriptCodeCreate(const char16_t* name, HRiff riff);
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const SndVector& position, float distance,
                                         u32 flags);
// -> ms until the next run; 0 when the script has ended and nothing it started plays.
u32 SndScriptRun(HSndScriptContext context);
void SndScriptStop(HSndScriptContext context, u32 fadeMs);
void SndScriptSetPosition(HSndScriptContext context, const SndVector& position);
void SndScriptSetVolume(HSndScriptContext context, float volume);
// 1 once after each signal.
u32 SndScriptTakeSignal(HSndScriptContext context);
// The last signal value, ~0 (-1) before any.
u32 SndScriptGetSignal(HSndScriptContext context);
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptSetMapping(HSndScriptContext context, u32 key, s32 value);
// Drops the sounds and music it started and runs it again from the start.
void SndScriptRestart(HSndScriptContext context);

namespace ISndScript {
constexpr u32 kMaxInstructions = 499;
constexpr u32 kMaxEnvelopePoints = 256;
constexpr u32 kMaxMappings = 1024;

// What tests read of a context.
struct State {
    s32 pc;  // -1 once halted
    u32 depth;
    const s32* stack;
    const s32* locals;
    u32 flags;
    u32 baseFlags;
    const void* request;  // the pending SndPlayRequest
    u32 sounds;
    u32 hasMusic;
};
State Inspect(HSndScriptContext context);
}  // namespace ISndScript
