#pragma once
// The placement map: for each of the five placement levels a square window
// of cells around the camera's eye, kept in a toroidal grid so that moving
// it touches only the strips that enter and leave; the instances of the
// cells live in five pools of fixed-size blocks. Also the visible lists that
// the two drawing passes read. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "terrain/ZnMapCluster.h"
#include "terrain/ZnZonePop.h"

#include <unordered_set>
#include <vector>

struct ZnZones;

constexpr u32 ZN_WINDOW_HALF[5] = {24, 24, 20, 17, 11};

struct ZnLevel {
    s32 window[4] = {};    // first column, first row, end column, end row (end exclusive)
    s32 mapCells[4] = {};  // the map's rectangle in this level's cells
    u32 size = 0;          // W = H = 2N
    std::vector<u32> grid; // count << 29 | spot mask << 24 | block
    s32 origin[2] = {};
    s32 wrap[2] = {};
};

struct ZnPool {
    std::vector<ZnInstance> records;  // blocks of `count` records
    std::vector<u32> freeBlocks;
};

struct ZnPlacementMap {
    ZnLevel levels[5];
    ZnPool pools[5];  // by block size 1 to 5
    Vec3 eye = {};
    Vec3 focus = {};
    float viewLength = 0.0f;
    Vec3 viewDir = {};
    std::vector<ZnInstance*> visible[2];
    std::vector<ZnCluster*> visibleClusters[2];
    u32 dirty = 1;
    // Collect mode.
    TArray<u8>* collectOut = nullptr;
    u32 skipEmpty = 0;
    std::unordered_set<u64> collectedCells;  // the placed cells, by level, column and row
    // Drawing.
    u32 lastClock = 0;
    u32 clockSet = 0;
    float phase = 0.0f;
    TArray<HHandle> items;  // scratch: one instance's draw items
};

// The windows start empty and the eye outside the map, so the first update
// fills every window.
void ZnPlacementInit(ZnZones* zones);
// Closes the models of every stored instance.
void ZnPlacementDestroy(ZnZones* zones);
// Releases and repopulates every level's window and marks the lists dirty.
void ZnPlacementRefill(ZnZones* zones);

// The instances of a cell of a level's window: their count (0 outside the
// window) and the first of them; spot mask out.
u32 ZnPlacementCell(const ZnZones* zones, u32 level, s32 cx, s32 cy, ZnInstance** first, u32* spotMask);
// Moves a level's window to be centred on cell (cx, cy).
void ZnPlacementMoveWindow(ZnZones* zones, u32 level, s32 cx, s32 cy);

// The opacity of a new instance of level >= 1 at distance d from the eye.
float ZnInitialOpacity(const ZnInstance& instance, float d);
// One pass-0 frame of an instance's opacity; items are what its model drew.
void ZnUpdateOpacity(ZnZones* zones, ZnInstance* instance, float dt, const HHandle* items, u32 itemCount);

void ZnUpdate(ZnZones* zones, const Vec3& eye, const Vec3& focus);
// clock: the frame's clock in milliseconds (pass 0's steps give the elapsed
// time); rate: the environment's animation phase rate.
void ZnDraw(ZnZones* zones, u32 pass, u32 clock, float rate, u32 counter, TArray<HHandle>* list);
void ZnSetFadeOccluders(ZnZones* zones, u32 on);
// Appends a 48-byte record (see ZnZonePop.h) for every instance of level
// first..4 over the whole map, without creating models.
void ZnCollect(ZnZones* zones, u32 first, u32 skipEmpty, TArray<u8>* out);
