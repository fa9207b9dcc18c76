#pragma once
// The agents' sequence ids with their alternatives, the one-letter variants
// registered with the models, the small helpers that pick a sequence and read
// its length or an event time, the camera record's accessors and the views'
// two log helpers.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

constexpr u32 kAvSeqNone = 0xFFFFFFFFu;
constexpr u32 kAvSeqRows = 57;

struct AgentSequenceRow {
    u32 id, first, second, variantTarget;
};
extern const AgentSequenceRow AgentSequenceTable[kAvSeqRows];

// which 0: the id; 1, 2: the row's alternatives, kAvSeqNone without a row.
u32 AvSeqLookup(u32 id, u32 which);
// The model's sequences of the id: -1 none; with several, variant v >= 1
// takes first + (v - 1) mod count, variant 0 a random one.
s32 AvSeqFindIndex(HModel model, u32 id, u32 variant);
float AvSeqLength(HModel model, s32 index);
// +infinity when the index is -1 or the sequence has no event of the key.
float AvSeqEventTime(HModel model, s32 index, u32 key);

// The letter code of a variant letter ('b' 1, 'h' 7, ...; 0 gives -97).
s32 AvSeqLetterCode(char16_t c);
u32 AvSeqVariantId(u32 id, char16_t letter);
// Hands the variants to the models' fallback table, once per process; later
// calls do nothing. The start-up calls it before the models start.
void AvSeqRegisterVariants();
// The pairs registration hands over ({variant id, target}).
u32 AvSeqVariantPairs(u32 (*out)[2], u32 room);

// The camera record (set once a frame through AvSetCamera).
struct AvCameraRecord {
    Vec3 eye, target, direction;
    float ground[2];
};
AvCameraRecord* AvCamera();
Vec3 AvGetCameraEye();
void AvGetCameraGroundDirection(float out[2]);
float AvDistanceToCameraEye(const Vec3& point);

void AvLog(u32 level, const char16_t* format, ...);
// The coded string with a formatted tail, through text 1864.
void AvLogText(u32 level, const char16_t* coded, const char16_t* format, ...);
