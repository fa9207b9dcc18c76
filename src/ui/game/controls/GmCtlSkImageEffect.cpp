/*
 * Draws the overlays of a skill icon as small self-contained frames. One template, CEffect, turns
 * a kind into a frame class whose handlers forward to plain functions that switch on that kind.
 * Class init loads the kind's image list, which its frames share until class exit closes it;
 * painting just reads it. Control messages, ticks and timers alter the instance's state and clear
 * the drawn content, so the next paint builds it from the new state. The capture burst stands
 * apart: it builds three models once, then recolours and moves them on each draw message until it
 * destroys its own frame.
 */
#include "ui/game/controls/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/controls/GmClock.h"

namespace IGmCtlSkImageEffect {

constexpr const char* kWho = "GmCtlSkImageEffect";

// The values index kLists and s_lists, so a new kind needs its row at the same position in kLists.
// kKinds is the length of both arrays.
enum Kind : u32 {
    kMarkerA,
    kAdrenaline,
    kDuration,
    kUnavailable,
    kMarkerB,
    kKeyLabel,
    kDownload,
    kMarkerC,
    kAnimMarker,
    kMarkerD,
    kHighlight,
    kClock,
    kStatus,
    kMarkerE,
    kKinds,
};

// A loaded sheet: loader parameters, cell, sheet, file, cells.
struct Sheet {
    u32 format, blend, flags;
    float cw, ch, sw, sh;
    u32 file, cells;
};

// drawCell matters to the kinds that reach the default branch of Paint. The two markers that share
// one four-cell file differ in it: cell 3 against cell 1.
struct ListDef {
    Sheet sheet;
    u32 drawCell;
};

// Stage value 0x100180 blends by the vertex colour; the toolkit's layer
// rules want the colour and alpha taken from the vertex with it.
constexpr u32 kVertexBlend = 1048960 | 0x60;

// The image list of each kind, by kind; unavailable and status build theirs.
constexpr ListDef kLists[kKinds] = {
    {{0, 7, 410, 32, 32, 64, 64, 157942, 4}, 3},                // marker A
    {{15, 13, 394, 64, 64, 256, 256, 143772, 16}, 0},           // adrenaline
    {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},                           // duration: a progress bar
    {{15, 7, 410, 56, 56, 0, 0, 122685, 1}, 0},                 // unavailable
    {{2, 7, 384, 56, 56, 64, 64, 265557, 1}, 0},                // marker B
    {{17, 7, 10, 24, 24, 128, 128, 143032, 22}, 0},             // key label
    {{19, 7, 410, 56, 56, 64, 64, 257172, 1}, 0},               // download
    {{21, 14, kVertexBlend, 64, 64, 64, 64, 144753, 1}, 0},          // marker C
    {{21, 14, kVertexBlend, 64, 64, 256, 256, 143774, 16}, 0},       // animated marker
    {{0, 7, 410, 32, 32, 64, 64, 157942, 4}, 1},                // marker D
    {{21, 14, kVertexBlend, 64, 64, 64, 64, 143776, 1}, 0},          // highlight
    {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},                           // clock: a model
    {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},                           // status: four lists
    {{2, 7, 410, 56, 56, 64, 64, 265562, 1}, 0},                // marker E
};

// PaintStatus addresses these by index, so the order is fixed. The cell counts fit the sheets: 128
// by 64 holds 4 x 2 = 8 cells of 32 by 32 for 6 badges, and 128 by 128 holds 6 x 2 = 12 cells of
// 21 by 64 for 9.
constexpr Sheet kStatusSheets[4] = {
    {0, 7, 410, 32, 32, 128, 64, 164476, 6},   // class badges
    {0, 7, 410, 32, 32, 128, 64, 164477, 6},   // target badges
    {19, 7, 410, 21, 64, 128, 128, 158160, 9}, // weapon badges
    {0, 7, 410, 56, 56, 64, 64, 158162, 1},    // unmet tint
};

// Null means not loaded. The slots of duration, clock and status stay null, because ClassInit
// leaves before it reaches them.
HFrameImageList s_lists[kKinds] = {};
HFrameImageList s_status[4] = {};

struct Effect : UiCtlInstance {
    Kind kind = kMarkerA;
    // Adrenaline.
    float fraction = 1.0f;
    // Infinity stands for no countdown: subtracting a tick leaves it infinite and it is not below
    // nextToggle, so Blink changes nothing until a COUNTDOWN message arrives.
    float countdown = __builtin_inff();
    // The remaining time, not the elapsed time, at which blink flips next.
    float nextToggle = 0;
    // While this is 1 the fill is left out and the whole rect gets the band that otherwise lies
    // below it.
    u32 blink = 0;
    // Adrenaline and the animated marker.
    u32 cell = 0;
    // Seconds since the last cell step.
    float phase = 0;
    // Key label.
    u32 key = kGmSkNoKey;
    // Download placeholder.
    u32 file = 0;
    // Clock.
    GmClock clock;
    // True while the frame is registered for ticks, which keeps register and unregister paired
    // when the clock is restarted.
    bool ticking = false;
    bool endless = false;
    // Status.
    GmCtlSkStatus status;
};

// The caller owns the returned list and must close it; FreeList does so at class exit.
HFrameImageList LoadSheet(const Sheet& s) {
    char16_t name[8] = {};
    FileIdToName(s.file, name);
    return FrameImageListLoad(s.format, s.blend, s.flags, {s.cw, s.ch}, {s.sw, s.sh}, name, s.cells);
}

// Nulling the slot after the close lets a later ClassInit pass its assert that nothing is loaded
// yet.
void FreeList(HFrameImageList* list) {
    KV_ASSERTM(*list, kWho);
    HandleClose(*list);
    *list = nullptr;
}

// Loads what one frame class shares. ClassExit has the same three cases, and the two must stay
// matched: a kind loaded here but skipped there would leak, and the reverse would trip the assert
// in FreeList.
void ClassInit(Kind kind) {
    if (kind == kDuration || kind == kClock) return;
    if (kind == kStatus) {
        for (u32 i = 0; i < 4; ++i) {
            KV_ASSERTM(!s_status[i], kWho);
            s_status[i] = LoadSheet(kStatusSheets[i]);
        }
        return;
    }
    KV_ASSERTM(!s_lists[kind], "GmCtlSkImageEffect: list loaded twice");
    const Sheet& s = kLists[kind].sheet;
    if (kind == kUnavailable) {
        // One entry filled from the tint texture.
        s_lists[kind] = FrameImageListCreate(s.format, s.blend, s.flags, {s.cw, s.ch});
        // The list is created empty and given one entry by hand, which is why this kind's row has
        // a sheet size of zero. Paint draws entry 0.
        const u32 entry = FrameImageListAllocEntry(s_lists[kind]);
        char16_t name[8] = {};
        FileIdToName(s.file, name);
        HHandle texture = FrGr().GrTextureLoad(name, 16);
        const s32 origin[2] = {0, 0};
        // If the texture does not load, the entry stays unset but the list still exists, so
        // ClassExit finds something to close.
        if (texture) FrameImageListSetEntry(s_lists[kind], entry, texture, origin, 0, 0);
        HandleClose(texture);
        return;
    }
    s_lists[kind] = LoadSheet(s);
}

void ClassExit(Kind kind) {
    if (kind == kDuration || kind == kClock) return;
    if (kind == kStatus) {
        for (HFrameImageList& l : s_status) FreeList(&l);
        return;
    }
    FreeList(&s_lists[kind]);
}

// Clears the layer that Paint fills under its `layers & 1` test. Changes that may touch other
// layers use FrameClearContent instead.
void Redraw(u32 frame) { FrameClearContentLayer(frame, 1); }

// --- Adrenaline and the animated marker ---

void Animate(Effect* e, float dt) {
    e->phase += dt;
    if (e->phase >= 0.0625f) {
        e->cell = (e->cell + 1) & 15;
        e->phase = 0;
        Redraw(e->frameId);
    }
}

// Blinks faster as the countdown nears its end. With 10 seconds set, nothing happens until 4
// remain, where Control put the first toggle. There the gap is 4 / 8 = 0.5, capped to 1/3, so the
// next flip comes at about 3.67. At 2 seconds the gap is 0.25, and from half a second down it
// stays at 1/16.
void Blink(Effect* e, float dt) {
    if (e->countdown > 0) e->countdown -= dt;
    if (e->countdown > 0) {
        if (e->countdown <= e->nextToggle) {
            e->blink ^= 1;
            const float d = std::clamp(e->countdown * 0.125f, 0.0625f, 0.33333334f);
            // Bounded at zero, because a countdown shorter than the gap would otherwise give a
            // negative toggle time. The branch below takes over once the countdown runs out.
            e->nextToggle = std::max(0.0f, e->countdown - d);
            Redraw(e->frameId);
        }
    } else {
        // Once expired, blink holds at 1 until a new COUNTDOWN message clears it.
        e->blink = 1;
        Redraw(e->frameId);
    }
}

// Splits the rect at a horizontal line. At fraction 0.75 in a rect 56 high, the line lies at 42:
// the part above shows the upper three quarters of the cell at its normal scale, and the part
// below is stretched from a single texture row, since its texture height is 0. The strict
// comparisons drop whichever part is empty at fraction 0 or 1.
void PaintAdrenaline(Effect* e, const FrRectF& r) {
    FrUv size{}, origin{};
    HHandle material = FrameImageListGetEntry(s_lists[kAdrenaline], e->cell, &size, &origin);
    const float line = e->blink ? r.y0 : r.y0 + (r.y1 - r.y0) * e->fraction;
    if (line > r.y0) FrameAddModel(e->frameId, {r.x0, r.y0, r.x1, line}, material, {size.u, size.v * e->fraction}, origin, 0, nullptr);
    if (line < r.y1) FrameAddModel(e->frameId, {r.x0, line, r.x1, r.y1}, material, {size.u, 0}, origin, 0, nullptr);
    HandleClose(material);
}

// --- Duration bar ---

void DurationAttach(Effect* e) {
    const u32 bar = FrameCreate(e->frameId, 256, 0, UiCtlProgressEffectProc, 0, nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, 10000, 0);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 0, 0);
}

