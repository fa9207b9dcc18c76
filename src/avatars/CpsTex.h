#pragma once
// Composite textures: the component that holds one composite's geometry and
// pictures, the blits of its pictures into the model's three shared textures
// (dyed with skin, hair or item colours), the player model's creation, the
// guild cape and emblem, and the UI picture of a composite item. Game thread.

#include "base/rtl/Types.h"
#include "const/ConstComposite.h"
#include "const/ConstItem.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlBuild.h"

constexpr u32 kCpsBlitCount = 6;
constexpr u32 kCpsEmblemFileCount = 174;
constexpr u32 kCpsEnvironmentCubeFile = 296939;
constexpr u32 kCpsUiFallbackPicture = 54560;  // and its mask, 54561

// A colour adjustment: {offset, scale, hue rotation in radians, saturation
// factor, value factor}.
class CICompositeColor {
public:
    explicit CICompositeColor(const float values[5]);
    explicit CICompositeColor(const ConstColorRecord& entry);
    virtual ~CICompositeColor() = default;
    virtual void Apply(HGrTexture texture) const;
    float values[5];
};

// Component flags.
enum : u32 {
    kCpsCompDyeFirst = 0x1,   // the blit-1 picture takes the first colour
    kCpsCompDyeSecond = 0x2,  // the blit-0 picture takes the second colour
    kCpsCompLow = 0x8,
    kCpsCompOverlay = 0x10,
    kCpsCompInterim0 = 0x20,  // << i: picture i is an interim picture
};

// One composite placed in a component slot.
class CICompositeComponent {
public:
    CICompositeComponent() = default;
    ~CICompositeComponent() { Destroy(); }
    CICompositeComponent(const CICompositeComponent&) = delete;
    CICompositeComponent& operator=(const CICompositeComponent&) = delete;

    // 0 when the composite is not in the composite data (the component is
    // left empty); `pending` receives whether interim pictures wait.
    u32 Set(u32 id, u32 sex, u32 lowResolution, u32* pending);
    u32 GetGeometry(u32* overlay) const;
    void SetFirstColor(const ConstColorRecord& entry);
    void SetSecondColor(const ConstColorRecord& entry);
    void SetColors(const float values[5]);
    // Replaces interim pictures whose files have arrived; -> whether some wait.
    u32 RetryTextures();
    void Blit(HModel model, u32 profession, u32 sex, u32 slot, u32 lowResolution) const;
    void Destroy();

    u32 flags = 0;
    u32 sexOffset = 0;
    u32 id = 0;
    u32 geometry = 0;
    HGrTexture pictures[4] = {};
    CICompositeColor* first = nullptr;
    CICompositeColor* second = nullptr;
};

// A new empty texture of the blit's format and size (halved at low resolution).
HGrTexture CpsCreateBlitTexture(u32 blit, u32 lowResolution, u32 textureFlags);
// The bounding box {left, top, right, bottom} of a run of regions; the box of
// no regions is {width, height, 0, 0}.
void CpsRegionsBox(u32 blit, const ConstCompositeRect* rects, u32 count, s32 box[4]);
// The temporary texture a masked dye of the box needs: sides rounded up to
// powers of two, the width at least the height.
void CpsDyedTextureSize(const s32 box[4], u32 lowResolution, u32 size[2]);
// Copies `picture` (covering the regions' box) into the model's texture of the
// blit for the regions of (profession, sex, slot).
void CpsBlitPlain(HModel model, u32 blit, HGrTexture picture, u32 profession, u32 sex, u32 slot, u32 lowResolution,
                  u32 mode);
// As CpsBlitPlain, with the picture dyed by `color` where `mask` allows (all of
// it without a mask).
void CpsBlitDyed(HModel model, u32 blit, HGrTexture picture, HGrTexture mask, const CICompositeColor& color,
                 u32 profession, u32 sex, u32 slot, u32 lowResolution, u32 mode);

HModel CpsCreatePlayerModel(u32 skeleton, u32 lowResolution, const float* position, u32 modelFlags);

// The guild cape record.
struct CpsCape {
    u32 backgroundColor, patternColor, emblemColor, shape, pattern, emblem, trim;
};
// Draws a cape into a blit-2 texture; a team or a cape must be given.
void CpsCompositeCape(HGrTexture target, u32 lowResolution, u32 team, const CpsCape* cape);

// The geometry file of an item composite for a sex; 0 (logged) for other
// composites and items without geometry.
u32 CpsGetCompositeGeometry(u32 id, u32 sex);
// The UI picture of an item: a model file, or with item flag 0x4 a composite
// id (its geometry for `sex`), dyed where its mask allows.
HGrTexture CpsLoadUiPicture(u32 id, u32 itemFlags, u32 dye, u32 dyeVariant, u32 sex);
