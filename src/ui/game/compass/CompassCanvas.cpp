/*
 * Holds the compass's flags, pings and lines in world coordinates and turns them into models
 * whenever Update is given a view. Input arrives as canvas points, which CanvasToWorld converts
 * with the view stored by the last Update. Points of the player's own line go into m_strokes for
 * drawing and, as cells, into m_pending, which Update empties into ChCliSendMsg50. Placing a flag
 * only sends a command; the drawn flag changes through FlagMoved, SetFlag and RemoveFlag. When a
 * flag or ping model is added or removed, FrameClearContent follows on m_frame, and AddContent
 * lists the models held at that moment.
 */
#include "ui/game/compass/CompassCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrMsg.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/mesh/GrBuild.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "ui/UiApi.h"
#include "ui/game/compass/Compass.h"
#include "ui/game/controls/GmGround.h"

namespace ICompassCanvas {

constexpr const char* kWho = "CompassCanvas";
// Fraction of the canvas at which line points and ping icons are stopped. It lies inside the
// 0.40625 used below, so they halt at 0.375 * 11076.923, about 4154 world units from the centre.
constexpr float kLineRadius = 0.375f;
constexpr float kWorldPerCanvas = 4500.0f / 0.40625f;  // 11076.923
constexpr float kCell = 96.0f;
constexpr float kHalfWidth = 1.92f;

// The owner sits in the high half, so equal ids of different owners stay apart and Update can
// split a key again for Delete.
u64 Key(u32 owner, u32 id) {
    return (u64(owner) << 32) | id;
}

// Scales the alpha byte, rounding down, and keeps the colour: 0xFFFF0000 at factor 0.5 gives
// floor(127.5) = 127, so 0x7FFF0000. Factors outside 0..1 are clamped first.
u32 WithAlpha(u32 color, float factor) {
    const u32 a = u32(std::floor(float(color >> 24) * std::clamp(factor, 0.0f, 1.0f)));
    return (a << 24) | (color & 0xFFFFFFu);
}

bool Finite(const float p[2]) {
    return std::isfinite(p[0]) && std::isfinite(p[1]);
}

// index counts from 1. The cursor restarts at 0 on each call and entries are counted up to index;
// a list that ends early gives nullptr.
const ChCliHeroEntry* Hero(u32 index) {
    u32 cursor = 0;
    for (u32 i = 1; i <= 3; ++i) {
        const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor);
        if (!e) return nullptr;
        if (i == index) return e;
    }
    return nullptr;
}

}  // namespace ICompassCanvas

using namespace ICompassCanvas;

void CompassWorldToCell(const float world[2], s32 cell[2]) {
    // Rounds to the nearest cell, so a point sent as a cell comes back up to 48 units off on each
    // axis: 150 / 96 = 1.56 becomes cell 2, which is read back as 192.
    cell[0] = s32(std::lround(world[0] / kCell));
    cell[1] = s32(std::lround(world[1] / kCell));
}

u32 CompassHeroAgent(u32 index) {
    const ChCliHeroEntry* e = index >= 1 && index <= 3 ? Hero(index) : nullptr;
    return e ? e->agent : 0;
}

u32 CompassFlagPlaced(u32 index) {
    if (index == 0) {
        MapPos p{};
        ChCliGetLastMapPosition(&p);
        // Infinity on both axes is the mark for no flag; ClearFlags sends the same pair to take
        // one away.
        return !std::isinf(p.x) || !std::isinf(p.y);
    }
    const ChCliHeroEntry* e = index <= 3 ? Hero(index) : nullptr;
    return e && (!std::isinf(e->point.x) || !std::isinf(e->point.y));
}

void CompassSendFlag(u32 flag, float x, float y, u32 plane) {
    const MapPos p{x, y, plane, 0};
    if (flag == 0) {
        ChCliCommandAllMoveTo(&p);
    } else if (const u32 agent = CompassHeroAgent(flag)) {
        ChCliCommandMoveTo(agent, &p);
    }
}

