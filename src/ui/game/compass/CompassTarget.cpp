/*
 * Rebuilds the compass's dots from scratch on each Update and moves two further quads, the ring
 * and the quest marker. Collect goes through kPasses, turns agent positions into canvas points in
 * m_dots and writes them as quads into the dynaset that m_dotModel draws. Update hides the ring
 * before it calls Collect, which shows it again if the highlighted agent got a dot. The quest's
 * place is kept in m_questPos: SetQuest fills it, ClearQuest sets it to infinity, and Update
 * leaves the marker alone while it isn't finite.
 */
#include "ui/game/compass/CompassTarget.h"

#include <algorithm>
#include <cmath>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "client/ChCliQuest.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrRect.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"
#include "ui/game/compass/CompassQuestEffect.h"

namespace ICompassTarget {

constexpr const char* kWho = "CompassTarget";
constexpr float kTwoPi = 6.2831853f;

enum Style : u32 { kDim, kSecond, kNormal };
struct Pass {
    u32 mask;
    Style style;
};
// The order is the drawing order: quads of a later entry are indexed after those of an earlier
// one.
constexpr Pass kPasses[7] = {
    {0x00FC0008, kDim},    {0x00140900, kDim},    {0x00040001, kDim},    {0x0001F8D0, kSecond},
    {0x0001F808, kNormal}, {0x0005F900, kNormal}, {0x00000801, kNormal},
};

// Halves red, green and blue in one shift and keeps alpha. The mask drops the bit each channel
// would pass to its neighbour: 0xFF804020 becomes 0xFF402010.
u32 Halved(u32 color) {
    return (color & 0xFF000000u) | ((color >> 1) & 0x007F7F7Fu);
}

// Infinity stands for "no quest"; a NaN coordinate counts as unplaced too.
bool Placed(const float p[2]) {
    return std::isfinite(p[0]) && std::isfinite(p[1]);
}

}  // namespace ICompassTarget

using namespace ICompassTarget;

CCompassTarget::CCompassTarget(u32 frame, const float rect[4]) : m_frame(frame) {
    m_questPos[0] = m_questPos[1] = __builtin_inff();
    m_dynaset = GrDynasetCreate(kCompassVertexFormat, 0);
    HHandle material = CompassMaterial(kCompassDotTexture, 32, 7, 482, 10);
    m_dotModel = FrModelCreate(1, &m_dynaset, &material, nullptr, nullptr);
    HandleClose(material);
    FrGr().GrModelSetLayer(m_dotModel, 6);
    m_arrowModel = CompassQuad(kCompassArrowTexture, 16, 7, 2458, 11);
    m_ringModel = CompassQuad(kCompassRingTexture, 32, 4, 2458, 11);
    const u32 yellow = 0xFFFFFF00u;
    GrModelSetColor(m_ringModel, &yellow);
    CompassTextureTransform(m_ringModel, 0.5f, 0.5f, 0, 0);
    CompassTextureTransform(m_arrowModel, 0.5f, 1, 0, 0);
    SetRect(rect);
    const float s = std::min(rect[2] - rect[0], rect[3] - rect[1]);
    CompassPlace(m_arrowModel, 0, 0, s * 0.0625f, 0);
    CompassPlace(m_ringModel, 0, 0, s * 0.0234375f, 0);
    FrGr().GrModelSetVisible(m_ringModel, 0);
    // Takes over a quest that is already active, without the burst or the sound. Id 0 means there
    // is none.
    u32 quest = 0;
    MapPos position{};
    ChCliGetActiveQuest(&quest, &position, nullptr);
    const float p[2] = {position.x, position.y};
    if (quest && Placed(p))
        SetQuest(quest, p, false);
    else
        ClearQuest();
}

CCompassTarget::~CCompassTarget() {
    HandleClose(m_ringModel);
    HandleClose(m_arrowModel);
    HandleClose(m_dotModel);
    HandleClose(m_dynaset);
}

