/*
 * Maps archive file ids to head entries and keeps the serialized record array, an id hash and a
 * per-head id list in step. A node ties the three together: it sits in one hash chain and one
 * head's list and remembers its record slot, so DirInsert and DirRemove update all of them at
 * once. DirRehash sizes the buckets and the node pool and has to run before anything can be
 * linked. DirLoad fills the records from the stream, links them and then reconciles the heads with
 * the used heads the caller reports; the serializers write the record array back out.
 */
#include "platform/storage/ArchiveDir.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/RtlMath.h"

#include <algorithm>

namespace IArchiveDir {

constexpr u32 kMinBuckets = 16;
constexpr u32 kSpareBuckets = 512;
constexpr u32 kNodeRound = 512;
constexpr u32 kSpareNodes = 767;
// Larger directories cannot be held in one block.
constexpr u32 kMaxDirBytes = 0x7FFFFFF8;

// -> the node of id, 0 when absent.
u32 FindNode(const ArchiveDirectory* dir, u32 id) {
    // Before the first DirRehash there is no bucket array, so a lookup on a fresh directory finds
    // nothing.
    if (!dir->buckets) return 0;
    for (u32 n = dir->buckets[id & dir->mask]; n; n = dir->nodes[n].bucketNext)
        if (dir->nodes[n].id == id) return n;
    return 0;
}

// The head table grows on demand to head + 1 entries: head 40 in a table of 20 makes it 41. Growth
// can affect earlier references into heads, so callers fetch the entry after this call.
ArchiveDirHead* HeadOf(ArchiveDirectory* dir, u32 head) {
    if (head >= dir->heads.Count()) dir->heads.SetCountZeroed(head + 1);
    return &dir->heads[head];
}

// Links a node for (id, slot, head) into its bucket and its head's list.
void LinkNode(ArchiveDirectory* dir, u32 id, u32 slot, u32 head) {
    // DirInsert and DirLoad rehash beforehand, so the pool is normally stocked here. The node is
    // taken after this call because DirRehash refills freeNodes.
    if (!dir->freeNodes) DirRehash(dir);
    const u32 index = dir->freeNodes;
    KV_ASSERTM(index, "ArchiveDir");
    ArchiveDirNode& node = dir->nodes[index];
    // Free nodes are chained through bucketNext, so this pop must come before the field is reused
    // for the hash chain.
    dir->freeNodes = node.bucketNext;
    node.id = id;
    node.slot = slot;
    node.head = head;
    u32& bucket = dir->buckets[id & dir->mask];
    node.bucketNext = bucket;
    bucket = index;
    ArchiveDirHead* h = HeadOf(dir, head);
    // The new node goes to the front of its head's list, so prev is 0 and h->first always points
    // at the node linked last.
    node.prev = 0;
    node.next = h->first;
    if (h->first) dir->nodes[h->first].prev = index;
    h->first = index;
    ++h->count;
}

// Freeing the last slot shortens the array and the stream; other slots are zeroed and queued for
// reuse. Only the slot just freed is cut off, so every index in freeSlots stays below the record
// count.
void FreeSlot(ArchiveDirectory* dir, u32 slot) {
    dir->records[slot] = ArchiveDirRecord{0, 0};
    if (slot + 1 == dir->records.Count())
        dir->records.Truncate(slot);
    else
        dir->freeSlots.Add(slot);
}

// The reconciliation's log lines: the first few of each kind, then a count, so
// a badly damaged directory does not flood the log.
struct DropLog {
    // The counters run on past this limit, so with 20 dropped entries of one kind 16 are logged
    // singly and Summary reports 4 more.
    static constexpr u32 kLines = 16;
    u32 notInMft = 0;
    u32 notInDirectory = 0;

    void NotInMft(u32 head) {
        if (notInMft++ < kLines) LogPrintA(2, "Entry %u exists in directory but not mft", head);
    }
    void NotInDirectory(u32 head) {
        if (notInDirectory++ < kLines) LogPrintA(2, "Entry %u exists in mft but not directory", head);
    }
    void Summary() const {
        if (notInMft > kLines)
            LogPrintA(2, "%u more entries exist in directory but not mft", notInMft - kLines);
        if (notInDirectory > kLines)
            LogPrintA(2, "%u more entries exist in mft but not directory", notInDirectory - kLines);
    }
};

}  // namespace IArchiveDir

using namespace IArchiveDir;

ArchiveDirectory::~ArchiveDirectory() {
    if (buckets) MemFree(buckets);
}

