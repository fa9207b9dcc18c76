// Zone polygons: the BSP's point, segment and disc tests and the coverage
// codes against exact computations on random simple polygons (clockwise, so
// the inside lies right of each edge), and the definitions' arithmetic.

#include "base/rtl/Log.h"
#include "terrain/TrnDataKit.h"
#include "terrain/ZnDef.h"
#include "terrain/ZnZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using Poly = std::vector<float>;  // x, y pairs

// A star-shaped polygon around (cx, cy), clockwise; convex when radii agree.
Poly RandomPolygon(std::mt19937& rng, u32 n, bool convex, float cx, float cy, float size) {
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> angles(n);
    for (float& a : angles) a = u(rng) * 6.2831853f;
    // In a y-up frame falling angles run clockwise, the winding the zone code treats as having its
    // inside on the right of each edge.
    std::sort(angles.begin(), angles.end(), std::greater<float>());  // decreasing: clockwise
    Poly p;
    for (float a : angles) {
        // Equal radii put the vertices on one circle, hence convex. Otherwise each lies between
        // 0.3 and 1.0 of size from the centre, which makes notches but never brings a vertex to
        // the centre.
        const float r = convex ? size : size * (0.3f + 0.7f * u(rng));
        p.push_back(cx + r * std::cos(a));
        p.push_back(cy + r * std::sin(a));
    }
    return p;
}

u32 Count(const Poly& p) {
    return u32(p.size() / 2);
}

// Counts the edges crossed by a ray running from the point towards +x; an odd number means inside.
// Winding does not matter, so it is a check independent of the BSP's right-of-edge rule.
bool EvenOdd(const Poly& p, double x, double y) {
    bool in = false;
    for (u32 i = 0, j = Count(p) - 1; i < Count(p); j = i++) {
        const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // The half-open comparison counts a vertex shared by two edges once and skips horizontal
        // edges, so yj - yi is never zero here. For the square 0..10 and the point (5, 5), only
        // the edge at x = 10 toggles: inside.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

double SegDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
    // Clamping keeps the nearest point on the segment rather than on its infinite line; a
    // zero-length segment falls back to the distance from its first end.
    const double t = l > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Unsigned: the result is the same kind of distance inside and outside, so callers pair it with
// EvenOdd when the side matters.
double EdgeDistance(const Poly& p, double x, double y) {
    double best = INFINITY;
    for (u32 i = 0; i < Count(p); ++i) {
        const u32 j = (i + 1) % Count(p);
        best = std::fmin(best, SegDistance(x, y, p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]));
    }
    return best;
}

// The segment clipped exactly against the polygon: whether some and all of
// it lie inside; false when a piece is too short to judge.
bool ExactClip(const Poly& p, double x0, double y0, double x1, double y1, bool* some, bool* all) {
    // Collects the parameters where the segment crosses the outline, 0 and 1 included, so that
    // neighbouring values bound pieces lying on one side only.
    std::vector<double> ts = {0, 1};
    for (u32 i = 0; i < Count(p); ++i) {
        const u32 j = (i + 1) % Count(p);
        const double ax = p[2 * i], ay = p[2 * i + 1], ex = p[2 * j] - ax, ey = p[2 * j + 1] - ay;
        const double dx = x1 - x0, dy = y1 - y0, den = dx * ey - dy * ex;
        // A parallel edge has no single crossing point, and dividing by its near-zero cross
        // product would give a meaningless parameter.
        if (std::fabs(den) < 1e-12) continue;
        const double t = ((ax - x0) * ey - (ay - y0) * ex) / den, u = ((ax - x0) * dy - (ay - y0) * dx) / den;
        // Both edge ends count, so a crossing through a vertex can be recorded twice. That leaves
        // a piece of almost no length, which the length check below rejects as undecidable.
        if (t > 0 && t < 1 && u >= 0 && u <= 1) ts.push_back(t);
    }
    std::sort(ts.begin(), ts.end());
    const double len = std::hypot(x1 - x0, y1 - y0);
    *some = false;
    *all = true;
    for (size_t k = 0; k + 1 < ts.size(); ++k) {
        // After this return the two outputs describe only the pieces seen so far and must not be
        // used.
        if ((ts[k + 1] - ts[k]) * len < 1e-2) return false;
        // No crossing lies between two neighbouring cuts, so the midpoint answers for the whole
        // piece.
        const double m = (ts[k] + ts[k + 1]) / 2;
        const bool in = EvenOdd(p, x0 + m * (x1 - x0), y0 + m * (y1 - y0));
        *some = *some || in;
        *all = *all && in;
    }
    return true;
}

}  // namespace

