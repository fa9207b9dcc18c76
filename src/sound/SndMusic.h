#pragma once
// Music: one streamed piece at a time from a queue of requests. The first record
// plays; a newer request stops (or, with flag 0x8000, waits for) the one before
// it. A piece comes from its file through an MP3 stream of the decode thread, or
// from the music add-on when one is installed. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

struct SndPlayRequest;
using HMusic = HHandle;  // "amus"

// The record handed to the music add-on when it starts a piece: six u32 values.
// The three callbacks come from downloaded scripts and are handed over as opaque
// values, never as addresses the program would call.
struct SndMusicStartRecord {
    u32 version;  // 1
    u32 valueA;
    u32 valueB;
    u32 callbacks[3];
};

HMusic SndMusicCreate(const char16_t* name, const SndPlayRequest* description);
void SndMusicSetVolume(HMusic music, float level);
u32 SndMusicIsAlive(HMusic music);
void SndMusicStopAll();
void SndMusicFadeAll(u32 fadeMs);  // at most 3500 ms
void SndMusicDestroyAll();
void SndMusicUpdate();
void SndMusicOnCategoryVolume(u32 category);
void SndMusicSetParams(u32 a, u32 b);
// Copies the given values (null: kept) into the start record.
void SndMusicTakeParams(const u32* a, const u32* b);
u32 SndMusicGetParamB();
void SndMusicSetCallbacks(u32 first, u32 second, u32 third);
// Engine re-initialisation: every piece lets go of its device buffer and decode
// task; the first opens again on the new device.
void SndMusicReleaseBuffers();

namespace ISndMusic {
constexpr u32 kHandleKey = 0x616D7573;  // "amus"
constexpr u32 kFadeMaxMs = 3500;
u32 QueueLength();
u32 FirstState();  // 0 open .. 4 ended; ~0 with an empty queue
const SndMusicStartRecord& StartRecord();
}  // namespace ISndMusic
