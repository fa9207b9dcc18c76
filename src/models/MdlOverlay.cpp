/*
 * Turns an instance's debug data into a second graphics model held in inst->overlay. A request
 * enters through ModelSetDebugOverlay or ModelDebugOverlayRefresh, which drop the old model and
 * call ModelDebugOverlayBuild to pick a builder by kind. The builders for volumes, walls, paths,
 * normals and bones compute their geosets once, keep them in the geometry's overlayCache and put
 * duplicated handles into a Parts, from which the model is made. The column kinds skip that cache
 * and are built from the skeleton's bounds.
 */
#include "models/MdlOverlay.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "models/MdlApi.h"
#include "models/MdlFvf.h"
#include "models/MdlTex.h"
#include "platform/storage/File.h"

#include <cmath>
#include <cstring>

namespace IMdlOverlay {

struct P3 {
    double x, y, z;
};

P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 Add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 Mul(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of as NaN, so coinciding points give a zero
// direction.
P3 Unit(P3 a) {
    const double l = std::sqrt(Dot(a, a));
    return l > 0 ? Mul(a, 1 / l) : a;
}

struct VolPlane {
    P3 n;
    double d;
    double Side(P3 p) const { return Dot(n, p) + d; }
};

VolPlane ReadPlane(const u8* p) {
    float f[4];
    std::memcpy(f, p, 16);
    return {{f[0], f[1], f[2]}, f[3]};
}

// Corners this close to a plane count as lying on it, so rounding adds no second corner beside a
// kept one.
constexpr double kOn = 1e-8;

// Keeps the part of the polygon inside the plane (side <= 0).
std::vector<P3> Clip(const std::vector<P3>& in, const VolPlane& plane) {
    std::vector<P3> out;
    bool inside = false;
    // Without a corner strictly inside, the polygon at most touches the plane and is dropped
    // whole.
    for (const P3& p : in) inside = inside || plane.Side(p) < -kOn;
    if (!inside) return out;
    for (size_t k = 0; k < in.size(); ++k) {
        const P3 a = in[k], b = in[(k + 1) % in.size()];
        const double sa = plane.Side(a), sb = plane.Side(b);
        const bool keepA = sa <= kOn, keepB = sb <= kOn;
        if (keepA) out.push_back(a);
        if (keepA != keepB && std::fabs(sa - sb) > 0) {
            // The crossing divides the edge by the two distances: sa = -3 and sb = 1 give t = -3 /
            // -4 = 0.75, three quarters of the way from a to b.
            const double t = sa / (sa - sb);
            const P3 c = Add(a, Mul(Sub(b, a), t));
            // A crossing on the kept point itself adds nothing.
            if (!(keepA && std::fabs(sa) <= kOn) && !(keepB && std::fabs(sb) <= kOn)) out.push_back(c);
        }
    }
    return out;
}

// Reorders ARGB into the bytes red, green, blue, alpha: 0x600000FF becomes {0, 0, 255, 96}.
HGrMaterial Solid(u32 argb, u32 flags) {
    const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    return GrMaterialCreateColor(rgba, flags, 0);
}

// One part: the geoset, its material and colour; the model takes them over.
struct Parts {
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<u32> colors;
    // Closes the added handles whether or not Model() made a model. Cached geosets must therefore
    // be added as duplicates, and a Parts must not be copied, or the same handles would be closed
    // twice.
    ~Parts() {
        for (HHandle h : geosets) HandleClose(h);
        for (HHandle h : materials) HandleClose(h);
    }
    void Add(HGrGeoset g, HGrMaterial m, u32 color) {
        geosets.push_back(g);
        materials.push_back(m);
        colors.push_back(color);
    }
    HGrModel Model() const {
        if (geosets.empty()) return nullptr;
        return GrModelCreate(u32(geosets.size()), geosets.data(), materials.data(), nullptr, colors.data());
    }
};

// Makes a geoset from loose triangles, three floats a vertex with no vertex shared, so the indices
// simply count up. They are 16 bits wide: an empty list or more than 65535 vertices gives null.
HGrGeoset Triangles(const std::vector<float>& positions) {
    const u32 n = u32(positions.size() / 3);
    if (n == 0 || n > 0xFFFF) return nullptr;
    std::vector<u16> indices(n);
    for (u32 k = 0; k < n; ++k) indices[k] = u16(k);
    return GrGeosetCreate(n, 1, positions.data(), n, indices.data(), 0);
}

// A new handle of a cached geoset (null stays null).
HGrGeoset Dup(HGrGeoset h) {
    return h ? HandleDuplicate(h) : nullptr;
}

// Kinds 1 and 3: the collision volumes. A model without any is remembered.
void Volumes(ModelInstance* inst, Parts* parts) {
    ModelGeometry* g = inst->geometry;
    ModelOverlayCache& cache = g->overlayCache;
    // overlayVolumes is 0 before the first attempt, then the number of geosets, or -1 for none.
    // The -1 keeps a model without volumes from opening its collision file at each request.
    if (g->overlayVolumes == 0) {
        HFile file = ModelOpenCollision(inst->skeleton->name.c_str(), nullptr);
        std::vector<u32> kinds, counts;
        std::vector<u8> planes;
        if (file) {
            ModelReadCollisionGroups(file, &kinds, &counts, &planes);
            HandleClose(file);
        }
        u64 at = 0;
        for (size_t v = 0; v < counts.size(); ++v) {
            const u64 bytes = 16 * u64(counts[v]);
            if (at + bytes > planes.size()) break;
            std::vector<float> positions;
            if (!ModelOverlayVolumeTriangles(counts[v], planes.data() + at, &positions)) {
                LogPrintA(2, "MdlOverlay: collision volume %u has a plane off its point; skipped", u32(v));
            } else if (HGrGeoset geoset = Triangles(positions)) {
                cache.volumes.handles.push_back(geoset);
                cache.volumeColors.push_back(ModelOverlayVolumeColor(kinds[v]));
            }
            // Advances past a skipped volume too, otherwise the next one would read the wrong
            // planes; 6 planes take 96 bytes.
            at += bytes;
        }
        g->overlayVolumes = cache.volumes.handles.empty() ? -1 : s32(cache.volumes.handles.size());
    }
    for (size_t v = 0; v < cache.volumes.handles.size(); ++v)
        parts->Add(Dup(cache.volumes.handles[v]), ModelTexFailureDefault(), cache.volumeColors[v]);
}

// Kind 6: each geoset's vertices coloured by their first bone.
void BuildBones(const ModelGeometry* g, ModelGeosets* out) {
    // Adds one entry per part, null for a part without positions (format bit 0x1).
    for (const ModelPart& p : g->parts) {
        HGrGeoset geoset = nullptr;
        if (p.format & 0x1) {
            // The bone list holds the groups' bones end to end and runs holds the group lengths,
            // so a group's first bone sits at the sum of the earlier lengths: 2, 1, 3 give
            // positions 0, 2 and 3. An empty group, or one starting past the list, falls back to
            // bone 0.
            std::vector<u32> firstBones;  // by group
            for (u32 r = 0, at = 0; r < p.runCount; ++r) {
                const u32 n = LeGet32(p.runs + 4 * u64(r));
                firstBones.push_back(at < p.boneCount && n ? LeGet32(p.bones + 4 * u64(at)) : 0);
                at += n;
            }
            const u32 colorOffset = 12;
            std::vector<u8> vertices(16 * u64(p.vertexCount));
            for (u32 v = 0; v < p.vertexCount; ++v) {
                const u8* src = p.vertices + u64(v) * p.vertexSize;
                // With format bit 0x2 the group index follows the position at byte 12; without it
                // the whole part uses group 0.
                u32 group = (p.format & 0x2) ? LeGet32(src + 12) : 0;
                const u32 bone = group < firstBones.size() ? firstBones[group] : 0;
                std::memcpy(&vertices[16 * u64(v)], src, 12);
                // Vertex colours are stored as the bytes blue, green, red, alpha.
                LePut32(&vertices[16 * u64(v) + colorOffset], ModelOverlayBoneColor(bone));
            }
            geoset = GrGeosetCreate(p.vertexCount, 0x9, vertices.data(), p.indexCount,
                                    reinterpret_cast<const u16*>(p.indices), 0);
        }
        out->handles.push_back(geoset);
    }
}

void Bones(ModelInstance* inst, Parts* parts) {
    ModelOverlayCache& cache = inst->geometry->overlayCache;
    if (!(cache.built & ModelOverlayCache::kBones)) {
        BuildBones(inst->geometry, &cache.bones);
        cache.built |= ModelOverlayCache::kBones;
    }
    for (HGrGeoset h : cache.bones.handles)
        if (h) parts->Add(Dup(h), ModelTexFailureDefault(), 0xFFFFFFFF);
}

// Coordinates start at byte 4 of a record. k must come from ModelOverlayRecordRun, which hands out
// only indices of whole records.
P3 RecordPoint(const std::vector<u8>& records, u32 k) {
    float f[3];
    std::memcpy(f, &records[16 * u64(k) + 4], 12);
    return {f[0], f[1], f[2]};
}

// Appends 6 vertices, or 12 with both sides. At 12 a quad, 5461 quads fit the 65535 vertices that
// Triangles accepts.
void PushQuad(std::vector<float>* out, P3 a, P3 b, P3 c, P3 d, bool bothSides) {
    // a b / c d: two triangles, and their backs for walls seen from either side.
    const P3 tris[4][3] = {{a, c, b}, {b, c, d}, {a, b, c}, {b, d, c}};
    for (u32 t = 0; t < (bothSides ? 4u : 2u); ++t)
        for (const P3& q : tris[t]) out->insert(out->end(), {float(q.x), float(q.y), float(q.z)});
}

std::vector<u8> CollisionRecords(ModelInstance* inst) {
    std::vector<u8> records;
    HFile file = ModelOpenCollision(inst->skeleton->name.c_str(), nullptr);
    if (!file) return records;
    ModelReadCollision(file, nullptr, nullptr, &records, nullptr);
    HandleClose(file);
    return records;
}

void ReportBrokenRun(ModelInstance* inst) {
    char16_t shown[520];
    ModelFileShownName(inst->skeleton->name, shown, 520);
    LogPrintA(2, "MdlOverlay: '%S': a collision record breaks the run; the records after it are left out", shown);
}

// Kinds 2 and 3: the collision geosets in translucent blue, then walls of
// kind 0 (200 high around the records) in red and the others (25 high,
// standing on them) in green.
void BuildWalls(ModelInstance* inst, ModelGeosets* out) {
    const std::vector<u8> records = CollisionRecords(inst);
    std::vector<ModelOverlaySegment> segments;
    std::vector<u32> points;
    // Segments read before the break are still in the list and get drawn.
    if (!ModelOverlayRecordRun(records, &segments, &points)) ReportBrokenRun(inst);
    std::vector<float> walls[2];
    for (const ModelOverlaySegment& s : segments) {
        const P3 a = RecordPoint(records, s.from), b = RecordPoint(records, s.to);
        // These are offsets from the record's z. A record at z = 50 gives a wall from -50 to 150
        // for kind 0 and from 25 to 50 for the others.
        const double lo = s.kind == 0 ? -100 : -25, hi = s.kind == 0 ? 100 : 0;
        PushQuad(&walls[s.kind == 0 ? 0 : 1], Add(a, {0, 0, lo}), Add(b, {0, 0, lo}), Add(a, {0, 0, hi}),
                 Add(b, {0, 0, hi}), true);
    }
    // Both sets are pushed, an empty one as null, because Walls addresses them by position.
    for (const std::vector<float>& w : walls) out->handles.push_back(Triangles(w));
}

void Walls(ModelInstance* inst, Parts* parts) {
    ModelOverlayCache& cache = inst->geometry->overlayCache;
    if (!(cache.built & ModelOverlayCache::kWalls)) {
        BuildWalls(inst, &cache.walls);
        // The bit records that the build ran, not that it made anything, so a missing collision
        // file is not looked for again.
        cache.built |= ModelOverlayCache::kWalls;
    }
    for (HGrGeoset h : inst->geometry->collisionGeosets.handles)
        parts->Add(HandleDuplicate(h), Solid(0x600000FF, 0), 0xFFFFFFFF);
    const u32 colors[2] = {0x60FF0000, 0x6000FF00};
    for (u32 k = 0; k < 2; ++k)
        if (HGrGeoset h = cache.walls.handles[k]) parts->Add(Dup(h), Solid(colors[k], 0), 0xFFFFFFFF);
}

// Kind 4: bands along the segments (half-width 10 for kind 0 in red, 5 for
// the others in green) and 40 x 40 squares at the points in white.
void BuildPaths(ModelInstance* inst, ModelGeosets* out) {
    const std::vector<u8> records = CollisionRecords(inst);
    std::vector<ModelOverlaySegment> segments;
    std::vector<u32> points;
    if (!ModelOverlayRecordRun(records, &segments, &points)) ReportBrokenRun(inst);
    std::vector<float> sets[3];
    for (const ModelOverlaySegment& s : segments) {
        const P3 a = RecordPoint(records, s.from), b = RecordPoint(records, s.to);
        // The direction ignores height, so the band is level across its width. A kind 0 segment
        // from (0, 0, 0) to (10, 0, 0) gets the side vector (0, 10, 0) and edges at y = 10 and y =
        // -10. A vertical segment has no direction here and yields a band of zero width.
        const P3 d = Unit(P3{b.x - a.x, b.y - a.y, 0});
        const double half = s.kind == 0 ? 10 : 5;
        const P3 side = Mul(P3{-d.y, d.x, 0}, half);
        PushQuad(&sets[s.kind == 0 ? 0 : 1], Add(a, side), Add(b, side), Sub(a, side), Sub(b, side), true);
    }
    for (u32 k : points) {
        const P3 c = RecordPoint(records, k);
        PushQuad(&sets[2], Add(c, {-20, -20, 0}), Add(c, {20, -20, 0}), Add(c, {-20, 20, 0}), Add(c, {20, 20, 0}),
                 true);
    }
    for (const std::vector<float>& set : sets) out->handles.push_back(Triangles(set));
}

void Paths(ModelInstance* inst, Parts* parts) {
    ModelOverlayCache& cache = inst->geometry->overlayCache;
    if (!(cache.built & ModelOverlayCache::kPaths)) {
        BuildPaths(inst, &cache.paths);
        cache.built |= ModelOverlayCache::kPaths;
    }
    const u32 colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF};
    for (u32 k = 0; k < 3; ++k)
        if (HGrGeoset h = cache.paths.handles[k]) parts->Add(Dup(h), Solid(colors[k], 0), 0xFFFFFFFF);
}

// Kind 5. The graphics core draws triangles only, so each line is a thin
// needle: two crossed quads along it, seen from both sides.
constexpr float kNormalLineLength = 8.0f;
constexpr float kNeedleHalfWidth = 0.15f;
constexpr u32 kNeedleVertices = 8;
// 65535 / 8 = 8191 needles, whose highest index is 65527, so 16-bit indices suffice.
constexpr u32 kMostNeedles = 0xFFFF / kNeedleVertices;

void PushNeedle(std::vector<float>* v, std::vector<u16>* idx, P3 a, P3 dir) {
    const P3 d = Unit(dir);
    // The seed axis must not be nearly parallel to d, or the cross product would shrink towards
    // zero. For d = (0, 0, -1) the x axis is taken, and u points along -y and w along -x.
    const P3 seed = std::fabs(d.z) < 0.9 ? P3{0, 0, 1} : P3{1, 0, 0};
    const P3 u = Mul(Unit(Cross(d, seed)), kNeedleHalfWidth), w = Mul(Unit(Cross(d, u)), kNeedleHalfWidth);
    const P3 b = Add(a, dir);
    const u16 base = u16(v->size() / 3);
    for (const P3& side : {u, w})
        for (const P3& q : {Add(a, side), Sub(a, side), Add(b, side), Sub(b, side)})
            v->insert(v->end(), {float(q.x), float(q.y), float(q.z)});
    // Each quad a b / c d: both windings.
    for (u16 quad = 0; quad < 2; ++quad) {
        const u16 o = u16(base + 4 * quad);
        for (u16 t : {0, 2, 1, 1, 2, 3, 0, 1, 2, 1, 3, 2}) idx->push_back(u16(o + t));
    }
}

P3 ReadP3(const u8* at) {
    float f[3];
    std::memcpy(f, at, 12);
    return {f[0], f[1], f[2]};
}

// The needles of one part's vertices: the normal ((0, 0, -1) without one)
// and the second and third vectors when the format holds them.
HGrGeoset NormalLines(const ModelPart& p, bool* cut) {
    if (!(p.format & 0x1) || p.vertexCount == 0) return nullptr;
    std::vector<u32> fields;
    for (u32 bit : {0x4u, 0x10u, 0x20u})
        if (p.format & bit) fields.push_back(MdlFvfFieldOffset(p.format, bit));
    const bool ownNormal = (p.format & 0x4) != 0;
    std::vector<float> v;
    std::vector<u16> idx;
    u32 needles = 0;
    for (u32 k = 0; k < p.vertexCount; ++k) {
        const u8* vertex = p.vertices + u64(k) * p.vertexSize;
        const P3 at = ReadP3(vertex + MdlFvfFieldOffset(p.format, 0x1));
        std::vector<P3> vectors;
        if (!ownNormal) vectors.push_back({0, 0, -1});
        for (u32 offset : fields) vectors.push_back(ReadP3(vertex + offset));
        for (const P3& vec : vectors) {
            const P3 line = Mul(vec, kNormalLineLength);
            // Skips lines no longer than 1e-6 and values that are not finite; the negated
            // comparison also catches NaN.
            if (!(Dot(line, line) > 1e-12) || !std::isfinite(Dot(line, line)) || !std::isfinite(Dot(at, at)))
                continue;
            if (needles == kMostNeedles) {
                *cut = true;
                // This leaves only the inner loop, but needles stays at the limit, so later
                // vertices add nothing either.
                break;
            }
            PushNeedle(&v, &idx, at, line);
            ++needles;
        }
    }
    if (idx.empty()) return nullptr;
    return GrGeosetCreate(u32(v.size() / 3), 1, v.data(), u32(idx.size()), idx.data(), 0);
}

// Parts with lines show them in the white-marked material; the others keep
// their own geoset and material, so the part numbers stay those of the model.
void Normals(ModelInstance* inst, Parts* parts) {
    ModelGeometry* g = inst->geometry;
    ModelOverlayCache& cache = g->overlayCache;
    if (!(cache.built & ModelOverlayCache::kNormals)) {
        bool cut = false;
        // One entry per part, null included, keeps index k the same in the cache and in g->parts.
        // The shared flag gives one message for the whole model.
        for (const ModelPart& p : g->parts) cache.normals.handles.push_back(NormalLines(p, &cut));
        if (cut) {
            char16_t shown[520];
            ModelFileShownName(inst->skeleton->name, shown, 520);
            LogPrintA(1, "MdlOverlay: '%S': a part has more vertex lines than one geoset holds; the rest are left out",
                      shown);
        }
        cache.built |= ModelOverlayCache::kNormals;
    }
    const ModelMaterialSet* set = inst->opaqueSet;
    for (size_t k = 0; k < g->parts.size(); ++k) {
        if (HGrGeoset lines = cache.normals.handles[k]) {
            parts->Add(Dup(lines), ModelTexWhiteMarkedDefault(), 0xFFFFFFFF);
            continue;
        }
        HGrGeoset own = k < g->levels[0].size() ? g->levels[0][k] : nullptr;
        if (!own) continue;
        const u32 m = g->parts[k].material;
        HGrMaterial material = set && m < set->materials.size() && set->materials[m]
                                   ? HandleDuplicate(set->materials[m])
                                   : ModelTexFailureDefault();
        parts->Add(HandleDuplicate(own), material, 0xFFFFFFFF);
    }
}

// Kinds 7 to 9: a column from the skeleton's bounds.
HGrModel Column(ModelInstance* inst, u32 kind) {
    const float* b = inst->skeleton->bounds[kind == MDL_OVERLAY_BOUNDS_SECOND ? 1 : 0];
    const float centre[2] = {0, 0};
    float heights[2];
    float radius;
    HGrMaterial material;
    if (kind == MDL_OVERLAY_MARKER) {
        if (b[0] == 0) return nullptr;
        radius = 100, heights[0] = -5000, heights[1] = 5000;
        material = Solid(0xA8FFFF00, 256);
    } else {
        radius = b[0];
        // Stored heights are negated: b[1] = 2 and b[2] = 5 give -2 and -5, put in ascending order
        // below. A negative b[1] is used alone: -3 gives 0 to 3.
        if (b[1] >= 0) heights[0] = -b[1], heights[1] = -std::max(b[2], 0.0f);
        else heights[0] = 0, heights[1] = -b[1];
        material = Solid(0x80808080, 0);
    }
    // Written as a negation so that a NaN radius is rejected too.
    if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(heights[0]) || !std::isfinite(heights[1])) {
        HandleClose(material);
        return nullptr;
    }
    if (heights[0] > heights[1]) std::swap(heights[0], heights[1]);
    HGrModel model = GrModelCreateCylinder(centre, heights, radius, 30, material);
    HandleClose(material);
    return model;
}

}  // namespace IMdlOverlay

