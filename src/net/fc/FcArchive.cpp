#include "net/fc/FcArchive.h"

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
    LogNoticeA(2, "FcArchive: staging stream of %#x is malformed (%u bytes); fetching it again", baseId, size);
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

// ---- The store of fetched files ----

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "graphics/texture/GrImage.h"
#include "net/fc/FcApi.h"
#include "net/fc/FcSrv.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeTimer.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace IFcArchive {

constexpr u32 kKindGameThread = 1;  // converted on the game thread only
constexpr u32 kKindWaitBusy = 2;    // not while the policy says busy
constexpr u32 kKindUnset = 0xFFFFFFFFu;
// Bounds the previous-version search on a damaged directory.
constexpr u32 kSearchSteps = 64;

struct Job {
    Job* prev = nullptr;
    Job* next = nullptr;
    bool marker = false;
    u32 list = kFcListBackground;
    u32 baseId = 0, fileId = 0, priority = 0;
    u32 dictBaseId = 0;
    u32 dictOpened = 0;   // read lock on the previous-version slot, stream 0
    bool dictDropped = false;
    u32 stageOpened = 0;  // read lock on the staging stream
    // The names (lowest, highest id) of what each lock was taken on.
    u32 dictNames[2] = {0, 0}, stageNames[2] = {0, 0};
    bool staged = false;
    u32 crc = 0, size = 0, transferSize = 0;
    bool arrivedStored = false;  // sent uncompressed: written raw
    u8* data = nullptr;          // transferSize bytes, or size once decompressed
    // The bytes as sent, kept after their check when they decode without a
    // dictionary: the archive's coded form already, stored without coding again.
    u8* packed = nullptr;
    u32 packedSize = 0;
    u32 kind = kKindUnset;
    // The commit has begun (id B deleted); the conversion may be unfinished.
    bool committing = false;
    u32 bloatType = 0;
    ImgAtexBloatState* atex = nullptr;
    void* model = nullptr;
    TArray<u8> converted{256};
    // Set under the store lock while a pass works on the job without it; the
    // job's data then belongs to that pass alone.
    bool processing = false;
};

struct List {
    Job head;  // sentinel of a circular list
    Job markers[3];
};

struct Store {
    std::mutex lock;
    ExeArchiveFile* archive = nullptr;
    std::unordered_map<u32, Job*> jobs;
    List lists[2];
    u32 minPriority = 1;
    u32 busy = 0;
    ExeTimerRec* timer = nullptr;
    bool manual = false;
    std::atomic<void (*)(u32)> receiveHook{nullptr};  // tests
    std::atomic<void (*)(u32)> passHook{nullptr};     // tests
    bool gameKnown = false;
    std::thread::id gameThread;
    FcDepContext* depContext = nullptr;
    std::atomic<bool> running{false};
    // Files that failed once, with how; a file failing the same way again is
    // damaged at the source and is not fetched again while the store runs.
    // Taken after the store lock where both are held.
    std::mutex failLock;
    std::unordered_map<u32, std::string> failed;
    std::unordered_set<u32> damaged;
};

void LinkMarkers(List& l);

Store& St() {
    static Store* s = [] {
        Store* store = new Store;
        // Linked from the start, so that a demotion before the store starts
        // finds empty lists.
        for (List& l : store->lists) LinkMarkers(l);
        return store;
    }();
    return *s;
}

bool Unfinished(const Job* j) {
    return j->atex || j->model;
}

void Unlink(Job* j) {
    j->prev->next = j->next;
    j->next->prev = j->prev;
    j->prev = j->next = nullptr;
}

// Store lock held. Before the marker of the job's priority: highest priority
// first, then in order of arrival.
void Insert(Job* j, u32 list) {
    Job* at = &St().lists[list].markers[j->priority];
    j->list = list;
    j->prev = at->prev;
    j->next = at;
    at->prev->next = j;
    at->prev = j;
}

void Move(Job* j, u32 list) {
    Unlink(j);
    Insert(j, list);
}

