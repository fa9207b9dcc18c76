/*
 * Converts small generated models with MdlBloatConvert and reads the runtime chunks back byte by
 * byte. A test starts from an MwModel, changes its fields or, through the edit hook, whole chunk
 * bodies, and passes the output of MwWriteModel to Bloat, which splits the model and collision
 * outputs into maps by chunk id. Geometry (4000) is checked at offsets worked out by hand, while
 * the skeleton (4001) is first walked with MdlSkelWalk to find its sections. Stored chunks have
 * ids from 3000, runtime chunks from 4000. Where log lines matter, the capture must exist before
 * the conversion runs.
 */
#include "models/MdlDecomp.h"
#include "models/MdlFormat.h"

#include "MdlTestKit.h"
#include "mdlwrite/MwCode.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace mdltest;

namespace {

// The result is 1 on success and 0 when a chunk failed, but the maps are filled either way, so a
// test can see which chunks survived. Look up a chunk that may be missing with count, since at
// throws.
struct Bloated {
    u32 result;
    std::map<u32, Bytes> model, collision;
};

// The name serves the log lines; tests that don't read it there can leave the default.
Bloated Bloat(const Bytes& stored, const char16_t* name = u"0x000042") {
    MdlBloatOutput out;
    Bloated b;
    b.result = MdlBloatConvert(name, u32(stored.size()), stored.data(), &out);
    b.model = Chunks(out.model);
    b.collision = Chunks(out.collision);
    return b;
}

}  // namespace

TEST(MdlBloat, WriterModelBloatsWithItsValues) {
    MwModel m = SmallModel();
    Bloated b = Bloat(MwWriteModel(m));
    ASSERT_EQ(b.result, 1u);
    // Geometry: two parts, the second hidden at the lowest level.
    const Bytes& g = b.model.at(4000);
    ASSERT_GE(g.size(), 84u);
    EXPECT_EQ(LeGet32(&g[0]), 38u);
    EXPECT_EQ(LeGet32(&g[0x44]), 2u);
    // The first part follows the 84-byte geometry header. A part is a 36-byte head, its 16-bit
    // indices, its vertices and, for these parts, 8 closing bytes.
    const u8* part = &g[84];
    EXPECT_EQ(LeGet16(part + 2), 0u);
    EXPECT_EQ(LeGet32(part + 4), 6u);   // indices
    EXPECT_EQ(LeGet32(part + 16), 4u);  // vertices
    EXPECT_EQ(LeGet32(part + 20), 0x15u);
    // One vertex: position (12 bytes), normal (12) and one texture coordinate pair (8). So the
    // normal's z is at 12 + 8 = 20 and u at 24.
    u32 size = 12 + 12 + 8;
    const u8* v1 = part + 36 + 12 + size;  // second vertex
    EXPECT_FLOAT_EQ(F32(v1), 1.0f);
    EXPECT_NEAR(F32(v1 + 20), -1.0f, 1e-3);      // normal z
    EXPECT_NEAR(F32(v1 + 24), 1.0f, 1e-4);       // u
    // The first part takes 36 + 12 + 4 * 32 + 8 = 184 bytes. The second is as long, so the chunk
    // must end at 84 + 2 * 184 = 452, which the last check of this block confirms.
    const u8* part2 = part + 36 + 12 + 4 * size + 4 + 4;
    EXPECT_EQ(LeGet16(part2), 1u);
    EXPECT_EQ(LeGet16(part2 + 2), 1u);
    EXPECT_FLOAT_EQ(F32(part2 + 36 + 12), 5.0f);
    EXPECT_EQ(part2 + 36 + 12 + 4 * size + 8, g.data() + g.size());

    // Skeleton: the track's times and first rotation, the sequences with their
    // last two words swapped, the sound event on sequence 1.
    const Bytes& s = b.model.at(4001);
    MdlSkelLayout l;
    ASSERT_EQ(MdlSkelWalk(u32(s.size()), s.data(), &l), 0u);
    EXPECT_EQ(l.end, s.size());
    EXPECT_EQ(LeGet32(&s[0x2C]), 1u);
    EXPECT_EQ(LeGet32(&s[0x30]), 2u);
    const u8* track = &s[l.offset[kSkBoneTracks]];
    EXPECT_EQ(LeGet32(track + 12), 4u);
    // After the track's 16-byte head come 6 bytes that open with the position key count, 2. Then
    // follow two times (8 bytes) and two positions (24 bytes), so the second position's z is at 6
    // + 8 + 12 + 8.
    const u8* keys = track + 16;
    EXPECT_EQ(LeGet16(keys), 2u);
    EXPECT_EQ(LeGet32(keys + 6 + 4), 50000u);
    EXPECT_FLOAT_EQ(F32(keys + 6 + 8 + 12 + 8), 3.0f);
    // Rotations start after the position keys: three 4-byte times, then quaternions of 16 bytes.
    // The third time is at 8, and the first quaternion's w at 12 + 12.
    const u8* rot = keys + 6 + 8 + 24;
    EXPECT_EQ(LeGet32(rot + 8), 100000u);
    EXPECT_NEAR(F32(rot + 12 + 12), 1.0f, 1e-3);  // the first key is about the identity, w >= 0
    ASSERT_EQ(l.count[kSkSequences], 2u);
    const u8* seq = &s[l.offset[kSkSequences]];
    EXPECT_EQ(seq[0], 0u);
    EXPECT_EQ(LeGet32(seq + 1), 3u);
    EXPECT_EQ(LeGet32(seq + 15), 10u);  // loop start, stored last
    EXPECT_EQ(LeGet32(seq + 19), 20u);
    EXPECT_EQ(l.count[kSkEvents], 2u);
    ASSERT_EQ(l.count[kSkSounds], 1u);
    // One sound gives one 4-byte sequence index followed by its record, so the record starts at 4:
    // time at 4, value at 4 + 8 and a 16-bit field at 4 + 16.
    const u8* snd = &s[l.offset[kSkSounds]];
    EXPECT_EQ(LeGet32(snd), 1u);
    EXPECT_EQ(LeGet32(snd + 4), 500u);
    EXPECT_EQ(LeGet32(snd + 12), 77u);
    EXPECT_EQ(LeGet16(snd + 20), 3u);
    EXPECT_EQ(LeGet32(&b.model.at(4006)[0]), 1u);

    // Collision: summary, records and bounds.
    const Bytes& sum = b.collision.at(4012);
    EXPECT_EQ(LeGet32(&sum[4]), 0x1000u);
    EXPECT_EQ(LeGet32(&sum[8]), 0x4u);
    EXPECT_EQ(b.collision.at(4004).size(), 8u + 32u);
    EXPECT_EQ(LeGet32(&b.collision.at(4007)[4]), 1u);

    // Two bloats give the same bytes.
    MdlBloatOutput a, c;
    Bytes stored = MwWriteModel(m);
    // Byte equality would break if the converter let uninitialised memory or pointer values into
    // the model output.
    MdlBloatConvert(u"x", u32(stored.size()), stored.data(), &a);
    MdlBloatConvert(u"x", u32(stored.size()), stored.data(), &c);
    EXPECT_EQ(a.model, c.model);
}

