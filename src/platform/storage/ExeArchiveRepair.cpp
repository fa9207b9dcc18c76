#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "platform/storage/ExeArchivePriv.h"

namespace IExeArchiveRepair {

struct Progress {
    ArchiveProgressProc proc;
    u32 step = 0;
    u32 total = 0;
    void Report() {
        if (proc) proc(step, total);
    }
};

u32 Windows(u64 fileSize) {
    return u32((fileSize + kArchiveRepairWindow - 1) / kArchiveRepairWindow);
}

// A candidate's MFT and directory, loaded as the header's would be.
bool LoadCandidate(ExeArchiveRec* rec, u64 offset, u32 size, u64 fileSize, u32* generation) {
    *generation = MftLoad(rec, offset, size, fileSize);
    return *generation != 0 && ArchiveLoadDirectory(rec);
}

struct Candidate {
    u64 offset;
    u32 size;
    u32 generation;
};

// The newest of the candidates, by the generation rule (a signed difference
// that also orders across the wrap); -> its index.
u32 Newest(const TArray<Candidate>& candidates) {
    u32 best = 0;
    for (u32 i = 1; i < candidates.Count(); ++i) {
        u32 g = candidates[i].generation, b = candidates[best].generation;
        if (g != b && s32(g - b) > 0) best = i;
    }
    return best;
}

// Finds the newest complete MFT in the file; false when there is none. Each
// candidate's header and CRC are checked first; only the newest is loaded in
// full (with its directory), and the next newest when that one fails.
bool Scan(ExeArchiveRec* rec, u64 fileSize, u8* window, Progress& progress) {
    const u32 block = rec->header.blockSize;
    TArray<Candidate> candidates;
    for (u64 start = 0; start < fileSize; start += kArchiveRepairWindow) {
        progress.Report();
        ++progress.step;
        u64 rest = fileSize - start;
        u32 length = rest < kArchiveRepairWindow ? u32(rest) : kArchiveRepairWindow;
        rec->io.syncRead(rec->user, window, start, length);
        for (u32 at = 0; at < length && length - at >= kMftEntrySize; at += block) {
            const u8* p = window + at;
            if (LeGet32(p) != kMftMagic || LeGet32(p + 8) != 0) continue;
            u32 count = LeGet32(p + 12);
            if (count < kMftReserved) continue;
            u64 size = u64(count) * kMftEntrySize;  // may exceed 32 bits in a damaged file
            if (size > 0xFFFFFFFF) continue;
            if (u32 generation = MftCheck(rec, start + at, u32(size), fileSize))
                candidates.Add(Candidate{start + at, u32(size), generation});
        }
    }
    while (candidates.Count()) {
        u32 best = Newest(candidates);
        const Candidate c = candidates[best];
        u32 generation;
        if (LoadCandidate(rec, c.offset, c.size, fileSize, &generation)) {
            KV_ASSERTM(generation == c.generation, "ExeArchiveRepair: the chosen MFT changed");
            rec->header.mftOffset = c.offset;
            rec->header.mftSize = c.size;
            return true;
        }
        for (u32 i = best; i + 1 < candidates.Count(); ++i) candidates[i] = candidates[i + 1];
        candidates.Truncate(candidates.Count() - 1);
    }
    MftReset(rec);
    return false;
}

// CRC-32 of an entry's stored bytes, read in window-sized pieces.
u32 StoredCrc(ExeArchiveRec* rec, const MftEntry& e, u64 fileSize, u8* window) {
    if (e.offset > fileSize || e.size > fileSize - e.offset) return 0;
    u32 crc = 0;
    for (u32 done = 0; done < e.size;) {
        u32 piece = e.size - done < kArchiveRepairWindow ? e.size - done : kArchiveRepairWindow;
        rec->io.syncRead(rec->user, window, e.offset + done, piece);
        crc = CrcCompute(crc, window, piece);
        done += piece;
    }
    return crc;
}

void Verify(ExeArchiveRec* rec, u64 fileSize, u8* window, Progress& progress, u32 scanSteps,
            u32 verifySteps) {
    const u32 count = rec->mft.Count();
    // The head of every used entry, from the validated chains.
    TArray<u32> headOf;
    headOf.SetCountZeroed(count);
    for (u32 i = kMftReserved; i < count; ++i) {
        if (!MftIsHead(rec->mft[i])) continue;
        for (u32 k = i; k != 0; k = rec->mft[k].next) headOf[k] = i;
    }
    for (u32 i = kMftReserved; i < count; ++i) {
        if (i >= rec->mft.Count() || !MftIsUsed(rec->mft[i])) continue;
        u64 v = u64(progress.step - scanSteps) * 65536 / verifySteps;
        u64 e = u64(i) * 65536 / count;
        if (e >= v) {
            KV_ASSERTM(progress.step < progress.total, "ExeArchiveRepair");
            progress.Report();
            ++progress.step;
        }
        const MftEntry& entry = rec->mft[i];
        if (entry.trailer <= entry.size && StoredCrc(rec, entry, fileSize, window) == entry.crc) continue;
        u32 head = headOf[i];
        KV_ASSERTM(head, "ExeArchiveRepair");
        MftFreeChain(rec, head);
        DirRemoveHead(&rec->dir, head);
    }
}

}  // namespace IExeArchiveRepair

using namespace IExeArchiveRepair;

bool ExeArchiveRepair(ExeArchiveRec* rec, u64 fileSize, bool commit, ArchiveProgressProc progress,
                      bool mftGood) {
    KV_ASSERT(rec);
    LogNoticeA(1, "Repairing corrupt archive");
    KV_ASSERTM(kArchiveRepairWindow % rec->header.blockSize == 0, "ExeArchiveRepair");
    // Every read of the repair lies within the file: a small file needs no full window.
    size_t windowSize = fileSize < kArchiveRepairWindow ? size_t(fileSize) : kArchiveRepairWindow;
    u8* window = static_cast<u8*>(MemAlloc(windowSize, 0, __FILE__, __LINE__));

    Progress p;
    p.proc = progress;
    const u32 scanSteps = mftGood ? 0 : Windows(fileSize);
    u32 verifySteps = Windows(fileSize);
    if (verifySteps < 10) verifySteps = 10;
    p.total = scanSteps + verifySteps;

    if (!mftGood && !Scan(rec, fileSize, window, p)) {
        MemFree(window);
        return false;
    }
    KV_ASSERTM(p.step == scanSteps, "ExeArchiveRepair");
    Verify(rec, fileSize, window, p, scanSteps, verifySteps);
    KV_ASSERTM(p.step <= p.total, "ExeArchiveRepair");
    p.step = p.total;
    p.Report();

    if (commit) {
        KV_ASSERTM(!rec->dirty && rec->commitState == 0, "ExeArchiveRepair");
        ExeArchiveMarkDirty(rec);
        ExeArchiveFlush(rec);
    }
    MemFree(window);
    return true;
}
