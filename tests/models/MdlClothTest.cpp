#include "models/MdlClothValidate.h"
#include "models/MdlDecomp.h"
#include "models/MdlDecompCloth.h"

#include "MdlTestKit.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mdltest;

namespace {

struct Piece {
    bool ok;
    u8 flags;
    u32 v, i, k, w, cf, cr, s, d;
    Bytes bytes;  // the runtime piece
};

Piece Bloat(const MwClothPiece& c) {
    MwModel m;
    m.cloth = {c};
    Bytes stored = MwWriteModel(m);
    MdlBloatOutput out;
    Piece p{};
    p.ok = MdlBloatConvert(u"cloth", u32(stored.size()), stored.data(), &out) == 1;
    auto chunks = Chunks(out.model);
    if (!p.ok || !chunks.count(4000)) return p;
    const Bytes& g = chunks[4000];
    p.bytes.assign(g.begin() + 84 + 8, g.end());
    const u8* h = p.bytes.data();
    p.flags = h[12];
    p.v = LeGet16(h + 20);
    p.i = LeGet32(h + 22);
    p.k = LeGet32(h + 26);
    p.w = LeGet16(h + 34);
    p.cf = LeGet16(h + 36);
    p.cr = LeGet16(h + 38);
    p.s = LeGet16(h + 40);
    p.d = LeGet32(h + 42);
    return p;
}

// A strip of rows x 2 vertices, rows apart by 1, the first `locked` vertices pinned.
MwClothPiece Strip(u32 rows, u16 locked) {
    MwClothPiece c;
    for (u32 r = 0; r < rows; ++r)
        for (u32 x = 0; x < 2; ++x) c.vertices.insert(c.vertices.end(), {float(x), float(r), 0});
    for (u32 r = 0; r + 1 < rows; ++r) {
        u16 a = u16(2 * r);
        c.indices.insert(c.indices.end(), {a, u16(a + 1), u16(a + 2), u16(a + 2), u16(a + 1), u16(a + 3)});
    }
    c.lockedCount = locked;
    c.table3.assign(locked, 0);
    return c;
}

}  // namespace

TEST(MdlCloth, AllLockedAndWeights) {
    MwClothPiece c = Strip(2, 4);
    Piece all = Bloat(c);
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(u32(all.flags & kMdlClothNoReduced), u32(kMdlClothNoReduced));
    EXPECT_EQ(all.cf + all.cr + all.s + all.d, 0u);

    // Weight bytes 255 and 0 give 1.0 and 0.0, kept at vertex - K.
    c = Strip(3, 2);
    c.weights = {{5, 255}, {2, 0}, {3, 128}};
    Piece w = Bloat(c);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.w, 4u);
    // Find the weights after A, B, table 3, vertices, indices and records.
    const u8* p = w.bytes.data() + 46 + 4 * 2 + 12 * w.v + 2 * w.i;
    std::vector<float> weights;
    for (u32 k = 0; k < 4; ++k) weights.push_back(F32(p + 4 * k));
    // Vertices may be renumbered: look the old ones up by position.
    const u8* verts = w.bytes.data() + 46 + 8;
    for (u32 n = 2; n < w.v; ++n) {
        float x = F32(verts + 12 * n), y = F32(verts + 12 * n + 4);
        u32 old = u32(y) * 2 + u32(x);
        float want = old == 5 ? 1.0f : old == 3 ? 128 / 255.0f : 0.0f;
        EXPECT_FLOAT_EQ(weights[n - 2], want) << old;
    }
}