// Centres the bar at 85 percent of the width and keeps its own preferred height. A frame 64 wide
// gives a bar 54.4 wide at x = 4.8.
void DurationSize(Effect* e, const FrSizeMsg* m) {
    const u32 bar = e->Child(0);
    if (!bar) return;
    const FrSizeF preferred = FrameMeasure(bar, {0, 0});
    const float w = m->clientWidth, h = m->clientHeight, unit = FrameGetPixelUnit();
    // The top offset is cut down to whole pixel units so the bar does not land between pixels: at
    // height 64 and unit 1, 2.56 becomes 2. The test avoids dividing by a zero unit.
    const float y = unit > 0 ? std::floor(0.04f * h / unit) * unit : 0;
    FrameSetRect(bar, {(w - 0.85f * w) / 2, y}, {0.85f * w, preferred.h});
}

// Sets the value and a negative rate, and the bar drains by itself without ticks in this frame.
// With 5 seconds left of 20 and a maximum of 10000, the value is 2500 and the rate -500 a second,
// which empties it in 5 seconds. An infinite remaining time gives a full bar that stands still; a
// total that is zero, negative or not a number gives an empty one.
void DurationSet(Effect* e, const GmCtlSkTimePair* t) {
    const u32 bar = e->Child(0);
    if (!bar || !t) return;
    u32 v = 0, m = 0;
    FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, uintptr_t(&v));
    FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_MAX, 0, uintptr_t(&m));
    u32 value = 0;
    float rate = 0;
    // A remaining time that is not a number counts as none.
    const float remaining = std::isnan(t->remaining) ? 0 : t->remaining;
    if (std::isinf(remaining) && remaining > 0) {
        value = m;
    } else if (t->total == 0 || std::isnan(t->total) || !(t->total > 0)) {
        value = 0;
    } else {
        const float f = std::clamp(remaining / t->total, 0.0f, 1.0f);
        value = u32(std::floor(f * float(m)));
        rate = -(float(m) / t->total);
    }
    // v was read before any write, so this compares against what the bar shows now and flashes
    // when the time has been extended, not when it merely runs down.
    if (value > v) FrameSendMessage(bar, UI_PROGRESS_EFFECT_MSG_FLASH, 0, 0);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
    // The rate is sent even when it is 0, so that an earlier drain does not carry on in a full or
    // empty bar.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_RATE, uintptr_t(&rate), 0);
}

