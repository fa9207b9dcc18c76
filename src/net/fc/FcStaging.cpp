/*
 * Packs an unfinished download into a staging stream and reads it back, picks a fetched file's
 * conversion type from its first bytes, and finds the files a newer dependency table has dropped.
 * Build and restore share one layout, so a change to the padding or the trailer has to be made in
 * both.
 */
#include "net/fc/FcStaging.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Riff.h"
#include "net/fc/FcSrv.h"

#include <algorithm>
#include <vector>

namespace IFcStaging {

u32 Padded(u32 length) {
    return (length + 3) & ~3u;
}

}  // namespace IFcStaging

using namespace IFcStaging;

void FcStagingBuild(const u8* data, u32 crc, u32 size, u32 transferSize, TArray<u8>& out) {
    KV_ASSERT(size && transferSize <= size);
    const u32 length = transferSize ? transferSize : size;
    const u32 padded = Padded(length);
    out.SetCount(0);
    out.SetCountZeroed(padded + kFcStagingTrailerBytes);
    MemCopy(out.Ptr(), data, length);
    LePut32(out.Ptr() + padded, crc);
    LePut32(out.Ptr() + padded + 4, size);
    LePut32(out.Ptr() + padded + 8, transferSize);
}

u32 FcStagingRestore(u32 streamSize, const u8* stream, FcStaged* out) {
    if (!stream || streamSize <= kFcStagingTrailerBytes) return 0;
    const u8* trailer = stream + streamSize - kFcStagingTrailerBytes;
    const u32 size = LeGet32(trailer + 4), transferSize = LeGet32(trailer + 8);
    if (!size || size > kFcSrvMaxFileBytes || transferSize > size) return 0;
    const u32 length = transferSize ? transferSize : size;
    // The length must match the trailer exactly: transferSize 5 pads to 8, and with the 12 trailer
    // bytes only a 20-byte stream passes.
    if (u64(Padded(length)) + kFcStagingTrailerBytes != streamSize) return 0;
    out->crc = LeGet32(trailer);
    out->size = size;
    out->transferSize = transferSize;
    // No copy is made, so the stream has to outlive every use of out->data.
    out->data = stream;
    return 1;
}

u32 DnBloatClassify(u32 size, const u8* data) {
    if (!size || !data) return kDnBloatNone;
    if (size >= 4 && MemCompare(data, "ATEX", 4) == 0) return kDnBloatTexture;
    if (size >= 4 && MemCompare(data, "ATTX", 4) == 0) return kDnBloatTerrainTexture;
    switch (RiffGetType(size, data)) {
    case 0: return kDnBloatNone;
    case 2: return kDnBloatModel;
    case 3: return kDnBloatMap;
    case 5: return kDnBloatModel5;
    case 8: return kDnBloatChunked8;
    default: return kDnBloatCorrupt;  // version 1 and the versions nobody converts
    }
}

void FcDepVanished(const TArray<FcPair>& oldTable, const TArray<FcPair>& newTable, TArray<FcPair>& gone) {
    auto byFile = [](const FcPair& a, const FcPair& b) { return a.fileId < b.fileId; };
    std::vector<FcPair> a(oldTable.begin(), oldTable.end()), b(newTable.begin(), newTable.end());
    std::sort(a.begin(), a.end(), byFile);
    std::sort(b.begin(), b.end(), byFile);
    gone.SetCount(0);
    size_t j = 0;
    // Both copies are sorted, so j only moves forward. Old ids 1, 3, 5 against new id 3 give 1 and
    // 5.
    for (const FcPair& p : a) {
        while (j < b.size() && b[j].fileId < p.fileId) ++j;
        if (j == b.size() || b[j].fileId != p.fileId) gone.Add(p);
    }
}