CCompassCanvas::CCompassCanvas(u32 frame, const float rect[4], HFrameImageList flags)
    : m_frame(frame), m_flagImages(flags) {
    // Ids 0 to 7 are handed out first and come back through Delete; m_nextId goes on from 8 when
    // all of them are in use.
    for (u32 id = 0; id < 8; ++id) m_freeIds.push_back(id);
    // m_strokeModel is still null at this point, so SetRect only stores the rect. The model is
    // placed further down, once it exists.
    SetRect(rect);
    m_dynaset = GrDynasetCreate(kCompassVertexFormat, 0);
    HHandle material = CompassMaterial(kCompassDotTexture, 16, 4, 482, 4);
    m_strokeModel = FrGr().GrModelCreate(1, &m_dynaset, &material, nullptr, nullptr);
    HandleClose(material);
    FrGr().GrModelSetLayer(m_strokeModel, 6);
    CompassPlace(m_strokeModel, 0, m_rect[1], 1);
    m_lastUpdateMs = TimeGetMs();
    m_view = {{0, 0}, {1, 0}};
    // Flags that already stand are taken from the client, so a canvas made in mid-game shows them
    // without waiting for a FlagMoved.
    MapPos party{};
    ChCliGetLastMapPosition(&party);
    const float p[2] = {party.x, party.y};
    if (!std::isinf(p[0]) || !std::isinf(p[1])) SetFlag(p, 0, 0);
    for (u32 i = 1; i <= 3; ++i) {
        const ChCliHeroEntry* e = Hero(i);
        if (!e) break;
        const float h[2] = {e->point.x, e->point.y};
        if (!std::isinf(h[0]) || !std::isinf(h[1])) SetFlag(h, i, 0);
    }
}

CCompassCanvas::~CCompassCanvas() {
    for (Ping& p : m_pings) {
        HandleClose(p.icon);
        HandleClose(p.ring);
        HandleClose(p.sound);
    }
    for (Flag& f : m_flags) HandleClose(f.model);
    HandleClose(m_strokeModel);
    HandleClose(m_dynaset);
}

void CCompassCanvas::SetRect(const float rect[4]) {
    std::copy(rect, rect + 4, m_rect);
    if (m_strokeModel) CompassPlace(m_strokeModel, 0, m_rect[1], 1);
}

void CCompassCanvas::AddContent(u32 frame) const {
    FrameAddContent(frame, 1, &m_strokeModel, 4);
    for (const Ping& p : m_pings) {
        FrameAddContent(frame, 1, &p.ring, 8);
        FrameAddContent(frame, 1, &p.icon, 8);
    }
    for (const Flag& f : m_flags)
        if (f.model) FrameAddContent(frame, 1, &f.model, 8);
}

u32 CCompassCanvas::Mode() const {
    // The answer is written through the pointer in the message. The preset value stays if nobody
    // answers, and callers accept only modes 0 to 3 as flags.
    u32 mode = kCompassModeNone;
    FrameSendMessage(m_frame, COMPASS_MSG_GET_MODE, 0, uintptr_t(&mode));
    return mode;
}

void CCompassCanvas::SetFlag(const float world[2], u32 index, u32 onMarker) {
    KV_ASSERTM(index <= 3, kWho);
    Flag& f = m_flags[index];
    // The model is built once and kept while the flag moves, so onMarker matters only for the
    // first call after a removal: hero 2 takes image 2, or image 6 on a marker. The quad has unit
    // size because Update gives it its scale.
    if (!f.model) {
        FrUv size{}, origin{};
        HHandle material = m_flagImages ? FrameImageListGetEntry(m_flagImages, index + (onMarker ? 4 : 0), &size, &origin)
                                        : nullptr;
        f.model = FrModelQuad({-0.5f, -0.5f, 0.5f, 0.5f}, origin, {origin.u + size.u, origin.v + size.v}, material);
        HandleClose(material);
    }
    char16_t name[8] = {};
    FileIdToName(kCompassFlagSound, name);
    UiSoundPlay(name, 0);
    f.x = world[0];
    f.y = world[1];
    AvPlaceFlag(index, Vec3{world[0], world[1], 0});
    FrameClearContent(m_frame);
}

