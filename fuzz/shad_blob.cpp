// 'SHAD' program blobs through the reader and the shader cache's registration:
// reads stay inside the blob, equal blobs share an index, releases free it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "graphics/d3d9/Dx9ShaderCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Dx9ShaderBlob blob;
    if (!Dx9ShaderBlobRead(data, size, blob)) return 0;
    KV_ASSERT(!blob.tokens.empty() && blob.totalSize <= size);
    KV_ASSERT(blob.names.size() == blob.constants.size());
    for (const auto& name : blob.names) KV_ASSERT(!name.empty() && name.back() == 0);
    // Registration never touches the device.
    Dx9ShaderCache* cache = Dx9ShaderCacheCreate(nullptr);
    const u32 a = Dx9ShaderCacheAddBlob(cache, data, size);
    const u32 b = Dx9ShaderCacheAddBlob(cache, data, size);
    KV_ASSERT(a == b && a != DX9_SHADER_NO_INDEX && Dx9ShaderCacheReferences(cache, a) == 2);
    Dx9ShaderCacheRelease(cache, a);
    Dx9ShaderCacheRelease(cache, b);
    KV_ASSERT(Dx9ShaderCacheReferences(cache, a) == 0);
    Dx9ShaderCacheDestroy(cache);
    return 0;
}
