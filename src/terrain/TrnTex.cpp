/*
 * Owns the terrain's texture set and look settings and carries out the last step of texturing a
 * chunk. TrnTexSetLoad turns a list of names into file objects, kept once each in the hash, and
 * rebuilds the index arrays and the atlas from them. The setters change a value in the shared
 * TrnTex and then invalidate the loaded chunks, so the change reaches the screen through the
 * update tasks. TrnBuildChunkMaterial consumes the images that earlier stages leave in TrnTex and
 * hands textures and a material to the chunk. TrnSetLightConstants and TrnSetShiny write shader
 * constants straight to the device and invalidate no chunk.
 */
#include "terrain/TrnTex.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Prop.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/texture/GrTexture.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTexMaterial.h"

#include <cmath>
#include <cstring>

namespace {

void FreeNames(TrnTex* tex) {
    for (char16_t* name : tex->names) MemFree(name);
    tex->names.Destroy();
}

// Every loaded chunk gets new work: kind 1 re-textures, kind 2 re-lights.
void Refresh(TrnTerrain* terrain, u32 kind) {
    // Outstanding work is completed first, so the invalidation starts from an empty queue; the
    // second call completes the new work before the setter returns.
    TrnUpdateFinish(terrain);
    TrnInvalidate(terrain, terrain->update.window, kind);
    TrnUpdateFinish(terrain);
}

}  // namespace

void TrnTexCreate(TrnTex* tex) {
    // The defaults are the members' own initial values.
    HashInit(tex->hash, HashNodeOffset(&TrnTexFile::node), 8);
    RandomPmSeed(&tex->random, 0);
    // Outside an interactive process lightBuffer stays null.
    if (PropIsInteractive())
        tex->lightBuffer = static_cast<u8*>(MemAlloc(TRN_TEX_LIGHT_BUFFER, MEM_ZERO, __FILE__, __LINE__));
}

void TrnTexDestroy(TrnTex* tex) {
    FreeNames(tex);
    // This array only borrows its pointers and can hold one object several times. The objects are
    // deleted through the hash, where each stands once; the loop ends because a delete also
    // unlinks the object.
    tex->files.Destroy();
    while (TrnTexFile* f = HashFirst(tex->hash)) delete f;
    TrnTexAtlasDestroy(&tex->atlas);
    GrImageFree(tex->lightImage);
    GrImageFree(tex->lowImage);
    tex->lightImage = tex->lowImage = nullptr;
    tex->averageColors.Destroy();
    MemFree(tex->lightBuffer);
    tex->lightBuffer = nullptr;
    for (HHandle* h : {&tex->overlay, &tex->blank, &tex->shiny, &tex->greyCube, &tex->shinyPlaceholder[0],
                       &tex->shinyPlaceholder[1]}) {
        HandleClose(*h);
        *h = nullptr;
    }
}

TrnTexFile* TrnTexFindFile(const TrnTex* tex, const char16_t* name) {
    KV_ASSERT(tex != nullptr && name != nullptr);
    return HashFind(tex->hash, StrHashIW(name), [&](const TrnTexFile* f) { return StrCmpIW(f->name, name) == 0; });
}

