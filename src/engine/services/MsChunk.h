#pragma once
// The tagged sub-chunks inside a map layer's stream. Sized forms (Raw,
// Bloated) carry {u8 id, u32 size} before each body; the compact form
// (Stripped) carries the id byte alone. Readers advance a cursor and never
// read at or past `end`; a false result may leave the cursor past a header.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// The forms of map layer data.
enum MapForm : u32 {
    MAP_FORM_RAW = 0,
    MAP_FORM_STRIPPED = 1,
    MAP_FORM_BLOATED = 2,
};

constexpr u32 MS_CHUNK_END = 255;
constexpr u32 MS_CHUNK_HEADER_SIZED = 5;

// Reads a header carrying `id`; true when the body (sized forms) fits too.
bool MsChunkExpect(u32 form, const u8** cursor, const u8* end, u32 id, u32* size);
// Reads any header; the id (and size) are stored whenever the header fits.
bool MsChunkNext(u32 form, const u8** cursor, const u8* end, u32* id, u32* size);
// Sized forms only: steps over one sub-chunk.
bool MsChunkSkip(u32 form, const u8** cursor, const u8* end);
// Appends a header. In sized forms `sizePos` (when given) receives the array
// position of the size field for MsChunkPatchSize.
void MsChunkWrite(u32 form, u32 id, u32 size, u32* sizePos, TArray<u8>* out);
// Sized forms only: the size field at sizePos becomes the bytes after it.
void MsChunkPatchSize(u32 form, u32 sizePos, TArray<u8>* out);
