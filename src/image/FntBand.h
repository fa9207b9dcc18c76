#pragma once
// Text strips: a text run is one horizontal strip of 8-bit coverage. The band
// keeps the part visible in the clip, cuts it into slices of at most 256
// columns that share one column with their neighbour, stacks the slices into
// 256 x 256 pages, and owns the buffer one slice is drawn in. FntGeoBuild turns
// the slices into textured quads.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct FntBand {
    u32 width = 4;
    u32 height = 4;
    u8** buffer = nullptr;  // level pointers, then the levels
    u32 levelCount = 0;
    u32 left = 0, top = 0, right = 0, bottom = 0;
    FntBand() = default;
    FntBand(const FntBand&) = delete;
    FntBand& operator=(const FntBand&) = delete;
    ~FntBand();
};

struct FntVec2 {
    float x, y;
};
struct FntVec3 {
    float x, y, z;
};
struct FntRectF {
    float x0, y0, x1, y1;
};
struct FntDim {
    u32 w, h;
};
// Slice rectangles in strip columns: the first slice starts at column -1.
struct FntRectU {
    s32 x0, y0, x1, y1;
};

void FntBandInit(FntBand* band, float height, FntVec2 position, FntRectF clip, FntDim text);
FntDim FntBandSize(const FntBand* band);
void FntBandAlloc(FntBand* band, bool powerOfTwo);
u32 FntBandGetSlice(const FntBand* band, u32 index, FntDim* outSize, FntRectU* outRect,
                    u32* outLastColumn);
u8* FntBandClear(FntBand* band, FntDim sliceSize);
void FntBandSlicePlace(const FntBand* band, u32 index, u32* outPage, FntDim* outPosition);
void FntBandGetPages(const FntBand* band, u32* outPageCount, FntDim* outLastPage,
                     FntDim* outOtherPages, u32* outLevels, u32* outLastLevels);

// 20 bytes: x, y, z, u, v.
struct FntVertex {
    float x, y, z, u, v;
};
void FntGeoBuild(FntVec3 position, FntRectF clip, float height, FntDim text, const FntBand* band,
                 u32 sliceCount, TArray<FntVertex>& vertices, TArray<u16>& indices,
                 TArray<u32>& pageOffsets);
