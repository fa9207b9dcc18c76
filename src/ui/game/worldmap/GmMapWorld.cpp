/*
 * Runs the world map frame: it draws one region, lays place tags, the player's icon and an info
 * panel over it, and turns clicks on them into travel broadcasts. A camera keeps the visible
 * rectangle in map units; handlers that move it pass the rectangle to the picture with FollowRects
 * and to the tags with RefreshTags, so that both stay aligned. The zoom value decides what a
 * press, a key or a tick does, and the overview with its two animated zooms is reached just in
 * regions over 2048 units wide or high. OnAttach builds the camera and the picture first, since
 * the other handlers use them unchecked. Each tick then checks the size, steps the camera, runs
 * the state's own work and updates the picture, in that order.
 */
#include "ui/game/worldmap/GmMapWorld.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrFont.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "engine/map/MapEnv.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlSceneInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/worldmap/GmMapCtlLocationTag.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapInfo.h"
#include "ui/game/worldmap/GmMapView.h"
#include "ui/game/worldmap/GmMapWindow.h"
#include "ui/UiSmooth.h"
#include "ui/world/GmView.h"

namespace IGmMapWorld {

constexpr float kSmoothing = 0.25f;
// In map units: a region wider or higher than this opens up the overview and its zooms, a smaller
// one stays at one unit a pixel.
constexpr float kLarge = 2048;
// Half the side of the square around the player that is refreshed when exploration changes, in map
// units.
constexpr float kExploreReach = 52.083332f;
// The first two are bits of a mission row's word 4, the third is a value of its word 3.
constexpr u32 kRedirect = 0x8000000, kPortList = 0x10000, kHallType = 4;
constexpr u32 kCursorDetail = 52795, kCursorOverview = 52793, kGrabCursor = 89821;
constexpr u32 kTitleObserving = 689, kTitleOfMap = 688, kTextLine = 2, kTextHint = 698;
constexpr u32 kTextClose = 40, kTextLeaveHall = 512, kTextWindow = 699;
constexpr u32 kTimerClose = 0, kTimerZoomOut = 1;
// The delay and the hold are in seconds. The slop is in frame pixels and is compared squared, so a
// left press becomes a drag once the pointer is 3 pixels away in a straight line.
constexpr float kTravelDelay = 0.5f, kPressHold = 0.2f, kDragSlop = 3;
constexpr u32 kPrefWindowOpen = 70;
constexpr u32 kTagClick = 6, kTagDouble = 7;
constexpr u32 kLeftHeld = 0x1, kRightHeld = 0x4;
// The frame's children use four layers: tags 0, the player's icon and the map window 1, the title
// and buttons 2, the info panel 3.
constexpr u32 kInfoLayer = 3;
constexpr u32 kPlayerIcon = 23867;
// Key 84 (with Ctrl and Shift) sends the point under the pointer; action 182
// toggles the map window where the map lies outside the region.
constexpr u32 kKeyMapPoint = 84, kKeyMapWindow = 182;
constexpr u32 kCtrl = 0x2, kShift = 0x4;

class CMapWorld : public UiCtlSceneInstance {
public:
    void OnAttach(uintptr_t w) override;
    void OnMouseDown(uintptr_t w) override;
    void OnMouseMove(uintptr_t w) override;
    void OnMouseUp(uintptr_t w) override;
    void OnChildNotify(uintptr_t w) override;
    void OnKey24(uintptr_t w) override;
    void OnCacheDraw(uintptr_t) override;
    void OnSize(uintptr_t w) override;
    void OnTimer(uintptr_t w) override;
    void OnTick(uintptr_t w) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

