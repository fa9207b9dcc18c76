/*
 * Appends one compact layer stream to a byte vector: a magic word and version, then chunks that
 * each open with an id byte, low bytes first. WriteLayer walks stages 0 to 8 in a fixed order, and
 * dropChunks names those stages, not the id bytes, which follow another numbering. Overrides
 * change only the written field, so the data behind it can disagree with it. The grid builders at
 * the end make values that fit Layer::heights.
 */
#include "trnwrite/TwLayer.h"

#include "trnwrite/TwBits.h"
#include "trnwrite/TwHeight.h"

#include <algorithm>
#include <cstring>

namespace trnwrite {

namespace {

void Put32(std::vector<u8>& out, u32 v) {
    for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}

void PutF32(std::vector<u8>& out, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}

// Row-major elements (elementBytes wide rows of `rowBytes`) into chunk order:
// chunk by chunk, each its 32 rows of chunkBytes.
std::vector<u8> ToChunkOrder(const std::vector<u8>& rows, u32 rowBytes, u32 height, u32 chunkBytes) {
    std::vector<u8> out;
    out.reserve(rows.size());
    for (u32 cy = 0; cy < height / 32; ++cy)
        for (u32 cx = 0; cx < rowBytes / chunkBytes; ++cx)
            for (u32 r = 0; r < 32; ++r) {
                const u8* src = rows.data() + size_t(cy * 32 + r) * rowBytes + cx * chunkBytes;
                out.insert(out.end(), src, src + chunkBytes);
            }
    return out;
}

// Writes an 8-bit count, a 3-bit width, then the values: one value at width 7 takes 8 + 3 + 7 = 18
// bits before alignment. A zero count ends the list without a width, even when values exist. Any
// other overridden count leaves the number of values written unchanged.
void PackedList(std::vector<u8>& out, const std::vector<u8>& values, std::optional<u32> count,
                std::optional<u32> width, u32 defaultWidth) {
    BitWriter w;
    const u32 n = count ? *count : u32(values.size());
    w.Put(8, n);
    if (n != 0) {
        const u32 bits = width ? *width : defaultWidth;
        w.Put(3, bits);
        if (bits != 0)
            for (u8 v : values) w.Put(bits, v);
    }
    w.Align();
    out.insert(out.end(), w.Bytes().begin(), w.Bytes().end());
}

bool Dropped(const Layer& l, u32 stage) {
    return std::find(l.dropChunks.begin(), l.dropChunks.end(), stage) != l.dropChunks.end();
}

// xorshift: the noise grids are the same on every machine.
u32 Next(u32& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

}  // namespace

// Sizes are stored as chunks minus one, so 8192 cells gives 255 and still fits 8 bits. For 64 x 64
// with viewChunks 5 the word is 0x01016085.
u32 LayerPackedWord(u32 width, u32 height, u32 viewChunks) {
    return (viewChunks & 63) | (2u << 6) | (96u << 8) | ((height / 32 - 1) & 0xFF) << 16 |
           ((width / 32 - 1) & 0xFF) << 24;
}

bool WriteLayer(const Layer& l, std::vector<u8>& out) {
    // The vector may already hold other data, so the cut below is measured from here.
    const size_t start = out.size();
    const u32 w = l.width, h = l.height;
    Put32(out, kLayerMagic);
    out.push_back(kLayerVersion);

    if (!Dropped(l, 0)) {
        out.push_back(0);
        Put32(out, l.packedWord ? *l.packedWord : LayerPackedWord(w, h, l.viewChunks));
        out.push_back(l.elevation);
        out.push_back(u8(l.color));
        out.push_back(u8(l.color >> 8));
        out.push_back(l.ambient);
        out.push_back(l.diffuse);
    }
    if (!Dropped(l, 1)) {
        out.push_back(1);
        // Keeps the substitute grid alive while heights points at it; a grid that was supplied is
        // used without a copy.
        std::vector<s32> zero;
        const std::vector<s32>* heights = &l.heights;
        if (heights->empty()) {
            zero.assign(size_t(w) * h, 0);
            heights = &zero;
        }
        std::vector<u8> coded;
        // On failure the magic, the version and any header chunk stay appended to out.
        if (!EncodeHeights(heights->data(), w, h, coded)) return false;
        out.insert(out.end(), coded.begin(), coded.end());
    }
    if (!Dropped(l, 2)) {
        out.push_back(2);
        std::vector<u8> m = l.materials.empty() ? std::vector<u8>(size_t(w) * h, 0) : l.materials;
        const std::vector<u8> chunks = ToChunkOrder(m, w, h, 32);
        out.insert(out.end(), chunks.begin(), chunks.end());
    }
    if (!Dropped(l, 3)) {
        // Stage 3 carries id 4; from here on stage numbers and ids differ.
        out.push_back(4);
        PackedList(out, l.materialBytes, l.materialCount, l.materialWidth, l.listWidth);
    }
    if (!Dropped(l, 4)) {
        out.push_back(5);
        PackedList(out, l.surfaceCodes, l.surfaceCount, l.surfaceWidth, l.listWidth);
    }
    if (!Dropped(l, 5)) {
        out.push_back(3);
        // Four cells share a byte, so a 32-cell chunk row is 8 bytes wide here against 32 for
        // materials.
        std::vector<u8> f = l.cellFlags.empty() ? std::vector<u8>(size_t(w / 4) * h, 0) : l.cellFlags;
        const std::vector<u8> chunks = ToChunkOrder(f, w / 4, h, 8);
        out.insert(out.end(), chunks.begin(), chunks.end());
    }
    if (!l.shadows.empty() && !Dropped(l, 6)) {
        out.push_back(7);
        for (const ShadowEntry& e : l.shadows) {
            // The size covers the coded bytes alone; the 128 mask bytes follow it uncounted.
            Put32(out, e.size ? *e.size : u32(e.coded.size()));
            out.insert(out.end(), e.coded.begin(), e.coded.end());
            out.insert(out.end(), e.mask.begin(), e.mask.end());
        }
    }
    if (l.shiny && !Dropped(l, 7)) {
        // The same id byte as the cell flags, so only its later position and content set this
        // chunk apart. A zero byte and four floats make up its 17 bytes.
        out.push_back(3);
        out.push_back(0);
        for (float v : l.shinyValues) PutF32(out, v);
    }
    if (!Dropped(l, 8)) out.push_back(255);
    // A cut at or beyond the stream's length changes nothing.
    if (l.cut && start + *l.cut < out.size()) out.resize(start + *l.cut);
    return true;
}

std::vector<s32> RidgeHeights(u32 width, u32 height, s32 peak) {
    std::vector<s32> v(size_t(width) * height);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            // Signed distance from the middle column. Lower values are higher ground: with peak
            // 640 the crest is -640 and climbs by 64 per cell to reach 0 ten cells away, where min
            // holds it. The peak must be a multiple of 16 for the values to be.
            const s32 d = s32(x) - s32(width / 2);
            v[size_t(y) * width + x] = std::min<s32>(0, -peak + 16 * std::abs(d) * 4);
        }
    return v;
}

std::vector<s32> SlopeHeights(u32 width, u32 height, s32 step) {
    std::vector<s32> v(size_t(width) * height);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) v[size_t(y) * width + x] = -step * s32(x);
    return v;
}

std::vector<s32> NoiseHeights(u32 width, u32 height, u32 seed, s32 amplitude) {
    std::vector<s32> v(size_t(width) * height);
    // Setting the low bit keeps the state nonzero, so seeds 2 and 3 give the same grid.
    u32 s = seed | 1;
    // An odd number of steps centres the range on 0: amplitude 64 gives 9 steps, from -64 to 64 in
    // sixteens. An amplitude from 0 to 15 gives a flat grid.
    const u32 steps = u32(amplitude / 16) * 2 + 1;
    for (s32& h : v) h = (s32(Next(s) % steps) - amplitude / 16) * 16;
    return v;
}

}  // namespace trnwrite
