// Rectangle blits between chains, and a randomised check that no blit touches
// the padding of destination rows or reads outside the source.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/Heap.h"
#include "image/ImgBlt.h"
#include "image/ImgDxt.h"
#include "image/ImgMip.h"

namespace {

// Written to row padding and to the tail behind a destination; a byte that differs after a blit
// was overwritten.
constexpr u8 kCanary = 0xA5;

u32 Rand(std::mt19937& rng) { return u32(rng()); }

TEST(ImgBltRect, CopyIntoABlockChainRegeneratesTheSmallerLevels) {
    // A solid grey DXT1 chain of 16 x 16, levels 1 to 4 filled with a marker.
    const ImgSize size{16, 16};
    // The level count 0 asks for the full chain, which for 16 x 16 is the five levels of side 16,
    // 8, 4, 2 and 1 used below.
    u8** dst = ImgMemCreate(DXT1, size, 0, nullptr);
    u8 grey[8];
    ImgDxtSolidBlock(grey, 0xFF808080, false);
    // Level 0 is 4 x 4 blocks of 8 bytes.
    for (u32 b = 0; b < 16; ++b) std::memcpy(dst[0] + 8 * b, grey, 8);
    u32 pitches[5];
    ImgBltLevelPitches(DXT1, 16, 5, pitches);
    // Recognisable bytes instead of real mip data make it visible which blocks of the smaller
    // levels the blit writes.
    for (u32 l = 1; l < 5; ++l) std::memset(dst[l], 0xEE, ImgCalcLevelBytes(DXT1, size, l));

    u8** src = ImgMemCreate(A8R8G8B8, size, 0, nullptr);
    // The source is red in all its levels. If a smaller level were copied from it instead of
    // filtered from the destination's level above, the grey checked at the end would come out red.
    for (u32 l = 0; l < 5; ++l) {
        const u32 side = 16 >> l;
        for (u32 i = 0; i < side * side; ++i) reinterpret_cast<u32*>(src[l])[i] = 0xFFFF0000;
    }
    u32 steps = 0;
    // One source block goes to pixel (4, 4), which is block (1, 1), or number 1 * 4 + 1 = 5 in row
    // order.
    ImgBltConvertEx(dst, nullptr, DXT1, {4, 4}, size, nullptr, src, nullptr, A8R8G8B8, {0, 0, 4, 4}, size,
                    nullptr, 5, 0, &steps);
    EXPECT_EQ(steps, 1u);

    // Level 0: block (1, 1) is red, the others unchanged.
    for (u32 b = 0; b < 16; ++b) {
        u32 px[16];
        ImgDxtDecodeBlock(px, dst[0] + 8 * b, 1, 0);
        if (b == 5) EXPECT_EQ(px[0], 0xFFFF0000u);
        else EXPECT_EQ(std::memcmp(dst[0] + 8 * b, grey, 8), 0) << b;
    }
    // Levels 1 to 4: block (0, 0) filtered from the level above; level 1 has the
    // red quarter in its block (0, 0), the rest of the level is untouched.
    for (u32 l = 1; l < 5; ++l) {
        // Partial blocks count as whole ones: sides 8, 4, 2 and 1 give 2, 1, 1 and 1 blocks. Only
        // level 1 therefore has further blocks that must keep the marker.
        const u32 blocks = ((16 >> l) + 3) / 4;
        EXPECT_NE(dst[l][0], 0xEE) << l;
        for (u32 b = 1; b < blocks * blocks; ++b) EXPECT_EQ(dst[l][8 * b], 0xEE) << l << " " << b;
    }
    u32 px[16];
    // Block (0, 0) of level 1 covers the top left 8 x 8 pixels of level 0, whose bottom right
    // quarter is the red block. Pixel 0 is filtered from grey alone and stays near 0x80, while
    // pixel (3, 3) comes from red and must show more red than green.
    ImgDxtDecodeBlock(px, dst[1], 1, 0);
    for (u32 s = 0; s < 24; s += 8) EXPECT_NEAR(int((px[0] >> s) & 0xFF), 0x80, 6);
    EXPECT_GT((px[3 * 4 + 3] >> 16) & 0xFF, (px[3 * 4 + 3] >> 8) & 0xFF);
    MemFree(dst);
    MemFree(src);
}

TEST(ImgBltRect, RectanglesAreClippedToBothImages) {
    // 8 x 8 L8 destination; an 8 x 8 source rectangle at (4, 6) keeps 4 x 2 pixels.
    std::vector<u8> dst(64, 0), src(16 * 16, 7);
    u8* d[1] = {dst.data()};
    const u8* s[1] = {src.data()};
    // The destination has 8 - 4 = 4 columns and 8 - 6 = 2 rows left from that point. The source
    // would supply all 64 pixels, so here the destination sets the limit.
    ImgBltConvertEx(d, nullptr, L8, {4, 6}, {8, 8}, nullptr, s, nullptr, L8, {0, 0, 8, 8}, {16, 16}, nullptr, 1, 0,
                    nullptr);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], x >= 4 && y >= 6 ? 7 : 0);

    // A source rectangle reaching past the source: only the source's pixels.
    std::vector<u8> small(4 * 4, 9);
    dst.assign(64, 0);
    const u8* s2[1] = {small.data()};
    // The rectangle asks for 6 x 6 pixels from (2, 2), but the 4 x 4 source ends after 2 x 2 of
    // them. The rest of the destination must stay 0 and not be filled with anything.
    ImgBltConvertEx(d, nullptr, L8, {0, 0}, {8, 8}, nullptr, s2, nullptr, L8, {2, 2, 8, 8}, {4, 4}, nullptr, 1, 0,
                    nullptr);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], x < 2 && y < 2 ? 9 : 0);
}

