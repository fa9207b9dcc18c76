/*
 * Computes where a scaled picture lies in its window and converts points between the two.
 * PlacementFit makes the rectangle that the other two functions read; with an empty rectangle they
 * pass points through unchanged. Products are taken in 64 bits before dividing.
 */
#include "host/win/HostPlace.h"

namespace host {

Placement PlacementFit(s32 pw, s32 ph, s32 ww, s32 wh) {
    Placement p;
    p.pictureWidth = pw;
    p.pictureHeight = ph;
    if (pw <= 0 || ph <= 0 || ww <= 0 || wh <= 0) return p;
    if (pw == ww && ph == wh) {
        p.width = ww;
        p.height = wh;
        return p;
    }
    // The smaller of the two scales: pw * wh against ph * ww decides which side fills.
    if (s64(ww) * ph <= s64(wh) * pw) {
        p.width = ww;
        p.height = s32((s64(ph) * ww + pw / 2) / pw);
    } else {
        p.height = wh;
        p.width = s32((s64(pw) * wh + ph / 2) / ph);
    }
    if (p.width < 1) p.width = 1;
    if (p.height < 1) p.height = 1;
    p.x = (ww - p.width) / 2;
    p.y = (wh - p.height) / 2;
    return p;
}

bool PlacementToPicture(const Placement& p, s32 x, s32 y, s32& px, s32& py) {
    if (p.pictureWidth <= 0 || p.pictureHeight <= 0 || p.width <= 0 || p.height <= 0) {
        px = x;
        py = y;
        return true;
    }
    const s32 dx = x - p.x, dy = y - p.y;
    if (dx < 0 || dy < 0 || dx >= p.width || dy >= p.height) return false;
    px = s32(s64(dx) * p.pictureWidth / p.width);
    py = s32(s64(dy) * p.pictureHeight / p.height);
    return true;
}

void PlacementFromPicture(const Placement& p, s32 px, s32 py, s32& x, s32& y) {
    if (p.pictureWidth <= 0 || p.pictureHeight <= 0 || p.width <= 0 || p.height <= 0) {
        x = px;
        y = py;
        return;
    }
    // Aiming at the centre lets enlarged pixels survive the round trip: at double size pixel 10
    // maps to 21, and 21 maps back to 10.
    x = p.x + s32((s64(2 * px + 1) * p.width) / (2 * s64(p.pictureWidth)));
    y = p.y + s32((s64(2 * py + 1) * p.height) / (2 * s64(p.pictureHeight)));
}

}  // namespace host