// Works in order: copy the names, find or open each one, delete what is no longer named, then
// rebuild the arrays in map order. The strings in names must not be those of tex->names, which are
// freed before names is read.
void TrnTexSetLoad(TrnTex* tex, u32 count, const char16_t* const* names) {
    KV_ASSERT(tex != nullptr && (names != nullptr || count == 0));
    FreeNames(tex);
    for (u32 i = 0; i < count; ++i) tex->names.Add(StrDupW(names[i]));

    // Objects kept by name; files opened for the names the set lacks. Only an
    // archive file is opened for writing, so that a conversion is kept.
    TArray<TrnTexFile*> found;
    // Runs parallel to found. Both entries stay null for a repeated name and for a name whose file
    // was not opened.
    TArray<HHandle> files;
    found.SetCount(count);
    files.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        found[i] = nullptr;
        files[i] = nullptr;
        bool repeated = false;
        // A repeat is left for the last loop, which takes the object of the first occurrence, so
        // no file is opened twice for one name.
        for (u32 j = 0; j < i && !repeated; ++j) repeated = StrCmpIW(names[j], names[i]) == 0;
        if (repeated) continue;
        found[i] = TrnTexFindFile(tex, names[i]);
        if (found[i]) continue;
        // A file-id name needs the archive (a tool without one gets the
        // substitute).
        const bool archived = FileNameToId(names[i]) != 0;
        HHandle read = archived && !ArchiveHasDefault() ? nullptr : FileOpen(names[i], kFileRead, nullptr);
        if (read && archived) {
            // The read handle is given up only once the writable one exists; if that open fails,
            // the texture is still loaded read-only.
            if (HHandle rw = FileOpen(names[i], kFileRead | kFileWrite, nullptr)) {
                HandleClose(read);
                read = rw;
            }
        }
        files[i] = read;
    }

    // Objects the new list does not name go.
    for (TrnTexFile* f = HashFirst(tex->hash); f;) {
        // Fetched before the delete, which takes the link along with the object.
        TrnTexFile* next = HashNext(tex->hash, f);
        bool named = false;
        // With an empty list nothing is named, so every object goes.
        for (u32 i = 0; i < count && !named; ++i) named = found[i] == f;
        if (!named) delete f;
        f = next;
    }

    tex->files.SetCount(0);
    tex->averageColors.SetCount(0);
    // The substitute of an empty list needs a slot too, hence at least 1.
    TrnTexAtlasReset(&tex->atlas, count ? count : 1);
    // Keeps files, atlas slots and averageColors in step, so that one map index fits all three.
    // Names A, B, A give two objects but three entries, with files[2] equal to files[0].
    auto take = [&](TrnTexFile* f) {
        tex->files.Add(f);
        TrnTexAtlasAdd(&tex->atlas, f);
        tex->averageColors.Add(f->averageColor);
    };
    if (count == 0) {
        TrnTexFile* solid = TrnTexFindFile(tex, u"SolidWhite");
        if (!solid) {
            solid = TrnTexFileCreateSolid();
            solid->owner = &tex->hash;
            HashInsert(tex->hash, solid, StrHashIW(solid->name));
        }
        take(solid);
    }
    for (u32 i = 0; i < count; ++i) {
        TrnTexFile* f = found[i];
        if (!f) {
            // Each earlier pass has added exactly one entry, so files[j] is valid for every j
            // below i.
            for (u32 j = 0; j < i && !f; ++j)
                if (StrCmpIW(names[j], names[i]) == 0) f = tex->files[j];
        }
        if (!f) {
            f = TrnTexFileCreate(names[i], files[i]);
            f->owner = &tex->hash;
            HashInsert(tex->hash, f, StrHashIW(names[i]));
        }
        take(f);
    }
    for (HHandle h : files) HandleClose(h);
    TrnTexAtlasCommit(&tex->atlas);
}

// The pointer leads into the array itself and holds only until the next TrnTexSetLoad, which
// empties and refills it.
const u16* TrnGetTextureColors(const TrnTerrain* terrain, u32* count) {
    KV_ASSERT(terrain != nullptr);
    KV_ASSERT(count != nullptr);
    *count = terrain->tex.averageColors.Count();
    return terrain->tex.averageColors.Ptr();
}

void TrnTexSetQuality(TrnTex* tex, u32 level) {
    KV_ASSERT(level < 5);
    tex->quality = level;
    // Levels 3 and 4 add the bit 8192 to the 384 of the lower levels. Nothing is invalidated here,
    // so loaded chunks are not re-textured by this call.
    tex->stageFlags = level < 3 ? 384 : 8576;
}

void TrnSetAlternateData(TrnTerrain* terrain, u32 flag) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    if (terrain->tex.alternateData == flag) return;
    // Queued work must end under the old flag, so this comes before the assignment; Refresh would
    // finish it only afterwards.
    TrnUpdateFinish(terrain);
    terrain->tex.alternateData = flag;
    Refresh(terrain, 1);
}

