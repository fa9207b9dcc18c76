/*
 * Translates stored material fields into runtime flags and codes through small tables and bit
 * tests. The functions share no mutable state, and out-of-range table codes yield a fallback
 * value, not an error.
 */
#include "models/MdlMaterial.h"

#include <initializer_list>

// Unknown values fall back quietly: the trace they would give is discarded.

u32 MdlMatConvertStageFlags(u32 stored) {
    static const u32 bits[17] = {0x1,   0x2,   0x8,    0x20,   0x200000, 0x40000, 0x800,  0x80,   0x100,
                                 0x200, 0x400, 0x10,   0x40,   0x4000,   0x8000,  0x20000, 0x80000};
    u32 f = 0;
    for (u32 b = 0; b < 17; ++b)
        if (stored & (1u << b)) f |= bits[b];
    // Conflicting pairs are cleared first, since that can empty a group: stored 0xD gives 0x29,
    // then 0x1, then 0.
    for (u32 pair : {0x1u | 0x2u, 0x8u | 0x20u, 0x10u | 0x40u})
        if ((f & pair) == pair) f &= ~pair;
    if (!(f & 0x3)) f &= ~0x78u;
    if (!(f & 0x78)) f &= ~0x3u;
    return f;
}

u32 MdlMatConvertStageOp(u32 stored) {
    static const u8 ops[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return stored < 13 ? ops[stored] : 0;
}

bool MdlMatCheckValueA(s32 value) {
    return value >= -3;
}

u32 MdlMatConvertSlot(u8 code, u8 texture) {
    static const u8 slots[7] = {6, 0, 1, 2, 3, 4, 5};
    u32 low = code & 0x1F;
    u32 slot = low < 7 ? slots[low] : 6;
    // Code 5 needs the texture byte's top bit; without it 0x25 gives 0x26.
    if (low == 5 && !(texture & 0x80)) slot = 6;
    return slot | (code & 0x20);
}

// Overwrites textureFlags, which must not be null; blend 0x32 returns 0x20000 and stores 0xE.
u32 MdlMatConvertBlend(u8 blend, u32* textureFlags) {
    u32 f = 0;
    if (blend & 0x01) f |= 0x80;
    if (blend & 0x08) f |= 0x40;
    // Bits 1 and 2 are one field: each alone or both together.
    switch (blend & 0x06) {
    case 0x02: f |= 0x20000; break;
    case 0x04: f |= 0x80000; break;
    case 0x06: f |= 0x40000; break;
    }
    *textureFlags = (blend & 0x02) | ((blend >> 2) & 0x0C);
    return f;
}

u32 MdlMatConvertSortOrder(u8 stored) {
    static const u8 sorts[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    // The top bit is ignored, so 0x88 gives 11.
    u32 s = stored & 0x7F;
    return s < 11 ? sorts[s] : 0;
}

u32 MdlMatConvertObstacle(u32 stored) {
    return stored < 4 ? stored : 0;
}