void CCompassCanvas::RemoveFlag(u32 index) {
    KV_ASSERTM(index <= 3, kWho);
    AvRemoveFlag(index);
    HandleClose(m_flags[index].model);
    // A null model is what marks the flag as not shown for AddContent, Update and FlagShown, and
    // it makes the next SetFlag build a new one.
    m_flags[index].model = nullptr;
    FrameClearContent(m_frame);
}

void CCompassCanvas::FlagMoved(u32 hero, const float position[2], u32 plane, u32 onMarker) {
    u32 index = 0;
    if (hero) {
        // A hero that is not among the first three entries (gone, or a fourth) has no flag here.
        for (index = 1; index <= 3 && CompassHeroAgent(index) != hero; ++index) {}
        if (index > 3) return;
    }
    // Two infinite coordinates with plane 0 mean removal. Anything else has to be a finite point;
    // a half-infinite or NaN position is dropped and the flag stays as it was.
    if (!std::isinf(position[0]) || !std::isinf(position[1]) || plane != 0) {
        if (!Finite(position)) return;
        SetFlag(position, index, onMarker);
    } else {
        RemoveFlag(index);
    }
}

void CCompassCanvas::ClearFlags(u32 which) {
    const float inf = __builtin_inff();
    for (u32 i = 0; i < 4; ++i)
        if ((which == 4 || which == i) && CompassFlagPlaced(i)) CompassSendFlag(i, inf, inf, 0);
}

u32 CCompassCanvas::PlaceAtScreen(float x, float y) {
    const u32 mode = Mode();
    Vec3 hit{};
    u32 plane = 0;
    // The mode is tested first, so the ground is not searched when no flag is being placed. The
    // plane found with the hit goes along with the command.
    if (mode > 3 || !GmGroundUnder(x, y, &hit, &plane)) return 0;
    CompassSendFlag(mode, hit.x, hit.y, plane);
    return 1;
}

void CCompassCanvas::PlaceAtWorld(const float world[2]) {
    const u32 mode = Mode();
    if (mode <= 3 && Finite(world)) CompassSendFlag(mode, world[0], world[1], 0);
}

u32 CCompassCanvas::HitDisc(const float point[2]) const {
    const float w = m_rect[2] - m_rect[0], h = m_rect[3] - m_rect[1];
    if (w <= 0 || h <= 0) return 0;
    // Offsets from the disc's middle as fractions of the canvas. The empty rect was turned away
    // above because w and h are divisors.
    const float a = (point[1] - m_rect[1]) / h - 0.5f, b = point[0] / w - 0.5f;
    return a * a + b * b < kCompassRimSq ? 1 : 0;
}

void CCompassCanvas::CanvasToWorld(const float point[2], float out[2]) const {
    const float w = m_rect[2] - m_rect[0], h = m_rect[3] - m_rect[1];
    const float a = (point[1] - m_rect[1]) / h - 0.5f, b = point[0] / w - 0.5f;
    const float dx = m_view.direction[0], dy = m_view.direction[1];
    // Canvas y runs along the view direction and canvas x along its perpendicular (dy, -dx). With
    // a 256 x 256 rect at 0, centre (0, 0) and direction (1, 0), the point (128, 232) has a =
    // 0.40625 and b = 0, which gives world (4500, 0). The rect must have a size here.
    out[0] = m_view.centre[0] + kWorldPerCanvas * (a * dx + b * dy);
    out[1] = m_view.centre[1] + kWorldPerCanvas * (a * dy - b * dx);
}

// The pointer leads into the map's own node, so it holds until that stroke is erased, even if
// others are added.
CCompassCanvas::Stroke* CCompassCanvas::Find(u32 owner, u32 id) {
    auto it = m_strokes.find(Key(owner, id));
    return it == m_strokes.end() ? nullptr : &it->second;
}

void CCompassCanvas::Delete(u32 owner, u32 id) {
    if (!m_strokes.erase(Key(owner, id))) return;
    // The id is freed only after a real erase, so it cannot enter the list twice. It joins at the
    // back, which leaves it unused for as long as possible.
    if (owner == 0) m_freeIds.push_back(id);
}

