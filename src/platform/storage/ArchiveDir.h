#pragma once
// The data archive's directory: file ids -> MFT head entries. Several ids may
// name one head; the directory knows per head which ids name it. On disk it is
// one stream of 8-byte records {u32 id, u32 head}, free slots stored as {0, 0};
// in memory it is that record array plus a hash over it.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct ArchiveDirRecord {
    u32 id;
    u32 head;
};

// Nodes link by index into the directory's node array (0: none), so a link is
// 32 bits: a million ids cost 24 bytes each, not 40.
struct ArchiveDirNode {
    u32 prev;  // ids of the same head
    u32 next;
    u32 bucketNext;
    u32 id;
    u32 slot;
    u32 head;
};

struct ArchiveDirHead {
    u32 first;
    u32 count;
};

// One record of DirList.
struct ArchiveDirFile {
    u32 lowId;
    u32 highId;
    u32 head;
};

struct ArchiveDirectory {
    TPagedArray<ArchiveDirRecord> records;
    TArray<u32> freeSlots;
    u32* buckets = nullptr;  // first node of each chain
    u32 bucketCapacity = 0;
    u32 mask = 0;  // bucket count - 1
    u32 freeNodes = 0;
    TPagedArray<ArchiveDirNode> nodes;  // node 0 stands for none
    TPagedArray<ArchiveDirHead> heads;

    ArchiveDirectory() = default;
    ~ArchiveDirectory();
    ArchiveDirectory(const ArchiveDirectory&) = delete;
    ArchiveDirectory& operator=(const ArchiveDirectory&) = delete;
};

// What DirLoad needs of the archive: the synchronous read and the MFT's used heads.
struct ArchiveDirLoadIo {
    void (*read)(void* user, void* buffer, u64 offset, u32 size);
    // The first used head above index (and at least 16), 0 when there is none.
    u32 (*nextUsedHead)(void* user, u32 index);
    void (*freeChain)(void* user, u32 head);
    void* user;
    u32 headLimit;  // the MFT's entry count: no head lies at or above it
};

// id 0 or an id already present is a fatal assertion.
void DirInsert(ArchiveDirectory* dir, u32 id, u32 head);
// 1 when the id was present; *head is its head when it was the head's last id, else 0.
u32 DirRemove(ArchiveDirectory* dir, u32 id, u32* head);
void DirRemoveHead(ArchiveDirectory* dir, u32 head);
u32 DirLookup(const ArchiveDirectory* dir, u32 id);
u32 DirGetIdRange(const ArchiveDirectory* dir, u32 id, u32* lowest, u32* highest);
// Appends one record per head that any id names, in bucket order.
void DirList(const ArchiveDirectory* dir, TArray<ArchiveDirFile>& out);
void DirClear(ArchiveDirectory* dir);
void DirReset(ArchiveDirectory* dir);
void DirRehash(ArchiveDirectory* dir);
// Reads and checks the stream, rebuilds the hash and reconciles it with the
// MFT's used heads. false: wrong length or CRC, or a repeated id.
bool DirLoad(ArchiveDirectory* dir, const ArchiveDirLoadIo& io, u64 offset, u32 size, u32 crc);
// The on-disk form: 8 bytes per slot, little-endian.
void DirSerialize(const ArchiveDirectory* dir, u8* out);
// Slots first .. first + count - 1 of it.
void DirSerializeSlots(const ArchiveDirectory* dir, u32 first, u32 count, u8* out);
inline u32 DirSlotCount(const ArchiveDirectory* dir) { return dir->records.Count(); }
inline u32 DirBucketCount(const ArchiveDirectory* dir) { return dir->mask + 1; }
