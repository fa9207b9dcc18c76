#include "ui/pregame/UiChModel.h"

#include <cstring>

#include "base/rtl/EdAssert.h"

namespace IUiChModel {
UiChModel* s_current = nullptr;
}  // namespace IUiChModel

using namespace IUiChModel;

UiChModel::UiChModel() = default;

UiChModel::~UiChModel() {
    if (s_current == this) s_current = nullptr;
}

void UiChModel::SetAppearance(u32 word) {
    m_appearance = word;
}

void UiChModel::SetPlacement(const float position[3], const float forward[3]) {
    std::memcpy(m_position, position, sizeof m_position);
    std::memcpy(m_forward, forward, sizeof m_forward);
}

void UiChModel::SetRow(u32 row, u32, const u32*) {
    KV_ASSERTM(row < kRows, "UiChModel: row");
}

void UiChModel::PlayRow(u32, u32) {}

void UiChModel::Update(float, void*) {}

void UiChModel::SetItem(u32, u32, u32, u32) {
    ++m_itemCount;
}

void UiChModel::ClearItems() {
    m_itemCount = 0;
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
    s_current = this;
}

void UiChModel::MeasureHeight(float range[2], float* height) const {
    range[0] = range[1] = 0;
    if (height) *height = 0;
}

UiChModel* UiChModel::GetCurrent() {
    return s_current;
}
