// The sight layer's geometry, built when a map is bloated: every prop and
// zone object whose model has collision hulls becomes an object with its
// world-to-local matrix, each model's hulls are written once, and a 2-D k-d
// tree over the objects' world footprints indexes them.
#include "engine/map/StBuild.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "engine/map/PathApi.h"
#include "engine/map/PropsApi.h"
#include "engine/services/MsChunk.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "platform/storage/File.h"
#include "terrain/TrnForMap.h"

#include <cmath>
#include <map>

namespace {

// Turns a bare sight layer, a header and an end marker, into one with geometry. SightBloat checks
// the stored bytes, has SightBuild gather the placements of props and zones, and writes the
// resulting three parts as chunks. SightBuildItems does the main work on a Builder: it fetches
// each model's hulls, turns placements into items with footprints and files them through Insert,
// Split and Pass. It then writes hulls before objects and objects before nodes, because objects
// hold hull offsets and nodes hold object indices.
constexpr u32 kMaxDepth = 48;
// Nodes the tree may grow to, per item and in all. An item of no area that
// crosses every split on one axis would otherwise be listed in 2^24 leaves.
constexpr size_t kNodesPerItem = 256, kNodesBase = 1024;

// One model's hulls, shared by all its placements. offset is -1 until the set is written, which
// keeps a second placement from writing it again.
struct HullSet {
    std::vector<SightHull> hulls;
    bool haveData = false;
    s32 offset = -1;
    bool cacheBuilt = false;
    std::vector<float> cache;  // x, y, z per vertex; empty: the model is left out
};

// One placement that goes into the tree. It may be listed in several nodes; index is -1 until its
// single object record is written.
struct Item {
    s32 index = -1;
    u32 set = 0;
    float rect[4];  // min x, min y, max x, max y
    float local[12];  // world-to-local rows
    s32 prop = -1;
};

// Has both children or neither. An inner node can still hold items that were too large to pass
// down. rect[axis] and rect[axis + 2] are its bounds on the split axis.
struct Node {
    s32 low = -1, high = -1;
    s32 offset = -1;
    float split = 0;
    float rect[4];
    u32 axis = 0;
    u32 depth = 0;
    std::vector<u32> items;
};

// The state of one build. Nodes, sets and items refer to each other by index, since the vectors
// move their elements as they grow.
struct Builder {
    std::vector<HullSet> sets;
    std::map<std::u16string, u32> setIndex;  // folded names
    std::vector<Item> items;
    std::vector<Node> nodes;
    std::map<std::u16string, bool> flatLogged;
    size_t nodeBudget = 0;
    bool failed = false;