void LinkMarkers(List& l) {
    l.head.prev = l.head.next = &l.head;
    for (u32 p = 3; p-- > 0;) {  // 2, 1, 0
        Job* m = &l.markers[p];
        m->marker = true;
        m->priority = p;
        m->prev = l.head.prev;
        m->next = &l.head;
        l.head.prev->next = m;
        l.head.prev = m;
    }
}

void Wake() {
    if (St().timer) ExeTimerSet(St().timer, 0, kExeTimerEarlierOnly);
}

void FreeData(Job* j) {
    delete[] j->data;
    j->data = nullptr;
    delete[] j->packed;
    j->packed = nullptr;
}

void Close(u32 id, u32 stream, u32* opened) {
    if (*opened) ExeFileCloseStream(St().archive, id, stream, opened);
}

void ReleaseDictionary(Job* j) {
    Close(j->fileId | kFcPreviousBit, 0, &j->dictOpened);
}

// Store lock held. Starts the read of the previous version, unless there is
// none to lock (then the file is decompressed without it).
// Store lock held. A read lock: starts the read of the whole stream -> 0
// when there is no such stream.
u32 Lock(u32 id, u32 stream, u32* opened, u32* names) {
    ExeArchiveFile* a = St().archive;
    if (!ExeFileGetIdRange(a, id, &names[0], &names[1])) return 0;
    return ExeFileOpenStream(a, id, stream, kExeFileRead, opened);
}

void LockDictionary(Job* j) {
    if (!j->dictBaseId || j->dictOpened || j->dictDropped) return;
    if (!Lock(j->fileId | kFcPreviousBit, 0, &j->dictOpened, j->dictNames)) j->dictDropped = true;
}

// Store lock held. A stream read that is under way: 0 no longer there, 1
// readable, 2 not yet. The id of a lock may be deleted or name other content
// meanwhile (a new table, the previous-version search): such a lock is given
// up.
u32 Poll(u32 id, u32 stream, u32* opened, const u32* names) {
    ExeArchiveFile* a = St().archive;
    u32 low = 0, high = 0;
    if (!ExeFileGetIdRange(a, id, &low, &high) || low != names[0] || high != names[1] ||
        !ExeFileStreamExists(a, id, stream)) {
        Close(id, stream, opened);
        return 0;
    }
    return ExeFileIsStreamReady(a, id, stream) ? 1 : 2;
}

// Store lock held. The stream's bytes, read once Poll said readable.
std::vector<u8> ReadLocked(u32 id, u32 stream, u32* opened) {
    std::vector<u8> out;
    u32 size = 0;
    const u8* data = ExeFileReadStream(St().archive, id, stream, &size);
    if (data) {
        out.assign(data, data + size);
        ExeFileFreeData(data);
    }
    Close(id, stream, opened);
    return out;
}

// Writes a job's bytes to its staging stream, once.
void Stage(Job* j) {
    if (j->data && !j->staged) {
        KV_ASSERT(j->size || j->transferSize);
        FcArchiveStage(St().archive, j->baseId, j->data, j->crc, j->size, j->transferSize);
        j->staged = true;
    }
    FreeData(j);
    ReleaseDictionary(j);
}

void DestroyJob(Job* j) {
    Store& s = St();
    Unlink(j);
    s.jobs.erase(j->baseId);
    if (j->atex) {  // only a job that was never finished: drop its state
        TArray<u8> none;
        GrImageBloatAtex(0, nullptr, none, &j->atex);
    }
    ReleaseDictionary(j);
    Close(j->baseId, kFcStagingStreamId, &j->stageOpened);
    FreeData(j);
    delete j;
}

// Store lock held. Id X becomes its previous-version slot. A previous
// version X | bit held before is dropped with its other name, so that old
// versions do not pile up.
void MoveToPrevious(ExeArchiveFile* a, u32 id) {
    if (id & kFcPreviousBit) return;
    const u32 slot = id | kFcPreviousBit;
    u32 low = 0, high = 0, sl = 0, sh = 0;
    ExeFileGetIdRange(a, id, &low, &high);
    if (ExeFileGetIdRange(a, slot, &sl, &sh) && (sl != low || sh != high)) {
        for (u32 other : {sl, sh})
            if (other != slot && (other & kFcPreviousBit)) ExeFileDeleteId(a, other);
    }
    ExeFileLinkId(a, slot, id);
    ExeFileDeleteId(a, id);
}

