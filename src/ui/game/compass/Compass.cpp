/*
 * Draws the compass and turns mouse, drag, hotkey and game messages into flag placement, drawn
 * lines and marker tooltips. The handlers work on CCompass, whose mode says which flag is being
 * placed and whose parts do the drawing. The parts are made on the first paint, so handlers that
 * can run earlier test them for null. Selecting a flag sets the mode and asks for a drag, which
 * the next draw step starts; a drop on the compass or in the world ends the mode. Once the parts
 * exist, each draw step finds the centre and direction and passes them on.
 */
#include "ui/game/compass/Compass.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "client/ChCliHero.h"
#include "client/ChCliQuest.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/game/compass/CompassAIControl.h"
#include "ui/game/compass/CompassCanvas.h"
#include "ui/game/compass/CompassMap.h"
#include "ui/game/compass/CompassMarker.h"
#include "ui/game/compass/CompassModel.h"
#include "ui/game/compass/CompassTarget.h"

namespace ICompass {

constexpr const char* kWho = "Compass";
constexpr u32 kTimer = 0;
// Height over width of the whole control, followed by its reciprocal: a width of 200 goes with a
// height of 220.
constexpr float kTall = 1.1f;
constexpr float kWide = 0.9090909f;

class CCompass : public UiCtlInstance {
public:
    ~CCompass() override;
    // The pointer's hit test and the drags are the compass's alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
    void OnAttach(uintptr_t) override;
    void OnPaint(uintptr_t w) override;
    void OnMouseDown(uintptr_t w) override;
    void OnMouseHover(uintptr_t w) override;
    void OnMouseMove(uintptr_t w) override;
    void OnMouseUp(uintptr_t w) override;
    void OnMeasure(uintptr_t w) override;
    void OnTimer(uintptr_t w) override;
    void OnDraw(uintptr_t w) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

