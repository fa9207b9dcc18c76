/*
 * Tracks which maps have had their manifest files fetched, and drives the downloads that get them.
 * Message 411 opens a buffer, 409 appends to it, and 410 decodes both buffers, hands the file ids
 * to the downloader and makes that phase the current one. When the downloader calls back, the
 * current phase decides what follows: phase 3 records its map and asks for the next queued one,
 * while phase 0 reports to the server. Message 417 fills that queue, and once it is empty the bit
 * set is sent instead. The working state sits in the mission context's Manifest, and nothing is
 * saved before the store has been loaded.
 */
#include "client/MsCliMan.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsg.h"
#include "client/MsCliMsgTables.h"
#include "const/ConstSkill.h"
#include "net/dn/DnApi.h"
#include "platform/storage/File.h"

#include <algorithm>

using namespace IMsCli;

namespace {

constexpr u32 kStoreType = 4;
constexpr u32 kPhaseChunkBytes = 1024;  // the most one 409 carries

// Per phase: downloader flags, priority, whether a completion callback is
// wanted and its argument.
struct PhaseRow {
    u32 flags, priority, callback, allComplete;
};
// Phases 0 and 2 share the top priority 3, phase 1 has 2 and phase 3 has 1. Phase 2 registers no
// callback, and only phase 3 carries flag 0x8, which OnPhaseDone tests as well.
constexpr PhaseRow kPhases[4] = {{3, 3, 1, 1}, {0x11, 2, 1, 1}, {1, 3, 0, 1}, {9, 1, 1, 0}};

const MsCliManServices* g_services;

MsCliManServices& Defaults() {
    static MsCliManServices defaults = [] {
        MsCliManServices d{};
        d.RequestFiles = DnRequestFiles;
        d.OnComplete = DnOnComplete;
        d.RemoveOnComplete = DnRemoveOnComplete;
        d.CancelAll = DnCancelAll;
        d.TestFlag2 = DnTestFlag2;
        return d;
    }();
    return defaults;
}

const MsCliManServices& Services() {
    return g_services ? *g_services : Defaults();
}

Manifest& Man() {
    return Ctx()->man;
}

// Clears only the bits. The old version numbers stay but count for nothing, because readers test
// the bit first.
void ResetStore(Manifest& m) {
    MemFill(m.bits, 0, sizeof m.bits);
    m.stamp = TimeGetFileTime();
    m.flags |= kManDirty;
}

// The loaded flag is set before the file is tried, so a missing or malformed store is not read
// again on every call. It starts empty and dirty instead, and the next Save writes it.
void Load(Manifest& m) {
    if (m.flags & kManLoaded) return;
    m.flags |= kManLoaded;
    u64 stamp = 0;
    bool ok = false;
    if (ArchiveHasDefault() && ArchiveStreamExists(nullptr, kMsCliManStoreFileId, 0)) {
        if (HFile file = FileOpenId(kMsCliManStoreFileId, kFileRead, nullptr)) {
            u32 size = 0;
            const u8* data = static_cast<const u8*>(FileRead(file, &size));
            ok = data && MsCliManParseStore(data, size, m.versions, m.bits, &stamp);
            if (data) FileFreeData(file, data);
            HandleClose(file);
        }
    }
    if (!ok) {
        MemFill(m.versions, 0, sizeof m.versions);
        MemFill(m.bits, 0, sizeof m.bits);
        m.stamp = TimeGetFileTime();
        m.flags |= kManDirty;
        return;
    }
    // The stamp dates the last reset, not the last save, since Save writes it back unchanged.
    // Adding maps therefore does not extend the store's day.
    m.stamp = stamp;
    const u64 now = TimeGetFileTime();
    // A stamp in the future is as stale as an old one.
    if (stamp <= now && now - stamp <= kMsCliManStoreAge) {
        m.flags &= ~kManDirty;
    } else {
        ResetStore(m);
    }
}

// A manifest that is dirty but not loaded is left unwritten, so blank state cannot replace the
// file. The chunk layout must stay in step with the checks in MsCliManParseStore.
void Save(Manifest& m) {
    if (!(m.flags & kManLoaded) || !(m.flags & kManDirty)) return;
    m.flags &= ~kManDirty;
    HRiff riff = RiffCreate(kStoreType);
    TArray<u8>* c0 = RiffBeginChunk(riff, 0);
    u8 head[12];
    LePut32(head, u32(m.stamp));
    LePut32(head + 4, u32(m.stamp >> 32));
    LePut32(head + 8, kMsCliManMaps);
    for (u8 b : head) c0->Add(b);
    RiffEndChunk(riff, 0);
    TArray<u8>* c1 = RiffBeginChunk(riff, 1);
    for (u8 b : m.bits) c1->Add(b);
    RiffEndChunk(riff, 1);
    TArray<u8>* c2 = RiffBeginChunk(riff, 2);
    for (u32 v : m.versions) {
        u8 w[4];
        LePut32(w, v);
        for (u8 b : w) c2->Add(b);
    }
    RiffEndChunk(riff, 2);
    TArray<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    if (!ArchiveHasDefault()) return;
    if (HFile file = FileOpenId(kMsCliManStoreFileId, kFileWrite, nullptr)) {
        FileWrite(file, out.Ptr(), out.Count());
        HandleClose(file);
    }
}

// A version already held leaves the dirty flag alone and so costs no file write. Map 20, for
// example, has bit 1 << 4 in byte 2.
void SetVersion(Manifest& m, u32 mapId, u32 version) {
    if (mapId >= kMsCliManMaps) return;
    const u8 bit = u8(1u << (mapId % 8));
    if ((m.bits[mapId / 8] & bit) && m.versions[mapId] == version) return;
    m.bits[mapId / 8] |= bit;
    m.versions[mapId] = version;
    m.flags |= kManDirty;
}

void NextRequest(Manifest& m) {
    if (m.queue.empty()) {
        MsCliSendManifestBits(kMsCliManBitBytes, m.bits);
        return;
    }
    const u32 map = m.queue.front();
    m.queue.erase(m.queue.begin());
    MsCliSendManifestRequest(map);
}

void Idle(Manifest& m) {
    m.current = kMsCliManNoPhase;
    m.pendingMap = kMsCliNoMap;
    m.pendingVersion = 0;
}

void FreeBuffers(Manifest& m) {
    m.phase[0].clear();
    m.phase[0].shrink_to_fit();
    m.phase[1].clear();
    m.phase[1].shrink_to_fit();
}

// The callback has no argument, so it learns what finished from current, pendingMap and
// pendingVersion. These must be used before Idle wipes them.
void Completed() {
    Context* c = Ctx();
    Manifest& m = c->man;
    switch (m.current) {
        case 3:
            SetVersion(m, m.pendingMap, m.pendingVersion);
            Save(m);
            Idle(m);
            NextRequest(m);
            return;
        case 0:
            if (c->instanceType == kMsCliInstanceTeams) {
                SetVersion(m, m.pendingMap, m.pendingVersion);
                Save(m);
                if (!m.skillHits.empty()) {
                    // The ids are lent from skillHits, which is emptied right after, so listeners
                    // may use them only during the broadcast.
                    const MsCliSkillFiles f{u32(m.skillHits.size()), m.skillHits.data()};
                    CliBroadcast(UI_MSG_SKILL_FILES_READY, uintptr_t(&f), 0);
                    m.skillHits.clear();
                }
            }
            MsCliSendManifestDone();
            break;
        default: break;
    }
    Idle(m);
}

void Cancel(Manifest& m) {
    // The callback comes off first, so that stopping the downloads cannot run Completed and record
    // the abandoned map as fetched.
    if (auto f = Services().RemoveOnComplete) f(Completed);
    if (auto f = Services().CancelAll) f();
    Idle(m);
}

int Drop(u32 id, const char* why, u32 value) {
    LogPrintA(2, "Mission message %u dropped: %s %u", id, why, value);
    return 1;
}

void OnPhaseDone(Context* c, u32 phase, u32 mapId, u32 version) {
    Manifest& m = c->man;
    const PhaseRow& row = kPhases[phase];
    if ((row.flags & 0x8) && Services().TestFlag2 && Services().TestFlag2()) {
        FreeBuffers(m);
        return;
    }
    if (m.current != kMsCliManNoPhase) {
        const u32 running = kPhases[m.current].priority;
        // A higher priority cancels the running phase, as phase 1 (2) does to phase 3 (1). A lower
        // one is turned away and its data freed. An equal one does neither and becomes the current
        // phase.
        if (row.priority > running) {
            Cancel(m);
        } else if (row.priority < running) {
            FreeBuffers(m);
            m.receiving = 2;
            return;
        }
    }
    // Buffer 1 holds plain file ids; buffer 0 holds composite ids, which GetManifestFiles expands
    // into files. A malformed buffer adds no ids, and the other one is still used.
    std::vector<u32> files, composites;
    MsCliManDecodeIds(m.phase[1].data(), u32(m.phase[1].size()), &files);
    MsCliManDecodeIds(m.phase[0].data(), u32(m.phase[0].size()), &composites);
    if (phase == 0 && c->instanceType == kMsCliInstanceOwn)
        if (auto f = Services().GetLoadedFiles) f(&files);
    if (!composites.empty())
        if (auto f = Services().GetManifestFiles) f(u32(composites.size()), composites.data(), &files);
    if (phase != 2 && c->instanceType == kMsCliInstanceTeams)
        for (u32 id : files)
            if (m.skillFiles.count(id)) m.skillHits.push_back(id);
    // Set before the downloader is called, because Completed reads these fields. A phase without
    // files makes no request but still registers its callback if its row wants one.
    m.pendingMap = mapId;
    m.pendingVersion = version;
    m.receiving = 2;
    m.current = phase;
    if (!files.empty())
        if (auto f = Services().RequestFiles) f(u32(files.size()), files.data(), row.flags);
    FreeBuffers(m);
    if (row.callback)
        if (auto f = Services().OnComplete) f(Completed, row.allComplete);
}

}  // namespace