void CCompassCanvas::Queue(float x, float y) {
    const float p[2] = {x, y};
    s32 cell[2];
    CompassWorldToCell(p, cell);
    m_pending.push_back({cell[0], cell[1]});
}

void CCompassCanvas::StrokeBegin(const float point[2], u32 placeFlag) {
    float world[2];
    CanvasToWorld(point, world);
    if (placeFlag) {
        const u32 mode = Mode();
        if (mode <= 3 && HitDisc(point)) CompassSendFlag(mode, world[0], world[1], 0);
        return;
    }
    // Waiting cells are sent under m_ownId. A new line started now would change that id and send
    // the old line's cells as part of the new one, so drawing waits until Update has emptied the
    // queue.
    if (!m_pending.empty()) return;
    u32 id;
    if (!m_freeIds.empty()) {
        id = m_freeIds.front();
        m_freeIds.pop_front();
    } else {
        id = m_nextId++;
    }
    Stroke s;
    s.owner = 0;
    s.id = id;
    s.color = 0xFFFFFFFFu;
    // Two points from the start: the first stays as the anchor, the second follows the pointer
    // until StrokeMove adds another.
    s.points = {{0, 0, world[0], world[1]}, {0, 0, world[0], world[1]}};
    m_strokes[Key(0, id)] = s;
    m_ownId = id;
    m_lastPointMs = TimeGetMs();
    m_drawing = 1;
}

void CCompassCanvas::StrokeMove(const float point[2]) {
    Stroke* s = m_drawing ? Find(0, m_ownId) : nullptr;
    if (!s || s->points.empty()) return;
    float world[2];
    CanvasToWorld(point, world);
    const u32 now = TimeGetMs();
    // Within 25 ms of the last added point only the end is dragged along, which limits how many
    // points and cells a line gathers. The unsigned difference stays right when the clock wraps.
    if (now - m_lastPointMs > kCompassPointMs) {
        m_lastPointMs = now;
        // The anchor is queued only once a drag is under way. A plain click therefore reaches
        // StrokeEnd with no cell waiting, and that is how it is recognised there.
        if (m_pending.empty() && s->points.size() == 2) Queue(s->points[0].x, s->points[0].y);
        s->points.push_back({0, 0, world[0], world[1]});
        Queue(world[0], world[1]);
    } else {
        s->points.back().x = world[0];
        s->points.back().y = world[1];
    }
}

void CCompassCanvas::StrokeEnd(const float point[2]) {
    if (!m_drawing) return;
    m_drawing = 0;
    Stroke* s = Find(0, m_ownId);
    if (!s || s->points.empty()) return;
    float world[2];
    CanvasToWorld(point, world);
    s->points.back().x = world[0];
    s->points.back().y = world[1];
    Queue(world[0], world[1]);
    if (s->points.size() <= 2 && m_pending.size() == 1) {
        // A click without a drag: a ping, not a line.
        AddPingAt(world, kCompassPingRed);
        // Only the local line goes. Its single cell stays queued and is sent under m_ownId;
        // StrokeBegin cannot hand out the id again before that.
        Delete(0, m_ownId);
    }
}

void CCompassCanvas::AddRemoteStroke(u32 player, u32 id, u32 count, const s32 (*cells)[2]) {
    if (!count || !cells) return;
    // Owner 0 is the player's own line and the last owner the shown line.
    if (player == 0 || player == kCompassLineOwner) return;
    Stroke* s = Find(player, id);
    // One cell for an unknown line is a click, the counterpart of what StrokeEnd leaves in the
    // queue. One cell for a known line simply extends it.
    if (!s && count == 1) {
        PingCell(cells[0], kCompassPingRed);
        return;
    }
    if (!s) {
        Stroke fresh;
        fresh.owner = player;
        fresh.id = id;
        fresh.color = 0xFFFFFFFFu;
        s = &(m_strokes[Key(player, id)] = fresh);
    }
    const u32 now = TimeGetMs();
    // Cells arrive in a batch, so their times are spread 25 ms apart: the first shows at now + 25,
    // the fourth at now + 100. Update keeps a point invisible until its time comes near.
    for (u32 k = 0; k < count; ++k)
        s->points.push_back({now + kCompassPointMs * (k + 1), 0, kCell * float(cells[k][0]), kCell * float(cells[k][1])});
}

