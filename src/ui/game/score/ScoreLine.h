#pragma once
// One team's line of the score chart as a ribbon 3 units wide over a series
// of sample values (0..255 charted bottom to top), drawn from the chart's
// scroll offset on. A plain function over its inputs: the chart locks its
// vertex set for the counts, then fills it. No state; any thread.

#include "base/rtl/Types.h"

// {x, y, 0, 0, 0}, as the chart's vertex format keeps them.
struct ScoreLineVertex {
    float x, y, z, u, v;
};

constexpr float kScoreSampleStep = 32.0f / 15.0f;  // units between drawn samples
constexpr float kScoreChartFloor = 12.0f;          // the time axis below the values
// The most vertices 16-bit indices reach, as 3k - 2.
constexpr u32 kScoreLineMaxVertices = 65533;

// Vertices of a line of n samples at a scroll offset in a chart of the width:
// 0 when fewer than two samples are in view.
u32 ScoreLineVertexCount(u32 samples, float width, u32 offset);
// 3v - 6 for v >= 4, else 0.
u32 ScoreLineIndexCount(u32 vertices);
// Fills exactly `vertices` vertices and `indices` indices (the counts above;
// anything else fills nothing and answers false).
bool ScoreLineBuild(const u32* samples, u32 count, float width, float height, u32 offset, ScoreLineVertex* vertexOut,
                    u32 vertices, u16* indexOut, u32 indices);
// The chart height of a sample value; values above 255 stand at the top.
float ScoreLineY(u32 value, float height);
