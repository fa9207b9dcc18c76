#pragma once
// The compass's flag buttons along the lower rim of the disc: the party flag,
// the flags of the first three heroes, and a clear button that removes every
// placed flag; each drawn unavailable, hovered, in its mode or placed, with a
// tooltip. They live while the player leads a party in an instance. Game
// thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrModel.h"

constexpr u32 kCompassPlateTexture = 256680;
constexpr u32 kCompassButtonNone = 4;
constexpr u32 kCompassTipNone = 7;

// The button (0..3, or 4) under a point of the compass frame whose disc
// square has the side; clear is set for the clear button while a flag stands.
u32 CompassFlagButtonHit(const float point[2], float side, u32 anyPlaced, u32* clear);
// 1 when flag button i can be used: in an instance, with the hero for 1..3,
// for 0 with a hero or as the leader of a party with members.
u32 CompassFlagAvailable(u32 index);

class CCompassAIControl {
public:
    // frame: the compass, asked for its mode and placed flags.
    CCompassAIControl(u32 frame, float side, HFrameImageList images);
    ~CCompassAIControl();
    CCompassAIControl(const CCompassAIControl&) = delete;
    CCompassAIControl& operator=(const CCompassAIControl&) = delete;

    void SetSize(float side);
    void AddContent(u32 frame);
    u32 HitTest(const float point[2]) const;
    // The button under a point, the clear button and whether it is unavailable.
    u32 Query(const float point[2], u32* clear, u32* unavailable) const;
    void Hover(const float point[2]);
    void Leave();

    u32 Hovered() const { return m_hovered; }
    u32 ClearHovered() const { return m_clearHovered; }
    u32 TipState() const { return m_tip; }
    // The cells the last draw chose: buttons 0..3, then the clear button.
    const u32* Cells() const { return m_cells; }

private:
    u32 Placed(u32 index) const;
    u32 AnyPlaced() const;
    void Tooltip();

    u32 m_frame = 0;
    u32 m_hovered = kCompassButtonNone;
    u32 m_tip = kCompassTipNone;
    HFrameImageList m_images = nullptr;
    u32 m_clearHovered = 0;
    float m_side = 0;
    HHandle m_plate = nullptr;
    u32 m_cells[5] = {};
};
