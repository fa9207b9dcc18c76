/*
 * Turns broadcasts about the party, the mission and the clock into status lines and lays them out
 * with the score box. CStatus receives the messages, builds a GmStatusLineRecord on its stack and,
 * through Line, replaces the child frame with a new CLine that gets the record by
 * GM_STATUS_LINE_MSG_SET. From then on the CLine runs by itself: a timer moves its clock, and its
 * button presses go out as broadcasts or as a call to PyCliSetReady. Broadcasts sent from a line
 * can end that line or the whole status frame, which is why some steps come last or are followed
 * by FrameIsValid.
 */
#include "ui/hud/GmMissionStatus.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliClock.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/score/ScoreBox.h"

namespace IGmMissionStatus {

constexpr u32 kTextPrimary = 1210, kTextReady = 24, kTextSecondary = 63139, kTextLeaderWait = 59834,
              kTextUnknown = 3;
constexpr u32 kFont = 8, kTextFormat = 8;
constexpr u32 kTimer = 0;
constexpr float kTick = 0.25f, kFlashFrom = 30, kFlashInterval = 0.5f;
constexpr float kTextWidth = 300, kButtonWidth = 100, kLineGap = 4, kGap = 10, kSideGap = 5;
constexpr u32 kDockTop = MARGINS_TOP | MARGINS_CENTER | MARGINS_TAKE_HEIGHT;
constexpr u32 kDockButton = MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH;
// Colour bytes blue, green, red, alpha (0, 0, 255, 64).
constexpr u32 kTint = 0x40FF0000;

bool Empty(const char16_t* s) {
    return !s || !*s;
}

// ---- One line ----

class CLine final : public UiCtlInstance {
public:
    u32 handler = 0;  // index of the pushed panel look, 0 none
    bool looked = false;  // a look was chosen
    u32 extra = 0;
    // Starts as the record's flags, but Update switches kGmMsnFlash on and off in it, and
    // GM_STATUS_LINE_MSG_GET_FLAGS returns that live value.
    u32 flags = 0;
    u32 panel = 0;
    u32 clockKind = kGmMsnMissionClock;
    // Seconds: what is left for a countdown or the mission clock, what has passed for a count-up.
    double clock = 0;
    long shown = -1;  // the rounded value on display

    void Drop(u32 id) {
        if (const u32 f = Child(id)) FrameDestroy(f);
    }
    u32 Text(u32 id, u32 style) {
        if (const u32 f = Child(id)) return f;
        const u32 f = FrameCreate(frameId, style, id, CtlTextProc, 0, nullptr);
        if (!f) return 0;
        FrameSetFont(f, kFont);
        CtlTextSetStyleFlags(f, kTextFormat);
        return f;
    }

    // The panel look is pushed over the line and taken off again; it must
    // hold no object, as the frame layer's pop sends it no detach.
    void Look(u32 want) {
        // The looked test lets the first call through even for want 0, since panel starts at 0 and
        // OnAnswer gives the plain margins only once looked is set.
        if (looked && panel == want) return;
        if (handler) FramePopHandler(frameId, handler);
        handler = want ? FramePushHandler(frameId, UiCtlTipProc, 0) : 0;
        panel = want;
        looked = true;
    }
    // Without a panel the line's margins are 7, 9, 7, 9 (left, top, right,
    // bottom); with one the panel answers them.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins || !looked || panel || !l) return false;
        *reinterpret_cast<FrRectF*>(l) = {7, 9, 7, 9};
        return true;
    }

