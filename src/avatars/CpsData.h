#pragma once
// The composite data file: for every race, profession and composite type the
// list of composite ids that exist, and one record of twelve words per
// composite id (header, geometry and texture files of both sexes). Read once at
// start-up and read-only afterwards; game thread.

#include "base/rtl/Types.h"

constexpr u32 kCpsDataFileId = 13290;
constexpr u32 kCpsTypeCount = 20;
constexpr u32 kCpsProfessionCount = 11;
constexpr u32 kCpsRecordWords = 12;
constexpr u32 kCpsFieldCount = 11;      // words 1..11 are fields 0..10
constexpr u32 kCpsPoolLimit = 65536;    // pool offsets are 16 bits
constexpr u32 kCpsItemType = 14;        // types from here on are wearable items
constexpr u32 kCpsLastFileId = 65280u * 65280u;  // the highest id an archive name can hold

// Header bits.
constexpr u32 kCpsHeaderPresence = 0x7FF;
constexpr u32 kCpsHeaderDyeWithoutMask = 0x800;
constexpr u32 kCpsHeaderOverlay = 0x4000;
constexpr u32 kCpsHeaderDev = 0x20000;

// Words of a record.
enum : u32 {
    kCpsWordHeader = 0,
    kCpsWordGeometry0 = 1,  // textures of sex 0 in words 2..5
    kCpsWordGeometry1 = 6,  // textures of sex 1 in words 7..10
    kCpsWordGeometryBoth = 11,
};

struct CpsRecord {
    u32 words[kCpsRecordWords];
    u32 Header() const { return words[0]; }
    u32 Type() const { return words[0] >> 22; }
    u32 Profession() const { return (words[0] >> 18) & 0xF; }
};

// What the walker hands its caller; each returns 0 to stop the walk as failed.
struct CpsDataWalkProcs {
    u32 (*raceCount)(void* caller, u32 races);
    // ids: `count` little-endian u16 values.
    u32 (*list)(void* caller, u32 race, u32 profession, u32 type, u32 count, const u8* ids);
    u32 (*record)(void* caller, u32 header);
    // The value of presence bit `bit` of the last record.
    u32 (*field)(void* caller, u32 value, u32 bit);
};
// 1 when the bytes parse to their end (fewer than 4 trailing bytes ignored).
u32 CpsDataWalk(const u8* data, u32 size, const CpsDataWalkProcs& procs, void* caller);

// Frees what was loaded before, reads the file whole from the default archive
// and parses it. 1 when loaded. Otherwise 0 and `failure` (static text) says
// why; an unparsable file has been deleted from the archive, so that it is
// fetched again.
u32 CpsDataLoad(u32 fileId, const char** failure);
// Parses bytes into the tables as the load does; 1 when they parse. On failure
// the tables are empty.
u32 CpsDataLoadBytes(const u8* data, u32 size);
void CpsDataClear();

// The id list of (type 0..19, race, profession 0..10), or null with count 0.
// An empty cell falls back to the profession's home race; a race past the
// file's races is empty.
const u16* CpsDataGetCompositeList(u32 type, u32 race, u32 profession, u32* count);
// The cell itself, without the fallback.
const u16* CpsDataGetCell(u32 type, u32 race, u32 profession, u32* count);
u32 CpsDataGetRaceCount();
// The record of a composite id; null (logged) for 0 and ids past the records,
// which come from the server.
const CpsRecord* CpsDataGetComposite(u32 id);
const CpsRecord* CpsDataGetComposites(u32* count);
// The short archive name of a composite file; capacity at least 4.
void CpsDataGetFileName(u32 fileId, char16_t* name, u32 capacity);
u32 CpsDataIsTextureField(u32 field);