    u32 region = 0;
    // 1 when the region exceeds kLarge on either axis; without it a left press in the detail view
    // neither zooms out nor drags.
    u32 large = 0;
    // Where the left press began, in frame pixels. It stays fixed while the pointer moves so that
    // the drag slop is measured from the start, unlike dragFrom, which follows the pointer.
    float press[2] = {};
    std::unique_ptr<CMapCamera> camera;
    std::unique_ptr<CMapView> view;
    u32 zoom = kGmMapWorldBuilt;
    // Runs from 0 to 1 over a zoom, in either direction.
    float progress = 0;
    // Left, top, right and bottom of the current map in map units. It is all zero when observing,
    // and has no area for a map that has just a location.
    u32 mapRect[4] = {};
    // The stage of the tag fades in a zoom: it counts 2, 1, 0 when zooming in and 0, 1, 2 when
    // zooming out.
    u32 phase = 0;
    // 1 when the current map lies wholly below the region's lower edge; the player is then shown
    // at the map's location instead of at the agent's own position.
    u32 outside = 0;
    // The last known position in map units. Step leaves it alone when no position can be had, so
    // the icon and the exploration refresh go on using the old one.
    float player[2] = {};
    bool hasPlayer = false;
    u32 quest = 0;
    float dragFrom[2] = {};
    float heading = NAN;  // the player icon's last turn
};

// Eases a zoom so that it starts and ends without a jerk: 0, 0.5 and 1 map to themselves, while
// 0.25 gives 0.0625 * 2.5 = 0.156.
float Smooth(float t) {
    return t * t * (3 - 2 * t);
}

void RegionRect(u32 region, u32 out[4]) {
    // An index past the table is held to the last row. Callers read the result as left, top, right
    // and bottom, taking out[2] - out[0] as the extent.
    const ConstWorldRow* r = ConstWorldGetRegion(std::min(region, kConstWorldRows - 1));
    out[0] = r->originX, out[1] = r->originY, out[2] = r->width, out[3] = r->height;
}

// A place's point on the world map: its location, else the middle of its rectangle.
void Location(u32 map, float out[2]) {
    const u32* row = ConstMissionGet(map);
    // One non-zero coordinate is enough to count as a location; just the pair (0, 0) means that
    // none is set.
    if (row[16] || row[17]) {
        out[0] = float(row[16]);
        out[1] = float(row[17]);
        return;
    }
    u32 r[4];
    GmMapGetMissionRect(r, map);
    out[0] = float(r[0] + r[2]) / 2;
    out[1] = float(r[1] + r[3]) / 2;
}

// World-map units to frame pixels (y from the bottom).
void ToScreen(CMapWorld& m, const float p[2], float out[2]) {
    const float* v = m.camera->ViewRect();
    const float* f = m.camera->FrameSize();
    // The lower bound keeps the division finite for an empty view. Map y grows downwards and frame
    // y upwards, hence the 1 - below: with a view from 100 to 300 and a frame 400 high, y = 100
    // lands on pixel 400, the top edge.
    const float w = std::max(v[2] - v[0], 1e-3f), h = std::max(v[3] - v[1], 1e-3f);
    out[0] = (p[0] - v[0]) / w * f[0];
    out[1] = (1 - (p[1] - v[1]) / h) * f[1];
}

// The inverse of ToScreen, with the same flip of y; a frame that has no size yet counts as one
// pixel, so nothing is divided by zero.
void ToMap(CMapWorld& m, const float px[2], float out[2]) {
    const float* v = m.camera->ViewRect();
    const float* f = m.camera->FrameSize();
    out[0] = v[0] + px[0] / std::max(f[0], 1.0f) * (v[2] - v[0]);
    out[1] = v[1] + (1 - px[1] / std::max(f[1], 1.0f)) * (v[3] - v[1]);
}

// A normalised mouse position (-1..1, +1 right and top) in frame pixels.
void Pixels(const CMapWorld& m, float nx, float ny, float out[2]) {
    const float* f = m.camera->FrameSize();
    out[0] = (nx + 1) / 2 * f[0];
    out[1] = (ny + 1) / 2 * f[1];
}

// File 0 drops the frame's own cursor. The hot spot is the same distance from both edges of the
// picture.
void SetCursor(const CMapWorld& m, u32 file, u32 hot) {
    if (!file) {
        FrameClearCursor(m.frameId);
        return;
    }
    char16_t name[8] = {};
    FileIdToName(file, name);
    const u32 spot[2] = {hot, hot};
    FrameSetCursor(m.frameId, name, spot);
}

// Must follow a change of the camera, or the picture keeps drawing the old rectangle while the
// tags and the icon move on.
void FollowRects(CMapWorld& m) {
    const float* v = m.camera->ViewRect();
    m.view->SetRequestRect(v);
    m.view->SetViewRect(v);
    m.view->SetZoomHint(m.camera->ZoomHint());
}

// Mode 1 is the tags' overview form, mode 0 the detail form. In a zoom the switch falls between
// the fade out and the fade in, so the change of form is not seen.
u32 TagMode(const CMapWorld& m) {
    switch (m.zoom) {
        case kGmMapWorldOverview: return 1;
        case kGmMapWorldZoomingIn: return m.phase == 2 ? 1 : 0;
        case kGmMapWorldZoomingOut: return m.phase >= 1 ? 1 : 0;
        default: return 0;
    }
}

// Tags take no input while the map is zooming or being dragged.
bool TagsEnabled(const CMapWorld& m) {
    return m.zoom == kGmMapWorldDetail || m.zoom == kGmMapWorldOverview;
}

// A tag's child id is kGmMapWorldTagFirst plus its map number. The loop walks the numbers and not
// a list of children, so the callback may destroy the tag it is given.
void ForEachTag(const CMapWorld& m, auto fn) {
    for (u32 map = 0; map < kGmMapNone; ++map)
        if (const u32 t = FrameGetChild(m.frameId, kGmMapWorldTagFirst + map)) fn(t, map);
}

void PlaceTag(CMapWorld& m, u32 tag, u32 map) {
    float at[2], px[2];
    Location(map, at);
    ToScreen(m, at, px);
    const FrSizeF s = FrameMeasure(tag, {0, 0});
    // Centres the tag on its place: at pixel 400 a tag 60 wide starts at 370.
    FrameSetRect(tag, {px[0] - s.w / 2, px[1] - s.h / 2}, s);
}

// Whether a place of the region gets a tag now.
bool Wanted(CMapWorld& m, u32 map, bool clip, const float visible[4], const std::vector<u32>& outposts,
            bool hallOnly, u32 hall) {
    const u32* row = ConstMissionGet(map);
    u32 r1[4], r2[4];
    // Words 18 to 21 and 22 to 25 are two rectangles of the row. A place with neither of them and
    // no location has no point to put a tag on.
    std::copy(row + 18, row + 22, r1);
    std::copy(row + 22, row + 26, r2);
    const bool nowhere = !row[16] && !row[17] && !(r1[0] | r1[1] | r1[2] | r1[3]) && !(r2[0] | r2[1] | r2[2] | r2[3]);
    if (nowhere) return false;
    const bool isHall = row[3] == kHallType;
    // The outpost list stays empty when observing, so port list places get no tag then.
    if ((row[4] & kPortList) && outposts.empty()) return false;
    if (hallOnly && !isHall) return false;
    // Of all the guild halls just the player's own, as the guild client reports it, can have a
    // tag.
    if (isHall && map != hall) return false;
    if (!(GmMapGetTagState(map) & (kGmMapTagKnown | kGmMapTagShown))) return false;
    if (!clip) return true;
    float at[2];
    Location(map, at);
    return at[0] >= visible[0] && at[0] <= visible[2] && at[1] >= visible[1] && at[1] <= visible[3];
}

// Brings the tags in line with what should show now: existing ones are kept and updated, missing
// ones created, the rest destroyed. With clip, places beyond the visible rectangle and its margin
// are dropped; without it the whole region is covered, as the overview and the zooms need.
void RebuildTags(CMapWorld& m, bool clip) {
    if (m.region >= 6) return;
    const float* v = m.camera->ViewRect();
    const float* f = m.camera->FrameSize();
    const float ux = (v[2] - v[0]) / std::max(f[0], 1.0f), uy = (v[3] - v[1]) / std::max(f[1], 1.0f);
    // The margin is 200 pixels at the sides and 100 above and below, turned into map units by the
    // current scale, so a tag whose middle is just off the frame can still reach into it.
    const float visible[4] = {v[0] - 200 * ux, v[1] - 100 * uy, v[2] + 200 * ux, v[3] + 100 * uy};
    std::vector<u32> outposts;
    if (!MsCliIsObserving()) GmMapCollectOutposts(m.region, &outposts);
    const u32 hall = GuCliGetHallMap();
    // Region 3 is narrowed to the own hall when the player's flag is unset and there are no
    // outposts to list.
    const bool hallOnly = m.region == 3 && !ChCliIsOwnPlayerFlag11() && outposts.empty();
    u32 count = 0;
    const u32* list = ConstMissionGetList(m.region, &count);
    std::vector<bool> keep(kGmMapNone, false);
    for (u32 i = 0; list && i < count; ++i) {
        const u32 map = list[i];
        if (map >= kGmMapNone || !Wanted(m, map, clip, visible, outposts, hallOnly, hall)) continue;
        // Marked before the tag exists, so that the sweep at the end spares tags found here as
        // well as new ones.
        keep[map] = true;
        u32 tag = FrameGetChild(m.frameId, kGmMapWorldTagFirst + map);
        if (!tag) {
            tag = FrameCreate(m.frameId, 0x100, kGmMapWorldTagFirst + map, GmMapCtlLocationTagProc, map, nullptr);
            if (!tag) continue;
            FrameSetLayer(tag, 0);
        }
        FrameSendMessage(tag, GM_MAP_TAG_MSG_STATE, TagMode(m), 0);
        FrameEnable(tag, TagsEnabled(m) ? 1 : 0);
        PlaceTag(m, tag, map);
    }
    ForEachTag(m, [&](u32 tag, u32 map) {
        if (!keep[map]) FrameDestroy(tag);
    });
}

// Updates the tags that exist without creating or removing any, which makes it the cheaper call
// for each camera movement or zoom step.
void RefreshTags(CMapWorld& m) {
    ForEachTag(m, [&](u32 tag, u32 map) {
        FrameSendMessage(tag, GM_MAP_TAG_MSG_STATE, TagMode(m), 0);
        FrameEnable(tag, TagsEnabled(m) ? 1 : 0);
        PlaceTag(m, tag, map);
    });
}

void FadeTags(CMapWorld& m, float from, float to, float seconds) {
    ForEachTag(m, [&](u32 tag, u32) { FrameFade(tag, from, to, seconds, 0); });
}

// The marker comes in world coordinates of the current map and is converted by that map's
// rectangle. A marker that is not finite means no position and is passed on unconverted.
void QuestMarkers(CMapWorld& m, u32 quest, u32 questMap, const float marker[2]) {
    const float unset[2] = {INFINITY, INFINITY};
    float converted[2] = {marker[0], marker[1]};
    if (std::isfinite(marker[0]) && std::isfinite(marker[1])) GmMapWorldToMap(converted, m.mapRect, marker);
    m.quest = quest;
    // A quest on the current map, or with no map, sets just the second point. For a quest
    // elsewhere the first point is the marker on this map and the second is the place of the
    // quest's own map.
    if (questMap >= kGmMapNone || questMap == MsCliGetMapId()) {
        m.view->SetMarkers(s32(quest), unset, converted);
    } else {
        float b[2];
        GmMapGetLocationPoint(b, m.mapRect, questMap);
        m.view->SetMarkers(s32(quest), converted, b);
    }
    RebuildTags(m, false);
}

bool PlayerPoint(CMapWorld& m, float out[2]) {
    if (MsCliIsObserving()) return false;
    const u32 map = MsCliGetMapId();
    // Such a map has no true position within the region, so its location stands in for the player.
    if (m.outside && map < kGmMapNone) {
        Location(map, out);
    } else {
        Vec3 at{};
        const u32 own = ChCliGetOwnAgentId();
        if (!own || !AvGetPosition(&at, own)) return false;
        const float world[2] = {at.x, at.y};
        if (!std::isfinite(world[0]) || !std::isfinite(world[1])) return false;
        GmMapWorldToMap(out, m.mapRect, world);
    }
    // A coordinate at zero counts as no position, on either axis, just as one that is not finite
    // does.
    return std::fabs(out[0]) > 0.0001f && std::fabs(out[1]) > 0.0001f && std::isfinite(out[0]) &&
           std::isfinite(out[1]);
}

u32 Button(u32 frame, u32 style, u32 id, u32 text) {
    const u32 b = UiMakeButton(frame, id, style, text);
    if (b) FrameSetLayer(b, 2);
    return b;
}

void ToggleWindow(CMapWorld& m);

void IGmMapWorld::CMapWorld::OnAttach(uintptr_t w) {
    CMapWorld* m = this;
    // The creation data points to the region number; without data the map opens on region 0.
    const uintptr_t region = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
    m->region = u32(std::min<uintptr_t>(region, kConstWorldRows - 1));
    u32 clamp[4];
    RegionRect(m->region, clamp);
    m->camera = std::make_unique<CMapCamera>(clamp);
    m->view = std::make_unique<CMapView>(m->region, true);
    const u32 map = MsCliGetMapId();
    const bool observing = MsCliIsObserving() != 0;
    TextBuffer title;
    if (observing || map >= kGmMapNone) {
        TextBufferSet(&title, kTitleObserving);
    } else {
        GmMapGetMissionRect(m->mapRect, map);
        const u32* row = ConstMissionGet(map);
        // A map without a rectangle shrinks to its location: both corners are equal, which later
        // keeps the player's icon from being created and the map point key from sending.
        if (!(m->mapRect[0] | m->mapRect[1] | m->mapRect[2] | m->mapRect[3])) {
            m->mapRect[0] = m->mapRect[2] = row[16];
            m->mapRect[1] = m->mapRect[3] = row[17];
        }
        m->view->SetFootprintTrail(GmMapShowsFootprints(MsCliGetInstanceType(), row[4]) != 0);
        TextBufferSetFormat(&title, kTitleOfMap, {TextCoded(10, TextGet(row[29]))});
        m->outside = clamp[3] < m->mapRect[1] ? 1 : 0;
    }
    m->large = float(clamp[2] - clamp[0]) > kLarge || float(clamp[3] - clamp[1]) > kLarge ? 1 : 0;
    // Needs mapRect and outside, so it comes after both are set.
    m->hasPlayer = PlayerPoint(*m, m->player);
    // Opens in detail when the region is small or the player can be placed. A large region without
    // a player position opens in overview, as there is nothing to centre on.
    if (!m->large || m->hasPlayer) {
        m->zoom = kGmMapWorldDetail;
        m->camera->SetBlend(1);
        m->view->SetDetail(1);
        const float middle[2] = {float(clamp[0] + clamp[2]) / 2, float(clamp[1] + clamp[3]) / 2};
        m->camera->SetTarget(m->hasPlayer ? m->player : middle, true);
        if (m->large) SetCursor(*m, kCursorDetail, 11);
    } else {
        m->zoom = kGmMapWorldOverview;
        m->camera->SetBlend(0);
        m->view->SetDetail(0);
        SetCursor(*m, kCursorOverview, 11);
    }
    m->view->SetMapRect(m->mapRect);
    u32 quest = 0, questMap = kGmMapNone;
    MapPos at{};
    ChCliGetActiveQuest(&quest, &at, &questMap);
    if (quest) {
        const float marker[2] = {at.x, at.y};
        QuestMarkers(*m, quest, questMap, marker);
    }
    // The player's icon, while the current map has a place on the region.
    if (m->mapRect[0] != m->mapRect[2] || m->mapRect[1] != m->mapRect[3]) {
        if (HHandle material = GmMapFileMaterial(kPlayerIcon, 7, 2450)) {
            if (const u32 icon = FrameCreate(m->frameId, 0, kGmMapWorldPlayer, CtlImgProc, 0, nullptr)) {
                FrameSetMouseFlags(icon, 0, ~0u);
                FrameSetLayer(icon, 1);
                CtlImgSetImage(icon, material, {1, 1}, {0, 0}, {32, 32});
            }
            HandleClose(material);
        }
    }
    TextBufferAppend(&title, kTextLine);
    TextBufferAppend(&title, kTextHint);
    if (const u32 t = FrameCreate(m->frameId, 0x1100, kGmMapWorldTitle, CtlTextProc, uintptr_t(title.Ptr()), nullptr)) {
        FrameSetLayer(t, 2);
        FrameSetFont(t, 8);
    }
    Button(m->frameId, 0x8900, kGmMapWorldClose, kTextClose);
    if (map < kGmMapNone && MsCliGetMapType() == kHallType) Button(m->frameId, 0x8100, kGmMapWorldLeaveHall, kTextLeaveHall);
    if (MsCliHasEntryFlag8()) FrameRegisterKey(m->frameId, kKeyMapPoint, 41);
    FrameRegisterNotify(m->frameId, FrMsgTick);
    // These codes reach Notify through OnControl; a case added there needs its code registered
    // here too.
    for (u32 code : {UI_MSG_EXPLORED_CHANGED, UI_MSG_GUILD_UPDATED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_HALL_MAP,
                     UI_MSG_GUILD_HALLS_READY, UI_MSG_QUEST_SET, UI_MSG_QUEST_MOVED, UI_MSG_QUEST_ACTIVATED,
                     UI_MSG_QUEST_ACTIVE_CLEARED, UI_MSG_QUEST_REMOVED})
        FrameRegisterNotify(m->frameId, code);
    // The window button and its key exist just where the current map lies outside the region and
    // has a location that the window can point at.
    if (m->outside && map < kGmMapNone && (ConstMissionGet(map)[16] || ConstMissionGet(map)[17])) {
        FrameRegisterKey(m->frameId, kKeyMapWindow, 4);
        Button(m->frameId, 0x8100, kGmMapWorldWindowButton, kTextWindow);
        // Reopens the window if it was open last time. This comes after the player's icon is
        // created, since opening the window hides it.
        if (PrGetFlag(kPrefWindowOpen)) ToggleWindow(*m);
    }
    FollowRects(*m);
}

void PlaceWindow(CMapWorld& m) {
    const u32 window = FrameGetChild(m.frameId, kGmMapWorldWindow);
    const u32 map = MsCliGetMapId();
    if (!window || map >= kGmMapNone) return;
    const u32* row = ConstMissionGet(map);
    const float at[2] = {float(row[16]), float(row[17])};
    float px[2];
    ToScreen(m, at, px);
    // Going through s32 keeps the sign of a pixel left of or below the frame, which a direct cast
    // from float to an unsigned type would not.
    FrameSendMessage(window, GM_MAP_WINDOW_MSG_CALLOUT, uintptr_t(s32(px[0])), uintptr_t(s32(px[1])));
    float world[4] = {};
    MapGetRect(world);
    const float mw = (world[2] - world[0]) / kGmMapUnit, mh = (world[3] - world[1]) / kGmMapUnit;
    u32 clamp[4];
    RegionRect(m.region, clamp);
    // The window goes to the side of the location with more room, 28 units off. In a region from 0
    // to 3000 with a window 400 wide, a location at 1000 gives 1028 to 1428, and one at 2000 gives
    // 1572 to 1972.
    const float left = at[0] < float(clamp[2] - clamp[0]) / 2 ? at[0] + 28 : at[0] - mw - 28;
    const float top = at[1] < float(clamp[3] - clamp[1]) / 2 ? at[1] + 28 : at[1] - mh - 28;
    const float a[2] = {left, top}, b[2] = {left + mw, top + mh};
    float pa[2], pb[2];
    ToScreen(m, a, pa);
    ToScreen(m, b, pb);
    // The y axis turns over in ToScreen, so b, the lower right corner in map units, supplies the
    // bottom edge in pixels and a the top.
    FrameSetRect(window, {pa[0], pb[1]}, {pb[0] - pa[0], pa[1] - pb[1]});
    FrameClearContent(window);
}

// Closes the window if it is open, else opens it. The preference records the choice for the next
// time the map is built, and the player's icon is hidden while the window stands.
void ToggleWindow(CMapWorld& m) {
    if (const u32 window = FrameGetChild(m.frameId, kGmMapWorldWindow)) {
        FrameDestroy(window);
        if (const u32 p = FrameGetChild(m.frameId, kGmMapWorldPlayer)) FrameShow(p, 1);
        PrSetFlag(kPrefWindowOpen, 0);
        return;
    }
    if (const u32 p = FrameGetChild(m.frameId, kGmMapWorldPlayer)) FrameShow(p, 0);
    const u32 window = FrameCreate(m.frameId, 0x700, kGmMapWorldWindow, GmMapWindowProc, 0, nullptr);
    if (!window) return;
    FramePushHandler(window, UiCtlDlgProc, 7);
    FrameSetLayer(window, 1);
    PrSetFlag(kPrefWindowOpen, 1);
    PlaceWindow(m);
    // Read after PlaceWindow, which gives the window its rectangle. Subtracting the frame's own
    // corner makes the middle local to the frame, as ToMap expects.
    const FrRectF r = FrameGetClipRect(window), own = FrameGetClipRect(m.frameId);
    const float middle[2] = {(r.x0 + r.x1) / 2 - own.x0, (r.y0 + r.y1) / 2 - own.y0};
    float at[2];
    ToMap(m, middle, at);
    const float* v = m.camera->ViewRect();
    // Glides the camera over when the window's middle is out of view; a window already in view
    // leaves the camera where it is.
    if (at[0] < v[0] || at[0] > v[2] || at[1] < v[1] || at[1] > v[3]) m.camera->SetTarget(at, false);
}

void StartZoomOut(CMapWorld& m) {
    m.zoom = kGmMapWorldZoomingOut;
    m.progress = 0;
    // Hidden and not destroyed, so that the end of the next zoom in can show them again.
    for (u32 id : {kGmMapWorldWindow, kGmMapWorldWindowButton})
        if (const u32 c = FrameGetChild(m.frameId, id)) FrameShow(c, 0);
    // Set before the tags are rebuilt, because TagMode reads it: at phase 0 they fade out still in
    // their detail form. The rebuild is unclipped so that places outside the detail view are
    // present when the overview appears.
    m.phase = 0;
    RebuildTags(m, false);
    FadeTags(m, 1, 0, 0.08f);
    if (const u32 p = FrameGetChild(m.frameId, kGmMapWorldPlayer)) FrameFade(p, 1, 0, 0.08f, 0);
    if (const u32 info = FrameGetChild(m.frameId, kGmMapWorldInfo)) {
        FrameFade(info, 1, 0, 0.08f, 0);
        FrameEnable(info, 0);
    }
}

void Animate(CMapWorld& m, float dt) {
    // A zoom takes 0.4 seconds, so the thresholds below are times: 0.2 is 0.08 s, 0.4 is 0.16 s,
    // 0.6 is 0.24 s and 0.8 is 0.32 s. Changing the speed means changing the fade lengths as well.
    m.progress = std::min(1.0f, m.progress + 2.5f * dt);
    const float p = m.progress;
    if (m.zoom == kGmMapWorldZoomingIn) {
        // Zooming in, the tags' fade out lasts until 0.16 s, where their form switches, and the
        // fade in runs from 0.32 s to the end. The tests are separate and not chained with else,
        // so one long step can pass through several stages and skip no fade.
        if (p >= 0.4f && m.phase == 2) m.phase = 1;
        if (p >= 0.8f && m.phase == 1) {
            FadeTags(m, 0, 1, 0.08f);
            if (const u32 c = FrameGetChild(m.frameId, kGmMapWorldPlayer)) FrameFade(c, 0, 1, 0.08f, 0);
            m.phase = 0;
        }
        if (p >= 1) {
            m.zoom = kGmMapWorldDetail;
            for (u32 id : {kGmMapWorldWindow, kGmMapWorldWindowButton})
                if (const u32 c = FrameGetChild(m.frameId, id)) FrameShow(c, 1);
            m.camera->SetBlend(1);
            m.view->SetDetail(1);
            // Drops the tags that the closer view has left outside.
            RebuildTags(m, true);
            SetCursor(m, kCursorDetail, 11);
            return;
        }
        m.camera->SetBlend(Smooth(p));
        m.view->SetDetail(Smooth(p));
    } else {
        // Zooming out, the fade out is over at 0.08 s, where the form switches, and the longer
        // fade in fills 0.24 s to 0.4 s.
        if (p >= 0.2f && m.phase == 0) m.phase = 1;
        if (p >= 0.6f && m.phase == 1) {
            FadeTags(m, 0, 1, 0.16f);
            m.phase = 2;
        }
        if (p >= 1) {
            m.zoom = kGmMapWorldOverview;
            m.camera->SetBlend(0);
            m.view->SetDetail(0);
            SetCursor(m, kCursorOverview, 11);
            // The tags already cover the region, since StartZoomOut rebuilt them unclipped; they
            // just have to be enabled and placed for the final scale.
            RefreshTags(m);
            return;
        }
        m.camera->SetBlend(Smooth(1 - p));
        m.view->SetDetail(Smooth(1 - p));
    }
    FollowRects(m);
    RefreshTags(m);
}

void Resize(CMapWorld& m, float width, float height);

// The icon's picture turned about its middle to the camera's heading: each
// texel (u, v) reads the picture turned back.
void TurnIcon(CMapWorld& m, u32 icon) {
    const float a = GmMapCameraHeading();
    // Skips the update while the heading is practically unchanged. The first call gets through
    // because a comparison with the initial NaN is false.
    if (std::fabs(a - m.heading) < 1e-3f) return;
    m.heading = a;
    const float c = std::cos(a), s = std::sin(a);
    // The offsets keep the picture's middle in place: (0.5, 0.5) maps to itself for any angle. At
    // a quarter turn c = 0 and s = 1, so texel (u, v) reads (v, 1 - u).
    const CtlImgTransform t{0, {{c, s, 0, 0.5f - 0.5f * c - 0.5f * s}, {-s, c, 0, 0.5f + 0.5f * s - 0.5f * c}, {0, 0, 1, 0}}};
    CtlImgSetTextureTransforms(icon, 1, &t);
}

void Step(CMapWorld& m, float dt) {
    if (!std::isfinite(dt) || dt < 0) return;
    // Placed without a layout pass, the frame hears no size message: its rectangle tells.
    const FrRectF r = FrameGetClipRect(m.frameId);
    const float* size = m.camera->FrameSize();
    if (std::fabs(r.x1 - r.x0 - size[0]) > 0.01f || std::fabs(r.y1 - r.y0 - size[1]) > 0.01f)
        Resize(m, r.x1 - r.x0, r.y1 - r.y0);
    // Nothing is moved once the camera has settled, so an idle map does not place its tags again
    // on each tick.
    if (m.camera->Step(dt)) {
        FollowRects(m);
        RefreshTags(m);
    }
    if (m.zoom == kGmMapWorldDetail) {
        float p[2];
        if (PlayerPoint(m, p)) {
            m.player[0] = p[0], m.player[1] = p[1];
            m.hasPlayer = true;
        }
        if (const u32 icon = FrameGetChild(m.frameId, kGmMapWorldPlayer); icon && m.hasPlayer) {
            float px[2];
            ToScreen(m, m.player, px);
            // Half of 32 on either side centres the icon on the player.
            FrameSetRect(icon, {px[0] - 16, px[1] - 16}, {32, 32});
            TurnIcon(m, icon);
        }
        // Repeated on each detail tick, since the window is fixed to a map point and has to move
        // when the camera does.
        PlaceWindow(m);
    } else if (m.zoom == kGmMapWorldZoomingIn || m.zoom == kGmMapWorldZoomingOut) {
        Animate(m, dt);
    }
    m.view->SetAlpha(std::clamp(FrameGetAlpha(m.frameId), 0.0f, 1.0f));
    m.view->Update(dt);
}

void Key(CMapWorld& m, const FrKeyMsg* k) {
    if (k->key == kKeyMapWindow) {
        if (m.zoom == kGmMapWorldDetail && FrameGetChild(m.frameId, kGmMapWorldWindowButton)) ToggleWindow(m);
        return;
    }
    // Both modifiers must be held; one alone sends nothing.
    if (k->key != kKeyMapPoint || (k->modifiers & (kCtrl | kShift)) != (kCtrl | kShift) || MsCliIsObserving()) return;
    float x = 0, y = 0;
    FrMouseLastPosition(&x, &y);
    // A map rectangle without width cannot be turned into world coordinates.
    if (!std::isfinite(x) || !std::isfinite(y) || m.mapRect[0] == m.mapRect[2]) return;
    const FrSizeF root = FrRootGetSize();
    const FrRectF r = FrameGetClipRect(m.frameId);
    // The last mouse position is a fraction of the root frame: it is scaled to root pixels and
    // then made local to this frame.
    const float px[2] = {x * root.w - r.x0, y * root.h - r.y0};
    float at[2], world[2];
    ToMap(m, px, at);
    GmMapMapToWorld(world, m.mapRect, at);
    const MapPos point{world[0], world[1], 0, 0};
    ChCliSendMapPoint(&point);
}

void OpenInfo(CMapWorld& m, u32 map) {
    // There is one panel at a time; opening another replaces it.
    if (const u32 old = FrameGetChild(m.frameId, kGmMapWorldInfo)) FrameDestroy(old);
    float at[2], px[2];
    Location(map, at);
    ToScreen(m, at, px);
    // Lives on the stack, so the panel can read it through the pointer just while FrameCreate
    // runs.
    const GmMapInfoCreate c{map, {px[0], px[1]}};
    const u32 panel = FrameCreate(m.frameId, 0, kGmMapWorldInfo, GmMapInfoProc, uintptr_t(&c), nullptr);
    if (!panel) return;
    FrameSetLayer(panel, kInfoLayer);
    const FrSizeF s = FrameMeasure(panel, {0, 0});
    const float* f = m.camera->FrameSize();
    // Opens towards the wider side, 28 pixels from the place: in a frame 1000 wide, a panel of 300
    // at pixel 700 starts at 700 - 28 - 300 = 372.
    const float x = px[0] < f[0] / 2 ? px[0] + 28 : px[0] - 28 - s.w;
    const float y = px[1] < f[1] / 2 ? px[1] + 28 : px[1] - 28 - s.h;
    FrameSetRect(panel, {x, y}, s);
}

void ChildNotify(CMapWorld& m, const FrNotifyInfo* n) {
    const u32 id = n->childId;
    if (id >= kGmMapWorldTagFirst && id < kGmMapWorldTagFirst + kGmMapNone) {
        const u32 map = id - kGmMapWorldTagFirst;
        // Tags of places that cannot be travelled to ignore both clicks.
        if (!(GmMapGetTagState(map) & kGmMapTagTravel)) return;
        if (n->code == kTagClick) {
            OpenInfo(m, map);
        } else if (n->code == kTagDouble) {
            // A double click skips the panel and goes to the preferred district's language and
            // region, with district 0.
            const UiDistrictRecord d = UiGetPreferredDistrict(map);
            GmMapWorldTravel(m.frameId, map, d.language, d.region, 0);
        }
        return;
    }
    switch (id) {
        case kGmMapWorldClose:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(m.frameId, 6, 0, 0);
            return;
        case kGmMapWorldLeaveHall:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameBroadcast(UI_MSG_TRAVEL_BACK, 0, 0);
            return;
        case kGmMapWorldWindowButton:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) ToggleWindow(m);
            return;
        case kGmMapWorldWindow:
            if (n->code == 1) ToggleWindow(m);
            return;
        case kGmMapWorldInfo:
            if (n->code == GM_MAP_INFO_NOTIFY_TRAVEL) {
                const u32 panel = FrameGetChild(m.frameId, kGmMapWorldInfo);
                // Filled with the values for no choice first, so that a panel that writes nothing
                // does not leave random numbers for the range test below.
                GmMapInfoChoice c{kUiDistrictNoRegion, 0, kUiDistrictNoMap, kUiDistrictNoLanguage};
                if (panel) FrameSendMessage(panel, GM_MAP_INFO_MSG_CHOICE, uintptr_t(&c), 0);
                // Travelling broadcasts a message whose listeners may destroy this frame and m
                // with it, so the id is kept aside and m is not touched afterwards.
                const u32 frame = m.frameId;
                if (c.map >= 0 && c.map < s32(kGmMapNone)) GmMapWorldTravel(frame, u32(c.map), c.language, c.region, c.district);
                if (FrameIsValid(frame) && panel && FrameIsValid(panel)) FrameDestroy(panel);
            }
            return;
        default: return;
    }
}

