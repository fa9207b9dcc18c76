#pragma once
// Material file images ("AMAT"): a header, then chunks {u32 id, u32 size,
// payload}. 'GRMT' holds the material's parameters, 'GRSN' its texture
// layers, 'DX9S' effects for the Direct3D 9 back end.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

constexpr u32 kAmatSignature = 0x54414D41;  // "AMAT"
constexpr u32 kAmatVersion = 4;
constexpr u32 kChunkGrmt = 0x544D5247;  // 'GRMT' as stored: bytes G R M T
constexpr u32 kChunkGrsn = 0x4E535247;
constexpr u32 kChunkDx9s = 0x53395844;

// The shared bytes of one material image; equal images share one block.
class CIGrMaterialData : public CRefObject {
public:
    ~CIGrMaterialData() override;
    std::vector<u8> bytes;
    u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    u32 hash = 0;
};

CIGrMaterialData* GrMaterialDataCreate(u32 size, const void* bytes);  // one reference
// The chunk header {id, size} of the first chunk of the id whose payload lies
// wholly inside the image, or null.
const u8* GrMaterialDataFindChunk(const CIGrMaterialData* data, u32 chunkId);
// "" when the header is sound, else the reason.
const char* GrMaterialDataCheckHeader(const CIGrMaterialData* data);

struct GrMatParams {
    u32 coordSetCount, textureCount, transformCount, sortOrder, cubeMask;
    u32 addedFlags;  // shading flags the chunk adds
};
// Reads 'GRMT'; 0 when missing, short or out of range (logged).
u32 GrMaterialParseParams(CIGrMaterialData* data, GrMatParams* out);

// The texture layers of 'GRSN', mapped to stage ops and layer flags.
struct GrMatLayers {
    u32 count = 0;
    u32 ops[32], flags[32], slots[32];
    s32 coords[32], transforms[32];
};
// 0 when the chunk is missing, runs past the image or holds 0 or more than
// 32 layers.
u32 GrMaterialParseLayers(const CIGrMaterialData* data, GrMatLayers* out);
u32 GrMatFileOp(u32 code);
u32 GrMatFileLayerFlags(u32 fileFlags);