using namespace IMdlOverlay;

// The first match wins, so the order matters: kind 3 is green by bit 0, and 12 has to be tested
// before bit 2 or it would come out yellow. A nonzero kind with none of the low four bits is
// translucent black, 0 is opaque black.
u32 ModelOverlayVolumeColor(u32 kind) {
    if (kind & 0x1) return 0x6000FF00;
    if (kind & 0x2) return 0x600000FF;
    if (kind == 12) return 0x60CF6060;
    if (kind & 0x4) return 0x60FFFF00;
    if (kind & 0x8) return 0x6000FFFF;
    return kind ? 0x60000000 : 0xFF000000;
}

// Moves one full byte through the colour, repeating every four bones: bone 0 is blue (shift 24), 2
// red (shift 8), 3 green (shift 16), 4 blue again. Bone 1 has shift 0, which would leave black, so
// it becomes white.
u32 ModelOverlayBoneColor(u32 bone) {
    // A non-negative modulo: bone 0 shifts by 24.
    const u32 shift = u32(((s64(bone) * 8 - 8) % 32 + 32) % 32);
    const u32 color = 0xFF000000u | (0xFF000000u >> shift);
    return color == 0xFF000000u ? 0xFFFFFFFFu : color;
}

// Planes are all checked before the first triangle is written, so a false return leaves positions
// untouched.
bool ModelOverlayVolumeTriangles(u32 count, const u8* data, std::vector<float>* positions) {
    std::vector<VolPlane> planes;
    for (u32 k = 0; k < count; ++k) {
        const VolPlane p = ReadPlane(data + 16 * u64(k));
        // The point -d * n lies on the plane only for a unit normal or d = 0; its side is d times
        // (1 - squared length of n). With d = 10, a normal of length 1.1 gives -2.1 and is
        // refused.
        const P3 point = Mul(p.n, -p.d);
        if (!std::isfinite(p.d) || !(std::fabs(p.Side(point)) <= 0.01)) return false;
        planes.push_back(p);
    }
    for (u32 k = 0; k < count; ++k) {
        const VolPlane& p = planes[k];
        const P3 n = Unit(p.n);
        const P3 seed = std::fabs(n.x) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
        // u and v span the plane and are 100000 long, so the starting square is 200000 wide. Faces
        // of a volume left open end at that size.
        const P3 u = Mul(Unit(Cross(n, seed)), 100000), v = Mul(Unit(Cross(n, Unit(Cross(n, seed)))), 100000);
        const P3 c = Mul(p.n, -p.d);
        std::vector<P3> poly = {Add(Add(c, u), v), Add(Sub(c, u), v), Sub(Sub(c, u), v), Sub(Add(c, u), v)};
        for (u32 j = 0; j < count && !poly.empty(); ++j)
            if (j != k) poly = Clip(poly, planes[j]);
        // The clipped face is convex, so a fan from corner 0 covers it: 5 corners give the
        // triangles 0 1 2, 0 2 3 and 0 3 4.
        for (size_t t = 1; t + 1 < poly.size(); ++t)
            for (const P3& q : {poly[0], poly[t], poly[t + 1]}) {
                positions->push_back(float(q.x));
                positions->push_back(float(q.y));
                positions->push_back(float(q.z));
            }
    }
    return true;
}

