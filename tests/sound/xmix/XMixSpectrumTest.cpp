#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <cmath>
#include <complex>
#include <random>
#include <set>
#include <vector>

#include "XMixRunning.h"
#include "XMixVoiceRig.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_geometry.h"
#include "sound/xmix/xmix_spectrum.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

using xmixtest::VoiceRig;

// The clipped magnitude of bin k of the windowed block, in double precision.
double NaiveBin(const std::vector<float>& x, u32 k, s32 window) {
    const size_t n = x.size();
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double p = 2.0 * M_PI * double(i) / double(n);
        double w = 1.0;
        switch (window) {
        case 1: w = 1.0 - std::fabs(2.0 * double(i) / double(n) - 1.0); break;
        case 2: w = 0.54 - 0.46 * std::cos(p); break;
        case 3: w = 0.5 * (1.0 - std::cos(p)); break;
        case 4: w = 0.42 - 0.5 * std::cos(p) + 0.08 * std::cos(2.0 * p); break;
        case 5: w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2.0 * p) - 0.01168 * std::cos(3.0 * p); break;
        default: break;
        }
        // Every sample starts with an imaginary part of 1e-8.
        sum += std::complex<double>(w * double(x[i]) / double(n), double(1e-8f)) * std::polar(1.0, -p * double(k));
    }
    return std::min(1.0, 2.5 * std::abs(sum));
}

TEST(XMixSpectrum, MatchesADirectTransformForEveryWindow) {
    const u32 n = 1024;
    std::vector<float> x(n);
    for (u32 i = 0; i < n; ++i) {
        x[i] = float(0.3 * std::sin(2.0 * M_PI * 37.0 * i / n) + 0.2 * std::cos(2.0 * M_PI * 201.3 * i / n));
    }
    // The ring starts mid-way: the newest n samples wrap around its end.
    std::vector<float> ring(2 * n);
    for (u32 i = 0; i < n; ++i) ring[(i + 1500) % (2 * n)] = x[i];
    for (s32 window = 0; window <= 6; ++window) {
        std::vector<float> values(n / 2, -1.0f);
        ASSERT_EQ(XMixFftSpectrum(ring.data(), 1500, 2 * n, values.data(), n, 0, 1, window), kXMixOk);
        for (u32 k = 0; k + 1 < n / 2; ++k) {
            ASSERT_NEAR(values[k], NaiveBin(x, k, window == 6 ? 0 : window), 1e-4) << window << " bin " << k;
        }
        EXPECT_EQ(values[n / 2 - 1], 0.0f);
    }
    // The largest size, at a spread of bins.
    const u32 big = 16384;
    std::vector<float> y(big);
    for (u32 i = 0; i < big; ++i) y[i] = float(0.4 * std::sin(2.0 * M_PI * 1000.5 * i / big));
    std::vector<float> values(big / 2);
    ASSERT_EQ(XMixFftSpectrum(y.data(), 0, big, values.data(), big, 0, 1, 3), kXMixOk);
    for (u32 k = 0; k + 1 < big / 2; k += 97) ASSERT_NEAR(values[k], NaiveBin(y, k, 3), 1e-4) << k;
    for (u32 k : {999u, 1000u, 1001u, 1002u}) ASSERT_NEAR(values[k], NaiveBin(y, k, 3), 1e-4) << k;
}

TEST(XMixSpectrum, AFullScaleSineLightsItsBinAndTheChannelAnswersItsCounts) {
    VoiceRig rig(1024);
    // A sine at bin 16 of 1024 that loops whole.
    std::vector<float> sine(1024);
    for (u32 i = 0; i < 1024; ++i) sine[i] = float(std::sin(2.0 * M_PI * 16.0 * i / 1024.0));
    SampleSoftware* sample = rig.sample(kXMixFormatFloat, 1, 1024, sine.data());
    sample->mode = kXMixModeLoopNormal;
    ChannelSoftware* v = rig.voices[0];
    std::vector<float> values(16385);
    EXPECT_EQ(v->getWaveData(values.data(), 16, 0), kXMixErrInvalidHandle);  // nothing played yet
    rig.play(0, sample);
    EXPECT_EQ(v->getSpectrum(values.data(), 32, 0, 0), kXMixErrInvalidParam);
    EXPECT_EQ(v->getSpectrum(values.data(), 512, 1, 0), kXMixErrInvalidParam);  // a mono sound
    EXPECT_EQ(v->getWaveData(values.data(), 16, 0), kXMixOk);  // makes the history
    for (s32 i = 0; i < 17; ++i) rig.mix(1024);
    ASSERT_EQ(v->getSpectrum(values.data(), 512, 0, 0), kXMixOk);
    EXPECT_NEAR(values[16], 1.0f, 1e-6);
    for (u32 k = 0; k < 511; ++k) {
        if (k != 16) {
            ASSERT_LT(values[k], 1e-3) << k;
        }
    }
    EXPECT_EQ(v->getSpectrum(values.data(), 64, 0, 0), kXMixOk);
    ASSERT_EQ(v->getWaveData(values.data(), 16384, 0), kXMixOk);
    for (u32 i = 0; i < 16384; ++i) ASSERT_EQ(values[i], sine[i % 1024]) << i;
    EXPECT_EQ(v->getWaveData(values.data(), 16385, 0), kXMixErrInvalidParam);
    EXPECT_EQ(v->getWaveData(values.data(), 16, 1), kXMixErrInvalidParam);
}

