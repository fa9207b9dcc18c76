// Material file images through creation, resolution, every pass and the
// chunk callback: once as an image in memory, once as a file loaded by name
// (the read step, the poll and the synchronous finish).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMaterial.h"

namespace {

// Takes over the handle and frees it at the end, so a caller must not use m afterwards. Both
// callers pass it only when it is not null.
void Exercise(HGrMaterial m) {
    CIGrMaterial* object = GrMaterialFromHandle(m);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(object, &info);
    GrMatHasProgram(object);
    for (u32 limit : {2u, 3u, 8u}) {
        u32 limits[8] = {limit, limit, limit, limit, limit, limit, limit, limit};
        GrStageRecord records[8];
        for (u32 pass = 0; pass < 8; ++pass) {
            u32 flags = 0, last = 0;
            // The bind gets a scratch copy because it can write to the array. Only the current
            // pass's entry is carried back, so with limit 3 each later pass still starts with 3 in
            // its own entry.
            u32 l2[8];
            for (u32 i = 0; i < 8; ++i) l2[i] = limits[i];
            const u32 ok = DdiMaterialBind(info.shadingId, pass, l2, records, &flags, &last);
            if (!ok || last) break;
            limits[pass] = l2[pass];
        }
    }
    u32 flags = 0, count = 0;
    const u32* outRemap = nullptr;
    for (u32 id : {kChunkGrmt, kChunkGrsn, kChunkDx9s}) {
        DdiMaterialGetChunk(info.shadingId, id, &flags, &outRemap, &count);
    }
    HandleFree(m);
}

const std::string& FilePath() {
    // The initializer runs once per process, so every input reuses one folder and overwrites the
    // same file.
    static const std::string path = [] {
        char dir[] = "/tmp/amatfuzzXXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/fuzz.amat";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made on the first input and shared by all later ones.
    static HHandle textures[4] = {};
    if (!textures[0]) {
        for (u32 i = 0; i < 4; ++i) {
            const u8 rgba[4] = {u8(i * 40), 2, 3, 255};
            textures[i] = GrTextureCreateColorEx(rgba, 0);
        }
    }
    const u32 remap[4] = {0, 1, 2, 3};
    // The remainder keeps both counts within the four-entry arrays: a byte of 9 gives 4, a byte of
    // 10 gives 0. These bytes are not consumed; they are also the start of the material image.
    const u32 textureCount = size ? data[0] % 5 : 0;
    const u32 transformCount = size > 1 ? data[1] % 5 : 0;
    HGrMaterial m = GrMaterialCreateFromData(u32(size), data, textureCount, textures,
                                             transformCount, remap, 0);
    if (m) Exercise(m);

    FILE* out = std::fopen(FilePath().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    // Closing flushes the buffered bytes, so the load by name below sees the whole input.
    std::fclose(out);
    const std::u16string name(FilePath().begin(), FilePath().end());
    HGrMaterial loaded =
        GrMaterialLoad(name.c_str(), textureCount, textures, transformCount, remap, 0);
    GrMaterialPoll();
    if (loaded) Exercise(loaded);
    return 0;
}