// Creates or grows the bucket array and node pool to suit the current record count. Buckets are a
// power of two, because chains are picked with id & mask. Existing node indices stay valid, since
// the pool is only extended.
void DirRehash(ArchiveDirectory* dir) {
    KV_ASSERT(dir);
    u32 slots = dir->records.Count();
    u32 want = slots + kSpareBuckets;
    u32 count = 1u << MathHighBit(want);
    if (count < kMinBuckets) count = kMinBuckets;
    // Chains placed with a wider mask stay reachable only under that mask.
    if (dir->buckets && count < dir->mask + 1) {
        bool empty = true;
        for (u32 i = 0; i <= dir->mask && empty; ++i) empty = dir->buckets[i] == 0;
        if (!empty) count = dir->mask + 1;
    }

    // Rounds to a multiple of 512 that is at least 256 above the larger of slots and count: 512
    // gives (512 + 767) / 512 * 512 = 1024. As each linked id has its own slot, a rehash with an
    // empty free list always adds nodes.
    u32 nodesWanted = ((slots > count ? slots : count) + kSpareNodes) / kNodeRound * kNodeRound;
    const u32 nodeTotal = dir->nodes.Count() ? dir->nodes.Count() - 1 : 0;
    if (nodeTotal < nodesWanted) {
        // Starts at 1 at the lowest, so node 0 never enters the free list and index 0 can end
        // every chain.
        const u32 first = nodeTotal + 1;
        dir->nodes.SetCountZeroed(nodesWanted + 1);
        // Pushed from the top down, so the lowest new index is handed out first.
        for (u32 i = nodesWanted + 1; i-- > first;) {
            dir->nodes[i].bucketNext = dir->freeNodes;
            dir->freeNodes = i;
        }
    }

    if (dir->bucketCapacity < count) {
        u32 oldCount = dir->bucketCapacity;
        u32 oldMask = dir->mask;
        u32* grown = static_cast<u32*>(MemAlloc(size_t(count) * sizeof(u32), MEM_ZERO, __FILE__, __LINE__));
        if (dir->buckets) {
            MemCopy(grown, dir->buckets, size_t(oldCount) * sizeof(u32));
            MemFree(dir->buckets);
        }
        dir->buckets = grown;
        dir->bucketCapacity = count;
        u32 newMask = count - 1;
        // Nodes whose bucket changed move to the front of their new bucket.
        for (u32 i = 0; oldCount && i <= oldMask; ++i) {
            u32* link = &dir->buckets[i];
            while (const u32 index = *link) {
                ArchiveDirNode& n = dir->nodes[index];
                u32 b = n.id & newMask;
                if (b == i) {
                    link = &n.bucketNext;
                    continue;
                }
                *link = n.bucketNext;
                n.bucketNext = dir->buckets[b];
                dir->buckets[b] = index;
            }
        }
    }
    dir->mask = count - 1;
}

void DirInsert(ArchiveDirectory* dir, u32 id, u32 head) {
    KV_ASSERT(dir);
    KV_ASSERTM(id != 0, "ArchiveDir: id 0");
    KV_ASSERTM(!FindNode(dir, id), "ArchiveDir: id inserted twice");
    // Must precede the choice of slot: DirRehash measures the record array, and a slot is best
    // taken once a node is certain.
    if (!dir->freeNodes) DirRehash(dir);
    u32 slot;
    if (dir->freeSlots.Count())
        slot = dir->freeSlots.Pop();
    else
        slot = dir->records.Count(), dir->records.New();
    dir->records[slot] = ArchiveDirRecord{id, head};
    LinkNode(dir, id, slot, head);
}

// Unlinks the id from its hash chain and its head's list and frees its record slot and node.
// Reporting the head only with its last id tells the caller when nothing names that head any more.
u32 DirRemove(ArchiveDirectory* dir, u32 id, u32* head) {
    KV_ASSERT(dir && head);
    *head = 0;
    if (!dir->buckets) return 0;
    // Holding the address of the link rather than the previous node lets the first node of a
    // bucket be unlinked like any other.
    u32* link = &dir->buckets[id & dir->mask];
    while (*link && dir->nodes[*link].id != id) link = &dir->nodes[*link].bucketNext;
    const u32 index = *link;
    if (!index) return 0;
    ArchiveDirNode& node = dir->nodes[index];
    *link = node.bucketNext;
    FreeSlot(dir, node.slot);
    ArchiveDirHead* h = &dir->heads[node.head];
    if (node.prev)
        dir->nodes[node.prev].next = node.next;
    else
        h->first = node.next;
    if (node.next) dir->nodes[node.next].prev = node.prev;
    KV_ASSERTM(h->count > 0, "ArchiveDir");
    if (--h->count == 0) *head = node.head;
    // bucketNext becomes the free-list link here, which is why the chain was closed over the node
    // first.
    node.bucketNext = dir->freeNodes;
    dir->freeNodes = index;
    return 1;
}