TEST(ZnZoneTest, TheBspAgreesWithExactTestsOnRandomPolygons) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> at(-1500, 1500), radius(5, 400);
    const float rect[4] = {-4000, -4000, 4000, 4000};
    u32 checkedCells = 0, inside = 0, discs = 0;
    for (u32 round = 0; round < 40; ++round) {
        // 37 shares no factor with 98, so the 40 rounds get 40 different vertex counts within
        // 3..100: 3, 40, 77, 16 and so on.
        const u32 n = 3 + (round * 37) % 98;
        // The centre stays within 500 of the origin and the radius within 900, so vertices keep
        // within 1400 on each axis: inside the sampled range of 1500 and the terrain rectangle of
        // 4000.
        const Poly p = RandomPolygon(rng, n, round % 3 == 0, at(rng) / 3, at(rng) / 3, 900);
        std::vector<ZnBspNode> nodes, again;
        const s32 root = ZnBspBuild(&nodes, p.data(), n);
        ZnBspBuild(&again, p.data(), n);
        ASSERT_EQ(nodes.size(), again.size());
        // The same input must give the same tree byte for byte, including any padding in the
        // nodes.
        EXPECT_EQ(std::memcmp(nodes.data(), again.data(), nodes.size() * sizeof(ZnBspNode)), 0);

        for (u32 k = 0; k < 300; ++k) {
            const float x = at(rng), y = at(rng);
            // This close to an edge, float rounding may put the point on either side, so neither
            // answer would be wrong.
            if (EdgeDistance(p, x, y) <= 1e-3) continue;
            const bool in = EvenOdd(p, x, y);
            ASSERT_EQ(ZnBspPointInside(nodes, root, x, y), in) << round << " " << x << "," << y;
            inside += in;
            // Discs: never one that leaves; always one well inside.
            const float r = radius(rng);
            // The disc test may be conservative, so it is checked from two sides: a yes must be
            // true, and a yes is demanded only when the disc is clear of every edge's line.
            const bool disc = ZnBspDiscInside(nodes, root, x, y, r);
            if (disc) {
                EXPECT_TRUE(in);
                EXPECT_GE(EdgeDistance(p, x, y), r - 0.01) << round;
                ++discs;
            }
            bool clear = in;
            for (u32 i = 0; i < n && clear; ++i) {
                const u32 j = (i + 1) % n;
                const double ex = p[2 * j] - p[2 * i], ey = p[2 * j + 1] - p[2 * i + 1];
                // Distance to the edge's infinite line, not to the edge itself. A disc that fits
                // in the polygon but touches the extension of a distant edge may therefore get
                // either answer.
                const double line = std::fabs((x - p[2 * i]) * ey - (y - p[2 * i + 1]) * ex) / std::hypot(ex, ey);
                clear = line > r;
            }
            if (clear) {
                EXPECT_TRUE(disc) << round;
            }
        }
        for (u32 k = 0; k < 100; ++k) {
            const float x0 = at(rng), y0 = at(rng), x1 = at(rng), y1 = at(rng);
            if (EdgeDistance(p, x0, y0) < 1e-2 || EdgeDistance(p, x1, y1) < 1e-2) continue;
            bool some, all, wantSome, wantAll;
            if (!ExactClip(p, x0, y0, x1, y1, &wantSome, &wantAll)) continue;
            ZnBspSegment(nodes, root, x0, y0, x1, y1, &some, &all);
            EXPECT_EQ(some, wantSome) << round;
            EXPECT_EQ(all, wantAll) << round;
        }

        // Coverage codes against the rule computed from exact clips.
        ZnZoneSet set;
        ASSERT_TRUE(ZnZoneCreate(&set, rect, 0, p.data(), n, 0, 0, nullptr, nullptr));
        const IZones::Zone& z = set.zones[0];
        // Columns come in fours because a byte holds four 2-bit codes, so each row starts on a
        // byte boundary.
        EXPECT_EQ((z.coverage[2] - z.coverage[0]) % 4, 0);
        for (s32 r = z.coverage[1]; r < z.coverage[3]; ++r)
            for (s32 c = z.coverage[0]; c < z.coverage[2]; ++c) {
                const double x = c * 192.0, y = r * 192.0;
                bool nearVertex = false;
                for (u32 i = 0; i < n && !nearVertex; ++i) {
                    const double vx = p[2 * i], vy = p[2 * i + 1];
                    nearVertex = SegDistance(vx, vy, x, y, x + 192, y) < 1e-3 || SegDistance(vx, vy, x, y + 192, x + 192, y + 192) < 1e-3 ||
                                 SegDistance(vx, vy, x, y, x, y + 192) < 1e-3 || SegDistance(vx, vy, x + 192, y, x + 192, y + 192) < 1e-3;
                }
                // A vertex almost on a cell side could make the clip of that side go either way.
                if (nearVertex) continue;
                const double e[4][4] = {{x, y, x + 192, y}, {x, y + 192, x + 192, y + 192}, {x, y + 192, x, y}, {x + 192, y + 192, x + 192, y}};
                u32 want = 0, whole = 0;
                bool judged = true, partly = false;
                for (const auto& s : e) {
                    bool some, all;
                    judged = judged && ExactClip(p, s[0], s[1], s[2], s[3], &some, &all);
                    partly = partly || (some && !all);
                    whole += all;
                }
                if (!judged || EdgeDistance(p, x, y) < 1e-3) continue;
                // A side partly inside gives 1 and four sides wholly inside give 3. Otherwise the
                // cell's low corner decides between 1 and 0, so a zone lying entirely within a
                // cell, away from that corner, gives 0.
                want = partly ? 1 : whole == 4 ? 3 : EvenOdd(p, x, y) ? 1 : 0;
                const u32 cell = u32((r - z.coverage[1]) * (z.coverage[2] - z.coverage[0]) + (c - z.coverage[0]));
                // The first cell sits in the top bits: cell 5 is in byte 1, shifted down by 6 - 2
                // * 1 = 4.
                const u32 code = (set.coverage[z.coverageOffset + cell / 4] >> (6 - 2 * (cell % 4))) & 3;
                ASSERT_EQ(code, want) << round << " cell " << c << "," << r;
                ++checkedCells;
            }
    }
    // Many samples are skipped above; these floors keep the test from passing with hardly anything
    // compared.
    EXPECT_GT(checkedCells, 1000u);
    EXPECT_GT(inside, 500u);
    EXPECT_GT(discs, 100u);
}