void MouseDown(CMapWorld& m, const FrMouseMsg* e) {
    float px[2];
    Pixels(m, e->x, e->y, px);
    if (m.zoom == kGmMapWorldDetail) {
        if (e->button == 0 && m.large) {
            // A left press has two outcomes: held for 0.2 seconds it zooms out, moved by 3 pixels
            // first it becomes a drag. A shorter click does neither, because MouseUp stops the
            // timer.
            FrameSetTimer(m.frameId, kTimerZoomOut, kPressHold);
            m.press[0] = px[0], m.press[1] = px[1];
            m.dragFrom[0] = px[0], m.dragFrom[1] = px[1];
        } else if (e->button == 2) {
            // Button 2 drags at once, without slop, and in small regions too.
            m.zoom = kGmMapWorldDragging;
            m.dragFrom[0] = px[0], m.dragFrom[1] = px[1];
            if (const u32 info = FrameGetChild(m.frameId, kGmMapWorldInfo)) FrameDestroy(info);
            SetCursor(m, kGrabCursor, 6);
        }
    } else if (m.zoom == kGmMapWorldOverview && e->button == 0) {
        m.zoom = kGmMapWorldZoomingIn;
        m.progress = 0;
        // Starts at 2 so that the tags fade out in their overview form before TagMode changes it.
        m.phase = 2;
        float at[2];
        ToMap(m, px, at);
        m.camera->SetTarget(at, true);
        const float* f = m.camera->FrameSize();
        // Taken from the camera and not from the click, since SetTarget has held the point within
        // the region. The rectangle is the one the zoom will end on, at one unit a pixel.
        const float* c = m.camera->Target();
        const float detail[4] = {c[0] - f[0] / 2, c[1] - f[1] / 2, c[0] + f[0] / 2, c[1] + f[1] / 2};
        m.view->SetRequestRect(detail);
        FadeTags(m, 1, 0, 0.16f);
    }
}