// Removes every id that names head. The list's first node is read afresh each round because
// DirRemove changes it; a head beyond the table has no ids and is ignored.
void DirRemoveHead(ArchiveDirectory* dir, u32 head) {
    KV_ASSERT(dir);
    if (head >= dir->heads.Count()) return;
    while (const u32 n = dir->heads[head].first) {
        u32 count = dir->heads[head].count;
        u32 freed;
        KV_ASSERTM(DirRemove(dir, dir->nodes[n].id, &freed), "ArchiveDir");
        // DirRemove reports the head only when the count falls from 1 to 0, which cross-checks the
        // list against its count.
        KV_ASSERTM(freed == (count == 1 ? head : 0), "ArchiveDir: inconsistent id list");
    }
    KV_ASSERTM(dir->heads[head].count == 0, "ArchiveDir: inconsistent id list");
}

u32 DirLookup(const ArchiveDirectory* dir, u32 id) {
    KV_ASSERT(dir);
    const u32 n = FindNode(dir, id);
    return n ? dir->nodes[n].head : 0;
}

// Finds the span of ids sharing a head with id by walking that head's list. The list holds at
// least id itself, so the starting values of lo and hi never reach the caller; an absent id gives
// 0 and a range of 0, 0.
u32 DirGetIdRange(const ArchiveDirectory* dir, u32 id, u32* lowest, u32* highest) {
    KV_ASSERT(dir && lowest && highest);
    *lowest = *highest = 0;
    const u32 n = FindNode(dir, id);
    if (!n) return 0;
    u32 lo = 0xFFFFFFFF, hi = 0;
    for (u32 k = dir->heads[dir->nodes[n].head].first; k; k = dir->nodes[k].next) {
        const u32 kid = dir->nodes[k].id;
        if (kid < lo) lo = kid;
        if (kid > hi) hi = kid;
    }
    *lowest = lo;
    *highest = hi;
    return 1;
}

void DirList(const ArchiveDirectory* dir, TArray<ArchiveDirFile>& out) {
    KV_ASSERT(dir);
    if (!dir->buckets) return;
    // Each head's lowest and highest id in one walk of its list, so the listing
    // stays linear however many ids share a file.
    TArray<ArchiveDirFile> range;
    range.SetCountZeroed(dir->heads.Count());
    for (u32 h = 0; h < dir->heads.Count(); ++h) {
        u32 k = dir->heads[h].first;
        if (!k) continue;
        u32 lo = dir->nodes[k].id, hi = lo;
        for (k = dir->nodes[k].next; k; k = dir->nodes[k].next) {
            const u32 kid = dir->nodes[k].id;
            if (kid < lo) lo = kid;
            if (kid > hi) hi = kid;
        }
        range[h] = ArchiveDirFile{lo, hi, h};
    }
    for (u32 b = 0; b <= dir->mask; ++b) {
        for (u32 k = dir->buckets[b]; k; k = dir->nodes[k].bucketNext) {
            const ArchiveDirNode& n = dir->nodes[k];
            // Only the node with the head's highest id adds the record, so each head appears once.
            // If ids 5 and 900 name head 20, {5, 900, 20} is added on reaching 900.
            if (range[n.head].highId == n.id) out.Add(range[n.head]);
        }
    }
}

// Returns all nodes to the free list and empties the arrays, keeping buckets and nodes for reuse.
// It walks the full bucketCapacity, as mask may cover fewer buckets.
void DirClear(ArchiveDirectory* dir) {
    KV_ASSERT(dir);
    for (u32 b = 0; dir->buckets && b < dir->bucketCapacity; ++b) {
        while (const u32 n = dir->buckets[b]) {
            dir->buckets[b] = dir->nodes[n].bucketNext;
            dir->nodes[n].bucketNext = dir->freeNodes;
            dir->freeNodes = n;
        }
    }
    dir->records.SetCount(0);
    dir->freeSlots.SetCount(0);
    dir->heads.SetCount(0);
}

void DirReset(ArchiveDirectory* dir) {
    DirClear(dir);
    DirRehash(dir);
}