void MsCliManSetHooksForTest(const MsCliManServices* services) {
    g_services = services;
}

const MsCliManServices& MsCliManGetServices() {
    return Services();
}

void MsCliManSetCompositeFiles(void (*loaded)(std::vector<u32>*),
                               void (*manifest)(u32, const u32*, std::vector<u32>*)) {
    Defaults().GetLoadedFiles = loaded;
    Defaults().GetManifestFiles = manifest;
}

// The layout is a 16-bit count, a 32-bit first id, then steps: a byte up to 253 adds itself plus
// 1, 254 adds the next 16-bit word plus 255, and 255 adds the next 32-bit word as it is. The bytes
// 03 00, 64 00 00 00, 04, FE 0A 00 give 100, 105 and 370.
u32 MsCliManDecodeIds(const u8* data, u32 size, std::vector<u32>* out) {
    if (!size) return 1;
    if (size < 2) return 0;
    const u32 count = LeGet16(data);
    if (!count) return 1;
    if (size < 6) return 0;
    std::vector<u32> ids;
    // The count only marks an empty list and sizes this reservation; decoding runs to the end of
    // the buffer whatever it says.
    ids.reserve(std::min(count, size));
    u32 id = LeGet32(data + 2);
    ids.push_back(id);
    u32 at = 6;
    while (at < size) {
        const u8 b = data[at++];
        if (b <= 253) {
            id += b + 1;
        } else if (b == 254) {
            if (size - at < 2) return 0;
            id += LeGet16(data + at) + 255;
            at += 2;
        } else {
            if (size - at < 4) return 0;
            id += LeGet32(data + at);
            at += 4;
        }
        ids.push_back(id);
    }
    out->insert(out->end(), ids.begin(), ids.end());
    return 1;
}

