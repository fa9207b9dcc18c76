// The zones layer: writer-made source streams through the bloat and the
// import, and a table of malformed streams that must fail with their line.

#include "base/rtl/Log.h"
#include "terrain/TrnDataKit.h"
#include "terrain/ZnApi.h"
#include "znwrite/ZwLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using trnkit::LogLines;

namespace {

// The bloat, the import and the fresh ZnZoneCreate must all be given this same rectangle, or the
// coverage they are compared on would not match. Each polygon below lies inside it.
const float kRect[4] = {-6144, -6144, 6144, 6144};

// A square zone (clockwise) of half side h around (x, y).
std::vector<float> Square(float x, float y, float h) {
    // Four vertices as eight floats, up the west side first. Square(-1000, 500, 700) gives (-1700,
    // -200), (-1700, 1200), (-300, 1200), (-300, -200).
    return {x - h, y - h, x - h, y + h, x + h, y + h, x + h, y - h};
}

// The base layer for most tests here. The malformed-stream cases patch fixed byte offsets that
// follow from its first definition (two entries, three models) and its first zone (four vertices),
// so changing either moves those offsets.
znwrite::Layer TwoZones() {
    znwrite::Layer l;
    znwrite::Def grass;
    grass.id = 1;
    grass.name = u"Meadow";
    znwrite::Entry blades;
    blades.radiusSelf = 5;
    blades.models = {{u"grass_a", 0.6f, 0}, {u"grass_b", 1.0f, 0x800}};
    znwrite::Entry bushes;
    bushes.radiusSelf = 60;
    bushes.fadeband = 2;
    bushes.models = {{u"bush", 1.0f, 0x4}};
    grass.entries = {blades, bushes};
    znwrite::Def rocks;
    // Id 0 asks for a free slot. Id 1 is taken by the meadow, so the rocks become definition 2,
    // which is the id the second zone names below.
    rocks.id = 0;
    rocks.name = u"Rocks";
    znwrite::Entry stones;
    stones.radiusSelf = 200;
    stones.models = {{u"stone", 1.0f, 0x2}};
    rocks.entries = {stones};
    l.defs = {grass, rocks};
    // Only two of the four models are listed, so the lookup of "bush" has to come back null. The
    // size 4 of grass_a reads back as a width of 32.
    l.textures = {{u"grass_a", 4, {}}, {u"grass_b", 1, {}}};
    znwrite::Zone a;
    a.defId = 1;
    a.seed = 7;
    a.levelHeight = 100;
    a.xy = Square(-1000, 500, 700);
    znwrite::Zone b;
    b.defId = 2;
    b.seed = 9;
    b.xy = {0, 0, 500, 2000, 1200, 300};
    l.zones = {a, b};
    return l;
}

// A failed bloat gives an empty vector, and ok, when passed, tells whether it succeeded. The bytes
// are copied into a std::vector so that tests can compare, cut and patch them.
std::vector<u8> Bloated(const znwrite::Layer& l, bool* ok = nullptr) {
    const std::vector<u8> src = znwrite::WriteSource(l);
    TArray<u8> out;
    const u32 r = ZnBloat(kRect, 0, u32(src.size()), src.data(), &out);
    if (ok) *ok = r != 0;
    return r ? std::vector<u8>(out.begin(), out.end()) : std::vector<u8>();
}

// No length goes with the names. The block holds several zero-terminated names in one string, and
// c_str() passes them on with their inner terminators. A non-null result must be released with
// ZnDestroy.
ZnZones* Import(const std::vector<u8>& bytes, const std::u16string& names) {
    return ZnImport(kRect, 0, u32(bytes.size()), bytes.data(), names.c_str());
}

// Little-endian patching of a bloated stream: chunk k's payload starts after
// the 8-byte header and the earlier chunks.
size_t ChunkPayload(const std::vector<u8>& s, u32 id) {
    // A chunk is one id byte, a four-byte size and then the payload, so a payload starts 5 bytes
    // after its chunk and the next chunk 5 + size bytes after it. The loop condition keeps the id
    // and size readable.
    size_t at = 8;
    while (at + 5 <= s.size()) {
        u32 size;
        std::memcpy(&size, &s[at + 1], 4);
        if (s[at] == id) return at + 5;
        at += 5 + size;
    }
    // The stream's size means that no chunk has this id. It is not an offset to patch, so callers
    // ask only for chunks the good stream holds.
    return s.size();
}

// Overwrites in place, so later offsets stay valid. It needs at + 4 <= s.size(), and uses memcpy
// because the fields after the five-byte chunk heads need not be aligned.
void Put32(std::vector<u8>& s, size_t at, u32 v) {
    std::memcpy(&s[at], &v, 4);
}

}  // namespace