// Example: red 255, green 128, blue 0 scale by 0.15 to 38, 19, 0, which become 5, 5, 0 in 5-6-5
// bits. The word is 0x28A0 and the result 0x28A028A0.
u32 TrnLightColorFromRgb(const u8* bgr) {
    u32 c[3] = {bgr[2], bgr[1], bgr[0]};  // red, green, blue
    const u32 largest = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    // The limit is 38.25, so darker colours pass unchanged and black never reaches the division.
    if (float(largest) > 0.15f * 255.0f) {
        const float scale = 0.15f / (float(largest) / 255.0f);
        for (u32& v : c) v = MathRoundU(float(v) * scale);
    }
    // Adding 128 before dividing by 255 rounds to the nearest step instead of down.
    const u32 r = (c[0] * 31 + 128) / 255, g = (c[1] * 63 + 128) / 255, b = (c[2] * 31 + 128) / 255;
    const u32 word = r << 11 | g << 5 | b;
    return word | word << 16;
}

void TrnSetLightColorRgb(TrnTerrain* terrain, const u8* bgr) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.lightColor = TrnLightColorFromRgb(bgr);
    Refresh(terrain, 2);
}

// Takes the word as it is, without the darkening that TrnSetLightColorRgb applies.
void TrnSetLightColor(TrnTerrain* terrain, u16 rgb565) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.lightColor = u32(rgb565) | u32(rgb565) << 16;
    Refresh(terrain, 2);
}

// Unlike the texture mode, an equal value is not filtered out: each call re-lights the loaded
// chunks.
void TrnSetAmbient(TrnTerrain* terrain, float level) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.ambient = level;
    Refresh(terrain, 2);
}

void TrnSetDiffuse(TrnTerrain* terrain, float level) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.diffuse = level;
    Refresh(terrain, 2);
}

void TrnSetSunElevation(TrnTerrain* terrain, float angle) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    TrnTex& tex = terrain->tex;
    tex.sunElevation = angle;
    // Cosine, zero and sine form a unit vector, so all three must change together with the angle.
    tex.sunCos = std::cos(angle);
    tex.sunZero = 0;
    tex.sunSin = std::sin(angle);
    Refresh(terrain, 2);
}

// Returns 0 before anything is changed, so the images stay in place and the call can be repeated
// with a new budget. On success the images are used up, and the next chunk needs its own
// lightImage first.
u32 TrnBuildChunkMaterial(TrnTex* tex, TrnTerrain* t, TrnChunk* chunk, s32* budget) {
    KV_ASSERT(tex->lightImage != nullptr);
    // A negative class counts as 0. The class must not exceed 3, the last index of kCost.
    const u32 L = u32(chunk->textureDistanceClass < 0 ? 0 : chunk->textureDistanceClass);
    HHandle colour = nullptr, light = nullptr;
    if (chunk->flags & TRN_CHUNK_QUAD_MODE) {
        KV_ASSERT(L == 0);
        if (*budget < 500) return 0;
        *budget -= 500;
        const u32 size[2] = {256, 256};
        light = GrTextureCreate(tex->lightImage, DXT5, size, tex->lightLevels, 0);
    } else {
        static const s32 kCost[4] = {1300, 900, 90, 50};
        // The check is capped at 1000 but the full cost is charged: at class 0 a budget of 1000
        // passes and ends at -300.
        if (*budget < (kCost[L] < 1000 ? kCost[L] : 1000)) return 0;
        *budget -= kCost[L];
        KV_ASSERT(tex->lowImage != nullptr);
        // Each class halves the side: class 0 gives 1024 texels of colour and 256 of light, class
        // 3 gives 128 and 32.
        const u32 side = 1024u >> L, size[2] = {side, side}, lightSize[2] = {side / 4, side / 4};
        colour = GrTextureCreate(tex->lowImage, DXT1, size, GrImageLevelCount(ImgSize{side, side}), 0);
        light = GrTextureCreate(tex->lightImage, DXT5, lightSize, tex->lightLevels, 0);
    }
    GrImageFree(tex->lightImage);
    GrImageFree(tex->lowImage);
    tex->lightImage = tex->lowImage = nullptr;
    // Made on first need and then shared by later chunks until TrnTexDestroy closes it.
    if (!tex->blank) {
        const u8 clear[4] = {0, 0, 0, 0};
        tex->blank = GrTextureCreateColor(clear);
    }
    HHandle material = TrnTexChunkMaterial(tex, t, chunk, colour, light);
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetMaterial(chunk, material);
    // Only the local references end here; the chunk and its material must hold their own.
    HandleClose(material);
    HandleClose(light);
    HandleClose(colour);
    return 1;
}

