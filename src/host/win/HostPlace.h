#pragma once
// Where a presented picture lies in the window that shows it. A picture of the
// window's own size fills it; another (a full-screen back buffer on a display
// of another size) is scaled to fit, keeping its shape, and centred, with black
// bars beside or above and below it. Pointer positions go through the same
// placement both ways, so that the picture's pixel under the pointer is the
// one the program is told about.

#include "base/rtl/Types.h"

namespace host {

struct Placement {
    s32 pictureWidth = 0, pictureHeight = 0;  // 0: nothing presented yet
    s32 x = 0, y = 0, width = 0, height = 0;  // the picture's rectangle in the window
};

// The placement of a picture of pw x ph in a window of ww x wh.
Placement PlacementFit(s32 pw, s32 ph, s32 ww, s32 wh);
// A window point to the picture's pixel under it; false on a bar (or before
// anything was presented, where the point passes unchanged).
bool PlacementToPicture(const Placement& p, s32 x, s32 y, s32& px, s32& py);
// A picture pixel to the window point at its centre.
void PlacementFromPicture(const Placement& p, s32 px, s32 py, s32& x, s32& y);

}  // namespace host