TEST(ZnApiTest, ASourceStreamBloatsAndImports) {
    const znwrite::Layer l = TwoZones();
    bool ok = false;
    const std::vector<u8> bloated = Bloated(l, &ok);
    ASSERT_TRUE(ok);
    // The bloat is deterministic.
    EXPECT_EQ(Bloated(l), bloated);
    ZnZones* z = Import(bloated, znwrite::NameBlock(l));
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zones.zones.size(), 2u);
    const IZones::Zone& a = z->zones.zones[0];
    EXPECT_EQ(a.seed, 7);
    EXPECT_EQ(a.levelHeight, 100.0f);  // quantised and rounded back
    EXPECT_EQ(a.vertexCount, 4u);
    ASSERT_NE(a.def, nullptr);
    EXPECT_EQ(a.def->id, 1u);
    EXPECT_TRUE(a.def->name.empty());  // names do not survive the bloat
    EXPECT_EQ(a.def->refs, 1u);
    // The imported coverage is the one a fresh computation gives.
    ZnZoneSet fresh;
    // The same polygon goes straight into an empty zone set, without a stream. Its coverage is the
    // reference for what the bloat stored and the import read back.
    const std::vector<float> sq = Square(-1000, 500, 700);
    ASSERT_TRUE(ZnZoneCreate(&fresh, kRect, 0, sq.data(), 4, 0, 0, nullptr, nullptr));
    EXPECT_EQ(std::vector<s32>(a.coverage, a.coverage + 4), std::vector<s32>(fresh.zones[0].coverage, fresh.zones[0].coverage + 4));
    EXPECT_EQ(a.coverageOffset, 0u);
    // All zones share one coverage array, one after the other. The first zone's bytes are compared
    // here, and the second zone's offset must be exactly their length.
    EXPECT_EQ(std::vector<u8>(z->zones.coverage.begin(), z->zones.coverage.begin() + long(fresh.coverage.size())), fresh.coverage);
    EXPECT_EQ(z->zones.zones[1].coverageOffset, u32(fresh.coverage.size()));
    // Definitions: id 0 took the next slot; entries, levels, flags, names.
    ZnZoneDef* d1 = ZnDefFind(&z->defs, 1);
    ZnZoneDef* d2 = ZnDefFind(&z->defs, 2);
    ASSERT_TRUE(d1 && d2);
    ASSERT_EQ(d1->entries.size(), 2u);
    EXPECT_EQ(d1->entries[0].level, 0u);
    EXPECT_EQ(d1->entries[1].level, 3u);
    EXPECT_EQ(d1->entries[1].fadeStart, 10288.0f);
    // Model names run through the entries in order: two from the blades, then one from the bushes.
    // The flags use the same index, so flags[1] belongs to grass_b.
    EXPECT_EQ(d1->modelNames, (std::vector<std::u16string>{u"grass_a", u"grass_b", u"bush"}));
    EXPECT_EQ(d1->flags[1], 0x800u);
    EXPECT_EQ(d2->modelNames[0], u"stone");
    // The texture list: index and size by name.
    const ZnTextureEntry* ga = ZnTextureFind(&z->models, u"grass_a");
    ASSERT_NE(ga, nullptr);
    EXPECT_EQ(ga->width, 32u);
    EXPECT_EQ(ZnTextureFind(&z->models, u"grass_b")->index, 2u);
    EXPECT_EQ(ZnTextureFind(&z->models, u"bush"), nullptr);
    ZnDestroy(z);
}

