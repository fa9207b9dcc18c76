// The cube-map layer's stream: compact sub-chunks whatever the map's form,
// since the layer is copied unchanged by a bloat.
#include "engine/map/CubeMapApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "engine/map/CubeMapSet.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"

#include <cstring>

namespace {

// What a cube texture takes: sides of at least 4 that are powers of two.
bool CubeSideValid(u32 side) {
    return side >= 4 && (side & (side - 1)) == 0;
}

HHandle CubeFromDds(u32 size, const u8* data) {
    u8*** faces = nullptr;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    ImgSize imageSize{};
    u32 levels = 0;
    if (GrImageLoadDds(size, data, &faces, &format, &imageSize, &levels) && faces) {
        // The map's bytes decide the size: one the cube cannot take falls
        // back to white like any unreadable image.
        if (CubeSideValid(imageSize.width) && CubeSideValid(imageSize.height)) {
            const u32 sides[2] = {imageSize.width, imageSize.height};
            return GrTextureCubeCreate(faces, format, sides, levels, GR_TEX_ADOPT);
        }
        MemFree(faces);
    }
    LogPrintA(2, "Failed to load cubeMap sample cube texture data.");
    const u8 white[4] = {255, 255, 255, 255};
    return GrTextureCubeCreateColor(white, 0);
}

bool Samples(MapCubeMapSet* set, const u8*& at, const u8* end) {
    if (!MsChunkExpect(MAP_FORM_STRIPPED, &at, end, 0, nullptr) || end - at < 2) return false;
    u32 count = LeGet16(at);
    at += 2;
    for (u32 k = 0; k < count; ++k) {
        if (end - at < 20) return false;
        u32 image = LeGet32(at);
        if (u32(end - at) - 20 < image) return false;
        CubeMapSample s = {IPath::GetF(at + 4), IPath::GetF(at + 8), IPath::GetF(at + 12), nullptr, LeGet32(at + 16)};
        s.texture = CubeFromDds(image, at + 20);
        set->samples.push_back(s);
        at += 20 + image;
    }
    return true;
}

}  // namespace

MapCubeMapSet* CubeMapCreateFromStream(u32 size, const u8* data, const char16_t*) {
    if (!data) return nullptr;
    MapCubeMapSet* set = CubeMapCreate();
    const u8* at = data;
    const u8* end = data + size;
    u32 id = 0;
    bool ok = size >= 8 && LeGet32(data) == kCubeMapMagic && LeGet32(data + 4) == 2;
    if (ok) {
        at += 8;
        ok = Samples(set, at, end) && MsChunkNext(MAP_FORM_STRIPPED, &at, end, &id, nullptr) && id == MS_CHUNK_END;
    }
    if (!ok) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}