void MouseMove(CMapWorld& m, const FrMouseMsg* e) {
    float px[2];
    Pixels(m, e->x, e->y, px);
    if (m.zoom == kGmMapWorldDetail && (e->pressed & kLeftHeld) && m.large) {
        const float dx = px[0] - m.press[0], dy = px[1] - m.press[1];
        if (dx * dx + dy * dy >= kDragSlop * kDragSlop) {
            FrameKillTimer(m.frameId, kTimerZoomOut);
            m.zoom = kGmMapWorldDragging;
            SetCursor(m, kGrabCursor, 6);
        }
    }
    if (m.zoom != kGmMapWorldDragging) return;
    const float* v = m.camera->ViewRect();
    const float* f = m.camera->FrameSize();
    const float ux = (v[2] - v[0]) / std::max(f[0], 1.0f), uy = (v[3] - v[1]) / std::max(f[1], 1.0f);
    const float* t = m.camera->Target();
    // The target moves against the pointer, so the picture goes with it: 10 pixels to the right at
    // one unit a pixel takes 10 from x. The sign differs for y because the frame counts upwards
    // and the map downwards.
    const float to[2] = {t[0] - (px[0] - m.dragFrom[0]) * ux, t[1] + (px[1] - m.dragFrom[1]) * uy};
    m.camera->SetTarget(to, true);
    // Moves on even when the camera is stopped at the region's edge, so turning back takes effect
    // at once.
    m.dragFrom[0] = px[0], m.dragFrom[1] = px[1];
    FollowRects(m);
    RefreshTags(m);
}

