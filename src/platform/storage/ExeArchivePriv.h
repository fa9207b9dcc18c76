#pragma once
// Inside the data archive: the on-disk layouts, the record and the MFT,
// directory and repair steps shared by ExeArchive.cpp and ExeArchiveRepair.cpp.

#include "platform/storage/ArchiveDir.h"
#include "platform/storage/ArchiveSpace.h"
#include "platform/storage/ExeArchive.h"

// ---- On-disk layout ----
constexpr u32 kArchiveMagic = 0x1A4E5133;  // bytes 0x33 'Q' 'N' 0x1A
constexpr u32 kArchiveHeaderSize = 32;
constexpr u32 kArchiveHeaderTail = 16;     // bytes 16..31, rewritten in place
constexpr u32 kArchiveBlockSize = 512;     // of every archive created here
constexpr u32 kArchiveMaxBlockSize = 65536;
constexpr u32 kArchiveFlagUpdating = 1;    // metadata update in progress
constexpr u32 kArchiveFlagVerify = 2;      // verify every stream at the next open

constexpr u32 kMftMagic = 0x1A74664D;      // "Mft" 0x1A
constexpr u32 kMftEntrySize = 24;
constexpr u32 kMftReserved = 16;           // entries 0..15; files start at 16
constexpr u32 kMftHeaderEntry = 1;
constexpr u32 kMftDirEntry = 2;
constexpr u32 kMftSelfEntry = 3;
constexpr u32 kMftFlagUsed = 1;
constexpr u32 kMftFlagHead = 2;
// The MFT CRC leaves entry 3 (bytes 72..95) out.
constexpr u32 kMftCrcGapStart = 72;
constexpr u32 kMftCrcGapEnd = 96;
// An MFT whose byte size still fits the header's 32-bit field.
constexpr u32 kMftMaxEntries = 0xFFFFFFFF / kMftEntrySize;

constexpr u32 kArchiveRepairWindow = 1048576;

struct ArchiveHeader {
    u32 magic;
    u32 headerSize;
    u32 blockSize;
    u32 headerCrc;
    u64 mftOffset;
    u32 mftSize;
    u32 flags;
};

struct MftEntry {
    u64 offset;   // block-aligned; 0 when size is 0
    u32 size;     // stored bytes, trailer included
    u16 trailer;  // trailer bytes at the end of the stored bytes
    u8 flags;     // kMftFlagUsed, kMftFlagHead
    u8 stream;
    u32 next;     // next entry of the same file, 0 at the end
    u32 crc;      // of the stored bytes, 0 for an empty stream
};

struct ExeArchiveRec {
    ArchiveSpaceMap space;
    ArchiveDirectory dir;
    ArchiveHeader header{};
    u32 mftGeneration = 0;  // entry 0
    u32 mftMagic = 0;
    TPagedArray<MftEntry> mft;  // entry 0 is a placeholder; its fields are above
    TArray<u32> mftFree;    // free indices of 16 and above, last freed on top
    ArchiveIoCallbacks io{};
    void* user = nullptr;
    bool autoFlush = true;
    bool dirty = false;
    u32 commitState = 0;    // 0 idle, 1 MFT written and flushing, 2 header written and flushing
};

inline bool MftIsUsed(const MftEntry& e) { return e.flags & kMftFlagUsed; }
inline bool MftIsHead(const MftEntry& e) { return (e.flags & 3) == 3; }

void ArchiveHeaderPack(const ArchiveHeader& h, u8 out[kArchiveHeaderSize]);
// Reads and checks the header; *verify tells whether every stream must be checked.
bool ArchiveHeaderCheck(ExeArchiveRec* rec, u64 fileSize, bool* verify);
// Loads and checks the MFT at (offset, size); -> its generation, 0 when it fails.
u32 MftLoad(ExeArchiveRec* rec, u64 offset, u32 size, u64 fileSize);
// Only the header, reserved entries and CRC of the MFT at (offset, size), without
// loading it; -> its generation, 0 when they fail.
u32 MftCheck(ExeArchiveRec* rec, u64 offset, u32 size, u64 fileSize);
// The directory of the loaded MFT: required when a file entry is used, else reset.
bool ArchiveLoadDirectory(ExeArchiveRec* rec);
u32 MftAllocEntry(ExeArchiveRec* rec, u32 head, u32 stream);
void MftFreeChain(ExeArchiveRec* rec, u32 head);
u32 MftFindHead(const ExeArchiveRec* rec, u32 index);
u32 MftNextUsed(const ExeArchiveRec* rec, u32 index, bool headsOnly);
// Frees the old extent, allocates a new one; -> its offset.
u64 MftSetEntry(ExeArchiveRec* rec, u32 index, u32 size, u32 trailer, u32 crc);
u32 MftFindStream(const ExeArchiveRec* rec, u32 head, u32 stream);
void MftPack(const ExeArchiveRec* rec, u8* out);
// Entries first .. first + count - 1 of the packed MFT (entry 0 is its header).
void MftPackEntries(const ExeArchiveRec* rec, u32 first, u32 count, u8* out);
u32 MftComputeCrc(const u8* packed, u32 size);
void MftReset(ExeArchiveRec* rec);
void DirWrite(ExeArchiveRec* rec);
void MftWrite(ExeArchiveRec* rec);

bool ExeArchiveLoad(ExeArchiveRec* rec, u64 fileSize, bool commit, ArchiveProgressProc progress);
// The second half of the load: finds the newest complete MFT when the loaded one is
// not good, then drops every file that has a stream failing its CRC.
bool ExeArchiveRepair(ExeArchiveRec* rec, u64 fileSize, bool commit, ArchiveProgressProc progress,
                      bool mftGood);
void ExeArchiveCreate(ExeArchiveRec* rec);
void ExeArchiveMarkDirty(ExeArchiveRec* rec);
void ExeArchiveFlush(ExeArchiveRec* rec);
