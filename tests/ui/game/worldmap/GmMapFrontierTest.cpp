// Territory bands: the field and its zero line, the strips and their alpha,
// the texture coordinate's wrap, and when a layer is rebuilt.

#include "../../GameUi.h"

#include <cmath>

#include "ui/game/worldmap/GmMapFrontier.h"

namespace kvtest {
namespace {

// The world map's parameters, as the view's frontier sets them.
void WorldMapParameters(CMapFrontier& f) {
    // The tests expect a field of 1 / (d / 20 + 1) at distance d from a source, so the 20 sets how
    // fast it drops: about 0.286 at 50 units and 0.038 at 500. The last argument is a bias, left
    // at 0 so that two equal sources meet exactly halfway.
    f.MapFrontierSetFalloff(20.0f, 500.0f, 1000.0f, 0);
    f.MapFrontierSetCellSize(25.0f);
    // This range is compared with the other side's strength: 0.286 gives full alpha, 0.038 gives
    // none. By the same formula 0.18 is reached about 91 units from a source and 0.17 about 98.
    f.MapFrontierSetAlphaRange(0.17f, 0.18f);
}

// The mission is the key: placing the same mission again moves its source or changes its state,
// which the rebuild test relies on.
void Place(CMapFrontier& f, u32 mission, u32 state, float x, float y) {
    const float p[2] = {x, y};
    f.MapFrontierSetSource(mission, state, p);
}

struct Strips {
    std::vector<CMapFrontier::Vertex> vertices;
    std::vector<u16> indices;
};

Strips Build(const CMapFrontier& f, u32 layer, float rate = 0.5f) {
    Strips s;
    f.MapFrontierBuildStrips(f.MapFrontierContour(layer), rate, &s.vertices, &s.indices);
    return s;
}

TEST(GmMapFrontier, TwoSidesCloseTogetherMeetHalfwayWithOpaqueBandsOnTheirOwnSides) {
    CMapFrontier f;
    WorldMapParameters(f);
    Place(f, 1, 0, 0, 0);
    Place(f, 2, 1, 100, 0);
    const CMapFrontier::Sample mid = f.MapFrontierSample(0, 50, 0);
    // The difference of the two fields is 0 all along the line, so it cannot say how strong the
    // band should be; alpha is taken from the other side's strength instead.
    EXPECT_NEAR(mid.value, 0, 1e-6);
    EXPECT_NEAR(mid.other, 1.0f / (0.05f * 50 + 1), 1e-5);
    EXPECT_EQ(f.MapFrontierAlpha(mid.other), 255u);

    for (u32 layer : {0u, 1u}) {
        SCOPED_TRACE(layer);
        // Wherever the band shows, the line runs halfway. (Where the other
        // side's field ends, the difference meets zero too, unseen.)
        const std::vector<CMapFrontier::Chain> chains = f.MapFrontierContour(layer);
        ASSERT_FALSE(chains.empty());
        // Counts the visible nodes, so that the position check below cannot pass merely because no
        // node was visible.
        u32 nearPair = 0;
        for (const auto& c : chains)
            for (const auto& n : c.nodes)
                if (f.MapFrontierAlpha(n.other) > 0) {
                    ++nearPair;
                    EXPECT_NEAR(n.position[0], 50, 0.5) << n.position[1];
                }
        // The other side's strength stays above 0.17 up to about 98 units from its source, which
        // on x = 50 means y within about 84 of 0. Rows 25 apart put six or seven nodes there, so
        // five leaves some slack.
        EXPECT_GE(nearPair, 5u);
        const Strips s = Build(f, layer);
        ASSERT_FALSE(s.indices.empty());
        // Outer edges (v 1) lie 32 units towards the layer's own source.
        for (const auto& v : s.vertices) {
            if (v.v == 1 && std::fabs(v.y) < 100 && (v.colour >> 24) == 255) {
                // The line is at x = 50, so layer 0 reaches back to 50 - 32 = 18 and layer 1 to 50
                // + 32 = 82. Vertices that are not fully opaque are left out, since the line bends
                // away towards its ends.
                EXPECT_NEAR(v.x, layer == 0 ? 18 : 82, 1.0) << v.y;
            }
        }
    }
}

TEST(GmMapFrontier, BandsAreInvisibleWhereTheOtherSideIsWeakOrAbsent) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> sources;  // state, x, y
    };
    const Case cases[] = {
        {"one source alone", {{0, 0, 0}}},
        {"two sides 1000 apart", {{0, 0, 0}, {1, 1000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMapFrontier f;
        WorldMapParameters(f);
        u32 id = 1;
        for (auto [state, x, y] : c.sources) Place(f, id++, u32(state), x, y);
        // The indices are checked, not the contour: at 1000 apart the two fields still balance at
        // x = 500, but each is only 1 / 26 there, far under 0.17, so no triangle may come out.
        for (u32 layer : {0u, 1u}) EXPECT_TRUE(Build(f, layer).indices.empty());
    }
    CMapFrontier f;
    WorldMapParameters(f);
    Place(f, 1, 0, 0, 0);
    Place(f, 2, 1, 1000, 0);
    EXPECT_NEAR(f.MapFrontierSample(0, 500, 0).other, 1.0f / 26, 1e-5);
}

// Every grid edge whose two samples differ in sign carries one node, and the
// chains hold each node once, neighbours at most one cell apart.
TEST(GmMapFrontier, TheTracedLinesMatchASignTestOfTheFieldOnTheGrid) {
    CMapFrontier f;
    WorldMapParameters(f);
    f.MapFrontierSetCellSize(50.0f);
    Place(f, 1, 0, 0, 0);
    Place(f, 2, 1, 700, 100);
    Place(f, 3, 2, 300, -600);
    Place(f, 4, 0, 900, -500);
    Place(f, 5, 1, -300, -400);
    float b[4];
    u32 columns = 0, rows = 0;
    ASSERT_TRUE(f.Bounds(b, &columns, &rows));
    const float cell = 50.0f;
    for (u32 layer : {0u, 1u, 2u}) {
        SCOPED_TRACE(layer);
        // A sample of exactly 0 counts as not negative, so the empty ground outside the fields
        // falls on the positive side. The cell size here must equal the one set on the frontier,
        // or the samples miss its grid points.
        auto Negative = [&](u32 i, u32 j) {
            return f.MapFrontierSample(layer, b[0] + float(i) * cell, b[1] + float(j) * cell).value < 0;
        };
        std::vector<std::array<float, 4>> edges;  // x0, y0, x1, y1 of each crossed edge
        for (u32 j = 0; j <= rows; ++j)
            for (u32 i = 0; i <= columns; ++i) {
                const float x = b[0] + float(i) * cell, y = b[1] + float(j) * cell;
                // Each edge is pushed from its right or upper end only, so it is listed once.
                // Testing i and j first keeps the unsigned i - 1 and j - 1 from wrapping at the
                // border.
                if (i && Negative(i - 1, j) != Negative(i, j)) edges.push_back({x - cell, y, x, y});
                if (j && Negative(i, j - 1) != Negative(i, j)) edges.push_back({x, y - cell, x, y});
            }
        ASSERT_FALSE(edges.empty());
        const std::vector<CMapFrontier::Chain> chains = f.MapFrontierContour(layer);
        std::vector<u32> hits(edges.size(), 0);
        size_t nodes = 0;
        for (const auto& chain : chains) {
            nodes += chain.nodes.size();
            for (size_t k = 0; k < chain.nodes.size(); ++k) {
                const float* p = chain.nodes[k].position;
                // A node on a grid point (a sample of exactly 0 outside every
                // field) lies on two crossed edges: it takes a free one.
                size_t found = edges.size();
                for (size_t e = 0; e < edges.size(); ++e) {
                    const auto& d = edges[e];
                    if (p[0] >= d[0] - 1e-3f && p[0] <= d[2] + 1e-3f && p[1] >= d[1] - 1e-3f && p[1] <= d[3] + 1e-3f &&
                        (d[0] == d[2] ? std::fabs(p[0] - d[0]) < 1e-3f : std::fabs(p[1] - d[1]) < 1e-3f)) {
                        // A candidate is replaced only while it is already taken, and the search
                        // stops at the first free edge. If all matching edges are taken, the last
                        // one gets a second hit and the final count of 1 fails.
                        if (found == edges.size() || hits[found]) found = e;
                        if (!hits[e]) break;
                    }
                }
                ASSERT_LT(found, edges.size()) << "a node off every crossed edge at " << p[0] << "," << p[1];
                ++hits[found];
                // An open chain's last node has no successor; in a closed chain the modulo leads
                // from the last node back to the first.
                if (k + 1 < chain.nodes.size() || chain.closed) {
                    const float* q = chain.nodes[(k + 1) % chain.nodes.size()].position;
                    EXPECT_LE(std::fabs(q[0] - p[0]), cell + 1e-3f);
                    EXPECT_LE(std::fabs(q[1] - p[1]), cell + 1e-3f);
                }
            }
        }
        // Equal totals together with one hit per edge prove a one-to-one match: no crossing is
        // missed and no node is repeated.
        EXPECT_EQ(nodes, edges.size());
        for (size_t e = 0; e < edges.size(); ++e) EXPECT_EQ(hits[e], 1u) << "edge " << e;
    }
}

TEST(GmMapFrontier, ALongLineRestartsItsStripWhereTheTextureCoordinatePasses1000) {
    CMapFrontier f;
    WorldMapParameters(f);
    // A straight line along x, strong on the other side throughout: u grows
    // by 25 / 32 x 0.5 per node.
    CMapFrontier::Chain chain;
    // 3001 nodes make 3000 segments. At 0.390625 per node u reaches 1000 at node 2560 and would
    // end near 1172, so exactly one restart is due.
    for (u32 k = 0; k <= 3000; ++k) chain.nodes.push_back({{25.0f * float(k), 0}, {0, 1}, 1.0f});
    std::vector<CMapFrontier::Vertex> v;
    std::vector<u16> idx;
    f.MapFrontierBuildStrips({chain}, 0.5f, &v, &idx);
    u32 restarts = 0;
    // Vertices come in pairs, one pair per node, so a step of 2 compares the same edge of the
    // strip at neighbouring nodes.
    for (size_t k = 2; k < v.size(); k += 2) {
        EXPECT_LE(v[k].u, 1000.5f);
        if (v[k].u < v[k - 2].u) {
            ++restarts;
            // The new strip starts where the old one ended, 1000 repeats back.
            EXPECT_EQ(v[k].x, v[k - 2].x);
            EXPECT_NEAR(v[k].u, v[k - 2].u - 1000, 1e-2);
        }
    }
    EXPECT_EQ(restarts, 1u);
    // Two triangles per segment make 6 indices; the restart adds no segment of its own.
    EXPECT_EQ(idx.size(), 3000u * 6);
    // Two vertices for each of the 3001 nodes, plus one repeated pair at the restart: 6004 in all,
    // within reach of the 16-bit indices.
    EXPECT_EQ(v.size(), 3000u * 2 + 2 + 2);
}

class GmMapFrontierLayerTest : public GameUi {};

TEST_F(GmMapFrontierLayerTest, OnlyAChangeBeyondTheTolerancesRebuildsBothLayers) {
    Do([] {
        CMapFrontier f;
        WorldMapParameters(f);
        for (u32 layer : {0u, 1u}) EXPECT_EQ(f.MapFrontierBuildLayer(layer), nullptr) << "no sources, no model";
        Place(f, 1, 0, 0, 0);
        Place(f, 2, 1, 100, 0);
        for (u32 layer : {0u, 1u}) {
            HHandle m = f.MapFrontierBuildLayer(layer);
            EXPECT_NE(m, nullptr);
            // The caller owns the model it gets and has to close it. Building is also what clears
            // the layer's dirty mark.
            HandleClose(m);
            EXPECT_FALSE(f.Dirty(layer));
        }
        struct Step {
            const char* what;
            std::function<void()> change;
            bool dirty;
        };
        // The steps run in this order on one frontier and build on each other: the changes within
        // tolerance come first, and mission 2 is removed last because earlier steps still move it.
        const Step steps[] = {
            {"a move of 0.0005", [&] { Place(f, 2, 1, 100.0005f, 0); }, false},
            {"the same falloff within 0.01", [&] { f.MapFrontierSetFalloff(20.0f, 500.005f, 1000.0f, 0); }, false},
            {"the same cell size", [&] { f.MapFrontierSetCellSize(25.005f); }, false},
            {"the same alpha range", [&] { f.MapFrontierSetAlphaRange(0.171f, 0.18f); }, false},
            {"removing a mission that is none", [&] { f.MapFrontierRemoveSource(99); }, false},
            {"a move of 0.01", [&] { Place(f, 2, 1, 100.01f, 0); }, true},
            {"another state", [&] { Place(f, 2, 0, 100.01f, 0); }, true},
            {"a bias", [&] { f.MapFrontierSetFalloff(20.0f, 500.0f, 1000.0f, 0.001f); }, true},
            {"removing a source", [&] { f.MapFrontierRemoveSource(2); }, true},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.change();
            for (u32 layer : {0u, 1u}) {
                EXPECT_EQ(f.Dirty(layer), s.dirty);
                // Building again clears the mark, so the next step's result comes from its own
                // change alone.
                HandleClose(f.MapFrontierBuildLayer(layer));
            }
        }
    });
}

TEST_F(GmMapFrontierLayerTest, OnlyRegionRowTwoDrawsAndItsSetCollectsBothBands) {
    EXPECT_EQ(GmMapFrontierLayers(2), (std::vector<u32>{0, 1}));
    for (u32 kind : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) EXPECT_TRUE(GmMapFrontierLayers(kind).empty()) << kind;
    Do([] {
        CMapFrontierSet set(2);
        CMapFrontier& f = set.Frontier();
        Place(f, 1, 0, 0, 0);
        Place(f, 2, 1, 100, 0);
        std::vector<HHandle> models;
        set.MapFrontierCollectModels(&models);
        EXPECT_EQ(models.size(), 2u);
        for (HHandle m : models) HandleClose(m);
        // The same two sources that gave two models above are placed here, so the empty result
        // comes from the region row and not from a lack of sources.
        CMapFrontierSet quiet(3);
        Place(quiet.Frontier(), 1, 0, 0, 0);
        Place(quiet.Frontier(), 2, 1, 100, 0);
        models.clear();
        quiet.MapFrontierCollectModels(&models);
        EXPECT_TRUE(models.empty());
    });
}

}  // namespace
}  // namespace kvtest
