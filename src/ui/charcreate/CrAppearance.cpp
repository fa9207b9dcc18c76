/*
 * Shows the appearance choices of a new character as four grids of doll figures, two along each
 * side, and writes the picked choice into the shared CrContext. The group frame creates the grids,
 * places them and makes the one under the mouse active; the active grid takes the focus and
 * answers keys. A press or key changes the context, and the grids answer CR_MSG_APPEARANCE_CHANGED
 * by moving their mark or reloading their figures. An inactive grid notes such work in pending
 * flags and does it when it is next activated. The figures are built on GmDollProc and run their
 * own growth by ticks and their fades by timers.
 */
#include "ui/charcreate/CrAppearance.h"

#include <algorithm>
#include <cstdio>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/game/controls/GmDoll.h"

namespace ICrAppearance {
constexpr u32 kBackground = 164437;
constexpr u32 kLabelArt = 164439;
constexpr u32 kBackdrop = 164435;
constexpr u32 kClickSound = 175330;
constexpr u32 kLabelColor = 0xFFFFEAB8;
// Distance from one cell to the next in both directions. A figure at rest is 68 wide, which leaves
// 5 between neighbours.
constexpr float kCell = 73;
constexpr float kFadeSeconds = 0.5f;
// Spacing of the figure loads in LoadNext, so that a reload is spread over time.
constexpr float kLoadSeconds = 1.0f / 32;
constexpr float kFadeStep = 1.0f / 60;
constexpr u32 kTimer = 0;

// One grid: its frame name, the appearance field it edits, the framing preset its figures use and
// the text id of its label.
struct GridRow {
    const char16_t* name;
    u32 field, preset, label;
};
// Indexed by the grid's child id, so the rows must stay in the order of the kCrAppearance ids.
// PickAttach also searches the table by field to find the label, which needs the fields to be
// distinct.
constexpr GridRow kGrids[kCrAppearanceGrids] = {
    {u"HairStyle", 2, 5, 415},
    {u"HairColor", 1, 5, 416},
    {u"FaceType", 0, 4, 419},
    {u"SkinColor", 7, 3, 417},
};

// Appearance group.
struct Group : UiCtlInstance {
    // Comes from the creation parameter and is handed on to the grids. It is not owned here and
    // must outlive these frames.
    CrContext* context = nullptr;
    CrPickParams params[kCrAppearanceGrids] = {};
};

// Creates the grids from their rows, then applies the layout and registers for the messages CGroup
// handles. The hair style grid is activated last, once its children exist, so that one grid is
// active before the mouse has moved over any.
void GroupAttach(Group* g) {
    CrContext* context = g->context;
    for (u32 id : {kCrAppearanceSkinColor, kCrAppearanceHairStyle, kCrAppearanceHairColor, kCrAppearanceFaceType}) {
        g->params[id] = {context, kGrids[id].field, kGrids[id].preset};
        FrameCreate(g->frameId, 256, id, CrAppearancePickProc, uintptr_t(&g->params[id]), kGrids[id].name);
    }
    FrameApplyLayout(g->frameId, u"CharCreate-AppearanceGroup");
    for (u32 code : {CR_MSG_SEX_CHANGED, CR_MSG_PROFESSION_CHANGED, u32(FrMsgHoverChanged)})
        FrameRegisterNotify(g->frameId, code);
    for (u32 id = 0; id < kCrAppearanceGrids; ++id)
        if (const u32 grid = FrameGetChild(g->frameId, id)) FrameQueueLayout(grid);
    if (const u32 grid = FrameGetChild(g->frameId, kCrAppearanceHairStyle)) FrameSendMessage(grid, kCrPickSetActive, 1, 0);
}

// Activates the grid that is, or contains, the newly hovered frame and deactivates the others.
// When the mouse goes to no frame or to one outside the grids, it returns early and the last
// active grid stays active.
void GroupHover(Group* g, const u32* change) {
    if (!change || !change[0]) return;
    u32 active = kCrAppearanceGrids;
    for (u32 id = 0; id < kCrAppearanceGrids && active == kCrAppearanceGrids; ++id) {
        const u32 grid = FrameGetChild(g->frameId, id);
        if (grid && (grid == change[0] || FrameContains(grid, change[0]))) active = id;
    }
    if (active == kCrAppearanceGrids) return;
    for (u32 id = 0; id < kCrAppearanceGrids; ++id)
        if (const u32 grid = FrameGetChild(g->frameId, id)) FrameSendMessage(grid, kCrPickSetActive, id == active, 0);
}

// Puts grids 0 and 1 at the low x side and grids 2 and 3 at the other, the second of a pair 40
// from the first. With H 768 and both grids 173 high, grid 0 gets y 768 - 173 - 36 = 559 and grid
// 1 gets y 559 - 173 - 40 = 346, so it ends at 519. A pair is placed only when both of its grids
// exist, because the second depends on the height of the first.
void GroupSize(Group* g, const FrSizeMsg* m) {
    const float W = m->clientWidth, H = m->clientHeight;
    FrSizeF sizes[kCrAppearanceGrids] = {};
    u32 grids[kCrAppearanceGrids] = {};
    for (u32 id = 0; id < kCrAppearanceGrids; ++id) {
        grids[id] = FrameGetChild(g->frameId, id);
        if (grids[id]) sizes[id] = FrameMeasure(grids[id], {W, H});
    }
    if (grids[0] && grids[1]) {
        FrameSetRect(grids[0], {20, H - sizes[0].h - 36}, sizes[0]);
        FrameSetRect(grids[1], {20, H - sizes[0].h - 36 - sizes[1].h - 40}, sizes[1]);
    }
    if (grids[2] && grids[3]) {
        const float x = W - sizes[2].w - 20;
        FrameSetRect(grids[2], {x, H - sizes[2].h - 36}, sizes[2]);
        FrameSetRect(grids[3], {x, H - sizes[2].h - 36 - sizes[3].h - 40}, sizes[3]);
    }
}

// Pick grid.
struct Pick : UiCtlInstance {
    u32 field = 0;
    CrContext* context = nullptr;
    // Kept even while another state is showing, so that SetActive can be replayed when state 3
    // comes back.
    u32 active = 0;
    // Set when the sex or profession changes: the figures need new appearances and the number of
    // choices may differ. Rebuild clears it.
    u32 rebuildPending = 0;
    // The last wizard state seen. It starts at 3, the state in which the grids show, so that the
    // activation sent by GroupAttach takes effect before any state message arrives.
    u32 stateSeen = 3;
    // Set when another field changes, since the figures wear the whole appearance and not just
    // this grid's field. Reload clears it.
    u32 reloadPending = 0;
    // Index of the next figure LoadNext will send; equal to the count when the reload is done.
    u32 loaded = 0;
    u32 capLogged = 0;
    CrChoiceParams figures[kCrPickFigures] = {};
};

// The choices the grid shows: at most one per figure.
u32 Count(Pick* p) {
    // The count can change with the context, so callers ask again instead of storing it. The cap
    // keeps indexes within the figures created at attach, and capLogged limits the log to one line
    // per grid.
    const u32 n = CrContextChoiceCount(p->context, p->field);
    if (n <= kCrPickFigures) return n;
    if (!p->capLogged) LogPrintA(2, "CrAppearancePick: %u choices of field %u, showing %u", n, p->field, kCrPickFigures);
    p->capLogged = 1;
    return kCrPickFigures;
}

u32 Figure(const Pick* p, u32 i) {
    return FrameGetChild(p->frameId, kCrPickFirstFigure + i);
}

void SendAppearance(const CrContext* context, u32 field, u32 choice, u32 figure) {
    if (figure) FrameSendMessage(figure, GmDollSetAppearance, CrContextChoiceAppearance(context, field, choice), 0);
}

// The frame is 85.1 wide and starts about 8 before the cell, so it surrounds the figure at its
// grown size. A grown figure spans x - 5.1 to x + 73.1, the selection x - 8.1 to x + 77.
void PlaceSelection(Pick* p, u32 choice) {
    const u32 selection = FrameGetChild(p->frameId, kCrPickSelection);
    if (!selection) return;
    FrSizeF size{};
    FrameGetGeometry(p->frameId, nullptr, &size, nullptr, nullptr);
    const FrPointF cell = CrPickCell(choice, size.h);
    FrameSetRect(selection, {cell.x - 8.0999994f, cell.y - 7.0999994f}, {85.1f, 85.1f});
}

void HideRest(Pick* p, u32 n) {
    for (u32 i = n; i < kCrPickFigures; ++i)
        if (const u32 f = Figure(p, i)) FrameShow(f, 0);
}

// Tells the figures whether they are the current choice and moves the selection frame to that one.
// If the context holds a value that no shown choice maps to, no figure is marked and the selection
// frame stays where it was.
void UpdateMarks(Pick* p) {
    const u32 n = Count(p), current = CrContextCurrentChoice(p->context, p->field);
    for (u32 i = 0; i < n; ++i) {
        const u32 f = Figure(p, i);
        if (!f) continue;
        FrameSendMessage(f, kCrChoiceSetSelected, i == current, 0);
        if (i == current) PlaceSelection(p, i);
    }
    HideRest(p, n);
}

// Sends all appearances at once, unlike Reload, and then sets the marks, because the current
// choice may have moved with the new set.
void Rebuild(Pick* p) {
    p->rebuildPending = 0;
    const u32 n = Count(p);
    for (u32 i = 0; i < n; ++i) SendAppearance(p->context, p->field, i, Figure(p, i));
    UpdateMarks(p);
}

// Loads one figure and sets the timer for the next. With 8 choices the first loads at once and the
// other seven follow at steps of 1/32 second; the timer set with the last one finds nothing left
// and ends the chain.
void LoadNext(Pick* p) {
    if (p->loaded >= Count(p)) return;
    FrameSetTimer(p->frameId, kTimer, kLoadSeconds);
    SendAppearance(p->context, p->field, p->loaded, Figure(p, p->loaded));
    ++p->loaded;
}

void Reload(Pick* p) {
    p->reloadPending = 0;
    // A running chain must be stopped before starting at 0 again, or two chains would advance the
    // same counter.
    FrameKillTimer(p->frameId, kTimer);
    p->loaded = 0;
    LoadNext(p);
}

void Fade(u32 figure, float from, float to) {
    const CrChoiceFadeMsg m{from, to, kFadeSeconds};
    FrameSendMessage(figure, kCrChoiceFade, uintptr_t(&m), 0);
}

// Fades the grid in or out. The order matters: the request is stored first, the figures are
// handled next, and work postponed while inactive is done before the background and selection fade
// in. Repeating the same request does not restart the figures' fade, as StartFade works out that
// they are already at the goal.
void SetActive(Pick* p, u32 active) {
    p->active = active;
    if (p->stateSeen != 3) return;
    const u32 background = FrameGetChild(p->frameId, kCrPickBackground);
    const u32 selection = FrameGetChild(p->frameId, kCrPickSelection);
    if (!background || !selection) return;
    const u32 n = Count(p);
    for (u32 i = 0; i < n; ++i) {
        const u32 f = Figure(p, i);
        if (!f) continue;
        if (active) {
            Fade(f, 0, 1);
            FrameShow(f, 1);
            // A random pause of up to 2 seconds per figure keeps the dolls from moving in step.
            const float pause = RandomFloatRange(0, 2);
            FrameSendMessage(f, GmDollPauseAnim, uintptr_t(&pause), 0);
        } else {
            Fade(f, 1, 0);
        }
    }
    HideRest(p, n);
    if (!active) {
        FrameFade(background, 1.0f, 0.1f, kFadeSeconds, 0);
        FrameFade(selection, 1.0f, 0, kFadeSeconds, 0);
        return;
    }
    if (p->rebuildPending) Rebuild(p);
    if (p->reloadPending) Reload(p);
    FrameFade(background, 0.1f, 1.0f, kFadeSeconds, 0);
    FrameFade(selection, 0, 1.0f, kFadeSeconds, 0);
    // The keys registered in PickAttach should reach the grid that is now active.
    FrameSetFocus(p->frameId);
}

// Builds the label, a fixed set of kCrPickFigures figures, the background and the selection frame.
// Figures are created once and later shown, hidden or given new appearances, so a change in the
// number of choices creates no frames. They start hidden until SetActive shows them.
void PickAttach(Pick* p, const CrPickParams* params) {
    KV_ASSERTM(params && params->context, "CrAppearancePick: attach");
    p->field = params->field;
    p->context = params->context;
    u32 label = 0;
    for (const GridRow& row : kGrids)
        if (row.field == p->field) label = row.label;
    const u32 text = FrameCreate(p->frameId, 0, kCrPickLabel, CtlTextProc, 0, u"Label");
    CtlTextSetText(text, CrText(label));
    FrameSetFont(text, 8);
    CtlTextSetColor(text, &kLabelColor);
    CtlTextSetStyleFlags(text, 16);
    FramePushHandler(text, CrLabelArtProc, 0);
    for (u32 i = 0; i < kCrPickFigures; ++i) {
        char narrow[16];
        std::snprintf(narrow, sizeof narrow, "Face%u", i + 1);
        char16_t name[16] = {};
        // The names are plain ASCII, so widening unit by unit is enough, and the zeroed array
        // supplies the terminator.
        for (u32 k = 0; narrow[k]; ++k) name[k] = char16_t(narrow[k]);
        // The parameters live in the grid instance, so the address given to the figure stays valid
        // after this loop.
        p->figures[i] = {p->context, p->field, i};
        const u32 f = FrameCreate(p->frameId, 0x6200, kCrPickFirstFigure + i, CrAppearanceChoiceProc,
                                  uintptr_t(&p->figures[i]), name);
        if (!f) continue;
        FrameSetLayer(f, 1);
        const GmDollFrameMsg framing{params->preset, 1};
        FrameSendMessage(f, GmDollFrame, uintptr_t(&framing), 0);
        FrameSendMessage(f, GmDollSetHiddenParts, u32(-16), 0);
        const GmDollMouseModeMsg mouse{0, 0, params->preset};
        FrameSendMessage(f, GmDollSetMouseMode, uintptr_t(&mouse), 0);
        FrameShow(f, 0);
        FrameQueueLayout(f);
    }
    const u32 background = FrameCreate(p->frameId, 0, kCrPickBackground, CrPickBackgroundProc, 0, u"Background");
    FrameSetLayer(background, 0);
    // This and the selection's 0 match the inactive levels in SetActive, so the first activation
    // fades from what is on screen.
    FrameSetAlpha(background, 0.1f);
    const u32 selection = FrameCreate(p->frameId, 0, kCrPickSelection, UiCtlAnimSelectionProc, 0, u"Selection");
    FrameSetAlpha(selection, 0);
    // Above the figures, which use layer 1 at rest and 2 when grown.
    FrameSetLayer(selection, 4);
    for (u32 code : {CR_MSG_SEX_CHANGED, CR_MSG_APPEARANCE_CHANGED, CR_MSG_PROFESSION_CHANGED, CR_MSG_STATE_CHANGED})
        FrameRegisterNotify(p->frameId, code);
    FrameApplyLayout(p->frameId, u"CharCreate-AppearancePick");
    if (const u32 first = Figure(p, 0)) FrameSendMessage(first, kCrChoiceSetSelected, 1, 0);
    for (u32 key = 28; key <= 31; ++key) FrameRegisterKey(p->frameId, key, 4);
}

// Moves the choice by one key press in the active grid. An empty grid is refused first, because
// CrPickKeyChoice has no valid index to return for it. The mark is not moved here but in
// UpdateMarks.
void PickKey(Pick* p, u32 key) {
    const u32 n = Count(p);
    if (!p->active || n == 0 || key < 28 || key > 31) return;
    u32 c = CrContextCurrentChoice(p->context, p->field);
    if (c >= n) c = 0;  // a stored value no choice maps to counts as the first
    const u32 next = CrPickKeyChoice(key, c, n);
    KV_ASSERTM(next < n, "CrAppearancePick: key choice");
    CrContextSetAppearanceField(p->context, p->field, next);
}

// The rows are counted from the far end of the height, so a new size moves the selection as well
// as the background.
void PickSize(Pick* p) {
    const u32 current = CrContextCurrentChoice(p->context, p->field);
    if (current < Count(p)) PlaceSelection(p, current);
    FrSizeF size{};
    FrameGetGeometry(p->frameId, nullptr, &size, nullptr, nullptr);
    if (const u32 background = FrameGetChild(p->frameId, kCrPickBackground)) FrameSetRect(background, {0, 0}, size);
}

// Choice figure.
struct Choice : UiCtlInstance {
    // State of one figure. Offset and size are animated towards their goals in OnTick, while the
    // opacity is computed from the fade fields when needed. With both fade ends at 0 a new figure
    // is fully transparent.
    u32 field = 0;
    CrContext* context = nullptr;
    float fadeDuration = kFadeSeconds;
    u32 hovered = 0;
    u32 choice = 0;
    float fadeElapsed = kFadeSeconds;
    float offsetTime = 0.075f;
    float offset = 0, offsetGoal = 0, offsetVelocity = 0;
    u32 selected = 0;
    float sizeTime = 0.075f;
    float size = 68, sizeGoal = 68, sizeVelocity = 0;
    float fadeFrom = 0, fadeTo = 0;
};

// Sets the goals only; OnTick moves towards them. The size grows by 10.2 and the offset is half of
// that, 5.1, so the figure grows around its centre. At 78.2 it is wider than the 73 cell, hence
// the higher layer over its neighbours.
void Grow(Choice* c, u32 grow) {
    c->offsetGoal = grow ? 5.0999994f : 0;
    c->sizeGoal = grow ? 78.2f : 68;
    FrameSetLayer(c->frameId, grow ? 2 : 1);
}

void Place(Choice* c) {
    FrSizeF parent{};
    FrameGetGeometry(c->frameId, nullptr, nullptr, &parent, nullptr);
    const FrPointF cell = CrPickCell(c->choice, parent.h);
    FrameSetRect(c->frameId, {cell.x - c->offset, cell.y - c->offset}, {c->size, c->size});
}

// Linear between the two ends, holding at the goal. A duration of 0 counts as finished, which
// avoids the division.
float Opacity(const Choice* c) {
    const float t = c->fadeDuration > 0 ? std::min(c->fadeElapsed / c->fadeDuration, 1.0f) : 1.0f;
    return c->fadeFrom + (c->fadeTo - c->fadeFrom) * t;
}

// Sets both the doll's opacity and the frame's own alpha, so the backdrop drawn in OnPaint fades
// together with the doll.
void ApplyOpacity(Choice* c) {
    const float opacity = Opacity(c);
    FrameSendMessage(c->frameId, GmDollSetOpacity, uintptr_t(&opacity), 0);
    FrameFade(c->frameId, opacity, opacity, 0, FR_FADE_JUMP);
}

// Suppose a fade from 0 to 1 over 0.5 seconds is reversed at 0.4. The new elapsed time is 0.5 *
// (0.4 - 1) / (0 - 1) = 0.3, and Opacity then gives 1 - 0.3 / 0.5 = 0.4 again. The current opacity
// has to be read before the fields are overwritten. Equal ends skip the division and count as
// finished, and the clamp covers an opacity outside the new range.
void StartFade(Choice* c, const CrChoiceFadeMsg& m) {
    const float current = Opacity(c);
    c->fadeFrom = m.from;
    c->fadeTo = m.to;
    c->fadeDuration = m.seconds;
    // Continue from where the figure is, so a reversed fade does not jump.
    c->fadeElapsed = m.to != m.from ? m.seconds * (current - m.from) / (m.to - m.from) : m.seconds;
    c->fadeElapsed = std::clamp(c->fadeElapsed, 0.0f, m.seconds);
    FrameKillTimer(c->frameId, kTimer);  // timers do not replace each other
    FrameSetTimer(c->frameId, kTimer, kFadeStep);
}

// Adds the time that really passed, not the nominal step, so a slow frame rate does not lengthen
// the fade. The timer is set again until the duration is reached, and the last call applies the
// exact goal.
void OnFadeTimer(Choice* c, float seconds) {
    c->fadeElapsed = std::min(c->fadeElapsed + seconds, c->fadeDuration);
    ApplyOpacity(c);
    if (c->fadeElapsed < c->fadeDuration) FrameSetTimer(c->frameId, kTimer, kFadeStep);
}

class CGroup : public Group {
public:
    void OnHoverChanged(uintptr_t w) override { GroupHover(this, reinterpret_cast<const u32*>(w)); }
    void OnAttach(uintptr_t w) override {
        // The attach word points at the creation parameter, which is itself the context pointer,
        // hence the two steps.
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrAppearance: no context");
        GroupAttach(this);
    }
    void OnSize(uintptr_t w) override {
        if (w) GroupSize(this, reinterpret_cast<const FrSizeMsg*>(w));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CR_MSG_SEX_CHANGED && info->code != CR_MSG_PROFESSION_CHANGED) return FrameDefProc(info, w, l);
        // The number of choices, and with it the height of the grids, can change with sex and
        // profession.
        FrameQueueLayout(frameId);
        return 0;
    }
};

