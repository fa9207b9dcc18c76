/*
 * Shows one tournament as a stack of text lines: name, schedule, state, format, an optional line
 * and the type. SET stores the tournament id, and REFRESH reads its record and rewrites the lines,
 * so SET has to come first. A line whose text is null is hidden and takes no room in the stack.
 * The text builders outside the class need just the filled record fields, not the window.
 */
#include "ui/game/tournament/AtnTournamentDetail.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "const/ConstTime.h"
#include "const/ConstTournament.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "text/TextEncode.h"
#include "ui/game/tournament/AtnRecord.h"

namespace IAtnDetail {

constexpr u32 kNameLine = 61756;
constexpr u32 kOptionalLine = 63452, kTypeLine = 69946;
constexpr u32 kFormatKind0 = 59856, kFormatKind1 = 61748, kUnknownText = 3;
constexpr u32 kStateUpcoming = 59861, kStateRegistering = 59862, kStateRunning = 73510, kStateFinal = 73511,
              kStateDone = 59879, kStateLine = 62465;
constexpr u32 kScheduleKind0[3] = {76871, 76873, 76875};
constexpr u32 kScheduleMonths = 88057;
constexpr u32 kDateText = 1630, kDateShortText = 61774;
constexpr u32 kFont = 8;
constexpr float kLineMargin = 2;
// The order on screen from the top down, kept apart from the ids, which set the order of creation.
constexpr u32 kOrder[6] = {kAtnDetailName, kAtnDetailSchedule, kAtnDetailState, kAtnDetailFormat,
                           kAtnDetailOptional, kAtnDetailType};

struct Detail : UiCtlInstance {
    u32 tournament = 0;
};

u64 FileTime(u32 seconds) {
    return TimeSeconds2001ToFileTime(seconds);
}

// The bound check has to come before the table lookup; an index past the end is logged and shown
// as kUnknownText.
const u16* TypeText(const AtnTournamentFields& t) {
    if (t.typeIndex < kConstTournamentCount) return TextGet(ConstTournamentGet(t.typeIndex));
    LogPrintA(2, "AtnDetail: tournament %u has the unknown type %u", t.id, t.typeIndex);
    return TextGet(kUnknownText);
}

// Null hides the line, other text shows it, and a new layout is queued here just when that
// visibility changes. The name is a CtlText and the other lines are CtlTextMl, as OnAttach creates
// them, so the setter must match the id.
void SetLine(u32 frame, u32 id, const u16* text) {
    const u32 line = FrameGetChild(frame, id);
    if (!line) return;
    const u32 show = text ? 1 : 0;
    if (FrameIsVisible(line) != show) {
        FrameShow(line, show);
        FrameQueueLayout(frame);
    }
    if (!text) return;
    if (id == kAtnDetailName) CtlTextSetText(line, TextChars(text));
    else CtlTextMlSetText(line, TextChars(text));
}

void Refresh(Detail* d) {
    AtnTournamentFields t{};
    // A tournament that left the table keeps the block as it was; the page
    // that shows it goes back to the list.
    if (!AtnTournamentFieldsGet(d->tournament, &t)) {
        LogPrintA(3, "AtnDetail: tournament %u has no record", d->tournament);
        return;
    }
    const u32 f = d->frameId;
    // A valueE of 0 hides this line, as a scheduleText of kTextNone hides the schedule further
    // down.
    SetLine(f, kAtnDetailOptional, t.valueE ? TextFormat(kOptionalLine, {TextNum(1, t.valueE)}) : nullptr);
    SetLine(f, kAtnDetailType,
            TextFormat(kTypeLine, {TextNum(1, t.valueF), TextCoded(10, TypeText(t))}));
    SetLine(f, kAtnDetailSchedule, t.scheduleText == kTextNone ? nullptr : AtnScheduleText(t));
    SetLine(f, kAtnDetailName, AtnNameLine(t));
    const u16* format = nullptr;
    // Kinds above 1 have no format text of their own and are logged; AtnScheduleText gives them
    // the same schedule as kind 0.
    if (t.kind > 1) {
        LogPrintA(2, "AtnDetail: tournament %u has the unknown kind %u", t.id, t.kind);
        format = TextGet(kUnknownText);
    } else {
        format = TextFormat(t.kind ? kFormatKind1 : kFormatKind0, {TextNum(1, t.valueC), TextNum(2, t.valueD)});
    }
    SetLine(f, kAtnDetailFormat, format);
    const u16* state = AtnDetailStateText(t);
    SetLine(f, kAtnDetailState, state ? TextFormat(kStateLine, {TextCoded(10, state)}) : nullptr);
}

// Measuring and placing share this walk so that both arrive at the same height. Each line takes
// its measured height plus 2 above and 2 below, and the name is followed by a gap of this frame's
// own text height. With y1 at 100, a name 20 high and a text height of 12, the name lies from y 78
// to 98, the next line's space starts at 64, and the name adds 36 to the result.
float Stack(u32 frame, FrRectF* r, bool measureOnly, float width) {
    const float line = FrameGetTextHeight(frame);
    float used = 0;
    for (u32 id : kOrder) {
        const u32 c = FrameGetChild(frame, id);
        if (!c || !FrameIsVisible(c)) continue;
        const float h = FrameMeasure(c, {width, 0}).h + 2 * kLineMargin;
        used += h;
        if (!measureOnly) {
            FrameSetRect(c, {r->x0, r->y1 - h + kLineMargin}, {width, h - 2 * kLineMargin});
            r->y1 -= h;
        }
        if (id == kAtnDetailName) {
            used += line;
            if (!measureOnly) r->y1 -= line;
        }
    }
    return used;
}

}  // namespace IAtnDetail

