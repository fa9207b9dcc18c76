// The core's vertex format word as a device vertex format, and its size.

#include "base/rtl/EdAssert.h"
#include "graphics/d3d8/DxDev.h"

namespace {

struct FvfRow {
    u32 core, fvf;
};
// 0x3 must stand before 0x1, which it contains; otherwise its low bit would be taken alone and 0x2
// left over.
constexpr FvfRow kFvfRows[] = {{0x3, 0x1006}, {0x1, 0x2}, {0x4, 0x10}, {0x8, 0x40}};

struct SizeRow {
    u32 mask, bytes;
};
constexpr SizeRow kSizeRows[] = {{0x2, 12},  {0x6, 4},   {0x10, 12}, {0x40, 4},  {0x100, 8}, {0x200, 8},
                                 {0x300, 8}, {0x400, 8}, {0x500, 8}, {0x600, 8}, {0x700, 8}, {0x800, 8}};

}  // namespace

// The highest bit set in 0xFF00 gives the number of texture coordinate sets. 0x20D has bit 9 on
// top, so two sets (0x200); 0x1, 0x4 and 0x8 add 0x2, 0x10 and 0x40, giving 0x252.
u32 DxFvfFromGrFvf(u32 grFvf) {
    KV_ASSERTM(!(grFvf & 0x70), "vertex format with bits the device does not take");
    u32 bits = grFvf;
    u32 fvf = 0;
    if (bits & 0xFF00) {
        u32 top = 15;
        while (!(bits & (1u << top))) top--;
        fvf = (top - 7) << 8;
        bits &= ~0xFF00u;
    }
    for (const FvfRow& row : kFvfRows) {
        if (!bits) break;
        if ((bits & row.core) == row.core) {
            bits &= ~row.core;
            fvf |= row.fvf;
        }
    }
    KV_ASSERTM(bits == 0, "vertex format without a device equivalent");
    return fvf;
}

// Texture rows add 8 each until the row equal to the count is reached: 0x252 is 12 + 12 + 4 + 8 +
// 8 = 44. A blended position takes both the 0x2 and 0x6 rows, 16 in all.
u32 DxFvfGetSize(u32 fvf) {
    u32 bits = fvf & ~0x1000u;
    u32 size = 0;
    for (const SizeRow& row : kSizeRows) {
        if (!bits) break;
        const bool texRow = (row.mask & ~0xF00u) == 0;
        if ((bits & row.mask) || texRow) size += row.bytes;
        if ((row.mask & ~0xF00u) || row.mask == (bits & 0xF00)) bits &= ~row.mask;
    }
    KV_ASSERTM(bits == 0, "vertex format without a size");
    return size;
}