    // The flag being placed, 0 to 3, or kCompassModeNone. It is written through SetMode, which
    // also clears the content so that it is painted anew.
    u32 mode = kCompassModeNone;
    float direction[2] = {1, 0};
    // Set by clicks, drops and the hotkey timer; OnDraw starts the drag on its next step and sets
    // it back to 0.
    u32 dragRequest = 0;
    // The flag whose hotkey waits for a second press while kTimer runs.
    u32 pending = kCompassModeNone;
    u32 hoveredMarker = 0;
    // Sets how slowly the centre follows its goal when observing, in seconds. OnDraw divides by
    // it, so it must not be 0.
    float smoothing = 0.5f;
    float shown[2] = {};
    float wanted[2] = {};
    float velocity[2] = {};
    // May stay null after the other parts exist: the buttons wait for a paint at which flag 0 is
    // available.
    std::unique_ptr<CCompassAIControl> buttons;
    std::unique_ptr<CCompassCanvas> canvas;
    std::unique_ptr<CCompassModel> face;
    std::unique_ptr<CCompassMap> minimap;
    std::unique_ptr<CCompassMarker> markers;
    std::unique_ptr<CCompassTarget> target;
    HFrameImageList listA = nullptr;
    HFrameImageList listB = nullptr;
    float disc[4] = {};
    float side = 0;
};

// OnAttach registers these codes and Notification has a case for each; a new one has to be added
// in both places.
constexpr u32 kNotifications[] = {
    UI_MSG_EXPLORED_CHANGED,      UI_MSG_MARKER_CHANGED,        UI_MSG_SERVER_PAIRS,
    UI_MSG_SERVER_PAIR,           UI_MSG_HERO_MOVE_POINT,       UI_MSG_LAST_POSITION,
    UI_MSG_PARTY_MARK_CHANGED,    UI_MSG_PARTY_HENCHMAN_ADDED,  UI_MSG_PARTY_HENCHMAN_REMOVED,
    UI_MSG_PARTY_HERO_ADDED,      UI_MSG_PARTY_HERO_REMOVED,    UI_MSG_PARTY_LEADER_CHANGED,
    UI_MSG_QUEST_SET,             UI_MSG_QUEST_MOVED,           UI_MSG_QUEST_ACTIVATED,
    UI_MSG_QUEST_MARKER,          UI_MSG_QUEST_ACTIVE_CLEARED,  UI_MSG_QUEST_REMOVED,
};

// Holds the name inside the object. As a temporary it lives to the end of the full expression,
// which is long enough for the call it is passed to and no longer.
struct FileName {
    char16_t units[8] = {};
    explicit FileName(u32 id) { FileIdToName(id, units); }
};

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

void SetMode(CCompass* c, u32 mode) {
    c->mode = mode;
    FrameClearContent(c->frameId);
}

// Places the active flag at a world point (drops on a marker).
void FlagAtWorld(CCompass* c, float x, float y) {
    if (c->mode <= 3) CompassSendFlag(c->mode, x, y, 0);
}

void ClearMarkerHover(CCompass* c) {
    c->hoveredMarker = 0;
    FrameClearTooltipPlacement(c->frameId);
}

void MarkerHover(CCompass* c, const float point[2]) {
    if (!c->markers) return;
    float drawn[2] = {};
    const u32 id = c->markers->Nearest(point, drawn);
    // The same marker again leaves the tooltip as it is, so dragging across one marker does not
    // set it up at each move.
    if (id == c->hoveredMarker) return;
    c->hoveredMarker = id;
    if (!id) {
        FrameClearTooltipPlacement(c->frameId);
        return;
    }
    ChCliAgentMarker record;
    if (!ChCliGetAgentMarker(id, &record) || !record.name || !record.name[0]) return;
    const u16* text = TextFormat(8, {TextStr(7, record.name)});
    if (!text) return;
    FrameSetTooltip(c->frameId, 0, UiTipProc, text, u32(TextEnd(text) - text) * sizeof(u16));
    FrPointF origin{};
    FrameMapPoint(&origin, c->frameId, {0, 0}, 0);
    FrSizeF screen{};
    FrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    // The tooltip is shifted 12 units from the marker towards the middle of the screen. On a
    // screen 1600 wide, a compass whose origin is at x 1200 gets bit 4 and an x shift of -12.
    const bool left = origin.x < screen.w / 2, low = origin.y <= screen.h / 2;
    const u32 bits = (left ? 2u : 4u) | (low ? 1u : 8u);
    FrameSetTooltipPlacement(c->frameId, 3, bits, {drawn[0] + (left ? 12.0f : -12.0f), drawn[1] + (low ? 12.0f : -12.0f)});
}

void OnDraw(CCompass* c, float dt) {
    // Comes before the test for parts, so a request is served even on a step that draws nothing.
    // Kind 0 and null data mark the drag as the compass's own; Drop and Pointer check for them.
    if (c->dragRequest) {
        FrameBeginDrag(c->frameId, 0, 0, 0, nullptr, 0);
        FrameClearContent(c->frameId);
        c->dragRequest = 0;
    }
    if (!c->minimap) return;
    const u32 focus = AvGetFocusAgent();
    Vec3 at{};
    ChCliAgentMarker marker;
    // The focus agent comes first, then the focus marker. With neither, wanted keeps its last
    // value and the map stays where it was heading.
    if (focus && AvIsAgentValid(focus) && AvGetPosition(&at, focus)) {
        c->wanted[0] = at.x;
        c->wanted[1] = at.y;
    } else if (const u32 key = AvGetFocusMarker();
               key && ChCliGetAgentMarker(key, &marker) && Finite(marker.position.x, marker.position.y)) {
        c->wanted[0] = marker.position.x;
        c->wanted[1] = marker.position.y;
    }
    if (MsCliIsObserving()) {
        // A critically damped spring, with a polynomial in place of the exponential. With
        // smoothing 0.5, omega is 4; for dt 0.1, x is 0.4 and decay about 0.671, so a centre at
        // rest 10 units away ends about 9.39 away. With dt 0, decay is 1 and nothing moves.
        const float omega = 2 / c->smoothing;
        const float x = omega * dt;
        const float decay = 1 / (1 + x + x * x / 2 + x * x * x / 6);
        for (u32 k = 0; k < 2; ++k) {
            const float change = c->shown[k] - c->wanted[k];
            const float temp = (c->velocity[k] + omega * change) * dt;
            c->velocity[k] = (c->velocity[k] - omega * temp) * decay;
            c->shown[k] = c->wanted[k] + (change + temp) * decay;
        }
    } else {
        c->shown[0] = c->wanted[0];
        c->shown[1] = c->wanted[1];
    }
    // The parent fills view during the call. If it does not, the length stays 0 and the last
    // direction is kept.
    Vec3 view{0, 0, 0};
    FrameNotifyParent(c->frameId, COMPASS_NOTIFY_VIEW_DIRECTION, uintptr_t(&view), 0);
    float length = view.x * view.x + view.y * view.y;
    if (length > 0.001f && std::isfinite(length)) {
        // Replaces length by its reciprocal square root: a view of (3, 4) has the squared length
        // 25, is scaled by about 0.2 and gives (0.6, 0.8). The z part is ignored.
        MathRsqrtFast(length);
        c->direction[0] = view.x * length;
        c->direction[1] = view.y * length;
    }
    const CompassView v{{c->shown[0], c->shown[1]}, {c->direction[0], c->direction[1]}};
    c->canvas->Update(v);
    c->face->Update(v.direction);
    c->minimap->Update(v.centre, v.direction);
    c->target->Update(v, dt);
    c->markers->Update(v);
}

void OnPaint(CCompass* c, const FrPaintInfo* p) {
    const float w = p ? p->clientWidth : 0, h = p ? p->clientHeight : 0;
    c->side = std::min(h * kWide, w);
    // When OnMeasure took the height from the width, w is used as it is, without the rounding of
    // kWide. For 200 by 220 the disc is about {0, 20, 200, 220}, so 20 units of the height lie
    // outside it.
    const float width = w * kTall == h ? w : h * kWide;
    const float disc[4] = {0, h - c->side, width, h};
    std::copy(disc, disc + 4, c->disc);
    if (!c->buttons && CompassFlagAvailable(0))
        c->buttons = std::make_unique<CCompassAIControl>(c->frameId, c->side, c->listA);
    else if (c->buttons)
        c->buttons->SetSize(c->side);
    // These five parts are made together, so markers stands for them all here, as minimap does in
    // OnDraw.
    if (c->markers) {
        c->markers->SetRect(disc);
        c->face->SetRect(disc);
        c->minimap->SetRect(disc);
        c->target->SetRect(disc);
        c->canvas->SetRect(disc);
    } else {
        c->markers = std::make_unique<CCompassMarker>(disc);
        c->face = std::make_unique<CCompassModel>(disc);
        c->minimap = std::make_unique<CCompassMap>(disc);
        c->target = std::make_unique<CCompassTarget>(c->frameId, disc);
        c->canvas = std::make_unique<CCompassCanvas>(c->frameId, disc, c->listB);
    }
    if (c->buttons) c->buttons->AddContent(c->frameId);
    c->markers->AddContent(c->frameId);
    c->canvas->AddContent(c->frameId);
    c->face->AddContent(c->frameId);
    c->minimap->AddContent(c->frameId);
    c->target->AddContent(c->frameId);
    // A step of zero seconds gives the parts their view at once without advancing the smoothing.
    OnDraw(c, 0);
}

void EndDrag(CCompass* c) {
    (void)c;
    FrameEndDrag();
}

// The first press starts the timer and keeps the flag pending. A second press in time clears the
// flag if it is placed, and otherwise just drops the request. If the timer runs out instead, Timer
// switches the mode. Another flag's key takes over and restarts the time, and kCompassModeNone
// cancels both a waiting press and an active mode.
void Hotkey(CCompass* c, u32 flag) {
    if (flag > kCompassModeNone) {
        LogPrintA(2, "Compass: no flag %u\n", flag);
        return;
    }
    if (flag == kCompassModeNone) {
        FrameKillTimer(c->frameId, kTimer);
        if (c->mode != kCompassModeNone) {
            SetMode(c, kCompassModeNone);
            EndDrag(c);
        }
        c->pending = kCompassModeNone;
        return;
    }
    if (!CompassFlagAvailable(flag)) return;
    FrameKillTimer(c->frameId, kTimer);
    if (flag != c->pending) {
        FrameSetTimer(c->frameId, kTimer, kCompassHotkeySeconds);
        c->pending = flag;
        return;
    }
    // A second press within the time.
    if (CompassFlagPlaced(flag) && c->canvas) {
        c->canvas->ClearFlags(flag);
        SetMode(c, kCompassModeNone);
        EndDrag(c);
    }
    c->pending = kCompassModeNone;
}

void Timer(CCompass* c) {
    FrameKillTimer(c->frameId, kTimer);
    if (c->mode == c->pending) {
        SetMode(c, kCompassModeNone);
        EndDrag(c);
    } else {
        // From no mode a drag has to be started; between two flags the drag already runs and only
        // the mode changes.
        if (c->mode == kCompassModeNone) c->dragRequest = 1;
        SetMode(c, c->pending);
    }
    c->pending = kCompassModeNone;
}

void MouseUp(CCompass* c, const FrMouseMsg* m) {
    if (!m || !Finite(m->x, m->y)) return;
    const float point[2] = {m->x, m->y};
    // A click overrides a hotkey that is still waiting; otherwise the timer would change the mode
    // again afterwards.
    c->pending = kCompassModeNone;
    FrameKillTimer(c->frameId, kTimer);
    u32 button = kCompassModeNone;
    if (c->buttons) {
        u32 clear = 0, unavailable = 0;
        button = c->buttons->Query(point, &clear, &unavailable);
        if (unavailable) {
            button = kCompassModeNone;
        } else if (clear) {
            if (c->canvas) c->canvas->ClearFlags(4);
        } else if (button == kCompassModeNone) {
            EndDrag(c);
        } else if (c->mode == kCompassModeNone) {
            c->dragRequest = 1;
        }
    }
    SetMode(c, button);
    if (c->canvas) c->canvas->StrokeEnd(point);
}

void Drop(CCompass* c, const FrDragMsg* m) {
    if (!m || m->kind != 0 || !Finite(m->x, m->y)) return;
    const float point[2] = {m->x, m->y};
    u32 clear = 0, unavailable = 0;
    // Without buttons both results stay 0, and the drop counts as one beside the buttons.
    const u32 button = c->buttons ? c->buttons->Query(point, &clear, &unavailable) : kCompassModeNone;
    if (!unavailable && c->canvas) {
        if (m->doubleClick) {
            c->canvas->ClearFlags(button);
        } else if (clear) {
            c->canvas->ClearFlags(4);
        } else if (button == kCompassModeNone) {
            float drawn[2] = {};
            const u32 marker = c->markers ? c->markers->Nearest(point, drawn) : 0;
            ChCliAgentMarker record;
            // On a marker the flag goes to the marker's own world position, not to the point under
            // the mouse; elsewhere the canvas is given the point.
            if (marker && ChCliGetAgentMarker(marker, &record))
                FlagAtWorld(c, record.position.x, record.position.y);
            else
                c->canvas->StrokeBegin(point, 1);
        } else if (button != c->mode) {
            // Dropping on another flag's button picks that flag up: a new drag is asked for, and
            // the return skips the reset of the mode below.
            c->dragRequest = 1;
            SetMode(c, button);
            return;
        }
    }
    SetMode(c, kCompassModeNone);
}

void FlagNote(CCompass* c, u32 hero, const MapPos* p) {
    if (!c->canvas || !p) return;
    const float at[2] = {p->x, p->y};
    const u32 onMarker = c->markers && Finite(at[0], at[1]) && c->markers->NearFlag(at) ? 1 : 0;
    c->canvas->FlagMoved(hero, at, p->plane, onMarker);
}

void QuestNote(CCompass* c, const ChCliQuestNotice* n) {
    if (!c->target || !n) return;
    u32 active = 0;
    ChCliGetActiveQuest(&active, nullptr, nullptr);
    // While a quest is active, notices of other quests are ignored; with none active, a notice of
    // any quest is taken.
    if (active && n->quest != active) return;
    const float at[2] = {n->position.x, n->position.y};
    // A position infinite in both coordinates means that there is no place to point at.
    if (!std::isinf(at[0]) || !std::isinf(at[1]))
        c->target->SetQuest(n->quest, at, true);
    else
        c->target->ClearQuest();
}

// What w holds depends on the code: a pointer to one of several structs, or the marker id itself.
// It may therefore be read only inside the matching case.
u32 Notification(CCompass* c, u32 code, uintptr_t w) {
    const u32* words = reinterpret_cast<const u32*>(w);
    switch (code) {
        case UI_MSG_EXPLORED_CHANGED:
            if (c->markers) c->markers->Retest();
            return 0;
        case UI_MSG_MARKER_CHANGED: {
            ChCliAgentMarker record;
            if (!c->markers || !ChCliGetAgentMarker(u32(w), &record)) return 0;
            // Refresh can change the number of pages, and then the content has to be added again
            // by a new paint.
            const u32 pages = c->markers->PageCount();
            c->markers->Refresh(record);
            if (c->markers->PageCount() != pages) FrameClearContent(c->frameId);
            return 0;
        }
        case UI_MSG_SERVER_PAIRS: {
            const auto* p = reinterpret_cast<const CharMsgPairs*>(w);
            if (!c->canvas || !p) return 0;
            // Checked before the cells are read: a count over the limit, or cells announced
            // without an array, drops the whole line.
            if (p->count > kCompassSendLimit || (p->count && !p->pairs)) {
                LogPrintA(2, "Compass: a line of %u cells is dropped\n", p->count);
                return 0;
            }
            c->canvas->AddRemoteStroke(p->value1, p->value2, p->count, reinterpret_cast<const s32(*)[2]>(p->pairs));
            return 0;
        }
        case UI_MSG_SERVER_PAIR: {
            const auto* p = reinterpret_cast<const s32*>(w);
            if (c->canvas && p) c->canvas->PingCell(p, u32(p[2]));
            return 0;
        }
        case UI_MSG_HERO_MOVE_POINT: {
            const auto* p = reinterpret_cast<const ChCliHeroPoint*>(w);
            // Agent 0 is left out because FlagNote is given 0 for the last position.
            if (p && p->agent) FlagNote(c, p->agent, &p->point);
            return 0;
        }
        case UI_MSG_LAST_POSITION: FlagNote(c, 0, reinterpret_cast<const MapPos*>(w)); return 0;
        case UI_MSG_PARTY_MARK_CHANGED:
            if (c->canvas && words && words[1]) c->canvas->PingAgent(words[1]);
            return 0;
        case UI_MSG_PARTY_HENCHMAN_ADDED:
        case UI_MSG_PARTY_HENCHMAN_REMOVED:
        case UI_MSG_PARTY_HERO_ADDED:
        case UI_MSG_PARTY_HERO_REMOVED:
        // The paint that follows tests again whether flag 0 is available and makes the buttons if
        // they are still missing.
        case UI_MSG_PARTY_LEADER_CHANGED: FrameClearContent(c->frameId); return 0;
        case UI_MSG_QUEST_SET:
        case UI_MSG_QUEST_MOVED:
        case UI_MSG_QUEST_ACTIVATED:
        case UI_MSG_QUEST_MARKER: QuestNote(c, reinterpret_cast<const ChCliQuestNotice*>(w)); return 0;
        case UI_MSG_QUEST_ACTIVE_CLEARED:
            if (c->target) c->target->ClearQuest();
            return 0;
        case UI_MSG_QUEST_REMOVED:
            if (c->target && words && s32(words[0]) == c->target->QuestId()) c->target->ClearQuest();
            return 0;
        default: return 0;
    }
}

u32 Control(CCompass* c, u32 code, uintptr_t w, uintptr_t l) {
    u32* out = reinterpret_cast<u32*>(l);
    switch (code) {
        case COMPASS_MSG_WORLD_DROP: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            const u32 handled = c->mode != kCompassModeNone && m && c->canvas;
            if (out) *out = handled;
            if (handled) {
                // A point that is not finite places nothing, but the mode still ends and the drop
                // counts as handled.
                if (Finite(m->x, m->y)) c->canvas->PlaceAtScreen(m->x, m->y);
                SetMode(c, kCompassModeNone);
            }
            return handled;
        }
        case COMPASS_MSG_PLACE_AT: {
            const auto* p = reinterpret_cast<const float*>(w);
            if (c->mode == kCompassModeNone || !p || !c->canvas) return 0;
            c->canvas->PlaceAtWorld(p);
            SetMode(c, kCompassModeNone);
            return 1;
        }
        case COMPASS_MSG_IS_MODE_ACTIVE: {
            const u32 active = c->mode != kCompassModeNone;
            if (out) *out = active;
            return active;
        }
        case COMPASS_MSG_SHOW_LINE: {
            const auto* line = reinterpret_cast<const CompassLine*>(w);
            // Without records the count is passed as 0, so the canvas does not get a count with a
            // null array.
            if (line && c->canvas) c->canvas->ShowLine(line->records ? line->count : 0, line->records);
            return 0;
        }
        case COMPASS_MSG_SELECT_FLAG: Hotkey(c, u32(w)); return 0;
        case COMPASS_MSG_CLEAR_FLAGS:
            if (c->canvas) c->canvas->ClearFlags(4);
            SetMode(c, kCompassModeNone);
            EndDrag(c);
            return 0;
        case COMPASS_MSG_GET_MODE:
            if (out) *out = c->mode;
            return c->mode;
        case COMPASS_MSG_IS_FLAG_PLACED: {
            // w is compared at full width before it is cut to u32, so a large value cannot wrap
            // into 0 to 3.
            const u32 placed = w <= 3 ? CompassFlagPlaced(u32(w)) : 0;
            if (out) *out = placed;
            return placed;
        }
        default: return 0;
    }
}

