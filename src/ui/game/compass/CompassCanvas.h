#pragma once
// The compass canvas: the party flag and up to three hero flags, short pings
// on agents and spots, the player's own line drawn on the disc (sent to the
// party four times a second as cells of 96 world units) and the lines of
// other members replayed point by point; lines fade over five seconds.
// Game thread only.

#include <array>
#include <deque>
#include <map>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrModel.h"
#include "ui/game/compass/CompassProj.h"

constexpr u32 kCompassPingIcon = 50468;
constexpr u32 kCompassPingRing = 49225;
constexpr u32 kCompassPingSound = 63533;
constexpr u32 kCompassFlagSound = 50466;
constexpr u32 kCompassPingLimit = 8;
constexpr u32 kCompassSendLimit = 16;  // cells in one send
constexpr u32 kCompassSendMs = 250;
constexpr u32 kCompassPointMs = 25;
constexpr u32 kCompassPingRed = 0xFFFF0000u;
constexpr u32 kCompassLineOwner = 0xFFFFFFFFu;

// The flag senders of the modes: 0 the party flag, 1..3 heroes 1..3.
void CompassSendFlag(u32 flag, float x, float y, u32 plane);
// The agent of hero 1..3 among the character client's hero entries; 0 when
// there is no such hero.
u32 CompassHeroAgent(u32 index);
// 1 when flag 0..3 stands: the party flag, or hero 1..3's.
u32 CompassFlagPlaced(u32 index);
// A world point in cells of 96 units, and back.
void CompassWorldToCell(const float world[2], s32 cell[2]);

class CCompassCanvas {
public:
    struct Point {
        u32 time;  // ms; 0 shown at once
        float age;
        float x, y;
    };
    struct Stroke {
        u32 owner = 0, id = 0;
        u32 color = 0;
        std::vector<Point> points;
    };
    struct Ping {
        float age = 0;
        u32 agent = 0;
        u32 color = 0;
        HHandle icon = nullptr, ring = nullptr;
        float x = 0, y = 0;
        HHandle sound = nullptr;
        u32 attached = 0;
    };

    // mode: the compass's mode (message 70), asked when placing.
    CCompassCanvas(u32 frame, const float rect[4], HFrameImageList flags);
    ~CCompassCanvas();
    CCompassCanvas(const CCompassCanvas&) = delete;
    CCompassCanvas& operator=(const CCompassCanvas&) = delete;

    void SetRect(const float rect[4]);
    void AddContent(u32 frame) const;
    void Update(const CompassView& view);

    void SetFlag(const float world[2], u32 index, u32 onMarker);
    void RemoveFlag(u32 index);
    // hero 0: the party flag.
    void FlagMoved(u32 hero, const float position[2], u32 plane, u32 onMarker);
    // which 4: every placed flag.
    void ClearFlags(u32 which);
    u32 PlaceAtScreen(float x, float y);
    void PlaceAtWorld(const float world[2]);
    void StrokeBegin(const float point[2], u32 placeFlag);
    void StrokeMove(const float point[2]);
    void StrokeEnd(const float point[2]);
    void AddRemoteStroke(u32 player, u32 id, u32 count, const s32 (*cells)[2]);
    void PingCell(const s32 cell[2], u32 color);
    void PingAgent(u32 agent);
    u32 AddPing(u32 agent, u32 color);
    u32 AddPingAt(const float world[2], u32 color);
    void ShowLine(u32 count, const float* records);  // 4 floats a record: x, y, ...
    u32 HitDisc(const float point[2]) const;
    // The world point under a canvas point.
    void CanvasToWorld(const float point[2], float out[2]) const;

    // What a reader sees.
    const std::vector<Ping>& Pings() const { return m_pings; }
    const std::map<u64, Stroke>& Strokes() const { return m_strokes; }
    bool FlagShown(u32 index) const { return m_flags[index].model != nullptr; }
    const float* FlagAt(u32 index) const { return m_flags[index].at; }
    u32 PendingCells() const { return u32(m_pending.size()); }
    // The collected points of the last update: canvas point and alpha, by stroke.
    const std::vector<std::vector<float>>& Drawn() const { return m_drawn; }

private:
    struct Flag {
        HHandle model = nullptr;
        float x = 0, y = 0;
        float at[2] = {};
    };
    u32 Mode() const;
    Stroke* Find(u32 owner, u32 id);
    void Delete(u32 owner, u32 id);
    void Queue(float x, float y);
    void Geometry(const std::vector<std::vector<float>>& points, const std::vector<u32>& colors);
    HHandle PingModel(u32 file, u32 stage, bool disc);

    Flag m_flags[4];
    HHandle m_dynaset = nullptr;
    HHandle m_strokeModel = nullptr;
    u32 m_frame = 0;
    std::deque<u32> m_freeIds;
    u32 m_nextId = 8;
    HFrameImageList m_flagImages = nullptr;
    u32 m_lastPointMs = 0;
    u32 m_lastUpdateMs = 0;
    u32 m_drawing = 0;
    std::vector<Ping> m_pings;
    float m_rect[4] = {};
    u32 m_ownId = 0;
    std::map<u64, Stroke> m_strokes;
    std::vector<std::array<s32, 2>> m_pending;
    u32 m_sendCountdown = kCompassSendMs;
    std::vector<std::vector<float>> m_drawn;
    CompassView m_view{};
};
