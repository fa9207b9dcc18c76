#include "ui/game/compass/CompassModel.h"

#include <algorithm>

#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"

namespace ICompassModel {

// Slot rows (a, b, 0, 0.5), (c, d, 0, 0.5) over coordinates scaled by 0.5.
void TextureSlot(HHandle model, u32 slot, float a, float b, float c, float d) {
    const float r0[4] = {0.5f * a, 0.5f * b, 0, 0.5f}, r1[4] = {0.5f * c, 0.5f * d, 0, 0.5f}, r2[4] = {0, 0, 1, 0};
    GrMatrix m;
    GrMatrixFromRows(&m, r0, r1, r2);
    GrTransLoad(GR_TRANS_TEXTURE, &m);
    GrModelSetTextureTransform(model, slot);
}

}  // namespace ICompassModel

using namespace ICompassModel;

CCompassModel::CCompassModel(const float rect[4]) {
    HHandle textures[3] = {};
    for (u32 i = 0; i < 3; ++i) {
        char16_t name[8] = {};
        FileIdToName(kCompassFaceTextures[i], name);
        textures[i] = FrGr().GrTextureLoad(name, 16);
    }
    // The third stage's vertex-colour blend bit (0x100000) needs a colour
    // source in this graphics core, and the quad has no vertex colours: the
    // stage takes the other two stages' value.
    const u32 ops[3] = {7, 7, 14}, stages[3] = {2432, 2432, 2432};
    // The first and last pictures keep the fixed slot 1, the rose takes slot 0.
    const s32 slots[3] = {1, 0, 1};
    HHandle material = FrGr().GrMaterialCreate(3, textures, ops, stages, nullptr, slots, 992, 15);
    // Texture coordinates -1..1 over the unit square.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    const FrModelVertex v[4] = {{0, 0, 0, -1, -1}, {1, 0, 0, 1, -1}, {0, 1, 0, -1, 1}, {1, 1, 0, 1, 1}};
    m_model = FrModelBuild(v, 4, kIndices, 6, material);
    HandleClose(material);
    for (HHandle t : textures) HandleClose(t);
    SetRect(rect);
    TextureSlot(m_model, 1, 1, 0, 0, -1);
    const float north[2] = {0, 1};
    Update(north);
}

CCompassModel::~CCompassModel() {
    HandleClose(m_model);
}

void CCompassModel::SetRect(const float rect[4]) {
    std::copy(rect, rect + 4, m_rect);
    const float at[3] = {rect[0], rect[1], 0};
    GrTransIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, at);
    GrTransScale(GR_TRANS_MODEL, rect[2] - rect[0]);
    FrGr().GrModelSetTransform(m_model, 0);
}

void CCompassModel::Update(const float direction[2]) {
    const float dx = direction[0], dy = direction[1];
    TextureSlot(m_model, 0, dy, dx, dx, -dy);
}

void CCompassModel::AddContent(u32 frame) const {
    FrameAddContent(frame, 1, &m_model, 5);
}
