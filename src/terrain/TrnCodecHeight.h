#pragma once
// The coded height stream of the map files: one coded chunk of 32 x 32
// samples per terrain chunk, each starting on a byte boundary, its coefficients
// of a 4 x 4 integer wavelet carried by a per-chunk canonical Huffman code.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "terrain/TrnBitStore.h"
#include "terrain/TrnHuffman.h"

// Width and height in samples, each a multiple of 32.
struct TrnHeightDims {
    u32 width;
    u32 height;
};

constexpr u32 TRN_HEIGHT_SYMBOLS = 1024;   // coefficient alphabet; 1023 escapes
constexpr u32 TRN_HEIGHT_MAX_LENGTH = 18;  // longest code
// Every coded chunk makes 1024 reads (64 DC values, 960 symbols), each starting
// on a real bit: no valid chunk is shorter than this.
constexpr u32 TRN_HEIGHT_MIN_CHUNK_BYTES = 128;

struct TrnHeightParams {
    s32 base;
    u32 width;  // 1..16 bits
};

// Appends width x height float samples in chunk order (chunk by chunk, chunks in
// rows, each chunk 32 rows of 32) to out and decodes the stream into them;
// then advances cursor past the bytes the bits touched. 0 when the stream is
// cut short or malformed: out then keeps its grown size, the chunks not decoded
// zero. A stream shorter than 128 bytes per chunk fails before out grows.
u32 TrnHeightDecode(const TrnHeightDims& dims, const u8** cursor, const u8* end, TArray<u8>& out);

// One coded chunk into 1024 samples, row by row.
u32 TrnHeightDecodeChunk(TrnBitReader* reader, float* out);

// One 4 x 4 block into out (rows 32 samples apart).
u32 TrnHeightBlockDecode(TrnBitReader* reader, const TrnHeightParams& dc, const TrnHeightParams& esc,
                         const TrnHuffmanDecoder* decoder, float* out);

// The inverse wavelet: coefficients row by row (c[0] the DC) to 16 samples,
// output rows 32 floats apart.
void TrnHeightInverseTransform(const s32* coefficients, float* out);

// Row-major width x height samples into chunk order.
void TrnHeightRowsToChunks(const TrnHeightDims& dims, const float* rows, float* chunks);

// Between chunk order (each chunk its 32 rows of chunkRowBytes, chunks in
// rows) and row-major order (rows of rowBytes): the grids of the layer stream
// in either direction. rows a multiple of 32, rowBytes of chunkRowBytes.
void TrnChunkOrderCopy(u32 rowBytes, u32 rows, u32 chunkRowBytes, const u8* src, u8* dst, bool toRows);
