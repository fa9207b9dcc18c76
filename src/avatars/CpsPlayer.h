#pragma once
// The player composite's choice of body: the race, sex and profession whose
// skeleton, faces, hair, colours and base body parts all exist, and the
// height scale of a profession. Game thread only.

#include "avatars/CpsBase.h"
#include "avatars/CpsTex.h"
#include "base/rtl/Types.h"

// Creation flags.
constexpr u32 kCpsPlayerAltSkeleton = 0x1;

// 1 when every part of the triple exists; otherwise 0, logged at level 1 when
// `log` is set.
u32 CpsCheckCompositeAssets(u32 creationFlags, u32 race, u32 sex, u32 profession, u32 log);
// From the appearance word's race, sex and profession on, the first triple
// with every part (a substitute is logged). 0 when none has.
u32 CpsFindCompositeAssets(u32 appearance, u32 creationFlags, u32* race, u32* sex, u32* profession);
// The skeleton's geometry file for the triple; 0 when there is none.
u32 CpsGetSkeletonGeometry(u32 creationFlags, u32 race, u32 sex, u32 profession);
float CpsProfessionScale(u32 appearance, u32 sex, u32 profession);


constexpr u32 kCpsPlayerFlags272 = 0x2;     // model flag 272 instead of 256
constexpr u32 kCpsPlayerReadyLinks = 0x4;   // link item models only once loaded
constexpr u32 kCpsComponentCount = 8;
constexpr u32 kCpsNoComponent = 8;
constexpr u8 kCpsNoGeometry = 255;

// What a character wears as composite items, for the server and the screens.
struct CpsItemList {
    u32 appearance;
    u32 count;  // 0..5
    u32 ids[5];
    u32 dyes[5];
    u32 variants[5];
};

// A player character's composite: a skeleton by race, sex and profession,
// eight body components coloured with the character's skin and hair, and
// eight item components that replace or overlay them.
class CICompositePlayer final : public CIComposite {
public:
    ~CICompositePlayer() override;

    u32 GetItemClassFlags(u32 slot) override;
    void ApplySlot(u32 slot) override;
    void RefreshSlot(u32 slot) override;
    void RemoveItem(u32 slot) override;
    u32 Update() override;
    u32 AcceptLinkedModel(HModel model) override;
    u32 GetProfession() override;

    // 0 when race, sex or profession would change: the caller makes a new one.
    u32 SetAppearance(u32 word, float* outScale);
    void SetItem(u32 id, u32 dye, u32 dyeFlags, u32 dyeVariant);
    void ClearItems();
    void GetItemList(CpsItemList* out) const;
    void SetVisible(u32 showBase, u32 hideBase, u32 showItem, u32 hideItem);
    void SetEmblem(u32 team, const CpsCape* cape);
    void ClearEmblem();
    // 1 when the item fits the profession and is not a development item.
    static u32 ValidateComposite(u32 profession, u32 id);

    u32 appearance = 0;
    CICompositeComponent base[kCpsComponentCount];
    u32 classFlags[16] = {};
    u8 itemGeometry[kCpsComponentCount] = {255, 255, 255, 255, 255, 255, 255, 255};
    CICompositeComponent item[kCpsComponentCount];
    u16 geometryDirty = 0xFFFF;
    u16 textureDirty = 0xFFFF;
    u32 pending = 0;
    u16 baseVisible = 0xFFFF;
    u16 itemVisible = 0xFFFF;
    u32 creationFlags = 0;
    u32 profession = 0;
    u32 lowResolution = 0;
    u32 race = 0;
    u32 sex = 0;

private:
    friend CICompositePlayer* CpsPlayerCreate(u32, u32, u32, const float*, HModel*, float*);
    CICompositePlayer() = default;
    void BuildBody();
    void SetFace(u32 word, u32* pendingOut);
    void SetHair(u32 word, u32* pendingOut);
    void CostumeVisibility();
    void DropItem(u32 component);
};

// A player composite for the appearance word; the caller owns one reference.
// Null (logged) when the composite data hold no complete body at all.
CICompositePlayer* CpsPlayerCreate(u32 creationFlags, u32 lowResolution, u32 appearance, const float* position,
                                   HModel* outModel, float* outScale);
// The component slot of a composite's type; 8 for types without one.
u32 CpsComponentOfType(u32 type);
// A composite item lying in the world, for the player's sex (0 without one);
// a placeholder model when it cannot be built.
HModel CpsPlayerCreateItemModel(CICompositePlayer* player, u32 item, const float* position);
