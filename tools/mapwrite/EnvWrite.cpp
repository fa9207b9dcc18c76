/*
 * Serialises plain descriptions of the environment, locations and water layers by appending fields
 * to one buffer in stream order. Environment and locations start with a magic and a version, then
 * come chunks that open with an id byte, and 255 marks the end. Chunks carry no byte length, so a
 * reader has to know the layout of every record to find the next chunk. Nothing is validated,
 * since overridden counts, a left-out end mark and a free tail are meant to produce malformed
 * streams.
 */
#include "mapwrite/EnvWrite.h"

namespace mapw {

namespace {

// Stores the low byte first and drops the top one: 0x102030 becomes the bytes 30 20 10 in
// hexadecimal.
void PutColour(Bytes& b, u32 rgb) {
    Put8(b, u8(rgb));
    Put8(b, u8(rgb >> 8));
    Put8(b, u8(rgb >> 16));
}

// Writes the id, a 16-bit row count and the rows. The callback has to append to the same buffer b.
// An empty table still writes its id and a zero count; only skipChunk leaves it out.
template <typename T, typename F>
void Table(Bytes& b, const Environment& e, u32 id, const std::vector<T>& rows, F write) {
    if (e.skipChunk == id) return;
    Put8(b, u8(id));
    Put16(b, u16(rows.size()));
    for (const T& r : rows) write(r);
}

void PutRecord(Bytes& b, const EnvRecord& r) {
    for (u16 v : r) Put16(b, v);
}

}  // namespace

Bytes EnvironmentStream(const Environment& e) {
    Bytes b;
    Put32(b, e.magic);
    Put32(b, e.version);
    // A nonzero upper half of the version selects the longer sky record: 16 gives 15 bytes per
    // sky, 0x00010010 gives 16 because value1 is added.
    const bool longSky = (e.version >> 16) != 0;
    Table(b, e, 0, e.clouds, [&](const EnvCloud& c) {
        Put8(b, c.opacity);
        Put8(b, c.alphaFade);
        Put32(b, c.altitude);
        Put8(b, c.textureScale);
        Put8(b, c.scrollSpeed);
        Put16(b, c.texture);
    });
    Table(b, e, 1, e.posts, [&](const EnvPost& p) {
        Put8(b, p.post0);
        Put8(b, p.post1);
        Put8(b, p.post2);
        PutColour(b, p.colour);
    });
    Table(b, e, 2, e.fogs, [&](const EnvFog& f) {
        PutColour(b, f.colour);
        Put32(b, f.start);
        Put32(b, f.end);
        // The cast keeps the bit pattern of a negative distance, so the default -1000 is stored as
        // 0xFFFFFC18.
        Put32(b, u32(f.hazeNear));
        Put32(b, u32(f.hazeFar));
    });
    Table(b, e, 3, e.lights, [&](const EnvLight& l) {
        PutColour(b, l.colour);
        Put8(b, l.intensity);
        PutColour(b, l.second);
        Put8(b, l.secondIntensity);
    });
    Table(b, e, 4, e.lightTextures, [&](u16 t) { Put16(b, t); });
    Table(b, e, 5, e.skies, [&](const EnvSky& s) {
        Put8(b, s.value0);
        Put16(b, s.sky0);
        Put16(b, s.sky1);
        Put16(b, s.sky2);
        Put16(b, s.sky3);
        Put8(b, s.value2);
        Put16(b, s.value3);
        Put16(b, s.value4);
        Put8(b, s.value5);
        if (longSky) Put8(b, s.value1);
    });
    Table(b, e, 6, e.waters, [&](const EnvWater& w) {
        Put8(b, w.kind);
        Put32(b, w.flags);
        PutF(b, w.level);
        for (float v : w.values) PutF(b, v);
        Put32(b, w.colour0);
        Put32(b, w.colour1);
        Put16(b, w.texture0);
        Put16(b, w.texture1);
    });
    Table(b, e, 7, e.winds, [&](const EnvWind& w) {
        Put8(b, w.azimuth);
        Put8(b, w.elevation);
        Put8(b, w.gust);
        Put8(b, w.strength);
    });
    if (e.skipChunk != 8) {
        Put8(b, 8);
        PutRecord(b, e.defaults);
        Put8(b, e.sunAngle);
    }
    if (e.skipChunk != 9) {
        Put8(b, 9);
        // The override replaces only the stored number; every region is still written, so count
        // and body can disagree.
        Put16(b, e.regionCount.value_or(u16(e.regions.size())));
        for (const EnvRegion& r : e.regions) {
            PutRecord(b, r.env);
            Put32(b, u32(r.x));
            Put32(b, u32(r.y));
            Put32(b, r.inner);
            Put32(b, r.outer);
        }
    }
    if (e.skipChunk != 11) {
        Put8(b, 11);
        Put16(b, e.tagCount.value_or(u16(e.tags.size())));
        for (const EnvTag& t : e.tags) {
            Put16(b, t.id);
            Put16(b, t.environment);
            Put8(b, t.flags);
        }
    }
    // An unset optional leaves the chunk out, while an empty list writes it with a zero count.
    // skipChunk has no effect on this one.
    if (e.polygons) {
        Put8(b, 12);
        Put16(b, u16(e.polygons->size()));
        for (const EnvPolygon& p : *e.polygons) {
            Put8(b, p.count.value_or(u8(p.points.size())));
            Put16(b, p.region);
            for (auto [x, y] : p.points) {
                PutF(b, x);
                PutF(b, y);
            }
        }
    }
    if (e.end) Put8(b, 255);
    b.insert(b.end(), e.tail.begin(), e.tail.end());
    return b;
}

Bytes LocationsStream(const Locations& l) {
    Bytes b;
    Put32(b, l.magic);
    Put32(b, l.version);
    for (const LocChunk& c : l.chunks) {
        Put8(b, c.id);
        Put16(b, c.count.value_or(u16(c.points.size())));
        for (const LocPoint& p : c.points) {
            PutF(b, p.x);
            PutF(b, p.y);
            Put8(b, p.angle);
            Put16(b, p.value);
        }
    }
    if (l.end) Put8(b, 255);
    b.insert(b.end(), l.tail.begin(), l.tail.end());
    return b;
}

Bytes WaterStream(const Water& w) {
    Bytes b;
    // An empty stream still gets the tail, so the tail alone can stand for a truncated header.
    if (!w.empty) {
        Put32(b, w.version);
        Put8(b, w.quality);
    }
    b.insert(b.end(), w.tail.begin(), w.tail.end());
    return b;
}

std::vector<std::u16string> WaterFrameNames(u32 n) {
    std::vector<std::u16string> names;
    for (u32 k = 0; k < n; ++k) {
        // Two decimal digits and a terminator: 7 gives "07" and 31 gives "31". The hundreds are
        // dropped, so names repeat from k = 100 on.
        const char16_t digits[3] = {char16_t(u'0' + k / 10 % 10), char16_t(u'0' + k % 10), 0};
        names.push_back(u"water/frame" + std::u16string(digits) + u".dds");
    }
    return names;
}

}  // namespace mapw