    // Takes over a whole record. The order matters: flags come first because Update and Buttons
    // read them, the clock's text child must exist before Update fills it, and Buttons runs last
    // because Update may still change kGmMsnFlash and because the query in Buttons can end the
    // line.
    void Set(const GmStatusLineRecord& r) {
        // The sender's text may sit in a shared buffer the clock's text reuses.
        const std::u16string text = Empty(r.text) ? std::u16string() : std::u16string(r.text);
        flags = r.flags;
        extra = r.extra;
        Look((flags & kGmMsnPanel) ? 1 : 0);
        if (flags & kGmMsnTint) {
            const u32 tint = kTint;
            FrameSendMessage(frameId, UI_CTL_MSG_SET_FILL, uintptr_t(&tint), 0);
        }
        FrameQueueLayout(frameId);

        // Stops the old clock's ticks first; only Update sets the timer again, so a record without
        // a clock leaves the line idle.
        FrameKillTimer(frameId, kTimer);
        clockKind = r.clockKind;
        if (clockKind > kGmMsnMissionClock) {
            LogPrintA(2, "GmMissionStatus: unknown clock kind %u", clockKind);
            clockKind = kGmMsnNoClock;
        }
        // isfinite is needed besides the test for more than 0: infinity would pass that one, and
        // lround in Update has no valid result for it.
        if (clockKind == kGmMsnCountdown && !(std::isfinite(r.value) && r.value > 0)) {
            // A countdown needs seconds to count: without them no clock.
            LogPrintA(2, "GmMissionStatus: a countdown without seconds");
            clockKind = kGmMsnNoClock;
        } else if (clockKind == kGmMsnNoClock && r.value != 0) {
            LogPrintA(3, "GmMissionStatus: seconds without a clock");
        }
        if (clockKind != kGmMsnNoClock) {
            clock = clockKind == kGmMsnCountdown ? double(r.value) : 0;
            Text(kGmMsnLineClock, 0x20300);
            // Forced, because shown may already hold the same rounded value from an earlier
            // record, and then the text and the flash state would not be set.
            Update(0, true);
        } else {
            Drop(kGmMsnLineClock);
        }

        if (!text.empty()) {
            // The server's texts are coded; anything else is shown as it is.
            if (const u32 t = Text(kGmMsnLineText, 0x1300)) {
                if (TextIsCodedString(text.c_str())) CtlTextSetText(t, text.c_str());
                else CtlTextSetLiteral(t, text.c_str());
            }
        } else {
            Drop(kGmMsnLineText);
        }
        Buttons();
    }

    u32 Button(u32 id, u32 text) {
        const u32 b = FrameCreate(frameId, 0x8300, id, UiCtlBtnProc, 0, nullptr);
        if (b) CtlBtnSetText(b, TextChars(TextGet(text)));
        return b;
    }

    // Destroys and remakes the buttons from flags, which is also how blinking starts or stops when
    // Update flips kGmMsnFlash. Frame ids of the former buttons are dead afterwards.
    void Buttons() {
        for (u32 id : {kGmMsnLineBtnPrimary, kGmMsnLineBtnReady, kGmMsnLineBtnSecondary}) Drop(id);
        if (flags & kGmMsnHasSecondary) {
            if (const u32 b = Button(kGmMsnLineBtnSecondary, kTextSecondary)) {
                u32 locked = 0;
                FrameBroadcast(UI_MSG_STATUS_BUTTON_QUERY, 0, uintptr_t(&locked));
                // The answer may have taken the line away.
                if (!FrameIsValid(b)) return;
                FrameEnable(b, locked ? 0 : 1);
            }
        }
        if (flags & kGmMsnHasPrimary) {
            if (const u32 b = Button(kGmMsnLineBtnPrimary, kTextPrimary); b && (flags & kGmMsnFlash)) {
                const float interval = kFlashInterval;
                CtlBtnSetBlink(b, &interval);
            }
        }
        if (flags & kGmMsnHasReady) Button(kGmMsnLineBtnReady, kTextReady);
        FrameQueueLayout(frameId);
    }