void CCompassCanvas::PingCell(const s32 cell[2], u32 color) {
    const float world[2] = {kCell * float(cell[0]), kCell * float(cell[1])};
    AddPingAt(world, color);
}

void CCompassCanvas::PingAgent(u32 agent) {
    AddPing(agent, kCompassPingRed);
}

HHandle CCompassCanvas::PingModel(u32 file, u32 stage, bool disc) {
    if (!disc) return CompassQuad(file, 32, 4, stage, 0);
    HHandle material = CompassMaterial(file, 32, 4, stage, 0);
    // The ring is a disc over the whole compass, sized from the rect at this moment; Update moves
    // and grows the picture on it, not the model. The caller owns the returned handle.
    const float w = m_rect[2] - m_rect[0], h = m_rect[3] - m_rect[1];
    const float centre[3] = {w / 2, h / 2, 0};
    HHandle model = GrModelCreateDisc(centre, 16, kCompassDiscRadius * std::min(w, h), 1, material);
    HandleClose(material);
    FrGr().GrModelSetLayer(model, 6);
    CompassPlace(model, 0, m_rect[1], 1);
    CompassTextureTransform(model, 1, 1, 0, 0);
    return model;
}

u32 CCompassCanvas::AddPing(u32 agent, u32 color) {
    Vec3 at{};
    if (!agent || !AvGetPosition(&at, agent)) return 0;
    const float world[2] = {at.x, at.y};
    if (!AddPingAt(world, color)) return 0;
    // AddPingAt has just put the ping at the back of m_pings, so it can be tied to the agent here.
    // attached makes Update follow the agent and halve the ring.
    m_pings.back().agent = agent;
    m_pings.back().attached = 1;
    return 1;
}

u32 CCompassCanvas::AddPingAt(const float world[2], u32 color) {
    // With eight pings alive a new one is refused; none is pushed out to make room.
    if (m_pings.size() >= kCompassPingLimit || !Finite(world)) return 0;
    Ping p;
    p.color = color;
    p.icon = PingModel(kCompassPingIcon, 410, false);
    p.ring = PingModel(kCompassPingRing, 2458, true);
    p.x = world[0];
    p.y = world[1];
    // A hidden compass makes no sound. The handle is kept in the ping so that it is closed
    // together with it.
    if (FrameIsDisplayed(m_frame)) {
        char16_t name[8] = {};
        FileIdToName(kCompassPingSound, name);
        p.sound = SndPlay(name, 0);
    }
    m_pings.push_back(p);
    FrameClearContent(m_frame);
    return 1;
}

void CCompassCanvas::ShowLine(u32 count, const float* records) {
    // The line uses one fixed key, so a new one replaces the old. Records with a non-finite x or y
    // are skipped, and a line left without points is removed by the next Update.
    Delete(kCompassLineOwner, kCompassLineOwner);
    Stroke s;
    s.owner = s.id = kCompassLineOwner;
    s.color = 0xFFFFFF20u;
    const u32 now = TimeGetMs();
    for (u32 i = 0; records && i < count; ++i) {
        const float* r = records + 4 * i;
        if (std::isfinite(r[0]) && std::isfinite(r[1])) s.points.push_back({now, 0, r[0], r[1]});
    }
    m_strokes[Key(kCompassLineOwner, kCompassLineOwner)] = s;
}

