/*
 * Loads an effects table into memory, proves that its offsets stay inside it, and then reads it by
 * plain offset arithmetic. AmetValidate does the proving through Checker, from the header down to
 * the stages of each entry and the arguments of each remap record. The small readers make no
 * checks of their own, so they may run only on a table that passed; AmetPathAt still tests the end
 * of its text. AmetPrepareStages then changes stage words in the same bytes.
 */
#include "models/Amet.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "models/MdlMaterial.h"
#include "platform/storage/File.h"

namespace IAmet {

// The version trace goes nowhere, as every debug trace of the model code.
void Trace(const char*, u32, u32) {}

struct Checker {
    const u8* data;
    u64 size;

    u32 Word(u64 at) const { return LeGet32(data + at); }
    // Subtracts instead of adding, so a large byte count cannot wrap. With a size of 100, 4 bytes
    // fit at 96, and 0 bytes still fit at 100.
    bool Fits(u64 at, u64 bytes) const { return at <= size && bytes <= size - at; }
    // The target of the self-relative field at `at` with room for count
    // elements; ~0 when it does not fit.
    u64 Array(u64 at, u64 count, u64 element) const {
        if (!Fits(at, 4)) return ~u64(0);
        const u64 target = at + Word(at);
        return Fits(target, count * element) ? target : ~u64(0);
    }
    bool Path(u64 at) const {
        if (!Fits(at, 4)) return false;
        const u64 target = at + Word(at);
        // Walks in 16-bit steps and succeeds only when a zero unit lies wholly inside the bytes.
        for (u64 p = target; Fits(p, 2); p += 2)
            if (LeGet16(data + p) == 0) return true;
        return false;
    }
    bool Paths(u64 list, u64 count) const {
        for (u64 k = 0; k < count; ++k)
            if (!Path(list + 4 * k)) return false;
        return true;
    }
};

constexpr u64 kBad = ~u64(0);

// The stage count sizes all five arrays. The values are judged one by one only after their array
// is known to fit.
bool CheckEntry(const Checker& c, u64 entry) {
    if (!c.Fits(entry, AmetEntry::kSize)) return false;
    const u64 n = c.Word(entry + AmetEntry::kStageCount);
    for (u32 field : {AmetEntry::kOps, AmetEntry::kSources, AmetEntry::kIndexes, AmetEntry::kStageFlags})
        if (c.Array(entry + field, n, 4) == kBad) return false;
    const u64 values = c.Array(entry + AmetEntry::kValuesA, n, 4);
    if (values == kBad) return false;
    for (u64 k = 0; k < n; ++k)
        if (!MdlMatCheckValueA(s32(c.Word(values + 4 * k)))) return false;
    return true;
}

// Reads the record's words straight away, so the caller must have shown that all 32 bytes of it
// fit. A zero shader word means no path and is accepted.
bool CheckRemap(const Checker& c, u64 record, bool paths) {
    if (paths && c.Word(record + AmetRemap::kShader) != 0 && !c.Path(record + AmetRemap::kShader)) return false;
    const u64 t = c.Word(record + AmetRemap::kTextureCount), a = c.Word(record + AmetRemap::kArgCount);
    for (u32 field : {AmetRemap::kTextureKinds, AmetRemap::kTextureIndexes})
        if (c.Array(record + field, t, 4) == kBad) return false;
    for (u32 field : {AmetRemap::kArgNames, AmetRemap::kArgKinds, AmetRemap::kArgValues})
        if (c.Array(record + field, a, 4) == kBad) return false;
    return true;
}

}  // namespace IAmet

using namespace IAmet;