void MouseUp(CMapWorld& m, const FrMouseMsg* e) {
    if (m.zoom == kGmMapWorldDetail) FrameKillTimer(m.frameId, kTimerZoomOut);
    // A drag lasts until both the left and the right button are up.
    if (m.zoom != kGmMapWorldDragging || (e->pressed & (kLeftHeld | kRightHeld))) return;
    m.zoom = kGmMapWorldDetail;
    SetCursor(m, m.large ? kCursorDetail : 0, m.large ? 11 : 6);
    // The drag moved just the existing tags, so places that came into view get theirs now and
    // those that left lose them.
    RebuildTags(m, true);
}

void Notify(CMapWorld& m, u32 code, uintptr_t w) {
    switch (code) {
        case UI_MSG_EXPLORED_CHANGED: {
            const float around[4] = {m.player[0] - kExploreReach, m.player[1] - kExploreReach,
                                     m.player[0] + kExploreReach, m.player[1] + kExploreReach};
            m.view->RefreshExplored(around);
            return;
        }
        case UI_MSG_GUILD_UPDATED:
        case UI_MSG_GUILD_CLEARED:
        // Clips just up to the detail state, which relies on the order of the zoom values; in the
        // later states the whole region keeps its tags.
        case UI_MSG_GUILD_HALL_MAP: RebuildTags(m, m.zoom <= kGmMapWorldDetail); return;
        case UI_MSG_GUILD_HALLS_READY: m.view->ClearFrontier(); return;
        case UI_MSG_QUEST_SET:
        case UI_MSG_QUEST_MOVED:
        case UI_MSG_QUEST_ACTIVATED: {
            const auto* n = reinterpret_cast<const ChCliQuestNotice*>(w);
            if (!n) return;
            const float marker[2] = {n->position.x, n->position.y};
            QuestMarkers(m, n->quest, n->map, marker);
            return;
        }
        case UI_MSG_QUEST_ACTIVE_CLEARED:
            m.quest = 0;
            m.view->ClearMarkers();
            return;
        case UI_MSG_QUEST_REMOVED:
            // The removal of a quest other than the marked one leaves the markers alone.
            if (w && m.quest && *reinterpret_cast<const u32*>(w) == m.quest) {
                m.quest = 0;
                m.view->ClearMarkers();
            }
            return;
        default: return;
    }
}