void CCompassCanvas::Update(const CompassView& view) {
    m_view = view;
    const float w = m_rect[2] - m_rect[0], h = m_rect[3] - m_rect[1];
    const float side = std::min(w, h);
    const u32 now = TimeGetMs();
    const u32 elapsed = now - m_lastUpdateMs;
    const float dt = float(elapsed) * 0.001f;
    // Pings; a removed one takes the last one's place.
    bool removed = false;
    // The index does not advance after a removal, because the ping moved into this place has not
    // been handled yet. Its handles move with the copy, so the old ones are closed first.
    for (size_t i = 0; i < m_pings.size();) {
        Ping& p = m_pings[i];
        p.age += dt;
        if (p.age > 3 || (p.agent && !AvIsAgentValid(p.agent))) {
            HandleClose(p.icon);
            HandleClose(p.ring);
            HandleClose(p.sound);
            p = m_pings.back();
            m_pings.pop_back();
            removed = true;
            continue;
        }
        Vec3 at{};
        // If the agent gives no position, the ping stays at the last one known.
        if (p.attached && AvGetPosition(&at, p.agent)) {
            p.x = at.x;
            p.y = at.y;
        }
        const float factor = p.attached ? 2.0f : 1.0f;
        // One pulse a second, three in a ping's life. At age 1.5 the pulse is 0.5, the fade 1 -
        // 0.25 = 0.75 and the size 0.5 * 0.4 = 0.2, since the later pulses are smaller.
        const float pulse = std::fmod(p.age, 1.0f);
        const float fade = 1 - pulse * pulse;
        const u32 ringColor = WithAlpha(p.color, fade);
        GrModelSetColor(p.ring, &ringColor);
        float s = pulse * (p.age > 1 ? 0.4f : 1.0f);
        // Keeps the division in k finite at the start of a pulse.
        s = std::max(s, 0.001f);
        // The ring's picture centred on the ping, growing from it.
        const float e = (p.x - view.centre[0]) / kCompassReach, f = (p.y - view.centre[1]) / kCompassReach;
        const float ox = e * view.direction[1] - f * view.direction[0];
        const float oy = e * view.direction[0] + f * view.direction[1];
        // Texture coordinates are multiplied by k, so a larger k draws a smaller picture. For a
        // loose ping in the middle with s = 0.5, k is 2 and the offset -0.5, so the disc's
        // coordinates 0.25 to 0.75 show the whole ring.
        const float k = factor / s;
        const float up = 0.5f + 0.5f * ox, vp = 0.5f - 0.5f * oy;
        CompassTextureTransform(p.ring, k, k, 0.5f - k * up, 0.5f - k * vp);
        const float world[2] = {p.x, p.y};
        float o[2], canvas[2];
        CompassOffset(view, world, o);
        // The icon is held inside the line radius, while the ring above uses the true position and
        // may lie partly off the disc.
        CompassClamp(o, kLineRadius);
        CompassToCanvas(view, o, w, h, m_rect[1], canvas);
        CompassPlace(p.icon, canvas[0], canvas[1], 19.2f);
        // The icon stays solid for two pulses and fades with the ring in the third.
        const u32 iconColor = p.age > 2 ? WithAlpha(p.color, fade) : p.color;
        GrModelSetColor(p.icon, &iconColor);
        ++i;
    }
    if (removed) FrameClearContent(m_frame);
    // Flags on the disc, kept on its rim.
    for (Flag& f : m_flags) {
        if (!f.model) continue;
        const float world[2] = {f.x, f.y};
        float o[2];
        CompassOffset(view, world, o);
        CompassClamp(o, kCompassDiscRadius);
        CompassToCanvas(view, o, w, h, m_rect[1], f.at);
        // The size follows the compass: 32 at a side of 256, 20 at a side of 160.
        CompassPlace(f.model, f.at[0], f.at[1], side / 256 * 32);
    }
    // The pending cells go out every 250 ms, at most 16 to a send.
    if (m_sendCountdown > elapsed) {
        m_sendCountdown -= elapsed;
    } else {
        m_sendCountdown = kCompassSendMs - m_sendCountdown;
        for (size_t at = 0; at < m_pending.size(); at += kCompassSendLimit) {
            const u32 n = u32(std::min<size_t>(kCompassSendLimit, m_pending.size() - at));
            u32 pairs[kCompassSendLimit][2];
            for (u32 i = 0; i < n; ++i) {
                // Cells travel as 16-bit two's complement, so -1 is sent as 0xFFFF. Only cells
                // from -32768 to 32767 keep their value. A queue of 40 cells goes out as 16, 16
                // and 8.
                pairs[i][0] = u32(m_pending[at + i][0]) & 0xFFFF;
                pairs[i][1] = u32(m_pending[at + i][1]) & 0xFFFF;
            }
            ChCliSendMsg50(m_ownId, n, pairs);
        }
        m_pending.clear();
    }
    m_lastUpdateMs = now;
    // Strokes: points age and fade; a stroke without points goes.
    m_drawn.clear();
    std::vector<u32> colors;
    std::vector<u64> empty;
    for (auto& [key, s] : m_strokes) {
        std::vector<float> collected;
        for (size_t i = 0; i < s.points.size();) {
            Point& pt = s.points[i];
            pt.age += dt;
            if (pt.age > 5) {
                s.points.erase(s.points.begin() + i);
                continue;
            }
            const float world[2] = {pt.x, pt.y};
            float o[2], canvas[2];
            CompassOffset(view, world, o);
            CompassClamp(o, kLineRadius);
            // The offset is 0 here because the stroke model itself is placed at m_rect[1]; pings
            // and flags carry it in their own positions.
            CompassToCanvas(view, o, w, h, 0, canvas);
            float alpha;
            // A point still to come fades in during its last 25 ms: 10 ms ahead gives 0.6, and 25
            // ms or more gives 0 after the clamp below. The signed difference copes with a
            // wrapping clock. Points already due fade with the square of their age, so 2.5 s gives
            // 0.75.
            if (s.owner != 0 && s32(pt.time - now) > 0)
                alpha = 1 - 0.04f * float(pt.time - now);
            else
                alpha = 1 - (0.2f * pt.age) * (0.2f * pt.age);
            collected.insert(collected.end(), {canvas[0], canvas[1], std::max(alpha, 0.0f)});
            ++i;
        }
        if (s.points.empty()) empty.push_back(key);
        // Three floats a point, so this asks for at least two points. Geometry relies on it when
        // it looks back from the last point. m_drawn and colors grow together and share their
        // index.
        if (collected.size() >= 6) {
            m_drawn.push_back(std::move(collected));
            colors.push_back(s.color);
        }
    }
    // Deleted after the loop, because Delete erases from the map being walked.
    for (u64 key : empty) Delete(u32(key >> 32), u32(key));
    Geometry(m_drawn, colors);
}

