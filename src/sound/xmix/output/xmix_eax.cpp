// EAX property records.

#include "sound/xmix/output/xmix_eax.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/xmix_reverbi.h"

namespace IXMixEax {

// Turns the system's reverb settings into the byte records EAX takes, and channel records back
// into settings. The word helpers write and read bytes lowest first by shifting, so the layout
// does not depend on the host's byte order or alignment. The record functions place their fields
// with these helpers and keep no state. None of them gets a buffer size: the caller must supply 72
// bytes for channel words, 112 or 56 for a reverb.
void Put(u8* at, u32 v) {
    at[0] = u8(v);
    at[1] = u8(v >> 8);
    at[2] = u8(v >> 16);
    at[3] = u8(v >> 24);
}

void Put(u8* at, s32 v) {
    Put(at, u32(v));
}

// The float's bits are copied, not its value converted: 1.0f is stored as 00 00 80 3F.
void Put(u8* at, float v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    Put(at, bits);
}

u32 Get(const u8* at) {
    return u32(at[0]) | u32(at[1]) << 8 | u32(at[2]) << 16 | u32(at[3]) << 24;
}

float GetFloat(const u8* at) {
    const u32 bits = Get(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Word n sits at byte 4n, and kEax2SourceWords picks words by that index: its entry 15 means byte
// 60, RoomRolloffFactor. Moving a field here breaks that table and ChannelFromWords.
void ChannelWords(const XMixReverbChannelProperties& p, u8* w) {
    Put(w + 0, p.Direct);
    Put(w + 4, p.DirectHF);
    Put(w + 8, p.Room);
    Put(w + 12, p.RoomHF);
    Put(w + 16, p.Obstruction);
    Put(w + 20, p.ObstructionLFRatio);
    Put(w + 24, p.Occlusion);
    Put(w + 28, p.OcclusionLFRatio);
    Put(w + 32, p.OcclusionRoomRatio);
    Put(w + 36, p.OcclusionDirectRatio);
    Put(w + 40, p.Exclusion);
    Put(w + 44, p.ExclusionLFRatio);
    Put(w + 48, p.OutsideVolumeHF);
    Put(w + 52, p.DopplerFactor);
    Put(w + 56, p.RolloffFactor);
    Put(w + 60, p.RoomRolloffFactor);
    Put(w + 64, p.AirAbsorptionFactor);
    Put(w + 68, p.Flags);
}

void ChannelFromWords(const u8* w, XMixReverbChannelProperties* p) {
    p->Direct = s32(Get(w + 0));
    p->DirectHF = s32(Get(w + 4));
    p->Room = s32(Get(w + 8));
    p->RoomHF = s32(Get(w + 12));
    p->Obstruction = s32(Get(w + 16));
    p->ObstructionLFRatio = GetFloat(w + 20);
    p->Occlusion = s32(Get(w + 24));
    p->OcclusionLFRatio = GetFloat(w + 28);
    p->OcclusionRoomRatio = GetFloat(w + 32);
    p->OcclusionDirectRatio = GetFloat(w + 36);
    p->Exclusion = s32(Get(w + 40));
    p->ExclusionLFRatio = GetFloat(w + 44);
    p->OutsideVolumeHF = s32(Get(w + 48));
    p->DopplerFactor = GetFloat(w + 52);
    p->RolloffFactor = GetFloat(w + 56);
    p->RoomRolloffFactor = GetFloat(w + 60);
    p->AirAbsorptionFactor = GetFloat(w + 64);
    p->Flags = Get(w + 68);
}

void Reverb3Bytes(const XMixReverbProperties& p, u8* out) {
    Put(out, std::max(p.Environment, 0));
    const float f[] = {p.EnvironmentSize, p.EnvironmentDiffusion};
    u8* at = out + 4;
    // The order of these lists is the record's layout. The cursor starts at 4 and passes 26 words,
    // so the flags land at 108 and the record ends at 112.
    for (float v : f) Put(at, v), at += 4;
    for (s32 v : {p.Room, p.RoomHF, p.RoomLF}) Put(at, v), at += 4;
    for (float v : {p.DecayTime, p.DecayHFRatio, p.DecayLFRatio}) Put(at, v), at += 4;
    Put(at, p.Reflections), at += 4;
    for (float v : {p.ReflectionsDelay, p.ReflectionsPan[0], p.ReflectionsPan[1], p.ReflectionsPan[2]}) Put(at, v), at += 4;
    Put(at, p.Reverb), at += 4;
    for (float v : {p.ReverbDelay, p.ReverbPan[0], p.ReverbPan[1], p.ReverbPan[2], p.EchoTime, p.EchoDepth,
                    p.ModulationTime, p.ModulationDepth, p.AirAbsorptionHF, p.HFReference, p.LFReference,
                    p.RoomRolloffFactor}) {
        Put(at, v), at += 4;
    }
    Put(at, p.Flags & 0xFF);
}

void Reverb2Bytes(const XMixReverbProperties& p, u8* out) {
    Put(out + 0, p.Room);
    Put(out + 4, p.RoomHF);
    Put(out + 8, p.RoomRolloffFactor);
    Put(out + 12, p.DecayTime);
    Put(out + 16, p.DecayHFRatio);
    Put(out + 20, p.Reflections);
    Put(out + 24, p.ReflectionsDelay);
    Put(out + 28, p.Reverb);
    Put(out + 32, p.ReverbDelay);
    // The environment comes tenth here, not first as in Reverb3Bytes.
    Put(out + 36, std::max(p.Environment, 0));
    Put(out + 40, p.EnvironmentSize);
    Put(out + 44, p.EnvironmentDiffusion);
    Put(out + 48, p.AirAbsorptionHF);
    Put(out + 52, p.Flags & 0xFF);
}

s32 Millibels(float gain) {
    // The floor keeps zero and negative gains out of the logarithm and gives about -10000. A gain
    // of 0.5 gives -602.06, cut to -602.
    return s32(2000.0 * std::log10(std::max(double(gain), 0.00001)));
}

}  // namespace IXMixEax