// Only stores the rectangle; the models follow at the next Update.
void CCompassTarget::SetRect(const float rect[4]) {
    std::copy(rect, rect + 4, m_rect);
}

void CCompassTarget::AddContent(u32 frame) const {
    FrameAddContent(frame, 1, &m_dotModel, 4);
    FrameAddContent(frame, 1, &m_arrowModel, 8);
    FrameAddContent(frame, 1, &m_ringModel, 4);
}

void CCompassTarget::SetQuest(u32 quest, const float position[2], bool effect) {
    // A quest without a finite position is treated as no quest at all.
    if (!Placed(position)) {
        ClearQuest();
        return;
    }
    m_quest = s32(quest);
    m_questPos[0] = position[0];
    m_questPos[1] = position[1];
    FrGr().GrModelSetVisible(m_arrowModel, 1);
    m_questShown = true;
    if (!effect) return;
    // The burst has a single child id, so the old one must go before a new one can take it.
    if (const u32 burst = FrameGetChild(m_frame, kCompassBurstChild)) FrameDestroy(burst);
    static const float kSize = kCompassQuestEffectSize;
    CompassQuestEffectCreate(m_frame, kCompassBurstChild, &kSize);
    char16_t name[8] = {};
    FileIdToName(kCompassQuestSound, name);
    UiSoundPlay(name, 0);
}

// m_quest keeps its last value here; QuestShown tells whether a marker is up.
void CCompassTarget::ClearQuest() {
    m_questPos[0] = m_questPos[1] = __builtin_inff();
    FrGr().GrModelSetVisible(m_arrowModel, 0);
    m_questShown = false;
    if (const u32 burst = FrameGetChild(m_frame, kCompassBurstChild)) FrameDestroy(burst);
}

void CCompassTarget::Collect(const CompassView& view, u32 highlighted) {
    const float w = m_rect[2] - m_rect[0], h = m_rect[3] - m_rect[1];
    // Half a dot's side: on a 256 by 256 canvas m is 6, so a dot is 12 across.
    const float m = std::min(w, h) * 0.0234375f;
    m_dots.clear();
    for (const Pass& pass : kPasses) {
        m_views.SetCount(0);
        AvCollectViews(pass.mask, &m_views);
        for (u32 i = 0; i < m_views.Count(); ++i) {
            const u32 agent = m_views[i];
            float p[2], o[2], at[2];
            AgGetAgentPosition2D(p, agent);
            CompassOffset(view, p, o);
            // Written as a negated "<=" so that a NaN offset, which fails every comparison, is
            // dropped as well.
            if (!(o[0] * o[0] + o[1] * o[1] <= kCompassRimSq)) continue;
            CompassToCanvas(view, o, w, h, m_rect[1], at);
            u32 color = AvGetCharColor(agent, 0);
            if (pass.style == kDim) color = Halved(color);
            // An agent returned by several passes gets a dot from each, the last one uppermost.
            m_dots.push_back({agent, at[0], at[1], color, pass.style == kSecond ? 0.5f : 0.0f});
        }
    }
    const u32 n = u32(m_dots.size());
    // Locked also when empty: the bounds end the lock.
    auto* v = static_cast<CompassVertex*>(GrDynasetLockVertices(m_dynaset, 4 * n));
    KV_ASSERTM(!n || v, kWho);
    std::vector<u16> indices;
    indices.reserve(6 * n);
    for (u32 k = 0; k < n; ++k) {
        const Dot& d = m_dots[k];
        // Four corners per dot. The picture covers half the texture's width from u0, and v ends at
        // 31/64, just short of the half.
        v[4 * k + 0] = {d.x - m, d.y + m, 0, d.color, d.u0, 0};
        v[4 * k + 1] = {d.x + m, d.y + m, 0, d.color, d.u0 + 0.5f, 0};
        v[4 * k + 2] = {d.x - m, d.y - m, 0, d.color, d.u0, 0.484375f};
        v[4 * k + 3] = {d.x + m, d.y - m, 0, d.color, d.u0 + 0.5f, 0.484375f};
        // Indices are 16 bits wide, which reaches vertex 65535, the last corner of dot 16384.
        const u16 b = u16(4 * k);
        indices.insert(indices.end(), {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)});
        // Agent 0 means nothing is highlighted. The ring takes the dot's u0, so both show the same
        // half of their textures.
        if (d.agent == highlighted && highlighted) {
            CompassPlace(m_ringModel, d.x, d.y, 3 * m, 0);
            CompassTextureTransform(m_ringModel, 0.5f, 0.5f, d.u0, 0);
            FrGr().GrModelSetVisible(m_ringModel, 1);
            m_ringShown = true;
            m_ringAt[0] = d.x;
            m_ringAt[1] = d.y;
        }
    }
    GrDynasetSetIndices(m_dynaset, u32(indices.size()), indices.data());
    GrDynasetSetBounds(m_dynaset, Vec3{0, 0, 0}, n ? Vec3{256, 256, 256} : Vec3{0, 0, 0});
}