// --- Recharge clock ---

void ClockStart(Effect* e, const GmCtlSkTimePair* t) {
    KV_ASSERTM(t, kWho);
    float total = t->total, remaining = t->remaining;
    if (std::isnan(remaining)) remaining = 0;
    // A permanent lock ({+inf, +inf}): the whole sweep stays and never ends.
    e->endless = std::isinf(remaining) || std::isinf(total);
    // One of one gives zero elapsed, the start of the sweep. ClockTick then leaves it there
    // because endless is set.
    if (e->endless) remaining = total = 1;
    // A total that is missing or shorter than the remaining time is raised to it: {8, 5} becomes 0
    // elapsed of 8.
    if (std::isnan(total) || total < remaining) total = remaining;
    float elapsed = total - remaining;
    // The negated comparison is also true when elapsed is not a number, which `elapsed < 0` would
    // let through.
    if (!(elapsed >= 0)) elapsed = 0;
    GmClockSet(&e->clock, elapsed, total);
    if (!e->ticking) {
        FrameRegisterNotify(e->frameId, FrMsgTick);
        e->ticking = true;
    }
    FrameClearContent(e->frameId);
}

// GmClockAdvance returning false means the time has run out. Ticks are then dropped, so the parent
// hears of it once per start.
void ClockTick(Effect* e, float dt) {
    if (!e->ticking || e->endless) return;
    if (GmClockAdvance(&e->clock, dt)) {
        Redraw(e->frameId);
        return;
    }
    FrameUnregisterNotify(e->frameId, FrMsgTick);
    e->ticking = false;
    // Must stay last: the parent may remove this frame in answer, and e would be gone with it.
    FrameNotifyParent(e->frameId, GM_SKEFFECT_NOTIFY_CLOCK_DONE, 0, 0);
}

