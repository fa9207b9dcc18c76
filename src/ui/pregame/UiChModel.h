#pragma once
// The character that stands for one slot outside the game world, shared by
// reference count between character select, the pregame scene and the
// selector strip. It holds the player composite of its appearance (none when
// the composite data have no body for it); it does not yet animate, draw,
// dress or measure the model.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/ModelApi.h"

#include <vector>

class UiChModel : public CRefObject {
public:
    static constexpr u32 kRows = 7;
    static constexpr u32 kSlots = 9;

    UiChModel();
    ~UiChModel() override;

    void SetAppearance(u32 word);
    u32 GetAppearance() const { return m_appearance; }
    void SetPlacement(const float position[3], const float forward[3]);
    void SetRow(u32 row, u32 count, const u32* ids);
    void PlayRow(u32 row, u32 flags);
    void RequestRandomPhase() { m_flags |= 1; }
    // Fills nothing: there is no model to draw.
    void Update(float dt, ModelRenderList* out);
    void AppendDrawList(ModelRenderList* out) const;
    // Nothing: the stand-in has no model to ask.
    void GetAttachPoints(u32 key, std::vector<Vec3>* positions, std::vector<Vec3>* directions) const;
    void SetGlow(u32 on) { m_glow = on; }
    void ApplyGlow() {}
    void SetItem(u32 slot, u32 itemId, u32 variant, u32 dye);
    void ClearItems();
    u32 GetItemCount() const { return m_itemCount; }
    void SetOutfit(u32 set, u32 colour);
    u32 GetOutfit() const { return m_outfit; }
    void SetEquipmentSlot(u32 itemId, u32 slot);
    u32 GetEquipmentSlot(u32 slot) const { return slot < kSlots ? m_equipment[slot] : 0; }
    void AttachModel(u32 fileId);
    u32 GetAttachment() const { return m_attachment; }
    void MakeCurrent();
    float GetModelScale() const;
    HHandle GetComposite() const { return m_composite; }
    HHandle GetModel() const { return m_model; }
    // Both outputs 0: the stand-in has no composite to measure.
    void MeasureHeight(float range[2], float* height);

    static UiChModel* GetCurrent();

private:
    u32 m_appearance = 0;
    HHandle m_composite = nullptr;
    HHandle m_model = nullptr;
    u32 m_flags = 0;
    float m_position[3] = {};
    float m_forward[3] = {0, 1, 0};
    u32 m_glow = 0;
    u32 m_equipment[kSlots] = {};
    u32 m_attachment = 0;
    u32 m_outfit = 0;
    u32 m_itemCount = 0;
    float m_opacity = 1.0f;
};