// A square of side 2 at z, facing -z (vertices counter-clockwise seen from -z).
struct Square {
    Square(float z, float direct, u32 extra = 0) {
        const float v[12] = {-1, -1, z, -1, 1, z, 1, 1, z, 1, -1, z};
        std::copy(std::begin(v), std::end(v), vertices);
        polygon.flags = 4 | extra;
        polygon.directOcclusion = direct;
        polygon.reverbOcclusion = direct;
        polygon.vertices = vertices;
    }
    float vertices[12];
    GeometryPolygon polygon = {};
};

struct World {
    World() {
        std::memset(&geometry, 0, sizeof(geometry));
        const float origin[3] = {0, 0, 0};
        GeometryTreeInit(&geometry.tree, origin, 0.01f);
        for (s32 i = 0; i < 3; ++i) geometry.rotation[4 * i] = geometry.inverse[4 * i] = 1.0f;
    }
    ~World() { GeometryTreeRelease(&geometry.tree); }
    void add(Square& s) {
        s.polygon.dirtyNext = geometry.dirty;
        geometry.dirty = &s.polygon;
    }
    GeometrySegment line(float x, float y, float z0, float z1) {
        GeometrySegment s = {{x, y, z0}, {x, y, z1}, 1.0f, 1.0f};
        GeometryTestLine(&geometry, &s);
        return s;
    }
    GeometryObject geometry;
};

TEST(XMixGeometry, PolygonsOccludeTheLinesThroughThem) {
    World world;
    Square near(1.0f, 0.5f, kGeometryDoubleSided), far(2.0f, 0.5f, kGeometryDoubleSided);
    world.add(near);
    world.add(far);
    ASSERT_EQ(GeometryUpdate(&world.geometry), kXMixOk);
    EXPECT_FALSE(near.polygon.flags & kGeometryDegenerate);
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 3).direct, 0.25f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 3, 0).direct, 0.25f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 1.5f).direct, 0.5f);
    EXPECT_FLOAT_EQ(world.line(5, 0, 0, 3).direct, 1.0f);
    // Through a vertex and along an edge count as inside.
    EXPECT_FLOAT_EQ(world.line(1, 1, 0, 1.5f).direct, 0.5f);
    EXPECT_FLOAT_EQ(world.line(1, 0, 0, 1.5f).direct, 0.5f);
    // The world box covers both polygons.
    EXPECT_LE(world.geometry.worldMin[2], 1.0f);
    EXPECT_GE(world.geometry.worldMax[2], 2.0f);
    // A moved geometry tests in its own space.
    world.geometry.position[0] = 10.0f;
    EXPECT_FLOAT_EQ(world.line(10, 0, 0, 3).direct, 0.25f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 3).direct, 1.0f);
}