void TrnSetTextureMode(TrnTerrain* terrain, u32 mode) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    KV_ASSERT(mode <= 4);
    if (terrain->tex.mode == mode) return;
    TrnUpdateFinish(terrain);
    terrain->tex.mode = mode;
    Refresh(terrain, 1);
}

void TrnSetOverlayTexture(TrnTerrain* terrain, HHandle texture) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    // Duplicated before the old overlay is closed, so passing the current overlay again works. The
    // caller keeps its own handle.
    HHandle copy = texture ? HandleDuplicate(texture) : nullptr;
    HandleClose(terrain->tex.overlay);
    terrain->tex.overlay = copy;
    // Only queues the re-texturing; unlike Refresh, it does not wait for it to finish.
    TrnInvalidate(terrain, terrain->update.window, 1);
}

u32 TrnSetOverlayShown(TrnTerrain* terrain, u32 shown) {
    KV_ASSERT(terrain != nullptr);
    // Hiding sets mode 0 whatever the mode was, so an earlier mode 2 to 4 is not restored.
    TrnSetTextureMode(terrain, shown && terrain->tex.overlay ? 1 : 0);
    return terrain->tex.mode == 1 ? 1 : 0;
}

uintptr_t TrnQueryTexture(const TrnTerrain* terrain, u32* value) {
    u32 count = 0;
    const u16* colours = TrnGetTextureColors(terrain, &count);
    if (value) *value = count;
    return reinterpret_cast<uintptr_t>(colours);
}

void TrnSetLightConstants(const u8* diffuseColor, float diffuse, const u8* ambientColor, float ambient,
                          const float direction[3]) {
    KV_ASSERT(diffuseColor && ambientColor && direction);
    // Returning here also puts off the static lookups below until the first call with a device.
    if (GrDeviceDefaultId() == 0xFFFFFFFFu) return;
    static const u32 ambientId = GrMatConstLookupVector("lightAmbient");
    static const u32 diffuseId = GrMatConstLookupVector("lightDiffusePlusAmbient");
    float a[4], d[4];
    // BGRA bytes: red is the third.
    const u32 order[3] = {2, 1, 0};
    for (u32 i = 0; i < 3; ++i) {
        a[i] = float(ambientColor[order[i]]) / 255.0f * ambient;
        // The diffuse part is weighted by the third direction component and the ambient part
        // added, with the sum capped at 1. White light with diffuse 0.7, direction 0.643 and
        // ambient 0.55 gives about 0.45 + 0.55, just under the cap.
        const float v = float(diffuseColor[order[i]]) / 255.0f * diffuse * direction[2] + a[i];
        d[i] = v < 1.0f ? v : 1.0f;
    }
    a[3] = d[3] = 1.0f;
    u32 words[4];
    // The device takes 32-bit words, so the floats are copied bit for bit, not converted.
    std::memcpy(words, a, sizeof(words));
    GrDeviceSetConstant(nullptr, ambientId, words);
    std::memcpy(words, d, sizeof(words));
    GrDeviceSetConstant(nullptr, diffuseId, words);
}

void TrnSetShiny(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale, float height) {
    KV_ASSERT(tex != nullptr);
    tex->shinyStrength = strength;
    tex->shinyScale = scale;
    tex->nScale = nScale;
    tex->shinyHeight = height;
    HandleClose(tex->shiny);
    tex->shiny = name && *name ? GrTextureLoad(name, 0) : nullptr;
    // The values and the texture are already stored at this point; only the shader constants need
    // a device.
    if (GrDeviceDefaultId() == 0xFFFFFFFFu) return;
    auto set = [](const char* constant, float a, float b, float c, float d) {
        const float lanes[4] = {a, b, c, d};
        u32 words[4];
        std::memcpy(words, lanes, sizeof(words));
        GrDeviceSetConstant(nullptr, GrMatConstLookupVector(constant), words);
    };
    // A scale of 0 gives 0 instead of a division by zero.
    const float inverse = scale != 0 ? 1.0f / scale : 0.0f;
    set("trnShinyScale", inverse, inverse, inverse, inverse);
    set("trnShinyStrength", strength, strength, strength, strength);
    set("trnShinyHeight", -1.0f / (2.0f * height), 0, 0, 0);
    set("trnNScale", nScale, 0, 0, 0);
    set("trnConst0", 1, 0, 0, 0);
    set("trnShinyStep", -0.472f, 17.857141f, -2, 3);
}