void PaintClock(Effect* e, const FrRectF& r) {
    // The model is built on a unit square, so scaling by the width and height of the rect makes it
    // fill the frame.
    HHandle model = GmClockMakeModel(&e->clock, {0, 0, 1, 1});
    if (!model) return;
    const float scale[3] = {r.x1 - r.x0, r.y1 - r.y0, 1};
    GrTransIdentity(2);
    GrTransScale3(2, scale);
    FrGr().GrModelSetTransform(model, 0);
    FrameAddContent(e->frameId, 1, &model, 0);
    HandleClose(model);
}

// --- Status badges ---

void PaintStatus(Effect* e, const FrPaintInfo* p) {
    const FrRectF& r = p->client;
    const float W = r.x1 - r.x0, H = r.y1 - r.y0;
    if ((p->layers & 1) && e->status.unmet) FrameAddImage(e->frameId, r, s_status[3], 0, 0, nullptr);
    // Bit 0x20 is 1 << 5, the same layer 5 that the badges are added to. The unmet tint goes to
    // layer 0 instead, so one status frame paints in two passes.
    if (!(p->layers & 0x20)) return;
    if (e->status.cls != kGmSkNoClass)
        FrameAddImage(e->frameId, {r.x1 - 0.5714286f * H, r.y1 - 0.5714286f * W, r.x1, r.y1}, s_status[0],
                      GmCtlSkStatusClassCell(e->status.cls), 5, nullptr);
    // Weapon and target share the bottom left corner, and the weapon wins when both are set.
    if (e->status.weapon != kGmSkNoWeapon) {
        FrameAddImage(e->frameId, {0, r.y1 - 1.1428572f * W, 0.375f * H, r.y1}, s_status[2],
                      GmCtlSkStatusWeaponCell(e->status.weapon), 5, nullptr);
    } else if (e->status.target != kGmSkNoTarget) {
        FrameAddImage(e->frameId, {0, r.y1 - 0.5714286f * W, 0.5714286f * H, r.y1}, s_status[1],
                      GmCtlSkStatusTargetCell(e->status.target), 5, nullptr);
    }
}

// Returns 1 when some field differs, so a caller may repeat a status without causing a repaint.
u32 StatusSet(Effect* e, const GmCtlSkStatus* s) {
    KV_ASSERTM(s, kWho);
    // 6 and 9 are let through as the "none" values. Target 5 is neither a badge nor "none": its
    // cell table has just five entries.
    KV_ASSERTM(s->cls <= 6 && s->target <= 6 && s->target != 5 && s->weapon <= 9, "GmCtlSkImageEffect: status out of range");
    const bool changed = s->cls != e->status.cls || s->target != e->status.target || s->weapon != e->status.weapon ||
                         s->unmet != e->status.unmet;
    if (changed) {
        e->status = *s;
        FrameClearContent(e->frameId);
    }
    return changed ? 1 : 0;
}

// --- The shared procedure ---

