/*
 * Parses the composite data file into three tables: a grid of cells per race, one shared pool of
 * ids that the cells point into, and the records in file order. CpsDataWalk checks the bounds and
 * reports each piece through callbacks, so the table layout stays out of the walker. A load clears
 * the old tables first and moves the new ones in only after a full parse, so readers see a whole
 * file or nothing. Pointers from the getters lead into the tables and end with the next load or
 * clear.
 */
#include "avatars/CpsData.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstChar.h"
#include "platform/storage/File.h"

#include <cstdio>
#include <vector>

namespace {

struct Cell {
    u16 count, offset;
};

struct Tables {
    std::vector<std::vector<Cell>> races;  // 11 x 20 cells each
    std::vector<u16> pool;
    std::vector<CpsRecord> records;
};

Tables& T() {
    static Tables t;
    return t;
}

u32 ReadU16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}

u32 ReadU32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// The loader's own callbacks: they fill a scratch set of tables, which
// replaces the loaded one only when the whole file parses.
u32 OnRaceCount(void* caller, u32 races) {
    static_cast<Tables*>(caller)->races.assign(races, std::vector<Cell>(kCpsProfessionCount * kCpsTypeCount));
    return 1;
}

u32 OnList(void* caller, u32 race, u32 profession, u32 type, u32 count, const u8* ids) {
    Tables& t = *static_cast<Tables*>(caller);
    const size_t offset = t.pool.size();
    // A list whose offset or end would not fit the 16-bit cells refuses the file.
    if (offset + count >= kCpsPoolLimit) return 0;
    // Grows in steps of 128 ids: a need of 130 reserves 256.
    if (t.pool.capacity() < offset + count) t.pool.reserve((offset + count + 127) / 128 * 128);
    for (u32 i = 0; i < count; ++i) t.pool.push_back(u16(ReadU16(ids + 2 * i)));
    // Cells lie by profession, then type: profession 2, type 5 is cell 2 * 20 + 5 = 45.
    // CpsDataGetCell uses the same formula.
    t.races[race][profession * kCpsTypeCount + type] = {u16(count), u16(offset)};
    return 1;
}

u32 OnRecord(void* caller, u32 header) {
    CpsRecord r{};
    r.words[0] = header;
    static_cast<Tables*>(caller)->records.push_back(r);
    return 1;
}

// The header is word 0, so presence bit b fills word b + 1; the bits stop at 10, which keeps the
// index within the twelve words. OnRecord must have pushed the record first.
u32 OnField(void* caller, u32 value, u32 bit) {
    // An id no archive name can hold names no file: the field stays empty.
    static_cast<Tables*>(caller)->records.back().words[bit + 1] = value <= kCpsLastFileId ? value : 0;
    return 1;
}

constexpr CpsDataWalkProcs kLoader{OnRaceCount, OnList, OnRecord, OnField};

char s_failure[160];

// The text lives in one static buffer, so the next failure overwrites it.
const char* Failure(const char* what, u32 fileId, u32 size) {
    std::snprintf(s_failure, sizeof s_failure, "%s (file %u, %u bytes)", what, fileId, size);
    return s_failure;
}

}  // namespace

// The layout is one byte with the race count, then for every race 11 x 20 lists of a 16-bit count
// and that many ids, then records up to the end. A callback that returns 0 ends the walk with 0.
u32 CpsDataWalk(const u8* data, u32 size, const CpsDataWalkProcs& procs, void* caller) {
    const u8* p = data;
    const u8* end = data + size;
    if (!data || size < 1) return 0;
    const u32 races = *p++;
    if (!procs.raceCount(caller, races)) return 0;
    for (u32 race = 0; race < races; ++race)
        for (u32 profession = 0; profession < kCpsProfessionCount; ++profession)
            for (u32 type = 0; type < kCpsTypeCount; ++type) {
                if (end - p < 2) return 0;
                const u32 count = ReadU16(p);
                p += 2;
                // Compared in ids before the pointer moves, so a count past the end cannot carry
                // it out of the buffer.
                if (u32(end - p) / 2 < count) return 0;
                if (!procs.list(caller, race, profession, type, count, p)) return 0;
                p += 2 * count;
            }
    while (end - p >= 4) {
        const u32 header = ReadU32(p);
        p += 4;
        if (!procs.record(caller, header)) return 0;
        // One value follows per set bit, lowest first: bits 0x021 bring two values, for fields 0
        // and 5, which are the geometry words 1 and 6.
        for (u32 bits = header & kCpsHeaderPresence; bits; bits &= bits - 1) {
            if (end - p < 4) return 0;
            const u32 value = ReadU32(p);
            p += 4;
            if (!procs.field(caller, value, u32(__builtin_ctz(bits)))) return 0;
        }
    }
    return 1;
}

