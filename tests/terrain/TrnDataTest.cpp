// The layer stream: the writer's compact form bloats into the expanded form,
// and the import builds the terrain from it; malformed streams fail cleanly.

#include "terrain/TrnDataKit.h"
#include "base/rtl/ByteLe.h"
#include "terrain/TrnCodecHeight.h"
#include "terrain/TrnTexIntensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace trnkit;

namespace {

// Offsets in an expanded stream: the header, then chunk 0's payload.
constexpr size_t kWidthAt = 13, kHeightAt = 17, kViewAt = 21, kHeightsAt = 44;

// Overwrites four bytes in place with the bit pattern of f. Copying the bits instead of converting
// the number lets a NaN or an infinity reach the stream unchanged. The caller must keep at + 4
// within the vector.
void PutF32(std::vector<u8>& s, size_t at, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    LePut32(s.data() + at, v);
}

// The payload offset of the expanded chunk with this id after `from`.
size_t FindChunk(const std::vector<u8>& s, u32 id, size_t from = 8) {
    // An expanded chunk is an id byte, a u32 payload length and the payload, so each step skips 5
    // bytes plus the length. The default start of 8 gives chunk 0 a payload offset of 13, which is
    // kWidthAt.
    for (size_t at = from; at + 5 <= s.size();) {
        if (s[at] == id) return at + 5;
        at += 5 + LeGet32(s.data() + at + 1);
    }
    // No payload can begin at 0, because five header bytes come before it, so 0 stands for a
    // missing chunk.
    return 0;
}

// The intensity formula evaluated in double precision.
double Intensity(const std::vector<s32>& z, u32 w, u32 h, u32 x, u32 y, double elevation) {
    // A neighbour outside the map takes the height of the centre vertex, so that side adds no
    // slope.
    auto at = [&](s64 xx, s64 yy) {
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) return double(z[size_t(y) * w + x]);
        return double(z[size_t(yy) * w + xx]);
    };
    struct V {
        double x, y, z;
    };
    auto sub = [](V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    auto unit = [](V a) {
        const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return V{a.x / l, a.y / l, a.z / l};
    };
    const V c{0, 0, at(x, y)}, l{-96, 0, at(s64(x) - 1, y)}, r{96, 0, at(x + 1, y)}, u{0, -96, at(x, s64(y) - 1)},
        d{0, 96, at(x, y + 1)};
    // The four triangles around the vertex are wound so that flat ground gives each a normal along
    // +z: for n1, (-96, 0, 0) x (0, -96, 0) has z = 9216. Each is scaled to unit length before the
    // sum, so a steep, larger triangle weighs no more than a flat one.
    const V n1 = unit(cross(sub(l, c), sub(u, c))), n2 = unit(cross(sub(c, r), sub(u, r)));
    const V n3 = unit(cross(sub(d, c), sub(l, c))), n4 = unit(cross(sub(d, r), sub(c, r)));
    const V n = unit({n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y, n1.z + n2.z + n3.z + n4.z});
    // The light lies in the xz plane, so the y slope counts only through the length of the normal.
    // A surface turned away from the light clamps to 0.
    const double s = std::fmin(1, std::fmax(0, n.x * std::cos(elevation) + n.z * std::sin(elevation)));
    const double o = 1 - s;
    // The fourth power lifts the middle tones. Flat ground under 40 degrees has s = 0.6428 and o =
    // 0.3572, so o to the fourth is 0.0163 and the result is 250.8, which rounds to the 251
    // expected of TrnIntensityAt further down.
    return (1 - o * o * o * o) * 255;
}

// Shared by every call of Record and never emptied by it, so a test has to clear it before the
// import it wants to watch.
std::vector<float> g_reported;
void Record(int, uintptr_t, float current) { g_reported.push_back(current); }

}  // namespace

