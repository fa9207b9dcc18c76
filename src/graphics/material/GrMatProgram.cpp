/*
 * Interns shader programs and their constant name lists, and gives each constant name a lasting
 * id. Equal programs share one object, found through a hash table that holds no reference; a
 * destroyed object removes its own entry. GrMaterialProgramCreate interns the names first, then
 * the program, and hands out a handle, while the Ddi functions let the back end read code and
 * names by id. Constants live in a separate registry that only grows.
 */
#include "graphics/material/GrMatProgram.h"

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"

namespace {

// Intern tables: the hash picks the candidates, equality decides.
std::unordered_multimap<u32, CIGrNameList*>& NameLists() {
    static std::unordered_multimap<u32, CIGrNameList*> table;
    return table;
}
std::unordered_multimap<u32, CIGrMaterialProgram*>& Programs() {
    static std::unordered_multimap<u32, CIGrMaterialProgram*> table;
    return table;
}

// Matches by address, since unequal objects may share a hash. An object that is not in the table
// is ignored.
template <typename T>
void EraseEntry(std::unordered_multimap<u32, T*>& table, u32 hash, T* object) {
    auto [first, last] = table.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            table.erase(it);
            return;
        }
    }
}

struct ConstantRecord {
    std::string name;
    u32 id;
    u32 registers;
};

struct ConstantRegistry {
    // An id is the index of its record, so records must never be removed or reordered. A deque
    // keeps existing elements in place as it grows, so name pointers given out by
    // DdiConstantGetName stay valid.
    std::deque<ConstantRecord> records;  // insertion order; ids are dense
    std::unordered_multimap<u32, u32> byHash;
};

ConstantRegistry& Constants() {
    static ConstantRegistry registry;
    return registry;
}

// The kind is appended as four bytes, lowest first (kind 1 adds 01 00 00 00), so the same code
// under two kinds is hashed from different input.
u32 ProgramHash(u32 kind, const u8* code, u32 size) {
    std::vector<u8> bytes(code, code + size);
    for (u32 i = 0; i < 4; ++i) bytes.push_back(u8(kind >> (8 * i)));
    return HashKeyFromBytes(bytes.data(), u32(bytes.size()));
}

}  // namespace

CIGrNameList::~CIGrNameList() {
    EraseEntry(NameLists(), m_hash, this);
    // Each string is also listed in m_pointers; only m_storage owns it, so it is freed once.
    for (char* s : m_storage) delete[] s;
}

CIGrNameList* GrNameListIntern(u32 count, const char* const* names) {
    std::string joined;
    for (u32 i = 0; i < count; ++i) joined += names[i];
    // The names are joined without a separator, so {"ab", "c"} and {"a", "bc"} get the same hash.
    // The count and the name-by-name comparison below tell them apart.
    const u32 hash = HashKeyFromBytes(joined.data(), u32(joined.size()));
    auto [first, last] = NameLists().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        CIGrNameList* list = it->second;
        if (list->Count() != count) continue;
        bool equal = true;
        for (u32 i = 0; i < count && equal; ++i) equal = std::strcmp(list->Names()[i], names[i]) == 0;
        if (equal) {
            list->AddRef();
            return list;
        }
    }
    auto* list = new CIGrNameList();
    for (u32 i = 0; i < count; ++i) {
        const size_t len = std::strlen(names[i]);
        char* copy = new char[len + 1];
        std::memcpy(copy, names[i], len + 1);
        list->m_storage.push_back(copy);
        list->m_pointers.push_back(copy);
    }
    list->m_hash = hash;
    NameLists().emplace(hash, list);
    list->AddRef();
    return list;
}

// Kind 0 takes its id from the A type and every other kind from the B type, which decides whether
// DdiProgramGetData or DdiProgramGetData2 finds the program.
CIGrMaterialProgram::CIGrMaterialProgram(u32 kind, const u8* code, u32 size, CIGrNameList* names)
    : CIGrIdObject(kind == 0 ? GR_ID_PROGRAM_A : GR_ID_PROGRAM_B),
      m_kind(kind),
      m_code(code, code + size),
      m_names(names),
      m_hash(ProgramHash(kind, code, size)) {
    // The program keeps its own reference, so the creator can release the list straight away.
    if (m_names) m_names->AddRef();
}

CIGrMaterialProgram::~CIGrMaterialProgram() {
    EraseEntry(Programs(), m_hash, this);
    if (m_names) m_names->Release();
}

