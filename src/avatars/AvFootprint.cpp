/*
 * Draws footprints as small textured pieces laid on the terrain and keeps a coarse record of where
 * travel went. AvFootprintStartup picks the plain or the shader path and loads the material;
 * without a material no print is added. AvFootprintAdd has Geometry build a print in the shared
 * state, copies it into the ring of the bucket for that ground cell and uploads the bucket.
 * AvFootprintCollect hands out the models near the camera and so decides which buckets stay
 * longest.
 */
#include "avatars/AvFootprint.h"

#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSeq.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrDyn.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "host/gpu/GpuTypes.h"
#include "host/gpu/ShaderWriter.h"
#include "platform/storage/File.h"

#include <cmath>
#include <deque>
#include <list>
#include <map>
#include <memory>

namespace IAvFootprint {

constexpr u32 kPlainFormat = 257;
constexpr u32 kPlainTexture = 87548;
constexpr u32 kShaderFormat = 309;
constexpr u32 kShaderTexture = 191423;

// Shader path by ground kind / 4: {bump strength, deep}; kinds 52 and above {1, 0}.
constexpr float kStrength[13] = {0.0f, 1.0f, 1.0f, 4.0f, 4.0f, 1.0f, 0.1f, 4.0f, 1.0f, 1.0f, 2.0f, 0.15f, 4.0f};
constexpr u32 kDeep[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The shader path's per-vertex frame: normal, tangent, binormal.
struct Frame {
    Vec3 normal, tangent, binormal;
};

// The size of one print in its bucket, needed to know how much is freed when the print is dropped.
struct Print {
    u32 indices, vertices;
};

// The prints of one ground cell. The vertex data grow until a print no longer fits; from then on
// their size is fixed and new prints overwrite the oldest. The prints queue and the index list run
// in the same order, oldest first.
struct Bucket {
    s32 cellX = 0, cellY = 0;
    HHandle vertices = nullptr;
    std::deque<Print> prints;
    // Vertices of dropped prints not yet written over; they start at the cursor.
    u32 freeSlots = 0;
    float zMin = 0.0f, zMax = 0.0f;
    // Next vertex to overwrite; stays 0 until the ring is full.
    u32 cursor = 0;
    HHandle model = nullptr;
    std::vector<AvFootprintVertex> data;
    std::vector<Frame> frames;  // shader path: one per vertex of data
    std::vector<u16> index;
};

using Key = std::pair<s32, s32>;

// Everything the footprints share. The handles are plain values, so they must be closed before the
// state is reset.
struct State {
    u32 shader = 0;
    HHandle material = nullptr;
    std::map<Key, std::unique_ptr<Bucket>> table;
    // Points into table, so a bucket must leave both together. New buckets join at the back.
    std::list<Bucket*> recency;  // least recently drawn first
    // Infinity makes the distance to the first print infinite, so that print passes the spacing
    // test.
    Vec3 last = {__builtin_inff(), __builtin_inff(), 0.0f};
    std::vector<AvFootprintVertex> vertices;
    std::vector<u16> indices;
    Vec3 tangent = {}, binormal = {};  // of the last print
    // One word per travel cell, 0 for no mark. Otherwise it holds 0x8000, the y fraction in bits 6
    // to 11 and the x fraction in bits 0 to 5.
    std::vector<u16> marks;
    u32 columns = 0, rows = 0;
    float rect[4] = {};
    u32 loggedTooLarge = 0;
};

State s_fp;

struct PV {
    float x, y, z, u, v;
};
using Polygon = std::vector<PV>;

float GroundZ(float x, float y) {
    const MapPos at = {x, y, 0, 0};
    float altitude = 0.0f;
    Vec3 n;
    if (!AvGetMapCalls().altitude(&at, 1.0f, &altitude, &n)) altitude = 0.0f;
    // Heights grow downwards, so this is one unit above the ground and keeps the print off the
    // terrain surface.
    return altitude - 1.0f;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Normalised(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back as it is, which avoids a division by zero.
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

// Splits p by the plane; the front piece stays in p, the back piece goes to back.
bool Cut(Polygon& p, const float plane[4], Polygon* back) {
    KV_ASSERTM(!p.empty(), "AvFootprint");
    const size_t n = p.size();
    std::vector<float> d(n);
    bool front = false, behind = false;
    for (size_t i = 0; i < n; ++i) {
        d[i] = plane[0] * p[i].x + plane[1] * p[i].y + plane[2] * p[i].z + plane[3];
        front |= d[i] > 1e-8f;
        behind |= d[i] < -1e-8f;
    }
    // A polygon on one side only is not cut: p stays whole and back is left untouched.
    if (!front || !behind) return false;
    Polygon f, b;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // A corner on the plane belongs to both pieces and needs no crossing point.
        const bool on = !(d[i] > 1e-8f) && !(d[i] < -1e-8f);
        if (on) {
            f.push_back(p[i]);
            b.push_back(p[i]);
            continue;
        }
        (d[i] > 0.0f ? f : b).push_back(p[i]);
        const bool otherSide = (d[i] > 1e-8f && d[j] < -1e-8f) || (d[i] < -1e-8f && d[j] > 1e-8f);
        if (!otherSide) continue;
        // The distances give the crossing: 3 in front and 1 behind put it at 0.75 of the edge.
        const float t = d[i] / (d[i] - d[j]);
        PV m;
        m.x = p[i].x + t * (p[j].x - p[i].x);
        m.y = p[i].y + t * (p[j].y - p[i].y);
        m.u = p[i].u + t * (p[j].u - p[i].u);
        m.v = p[i].v + t * (p[j].v - p[i].v);
        // The height comes from the terrain rather than from the edge, so the cut print bends with
        // the ground.
        m.z = GroundZ(m.x, m.y);
        f.push_back(m);
        b.push_back(m);
    }
    // p is replaced only now, because the loop reads its corners to the end.
    p = std::move(f);
    *back = std::move(b);
    return true;
}

// Makes a fan from the first corner: five corners give three triangles, or nine indices. This
// works because cutting a convex quad by planes leaves convex pieces.
void Emit(const Polygon& p) {
    if (p.size() < 3) return;
    const u16 base = u16(s_fp.vertices.size());
    for (const PV& v : p) s_fp.vertices.push_back({v.x, v.y, v.z, v.u, v.v});
    for (size_t i = 2; i < p.size(); ++i) s_fp.indices.insert(s_fp.indices.end(), {base, u16(base + i - 1), u16(base + i)});
}

// Builds a quad of 7 by 14 units times the scale, then cuts it along the 96-unit ground grid and
// the diagonals of its squares. Each new corner takes its height from the terrain.
void Geometry(const Vec3& p, const Vec3& n, const Vec3& f, float s, u32 kind, u32 deep) {
    s_fp.vertices.clear();
    s_fp.indices.clear();
    const Vec3 nf = Cross(n, f);
    const Vec3 S = {nf.x * 3.5f * s, nf.y * 3.5f * s, nf.z * 3.5f * s};
    const Vec3 F = {f.x * 7.0f * s, f.y * 7.0f * s, f.z * 7.0f * s};
    // The texture is four columns wide: kinds 0 and 1 use the right half, 2 and 3 the left, and
    // chance picks one of the two columns there.
    const float u0 = (kind < 2 ? 0.5f : 0.0f) + 0.25f * float(RandomNext() & 1);
    const bool even = (kind & 1) == 0;
    // Odd kinds swap the edges and so mirror the picture. Kind 1 with u0 at 0.5 runs from 0.75 to
    // 0.5.
    const float uA = even ? u0 : u0 + 0.25f, uB = even ? u0 + 0.25f : u0;
    const float vA = deep ? 0.5f : 0.0f, vB = deep ? 1.0f : 0.5f;
    // The tangent must point where u grows, so it turns round with the mirrored picture. The
    // binormal points backwards, where v grows.
    s_fp.tangent = even ? S : Vec3{-S.x, -S.y, -S.z};
    s_fp.binormal = {-F.x, -F.y, -F.z};
    const float cx[4] = {p.x - S.x + F.x, p.x + S.x + F.x, p.x + S.x - F.x, p.x - S.x - F.x};
    const float cy[4] = {p.y - S.y + F.y, p.y + S.y + F.y, p.y + S.y - F.y, p.y - S.y - F.y};
    const float cu[4] = {uA, uB, uB, uA}, cv[4] = {vA, vA, vB, vB};
    Polygon quad;
    float xmin = cx[0], xmax = cx[0], ymin = cy[0], ymax = cy[0];
    for (int k = 0; k < 4; ++k) {
        quad.push_back({cx[k], cy[k], GroundZ(cx[k], cy[k]), cu[k], cv[k]});
        xmin = std::min(xmin, cx[k]);
        xmax = std::max(xmax, cx[k]);
        ymin = std::min(ymin, cy[k]);
        ymax = std::max(ymax, cy[k]);
    }
    const float gx0 = std::floor(xmin / 96.0f), gy0 = std::floor(ymin / 96.0f);
    const float gx1 = std::ceil(xmax / 96.0f), gy1 = std::ceil(ymax / 96.0f);
    constexpr float r = 0.70710677f;
    // The print lies within one grid square, so only that square's diagonal can cross it. From x
    // 100 to 110, the floor is 1 and the ceiling 2.
    if (gx1 - gx0 < 2.0f && gy1 - gy0 < 2.0f) {
        // This is the diagonal through the square's lowest x and y corner; r makes the plane's
        // normal one unit long.
        const float plane[4] = {-r, r, 0.0f, (gx0 * 96.0f - gy0 * 96.0f) * r};
        Polygon back;
        const bool split = Cut(quad, plane, &back);
        Emit(quad);
        if (split) Emit(back);
        return;
    }
    std::vector<std::array<float, 4>> planes;
    for (float x = gx0; x <= gx1; x += 1.0f) planes.push_back({1.0f, 0.0f, 0.0f, -96.0f * x});
    for (float y = gy0; y <= gy1; y += 1.0f) planes.push_back({0.0f, 1.0f, 0.0f, -96.0f * y});
    const float count = (gx1 - gx0) + (gy1 - gy0);
    // Covers the diagonals that cross the block. For 2 by 1 squares starting at 0, k runs from -1
    // to 1.
    for (float k = gx0 - (gy1 - gy0), m = 0.0f; m < count; k += 1.0f, m += 1.0f)
        planes.push_back({-r, r, 0.0f, (k * 96.0f - gy0 * 96.0f) * r});
    std::vector<Polygon> polygons = {quad};
    for (const auto& plane : planes) {
        // Counted beforehand, since pieces split off by this plane are appended and need not be
        // cut by it again.
        const size_t existing = polygons.size();
        for (size_t i = 0; i < existing; ++i) {
            Polygon back;
            if (Cut(polygons[i], plane.data(), &back)) polygons.push_back(std::move(back));
        }
    }
    for (const Polygon& p2 : polygons) Emit(p2);
}

// The bucket leaves the recency list first, because erasing it from the table frees it.
void DestroyBucket(Bucket* b) {
    if (b->vertices) HandleClose(b->vertices);
    if (b->model) HandleClose(b->model);
    s_fp.recency.remove(b);
    s_fp.table.erase({b->cellX, b->cellY});
}

Bucket* BucketFor(s32 cx, s32 cy) {
    auto it = s_fp.table.find({cx, cy});
    if (it != s_fp.table.end()) return it->second.get();
    // A full table gives up the bucket at the front of the recency list before it takes a new one.
    if (s_fp.table.size() >= kAvFootprintBuckets) DestroyBucket(s_fp.recency.front());
    auto b = std::make_unique<Bucket>();
    b->cellX = cx;
    b->cellY = cy;
    b->vertices = GrDynasetCreate(s_fp.shader ? kShaderFormat : kPlainFormat, 0);
    if (b->vertices && s_fp.material) {
        b->model = GrModelCreate(1, &b->vertices, &s_fp.material, nullptr, nullptr);
        if (b->model) {
            GrModelSetLayer(b->model, 2);
            GrTransPush(GR_TRANS_MODEL);
            // The vertices are already in world coordinates, so the model gets the identity
            // transform; push and pop keep the caller's matrix.
            GrTransIdentity(GR_TRANS_MODEL);
            GrModelSetTransform(b->model, 0);
            GrTransPop(GR_TRANS_MODEL, 1);
        }
    }
    // The plain pointer is taken before the move, which leaves b empty.
    Bucket* raw = b.get();
    s_fp.table[{cx, cy}] = std::move(b);
    s_fp.recency.push_back(raw);
    return raw;
}

// Writes the bucket's whole contents anew after each added print. The bounds use the cell's square
// and the height range gathered so far.
void Upload(Bucket* b) {
    if (!b->vertices) return;
    const Vec3 lo = {float(b->cellX) * kAvFootprintBucket, float(b->cellY) * kAvFootprintBucket, b->zMin};
    const Vec3 hi = {lo.x + kAvFootprintBucket, lo.y + kAvFootprintBucket, b->zMax};
    void* out = GrDynasetLockVertices(b->vertices, u32(b->data.size()));
    // The plain path's vertices already have the layout of the buffer and are copied as one block.
    if (out && !s_fp.shader) std::memcpy(out, b->data.data(), b->data.size() * sizeof(AvFootprintVertex));
    if (out && s_fp.shader) {
        // {x, y, z, normal, tangent, binormal, u, v}: 14 floats.
        auto* f = static_cast<float*>(out);
        for (size_t k = 0; k < b->data.size(); ++k, f += 14) {
            const AvFootprintVertex& v = b->data[k];
            const Frame& r = b->frames[k];
            const float row[14] = {v.x,          v.y,          v.z,          r.normal.x,   r.normal.y,
                                   r.normal.z,   r.tangent.x,  r.tangent.y,  r.tangent.z,  r.binormal.x,
                                   r.binormal.y, r.binormal.z, v.u,          v.v};
            std::memcpy(f, row, sizeof row);
        }
    }
    GrDynasetSetBounds(b->vertices, lo, hi);
    GrDynasetSetIndices(b->vertices, u32(b->index.size()), b->index.data());
}

using R = host::ShaderReg;

// Registers of the programs' constants.
enum : u32 { kWvp = 0, kLightDir = 4, kLightColour = 5, kHalves = 6, kWorldView = 7, kHaze = 10 };

// The light direction taken into the print's tangent frame (tangent and
// binormal carry the ground's bump strength), packed as a colour for the
// pixel stage; fog from the view depth as the device's own programs do.
std::vector<u32> VertexProgram() {
    host::ShaderWriter w;
    w.dcl(host::GpuDeclUsage::Position, 0, R::v(0));
    w.dcl(host::GpuDeclUsage::Normal, 0, R::v(1));
    w.dcl(host::GpuDeclUsage::Tangent, 0, R::v(2));
    w.dcl(host::GpuDeclUsage::Binormal, 0, R::v(3));
    w.dcl(host::GpuDeclUsage::TexCoord, 0, R::v(4));
    w.def(kHalves, -0.5f, 0.5f, 0.0f, 1.0f);
    const char* const lane[4] = {"x", "y", "z", "w"};
    for (u32 k = 0; k < 4; ++k) w.dp4(R::oPos().mask(lane[k]), R::v(0), R::c(kWvp + k));
    w.mov(R::oT(0).mask("xy"), R::v(4));
    w.dp3(R::r(0).mask("x"), R::v(2), R::c(kLightDir));
    w.dp3(R::r(0).mask("y"), R::v(3), R::c(kLightDir));
    w.dp3(R::r(0).mask("z"), R::v(1), R::c(kLightDir));
    // Maps each component from -1 to 1 onto 1 to 0. That fits it into a colour and also reverses
    // the light's direction: -1 becomes 1, pointing towards the light.
    w.mad(R::oD(1).mask("xyz"), R::r(0), R::c(kHalves).swz("x"), R::c(kHalves).swz("y"));
    w.mov(R::oD(1).mask("w"), R::c(kHalves).swz("w"));
    w.mov(R::oD(0), R::c(kLightColour));
    w.dp4(R::r(1).mask("z"), R::v(0), R::c(kWorldView + 2));
    // The fog factor is a straight line in the view depth, with slope and offset taken from the
    // haze constant.
    w.mad(R::oFog(), R::r(1).swz("z").neg(), R::c(kHaze).swz("z"), R::c(kHaze).swz("w"));
    return w.finish();
}

// The texture's colour is the print's normal, its alpha the print: lit by the
// light towards the tangent-space light direction.
std::vector<u32> PixelProgram() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    // Both inputs are stored as 0 to 1, and the modifier spreads them back to -1 to 1 before the
    // dot product.
    const R normal = R::t(0).mod(host::ShaderSrcMod::Sign);
    const R light = R::v(1).mod(host::ShaderSrcMod::Sign);
    w.tex(R::t(0));
    // Saturation turns slopes that face away from the light black instead of negative.
    w.dp3(R::r(0).sat(), normal, light);
    w.mul(R::r(0).mask("xyz"), R::r(0), R::v(0));
    w.mov(R::r(0).mask("w"), R::t(0));
    return w.finish();
}

}  // namespace IAvFootprint

using namespace IAvFootprint;

// Builds the image on the first call and keeps it, so the returned reference stays valid for later
// calls.
const std::vector<u8>& AvFootprintMaterialImage() {
    static const std::vector<u8> image = [] {
        Dx9EffectDesc desc;
        constexpr u32 kMag = 5, kMin = 6, kMip = 7, kLinear = 2;
        // The first word is a mask of the states that are set; their values follow in the order of
        // the bits.
        desc.samplerSets.push_back({0, {1u << kMag | 1u << kMin | 1u << kMip, kLinear, kLinear, kLinear}});
        auto one = [](u32 reg) { return 1u << 16 | reg; };
        // The pass names its programs by position, so the pixel program must stay first and the
        // vertex program second.
        desc.programs.push_back({PixelProgram(), {}});
        // Each constant carries its register count in the high half and its first register in the
        // low half. grWorldView fills registers 7 to 9, which is why the haze starts at 10.
        desc.programs.push_back({VertexProgram(),
                                 {{"grWorldViewProj", 4u << 16 | kWvp},
                                  {"grLightDirDir0", one(kLightDir)},
                                  {"grLightDirDiffuse0", one(kLightColour)},
                                  {"grWorldView", 3u << 16 | kWorldView},
                                  {"grHazeParams", one(kHaze)}}});
        Dx9EffectPassDesc pass;
        pass.pixelProgram = 0;
        pass.vertexProgram = 1;
        pass.samplers = {0};
        // Blended by the print's alpha: source alpha, inverse source alpha, blending on.
        pass.renderWords = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
        Dx9EffectTechniqueDesc technique;
        technique.passes.push_back(pass);
        desc.techniques.push_back(technique);
        const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        GrMatWriter w;
        w.Grmt(1, 1, 0, 4, 0, 0, params);
        const std::vector<u8> block = Dx9EffectWrite(desc);
        w.bytes.insert(w.bytes.end(), block.begin(), block.end());
        return std::move(w.bytes);
    }();
    return image;
}

u32 AvFootprintShaderPath() {
    return s_fp.shader;
}

namespace IAvFootprint {
// Each DestroyBucket removes the front entry, so the loop ends. The handles are closed before the
// fresh state wipes them.
void Release() {
    while (!s_fp.recency.empty()) DestroyBucket(s_fp.recency.front());
    if (s_fp.material) HandleClose(s_fp.material);
    s_fp = State{};
}
}  // namespace IAvFootprint

void AvFootprintStartup() {
    AvModuleNote("AvFootprintStartup");
    // Clears what an earlier start left, so a second call without a shutdown does not lose open
    // handles.
    Release();
    const u32 caps = GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) : 0;
    // The shader path needs both capability bits set and 0x80 clear. Without a device caps is 0,
    // which gives the plain path.
    s_fp.shader = (caps & 0x1000) && (caps & 0x100000) && !(caps & 0x80) ? 1 : 0;
    char16_t name[8] = {};
    FileIdToName(s_fp.shader ? kShaderTexture : kPlainTexture, name);
    HHandle texture = GrTextureLoad(name, 16);
    if (texture && s_fp.shader) {
        const std::vector<u8>& image = AvFootprintMaterialImage();
        s_fp.material = GrMaterialCreateFromData(u32(image.size()), image.data(), 1, &texture, 0, nullptr, 0);
    } else if (texture) {
        const u32 op = 14, layer = 384;
        const s32 coord = 0, transform = 0;
        s_fp.material = GrMaterialCreate(1, &texture, &op, &layer, &coord, &transform, 64, 4);
    }
    if (texture) HandleClose(texture);
    s_fp.vertices.reserve(64);
    s_fp.indices.reserve(64);
    float rect[4] = {};
    if (AvGetMapCalls().rect(rect)) {
        for (int k = 0; k < 4; ++k) s_fp.rect[k] = rect[k];
        // One more than the whole cells, so a remainder gets its own column: a width of 2.5 cells
        // gives 3.
        s_fp.columns = u32(std::floor((rect[2] - rect[0]) / kAvTravelCell)) + 1;
        s_fp.rows = u32(std::floor((rect[3] - rect[1]) / kAvTravelCell)) + 1;
        s_fp.marks.assign(size_t(s_fp.columns) * s_fp.rows, 0);
    }
}

