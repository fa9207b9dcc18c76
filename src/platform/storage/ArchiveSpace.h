#pragma once
// The data archive's free-space allocator. Extents are whole blocks; freed space
// waits on a pending list, moves to a released list when a commit starts and
// becomes free only when that commit has completed, so a commit never writes over
// what the last committed metadata still names.

#include "base/rtl/List.h"
#include "platform/storage/BTree.h"

// A free extent as both B-trees hold it (16 bytes).
struct ArchiveFreeExtent {
    u64 offset;
    u32 size;
    u32 spare;
};

// A freed extent on the pending or released list.
struct ArchiveSpaceExtent {
    u64 offset;
    u64 size;  // rounded up to the block size
    TLink link;
};

// One used extent handed to the rebuild (entries of size 0 are skipped).
struct ArchiveUsedExtent {
    u64 offset;
    u32 size;
};

// A single free extent never grows beyond this, so sizes stay far from the
// limits of the 32-bit size order. Neighbours beyond it simply stay apart.
constexpr u32 kArchiveSpaceMaxFree = 0x40000000;
constexpr u32 kArchiveSpaceKeepRecords = 16;

struct ArchiveSpaceMap {
    u32 blockSize = 0;
    u32 keptRecords = 0;
    u64 end = 0;  // no used or free extent lies at or beyond it
    TList<ArchiveSpaceExtent> pending{ListLinkOffset(&ArchiveSpaceExtent::link)};
    TList<ArchiveSpaceExtent> released{ListLinkOffset(&ArchiveSpaceExtent::link)};
    TList<ArchiveSpaceExtent> kept{ListLinkOffset(&ArchiveSpaceExtent::link)};
    BTree bySize;    // size, then offset
    BTree byOffset;  // offset, then size

    ArchiveSpaceMap();
    ~ArchiveSpaceMap();
    ArchiveSpaceMap(const ArchiveSpaceMap&) = delete;
    ArchiveSpaceMap& operator=(const ArchiveSpaceMap&) = delete;
};

// Best fit among the free extents, else at the end of used space.
u64 ArchiveSpaceAlloc(ArchiveSpaceMap* map, u32 size);
// Queues the extent on the pending list.
void ArchiveSpaceFree(ArchiveSpaceMap* map, u64 offset, u32 size);
// A commit starts: the pending extents move behind the released ones.
void ArchiveSpaceRelease(ArchiveSpaceMap* map);
// A commit completed: the released extents become free (merged with neighbours,
// or given back to the end of used space).
void ArchiveSpaceCommit(ArchiveSpaceMap* map);
void ArchiveSpaceClear(ArchiveSpaceMap* map);
// Builds the map from the used extents, sorted by offset. Fails (false) when two
// overlap, one is not block-aligned or one ends beyond the file. hold: the
// space between them (where older metadata generations lie) stays out of use
// until the next commit completes, as space freed before that commit would.
bool ArchiveSpaceRebuild(ArchiveSpaceMap* map, u32 blockSize, u32 count,
                         const ArchiveUsedExtent* extents, u64 fileSize, bool hold = false);
inline u64 ArchiveSpaceGetEnd(const ArchiveSpaceMap* map) { return map->end; }