// Follows one layer the whole way: written compact, bloated, imported, then compared field by
// field with the layer it came from. Heights and materials must match exactly, while the light is
// held against the double precision formula above.
TEST(TrnDataTest, CompactBloatsAndImportsWhereTheTerrainKeepsIt) {
    const trnwrite::Layer l = RidgeLayer();
    float rect[4];
    Rect(l, rect);
    const std::vector<u8> compact = Compact(l);
    bool ok = false;
    const std::vector<u8> expanded = Bloat(compact, rect, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Bloat(compact, rect), expanded);  // the bloat is repeatable byte for byte

    MsProgress progress;
    MsProgressInit(&progress, Record, 0);
    g_reported.clear();
    const std::u16string names = NameList(4);
    TrnTerrain* t = TrnImport(rect, 0, u32(expanded.size()), expanded.data(), names.c_str(), &progress);
    ASSERT_NE(t, nullptr);
    // The values are running totals, one per report: 0.04, six steps of 0.10, two of 0.12, then
    // 0.04 and 0.12. A stage that is added, dropped or moved in the import changes this list.
    const float ends[] = {0.04f, 0.14f, 0.24f, 0.34f, 0.44f, 0.54f, 0.64f, 0.76f, 0.88f, 0.92f, 1.04f};
    // The count is asserted first because the loop below indexes g_reported by the length of ends.
    ASSERT_EQ(g_reported.size(), std::size(ends));
    for (size_t i = 0; i < std::size(ends); ++i) EXPECT_NEAR(g_reported[i], ends[i], 1e-5) << i;

    const u32 w = 96, h = 64;
    ASSERT_EQ(t->width, w);
    ASSERT_EQ(t->height, h);
    const TrnMap& m = t->map;
    // An elevation byte counts steps of pi / 508, so 254 is a right angle and 89 is about 31.5
    // degrees.
    const double elevation = 89 * 3.14159265358979 / 508;
    // Both loops include the upper bound, because the grids hold one more row and column of
    // vertices than there are cells: 97 x 65 here.
    for (u32 y = 0; y <= h; ++y)
        for (u32 x = 0; x <= w; ++x) {
            const u32 sx = x < w ? x : w - 1, sy = y < h ? y : h - 1;  // the edges repeat the inside
            const size_t i = size_t(sy) * w + sx;
            ASSERT_EQ(TrnBlockGridAt(m.heights, x, y), float(l.heights[i])) << x << "," << y;
            ASSERT_EQ(TrnBlockGridAt(m.materials, x, y), l.materials[i]) << x << "," << y;
            // The map keeps light as bytes, so a tolerance of 2 absorbs rounding against the
            // double precision reference.
            ASSERT_NEAR(TrnBlockGridAt(m.light, x, y), Intensity(l.heights, w, h, sx, sy, elevation), 2.0)
                << x << "," << y;
        }
    EXPECT_EQ(std::vector<u8>(m.materialBytes.begin(), m.materialBytes.end()), l.materialBytes);
    EXPECT_EQ(std::vector<u32>(m.surfaceCodes.begin(), m.surfaceCodes.end()), (std::vector<u32>{1, 0x45, 0x7F, 3, 9}));
    EXPECT_EQ(std::vector<u8>(m.cellFlags.bits.begin(), m.cellFlags.bits.end()), l.cellFlags);
    std::vector<u8> bitmap(TRN_SHADOW_BYTES);
    for (u32 i = 0; i < 6; ++i) {
        // Shadow entries run row by row over the 3 x 2 chunks: entry 4 belongs to chunk (1, 1).
        ASSERT_EQ(TrnShadowStoreDecode(&m.shadows, i % 3, i / 3, bitmap.data()), 1u);
        EXPECT_EQ(bitmap, ShadowBitmap(i)) << i;
        // The masks lie end to end, 128 bytes per chunk, in the same order as the entries.
        EXPECT_EQ(0, std::memcmp(m.shadows.masks.Ptr() + i * 128, l.shadows[i].mask.data(), 128)) << i;
    }
    EXPECT_EQ(t->tex.nScale, 1.5f);
    EXPECT_EQ(t->tex.shinyHeight, 2000.0f);
    EXPECT_EQ(t->tex.shinyScale, 512.0f);
    EXPECT_EQ(t->tex.shinyStrength, 0.75f);
    EXPECT_EQ(t->tex.names.Count(), 4u);
    EXPECT_EQ(t->update.viewRadius, 5u);
    EXPECT_EQ(t->tex.lightColor, 0u);
    // The ridge's chunk ranges come from the heights.
    EXPECT_EQ(TrnMapChunkBounds(t, 1, 0).smallest, -1600.0f);
    TrnDestroy(t);
}