// Flag bytes 0, 2, 0, 0, 1 give the segments 0-1, 2-3 and 3-4 and the point 4. On a break the
// lists keep what was read so far.
u32 ModelOverlayRecordRun(const std::vector<u8>& records, std::vector<ModelOverlaySegment>* segments,
                          std::vector<u32>* points) {
    const u32 n = u32(records.size() / 16);
    for (u32 k = 0; k < n;) {
        const u8 flags = records[16 * u64(k)], kind = records[16 * u64(k) + 1];
        if (flags & 0x01) {
            points->push_back(k++);
            continue;
        }
        if (k + 1 >= n || (flags & 0x02)) return 0;
        segments->push_back({k, k + 1, kind});
        // A next record without bit 1 is read again as a start or a point, which is how chained
        // segments share a record.
        k += (records[16 * u64(k + 1)] & 0x02) ? 2 : 1;
    }
    return 1;
}

void ModelDebugOverlayBuild(ModelInstance* inst, u32 kind) {
    // The old overlay must be closed and cleared first, or its handle would be lost on the
    // assignment below.
    KV_ASSERTM(inst->overlay == nullptr, "MdlOverlay");
    HGrModel model = nullptr;
    if (kind == MDL_OVERLAY_VOLUMES || kind == MDL_OVERLAY_WALLS || kind == MDL_OVERLAY_WALLS_VOLUMES ||
        kind == MDL_OVERLAY_PATHS) {
        Parts parts;
        if (kind == MDL_OVERLAY_WALLS || kind == MDL_OVERLAY_WALLS_VOLUMES) Walls(inst, &parts);
        if (kind == MDL_OVERLAY_VOLUMES || kind == MDL_OVERLAY_WALLS_VOLUMES) Volumes(inst, &parts);
        if (kind == MDL_OVERLAY_PATHS) Paths(inst, &parts);
        model = parts.Model();
    } else if (kind == MDL_OVERLAY_BONES || kind == MDL_OVERLAY_NORMALS) {
        Parts parts;
        (kind == MDL_OVERLAY_BONES ? Bones : Normals)(inst, &parts);
        model = parts.Model();
    } else if (kind >= MDL_OVERLAY_BOUNDS_FIRST && kind <= MDL_OVERLAY_MARKER) {
        model = Column(inst, kind);
    } else {
        static u32 logged = 0;
        // One bit per kind limits the message to once per kind. The shift needs kind below 32;
        // ModelSetDebugOverlay lets through at most 10.
        if (!(logged & (1u << kind))) {
            logged |= 1u << kind;
            LogPrintA(1, "MdlOverlay: overlay kind %u is not available", kind);
        }
    }
    if (!model) return;
    inst->overlay = model;
    // The overlay follows the pose, as the model's own parts.
    inst->flags |= 0x400 | MDL_DIRTY;
    const u32 fileId = FileNameToId(inst->skeleton->name.c_str());
    GrModelSetUserValue(model, fileId | 0xD0000000);
}

// A result of 1 means the kind was accepted, not that something is shown: kind 10 only logs, and a
// model without suitable data gets no overlay.
u32 ModelSetDebugOverlay(HModel handle, u32 kind) {
    if (kind > MDL_OVERLAY_POINTS) return 0;
    ModelInstance* inst = ModelFromHandle(handle);
    HandleClose(inst->overlay);
    inst->overlay = nullptr;
    inst->flags &= ~0x400u;
    // Stored even if the build makes nothing, so a later ModelDebugOverlayRefresh tries the kind
    // again.
    inst->overlayKind = kind;
    if (kind == MDL_OVERLAY_NONE) return 0;
    ModelDebugOverlayBuild(inst, kind);
    return 1;
}

void ModelDebugOverlayRefresh(ModelInstance* inst) {
    if (!inst->overlayKind) return;
    HandleClose(inst->overlay);
    inst->overlay = nullptr;
    inst->flags &= ~0x400u;
    ModelDebugOverlayBuild(inst, inst->overlayKind);
}
