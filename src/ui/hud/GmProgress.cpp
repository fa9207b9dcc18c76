/*
 * Runs two separate displays. The mission window creates an item for each progress entry announced
 * to it, and the item creates a bar and a caption; both keep just the entry's index and read the
 * record again when a change message names it. Orientation travels down from window to item to bar
 * before anything is measured. The level window shows experience within the current level, and a
 * link whose presence follows a preference flag.
 */
#include "ui/hud/GmProgress.h"

#include <algorithm>
#include <cmath>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliProgress.h"
#include "engine/controls/CtlProgress.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFont.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "engine/controls/CtlTextBtn.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/controls/GmAgentQuery.h"

namespace IGmProgress {

constexpr char16_t kItemArt[3] = {0x319C, 0x0102, 0};
constexpr float kSmoothTime = 0.5f;
// The least length of a bar along its run, and its fixed thickness across it.
constexpr float kBarMin = 150, kBarThick = 16;
constexpr u32 kLevelText = 821, kLinkText = 822, kLevelKind = 9, kXpKind = 0;

// Follows two pointers, from w to the creation value and from there to the payload. If either is
// null the result is kMsCliProgressBars, one past the last valid index.
u32 FirstWord(uintptr_t w) {
    // The creation value is the notification's payload: {index}.
    const auto* param = w ? reinterpret_cast<const uintptr_t*>(w) : nullptr;
    const auto* payload = param ? reinterpret_cast<const u32*>(*param) : nullptr;
    return payload ? payload[0] : kMsCliProgressBars;
}

// Mission progress window.

struct Window : UiCtlInstance {
    u32 lower = 0, left = 0;
};

// Stacks the items in index order, starting from the side the window is nearest to, as kept in
// lower and left. Horizontal bars are stacked along y with gaps of 3, vertical ones along x with
// gaps of 2. In a height of 100 with lower unset, two items 20 high get y 80 and y 57.
void Layout(const Window& win, float width, float height) {
    // A square window counts as vertical here, while the level window treats a square as
    // horizontal.
    const u32 vertical = width <= height ? 1 : 0;
    float pos = vertical ? (win.left ? 0 : width) : (win.lower ? 0 : height);
    for (u32 index = 0; index < kMsCliProgressBars; ++index) {
        const u32 item = FrameGetChild(win.frameId, index);
        if (!item) continue;
        // The item measures itself by its orientation, so this message has to come before
        // FrameMeasure. The 0 in the measured size marks the direction left for the item to
        // decide.
        FrameSendMessage(item, GM_PROGRESS_MSG_ORIENTATION, vertical, 0);
        const FrSizeF s = FrameMeasure(item, vertical ? FrSizeF{0, height} : FrSizeF{width, 0});
        FrPointF at{};
        if (vertical) {
            if (!win.left) at.x = pos - s.w, pos -= s.w + 2;
            else at.x = pos, pos += s.w + 2;
            at.y = win.lower ? 0 : height - s.h;
        } else {
            at.x = win.left ? 0 : width - s.w;
            if (!win.lower) at.y = pos - s.h, pos -= s.h + 3;
            else at.y = pos, pos += s.h + 3;
        }
        FrameSetRect(item, at, s);
    }
}

// Creates the item on the first notice of an index. An item that is already there, perhaps still
// fading out, is brought back from its present alpha without a jump.
void Added(const Window& win, uintptr_t w) {
    const auto* r = reinterpret_cast<const u32*>(w);
    if (!r) return;
    if (r[0] >= kMsCliProgressBars) return void(LogPrintA(2, "GmMissionProgress: progress entry %u", r[0]));
    u32 item = FrameGetChild(win.frameId, r[0]);
    if (!item) {
        // w is passed on as the creation value, which is how FirstWord finds the same payload in
        // the new item.
        item = FrameCreate(win.frameId, 256, r[0], GmMissionProgressItemProc, w, nullptr);
        if (!item) return;
        // A new item starts invisible, so the fade below runs from 0.
        FrameSetAlpha(item, 0);
        FrameQueueLayout(win.frameId);
    }
    FrameFade(item, FrameGetAlpha(item), 1, 0.2f, 0);
}

void Removed(const Window& win, uintptr_t w) {
    const auto* r = reinterpret_cast<const u32*>(w);
    if (!r || r[0] >= kMsCliProgressBars) return;
    if (const u32 item = FrameGetChild(win.frameId, r[0])) FrameFade(item, 1, 0, 0.4f, 1);
}

// Item.

struct Item : UiCtlInstance {
    u32 index = 0;
    u32 vertical = 0;
    u32 lower = 0, left = 0;
};

void TipPlacement(const Item& it) {
    if (it.left) FrameSetTooltipPlacement(it.frameId, 12, 10, {0, 0});
    else FrameSetTooltipPlacement(it.frameId, 10, 12, {0, 0});
}

void Texts(const Item& it) {
    MsCliProgressRecord e{};
    const u32 caption = FrameGetChild(it.frameId, kGmProgressItemCaption);
    // An entry gone between two notifications leaves the texts empty.
    if (!MsCliGetProgress(it.index, &e)) {
        LogPrintA(2, "GmMissionProgress: entry %u has gone", it.index);
        if (caption) CtlTextSetLiteral(caption, u"");
        FrameClearTooltipPlacement(it.frameId);
        return;
    }
    // The caption is required, but the server may leave it empty.
    if (caption && e.title) CtlTextSetText(caption, e.title);
    else if (caption) CtlTextSetLiteral(caption, u"");
    if (e.text) {
        u32 units = 0;
        while (e.text[units]) ++units;
        // The size is in bytes and includes the terminating zero: a text of 4 units is passed as
        // 10 bytes.
        FrameSetTooltip(it.frameId, 0, UiTipProc, e.text, (units + 1) * sizeof(char16_t));
    }
}

// Finds the half of the screen that holds the item's centre. The placement is relative to the
// parent, so the centre is first mapped to frame 0 and then compared with that frame's size: at a
// height of 600, a centre y of 200 sets lower. If neither half changed, it returns without queuing
// another layout.
void ItemPlaced(Item& it, const FrPlacedMsg* p) {
    FrPointF centre{};
    FrameMapPoint(&centre, FrameGetParent(it.frameId), {p->x + p->width / 2, p->y + p->height / 2}, 0);
    FrSizeF screen{};
    FrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    const u32 lower = screen.h / 2 > centre.y ? 1 : 0, left = screen.w / 2 > centre.x ? 1 : 0;
    if (lower == it.lower && left == it.left) return;
    it.lower = lower, it.left = left;
    TipPlacement(it);
    FrameQueueLayout(it.frameId);
}

// Bar frame.

struct Bar : UiCtlInstance {
    u32 index = 0;
    u32 vertical = 0;
    // These are fractions of a full bar, scaled by kGmProgressMax only when sent to the control;
    // speed is the change in that fraction per second.
    float shown = 0, target = 0, speed = 0;
};

// Reads the record again and passes it to the control. On the smoothed map the new fill only
// becomes the target, and the control gets the value reached so far; elsewhere it gets the fill
// and the rate directly.
void Display(Bar& b) {
    const u32 control = FrameGetChild(b.frameId, kGmProgressBarControl);
    if (!control) return;
    MsCliProgressRecord e{};
    if (!MsCliGetProgress(b.index, &e)) return void(LogPrintA(2, "GmMissionProgress: bar of a gone entry %u", b.index));
    if (MsCliGetMapId() == kGmProgressSmoothMap) {
        b.target = e.fill;
        // Negative values are raised to 0 first, because the result is sent as an unsigned number.
        FrameSendMessage(control, CTL_PROGRESS_MSG_SET_VALUE, u32(std::lround(std::max(b.shown, 0.0f) * kGmProgressMax)), 0);
    } else {
        FrameSendMessage(control, CTL_PROGRESS_MSG_SET_VALUE, u32(std::lround(std::max(e.fill, 0.0f) * kGmProgressMax)), 0);
        const float rate = e.rate * kGmProgressMax;
        FrameSendMessage(control, CTL_PROGRESS_MSG_SET_RATE, uintptr_t(&rate), 0);
    }
    FrameSendMessage(control, UI_PROGRESS_MISSION_MSG_ARROWS, uintptr_t(intptr_t(e.kind)), 0);
    FrameSendMessage(control, UI_PROGRESS_MISSION_MSG_FILL_COLOR, uintptr_t(&e.valueC), 0);
    FrameSendMessage(control, UI_PROGRESS_MISSION_MSG_BORDER_COLOR, uintptr_t(&e.valueD), 0);
}

// Level window.

struct Level : UiCtlInstance {
    u32 vertical = 0, lower = 0, right = 0;
};

// withText is false when only the experience changed: the caption is made from the level balance
// alone and can stay.
void LevelBar(const Level& v, bool withText) {
    const u32 bar = FrameGetChild(v.frameId, kGmLevelProgressBar);
    if (!bar) return;
    u32 maximum = 1, value = 1;
    GmLevelProgressRange(ChCliGetPointBalance(kXpKind), &maximum, &value);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
    if (withText) {
        const u16* text = TextFormat(kLevelText, {TextNum(1, u32(ChCliGetPointBalance(kLevelKind)))});
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(TextChars(text)), 0);
    }
}

