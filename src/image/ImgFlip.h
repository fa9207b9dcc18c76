#pragma once
// Mirrors (left to right), flips (top to bottom) or half-turns an image in place,
// on every level and in its stored form: block formats move whole blocks and
// permute the per-pixel fields inside them instead of decoding.

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// kind: bits per pixel of a direct format (8, 16, 24, 32), or the block kind:
// 0 DXT1; 1 DXT2/DXT3; 2 DXT4/DXT5/DXTL (and DXTN, which shares DXT5's layout);
// 3 DXTA.
struct ImgFlipKey {
    u32 kind;
    u32 mirror;
    u32 flip;
};

u32 ImgFlipKeyHash(const ImgFlipKey& key);

// One level operation. Constructing one links it into the registry behind any
// flipper of the same key; destroying it unlinks it.
class ImgFlipper {
public:
    explicit ImgFlipper(const ImgFlipKey& key);
    virtual ~ImgFlipper();
    ImgFlipper(const ImgFlipper&) = delete;
    ImgFlipper& operator=(const ImgFlipper&) = delete;

    // pitch: bytes from one row of pixels (or of blocks) to the next.
    virtual void Flip(u8* pixels, const ImgSize& size, u32 pitch) const = 0;

    ImgFlipKey key;
    THashNode node;

protected:
    struct Unlinked {};
    ImgFlipper(const ImgFlipKey& key, Unlinked);
};

const ImgFlipper* ImgFlipLookup(const ImgFlipKey& key);

struct ImgFlipParams {
    u32 width;  // of level 0
    u32 height;
    u32 levelCount;
    u32 mirror;
    u32 flip;
};

// Levels are packed. Levels that are not whole blocks in the flipped direction
// take the single-block operation, or (larger ones) a lossy round trip through
// A8R8G8B8.
void ImgFlipImage(u8* const* levels, GrPixelFormat format, const ImgFlipParams& params);

// One level of w x h pixels (1..4 each) in the top-left corner of one block.
void ImgFlipBlock1(u8* block, const ImgSize& size, u32 mirror, u32 flip);  // DXT1
void ImgFlipBlock2(u8* block, const ImgSize& size, u32 mirror, u32 flip);  // DXT2, DXT3
void ImgFlipBlock3(u8* block, const ImgSize& size, u32 mirror, u32 flip);  // DXT4, DXT5, DXTL
void ImgFlipBlock4(u8* block, const ImgSize& size, u32 mirror, u32 flip);  // DXTA
