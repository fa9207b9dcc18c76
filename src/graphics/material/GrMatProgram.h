#pragma once
// Material programs (compiled shader code with the names of the constants it
// reads, one per register) and the process-wide shader-constant registry that
// turns each name into an id the back ends and the value suppliers share.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrId.h"

using HGrMaterialProgram = HHandle;

// The constant names of a program; shared between programs with equal lists.
class CIGrNameList : public CRefObject {
public:
    ~CIGrNameList() override;
    u32 Count() const { return u32(m_pointers.size()); }
    const char* const* Names() const { return m_pointers.data(); }

private:
    friend CIGrNameList* GrNameListIntern(u32 count, const char* const* names);
    std::vector<char*> m_storage;
    std::vector<const char*> m_pointers;
    u32 m_hash = 0;
};

class CIGrMaterialProgram : public CIGrIdObject {
public:
    CIGrMaterialProgram(u32 kind, const u8* code, u32 size, CIGrNameList* names);
    ~CIGrMaterialProgram() override;
    u32 Kind() const { return m_kind; }
    const std::vector<u8>& Code() const { return m_code; }
    CIGrNameList* NameList() const { return m_names; }
    u32 Hash() const { return m_hash; }

private:
    u32 m_kind;
    std::vector<u8> m_code;
    CIGrNameList* m_names;  // one reference, or null
    u32 m_hash;
};

// Interned name list with one reference for the caller.
CIGrNameList* GrNameListIntern(u32 count, const char* const* names);

// kind 0: pixel program, else vertex program. Null (after a fatal assertion)
// when an argument is missing.
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* code, u32 nameCount,
                                           const char* const* names);
// The program behind a handle (no reference added); null for a null handle.
CIGrMaterialProgram* GrMaterialProgramFromHandle(HGrMaterialProgram program);
// Interned program with one reference for the caller (names may be null).
CIGrMaterialProgram* GrMaterialProgramIntern(u32 kind, u32 size, const void* code,
                                             CIGrNameList* names);

// Constant id of the name; a different register count than the stored one is
// logged and the smaller count kept. Callback slot 24.
u32 GrMatConstLookup(const char* name, u32 registerCount);
u32 GrMatConstLookupVector(const char* name);
// The registered register count of an id (0 for an unknown id).
u32 GrMatConstGetRegisterCount(u32 constantId);
// Name of a constant id, "" when none has it. Callback slot 25.
const char* DdiConstantGetName(u32 constantId);

// Code and constant names of a program id (type 9: slot 27; type 10: slot 28).
void DdiProgramGetData(u32 programId, u32* outCodeSize, const void** outCode, u32* outNameCount,
                       const char* const** outNames);
void DdiProgramGetData2(u32 programId, u32* outCodeSize, const void** outCode, u32* outNameCount,
                        const char* const** outNames);
