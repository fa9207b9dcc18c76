/*
 * Keeps material images in counted blocks and decodes their parameter and layer chunks. An image
 * from memory is shared by content; a named file gets an empty block and a record on a pending
 * list. GrMaterialPoll steps that list without waiting, while the header check and the chunk
 * search finish a pending read first, so the parsers never work on a half-loaded block. Block and
 * record point at each other uncounted: the block's references decide the lifetime, and its
 * destructor deletes the record.
 */
#include "graphics/material/GrMatFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "platform/storage/File.h"

class CIGrMaterialFile {
public:
    std::u16string name;
    HHandle file = nullptr;             // open while the file is being read
    CIGrMaterialData* data = nullptr;  // the block it fills (not counted)
    // True exactly while the record is on Files().pending; LeavePending relies on this, because
    // erasing a record that is not listed would be undefined.
    bool pending = true;
};

namespace {

// Blocks made from memory, keyed by content hash and held without a reference. Different contents
// may share a hash, hence the multimap.
std::unordered_multimap<u32, CIGrMaterialData*>& DataBlocks() {
    static std::unordered_multimap<u32, CIGrMaterialData*> table;
    return table;
}

u32 Read32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

constexpr u32 kSortCodes[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};

struct FileTable {
    std::unordered_map<std::u16string, CIGrMaterialFile*> byName;
    std::vector<CIGrMaterialFile*> pending;  // in stepping order
};

// Never destroyed, so a material released by another module's exit clean-up
// still finds its record's table.
FileTable& Files() {
    static FileTable* table = new FileTable;
    return *table;
}

// Every material made from a file should have been released by the end; a
// shutdown order that leaves one is reported, not fatal.
struct ExitCheck {
    ~ExitCheck() {
        for (const auto& [name, record] : Files().byName) {
            std::string shown(name.size() * 3 + 1, '\0');
            StrToUtf8(shown.data(), name.c_str(), u32(shown.size()));
            LogPrintA(2, "Material file '%s' still loaded at exit", shown.c_str());
        }
    }
};

u32 (*g_sizeProbe)(HHandle) = FileGetSize;

std::string Shown(const std::u16string& name) {
    if (const u32 id = FileNameToId(name.c_str())) {
        char text[16];
        std::snprintf(text, sizeof text, "%#08x", id);
        return text;
    }
    std::string shown(name.size() * 3 + 1, '\0');
    StrToUtf8(shown.data(), name.c_str(), u32(shown.size()));
    return shown.c_str();
}

void LeavePending(CIGrMaterialFile* f) {
    if (!f->pending) return;
    auto& list = Files().pending;
    list.erase(std::find(list.begin(), list.end(), f));
    f->pending = false;
}

// Takes the record out of both tables before freeing it, so neither a name lookup nor a poll can
// reach it afterwards.
void DestroyRecord(CIGrMaterialFile* f) {
    auto& names = Files().byName;
    auto it = names.find(f->name);
    if (it != names.end() && it->second == f) names.erase(it);
    LeavePending(f);
    HandleClose(f->file);
    delete f;
}

}  // namespace

CIGrMaterialData::~CIGrMaterialData() {
    if (file) DestroyRecord(file);
    // A block made for a file keeps hash 0 and was never entered here, so the search finds nothing
    // for it. Comparing pointers leaves other blocks with the same hash in place.
    auto [first, last] = DataBlocks().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second == this) {
            DataBlocks().erase(it);
            break;
        }
    }
}

CIGrMaterialData* GrMaterialDataCreate(u32 size, const void* bytes) {
    const u32 hash = HashKeyFromBytes(bytes, size);
    auto [first, last] = DataBlocks().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        CIGrMaterialData* d = it->second;
        // The hash only picks candidates. An empty image skips memcmp, whose pointers could be
        // null.
        if (d->bytes.size() == size && (size == 0 || std::memcmp(d->bytes.data(), bytes, size) == 0)) {
            d->AddRef();
            return d;
        }
    }
    auto* d = new CIGrMaterialData();
    const u8* p = static_cast<const u8*>(bytes);
    d->bytes.assign(p, p + size);
    d->hash = hash;
    DataBlocks().emplace(hash, d);
    d->AddRef();
    return d;
}

// The block is const to the caller, yet its bytes may change here: the step writes through the
// record's own pointer.
void GrMaterialDataFinishRead(const CIGrMaterialData* data) {
    if (data->file && data->file->pending) GrMaterialFileStep(data->file, 1);
}