CCompass::~CCompass() {
    // The parts go in the order they always went.
    canvas.reset();
    face.reset();
    minimap.reset();
    target.reset();
    markers.reset();
    buttons.reset();
    // The buttons and the canvas were given these lists, so the lists are closed after both are
    // gone.
    HandleClose(listA);
    HandleClose(listB);
}

void CCompass::OnAttach(uintptr_t) {
    listA = FrameImageListLoad(2, 7, 18, {64, 64}, {256, 512}, FileName(kCompassButtonsFile).units, 27);
    listB = FrameImageListLoad(17, 7, 18, {32, 32}, {128, 64}, FileName(kCompassFlagsFile).units, 8);
    for (u32 code : kNotifications) FrameRegisterNotify(frameId, code);
    FrameRegisterNotify(frameId, FrMsgDraw);
    FrameSetMouseFlags(frameId, 8, 0);
}

void CCompass::OnPaint(uintptr_t w) { ICompass::OnPaint(this, reinterpret_cast<const FrPaintInfo*>(w)); }

void CCompass::OnMouseDown(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
    if (!m || m->button != 0 || !Finite(m->x, m->y) || !canvas) return;
    const float p[2] = {m->x, m->y};
    if (buttons && buttons->HitTest(p)) return;
    canvas->StrokeBegin(p, 0);
}

