/*
 * Keeps numbered files, each a chain of streams, in one archive whose tables are replaced by
 * commits. The directory maps an id to a head entry in the MFT, and MFT entries give the place,
 * size and CRC of the streams. A change writes stream data to newly allocated space and updates
 * the tables in memory; ExeArchiveFlush then writes the directory, next the MFT that describes it,
 * and ExeArchiveOnComplete points the header at them once they are flushed. The dirty flag and
 * commitState steer this sequence, and the I/O layer must report its flush and barrier completions
 * for it to advance.
 */
#include "platform/storage/ExeArchive.h"

#include "platform/storage/ExeArchivePriv.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"

#include <algorithm>
#include <new>

namespace IExeArchive {

// Rewrites just the end of the header, the MFT's place and the flags. The CRC covers only the
// first 12 bytes, so it stays valid without being recomputed.
void WriteHeaderTail(ExeArchiveRec* rec) {
    if (!rec->io.write) return;  // read-only: the flags live in memory only
    u8 tail[kArchiveHeaderTail];
    LePut64(tail, rec->header.mftOffset);
    LePut32(tail + 8, rec->header.mftSize);
    LePut32(tail + 12, rec->header.flags);
    rec->io.write(rec->user, tail, kArchiveHeaderSize - kArchiveHeaderTail, kArchiveHeaderTail);
}

// Decodes the 24-byte little-endian form field by field, independent of the struct's layout in
// memory. PackEntry is its mirror, and the two must change together.
void UnpackEntry(const u8* p, MftEntry* e) {
    e->offset = LeGet64(p);
    e->size = LeGet32(p + 8);
    e->trailer = LeGet16(p + 12);
    e->flags = p[14];
    e->stream = p[15];
    e->next = LeGet32(p + 16);
    e->crc = LeGet32(p + 20);
}

void PackEntry(const MftEntry& e, u8* p) {
    LePut64(p, e.offset);
    LePut32(p + 8, e.size);
    LePut16(p + 12, e.trailer);
    p[14] = e.flags;
    p[15] = e.stream;
    LePut32(p + 16, e.next);
    LePut32(p + 20, e.crc);
}

// The flags must match exactly, so a reserved entry with any further bit set is refused as well.
bool IsReservedHead(const MftEntry& e) {
    return e.flags == 3 && e.stream == 0 && e.next == 0 && e.trailer == 0;
}

// Tells whether the extent lies inside the file. Subtracting avoids the wrap that offset + size
// could suffer: with a file of 1000 bytes, offset 900 and size 200 fail because only 100 bytes
// remain.
bool SameExtent(u64 offset, u32 size, u64 fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// Chains start at heads and link used non-head entries, each entry in exactly
// one chain, each stream number once per chain. A cycle shows as an entry seen twice.
bool CheckChains(const ExeArchiveRec* rec) {
    u32 count = rec->mft.Count();
    TArray<u8> seen;
    seen.SetCountZeroed(count);
    for (u32 i = kMftReserved; i < count; ++i) {
        const MftEntry& head = rec->mft[i];
        if (!MftIsHead(head)) continue;
        // One bit for each of the 256 stream numbers: stream 37 is bit 5 of word 1.
        u32 streams[8] = {};
        streams[head.stream >> 5] |= 1u << (head.stream & 31);
        seen[i] = 1;
        for (u32 cur = head.next; cur != 0;) {
            // A chain may not lead into the reserved entries, past the table, or to an entry
            // already visited, whether by this chain or an earlier one.
            if (cur < kMftReserved || cur >= count || seen[cur]) return false;
            const MftEntry& e = rec->mft[cur];
            if (!MftIsUsed(e) || MftIsHead(e)) return false;
            u32 bit = 1u << (e.stream & 31);
            if (streams[e.stream >> 5] & bit) return false;
            streams[e.stream >> 5] |= bit;
            seen[cur] = 1;
            cur = e.next;
        }
    }
    for (u32 i = kMftReserved; i < count; ++i)
        if (MftIsUsed(rec->mft[i]) && !seen[i]) return false;  // reached by no chain
    return true;
}

bool RebuildSpace(ExeArchiveRec* rec, u64 fileSize) {
    TArray<ArchiveUsedExtent> used;
    // Starts at 1 because entry 0 is the table's own header. The reserved entries are included,
    // since the file header, directory and MFT occupy space too.
    for (u32 i = 1; i < rec->mft.Count(); ++i) {
        const MftEntry& e = rec->mft[i];
        if (e.size) used.Add(ArchiveUsedExtent{e.offset, e.size});
    }
    std::sort(used.begin(), used.end(),
              [](const ArchiveUsedExtent& a, const ArchiveUsedExtent& b) { return a.offset < b.offset; });
    // The previous generation's MFT and directory lie somewhere in the gaps: they
    // stay untouched until this session's first commit is down.
    return ArchiveSpaceRebuild(&rec->space, rec->header.blockSize, used.Count(), used.Ptr(), fileSize, true);
}

// Directory callbacks into the MFT.
void DirRead(void* user, void* buffer, u64 offset, u32 size) {
    ExeArchiveRec* rec = static_cast<ExeArchiveRec*>(user);
    rec->io.syncRead(rec->user, buffer, offset, size);
}
u32 DirNextUsedHead(void* user, u32 index) {
    return MftNextUsed(static_cast<ExeArchiveRec*>(user), index, true);
}
void DirFreeChain(void* user, u32 head) {
    MftFreeChain(static_cast<ExeArchiveRec*>(user), head);
}

// Steps 1 and 5 of every change.
void BeginChange(ExeArchiveRec* rec) {
    // A change made after an earlier, still uncommitted one finds the archive dirty already, and
    // ExeArchiveMarkDirty asserts against being called twice.
    if (!rec->dirty) ExeArchiveMarkDirty(rec);
}
void EndChange(ExeArchiveRec* rec) {
    // While a commit is under way the change just stays dirty; ExeArchiveOnComplete starts the
    // next commit when the current one ends.
    if (rec->commitState == 0 && rec->autoFlush) ExeArchiveFlush(rec);
}

void AssertWritable(const ExeArchiveRec* rec) {
    KV_ASSERTM(rec->io.write && rec->io.commitFlush && rec->io.barrier,
               "ExeArchive: the archive was opened without write access");
}

}  // namespace IExeArchive

using namespace IExeArchive;

// ---- Header ----

void ArchiveHeaderPack(const ArchiveHeader& h, u8 out[kArchiveHeaderSize]) {
    LePut32(out, h.magic);
    LePut32(out + 4, h.headerSize);
    LePut32(out + 8, h.blockSize);
    LePut32(out + 12, h.headerCrc);
    LePut64(out + 16, h.mftOffset);
    LePut32(out + 24, h.mftSize);
    LePut32(out + 28, h.flags);
}

bool ArchiveHeaderCheck(ExeArchiveRec* rec, u64 fileSize, bool* verify) {
    KV_ASSERT(rec && verify);
    *verify = false;
    if (fileSize < kArchiveHeaderSize) {
        // The caller gets a usable block size even when the header is rejected.
        rec->header.blockSize = kArchiveBlockSize;
        return false;
    }
    u8 b[kArchiveHeaderSize];
    rec->io.syncRead(rec->user, b, 0, kArchiveHeaderSize);
    ArchiveHeader h;
    h.magic = LeGet32(b);
    h.headerSize = LeGet32(b + 4);
    h.blockSize = LeGet32(b + 8);
    h.headerCrc = LeGet32(b + 12);
    h.mftOffset = LeGet64(b + 16);
    h.mftSize = LeGet32(b + 24);
    h.flags = LeGet32(b + 28);
    // The CRC covers magic, header size and block size. The MFT's place and the flags change with
    // commits, so they are judged separately. The block size must be a power of two.
    bool ok = h.magic == kArchiveMagic && h.headerSize >= kArchiveHeaderSize && h.blockSize != 0 &&
              h.blockSize <= kArchiveMaxBlockSize && (h.blockSize & (h.blockSize - 1)) == 0 &&
              h.headerCrc == CrcCompute(0, b, 12);
    if (!ok) {
        rec->header.blockSize = kArchiveBlockSize;
        return false;
    }
    *verify = (h.flags & kArchiveFlagVerify) || !SameExtent(h.mftOffset, h.mftSize, fileSize);
    // Cleared in memory because ExeArchiveMarkDirty expects the updating flag to be off. Finding
    // that flag set on disk does not by itself ask for verification.
    h.flags &= ~(kArchiveFlagUpdating | kArchiveFlagVerify);
    rec->header = h;
    return true;
}

// ---- MFT ----

void MftReset(ExeArchiveRec* rec) {
    // The space map is left alone; callers clear or rebuild it to match.
    rec->mft.SetCount(0);
    rec->mftFree.SetCount(0);
    rec->mftGeneration = 0;
    rec->mftMagic = 0;
}

void MftPack(const ExeArchiveRec* rec, u8* out) {
    MftPackEntries(rec, 0, rec->mft.Count(), out);
}

void MftPackEntries(const ExeArchiveRec* rec, u32 first, u32 count, u8* out) {
    KV_ASSERT(first <= rec->mft.Count() && count <= rec->mft.Count() - first);
    for (u32 i = first; i < first + count; ++i, out += kMftEntrySize) {
        // Entry 0 does not describe a stream. Its place in the table carries the magic, the
        // generation and the entry count, which are kept outside the entry array while loaded.
        if (i != 0) {
            PackEntry(rec->mft[i], out);
            continue;
        }
        LePut32(out, rec->mftMagic);
        LePut32(out + 4, rec->mftGeneration);
        LePut32(out + 8, 0);
        LePut32(out + 12, rec->mft.Count());
        LePut64(out + 16, 0);
    }
}

// Skips the gap that holds the MFT's own entry. That entry stores this very CRC and the table's
// offset, neither of which is known while the table is being packed.
u32 MftComputeCrc(const u8* packed, u32 size) {
    KV_ASSERT(size >= kMftReserved * kMftEntrySize);
    u32 crc = CrcCompute(0, packed, kMftCrcGapStart);
    return CrcCompute(crc, packed + kMftCrcGapEnd, size - kMftCrcGapEnd);
}

namespace IExeArchive {

// Reads the MFT at (offset, size) into bytes (size bytes) and checks its header,
// reserved entries and CRC; -> its generation, 0 when it fails.
u32 MftReadChecked(ExeArchiveRec* rec, u64 offset, u32 size, u64 fileSize, u8* bytes) {
    if (size % kMftEntrySize || size / kMftEntrySize < kMftReserved) return 0;
    if (!SameExtent(offset, size, fileSize) || size > MEM_MAX_SIZE) return 0;
    u32 count = size / kMftEntrySize;
    const u32 first = kMftReserved * kMftEntrySize;
    // The reserved entries are read first, so a place that holds no MFT is rejected without
    // reading the whole size.
    rec->io.syncRead(rec->user, bytes, offset, first);
    u32 generation = LeGet32(bytes + 4);
    bool ok = LeGet32(bytes) == kMftMagic && LeGet32(bytes + 8) == 0 && LeGet32(bytes + 12) == count &&
              generation != 0;
    MftEntry reserved[4];
    for (u32 i = 1; ok && i <= kMftSelfEntry; ++i) {
        UnpackEntry(bytes + i * kMftEntrySize, &reserved[i]);
        ok = IsReservedHead(reserved[i]);
    }
    // The table must name the very offset and size it was read from, so a copy of an MFT lying
    // elsewhere in the file is not accepted.
    ok = ok && reserved[kMftHeaderEntry].offset == 0 && reserved[kMftHeaderEntry].size == kArchiveHeaderSize &&
         reserved[kMftSelfEntry].offset == offset && reserved[kMftSelfEntry].size == size;
    if (ok && count > kMftReserved) rec->io.syncRead(rec->user, bytes + first, offset + first, size - first);
    // When an earlier check failed the CRC is not computed, as the rest of the bytes may not have
    // been read.
    ok = ok && MftComputeCrc(bytes, size) == reserved[kMftSelfEntry].crc;
    return ok ? generation : 0;
}

}  // namespace IExeArchive

// Checks a candidate MFT and returns its generation, or 0, without touching the tables loaded in
// rec.
u32 MftCheck(ExeArchiveRec* rec, u64 offset, u32 size, u64 fileSize) {
    KV_ASSERT(rec);
    if (size % kMftEntrySize || size / kMftEntrySize < kMftReserved) return 0;
    if (!SameExtent(offset, size, fileSize) || size > MEM_MAX_SIZE) return 0;
    u8* bytes = static_cast<u8*>(MemAlloc(size, 0, __FILE__, __LINE__));
    u32 generation = MftReadChecked(rec, offset, size, fileSize, bytes);
    MemFree(bytes);
    return generation;
}

// Replaces the loaded tables with the MFT at offset. On failure rec is left with empty tables and
// a cleared space map, so nothing half loaded remains. header.blockSize must already be set, as
// the alignment check divides by it.
u32 MftLoad(ExeArchiveRec* rec, u64 offset, u32 size, u64 fileSize) {
    KV_ASSERT(rec);
    MftReset(rec);
    ArchiveSpaceClear(&rec->space);
    if (size % kMftEntrySize || size / kMftEntrySize < kMftReserved) return 0;
    if (!SameExtent(offset, size, fileSize) || size > MEM_MAX_SIZE) return 0;
    u32 count = size / kMftEntrySize;

    u8* bytes = static_cast<u8*>(MemAlloc(size, 0, __FILE__, __LINE__));
    u32 generation = MftReadChecked(rec, offset, size, fileSize, bytes);
    bool ok = generation != 0;
    if (ok) {
        rec->mft.SetCount(count);
        // Entry 0 stays blank in memory; its contents live in mftMagic and mftGeneration, and
        // MftPackEntries puts them back.
        rec->mft[0] = MftEntry{};
        for (u32 i = 1; i < count; ++i) UnpackEntry(bytes + size_t(i) * kMftEntrySize, &rec->mft[i]);
    }
    MemFree(bytes);
    if (!ok) {
        MftReset(rec);
        return 0;
    }
    rec->mftMagic = kMftMagic;
    rec->mftGeneration = generation;

    const u32 block = rec->header.blockSize;
    // A trailer longer than its stream damages only that stream: the storage
    // layer reads it as corrupt and the next verification drops its file.
    for (u32 i = 1; ok && i < count; ++i) {
        const MftEntry& e = rec->mft[i];
        if (e.size && (e.offset % block || !SameExtent(e.offset, e.size, fileSize))) ok = false;
    }
    // Must come before the free list is built: a used entry reached by no chain means the table is
    // damaged, not that the entry is free.
    ok = ok && CheckChains(rec);
    if (ok) {
        // Free entries describe nothing; they are cleared so no stale field
        // survives into a later use of the entry.
        for (u32 i = kMftReserved; i < count; ++i) {
            if (MftIsUsed(rec->mft[i])) continue;
            rec->mft[i] = MftEntry{};
            rec->mftFree.Add(i);
        }
        // Fails when two extents overlap, which the checks on single entries cannot show.
        ok = RebuildSpace(rec, fileSize);
    }
    if (!ok) {
        MftReset(rec);
        ArchiveSpaceClear(&rec->space);
        return 0;
    }
    return generation;
}

// Returns the next used entry after index, or 0 when there are no more. Passing 0 starts at the
// first entry behind the reserved ones, so a loop can feed each result back in until it gets 0.
u32 MftNextUsed(const ExeArchiveRec* rec, u32 index, bool headsOnly) {
    KV_ASSERT(rec);
    for (u32 i = index < kMftReserved ? kMftReserved : index + 1; i < rec->mft.Count(); ++i) {
        const MftEntry& e = rec->mft[i];
        if (headsOnly ? MftIsHead(e) : MftIsUsed(e)) return i;
    }
    return 0;
}

// Entry 0 cannot belong to a chain, so 0 serves both as the end of a chain and as the answer for a
// missing stream. A head of 0 gives 0 as well.
u32 MftFindStream(const ExeArchiveRec* rec, u32 head, u32 stream) {
    for (u32 i = head; i != 0; i = rec->mft[i].next) {
        KV_ASSERTM(i < rec->mft.Count(), "ExeArchive: chain link outside the table");
        if (rec->mft[i].stream == stream) return i;
    }
    return 0;
}

u32 MftAllocEntry(ExeArchiveRec* rec, u32 head, u32 stream) {
    KV_ASSERT(rec && stream < 256);
    if (head) {
        KV_ASSERTM(head >= kMftReserved && head < rec->mft.Count(), "ExeArchive: head outside the table");
        KV_ASSERTM(MftIsHead(rec->mft[head]), "ExeArchive: not a used head");
        KV_ASSERTM(MftFindStream(rec, head, stream) == 0, "ExeArchive: stream already in the chain");
    }
    u32 index;
    // Freed entries are reused first, so the table grows only when there are none.
    if (rec->mftFree.Count()) {
        index = rec->mftFree.Pop();
    } else {
        KV_ASSERTM(rec->mft.Count() < kMftMaxEntries, "ExeArchive: MFT full");
        index = rec->mft.Count();
        rec->mft.New();
    }
    // The reference is taken only now, because New() can move the array.
    MftEntry& e = rec->mft[index];
    e = MftEntry{};
    e.flags = head ? kMftFlagUsed : kMftFlagUsed | kMftFlagHead;
    e.stream = u8(stream);
    if (head) {
        // Linked directly behind the head, so the chain need not be walked: adding C to H, A, B
        // gives H, C, A, B.
        e.next = rec->mft[head].next;
        rec->mft[head].next = index;
    }
    return index;
}

void MftFreeChain(ExeArchiveRec* rec, u32 head) {
    KV_ASSERT(rec);
    KV_ASSERTM(head >= kMftReserved && head < rec->mft.Count() && MftIsHead(rec->mft[head]),
               "ExeArchive: not a used head");
    for (u32 i = head; i != 0;) {
        KV_ASSERTM(i < rec->mft.Count(), "ExeArchive: chain link outside the table");
        MftEntry& e = rec->mft[i];
        // Read before the entry is cleared, as clearing it wipes the link.
        u32 next = e.next;
        if (e.size) ArchiveSpaceFree(&rec->space, e.offset, e.size);
        e = MftEntry{};
        if (rec->io.entryFreed) rec->io.entryFreed(rec->user, i);
        // The last entry is cut from the table, others go to the free list. In a table of 20,
        // freeing the chain 19, 7 shrinks it to 19 entries and lists 7 as free. An entry is never
        // both cut off and listed.
        if (i + 1 == rec->mft.Count())
            rec->mft.Truncate(i);
        else
            rec->mftFree.Add(i);
        i = next;
    }
}

// Links run forward only, so each step back searches the table for the entry that points here. The
// cost is the table's length times the entry's distance from its head.
u32 MftFindHead(const ExeArchiveRec* rec, u32 index) {
    KV_ASSERT(rec && index < rec->mft.Count());
    if (rec->mft.Count() <= kMftReserved) return index;
    while (!MftIsHead(rec->mft[index])) {
        u32 prev = 0;
        for (u32 i = kMftReserved; i < rec->mft.Count() && !prev; ++i)
            if (MftIsUsed(rec->mft[i]) && rec->mft[i].next == index) prev = i;
        KV_ASSERTM(prev, "ExeArchive: entry in no chain");
        index = prev;
    }
    return index;
}

// Gives an entry a new extent and returns its offset; the caller then writes the data there.
// Flags, stream number and chain link stay as they are. A size of 0 takes no space and yields
// offset 0.
u64 MftSetEntry(ExeArchiveRec* rec, u32 index, u32 size, u32 trailer, u32 crc) {
    KV_ASSERT(rec);
    KV_ASSERTM(index != 0 && index < rec->mft.Count(), "ExeArchive: unknown entry");
    KV_ASSERTM(size >= trailer && trailer <= 0xFFFF, "ExeArchive: trailer longer than the stream");
    MftEntry& e = rec->mft[index];
    KV_ASSERTM(MftIsUsed(e), "ExeArchive: entry not in use");
    KV_ASSERTM(index != kMftHeaderEntry || crc == 0, "ExeArchive");
    // The old extent only joins the pending list, so the allocation below cannot return it and the
    // data of the last commit stays intact.
    if (e.size) ArchiveSpaceFree(&rec->space, e.offset, e.size);
    u64 offset = size ? ArchiveSpaceAlloc(&rec->space, size) : 0;
    // Holds because ExeArchiveCreate allocates the header first, from an empty map.
    KV_ASSERTM(index != kMftHeaderEntry || offset == 0, "ExeArchive: header not at offset 0");
    e.offset = offset;
    e.size = size;
    e.trailer = u16(trailer);
    e.crc = crc;
    return offset;
}

// ---- Directory and MFT writes ----

namespace IExeArchive {

// A metadata buffer: the layer's own when it offers one (no copy at the write).
u8* MetaBuffer(ExeArchiveRec* rec, u32 size) {
    if (rec->io.writeBuffer) return static_cast<u8*>(rec->io.writeBuffer(rec->user, size));
    return static_cast<u8*>(MemAlloc(size, 0, __FILE__, __LINE__));
}

// Without a layer buffer the memory is released right after the write call, so the write callback
// must be done with the data when it returns.
void MetaWritten(ExeArchiveRec* rec, u8* data) {
    if (!rec->io.writeBuffer) MemFree(data);
}

// Metadata larger than a piece is packed and written a piece at a time, each
// piece at once, through one buffer: a commit of a million streams then holds
// a piece instead of a packed copy of its tables until the workers get to it.
// Its extent is fresh (space freed since the last commit stays out of use), so
// no queued write can land on it, and the commit's flush is queued after it.
constexpr u32 kMetaPiece = 256 * 1024;

// Writes bytes at offset piece by piece: pack(first byte, length, out) fills a
// piece. -> the CRC of the bytes, skipping [gapStart, gapEnd) of the first
// piece, which is written last (after patch(first piece) when given).
template <class Pack, class Patch>
u32 WritePieces(ExeArchiveRec* rec, u64 offset, u32 bytes, u32 piece, u32 gapStart, u32 gapEnd, Pack pack,
                Patch patch) {
    // The gap must lie within the first piece, the only one whose CRC skips it.
    KV_ASSERT(piece >= gapEnd && bytes > piece);
    u8* head = static_cast<u8*>(MemAlloc(piece, 0, __FILE__, __LINE__));
    u8* data = static_cast<u8*>(MemAlloc(piece, 0, __FILE__, __LINE__));
    pack(0, piece, head);
    u32 crc = CrcCompute(0, head, gapStart);
    crc = CrcCompute(crc, head + gapEnd, piece - gapEnd);
    // With 600000 bytes and a piece of 262144, this writes pieces at 262144 and 524288, the last
    // one 75712 bytes long. The CRC still runs in byte order, since the first piece was added
    // before the loop.
    for (u32 at = piece; at < bytes; at += piece) {
        const u32 n = bytes - at < piece ? bytes - at : piece;
        pack(at, n, data);
        crc = CrcCompute(crc, data, n);
        rec->io.syncWrite(rec->user, data, offset + at, n);
    }
    patch(crc, head);
    rec->io.syncWrite(rec->user, head, offset, piece);
    MemFree(data);
    MemFree(head);
    return crc;
}

}  // namespace IExeArchive

// Writes the directory to a new extent and records it in its reserved entry. It has to run before
// MftWrite, because the MFT on disk must carry the directory's new offset and CRC.
void DirWrite(ExeArchiveRec* rec) {
    u32 slots = DirSlotCount(&rec->dir);
    u32 bytes = slots * 8;
    if (bytes > kMetaPiece) {
        // The offset is needed before the first piece can go out, so the entry is set with a CRC
        // of 0 and gets the real one afterwards.
        const u64 offset = MftSetEntry(rec, kMftDirEntry, bytes, 0, 0);
        auto pack = [&](u32 at, u32 n, u8* out) { DirSerializeSlots(&rec->dir, at / 8, n / 8, out); };
        rec->mft[kMftDirEntry].crc =
            WritePieces(rec, offset, bytes, kMetaPiece, 0, 0, pack, [](u32, u8*) {});
        return;
    }
    // An empty directory takes no extent and causes no write; its entry ends up with size 0.
    u8* data = bytes ? MetaBuffer(rec, bytes) : nullptr;
    DirSerialize(&rec->dir, data);
    u64 offset = MftSetEntry(rec, kMftDirEntry, bytes, 0, CrcCompute(0, data, bytes));
    if (bytes) {
        rec->io.write(rec->user, data, offset, bytes);
        MetaWritten(rec, data);
    }
}

void MftWrite(ExeArchiveRec* rec) {
    KV_ASSERTM(rec->mftMagic == kMftMagic, "ExeArchive: MFT header lost");
    // Generation 0 is skipped when the counter wraps, because MftReadChecked uses it to report
    // failure.
    rec->mftGeneration = rec->mftGeneration == 0xFFFFFFFF ? 1 : rec->mftGeneration + 1;
    u32 size = rec->mft.Count() * kMftEntrySize;
    if (size > kMetaPiece) {
        // The MFT's own entry lies in the CRC's gap: it gets the CRC in the
        // first piece, which goes last.
        const u64 offset = MftSetEntry(rec, kMftSelfEntry, size, 0, 0);
        auto pack = [&](u32 at, u32 n, u8* out) {
            MftPackEntries(rec, at / kMftEntrySize, n / kMftEntrySize, out);
        };
        auto patch = [&](u32 crc, u8* first) {
            rec->mft[kMftSelfEntry].crc = crc;
            PackEntry(rec->mft[kMftSelfEntry], first + kMftSelfEntry * kMftEntrySize);
        };
        // The piece is rounded down to whole entries so that no entry straddles two pieces: at 24
        // bytes an entry, 262144 becomes 262128, or 10922 entries.
        WritePieces(rec, offset, size, kMetaPiece / kMftEntrySize * kMftEntrySize, kMftCrcGapStart,
                    kMftCrcGapEnd, pack, patch);
        rec->header.mftOffset = offset;
        rec->header.mftSize = size;
        return;
    }
    u8* data = MetaBuffer(rec, size);
    MftPack(rec, data);
    u32 crc = MftComputeCrc(data, size);
    u64 offset = MftSetEntry(rec, kMftSelfEntry, size, 0, crc);
    // The packed copy still holds the previous place and CRC of the table, so its own entry is
    // packed again. The CRC stays right because it skips these bytes.
    PackEntry(rec->mft[kMftSelfEntry], data + kMftSelfEntry * kMftEntrySize);
    rec->io.write(rec->user, data, offset, size);
    MetaWritten(rec, data);
    // This changes the header in memory only. The one on disk keeps naming the previous MFT until
    // ExeArchiveOnComplete has seen the flush.
    rec->header.mftOffset = offset;
    rec->header.mftSize = size;
}

// ---- Loading and creating ----

bool ArchiveLoadDirectory(ExeArchiveRec* rec) {
    // With no stream in use there is nothing to look up, so the stored directory is not read at
    // all. If streams exist, an empty directory counts as damage.
    if (MftNextUsed(rec, 0, false) == 0) {
        DirReset(&rec->dir);
        return true;
    }
    const MftEntry& d = rec->mft[kMftDirEntry];
    if (d.size == 0 || d.trailer != 0) return false;
    ArchiveDirLoadIo io{DirRead, DirNextUsedHead, DirFreeChain, rec, rec->mft.Count()};
    return DirLoad(&rec->dir, io, d.offset, d.size, d.crc);
}

// The first 16 bytes of every header this program writes.
void ArchiveHeaderReset(ArchiveHeader* h) {
    *h = ArchiveHeader{kArchiveMagic, kArchiveHeaderSize, kArchiveBlockSize, 0, 0, 0, 0};
    u8 bytes[kArchiveHeaderSize];
    ArchiveHeaderPack(*h, bytes);
    // The bytes covered end just before the CRC field, so packing with a CRC of 0 first does not
    // affect the result.
    h->headerCrc = CrcCompute(0, bytes, 12);
}

// Loads the header, MFT and directory, and turns to ExeArchiveRepair when one of them fails or
// verification was requested. An empty file gives false, which lets ExeArchiveOpen create a new
// archive.
bool ExeArchiveLoad(ExeArchiveRec* rec, u64 fileSize, bool commit, ArchiveProgressProc progress) {
    KV_ASSERT(rec);
    bool verify;
    if (!ArchiveHeaderCheck(rec, fileSize, &verify)) {
        if (fileSize == 0) return false;
        // A damaged header says nothing of the MFT: the scan finds the newest
        // complete one, as it does for a lost MFT pointer.
        ArchiveHeaderReset(&rec->header);
        if (!ExeArchiveRepair(rec, fileSize, false, progress, false)) return false;
        if (commit) {
            u8 bytes[kArchiveHeaderSize];
            ArchiveHeaderPack(rec->header, bytes);
            // The whole header is written because its first part was damaged, and a commit
            // rewrites only the tail.
            rec->io.syncWrite(rec->user, bytes, 0, kArchiveHeaderSize);
            ExeArchiveMarkDirty(rec);
            ExeArchiveFlush(rec);
        }
        return true;
    }
    // The order is fixed: the directory's place is known only from a loaded MFT. An mftSize of 0
    // is what ExeArchiveCreate leaves in the header until its first commit.
    bool good = rec->header.mftSize != 0 &&
                MftLoad(rec, rec->header.mftOffset, rec->header.mftSize, fileSize) != 0 &&
                ArchiveLoadDirectory(rec);
    if (good && !verify) return true;
    return ExeArchiveRepair(rec, fileSize, commit, progress, good);
}

void ExeArchiveCreate(ExeArchiveRec* rec) {
    KV_ASSERT(rec);
    AssertWritable(rec);
    KV_ASSERT(rec->io.syncWrite);
    ArchiveHeader& h = rec->header;
    ArchiveHeaderReset(&h);
    // The header goes out with the flag already set, as ExeArchiveFlush requires, so dirty is set
    // by hand below instead of through ExeArchiveMarkDirty.
    h.flags = kArchiveFlagUpdating;
    u8 bytes[kArchiveHeaderSize];

    MftReset(rec);
    rec->mftMagic = kMftMagic;
    rec->mft.SetCountZeroed(kMftReserved);
    for (u32 i = kMftHeaderEntry; i <= kMftSelfEntry; ++i) rec->mft[i].flags = kMftFlagUsed | kMftFlagHead;
    ArchiveSpaceRebuild(&rec->space, kArchiveBlockSize, 0, nullptr, 0);
    // This must be the first allocation from the empty map, which places the header at offset 0
    // and keeps other data off it.
    MftSetEntry(rec, kMftHeaderEntry, kArchiveHeaderSize, 0, 0);

    ArchiveHeaderPack(h, bytes);
    rec->io.syncWrite(rec->user, bytes, 0, kArchiveHeaderSize);
    DirReset(&rec->dir);
    rec->dirty = true;
    rec->commitState = 0;
    ExeArchiveFlush(rec);
}

// ---- Commits ----

void ExeArchiveMarkDirty(ExeArchiveRec* rec) {
    KV_ASSERTM(!rec->dirty, "ExeArchive: already dirty");
    rec->dirty = true;
    if (rec->commitState == 0) {
        KV_ASSERTM(!(rec->header.flags & kArchiveFlagUpdating), "ExeArchive");
        rec->header.flags |= kArchiveFlagUpdating;
        WriteHeaderTail(rec);
    }
}

// Starts a commit and returns without waiting for it; ExeArchiveOnComplete carries it on.
void ExeArchiveFlush(ExeArchiveRec* rec) {
    AssertWritable(rec);
    KV_ASSERTM(rec->dirty && rec->commitState == 0 && (rec->header.flags & kArchiveFlagUpdating),
               "ExeArchive: commit started twice");
    // Cleared first, so a change made while the commit runs sets it again and is picked up by a
    // later commit.
    rec->dirty = false;
    // Comes before the table writes on purpose: the old directory and MFT extents they free join
    // the pending list after this move, and so stay untouched until the following commit
    // completes.
    ArchiveSpaceRelease(&rec->space);
    DirWrite(rec);
    MftWrite(rec);
    // Set before the flush is requested, so a completion reported from within that call finds the
    // right state.
    rec->commitState = 1;
    rec->io.commitFlush(rec->user);
}

// State 1 waits for the flush of data and tables, state 2 for the barrier behind the header write.
// The second flush also reports a completion; it arrives in state 2 and is ignored.
void ExeArchiveOnComplete(ExeArchiveRec* rec, u32 kind) {
    KV_ASSERT(rec);
    if (kind == kArchiveCompleteFlush && rec->commitState == 1) {
        // Only now may the header name the new MFT, as the flush has put everything it refers to
        // on disk. The updating flag is still set in this write.
        WriteHeaderTail(rec);
        rec->commitState = 2;
        rec->io.commitFlush(rec->user);
        rec->io.barrier(rec->user);
    } else if (kind == kArchiveCompleteBarrier && rec->commitState == 2) {
        // The header on disk now names the new tables, so the space released when this commit
        // started can be reused.
        ArchiveSpaceCommit(&rec->space);
        rec->commitState = 0;
        // With newer changes waiting the flag stays set on disk. Without autoFlush they remain
        // uncommitted until a flush is started by other means.
        if (!rec->dirty) {
            rec->header.flags &= ~kArchiveFlagUpdating;
            WriteHeaderTail(rec);
        } else if (rec->autoFlush) {
            ExeArchiveFlush(rec);
        }
    }
}

// ---- Public operations ----

ExeArchiveRec* ExeArchiveOpen(bool create, const ArchiveIoCallbacks* io, void* user, u64 fileSize,
                              ArchiveProgressProc progress) {
    KV_ASSERT(io && io->syncRead);
    // Built by placement new in MemAlloc memory, so it has to be taken down by an explicit
    // destructor call and MemFree, as below and in ExeArchiveClose.
    ExeArchiveRec* rec = new (MemAlloc(sizeof(ExeArchiveRec), 0, __FILE__, __LINE__)) ExeArchiveRec;
    rec->io = *io;
    rec->user = user;
    if (ExeArchiveLoad(rec, fileSize, create, progress)) return rec;
    // Only an empty file is turned into a new archive. One with contents that cannot be loaded
    // gives null and is not overwritten here.
    if (create && fileSize == 0) {
        DirClear(&rec->dir);
        ExeArchiveCreate(rec);
        return rec;
    }
    rec->~ExeArchiveRec();
    MemFree(rec);
    return nullptr;
}

// Returns the end of used space, read before the record goes away. No commit is started or
// awaited, so callers should let ExeArchiveIsBusy turn false first if changes are to be kept.
u64 ExeArchiveClose(ExeArchiveRec* rec) {
    KV_ASSERT(rec);
    u64 end = ArchiveSpaceGetEnd(&rec->space);
    rec->~ExeArchiveRec();
    MemFree(rec);
    return end;
}

u32 ExeArchiveFindStream(ExeArchiveRec* rec, u32 id, u32 stream) {
    KV_ASSERT(rec);
    u32 head = DirLookup(&rec->dir, id);
    return head ? MftFindStream(rec, head, stream) : 0;
}

// Returns 1 when the stream exists. The outputs are cleared first, so a missing stream leaves
// zeros in all three.
u32 ExeArchiveGetStream(ExeArchiveRec* rec, u32 id, u32 stream, u32* entry, u32* size, u32* trailer) {
    KV_ASSERT(rec && entry && size && trailer);
    *entry = *size = *trailer = 0;
    u32 index = ExeArchiveFindStream(rec, id, stream);
    if (!index) return 0;
    *entry = index;
    *size = rec->mft[index].size;
    *trailer = rec->mft[index].trailer;
    return 1;
}

// Hands out the CRC stored in the entry and does not compare it with the data; that is up to the
// caller. The buffer must hold the entry's full size.
void ExeArchiveReadStream(ExeArchiveRec* rec, u32 entry, void* buffer, u32* crc) {
    KV_ASSERT(rec && crc);
    KV_ASSERTM(entry != 0 && entry < rec->mft.Count() && MftIsUsed(rec->mft[entry]),
               "ExeArchive: unknown entry");
    const MftEntry& e = rec->mft[entry];
    *crc = e.crc;
    rec->io.streamRead(rec->user, buffer, e.offset, e.size);
}

// Creates or replaces one stream of a file. An existing stream keeps its entry index but moves to
// a new extent. Ids joined by ExeArchiveLinkFile share one chain, so all of them see the new
// contents.
void ExeArchiveWriteStream(ExeArchiveRec* rec, u32 id, u32 stream, const void* data, u32 size,
                           u32 trailer, u32* entry) {
    KV_ASSERT(rec && entry && id != 0 && stream < 256 && (data || size == 0));
    AssertWritable(rec);
    // Comes before the data write, so the updating flag is handed to the I/O layer first.
    BeginChange(rec);
    u32 head = DirLookup(&rec->dir, id);
    u32 index;
    if (!head) {
        index = head = MftAllocEntry(rec, 0, stream);
        DirInsert(&rec->dir, id, head);
    } else {
        index = MftFindStream(rec, head, stream);
        if (!index) index = MftAllocEntry(rec, head, stream);
    }
    u64 offset = MftSetEntry(rec, index, size, trailer, CrcCompute(0, data, size));
    if (size) rec->io.write(rec->user, data, offset, size);
    EndChange(rec);
    *entry = index;
}

u32 ExeArchiveDeleteFile(ExeArchiveRec* rec, u32 id) {
    KV_ASSERT(rec);
    // Tested before the write access, so asking to delete an unknown id is allowed on a read-only
    // archive.
    if (!DirLookup(&rec->dir, id)) return 0;
    AssertWritable(rec);
    u32 head;
    DirRemove(&rec->dir, id, &head);
    // Linked ids share a chain, so it is freed only when DirRemove hands back a head.
    if (head) MftFreeChain(rec, head);
    BeginChange(rec);
    EndChange(rec);
    return 1;
}

u32 ExeArchiveLinkFile(ExeArchiveRec* rec, u32 newId, u32 existingId) {
    KV_ASSERT(rec && newId != 0);
    u32 head = DirLookup(&rec->dir, existingId);
    if (!head) return 0;
    // Without this, the removal below would drop the very file that is to be linked.
    if (newId == existingId) return 1;
    AssertWritable(rec);
    u32 freed;
    // The file newId named before gives up that id first, and its chain goes too if DirRemove
    // hands back the head.
    if (DirRemove(&rec->dir, newId, &freed) && freed) MftFreeChain(rec, freed);
    DirInsert(&rec->dir, newId, head);
    BeginChange(rec);
    EndChange(rec);
    return 1;
}

u32 ExeArchiveGetIdRange(ExeArchiveRec* rec, u32 id, u32* lowest, u32* highest) {
    KV_ASSERT(rec);
    return DirGetIdRange(&rec->dir, id, lowest, highest);
}

void ExeArchiveList(ExeArchiveRec* rec, TArray<ArchiveListRecord>& out) {
    KV_ASSERT(rec);
    TArray<ArchiveDirFile> files;
    DirList(&rec->dir, files);
    for (const ArchiveDirFile& f : files) {
        // A file produces one record for each stream in its chain, all with the same id range.
        // Records are appended; whatever out held before stays.
        for (u32 i = f.head; i != 0; i = rec->mft[i].next) {
            const MftEntry& e = rec->mft[i];
            out.Add(ArchiveListRecord{e.offset, e.size + e.trailer, e.stream, 0, 0, f.lowId, f.highId});
        }
    }
}

void ExeArchiveSetAutoFlush(ExeArchiveRec* rec, bool on) {
    KV_ASSERT(rec);
    rec->autoFlush = on;
    // Changes that piled up while automatic flushing was off are committed now. This happens
    // whichever way the setting goes.
    if (rec->dirty && rec->commitState == 0) ExeArchiveFlush(rec);
}

void ExeArchiveMarkVerify(ExeArchiveRec* rec) {
    KV_ASSERT(rec);
    rec->header.flags |= kArchiveFlagVerify;
    // During a commit the header in memory may already name the new MFT, so the flag waits for the
    // next regular header write.
    if (rec->commitState == 0) WriteHeaderTail(rec);
}

// Busy covers changes not yet committed as well as a running commit. With autoFlush off, a change
// therefore keeps the archive busy until a flush is started.
bool ExeArchiveIsBusy(const ExeArchiveRec* rec) {
    KV_ASSERT(rec);
    return rec->dirty || rec->commitState != 0;
}

u32 ExeArchiveGetBlockSize(const ExeArchiveRec* rec) {
    KV_ASSERT(rec);
    return rec->header.blockSize;
}