void Attach(Effect* e, uintptr_t param) {
    switch (e->kind) {
        case kAdrenaline:
        case kAnimMarker:
            // A random cell and phase keep frames attached at the same moment from stepping in
            // unison.
            e->cell = RandomNext() & 15;
            e->phase = RandomFloatRange(0, 0.0625f);
            FrameRegisterNotify(e->frameId, FrMsgTick);
            break;
        case kDuration: DurationAttach(e); break;
        case kDownload:
            KV_ASSERTM(param, "GmCtlSkImageEffect: a placeholder without a file");
            e->file = u32(param);
            // Timer 0 starts the once-a-second check in OnTimer.
            FrameSetTimer(e->frameId, 0, 1.0f);
            break;
        case kMarkerC: FrameClearContent(e->frameId); break;
        // Paired with GmClockDestroy in OnDetach. The clock gets no ticks until ClockStart
        // registers for them.
        case kClock: GmClockCreate(&e->clock, 0); break;
        default: break;
    }
}

// Status goes first because it paints in two layers; the other kinds draw in the first layer and
// skip the remaining passes.
void Paint(Effect* e, const FrPaintInfo* p) {
    const FrRectF& r = p->client;
    if (e->kind == kStatus) return PaintStatus(e, p);
    if (!(p->layers & 1)) return;
    switch (e->kind) {
        case kAdrenaline: PaintAdrenaline(e, r); break;
        case kAnimMarker: FrameAddImage(e->frameId, r, s_lists[kAnimMarker], e->cell, 0, nullptr); break;
        case kClock: PaintClock(e, r); break;
        case kDuration: break;
        case kKeyLabel: {
            // Keys without a label give -1, as kGmSkNoKey does, and the frame then stays empty.
            const s32 cell = GmCtlKeyLabelCell(e->key);
            if (cell >= 0) FrameAddImage(e->frameId, r, s_lists[kKeyLabel], u32(cell), 0, nullptr);
            break;
        }
        case kUnavailable: {
            // The handle of the drawn quad comes back through the last argument, to be recoloured
            // and closed here. The alpha byte 0x80 is 128 of 255, so the tint is drawn at half
            // strength.
            HHandle model = nullptr;
            FrameAddImage(e->frameId, r, s_lists[kUnavailable], 0, 0, &model);
            if (model) {
                const u32 half = 0x80FFFFFF;
                GrModelSetColor(model, &half);
                HandleClose(model);
            }
            break;
        }
        default: FrameAddImage(e->frameId, r, s_lists[e->kind], kLists[e->kind].drawCell, 0, nullptr); break;
    }
}

// The message codes are reused: 64 means a fraction, a bar colour, a key, a clock start or a
// status query, depending on the receiver. The kind must therefore be decided before the code.
u32 Control(Effect* e, u32 code, uintptr_t w) {
    switch (e->kind) {
        case kAdrenaline:
            if (code == GM_SKEFFECT_MSG_FRACTION) {
                float f = *reinterpret_cast<const float*>(w);
                // std::clamp passes NaN through, and NaN differs from itself, so without this test
                // a bad value would be stored and would cause a redraw with every message.
                f = std::isnan(f) ? 0 : std::clamp(f, 0.0f, 1.0f);
                if (f != e->fraction) {
                    e->fraction = f;
                    Redraw(e->frameId);
                }
            } else if (code == GM_SKEFFECT_MSG_COUNTDOWN) {
                const float s = *reinterpret_cast<const float*>(w);
                e->countdown = std::isnan(s) ? 0 : std::max(0.0f, s);
                // The first toggle comes at 4 seconds left, or on the first tick if less than that
                // is set.
                e->nextToggle = std::min(e->countdown, 4.0f);
                e->blink = 0;
            }
            return 0;
        case kDuration:
            if (code == GM_SKEFFECT_MSG_BAR_COLOR) {
                if (const u32 bar = e->Child(0)) FrameSendMessage(bar, UI_PROGRESS_EFFECT_MSG_COLOR, w, 0);
            } else if (code == GM_SKEFFECT_MSG_BAR_TIME) {
                DurationSet(e, reinterpret_cast<const GmCtlSkTimePair*>(w));
            }
            return 0;
        case kKeyLabel:
            if (code == GM_SKEFFECT_MSG_KEY) {
                // The limit includes 117 itself, which is the "no key" value.
                KV_ASSERTM(w <= kGmSkNoKey, "GmCtlSkImageEffect: key index above 117");
                if (u32(w) != e->key) {
                    e->key = u32(w);
                    FrameClearContent(e->frameId);
                }
            }
            return 0;
        case kClock:
            if (code == GM_SKEFFECT_MSG_CLOCK_START) ClockStart(e, reinterpret_cast<const GmCtlSkTimePair*>(w));
            return 0;
        case kStatus:
            if (code == GM_SKEFFECT_MSG_STATUS_UNMET) {
                if (w) *reinterpret_cast<u32*>(w) = e->status.unmet;
                return e->status.unmet;
            }
            return 0;
        default: return 0;
    }
}

