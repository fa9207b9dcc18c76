/*
 * Files fetched from the server are verified, decompressed, converted and committed to an archive
 * here. FcArchiveQuery answers that a file is held or opens a job for it, FcArchiveReceive hands
 * the job its bytes, and FcArchiveRunList works the jobs off, from the timer or as a drain at
 * stop. Bytes that must wait are parked in a staging stream and restored later. One lock guards
 * the job map and the policy, while a separate atomic flag admits one pass at a time.
 * FcArchiveStart has to supply the archive before jobs can be opened.
 */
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

// A malformed stream costs the whole base id, so the next attempt starts without it. On success
// out->data points into bytes, so out is usable only while the caller keeps bytes alive and
// unresized.
u32 FcArchiveRestore(ExeArchiveFile* archive, u32 baseId, FcStaged* out, TArray<u8>& bytes) {
    u32 opened = 0;
    if (!ExeFileOpenStream(archive, baseId, kFcStagingStreamId, kExeFileRead, &opened)) return kFcRestoreNone;
    u32 size = 0;
    const u8* data = ExeFileReadStream(archive, baseId, kFcStagingStreamId, &size);
    FcStaged staged{};
    const u32 ok = data && FcStagingRestore(size, data, &staged);
    if (ok) {
        // A transferSize of 0 marks a file sent uncompressed: size 1000 with transferSize 0 copies
        // 1000 bytes, with transferSize 400 it copies 400.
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

// Only an unreadable new table is reported as an error. An unreadable old one returns 0 with
// nothing deleted, because there is no list to compare against.
u32 FcArchiveDropVanished(ExeArchiveFile* archive, u32 oldSize, const u8* oldTable, u32 newSize,
                          const u8* newTable) {
    TArray<FcPair> fresh, old, gone;
    const u32 error = FcDepReadPairs(newSize, newTable, fresh);
    if (error) return error;
    if (FcDepReadPairs(oldSize, oldTable, old)) return 0;
    FcDepVanished(old, fresh, gone);
    for (const FcPair& p : gone) {
        // Each vanished pair loses its current and its previous version, under the base id as well
        // as the file id.
        for (u32 id : {p.baseId, p.fileId, p.baseId | kFcPreviousBit, p.fileId | kFcPreviousBit})
            ExeFileDeleteId(archive, id);
    }
    return 0;
}

// ---- The store of fetched files ----

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "net/FcApi.h"
#include "engine/map/MapConvert.h"
#include "graphics/GrImage.h"
#include "models/ModelConvert.h"
#include "platform/io/ExeTimer.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace IFcArchive {

struct Job {
    u32 baseId = 0, fileId = 0, priority = 0, order = 0;
    // Non-zero means the data is coded against a dictionary. The dictionary itself is read through
    // the marked file id, not through this id.
    u32 dictBaseId = 0;
    // The bytes are in the staging stream of baseId instead of in data.
    bool staged = false;
    // transferSize is 0 when data holds size plain bytes.
    u32 crc = 0, size = 0, transferSize = 0;
    u8* data = nullptr;  // transferSize bytes, or size once decompressed
    // Set under the store lock while a pass works on the job without it; the
    // other fields then belong to that pass alone.
    bool processing = false;
};

struct Store {
    std::mutex lock;
    ExeArchiveFile* archive = nullptr;
    std::map<u32, Job*> jobs;
    u32 order = 0;
    // A normal pass parks the data of jobs below this priority instead of processing it.
    u32 minPriority = 1;
    u32 busy = 0;
    ExeTimerRec* timer = nullptr;
    // Kept apart from the lock because a pass lets go of the lock while it processes a job, yet
    // must still shut out a second pass.
    std::atomic<bool> running{false};
};

Store& St() {
    static Store* s = new Store;
    return *s;
}

bool HasStream0(ExeArchiveFile* a, u32 id) {
    return ExeFileStreamExists(a, id, 0);
}

// Store lock held. The content F names now becomes its previous version:
// each unmarked id naming it is linked under its high-bit id and deleted.
void MoveToPrevious(ExeArchiveFile* a, u32 fileId, u32 baseId) {
    u32 low = 0, high = 0;
    if (!ExeFileGetIdRange(a, fileId, &low, &high)) return;
    // F already names the wanted content, so there is nothing to retire.
    if (high == baseId || low == baseId) return;
    ExeFileDeleteId(a, fileId | kFcPreviousBit);
    for (u32 id : {low, high}) {
        if (id & kFcPreviousBit) continue;
        // When the entry has the single id F, low and high are equal, and without this test the
        // second round would delete the link the first one just made.
        if ((id | kFcPreviousBit) != (fileId | kFcPreviousBit)) ExeFileDeleteId(a, id | kFcPreviousBit);
        ExeFileLinkId(a, id | kFcPreviousBit, fileId);
    }
    // A second loop is needed because F is the source of both links and must exist until they are
    // made.
    for (u32 id : {low, high})
        if (!(id & kFcPreviousBit)) ExeFileDeleteId(a, id);
}

void Wake() {
    if (St().timer) ExeTimerSet(St().timer, 0, kExeTimerEarlierOnly);
}

// Clearing the pointer allows repeated calls: Process frees the data and FcArchiveRunList frees
// again before deleting the job.
void FreeData(Job* j) {
    delete[] j->data;
    j->data = nullptr;
}

// No lock: reads the dictionary (previous version) of F.
std::vector<u8> ReadStream0(ExeArchiveFile* a, u32 id) {
    std::vector<u8> out;
    u32 opened = 0;
    if (!ExeFileOpenStream(a, id, 0, kExeFileRead, &opened)) return out;
    u32 size = 0;
    const u8* data = ExeFileReadStream(a, id, 0, &size);
    if (data) {
        out.assign(data, data + size);
        ExeFileFreeData(data);
    }
    ExeFileCloseStream(a, id, 0, &opened);
    return out;
}

// FcArchiveRunList erases a kDone job, even one whose file failed and is requested again. A
// kNotReady job stays in the map, so new bytes can still be received for it.
enum Outcome { kNotReady, kDone, kRetry };

// The conversion into the client's form: out receives the converted bytes, or
// stays empty when the file is kept as it came. false: the file is corrupt.
// Maps would be converted on the game thread; their conversion converts
// nothing yet, so they are kept as they came without it.
bool Bloat(u32 baseId, u32 type, u32 size, const u8* data, TArray<u8>& out) {
    bool ok = true;
    switch (type) {
    case kDnBloatTexture: ok = GrImageBloatAtex(size, data, out, nullptr) == 1; break;
    case kDnBloatModel:
    case kDnBloatModel5: {
        void* unfinished = nullptr;
        ok = MdlConvertFetched(baseId, size, data, &unfinished) != 0;
        break;
    }
    case kDnBloatTerrainTexture: MapConvertTerrainTexture(size, data, out); break;
    default: break;
    }
    if (!ok) return false;
    // Converted output is expected to begin with the source bytes: for a 100-byte file, 160 bytes
    // with the same first 100 pass quietly, 90 bytes are logged. The mismatch is only logged and
    // the output is still used.
    if (out.Count() && (out.Count() < size || MemCompare(out.Ptr(), data, size) != 0))
        LogPrintA(2, "Bloating mismatch %#x type %u", baseId, type);
    return true;
}

// No lock held; the job is not touched by others while its data is
// processed (only the timer thread processes jobs).
Outcome Process(Job* j, bool drain, u32* written, std::vector<std::pair<u32, u32>>& again, bool* tableParsed) {
    ExeArchiveFile* a = St().archive;
    // A drain does no decoding. It parks bytes held in memory so that a later query finds them
    // staged, and leaves already staged ones where they are.
    if (drain) {
        if (j->data) {
            FcArchiveStage(a, j->baseId, j->data, j->crc, j->size, j->transferSize);
            FreeData(j);
        }
        return kDone;
    }
    // Bytes received in the meantime take precedence over the staged copy.
    if (j->staged && !j->data) {
        FcStaged s{};
        TArray<u8> bytes;
        const u32 r = FcArchiveRestore(a, j->baseId, &s, bytes);
        j->staged = false;
        if (r == kFcRestoreMalformed) {
            again.push_back({j->baseId, j->fileId});
            return kNotReady;
        }
        if (r == kFcRestoreOk) {
            j->crc = s.crc;
            j->size = s.size;
            j->transferSize = s.transferSize;
            j->data = new u8[bytes.Count()];
            MemCopy(j->data, bytes.Ptr(), bytes.Count());
        }
    }
    if (!j->data) return kNotReady;
    // The server sends a file stored when coding it gained nothing: the
    // archive would store it the same, so it is written raw at once.
    const bool arrivedStored = j->transferSize == 0;
    std::vector<u8> dictionary;
    if (j->transferSize) {
        if (j->dictBaseId) dictionary = ReadStream0(a, j->fileId | kFcPreviousBit);
        u8* out = new u8[j->size];
        // A transfer larger than the file is refused before decoding. The chained tests also keep
        // the CRC from running over a buffer that was not filled.
        bool ok = j->transferSize <= j->size &&
                  CmpDecompress(out, j->size, j->data, j->transferSize, dictionary.empty() ? nullptr : dictionary.data(),
                                u32(dictionary.size()));
        // The CRC covers the content followed by the four bytes of the base id, so intact content
        // delivered under the wrong id fails as well.
        u8 id[4];
        LePut32(id, j->baseId);
        ok = ok && CrcCompute(CrcCompute(0, out, j->size), id, 4) == j->crc;
        FreeData(j);
        if (!ok) {
            delete[] out;
            LogPrintA(2, "FcArchive: file %#x:%#x failed verification; fetching it again", j->baseId, j->fileId);
            ExeFileDeleteId(a, j->baseId);
            again.push_back({j->baseId, j->fileId});
            return kNotReady;
        }
        j->data = out;
        // From here on data is size plain bytes. arrivedStored had to be taken earlier, since this
        // line erases the difference.
        j->transferSize = 0;
    } else {
        u8 id[4];
        LePut32(id, j->baseId);
        if (CrcCompute(CrcCompute(0, j->data, j->size), id, 4) != j->crc) {
            FreeData(j);
            LogPrintA(2, "FcArchive: file %#x:%#x failed verification; fetching it again", j->baseId, j->fileId);
            ExeFileDeleteId(a, j->baseId);
            again.push_back({j->baseId, j->fileId});
            return kNotReady;
        }
    }
    // A chunked asset nobody converts is a corrupt file.
    const u32 type = DnBloatClassify(j->size, j->data);
    if (type == kDnBloatCorrupt) {
        FreeData(j);
        LogPrintA(2, "FcArchive: file %#x:%#x is a chunked asset of a version nobody converts; fetching it again",
                  j->baseId, j->fileId);
        again.push_back({j->baseId, j->fileId});
        return kDone;
    }
    TArray<u8> converted(256);
    if (!Bloat(j->baseId, type, j->size, j->data, converted)) {
        FreeData(j);
        LogPrintA(2, "FcArchive: file %#x:%#x failed its conversion; fetching it again", j->baseId, j->fileId);
        ExeFileDeleteId(a, j->baseId);
        again.push_back({j->baseId, j->fileId});
        return kDone;
    }
    const bool table = j->fileId >= 0x1000 && j->fileId <= kFcDepTableFileId;
    if (table) {
        // The table is read into a throwaway list before the commit, so an unreadable one never
        // reaches FcDepClear and the dependencies in memory survive.
        TArray<FcPair> pairs;
        const u32 error = FcDepReadPairs(j->size, j->data, pairs);
        if (error) {
            LogPrintA(2, "File %#x:%#x corrupt (%u); fetching it again", j->baseId, j->fileId, error);
            FreeData(j);
            ExeFileDeleteId(a, j->baseId);
            again.push_back({j->baseId, j->fileId});
            return kDone;
        }
    }
    // Commit.
    ExeFileDeleteId(a, j->baseId);
    u32 opened = 0;
    if (converted.Count()) ExeFileWriteStream(a, j->baseId, 0, converted.Ptr(), converted.Count(), 0, &opened);
    else ExeFileWriteStream(a, j->baseId, 0, j->data, j->size, arrivedStored ? kExeFileStoreRaw : 0, &opened);
    ExeFileCloseStream(a, j->baseId, 0, &opened);
    // The previous version may stay only if its highest id, without the mark, is not above the new
    // base id. With 0x500 as the previous id, a new 0x600 keeps it and a new 0x400 deletes it,
    // then looks again.
    for (;;) {
        u32 low = 0, high = 0;
        if (!ExeFileGetIdRange(a, j->fileId | kFcPreviousBit, &low, &high)) break;
        if ((high & ~kFcPreviousBit) <= j->baseId) break;
        ExeFileDeleteId(a, j->fileId | kFcPreviousBit);
    }
    if (j->fileId != j->baseId && !ExeFileLinkId(a, j->fileId, j->baseId))
        LogPrintA(2, "FcArchive: file id %#x could not be linked to %#x", j->fileId, j->baseId);
    if (table) {
        // For a table, the dictionary is the old table's content, which makes it the list to
        // compare with. Without one nothing is dropped.
        if (!dictionary.empty()) {
            FcArchiveDropVanished(a, u32(dictionary.size()), dictionary.data(), j->size, j->data);
        }
        FcDepClear();
        const u32 error = FcDepParse(j->size, j->data);
        if (error) {  // read above; only a table that names itself twice gets here
            LogPrintA(2, "File %#x:%#x corrupt (%u); fetching it again", j->baseId, j->fileId, error);
            ExeFileDeleteId(a, j->baseId);
            ExeFileDeleteId(a, j->fileId);
            again.push_back({j->baseId, j->fileId});
        } else {
            *tableParsed = true;
        }
    }
    FreeData(j);
    *written = 1;
    return kDone;
}

// Bit 1 of the result means a file was written, bit 2 that a job finished or another pass was
// running. Without bit 2 the timer sleeps until Wake.
u32 StoreTimer(uintptr_t) {
    const u32 r = FcArchiveRunList(0);
    FcAfterStore(r & 1);
    if (!(r & 2)) return kExeTimerNever;
    // The policy changes on the game thread, under the lock.
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    return s.busy ? 1 : 0;
}

}  // namespace IFcArchive

using namespace IFcArchive;

// Returns 1 when the archive has the content under both ids. Otherwise returns 0, with dictBaseId
// naming the older version to code against, or 0, and held telling that the bytes are already
// here.
u32 FcArchiveQuery(u32 priority, u32 baseId, u32 fileId, u32* dictBaseId, u32* held) {
    KV_ASSERT(priority <= 2 && baseId && fileId);
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    *dictBaseId = 0;
    *held = 0;
    auto it = s.jobs.find(baseId);
    if (it != s.jobs.end()) {
        Job* j = it->second;
        // A repeated query can only raise the priority; FcArchiveDemoteAll is what lowers it.
        if (priority > j->priority) {
            j->priority = priority;
            Wake();
        }
        *dictBaseId = j->dictBaseId;
        *held = j->processing || j->data || j->staged;
        return 0;
    }
    ExeArchiveFile* a = s.archive;
    if (!a) return 0;
    if (HasStream0(a, baseId)) {
        u32 bl = 0, bh = 0, fl = 0, fh = 0;
        ExeFileGetIdRange(a, baseId, &bl, &bh);
        // Equal id ranges show that both ids name the same entry.
        if (fileId == baseId || (ExeFileGetIdRange(a, fileId, &fl, &fh) && fl == bl && fh == bh)) return 1;
    }
    // This must precede the dictionary lookup, which reads the marked file id that is linked here.
    MoveToPrevious(a, fileId, baseId);
    u32 older = 0, low = 0, high = 0;
    if (HasStream0(a, fileId | kFcPreviousBit) && ExeFileGetIdRange(a, fileId | kFcPreviousBit, &low, &high)) {
        const u32 h = high & ~kFcPreviousBit, l = low & ~kFcPreviousBit;
        // Picks a base id older than the wanted one, the higher id first, and never F itself. For
        // F 0x10 with previous ids 0x10 and 0x300, base 0x500 gives 0x300, while base 0x200 gives
        // 0.
        older = h < baseId && h != fileId ? h : (l < baseId && l != fileId ? l : 0);
    }
    Job* j = new Job;
    j->baseId = baseId;
    j->fileId = fileId;
    j->priority = priority;
    j->order = ++s.order;
    j->dictBaseId = older;
    j->staged = ExeFileStreamExists(a, baseId, kFcStagingStreamId);
    s.jobs[baseId] = j;
    *dictBaseId = older;
    *held = j->staged;
    if (j->staged && priority >= s.minPriority) Wake();
    return 0;
}

void FcArchiveStart(ExeArchiveFile* archive) {
    Store& s = St();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.archive = archive;
        s.minPriority = 1;
        s.busy = 0;
    }
    ExeTimerCreate(&s.timer, StoreTimer, 0, 0, nullptr);
}