void CCompass::OnMouseHover(uintptr_t w) {
    if (!w && buttons) buttons->Leave();
}

void CCompass::OnMouseMove(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
    if (!m || !Finite(m->x, m->y)) return;
    const float p[2] = {m->x, m->y};
    if (buttons) buttons->Hover(p);
    if (canvas) canvas->StrokeMove(p);
}

void CCompass::OnMouseUp(uintptr_t w) { MouseUp(this, reinterpret_cast<const FrMouseMsg*>(w)); }

void CCompass::OnMeasure(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
    if (!m || !m->out) return;
    float width = m->availableWidth, height = m->availableHeight;
    // Fits the largest 1 to 1.1 shape into the space: 300 by 220 becomes 200 by 220, and so does
    // 200 by 400.
    if (width * kTall > height)
        width = height * kWide;
    else if (width < height * kWide)
        height = width * kTall;
    *m->out = {width, height};
}

void CCompass::OnTimer(uintptr_t w) {
    const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
    if (t && t->id == kTimer) Timer(this);
}

void CCompass::OnDraw(uintptr_t w) {
    const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
    ICompass::OnDraw(this, d ? d->seconds : 0);
}

u32 CCompass::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The compass's own codes form a closed range that is tested first; a new message must lie
    // between the two ends to reach Control.
    if (info->code >= COMPASS_MSG_WORLD_DROP && info->code <= COMPASS_MSG_IS_FLAG_PLACED) return Control(this, info->code, w, l);
    if (info->code >= FrMsgUiBase) return Notification(this, info->code, w);
    return FrameDefProc(info, w, l);
}