const char* GrMaterialDataCheckHeader(const CIGrMaterialData* data) {
    GrMaterialDataFinishRead(data);
    if (data->bytes.size() < 8) return "No or insufficient data";
    if (Read32(data->bytes.data()) != kAmatSignature) return "Incorrect signature";
    if (Read32(data->bytes.data() + 4) != kAmatVersion) return "Incorrect version";
    return "";
}

const u8* GrMaterialDataFindChunk(const CIGrMaterialData* data, u32 chunkId) {
    GrMaterialDataFinishRead(data);
    const u64 size = data->bytes.size();
    if (size < 16) return nullptr;
    const u8* base = data->bytes.data();
    u64 pos = 8;
    while (pos + 8 <= size) {
        const u64 payload = Read32(base + pos + 4);
        // The sums are 64-bit, so a huge payload size cannot wrap and pass. In a 40-byte image a
        // chunk at 8 with payload 24 ends at 40 and fits; payload 25 ends the search.
        if (pos + 8 + payload > size) return nullptr;  // a chunk that runs past the image
        if (Read32(base + pos) == chunkId) return base + pos;
        pos += 8 + payload;
    }
    return nullptr;
}

// The result is reset before any check, so after a 0 it holds zero counts and sort order 2. The
// block's params change only on success.
u32 GrMaterialParseParams(CIGrMaterialData* data, GrMatParams* out) {
    *out = {0, 0, 0, 2, 0, 0};
    const u8* chunk = GrMaterialDataFindChunk(data, kChunkGrmt);
    if (!chunk || Read32(chunk + 4) < 24) return 0;
    const u8* p = chunk + 8;
    if (p[0] > 8) {
        LOG_KEYED(0, "Material texArrayRange %u invalid.", u32(p[0]));
        return 0;
    }
    if (p[2] > 8) {
        LOG_KEYED(0, "Material texTransformRange %u invalid.", u32(p[2]));
        return 0;
    }
    // Each file flag is spread to its shading bits, some to more than one: 0x9 gives 0x4000 |
    // 0x300000 = 0x304000. Either bit of 0x6 is enough for 0x80000.
    const u32 fileFlags = u32(p[4]) | u32(p[5]) << 8;
    u32 s = 0;
    if (fileFlags & 0x1) s |= 0x4000;
    if (fileFlags & 0x6) s |= 0x80000;
    if (fileFlags & 0x8) s |= 0x300000;
    if (fileFlags & 0x10) s |= 0x40000000;
    if (fileFlags & 0x20) s |= 0x20000;
    if (fileFlags & 0x40) s |= 0x100000;
    if (fileFlags & 0x80) s |= 0x4000000;
    if (fileFlags & 0x100) s |= 0x400000;
    out->coordSetCount = p[0];
    out->textureCount = p[1];
    out->transformCount = p[2];
    out->sortOrder = p[3] < 12 ? kSortCodes[p[3]] : 2;
    out->cubeMask = u32(p[6]) | u32(p[7]) << 8;
    out->addedFlags = s;
    for (u32 i = 0; i < 4; ++i) data->params[i] = Read32(p + 8 + 4 * i);
    return 1;
}

