/*
 * Hit-tests, draws and explains the flag buttons on the ring of the disc. The geometry and
 * availability functions are free of state; the class keeps only the side, the hover and what was
 * last drawn, and asks the compass frame by message for the mode and the placed flags. Hover and
 * Leave change the hover and clear the frame's content, and AddContent then picks the cells anew
 * and refreshes the tooltip. Tooltip therefore depends on the hover already being up to date.
 */
#include "ui/game/compass/CompassAIControl.h"

#include <algorithm>
#include <cmath>

#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiTip.h"
#include "ui/game/compass/Compass.h"
#include "ui/game/compass/CompassCanvas.h"
#include "ui/game/compass/CompassProj.h"

namespace ICompassAIControl {

// Squared radii of the button ring, as fractions of the disc's side, so the hit tests need no
// square root to reject a point.
constexpr float kInnerSq = 0.12915f;   // (23/64)^2
constexpr float kOuterSq = 0.234619f;  // (31/64)^2
// Cosine limits from the disc's centre: button i lies between entries i and i+1, and the clear
// button between the last entry and kClearEnd.
constexpr float kSectors[5] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f};
constexpr float kClearEnd = 0.887481f;
// Indexed by the state Tooltip works out: 0 clear, 1 placed, 2 and 3 the party flag without and
// with leadership, 4 to 6 heroes 1 to 3, whose text takes the hero's name.
constexpr u32 kTipTexts[7] = {24, 51741, 50495, 51766, 50496, 50496, 50496};

bool Leader() {
    return (PyCliGetFlags() & kPyCliFlagLeader) != 0;
}

}  // namespace ICompassAIControl

using namespace ICompassAIControl;

u32 CompassFlagButtonHit(const float point[2], float side, u32 anyPlaced, u32* clear) {
    *clear = 0;
    // Written as a negation so that a NaN side is refused along with zero and negative ones,
    // before the division.
    if (!(side > 0)) return kCompassButtonNone;
    const float x = point[0] / side - 0.5f, y = point[1] / side - 0.5f;
    const float r2 = x * x + y * y;
    if (!(r2 > kInnerSq && r2 < kOuterSq) || y >= 0) return kCompassButtonNone;
    // With side 256, point (85, 31) gives x -0.168, y -0.379 and r2 0.172, inside the ring; the
    // cosine is -0.405, so button 0. The comparisons are strict, so a cosine exactly on a limit
    // hits nothing.
    const float c = x / std::sqrt(r2);
    for (u32 i = 0; i < 4; ++i)
        if (c > kSectors[i] && c < kSectors[i + 1]) return i;
    if (c > kSectors[4] && c < kClearEnd && anyPlaced) *clear = 1;
    return kCompassButtonNone;
}

u32 CompassFlagAvailable(u32 index) {
    if (MsCliGetInstanceType() == 0) return 0;
    if (index >= 1 && index <= 3) return CompassHeroAgent(index) != 0;
    if (index != 0) return 0;
    // A first hero is enough for the party flag; leadership and party members are checked only
    // without one.
    if (CompassHeroAgent(1)) return 1;
    const u32 party = PyCliGetPartyId();
    return Leader() && party && (PyCliGetPartyHenchmanCount(party) || PyCliGetPartyHeroCount(party)) ? 1 : 0;
}

CCompassAIControl::CCompassAIControl(u32 frame, float side, HFrameImageList images)
    : m_frame(frame), m_images(images ? HandleDuplicate(images) : nullptr) {
    HHandle material = CompassMaterial(kCompassPlateTexture, 16, 7, 2432, 15);
    // Texture coordinates -1..1 over the unit square, turned into the picture.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    const FrModelVertex v[4] = {{0, 0, 0, -1, -1}, {1, 0, 0, 1, -1}, {0, 1, 0, -1, 1}, {1, 1, 0, 1, 1}};
    m_plate = FrModelBuild(v, 4, kIndices, 6, material);
    HandleClose(material);
    CompassTextureTransform(m_plate, 0.5f, -0.5f, 0.5f, 0.5f);
    // Must follow the building of the plate, because SetSize writes the transform into it.
    SetSize(side);
}

CCompassAIControl::~CCompassAIControl() {
    HandleClose(m_plate);
    HandleClose(m_images);
}

void CCompassAIControl::SetSize(float side) {
    m_side = side;
    // The plate is a unit square, so scaling by the side is enough. The identity comes first so
    // the scale does not build on a transform left by other drawing.
    GrTransIdentity(GR_TRANS_MODEL);
    GrTransScale(GR_TRANS_MODEL, side);
    FrGr().GrModelSetTransform(m_plate, 0);
}

u32 CCompassAIControl::Placed(u32 index) const {
    // Stays 0, meaning not placed, if nobody answers the message.
    u32 out = 0;
    FrameSendMessage(m_frame, COMPASS_MSG_IS_FLAG_PLACED, index, uintptr_t(&out));
    return out;
}

u32 CCompassAIControl::AnyPlaced() const {
    for (u32 i = 0; i < 4; ++i)
        if (Placed(i)) return 1;
    return 0;
}