TEST(MdlBloat, SoundEventsFindTheirSequence) {
    MwModel m = SmallModel();
    // Each event gives time, sequence id, variant, a further word and a value. The list is
    // deliberately unsorted: two events for id 9, one for the missing id 4, and one with the id
    // that marks an ambient sound.
    m.sounds = {{900, 9, 0, 0, 1}, {100, 9, 0, 0, 2}, {0, 4, 0, 0, 3}, {5, 0xD3BDF2C9u, 0, 0, 4}};
    kvtest::LogCapture log;
    Bloated b = Bloat(MwWriteModel(m));
    EXPECT_EQ(b.result, 1u);
    EXPECT_EQ(log.Count("Sound effect missing sequence 4:0"), 1u);
    const Bytes& s = b.model.at(4001);
    MdlSkelLayout l;
    ASSERT_EQ(MdlSkelWalk(u32(s.size()), s.data(), &l), 0u);
    EXPECT_EQ(l.count[kSkSequences], 2u);
    ASSERT_EQ(l.count[kSkSounds], 3u);
    // The section holds all sequence indices first and the 18-byte records after them. With three
    // sounds the records start at 3 * 4 = 12, and the next ones follow at 12 + 18 and 12 + 36.
    const u8* snd = &s[l.offset[kSkSounds]];
    // Sorted by sequence, then time; the ambient one last with time 0.
    EXPECT_EQ(LeGet32(snd), 1u);
    // The ambient sound gets 0x10000 in place of a sequence index, which puts it after the real
    // ones when sorted.
    EXPECT_EQ(LeGet32(snd + 8), 0x10000u);
    EXPECT_EQ(LeGet32(snd + 12), 100u);
    EXPECT_EQ(LeGet32(snd + 12 + 18), 900u);
    EXPECT_EQ(LeGet32(snd + 12 + 36), 0u);

    // Two sequences of one id: the variant picks the one after the first of
    // them, and a variant past them finds none.
    m.sequences = {{3, 0, 100000, 0, 1, 10, 20}, {9, 100000, 200000, 1, 2, 0, 0}, {9, 200000, 300000, 2, 2, 0, 0}};
    // Id 9 sits at indices 1 and 2. Variant 1 gives index 2, variant 0 gives index 1, and variant
    // 2 is dropped with a log line, so value 6 must come out ahead of value 5.
    m.sounds = {{100, 9, 1, 0, 5}, {50, 9, 0, 0, 6}, {7, 9, 2, 0, 7}};
    log.Clear();
    b = Bloat(MwWriteModel(m));
    EXPECT_EQ(b.result, 1u);
    EXPECT_EQ(log.Count("Sound effect missing sequence 9:2"), 1u);
    const Bytes& v = b.model.at(4001);
    ASSERT_EQ(MdlSkelWalk(u32(v.size()), v.data(), &l), 0u);
    ASSERT_EQ(l.count[kSkSounds], 2u);
    // With two sounds the records start at 2 * 4 = 8.
    const u8* kept = &v[l.offset[kSkSounds]];
    EXPECT_EQ(LeGet32(kept), 1u);
    EXPECT_EQ(LeGet32(kept + 4), 2u);
    EXPECT_EQ(LeGet32(kept + 8), 50u);
    EXPECT_EQ(LeGet32(kept + 8 + 8), 6u);
    EXPECT_EQ(LeGet32(kept + 8 + 18), 100u);
    EXPECT_EQ(LeGet32(kept + 8 + 18 + 8), 5u);
}