void AvFootprintShutdown() {
    AvModuleNote("AvFootprintShutdown");
    Release();
}

// Rejects prints from the cheapest test to the dearest, builds the geometry, then stores it in the
// bucket's ring. The index list is rebuilt to match before the upload.
void AvFootprintAdd(const MapPos& ground, const Vec3& position, const float forward[2], float scale, u32 kind) {
    const float l = 7.0f * scale;
    const float* r = s_fp.rect;
    // The print's half length must fit inside the map on every side. Written as a negation, the
    // test also rejects a position that is not a number.
    if (!(position.x - l >= r[0] && position.x + l <= r[2] && position.y - l >= r[1] && position.y + l <= r[3])) return;
    if (!s_fp.material) return;
    const float dx = position.x - s_fp.last.x, dy = position.y - s_fp.last.y, dz = position.z - s_fp.last.z;
    // Prints closer than 3 units to the last position are skipped.
    if (dx * dx + dy * dy + dz * dz < 9.0f) return;
    // Recorded before the plane and surface tests, so a step on ground without prints also counts
    // for the spacing.
    s_fp.last = position;
    if (ground.plane != 0) return;
    const u32 code = AvGetMapCalls().surfaceKind ? AvGetMapCalls().surfaceKind(&ground) : 0;
    if (code == 8 || code == 12 || code == 28 || code == 40) return;
    u32 deep = (code == 24 || code == 44 || code == 48) ? 0 : 1;
    float strength = 1.0f;
    if (s_fp.shader) {
        // Code 20 gives row 5; code 52 gives row 13, which is past the tables and falls back to
        // strength 1 and not deep.
        const u32 row = code / 4;
        strength = row < 13 ? kStrength[row] : 1.0f;
        deep = row < 13 ? kDeep[row] : 0;
    }
    // Floor, not a cast, decides the cell: -0.5 belongs to cell -1, while a cast would put it in
    // cell 0.
    Bucket* b = BucketFor(s32(std::floor(position.x / kAvFootprintBucket)), s32(std::floor(position.y / kAvFootprintBucket)));
    float altitude = 0.0f;
    Vec3 n = {0.0f, 0.0f, -1.0f};
    if (!AvGetMapCalls().altitude(&ground, 1.0f, &altitude, &n)) n = {0.0f, 0.0f, -1.0f};
    // The double cross product removes the part of the forward direction along the normal, so the
    // print points ahead but lies along the slope.
    const Vec3 f = Normalised(Cross(n, Cross({forward[0], forward[1], 0.0f}, n)));
    Geometry(position, n, f, scale, kind & 3, deep);
    const u32 nv = u32(s_fp.vertices.size()), ni = u32(s_fp.indices.size());
    if (!nv) return;
    // A print the ring cannot hold is skipped.
    if (nv >= kAvFootprintRing) {
        // Counts each such print but logs only the first until the state is reset.
        if (!s_fp.loggedTooLarge++) LogPrintA(2, "AvFootprintAdd: a print of %u vertices is larger than the ring", nv);
        return;
    }
    // Only tangent and binormal are scaled, so the strength changes how far the texture's bumps
    // tilt the light; at 0 the print is lit as if flat.
    s_fp.tangent = {s_fp.tangent.x * strength, s_fp.tangent.y * strength, s_fp.tangent.z * strength};
    s_fp.binormal = {s_fp.binormal.x * strength, s_fp.binormal.y * strength, s_fp.binormal.z * strength};
    const Frame frame = {n, s_fp.tangent, s_fp.binormal};
    b->zMin = std::min(b->zMin, position.z - 7.0f);
    b->zMax = std::max(b->zMax, position.z + 7.0f);
    const u32 count = u32(b->data.size());
    if (count + nv <= kAvFootprintRing) {
        for (const AvFootprintVertex& v : s_fp.vertices) b->data.push_back(v);
        if (s_fp.shader) b->frames.resize(b->data.size(), frame);
        // A print's indices count from 0, so they are shifted by the vertices already in the
        // bucket.
        for (u16 i : s_fp.indices) b->index.push_back(u16(i + count));
    } else {
        KV_ASSERTM(b->cursor < count && nv < count, "AvFootprint");
        u32 dropped = 0;
        // Drops the oldest prints until the new one fits. With 6 vertices needed, 1 free and old
        // prints of 4, two are dropped, 9 slots are free and 3 remain afterwards.
        while (b->freeSlots < nv) {
            KV_ASSERTM(!b->prints.empty(), "AvFootprint");
            b->freeSlots += b->prints.front().vertices;
            dropped += b->prints.front().indices;
            b->prints.pop_front();
        }
        std::vector<u16> slots(nv);
        for (u32 k = 0; k < nv; ++k) {
            // A print may run over the end of the ring. With 100 vertices and the cursor at 98,
            // four vertices land in 98, 99, 0 and 1, so the indices go through slots instead of a
            // fixed offset.
            slots[k] = u16(b->cursor);
            b->data[b->cursor] = s_fp.vertices[k];
            if (s_fp.shader) b->frames[b->cursor] = frame;
            b->cursor = (b->cursor + 1) % count;
        }
        // The dropped prints are the oldest, so their indices are the first ones in the list. Left
        // in, they would draw triangles from overwritten vertices.
        b->index.erase(b->index.begin(), b->index.begin() + dropped);
        for (u16 i : s_fp.indices) b->index.push_back(slots[i]);
        b->freeSlots -= nv;
    }
    Upload(b);
    // Each stored print is queued, in both the growing and the full case, or its vertices could
    // never be freed.
    b->prints.push_back({ni, nv});
}