class CPick : public Pick {
public:
    void OnAttach(uintptr_t w) override { PickAttach(this, reinterpret_cast<const CrPickParams*>(*reinterpret_cast<const uintptr_t*>(w))); }
    void OnKey24(uintptr_t w) override {
        if (w) PickKey(this, reinterpret_cast<const FrKeyMsg*>(w)->key);
    }
    void OnSize(uintptr_t) override { PickSize(this); }
    void OnMeasure(uintptr_t w) override {
        // Four columns of 73 plus 8 on both sides give 308. Five choices take (5 + 3) / 4 = 2 rows
        // and a height of 2 * 73 + 27 = 173; no choices leave 27.
        FrameAnswerMeasure(w, {308, kCell * float((Count(this) + 3) / 4) + 27});
    }
    void OnTimer(uintptr_t w) override {
        if (w && reinterpret_cast<const FrTimerMsg*>(w)->id == kTimer) LoadNext(this);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kCrPickSetActive: SetActive(this, u32(w) ? 1 : 0); return 0;
            case CR_MSG_APPEARANCE_CHANGED:
                // For its own field the figures already show all the choices, so only the mark
                // moves. Other fields change how the figures look and need a reload, except 5 and
                // 3, which are ignored here.
                if (u32(w) == field) {
                    UpdateMarks(this);
                } else if (u32(w) != 5 && u32(w) != 3) {
                    reloadPending = 1;
                    if (active) Reload(this);
                }
                break;
            case CR_MSG_SEX_CHANGED:
            case CR_MSG_PROFESSION_CHANGED:
                rebuildPending = 1;
                FrameInvalidateLayout(frameId);
                if (active) Rebuild(this);
                break;
            case CR_MSG_STATE_CHANGED:
                stateSeen = context->state;
                if (stateSeen == 3) {
                    // Replays the stored request, which SetActive could not carry out while
                    // another state was showing.
                    SetActive(this, active);
                    UpdateMarks(this);
                    const u32 n = Count(this);
                    for (u32 i = 0; i < n; ++i)
                        if (const u32 f = Figure(this, i)) FrameQueueLayout(f);
                }
                break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
};

class CChoice : public Choice {
public:
    // Makes the doll control the base, so messages this class passes to FrameDefProc, such as
    // GmDollSetAppearance, reach it.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), GmDollProc); }
    // The doll below takes no press, hover, wheel or timer of the choice.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case FrMsgMouseDown:
            case FrMsgMouseHover:
            case FrMsgWheel:
            case FrMsgTimer: Consume(info->code, w); return true;
            default: return false;
        }
    }
    void OnAttach(uintptr_t w) override {
        const auto* params = reinterpret_cast<const CrChoiceParams*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(params && params->context, "CrAppearanceChoice: attach");
        field = params->field;
        // Fields are copied before SendAppearance, which gives the figure its first look without
        // waiting for a Rebuild or Reload.
        context = params->context;
        choice = params->choice;
        FrameRegisterNotify(frameId, FrMsgTick);
        SendAppearance(context, field, choice, frameId);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kBackdrop, name);
        const FrRectF r{p->client.x0 - 2.5f, p->client.y0 - 2.5f, p->client.x1 + 2.5f, p->client.y1 + 2.5f};
        FrameAddTexture(frameId, r, name, {64, 64}, {0, 0}, {64, 64}, 7, 0, 0, nullptr);
    }
    void OnTick(uintptr_t w) override {
        if (!w) return;
        const float t = reinterpret_cast<const FrTickMsg*>(w)->smoothed;
        GmDollSmoothStep(sizeTime, t, &size, &sizeVelocity, sizeGoal);
        GmDollSmoothStep(offsetTime, t, &offset, &offsetVelocity, offsetGoal);
        Place(this);
    }
    // The figure's own answers: the doll below neither turns, zooms nor fades it.
    void Consume(u32 code, uintptr_t w) {
        switch (code) {
            case FrMsgMouseDown:
                CrContextSetAppearanceField(context, field, choice);
                CrPlaySound(kClickSound);
                return;
            case FrMsgMouseHover:
                // A selected figure stays grown, so the mouse leaving it must not shrink it.
                if (selected) return;
                hovered = w ? 1 : 0;
                Grow(this, hovered);
                return;
            case FrMsgTimer:
                if (w && reinterpret_cast<const FrTimerMsg*>(w)->id == kTimer)
                    OnFadeTimer(this, reinterpret_cast<const FrTimerMsg*>(w)->elapsed);
                return;
            default: return;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kCrChoiceSetSelected:
                // UpdateMarks repeats the same value often. Without this check a repeated 0 would
                // shrink a figure that is grown because the mouse is over it.
                if ((u32(w) ? 1u : 0u) == selected) return 0;
                selected = u32(w) ? 1 : 0;
                Grow(this, selected);
                return 0;
            case kCrChoiceFade:
                if (w) StartFade(this, *reinterpret_cast<const CrChoiceFadeMsg*>(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};
}  // namespace ICrAppearance

using namespace ICrAppearance;

// Four columns, with row 0 at the greatest y. In a grid 173 high, choice 5 is column 1 of row 1: x
// = 73 + 8 = 81 and y = 173 - 146 - 23 = 4.
FrPointF CrPickCell(u32 choice, float h) {
    const u32 c = choice % 4, r = choice / 4;
    return {kCell * float(c) + 8, h - kCell * float(r + 1) - 23};
}

// Expects c below n. Keys 29 and 30 step back and forward by one and wrap at the ends; 28 and 31
// move a row within the column. With 10 choices, key 28 takes 5 to 9, and 7 to 3 because 11 does
// not exist.
u32 CrPickKeyChoice(u32 key, u32 c, u32 n) {
    if (n == 0) return 0;
    const s32 sc = s32(c), sn = s32(n);
    switch (key) {
        case 28: return c + 4 < n ? c + 4 : c % 4;
        case 29: return c == 0 ? n - 1 : c - 1;
        case 30: return c + 1 < n ? c + 1 : 0;
        case 31: {
            // Wraps from the first row to the last one that has this column. With 10 choices, 1
            // gives -3 + 12 = 9; 3 gives -1 + 12 = 11, which is past the end, so it drops a row to
            // 7.
            s32 next = sc - 4;
            if (next < 0) {
                next += 4 * ((sn + 3) / 4);
                if (next >= sn) next -= 4;
            }
            return u32(std::max(next, 0));
        }
        default: return c;
    }
}

u32 CrAppearanceProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGroup>::Proc(info, w, l);
}

u32 CrAppearancePickProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPick>::Proc(info, w, l);
}

