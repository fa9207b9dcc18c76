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

class CIGrMaterialFile;

// The shared bytes of one material image; equal images share one block. A
// block made for a file starts empty, is filled when the file has been read,
// and is never shared by content.
class CIGrMaterialData : public CRefObject {
public:
    ~CIGrMaterialData() override;  // destroys its file record
    std::vector<u8> bytes;
    u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    u32 hash = 0;
    CIGrMaterialFile* file = nullptr;  // the record that fills the block, or none
    u32 fromFile = 0;                  // made for a file (found or not)
};

CIGrMaterialData* GrMaterialDataCreate(u32 size, const void* bytes);  // one reference
// The chunk header {id, size} of the first chunk of the id whose payload lies
// wholly inside the image, or null. A block still being read from its file is
// read to the end first.
const u8* GrMaterialDataFindChunk(const CIGrMaterialData* data, u32 chunkId);
// "" when the header is sound, else the reason (after reading, as above).
const char* GrMaterialDataCheckHeader(const CIGrMaterialData* data);
// Reads the rest of the block's file now, if it is still being read.
void GrMaterialDataFinishRead(const CIGrMaterialData* data);

// Material files by name. One record per distinct name, in the name table
// while its data block lives, and on the pending list until its file has been
// read, found missing or refused.
// The data block of the named file, one reference added: the existing one, or
// a new empty block whose new record is stepped once without waiting. A file
// that cannot be found leaves the new block empty and without a record.
CIGrMaterialData* GrMaterialFileOpenData(const char16_t* name);
CIGrMaterialFile* GrMaterialFileFind(const char16_t* name);
// 1 when finished or still pending, 0 when the file was not found (logged;
// a missing file-id file is silent and answers 1).
u32 GrMaterialFileStep(CIGrMaterialFile* file, u32 blocking);
// The name the block was read from, or null for an image from memory.
const char16_t* GrMaterialDataFileName(const CIGrMaterialData* data);
// Steps every pending record once without waiting (once per frame).
void GrMaterialPoll();
// Records in the name table and on the pending list (for tests and the exit check).
u32 GrMaterialFileCount();
u32 GrMaterialFilePendingCount();
// The size check of the non-blocking step (FileGetSize unless a test installs
// its own; null restores it).
void GrMaterialSetFileSizeProbe(u32 (*probe)(HHandle file));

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
