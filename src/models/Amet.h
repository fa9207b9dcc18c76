#pragma once
// Effects tables ("AMET"): a file of effect keys, each with the extra texture
// stages it gives plain materials and the shader replacements it gives shader
// materials. Offsets in the file are self-relative: a u32 holds the distance
// from itself to its target. Everything the readers follow is checked at read.

#include "base/rtl/Types.h"

#include <vector>

constexpr u32 kAmetMagic = 0x54454D41;  // "AMET"
constexpr u32 kAmetVersion = 1;
constexpr u32 kAmetHeaderSize = 0x4C;

// Header fields.
namespace AmetHdr {
constexpr u32 kMagic = 0x00, kVersion = 0x04, kSize = 0x08, kFlags = 0x0C, kKeyCount = 0x10, kKeys = 0x14;
constexpr u32 kEntries = 0x1C, kShaderCount = 0x20, kShaders = 0x24, kRemaps = 0x28, kConstNames = 0x30;
constexpr u32 kTextureCount = 0x34, kTextures = 0x38, kColorCount = 0x3C, kColors = 0x40, kVectors = 0x48;
}  // namespace AmetHdr
// Material effect entry fields.
namespace AmetEntry {
constexpr u32 kFlags = 0x00, kStageCount = 0x04, kOps = 0x08, kSources = 0x0C, kIndexes = 0x10;
constexpr u32 kStageFlags = 0x14, kValuesA = 0x18, kSize = 0x1C;
}  // namespace AmetEntry
// Shader remap record fields (32 bytes).
namespace AmetRemap {
constexpr u32 kShader = 0x00, kTextureCount = 0x04, kTextureKinds = 0x08, kTextureIndexes = 0x0C;
constexpr u32 kArgCount = 0x10, kArgNames = 0x14, kArgKinds = 0x18, kArgValues = 0x1C, kSize = 0x20;
}  // namespace AmetRemap

// Reads the file (a path or a file-id name) into the empty array and checks
// it; 1 with *table at the array's start, else 0.
u32 AmetRead(const char16_t* name, std::vector<u8>* bytes, u8** table);
// The checks of a table in memory: magic, version 1, a size word below the
// byte count, and every offset, array and path inside the bytes.
u32 AmetValidate(const u8* data, u32 size);
// Converts every entry's stage operations and flags into the renderer's
// coding, in place. The table must have passed AmetValidate.
void AmetPrepareStages(u8* table);

// Readers of a validated table.
u32 AmetWord(const u8* table, u32 at);
// The table offset a self-relative field at `at` points to.
u32 AmetTarget(const u8* table, u32 at);
// Word k of the array whose offset field is at `at`.
u32 AmetArrayWord(const u8* table, u32 at, u32 k);
// The NUL-terminated UTF-16 text at a table offset, checked to end inside
// the table (size); null when it does not.
const u8* AmetPathAt(const u8* table, u32 size, u32 offset, u32* length);