CIGrMaterialProgram* GrMaterialProgramIntern(u32 kind, u32 size, const void* code,
                                             CIGrNameList* names) {
    const u8* bytes = static_cast<const u8*>(code);
    const u32 hash = ProgramHash(kind, bytes, size);
    auto [first, last] = Programs().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        CIGrMaterialProgram* program = it->second;
        // Kind, size and bytes decide a match. The caller's name list is used only when a new
        // program is made.
        if (program->Kind() == kind && program->Code().size() == size &&
            std::memcmp(program->Code().data(), bytes, size) == 0) {
            program->AddRef();
            return program;
        }
    }
    auto* program = new CIGrMaterialProgram(kind, bytes, size, names);
    Programs().emplace(hash, program);
    program->AddRef();
    return program;
}

HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* code, u32 nameCount,
                                           const char* const* names) {
    KV_ASSERT(PropIsInteractive());
    KV_ASSERTM(size > 0 && code, "GrMaterialProgramCreate: no code");
    KV_ASSERTM(nameCount == 0 || names, "GrMaterialProgramCreate: no names");
    if (size == 0 || !code || (nameCount && !names)) return nullptr;
    CIGrNameList* list = nameCount ? GrNameListIntern(nameCount, names) : nullptr;
    CIGrMaterialProgram* program = GrMaterialProgramIntern(kind, size, code, list);
    // Drops the reference from interning. A new program has taken its own by now; if an existing
    // program was returned, this one is simply given back.
    if (list) list->Release();
    HGrMaterialProgram handle = HandleCreate(program, "HGrMaterialProgram", FourCC("grmp"));
    // The handle now stands for the program, so the reference from interning is no longer needed.
    program->Release();
    return handle;
}

CIGrMaterialProgram* GrMaterialProgramFromHandle(HGrMaterialProgram handle) {
    return static_cast<CIGrMaterialProgram*>(HandleGetObject(handle, FourCC("grmp")));
}

u32 GrMatConstLookup(const char* name, u32 registerCount) {
    ConstantRegistry& r = Constants();
    const u32 hash = StrHashA(name);
    auto [first, last] = r.byHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        ConstantRecord& record = r.records[it->second];
        if (record.name != name) continue;
        if (record.registers != registerCount) {
            LogPrintA(2, "Constant %s already specified as %u registers not %u.", name,
                      record.registers, registerCount);
            // The smaller count wins and the id stays the same: a constant first given 4 registers
            // and then 2 ends with 2, and asking for 4 again logs but leaves it at 2.
            if (registerCount < record.registers) record.registers = registerCount;
        }
        return record.id;
    }
    const u32 id = u32(r.records.size());
    r.records.push_back({name, id, registerCount});
    r.byHash.emplace(hash, id);
    return id;
}

u32 GrMatConstLookupVector(const char* name) {
    return GrMatConstLookup(name, 1);
}

// An unknown id gives 0 registers, just as DdiConstantGetName gives an empty name.
u32 GrMatConstGetRegisterCount(u32 constantId) {
    const ConstantRegistry& r = Constants();
    return constantId < r.records.size() ? r.records[constantId].registers : 0;
}

const char* DdiConstantGetName(u32 constantId) {
    const ConstantRegistry& r = Constants();
    return constantId < r.records.size() ? r.records[constantId].name.c_str() : "";
}

namespace {

// The id must belong to a live program of this type, as the lookup result is used unchecked. The
// pointers are borrowed from the program and its list, so the caller must not free them or use
// them after the program is gone.
void GetData(GrIdType type, u32 programId, u32* outCodeSize, const void** outCode,
             u32* outNameCount, const char* const** outNames) {
    auto* program = static_cast<CIGrMaterialProgram*>(GrIdLookup(type, programId));
    *outCodeSize = u32(program->Code().size());
    *outCode = program->Code().data();
    // A program created without names has no list and reports count 0 with a null array.
    CIGrNameList* names = program->NameList();
    *outNameCount = names ? names->Count() : 0;
    *outNames = names ? names->Names() : nullptr;
}

}  // namespace

void DdiProgramGetData(u32 programId, u32* outCodeSize, const void** outCode, u32* outNameCount,
                       const char* const** outNames) {
    GetData(GR_ID_PROGRAM_A, programId, outCodeSize, outCode, outNameCount, outNames);
}

void DdiProgramGetData2(u32 programId, u32* outCodeSize, const void** outCode, u32* outNameCount,
                        const char* const** outNames) {
    GetData(GR_ID_PROGRAM_B, programId, outCodeSize, outCode, outNameCount, outNames);
}
