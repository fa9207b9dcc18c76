/*
 * Computes where a child goes inside a remaining rectangle and shrinks that rectangle for the next
 * child. Place does the work for both entry points: MarginsGetContentRect also moves the frame,
 * while MarginsGrowSize does the same arithmetic without moving it and adds up the space needed.
 * The rectangle carries state between calls, so the order of children matters.
 */
#include "frames/FrMargins.h"

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"

#include <algorithm>

namespace {

// Places the frame in q (moving it when place is set) and carves q.
FrSizeF Place(u32 frame, u32 flags, FrRectF* q, MarginsSpec* spec, bool place) {
    KV_ASSERTM(frame != 0 && q != nullptr, "Margins: null argument");
    KV_ASSERTM(q->x0 <= q->x1 && q->y0 <= q->y1, "Margins: invalid rectangle");
    const u32 size = spec ? spec->sizeFlags : 0;
    KV_ASSERTM(size < 64, "Margins: bad size flags");
    const float qw = q->x1 - q->x0, qh = q->y1 - q->y0;
    const float availW = (size & MARGINS_WIDTH) ? spec->width : qw;
    const float availH = (size & MARGINS_HEIGHT) ? spec->height : qh;
    FrSizeF preferred{0, 0};
    // Measuring is skipped only when both axes are settled by an exact size or a fill.
    if ((!(size & MARGINS_WIDTH) && !(flags & MARGINS_FILL_WIDTH)) ||
        (!(size & MARGINS_HEIGHT) && !(flags & MARGINS_FILL_HEIGHT)))
        preferred = FrameMeasure(frame, {availW, availH});
    float w, h;
    // Fill wins over the size flags. MARGINS_WIDTH_MIN takes the smaller value, so a spec width of
    // 100 limits a preferred 140 to 100, while MARGINS_WIDTH_MAX gives 140.
    if (flags & MARGINS_FILL_WIDTH)
        w = qw;
    else if (size & MARGINS_WIDTH)
        w = spec->width;
    else if (size & MARGINS_WIDTH_MIN)
        w = std::min(spec->width, preferred.w);
    else if (size & MARGINS_WIDTH_MAX)
        w = std::max(spec->width, preferred.w);
    else
        w = preferred.w;
    if (flags & MARGINS_FILL_HEIGHT)
        h = qh;
    else if (size & MARGINS_HEIGHT)
        h = spec->height;
    else if (size & MARGINS_HEIGHT_MIN)
        h = std::min(spec->height, preferred.h);
    else if (size & MARGINS_HEIGHT_MAX)
        h = std::max(spec->height, preferred.h);
    else
        h = preferred.h;
    float x = 0, y = 0;
    // MARGINS_CENTER serves both axes and is tested last, so LEFT with CENTER means left edge,
    // centred vertically.
    if (flags & (MARGINS_LEFT | MARGINS_FILL_WIDTH))
        x = q->x0;
    else if (flags & MARGINS_RIGHT)
        x = q->x1 - w;
    else if (flags & MARGINS_CENTER)
        x = q->x0 + (qw - w) / 2;
    else
        KV_ASSERTM(false, "No horizontal placement flags were specified.");
    if (flags & (MARGINS_BOTTOM | MARGINS_FILL_HEIGHT))
        y = q->y0;
    else if (flags & MARGINS_TOP)
        y = q->y1 - h;
    else if (flags & MARGINS_CENTER)
        y = q->y0 + (qh - h) / 2;
    else
        KV_ASSERTM(false, "No vertical placement flags were specified.");
    if (place) FrameSetRect(frame, {x, y}, {w, h});
    // Taking a filled axis leaves a rectangle of zero width at its middle. Otherwise LEFT or RIGHT
    // must be set, since MarginsInsetRect asserts when it gets no edge.
    if (flags & MARGINS_TAKE_WIDTH) {
        if (flags & MARGINS_FILL_WIDTH)
            q->x0 = q->x1 = (q->x0 + q->x1) / 2;
        else
            MarginsInsetRect(flags & (MARGINS_LEFT | MARGINS_RIGHT), q, w);
    }
    if (flags & MARGINS_TAKE_HEIGHT) {
        if (flags & MARGINS_FILL_HEIGHT)
            q->y0 = q->y1 = (q->y0 + q->y1) / 2;
        else
            MarginsInsetRect(flags & (MARGINS_BOTTOM | MARGINS_TOP), q, h);
    }
    if (spec) {
        spec->x = x;
        spec->y = y;
        spec->outWidth = w;
        spec->outHeight = h;
    }
    return {w, h};
}

}  // namespace

void MarginsInsetRect(u32 flags, FrRectF* r, float amount) {
    KV_ASSERTM(r != nullptr, "Margins: null rectangle");
    KV_ASSERTM(flags & (MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP),
               "Margins: no edge to inset");
    // Edges are moved in turn and clamped to the opposite one, so insetting 0..10 by 6 on both
    // sides gives x0 = 6, then x1 = max(4, 6) = 6.
    if (flags & MARGINS_BOTTOM) r->y0 = std::min(r->y0 + amount, r->y1);
    if (flags & MARGINS_LEFT) r->x0 = std::min(r->x0 + amount, r->x1);
    if (flags & MARGINS_RIGHT) r->x1 = std::max(r->x1 - amount, r->x0);
    if (flags & MARGINS_TOP) r->y1 = std::max(r->y1 - amount, r->y0);
}

void MarginsInsetAccum(u32 flags, FrRectF* r, float amount, FrSizeF* size) {
    KV_ASSERTM(size != nullptr, "Margins: null size");
    const float w = r ? r->x1 - r->x0 : 0, h = r ? r->y1 - r->y0 : 0;
    MarginsInsetRect(flags, r, amount);
    size->w += w - (r->x1 - r->x0);
    size->h += h - (r->y1 - r->y0);
}

float MarginsGetContentRect(u32 frame, u32 flags, FrRectF* rect, MarginsSpec* spec) {
    return Place(frame, flags, rect, spec, true).w;
}

void MarginsGrowSize(u32 frame, u32 flags, FrRectF* rect, FrSizeF* size, MarginsSpec* spec) {
    KV_ASSERTM(size != nullptr, "Margins: null size");
    const FrSizeF used = Place(frame, flags, rect, spec, false);
    // Widths that are taken add up, others overlap and need the widest: 50 and a child of 30 give
    // 80 or 50.
    size->w = (flags & MARGINS_TAKE_WIDTH) ? size->w + used.w : std::max(size->w, used.w);
    size->h = (flags & MARGINS_TAKE_HEIGHT) ? size->h + used.h : std::max(size->h, used.h);
}