u32 MsCliManParseStore(const u8* data, u32 size, u32 versions[kMsCliManMaps], u8 bits[kMsCliManBitBytes],
                       u64* stamp) {
    if (!data || size < RIFF_HEADER_SIZE || RiffGetType(size, data) != kStoreType) return 0;
    HRiff riff = RiffOpen(0, size, data);
    if (!riff) return 0;
    u32 s0 = 0, s1 = 0, s2 = 0;
    const u8* c0 = static_cast<const u8*>(RiffGetChunk(riff, 0, &s0));
    const u8* c1 = static_cast<const u8*>(RiffGetChunk(riff, 1, &s1));
    const u8* c2 = static_cast<const u8*>(RiffGetChunk(riff, 2, &s2));
    // Chunk 0 must prove to be 12 bytes before the map count at offset 8 is read. The versions
    // chunk must hold 4 * 877 = 3508 bytes. The outputs are written only if every test passes.
    const bool ok = c0 && c1 && c2 && s0 == 12 && LeGet32(c0 + 8) == kMsCliManMaps && s1 == kMsCliManBitBytes &&
                    s2 == 4 * kMsCliManMaps;
    if (ok) {
        *stamp = u64(LeGet32(c0)) | u64(LeGet32(c0 + 4)) << 32;
        MemCopy(bits, c1, kMsCliManBitBytes);
        for (u32 i = 0; i < kMsCliManMaps; ++i) versions[i] = LeGet32(c2 + 4 * i);
    }
    for (u32 id = 0; id < 3; ++id)
        if ((id == 0 && c0) || (id == 1 && c1) || (id == 2 && c2)) RiffReleaseChunk(riff, id);
    HandleClose(riff);
    return ok;
}