// A flat n x n grid of quads: every inner edge collapses at no cost.
MwPart Grid(u32 n) {
    // Makes (n + 1) * (n + 1) vertices and 6 * n * n indices. n must be at least 1, since the
    // coordinates divide by it, and at most 255, where the last index is 65535 and still fits 16
    // bits.
    MwPart p;
    for (u32 y = 0; y <= n; ++y)
        for (u32 x = 0; x <= n; ++x) {
            p.positions.insert(p.positions.end(), {float(x), float(y), 0});
            p.normals.insert(p.normals.end(), {0, 0, -1});
            p.coords.insert(p.coords.end(), {float(x) / float(n), float(y) / float(n)});
        }
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // a and b are neighbours in one row, c and d the vertices in the next row. For n = 8
            // the first quad is 0, 1, 9, 10 and gives the triangles 0 1 9 and 9 1 10.
            const u16 a = u16(y * (n + 1) + x), b = u16(a + 1), c = u16(a + n + 1), d = u16(c + 1);
            p.indices.insert(p.indices.end(), {a, b, c, c, b, d});
        }
    p.setCount = 1;
    return p;
}

TEST(MdlBloat, EachDetailLevelKeepsItsOwnList) {
    const MwPart grid = Grid(8);
    // For the 8 x 8 grid i is 384 and v is 81.
    const u32 i = u32(grid.indices.size()), v = u32(grid.positions.size() / 3);
    struct Case {
        const char* what;
        // A value of 0 turns a level off, as does its flag: 0x02 for the first level, 0x04 for the
        // second. A level without a list of its own falls back on the one before it.
        float first, second;
        u32 flags;
        bool firstReduced, secondReduced;  // the level has a list of its own
    } cases[] = {
        {"the second level only", 0, 5, 0, false, true},
        {"the first level only", 5, 0, 0, true, false},
        {"the second suppressed by its flag", 5, 5, 0x04, true, false},
        {"the first suppressed by its flag", 5, 5, 0x02, false, true},
        {"both suppressed", 5, 5, 0x06, false, false},
        {"both levels", 0.5f, 5, 0, true, true},
        {"both levels alike: the second takes the first's list", 5, 5, 0, true, false},
    };
    for (const Case& c : cases) {
        MwModel m;
        m.parts = {grid};
        m.parts[0].flags = c.flags;
        m.reduceFirst = c.first;
        m.reduceSecond = c.second;
        Bloated b = Bloat(MwWriteModel(m));
        ASSERT_EQ(b.result, 1u) << c.what;
        const Bytes& g = b.model.at(4000);
        ASSERT_GE(g.size(), 84u + 36u) << c.what;
        const u8* part = &g[84];
        const u32 first = LeGet32(part + 8), second = LeGet32(part + 12);
        EXPECT_EQ(LeGet32(part + 4), i) << c.what;
        EXPECT_EQ(LeGet32(part + 16), v) << c.what;
        // A level of its own is below 0.9 I; the second one otherwise takes the first's.
        EXPECT_EQ(first < i * 9 / 10, c.firstReduced) << c.what << ": " << first;
        // With the check above this leaves no middle ground: the count is either below 345 (384 *
        // 9 / 10 in integers) or exactly 384.
        EXPECT_EQ(first == i, !c.firstReduced) << c.what;
        if (c.secondReduced) {
            EXPECT_LT(second, i * 9 / 10) << c.what;
            EXPECT_NE(second, first) << c.what;
        } else {
            EXPECT_EQ(second, first) << c.what;
        }
        // The lists: I, the first level's when it differs from I, the second's
        // when it differs from the first's, every index within the vertices.
        const u32 lists = i + (first != i ? first : 0) + (second != first ? second : 0);
        const u32 vertexSize = 12 + 12 + 8;
        // With no level reduced this comes to 84 + 36 + 2 * 384 + 81 * 32 + 8 = 3488 bytes.
        EXPECT_EQ(g.size(), 84u + 36u + 2 * lists + v * vertexSize + 8) << c.what;
        // With a wrong size the offsets below would point at the wrong data, or past its end, so
        // the case stops here.
        if (g.size() != 84u + 36u + 2 * lists + v * vertexSize + 8) continue;
        for (u32 k = 0; k < lists; ++k) EXPECT_LT(LeGet16(part + 36 + 2 * k), v) << c.what << " index " << k;
        // The vertices follow the lists: the second one is (1, 0, 0).
        EXPECT_FLOAT_EQ(F32(part + 36 + 2 * lists + vertexSize), 1.0f) << c.what;
        // The second level is reduced further than the first.
        if (c.firstReduced && c.secondReduced) {
            EXPECT_LT(second, first) << c.what;
        }
    }
}

