/*
 * Keeps one character's 3D model for the pregame screens: builds it from an appearance word,
 * dresses it, animates it, fades it and collects its draw handles. SetAppearance creates the
 * composite and the model as a pair, and the dressing and animation calls do nothing but log until
 * both exist. Update runs once per step, and the draw list it fills is what AppendDrawList and
 * MeasureHeight read. One instance at a time can be current, which makes its composite the default
 * one, and s_current has to follow that composite through rebuilds and destruction.
 */
#include "ui/pregame/UiChModel.h"

#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/CharData.h"
#include "const/ConstItemColor.h"
#include "const/ConstItemOutfit.h"
#include "graphics/core/GrBound.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "platform/storage/File.h"
#include "ui/UiCharModel.h"

namespace IUiChModel {

// Points to the instance without owning it; the destructor resets it so that GetCurrent cannot
// return a destroyed model.
UiChModel* s_current = nullptr;

// The idle rows a new model starts with; rows 0 and 2 are empty.
constexpr u32 kDefaultRows[UiChModel::kRows] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83};

// Opacity change per unit of dt: a full fade from 0 to 1 takes 0.25, or five updates with a dt of
// 0.05.
constexpr float kFadeRate = 4.0f;
// Well below one step of the model's 0..255 opacity.
constexpr float kFadeSnap = 1.0f / 4096;

}  // namespace IUiChModel

using namespace IUiChModel;

UiChModel::UiChModel() {
    for (u32 r = 0; r < kRows; ++r)
        if (kDefaultRows[r]) m_rows[r].push_back(kDefaultRows[r]);
}

// The default composite is withdrawn before its handle is closed, and the attachment is unlinked
// while both it and the model are still open.
UiChModel::~UiChModel() {
    if (s_current == this) {
        CpsSetDefault(nullptr);
        s_current = nullptr;
    }
    ReleaseDrawList();
    if (m_attachment && m_model) ModelUnlinkPoint(m_model, ModelGetLinkKey(m_attachment), m_attachment);
    HandleClose(m_composite);
    HandleClose(m_model);
    HandleClose(m_attachment);
}

// Guard for the calls that need a composite and a model. It logs the first refusal only;
// SetAppearance rearms the message after a successful build.
bool UiChModel::HasComposite(const char* operation) {
    if (m_composite && m_model) return true;
    if (!m_loggedNoComposite) {
        m_loggedNoComposite = true;
        LogPrintA(2, "UiChModel: %s without a character model (appearance %08x)", operation, m_appearance);
    }
    return false;
}

void UiChModel::ReleaseDrawList() {
    for (HGrModel h : m_drawList) HandleClose(h);
    m_drawList.clear();
}

// Tries to change the existing composite in place, which keeps the model, its sequence and its
// attachment. Only when there is no composite or it refuses the word are a new composite and model
// built and the old ones closed.
void UiChModel::SetAppearance(u32 word) {
    m_appearance = word;
    if (m_composite && CpsSetAppearance(m_composite, word, nullptr)) return;
    HandleClose(m_composite);
    HModel model = nullptr;
    m_composite = CpsCreatePlayer(3, 0, word, m_position, &model, nullptr);
    // Both handles are needed, so if just one was made it is closed as well and the slot ends up
    // empty.
    if (!m_composite || !model) {
        // The word comes from the server: a look the composite data cannot
        // build leaves the slot without a model rather than ending the program.
        LogPrintA(2, "UiChModel: no character model for appearance %08x", word);
        HandleClose(m_composite);
        HandleClose(model);
        m_composite = nullptr;
        if (s_current == this) CpsSetDefault(nullptr);
        ReleaseDrawList();
        // Only the link is undone. m_attachment stays open, so the next model that is built
        // successfully picks it up again.
        if (m_attachment && m_model) ModelUnlinkPoint(m_model, ModelGetLinkKey(m_attachment), m_attachment);
        HandleClose(m_model);
        m_model = nullptr;
        return;
    }
    m_loggedNoComposite = false;
    if (s_current == this) CpsSetDefault(m_composite);
    if (m_model) {
        // The attachment moves over to the new model.
        if (m_attachment) ModelUnlinkPoint(m_model, ModelGetLinkKey(m_attachment), m_attachment);
        HandleClose(m_model);
        m_model = model;
        if (m_attachment) ModelLinkByHandle(m_model, ModelGetLinkKey(m_attachment), m_attachment, 0);
        PlayRow(1, 2);
        ModelRender(m_model, nullptr, m_sequenceTime, 0);
    } else {
        m_model = model;
        if (m_attachment) ModelLinkByHandle(m_model, ModelGetLinkKey(m_attachment), m_attachment, 0);
        PlayRow(1, 0);
    }
    ModelSetPosition(m_model, m_position, m_forward);
    // The collected handles came from the previous model and must not be drawn for the new one.
    ReleaseDrawList();
}