// Store lock held. Removes what contradicts a request for version B of F
// and finds the older version to serve as the dictionary (0: none).
u32 FindOlder(ExeArchiveFile* a, u32 fileId, u32 baseId) {
    for (u32 id : {fileId, fileId | kFcPreviousBit}) {
        for (u32 step = 0; step < kSearchSteps; ++step) {
            u32 w1 = 0, w2 = 0;
            if (!ExeFileGetIdRange(a, id, &w1, &w2)) break;
            const u32 v1 = w1 & ~kFcPreviousBit, v2 = w2 & ~kFcPreviousBit;
            if (v1 < fileId || v2 > baseId) {
                ExeFileDeleteId(a, id);
                continue;
            }
            bool moved = false;
            for (u32 w : {w1, w2}) {
                if (w == baseId || (w & kFcPreviousBit)) continue;
                u32 l = 0, h = 0;
                if (!ExeFileGetIdRange(a, w, &l, &h)) continue;  // the first move took both
                MoveToPrevious(a, w);
                moved = true;
            }
            if (moved) continue;
            if (w2 == baseId) return 0;
            if (ExeFileStreamExists(a, w2, 0)) return v2 < baseId ? v2 : (v1 < baseId ? v1 : 0);
            ExeFileDeleteId(a, w2);
        }
    }
    return 0;
}

// Store lock held.
void Raise(Job* j, u32 priority) {
    if (priority <= j->priority) return;
    j->priority = priority;
    Move(j, j->list);
}

enum Outcome { kNotReady, kDone, kRetry, kNeedsGame };

struct PassState {
    bool drain = false;
    bool onGame = false;
    u32 written = 0;
    bool tableParsed = false;
    std::vector<std::pair<u32, u32>> again;  // files to fetch again
};

// Verification failed or the bytes are unusable: the file is fetched again.
// Bytes that passed their check are the source's own: when they fail the same
// way twice the file is damaged at the source, and it is given up; whoever
// waits for it goes on and finds it missing. (A failed check is a transfer's
// fault: the file cache leaves a server that sends it twice.)
void FetchAgain(Job* j, PassState& ps, const char* why, bool verified = true) {
    Store& s = St();
    bool giveUp = false;
    if (verified) {
        std::lock_guard<std::mutex> g(s.failLock);
        auto [it, first] = s.failed.try_emplace(j->baseId, why);
        if (!first && it->second == why) {
            giveUp = true;
            s.failed.erase(it);
            s.damaged.insert(j->baseId);
        } else {
            it->second = why;
        }
    }
    FreeData(j);
    if (giveUp) {
        LogNoticeA(2, "FcArchive: file %#x:%#x %s again; it is damaged at its source and is not fetched again",
                   j->baseId, j->fileId, why);
        ps.written = 1;  // a completion pass lets the waiting requests end
        return;
    }
    LogNoticeA(2, "FcArchive: file %#x:%#x %s; fetching it again", j->baseId, j->fileId, why);
    char fault[160];
    std::snprintf(fault, sizeof fault, "the file server sent file %#x:%#x damaged (it %s)", j->baseId, j->fileId, why);
    FcSrvNoteFault(fault);
    ps.again.push_back({j->baseId, j->fileId});
}

bool Damaged(u32 baseId) {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.failLock);
    return s.damaged.count(baseId) != 0;
}

u32 FileCrc(const u8* data, u32 size, u32 baseId) {
    u8 id[4];
    LePut32(id, baseId);
    return CrcCompute(CrcCompute(0, data, size), id, 4);
}

bool IsTable(u32 fileId) {
    return fileId >= 0x1000 && fileId <= kFcDepTableFileId;
}

