#pragma once
// Composite models: a reference-counted object that owns one model instance
// and dresses it with the items of nine equipment slots, linked as item models
// at up to four link points, with costume parts standing in for armour. Every
// change only marks what is dirty and queues the composite; the rebuild runs
// in the next CpsUpdate. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

constexpr u32 kCpsSlotCount = 9;  // 0..6 worn items, 7 body costume, 8 head costume
constexpr u32 kCpsLinkCount = 4;
constexpr u8 kCpsNoSlot = 9;
constexpr u32 kCpsNoProfession = 11;

// Slot record flags.
constexpr u32 kCpsItemComposite = 0x4;       // the file is a composite id
constexpr u32 kCpsItemCustomDye = 0x20000000;
constexpr u32 kCpsItemSubstituted = 0x20000006;

// The leading fields of the item's information, changed by dye and costume.
struct CpsSlotRecord {
    u32 file;
    u8 kind;
    u8 dyeVariant;
    u16 dye;
    u32 data;
    u32 flags;
};

class CIComposite : public CRefObject {
public:
    CIComposite();
    ~CIComposite() override;

    virtual u32 GetItemClassFlags(u32 slot);
    virtual void ApplySlot(u32 slot);
    virtual void RefreshSlot(u32 slot);
    virtual void RemoveItem(u32 slot);
    // 1 when nothing is left to do.
    virtual u32 Update();
    virtual u32 AcceptLinkedModel(HModel model);
    virtual u32 GetProfession();

    void MarkPending();
    // A dye of 0 keeps the item's own dye.
    void SetSlotItem(u32 slot, u32 item, u32 dye);
    u32 GetSlotItem(u32 slot) const;
    // Duplicated handles (null when nothing is there).
    HModel GetLinkedModel(u32 slot) const;
    HModel GetModel() const;
    void SetGeometryFromCharacter(u32 agent);
    // Copies the item's fields into every slot of every composite that holds it.
    static void RefreshItem(u32 item);

    HModel model = nullptr;
    u32 dirty = 0;
    HModel linked[kCpsLinkCount] = {};
    u8 sources[kCpsLinkCount] = {kCpsNoSlot, kCpsNoSlot, kCpsNoSlot, kCpsNoSlot};
    CpsSlotRecord records[kCpsSlotCount] = {};
    u32 items[kCpsSlotCount] = {};
    u32 substitutions[kCpsSlotCount] = {};

protected:
    // Whether a costume substitution is in force for the slot or has changed.
    u32 UpdateSubstitution(u32 slot, u32 item);
    void SetPoint(u32 point, u8 source);
    void RefreshFromItem(u32 slot);
};

// Creatures and plain models built from a model file.
class CICompositeMonster final : public CIComposite {};

// What the composites read of characters: the character client hands these
// over once it keeps creature classes and character records.
struct CpsCharacterCalls {
    // Byte 0 hue, 1 saturation, 2 value (signed), byte 3 scale in percent.
    u32 (*look)(u32 agent);
    // A creature class's model and texture files; 0 when the class is unknown.
    u32 (*classRecord)(u32 characterId, u32* modelFile, u32* textureFile);
    // The flags word of the agent's character information.
    u32 (*flags)(u32 agent);
    // Next composite geometry id of the agent; 0 when none remain.
    u32 (*compositeData)(u32 agent, u32* iterator, u32* geometry);
};
// Null: not available (creatures are not built, geometry from characters is none).
void CpsSetCharacterServices(const CpsCharacterCalls* calls);
const CpsCharacterCalls* CpsGetCharacterCalls();
// Up to 8 composite geometry ids of an agent whose character flags have 0x4.
u32 CpsReadCharacterGeometry(u32 agent, u32 ids[8]);

// The link points of an item kind: a mask of points 0..3.
u32 CpsLinkPointsOfKind(u32 kind);
extern const u32 kCpsLinkKeys[kCpsLinkCount];

// A composite of a model file: with a geometry file the model is a shell given
// that geometry (whole when that fails). The out model, when given, gets a
// duplicated handle. The caller owns one reference.
CICompositeMonster* CpsMonsterCreate(u32 modelFile, u32 geometry, const float* position, HModel* outModel);

// A creature of a class: its model from the class record and the agent's look,
// the class's skin texture shared and hue-shifted once. Null when the
// character calls are not available or the class is unknown.
HModel CpsCacheCreateCreatureModel(u32 agent, u32 characterId, const float* position);
CICompositeMonster* CpsMonsterCreateCreature(u32 agent, u32 characterId, const float* position, HModel* outModel,
                                             float* outScale);

// Runs Update of every pending composite, taking off those that are done.
void CpsBaseUpdatePending();
u32 CpsBaseGetCount();
u32 CpsBaseGetPendingCount();

// Test seam: where the composites read item information (null: the item client).
struct ItemInfo;
// The information of a complete item the item client knows (or the test
// source's), else null; nothing is logged.
const ItemInfo* CpsBaseFindItem(u32 item);
void CpsBaseSetItemSourceForTest(const ItemInfo* (*source)(u32 item));