void Link(const Level& v, bool on) {
    const u32 link = FrameGetChild(v.frameId, kGmLevelProgressLink);
    // Can be called again with the same state: removing a link that is not there and adding one
    // that is both do nothing.
    if (!on) {
        if (link) FrameDestroy(link);
        return;
    }
    if (link) return;
    // A link text button that tells the bar of its click; the product's web
    // link would open a page instead.
    if (FrameCreate(v.frameId, 0x8120, kGmLevelProgressLink, CtlTextBtnProc, uintptr_t(TextGet(kLinkText)), nullptr))
        FrameQueueLayout(v.frameId);
}

// Puts the link just outside the window, one unit beyond its edge: past the height when lower is
// set, otherwise before 0. In a vertical window it is centred. In a horizontal one it is widened
// to the window's width, or, if already wider, lined up with the nearer side: a link of 260 in a
// width of 200 with right set starts at x -60.
void PlaceLink(const Level& v, float width, float height) {
    const u32 link = FrameGetChild(v.frameId, kGmLevelProgressLink);
    if (!link) return;
    FrSizeF s = FrameMeasure(link, {0, 0});
    if (!v.vertical && s.w <= width) s.w = width;
    const float x = v.vertical ? (width - s.w) / 2 : (v.right ? width - s.w : 0);
    const float y = v.lower ? height + 1 : -s.h - 1;
    FrameSetRect(link, {x, y}, s);
}

