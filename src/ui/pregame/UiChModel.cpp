#include "ui/pregame/UiChModel.h"

#include <cstring>

#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "models/ModelApi.h"

namespace IUiChModel {
UiChModel* s_current = nullptr;
}  // namespace IUiChModel

using namespace IUiChModel;

UiChModel::UiChModel() = default;

UiChModel::~UiChModel() {
    if (s_current == this) {
        CpsSetDefault(nullptr);
        s_current = nullptr;
    }
    HandleClose(m_composite);
    HandleClose(m_model);
}

void UiChModel::SetAppearance(u32 word) {
    m_appearance = word;
    if (m_composite && CpsSetAppearance(m_composite, word, nullptr)) return;
    HandleClose(m_composite);
    HModel model = nullptr;
    m_composite = CpsCreatePlayer(3, 0, word, m_position, &model, nullptr);
    if (s_current == this) CpsSetDefault(m_composite);
    HandleClose(m_model);
    m_model = model;
    // The appearance comes from the server: a look the composite data cannot
    // build leaves the slot without a model.
    if (!m_composite) {
        LogPrintA(2, "UiChModel: no player composite for appearance %08x", word);
        return;
    }
    ModelSetPosition(m_model, m_position, m_forward);
}

void UiChModel::SetPlacement(const float position[3], const float forward[3]) {
    std::memcpy(m_position, position, sizeof m_position);
    std::memcpy(m_forward, forward, sizeof m_forward);
    if (m_model) ModelSetPosition(m_model, m_position, m_forward);
}

float UiChModel::GetModelScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

void UiChModel::SetRow(u32 row, u32, const u32*) {
    KV_ASSERTM(row < kRows, "UiChModel: row");
}

void UiChModel::PlayRow(u32, u32) {}

void UiChModel::Update(float, ModelRenderList*) {}

void UiChModel::AppendDrawList(ModelRenderList*) const {}

void UiChModel::GetAttachPoints(u32, std::vector<Vec3>*, std::vector<Vec3>*) const {}

void UiChModel::SetItem(u32, u32, u32, u32) {
    ++m_itemCount;
}

void UiChModel::ClearItems() {
    m_itemCount = 0;
    if (m_composite) CpsClearItems(m_composite);
}

void UiChModel::SetOutfit(u32 set, u32) {
    m_itemCount = 0;
    m_outfit = set;
}

void UiChModel::SetEquipmentSlot(u32 itemId, u32 slot) {
    KV_ASSERTM(slot < kSlots, "UiChModel: equipment slot");
    m_equipment[slot] = itemId;
}

void UiChModel::AttachModel(u32 fileId) {
    KV_ASSERTM(m_attachment == 0, "UiChModel: a second attachment");
    m_attachment = fileId;
}

void UiChModel::MakeCurrent() {
    CpsSetDefault(m_composite);
    s_current = this;
}

void UiChModel::MeasureHeight(float range[2], float* height) {
    range[0] = range[1] = 0;
    if (height) *height = 0;
}

UiChModel* UiChModel::GetCurrent() {
    return s_current;
}