void UiChModel::SetPlacement(const float position[3], const float forward[3]) {
    std::memcpy(m_position, position, sizeof m_position);
    std::memcpy(m_forward, forward, sizeof m_forward);
    if (m_model) ModelSetPosition(m_model, m_position, m_forward);
}

void UiChModel::SetRow(u32 row, u32 count, const u32* ids) {
    KV_ASSERTM(row < kRows, "UiChModel: row");
    KV_ASSERTM(ids || !count, "UiChModel: row ids");
    m_rows[row].assign(ids, ids + count);
}

const std::vector<u32>& UiChModel::GetRow(u32 row) const {
    KV_ASSERTM(row < kRows, "UiChModel: row");
    return m_rows[row];
}

// Starts a random sequence from the row. An empty row falls back to the first id of row 1, and to
// id 0 if that is empty too. One id can match several consecutive sequences: with first 12 and
// count 3, one of 12, 13 or 14 is played. An id the model lacks gives index 0.
void UiChModel::PlayRow(u32 row, u32 flags) {
    KV_ASSERTM(row < kRows, "UiChModel: row");
    if (!HasComposite("PlayRow")) return;
    const std::vector<u32>& ids = m_rows[row];
    u32 id = 0;
    if (!ids.empty())
        id = ids[RandomNext() % ids.size()];
    else if (!m_rows[1].empty())
        id = m_rows[1][0];
    u32 count = 0, first = 0;
    ModelFindSequence(m_model, id, &count, &first);
    m_sequenceIndex = count ? first + RandomNext() % count : 0;
    ModelSequenceInfo info{};
    ModelQuerySequence(m_model, m_sequenceIndex, &info);
    m_sequenceLength = info.length;
    m_sequenceTime = 0;
    ModelPlaySequenceIndex(m_model, m_sequenceIndex, flags);
}

// Advances the fade and the animation, then rebuilds the draw list. The old list is released
// first, so it is empty after an update without a model or at zero opacity.
void UiChModel::Update(float dt, ModelRenderList* out) {
    ReleaseDrawList();
    if (!m_model) return;
    if (m_opacity != m_targetOpacity) {
        const float step = kFadeRate * dt;
        if (m_opacity < m_targetOpacity)
            m_opacity = std::fmin(m_opacity + step, m_targetOpacity);
        else
            m_opacity = std::fmax(m_opacity - step, m_targetOpacity);
        // Steps that add up to the whole fade end on the target, not a
        // rounding error beside it.
        if (std::fabs(m_opacity - m_targetOpacity) < kFadeSnap) m_opacity = m_targetOpacity;
        ModelSetOpacity(m_model, u32(std::lround(m_opacity * 255.0f)));
    }
    m_sequenceTime += dt;
    // An invisible model is not rendered, but its sequence time has already advanced. The random
    // start below also stays pending until the model can be seen.
    if (m_opacity == 0) return;
    float elapsed = dt;
    if (m_flags & 1) {
        m_flags &= ~1u;
        // Starts the sequence once at a random point in its first half, so that models shown
        // together do not move in step. A length of 4 and a draw of 25 give 25 * 4 * 0.01 = 1; the
        // highest draw, 49, gives 1.96.
        elapsed = float(RandomNext() % 50) * m_sequenceLength * 0.01f;
        m_sequenceTime = elapsed;
    }
    ModelRender(m_model, &m_drawList, elapsed, 0);
    // The list holds the model's own handles: keep a reference of our own
    // until the next update.
    for (HGrModel& h : m_drawList) h = HandleDuplicate(h);
    if (out) AppendDrawList(out);
}

// Appends the handles without duplicating them. They rest on the references held here, so the
// caller's list must not outlive the next release of this draw list.
void UiChModel::AppendDrawList(ModelRenderList* out) const {
    KV_ASSERTM(out, "UiChModel: no draw list");
    out->insert(out->end(), m_drawList.begin(), m_drawList.end());
}

void UiChModel::ApplyGlow() {
    if (!m_model) return;
    if (m_glow)
        ModelAddEffect(m_model, kGlowEffect);
    else
        ModelRemoveEffect(m_model, kGlowEffect);
}

void UiChModel::SetItem(u32 item, u32 record, u32 flag) {
    if (!HasComposite("SetItem")) return;
    // An item without a composite is nothing to wear.
    if (item == 0) return;
    CpsSetItem(m_composite, item, record, flag);
}

void UiChModel::ClearItems() {
    if (!HasComposite("ClearItems")) return;
    CpsClearItems(m_composite);
}

