/*
 * Draws the body, item and cape pictures of a composite character into its model's textures, and
 * makes the pictures that the screens show for items. A CICompositeComponent takes its geometry
 * and up to four pictures from a data record in Set, holds up to two colours, and draws itself in
 * Blit through CpsBlitDyed or CpsBlitPlain. Set may take interim pictures; RetryTextures swaps
 * them for the final ones, and only a later Blit brings those into the model. Low resolution
 * halves sizes and positions alike, so a target must be created and drawn with the same
 * lowResolution.
 */
#include "avatars/CpsTex.h"

#include "avatars/CpsCache.h"
#include "avatars/CpsData.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstColor.h"
#include "const/ConstGuild.h"
#include "const/ConstItemColor.h"
#include "const/ConstWorld.h"
#include "engine/map/MapEnv.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/MdlImp.h"
#include "models/MdlApi.h"
#include "platform/storage/File.h"

#include <algorithm>

namespace {

// Blit modes of the texture layer.
enum : u32 { kCopy = 0, kBlend = 1, kDyed = 3, kMasked = 4, kUnder = 5 };

constexpr u32 kUiFlags = 112;
// One row per cape trim style, the five values in the order GrTextureAdjust takes them. Style 1
// uses row 0 and style 13 row 12, so the range check in CpsCompositeCape must change along with
// the row count.
constexpr float kTrims[13][5] = {
    {0.15f, 0.6f, 0, 0, 1},        {0.15f, 1, 0.8f, 0.65f, 1},   {0.15f, 1, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f}, {0.15f, 1, 3.8f, 0.8f, 0.5f}, {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5, 1, 0.2f},     {0.15f, 1, 0.5f, 0.8f, 0.7f}, {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1},         {0.15f, 1, 5.8f, 0.7f, 0.6f}, {0.3f, 1, 0, 0, 1},
    {0.9f, 1, 2.8f, 0.9f, 1},
};

// Holds the name as an array member, so a pointer taken from a temporary Name lasts only to the
// end of the full expression. Use it directly as a call argument and don't store it.
struct Name {
    char16_t text[4];
    explicit Name(u32 fileId) { FileIdToName(fileId, text); }
};

u32 Divisor(u32 lowResolution) {
    KV_ASSERTM(lowResolution <= 1, "CpsTex");
    return lowResolution ? 2 : 1;
}

// Rounds up to a power of two: 48 gives 64, 64 stays 64, and 0 gives 1.
u32 PowerOfTwo(u32 v) {
    u32 p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Null when the model yields no texture for the blit. Otherwise the caller frees the handle after
// drawing.
HGrTexture Target(HModel model, u32 blit) {
    HGrTexture t = nullptr;
    ModelGetTexture(model, blit, &t, nullptr);
    return t;
}

// The regions of (profession, sex, blit, slot), their box, and for each region
// its source rectangle inside the box's picture and its destination point.
template <typename Each>
void ForEachRegion(u32 blit, u32 profession, u32 sex, u32 slot, u32 lowResolution, Each each) {
    KV_ASSERTM(profession <= 10 && sex <= 1 && blit < kCpsBlitCount && slot <= 7, "CpsTex");
    const u32 d = Divisor(lowResolution);
    u32 count = 0;
    const ConstCompositeRect* rects = ConstCompositeGetRegions(profession, sex, blit, slot, &count);
    s32 box[4];
    CpsRegionsBox(blit, rects, count, box);
    // With no regions the box is inverted, but it is never used because the loop doesn't run.
    for (u32 i = 0; i < count; ++i) {
        const ConstCompositeRect& r = rects[i];
        // Both edges are divided before the subtraction, so that source and destination round the
        // same way. With left 64, box left 33 and divisor 2 this gives 32 - 16 = 16, where halving
        // the difference would give 15.
        const s32 source[4] = {s32(r.left / d) - box[0] / s32(d), s32(r.top / d) - box[1] / s32(d),
                               s32(r.right / d) - box[0] / s32(d), s32(r.bottom / d) - box[1] / s32(d)};
        const s32 point[2] = {s32(r.left / d), s32(r.top / d)};
        each(source, point);
    }
}

void Adjust(HGrTexture t, const float v[5]) {
    GrTextureAdjust(t, v[0], v[1], v[2], v[3], v[4]);
}

// A colour index of a cape record, which the server sends; none past the table.
bool CapeColor(u32 index, float out[5]) {
    // On failure `out` is left unwritten, so callers must skip the adjustment.
    if (index > 255) {
        LogPrintA(2, "Composite: cape colour %u is not a colour", index);
        return false;
    }
    ConstColorResolve(index, out);
    return true;
}

// File 0 means no picture and gives null. The caller isn't told whether the cache handed out an
// interim picture.
HGrTexture CacheGet(u32 file, u32 lowResolution) {
    return file ? CpsCacheGetTexture(file, lowResolution ? kCpsCacheLow | kCpsCacheInterim : 0, nullptr) : nullptr;
}

}  // namespace

// ---- Colours ----

CICompositeColor::CICompositeColor(const float v[5]) {
    std::copy(v, v + 5, values);
}

CICompositeColor::CICompositeColor(const ConstColorRecord& entry) {
    ConstItemDecodeColor(entry, values);
}

void CICompositeColor::Apply(HGrTexture texture) const {
    Adjust(texture, values);
}

// ---- Components ----

u32 CICompositeComponent::Set(u32 composite, u32 sex, u32 lowResolution, u32* pending) {
    KV_ASSERTM(composite != 0, "CpsTex: composite 0");
    const CpsRecord* r = CpsDataGetComposite(composite);
    // Cleared before the record is checked, so a failed Set also reports nothing pending.
    if (pending) *pending = 0;
    if (!r) {
        Destroy();
        return 0;
    }
    // Sex 0 reads words 1 to 5 and sex 1 words 6 to 10: the geometry first, then the four
    // pictures.
    const u32 offset = sex == 1 ? 5 : 0;
    u32 f = 0;
    if (r->Header() & kCpsHeaderOverlay) f |= kCpsCompOverlay;
    if (lowResolution) f |= kCpsCompLow;
    if (r->Type() >= kCpsItemType) {
        // Words offset + 3 and offset + 5 are the masks, pictures[1] and pictures[3]. An item
        // without a mask is drawn undyed, except that a header bit lets the second picture take
        // its colour whole.
        if (r->words[offset + 3]) f |= kCpsCompDyeFirst;
        if (r->words[offset + 5] || (r->Header() & kCpsHeaderDyeWithoutMask)) f |= kCpsCompDyeSecond;
    } else {
        // Body parts below the item types take both colours even without a mask.
        f |= kCpsCompDyeFirst | kCpsCompDyeSecond;
    }
    sexOffset = offset;
    id = composite;
    geometry = r->words[offset + 1];
    // Colours set earlier survive this; only the pictures, geometry and flags are replaced.
    for (u32 i = 0; i < 4; ++i) {
        HandleClose(pictures[i]);
        pictures[i] = nullptr;
        if (const u32 file = r->words[offset + 2 + i]) {
            u32 interim = 0;
            pictures[i] = CpsCacheGetTexture(file, lowResolution ? kCpsCacheLow : kCpsCacheInterim, &interim);
            // One bit per picture, four in a row, so that 0xF * kCpsCompInterim0 tests them all at
            // once.
            if (interim) f |= kCpsCompInterim0 << i;
        }
    }
    flags = f;
    if (pending) *pending = (flags & (0xF * kCpsCompInterim0)) != 0;
    return 1;
}

u32 CICompositeComponent::GetGeometry(u32* overlay) const {
    KV_ASSERTM(id != 0, "CpsTex: an empty component");
    if (overlay) *overlay = (flags & kCpsCompOverlay) != 0;
    return geometry;
}

// The component owns its colours; the old one is deleted before the new one takes its place.
void CICompositeComponent::SetFirstColor(const ConstColorRecord& entry) {
    delete first;
    first = new CICompositeColor(entry);
}

void CICompositeComponent::SetSecondColor(const ConstColorRecord& entry) {
    delete second;
    second = new CICompositeColor(entry);
}

// Makes two separate objects from the same values, because first and second are deleted
// independently.
void CICompositeComponent::SetColors(const float values[5]) {
    delete first;
    delete second;
    first = new CICompositeColor(values);
    second = new CICompositeColor(values);
}

// Returns 1 while at least one picture is still interim, and 0 once there is nothing left to wait
// for.
u32 CICompositeComponent::RetryTextures() {
    if (!(flags & (0xF * kCpsCompInterim0))) return 0;
    const CpsRecord* r = CpsDataGetComposite(id);
    for (u32 i = 0; i < 4; ++i) {
        if (!(flags & (kCpsCompInterim0 << i))) continue;
        // sexOffset was kept by Set, so the retry reads the same half of the record.
        const u32 file = r ? r->words[sexOffset + 2 + i] : 0;
        KV_ASSERTM(file != 0, "CpsTex: an interim picture without its file");
        u32 interim = 0;
        HGrTexture t = CpsCacheGetTexture(file, (flags & kCpsCompLow) ? kCpsCacheLow : 0, &interim);
        if (interim) {
            // Still interim: the new handle is dropped, and the picture held so far stays in use
            // until a later retry.
            HandleFree(t);
            continue;
        }
        HandleClose(pictures[i]);
        pictures[i] = t;
        flags &= ~(kCpsCompInterim0 << i);
    }
    return (flags & (0xF * kCpsCompInterim0)) != 0;
}

void CICompositeComponent::Blit(HModel model, u32 profession, u32 sex, u32 slot, u32 lowResolution) const {
    // Pictures 2 and 3 with the second colour go to blit 0, blended over what is there; pictures 0
    // and 1 with the first colour go to blit 1 as a copy. Dyeing needs both the flag and a colour,
    // otherwise the picture is drawn plain.
    if (pictures[2]) {
        if ((flags & kCpsCompDyeSecond) && second)
            CpsBlitDyed(model, 0, pictures[2], pictures[3], *second, profession, sex, slot, lowResolution, kBlend);
        else
            CpsBlitPlain(model, 0, pictures[2], profession, sex, slot, lowResolution, kBlend);
    }
    if (pictures[0]) {
        if ((flags & kCpsCompDyeFirst) && first)
            CpsBlitDyed(model, 1, pictures[0], pictures[1], *first, profession, sex, slot, lowResolution, kCopy);
        else
            CpsBlitPlain(model, 1, pictures[0], profession, sex, slot, lowResolution, kCopy);
    }
}

// Leaves an empty component that can be Set again; GetGeometry asserts until then.
void CICompositeComponent::Destroy() {
    flags = sexOffset = id = geometry = 0;
    for (HGrTexture& p : pictures) {
        HandleClose(p);
        p = nullptr;
    }
    delete first;
    delete second;
    first = second = nullptr;
}

// ---- Blits ----

HGrTexture CpsCreateBlitTexture(u32 blit, u32 lowResolution, u32 textureFlags) {
    KV_ASSERTM(blit < kCpsBlitCount, "CpsTex");
    const u32 d = Divisor(lowResolution);
    const ConstCompositeSize* s = ConstCompositeGetSize(blit);
    const u32 size[2] = {s->width / d, s->height / d};
    return GrTextureCreateBlank(ConstCompositeGetValue2(blit), size, 0, textureFlags | (lowResolution ? 0x8 : 0));
}

void CpsRegionsBox(u32 blit, const ConstCompositeRect* rects, u32 count, s32 box[4]) {
    const ConstCompositeSize* s = ConstCompositeGetSize(blit);
    // Starts inverted, so the first region inside the texture sets all four sides. With no
    // regions, left stays at the width and right at 0. The box is in full-resolution units.
    box[0] = s32(s->width);
    box[1] = s32(s->height);
    box[2] = box[3] = 0;
    for (u32 i = 0; i < count; ++i) {
        box[0] = std::min(box[0], s32(rects[i].left));
        box[1] = std::min(box[1], s32(rects[i].top));
        box[2] = std::max(box[2], s32(rects[i].right));
        box[3] = std::max(box[3], s32(rects[i].bottom));
    }
}

// The lower bound of 1 covers an empty or inverted box. A 100 x 50 box at low resolution becomes
// 50 x 25 and then 64 x 32.
void CpsDyedTextureSize(const s32 box[4], u32 lowResolution, u32 size[2]) {
    const u32 d = Divisor(lowResolution);
    // Block-compressed textures are at least 4 x 4.
    const u32 w = std::max(PowerOfTwo(u32(std::max(box[2] - box[0], 1)) / d), 4u);
    const u32 h = std::max(PowerOfTwo(u32(std::max(box[3] - box[1], 1)) / d), 4u);
    // The width is never less than the height: a 20 x 100 box at full resolution gives 32 and 128,
    // hence 128 x 128.
    size[0] = std::max(w, h);
    size[1] = h;
}

void CpsBlitPlain(HModel model, u32 blit, HGrTexture picture, u32 profession, u32 sex, u32 slot, u32 lowResolution,
                  u32 mode) {
    HGrTexture target = Target(model, blit);
    if (!target) return;
    ForEachRegion(blit, profession, sex, slot, lowResolution, [&](const s32* source, const s32* point) {
        GrTextureBlt(target, point, picture, source, 0, mode);
    });
    HandleFree(target);
}

void CpsBlitDyed(HModel model, u32 blit, HGrTexture picture, HGrTexture mask, const CICompositeColor& color,
                 u32 profession, u32 sex, u32 slot, u32 lowResolution, u32 mode) {
    HGrTexture target = Target(model, blit);
    if (!target) {
        LogPrintA(2, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blit);
        return;
    }
    HGrTexture dyed;
    // A masked dye needs a scratch texture that joins the picture with its mask, as large as the
    // regions' box. Without a mask the colour covers the whole picture.
    if (mask) {
        u32 count = 0;
        const ConstCompositeRect* rects = ConstCompositeGetRegions(profession, sex, blit, slot, &count);
        if (!count) {  // nowhere to draw
            HandleFree(target);
            return;
        }
        s32 box[4];
        CpsRegionsBox(blit, rects, count, box);
        u32 size[2];
        CpsDyedTextureSize(box, lowResolution, size);
        dyed = GrTextureCreateBlank(DXT5, size, 0, GR_TEX_DYNAMIC);
        GrTextureBltAll(dyed, nullptr, picture, kCopy);
        GrTextureBltAll(dyed, nullptr, mask, kMasked);
    } else {
        dyed = GrTextureCloneHandle(picture);
    }
    color.Apply(dyed);
    ForEachRegion(blit, profession, sex, slot, lowResolution, [&](const s32* source, const s32* point) {
        // The undyed picture goes down first in the caller's mode, then the dyed one over it.
        // Without a mask a single blit does both.
        if (mask) GrTextureBlt(target, point, picture, source, 0, mode);
        GrTextureBlt(target, point, dyed, source, 0, mask ? kDyed : mode);
    });
    HandleFree(dyed);
    HandleFree(target);
}

// ---- Models and capes ----

HModel CpsCreatePlayerModel(u32 skeleton, u32 lowResolution, const float* position, u32 modelFlags) {
    KV_ASSERTM(skeleton != 0, "CpsTex");
    HGrTexture textures[6] = {};
    textures[1] = CpsCreateBlitTexture(1, lowResolution, GR_TEX_DYNAMIC);
    // With bit 0x1 set only texture 1 is made, and slots 0 and 2 stay null.
    if (!(modelFlags & 0x1)) {
        textures[2] = CpsCreateBlitTexture(2, lowResolution, GR_TEX_DYNAMIC);
        textures[0] = CpsCreateBlitTexture(0, lowResolution, GR_TEX_DYNAMIC);
    }
    // The map's own environment cube comes first; the fixed file serves when the map has none.
    textures[4] = MapGetEnvironmentCube(1);
    if (!textures[4]) textures[4] = GrTextureCubeLoad(Name(kCpsEnvironmentCubeFile).text, 0);
    HModel model = ModelCreateComposite(Name(skeleton).text, position, modelFlags, textures);
    KV_ASSERTM(model, "CpsTex: no model");
    // Drops this function's handles after the model is created. Slots 3 and 5 are never filled, so
    // HandleClose gets null for them.
    for (HGrTexture t : textures) HandleClose(t);
    return model;
}

void CpsCompositeCape(HGrTexture target, u32 lowResolution, u32 team, const CpsCape* cape) {
    // With team 0 the cape must exist, which is why the background colour below is read without a
    // null check.
    KV_ASSERTM(target && (team || cape), "CpsTex");
    u32 shape[2];
    // shape[0] is the background file and shape[1] the trim file. A team without a cape uses shape
    // 0.
    ConstGuildGetPair(cape ? cape->shape : 0, shape);
    HGrTexture background = CacheGet(shape[0], lowResolution);
    float color[5];
    if (background) GrTextureBltAll(target, nullptr, background, kCopy);
    // The colour is applied to the whole target, so it must come before the pattern, trim and
    // emblem are drawn. A team's colour wins over the cape's own.
    if (team) {
        Adjust(target, ConstColorGetTeamRow(team));
    } else if (CapeColor(cape->backgroundColor, color)) {
        Adjust(target, color);
    }
    // The pattern serves as a mask on a clone of the background, so without a background there is
    // no pattern.
    if (cape && background) {
        if (HGrTexture pattern = CacheGet(ConstGuildGetValue(cape->pattern), lowResolution)) {
            HGrTexture clone = GrTextureCloneHandle(background);
            GrTextureBltAll(clone, nullptr, pattern, kMasked);
            bool dye = true;
            if (team) {
                std::copy(ConstColorGetTeamRow(team), ConstColorGetTeamRow(team) + 5, color);
                // Lowers the first value so that the pattern differs from the background, which
                // has the unchanged team row.
                color[0] -= 0.25f;
            } else {
                dye = CapeColor(cape->patternColor, color);
            }
            if (dye) Adjust(clone, color);
            GrTextureBltAll(target, nullptr, clone, kDyed);
            HandleFree(clone);
            HandleFree(pattern);
        }
    }
    if (cape && cape->trim > 13) LogPrintA(2, "Composite: cape trim style %u is not a style", cape->trim);
    // Style 0 means no trim.
    if (cape && cape->trim >= 1 && cape->trim <= 13) {
        if (HGrTexture trim = CacheGet(shape[1], lowResolution)) {
            HGrTexture clone = GrTextureCloneHandle(trim);
            GrTextureBltAll(target, nullptr, clone, kUnder);
            Adjust(clone, kTrims[cape->trim - 1]);
            GrTextureUnpack(clone, 1);
            GrTextureBltAll(target, nullptr, clone, kDyed);
            HandleFree(clone);
            HandleFree(trim);
        }
    }
    if (cape && cape->emblem >= kCpsEmblemFileCount)
        LogPrintA(2, "Composite: cape emblem %u is past the emblems", cape->emblem);
    if (cape && cape->emblem < kCpsEmblemFileCount) {
        const u32* entry = ConstWorldGetEntry(cape->emblem);
        if (HGrTexture emblem = entry ? CacheGet(*entry, lowResolution) : nullptr) {
            const u32 width = ConstCompositeGetSize(2)->width;
            // Two thirds of the width, rounded down to a multiple of 4, less 64. A width of 256
            // gives 170, 168, then 104, or 52 at low resolution. The width must be at least 96, or
            // the subtraction drops below zero.
            const s32 point[2] = {s32((2 * width / 3 / 4 * 4 - 64) / Divisor(lowResolution)), 0};
            HGrTexture clone = GrTextureCloneHandle(emblem);
            GrTextureBltAll(target, point, clone, kUnder);
            // The emblem keeps its own colour even for a team, and is drawn undyed when the index
            // is no colour.
            if (CapeColor(cape->emblemColor, color)) Adjust(clone, color);
            GrTextureUnpack(clone, 1);
            GrTextureBltAll(target, point, clone, kDyed);
            HandleFree(clone);
            HandleFree(emblem);
        }
    }
    HandleClose(background);
}

// ---- UI pictures ----

u32 CpsGetCompositeGeometry(u32 id, u32 sex) {
    const CpsRecord* r = CpsDataGetComposite(id);
    if (!r) return 0;
    if (r->Type() < kCpsItemType) {
        LogPrintA(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    // A geometry shared by both sexes takes precedence over the one for the given sex.
    const u32 g = r->words[kCpsWordGeometryBoth] ? r->words[kCpsWordGeometryBoth]
                                                 : r->words[sex == 1 ? kCpsWordGeometry1 : kCpsWordGeometry0];
    if (!g) LogPrintA(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.", id);
    return g;
}

HGrTexture CpsLoadUiPicture(u32 id, u32 itemFlags, u32 dye, u32 dyeVariant, u32 sex) {
    // With flag 0x4 the id names a composite whose geometry is looked up; otherwise the id is the
    // model file itself.
    const u32 geometry = (itemFlags & 0x4) ? (id ? CpsGetCompositeGeometry(id, sex) : 0) : id;
    if (!geometry) {
        LogPrintA(2, "LoadUiTexture(): Composite %u does not have geometry.", id);
        static constexpr u8 kWhite[4] = {255, 255, 255, 255};
        return GrTextureCreateColor(kWhite);
    }
    HGrTexture picture = nullptr, mask = nullptr;
    MdlImpLoadUiImages(Name(geometry).text, &picture, kUiFlags, &mask, kUiFlags);
    if (!picture) {
        // A mask without its picture is a damaged model file: the stand-in pictures serve.
        HandleClose(mask);
        LogPrintA(2, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", geometry);
        picture = GrTextureLoad(Name(kCpsUiFallbackPicture).text, kUiFlags);
        mask = GrTextureLoad(Name(kCpsUiFallbackPicture + 1).text, kUiFlags);
    }
    // Without a mask there is nothing to limit the dye, so the picture is returned as loaded. The
    // caller owns the returned handle.
    if (!mask) return picture;
    if (!ConstItemColorIsDefault(dye, itemFlags)) {
        float values[5];
        ConstItemColorResolve(dye, itemFlags, dye, dyeVariant, values);
        HGrTexture clone = GrTextureCloneHandle(picture);
        Adjust(clone, values);
        // The colour is already on the clone here; the mask then limits where it shows when the
        // clone is laid over the plain picture.
        GrTextureBltAll(clone, nullptr, mask, kMasked);
        const u32 size[2] = {64, 64};
        HGrTexture result = GrTextureCreateBlank(DXT3, size, 0, kUiFlags);
        GrTextureBltAll(result, nullptr, picture, kCopy);
        GrTextureBltAll(result, nullptr, clone, kDyed);
        HandleFree(clone);
        HandleFree(picture);
        picture = result;
    }
    HandleFree(mask);
    return picture;
}