void Resize(CMapWorld& m, float width, float height) {
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    m.camera->SetFrameSize(width, height);
    FollowRects(m);
    if (m.zoom <= kGmMapWorldDetail) RebuildTags(m, true);
    // Buttons 0 and 1 in the lower right corner, the title centred on the lower edge.
    float x = width - 4, buttonHeight = 0;
    // Places the buttons from right to left, each at least 120 wide and directly beside the last.
    // With a width of 800 and two buttons of 120 they start at 676 and 556; a missing button takes
    // no room.
    for (u32 id : {kGmMapWorldClose, kGmMapWorldLeaveHall}) {
        const u32 b = FrameGetChild(m.frameId, id);
        if (!b) continue;
        FrSizeF s = FrameMeasure(b, {width, height});
        s.w = std::max(s.w, 120.0f);
        x -= s.w;
        FrameSetRect(b, {x, 4}, s);
        buttonHeight = std::max(buttonHeight, s.h + 4);
    }
    if (const u32 t = FrameGetChild(m.frameId, kGmMapWorldTitle)) {
        const FrSizeF s = FrameMeasure(t, {width, height});
        const float left = (width - s.w) / 2;
        // The title stays centred and is lifted above the buttons if it would run into them: at a
        // width of 800, a title of 400 ends at 600, past 556, so it moves up.
        FrameSetRect(t, {left, left + s.w > x ? buttonHeight : 0}, s);
    }
    if (const u32 b = FrameGetChild(m.frameId, kGmMapWorldWindowButton)) {
        FrSizeF s = FrameMeasure(b, {width, height});
        s.w = std::max(s.w, 120.0f);
        FrameSetRect(b, {4, 4}, s);
    }
}

}  // namespace IGmMapWorld