void LevelChild(const Level& v, const FrNotifyInfo* n) {
    if (!n) return;
    if (n->childId == kGmLevelProgressLink && n->code == 6) {
        // The frame id is copied and v is not read again once the parent has been told, so a
        // parent that closes the window in answer leaves nothing stale to use here. The link
        // itself is removed in OnControl, when the preference message reports the flag as 0.
        const u32 frame = v.frameId;
        FrameNotifyParent(frame, 6, 0, 0);
        PrSetFlag(kGmLevelProgressPref, 0);
    } else if (n->childId == kGmLevelProgressBar && n->code == FrNotifyMouseDown) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(n->wparam);
        if (!m || m->button != 0) return;
        // A left press on the bar acts on the own agent, as if it were pointed at; with the call
        // key held it is also called out.
        const u32 own = ChCliGetOwnAgentId();
        if (!AvIsAgentValid(own)) return;
        AvSetHover(own);
        if (GmCallKeyHeld()) ChCliCallTarget(2, own);
    }
}

class CWindow : public Window {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterNotify(frameId, UI_MSG_PROGRESS_ADDED);
        FrameRegisterNotify(frameId, UI_MSG_PROGRESS_REMOVED);
    }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p) return;
        // Compares the window's centre with the parent's centre: in a parent 600 high, a window at
        // y 100 with height 40 has its centre at 120, below 300, so lower is set. Layout depends
        // on both flags, so a change queues a new one.
        const u32 lo = p->parentHeight / 2 > p->height / 2 + p->y ? 1 : 0;
        const u32 le = p->parentWidth / 2 > p->width / 2 + p->x ? 1 : 0;
        if (lo != lower || le != left) {
            lower = lo, left = le;
            FrameQueueLayout(frameId);
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(*this, s->clientWidth, s->clientHeight);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, {m->availableWidth, m->availableHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_PROGRESS_ADDED: Added(*this, w); return 0;
            case UI_MSG_PROGRESS_REMOVED: Removed(*this, w); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CItem : public Item {
public:
    void OnAttach(uintptr_t w) override {
        index = FirstWord(w);
        // The item's own creation value is handed on unchanged, so the bar's FirstWord reads the
        // same index.
        const uintptr_t payload = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        FrameCreate(frameId, 768, kGmProgressItemBar, GmMissionProgressBarProc, payload, nullptr);
        FrameCreate(frameId, 0x20300, kGmProgressItemCaption, GmMissionProgressLabelProc, 0, nullptr);
        TipPlacement(*this);
        // Comes after the caption's creation, since Texts looks that child up to fill it.
        Texts(*this);
        FrameRegisterNotify(frameId, UI_MSG_PROGRESS_CHANGED);
    }
    void OnPaint(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w); p && (p->layers & 1))
            FrameAddTextureThirds(frameId, p->client, kItemArt, {32, 32}, 7, 0, 0, nullptr);
    }
    void OnMsg42(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPlacedMsg*>(w)) ItemPlaced(*this, p);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 bar = Child(kGmProgressItemBar), caption = Child(kGmProgressItemCaption);
        float top = s->clientHeight;
        // The caption takes its measured height at the top end of y and the bar gets what is left:
        // height 60 with a caption of 18 puts the caption at y 42 and gives the bar 42. A vertical
        // item has its caption hidden, so the bar takes everything.
        if (!vertical && caption) {
            const float h = FrameMeasure(caption, {s->clientWidth, 0}).h;
            FrameSetRect(caption, {0, top - h}, {s->clientWidth, h});
            top -= h;
        }
        // A caption taller than the item would leave a negative height, which is raised to 0.
        if (bar) FrameSetRect(bar, {0, 0}, {s->clientWidth, std::max(top, 0.0f)});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        const u32 bar = Child(kGmProgressItemBar), caption = Child(kGmProgressItemCaption);
        if (vertical) {
            const FrSizeF b = bar ? FrameMeasure(bar, {0, m->availableHeight}) : FrSizeF{};
            FrameAnswerMeasure(w, {b.w, m->availableHeight});
        } else {
            const float c = caption ? FrameMeasure(caption, {m->availableWidth, 0}).h : 0;
            const float b = bar ? FrameMeasure(bar, {m->availableWidth, 0}).h : 0;
            FrameAnswerMeasure(w, {m->availableWidth, c + b});
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_PROGRESS_MSG_ORIENTATION: {
                // Any nonzero value counts as 1, so the comparison with the stored state holds.
                const u32 v = w ? 1 : 0;
                if (v == vertical) return 0;
                vertical = v;
                // The bar is told within this message, because the window measures the item
                // straight after sending it.
                if (const u32 bar = Child(kGmProgressItemBar)) FrameSendMessage(bar, GM_PROGRESS_MSG_ORIENTATION, v, 0);
                if (const u32 caption = Child(kGmProgressItemCaption)) FrameShow(caption, !v);
                FrameQueueLayout(frameId);
                return 0;
            }
            case UI_MSG_PROGRESS_CHANGED:
                // The message reaches every item, so the index in its first word picks out the one
                // concerned.
                if (const auto* r = reinterpret_cast<const u32*>(w); r && r[0] == index) Texts(*this);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CBar : public Bar {
public:
    void OnAttach(uintptr_t w) override {
        index = FirstWord(w);
        // The maximum is set before Display sends the first value on that scale.
        if (const u32 control = FrameCreate(frameId, 128, kGmProgressBarControl, UiCtlProgressMissionProc, 0, nullptr))
            FrameSendMessage(control, CTL_PROGRESS_MSG_SET_MAX, kGmProgressMax, 0);
        Display(*this);
        FrameRegisterNotify(frameId, UI_MSG_PROGRESS_CHANGED);
        // Whether the bar hears ticks is settled once, at attach, while Display asks for the map
        // at each call.
        if (MsCliGetMapId() == kGmProgressSmoothMap) FrameRegisterNotify(frameId, FrMsgTick);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 control = Child(kGmProgressBarControl))
                FrameSetRect(control, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, vertical ? FrSizeF{kBarThick, std::max(m->availableHeight, kBarMin)}
                                           : FrSizeF{std::max(m->availableWidth, kBarMin), kBarThick});
    }
    void OnTick(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTickMsg*>(w)) {
            // Moves towards the target that an earlier Display stored. The Display after it sends
            // the new position and reads the record again, so a changed fill takes effect from the
            // next tick.
            GmProgressSmooth(&shown, &speed, target, t->smoothed);
            Display(*this);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_PROGRESS_MSG_ORIENTATION:
                if (const u32 v = w ? 1 : 0; v != vertical) {
                    vertical = v;
                    FrameInvalidateLayout(frameId);
                }
                return 0;
            case UI_MSG_PROGRESS_CHANGED:
                if (const auto* r = reinterpret_cast<const u32*>(w); r && r[0] == index) Display(*this);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CLevel : public Level {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        if (const u32 bar = FrameCreate(frameId, 0x4080, kGmLevelProgressBar, UiCtlProgressAttribProc, 0, nullptr)) {
            FrameSetMouseFlags(bar, 17, 0);
            FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, 4, 0);
        }
        // The link is created here if the flag is already set, because the preference message only
        // reports later changes.
        if (PrGetFlag(kGmLevelProgressPref)) Link(*this, true);
        LevelBar(*this, true);
        for (u32 code : {UI_MSG_ATTRIB_POINTS, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_PREF_CHANGED})
            FrameRegisterNotify(frameId, code);
    }
    void OnChildNotify(uintptr_t w) override { LevelChild(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p) return;
        const u32 v = p->width < p->height ? 1 : 0;
        const u32 lo = p->parentHeight / 2 > p->height / 2 + p->y ? 1 : 0;
        // A centre exactly in the middle of the parent leaves right at 0, so the link then lines
        // up with the left side.
        const u32 r = !(p->parentWidth / 2 >= p->width / 2 + p->x) ? 1 : 0;
        if (v != vertical || lo != lower || r != right) {
            vertical = v, lower = lo, right = r;
            FrameQueueLayout(frameId);
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            if (const u32 bar = Child(kGmLevelProgressBar)) FrameSetRect(bar, {0, 0}, {s->clientWidth, s->clientHeight});
            PlaceLink(*this, s->clientWidth, s->clientHeight);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, GmLevelProgressMeasure(m->availableWidth, m->availableHeight));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ATTRIB_POINTS:
                // A second word of 0 clears the flag, and a change of the level balance below sets
                // it. Neither touches the link directly: that is left to the preference message.
                if (const auto* r = reinterpret_cast<const u32*>(w); r && r[1] == 0) PrSetFlag(kGmLevelProgressPref, 0);
                break;
            case UI_MSG_CHAR_STAT_CHANGED:
                // Experience alone moves the bar; a level change also renews the caption.
                if (w == kXpKind) LevelBar(*this, false);
                else if (w == kLevelKind) {
                    LevelBar(*this, true);
                    PrSetFlag(kGmLevelProgressPref, 1);
                }
                break;
            case UI_MSG_PREF_CHANGED:
                if (w == kGmLevelProgressPref) Link(*this, l != 0);
                break;
            default: break;
        }
        // Handled messages also go on to the default procedure, unlike in the mission window, item
        // and bar.
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IGmProgress

using namespace IGmProgress;

// One step of a critically damped spring, which nears the target without swinging about it when
// starting from rest. k stands for exp(-x) through the first four terms of its series, so it stays
// between 0 and 1 however long the step. From shown 0 and speed 0 with target 1 and dt 0.125:
// omega is 4, x 0.5, k about 0.608 and temp -0.5, giving shown about 0.089 and speed about 1.215.
// A dt of 0 changes nothing.
void GmProgressSmooth(float* shown, float* speed, float target, float dt) {
    const float omega = 2 / kSmoothTime, x = omega * dt;
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    // Both results need the values from before the step, so they are gathered here before shown
    // and speed are overwritten.
    const float change = *shown - target, temp = dt * (*speed + omega * change);
    *shown = target + k * (change + temp);
    *speed = k * (*speed - omega * temp);
}

// Keeps the longer side and makes the other 8 percent of it, at most the space available but never
// under 4: 400 by 100 gives 400 by 32, 400 by 20 gives 400 by 20, and 400 by 2 gives 400 by 4.
FrSizeF GmLevelProgressMeasure(float w, float h) {
    if (h > w) return {std::max(std::min(h * 0.08f, w), 4.0f), h};
    return {w, std::max(std::min(w * 0.08f, h), 4.0f)};
}

// Turns total experience into a position within the level. With bounds 2000 and 4600, an
// experience of 2500 gives maximum 2600 and value 500. The outputs start as 1 of 1, a full bar,
// and keep that on each early return, so the maximum is never 0.
void GmLevelProgressRange(s32 xp, u32* maximum, u32* value) {
    *maximum = *value = 1;
    if (xp < 0) return void(LogPrintA(2, "GmLevelProgress: experience %d", xp));
    u32 lo = 0;
    s64 hi = 0;
    ChCliLevelFromXp(u32(xp), &lo, &hi);
    // At the top level, or with bounds that do not hold, the bar is full.
    if (hi < 0 || u32(xp) < lo || s64(xp) > hi || s64(lo) >= hi) return;
    *maximum = u32(hi - lo);
    *value = u32(xp) - lo;
}

u32 GmMissionProgressProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWindow>::Proc(info, w, l);
}

u32 GmMissionProgressItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CItem>::Proc(info, w, l);
}

u32 GmMissionProgressBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBar>::Proc(info, w, l);
}

namespace {

// The entry's caption: a text with margins of its own.
class CLabel final : public UiCtlInstance {
public:
    // Names the text control as the base, so the label behaves as a text and only the margins are
    // answered here.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        // l is the rectangle to fill in; without it, or for another message, false leaves the
        // answer to the others.
        if (info->code != FrMsgGetMargins || !l) return false;
        *reinterpret_cast<FrRectF*>(l) = {5, 2, 5, 5};
        return true;
    }
};

}  // namespace

u32 GmMissionProgressLabelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLabel>::Proc(info, w, l);
}

u32 GmLevelProgressProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLevel>::Proc(info, w, l);
}
