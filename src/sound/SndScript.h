#pragma once
// Sound scripts. The script interpreter is not built yet: a context runs nothing
// and ends at its first run unless a test gives it a delay; tests raise signals.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

struct SndScriptCodeRec;
struct SndScriptContextRec;
using HSndScriptCode = SndScriptCodeRec*;
using HSndScriptContext = SndScriptContextRec*;

void SndScriptSeed(u32 seed);
HSndScriptCode SndScriptCodeCreate();
void SndScriptCodeClose(HSndScriptCode code);
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const SndVector& position, float distance,
                                         u32 flags);
void SndScriptContextClose(HSndScriptContext context);
// -> ms until the next run; 0 when the script has ended.
u32 SndScriptRun(HSndScriptContext context);
// 1 once after the script signalled.
u32 SndScriptTakeSignal(HSndScriptContext context);
u32 SndScriptGetSignal(HSndScriptContext context);
void SndScriptSetMapping(HSndScriptContext context, u32 key, s32 value);
void SndScriptSetPosition(HSndScriptContext context, const SndVector& position);
void SndScriptSetVolume(HSndScriptContext context, float volume);
void SndScriptStop(HSndScriptContext context, u32 fadeMs);
void SndScriptReset(HSndScriptContext context);  // drops its child sounds and music
float SndScriptGetLevel(HSndScriptContext context);

namespace ISndScript {
// What SndScriptRun answers for contexts made from now on.
void SetRunDelay(u32 ms);
// The script signals this value at its next run.
void RaiseSignal(HSndScriptContext context, u32 signal);
}  // namespace ISndScript
