#pragma once
// The dependency table: for every content file id, the base id of its current
// version on the file servers and the file ids it needs. The table is itself a
// file (file id 0x1001) fetched like any other, and it is outside bytes: a
// table that breaks its own rules is refused as a whole and nothing of it is
// kept, so the caller can treat it as a corrupt file and fetch it again.
//
// File layout (little-endian u32 words): a header 0, then records to the end,
// each {base id, file id, dependency file ids..., 0}.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

constexpr u32 kFcDepTableFileId = 0x1001;

// Parse results. 1..5 are the format's own errors; 6 and 7 are tables that
// parse but contradict themselves.
constexpr u32 kFcDepOk = 0;
constexpr u32 kFcDepShort = 1;         // no data, under 4 bytes, or a record's two ids do not fit
constexpr u32 kFcDepBadHeader = 2;     // the header is not 0
constexpr u32 kFcDepZeroBaseId = 3;
constexpr u32 kFcDepZeroFileId = 4;
constexpr u32 kFcDepUnterminated = 5;  // a dependency list runs past the end
constexpr u32 kFcDepDuplicate = 6;     // a file id with two records (here or already loaded)
constexpr u32 kFcDepMissing = 7;       // a dependency without a record of its own

struct FcPair {
    u32 baseId;
    u32 fileId;
};

// Adds every record of a table -> kFcDepOk or an error (then nothing was added).
u32 FcDepParse(u32 size, const u8* data);
// Reads a table into {base id, file id} pairs without keeping records
// (pairs is emptied first) -> kFcDepOk or an error (pairs left empty).
u32 FcDepReadPairs(u32 size, const u8* data, TArray<FcPair>& pairs);

// Reused by one caller across expansions; destroyed with FcDepContextFree.
struct FcDepContext;
void FcDepContextFree(FcDepContext* context);

// Rewrites pairs {0 or any, file id} into their closure {base id, file id}:
// each file once, after everything it needs, the first request's closure
// first. Ids the table does not list are dropped. withoutDependencies keeps
// the given files only. *context is created on first use.
void FcDepExpand(TArray<FcPair>& pairs, FcDepContext** context, u32 withoutDependencies);
// Appends the pair of every record, in table order.
void FcDepAllFiles(TArray<FcPair>& pairs);
// The current base id of a file id -> 1, or 0 when the table does not list it.
u32 FcDepFind(u32 fileId, u32* baseId);
// Number of records held.
u32 FcDepCount();
void FcDepClear();
