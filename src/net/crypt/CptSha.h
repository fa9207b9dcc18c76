#pragma once
// SHA-1. The digest is given as the five state words in the machine's
// little-endian order: each 4-byte group of the standard digest reversed.

#include "base/rtl/Types.h"

constexpr u32 kCptShaBytes = 20;

struct CptShaContext {
    u64 bits;
    u32 state[5];
    u8 block[64];
};

void CptShaInit(CptShaContext* ctx);
void CptShaUpdate(CptShaContext* ctx, const void* data, u32 length);
void CptShaFinal(CptShaContext* ctx, u8 out[kCptShaBytes]);

// The standard initial values and step constants, shared with the key mixes.
constexpr u32 kCptShaInit[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr u32 kCptShaK1 = 0x5A827999u;
constexpr u32 kCptShaK2 = 0x6ED9EBA1u;
