#pragma once
// One terrain texture file: the 256 x 256 DXT3 texture with its nine levels
// (the high-quality source) and the 128 x 128 DXT3 transition atlas of four
// levels (the low-quality source), with its average colour. A file still in
// its source form (a DXT3 image the image library reads) is converted into
// the stored form once and written back when its handle allows; a file that
// cannot be used becomes the opaque white substitute.
//
// Stored form: the "attx" image, then a version-7 "ffnq" container (chunk 1
// the atlas as "dds", tile-major; chunk 2 the u16 average colour), then the
// trailer {u32 container offset, u32 0, "XTTA"}.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"

constexpr u32 TRN_TEX_SIDE = 256;
constexpr u32 TRN_TEX_LEVELS = 9;
constexpr u32 TRN_TEX_ATLAS_SIDE = 128;
constexpr u32 TRN_TEX_ATLAS_LEVELS = 4;
constexpr u32 TRN_TEX_TURNED = 0x8000;  // quadrant code flag: the turned copy
constexpr u32 TRN_TEX_NO_QUADRANT = 0xFFFFFFFFu;

struct TrnTexFile {
    virtual ~TrnTexFile();
    char16_t* name = nullptr;
    u8** atlas = nullptr;  // 128 x 128 DXT3, four levels, tile-major
    u8** full = nullptr;   // 256 x 256 DXT3, nine levels
    float slotU = 0, slotV = 0;  // slot origin in the high-quality atlas
    u16 averageColor = 0;        // R5G6B5
    THashNode node;
    THash<TrnTexFile>* owner = nullptr;  // the set's hash while linked
};

// The two quadrant codes of each corner mask (TRN_TEX_NO_QUADRANT: none).
extern const u32 TrnTransitionTable[16][2];

// Copies the name and loads; a file that fails (or a null handle) gives the
// substitute and the level-2 log line.
TrnTexFile* TrnTexFileCreate(const char16_t* name, HHandle file);
TrnTexFile* TrnTexFileCreateSolid();
// 1 when the stored form was read (after converting a source-form file).
u32 TrnTexFileLoad(TrnTexFile* tex, HHandle file);
// The same from bytes in memory, converting without writing back.
u32 TrnTexFileLoadMemory(TrnTexFile* tex, u32 size, const u8* data);
// The stored form of a source-form file; keeps no state.
u32 TrnTexFileBloat(u32 size, const u8* data, TArray<u8>* out);

// Pieces of the conversion, for the blending and the tests.
// A DXT3 block turned by 180 degrees: alpha values and colour indices in
// reverse order, colours kept.
void TrnTexTurnBlock(const u8* in, u8* out);
// The 64 x 64 level (16 x 16 blocks) with each 32 x 32 quadrant turned.
void TrnTexTurnLevel(const u8* in, u8* out);
// The R5G6B5 colour of texel 0 of a DXT3 block, through 8 bits per channel.
u16 TrnTexAverageColor(const u8* block);
// One level of side texels (DXT3) from row-major blocks to 4 x 4 tiles, each
// tile's blocks row by row.
void TrnTexTileMajor(const u8* in, u8* out, u32 side);