TEST(ZnZoneTest, CoverageCases) {
    const float rect[4] = {-20000, -20000, 20000, 20000};
    ZnZoneSet set;
    // A large square around the origin (clockwise), a small one inside cell
    // (10, 10) away from its corner, and a counter-clockwise zone.
    const Poly big = {-3000, -3000, -3000, 3000, 3000, 3000, 3000, -3000};
    const Poly small = {1950, 1950, 1950, 2000, 2000, 2000, 2000, 1950};
    ASSERT_TRUE(ZnZoneCreate(&set, rect, 0, big.data(), 4, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(ZnZoneCreate(&set, rect, 0, small.data(), 4, 0, 0, nullptr, nullptr));
    // References are taken once both zones exist, since adding a zone may move the earlier ones.
    const IZones::Zone& zb = set.zones[0];
    const IZones::Zone& zs = set.zones[1];
    EXPECT_EQ(ZnZoneCoverage(set, zb, 1, 2, 2), 3u);     // wholly inside
    EXPECT_EQ(ZnZoneCoverage(set, zb, 1, 15, 3), 1u);    // 2880..3072 crosses x = 3000
    EXPECT_EQ(ZnZoneCoverage(set, zb, 1, 20, 3), 0u);    // outside the rectangle
    // Cell 10 spans 1920..2112, so the square at 1950..2000 touches none of its sides.
    EXPECT_EQ(ZnZoneCoverage(set, zs, 1, 10, 10), 0u);   // inside the cell, off its corner
    // Level 3 spans 4 x 4 coverage cells: cell (3, 0) covers 2304..3072 in x,
    // of which the zone's rectangle (up to 3072) holds all but... and cell
    // (4, 0) from 3072 lies half beyond no rectangle at all.
    EXPECT_EQ(ZnZoneCoverage(set, zb, 3, 1, 1), 3u);
    // The negative side of the origin: level-0 cell -1 (x -96..0) lies in
    // 192-unit cell -1, which the zone's west edge at -50 crosses; read
    // toward zero it would be cell 0, wholly inside, and skip the disc test.
    const Poly east = {-50, -3000, -50, 3000, 3000, 3000, 3000, -3000};
    ZnZoneSet half;
    ASSERT_TRUE(ZnZoneCreate(&half, rect, 0, east.data(), 4, 0, 0, nullptr, nullptr));
    EXPECT_EQ(ZnZoneCoverage(half, half.zones[0], 0, 0, 0), 3u);
    EXPECT_EQ(ZnZoneCoverage(half, half.zones[0], 0, 1, 1), 3u);
    EXPECT_EQ(ZnZoneCoverage(half, half.zones[0], 0, -1, 0), 1u);
    // Level-0 cell -2 spans -192..-96, wholly west of the zone, yet it shares 192-unit cell -1
    // with its neighbour and so takes the same code 1. Cell -3 falls into the next one, coded 0.
    EXPECT_EQ(ZnZoneCoverage(half, half.zones[0], 0, -2, 0), 1u);
    EXPECT_EQ(ZnZoneCoverage(half, half.zones[0], 0, -3, 0), 0u);
    EXPECT_EQ(ZnZoneCoverage(half, half.zones[0], 0, 0, -1), 3u);
    // Too few vertices or a value that is not finite: no zone.
    const Poly line = {0, 0, 10, 10};
    EXPECT_FALSE(ZnZoneCreate(&set, rect, 0, line.data(), 2, 0, 0, nullptr, nullptr));
    Poly bad = big;
    bad[3] = NAN;
    EXPECT_FALSE(ZnZoneCreate(&set, rect, 0, bad.data(), 4, 0, 0, nullptr, nullptr));
    EXPECT_FALSE(ZnZoneCreate(&set, rect, 0, big.data(), 4, 0, INFINITY, nullptr, nullptr));
    // The refused calls must not leave a partial zone behind.
    EXPECT_EQ(set.zones.size(), 2u);
}

TEST(ZnZoneTest, ALevel3CellHalfOutsideTheRectangleAnswers1) {
    // A zone as imported: rectangle columns 2..6, rows 0..4, every code 3.
    // Level-3 cells span 4 x 4 coverage cells.
    const float rect[4] = {-20000, -20000, 20000, 20000};
    ZnZoneSet set;
    // Four columns by four rows are 16 cells at 2 bits each, so 4 bytes, one per row.
    set.coverage.assign(4, 0xFF);
    const Poly box = {400, 10, 400, 700, 1100, 700, 1100, 10};
    const u32 offset = 0;
    const s32 coverage[4] = {2, 0, 6, 4};
    // Passing an offset and a rectangle makes the zone use the codes already stored in the set.
    ASSERT_TRUE(ZnZoneCreate(&set, rect, 0, box.data(), 4, 0, 0, &offset, coverage));
    EXPECT_EQ(ZnZoneCoverage(set, set.zones[0], 3, 0, 0), 1u);  // columns 0..3: half beyond
    EXPECT_EQ(ZnZoneCoverage(set, set.zones[0], 1, 3, 2), 3u);
    // 0x3F is 00 11 11 11 in bits, and the first pair belongs to the row's first column, column 2.
    set.coverage[1] = 0x3F;  // one cell coded 0 in row 1
    // This cell spans columns 4..7, of which 6 and 7 lie beyond the rectangle; the changed code in
    // column 2 is not part of it.
    EXPECT_EQ(ZnZoneCoverage(set, set.zones[0], 3, 1, 0), 1u);
    EXPECT_EQ(ZnZoneCoverage(set, set.zones[0], 1, 2, 1), 0u);
}

TEST(ZnDefTest, LevelsFadeStartsAndIds) {
    EXPECT_EQ(ZnEntryLevel(9.59f), 0u);
    // The bound belongs to the upper level: 9.6 is already level 1.
    EXPECT_EQ(ZnEntryLevel(9.6f), 1u);
    EXPECT_EQ(ZnEntryLevel(76.8f), 4u);
    EXPECT_EQ(ZnEntryLevel(500.0f), 4u);
    EXPECT_EQ(ZnEntryFadeStart(1, 2), 2416u);
    EXPECT_EQ(ZnEntryFadeStart(4, 2), 13360u);
    EXPECT_EQ(ZnEntryFadeStart(2, 0), 6796u);
    // A second argument of 5 is treated like 1.
    EXPECT_EQ(ZnEntryFadeStart(2, 5), ZnEntryFadeStart(2, 1));

    ZnZoneDefTable table;
    const std::vector<ZnEntrySource> one = {{1, 30, 0, 1, 0.2f, 0, 1}};
    ZnZoneDef* d = nullptr;
    for (u32 i = 1; i <= 5; ++i) {
        // Id 0 asks for a free id, handed out from 1 upwards.
        ASSERT_EQ(ZnDefCreate(&table, 0, u"", one, {1.0f}, {0}, {u"m"}, &d), ZnDefResult::Created);
        EXPECT_EQ(d->id, i);
        // Definition 3 alone stays without a reference, so the sweep below removes just that one.
        if (i != 3) ZnDefAddRef(d);
    }
    ZnDefDeleteUnreferenced(&table);
    EXPECT_EQ(ZnDefFind(&table, 3), nullptr);
    ASSERT_EQ(ZnDefCreate(&table, 0, u"", one, {1.0f}, {0}, {u"m"}, &d), ZnDefResult::Created);
    // The gap is filled first: 3 again, not 6.
    EXPECT_EQ(d->id, 3u);
    EXPECT_EQ(ZnDefCreate(&table, 2, u"", one, {1.0f}, {0}, {u"m"}, &d), ZnDefResult::Occupied);
    EXPECT_EQ(ZnDefCreate(&table, 65536, u"", one, {1.0f}, {0}, {u"m"}, &d), ZnDefResult::BadId);
    // An explicit id grows the table to it.
    ASSERT_EQ(ZnDefCreate(&table, 40, u"", one, {1.0f}, {0}, {u"m"}, &d), ZnDefResult::Created);
    // Slots are indexed by id, so id 40 needs 41 of them; those in between stay null, which the
    // cleanup loop has to allow for.
    EXPECT_EQ(table.defs.size(), 41u);

    // Entries placement cannot use are left out, with their models.
    {
        trnkit::LogLines lines;
        // Entries take their models from the lists in order, as many as their last number says: a
        // to d go to the first four, e and f to the last. Each of the first four has one unusable
        // value: 0.6, 5, NaN and -1. The last shows that 0.5 and 4 still pass.
        const std::vector<ZnEntrySource> mixed = {
            {1, 30, 0, 1, 0.6f, 0, 1}, {1, 30, 0, 1, 0.2f, 5, 1}, {1, NAN, 0, 1, 0.2f, 0, 1},
            {1, 30, 0, -1, 0.2f, 0, 1}, {1, 30, 0, 1, 0.5f, 4, 2}};
        ASSERT_EQ(ZnDefCreate(&table, 0, u"", mixed, {1, 1, 1, 1, 0.5f, 1}, {0, 0, 0, 0, 0, 8},
                              {u"a", u"b", u"c", u"d", u"e", u"f"}, &d),
                  ZnDefResult::Created);
        ASSERT_EQ(d->entries.size(), 1u);
        EXPECT_EQ(d->modelNames, (std::vector<std::u16string>{u"e", u"f"}));
        EXPECT_EQ(d->flags[1], 8u);
        // The surviving entry's models began at position 4 and are renumbered once the dropped
        // ones are gone.
        EXPECT_EQ(d->entries[0].firstModel, 0u);
        EXPECT_TRUE(lines.Has("cannot use"));
    }
    // Four definitions still hold the references added above; clearing them leaves none counted as
    // in use when the table is destroyed.
    for (ZnZoneDef* def : table.defs)
        if (def) def->refs = 0;
    ZnDefTableDestroy(&table);

    ZnModelTable models;
    ZnTextureAdd(&models, u"grass", 12);
    ZnTextureAdd(&models, u"GRASS", 1);
    ZnTextureAdd(&models, u"fern", 1);
    // Names match regardless of case, so the second spelling adds no entry.
    ASSERT_EQ(models.textures.size(), 2u);
    const ZnTextureEntry* g = ZnTextureFind(&models, u"Grass");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->index, 1u);
    // The first add wins: 12 gave 512 x 512, whereas the later 1 would have given 16 x 8, as it
    // does for the fern.
    EXPECT_EQ(g->width, 512u);
    EXPECT_EQ(g->height, 512u);
    EXPECT_EQ(ZnTextureFind(&models, u"fern")->width, 16u);
    EXPECT_EQ(ZnTextureFind(&models, u"fern")->height, 8u);
}