// The old contents go first, so every false return leaves the directory empty. On success the
// records can differ from the stream, because reconciliation drops entries.
bool DirLoad(ArchiveDirectory* dir, const ArchiveDirLoadIo& io, u64 offset, u32 size, u32 crc) {
    KV_ASSERT(dir && io.read && io.nextUsedHead && io.freeChain);
    DirClear(dir);
    if (size % 8 || size > kMaxDirBytes) return false;
    u32 slots = size / 8;
    u8* bytes = size ? static_cast<u8*>(MemAlloc(size, 0, __FILE__, __LINE__)) : nullptr;
    if (size) io.read(io.user, bytes, offset, size);
    // The read callback returns no status, so the CRC decides whether the bytes are usable. For an
    // empty stream it is computed over no bytes and must still match.
    bool ok = CrcCompute(0, bytes, size) == crc;
    if (ok) {
        dir->records.SetCount(slots);
        for (u32 i = 0; i < slots; ++i)
            dir->records[i] = ArchiveDirRecord{LeGet32(bytes + 8 * i), LeGet32(bytes + 8 * i + 4)};
    }
    if (bytes) MemFree(bytes);
    if (!ok) return false;

    // A repeated id sends the directory to repair, whatever the records' heads.
    {
        TArray<u32> ids;
        // Free slots all carry id 0 and are left out, or two of them would count as a repeated id.
        for (u32 i = 0; i < slots; ++i)
            if (dir->records[i].id) ids.Add(dir->records[i].id);
        std::sort(ids.begin(), ids.end());
        for (u32 i = 1; i < ids.Count(); ++i) {
            if (ids[i] == ids[i - 1]) {
                DirClear(dir);
                return false;
            }
        }
    }

    // A record may only name an entry of this MFT; anything else is dropped here
    // instead of sizing the head table from an untrusted index.
    DropLog dropped;
    u32 largest = 0;
    for (u32 i = 0; i < slots; ++i) {
        ArchiveDirRecord& r = dir->records[i];
        if (r.id == 0) {
            dir->freeSlots.Add(i);
        } else if (r.head == 0 || r.head >= io.headLimit) {
            dropped.NotInMft(r.head);
            r = ArchiveDirRecord{0, 0};
            dir->freeSlots.Add(i);
        } else if (r.head > largest) {
            largest = r.head;
        }
    }
    // Runs once the record count is final, giving the links below their buckets and enough nodes
    // for every slot.
    DirRehash(dir);
    dir->heads.SetCountZeroed(largest + 1);
    for (u32 i = 0; i < slots; ++i) {
        const ArchiveDirRecord r = dir->records[i];
        if (r.id) LinkNode(dir, r.id, i, r.head);
    }

    // One ascending merge of the heads the directory names and the MFT's used heads.
    u32 d = 1;
    // Yields the next head that still has ids, or 0 when none is left, the same end mark
    // nextUsedHead uses.
    auto nextD = [&](u32 from) {
        while (from <= largest && dir->heads[from].count == 0) ++from;
        return from <= largest ? from : 0;
    };
    d = nextD(1);
    u32 m = io.nextUsedHead(io.user, 0);
    // If the directory names 20 and 30 and the used heads are 20 and 25, then 20 matches, chain 25
    // is freed because no id names it, and the ids of 30 are removed. Both sides must ascend for
    // this to work.
    while (d || m) {
        if (d && d == m) {
            d = nextD(d + 1);
            m = io.nextUsedHead(io.user, m);
        } else if (d && (!m || d < m)) {
            dropped.NotInMft(d);
            DirRemoveHead(dir, d);
            d = nextD(d + 1);
        } else {
            dropped.NotInDirectory(m);
            io.freeChain(io.user, m);
            m = io.nextUsedHead(io.user, m);
        }
    }
    dropped.Summary();
    return true;
}

// out needs room for 8 * DirSlotCount bytes, since free slots are written too.
void DirSerialize(const ArchiveDirectory* dir, u8* out) {
    KV_ASSERT(dir);
    DirSerializeSlots(dir, 0, dir->records.Count(), out);
}

void DirSerializeSlots(const ArchiveDirectory* dir, u32 first, u32 count, u8* out) {
    // Comparing count with what remains after first avoids the wrap that first + count could have.
    // Output starts at out itself, not at the offset of slot first.
    KV_ASSERT(dir && (out || count == 0) && first <= dir->records.Count() &&
              count <= dir->records.Count() - first);
    for (u32 i = 0; i < count; ++i) {
        LePut32(out + 8 * size_t(i), dir->records[first + i].id);
        LePut32(out + 8 * size_t(i) + 4, dir->records[first + i].head);
    }
}