using namespace IGmMapWorld;

// Starts centred on the region; clamp is left, top, right and bottom in map units.
CMapCamera::CMapCamera(const u32 clamp[4]) {
    std::copy(clamp, clamp + 4, m_clamp);
    m_centre[0] = m_target[0] = float(clamp[0] + clamp[2]) / 2;
    m_centre[1] = m_target[1] = float(clamp[1] + clamp[3]) / 2;
}

void CMapCamera::SetFrameSize(float width, float height) {
    m_frame[0] = width;
    m_frame[1] = height;
    // Every input of ViewRect clears this flag when it changes; a setter that left it would keep
    // the old rectangle in use.
    m_valid = false;
}

void CMapCamera::SetTarget(const float point[2], bool immediate) {
    // A point that is not finite leaves the target as it was.
    if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return;
    for (u32 a = 0; a < 2; ++a) {
        const float low = float(m_clamp[a]), high = float(m_clamp[a + 2]);
        // Keeps the detail view within the region: with a frame of 800 and a region from 0 to 3000
        // the target stays between 400 and 2600. A frame at least as large as the region gets the
        // region's middle.
        m_target[a] = m_frame[a] < high - low ? std::clamp(point[a], low + m_frame[a] / 2, high - m_frame[a] / 2)
                                              : (low + high) / 2;
        // Clearing the speed as well stops the next steps from carrying on an earlier glide.
        if (immediate) m_centre[a] = m_target[a], m_velocity[a] = 0;
    }
    m_valid = false;
}

void CMapCamera::SetBlend(float blend) {
    m_blend = std::clamp(blend, 0.0f, 1.0f);
    m_valid = false;
}

// Returns whether the view moved, which tells the caller to update the picture and the tags. Both
// distance and speed must be small to count as settled, else a glide passing over its target would
// stop there.
bool CMapCamera::Step(float dt) {
    const bool settled = std::fabs(m_centre[0] - m_target[0]) < 0.01f && std::fabs(m_centre[1] - m_target[1]) < 0.01f &&
                         std::fabs(m_velocity[0]) < 0.01f && std::fabs(m_velocity[1]) < 0.01f;
    if (settled) return false;
    float omega;
    // Computed once for the step and shared by both axes.
    const float k = IUiSmooth::Factor(kSmoothing, dt, &omega);
    for (u32 a = 0; a < 2; ++a) IUiSmooth::Step(m_centre[a], m_velocity[a], m_target[a], omega, k, dt);
    m_valid = false;
    return true;
}

