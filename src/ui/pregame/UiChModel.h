#pragma once
// The animated character that stands for one slot outside the game world,
// shared by reference count between character select, the pregame scene, the
// selector strip and character creation. It wraps the player composite of its
// appearance word, plays idle sequences chosen at random from rows of ids,
// fades its opacity, can carry one linked model and a glow, and hands the
// graphics models it draws each frame to its owner. Game thread only.
//
// The appearance comes from the server: when the composite data cannot build
// it, the model keeps no composite, draws nothing and measures 0, and the
// operations that need the composite log once and do nothing.

#include <vector>

#include "avatars/CpsApi.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/ModelApi.h"

class UiChModel : public CRefObject {
public:
    static constexpr u32 kRows = 7;
    static constexpr u32 kSlots = 9;
    static constexpr u32 kGlowEffect = 4;

    UiChModel();
    ~UiChModel() override;

    void SetAppearance(u32 word);
    u32 GetAppearance() const { return m_appearance; }
    void SetPlacement(const float position[3], const float forward[3]);
    void SetRow(u32 row, u32 count, const u32* ids);
    const std::vector<u32>& GetRow(u32 row) const;
    void PlayRow(u32 row, u32 flags);
    void RequestRandomPhase() { m_flags |= 1; }
    // Every frame: the handles of the last update are released; with an
    // output, this frame's are appended to it (valid until the next update).
    void Update(float dt, ModelRenderList* out);
    void AppendDrawList(ModelRenderList* out) const;
    void SetGlow(u32 on) { m_glow = on; }
    void ApplyGlow();
    // Opacity 0..1: the model fades toward the target at 4 per second.
    void SetTargetOpacity(float opacity) { m_targetOpacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    // item: a composite item id; record and flag as the composite takes them.
    void SetItem(u32 item, u32 record, u32 flag);
    void ClearItems();
    // set 1..5; colour: an item-colour preset index, any other value picks a
    // preset at random.
    void SetOutfit(u32 set, u32 colour);
    void SetEquipmentSlot(u32 itemId, u32 slot);
    u32 GetEquipmentSlot(u32 slot) const { return slot < kSlots ? m_equipment[slot] : 0; }
    void AttachModel(u32 fileId);
    HModel GetAttachment() const { return m_attachment; }
    void MakeCurrent();
    void GetAttachPoints(u32 key, std::vector<Vec3>* positions, std::vector<Vec3>* directions) const;
    float GetModelScale() const;
    // range {low, high}: the model's height at the smallest and the largest
    // body scale; height: its height now. All 0 before the first drawn frame.
    void MeasureHeight(float range[2], float* height);
    HCompositePlayer GetComposite() const { return m_composite; }
    HModel GetModel() const { return m_model; }
    u32 GetSequenceIndex() const { return m_sequenceIndex; }
    float GetSequenceTime() const { return m_sequenceTime; }
    float GetSequenceLength() const { return m_sequenceLength; }

    static UiChModel* GetCurrent();

private:
    bool HasComposite(const char* operation);
    void ReleaseDrawList();

    u32 m_appearance = 0;
    HCompositePlayer m_composite = nullptr;
    u32 m_flags = 0;
    float m_forward[3] = {0, 1, 0};
    ModelRenderList m_drawList;
    u32 m_glow = 0;
    u32 m_equipment[kSlots] = {};
    HModel m_attachment = nullptr;
    HModel m_model = nullptr;
    float m_targetOpacity = 1.0f;
    float m_opacity = 1.0f;
    float m_position[3] = {};
    std::vector<u32> m_rows[kRows];
    float m_sequenceTime = 0;
    float m_sequenceLength = 0;
    u32 m_sequenceIndex = 0;
    bool m_loggedNoComposite = false;
};