void CCompassTarget::Update(const CompassView& view, float dt) {
    const u32 highlighted = MsCliIsObserving() ? AvGetFocusAgent() : AvGetHoverOrSelected();
    FrGr().GrModelSetVisible(m_ringModel, 0);
    m_ringShown = false;
    Collect(view, highlighted);
    if (!Placed(m_questPos)) return;
    // The phase falls by an eighth of pi per unit of dt, a full turn in 16. The wrap causes no
    // jump, since the sines below use whole multiples of the phase.
    m_phase -= dt * 0.3926991f;
    if (m_phase < 0) m_phase += kTwoPi;
    float v[2];
    CompassOffset(view, m_questPos, v);
    const float dx = view.direction[0], dy = view.direction[1];
    // The angle is measured in the view's own axes: a quest straight ahead gives pi/2, and an
    // offset (1, 0) under direction (0, 1) gives 0.
    m_heading = std::atan2(v[0] * dx + v[1] * dy, v[0] * dy - v[1] * dx);
    const float d2 = v[0] * v[0] + v[1] * v[1];
    // Beyond the rim the other half of the texture is used, pulled in to radius 0.40625. The
    // heading stays without the phase, so the arrow points steadily while its size swings between
    // 1.4 and 1.6.
    if (d2 > kCompassRimSq) {
        m_arrow = true;
        CompassTextureTransform(m_arrowModel, 0.5f, 1, 0.5f, 0);
        CompassClamp(v, 0.40625f);
        m_questColor = 0xFFFFFFFFu;
        m_pulse = 1.5f + 0.1f * std::sin(12 * m_phase);
    } else {
        m_arrow = false;
        CompassTextureTransform(m_arrowModel, 0.5f, 1, 0, 0);
        const float d = std::sqrt(d2);
        // Fades the spot out as the quest comes close: 0.1015625 * 2510.7693 is about 255, and d =
        // 0.05 gives alpha 125.
        const u32 alpha = d < 0.1015625f ? u32(std::floor(d * 2510.7693f)) : 255u;
        m_questColor = (alpha << 24) | 0x00FFFFFFu;
        m_heading += m_phase;
        m_pulse = 1 + 0.2f * std::sin(8 * m_phase);
    }
    GrModelSetColor(m_arrowModel, &m_questColor);
    const float s = std::min(m_rect[2] - m_rect[0], m_rect[3] - m_rect[1]);
    CompassToCanvas(view, v, s, s, m_rect[1], m_questAt);
    CompassPlace(m_arrowModel, m_questAt[0], m_questAt[1], s * m_pulse * 0.0625f, m_heading);
    // A running burst is carried along with the marker.
    if (const u32 burst = FrameGetChild(m_frame, kCompassBurstChild))
        FrameMove(burst, {m_questAt[0] - 32.5f, m_questAt[1] - 32.5f});
}