// The kind is a template argument, so each kind becomes a frame class with its own init and exit.
// It is also copied into the `kind` field, since the shared functions take a plain Effect and know
// no K.
template <Kind K>
class CEffect final : public Effect {
public:
    static void OnClassInit() { ClassInit(K); }
    static void OnClassExit() { ClassExit(K); }
    void OnAttach(uintptr_t w) override {
        kind = K;
        // w points to the creation parameter, not at its value, and may be null. The field above
        // is set first because Attach switches on it.
        Attach(this, w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
    }
    void OnDetach() override {
        if (K == kClock) GmClockDestroy(&clock);
    }
    void OnPaint(uintptr_t w) override { Paint(this, reinterpret_cast<const FrPaintInfo*>(w)); }
    // The clock, the adrenaline fill and the animated marker are the kinds that register for
    // ticks, so the else branch serves the last two.
    void OnTick(uintptr_t w) override {
        const float dt = reinterpret_cast<const FrTickMsg*>(w)->smoothed;
        if (K == kClock) {
            ClockTick(this, dt);
        } else {
            Animate(this, dt);
            if (K == kAdrenaline) Blink(this, dt);
        }
    }
    // Looks for the icon's file in the archive once a second. When it is there, the placeholder
    // fades out and the timer is not set again; otherwise another second is set.
    void OnTimer(uintptr_t w) override {
        if (K != kDownload || reinterpret_cast<const FrTimerMsg*>(w)->id != 0) return;
        // Faded out, it stays until the skill changes.
        if (ArchiveStreamExists(nullptr, file, 0)) FrameFade(frameId, 1.0f, 0.0f, 1.5f, 0);
        else FrameSetTimer(frameId, 0, 1.0f);
    }
    void OnSize(uintptr_t w) override {
        if (K == kDuration) DurationSize(this, reinterpret_cast<const FrSizeMsg*>(w));
    }
    // The key label asks for at most 24 by 24 and shrinks to what is available. The other kinds
    // give no answer here.
    void OnMeasure(uintptr_t w) override {
        if (K != kKeyLabel) return;
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, {std::min(m->availableWidth, 24.0f), std::min(m->availableHeight, 24.0f)});
    }
    // STATUS_SET is handled here because it also answers through l, which Control does not
    // receive. Codes from FrMsgUiBase up are ignored.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (K == kStatus && info->code == GM_SKEFFECT_MSG_STATUS_SET) {
            const u32 changed = StatusSet(this, reinterpret_cast<const GmCtlSkStatus*>(w));
            if (l) *reinterpret_cast<u32*>(l) = changed;
            return changed;
        }
        return info->code < FrMsgUiBase ? Control(this, info->code, w) : 0;
    }
};

// --- Capture burst ---

constexpr const char* kCaptureWho = "GmCtlSkCapture";

struct Capture : UiCtlInstance {
    HHandle texture = nullptr;
    HHandle material = nullptr;
    HHandle models[3] = {};
    float elapsed = 0;
    // Kept for GmCtlSkEffectGetView; drawing works from the colour computed in CaptureDraw.
    u32 opacity = 0;
};

