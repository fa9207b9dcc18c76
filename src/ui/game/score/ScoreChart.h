#pragma once
// The score chart window: per team, how one of three score values went over
// the match, drawn as a line in the team's colour over a time axis, with a
// drop list of the value and a scroll bar through the match. The chart child
// draws itself and follows the score history of the character client. Game
// thread only.

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the window.
enum : u32 {
    kScoreChartHistory = 0,
    kScoreChartModes = 1,
    kScoreChartScroll = 2,
};
// Messages: the window's and the chart's team visibility (wparam const
// ScoreChartTeamShow*); the chart's mode (wparam 0..2) and scroll offset
// (wparam, units).
enum : u32 {
    SCORE_CHART_MSG_TEAM_SHOW = 64,
    SCORE_HISTORY_MSG_MODE = 65,
    SCORE_HISTORY_MSG_OFFSET = 66,
    SCORE_HISTORY_MSG_STATE = 67,  // lparam ScoreHistoryState* out
};
// The chart's notification to the window: wparam the extent.
constexpr u32 kScoreHistoryNotifyExtent = 6;

struct ScoreChartTeamShow {
    u32 position;
    u32 visible;
};
// What the chart holds, for readers (tests).
struct ScoreHistoryState {
    float width, height;
    u32 mode, offset, dirty;
    u32 teams, visibleTeams;
    u32 labels;       // in view
    u32 cachedLabels;
    u32 labelBuilds;  // label texts made since the chart was created
    u32 vertices[8];  // per team position, after the last rebuild
    float top[8];     // the highest vertex of each line, after the last rebuild
};

// The program-wide mode the next chart starts with (0..2; first 2).
u32 ScoreChartMode();
// "%02u:%02u" below an hour, "%u:%02u:%02u" from an hour on.
std::u16string ScoreHistoryLabel(u32 seconds);
// The chart's extent for a sample count: 2 x count - floor(width), at least 0.
u32 ScoreHistoryExtent(u32 samples, float width);

u32 ScoreChartProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ScoreHistoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