// Every registered triple, plus pairs that take the two-step route.
struct Pair {
    GrPixelFormat dst, src;
    ImgBltMode mode;
};

std::vector<Pair> AllPairs() {
    // The second condition mirrors the two-step route: the source is first copied to A8R8G8B8 with
    // mode 0, then converted from there in the wanted mode. Pairs found by neither condition are
    // left out, since the conversion exits the process when it has no route.
    std::vector<Pair> pairs;
    for (ImgBltMode mode = 0; mode < 6; ++mode)
        for (GrPixelFormat d = 0; d < GR_PIXEL_FORMAT_COUNT; ++d)
            for (GrPixelFormat s = 0; s < GR_PIXEL_FORMAT_COUNT; ++s)
                if (ImgBltLookup(d, s, mode) ||
                    (s != A8R8G8B8 && ImgBltLookup(d, A8R8G8B8, mode) && ImgBltLookup(A8R8G8B8, s, 0)))
                    pairs.push_back({d, s, mode});
    return pairs;
}

bool IsBlock(GrPixelFormat f) { return (ImgFormatFlags(f) & IMG_FMT_BLOCK) != 0; }

// One level of a chain in its own exact allocation: rows of pitch bytes, the
// last one ending at its pixels, so reading past it is caught.
struct Level {
    std::vector<u8> bytes;
    // pitch is the distance between row starts and rowBytes the part of it that holds pixels; the
    // difference is padding. For block formats a row is a row of blocks, so rows counts those.
    u32 pitch = 0, rowBytes = 0, rows = 0;
};

// Needs a height of at least 1, since rows - 1 is unsigned. With a tail, 16 canary bytes follow
// the last row to catch writes beyond the image.
Level MakeLevel(GrPixelFormat f, u32 width, u32 height, u32 extra, bool withTail, std::mt19937& rng) {
    Level l;
    u32 packed[1];
    ImgBltLevelPitches(f, width, 1, packed);
    l.rowBytes = packed[0];
    l.pitch = packed[0] + extra;
    l.rows = IsBlock(f) ? (height + 3) / 4 : height;
    // The last row gets no padding of its own. Three rows of 8 bytes with 3 extra take 2 * 11 + 8
    // = 30 bytes, or 46 with the tail. Everything starts as canary, and the loop below then
    // overwrites the pixel bytes alone.
    l.bytes.assign(size_t(l.rows - 1) * l.pitch + l.rowBytes + (withTail ? 16 : 0), kCanary);
    for (u32 r = 0; r < l.rows; ++r)
        for (u32 i = 0; i < l.rowBytes; ++i) l.bytes[size_t(r) * l.pitch + i] = u8(Rand(rng));
    return l;
}

