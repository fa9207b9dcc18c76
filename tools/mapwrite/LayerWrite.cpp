/*
 * Turns plain descriptions of props, collision, cube maps, occluders and sight objects into byte
 * streams. The Bloated forms wrap each part in a chunk with an id and a byte size, so a part is
 * built in a scratch buffer before it is copied out; the other forms append straight to the output
 * and are delimited by their counts. Counts are cut to the width of their field, and indexes are
 * written unchecked. Sight data also holds offsets, which are relative to the body of the chunk
 * they point into.
 */
#include "mapwrite/LayerWrite.h"

#include <algorithm>
#include <functional>

namespace mapw {

namespace {

// Sized header {id, u32 size} before a body.
void Sized(Bytes& out, u8 id, const Bytes& body) {
    Put8(out, id);
    // The size covers the body alone, so the next chunk starts 5 + size bytes after this id.
    Put32(out, u32(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Leaves the chunk id to the caller, because the Stripped form puts a bare 4 before this body and
// the Bloated form a sized header.
void IdsBody(Bytes& b, const std::vector<PropIdEntry>& ids) {
    Put16(b, u16(ids.size()));
    for (const PropIdEntry& e : ids) {
        Put16(b, e.id);
        Put16(b, e.index);
    }
}

void TexturesBody(Bytes& b, const std::vector<PropTextureEntry>& t) {
    Put8(b, 0);
    Put16(b, u16(t.size()));
    for (const PropTextureEntry& e : t) {
        Put16(b, e.index);
        Put16(b, e.name);
    }
}

}  // namespace

Bytes PropsStrippedStream(const PropsStripped& p) {
    Bytes out;
    Put32(out, p.magic);
    Put8(out, p.version);
    Put8(out, 0);
    Put16(out, u16(p.props.size()));
    for (const CompactProp& c : p.props) {
        Put16(out, c.name);
        for (float v : c.position) PutF(out, v);
        Put8(out, c.a);
        Put8(out, c.b);
        Put8(out, c.c);
        Put8(out, c.scale);
        Put8(out, c.flags);
        Put8(out, u8(c.offsets.size()));
        for (auto [dx, dy] : c.offsets) {
            // Offsets are signed and keep their two's complement bits: -3 is stored as 0xFFFD.
            Put16(out, u16(dx));
            Put16(out, u16(dy));
        }
    }
    Put8(out, 4);
    IdsBody(out, p.ids);
    // An unset list writes no chunk at all; an empty one writes the chunk with a zero count.
    if (p.textures) {
        Put8(out, 6);
        TexturesBody(out, *p.textures);
    }
    if (p.end) Put8(out, 255);
    return out;
}

// Magic and version go straight to out, ahead of the first chunk. Every later part is built in b,
// which has to be cleared after each Sized call, or the next chunk would repeat the previous body.
Bytes PropsBloatedStream(const PropsBloated& p) {
    Bytes out, b;
    Put32(out, p.magic);
    Put8(out, p.version);
    Put16(b, u16(p.props.size()));
    for (const BloatedProp& r : p.props) {
        Put16(b, r.name);
        for (float v : r.position) PutF(b, v);
        for (float v : r.up) PutF(b, v);
        for (float v : r.forward) PutF(b, v);
        PutF(b, r.scale);
        PutF(b, r.radius);
        Put8(b, r.flags);
        Put8(b, u8(r.points.size()));
        for (auto [x, y] : r.points) {
            PutF(b, x);
            PutF(b, y);
        }
    }
    Sized(out, 0, b);
    b.clear();
    Put32(b, u32(p.outlines.size()));
    for (const OutlineRecord& o : p.outlines) {
        PutF(b, o.x);
        PutF(b, o.y);
        PutF(b, o.z);
        Put32(b, o.map);
        Put32(b, o.flags);
        Put16(b, o.link);
        Put16(b, o.peer);
    }
    Sized(out, 1, b);
    b.clear();
    Put32(b, u32(p.groups.size()));
    for (u16 g : p.groups) Put16(b, g);
    Sized(out, 2, b);
    b.clear();
    Put32(b, u32(p.links.size()));
    for (auto [x, y] : p.links) {
        PutF(b, x);
        PutF(b, y);
    }
    Sized(out, 3, b);
    b.clear();
    IdsBody(b, p.ids);
    Sized(out, 4, b);
    if (p.textures) {
        b.clear();
        TexturesBody(b, *p.textures);
        Sized(out, 6, b);
    }
    // In this form the end mark has a full header too: 255 and a size of zero, five bytes in all.
    if (p.end) Sized(out, 255, {});
    return out;
}

Bytes CollisionStream(const Collision& c) {
    Bytes out;
    Put32(out, c.signature);
    Put8(out, c.version);
    Put16(out, u16(c.groups.size()));
    u32 total = 0;
    for (const auto& g : c.groups) total += u32(g.size());
    // The sum over all groups, so groups of 3 and 1 points store 4. An override changes this
    // number only, not the points written. The stream has no end mark, so a reader depends on the
    // counts.
    Put16(out, c.total ? *c.total : u16(total));
    for (const auto& g : c.groups) {
        Put8(out, u8(g.size()));
        for (const CollisionPoint& p : g) {
            Put32(out, u32(p.x));
            Put32(out, u32(p.y));
            Put8(out, p.flags);
        }
    }
    return out;
}

// Writes a 128-byte header and then the pixels. With side 4 and 2 levels each face has 16 + 4
// pixels of 4 bytes, so the image is 128 + 6 x 80 = 608 bytes.
Bytes DdsCube(u32 side, u32 levels, const std::array<u32, 6>& argb) {
    Bytes out;
    Put32(out, 0x20534444);  // "DDS "
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);  // caps, height, width, pixel format, mip count
    Put32(out, side);
    Put32(out, side);
    Put32(out, side * 4);
    Put32(out, 0);
    Put32(out, levels);
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, 32);
    Put32(out, 0x40 | 0x1);  // RGB with alpha
    Put32(out, 0);
    Put32(out, 32);
    Put32(out, 0x00FF0000);
    Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
    Put32(out, 0xFF000000);
    Put32(out, 0x1000 | 0x8 | 0x400000);  // texture, complex, mip map
    Put32(out, 0x200 | 0xFC00);           // cube map with all six faces
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // The whole mip chain of one face comes before the next face. The side halves but stays at 1
    // once there: 4, 2, 1, 1.
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0, s = side; level < levels; ++level, s = s > 1 ? s / 2 : 1)
            for (u32 k = 0; k < s * s; ++k) Put32(out, argb[face]);
    return out;
}

Bytes CubeMapStream(const CubeMaps& c) {
    Bytes out;
    Put32(out, c.magic);
    Put32(out, c.version);
    Put8(out, 0);
    Put16(out, u16(c.samples.size()));
    for (const CubeSample& s : c.samples) {
        // The image length leads the record although the image bytes come last, after position and
        // flags.
        Put32(out, u32(s.image.size()));
        PutF(out, s.x);
        PutF(out, s.y);
        PutF(out, s.z);
        Put32(out, s.flags);
        out.insert(out.end(), s.image.begin(), s.image.end());
    }
    if (c.end) Put8(out, 255);
    return out;
}

Bytes OccluderStream(const OccluderSet& o) {
    Bytes out;
    Put32(out, o.magic);
    Put32(out, o.version);
    Put8(out, 0);
    Put16(out, u16(o.occluders.size()));
    for (const Occluder& c : o.occluders) {
        Put8(out, u8(c.points.size()));
        Put32(out, c.tag);
        for (const auto& p : c.points)
            for (float v : p) PutF(out, v);
    }
    if (o.end) Put8(out, 255);
    return out;
}

// Makes two planes per axis that are at most zero inside the box. For x from 100 to 150 they are
// {-1, 0, 0, 100} and {1, 0, 0, -150}; x = 120 gives -20 and -30, so it is inside.
SightHull BoxHull(const float min[3], const float max[3], u32 flags) {
    SightHull h;
    h.flags = flags;
    for (int axis = 0; axis < 3; ++axis) {
        std::array<float, 4> lo = {0, 0, 0, min[axis]}, hi = {0, 0, 0, -max[axis]};
        lo[axis] = -1.0f;
        hi[axis] = 1.0f;
        h.planes.push_back(lo);
        h.planes.push_back(hi);
    }
    return h;
}

Bytes SightBloatedStream(const Sight& s) {
    // Hull sets.
    Bytes hulls, objects, tree;
    std::vector<u32> setOffsets;
    for (const SightObject& o : s.objects) {
        u32 set = u32(hulls.size());
        setOffsets.push_back(set);
        Put32(hulls, u32(o.hulls.size()));
        u32 table = u32(hulls.size());
        // Reserves one offset per hull as zeros, because a hull's position is known only once the
        // hulls before it are written.
        for (size_t k = 0; k < o.hulls.size(); ++k) Put32(hulls, 0);
        for (size_t k = 0; k < o.hulls.size(); ++k) {
            // Counted from the start of the hull chunk's body. For a first object with one hull
            // the count is at 0, the table at 4 and the hull at 8; a box hull takes 8 + 6 x 16 =
            // 104 bytes, so the next set starts at 112.
            u32 at = u32(hulls.size());
            for (int i = 0; i < 4; ++i) hulls[table + 4 * k + i] = u8(at >> (8 * i));
            Put32(hulls, o.hulls[k].flags);
            Put32(hulls, u32(o.hulls[k].planes.size()));
            for (const auto& p : o.hulls[k].planes)
                for (float v : p) PutF(hulls, v);
        }
    }
    for (size_t k = 0; k < s.objects.size(); ++k) {
        Put32(objects, setOffsets[k]);
        for (float v : s.objects[k].matrix) PutF(objects, v);
        Put32(objects, u32(s.objects[k].propId));
    }
    // The tree, parents before children.
    std::function<u32(std::vector<u32>, u32)> build = [&](std::vector<u32> list, u32 depth) -> u32 {
        // Taken before anything is appended, so it is this node's own offset. The root is at 0 and
        // is nobody's child, which leaves 0 free to mean no child.
        u32 at = u32(tree.size());
        u32 axis = depth & 1;
        std::vector<u32> low, high, here;
        float w = 0.0f;
        // The depth limit ends the recursion for objects sharing one zero-size footprint: all of
        // them would go low at every split.
        if (list.size() > s.leafSize && depth < 24) {
            std::vector<float> centres;
            for (u32 k : list)
                centres.push_back(0.5f * (s.objects[k].footprint[axis] + s.objects[k].footprint[axis + 2]));
            // Only the middle element has to be in its place, so a full sort is not needed; an
            // even count takes the upper of the two middle centres.
            std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
            w = centres[centres.size() / 2];
            for (u32 k : list) {
                const float* f = s.objects[k].footprint;
                // With x ranges 0-50, 100-150, 200-250, 300-350 and 400-450, w is 225: the first
                // two go low, the last two high, and the third straddles the split and stays in
                // this node.
                if (f[axis + 2] <= w) low.push_back(k);
                else if (f[axis] > w) high.push_back(k);
                else here.push_back(k);
            }
        } else {
            here = list;
        }
        Put32(tree, 0);
        Put32(tree, 0);
        PutF(tree, w);
        Put32(tree, u32(here.size()));
        for (u32 k : here) Put32(tree, k);
        // Addresses the node by offset and not by pointer, since building the children grows tree
        // and may move its storage.
        auto patch = [&](u32 field, u32 value) {
            for (int i = 0; i < 4; ++i) tree[at + field + i] = u8(value >> (8 * i));
        };
        if (!low.empty()) patch(0, build(low, depth + 1));
        if (!high.empty()) patch(4, build(high, depth + 1));
        return at;
    };
    std::vector<u32> all(s.objects.size());
    for (u32 k = 0; k < all.size(); ++k) all[k] = k;
    // Without objects no node is written, and the tree chunk has size zero.
    if (!all.empty()) build(all, 0);
    Bytes out;
    Put32(out, s.magic);
    Put32(out, s.version);
    // The tree comes first in the stream though it is built last.
    Sized(out, 0, tree);
    Sized(out, 1, objects);
    Sized(out, 2, hulls);
    Sized(out, 255, {});
    return out;
}

Bytes SightStrippedStream() {
    Bytes out;
    Put32(out, 0x53474854);
    Put32(out, 2);
    Put8(out, 255);
    return out;
}

}  // namespace mapw
