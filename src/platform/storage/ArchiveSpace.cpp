/*
 * Hands out block-aligned space by best fit and takes it back in stages. Free extents are held in
 * two trees, one ordered by size for allocation and one by offset for merging, and both must hold
 * the same extents. Freed space waits in pending, ArchiveSpaceRelease moves it to released, and
 * only ArchiveSpaceCommit makes it allocatable. Space from end onward is unused, so free extents
 * touching end are absorbed by lowering it. ArchiveSpaceRebuild sets the block size and derives
 * the gaps from a list of used extents.
 */
#include "platform/storage/ArchiveSpace.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"

#include <new>

namespace IArchiveSpace {

// The signed difference orders two sizes correctly only while they are less than 0x80000000 apart.
int CompareSize(u32 a, u32 b) {
    s32 d = s32(a - b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int CompareOffset(u64 a, u64 b) {
    s32 ah = s32(a >> 32), bh = s32(b >> 32);
    if (ah != bh) return ah < bh ? -1 : 1;
    u32 al = u32(a), bl = u32(b);
    if (al != bl) return al < bl ? -1 : 1;
    return 0;
}

// Equal sizes are ordered by offset, so each extent has a distinct key and RemoveFree hits exactly
// the one meant.
int BySize(const void* key, const void* record) {
    const ArchiveFreeExtent* k = static_cast<const ArchiveFreeExtent*>(key);
    const ArchiveFreeExtent* r = static_cast<const ArchiveFreeExtent*>(record);
    int c = CompareSize(k->size, r->size);
    return c ? c : CompareOffset(k->offset, r->offset);
}

int ByOffset(const void* key, const void* record) {
    const ArchiveFreeExtent* k = static_cast<const ArchiveFreeExtent*>(key);
    const ArchiveFreeExtent* r = static_cast<const ArchiveFreeExtent*>(record);
    int c = CompareOffset(k->offset, r->offset);
    return c ? c : CompareSize(k->size, r->size);
}

// Needs a power-of-two block: 1000 with block 512 becomes 1511 & ~511 = 1024. The 64-bit sum keeps
// sizes near 4 GB from wrapping to 0.
u64 RoundUp(u64 size, u32 block) {
    return (size + block - 1) & ~u64(block - 1);
}

// Best fit: never reports equality, so the search runs down to a leaf and
// judges every record the node search compares the request with.
struct BestFit {
    u64 request;
    u32 bestSize = 0xFFFFFFFF;
    const ArchiveFreeExtent* best = nullptr;
};

int JudgeFit(const void*, const void* record, void* user) {
    BestFit* fit = static_cast<BestFit*>(user);
    const ArchiveFreeExtent* r = static_cast<const ArchiveFreeExtent*>(record);
    // 1 sends the search on to larger records and -1 to smaller ones. For a request of 1024 among
    // 512, 2048 and 4096 the result is 2048.
    if (r->size < fit->request) return 1;
    if (r->size == fit->request) {
        fit->best = r;  // the last exact fit visited has the lowest offset
        fit->bestSize = r->size;
    } else if (r->size < fit->bestSize) {
        fit->best = r;
        fit->bestSize = r->size;
    }
    return -1;
}

// The free extents on both sides of an offset: the one starting at or below it
// and the first one starting above it. Both lie on the search path.
struct Neighbours {
    u64 offset;
    const ArchiveFreeExtent* below = nullptr;
    const ArchiveFreeExtent* above = nullptr;
};

int FindNeighbours(const void*, const void* record, void* user) {
    Neighbours* nb = static_cast<Neighbours*>(user);
    const ArchiveFreeExtent* r = static_cast<const ArchiveFreeExtent*>(record);
    if (r->offset <= nb->offset) {
        if (!nb->below || r->offset > nb->below->offset) nb->below = r;
        return 1;
    }
    if (!nb->above || r->offset < nb->above->offset) nb->above = r;
    return -1;
}

// Every change to the free space goes through this and RemoveFree, which keeps the two trees
// alike.
void InsertFree(ArchiveSpaceMap* map, u64 offset, u32 size) {
    ArchiveFreeExtent e{offset, size, 0};
    BTreeInsert(&map->bySize, &e);
    BTreeInsert(&map->byOffset, &e);
}

void RemoveFree(ArchiveSpaceMap* map, const ArchiveFreeExtent* found) {
    ArchiveFreeExtent e = *found;  // the record itself goes back to the pool
    BTreeRemove(&map->bySize, &e);
    BTreeRemove(&map->byOffset, &e);
}

// A reused record still holds its old offset and size, so the caller must set both.
ArchiveSpaceExtent* TakeRecord(ArchiveSpaceMap* map) {
    if (ArchiveSpaceExtent* e = ListFirst(map->kept)) {
        ListUnlink(map->kept, e);
        --map->keptRecords;
        return e;
    }
    void* block = MemAlloc(sizeof(ArchiveSpaceExtent), 0, __FILE__, __LINE__);
    return new (block) ArchiveSpaceExtent;
}

// The record must already be off its list. Beyond the keep limit it is destroyed explicitly,
// because TakeRecord built it with placement new.
void GiveRecord(ArchiveSpaceMap* map, ArchiveSpaceExtent* e) {
    if (map->keptRecords < kArchiveSpaceKeepRecords) {
        ListInsert(map->kept, e, LIST_INSERT_BEFORE, nullptr);
        ++map->keptRecords;
        return;
    }
    e->~ArchiveSpaceExtent();
    MemFree(e);
}

void QueueFree(ArchiveSpaceMap* map, u64 offset, u64 size) {
    ArchiveSpaceExtent* e = TakeRecord(map);
    e->offset = offset;
    e->size = RoundUp(size, map->blockSize);
    ListInsert(map->pending, e, LIST_INSERT_BEFORE, nullptr);
}

void FreeList(ArchiveSpaceMap* map, TList<ArchiveSpaceExtent>& list) {
    while (ArchiveSpaceExtent* e = ListFirst(list)) {
        ListUnlink(list, e);
        GiveRecord(map, e);
    }
}

// Gives the space at the end back while the highest free extent touches it.
void ShrinkEnd(ArchiveSpaceMap* map) {
    // One pass is not enough: adjacent extents stay separate when their sum would exceed
    // kArchiveSpaceMaxFree, so lowering end can expose another one touching it.
    for (;;) {
        BTreeIter it;
        const ArchiveFreeExtent* top = static_cast<const ArchiveFreeExtent*>(BTreeIterBegin(&it, &map->byOffset));
        BTreeIterEnd(&it);
        if (!top || top->offset + top->size != map->end) return;
        // Read before RemoveFree, which gives the record behind top back.
        map->end = top->offset;
        RemoveFree(map, top);
    }
}

// Turns a released extent into free space, either by lowering end or by merging it with its
// neighbours and inserting the result. An extent that overlaps free space or passes end is a fatal
// assertion.
void CommitExtent(ArchiveSpaceMap* map, u64 offset, u64 size) {
    KV_ASSERTM(size % map->blockSize == 0, "ArchiveSpace");
    u64 end = offset + size;
    KV_ASSERTM(end <= map->end, "ArchiveSpace: extent beyond the end of used space");
    if (end == map->end) {
        map->end = offset;
        ShrinkEnd(map);
        return;
    }
    Neighbours nb;
    nb.offset = offset;
    BTreeFind(&map->byOffset, &nb, FindNeighbours, &nb);
    KV_ASSERTM(!nb.below || nb.below->offset + nb.below->size <= offset, "ArchiveSpace: space freed twice");
    KV_ASSERTM(!nb.above || nb.above->offset >= end, "ArchiveSpace: space freed twice");
    // Copied because removing one neighbour from the trees may disturb the record the other
    // pointer refers to.
    ArchiveFreeExtent below = nb.below ? *nb.below : ArchiveFreeExtent{};
    ArchiveFreeExtent above = nb.above ? *nb.above : ArchiveFreeExtent{};
    // With 0..1024 and 2048..3072 free, committing 1024 bytes at 1024 joins all three into
    // 0..3072, if the limit allows. end is unchanged by the lower merge, so the test for the upper
    // one still holds.
    if (nb.below && below.offset + below.size == offset && size + below.size <= kArchiveSpaceMaxFree) {
        RemoveFree(map, &below);
        offset = below.offset;
        size += below.size;
    }
    if (nb.above && above.offset == end && size + above.size <= kArchiveSpaceMaxFree) {
        RemoveFree(map, &above);
        size += above.size;
    }
    // Gaps queued by ArchiveSpaceRebuild have 64-bit sizes; cutting them to the limit lets the
    // remainder fit the extent's 32-bit size.
    while (size > kArchiveSpaceMaxFree) {
        InsertFree(map, offset, kArchiveSpaceMaxFree);
        offset += kArchiveSpaceMaxFree;
        size -= kArchiveSpaceMaxFree;
    }
    InsertFree(map, offset, u32(size));
}

}  // namespace IArchiveSpace

using namespace IArchiveSpace;

ArchiveSpaceMap::ArchiveSpaceMap() {
    BTreeInit(&bySize, BySize, sizeof(ArchiveFreeExtent));
    BTreeInit(&byOffset, ByOffset, sizeof(ArchiveFreeExtent));
}

ArchiveSpaceMap::~ArchiveSpaceMap() {
    ArchiveSpaceClear(this);
    // FreeList does not lower keptRecords, so records go round through kept until the count
    // reaches kArchiveSpaceKeepRecords; from then on GiveRecord frees each one and the list
    // empties. ArchiveSpaceClear comes first because it can add records to kept.
    FreeList(this, kept);
    BTreeDestroy(&bySize);
    BTreeDestroy(&byOffset);
}

u64 ArchiveSpaceAlloc(ArchiveSpaceMap* map, u32 size) {
    KV_ASSERT(map);
    KV_ASSERTM(size && map->blockSize, "ArchiveSpace");
    u64 request = RoundUp(size, map->blockSize);
    BestFit fit;
    fit.request = request;
    BTreeFind(&map->bySize, &fit, JudgeFit, &fit);
    // No free extent is large enough, so the space is taken at the end and the used area grows.
    if (!fit.best) {
        u64 offset = map->end;
        map->end += request;
        return offset;
    }
    ArchiveFreeExtent found = *fit.best;
    RemoveFree(map, &found);
    // Size and offset are tree keys, so the rest is inserted anew. Taking 1024 from 4096 bytes at
    // 8192 returns 8192 and leaves 3072 at 9216.
    if (found.size > request) {
        u64 rest = found.size - request;
        KV_ASSERTM(rest % map->blockSize == 0, "ArchiveSpace");
        InsertFree(map, found.offset + request, u32(rest));
    }
    return found.offset;
}

// Only queues the extent; ArchiveSpaceAlloc cannot reuse it before a release and a commit. The
// size is rounded as in the allocation, so the caller passes the same unrounded size.
void ArchiveSpaceFree(ArchiveSpaceMap* map, u64 offset, u32 size) {
    KV_ASSERT(map);
    KV_ASSERTM(map->blockSize, "ArchiveSpace");
    QueueFree(map, offset, size);
}

void ArchiveSpaceRelease(ArchiveSpaceMap* map) {
    KV_ASSERT(map);
    ListMoveRange(map->released, map->pending, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
}

void ArchiveSpaceCommit(ArchiveSpaceMap* map) {
    KV_ASSERT(map);
    while (ArchiveSpaceExtent* e = ListFirst(map->released)) {
        ListUnlink(map->released, e);
        // Copied out first, since GiveRecord may free the record.
        u64 offset = e->offset, size = e->size;
        GiveRecord(map, e);
        CommitExtent(map, offset, size);
    }
}

// Leaves end and blockSize as they are; ArchiveSpaceRebuild sets them itself.
void ArchiveSpaceClear(ArchiveSpaceMap* map) {
    KV_ASSERT(map);
    BTreeClear(&map->bySize);
    BTreeClear(&map->byOffset);
    FreeList(map, map->pending);
    FreeList(map, map->released);
}

// Extents must be sorted by offset, block-aligned, disjoint and inside fileSize. A false return
// leaves the map partly built, so it must be rebuilt or cleared before use. With hold the gaps
// stay in released until the caller commits.
bool ArchiveSpaceRebuild(ArchiveSpaceMap* map, u32 blockSize, u32 count,
                         const ArchiveUsedExtent* extents, u64 fileSize, bool hold) {
    KV_ASSERT(map && (count == 0 || extents));
    KV_ASSERTM(blockSize && (blockSize & (blockSize - 1)) == 0, "ArchiveSpace");
    ArchiveSpaceClear(map);
    map->blockSize = blockSize;
    map->end = 0;
    for (u32 i = 0; i < count; ++i) {
        const ArchiveUsedExtent& e = extents[i];
        if (e.size == 0) continue;
        // Subtracting the offset only after checking it against fileSize avoids overflow in offset
        // + size.
        if (e.offset < map->end || e.offset > fileSize || e.size > fileSize - e.offset) return false;
        if (e.offset % blockSize) return false;
        // With block 512 and used extents of 1000 bytes at 0 and 512 at 2048, end is first 1024,
        // the gap 1024..2048 is queued, and end becomes 2560.
        if (e.offset > map->end) QueueFree(map, map->end, e.offset - map->end);
        map->end = e.offset + RoundUp(e.size, blockSize);
    }
    ArchiveSpaceRelease(map);
    if (!hold) ArchiveSpaceCommit(map);
    return true;
}