    // Logs the first failure only; failed is never reset, and SightBuildItems stops on it.
    void Fail(const char* what) {
        if (!failed) LogPrintA(2, "Sight build: %s", what);
        failed = true;
    }
};

// Lowers ASCII letters only, so that model names differing in their case share one hull set.
std::u16string Folded(const char16_t* name) {
    std::u16string s(name);
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

bool ReadHulls(const char16_t* name, std::vector<SightHull>* hulls, uintptr_t) {
    u32 error = 0;
    HFile file = ModelOpenCollision(name, &error);
    if (!file) return false;
    std::vector<u32> kinds, counts;
    std::vector<u8> planes;
    ModelReadCollisionGroups(file, &kinds, &counts, &planes);
    HandleClose(file);
    if (kinds.size() != counts.size()) {
        LogPrintA(2, "Sight build: the collision groups of a model do not match their counts");
        return false;
    }
    size_t at = 0;
    for (size_t g = 0; g < kinds.size(); ++g) {
        SightHull h;
        h.flags = kinds[g] & 15;
        // The planes of all groups lie end to end, 16 bytes each, so 6 planes need 96 bytes. A
        // count beyond the bytes left ends the list, but the hulls read before it are kept and the
        // result is still true.
        if (u64(counts[g]) * 16 > planes.size() - at) break;
        for (u32 k = 0; k < 4 * counts[g]; ++k) h.planes.push_back(IPath::GetF(&planes[at + 4 * k]));
        at += 16 * size_t(counts[g]);
        hulls->push_back(std::move(h));
    }
    return true;
}

// Finds the corners of each hull by intersecting every three of its planes and keeping the points
// that no plane of the hull cuts off. A corner where more than three planes meet can be stored
// several times, which does not change the footprint's minimum and maximum. The work grows with
// the fourth power of the plane count.
void BuildCache(HullSet& s) {
    // Set before the early returns, so a model that yields no corners is not tried again at its
    // next placement.
    s.cacheBuilt = true;
    for (const SightHull& h : s.hulls) {
        const u32 n = u32(h.planes.size() / 4);
        if (n < 3) {
            s.cache.clear();
            return;
        }
        const float* p = h.planes.data();
        bool kept = false;
        for (u32 i = 0; i < n; ++i)
            for (u32 j = i + 1; j < n; ++j)
                for (u32 k = j + 1; k < n; ++k) {
                    const float *a = p + 4 * i, *b = p + 4 * j, *c = p + 4 * k;
                    float jk[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
                    float ki[3] = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
                    float ij[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                    float det = a[0] * jk[0] + a[1] * jk[1] + a[2] * jk[2];
                    // The determinant of the three normals is near zero when the planes do not
                    // meet in one clear point, for example when two are parallel. The negated test
                    // skips a NaN as well.
                    if (!(std::fabs(det) >= 0.01f)) continue;
                    float x[3];
                    // Cramer's rule with the cross products from above. The planes {1, 0, 0, -1},
                    // {0, 1, 0, -2} and {0, 0, 1, -3} have determinant 1 and meet at (1, 2, 3).
                    for (int d = 0; d < 3; ++d) x[d] = -(a[3] * jk[d] + b[3] * ki[d] + c[3] * ij[d]) / det;
                    bool inside = true;
                    // Normals point outwards, so a positive value lies outside. The margin lets a
                    // corner pass its own three planes despite rounding: for {1, 0, 0, -1}, x =
                    // 1.005 passes and x = 1.02 does not.
                    for (u32 m = 0; m < n && inside; ++m)
                        inside = !(p[4 * m] * x[0] + p[4 * m + 1] * x[1] + p[4 * m + 2] * x[2] + p[4 * m + 3] > 0.01f);
                    if (!inside) continue;
                    s.cache.insert(s.cache.end(), {x[0], x[1], x[2]});
                    kept = true;
                }
        // One hull without a corner leaves out the whole model, including the corners earlier
        // hulls have added.
        if (!kept) {
            s.cache.clear();
            return;
        }
    }
}

// The world matrix (three rows of four) of a placement.
void WorldMatrix(const SightItemInput& in, float m[12]) {
    const float* f = in.forward;
    const float* u = in.up;
    const float r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const float s = in.scale;
    const float* rows[3] = {r, f, u};
    // Components 0 and 2 of each row are negated. Forward (0, 1, 0), up (0, 0, 1), scale 2 and
    // position (10, 20, 30) give the diagonal -2, 2, -2, so the model point (1, 2, 3) lands at (8,
    // 24, 24).
    for (int i = 0; i < 3; ++i) {
        m[4 * i] = -s * rows[i][0];
        m[4 * i + 1] = s * rows[i][1];
        m[4 * i + 2] = -s * rows[i][2];
        m[4 * i + 3] = in.position[i];
    }
}

// world-to-local by cofactors; false when the determinant is too small.
bool Invert(const float w[12], float out[12]) {
    const float a = w[0], b = w[1], c = w[2], d = w[4], e = w[5], f = w[6], g = w[8], h = w[9], i = w[10];
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    // With perpendicular unit axes the determinant is the scale cubed: a scale of 0.002 gives 8e-9
    // and is refused.
    if (!(std::fabs(det) > 1e-8f)) return false;
    float inv[9] = {A / det,
                    -(b * i - c * h) / det,
                    (b * f - c * e) / det,
                    B / det,
                    (a * i - c * g) / det,
                    -(a * f - c * d) / det,
                    C / det,
                    -(a * h - b * g) / det,
                    (a * e - b * d) / det};
    const float p[3] = {w[3], w[7], w[11]};
    // The last column undoes the translation after the inverse rotation and scale. For the
    // diagonal -2 and x position 10 it is -(-0.5 * 10) = 5, and world x 8 goes back to -0.5 * 8 +
    // 5 = 1.
    for (int r = 0; r < 3; ++r) {
        out[4 * r] = inv[3 * r];
        out[4 * r + 1] = inv[3 * r + 1];
        out[4 * r + 2] = inv[3 * r + 2];
        out[4 * r + 3] = -(inv[3 * r] * p[0] + inv[3 * r + 1] * p[1] + inv[3 * r + 2] * p[2]);
    }
    return true;
}

float Area(const float r[4]) {
    return (r[2] - r[0]) * (r[3] - r[1]);
}

void Insert(Builder& b, u32 node, u32 item);

// Hands an item to the children its footprint touches. With a split at 50, the range 40 to 50 goes
// low, 50 to 60 goes high and 40 to 60 goes to both.
void Pass(Builder& b, u32 node, u32 item) {
    const Node& n = b.nodes[node];
    const float* r = b.items[item].rect;
    float lo = r[n.axis], hi = r[n.axis + 2];
    // Copied before the first Insert, which may grow b.nodes and leave n dangling.
    s32 low = n.low, high = n.high;
    float split = n.split;
    if (lo >= split) {
        Insert(b, u32(high), item);
    } else if (hi > split) {
        Insert(b, u32(low), item);
        Insert(b, u32(high), item);
    } else {
        Insert(b, u32(low), item);
    }
}

// Gives a leaf two children and moves all its items down, whatever their size. Both children are
// complete before the first push_back, which may invalidate n; from there on the node is reached
// by index.
void Split(Builder& b, u32 node) {
    Node low, high;
    const Node& n = b.nodes[node];
    for (int k = 0; k < 4; ++k) low.rect[k] = high.rect[k] = n.rect[k];
    low.rect[n.axis + 2] = n.split;
    high.rect[n.axis] = n.split;
    // The axes alternate. A node {0, 0, 100, 40} split at x = 50 gets the low child {0, 0, 50,
    // 40}, which splits y at 20.
    low.axis = high.axis = 1 - n.axis;
    low.depth = high.depth = n.depth + 1;
    low.split = 0.5f * (low.rect[low.axis] + low.rect[low.axis + 2]);
    high.split = 0.5f * (high.rect[high.axis] + high.rect[high.axis + 2]);
    if (low.rect[0] > low.rect[2] || low.rect[1] > low.rect[3] || high.rect[0] > high.rect[2] ||
        high.rect[1] > high.rect[3])
        b.Fail("a node rectangle has its minimum above its maximum");
    b.nodes.push_back(std::move(low));
    b.nodes.push_back(std::move(high));
    b.nodes[node].low = s32(b.nodes.size() - 2);
    b.nodes[node].high = s32(b.nodes.size() - 1);
    // Taken out of the node first, because Pass can grow b.nodes while the loop runs.
    std::vector<u32> moving = std::move(b.nodes[node].items);
    b.nodes[node].items.clear();
    for (u32 item : moving) Pass(b, node, item);
}

// A leaf takes its first five items whatever their size. After that, items of at most a quarter of
// the node's area go down and larger ones stay: in a node of 100 by 100, a footprint of 50 by 50
// goes down and one of 60 by 50 stays.
void Insert(Builder& b, u32 node, u32 item) {
    const Node& n = b.nodes[node];
    bool full = n.low >= 0 || n.items.size() >= 5;
    bool small = Area(b.items[item].rect) <= 0.25f * Area(n.rect);
    // A split adds two nodes, so both must fit the budget. A leaf without room grows past five
    // items instead, while a node already split needs no room to pass items on.
    const bool room = n.depth < kMaxDepth && b.nodes.size() + 2 <= b.nodeBudget;
    if (full && small && (n.low >= 0 || room)) {
        if (n.low < 0) Split(b, node);
        Pass(b, node, item);
    } else {
        b.nodes[node].items.push_back(item);
    }
}

// Nodes in pre-order, the high child first.
std::vector<u32> PreOrder(const Builder& b) {
    std::vector<u32> order, stack = {0};
    while (!stack.empty()) {
        u32 n = stack.back();
        stack.pop_back();
        order.push_back(n);
        // Low is pushed first so that high is popped first: a root 0 with low 1 and high 2 gives
        // 0, 2, 1.
        if (b.nodes[n].low >= 0) stack.push_back(u32(b.nodes[n].low));
        if (b.nodes[n].high >= 0) stack.push_back(u32(b.nodes[n].high));
    }
    return order;
}

void Put32(TArray<u8>* out, u32 v) {
    IPath::Put32(out, v);
}

// Overwrites four bytes already in a buffer, low byte first, for offsets that become known only
// after their place was written.
void LeSet32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

}  // namespace

// Inputs that cannot be used are left out one by one, while a broken rectangle or tree fails the
// build. After false, the output buffers may hold part of the data.
bool SightBuildItems(const std::vector<SightItemInput>& inputs, const float rect[4], SightHullsProc hullsOf,
                     uintptr_t user, TArray<u8>* tree, TArray<u8>* objects, TArray<u8>* hullBytes) {
    KV_ASSERT(rect && hullsOf && tree && objects && hullBytes);
    Builder b;
    // Hull sets and items.
    for (const SightItemInput& in : inputs) {
        if (!in.model) continue;
        std::u16string key = Folded(in.model);
        auto it = b.setIndex.find(key);
        u32 set;
        if (it == b.setIndex.end()) {
            set = u32(b.sets.size());
            b.setIndex.emplace(key, set);
            HullSet s;
            // The result is stored even when it is false, so a model without hull data is not
            // opened again for its next placement.
            s.haveData = hullsOf(in.model, &s.hulls, user);
            b.sets.push_back(std::move(s));
        } else {
            set = it->second;
        }
        HullSet& s = b.sets[set];
        if (!s.haveData || s.hulls.empty()) continue;
        if (!s.cacheBuilt) BuildCache(s);
        if (s.cache.empty()) continue;
        float world[12];
        WorldMatrix(in, world);
        Item item;
        item.set = set;
        item.prop = in.propId;
        if (!Invert(world, item.local)) {
            // A new key starts as false in flatLogged, so the line appears once per model although
            // each such placement is dropped.
            if (!b.flatLogged[key]) LogPrintA(2, "Sight build: a placement of a model cannot be inverted; left out");
            b.flatLogged[key] = true;
            continue;
        }
        // Starts inside out, so the first corner sets both ends. World z is not needed, as the
        // tree divides the ground plane only.
        item.rect[0] = item.rect[1] = INFINITY;
        item.rect[2] = item.rect[3] = -INFINITY;
        for (size_t v = 0; v < s.cache.size(); v += 3) {
            const float* p = &s.cache[v];
            float x = world[0] * p[0] + world[1] * p[1] + world[2] * p[2] + world[3];
            float y = world[4] * p[0] + world[5] * p[1] + world[6] * p[2] + world[7];
            item.rect[0] = std::fmin(item.rect[0], x);
            item.rect[1] = std::fmin(item.rect[1], y);
            item.rect[2] = std::fmax(item.rect[2], x);
            item.rect[3] = std::fmax(item.rect[3], y);
        }
        // fmin and fmax pass over NaN, so a footprint whose x values are all NaN keeps its
        // infinities and is dropped here, before it can upset the comparisons in Insert and Pass.
        bool finite = true;
        for (float v : item.rect) finite = finite && std::isfinite(v);
        for (float v : item.local) finite = finite && std::isfinite(v);
        if (!finite) continue;
        b.items.push_back(item);
    }
    // The tree.
    Node root;
    for (int k = 0; k < 4; ++k) root.rect[k] = rect[k];
    // Negated so that a NaN in the rectangle fails too.
    if (!(rect[0] <= rect[2] && rect[1] <= rect[3])) {
        b.Fail("the map rectangle has its minimum above its maximum");
        return false;
    }
    root.split = 0.5f * (rect[0] + rect[2]);
    b.nodes.push_back(std::move(root));
    // Must be set before the first Insert, since a budget of 0 would forbid every split. Ten items
    // allow 1024 + 2560 = 3584 nodes.
    b.nodeBudget = kNodesBase + kNodesPerItem * b.items.size();
    for (u32 i = 0; i < b.items.size() && !b.failed; ++i) Insert(b, 0, i);
    if (b.failed) return false;
    const std::vector<u32> order = PreOrder(b);
    // Hull sets, once each.
    for (u32 n : order)
        for (u32 i : b.nodes[n].items) {
            HullSet& s = b.sets[b.items[i].set];
            if (s.offset >= 0) continue;
            if (s.hulls.empty()) {
                b.Fail("a hull set without hulls");
                return false;
            }
            // A set is its hull count, a table of hull offsets and then the hulls, with offsets
            // counted from the start of the buffer. For a first set of two hulls with 6 planes
            // each, the table is at 4, the first hull at 12 and the second at 12 + 8 + 96 = 116.
            s.offset = s32(hullBytes->Count());
            Put32(hullBytes, u32(s.hulls.size()));
            u32 table = hullBytes->Count();
            for (size_t k = 0; k < s.hulls.size(); ++k) Put32(hullBytes, 0);
            for (size_t k = 0; k < s.hulls.size(); ++k) {
                const SightHull& h = s.hulls[k];
                if (h.planes.size() < 4) {
                    b.Fail("a hull without planes");
                    return false;
                }
                LeSet32(hullBytes->Ptr() + table + 4 * k, hullBytes->Count());
                Put32(hullBytes, h.flags);
                Put32(hullBytes, u32(h.planes.size() / 4));
                // Rounds down to whole planes to agree with the count just written: 10 floats give
                // 2 planes and 8 values.
                for (size_t q = 0; q < h.planes.size() / 4 * 4; ++q) IPath::PutF(hullBytes, h.planes[q]);
            }
        }
    // Objects, once each.
    for (u32 n : order)
        for (u32 i : b.nodes[n].items) {
            Item& item = b.items[i];
            if (item.index >= 0) continue;
            // Each record is 4 + 48 + 4 = 56 bytes, which must stay equal to kSightObjectSize for
            // this division to give the index.
            item.index = s32(objects->Count() / kSightObjectSize);
            Put32(objects, u32(b.sets[item.set].offset));
            for (float v : item.local) IPath::PutF(objects, v);
            Put32(objects, u32(item.prop));
        }
    // Nodes, then their child offsets.
    for (u32 n : order) {
        Node& node = b.nodes[n];
        node.offset = s32(tree->Count());
        // Placeholders for the low and high child. A 0 that stays means no child, which is
        // unambiguous because offset 0 is the root.
        Put32(tree, 0);
        Put32(tree, 0);
        IPath::PutF(tree, node.split);
        Put32(tree, u32(node.items.size()));
        for (u32 i : node.items) Put32(tree, u32(b.items[i].index));
    }
    // A second pass, because children come after their parent: a root with 3 items takes 16 + 12 =
    // 28 bytes, so its high child starts at 28.
    for (u32 n : order) {
        const Node& node = b.nodes[n];
        if (node.low >= 0) LeSet32(tree->Ptr() + node.offset, u32(b.nodes[size_t(node.low)].offset));
        if (node.high >= 0) LeSet32(tree->Ptr() + node.offset + 4, u32(b.nodes[size_t(node.high)].offset));
    }
    return true;
}

bool SightBuild(const Props* props, ZnZones* zones, const float rect[4], TArray<u8>* tree, TArray<u8>* objects,
                TArray<u8>* hulls) {
    std::vector<SightItemInput> inputs;
    std::vector<PropSightRecord> records;
    if (props) PropsExportSight(props, &records);
    for (const PropSightRecord& r : records) {
        if (r.flags & 0x80000000u) continue;
        SightItemInput in;
        in.model = r.modelName;
        for (int k = 0; k < 3; ++k) {
            in.position[k] = r.position[k];
            in.forward[k] = r.forward[k];
            in.up[k] = r.up[k];
        }
        in.scale = r.scale;
        in.propId = s32(r.propId);
        inputs.push_back(in);
    }
    // Zone objects name their model by file id (word 0).
    std::vector<std::array<char16_t, 16>> names;
    TArray<u8> zoneItems(256);
    if (zones) ZnCollect(zones, 1, 1, &zoneItems);
    const u32 zoneCount = zoneItems.Count() / kPathZoneItemSize;
    // Sized once before the loop, because inputs keeps pointers into these arrays and a later
    // resize could move them.
    names.resize(zoneCount);
    for (u32 k = 0; k < zoneCount; ++k) {
        const u8* z = zoneItems.Ptr() + k * kPathZoneItemSize;
        u32 id = LeGet32(z);
        if (!id) continue;
        FileIdToName(id, names[k].data());
        SightItemInput in;
        in.model = names[k].data();
        for (int d = 0; d < 3; ++d) {
            in.position[d] = IPath::GetF(z + 4 + 4 * d);
            in.up[d] = IPath::GetF(z + 28 + 4 * d);
        }
        // Zone objects get a fixed forward vector; their up vector, position and scale come from
        // the item. The prop id -1 marks them as belonging to no prop.
        in.forward[0] = 0, in.forward[1] = 1, in.forward[2] = 0;
        in.scale = IPath::GetF(z + 44);
        in.propId = -1;
        inputs.push_back(in);
    }
    return SightBuildItems(inputs, rect, ReadHulls, 0, tree, objects, hulls);
}

bool SightBloat(u32 size, const u8* data, const Props* props, ZnZones* zones, const float rect[4], TArray<u8>* out) {
    KV_ASSERTM(!size || data, "StBuild: size without data");
    KV_ASSERT(out && rect);
    if (!data || size < 8 || LeGet32(data) != kSightMagic || LeGet32(data + 4) != kSightVersion) {
        LogPrintA(2, "Sight build: the stored layer has no valid header");
        return false;
    }
    const u8* at = data + 8;
    const u8* end = data + size;
    u32 id = 0;
    // The end marker must follow the header directly, so a stored layer that already has chunks is
    // refused.
    if (!MsChunkNext(MAP_FORM_STRIPPED, &at, end, &id, nullptr) || id != MS_CHUNK_END) {
        LogPrintA(2, "Sight build: the stored layer has no end marker");
        return false;
    }
    TArray<u8> tree(256), objects(256), hulls(256);
    // Built into local buffers first, so out is untouched when the build fails.
    if (!SightBuild(props, zones, rect, &tree, &objects, &hulls)) return false;
    for (int i = 0; i < 8; ++i) out->Add(data[i]);
    // The position in this array is the chunk id: 0 tree, 1 objects, 2 hulls.
    const TArray<u8>* parts[3] = {&tree, &objects, &hulls};
    for (u32 k = 0; k < 3; ++k) {
        MsChunkWrite(MAP_FORM_BLOATED, k, parts[k]->Count(), nullptr, out);
        for (u8 v : *parts[k]) out->Add(v);
    }
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, out);
    return true;
}