void MsCliManStop() {
    Manifest& m = Man();
    if (m.current != kMsCliManNoPhase) Cancel(m);
    // Saving has to come before the fills, or zeros would overwrite the stored maps. Leaving only
    // the dirty flag set drops the loaded flag, which makes the next Load read the file.
    Save(m);
    MemFill(m.versions, 0, sizeof m.versions);
    MemFill(m.bits, 0, sizeof m.bits);
    m.flags = kManDirty;
}

void MsCliManSave() {
    Save(Man());
}

void MsCliManUpdate() {
    Manifest& m = Man();
    Load(m);
    NextRequest(m);
}

void MsCliManBuildSkillFiles() {
    Manifest& m = Man();
    if (m.skillFilesBuilt) return;
    m.skillFilesBuilt = 1;
    for (u32 skill = 0; skill < kConstSkillCount; ++skill) {
        const ConstSkillRow* row = ConstSkillGet(skill);
        if (!row) continue;
        if (row->icon) m.skillFiles.insert(row->icon);
        if (row->iconAlt) m.skillFiles.insert(row->iconAlt);
    }
}

void MsCliManResetMapBits() {
    Manifest& m = Man();
    // Without this, a later Load would read the old bits back over the reset. The cleared bits
    // reach the file at the next Save.
    Load(m);
    ResetStore(m);
}

u32 MsCliManGetVersion(u32 mapId) {
    const Manifest& m = Man();
    if (mapId >= kMsCliManMaps || !(m.bits[mapId / 8] & (1u << (mapId % 8)))) return 0;
    return m.versions[mapId];
}

int MsCliOnManifestMsg(const void* record, void*) {
    CliRecord r(record);
    Context* c = Ctx();
    Manifest& m = c->man;
    const u32 id = r.Id();
    switch (id) {
        case 411: {
            const u32 phase = r.U32();
            if (phase > 1) {
                LogPrintA(2, "Invalid manifest phase");
                return 1;
            }
            m.phase[phase].clear();
            m.receiving = phase;
            return 1;
        }
        case 409: {
            const u32 count = std::min(r.U32(), kPhaseChunkBytes);
            // receiving names the buffer the last 411 opened; 2 means that none is open.
            if (m.receiving > 1) return Drop(id, "no phase is receiving", count);
            std::vector<u8>& buf = m.phase[m.receiving];
            if (buf.size() + count > kMsCliManPhaseLimit) return Drop(id, "phase data past", kMsCliManPhaseLimit);
            buf.insert(buf.end(), r.Here(), r.Here() + count);
            return 1;
        }
        case 410: {
            const u32 phase = r.U32();
            const u32 mapId = r.U32();
            const u32 version = r.U32();
            if (c->instanceType == kMsCliInstanceNone) return Drop(id, "outside an instance, phase", phase);
            if (phase > 3) return Drop(id, "phase", phase);
            OnPhaseDone(c, phase, mapId, version);
            return 1;
        }
        // Message 417, the only other id routed here. Maps whose bit is set at the listed version
        // need nothing, and the rest are queued. At most 16 pairs are read from one message.
        default: {
            Load(m);
            const u32 pairs = std::min(r.U32(), 16u);
            for (u32 i = 0; i < pairs; ++i) {
                const u32 mapId = r.U32();
                const u32 version = r.U32();
                if (mapId >= kMsCliManMaps) {
                    LogPrintA(2, "Mission message 417: map %u skipped", mapId);
                    continue;
                }
                if ((m.bits[mapId / 8] & (1u << (mapId % 8))) && m.versions[mapId] == version) {
                    SetVersion(m, mapId, version);
                } else {
                    m.queue.push_back(mapId);
                }
            }
            Save(m);
            NextRequest(m);
            return 1;
        }
    }
}