TEST(MdlCloth, StripIsRenumberedAndCarried) {
    MwClothPiece c = Strip(12, 2);
    Piece p = Bloat(c);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.v, 24u);
    const u8* verts = p.bytes.data() + 46 + 4 * 2;
    // Locked vertices keep their numbers.
    EXPECT_EQ(F32(verts + 12), 1.0f);
    EXPECT_EQ(F32(verts + 12 + 4), 0.0f);
    const u8* idx = verts + 12 * p.v;
    // The full list still draws the same triangles by position.
    for (u32 t = 0; t < p.i; t += 3) {
        float area = 0;
        float a[3][2];
        for (u32 k = 0; k < 3; ++k) {
            u32 v = LeGet16(idx + 2 * (t + k));
            ASSERT_LT(v, p.v);
            a[k][0] = F32(verts + 12 * v);
            a[k][1] = F32(verts + 12 * v + 4);
        }
        area = std::fabs((a[1][0] - a[0][0]) * (a[2][1] - a[0][1]) - (a[2][0] - a[0][0]) * (a[1][1] - a[0][1]));
        EXPECT_FLOAT_EQ(area, 1.0f);
    }
    EXPECT_GT(p.cf, 0u);
    ASSERT_EQ(p.flags & kMdlClothNoReduced, 0) << "the reducer keeps a coarser mesh of this strip";
    ASSERT_GT(p.s, 1u);
    ASSERT_LT(p.s, p.v);
    const u8* after = idx + 2 * p.i + 8 * p.cf + 8 * p.cr + 2 * p.d;
    const u8* carriers = after + 12 * (p.v - p.s);
    for (u32 n = p.s; n < p.v; ++n) {
        float wsum = 0, x = 0, y = 0;
        for (u32 k = 0; k < 3; ++k) {
            float wk = F32(after + 12 * (n - p.s) + 4 * k);
            u32 v = LeGet16(carriers + 6 * (n - p.s) + 2 * k);
            ASSERT_LT(v, p.s);
            wsum += wk;
            x += wk * F32(verts + 12 * v);
            y += wk * F32(verts + 12 * v + 4);
        }
        EXPECT_NEAR(wsum, 1.0f, 1e-4);
        EXPECT_NEAR(x, F32(verts + 12 * n), 0.5f);
        EXPECT_NEAR(y, F32(verts + 12 * n + 4), 0.5f);
    }
}

TEST(MdlCloth, ReducedMeshValidation) {
    kvtest::LogCapture log;
    // Vertex 1 locked but unused.
    const u16 unused[] = {0, 2, 3};
    EXPECT_EQ(MdlClothValidate(4, 3, unused, 2), 0u);
    EXPECT_EQ(log.Count("Cloth edge"), 0u);
    // A second triangle that shares nothing with the locked one: one line.
    const u16 apart[] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(MdlClothValidate(6, 6, apart, 1), 0u);
    EXPECT_EQ(log.Count("is not connected to a locked vertex."), 1u);
    EXPECT_EQ(log.Count("Cloth edge (3, 4)"), 1u);
    const u16 joined[] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(MdlClothValidate(4, 6, joined, 1), 1u);
}

TEST(MdlCloth, Faults) {
    // A weight entry on a locked vertex, or past the vertices, fails the chunk.
    for (u16 bad : {u16(1), u16(6)}) {
        MwClothPiece c = Strip(3, 2);
        c.weights = {{bad, 9}};
        EXPECT_FALSE(Bloat(c).ok) << bad;
    }
    // Unlocked vertices with nothing locked: no coarser mesh.
    MwClothPiece free = Strip(3, 0);
    Piece f = Bloat(free);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(u32(f.flags & kMdlClothNoReduced), u32(kMdlClothNoReduced));
    EXPECT_EQ(f.cf, 9u);  // the strip's nine edges
    // Two vertices at one place: their constraint is left out, logged once.
    MwClothPiece twin = Strip(3, 2);
    twin.vertices[4 * 3 + 0] = 0;
    twin.vertices[4 * 3 + 1] = 1;  // vertex 4 sits on vertex 2
    twin.vertices[5 * 3 + 0] = 1;
    twin.vertices[5 * 3 + 1] = 1;  // vertex 5 on vertex 3
    kvtest::LogCapture log;
    Piece t = Bloat(twin);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(log.Count("has no length"), 1u);
}