    // Moves the clock by elapsed seconds, refreshes the text when the rounded value changes and
    // sets the next tick. With ticks of 0.25 s the text is thus rewritten about once a second, not
    // four times. force refreshes it regardless.
    void Update(float elapsed, bool force) {
        switch (clockKind) {
            case kGmMsnCountdown: clock = std::max(0.0, clock - double(elapsed)); break;
            case kGmMsnCountUp: clock += double(elapsed); break;
            case kGmMsnMissionClock: {
                // Read afresh at each tick instead of counted down here, so the line cannot drift
                // from the client's mission clock.
                u32 ms = 0;
                MsCliGetClockRemaining(&ms);
                clock = ms * 0.001;
                break;
            }
            default: return;
        }
        const long rounded = std::lround(clock);
        if (force || rounded != shown) {
            shown = rounded;
            if ((flags & kGmMsnHasPrimary) && clockKind == kGmMsnCountdown) {
                // Looked at only when the rounded value changes. From 31 in exact quarter-second
                // ticks, 30.25 first shows 30 but is still above kFlashFrom; 29.5 still rounds to
                // 30, so the flash begins at 29.25, when 29 appears.
                const bool flash = clock <= kFlashFrom;
                if (flash != ((flags & kGmMsnFlash) != 0)) {
                    flags ^= kGmMsnFlash;
                    // At creation the buttons are made next.
                    if (!force) Buttons();
                }
            }
            if (const u32 t = Child(kGmMsnLineClock))
                if (const u16* text = ConstTimeFormatDuration(u32(std::max(0L, rounded))))
                    CtlTextSetText(t, TextChars(text));
        }
        FrameSetTimer(frameId, kTimer, kTick);
    }