// Builds all lines as flat ribbons in one vertex and index list. Each point but the last yields a
// pair of edge vertices for itself and for three curve samples after it, so two points give 5
// pairs, 10 vertices and 4 quads.
void CCompassCanvas::Geometry(const std::vector<std::vector<float>>& strokes, const std::vector<u32>& colors) {
    const float w = m_rect[2] - m_rect[0], h = m_rect[3] - m_rect[1];
    std::vector<CompassVertex> vertices;
    std::vector<u16> indices;
    auto clampCanvas = [&](float p[2]) {
        if (w <= 0 || h <= 0) return;
        float o[2] = {p[0] / w - 0.5f, p[1] / h - 0.5f};
        // The points are already inside the radius, but the curve between them can bulge out of
        // it.
        CompassClamp(o, kLineRadius);
        p[0] = (o[0] + 0.5f) * w;
        p[1] = (o[1] + 0.5f) * h;
    };
    for (size_t s = 0; s < strokes.size(); ++s) {
        const std::vector<float>& pts = strokes[s];
        const size_t n = pts.size() / 3;
        // One dynaset holds 16-bit indices: lines past that are not drawn.
        if (vertices.size() + 8 * n > 65535) break;
        // Indices past the end repeat the last point, which gives the curve its missing neighbour
        // there.
        auto P = [&](size_t i, u32 c) { return pts[3 * std::min(i, n - 1) + c]; };
        float last[2] = {0, 0};
        bool haveLast = false;
        u32 pairs = 0;
        auto emit = [&](float x, float y, float tx, float ty, float alpha, float v) {
            // A tangent that turns back on the previous one is flipped, so the ribbon's left and
            // right edges do not swap and cross.
            if (haveLast && tx * last[0] + ty * last[1] < 0) tx = -tx, ty = -ty;
            const float len = std::sqrt(tx * tx + ty * ty);
            float nx = 0, ny = 0;
            // Repeated points can give a zero tangent. The normal then stays zero and the pair
            // collapses onto the point instead of dividing by zero.
            if (len > 0) nx = -ty / len, ny = tx / len;
            last[0] = tx, last[1] = ty, haveLast = true;
            const u32 color = (u32(std::floor(std::clamp(alpha, 0.0f, 1.0f) * 255)) << 24) | (colors[s] & 0xFFFFFFu);
            vertices.push_back({x - kHalfWidth * nx, y - kHalfWidth * ny, 0, color, 0, v});
            vertices.push_back({x + kHalfWidth * nx, y + kHalfWidth * ny, 0, color, 0.5f, v});
            // The first pair of a line has nothing to join, which also keeps separate lines apart.
            // b is the first vertex of the previous pair.
            if (pairs) {
                const u16 b = u16(vertices.size() - 4);
                indices.insert(indices.end(), {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)});
            }
            ++pairs;
        };
        for (size_t i = 0; i < n; ++i) {
            const float v = i == 0 ? 0.0f : i + 1 == n ? 0.5f : 0.25f;
            const size_t i0 = i ? i - 1 : 0;
            // Catmull-Rom coefficients of the segment from point i to i + 1.
            float a[2], b[2], c[2];
            for (u32 k = 0; k < 2; ++k) {
                const float p0 = P(i0, k), p1 = P(i, k), p2 = P(i + 1, k), p3 = P(i + 2, k);
                a[k] = (-p0 + 3 * p1 - 3 * p2 + p3) / 2;
                b[k] = (2 * p0 - 5 * p1 + 4 * p2 - p3) / 2;
                c[k] = (p2 - p0) / 2;
            }
            if (i + 1 == n) {
                // The last point: the tangent where the previous segment ends.
                const size_t j = i - 1, j0 = j ? j - 1 : 0;
                float t[2];
                for (u32 k = 0; k < 2; ++k) {
                    const float p0 = P(j0, k), p1 = P(j, k), p2 = P(i, k), p3 = P(i, k);
                    const float aa = (-p0 + 3 * p1 - 3 * p2 + p3) / 2, bb = (2 * p0 - 5 * p1 + 4 * p2 - p3) / 2;
                    // Slope of the curve at t = 1, that is 3a + 2b + c. With just two points it
                    // comes to half their difference, so the end still faces along the line.
                    t[k] = 3 * aa + 2 * bb + (p2 - p0) / 2;
                }
                emit(P(i, 0), P(i, 1), t[0], t[1], P(i, 2), v);
                break;
            }
            emit(P(i, 0), P(i, 1), c[0], c[1], P(i, 2), v);
            // These samples take the alpha of point i, so the change to the next point's alpha
            // falls in the last quarter of the segment.
            for (float t : {0.25f, 0.5f, 0.75f}) {
                float q[2] = {((a[0] * t + b[0]) * t + c[0]) * t + P(i, 0), ((a[1] * t + b[1]) * t + c[1]) * t + P(i, 1)};
                clampCanvas(q);
                emit(q[0], q[1], (3 * a[0] * t + 2 * b[0]) * t + c[0], (3 * a[1] * t + 2 * b[1]) * t + c[1], P(i, 2),
                     0.25f);
            }
        }
    }
    // Locked also when empty: the bounds end the lock.
    void* v = GrDynasetLockVertices(m_dynaset, u32(vertices.size()));
    // The vertices are copied byte for byte, so CompassVertex has to match the
    // kCompassVertexFormat the dynaset was created with.
    if (v && !vertices.empty()) std::memcpy(v, vertices.data(), vertices.size() * sizeof(CompassVertex));
    GrDynasetSetIndices(m_dynaset, u32(indices.size()), indices.data());
    GrDynasetSetBounds(m_dynaset, Vec3{0, 0, 0}, vertices.empty() ? Vec3{0, 0, 0} : Vec3{256, 256, 256});
}