TEST(MdlBloat, TheFirstRotationKeyHasANonNegativeW) {
    // A turn of -0.9 pi about x: the matrix's quaternion comes out with w < 0
    // and is negated, so that x < 0 <= w.
    MwModel m = SmallModel();
    m.tracks[0].rotations[0] = {MwAngleWord(-0.9f * 3.14159265f), MwAngleWord(0), MwAngleWord(0)};
    Bloated b = Bloat(MwWriteModel(m));
    ASSERT_EQ(b.result, 1u);
    const Bytes& s = b.model.at(4001);
    MdlSkelLayout l;
    ASSERT_EQ(MdlSkelWalk(u32(s.size()), s.data(), &l), 0u);
    // Skips the 16-byte track head, the 6 bytes of counts, and the two position keys with 8 bytes
    // of times and 24 of values.
    const u8* rot = &s[l.offset[kSkBoneTracks]] + 16 + 6 + 8 + 24;
    const u8* q = rot + 12;  // after the three rotation times: {x, y, z, w}
    // Half of -0.9 pi is -81 degrees, so x is sin(-81) = -0.988 and w is cos(-81) = 0.156. The
    // tolerance leaves room for the rounding of the stored angle words.
    EXPECT_NEAR(F32(q), -0.988f, 2e-3);
    EXPECT_NEAR(F32(q + 4), 0.0f, 2e-3);
    EXPECT_NEAR(F32(q + 8), 0.0f, 2e-3);
    EXPECT_NEAR(F32(q + 12), 0.156f, 2e-3);
}

TEST(MdlBloat, StoredFormEdges) {
    // Separates absent from broken: a body of 4 bytes counts as no chunk and the conversion
    // succeeds, while a longer one that can't be read gives 0. In both cases the runtime chunk is
    // left out and the collision summary is still written.
    struct Case {
        const char* what;
        u32 chunk;
        Bytes body;
        u32 result;
        u32 runtime;  // the runtime chunk expected absent (0: none checked)
    } cases[] = {
        {"4-byte 3000 is absent", 3000, {38, 0, 0, 0}, 1, 4000},
        {"4-byte 3001 is absent", 3001, {38, 0, 0, 0}, 1, 4001},
        {"short 3000 fails", 3000, Bytes(20, 0), 0, 4000},
        {"3003 of another version fails", 3003, {2, 0, 0, 0, 0, 0, 0, 0}, 0, 4005},
    };
    for (const Case& c : cases) {
        MwModel m = SmallModel();
        m.edit = [&](u32 id, Bytes& body) {
            if (id == c.chunk) body = c.body;
        };
        // Gives the model a texture list, so that there is a 3003 body for the edit to replace.
        if (c.chunk == 3003) m.textures = {u"t"};
        Bloated b = Bloat(MwWriteModel(m));
        EXPECT_EQ(b.result, c.result) << c.what;
        EXPECT_EQ(b.model.count(c.runtime), 0u) << c.what;
        EXPECT_EQ(b.collision.count(4012), 1u) << c.what;
    }
    // A 4-byte 3007 is absent; a list of version 2 or count 0 merges nothing.
    for (Bytes list : {Bytes{2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}, Bytes{1, 0, 0, 0, 0, 0, 0, 0}}) {
        MwModel m = SmallModel();
        // The hook refers to the loop's list, so MwWriteModel has to run within the same pass.
        m.edit = [&](u32 id, Bytes& body) {
            if (id == 3005) body = list;
            if (id == 3007) body = {1, 0, 0, 0};
        };
        Bloated b = Bloat(MwWriteModel(m));
        EXPECT_EQ(b.result, 1u);
        EXPECT_EQ(b.model.count(4008), 0u);
        EXPECT_EQ(b.collision.count(4011), 0u);
    }
}