void FcArchiveStop() {
    Store& s = St();
    // The lock must not be held here: the destroy waits for a running StoreTimer, which takes the
    // lock itself.
    if (s.timer) {
        ExeTimerDestroy(s.timer, kExeTimerWait);
        s.timer = nullptr;
    }
    while (s.running.exchange(true)) ExeIoSleep(1);
    // The flag was claimed only to wait out another pass. Left set, it would make FcArchiveRunList
    // return 2 each time and the loop below would not end.
    s.running = false;
    while (FcArchiveRunList(1) & 2) {
    }
    std::lock_guard<std::mutex> g(s.lock);
    KV_ASSERT(s.jobs.empty());
    s.archive = nullptr;
}

void FcArchiveSetPolicy(u32 minPriority, u32 busy) {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    s.minPriority = minPriority;
    s.busy = busy;
    // A pass is due either way: a raised minimum parks data, a lowered one frees staged jobs for
    // processing.
    Wake();
}

void FcArchiveDemoteAll() {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& [id, j] : s.jobs) j->priority = 0;
}

// Takes ownership of data, which must come from new[]: it goes to the job, or is deleted when no
// job can accept it.
void FcArchiveReceive(u32 baseId, u32 dictBaseId, u32 crc, u32 size, u32 transferSize, u8* data) {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.jobs.find(baseId);
    if (!s.archive || it == s.jobs.end() || it->second->processing || it->second->data) {
        if (s.archive) LogPrintA(2, "FcArchive: file %#x arrived without a job waiting for it", baseId);
        delete[] data;
        return;
    }
    Job* j = it->second;
    if (dictBaseId != j->dictBaseId) j->dictBaseId = dictBaseId;
    j->crc = crc;
    j->size = size;
    // Equal sizes mean the file was sent uncompressed, which the job records as 0.
    j->transferSize = transferSize == size ? 0 : transferSize;
    j->data = data;  // a file stored as sent is verified like a decompressed one
    Wake();  // a job below the minimum priority is staged by the next pass
}

