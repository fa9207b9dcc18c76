#include "net/FcArchive.h"

#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"

void FcArchiveStage(ExeArchiveFile* archive, u32 baseId, const u8* data, u32 crc, u32 size, u32 transferSize) {
    TArray<u8> stream;
    FcStagingBuild(data, crc, size, transferSize, stream);
    u32 opened = 0;
    ExeFileWriteStream(archive, baseId, kFcStagingStreamId, stream.Ptr(), stream.Count(), kExeFileStoreRaw,
                       &opened);
    ExeFileCloseStream(archive, baseId, kFcStagingStreamId, &opened);
}

u32 FcArchiveRestore(ExeArchiveFile* archive, u32 baseId, FcStaged* out, TArray<u8>& bytes) {
    u32 opened = 0;
    if (!ExeFileOpenStream(archive, baseId, kFcStagingStreamId, kExeFileRead, &opened)) return kFcRestoreNone;
    u32 size = 0;
    const u8* data = ExeFileReadStream(archive, baseId, kFcStagingStreamId, &size);
    FcStaged staged{};
    const u32 ok = data && FcStagingRestore(size, data, &staged);
    if (ok) {
        const u32 length = staged.transferSize ? staged.transferSize : staged.size;
        bytes.SetCount(length);
        MemCopy(bytes.Ptr(), staged.data, length);
        *out = staged;
        out->data = bytes.Ptr();
    }
    if (data) ExeFileFreeData(data);
    ExeFileCloseStream(archive, baseId, kFcStagingStreamId, &opened);
    if (ok) return kFcRestoreOk;
    LogPrintA(2, "FcArchive: staging stream of %#x is malformed (%u bytes); fetching it again", baseId, size);
    ExeFileDeleteId(archive, baseId);
    return kFcRestoreMalformed;
}

u32 FcArchiveDropVanished(ExeArchiveFile* archive, u32 oldSize, const u8* oldTable, u32 newSize,
                          const u8* newTable) {
    TArray<FcPair> fresh, old, gone;
    const u32 error = FcDepReadPairs(newSize, newTable, fresh);
    if (error) return error;
    if (FcDepReadPairs(oldSize, oldTable, old)) return 0;
    FcDepVanished(old, fresh, gone);
    for (const FcPair& p : gone) {
        for (u32 id : {p.baseId, p.fileId, p.baseId | kFcPreviousBit, p.fileId | kFcPreviousBit})
            ExeFileDeleteId(archive, id);
    }
    return 0;
}