TEST(ZnApiTest, LayerCases) {
    // Level codes: 0 is -25000, 32768 is 0.
    for (const auto& [code, want] : {std::pair<u16, float>{0, -25000.0f}, {32768, 0.0f}}) {
        znwrite::Layer l = TwoZones();
        // The raw code wins over the height: this zone still carries levelHeight 100 from
        // TwoZones, yet must import at the height paired with the code.
        l.zones[0].levelCode = code;
        ZnZones* z = Import(Bloated(l), znwrite::NameBlock(l));
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->zones.zones[0].levelHeight, want);
        ZnDestroy(z);
    }
    // An empty layer imports and holds nothing.
    {
        znwrite::Layer empty;
        ZnZones* z = Import(Bloated(empty), u"");
        ASSERT_NE(z, nullptr);
        EXPECT_TRUE(z->zones.zones.empty());
        ZnDestroy(z);
        // Null names read as none.
        const std::vector<u8> b = Bloated(empty);
        z = ZnImport(kRect, 0, u32(b.size()), b.data(), nullptr);
        ASSERT_NE(z, nullptr);
        ZnDestroy(z);
    }
    // 101 vertices: skipped with its message between two that import.
    {
        znwrite::Layer l = TwoZones();
        znwrite::Zone big = l.zones[1];
        big.xy.clear();
        // One vertex above the limit of 100. The negative angle keeps the clockwise order of the
        // other zones, and the last vertex stops one step short of a full turn, so the first is
        // not repeated.
        for (u32 i = 0; i < 101; ++i) {
            const float a = -6.2831853f * float(i) / 101;
            big.xy.push_back(2000 + 500 * std::cos(a));
            big.xy.push_back(2000 + 500 * std::sin(a));
        }
        // Placed in the middle so that the import must step over the whole rejected zone. Finding
        // seed 9 at index 1 afterwards shows it resumed at the right byte.
        l.zones.insert(l.zones.begin() + 1, big);
        LogLines lines;
        ZnZones* z = Import(Bloated(l), znwrite::NameBlock(l));
        ASSERT_NE(z, nullptr);
        EXPECT_TRUE(lines.Has("Zone vertex count exceeded 100"));
        ASSERT_EQ(z->zones.zones.size(), 2u);
        EXPECT_EQ(z->zones.zones[1].seed, 9);
        ZnDestroy(z);
    }
    // A zone of two vertices, or naming a missing definition: skipped with a line.
    for (const std::string what : {"no polygon", "missing definition"}) {
        // The string both selects the edit and is the text expected in the log. Four floats leave
        // two vertices, and id 9 matches neither definition 1 nor 2.
        znwrite::Layer l = TwoZones();
        if (what == "no polygon") l.zones[0].xy.resize(4);
        else l.zones[0].defId = 9;
        LogLines lines;
        ZnZones* z = Import(Bloated(l), znwrite::NameBlock(l));
        ASSERT_NE(z, nullptr) << what;
        EXPECT_EQ(z->zones.zones.size(), 1u) << what;
        EXPECT_TRUE(lines.Has(what)) << what;
        ZnDestroy(z);
    }
}

