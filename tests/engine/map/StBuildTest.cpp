// Building the sight layer: the k-d tree's splitting rules, objects and hull
// sets written once, the depth limit, and queries over the built geometry
// against a test of every hull of every object.

#include "base/rtl/ByteLe.h"
#include "engine/map/PathApi.h"
#include "engine/map/StApi.h"
#include "engine/map/StBuild.h"
#include "engine/services/MsChunk.h"
#include "mapwrite/LayerWrite.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

// Every model is a box of half-size `half` (its name's number), "flat" a
// box of no size at all.
bool Boxes(const char16_t* model, std::vector<SightHull>* hulls, uintptr_t) {
    std::u16string name(model);
    if (name == u"none") return false;
    if (name == u"wall") {
        // 1000 long on x, no thickness on y, 2 high.
        SightHull h;
        h.flags = 8;
        h.planes = {1, 0, 0, -500, -1, 0, 0, -500, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0, 1, -1, 0, 0, -1, -1};
        hulls->push_back(h);
        return true;
    }
    float half = name == u"flat" ? 0.0f : float(std::stoi(std::string(name.begin(), name.end())));
    SightHull h;
    h.flags = 8;
    h.planes = {1, 0, 0, -half, -1, 0, 0, -half, 0, 1, 0, -half, 0, -1, 0, -half, 0, 0, 1, -half, 0, 0, -1, -half};
    hulls->push_back(h);
    return true;
}

struct Built {
    TArray<u8> tree{64}, objects{64}, hulls{64};
    bool ok = false;
};

Built BuildOf(const std::vector<SightItemInput>& items, const float rect[4]) {
    Built b;
    b.ok = SightBuildItems(items, rect, Boxes, 0, &b.tree, &b.objects, &b.hulls);
    return b;
}

SightItemInput At(const char16_t* model, float x, float y, float scale = 1, s32 prop = -1) {
    SightItemInput in;
    in.model = model;
    in.position[0] = x;
    in.position[1] = y;
    in.scale = scale;
    in.propId = prop;
    return in;
}

struct NodeView {
    u32 low, high;
    float split;
    std::vector<u32> items;
};
NodeView NodeAt(const TArray<u8>& tree, u32 offset) {
    const u8* p = tree.Ptr() + offset;
    NodeView n{LeGet32(p), LeGet32(p + 4), IPath::GetF(p + 8), {}};
    for (u32 i = 0; i < LeGet32(p + 12); ++i) n.items.push_back(LeGet32(p + 16 + 4 * i));
    return n;
}

const float kRect[4] = {0, 0, 1024, 1024};

TEST(SightBuild, SplittingRulesAndWhatIsWrittenOnce) {
    // An empty map: a 16-byte root, nothing else.
    Built empty = BuildOf({}, kRect);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.tree.Count(), 16u);
    EXPECT_EQ(empty.objects.Count(), 0u);
    EXPECT_EQ(empty.hulls.Count(), 0u);
    // Five small items stay at the root; the sixth splits it.
    std::vector<SightItemInput> items;
    for (int i = 0; i < 5; ++i) items.push_back(At(u"10", 100.0f + 50 * i, 100));
    Built five = BuildOf(items, kRect);
    EXPECT_EQ(NodeAt(five.tree, 0).items.size(), 5u);
    EXPECT_EQ(NodeAt(five.tree, 0).low, 0u);
    items.push_back(At(u"10", 700, 700));
    Built six = BuildOf(items, kRect);
    NodeView root = NodeAt(six.tree, 0);
    EXPECT_TRUE(root.items.empty());
    EXPECT_NE(root.low, 0u);
    EXPECT_NE(root.high, 0u);
    EXPECT_EQ(root.split, 512.0f);
    // A large object stays at a full node.
    items.push_back(At(u"400", 300, 300));
    Built large = BuildOf(items, kRect);
    EXPECT_EQ(NodeAt(large.tree, 0).items.size(), 1u);
    // An object straddling the split is listed in both children, written once;
    // two objects of one model share one hull set.
    items.push_back(At(u"10", 512, 100));
    Built straddle = BuildOf(items, kRect);
    root = NodeAt(straddle.tree, 0);
    EXPECT_EQ(straddle.objects.Count(), 56u * 8u);  // eight objects, each once
    EXPECT_EQ(LeGet32(straddle.hulls.Ptr()), 1u);   // the first set: one hull
    // Sets: "10" and "400".
    u32 sets = 0;
    for (u32 at = 0; at < straddle.hulls.Count();) {
        u32 hulls = LeGet32(straddle.hulls.Ptr() + at);
        ++sets;
        at += 4 + 4 * hulls;
        for (u32 h = 0; h < hulls; ++h) at += 8 + 16 * LeGet32(straddle.hulls.Ptr() + at + 4);
    }
    EXPECT_EQ(sets, 2u);
    // The straddling object: in both children of the root.
    // Somewhere below each child of the root.
    std::function<bool(u32)> holds = [&](u32 node) {
        NodeView n = NodeAt(straddle.tree, node);
        for (u32 i : n.items) {
            // The object placed at (512, 100) maps that point to its origin.
            const u8* o = straddle.objects.Ptr() + 56 * i;
            float lx = IPath::GetF(o + 4) * 512 + IPath::GetF(o + 8) * 100 + IPath::GetF(o + 16);
            float ly = IPath::GetF(o + 20) * 512 + IPath::GetF(o + 24) * 100 + IPath::GetF(o + 32);
            if (std::fabs(lx) < 1e-3f && std::fabs(ly) < 1e-3f) return true;
        }
        return (n.low && holds(n.low)) || (n.high && holds(n.high));
    };
    EXPECT_TRUE(holds(root.low));
    EXPECT_TRUE(holds(root.high));
}