// 6.2: the bytes of a staged job come back from its staging stream.
Outcome Restore(Job* j, PassState& ps) {
    Store& s = St();
    std::vector<u8> stream;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!j->stageOpened && !Lock(j->baseId, kFcStagingStreamId, &j->stageOpened, j->stageNames)) {
            j->staged = false;  // gone meanwhile: nothing to restore
            ps.again.push_back({j->baseId, j->fileId});
            return kNotReady;
        }
        const u32 state = Poll(j->baseId, kFcStagingStreamId, &j->stageOpened, j->stageNames);
        if (state == 2) return kRetry;
        if (state == 0) {  // taken by a clean-up meanwhile: fetched anew
            j->staged = false;
            ps.again.push_back({j->baseId, j->fileId});
            return kNotReady;
        }
        stream = ReadLocked(j->baseId, kFcStagingStreamId, &j->stageOpened);
    }
    FcStaged staged{};
    if (stream.empty() || !FcStagingRestore(u32(stream.size()), stream.data(), &staged)) {
        LogNoticeA(2, "FcArchive: staging stream of %#x is malformed (%u bytes); fetching it again", j->baseId,
                  u32(stream.size()));
        std::lock_guard<std::mutex> g(s.lock);
        ExeFileDeleteId(s.archive, j->baseId);
        j->staged = false;
        ps.again.push_back({j->baseId, j->fileId});
        return kNotReady;
    }
    const u32 length = staged.transferSize ? staged.transferSize : staged.size;
    j->crc = staged.crc;
    j->size = staged.size;
    j->transferSize = staged.transferSize;
    j->data = new u8[length];
    MemCopy(j->data, staged.data, length);
    return kDone;
}

// 6.3: decompression against the previous version and the CRC check.
Outcome Verify(Job* j, PassState& ps) {
    Store& s = St();
    ExeArchiveFile* a = s.archive;
    std::vector<u8> dictionary;
    if (j->transferSize) {
        std::lock_guard<std::mutex> g(s.lock);
        LockDictionary(j);
        if (j->dictOpened) {
            const u32 state = Poll(j->fileId | kFcPreviousBit, 0, &j->dictOpened, j->dictNames);
            if (state == 2) return kRetry;
            if (state == 1) dictionary = ReadLocked(j->fileId | kFcPreviousBit, 0, &j->dictOpened);
        }
    }
    if (j->transferSize) {
        u8* out = new u8[j->size];
        const bool ok = j->transferSize <= j->size &&
                        CmpDecompress(out, j->size, j->data, j->transferSize,
                                      dictionary.empty() ? nullptr : dictionary.data(), u32(dictionary.size())) &&
                        FileCrc(out, j->size, j->baseId) == j->crc;
        u8* sent = j->data;
        j->data = nullptr;
        FreeData(j);
        j->data = out;
        if (ok && dictionary.empty()) {
            j->packed = sent;
            j->packedSize = j->transferSize;
        } else {
            delete[] sent;
        }
        if (!ok) {
            std::lock_guard<std::mutex> g(s.lock);
            ExeFileDeleteId(a, j->baseId);  // with a staging stream that holds the same bytes
            j->staged = false;
            FetchAgain(j, ps, "failed verification", false);
            return kNotReady;
        }
        // A new dependency table against the one it replaces: files it no
        // longer lists go.
        if (!dictionary.empty() && IsTable(j->fileId)) {
            std::lock_guard<std::mutex> g(s.lock);
            FcArchiveDropVanished(a, u32(dictionary.size()), dictionary.data(), j->size, j->data);
        }
        j->transferSize = 0;
    } else if (FileCrc(j->data, j->size, j->baseId) != j->crc) {
        std::lock_guard<std::mutex> g(s.lock);
        ExeFileDeleteId(a, j->baseId);
        j->staged = false;
        FetchAgain(j, ps, "failed verification", false);
        return kNotReady;
    }
    std::lock_guard<std::mutex> g(s.lock);
    ReleaseDictionary(j);
    return kDone;
}

FcArchiveConverters g_converters;

