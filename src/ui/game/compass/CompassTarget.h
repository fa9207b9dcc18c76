#pragma once
// The compass's agent layer: a coloured dot for every agent view on the disc,
// in seven passes by view class so that the important ones lie on top; a ring
// round the hovered or selected agent (the followed one for an observer); and
// the active quest, a spinning spot on the disc or an arrow on the rim that
// points at it, whose every new position starts the burst. Game thread only.

#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "ui/game/compass/CompassProj.h"

constexpr u32 kCompassRingTexture = 50466;
constexpr u32 kCompassArrowTexture = 111829;
constexpr u32 kCompassQuestSound = 122958;
constexpr u32 kCompassBurstChild = 0;

class CCompassTarget {
public:
    // A drawn dot (tests): the agent, its point on the canvas, its colour and
    // the left edge of its picture (0 or 0.5).
    struct Dot {
        u32 agent;
        float x, y;
        u32 color;
        float u0;
    };

    CCompassTarget(u32 frame, const float rect[4]);
    ~CCompassTarget();
    CCompassTarget(const CCompassTarget&) = delete;
    CCompassTarget& operator=(const CCompassTarget&) = delete;

    void SetRect(const float rect[4]);
    void AddContent(u32 frame) const;
    void Update(const CompassView& view, float dt);
    // With effect: the burst starts again and the sound plays.
    void SetQuest(u32 quest, const float position[2], bool effect);
    void ClearQuest();
    s32 QuestId() const { return m_quest; }

    // What the last update drew.
    const std::vector<Dot>& Dots() const { return m_dots; }
    bool RingShown() const { return m_ringShown; }
    const float* RingAt() const { return m_ringAt; }
    bool QuestShown() const { return m_questShown; }
    bool QuestIsArrow() const { return m_arrow; }
    u32 QuestColor() const { return m_questColor; }
    float QuestPulse() const { return m_pulse; }
    float QuestHeading() const { return m_heading; }
    const float* QuestAt() const { return m_questAt; }

private:
    void Collect(const CompassView& view, u32 highlighted);

    TArray<u32> m_views;
    HHandle m_dynaset = nullptr;
    HHandle m_dotModel = nullptr;
    HHandle m_arrowModel = nullptr;
    HHandle m_ringModel = nullptr;
    u32 m_frame = 0;
    s32 m_quest = -1;
    float m_questPos[2];
    float m_phase = 0;
    float m_rect[4] = {};
    std::vector<Dot> m_dots;
    bool m_ringShown = false;
    float m_ringAt[2] = {};
    bool m_questShown = false;
    bool m_arrow = false;
    u32 m_questColor = 0;
    float m_pulse = 0, m_heading = 0;
    float m_questAt[2] = {};
};
