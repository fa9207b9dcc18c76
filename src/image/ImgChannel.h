#pragma once
// Shared channel tables: every change of channel width and every 16-level
// alpha mix in the image library goes through these, so all modules round
// the same way.

#include "base/rtl/Types.h"

// Widening by bit replication: the value's bits repeated from the top.
struct ImgChannelWidenTables {
    u8 from4to5[16];
    u8 from4to6[16];
    u8 from4to8[16];
    u8 from5to6[32];
    u8 from5to8[32];
    u8 from6to8[64];
};

// Narrowing s to d bits: (x - (x >> d) + 2^(s-d-1)) >> (s - d); the inverse
// of widening for every width pair.
struct ImgChannelNarrowTables {
    u8 from5to4[32];
    u8 from6to4[64];
    u8 from6to5[64];
    u8 from8to4[256];
    u8 from8to5[256];
    u8 from8to6[256];
};

extern const ImgChannelWidenTables ImgChannelWiden;
extern const ImgChannelNarrowTables ImgChannelNarrow;

// ImgBlendWeights[k][x]: share of x at alpha level k (0 to 15);
// W[k][x] + W[15 - k][x] == x for every k.
extern const u8 (&ImgBlendWeights)[16][256];

// A 4-bit alpha placed as the alpha byte of an A8R8G8B8 word (k * 0x11000000).
extern const u32 (&ImgAlphaNibbleTop)[16];

// Alpha level 0 to 15 of an 8-bit alpha, for ImgBlendWeights.
constexpr u32 ImgAlphaLevel(u32 alpha) { return (alpha * 15 + 128) / 255; }

// Luminance 0 to 255 of an A8R8G8B8 colour; the weights sum to 65,793 so
// white stays 255.
constexpr u32 ImgLuminance(u32 argb) {
    const u32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (r * 14443 + g * 46649 + b * 4701) >> 16;
}

// Start-up checks: each compares every entry with its rule and stops the
// program at the first mismatch. Both run once during static initialisation.
void ImgPrecCheck();
void ImgAlphaCheck();

// The same checks over given tables (a copy can be checked).
void ImgPrecCheckTables(const ImgChannelWidenTables& widen, const ImgChannelNarrowTables& narrow);
void ImgAlphaCheckTables(const u8 (&weights)[16][256], const u32 (&nibbleTop)[16]);