using namespace IAtnDetail;

// Entry 0 serves months outside 1 to 12, so the index stays in range for any input.
// AtnScheduleText puts x, the joined y texts and z into slots 10, 11 and 12.
AtnScheduleMonth AtnScheduleMonthTexts(u32 month) {
    static const AtnScheduleMonth kMonths[13] = {
        {10666, {10666, 10666, 10666}, 10666},  // other
        {41160, {39732, 10696, 10690}, 10666}, {39738, {22084, 22072, 22078}, 10696},
        {10660, {10666, 41564, 39732}, 10690}, {10702, {41564, 22078, 22084}, 39738},
        {39738, {22078, 22072, 10690}, 10666}, {22066, {22084, 10690, 22078}, 39732},
        {10660, {22078, 39732, 41564}, 39738}, {10702, {10690, 22072, 10666}, 41160},
        {41564, {10696, 41160, 22066}, 39732}, {22072, {39732, 22084, 10702}, 41564},
        {41160, {22078, 10678, 22072}, 22084}, {10660, {10696, 10690, 10666}, 39732},
    };
    return kMonths[month >= 1 && month <= 12 ? month : 0];
}

const u16* AtnDateText(u32 seconds, u32 form) {
    return ConstTimeFormatFileTime(form, FileTime(seconds));
}

const u16* AtnClockText(u32 seconds) {
    return ConstTimeFormatClock(FileTime(seconds));
}

const u16* AtnNameLine(const AtnTournamentFields& t) {
    return TextFormat(kNameLine, {TextCoded(10, TextGet(t.nameText)), TextCoded(11, AtnDateText(t.startTime, 0))});
}

// Kind 1 takes its texts from the month of timeA; the three y texts are first joined through
// kScheduleMonths so that they fill slot 11 as one. Other kinds use three fixed texts. Refresh
// rules out kTextNone before it calls this.
const u16* AtnScheduleText(const AtnTournamentFields& t) {
    if (t.kind != 1)
        return TextFormat(t.scheduleText, {TextCoded(10, TextGet(kScheduleKind0[0])),
                                           TextCoded(11, TextGet(kScheduleKind0[1])),
                                           TextCoded(12, TextGet(kScheduleKind0[2]))});
    OsTimeFields utc{};
    OsTimeFileTimeToFields(&utc, FileTime(t.timeA));
    const AtnScheduleMonth m = AtnScheduleMonthTexts(utc.month);
    const u16* months = TextFormat(kScheduleMonths, {TextCoded(10, TextGet(m.y[0])), TextCoded(11, TextGet(m.y[1])),
                                                     TextCoded(12, TextGet(m.y[2]))});
    return TextFormat(t.scheduleText,
                      {TextCoded(10, TextGet(m.x)), TextCoded(11, months), TextCoded(12, TextGet(m.z))});
}

// Returns the bare state text, or null when there is none, which makes Refresh hide the line.
// State 0 shows the start time and date with the clock of timeA, and state 1 shows timeB. States 2
// to 4 look up their wording by state, valueC and valueD.
const u16* AtnDetailStateText(const AtnTournamentFields& t) {
    switch (t.state) {
        case 0:
            return TextFormat(kStateUpcoming, {TextCoded(10, AtnClockText(t.startTime)),
                                               TextCoded(11, AtnDateText(t.startTime, 1)),
                                               TextCoded(12, AtnClockText(t.timeA))});
        case 1:
            return TextFormat(kStateRegistering,
                              {TextCoded(10, AtnClockText(t.timeB)), TextCoded(11, AtnDateText(t.timeB, 1))});
        case 2:
        case 3:
        case 4:
            if (const u16* s = ConstTournamentGetStateText(t.state, t.valueC, t.valueD))
                return TextFormat(t.state == 4 ? kStateFinal : kStateRunning, {TextCoded(10, s)});
            return nullptr;
        case 5: return TextGet(kStateDone);
        default:
            LogPrintA(2, "AtnDetail: tournament %u has the unknown state %u", t.id, t.state);
            return nullptr;
    }
}

namespace IAtnDetail {

class CDetail : public Detail {
public:
    void OnAttach(uintptr_t) override {
        // The loop relies on the line ids being 0 to 5, the same six that kOrder lists.
        for (u32 id = 0; id < 6; ++id) {
            const u32 c = FrameCreate(frameId, 0x300, id, id == kAtnDetailName ? CtlTextProc : CtlTextMlProc, 0, nullptr);
            if (c && id == kAtnDetailName) FrameSetFont(c, kFont);
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            FrRectF r{0, 0, s->clientWidth, s->clientHeight};
            Stack(frameId, &r, false, s->clientWidth);
        }
    }
    void OnMeasure(uintptr_t w) override {
        FrRectF r{};
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, {m->availableWidth, Stack(frameId, &r, true, m->availableWidth)});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATN_DETAIL_MSG_REFRESH:
                // Id 0 means no tournament was set; a refresh then leaves the lines alone.
                if (tournament) Refresh(this);
                return 0;
            // Here w is the id itself, not a pointer, and the lines change at the next REFRESH.
            case ATN_DETAIL_MSG_SET: tournament = u32(w); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IAtnDetail

u32 AtnDetailProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDetail>::Proc(info, w, l);
}