TEST(MdlBloat, FailedChunkLogsItsChecksum) {
    MwModel m = SmallModel();
    m.edit = [](u32 id, Bytes& body) {
        // The logged size 3 and the checksum both belong to these bytes; change them and both
        // expectations have to change.
        if (id == 3004) body = {1, 2, 0xFF};
    };
    kvtest::LogCapture log;
    Bloated b = Bloat(MwWriteModel(m), u"0x000042");
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(log.Count("Model Decomp failed on '0x000042' chunk 3004 size 3 flags 0"), 1u);
    EXPECT_EQ(log.Count("checksum 105ab1ae"), 1u);
    EXPECT_EQ(b.model.count(4006), 0u);
    EXPECT_EQ(b.model.count(4001), 1u);  // the other chunks are still written
}

// Each case damages one thing in an otherwise good model. A chunk must be used up exactly by its
// sections, so a single byte too many fails it just as a cut does.
TEST(MdlBloat, BrokenStoredFiles) {
    struct Case {
        const char* what;
        std::function<void(MwModel&)> make;
        u32 failed;  // the runtime chunk left out, 0: the file converts
    } cases[] = {
        {"mesh index at V", [](MwModel& m) { m.parts[0].indices[2] = 4; }, 4000},
        {"bytes after the last geometry section",
         [](MwModel& m) { m.edit = [](u32 id, Bytes& b) { if (id == 3000) b.push_back(0); }; }, 4000},
        {"bytes after the last skeleton section",
         [](MwModel& m) { m.edit = [](u32 id, Bytes& b) { if (id == 3001) b.push_back(0); }; }, 4001},
        {"cut inside a bone track",
         [](MwModel& m) { m.edit = [](u32 id, Bytes& b) { if (id == 3001) b.resize(b.size() - 60); }; }, 4001},
        {"streaks without definitions", [](MwModel& m) { m.geometryRaw[0x200] = Bytes(8, 0); }, 4000},
        {"lightning whose entry counts do not add up",
         [](MwModel& m) {
             Bytes l(12 + 48 + 24 + 16, 0);
             // The record's two count words, set on the next line, are both 1. They can match c =
             // 1 but not b = 2.
             l[0] = 1, l[4] = 2, l[8] = 1;  // a = 1, b = 2, c = 1
             l[12 + 40] = 1, l[12 + 44] = 1;
             m.geometryRaw[0x80] = l;
         },
         4000},
        {"emitter size that the records do not fill",
         [](MwModel& m) {
             Bytes e(16 + 88, 0);
             // The size field says 89, but only 88 bytes follow the 16-byte head.
             e[0] = 89, e[4] = 1;
             m.geometryRaw[0x04] = e;
         },
         4000},
        {"255 mesh parts", [](MwModel& m) { m.parts.resize(255, m.parts[0]); }, 4000},
        {"flag-0x400 meshes are copied",
         [](MwModel& m) {
             Bytes mesh = {9, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             mesh.resize(mesh.size() + 12, 0);
             m.geometryRaw[0x400] = mesh;
             m.geometryRawCount = 1;
         },
         0},
    };
    for (const Case& c : cases) {
        MwModel m = SmallModel();
        c.make(m);
        // A new capture for each case, so that exactly one failure line shows that no other chunk
        // failed along with the damaged one.
        kvtest::LogCapture log;
        Bloated b = Bloat(MwWriteModel(m));
        EXPECT_EQ(b.result, c.failed ? 0u : 1u) << c.what;
        if (c.failed) {
            EXPECT_EQ(b.model.count(c.failed), 0u) << c.what;
            EXPECT_EQ(log.Count("Model Decomp failed"), 1u) << c.what;
        }
    }
}
