#pragma once
// Every shader object of a device: generated vertex programs by the key of
// their generator inputs (lowered when the device refuses them), and
// precompiled programs from effect data, shared by content and counted by
// reference under a small index. Each carries its constant map: pairs
// {constant id, register count << 16 | first register}.

#include <vector>

#include "base/rtl/Types.h"

namespace host {
class GpuDevice9;
class GpuShader;
}  // namespace host

struct Dx9ShaderCache;

// The index of a precompiled program: none (generated programs) or a blob that
// could not be read.
inline constexpr u32 DX9_SHADER_NO_INDEX = 0xFFFFFFFFu;

// One 'SHAD' blob read: tokens, constant words and their names. Its rels point
// inside the blob.
struct Dx9ShaderBlob {
    std::vector<u32> tokens;
    std::vector<u32> constants;  // register count << 16 | first register
    std::vector<std::vector<char>> names;  // zero-terminated
    u32 totalSize = 0;  // size + 8
};
// False for a blob that is cut short, points outside itself, has no tokens or a
// constant of no registers.
bool Dx9ShaderBlobRead(const u8* blob, size_t available, Dx9ShaderBlob& out);

Dx9ShaderCache* Dx9ShaderCacheCreate(host::GpuDevice9* device);
// Releases every shader and frees every entry.
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);

// The vertex program of a precompiled index (config, format and steps then do not
// count) or, with DX9_SHADER_NO_INDEX, the generated one. Null when nothing the
// device accepts could be made; the map is then empty.
host::GpuShader* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const std::vector<u32>** outMap, u32 index,
                                              u32 config, u32 fvfCode, u32 stepCount, const u32* steps,
                                              u32 paletteSize);
// The pixel program of a live pixel index; null when the device refused it.
host::GpuShader* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const std::vector<u32>** outMap, u32 index);
// Registers a 'SHAD' blob of at most `available` bytes; an equal blob gains a
// reference. DX9_SHADER_NO_INDEX when the blob cannot be read.
u32 Dx9ShaderCacheAddBlob(Dx9ShaderCache* cache, const u8* blob, size_t available);
// Drops one reference; the last one frees the index and what was made from it.
void Dx9ShaderCacheRelease(Dx9ShaderCache* cache, u32 index);
// References of a live index, 0 for a free one (tests).
u32 Dx9ShaderCacheReferences(const Dx9ShaderCache* cache, u32 index);
