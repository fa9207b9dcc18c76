#pragma once
// The details block of a tournament (shared by the list page and the
// tournament page), and the writers of tournament times and lines.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct AtnTournamentFields;

// Details: 64 refresh, 65 tournament id.
enum : u32 {
    ATN_DETAIL_MSG_REFRESH = 64,
    ATN_DETAIL_MSG_SET = 65,
};
// Its lines, by child id; stacked 3, 0, 5, 4, 1, 2.
enum : u32 {
    kAtnDetailSchedule = 0,
    kAtnDetailOptional = 1,
    kAtnDetailType = 2,
    kAtnDetailName = 3,
    kAtnDetailFormat = 4,
    kAtnDetailState = 5,
};

u32 AtnDetailProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Times are seconds since 2001-01-01 00:00 UTC, written in local time.
const u16* AtnDateText(u32 seconds, u32 form);
const u16* AtnClockText(u32 seconds);
// The name line of a row and of the details: the name and the start date.
const u16* AtnNameLine(const AtnTournamentFields& t);
// The schedule line; kind 1 picks its texts by time A's month in UTC.
const u16* AtnScheduleText(const AtnTournamentFields& t);
// The texts X, Y1..Y3 and Z for a month 1..12 (anything else: the "other" row).
struct AtnScheduleMonth {
    u32 x, y[3], z;
};
AtnScheduleMonth AtnScheduleMonthTexts(u32 month);
// The state line's inner text (null: the line is hidden); a state past 5 has none.
const u16* AtnDetailStateText(const AtnTournamentFields& t);