// Hit tests, drags and drops, which have no slot -> whether the message was one.
bool Pointer(CCompass* c, u32 code, uintptr_t w) {
    switch (code) {
        case FrMsgHitTestClient: {
            const auto* h = reinterpret_cast<const FrHitTestMsg*>(w);
            if (!h || !h->result) return true;
            const float p[2] = {h->x, h->y};
            float drawn[2];
            const bool hit = (c->buttons && c->buttons->HitTest(p)) || (c->markers && c->markers->Nearest(p, drawn)) ||
                             (c->canvas && c->canvas->HitDisc(p));
            *h->result = hit ? FR_HIT_CLIENT : FR_HIT_NONE;
            return true;
        }
        case FrMsgDragFinished: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            if (!m || m->kind != 0) return true;
            FrameClearCursor(c->frameId);
            ClearMarkerHover(c);
            // A drag that was not accepted gives up the flag. After an accepted one the mode is
            // left alone here, since Drop or the world drop message has dealt with it.
            if (!m->accepted) SetMode(c, kCompassModeNone);
            return true;
        }
        case FrMsgDragMove: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            if (!m || m->kind != 0) return true;
            static const u32 kHot[2] = {0, 0};
            const u32 file = c->mode >= 1 && c->mode <= 3 ? kCompassCursors[c->mode] : kCompassCursors[0];
            FrameSetCursor(c->frameId, FileName(file).units, kHot);
            if (!m->accepted) FrameLoadCursor(c->frameId, FileName(kCompassNoDropCursor).units);
            return true;
        }
        case FrMsgDrop: Drop(c, reinterpret_cast<const FrDragMsg*>(w)); return true;
        case FrMsgDropTarget:
            if (!w) ClearMarkerHover(c);
            return true;
        case FrMsgDragOver: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            if (!m || !Finite(m->x, m->y)) return true;
            // Here accepted holds the address for the answer, while the finished and move cases
            // read it as a plain yes or no.
            if (!m->data && m->accepted) *reinterpret_cast<u32*>(m->accepted) = 1;
            const float p[2] = {m->x, m->y};
            if (c->buttons) c->buttons->Hover(p);
            MarkerHover(c, p);
            return true;
        }
        default: return false;
    }
}

}  // namespace ICompass

using namespace ICompass;

bool CCompass::OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
    return Pointer(this, info->code, w);
}

u32 CompassProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCompass>::Proc(info, w, l);
}

// Gives out plain pointers that the compass goes on owning. They are null before the first paint
// and die with the instance, so callers must not keep them. Returns false and leaves out untouched
// when no instance is found.
bool CompassGetParts(u32 frame, CompassParts* out) {
    const CCompass* c = UiCtlInstanceOf<CCompass>(frame, CompassProc);
    if (!c) return false;
    *out = {c->mode,           c->pending,        {c->shown[0], c->shown[1]}, {c->direction[0], c->direction[1]},
            {c->disc[0], c->disc[1], c->disc[2], c->disc[3]}, c->buttons.get(), c->canvas.get(), c->face.get(),
            c->minimap.get(),  c->markers.get(),  c->target.get()};
    return true;
}