// One step of the conversion into the client's form -> 0 corrupt, 1
// finished (j->converted holds the output, empty: keep the file as it came),
// 2 unfinished (continued by the next call).
u32 Bloat(Job* j, bool slot) {
    switch (j->bloatType) {
    case kDnBloatTexture: {
        const s32 r = GrImageBloatAtex(j->size, j->data, j->converted, slot ? &j->atex : nullptr);
        if (j->atex) return 2;
        return r == 1 ? 1 : 0;
    }
    case kDnBloatModel:
    case kDnBloatModel5: {
        if (!g_converters.modelFetched) return 1;
        const u32 r = g_converters.modelFetched(j->baseId, j->size, j->data, slot ? &j->model : nullptr);
        if (j->model) return 2;
        return r ? 1 : 0;
    }
    case kDnBloatMap:
        if (!g_converters.mapFetched) return 1;
        return g_converters.mapFetched(j->baseId, j->size, j->data) ? 1 : 0;
    case kDnBloatTerrainTexture:
        if (g_converters.terrainTexture) g_converters.terrainTexture(j->size, j->data, j->converted);
        return 1;
    case kDnBloatCorrupt: return 0;  // a chunked asset nobody converts
    default: return 1;
    }
}

// 7: conversion, write, link.
Outcome Commit(Job* j, PassState& ps) {
    Store& s = St();
    ExeArchiveFile* a = s.archive;
    bool busy;
    if (!j->committing) {
        std::lock_guard<std::mutex> g(s.lock);
        ReleaseDictionary(j);
        Close(j->baseId, kFcStagingStreamId, &j->stageOpened);
        j->staged = false;
        ExeFileDeleteId(a, j->baseId);
        j->committing = true;
        // The dependency table is never converted.
        j->bloatType = IsTable(j->fileId) ? kDnBloatNone : DnBloatClassify(j->size, j->data);
        j->converted.SetCount(0);
        busy = s.busy;
    } else {
        std::lock_guard<std::mutex> g(s.lock);
        busy = s.busy;
    }
    u32 r = Bloat(j, busy || Unfinished(j));
    while (r == 2 && ps.drain) r = Bloat(j, true);
    if (r == 2) return kRetry;
    if (r == 0) {
        FetchAgain(j, ps, j->bloatType == kDnBloatCorrupt ? "is a chunked asset of a version nobody converts"
                                                          : "failed its conversion");
        return kDone;
    }
    if (j->converted.Count() && (j->converted.Count() < j->size || MemCompare(j->converted.Ptr(), j->data, j->size)))
        LogPrintA(2, "Bloating mismatch %#x type %u", j->baseId, j->bloatType);
    const bool table = IsTable(j->fileId);
    if (table) {
        TArray<FcPair> pairs;
        const u32 error = FcDepReadPairs(j->size, j->data, pairs);
        if (error) {
            LogPrintA(2, "File %#x:%#x corrupt (%u)", j->baseId, j->fileId, error);
            FetchAgain(j, ps, "is a corrupt dependency table");
            return kDone;
        }
    }
    // Id B is the job's alone: it is written without the store lock, so
    // arrivals and queries go on while it is compressed.
    u32 opened = 0;
    if (j->converted.Count())
        ExeFileWriteStream(a, j->baseId, 0, j->converted.Ptr(), j->converted.Count(), 0, &opened);
    else if (j->packed)
        ExeFileWritePacked(a, j->baseId, 0, j->data, j->size, j->packed, j->packedSize, &opened);
    else
        ExeFileWriteStream(a, j->baseId, 0, j->data, j->size, j->arrivedStored ? kExeFileStoreRaw : 0, &opened);
    ExeFileCloseStream(a, j->baseId, 0, &opened);
    j->converted.Destroy();
    std::lock_guard<std::mutex> g(s.lock);
    for (u32 step = 0; step < kSearchSteps; ++step) {
        u32 low = 0, high = 0;
        if (!ExeFileGetIdRange(a, j->fileId | kFcPreviousBit, &low, &high)) break;
        if ((high & ~kFcPreviousBit) <= j->baseId) break;
        ExeFileDeleteId(a, j->fileId | kFcPreviousBit);
    }
    if (j->fileId != j->baseId) {
        const u32 linked = ExeFileLinkId(a, j->fileId, j->baseId);
        KV_ASSERT(linked);
    }
    if (table) {
        FcDepClear();
        const u32 error = FcDepParse(j->size, j->data);
        if (error) {  // pairs read above; a table that contradicts itself gets here
            LogNoticeA(2, "File %#x:%#x corrupt (%u); fetching it again", j->baseId, j->fileId, error);
            ExeFileDeleteId(a, j->baseId);
            ExeFileDeleteId(a, j->fileId);
            ps.again.push_back({j->baseId, j->fileId});
        } else {
            ps.tableParsed = true;
        }
    }
    FreeData(j);
    {
        std::lock_guard<std::mutex> f(s.failLock);
        s.failed.erase(j->baseId);
    }
    ps.written = 1;
    return kDone;
}