// Codes 0 to 5 stay, 6 to 14 move up by one, and 15 fills the gap at 6. Codes from 16 up give 0.
u32 GrMatFileOp(u32 code) {
    static const u32 kOps[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    return code < 16 ? kOps[code] : 0;
}

u32 GrMatFileLayerFlags(u32 f) {
    u32 r = f & 0x3;
    if (f & 0x200000) r |= 0x4;
    r |= (f & 0xFFFC) << 1;
    if (f & 0x10000) r |= 0x20000;
    if (f & 0x20000) r |= 0x40000;
    if (f & 0x100000) r |= 0x200000;
    const u32 ops = r & 0x7;
    if (ops & (ops - 1)) r &= ~0x7u;
    if ((r & 0x28) == 0x28) r &= ~0x28u;
    if ((r & 0x50) == 0x50) r &= ~0x50u;
    // The low three bits and the 0x78 group need each other, so this comes after the steps that
    // may empty either. File flags 0x15 give 0x29; the 0x28 pair is cleared, 0x1 is left without a
    // partner, and the result is 0.
    if (!(r & 0x7)) r &= ~0x78u;
    if (!(r & 0x78)) r &= ~0x7u;
    return r;
}

u32 GrMaterialParseLayers(const CIGrMaterialData* data, GrMatLayers* out) {
    out->count = 0;
    const u8* chunk = GrMaterialDataFindChunk(data, kChunkGrsn);
    if (!chunk) return 0;
    // Measured from the chunk header. The least is 32: that header (8), the count (4) and five
    // array offsets (20).
    const u64 end = 8 + u64(Read32(chunk + 4));
    if (end < 32) return 0;
    const u32 n = Read32(chunk + 8);
    if (n == 0 || n > 32) return 0;
    const u8* arrays[5];
    for (u32 j = 0; j < 5; ++j) {
        const u64 field = 12 + 4 * j;
        // An offset counts from its own field, not from the chunk. With two layers, 20 stored in
        // the field at 12 puts the array at 32 to 40, so the payload must be at least 32 bytes.
        const u64 start = field + Read32(chunk + field);
        if (start + 4 * u64(n) > end) return 0;
        arrays[j] = chunk + start;
    }
    for (u32 i = 0; i < n; ++i) {
        out->ops[i] = GrMatFileOp(Read32(arrays[0] + 4 * i));
        s32 coord = s32(Read32(arrays[1] + 4 * i));
        if (coord < -3) coord = -2;
        out->coords[i] = coord;
        out->transforms[i] = s32(Read32(arrays[2] + 4 * i));
        out->flags[i] = GrMatFileLayerFlags(Read32(arrays[3] + 4 * i));
        out->slots[i] = Read32(arrays[4] + 4 * i);
    }
    out->count = n;
    return 1;
}

CIGrMaterialFile* GrMaterialFileFind(const char16_t* name) {
    auto& names = Files().byName;
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

CIGrMaterialData* GrMaterialFileOpenData(const char16_t* name) {
    static ExitCheck exitCheck;
    if (CIGrMaterialFile* found = GrMaterialFileFind(name)) {
        found->data->AddRef();
        return found->data;
    }
    auto* data = new CIGrMaterialData();
    data->fromFile = 1;
    data->AddRef();
    auto* f = new CIGrMaterialFile();
    f->name = name;
    f->data = data;
    Files().byName.emplace(f->name, f);
    Files().pending.push_back(f);
    // The block learns of its record only if the record survives the step. Otherwise its pointer
    // stays null, the destructor does not delete the record twice, and a later open of the name
    // tries the file again.
    if (GrMaterialFileStep(f, 0)) data->file = f;
    else DestroyRecord(f);
    return data;
}

u32 GrMaterialFileStep(CIGrMaterialFile* f, u32 blocking) {
    if (!f->pending) return 1;
    if (!f->file) {
        f->file = FileOpen(f->name.c_str(), kFileRead, nullptr);
        if (!f->file) {
            LeavePending(f);
            // A missing file id keeps its record, so later opens share the same empty block. For a
            // plain name the 0 below makes the opener discard the record.
            if (FileNameToId(f->name.c_str())) return 1;
            LogPrintA(2, "Material '%s' file not found", Shown(f->name).c_str());
            return 0;
        }
        LeavePending(f);
        Files().pending.push_back(f);
        f->pending = true;
    }
    // Size 0 counts as not ready: the record stays pending with its file open for a later step. A
    // blocking step goes straight to the read.
    if (!blocking && g_sizeProbe(f->file) == 0) return 1;
    u32 size = 0;
    const u8* bytes = static_cast<const u8*>(FileRead(f->file, &size));
    const char* reason = nullptr;
    if (!bytes || size < 8) reason = "No or insufficient data";
    else if (Read32(bytes) != kAmatSignature) reason = "Incorrect signature";
    else if (Read32(bytes + 4) != kAmatVersion) reason = "Incorrect version";
    else f->data->bytes.assign(bytes, bytes + size);
    if (reason) {
        LogPrintA(2, "Failed to load material from '%s': %s", Shown(f->name).c_str(), reason);
    }
    // The block has its own copy by now. Freeing needs the handle, so it must come before the
    // close.
    if (bytes) FileFreeData(f->file, bytes);
    HandleClose(f->file);
    f->file = nullptr;
    // A refused file ends here too and is not read again; its block stays empty, and the header
    // check then reports insufficient data.
    LeavePending(f);
    return 1;
}

const char16_t* GrMaterialDataFileName(const CIGrMaterialData* data) {
    return data->file ? data->file->name.c_str() : nullptr;
}

void GrMaterialPoll() {
    // A step takes its record off the list or moves it to the end: walk a copy.
    const std::vector<CIGrMaterialFile*> list = Files().pending;
    // A step deletes no record, so the copied pointers stay valid during the walk.
    for (CIGrMaterialFile* f : list) GrMaterialFileStep(f, 0);
}

u32 GrMaterialFileCount() {
    return u32(Files().byName.size());
}

u32 GrMaterialFilePendingCount() {
    return u32(Files().pending.size());
}

void GrMaterialSetFileSizeProbe(u32 (*probe)(HHandle file)) {
    g_sizeProbe = probe ? probe : FileGetSize;
}