// Worked out on demand and kept until an input changes. The pointer is to the camera's own array,
// so its numbers change with a later call.
const float* CMapCamera::ViewRect() {
    if (m_valid) return m_view;
    const float o = m_blend;
    const float cw = float(m_clamp[2] - m_clamp[0]), ch = float(m_clamp[3] - m_clamp[1]);
    const float w = std::max(m_frame[0], 1.0f), h = std::max(m_frame[1], 1.0f);
    // Units per pixel in overview, chosen so that the frame's shorter side spans the region. A
    // frame of 1000 by 500 on a region of 4000 by 3000 gives 3000 / 500 = 6, a view of 6000 by
    // 3000.
    const float k = h > w ? cw / w : ch / h;
    // The blend mixes the middle and the size alike: 0 is the overview about the region's middle,
    // 1 is the camera's centre at one unit a pixel.
    const float cx = (1 - o) * float(m_clamp[0] + m_clamp[2]) / 2 + o * m_centre[0];
    const float cy = (1 - o) * float(m_clamp[1] + m_clamp[3]) / 2 + o * m_centre[1];
    const float hw = ((1 - o) * w * k + o * w) / 2, hh = ((1 - o) * h * k + o * h) / 2;
    m_view[0] = cx - hw, m_view[1] = cy - hh, m_view[2] = cx + hw, m_view[3] = cy + hh;
    m_valid = true;
    return m_view;
}

// Map units per pixel across: 1 in full detail, more than 1 when the view is drawn smaller.
float CMapCamera::ZoomHint() {
    const float* v = ViewRect();
    return (v[2] - v[0]) / std::max(m_frame[0], 1.0f);
}

// Announces the journey and then lets the map close itself half a second later. Every early return
// leaves the map open, because the timer is set at the very end.
void GmMapWorldTravel(u32 frame, u32 map, s32 language, s32 region, s32 district) {
    if (map >= kGmMapNone) return;
    const u32* row = ConstMissionGet(map);
    if (row[4] & kRedirect) {
        // A redirect the tables left without its outpost goes nowhere.
        if (row[15] >= kGmMapNone) {
            LogPrintA(1, "World map: map %u redirects to no map; no travel.\n", map);
            return;
        }
        // One redirect is followed, not a chain; the checks below then apply to the outpost and
        // not to the place clicked.
        map = row[15];
        row = ConstMissionGet(map);
    }
    if (row[4] & kPortList) return;
    if (row[3] == kHallType) {
        const u8* key = GuCliGetOwnGuildKey();
        if (!key) {
            LogPrintA(1, "World map: no own guild to travel to its hall.\n");
            return;
        }
        // A local copy keeps the bytes the listeners read steady while the broadcast runs.
        u8 copy[16];
        std::memcpy(copy, key, 16);
        FrameBroadcast(UI_MSG_TRAVEL_KEY, uintptr_t(copy), 0);
    } else {
        // The record puts region before language, the reverse of this function's parameters.
        const s32 record[4] = {s32(map), region, language, district};
        FrameBroadcast(UI_MSG_TRAVEL_DISTRICT, uintptr_t(record), 0);
    }
    // A listener may have destroyed the frame during the broadcast.
    if (FrameIsValid(frame)) FrameSetTimer(frame, kTimerClose, kTravelDelay);
}

// The view and camera pointers in the result still belong to the frame's instance and are good
// just while it lives. False means that the frame is not a world map.
bool GmMapWorldGetState(u32 frame, GmMapWorldState* out) {
    const CMapWorld* found = UiCtlInstanceOf<CMapWorld>(frame, GmMapWorldProc);
    if (!found) return false;
    const CMapWorld& m = *found;
    *out = {m.zoom, m.progress, m.phase, m.large, m.view.get(), m.camera.get()};
    return true;
}

void IGmMapWorld::CMapWorld::OnMouseDown(uintptr_t w) {
    if (const auto* e = reinterpret_cast<const FrMouseMsg*>(w); e && std::isfinite(e->x) && std::isfinite(e->y)) MouseDown(*this, e);
}

void IGmMapWorld::CMapWorld::OnMouseMove(uintptr_t w) {
    if (const auto* e = reinterpret_cast<const FrMouseMsg*>(w); e && std::isfinite(e->x) && std::isfinite(e->y)) MouseMove(*this, e);
}

void IGmMapWorld::CMapWorld::OnMouseUp(uintptr_t w) {
    // No test of the coordinates is needed here, as releasing a button uses none.
    if (const auto* e = reinterpret_cast<const FrMouseMsg*>(w)) MouseUp(*this, e);
}

void IGmMapWorld::CMapWorld::OnChildNotify(uintptr_t w) {
    if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) ChildNotify(*this, n);
}

void IGmMapWorld::CMapWorld::OnKey24(uintptr_t w) {
    if (const auto* k = reinterpret_cast<const FrKeyMsg*>(w)) Key(*this, k);
}

void IGmMapWorld::CMapWorld::OnCacheDraw(uintptr_t) {
    view->Draw();
    // After the picture, so that the markers are drawn on top of it.
    view->DrawMarker();
}

void IGmMapWorld::CMapWorld::OnSize(uintptr_t w) {
    if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Resize(*this, s->clientWidth, s->clientHeight);
}

void IGmMapWorld::CMapWorld::OnTimer(uintptr_t w) {
    const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
    if (!t) return;
    // The zoom is tested again because a drag with the other button may have begun while the timer
    // ran.
    if (t->id == kTimerZoomOut && zoom == kGmMapWorldDetail && large) StartZoomOut(*this);
    else if (t->id == kTimerClose) FrameNotifyParent(frameId, 6, 0, 0);
}

void IGmMapWorld::CMapWorld::OnTick(uintptr_t w) {
    if (const auto* t = reinterpret_cast<const FrTickMsg*>(w)) Step(*this, t->smoothed);
}

u32 IGmMapWorld::CMapWorld::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == GM_WORLD_MAP_MSG_OPEN) {
        // A non-zero w passes the mouse flags in the second argument, zero passes them in the
        // third, which switches them the other way.
        FrameSetMouseFlags(frameId, w ? 0x15 : 0, w ? 0 : 0x15);
        return 0;
    }
    // Tested after the open message, so that one does not end up in Notify; codes below the base
    // get the default handling.
    if (info->code >= FrMsgUiBase) {
        Notify(*this, info->code, w);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

u32 GmMapWorldProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMapWorld>::Proc(info, w, l);
}