TEST(SightBuild, PilesOfPointsStopAtDepth48) {
    std::vector<SightItemInput> items;
    for (int i = 0; i < 20; ++i) items.push_back(At(u"flat", 300, 300));
    Built b = BuildOf(items, kRect);
    ASSERT_TRUE(b.ok);
    u32 depth = 0, at = 0, leafItems = 0;
    for (u32 axis = 0;; axis ^= 1) {
        NodeView n = NodeAt(b.tree, at);
        if (!n.low && !n.high) {
            leafItems = u32(n.items.size());
            break;
        }
        at = 300 >= n.split ? n.high : n.low;
        ++depth;
        ASSERT_LT(depth, 100u);
    }
    EXPECT_EQ(depth, 48u);
    EXPECT_EQ(leafItems, 20u);
    EXPECT_EQ(b.objects.Count(), 56u * 20u);
}

// The layer from the built chunks.
SightLayer* ImportBuilt(const Built& b, const float rect[4]) {
    TArray<u8> s(256);
    IPath::Put32(&s, kSightMagic);
    IPath::Put32(&s, kSightVersion);
    const TArray<u8>* parts[3] = {&b.tree, &b.objects, &b.hulls};
    for (u32 k = 0; k < 3; ++k) {
        MsChunkWrite(MAP_FORM_BLOATED, k, parts[k]->Count(), nullptr, &s);
        for (u8 v : *parts[k]) s.Add(v);
    }
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, &s);
    return SightImport(nullptr, rect, s.Count(), s.Ptr());
}

// The world matrix as the placement gives it, inverted by Gauss-Jordan.
void ToLocalBrute(const SightItemInput& in, const float w[3], double out[3]) {
    const float *f = in.forward, *u = in.up;
    double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const double* rows[3] = {r, nullptr, nullptr};
    double fd[3] = {f[0], f[1], f[2]}, ud[3] = {u[0], u[1], u[2]};
    rows[1] = fd;
    rows[2] = ud;
    double m[3][4];
    for (int i = 0; i < 3; ++i) {
        m[i][0] = -in.scale * rows[i][0];
        m[i][1] = in.scale * rows[i][1];
        m[i][2] = -in.scale * rows[i][2];
        m[i][3] = w[i] - in.position[i];
    }
    for (int c = 0; c < 3; ++c) {
        int p = c;
        for (int r2 = c + 1; r2 < 3; ++r2)
            if (std::fabs(m[r2][c]) > std::fabs(m[p][c])) p = r2;
        for (int k = 0; k < 4; ++k) std::swap(m[c][k], m[p][k]);
        for (int r2 = 0; r2 < 3; ++r2) {
            if (r2 == c) continue;
            double k = m[r2][c] / m[c][c];
            for (int q = 0; q < 4; ++q) m[r2][q] -= k * m[c][q];
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = m[i][3] / m[i][i];
}

// Walls of no thickness across the whole map: every split on x halves a
// wall, none on y does, and a wall of no area always counts as small. The
// tree stops growing at its share of nodes, so the build ends and imports.
TEST(SightBuild, WallsOfNoThicknessAcrossTheMapKeepTheTreeSmall) {
    std::vector<SightItemInput> items;
    for (int i = 0; i < 8; ++i) items.push_back(At(u"wall", 512, 300));
    Built b = BuildOf(items, kRect);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.objects.Count(), 56u * 8u);
    EXPECT_LT(b.tree.Count(), 4u * 1024u * 1024u) << "the tree's bytes";
    SightLayer* layer = ImportBuilt(b, kRect);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->objectCount, 8u);
    SightDestroy(layer);
}