u32 CpsDataLoadBytes(const u8* data, u32 size) {
    CpsDataClear();
    Tables scratch;
    if (!CpsDataWalk(data, size, kLoader, &scratch)) return 0;
    T() = std::move(scratch);
    return 1;
}

void CpsDataClear() {
    T() = Tables{};
}

u32 CpsDataLoad(u32 fileId, const char** failure) {
    KV_ASSERT(failure);
    CpsDataClear();
    HFile file = ArchiveHasDefault() ? FileOpenId(fileId, kFileRead, nullptr) : nullptr;
    if (!file) {
        *failure = Failure("Failed to open composite data file", fileId, 0);
        return 0;
    }
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    const u32 read = data != nullptr;
    const u32 parsed = read && CpsDataLoadBytes(data, size);
    // The parser has copied what it keeps, and the data goes back while its file handle is still
    // held.
    if (data) FileFreeData(file, data);
    HandleFree(file);
    if (!read) {
        *failure = Failure("Failed to read composite data file", fileId, 0);
        return 0;
    }
    if (!parsed) {
        // Deleted, so that the file cache fetches it again next time.
        ArchiveFileDelete(nullptr, fileId);
        *failure = Failure("Failed to parse composite data file (corrupt)", fileId, size);
        return 0;
    }
    return 1;
}

const u16* CpsDataGetCell(u32 type, u32 race, u32 profession, u32* count) {
    KV_ASSERTM(type < kCpsTypeCount && profession < kCpsProfessionCount && count, "CpsData");
    *count = 0;
    const Tables& t = T();
    if (race >= t.races.size()) return nullptr;
    const Cell& c = t.races[race][profession * kCpsTypeCount + type];
    if (!c.count) return nullptr;
    *count = c.count;
    return t.pool.data() + c.offset;
}

const u16* CpsDataGetCompositeList(u32 type, u32 race, u32 profession, u32* count) {
    KV_ASSERTM(type < kCpsTypeCount && profession < kCpsProfessionCount && count, "CpsData");
    *count = 0;
    const u32 races = u32(T().races.size());
    if (race >= races) return nullptr;
    if (const u16* ids = CpsDataGetCell(type, race, profession, count)) return ids;
    // Chapters count from 1 and races from 0; a chapter of 0 or one past the file's races ends at
    // race 0.
    const u32 chapter = ConstCharGetProfessionChapter(profession);
    u32 home = chapter ? chapter - 1 : 0;
    if (home >= races) home = 0;
    return CpsDataGetCell(type, home, profession, count);
}

u32 CpsDataGetRaceCount() {
    return u32(T().races.size());
}

const CpsRecord* CpsDataGetComposite(u32 id) {
    const auto& records = T().records;
    // Id 0 means no composite, so record 0 is not handed out here although it takes up an index.
    if (id == 0 || id >= records.size()) {
        LogPrintA(2, "CpsData: composite %u is not in the composite data (%u records)", id, u32(records.size()));
        return nullptr;
    }
    return &records[id];
}

const CpsRecord* CpsDataGetComposites(u32* count) {
    KV_ASSERTM(count, "CpsData");
    *count = u32(T().records.size());
    return T().records.empty() ? nullptr : T().records.data();
}

void CpsDataGetFileName(u32 fileId, char16_t* name, u32 capacity) {
    KV_ASSERTM(fileId != 0 && s32(fileId) > 0 && name && capacity >= 4, "CpsData");
    FileIdToName(fileId, name);
}

// Fields 0, 5 and 10 are the geometry files; a field is the record's word less one.
u32 CpsDataIsTextureField(u32 field) {
    return (field >= 1 && field <= 4) || (field >= 6 && field <= 9);
}