TEST(ZnApiTest, MalformedStreamsFailWithTheirLine) {
    const znwrite::Layer base = TwoZones();
    const std::vector<u8> good = Bloated(base);
    const std::u16string names = znwrite::NameBlock(base);
    struct Case {
        const char* line;
        std::function<void(std::vector<u8>&, std::u16string&)> edit;
    };
    // Each edit breaks one thing in a fresh copy, and the text names the check that must catch it.
    // Offsets count from a chunk's payload: in chunk 1 the definition count is at 0 and the first
    // id at 4; in chunk 3 the zone count is at 0 and the first zone at 4.
    const Case imports[] = {
        {"version 10", [](std::vector<u8>& s, std::u16string&) { Put32(s, 4, 9); }},
        {"version 10", [](std::vector<u8>& s, std::u16string&) { Put32(s, 4, 11); }},
        {"version 10", [](std::vector<u8>& s, std::u16string&) { s.erase(s.begin() + 5, s.begin() + 8); }},
        {"version 10", [](std::vector<u8>& s, std::u16string&) { Put32(s, 0, 0x12345678); }},
        {"runs out", [](std::vector<u8>&, std::u16string& n) { n = n.substr(0, n.find(u"bush")) + char16_t(0); }},
        {"do not add up", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 1) + 12, 4); }},
        {"above 65535", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 1) + 4, 70000); }},
        {"taken twice", [](std::vector<u8>& s, std::u16string&) {
             // The second record's id (0) becomes 1: 4 + 12 + 25 x 2 + 8 x 3 bytes in.
             Put32(s, ChunkPayload(s, 1) + 4 + 12 + 50 + 24, 1);
         }},
        {"definition count past", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 1), 1000000000); }},
        {"names no model", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 2) + 1, 4); }},
        {"zone count past", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 3), 0x40000000); }},
        {"vertices past", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 3) + 4 + 9, 0x20000000); }},
        {"coverage lies past", [](std::vector<u8>& s, std::u16string&) { Put32(s, ChunkPayload(s, 3) + 4 + 13 + 32, 5000); }},
        {"not one", [](std::vector<u8>& s, std::u16string&) {
             // Skips the zone count (4), the zone's fixed head (13), four vertices of two floats
             // (32) and the coverage offset (4), which is 53 bytes into the payload.
             const size_t r = ChunkPayload(s, 3) + 4 + 13 + 32 + 4;  // first zone's rectangle
             u32 c0;
             std::memcpy(&c0, &s[r], 4);
             // The third of the rectangle's four values is the column end. Setting it relative to
             // the first column just read gives a width of 3 wherever the zone lies.
             Put32(s, r + 8, c0 + 3);  // width 3
         }},
        {"not one", [](std::vector<u8>& s, std::u16string&) {
             const size_t r = ChunkPayload(s, 3) + 4 + 13 + 32 + 4;
             u32 c0;
             std::memcpy(&c0, &s[r], 4);
             // The subtraction may wrap as unsigned, but the stored bits still read as a smaller
             // signed value: a first column of 0 gives an end of -4.
             Put32(s, r + 8, c0 - 4);  // end before first
         }},
        {"no end", [](std::vector<u8>& s, std::u16string&) { s.resize(s.size() - 5); }},
    };
    for (const Case& c : imports) {
        std::vector<u8> s = good;
        std::u16string n = names;
        c.edit(s, n);
        // A new capture for each case, opened before the import, so a line logged by an earlier
        // case cannot satisfy this one.
        LogLines lines;
        EXPECT_EQ(ZnImport(kRect, 0, u32(s.size()), s.data(), n.c_str()), nullptr) << c.line;
        EXPECT_TRUE(lines.Has(c.line)) << c.line;
    }
    // Every cut of the bloated stream fails the import; of the source, the bloat.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<u8> s(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(ZnImport(kRect, 0, u32(s.size()), s.data(), names.c_str()), nullptr) << cut;
    }
    const std::vector<u8> source = znwrite::WriteSource(base);
    // Only the stated length shrinks here while the buffer stays whole, so the bloat has to stop
    // by the size it is given.
    for (size_t cut = 0; cut < source.size(); ++cut) {
        TArray<u8> out;
        EXPECT_EQ(ZnBloat(kRect, 0, u32(cut), source.data(), &out), 0u) << cut;
    }
    // The source form's own faults.
    struct SourceCase {
        const char* line;
        std::function<void(znwrite::Layer&)> edit;
    };
    const SourceCase sources[] = {
        {"not a zones stream", [](znwrite::Layer& l) { l.version = 11; }},
        {"has no end", [](znwrite::Layer& l) {
             // The stream ends inside the first definition's name.
             l.defs[0].nameTerminated = false;
             l.defCount = 1;
             // 18 bytes come before the name and "Meadow" takes 6 x 2, so the stream stops at byte
             // 30, right after the last letter and with no terminator.
             l.cut = 18 + 2 * l.defs[0].name.size();
         }},
        {"arrays past", [](znwrite::Layer& l) { l.defs[1].m = 5000; }},
        {"vertices past", [](znwrite::Layer& l) { l.zones[1].n = 9000; }},
    };
    for (const SourceCase& c : sources) {
        znwrite::Layer l = base;
        c.edit(l);
        LogLines lines;
        // Starts as true so that the check below passes only if Bloated really reported a failure.
        bool ok = true;
        Bloated(l, &ok);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_TRUE(lines.Has(c.line)) << c.line;
    }
    // The bloat copies the texture list as it stands; the import reads it.
    {
        znwrite::Layer l = base;
        // The list claims 200 textures but holds two. The bloat must still succeed, which places
        // the failure in the import.
        l.textureCount = 200;
        LogLines lines;
        const std::vector<u8> b = Bloated(l);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(Import(b, names), nullptr);
        EXPECT_TRUE(lines.Has("texture list past"));
    }
    // A bad zone in the source is left out, and the count says so.
    {
        znwrite::Layer l = base;
        // Index 2 is the x of the first zone's second vertex. The definitions are untouched, so
        // the name block of the base layer still fits.
        l.zones[0].xy[2] = NAN;
        LogLines lines;
        const std::vector<u8> b = Bloated(l);
        ZnZones* z = Import(b, names);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->zones.zones.size(), 1u);
        EXPECT_TRUE(lines.Has("source zone 0"));
        ZnDestroy(z);
    }
}