// Padding and tail of every destination level still hold the canary.
void ExpectPaddingKept(const std::vector<Level>& levels, const char* what) {
    // Works only for levels made with a tail, because the last 16 bytes are taken to be canary
    // whatever the level holds.
    for (size_t k = 0; k < levels.size(); ++k) {
        const Level& l = levels[k];
        u32 damaged = 0;
        // The bound on the size is there for the last row, whose padding would lie in the tail. A
        // damaged byte there may be counted twice, which does no harm as the count is only
        // compared with 0.
        for (u32 r = 0; r < l.rows; ++r)
            for (u32 i = l.rowBytes; i < l.pitch && size_t(r) * l.pitch + i < l.bytes.size(); ++i)
                damaged += l.bytes[size_t(r) * l.pitch + i] != kCanary;
        for (size_t i = l.bytes.size() - 16; i < l.bytes.size(); ++i) damaged += l.bytes[i] != kCanary;
        ASSERT_EQ(damaged, 0u) << what << " level " << k;
    }
}

TEST(ImgBltRect, RandomBlitsKeepPaddingAndStayInsideTheSource) {
    std::mt19937 rng(1234);
    // The order of the pairs is fixed, so with the fixed seed a failing iteration picks the same
    // pair again as long as the registered converters stay the same.
    const std::vector<Pair> pairs = AllPairs();
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i) palette[i] = Rand(rng);
    for (u32 iter = 0; iter < 400; ++iter) {
        const Pair p = pairs[Rand(rng) % pairs.size()];
        // One block format on either side is enough to force block alignment on both rectangles
        // below.
        const bool blocks = IsBlock(p.dst) || IsBlock(p.src);
        // Only P8 gets a palette; the other formats are given null.
        const u32* dp = p.dst == P8 ? palette : nullptr;
        const u32* sp = p.src == P8 ? palette : nullptr;
        char what[64];
        std::snprintf(what, sizeof what, "%u <- %u mode %u", p.dst, p.src, p.mode);

        if (iter % 2 == 0) {
            // Whole chains of any size.
            const ImgSize size{1 + Rand(rng) % 19, 1 + Rand(rng) % 19};
            const u32 levels = 1 + Rand(rng) % ImgCalcLevelCount(size);
            std::vector<Level> dst, src;
            std::vector<u8*> dl;
            std::vector<const u8*> sl;
            std::vector<u32> dpitch, spitch;
            for (u32 k = 0; k < levels; ++k) {
                const u32 w = std::max(1u, size.width >> k), h = std::max(1u, size.height >> k);
                // Padding of 0, 3 or 6 bytes also gives pitches that are no multiple of the pixel
                // size. The source has no tail, so its allocation ends with its last pixel.
                dst.push_back(MakeLevel(p.dst, w, h, Rand(rng) % 3 * 3, true, rng));
                src.push_back(MakeLevel(p.src, w, h, Rand(rng) % 3 * 3, false, rng));
            }
            for (u32 k = 0; k < levels; ++k) {
                // Pointers are collected once all levels are in place, so growth of the outer
                // vector cannot matter to them.
                dl.push_back(dst[k].bytes.data());
                sl.push_back(src[k].bytes.data());
                dpitch.push_back(dst[k].pitch);
                spitch.push_back(src[k].pitch);
            }
            ImgBltConvert(dl.data(), dp, p.dst, dpitch.data(), sl.data(), sp, p.src, spitch.data(), &size, levels,
                          p.mode, nullptr);
            ExpectPaddingKept(dst, what);
            continue;
        }

        // Rectangles between chains of power-of-two sides.
        if (p.dst == P8 || (p.mode & IMG_BLT_KEEP_COLOR && !(ImgFormatFlags(p.dst) & IMG_FMT_COLOR)) ||
            (p.mode & IMG_BLT_KEEP_ALPHA && !(ImgFormatFlags(p.dst) & IMG_FMT_ALPHA)))
            continue;
        // With blocks involved, sizes, points and rectangle edges are all multiples of 4.
        const u32 unit = blocks ? 4 : 1;
        const ImgSize dsize{unit << Rand(rng) % 4, unit << Rand(rng) % 4};
        const ImgSize ssize{unit << Rand(rng) % 4, unit << Rand(rng) % 4};
        const ImgPoint point{Rand(rng) % (dsize.width / unit) * unit, Rand(rng) % (dsize.height / unit) * unit};
        const u32 left = Rand(rng) % (ssize.width / unit) * unit, top = Rand(rng) % (ssize.height / unit) * unit;
        // The corner lies inside the source, but the rectangle may reach past it: a source 4 wide
        // with left 0 can get a right edge of up to 20 when blocks are used. Clipping has to
        // prevent reads beyond the source.
        const ImgRect rect{left, top, left + unit * (1 + Rand(rng) % 5), top + unit * (1 + Rand(rng) % 5)};
        // Both chains must have each level that is passed, so the shorter one sets the limit.
        const u32 levels =
            1 + Rand(rng) % std::min(ImgCalcLevelCount(dsize), ImgCalcLevelCount(ssize));
        std::vector<Level> dst, src;
        std::vector<u8*> dl;
        std::vector<const u8*> sl;
        std::vector<u32> dpitch, spitch;
        for (u32 k = 0; k < levels; ++k) {
            dst.push_back(MakeLevel(p.dst, std::max(1u, dsize.width >> k), std::max(1u, dsize.height >> k),
                                    Rand(rng) % 3 * 3, true, rng));
            src.push_back(MakeLevel(p.src, std::max(1u, ssize.width >> k), std::max(1u, ssize.height >> k),
                                    Rand(rng) % 3 * 3, false, rng));
        }
        for (u32 k = 0; k < levels; ++k) {
            dl.push_back(dst[k].bytes.data());
            sl.push_back(src[k].bytes.data());
            dpitch.push_back(dst[k].pitch);
            spitch.push_back(src[k].pitch);
        }
        ImgBltConvertEx(dl.data(), dp, p.dst, point, dsize, dpitch.data(), sl.data(), sp, p.src, rect, ssize,
                        spitch.data(), levels, p.mode, nullptr);
        ExpectPaddingKept(dst, what);
    }
}

}  // namespace