// Each case edits the layer before it is written, so a header value passes through both the bloat
// and the import. The bloat has to succeed in every case; only the import may refuse.
TEST(TrnDataTest, HeaderCases) {
    struct Case {
        const char* name;
        std::function<void(trnwrite::Layer&)> change;
        bool imports;
        // Runs only when the import returned a terrain, so a case that must fail leaves it null.
        std::function<void(const TrnTerrain*)> check;
    };
    // Elevation 255 would be 255 * pi / 508 = 1.577, just above the right angle of 1.5708, and is
    // refused. The 16-bit light colour 0xF81F is expected in both halves of the u32, as
    // 0xF81FF81F.
    const Case cases[] = {
        {"elevation 254 is a right angle", [](trnwrite::Layer& l) { l.elevation = 254; }, true,
         [](const TrnTerrain* t) { EXPECT_LE(t->tex.sunElevation, 1.5707964f); }},
        {"elevation 255 is past it", [](trnwrite::Layer& l) { l.elevation = 255; }, false, nullptr},
        {"ambient and diffuse 0 read as 0.01",
         [](trnwrite::Layer& l) { l.ambient = l.diffuse = 0; }, true,
         [](const TrnTerrain* t) {
             EXPECT_EQ(t->tex.ambient, 0.01f);
             EXPECT_EQ(t->tex.diffuse, 0.01f);
         }},
        {"view bits 0 give radius 3", [](trnwrite::Layer& l) { l.viewChunks = 0; }, true,
         [](const TrnTerrain* t) { EXPECT_EQ(t->update.viewRadius, 3u); }},
        {"view bits 63 give radius 63", [](trnwrite::Layer& l) { l.viewChunks = 63; }, true,
         [](const TrnTerrain* t) { EXPECT_EQ(t->update.viewRadius, 63u); }},
        {"no optional chunk keeps the shiny defaults", [](trnwrite::Layer& l) { l.shiny = false; }, true,
         [](const TrnTerrain* t) {
             EXPECT_EQ(t->tex.nScale, 1.0f);
             EXPECT_EQ(t->tex.shinyHeight, 0.0f);
             EXPECT_EQ(t->tex.shinyScale, 0.0f);
             EXPECT_EQ(t->tex.shinyStrength, 0.0f);
         }},
        {"a non-finite shiny value is ignored",
         [](trnwrite::Layer& l) {
             l.shiny = true;
             // Index 2 is the shiny scale. The import still succeeds and the field stays at its
             // default of 0, the same value as without the optional chunk.
             l.shinyValues[2] = NAN;
         },
         true, [](const TrnTerrain* t) { EXPECT_EQ(t->tex.shinyScale, 0.0f); }},
        {"light colour", [](trnwrite::Layer& l) { l.color = 0xF81F; }, true,
         [](const TrnTerrain* t) { EXPECT_EQ(t->tex.lightColor, 0xF81FF81Fu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trnwrite::Layer l;
        l.width = l.height = 32;
        l.heights = trnwrite::NoiseHeights(32, 32, 7, 320);
        c.change(l);
        float rect[4];
        Rect(l, rect);
        bool bloated = false;
        const std::vector<u8> expanded = Bloat(Compact(l), rect, &bloated);
        ASSERT_TRUE(bloated);
        TrnTerrain* t = Import(expanded, rect, 0, NameList(1));
        EXPECT_EQ(t != nullptr, c.imports);
        if (t && c.check) c.check(t);
        if (t) TrnDestroy(t);
    }
}

// The bloat accepts an empty list and leaves its chunk out; it is the import that insists on the
// chunk. Emptying the material bytes removes chunk 4, emptying the surface codes removes chunk 5.
TEST(TrnDataTest, ACountZeroListBloatsWithoutItsChunkAndTheImportFails) {
    for (int which = 0; which < 2; ++which) {
        trnwrite::Layer l;
        l.width = l.height = 32;
        (which ? l.surfaceCodes : l.materialBytes).clear();
        float rect[4];
        Rect(l, rect);
        bool ok = false;
        const std::vector<u8> expanded = Bloat(Compact(l), rect, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(FindChunk(expanded, which ? 5 : 4), 0u);
        LogLines log;
        EXPECT_EQ(Import(expanded, rect), nullptr);
        EXPECT_TRUE(log.Has("Terrain: Failed to import data."));
    }
}

// A case can damage the layer before the bloat, the expanded bytes after it, or only the number of
// texture names. The bloats field tells which stage has to refuse, and the case ends there.
TEST(TrnDataTest, MalformedStreamsFailTheirStage) {
    struct Case {
        const char* name;
        std::function<void(trnwrite::Layer&)> layer;        // before the bloat
        std::function<void(std::vector<u8>&)> expanded;     // before the import
        bool bloats;
        // A text the log must hold for the failing stage; null when no particular line is
        // expected.
        const char* line;
        u32 names = 4;
    };
    // Byte edits use the fixed offsets at the top: kViewAt + 10 is the ambient level and
    // kHeightsAt + 4 * 100 is height number 100. The height -3e7 lies beyond 2^24 = 16777216 in
    // magnitude.
    const Case cases[] = {
        {"a packed list of width 0", [](trnwrite::Layer& l) { l.materialWidth = 0; }, nullptr, false, nullptr},
        {"a rectangle of another size", [](trnwrite::Layer& l) { l.packedWord = trnwrite::LayerPackedWord(64, 64, 5); },
         nullptr, false, "does not measure"},
        {"a compact shadow entry past the stream",
         [](trnwrite::Layer& l) { l.shadows.back().size = u32(l.shadows.back().coded.size() + 400); }, nullptr,
         false, nullptr},
        {"a shadow entry past its payload", nullptr,
         [](std::vector<u8>& s) {
             // The first word of the chunk 7 payload is the size of an entry; one byte more is
             // enough to make the entries overrun the payload.
             const size_t at = FindChunk(s, 7);
             LePut32(s.data() + at, LeGet32(s.data() + at) + 1);
         },
         true, "Terrain: Failed to import data."},
        {"a shadow payload cut short", nullptr,
         [](std::vector<u8>& s) {
             const size_t at = FindChunk(s, 7);
             // The four bytes before a payload are its length. Only that number shrinks; the 100
             // bytes stay in the stream.
             LePut32(s.data() + at - 4, LeGet32(s.data() + at - 4) - 100);
         },
         true, "Terrain: Failed to import data."},
        {"a material index past the materials",
         [](trnwrite::Layer& l) { l.materialBytes = {1, 2, 3}; }, nullptr, true, "material index"},
        {"a material index past the textures", nullptr, nullptr, true, "material index", 3},
        {"fewer surface codes than materials", [](trnwrite::Layer& l) { l.surfaceCodes = {1, 2, 3}; }, nullptr,
         true, "surface codes"},
        {"64 textures", nullptr, nullptr, true, "64 textures", 64},
        {"a NaN height", nullptr, [](std::vector<u8>& s) { PutF32(s, kHeightsAt + 4 * 100, NAN); }, true,
         "height"},
        {"a height past 2^24", nullptr, [](std::vector<u8>& s) { PutF32(s, kHeightsAt, -3e7f); }, true,
         "height"},
        {"an infinite view distance", nullptr, [](std::vector<u8>& s) { PutF32(s, kViewAt, INFINITY); }, true,
         "Terrain: Failed to import data."},
        {"a NaN ambient level", nullptr, [](std::vector<u8>& s) { PutF32(s, kViewAt + 10, NAN); }, true,
         "Terrain: Failed to import data."},
        {"2^31 x 32 cells", nullptr,
         [](std::vector<u8>& s) {
             // The product is 2^36, whose low 32 bits are all zero, so a cell count kept in a u32
             // would come out as 0 and pass a size check.
             LePut32(s.data() + kWidthAt, 0x80000000u);
             LePut32(s.data() + kHeightAt, 32);
         },
         true, "Terrain: Failed to import data."},
        {"8192 x 4096 cells", nullptr,
         [](std::vector<u8>& s) {
             // This makes 33554432 cells, which a u32 holds easily, so the refusal can't come from
             // a wrapped product as in the case before.
             LePut32(s.data() + kWidthAt, 8192);
             LePut32(s.data() + kHeightAt, 4096);
         },
         true, "Terrain: Failed to import data."},
        {"more cells than the stream holds", nullptr,
         [](std::vector<u8>& s) { LePut32(s.data() + kWidthAt, 4096); }, true, "Terrain: Failed to import data."},
        {"width 0", nullptr, [](std::vector<u8>& s) { LePut32(s.data() + kWidthAt, 0); }, true,
         "Terrain: Failed to import data."},
        {"a zero-length stream", nullptr, [](std::vector<u8>& s) { s.clear(); }, true,
         "Terrain: Failed to import data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trnwrite::Layer l = RidgeLayer();
        if (c.layer) c.layer(l);
        float rect[4];
        // Taken from a fresh RidgeLayer, not from the edited one. Otherwise the rectangle would
        // follow the changed packed word and the size mismatch could not arise.
        Rect(RidgeLayer(), rect);
        LogLines log;
        bool bloated = false;
        std::vector<u8> expanded = Bloat(Compact(l), rect, &bloated);
        ASSERT_EQ(bloated, c.bloats);
        if (c.line && !c.bloats) {
            EXPECT_TRUE(log.Has(c.line));
        }
        // A stream that failed to bloat is not handed to the import.
        if (!bloated) continue;
        if (c.expanded) c.expanded(expanded);
        TrnTerrain* t = Import(expanded, rect, 0, NameList(c.names));
        EXPECT_EQ(t, nullptr);
        if (t) TrnDestroy(t);
        // Every refused import has to end with this general line, whatever more specific line the
        // case also asks for.
        EXPECT_TRUE(log.Has("Terrain: Failed to import data."));
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
    }
}

// Small enough to try every length of the compact stream: two chunks, two shadow entries, two
// materials, and the optional chunk so that its bytes are cut as well.
TEST(TrnDataTest, EveryCutFails) {
    trnwrite::Layer l;
    l.width = 64;
    l.height = 32;
    l.heights = trnwrite::NoiseHeights(64, 32, 3, 160);
    l.materialBytes = {0, 1};
    l.surfaceCodes = {0, 1};
    l.shadows = {ShadowEntryOf(1), ShadowEntryOf(2)};
    l.shiny = true;
    float rect[4];
    Rect(l, rect);
    const std::vector<u8> compact = Compact(l);
    const std::vector<u8> expanded = Bloat(compact, rect);
    ASSERT_FALSE(expanded.empty());
    for (size_t n = 0; n < compact.size(); ++n) {
        const std::vector<u8> cut(compact.begin(), compact.begin() + n);  // exact size: ASan sees overreads
        // Starts as true so that the bloat has to report the failure itself.
        bool ok = true;
        Bloat(cut, rect, &ok);
        // Without its optional chunk and end a stream is incomplete.
        EXPECT_FALSE(ok) << n;
    }
    // Every length is tried near both ends, and every 97th in between to save time. A jump of 97
    // is taken only with 200 or more bytes left, so at least the last 103 cuts are all covered. As
    // 97 is 1 modulo 4, the samples also move through the alignments.
    for (size_t n = 0; n < expanded.size(); n += (n < 200 || expanded.size() - n < 200) ? 1 : 97) {
        const std::vector<u8> cut(expanded.begin(), expanded.begin() + n);
        TrnTerrain* t = Import(cut, rect, 0, NameList(2));
        EXPECT_EQ(t, nullptr) << n;
        if (t) TrnDestroy(t);
    }
}

// The light built by the import and the light computed later by TrnIntensityUpdate must agree byte
// for byte, edges included.
TEST(TrnDataTest, IntensityUpdateMatchesTheBloat) {
    const trnwrite::Layer l = RidgeLayer();
    float rect[4];
    Rect(l, rect);
    TrnTerrain* t = Import(Bloat(Compact(l), rect), rect);
    ASSERT_NE(t, nullptr);
    std::vector<u8> before;
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 96; ++x) before.push_back(TrnBlockGridAt(t->map.light, x, y));
    // Wiping the 96 x 64 inner values proves that the update writes them; otherwise the comparison
    // would only see what the import left behind.
    std::memset(t->map.light.interior, 0, 96 * 64);
    // The range reaches 97 x 65 so that the last column and row of vertices are part of the
    // update.
    TrnIntensityUpdate(t, 0, 0, 97, 65);
    std::vector<u8> after;
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 96; ++x) after.push_back(TrnBlockGridAt(t->map.light, x, y));
    EXPECT_EQ(after, before);
    // Flat ground under a sun at 40 degrees.
    EXPECT_EQ(TrnIntensityAt(5, 5, 5, 5, 5, {0.76604444f, 0, 0.64278761f}), 251);
    TrnDestroy(t);
}
