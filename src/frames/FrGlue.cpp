/*
 * Two helpers turn frame state into toolkit calls: one passes a left press on to the parent, the
 * other picks a tooltip side by comparing the frame's centre with the middle of the root.
 */
#include "frames/FrGlue.h"

#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"

void FrameNotifyPress(u32 frame, uintptr_t press) {
    const auto* m = reinterpret_cast<const FrMouseMsg*>(press);
    if (!m || m->button != 0 || !m->over) return;
    FrameNotifyParent(frame, (m->doubleClick & 1) ? 8 : 7, 0, 0);
}

void FramePlaceTooltipAside(u32 frame) {
    FrSizeF size{}, screen{};
    FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    FrameGetGeometry(FrameGetRoot(), nullptr, &screen, nullptr, nullptr);
    FrPointF centre{};
    FrameMapPoint(&centre, frame, {size.w / 2, size.h / 2}, FrameGetRoot());
    // A centre exactly in the middle, such as 400 of 800, fails the test and takes the second
    // placement.
    if (centre.x < screen.w / 2) FrameSetTooltipPlacement(frame, 3, 12, {0, 0});
    else FrameSetTooltipPlacement(frame, 5, 10, {0, 0});
}