namespace {

// EXPECT_EXIT runs each call in a child process and expects exit code 1 with the name of the
// refusing source file in the error output. The one pixel of memory is enough, as the calls must
// stop before converting.
TEST(ImgBltDeath, RefusedCalls) {
    u32 pixel = 0;
    u8* d[1] = {reinterpret_cast<u8*>(&pixel)};
    const u8* s[1] = {reinterpret_cast<const u8*>(&pixel)};
    const ImgSize one{1, 1};
    // Nothing converts into R32F but its own copy.
    EXPECT_EXIT(ImgBltConvert(d, nullptr, R32F, nullptr, s, nullptr, L8, nullptr, &one, 1, 0, nullptr),
                testing::ExitedWithCode(1), "ImgBlt.cpp");
    // A palettized destination needs its palette.
    EXPECT_EXIT(ImgBltConvert(d, nullptr, P8, nullptr, s, nullptr, A8R8G8B8, nullptr, &one, 1, 0, nullptr),
                testing::ExitedWithCode(1), "ImgBlt.cpp");
    // Formats and rectangle are valid here; the call is refused for its level count of 0.
    EXPECT_EXIT(ImgBltConvertEx(d, nullptr, L8, {0, 0}, one, nullptr, s, nullptr, L8, {0, 0, 1, 1}, one, nullptr, 0,
                                0, nullptr),
                testing::ExitedWithCode(1), "ImgBlt.cpp");
    // Averaging palette indices would give meaningless colours, so mip levels of P8 are refused.
    EXPECT_EXIT(ImgMipGenerate(d, P8, &one, nullptr, 1, 2), testing::ExitedWithCode(1), "ImgMip.cpp");
}

}  // namespace

#include <thread>