// Replaces all worn items with the four parts of an outfit for the character's profession,
// skipping parts that have no item. The presets are counted by probing until null. With 10 of
// them, colours 0 to 9 are used as given and anything higher picks one at random.
void UiChModel::SetOutfit(u32 set, u32 colour) {
    if (!HasComposite("SetOutfit")) return;
    CpsClearItems(m_composite);
    u32 presets = 0;
    while (ConstItemColorGetPreset(presets)) ++presets;
    if (colour >= presets) colour = presets ? RandomNext() % presets : 0;
    const ConstColorRecord* record = ConstItemColorGetPreset(colour);
    const u32 packed = record ? ConstItemColorPack(*record) : 0;
    const u32 profession = CharDataUnpackField(kCharFieldProfession, m_appearance);
    for (u32 part = 0; part < 4; ++part)
        if (const u32 item = ConstItemGetOutfitItem(set, profession, part, nullptr))
            CpsSetItem(m_composite, item, packed, 0);
}

void UiChModel::SetEquipmentSlot(u32 itemId, u32 slot) {
    KV_ASSERTM(slot < kSlots, "UiChModel: equipment slot");
    // Stored before the guard, so the id is remembered even without a model. The whole table goes
    // along with each later slot change.
    m_equipment[slot] = itemId;
    if (!HasComposite("SetEquipmentSlot")) return;
    UiCharModelSetSlot(m_composite, m_model, m_equipment, nullptr, slot, 0);
}

void UiChModel::AttachModel(u32 fileId) {
    KV_ASSERTM(!m_attachment, "UiChModel: a second attachment");
    // The id comes with a character's summary: 0 names no file.
    if (fileId == 0) {
        LogPrintA(2, "UiChModel: no model file to attach");
        return;
    }
    char16_t name[16] = {};
    FileIdToName(fileId, name);
    const float origin[3] = {0, 0, 0};
    HModel attachment = ModelCreate(name, origin, 0, nullptr);
    if (!attachment) return;
    // A model that is not ready is dropped and m_attachment stays null, so AttachModel may be
    // called again.
    if (!ModelIsReady(attachment)) {
        HandleClose(attachment);
        return;
    }
    m_attachment = attachment;
    // Without a character model yet, the link is made by SetAppearance once it has built one.
    if (m_model) ModelLinkByHandle(m_model, ModelGetLinkKey(m_attachment), m_attachment, 0);
}

// May be called before a model exists; the default is then null until SetAppearance builds a
// composite and installs it.
void UiChModel::MakeCurrent() {
    CpsSetDefault(m_composite);
    s_current = this;
}

void UiChModel::GetAttachPoints(u32 key, std::vector<Vec3>* positions, std::vector<Vec3>* directions) const {
    if (m_model && ModelIsReady(m_model)) ModelGetAttachPoints(m_model, key, positions, directions);
}

float UiChModel::GetModelScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

// Gives the height the character would have at the smallest and largest body scale, 0 and 15, and
// optionally its present height. It needs a non-empty draw list, so a visible Update has to come
// first; otherwise the results stay 0.
void UiChModel::MeasureHeight(float range[2], float* height) {
    range[0] = range[1] = 0;
    if (height) *height = 0;
    if (!m_composite || !m_model || !ModelIsReady(m_model) || m_drawList.empty()) return;
    // Packing all ones gives the mask of the body scale field, so only those bits are cleared
    // before the two trial values go in.
    const u32 cleared = m_appearance & ~CharDataPackField(kCharFieldBodyScale, ~0u);
    float low = 1.0f, high = 1.0f;
    CpsSetAppearance(m_composite, cleared | CharDataPackBodyScale(0), &low);
    CpsSetAppearance(m_composite, cleared | CharDataPackBodyScale(15), &high);
    // The trial words were applied to the live composite, so the real one is put back before the
    // model's scale is read.
    CpsSetAppearance(m_composite, m_appearance, nullptr);
    GrModel* first = GrModelFromHandle(m_drawList[0]);
    float radius = 0, heights[2] = {};
    GrModelsComputeBounds(1, &first, m_position, &radius, heights);
    const float h = heights[1] - heights[0];
    const float g = ModelGetScale(m_model);
    // Written as negated comparisons so that a NaN is rejected along with zero and negative values
    // before the division.
    if (!(h > 0) || !(g > 0)) return;
    // Dividing by the current scale gives the unscaled height. A height of 72 at scale 0.9 is 80
    // unscaled, so factors of 0.8 and 1.1 give a range of 64 to 88.
    range[0] = h / g * low;
    range[1] = h / g * high;
    if (height) *height = h;
}

UiChModel* UiChModel::GetCurrent() {
    return s_current;
}
