/*
 * Decodes height samples from a bit stream and reorders grids between chunk order and plain rows.
 * TrnHeightDecode checks the sizes, then runs TrnHeightDecodeChunk for one chunk after another on
 * a shared reader; that reads the chunk's parameters and code table and decodes 64 blocks, whose
 * coefficients TrnHeightInverseTransform turns into samples. Chunks can only be read in stream
 * order, and a failure in one ends the whole decode.
 */
#include "terrain/TrnCodecHeight.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"

#include <cstring>

namespace {

s32 SignExtend16(u32 v) { return s32(s16(u16(v))); }

}  // namespace

void TrnHeightInverseTransform(const s32* c, float* out) {
    s32 u[4][4];
    for (u32 k = 0; k < 4; ++k) {
        // Columns first, then rows, with the same step: a is the mean, b the difference between
        // the halves, cc and d the detail within the first and second half. The values 10, 2, 1
        // and 3 give 7, 9, 9 and 15.
        const s32 a = c[k], b = c[4 + k], cc = c[8 + k], d = c[12 + k];
        u[0][k] = a - b - cc;
        u[1][k] = a - b + cc;
        u[2][k] = a + b - d;
        u[3][k] = a + b + d;
    }
    for (u32 j = 0; j < 4; ++j) {
        const s32 a = u[j][0], b = u[j][1], cc = u[j][2], d = u[j][3];
        float* row = out + 32 * j;
        row[0] = float(a - b - cc);
        row[1] = float(a - b + cc);
        row[2] = float(a + b - d);
        row[3] = float(a + b + d);
    }
}

u32 TrnHeightBlockDecode(TrnBitReader* reader, const TrnHeightParams& dc, const TrnHeightParams& esc,
                         const TrnHuffmanDecoder* decoder, float* out) {
    s32 c[16];
    if (reader->available == 0) return 0;
    c[0] = dc.base + s32(TrnBitRead(reader, dc.width));
    for (u32 i = 1; i < 16; ++i) {
        if (reader->available == 0) return 0;
        const u32 symbol = TrnHuffmanDecode(decoder, reader);
        // The last symbol escapes to a raw value; the others stand for -512 to 510, so symbol 512
        // is zero.
        if (symbol == TRN_HEIGHT_SYMBOLS - 1)
            c[i] = esc.base + s32(TrnBitRead(reader, esc.width));
        else
            c[i] = s32(symbol) - 512;
    }
    TrnHeightInverseTransform(c, out);
    return 1;
}

u32 TrnHeightDecodeChunk(TrnBitReader* reader, float* out) {
    TrnHeightParams dc, esc;
    dc.base = SignExtend16(TrnBitRead(reader, 16));
    dc.width = TrnBitRead(reader, 4) + 1;
    esc.base = SignExtend16(TrnBitRead(reader, 16));
    esc.width = TrnBitRead(reader, 4) + 1;
    TrnBitAlign(reader);

    TrnHuffmanCodeSet set;
    TrnHuffmanCodeSetInit(&set, TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_LENGTH);
    if (!TrnHuffmanReadCodeSet(&set, reader, 8)) {
        TrnHuffmanCodeSetDestroy(&set);
        return 0;
    }
    TrnHuffmanDecoder decoder;
    TrnHuffmanDecoderBuild(&decoder, &set);
    u32 ok = 1;
    // Block (bx, by) starts at 128 * by + 4 * bx in the chunk. Blocks before a failing one are
    // already in out.
    for (u32 by = 0; by < 8 && ok; ++by)
        for (u32 bx = 0; bx < 8 && ok; ++bx)
            ok = TrnHeightBlockDecode(reader, dc, esc, &decoder, out + 4 * by * 32 + 4 * bx);
    if (ok) TrnBitAlign(reader);
    TrnHuffmanDecoderDestroy(&decoder);
    TrnHuffmanCodeSetDestroy(&set);
    return ok;
}

u32 TrnHeightDecode(const TrnHeightDims& dims, const u8** cursor, const u8* end, TArray<u8>& out) {
    KV_ASSERT(dims.width % 32 == 0);
    KV_ASSERT(dims.height % 32 == 0);
    KV_ASSERT(*cursor <= end);
    const u64 chunks = u64(dims.width / 32) * (dims.height / 32);
    // Refuse what cannot hold the chunks before growing the output for them.
    if (u64(end - *cursor) < chunks * TRN_HEIGHT_MIN_CHUNK_BYTES) return 0;
    // This cannot wrap, as the test above bounds chunks by the input size. 64 x 64 samples make 4
    // chunks, at least 512 coded bytes and 16384 bytes of output.
    const u64 bytes = chunks * 4096;
    if (bytes > MEM_MAX_SIZE - out.Count()) return 0;
    const u32 base = out.Count();
    out.SetCountZeroed(base + u32(bytes));

    TrnBitReader reader;
    TrnBitReaderInit(&reader, *cursor, end);
    // Each chunk is decoded aside and copied once complete, so one that fails halfway leaves its
    // place in out zero.
    float samples[1024];
    for (u64 i = 0; i < chunks; ++i) {
        if (!TrnHeightDecodeChunk(&reader, samples)) return 0;
        std::memcpy(out.Ptr() + base + i * 4096, samples, sizeof samples);
    }
    TrnBitAlign(&reader);
    *cursor += TrnBitBytesConsumed(&reader);
    return 1;
}

void TrnHeightRowsToChunks(const TrnHeightDims& dims, const float* rows, float* chunks) {
    KV_ASSERT(dims.width % 32 == 0);
    KV_ASSERT(dims.height % 32 == 0);
    const u32 chunksX = dims.width / 32, chunksY = dims.height / 32;
    for (u32 cy = 0; cy < chunksY; ++cy)
        for (u32 cx = 0; cx < chunksX; ++cx) {
            const float* src = rows + size_t(cy) * 32 * dims.width + size_t(cx) * 32;
            for (u32 r = 0; r < 32; ++r, chunks += 32)
                std::memcpy(chunks, src + size_t(r) * dims.width, 32 * sizeof(float));
        }
}

void TrnChunkOrderCopy(u32 rowBytes, u32 rows, u32 chunkRowBytes, const u8* src, u8* dst, bool toRows) {
    KV_ASSERT(chunkRowBytes != 0 && rowBytes % chunkRowBytes == 0 && rows % 32 == 0);
    const u32 chunksX = rowBytes / chunkRowBytes, chunksY = rows / 32;
    size_t chunkPos = 0;
    for (u32 cy = 0; cy < chunksY; ++cy)
        for (u32 cx = 0; cx < chunksX; ++cx)
            for (u32 r = 0; r < 32; ++r, chunkPos += chunkRowBytes) {
                // The chunk side is walked straight through while at jumps: with rowBytes 128,
                // chunkRowBytes 32 and cx = cy = 1, row 2 has at = 4384 and chunkPos = 5184.
                const size_t at = (size_t(cy) * 32 + r) * rowBytes + size_t(cx) * chunkRowBytes;
                if (toRows)
                    std::memcpy(dst + at, src + chunkPos, chunkRowBytes);
                else
                    std::memcpy(dst + chunkPos, src + at, chunkRowBytes);
            }
}
