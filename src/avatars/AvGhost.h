#pragma once
// Ghosts: models shown in the world without an agent of their own (effects,
// beams between two agents, objects that follow an agent). A ghost plays one
// sequence, lives for a time, for its sequence's length or until released,
// lets its particle effects die out and goes. Released records reach the
// free list only at the next render, so a record is never reused within the
// frame that released it. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

#include <vector>

namespace IAgentView {
class CTrigger;
struct ActionChar;
}

enum : u32 {
    GhostRaise = 0x1,        // half the owner's height when standing at its position
    GhostNoWait = 0x2,       // create before the model file is loaded
    GhostModelFlags10 = 0x4,
    GhostWater = 0x8,        // at the water level; listed as the owner's follower
    GhostEnding = 0x10,      // render flag while the effects die out
    GhostBeam = 0x20,
    GhostMoved = 0x40,
    GhostFollowing = 0x80,
    GhostFacing = 0x100,
};

struct Ghost;
using GhostEndProc = void (*)(Ghost* ghost);

struct Ghost {
    u32 owner = 0;
    u32 attachKey = 0;
    GhostEndProc endCallback = nullptr;
    float facing[2] = {1.0f, 0.0f};
    u32 flags = 0;
    HModel model = nullptr;
    u32 target = 0;
    Vec3 position = {};
    std::vector<IAgentView::CTrigger*> triggers;
    u32 index = 0;  // in the module's records
    u32 list = 0;   // 0 free, 1 active, 2 released
};

Ghost* GhostCreateFromModel(HModel model, u32 sequence, float lifetime, const Vec3& position, u32 flags);
// Null for a file that is not loaded yet, unless flags have GhostNoWait.
Ghost* GhostCreateFromFile(const char16_t* file, u32 sequence, float lifetime, const Vec3& position, u32 flags);
Ghost* GhostCreateAtAgent(HModel model, u32 sequence, float lifetime, u32 agentId, u32 flags);
void GhostFollow(Ghost* ghost, u32 owner);
void GhostBeamTo(Ghost* ghost, u32 target);
void GhostFace(Ghost* ghost, u32 target);
void GhostSetFacing(Ghost* ghost, float x, float y);
void GhostSetScale(Ghost* ghost, float scale);
void GhostTint(Ghost* ghost, u32 colourRow);
void GhostPlay(Ghost* ghost, u32 sequence);
// The record (AvCharSequenceRecord) plays its sequence on the ghost after the
// delay, unless the ghost is released first (which frees it).
void GhostQueuePlay(Ghost* ghost, IAgentView::ActionChar* record, float delay);
void GhostEnd(Ghost* ghost, float delay);
void GhostRelease(Ghost* ghost);
Ghost* GhostFindFollower(u32 owner);
// -> 1 when the list grew.
s32 GhostsRender(TArray<HModel>* list, float seconds);
void GhostsShutdown();

// Inspection: the records in each list (active, released, free).
u32 GhostCount(u32 list);