// The order is forced: the material refers to the texture and the models to the material. OnDetach
// closes them in reverse.
void CaptureAttach(Capture* c) {
    char16_t name[8] = {};
    FileIdToName(85012, name);
    c->texture = FrGr().GrTextureLoad(name, 0);
    const u32 op = 4, value = 410;
    c->material = FrGr().GrMaterialCreate(1, &c->texture, &op, &value, nullptr, nullptr, 992, 0);
    // Three quads over -1..1, each turned and scaled on its own.
    static const float kRects[3][4] = {{-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                       {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                       {0.390625f, 0.375f, 1.015625f, 1.0f}};
    // Two triangles that share the diagonal from vertex 1 to vertex 2 and wind the same way.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    for (u32 i = 0; i < 3; ++i) {
        const float* t = kRects[i];
        // The texture runs opposite to y: the vertices at y = -1 take the lower edge t[3], and
        // those at y = 1 the upper edge t[1].
        const FrModelVertex v[4] = {{-1, -1, 0, t[0], t[3]}, {1, -1, 0, t[2], t[3]}, {-1, 1, 0, t[0], t[1]}, {1, 1, 0, t[2], t[1]}};
        c->models[i] = FrModelBuild(v, 4, kIndices, 6, c->material);
    }
    FrameSetMouseFlags(c->frameId, 0, ~0u);
    FrameRegisterNotify(c->frameId, FrMsgDraw);
}

// Plays a three-second burst from the time since attach. Opacity rises over the first tenth,
// holds, and falls over the last tenth: 0.06 seconds in, t is 0.02, k is 0.2 and the opacity is
// 51.
void CaptureDraw(Capture* c, float dt) {
    c->elapsed += dt;
    const float t = std::min(c->elapsed / 3.0f, 1.0f);
    const float k = t <= 0.1f ? 10 * t : t > 0.9f ? 1 - 10 * (t - 0.9f) : 1.0f;
    c->opacity = u32(std::lround(std::clamp(k, 0.0f, 1.0f) * 255));
    // Copies the opacity into all four bytes, so colour and alpha fade together: 51 becomes
    // 0x33333333.
    const u32 color = c->opacity * 0x01010101u;
    FrPointF pos{};
    FrSizeF size{};
    FrameGetGeometry(c->frameId, &pos, &size, nullptr, nullptr);
    // The first two quads shrink from 1 to 0.75, the third from 1.5 to 0.75. Meanwhile they turn
    // by 180, -108 and 90 degrees.
    const float s = 1 - 0.25f * t;
    const float scales[3] = {s, s, (2 - t) * 0.75f};
    const float angles[3] = {t * 3.14159265f, -t * 1.8849556f, t * 1.5707963f};
    const float axis[3] = {0, 0, -1};
    for (u32 i = 0; i < 3; ++i) {
        if (!c->models[i]) continue;
        GrModelSetColor(c->models[i], &color);
        // The quads span -1 to 1, so this is half a side. In a 56 by 56 frame the first starts at
        // 44.8, which makes it 89.6 wide and lets it reach past the icon.
        const float scale = (size.w + size.h) / 2 * scales[i] * 0.8f;
        const float centre[3] = {size.w / 2, size.h / 2, 0};
        // Identity comes first to drop the previous quad's transform. The order translate, rotate,
        // scale keeps each quad turning about the centre of the frame.
        GrTransIdentity(2);
        GrTransTranslate(2, centre);
        GrTransRotate(2, axis, angles[i]);
        GrTransScale(2, scale);
        FrGr().GrModelSetTransform(c->models[i], 0);
    }
    // Must stay the last use of c, since destroying the frame ends this instance.
    if (c->elapsed > 3.0f) FrameDestroy(c->frameId);
}

class CCapture final : public Capture {
public:
    void OnAttach(uintptr_t) override { CaptureAttach(this); }
    void OnDetach() override {
        for (HHandle m : models) HandleClose(m);
        HandleClose(material);
        HandleClose(texture);
    }
    // Adds the models once per paint; CaptureDraw then changes the same models in place, so the
    // animation needs no repaint.
    void OnPaint(uintptr_t) override {
        for (HHandle m : models)
            if (m) FrameAddContent(frameId, 1, &m, 4);
    }
    void OnDraw(uintptr_t w) override { CaptureDraw(this, reinterpret_cast<const FrDrawMsg*>(w)->seconds); }
};

}  // namespace IGmCtlSkImageEffect

using namespace IGmCtlSkImageEffect;

// Maps four key ranges onto the 22 cells of the label sheet: 49..57 and 96..104 both give 0..8, 48
// and 95 give 9, and 32..43 give 10..21. So 50 and 97 share cell 1. This range must match the cell
// count in kLists.
s32 GmCtlKeyLabelCell(u32 k) {
    if (k >= 49 && k <= 57) return s32(k - 49);
    if (k >= 96 && k <= 104) return s32(k - 96);
    if (k == 48 || k == 95) return 9;
    if (k >= 32 && k <= 43) return s32(k - 32 + 10);
    return -1;
}

// The "none" value 6 lies outside the table, so callers must test for it first, as PaintStatus
// does.
u32 GmCtlSkStatusClassCell(u32 cls) {
    static const u32 kCells[6] = {3, 0, 1, 2, 4, 5};
    KV_ASSERTM(cls < 6, kWho);
    return kCells[cls];
}