void CCompassAIControl::AddContent(u32 frame) {
    FrameAddContent(frame, 1, &m_plate, 4);
    u32 mode = kCompassModeNone;
    FrameSendMessage(m_frame, COMPASS_MSG_GET_MODE, 0, uintptr_t(&mode));
    const float s = m_side / 256;
    for (u32 i = 0; i < 4; ++i) {
        const bool placed = Placed(i) != 0;
        u32 cell = i;
        // The first match wins: unavailable, hovered, in its mode, placed, plain. Flag 2, placed
        // and hovered, gets cell 14; without the hover it gets 10, or 18 while its mode is active.
        if (!CompassFlagAvailable(i))
            cell = 20 + i;
        else if (i == m_hovered)
            cell = placed || i == mode ? 12 + i : 4 + i;
        else if (i == mode)
            cell = 16 + i;
        else if (placed)
            cell = 8 + i;
        m_cells[i] = cell;
        // Positions are in 256ths of the side. Icons are 64 wide but 32 apart, so neighbours
        // overlap by half.
        if (m_images) FrameAddImage(frame, {s * (53 + 32 * i), -s, s * (117 + 32 * i), 63 * s}, m_images, cell, 5, nullptr);
    }
    const u32 any = AnyPlaced();
    m_cells[4] = any && m_clearHovered ? 25 : any ? 24 : 26;
    if (m_images) FrameAddImage(frame, {165 * s, 14 * s, 229 * s, 78 * s}, m_images, m_cells[4], 2, nullptr);
    Tooltip();
}

u32 CCompassAIControl::HitTest(const float point[2]) const {
    // While something is hovered every point counts as a hit, even outside the ring.
    if (m_hovered != kCompassButtonNone || m_clearHovered) return 1;
    if (!(m_side > 0)) return 0;
    const float x = point[0] / m_side - 0.5f, y = point[1] / m_side - 0.5f;
    const float r2 = x * x + y * y;
    return r2 > kInnerSq && r2 < kOuterSq && y < 0 ? 1 : 0;
}

// Unlike Hover this changes nothing, and it still returns an unavailable button's index, with the
// flag set.
u32 CCompassAIControl::Query(const float point[2], u32* clear, u32* unavailable) const {
    const u32 button = CompassFlagButtonHit(point, m_side, AnyPlaced(), clear);
    *unavailable = 0;
    if (button != kCompassButtonNone)
        *unavailable = !CompassFlagAvailable(button);
    else if (*clear)
        *unavailable = !AnyPlaced();
    return button;
}

void CCompassAIControl::Hover(const float point[2]) {
    u32 clear = 0;
    const u32 button = CompassFlagButtonHit(point, m_side, AnyPlaced(), &clear);
    if (button != kCompassButtonNone && !CompassFlagAvailable(button)) return;
    if (clear && !AnyPlaced()) return;
    // Pointer moves within one button stop here and cause no redraw.
    if (button == m_hovered && clear == m_clearHovered) return;
    m_hovered = button;
    m_clearHovered = clear;
    FrameClearContent(m_frame);
}

void CCompassAIControl::Leave() {
    m_hovered = kCompassButtonNone;
    m_clearHovered = 0;
    FrameClearContent(m_frame);
}

void CCompassAIControl::Tooltip() {
    FrPointF anchor{};
    FrameMapPoint(&anchor, m_frame, {0, 0}, 0);
    FrSizeF screen{};
    FrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    FrPointF offset{m_side / 4, m_side / 10};
    u32 first = 3, second = 12;
    // Near the left edge the offset is mirrored: on a screen 1600 wide, an anchor at 400 or less
    // turns an offset of 50 into -50.
    if (screen.w / 4 >= anchor.x) {
        offset.x = -offset.x;
        first = 5;
        second = 10;
    }
    u32 state;
    if (m_clearHovered) {
        state = 0;
    } else if (m_hovered == kCompassButtonNone) {
        FrameClearTooltipPlacement(m_frame);
        // No real state equals this value, so the next hover passes the comparison below and sets
        // its tooltip.
        m_tip = kCompassTipNone;
        return;
    } else if (Placed(m_hovered)) {
        state = 1;
    } else {
        state = m_hovered == 0 ? (Leader() ? 3 : 2) : 3 + m_hovered;
    }
    if (state == m_tip && FrameHasTooltip(m_frame)) return;
    m_tip = state;
    const u16* text = nullptr;
    if (state >= 4) {
        const u32 agent = CompassHeroAgent(state - 3);
        const u16* name = agent ? ChCliGetAgentName(agent) : nullptr;
        // A hero without an agent or name leaves the text null, which clears the tooltip below.
        text = name ? TextFormat(kTipTexts[state], {TextCoded(10, name)}) : nullptr;
    } else {
        text = TextGet(kTipTexts[state]);
    }
    if (text)
        FrameSetTooltip(m_frame, 0, UiTipProc, text, u32(TextEnd(text) - text) * sizeof(u16));
    else
        FrameSetTooltip(m_frame, 0, nullptr, nullptr, 0);
    FrameSetTooltipPlacement(m_frame, first, second, offset);
}
