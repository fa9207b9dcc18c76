#pragma once
// The tournament window's layouts carve rectangles by line heights that a
// small window may not hold; what is left never turns inside out.

#include <algorithm>

#include "frames/FrTypes.h"

inline void AtnRectFit(FrRectF* r) {
    r->x1 = std::max(r->x0, r->x1);
    r->y1 = std::max(r->y0, r->y1);
}