    void OnAttach(uintptr_t) override { FrameRegisterNotify(frameId, UI_MSG_STATUS_BUTTON_LOCK); }
    void OnDetach() override { FrameKillTimer(frameId, kTimer); }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kTimer) return;
        if (clockKind == kGmMsnNoClock) return FrameKillTimer(frameId, kTimer);
        // A negative step would make a countdown grow and a NaN would spoil a count-up for good,
        // so both count as 0.
        Update(std::isfinite(t->elapsed) ? std::max(0.0f, t->elapsed) : 0.0f, false);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        // The broadcasts may end the line: nothing of it is used after them.
        const u32 value = extra;
        switch (n->childId) {
            case kGmMsnLineBtnPrimary: FrameBroadcast(UI_MSG_PARTY_TOURNAMENT_CHOSEN, uintptr_t(&value), 0); break;
            case kGmMsnLineBtnReady:
                // Disabled before PyCliSetReady, so that a second press on this button does not
                // send the call again.
                if (const u32 b = Child(kGmMsnLineBtnReady)) FrameEnable(b, 0);
                PyCliSetReady();
                break;
            case kGmMsnLineBtnSecondary:
                FrameBroadcast(UI_MSG_STATUS_BUTTON_SECONDARY, uintptr_t(&value), 0);
                break;
            default: break;
        }
    }

    // Docks the pieces from the top of r; with size, measures instead.
    void Dock(FrRectF* r, FrSizeF* size) {
        // One walk serves OnSize and OnMeasure, so the measured size and the real placement follow
        // the same order and gaps.
        const auto dock = [&](u32 f, u32 edges, MarginsSpec* spec) {
            if (size) MarginsGrowSize(f, edges, r, size, spec);
            else MarginsGetContentRect(f, edges, r, spec);
        };
        const auto gap = [&](float amount) {
            if (size) MarginsInsetAccum(MARGINS_TOP, r, amount, size);
            else MarginsInsetRect(MARGINS_TOP, r, amount);
        };
        if (const u32 t = Child(kGmMsnLineText)) {
            MarginsSpec spec{MARGINS_WIDTH_MIN, kTextWidth, 0, 0, 0, 0, 0};
            dock(t, kDockTop, &spec);
            gap(kLineGap);
        }
        if (const u32 c = Child(kGmMsnLineClock)) {
            dock(c, kDockTop, nullptr);
            gap(kLineGap);
        }
        // The buttons stand in one row under the texts.
        FrRectF row = *r;
        // Each button is measured into its own size, because they share a row: widths add up and
        // the greatest height counts. Two buttons 20 and 24 high give a row of 200 by 24; under
        // texts of 320 by 50 the whole then measures 320 by 74.
        FrSizeF rowSize{0, 0};
        for (u32 id : {kGmMsnLineBtnSecondary, kGmMsnLineBtnPrimary, kGmMsnLineBtnReady}) {
            const u32 b = Child(id);
            if (!b || !FrameIsVisible(b)) continue;
            MarginsSpec spec{MARGINS_WIDTH, kButtonWidth, 0, 0, 0, 0, 0};
            if (size) {
                FrSizeF one{0, 0};
                MarginsGrowSize(b, kDockButton, &row, &one, &spec);
                rowSize.w += kButtonWidth;
                rowSize.h = std::max(rowSize.h, one.h);
            } else {
                MarginsGetContentRect(b, kDockButton, &row, &spec);
            }
        }
        if (size) {
            size->w = std::max(size->w, rowSize.w);
            size->h += rowSize.h;
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Dock(&r, nullptr);
    }
    // The line's own size, so that lines stack and stand side by side.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // Unbounded in height: the gaps count in full.
        FrRectF r{0, 0, std::max(m->availableWidth, 0.0f), 1e6f};
        FrSizeF size{0, 0};
        Dock(&r, &size);
        *m->out = size;
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_STATUS_LINE_MSG_SET:
                if (const auto* r = reinterpret_cast<const GmStatusLineRecord*>(w)) Set(*r);
                return 0;
            case GM_STATUS_LINE_MSG_GET_FLAGS: return flags;
            case UI_MSG_STATUS_BUTTON_LOCK:
                // A w other than 0 locks. This reaches only a button that exists now; one made
                // later learns the state from the query in Buttons.
                if (const u32 b = Child(kGmMsnLineBtnSecondary)) FrameEnable(b, w ? 0 : 1);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- The status frame ----

class CStatus final : public UiCtlInstance {
public:
    u32 startHidden = 0;  // nothing sets it yet

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameCreate(frameId, 0x300, kGmMsnScoreBox, ScoreBoxListProc, 0, nullptr);
        for (u32 code : {UI_MSG_PARTY_BATTLE_MODE, UI_MSG_PARTY_NOTICE, UI_MSG_PARTY_STATE_ACTIVE,
                         UI_MSG_MISSION_STATUS_TEXT, UI_MSG_CLOCK_REMOVED, UI_MSG_CLOCK_CHANGED})
            FrameRegisterNotify(frameId, code);
        ScoreBoxVisibility();
    }

    // The clock line is left out of the test, so the box can be shown together with it; OnSize
    // then places the box below.
    void ScoreBoxVisibility() {
        if (const u32 box = Child(kGmMsnScoreBox))
            FrameShow(box, Child(kGmMsnParty) || Child(kGmMsnMission) ? 0 : 1);
    }

    // Puts a new line n in place of the old one, or only removes it when r is null. Starting from
    // a new frame means no clock, look or button of the former record can linger.
    void Line(u32 n, const GmStatusLineRecord* r) {
        if (const u32 old = Child(n)) FrameDestroy(old);
        if (r) {
            if (const u32 line = FrameCreate(frameId, 0x300, n, GmMissionStatusLineProc, 0, nullptr)) {
                if (startHidden) FrameSetAlpha(line, 0);
                FrameSendMessage(line, GM_STATUS_LINE_MSG_SET, uintptr_t(r), 0);
            }
        }
        // The line's query may have ended the status frame.
        if (!FrameIsValid(frameId)) return;
        ScoreBoxVisibility();
        FrameQueueLayout(frameId);
    }

    // For the leader nothing is done when on is set: a party line already there stays, since the
    // return comes before any call to Line.
    void LeaderWait(u32 on) {
        if (!on) return Line(kGmMsnParty, nullptr);
        if (PyCliIsLeader()) return;
        const u16* name = nullptr;
        if (const PartyPlayerEntry* leader = PyCliGetPartyPlayerEntry(0, 0))
            name = ChCliGetPlayerName(leader->playerId);
        else
            LogPrintA(2, "GmMissionStatus: waiting for a party leader the party does not list");
        if (!name) name = TextGet(kTextUnknown);
        // 0x30 is kGmMsnPanel plus 0x20, a bit CLine never tests, so the line has a panel and
        // neither button nor clock.
        const GmStatusLineRecord r{0, 0, 0x30, TextChars(TextFormat(kTextLeaderWait, {TextCoded(10, name)})),
                                   kGmMsnNoClock, 0};
        Line(kGmMsnParty, &r);
    }

    void PartyNotice(const PyCliNotice* n) {
        if (!n || Empty(n->text)) return Line(kGmMsnParty, nullptr);
        // The clock kind follows from the value, so that 0 gives a notice without a clock and not
        // a countdown that CLine::Set would refuse with a log line.
        const GmStatusLineRecord r{float(n->value), 0, kGmMsnPanel | (n->flag ? kGmMsnHasReady : 0u), n->text,
                                   n->value ? kGmMsnCountdown : kGmMsnNoClock, 0};
        Line(kGmMsnParty, &r);
    }

    void MissionText(const GmMissionStatusText* t) {
        if (!t || Empty(t->text)) return Line(kGmMsnMission, nullptr);
        const u32 f = t->flags;
        // The message's bits do not match the line's flags and are mapped one by one: flags 5
        // (bits 0 and 2) become 0x10 + 0x40 + 0x01 + 0x02 = 0x53, a tinted panel with the primary
        // and secondary buttons.
        const u32 flags = kGmMsnPanel | ((f & 2) ? kGmMsnHasReady : 0u) | ((f & 4) ? kGmMsnHasSecondary : 0u) |
                          ((f & 1) ? kGmMsnTint | kGmMsnHasPrimary : 0u);
        const GmStatusLineRecord r{float(t->seconds), 0, flags, t->text,
                                   t->seconds ? kGmMsnCountdown : kGmMsnNoClock, t->extra};
        Line(kGmMsnMission, &r);
    }

    void Clock(const MsCliClockChanged* c) {
        if (!c) {
            LogPrintA(2, "GmMissionStatus: a clock without its record");
            return;
        }
        u32 flags = c->flag0 ? kGmMsnPanel : 0u;
        // All four conditions are tested only when a clock message arrives, so a later change of
        // leader shows only once the next one remakes the line.
        if (MsCliGetInstanceType() == 0 && MsCliGetMapType() != 4 && PyCliHasWord88() && PyCliIsLeader())
            flags |= kGmMsnHasReady;
        const GmStatusLineRecord r{0, 0, flags, c->caption, c->flag1 ? kGmMsnNoClock : kGmMsnMissionClock, 0};
        Line(kGmMsnClock, &r);
    }

    // The lines that exist, in their order of placement: 1, 3, 2.
    u32 Lines(u32* out) const {
        // At most three entries are written, so out needs room for three. Absent lines leave no
        // holes: an index is a place in the row, not a line number.
        u32 n = 0;
        for (u32 id : {kGmMsnParty, kGmMsnClock, kGmMsnMission})
            if (const u32 f = Child(id)) out[n++] = f;
        return n;
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Heights count from the bottom: y = H is the top edge, which is why the lines sit at H
        // minus their own height. A client area wider than high puts the lines side by side;
        // otherwise, square included, they are stacked.
        const float W = s->clientWidth, H = s->clientHeight;
        u32 lines[3];
        const u32 n = Lines(lines);
        float band = 0;
        if (W > H) {
            FrSizeF size[3];
            float tallest = 0;
            for (u32 i = 0; i < n; ++i) {
                size[i] = FrameMeasure(lines[i], {W, H});
                tallest = std::max(tallest, size[i].h);
            }
            const float c = W / 2;
            float x[3] = {};
            if (n == 1) {
                x[0] = c - size[0].w / 2;
            } else if (n == 2) {
                x[0] = c - kSideGap - size[0].w;
                x[1] = c + kSideGap;
            } else if (n == 3) {
                // Line 3 in the middle, lines 1 and 2 beside it.
                x[1] = c - size[1].w / 2;
                x[0] = x[1] - kGap - size[0].w;
                x[2] = x[1] + size[1].w + kGap;
            }
            for (u32 i = 0; i < n; ++i) FrameSetRect(lines[i], {x[i], H - size[i].h}, size[i]);
            // band is the height taken from the top. For H 600 and a tallest line of 80 it is 90,
            // so a score box 100 high goes to y = 600 - 90 - 100 = 410.
            if (n) band = tallest + kGap;
        } else {
            FrRectF r{0, 0, W, H};
            for (u32 i = 0; i < n; ++i) {
                MarginsGetContentRect(lines[i], kDockTop, &r, nullptr);
                MarginsInsetRect(MARGINS_TOP, &r, kGap);
            }
            // r shrinks from the top as the lines are docked, so this is the height they used,
            // gaps included.
            band = H - r.y1;
        }
        if (const u32 box = Child(kGmMsnScoreBox); box && FrameIsVisible(box)) {
            const FrSizeF b = FrameMeasure(box, {W, std::max(0.0f, H - band)});
            FrameSetRect(box, {(W - b.w) / 2, H - band - b.h}, b);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float W = m->availableWidth, H = m->availableHeight;
        u32 lines[3];
        const u32 n = Lines(lines);
        FrSizeF size{0, 0};
        for (u32 i = 0; i < n; ++i) {
            const FrSizeF s = FrameMeasure(lines[i], {W, H});
            if (W > H) {
                size.w += s.w + (i ? kGap : 0);
                size.h = std::max(size.h, s.h);
            } else {
                size.w = std::max(size.w, s.w);
                size.h += s.h + kGap;
            }
        }
        if (W > H && n) size.h += kGap;
        if (const u32 box = Child(kGmMsnScoreBox); box && FrameIsVisible(box)) {
            const FrSizeF b = FrameMeasure(box, {W, H});
            // The box stands under the lines: its height adds, its width only competes. The answer
            // is then raised to the offered size, so the frame does not ask for less than it was
            // given.
            size.w = std::max(size.w, b.w);
            size.h += b.h + kGap;
        }
        *m->out = {std::max(size.w, W), std::max(size.h, H)};
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kTimer) return;
        FrameKillTimer(frameId, kTimer);
        for (u32 id : {kGmMsnScoreBox, kGmMsnClock})
            if (const u32 f = Child(id)) FrameFade(f, 0, 1, kTick, 0);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_MISSION_STATUS_MSG_BATTLE_MODE:
            case UI_MSG_PARTY_BATTLE_MODE:
                if (const auto* on = reinterpret_cast<const u32*>(w)) LeaderWait(*on);
                else LogPrintA(2, "GmMissionStatus: the leader wait without its record");
                return 0;
            case UI_MSG_PARTY_NOTICE: PartyNotice(reinterpret_cast<const PyCliNotice*>(w)); return 0;
            case UI_MSG_PARTY_STATE_ACTIVE: {
                const auto* on = reinterpret_cast<const u32*>(w);
                if (!on) {
                    LogPrintA(2, "GmMissionStatus: a party state without its record");
                    return 0;
                }
                // Only the change to inactive matters: it clears the party line, after which the
                // leader wait comes back if the battle selection is still active. LeaderWait adds
                // nothing for the leader.
                if (*on) return 0;
                Line(kGmMsnParty, nullptr);
                if (FrameIsValid(frameId) && PyCliIsBattleSelectionActive()) LeaderWait(1);
                return 0;
            }
            case UI_MSG_MISSION_STATUS_TEXT: MissionText(reinterpret_cast<const GmMissionStatusText*>(w)); return 0;
            case UI_MSG_CLOCK_REMOVED: Line(kGmMsnClock, nullptr); return 0;
            case UI_MSG_CLOCK_CHANGED: Clock(reinterpret_cast<const MsCliClockChanged*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmMissionStatus

u32 GmMissionStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmMissionStatus::CStatus>::Proc(info, w, l);
}
u32 GmMissionStatusLineProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmMissionStatus::CLine>::Proc(info, w, l);
}
