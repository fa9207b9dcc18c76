#pragma once
// The terrain record until the terrain's own record lands: the rectangle and
// the cell counts of its 96-unit height grid. The stand-in queries read it
// only through TrnStandInHeight (TrnStandIn.h).

#include "base/rtl/Types.h"

struct TrnTerrain {
    float rect[4];        // {x0, y0, x1, y1}
    u32 flags;            // the map parameters word
    u32 width, height;    // cells; vertices are one more each way
};

TrnTerrain* TrnCreate(const float rect[4], u32 flags);
void TrnDestroy(TrnTerrain* terrain);