u32 GmCtlSkStatusTargetCell(u32 target) {
    static const u32 kCells[5] = {3, 0, 1, 2, 4};
    KV_ASSERTM(target < 5, kWho);
    return kCells[target];
}

u32 GmCtlSkStatusWeaponCell(u32 weapon) {
    static const u32 kCells[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    KV_ASSERTM(weapon < 9, kWho);
    return kCells[weapon];
}

// Each kind needs a proc of its own, because GmCtlSkEffectGetView recognises a frame by the proc
// that handles it.
#define GM_SK_EFFECT_PROC(name, kind) \
    u32 name(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CEffect<kind>>::Proc(info, w, l); }
GM_SK_EFFECT_PROC(GmCtlSkImageMarkerAProc, kMarkerA)
GM_SK_EFFECT_PROC(GmCtlSkImageAdrenalineProc, kAdrenaline)
GM_SK_EFFECT_PROC(GmCtlSkImageDurationProc, kDuration)
GM_SK_EFFECT_PROC(GmCtlSkImageUnavailableProc, kUnavailable)
GM_SK_EFFECT_PROC(GmCtlSkImageMarkerBProc, kMarkerB)
GM_SK_EFFECT_PROC(GmCtlSkImageKeyLabelProc, kKeyLabel)
GM_SK_EFFECT_PROC(GmCtlSkImageDownloadProc, kDownload)
GM_SK_EFFECT_PROC(GmCtlSkImageMarkerCProc, kMarkerC)
GM_SK_EFFECT_PROC(GmCtlSkImageAnimMarkerProc, kAnimMarker)
GM_SK_EFFECT_PROC(GmCtlSkImageMarkerDProc, kMarkerD)
GM_SK_EFFECT_PROC(GmCtlSkImageHighlightProc, kHighlight)
GM_SK_EFFECT_PROC(GmCtlSkImageClockProc, kClock)
GM_SK_EFFECT_PROC(GmCtlSkImageStatusProc, kStatus)
GM_SK_EFFECT_PROC(GmCtlSkImageMarkerEProc, kMarkerE)
#undef GM_SK_EFFECT_PROC

u32 GmCtlSkCaptureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCapture>::Proc(info, w, l);
}

// Lets a caller read an overlay's state without knowing its kind. Returns false, with *out at its
// defaults, for a dead frame or one that none of these procs handles.
bool GmCtlSkEffectGetView(u32 child, GmCtlSkEffectView* out) {
    *out = GmCtlSkEffectView{};
    // The effects' procedures are asked below, each for a frame that still lives.
    if (!FrameIsValid(child)) return false;
    if (const CCapture* c = UiCtlInstanceOf<CCapture>(child, GmCtlSkCaptureProc)) {
        out->elapsed = c->elapsed;
        out->opacity = c->opacity;
        return true;
    }
    // A proc left out of this table makes GmCtlSkEffectGetView return false for its frames.
    static constexpr FrProc kEffectProcs[] = {
        GmCtlSkImageMarkerAProc, GmCtlSkImageAdrenalineProc,  GmCtlSkImageDurationProc, GmCtlSkImageUnavailableProc,
        GmCtlSkImageMarkerBProc, GmCtlSkImageKeyLabelProc,    GmCtlSkImageDownloadProc, GmCtlSkImageMarkerCProc,
        GmCtlSkImageAnimMarkerProc, GmCtlSkImageMarkerDProc, GmCtlSkImageHighlightProc, GmCtlSkImageClockProc,
        GmCtlSkImageStatusProc,  GmCtlSkImageMarkerEProc};
    const Effect* e = nullptr;
    // The handler data is read as the UiCtlInstance base and then cast down to Effect, which every
    // CEffect<K> derives from, so one cast serves all the kinds.
    for (FrProc proc : kEffectProcs)
        if (const uintptr_t data = FrameGetHandlerData(child, proc))
            e = static_cast<const Effect*>(reinterpret_cast<const UiCtlInstance*>(data));
    if (!e) return false;
    out->fraction = e->fraction;
    out->blink = e->blink;
    out->countdown = e->countdown;
    out->cell = e->cell;
    out->elapsed = e->clock.elapsed;
    out->total = e->clock.total;
    out->key = e->key;
    out->status = e->status;
    return true;
}
