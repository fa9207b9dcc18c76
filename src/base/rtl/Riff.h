#pragma once
// The chunked container most content files share: the magic "ffnq", a type byte
// naming the kind of content, then chunks {u32 id, u32 size, size bytes} back to
// back, little-endian. Chunk ids are unique in a file; zero-size chunks are never
// written.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HRiff = HHandle;

constexpr u32 RIFF_HEADER_SIZE = 5;
constexpr u32 RIFF_TYPE_MAX = 8;

// RiffOpen flags.
constexpr u32 RIFF_IN_PLACE = 1;   // use the caller's buffer, which outlives the handle
constexpr u32 RIFF_WRITABLE = 2;
constexpr u32 RIFF_ADD_ONLY = 4;   // writable for new chunks only

// The type byte (1..8) when data holds a container header; else 0. Check it
// before RiffOpen, which takes malformed headers as a fatal error.
u32 RiffGetType(u32 size, const void* data);
// An empty writable file of type 1..8.
HRiff RiffCreate(u32 type);
// Registers every chunk with data; a truncated chunk ends the list, zero-size
// chunks are logged and dropped, a repeated id replaces the earlier data.
HRiff RiffOpen(u32 flags, u32 size, const void* data);
// The chunk's data (its reader count rises) or null; size 0 unless found.
const void* RiffGetChunk(HRiff riff, u32 id, u32* size);
void RiffReleaseChunk(HRiff riff, u32 id);
// Opens the chunk for writing and returns its emptied buffer for the caller to
// fill until RiffEndChunk.
TArray<u8>* RiffBeginChunk(HRiff riff, u32 id);
void RiffEndChunk(HRiff riff, u32 id);
// Appends the whole file to out.
void RiffWrite(HRiff riff, TArray<u8>* out);