TEST(XMixGeometry, SingleSidedStoppingAndDegeneratePolygons) {
    World world;
    Square front(1.0f, 0.5f);  // single-sided, normal towards -z
    world.add(front);
    ASSERT_EQ(GeometryUpdate(&world.geometry), kXMixOk);
    EXPECT_NEAR(front.polygon.normal[2], -1.0f, 1e-6);
    // From its front (start at -z, in front of a -z normal) nothing occludes.
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 3).direct, 1.0f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 3, 0).direct, 0.5f);

    // Below 0.05 the rest is not tested.
    std::vector<Square> walls;  // outlives the tree that indexes them
    walls.reserve(4);
    World stack;
    for (s32 i = 0; i < 4; ++i) walls.emplace_back(1.0f + float(i), 0.9f, kGeometryDoubleSided);
    for (Square& s : walls) stack.add(s);
    ASSERT_EQ(GeometryUpdate(&stack.geometry), kXMixOk);
    GeometrySegment s = {{0, 0, 0}, {0, 0, 5}, 1.0f, 1.0f};
    EXPECT_EQ(GeometryTestLine(&stack.geometry, &s), 0);
    EXPECT_FLOAT_EQ(s.direct, 0.1f * 0.1f);
    EXPECT_EQ(s.start[2], 0.0f);  // the segment's points come back as they were

    // All vertices on a line: degenerate, the normal left as summed (zero).
    float line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    GeometryPolygon flat = {};
    flat.flags = 3;
    flat.vertices = line;
    World other;
    other.geometry.dirty = &flat;
    ASSERT_EQ(GeometryUpdate(&other.geometry), kXMixOk);
    EXPECT_TRUE(flat.flags & kGeometryDegenerate);
    EXPECT_EQ(flat.normal[0], 0.0f);
    // A polygon taken out of the tree no longer occludes; the rest still do.
    GeometryTreeRemove(&walls[1].polygon.item);
    for (Square& w : walls) w.polygon.directOcclusion = w.polygon.reverbOcclusion = 0.5f;
    GeometrySegment again = {{0, 0, 0}, {0, 0, 5}, 1.0f, 1.0f};
    EXPECT_EQ(GeometryTestLine(&stack.geometry, &again), 1);
    EXPECT_FLOAT_EQ(again.direct, 0.125f);
    // Inactive polygons are left out when refreshed.
    walls[2].polygon.flags |= kGeometryInactive;
    stack.add(walls[2]);
    ASSERT_EQ(GeometryUpdate(&stack.geometry), kXMixOk);
    GeometrySegment third = {{0, 0, 0}, {0, 0, 5}, 1.0f, 1.0f};
    GeometryTestLine(&stack.geometry, &third);
    EXPECT_FLOAT_EQ(third.direct, 0.25f);
}

// Tree items with boxes of their own, on a tree of 2^20 cells per unit.
struct Boxes {
    Boxes() {
        const float origin[3] = {0, 0, 0};
        GeometryTreeInit(&tree, origin, 1.0f / 1024.0f);
    }
    ~Boxes() { GeometryTreeRelease(&tree); }
    GeometryTreeItem* add(float x, float y, float z, float extent) {
        auto item = std::make_unique<GeometryTreeItem>();
        *item = {};
        place(item.get(), x, y, z, extent);
        EXPECT_EQ(GeometryTreeInsert(&tree, item.get()), kXMixOk);
        items.push_back(std::move(item));
        return items.back().get();
    }
    static void place(GeometryTreeItem* item, float x, float y, float z, float extent) {
        const float c[3] = {x, y, z};
        for (s32 i = 0; i < 3; ++i) {
            item->boxMin[i] = c[i] - extent * 0.5f;
            item->boxMax[i] = c[i] + extent * 0.5f;
        }
    }
    GeometryTree tree;
    std::vector<std::unique_ptr<GeometryTreeItem>> items;
};

constexpr u32 kCell = 1u << 20;  // one unit