u32 CrAppearanceChoiceProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CChoice>::Proc(info, w, l);
}
namespace {

// The picker's backdrop and the step label's art: drawn, spaced, and never hit.
class CPickBackground final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kBackground, name);
        FrameAddTextureThirds(frameId, p->outer, name, {128, 128}, 7, 0, 0, nullptr);
    }
    // Returning true ends the handling of both messages here. The margins keep the thirds of the
    // texture border clear of the content.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code == FrMsgGetMargins) *reinterpret_cast<FrRectF*>(l) = {13, 10, 11, 13};
        return info->code == FrMsgGetMargins || info->code == FrMsgHitTest;
    }
};

// Pushed as a handler onto the label's text frame in PickAttach, so it draws on that frame and has
// none of its own.
class CLabelArt final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kLabelArt, name);
        const FrRectF r{p->client.x0 - 5, p->client.y0 + 8, p->client.x1, p->client.y1 + 8};
        FrameAddTexture(frameId, r, name, {256, 64}, {0, 0}, {256, 64}, 7, 0, 0, nullptr);
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code == FrMsgGetMargins) *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
        return info->code == FrMsgGetMargins || info->code == FrMsgHitTest;
    }
};

}  // namespace

u32 CrPickBackgroundProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPickBackground>::Proc(info, w, l);
}

u32 CrLabelArtProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLabelArt>::Proc(info, w, l);
}

// Copies the grid's state for a caller outside. Returns 0 and leaves the output untouched when the
// frame is not a pick grid.
u32 CrPickGetState(u32 grid, CrPickState* out) {
    const CPick* p = UiCtlInstanceOf<CPick>(grid, CrAppearancePickProc);
    if (!p) return 0;
    *out = {p->field, p->active, p->rebuildPending, p->stateSeen, p->reloadPending, p->loaded};
    return 1;
}

// The same for one figure. The opacity is computed at the time of the call, so it can be slightly
// ahead of what the last fade timer applied after a new fade has been started.
u32 CrChoiceGetState(u32 figure, CrChoiceState* out) {
    const CChoice* c = UiCtlInstanceOf<CChoice>(figure, CrAppearanceChoiceProc);
    if (!c) return 0;
    *out = {c->hovered, c->selected, c->offset, c->size, Opacity(c), c->fadeFrom, c->fadeTo, c->fadeElapsed, c->fadeDuration};
    return 1;
}