TEST(SightBuild, QueriesOverTheTreeMatchEveryHullOfEveryObject) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(50, 974), unit(-1, 1);
    std::vector<SightItemInput> items;
    std::vector<std::u16string> names = {u"20", u"35", u"60"};
    for (int i = 0; i < 40; ++i) {
        SightItemInput in = At(names[i % 3].c_str(), pos(rng), pos(rng), i % 4 == 0 ? -1.0f : 1.0f, i);
        in.position[2] = unit(rng) * 20;
        float a = unit(rng) * 3.14159f;
        in.forward[0] = std::sin(a), in.forward[1] = std::cos(a), in.forward[2] = 0;
        items.push_back(in);
    }
    Built b = BuildOf(items, kRect);
    ASSERT_TRUE(b.ok);
    SightLayer* layer = ImportBuilt(b, kRect);
    ASSERT_NE(layer, nullptr);
    for (int q = 0; q < 400; ++q) {
        float s[3] = {pos(rng), pos(rng), unit(rng) * 30}, e[3] = {pos(rng), pos(rng), unit(rng) * 30};
        float got = 1;
        u32 hit = SightQuerySegment(layer, s, e, 0, &got, 0);
        // Brute force: every object's box in its own frame.
        double best = 1;
        bool inside = false;
        for (const SightItemInput& in : items) {
            double ls[3], le[3];
            ToLocalBrute(in, s, ls);
            ToLocalBrute(in, e, le);
            float half = float(std::stoi(std::string(in.model, in.model + 2)));
            double t0 = 0, t1 = 1;
            bool miss = false;
            for (int d = 0; d < 3 && !miss; ++d) {
                double dd = le[d] - ls[d];
                if (dd == 0) {
                    miss = std::fabs(ls[d]) > half;
                    continue;
                }
                double a = (-half - ls[d]) / dd, c = (half - ls[d]) / dd;
                t0 = std::max(t0, std::min(a, c));
                t1 = std::min(t1, std::max(a, c));
                miss = t0 > t1;
            }
            if (!miss) best = std::min(best, t0);
            inside = inside || (!miss && t0 == 0);
        }
        if (inside) continue;  // a start inside a hull is no crossing
        EXPECT_EQ(hit != 0, best < 1) << "query " << q;
        if (hit && best < 1) {
            EXPECT_NEAR(got, best, 1e-3) << "query " << q;
        }
    }
    SightDestroy(layer);
}

TEST(SightBuild, FlatPlacementsAreLeftOutAndTheBloatNeedsItsFrame) {
    kvtest::LogCapture log;
    SightItemInput flat = At(u"20", 100, 100, 0);  // zero scale
    Built b = BuildOf({flat, flat, At(u"none", 200, 200)}, kRect);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.objects.Count(), 0u);
    EXPECT_EQ(log.Count("cannot be inverted"), 1u);  // once per model
    // The stored layer must have its header and end marker.
    TArray<u8> out(64);
    const u8 bad[8] = {1, 2, 3, 4, 2, 0, 0, 0};
    EXPECT_FALSE(SightBloat(8, bad, nullptr, nullptr, kRect, &out));
    mapw::Bytes stripped = mapw::SightStrippedStream();
    EXPECT_FALSE(SightBloat(u32(stripped.size() - 1), stripped.data(), nullptr, nullptr, kRect, &out));
    out.SetCount(0);
    ASSERT_TRUE(SightBloat(u32(stripped.size()), stripped.data(), nullptr, nullptr, kRect, &out));
    SightLayer* l = SightImport(nullptr, kRect, out.Count(), out.Ptr());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->tree.size(), 16u);
    SightDestroy(l);
}

}  // namespace