TEST(XMixGeometry, TheTreeSplitsAtTheHighestDifferingCellBitAndHangsWhatStraddles) {
    Boxes b;
    GeometryTreeItem* a = b.add(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(a->size, kCell);
    EXPECT_EQ(a->key[0], (1u << 30) + kCell / 2);
    EXPECT_EQ(b.tree.root, a);
    // 8 units along x: the keys differ first in bit 2^23 of x.
    GeometryTreeItem* far = b.add(8.5f, 0.5f, 0.5f, 1.0f);
    GeometryTreeItem* root = b.tree.root;
    ASSERT_TRUE(root->flags & kGeometryItemInternal);
    EXPECT_EQ(root->splitAxis, 0u);
    EXPECT_EQ(root->size, kCell << 3);
    EXPECT_EQ(root->child[0], a);
    EXPECT_EQ(root->child[1], far);
    // 4 units along y from a: a split on y below the root, on a's side.
    GeometryTreeItem* up = b.add(0.5f, 4.5f, 0.5f, 1.0f);
    GeometryTreeItem* side = root->child[0];
    ASSERT_TRUE(side->flags & kGeometryItemInternal);
    EXPECT_EQ(side->splitAxis, 1u);
    EXPECT_EQ(side->size, kCell << 2);
    EXPECT_EQ(side->child[0], a);
    EXPECT_EQ(side->child[1], up);
    EXPECT_EQ(side->parent, root);
    // A box larger than the root's split hangs at the root.
    GeometryTreeItem* big = b.add(4.0f, 4.0f, 0.5f, 16.0f);
    EXPECT_EQ(root->items, big);
    EXPECT_EQ(big->parent, root);
    EXPECT_EQ(root->treeMin[0], -4.0f);
    EXPECT_EQ(root->treeMax[1], 12.0f);
    // A smaller box in a's cell takes a's place; a, and one of a's size, hang at it.
    GeometryTreeItem* small = b.add(0.5f, 0.5f, 0.5f, 0.25f);
    GeometryTreeItem* twin = b.add(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(side->child[0], small);
    EXPECT_EQ(small->items, a);
    EXPECT_EQ(a->nextItem, twin);
    EXPECT_EQ(a->parent, small);
    EXPECT_EQ(small->treeMax[0], 1.0f);

    // A move inside its cell only refits.
    Boxes::place(up, 0.6f, 4.5f, 0.5f, 1.0f);
    EXPECT_EQ(GeometryTreeMove(&b.tree, up), kXMixOk);
    EXPECT_TRUE(up->flags & kGeometryItemMoved);
    EXPECT_EQ(side->child[1], up);
    EXPECT_FLOAT_EQ(side->treeMax[0], 1.1f);

    // Removing far collapses the root: side takes its place, the node goes
    // to the free list and what hung at the root hangs at the new one.
    GeometryTreeRemove(far);
    EXPECT_FALSE(far->flags & kGeometryItemInTree);
    EXPECT_EQ(b.tree.root, side);
    EXPECT_EQ(side->parent, nullptr);
    EXPECT_EQ(b.tree.freeNodes, root);
    EXPECT_EQ(side->items, big);
    // Removing the leaf that others hang at puts them back in the tree.
    GeometryTreeRemove(small);
    EXPECT_EQ(side->child[0], a);
    EXPECT_EQ(a->items, twin);
    // The free node is used again.
    b.add(0.5f, 0.5f, 2.5f, 1.0f);
    EXPECT_EQ(b.tree.freeNodes, nullptr);
}

// Boxes of the item and its subtree hold what lies below; every item is
// reached once.
void CheckTree(const GeometryTree& tree, std::set<const GeometryTreeItem*>* seen) {
    std::vector<const GeometryTreeItem*> stack;
    if (tree.root) stack.push_back(tree.root);
    auto inside = [](const GeometryTreeItem* outer, const float* lo, const float* hi) {
        for (s32 i = 0; i < 3; ++i) {
            if (lo[i] < outer->treeMin[i] || hi[i] > outer->treeMax[i]) return false;
        }
        return true;
    };
    while (!stack.empty()) {
        const GeometryTreeItem* n = stack.back();
        stack.pop_back();
        if (!(n->flags & kGeometryItemInternal)) {
            ASSERT_TRUE(seen->insert(n).second);
            ASSERT_TRUE(inside(n, n->boxMin, n->boxMax));
        }
        for (const GeometryTreeItem* i = n->items; i; i = i->nextItem) {
            ASSERT_EQ(i->parent, n);
            ASSERT_GE(i->size, n->size);
            ASSERT_TRUE(inside(n, i->treeMin, i->treeMax));
            stack.push_back(i);
        }
        for (const GeometryTreeItem* c : n->child) {
            if (!(n->flags & kGeometryItemInternal)) {
                ASSERT_EQ(c, nullptr);
                continue;
            }
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(c->parent, n);
            ASSERT_TRUE(inside(n, c->treeMin, c->treeMax));
            stack.push_back(c);
        }
    }
}

// Whether a segment meets a box, by sampling the clipped parameter range.
bool Meets(const GeometrySegment& s, const GeometryTreeItem* item) {
    double t0 = 0.0, t1 = 1.0;
    for (s32 i = 0; i < 3; ++i) {
        const double d = double(s.end[i]) - double(s.start[i]);
        if (d == 0.0) {
            if (s.start[i] < item->boxMin[i] || s.start[i] > item->boxMax[i]) return false;
            continue;
        }
        double a = (item->boxMin[i] - s.start[i]) / d, b = (item->boxMax[i] - s.start[i]) / d;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t0 <= t1;
}

TEST(XMixGeometry, RandomInsertsMovesAndRemovesKeepEveryItemReachable) {
    std::mt19937 random(106);
    std::uniform_real_distribution<float> at(-50.0f, 50.0f);
    std::uniform_real_distribution<float> extent(0.01f, 30.0f);
    Boxes b;
    std::vector<GeometryTreeItem*> live;
    for (s32 i = 0; i < 300; ++i) live.push_back(b.add(at(random), at(random), at(random), extent(random)));
    for (s32 round = 0; round < 400; ++round) {
        GeometryTreeItem* x = live[random() % live.size()];
        const u32 what = random() % 3;
        if (what == 0) {
            GeometryTreeRemove(x);
            live.erase(std::find(live.begin(), live.end(), x));
            live.push_back(b.add(at(random), at(random), at(random), extent(random)));
        } else {
            // Small steps mostly stay in the cell, large ones leave it.
            const float step = what == 1 ? 0.001f : 20.0f;
            Boxes::place(x, (x->boxMin[0] + x->boxMax[0]) * 0.5f + step, (x->boxMin[1] + x->boxMax[1]) * 0.5f,
                         (x->boxMin[2] + x->boxMax[2]) * 0.5f, x->boxMax[0] - x->boxMin[0]);
            ASSERT_EQ(GeometryTreeMove(&b.tree, x), kXMixOk);
        }
    }
    std::set<const GeometryTreeItem*> seen;
    CheckTree(b.tree, &seen);
    EXPECT_EQ(seen, std::set<const GeometryTreeItem*>(live.begin(), live.end()));
    // The traversal visits exactly the items whose boxes a segment meets.
    for (s32 k = 0; k < 200; ++k) {
        GeometrySegment s = {{at(random), at(random), at(random)}, {at(random), at(random), at(random)}, 1, 1};
        std::set<const GeometryTreeItem*> visited, expected;
        GeometryTreeTraverse(
            &b.tree, &s,
            [](GeometryTreeItem* item, GeometrySegment*, void* user) {
                static_cast<std::set<const GeometryTreeItem*>*>(user)->insert(item);
                return true;
            },
            &visited);
        for (const GeometryTreeItem* x : live) {
            if (Meets(s, x)) expected.insert(x);
        }
        ASSERT_EQ(visited, expected) << k;
    }
}

TEST(XMixGeometry, TheSystemsOcclusionQueryTracesEveryGeometry) {
    VoiceRig rig;
    XMixGeometryManager* m = &rig.system->geometry;
    EXPECT_EQ(m->system, rig.system);
    World near, far;
    Square one(1.0f, 0.5f, kGeometryDoubleSided), two(1.0f, 0.5f, kGeometryDoubleSided);
    one.polygon.reverbOcclusion = 0.25f;
    near.add(one);
    far.add(two);
    far.geometry.position[2] = 1.0f;  // its square stands at z 2
    ASSERT_EQ(XMixGeometryAdd(m, &near.geometry), kXMixOk);
    ASSERT_EQ(XMixGeometryAdd(m, &far.geometry), kXMixOk);
    EXPECT_EQ(m->count, 2);
    EXPECT_TRUE(m->changed);
    const XMixVector from = {0, 0, 0}, to = {0, 0, 3}, beside = {5, 0, 3};
    float direct = -1, reverb = -1;
    ASSERT_EQ(XMixOcclusionQuery(rig.system, &from, &to, &direct, &reverb), kXMixOk);
    EXPECT_FLOAT_EQ(direct, 0.75f);
    EXPECT_FLOAT_EQ(reverb, 1.0f - 0.75f * 0.5f);
    EXPECT_TRUE(one.polygon.hit && two.polygon.hit);
    // The next query forgets the hits of the last.
    ASSERT_EQ(XMixOcclusionQuery(rig.system, &from, &beside, &direct, nullptr), kXMixOk);
    EXPECT_FLOAT_EQ(direct, 0.0f);
    EXPECT_FALSE(one.polygon.hit || two.polygon.hit);
    EXPECT_EQ(m->hits, nullptr);
    // A geometry that moves away no longer occludes; a removed one neither.
    far.geometry.position[0] = 100.0f;
    ASSERT_EQ(GeometryUpdate(&far.geometry), kXMixOk);
    ASSERT_EQ(XMixOcclusionQuery(rig.system, &from, &to, &direct, nullptr), kXMixOk);
    EXPECT_FLOAT_EQ(direct, 0.5f);
    XMixGeometryRemove(m, &near.geometry);
    EXPECT_EQ(m->count, 1);
    EXPECT_FALSE(one.polygon.hit);
    ASSERT_EQ(XMixOcclusionQuery(rig.system, &from, &to, &direct, nullptr), kXMixOk);
    EXPECT_FLOAT_EQ(direct, 0.0f);
    EXPECT_EQ(XMixOcclusionQuery(rig.system, nullptr, &to, &direct, nullptr), kXMixErrInvalidParam);
    XMixGeometryRemove(m, &far.geometry);
    EXPECT_EQ(m->count, 0);
}

TEST(XMixGeometry, AChannelBehindAWallTakesItsOcclusionFromTheGeometryAndEasesToIt) {
    xmixtest::Running s(4);
    World wall;
    Square one(1.0f, 0.5f, kGeometryDoubleSided);
    wall.add(one);
    ASSERT_EQ(XMixGeometryAdd(&s.system->geometry, &wall.geometry), kXMixOk);
    const std::vector<s16> tone(4800, 1000);
    XMix::Channel ch = s.play(s.pcm(tone, 1, kXMixModeSoftware | kXMixMode3D | kXMixModeLoopNormal));
    XMixChannelObject* c = s.object(ch);
    // Listener 0 at the origin, the source behind the square at z 1.
    const XMixVector behind = {0, 0, 3}, beside = {5, 0, 3};
    ASSERT_EQ(ch.set3DAttributes(&behind, nullptr), kXMixOk);
    ASSERT_EQ(XMixChannelUpdate(c, 100), kXMixOk);
    EXPECT_FLOAT_EQ(c->directOcclusionTarget, 0.5f);
    EXPECT_NEAR(c->directOcclusion, 0.2f, 1e-6f) << "0.002 a millisecond towards the target";
    ASSERT_EQ(XMixChannelUpdate(c, 200), kXMixOk);
    EXPECT_FLOAT_EQ(c->directOcclusion, 0.5f) << "never past it";
    // Moved clear of the wall, the target drops to 0.
    ASSERT_EQ(ch.set3DAttributes(&beside, nullptr), kXMixOk);
    ASSERT_EQ(XMixChannelUpdate(c, 100), kXMixOk);
    EXPECT_FLOAT_EQ(c->directOcclusionTarget, 0.0f);
    EXPECT_NEAR(c->directOcclusion, 0.3f, 1e-6f);
    XMixGeometryRemove(&s.system->geometry, &wall.geometry);
}

TEST(XMixGeometry, TheReverbPathIsOccludedBetweenTheSourceAndTheReverb) {
    xmixtest::Running s(4);
    World wall;
    Square one(1.0f, 0.5f, kGeometryDoubleSided);
    one.polygon.reverbOcclusion = 0.25f;
    wall.add(one);
    ASSERT_EQ(XMixGeometryAdd(&s.system->geometry, &wall.geometry), kXMixOk);
    const std::vector<s16> tone(4800, 1000);
    XMix::Channel ch = s.play(s.pcm(tone, 1, kXMixModeSoftware | kXMixMode3D | kXMixModeLoopNormal));
    XMixChannelObject* c = s.object(ch);
    // A 3-D reverb at the origin: minimum 10, maximum 20, span 10.
    XMixReverbObject room;
    XMixReverbInit(&room);
    ASSERT_EQ(XMixReverbSetup(&room, s.system, true, 1), kXMixOk);
    room.minDistance = 10;
    room.maxDistance = 20;
    room.span = 10;
    struct Case {
        XMixReverbObject* reverb;
        XMixVector source;
        float gain;
    } cases[] = {
        {&s.system->secondReverb, {0, 0, 3}, 0.75f},        // behind the square: its reverb transmission
        {&s.system->secondReverb, {5, 0, 3}, 1.0f},         // clear of it
        {&room, {0, 0, 3}, 0.75f},                          // inside the minimum
        {&room, {0, 0, 15}, 0.75f * std::pow(10.0f, -1.5f)},  // half the span, then the wall
        {&room, {0, 0, 25}, 0.0f},                          // beyond the maximum: no query needed
    };
    for (const Case& k : cases) {
        float gain = -1.0f;
        ASSERT_EQ(XMixChannelReverbGain(c, k.reverb, &k.source, &gain), kXMixOk);
        EXPECT_NEAR(gain, k.gain, 1e-6f) << k.source.x << " " << k.source.z;
    }
    EXPECT_EQ(XMixChannelReverbGain(c, &room, &cases[0].source, nullptr), kXMixOk);
    XMixReverbRelease(&room, false);
    XMixGeometryRemove(&s.system->geometry, &wall.geometry);
}

}  // namespace