// Sets at most one mark per cell, and only if no mark in the cell or its eight neighbours is
// closer than 1152 units. A cell that has a mark keeps it.
void AvFootprintMarkTravel(float x, float y) {
    const float* r = s_fp.rect;
    if (s_fp.marks.empty() || !(x >= r[0] && x < r[2] && y >= r[1] && y < r[3])) return;
    const float fx = (x - r[0]) / kAvTravelCell, fy = (y - r[1]) / kAvTravelCell;
    const u32 c = u32(std::floor(fx)), row = u32(std::floor(fy));
    if (c >= s_fp.columns || row >= s_fp.rows || s_fp.marks[row * s_fp.columns + c]) return;
    // The place within the cell is kept in 64 steps per axis: a fraction of 0.5 becomes 31.
    const u32 sx = u32(std::floor((fx - float(c)) * 63.0f)), sy = u32(std::floor((fy - float(row)) * 63.0f));
    // The lower bounds are tested before the subtraction, since the unsigned row or column 0 would
    // wrap round.
    for (u32 rr = row > 0 ? row - 1 : 0; rr < std::min(row + 2, s_fp.rows); ++rr)
        for (u32 cc = c > 0 ? c - 1 : 0; cc < std::min(c + 2, s_fp.columns); ++cc) {
            const u16 m = s_fp.marks[rr * s_fp.columns + cc];
            if (!m) continue;
            const float mx = (float(cc) + float(m & 63) / 63.0f) * kAvTravelCell + r[0];
            const float my = (float(rr) + float((m >> 6) & 63) / 63.0f) * kAvTravelCell + r[1];
            if ((mx - x) * (mx - x) + (my - y) * (my - y) < 1327104.0f) return;
        }
    // The top bit keeps a mark at the cell's very corner from reading as empty. With sx 31 and sy
    // 10 the word is 0x829F.
    s_fp.marks[row * s_fp.columns + c] = u16(0x8000 | (sy << 6) | sx);
}

