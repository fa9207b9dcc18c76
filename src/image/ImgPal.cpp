/*
 * Builds a byte table that turns a 16-bit colour into a palette index. ImgPalBuildInverse files
 * the entries of alpha 128 or more under the grid cells around them, gives cells left empty one
 * nearest entry, then compares each 16-bit colour just with the entries listed in its cell. The
 * grid is temporary; the table goes to the caller.
 */
#include "image/ImgPal.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "image/ImgChannel.h"

namespace {

constexpr u32 kCellsPerSide = 15;
constexpr u32 kCells = kCellsPerSide * kCellsPerSide * kCellsPerSide;
constexpr u32 kNoNode = 0xFFFF;

struct Node {
    u16 entry;
    u16 next;
};

struct Grid {
    u16 head[kCells];
    // An entry goes into at most 8 cells and an empty cell gets one node, which bounds the pool at
    // 256 * 8 + 3375 = 5423 nodes. That fits the u16 links and stays clear of kNoNode.
    Node nodes[256 * 8 + kCells];
    u32 used = 0;
};

u32 Channel(u32 c, u32 shift) { return (c >> shift) & 0xFF; }

// Lookup cell of a channel value.
u32 LookupCell(u32 v) {
    // Cell i answers for values 16i + 8 to 16i + 23, with the two ends stretched to 0 and 255: 100
    // gives 108 / 16 - 1 = 5.
    if (v < 8) return 0;
    if (v > 247) return kCellsPerSide - 1;
    return (v + 8) / 16 - 1;
}

u32 Sq(int d) { return u32(d * d); }

u32 Distance(u32 a, u32 b) {
    return Sq(int(Channel(a, 16)) - int(Channel(b, 16))) + Sq(int(Channel(a, 8)) - int(Channel(b, 8))) +
           Sq(int(Channel(a, 0)) - int(Channel(b, 0)));
}

void Push(Grid& g, u32 cell, u32 entry) {
    Node& n = g.nodes[g.used];
    n.entry = u16(entry);
    n.next = g.head[cell];
    g.head[cell] = u16(g.used++);
}

}  // namespace

u8* ImgPalBuildInverse(const u32* palette) {
    KV_ASSERT(palette != nullptr);
    Grid* g = static_cast<Grid*>(MemAlloc(sizeof(Grid), 0, __FILE_NAME__, __LINE__));
    // The memory is cast, not constructed, so the initialiser of used does not run.
    g->used = 0;
    for (u32 c = 0; c < kCells; ++c) g->head[c] = kNoNode;

    bool anyOpaque = false;
    for (u32 e = 0; e < 256; ++e) {
        const u32 c = palette[e];
        if ((c >> 24) < 128) continue;
        anyOpaque = true;
        u32 lo[3], hi[3];
        const u32 shifts[3] = {16, 8, 0};
        for (u32 ch = 0; ch < 3; ++ch) {
            const u32 v = Channel(c, shifts[ch]);
            const u32 upper = v / 16 > kCellsPerSide - 1 ? kCellsPerSide - 1 : v / 16;
            // Value v is listed in cells v / 16 - 1 and v / 16, so cell i holds 16i to 16i + 31, 8
            // beyond its lookup range on both sides. 100 goes to cells 5 and 6, 255 to cell 14
            // alone.
            lo[ch] = v / 16 == 0 ? 0 : (v / 16 - 1 > kCellsPerSide - 1 ? kCellsPerSide - 1 : v / 16 - 1);
            hi[ch] = upper;
        }
        for (u32 r = lo[0]; r <= hi[0]; ++r)
            for (u32 gr = lo[1]; gr <= hi[1]; ++gr)
                for (u32 b = lo[2]; b <= hi[2]; ++b) Push(*g, r * 225 + gr * 15 + b, e);
    }

    if (anyOpaque) {
        for (u32 cell = kCells; cell-- > 0;) {
            if (g->head[cell] != kNoNode) continue;
            const u32 centre = (16 * (cell / 225) + 16) << 16 | (16 * (cell / 15 % 15) + 16) << 8 |
                               (16 * (cell % 15) + 16);
            u32 best = 0, bestDist = ~0u;
            for (u32 e = 0; e < 256; ++e) {
                if ((palette[e] >> 24) < 128) continue;
                const u32 d = Distance(palette[e], centre);
                if (d <= bestDist) bestDist = d, best = e;
            }
            Push(*g, cell, best);
        }
    }

    u8* inverse = static_cast<u8*>(MemAlloc(IMG_PAL_INVERSE_BYTES, 0, __FILE_NAME__, __LINE__));
    const auto& w = ImgChannelWiden;
    for (u32 c = 0; c < 65536; ++c) {
        if (!anyOpaque) {
            inverse[c] = 0;
            continue;
        }
        const u32 r = w.from5to8[c >> 11], gr = w.from6to8[(c >> 5) & 0x3F], b = w.from5to8[c & 0x1F];
        const u32 rgb = r << 16 | gr << 8 | b;
        const u32 cell = LookupCell(r) * 225 + LookupCell(gr) * 15 + LookupCell(b);
        u32 best = 0, bestDist = ~0u;
        for (u32 n = g->head[cell]; n != kNoNode; n = g->nodes[n].next) {
            const u32 e = g->nodes[n].entry;
            const u32 d = Distance(palette[e], rgb);
            // Push prepends, so lists run from high to low entry numbers and <= lets the lowest
            // number win a tie.
            if (d <= bestDist) bestDist = d, best = e;
        }
        inverse[c] = u8(best);
    }
    u32 minIndex = 0;
    for (u32 e = 1; e < 256; ++e)
        if ((palette[e] >> 24) < (palette[minIndex] >> 24)) minIndex = e;
    inverse[IMG_PAL_TRANSPARENT] = u8(minIndex);
    MemFree(g);
    return inverse;
}

void ImgPalFreeInverse(u8* inverse) {
    KV_ASSERT(inverse != nullptr);
    MemFree(inverse);
}

bool ImgPalHasAlpha(const u32* palette) {
    for (u32 e = 0; e < 256; ++e)
        if ((palette[e] >> 24) != 255) return true;
    return false;
}