u32 AmetValidate(const u8* data, u32 size) {
    // The first three words are read before the full header size is tested, so more than 12 bytes
    // must exist here.
    if (!data || size <= 12) return 0;
    if (LeGet32(data + AmetHdr::kMagic) != kAmetMagic) return 0;
    const u32 version = LeGet32(data + AmetHdr::kVersion);
    if (version != kAmetVersion) {
        Trace("Amet: Incorrect data version %u, current version is %u.", version, kAmetVersion);
        return 0;
    }
    if (LeGet32(data + AmetHdr::kSize) >= size) return 0;
    // What follows the Part's own checks: nothing the readers follow may
    // leave the bytes.
    if (size < kAmetHeaderSize) return 0;
    const Checker c{data, size};
    // Bit 0 of the flags turns the path checks off, for the shader and texture lists as well as
    // the remap records.
    const bool paths = !(c.Word(AmetHdr::kFlags) & 1);
    const u64 keys = c.Word(AmetHdr::kKeyCount), shaders = c.Word(AmetHdr::kShaderCount);
    if (c.Array(AmetHdr::kKeys, keys, 4) == kBad) return 0;
    const u64 entries = c.Array(AmetHdr::kEntries, keys, 4);
    const u64 remaps = c.Array(AmetHdr::kRemaps, keys, 4);
    const u64 shaderList = c.Array(AmetHdr::kShaders, shaders, 4);
    if (entries == kBad || remaps == kBad || shaderList == kBad) return 0;
    if (paths && !c.Paths(shaderList, shaders)) return 0;
    for (u64 k = 0; k < keys; ++k) {
        const u64 slot = entries + 4 * k;
        if (!CheckEntry(c, slot + c.Word(slot))) return 0;
        // Each key has its own list with one record per shader: 3 keys and 2 shaders make 3 lists
        // of 64 bytes.
        const u64 list = c.Array(remaps + 4 * k, shaders, AmetRemap::kSize);
        if (list == kBad) return 0;
        for (u64 s = 0; s < shaders; ++s)
            if (!CheckRemap(c, list + AmetRemap::kSize * s, paths)) return 0;
    }
    const u64 textureCount = c.Word(AmetHdr::kTextureCount);
    const u64 textures = c.Array(AmetHdr::kTextures, textureCount, 4);
    if (textures == kBad || (paths && !c.Paths(textures, textureCount))) return 0;
    if (c.Array(AmetHdr::kColors, c.Word(AmetHdr::kColorCount), 4) == kBad) return 0;
    // The name and vector lists carry no count: their elements are checked
    // where an argument names them.
    if (c.Array(AmetHdr::kConstNames, 0, 4) == kBad || c.Array(AmetHdr::kVectors, 0, 16) == kBad) return 0;
    return 1;
}

// The result points into the vector's storage, so it lasts only until the vector reallocates. When
// validation fails, the bytes stay in the vector but the table is null.
u32 AmetRead(const char16_t* name, std::vector<u8>* bytes, u8** table) {
    KV_ASSERTM(name && bytes && table, "Amet");
    *table = nullptr;
    // A file-id name is looked up in the default archive, so it is refused when there is none.
    if (FileNameToId(name) && !ArchiveHasDefault()) return 0;
    HFile file = FileOpen(name, kFileRead, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    if (data) {
        // Appended at the end while the table is taken from the start, hence the demand for an
        // empty array.
        bytes->insert(bytes->end(), data, data + size);
        FileFreeData(file, data);
    }
    HandleClose(file);
    if (!AmetValidate(bytes->data(), u32(bytes->size()))) return 0;
    *table = bytes->data();
    return 1;
}

u32 AmetWord(const u8* table, u32 at) {
    return LeGet32(table + at);
}

u32 AmetTarget(const u8* table, u32 at) {
    // The sum cannot wrap in a validated table, where the target is at most the u32 size.
    return at + LeGet32(table + at);
}

u32 AmetArrayWord(const u8* table, u32 at, u32 k) {
    return LeGet32(table + AmetTarget(table, at) + 4 * k);
}

const u8* AmetPathAt(const u8* table, u32 size, u32 offset, u32* length) {
    // The position is 64 bits wide so that p + 2 cannot wrap near the top of the range. Text at 40
    // with its zero unit at 44 has length 2; the zero is not counted.
    for (u64 p = offset; p + 2 <= size; p += 2)
        if (LeGet16(table + p) == 0) {
            if (length) *length = u32((p - offset) / 2);
            return table + offset;
        }
    return nullptr;
}

// Meant to run once per table: a second call would put words already converted through the
// conversion again.
void AmetPrepareStages(u8* table) {
    const u32 keys = AmetWord(table, AmetHdr::kKeyCount);
    const u32 entries = AmetTarget(table, AmetHdr::kEntries);
    for (u32 k = 0; k < keys; ++k) {
        const u32 entry = AmetTarget(table, entries + 4 * k);
        const u32 n = AmetWord(table, entry + AmetEntry::kStageCount);
        u8* ops = table + AmetTarget(table, entry + AmetEntry::kOps);
        u8* flags = table + AmetTarget(table, entry + AmetEntry::kStageFlags);
        for (u32 s = 0; s < n; ++s) {
            LePut32(ops + 4 * s, MdlMatConvertStageOp(LeGet32(ops + 4 * s)));
            LePut32(flags + 4 * s, MdlMatConvertStageFlags(LeGet32(flags + 4 * s)));
        }
    }
}