// The pointer leads into the state's own array and holds only until the next startup or shutdown;
// it is null when there is no grid.
const u16* AvFootprintGetMarks(u32* columns, u32* rows) {
    *columns = s_fp.columns;
    *rows = s_fp.rows;
    return s_fp.marks.empty() ? nullptr : s_fp.marks.data();
}

// Offers the buckets in the 3 by 3 cells around the camera and moves each to the back of the
// recency list, so those out of view are given up first. Cells without a bucket are passed over
// and none is made.
void AvFootprintCollect(TArray<HModel>* list) {
    AvModuleNote("AvFootprintCollect");
    const Vec3 eye = AvGetCameraEye();
    const s32 cx = s32(std::floor(eye.x / kAvFootprintBucket)), cy = s32(std::floor(eye.y / kAvFootprintBucket));
    for (s32 y = cy - 1; y <= cy + 1; ++y)
        for (s32 x = cx - 1; x <= cx + 1; ++x) {
            auto it = s_fp.table.find({x, y});
            if (it == s_fp.table.end()) continue;
            Bucket* b = it->second.get();
            if (b->model) list->Add(b->model);
            s_fp.recency.remove(b);
            s_fp.recency.push_back(b);
        }
}

bool AvFootprintGetBucket(s32 cellX, s32 cellY, std::vector<AvFootprintVertex>* vertices, std::vector<u16>* indices) {
    auto it = s_fp.table.find({cellX, cellY});
    if (it == s_fp.table.end()) return false;
    if (vertices) *vertices = it->second->data;
    if (indices) *indices = it->second->index;
    return true;
}

u32 AvFootprintBucketCount() {
    return u32(s_fp.table.size());
}

// Gives the last print that Geometry built, with indices from 0, even if it was too large to be
// stored.
void AvFootprintLastPrint(std::vector<AvFootprintVertex>* vertices, std::vector<u16>* indices) {
    *vertices = s_fp.vertices;
    *indices = s_fp.indices;
}

// For a print that was stored, these already include the ground's bump strength.
void AvFootprintLastFrame(Vec3* tangent, Vec3* binormal) {
    *tangent = s_fp.tangent;
    *binormal = s_fp.binormal;
}