// 6: one job, without the store lock.
Outcome Process(Job* j, PassState& ps) {
    Store& s = St();
    if (ps.drain && !Unfinished(j)) {
        std::lock_guard<std::mutex> g(s.lock);
        Stage(j);
        return kDone;
    }
    if (!j->committing) {
        if (j->staged && !j->data) {
            const Outcome o = Restore(j, ps);
            if (o != kDone) return o;
        }
        if (!j->data) return kNotReady;
        const Outcome o = Verify(j, ps);
        if (o != kDone) return o;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (j->kind == kKindUnset) {
                // Models convert on the game thread too, so a download's bloat never
                // meets a load or a re-bloat of the same file.
                const u32 bloat = DnBloatClassify(j->size, j->data);
                j->kind = bloat == kDnBloatMap ? kKindGameThread | kKindWaitBusy
                          : bloat == kDnBloatModel || bloat == kDnBloatModel5 ? kKindGameThread
                                                                              : 0;
            }
            if (j->kind & kKindGameThread) {
                if (!s.gameKnown) {
                    Stage(j);
                    return kDone;
                }
                if (!ps.onGame) return kNeedsGame;
            }
            if ((j->kind & kKindWaitBusy) && s.busy && !ps.drain) return kNotReady;
        }
    }
    return Commit(j, ps);
}

// -> false when another pass is running.
bool Pass(u32 list, bool drain, u32* result) {
    Store& s = St();
    if (s.running.exchange(true)) return false;
    PassState ps;
    ps.drain = drain;
    ps.onGame = list == kFcListGame;
    u32 r = 0;
    for (;;) {
        Job* j = nullptr;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (!s.archive) break;
            List& l = s.lists[list];
            // Every job before the head was processed and left the list.
            for (Job* c = l.head.next; c != &l.head; c = c->next) {
                if (c->marker) continue;
                if (!drain && (c->priority < s.minPriority || ((c->kind & kKindWaitBusy) && c->kind != kKindUnset && s.busy)))
                    break;
                j = c;
                break;
            }
            if (!j) break;
            // A job still waiting for its file is left alone, not held: a file
            // that arrives while a pass holds its job is turned away as a second
            // copy, and this one would never be stored.
            if (!drain && !j->data && !j->staged && !j->committing) break;
            j->processing = true;
        }
        if (void (*hook)(u32) = s.passHook.load()) hook(j->baseId);
        const Outcome o = Process(j, ps);
        std::lock_guard<std::mutex> g(s.lock);
        j->processing = false;
        if (o == kDone || (o == kNotReady && drain)) {
            DestroyJob(j);
            // Bit 0 only for a file written: a job staged or fetched again
            // calls for no completion pass (after the quit a map staged and
            // asked about at once would be staged again, round and round).
            r |= kFcPassMore;
            continue;
        }
        if (o == kNeedsGame) {
            if (s.gameKnown) {
                Move(j, kFcListGame);
                continue;
            }
            r |= kFcPassMore;  // the game thread quit meanwhile: staged by the next pass
            break;
        }
        if (o == kRetry) r |= kFcPassMore;
        break;
    }
    r |= ps.written;
    s.running = false;
    if (ps.tableParsed) FcTableParsed();
    for (auto& [b, f] : ps.again) FcReRequest(b, f);
    *result = r;
    return true;
}

// Passes with drain until none reports more.
void Drain(u32 list) {
    for (;;) {
        u32 r = 0;
        if (!Pass(list, true, &r)) {
            ExeIoSleep(1);
            continue;
        }
        if (!(r & kFcPassMore)) return;
    }
}