u32 FcArchiveRunList(u32 drain) {
    Store& s = St();
    // Returning 2 makes the caller try again later.
    if (s.running.exchange(true)) return 2;
    u32 result = 0;
    std::vector<std::pair<u32, u32>> again;
    bool tableParsed = false;
    for (;;) {
        Job* j = nullptr;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (!s.archive) break;
            for (auto& [id, candidate] : s.jobs) {
                if (!drain && candidate->priority < s.minPriority) {
                    // Below the minimum: its bytes wait in the staging stream.
                    if (candidate->data) {
                        FcArchiveStage(s.archive, candidate->baseId, candidate->data, candidate->crc,
                                       candidate->size, candidate->transferSize);
                        FreeData(candidate);
                        candidate->staged = true;
                    }
                    continue;
                }
                // Jobs still waiting for bytes are passed over, except in a drain, which has to
                // empty the map.
                if (!drain && !candidate->data && !candidate->staged) continue;
                // Highest priority wins, then the oldest job: of priority 1 order 3, priority 2
                // order 9 and priority 2 order 5, the last is taken.
                if (!j || candidate->priority > j->priority ||
                    (candidate->priority == j->priority && candidate->order < j->order))
                    j = candidate;
            }
            if (!j) break;
            j->processing = true;
        }
        u32 written = 0;
        const Outcome o = Process(j, drain != 0, &written, again, &tableParsed);
        result |= written;
        if (o == kDone) {
            std::lock_guard<std::mutex> g(s.lock);
            s.jobs.erase(j->baseId);
            FreeData(j);
            delete j;
            result |= 2;
        } else {
            std::lock_guard<std::mutex> g(s.lock);
            // The job comes back without data, and once its staged flag is clear too the next
            // round skips it, so the loop ends.
            j->processing = false;
            if (o == kRetry) {
                result |= 2;
                break;
            }
        }
    }
    // The calls below come after the pass is over and with no lock held, so they can lead back
    // into the store; the mutex is not recursive.
    s.running = false;
    if (tableParsed) FcTableParsed();
    for (auto& [b, f] : again) FcReRequest(b, f);
    return result;
}

u32 FcArchiveJobCount() {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    return u32(s.jobs.size());
}
