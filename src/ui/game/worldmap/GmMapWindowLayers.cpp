#include "ui/game/worldmap/GmMapWindowLayers.h"

#include <cmath>

#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "ui/game/worldmap/GmMapHelpers.h"

namespace IGmMapWindowLayers {

constexpr float kExploreReach = 52.083332f;  // 5000 world units
constexpr float kInf = INFINITY;

}  // namespace IGmMapWindowLayers

using namespace IGmMapWindowLayers;

CMapLayerWorld::CMapLayerWorld(CMapWindowView* view, u32 region, const u32 mapRect[4], const u32 clipRect[4])
    : CMapLayer(view), m_map(region, false) {
    std::copy(mapRect, mapRect + 4, m_mapRect);
    m_map.SetMapRect(mapRect);
    const float edge[4] = {float(clipRect[0]), float(clipRect[1]), float(clipRect[2]), float(clipRect[3])};
    m_map.SetEdgeRect(edge);
    const u32 map = MsCliGetMapId();
    const u32 flags = map < kGmMapNone ? ConstMissionGet(map)[4] : 0;
    m_map.SetFootprintTrail(GmMapShowsFootprints(MsCliGetInstanceType(), flags) != 0);
    m_map.SetDetail(1);
    m_map.SetAlpha(1);
    u32 quest = 0, questMap = 0;
    MapPos at{};
    ChCliGetActiveQuest(&quest, &at, &questMap);
    if (quest) {
        const float world[2] = {at.x, at.y};
        QuestMarkers(quest, world);
    }
}

void CMapLayerWorld::QuestMarkers(u32 quest, const float world[2]) {
    const float unset[2] = {kInf, kInf};
    float b[2] = {world[0], world[1]};
    if (std::isfinite(world[0]) && std::isfinite(world[1])) GmMapWorldToMap(b, m_mapRect, world);
    m_quest = quest;
    m_map.SetMarkers(s32(quest), unset, b);
}

void CMapLayerWorld::Update(float dt) {
    float rect[4];
    m_view->VisibleRect(rect);
    m_map.SetRequestRect(rect);
    m_map.SetViewRect(rect);
    m_map.SetPlayerPoint(m_view->Player());
    m_map.Update(dt);
}

void CMapLayerWorld::OnNotify(u32 code, uintptr_t data) {
    switch (code) {
        case UI_MSG_EXPLORED_CHANGED: {
            const float* p = m_view->Player();
            const float around[4] = {p[0] - kExploreReach, p[1] - kExploreReach, p[0] + kExploreReach,
                                     p[1] + kExploreReach};
            m_map.RefreshExplored(around);
            return;
        }
        case UI_MSG_GUILD_HALLS_READY: m_map.ClearFrontier(); return;
        case UI_MSG_QUEST_SET:
        case UI_MSG_QUEST_MOVED:
        case UI_MSG_QUEST_ACTIVATED:
        case UI_MSG_QUEST_MARKER: {
            const auto* n = reinterpret_cast<const ChCliQuestNotice*>(data);
            if (!n) return;
            u32 active = 0, map = 0;
            MapPos at{};
            ChCliGetActiveQuest(&active, &at, &map);
            if (active && n->quest != active) return;
            const float world[2] = {n->position.x, n->position.y};
            QuestMarkers(n->quest, world);
            return;
        }
        case UI_MSG_QUEST_ACTIVE_CLEARED:
            m_quest = 0;
            m_map.ClearMarkers();
            return;
        case UI_MSG_QUEST_REMOVED:
            if (data && m_quest && *reinterpret_cast<const u32*>(data) == m_quest) {
                m_quest = 0;
                m_map.ClearMarkers();
            }
            return;
        default: return;
    }
}
