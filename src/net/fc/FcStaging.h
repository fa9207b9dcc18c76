#pragma once
// Pieces of the archive store that need no archive: the staging stream's
// layout, the conversion step's classification of a fetched file, and the
// comparison of an old dependency table with a new one.
//
// A staging stream (stream 255 of a base id, written raw) holds a download
// not yet finished: the file's bytes (the transferred bytes while still
// compressed, else the decompressed bytes), zeros up to a multiple of 4, then
// {u32 CRC-32, u32 size, u32 transfer size, 0 once decompressed and verified}.
// It is read back from disk, so it is outside bytes like any download.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "net/fc/FcDep.h"

constexpr u32 kFcStagingStreamId = 255;
constexpr u32 kFcStagingTrailerBytes = 12;

struct FcStaged {
    u32 crc;
    u32 size;
    u32 transferSize;  // 0: the bytes are decompressed and verified
    const u8* data;    // within the stream; transferSize bytes, or size when 0
};

// out receives the stream's bytes.
void FcStagingBuild(const u8* data, u32 crc, u32 size, u32 transferSize, TArray<u8>& out);
// -> 1 with *out filled, or 0 when the stream is malformed (too short, a
// trailer that does not fit its bytes, no size, a size above what a file
// server may send, or a transfer size above the size).
u32 FcStagingRestore(u32 streamSize, const u8* stream, FcStaged* out);

// Conversion types of a fetched file, by its first bytes.
constexpr u32 kDnBloatNone = 0;
constexpr u32 kDnBloatTexture = 1;         // "ATEX"
constexpr u32 kDnBloatChunked1 = 2;        // chunked asset version 1: refused, see below
constexpr u32 kDnBloatMap = 3;             // chunked asset version 3
constexpr u32 kDnBloatModel = 4;           // chunked asset version 2
constexpr u32 kDnBloatModel5 = 5;          // chunked asset version 5
constexpr u32 kDnBloatTerrainTexture = 6;  // "ATTX"
constexpr u32 kDnBloatChunked8 = 7;        // chunked asset version 8
// A chunked asset of version 1 or of a version no conversion knows: a file
// server has no business sending it, so it is treated as a corrupt file.
constexpr u32 kDnBloatCorrupt = 0xFFFFFFFF;
u32 DnBloatClassify(u32 size, const u8* data);

// The pairs of the old table whose file id the new table no longer lists, in
// file-id order (both tables as read by FcDepReadPairs).
void FcDepVanished(const TArray<FcPair>& oldTable, const TArray<FcPair>& newTable, TArray<FcPair>& gone);