u32 StoreTimer(uintptr_t) {
    u32 r = 0;
    if (!Pass(kFcListBackground, false, &r)) return 1;
    FcAfterStore(r & kFcPassWritten);
    if (!(r & kFcPassMore)) return kExeTimerNever;
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    return s.busy ? 1 : 0;
}

}  // namespace IFcArchive

using namespace IFcArchive;

u32 FcArchiveQuery(u32 priority, u32 baseId, u32 fileId, u32* dictBaseId, u32* held) {
    KV_ASSERT(priority <= 2 && baseId && fileId);
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    *dictBaseId = 0;
    *held = 0;
    auto it = s.jobs.find(baseId);
    if (it != s.jobs.end()) {
        Job* j = it->second;
        if (priority > j->priority) {
            Raise(j, priority);
            // What the file needs is raised with it.
            TArray<FcPair> pairs;
            pairs.Add(FcPair{baseId, fileId});
            FcDepExpand(pairs, &s.depContext, 0);
            for (const FcPair& p : pairs) {
                auto dep = s.jobs.find(p.baseId);
                if (dep != s.jobs.end()) Raise(dep->second, priority);
            }
            Wake();
        }
        *dictBaseId = j->dictBaseId;
        *held = j->processing || j->data || j->staged;
        return 0;
    }
    ExeArchiveFile* a = s.archive;
    if (!a) return 0;
    u32 low = 0, high = 0;
    if (ExeFileStreamExists(a, baseId, 0) && ExeFileGetIdRange(a, baseId, &low, &high) &&
        low == std::min(fileId, baseId) && high == std::max(fileId, baseId))
        return 1;
    // Given up: nothing more to fetch; the reader finds the file missing.
    if (Damaged(baseId)) return 1;
    const u32 older = FindOlder(a, fileId, baseId);
    Job* j = new Job;
    j->baseId = baseId;
    j->fileId = fileId;
    j->priority = priority;
    j->dictBaseId = older;
    j->staged = ExeFileStreamExists(a, baseId, kFcStagingStreamId);
    Insert(j, kFcListBackground);
    s.jobs[baseId] = j;
    *dictBaseId = older;
    *held = j->staged;
    if (j->staged && priority >= s.minPriority) Wake();
    return 0;
}

void FcArchiveSetConverters(const FcArchiveConverters& converters) {
    IFcArchive::g_converters = converters;
}

void FcArchiveStart(ExeArchiveFile* archive) {
    Store& s = St();
    {
        std::lock_guard<std::mutex> g(s.lock);
        KV_ASSERT(!s.archive && s.jobs.empty());
        s.archive = archive;
        s.minPriority = 1;
        s.busy = 0;
    }
    if (!s.manual) ExeTimerCreate(&s.timer, StoreTimer, 0, 0, nullptr);
}

void FcArchiveStop() {
    Store& s = St();
    {
        std::lock_guard<std::mutex> g(s.lock);
        KV_ASSERTM(!s.gameKnown, "FcArchive: stopped before the game context quit");
    }
    if (s.timer) {
        ExeTimerDestroy(s.timer, kExeTimerWait);
        s.timer = nullptr;
    }
    Drain(kFcListBackground);
    Drain(kFcListGame);
    {
        std::lock_guard<std::mutex> g(s.failLock);
        s.failed.clear();
        s.damaged.clear();
    }
    std::lock_guard<std::mutex> g(s.lock);
    KV_ASSERT(s.jobs.empty());
    FcDepContextFree(s.depContext);
    s.depContext = nullptr;
    s.archive = nullptr;
}

void FcArchiveSetPolicy(u32 minPriority, u32 busy) {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    s.minPriority = std::min<u32>(minPriority, 2);
    s.busy = busy;
    Wake();
}

void FcArchiveDemoteAll() {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    for (List& l : s.lists) {
        std::vector<Job*> queued;
        for (Job* c = l.head.next; c != &l.head; c = c->next)
            if (!c->marker) queued.push_back(c);
        for (Job* j : queued) {
            j->priority = 0;
            Move(j, j->list);
        }
    }
}