namespace {

// The registries fill on first use, whichever thread comes first, and are only
// read afterwards: conversions and mip filters run on several threads at once.
TEST(ImgBltThreads, ConversionsRunOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector is never resized meanwhile, so no lock is
    // needed.
    std::vector<u32> results(4, 0);
    for (u32 t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; results
        // outlives them, as they are joined before the test ends.
        threads.emplace_back([t, &results] {
            const ImgSize size{8, 8};
            std::vector<u32> argb(64, 0xFF000000u | t * 0x101010u);
            std::vector<u8> blocks(4 * 16);
            std::vector<u32> back(64);
            u8* d[1] = {blocks.data()};
            const u8* s[1] = {reinterpret_cast<const u8*>(argb.data())};
            // Each thread encodes and decodes private buffers, so the library's own tables are
            // what the threads share.
            ImgBltConvert(d, nullptr, DXT5, nullptr, s, nullptr, A8R8G8B8, nullptr, &size, 1, 0, nullptr);
            u8* b[1] = {reinterpret_cast<u8*>(back.data())};
            const u8* bs[1] = {blocks.data()};
            ImgBltConvert(b, nullptr, A8R8G8B8, nullptr, bs, nullptr, DXT5, nullptr, &size, 1, 0, nullptr);
            // The lookup brings the mip filter registry into the race for first use as well.
            results[t] = ImgMipLookup(DXT5) != nullptr ? back[10] : 0;
        });
    }
    for (std::thread& th : threads) th.join();
    // Checked after the join, on the main thread. Thread 2 filled its image with 0x202020 and
    // expects a red of 32, give or take 2 for the encoding.
    for (u32 t = 0; t < 4; ++t) EXPECT_NEAR(int((results[t] >> 16) & 0xFF), int(t * 0x10), 2) << t;
}

}  // namespace

namespace {

// Rows that are not aligned to their pixel size take another path than aligned
// rows; both give the same pixels.
TEST(ImgBltRect, UnalignedRowsGiveTheSamePixels) {
    std::mt19937 rng(21);
    u32 palette[256];
    for (u32& e : palette) e = Rand(rng);
    const ImgSize size{37, 5};
    for (const Pair& p : AllPairs()) {
        if (p.mode > 1 || IsBlock(p.dst) || IsBlock(p.src)) continue;
        const u32* dp = p.dst == P8 ? palette : nullptr;
        const u32* sp = p.src == P8 ? palette : nullptr;
        // Block formats were skipped above, so a pixel is a whole number of bytes and the division
        // is exact.
        const u32 db = ImgFormatBitsPerPixel(p.dst) / 8, sb = ImgFormatBitsPerPixel(p.src) / 8;
        // One byte in front shifts the first row, and a pitch one byte wider shifts each following
        // row further. With 4-byte pixels the rows start at offsets 1, 150, 299, 448 and 597, so
        // the remainders 1, 2, 3 and 0 all occur.
        std::vector<u8> src(size_t(size.width * sb + 1) * size.height + 1), dst(size_t(size.width * db + 1) * size.height + 1);
        for (u8& b : src) b = u8(Rand(rng));
        for (u8& b : dst) b = u8(Rand(rng));
        // Packed and aligned, then shifted by one byte with pitches one byte wider.
        std::vector<u8> packedSrc(size_t(size.width) * sb * size.height), packedDst(size_t(size.width) * db * size.height);
        for (u32 y = 0; y < size.height; ++y) {
            std::memcpy(&packedSrc[y * size.width * sb], &src[1 + y * (size.width * sb + 1)], size.width * sb);
            // The destination is copied too, because mode 1 blends with what is already there and
            // both runs must start from the same pixels.
            std::memcpy(&packedDst[y * size.width * db], &dst[1 + y * (size.width * db + 1)], size.width * db);
        }
        u8* d1[1] = {packedDst.data()};
        const u8* s1[1] = {packedSrc.data()};
        ImgBltConvert(d1, dp, p.dst, nullptr, s1, sp, p.src, nullptr, &size, 1, p.mode, nullptr);
        u8* d2[1] = {dst.data() + 1};
        const u8* s2[1] = {src.data() + 1};
        const u32 dpitch[1] = {size.width * db + 1}, spitch[1] = {size.width * sb + 1};
        ImgBltConvert(d2, dp, p.dst, dpitch, s2, sp, p.src, spitch, &size, 1, p.mode, nullptr);
        // Compares pixel bytes only; the padding byte of each shifted row has no counterpart in
        // the packed image.
        for (u32 y = 0; y < size.height; ++y)
            ASSERT_EQ(std::memcmp(&packedDst[y * size.width * db], &dst[1 + y * dpitch[0]], size.width * db), 0)
                << p.dst << " <- " << p.src << " mode " << p.mode << " row " << y;
    }
}

}  // namespace

