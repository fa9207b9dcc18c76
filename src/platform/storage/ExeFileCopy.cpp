// Filling one data archive from another (the disc installation): streams are
// copied as stored, each file under its staging id first, and switched into
// place by id links once its last stream is down.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "platform/storage/ExeFile.h"

#include <algorithm>
#include <unordered_set>

namespace IExeFileCopy {

bool ByIdThenStream(const ArchiveListRecord& a, const ArchiveListRecord& b) {
    if (a.lowId != b.lowId) return a.lowId < b.lowId;
    return a.stream < b.stream;
}

bool ByOffset(const ArchiveListRecord& a, const ArchiveListRecord& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return ByIdThenStream(a, b);
}

// Switches the staged file into place under the record's ids.
void Commit(ExeArchiveFile* dest, const ArchiveListRecord& r) {
    const u32 staging = r.highId | kExeFileStagingBit;
    u32 low, high;
    if (!ExeFileGetIdRange(dest, staging, &low, &high)) {
        // Every stream failed its check: the previous version is better than none.
        LogPrintA(2, "ExeFileCopyArchive: nothing of file 0x%x was copied; its previous version stays", r.lowId);
        return;
    }
    while (ExeFileGetIdRange(dest, r.lowId, &low, &high)) {
        if (!ExeFileDeleteId(dest, high)) break;
        // The staging id of the same highest id is the copy about to be linked.
        if ((high | kExeFileStagingBit) != staging) ExeFileDeleteId(dest, high | kExeFileStagingBit);
        if (low == high) break;
    }
    ExeFileLinkId(dest, r.highId, staging);
    ExeFileLinkId(dest, r.lowId, staging);
    ExeFileDeleteId(dest, staging);
}

}  // namespace IExeFileCopy

using namespace IExeFileCopy;

u64 ExeFileCopyPlan(TArray<ArchiveListRecord>& source, TArray<ArchiveListRecord>& dest) {
    std::sort(source.begin(), source.end(), ByIdThenStream);
    std::sort(dest.begin(), dest.end(), ByIdThenStream);
    u64 total = 0;
    u32 cursor = 0;
    const u32 n = source.Count();
    for (u32 first = 0; first < n;) {
        // The records of one file share its lowest id.
        u32 end = first;
        while (end < n && source[end].lowId == source[first].lowId) ++end;
        bool missing = false;
        bool destNewer = false;
        for (u32 i = first; i < end; ++i) {
            ArchiveListRecord& r = source[i];
            r.flags = 0;
            while (cursor < dest.Count() && ByIdThenStream(dest[cursor], r)) ++cursor;
            if (cursor < dest.Count() && dest[cursor].lowId == r.lowId && dest[cursor].stream == r.stream) {
                if (r.highId < dest[cursor].highId) destNewer = true;
                ++cursor;
            } else {
                missing = true;
            }
        }
        // A staging id names an unfinished copy, never content.
        const bool staging = source[first].lowId & kExeFileStagingBit;
        if (missing && !destNewer && !staging) {
            // Every stream, so the file switched into place is whole; the commit
            // follows the stream copied last.
            u32 last = first;
            for (u32 i = first; i < end; ++i) {
                source[i].flags = kExeFileCopyStream;
                total += source[i].size;
                if (!ByOffset(source[i], source[last])) last = i;
            }
            source[last].flags |= kExeFileCopyCommit;
        }
        first = end;
    }
    return total;
}

void ExeFileCopyArchive(ExeArchiveFile* source, ExeArchiveFile* dest, TArray<ArchiveListRecord>& sourceList,
                        ExeFileCopyProgressProc progress, void* user, u32* cancelled) {
    KV_ASSERT(source && dest && cancelled);
    *cancelled = 0;
    TArray<ArchiveListRecord> destList;
    ExeFileListArchive(dest, destList);
    const u64 total = ExeFileCopyPlan(sourceList, destList);
    std::sort(sourceList.begin(), sourceList.end(), ByOffset);

    ExeFileSetAutoFlush(dest, false);
    const u32 limit = ExeFileGetInFlightLimit();
    ExeFileSetInFlightLimit(kExeFileCopyInFlightLimit);
    std::unordered_set<u32> started;
    u64 copied = 0;
    u64 previous = 0;
    for (const ArchiveListRecord& r : sourceList) {
        KV_ASSERTM(r.offset >= previous, "ExeFileCopyArchive: copy list out of order");
        previous = r.offset;
        if (!(r.flags & kExeFileCopyStream)) continue;
        const u32 staging = r.highId | kExeFileStagingBit;
        // A staged file starts empty: leftovers of a cancelled copy, or a
        // previous version kept under that id, must not mix into it.
        if (started.insert(r.highId).second) ExeFileDeleteId(dest, staging);
        ExeFileCopyStream(source, dest, r.highId, staging, r.stream);
        copied += r.size;
        if (progress && !progress(user, copied, total)) {
            *cancelled = 1;
            break;
        }
        if (r.flags & kExeFileCopyCommit) Commit(dest, r);
    }
    ExeFileSetInFlightLimit(limit);
    ExeFileSetAutoFlush(dest, true);
}