void FcArchiveReceive(u32 baseId, u32 dictBaseId, u32 crc, u32 size, u32 transferSize, u8* data) {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    if (void (*hook)(u32) = s.receiveHook.load()) hook(baseId);
    if (!s.archive) {
        delete[] data;
        return;
    }
    auto it = s.jobs.find(baseId);
    Job* j = it == s.jobs.end() ? nullptr : it->second;
    // A server may send a file twice: the copy nobody waits for is dropped.
    if (!j || j->processing || j->data || j->staged || j->stageOpened || j->committing) {
        LogPrintA(2, "FcArchive: file %#x arrived without a job waiting for it", baseId);
        delete[] data;
        return;
    }
    if (dictBaseId != j->dictBaseId) {
        ReleaseDictionary(j);
        j->dictBaseId = dictBaseId;
        j->dictDropped = false;
    }
    j->crc = crc;
    j->size = size;
    // A file stored as sent is verified like a decompressed one.
    j->arrivedStored = transferSize == size;
    j->transferSize = j->arrivedStored ? 0 : transferSize;
    j->data = data;
    if (j->priority < s.minPriority) {
        Stage(j);
        return;
    }
    LockDictionary(j);
    Wake();
}

u32 FcArchiveRunList(u32 list, u32 drain) {
    KV_ASSERT(list <= kFcListGame);
    u32 r = 0;
    return Pass(list, drain != 0, &r) ? r : kFcPassMore;
}

void FcArchiveGameStart() {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    s.gameKnown = true;
    s.gameThread = std::this_thread::get_id();
}

void FcArchiveGameQuit() {
    Store& s = St();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.gameKnown) return;
        s.gameKnown = false;
    }
    Drain(kFcListGame);
}

u32 FcArchiveRunGame() {
    Store& s = St();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.gameKnown) return 0;
        KV_ASSERTM(s.gameThread == std::this_thread::get_id(), "FcArchive: game-thread list off the game thread");
    }
    u32 r = 0;
    return Pass(kFcListGame, false, &r) ? r : 0;
}

void FcArchiveCleanup() {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    ExeArchiveFile* a = s.archive;
    if (!a) return;
    ExeFileSetAutoFlush(a, false);
    TArray<FcPair> table;
    FcDepAllFiles(table);
    std::vector<FcPair> byFile(table.begin(), table.end());
    std::sort(byFile.begin(), byFile.end(), [](const FcPair& x, const FcPair& y) { return x.fileId < y.fileId; });
    TArray<ArchiveListRecord> listed;
    ExeFileListArchive(a, listed);
    // Every id with its two words; a file with more than two names shows only
    // its lowest and highest.
    std::vector<std::pair<u32, u32>> ids;
    for (const ArchiveListRecord& r : listed) {
        ids.push_back({r.lowId, r.highId});
        ids.push_back({r.highId, r.highId});
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end(), [](auto& x, auto& y) { return x.first == y.first; }), ids.end());
    for (const auto& [id, second] : ids) {
        if ((id & kFcPreviousBit) || id < 8192) continue;
        auto at = std::lower_bound(byFile.begin(), byFile.end(), id,
                                   [](const FcPair& p, u32 v) { return p.fileId < v; });
        if (at == byFile.end() || at->fileId != id || at->baseId == second) continue;
        u32 low = 0, high = 0;
        if (!ExeFileGetIdRange(a, id, &low, &high) || high != second) continue;  // moved with an earlier id
        MoveToPrevious(a, id);
        if (second != id && !(second & kFcPreviousBit) && ExeFileGetIdRange(a, second, &low, &high))
            MoveToPrevious(a, second);
    }
    ExeFileSetAutoFlush(a, true);
}

u32 FcArchiveJobCount() {
    Store& s = St();
    std::lock_guard<std::mutex> g(s.lock);
    return u32(s.jobs.size());
}

void FcArchiveSetReceiveHooksForTest(void (*hook)(u32 baseId)) {
    St().receiveHook.store(hook);
}

void FcArchiveSetPassHooksForTest(void (*hook)(u32 baseId)) {
    St().passHook.store(hook);
}

void FcArchiveSetManualForTest(u32 manual) {
    St().manual = manual != 0;
}
