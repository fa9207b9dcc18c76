#include "image/FntBand.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"

namespace IFntBand {

u32 Pow2Up(u32 v) {
    u32 p = 1;
    while (p < v) p <<= 1;
    return p;
}

u32 Log2(u32 v) {
    u32 n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

}  // namespace IFntBand

using namespace IFntBand;

FntBand::~FntBand() {
    if (buffer) MemFree(buffer);
}

void FntBandInit(FntBand* band, float H, FntVec2 pos, FntRectF clip, FntDim text) {
    if (band->buffer) MemFree(band->buffer);
    band->buffer = nullptr;
    band->width = band->height = 4;
    band->levelCount = 0;
    band->left = band->top = band->right = band->bottom = 0;
    if (text.w && text.h) {
        const float e = float(text.w) * H / float(text.h);
        if (e != 0 && H != 0) {
            const float w = float(text.w), h = float(text.h);
            float left = 0, top = 0, right = w, bottom = h;
            if (clip.x0 > pos.x) left = std::floor((clip.x0 - pos.x) * w / e);
            if (pos.x + e > clip.x1) right = std::ceil(std::max(0.0f, clip.x1 - pos.x) * w / e);
            if (clip.y0 > pos.y) bottom = h - std::floor((clip.y0 - pos.y) * h / H);
            if (pos.y + H > clip.y1) top = std::floor((pos.y + H - clip.y1) * h / H);
            auto u = [](float v) { return v <= 0 ? 0u : v >= 4294967040.0f ? 0xFFFFFF00u : u32(v); };
            band->left = u(left);
            band->top = u(top);
            band->right = u(right);
            band->bottom = u(bottom);
            if (band->left >= band->right || band->top >= band->bottom)
                band->left = band->top = band->right = band->bottom = 0;
        }
    }
    FntBandAlloc(band, true);
}

FntDim FntBandSize(const FntBand* band) {
    return {band->right - band->left + 2, band->bottom - band->top + 1};
}

void FntBandAlloc(FntBand* band, bool powerOfTwo) {
    const FntDim s = FntBandSize(band);
    if (powerOfTwo) {
        band->width = std::max(4u, Pow2Up(std::min(s.w, 256u)));
        band->height = std::max(4u, Pow2Up(std::min(s.h, 256u)));
        band->levelCount = std::max(Log2(band->width), Log2(band->height)) + 1;
    } else {
        band->width = std::max(4u, s.w);
        band->height = std::max(4u, s.h);
        band->levelCount = 1;
    }
    size_t bytes = size_t(band->levelCount) * sizeof(void*);
    for (u32 i = 0; i < band->levelCount; ++i)
        bytes += size_t(std::max(1u, band->width >> i)) * std::max(1u, band->height >> i);
    if (band->buffer) MemFree(band->buffer);
    band->buffer = static_cast<u8**>(MemAlloc(bytes, 0, __FILE_NAME__, __LINE__));
    u8* p = reinterpret_cast<u8*>(band->buffer) + size_t(band->levelCount) * sizeof(void*);
    for (u32 i = 0; i < band->levelCount; ++i) {
        band->buffer[i] = p;
        p += size_t(std::max(1u, band->width >> i)) * std::max(1u, band->height >> i);
    }
}

u32 FntBandGetSlice(const FntBand* band, u32 index, FntDim* outSize, FntRectU* outRect,
                    u32* outLastColumn) {
    KV_ASSERT(outSize || outRect || outLastColumn);
    const s64 x0 = s64(band->left) + s64(index) * (band->width - 1) - 1;
    // An empty window (a clip that hides the text) has no slice at all.
    if (x0 >= s64(band->right) || band->right <= band->left) return 0;
    s64 x1 = x0 + band->width;
    FntDim size = {band->width, band->height};
    if (x1 > s64(band->right) + 1) {
        x1 = s64(band->right) + 1;
        size.w = std::max(4u, Pow2Up(u32(x1 - x0)));
    }
    if (outSize) *outSize = size;
    if (outRect) *outRect = {s32(x0), s32(band->top), s32(x1), s32(band->bottom)};
    if (outLastColumn) *outLastColumn = u32(x1 - 1);
    return 1;
}

u8* FntBandClear(FntBand* band, FntDim s) {
    MemZero(band->buffer[0], size_t(s.w) * s.h);
    return band->buffer[0];
}

void FntBandSlicePlace(const FntBand* band, u32 index, u32* outPage, FntDim* outPosition) {
    u32 per = 256 / band->height;
    if (!per) per = 1;
    if (outPage) *outPage = index / per;
    if (outPosition) *outPosition = {0, band->height * (index % per)};
}

void FntBandGetPages(const FntBand* band, u32* outPageCount, FntDim* outLastPage,
                     FntDim* outOtherPages, u32* outLevels, u32* outLastLevels) {
    const FntDim s = FntBandSize(band);
    const u32 per = 256 / band->height;
    KV_ASSERT(band->height * per == 256);
    const u32 a = (s.w + 253) / 255;
    const u32 pages = (a - 1) / per + 1;
    const u32 d = s.w > 256 ? s.w + 255 - 255 * a : s.w;
    FntDim last;
    const u32 onLast = (a - 1) % per + 1;
    if ((a - 1) % per != 0) {
        last = FntDim{256, std::max(4u, Pow2Up(onLast * band->height))};
    } else {
        last = FntDim{std::max({4u, band->height, Pow2Up(d)}), band->height};
    }
    while (Log2(last.w) > Log2(last.h) + 3) last.h *= 2;
    const FntDim other = pages > 1 ? FntDim{256, 256} : last;
    const u32 m = std::min(std::max(Log2(last.w), Log2(last.h)) + 1, band->levelCount);
    if (outPageCount) *outPageCount = pages;
    if (outLastPage) *outLastPage = last;
    if (outOtherPages) *outOtherPages = other;
    if (outLastLevels) *outLastLevels = m;
    if (outLevels) *outLevels = pages == 1 ? m : band->levelCount;
}

void FntGeoBuild(FntVec3 position, FntRectF clip, float H, FntDim text, const FntBand* band,
                 u32 sliceCount, TArray<FntVertex>& vertices, TArray<u16>& indices,
                 TArray<u32>& pageOffsets) {
    u32 pages;
    FntDim lastPage, otherPages;
    FntBandGetPages(band, &pages, &lastPage, &otherPages, nullptr, nullptr);
    vertices.SetCount(4 * sliceCount);
    indices.SetCount(6 * sliceCount);
    pageOffsets.SetCountZeroed(pages + 1);
    float cx = std::max(position.x, clip.x0), cy = std::max(position.y, clip.y0);
    const float s = text.h ? H / float(text.h) : 0;
    u32 previousPage = 0, n = 0;
    for (u32 j = 0; j < sliceCount; ++j) {
        FntRectU r;
        if (!FntBandGetSlice(band, j, nullptr, &r, nullptr)) break;
        const u32 cw = u32(r.x1 - r.x0), ch = u32(r.y1 - r.y0);
        u32 t;
        FntDim p;
        FntBandSlicePlace(band, j, &t, &p);
        KV_ASSERT(t >= previousPage);
        if (t != previousPage) n = 0;
        previousPage = t;
        const FntDim P = t == pages - 1 ? lastPage : otherPages;
        const float rx = cx + s * float(cw - 1), ty = cy + s * float(ch);
        const float uL = float(p.w) / float(P.w), uR = float(p.w + cw) / float(P.w);
        const float vT = float(p.h) / float(P.h), vB = float(p.h + ch) / float(P.h);
        FntVertex* v = &vertices[4 * j];
        v[0] = {cx, ty, position.z, uL, vT};
        v[1] = {rx, ty, position.z, uR, vT};
        v[2] = {cx, cy, position.z, uL, vB};
        v[3] = {rx, cy, position.z, uR, vB};
        const u16 q[6] = {0, 1, 2, 2, 1, 3};
        for (u32 i = 0; i < 6; ++i) indices[6 * j + i] = u16(n + q[i]);
        n += 4;
        pageOffsets[t + 1] = 4 * (j + 1);
        cx = rx;
    }
}