namespace {

// After a rectangle blit between two mip chains of the same format, the
// destination is still the mip chain of its new level 0: the levels copied from
// the source and those filtered again agree with filtering the new level 0.
TEST(ImgBltRect, DestinationStaysTheMipChainOfItsLevelZero) {
    std::mt19937 rng(31);
    for (GrPixelFormat f : {L8, A8R8G8B8}) {
        const u32 bytes = ImgFormatBitsPerPixel(f) / 8;
        for (u32 iter = 0; iter < 60; ++iter) {
            // Sides are powers of two from 2 to 32, chosen separately, so the images may be oblong
            // and differ in size.
            const ImgSize dsize{2u << Rand(rng) % 5, 2u << Rand(rng) % 5};
            const ImgSize ssize{2u << Rand(rng) % 5, 2u << Rand(rng) % 5};
            const u32 levels = std::min(ImgCalcLevelCount(dsize), ImgCalcLevelCount(ssize));
            u8** dst = ImgMemCreate(f, dsize, 0, nullptr);
            u8** src = ImgMemCreate(f, ssize, 0, nullptr);
            for (u64 i = 0; i < ImgCalcLevelBytes(f, dsize, 0); ++i) dst[0][i] = u8(Rand(rng));
            for (u64 i = 0; i < ImgCalcLevelBytes(f, ssize, 0); ++i) src[0][i] = u8(Rand(rng));
            // Both chains must be true mip chains beforehand. Levels outside the rectangle's reach
            // are left as they are, and levels copied from the source are right only if they were
            // filtered from its level 0.
            ImgMipGenerate(dst, f, &dsize, nullptr, 1, ImgCalcLevelCount(dsize));
            ImgMipGenerate(src, f, &ssize, nullptr, 1, ImgCalcLevelCount(ssize));
            // Points and corners fall on any pixel, odd ones included. At an odd position the
            // smaller levels of source and destination do not line up, so copying them would give
            // wrong pixels and filtering is needed.
            const ImgPoint point{Rand(rng) % dsize.width, Rand(rng) % dsize.height};
            const u32 left = Rand(rng) % ssize.width, top = Rand(rng) % ssize.height;
            const ImgRect rect{left, top, left + 1 + Rand(rng) % ssize.width, top + 1 + Rand(rng) % ssize.height};
            ImgBltConvertEx(dst, nullptr, f, point, dsize, nullptr, src, nullptr, f, rect, ssize, nullptr, levels, 0,
                            nullptr);

            // Level 0: the clipped rectangle copied, the rest unchanged (checked
            // through a model built by hand).
            u8** model = ImgMemCreate(f, dsize, 0, nullptr);
            // The model starts from level 0 as the blit left it, so the loop below tests only the
            // agreement between levels. Whether level 0 itself is right is checked against the
            // source afterwards.
            std::memcpy(model[0], dst[0], size_t(ImgCalcLevelBytes(f, dsize, 0)));
            ImgMipGenerate(model, f, &dsize, nullptr, 1, levels);
            for (u32 l = 1; l < levels; ++l)
                ASSERT_EQ(std::memcmp(model[l], dst[l], size_t(ImgCalcLevelBytes(f, dsize, l))), 0)
                    << f << " level " << l << " iter " << iter;
            // The copied width is the smallest of the rectangle's width and what remains of either
            // image. A rectangle 10 wide at left 12 of a source 16 wide, going to x = 2 of a
            // destination 8 wide, copies min(10, 6, 4) = 4 pixels.
            const u32 w = std::min({rect.right - rect.left, dsize.width - point.x, ssize.width - rect.left});
            const u32 h = std::min({rect.bottom - rect.top, dsize.height - point.y, ssize.height - rect.top});
            for (u32 y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(dst[0] + ((point.y + y) * dsize.width + point.x) * bytes,
                                      src[0] + ((rect.top + y) * ssize.width + rect.left) * bytes, w * bytes),
                          0);
            MemFree(model);
            MemFree(dst);
            MemFree(src);
        }
    }
}

}  // namespace
