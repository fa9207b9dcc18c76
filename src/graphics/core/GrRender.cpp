#include "graphics/core/GrRender.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrPerf.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrServices.h"
#include "graphics/core/GrTrans.h"

namespace IGrRender {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Sort kind of each bucket: 1 grouped by material, nearest group first; 2 back
// to front; 3 by material only.
constexpr u8 kSortKind[GR_RENDER_BUCKETS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

// What the batch writer needs of a queued part, gathered while the part is read
// for culling: parts lie scattered over the models' blocks and are large, these
// lie together in queuing order. The draw record lacks only its group and light
// set.
struct Queued {
    GrDdiBatchDraw draw;
    u32 kind, flags, data;  // material words 0 to 2
    u8 sortValue;
    u8 lit;  // asks the light module for a light set
    GrModelPart* part;
};

// Each bucket order is lexicographic over (depth-like word, kind, depth-like
// word, data id, view id), packed into one 128-bit number, high bits first:
// 31, 20, 31, 20 and 26 bits. Depths are never negative nor NaN, so their bit
// patterns order as the values do and fit 31 bits; material ids are below
// 2^20 - 1 or -1 (the depth tables assert it), so their low 20 bits order as
// the ids do; view ids are small allocated ids.
struct SortKey {
    u64 word[2];  // low, high
    u32 queued;   // index of the part's record
};

using u128 = unsigned __int128;
constexpr u32 kIdBits = 20, kViewBits = 26;
constexpr u32 kDataShift = kViewBits, kSecondShift = kDataShift + kIdBits;
constexpr u32 kKindShift = kSecondShift + 31, kFirstShift = kKindShift + kIdBits;
static_assert(kFirstShift + 31 == 128);

u128 Packed(const SortKey& k) {
    return u128(k.word[1]) << 64 | k.word[0];
}

struct State {
    TArray<TArray<GrModel*>*> rows{16};
    // Nearest depth per material data id and per material kind; the last entry
    // of each stands for id -1.
    TArray<float> byData{64};
    TArray<float> byKind{64};
    TArray<GrModel*> models{64};
    TArray<Queued> queued{64};
    TArray<SortKey> keys[GR_RENDER_BUCKETS];
    TArray<SortKey> order{64};  // every bucket's keys, sorted, in drawing order

    State() {
        for (TArray<SortKey>& k : keys) k = TArray<SortKey>(64);
    }
    ~State() {
        for (TArray<GrModel*>* row : rows) delete row;
    }
};

State& S() {
    static State state;
    return state;
}

// Ids index the tables directly; -1 gets a slot of its own.
constexpr u32 kTableLimit = 1u << 20;

[[gnu::noinline]] float* GrowDepthTable(TArray<float>& table, u32 index, float fill) {
    KV_ASSERTM(index < kTableLimit, "Material id out of range for the depth tables");
    while (table.Count() <= index) table.Add(fill);
    return table.Ptr() + index;
}

inline float* DepthSlot(TArray<float>& table, u32 id, float fill) {
    const u32 index = id + 1;  // -1 becomes 0
    if (index < table.Count()) return table.Ptr() + index;
    return GrowDepthTable(table, index, fill);
}

u32 Bits(float depth) {
    u32 bits;
    std::memcpy(&bits, &depth, 4);
    return bits;
}

// An entry grown by a call that keeps the depths: 0 to whoever reads the
// nearest depth, but no part wrote it, so it sorts as far as the entries the
// last depth-setting call's parts did not reach. Otherwise parts that only
// kept-depth calls draw (the interface) would change order whenever another
// call resets the tables. Depths are never negative, so no part writes it.
constexpr float kUnwritten = -0.0f;
u32 SortBits(float depth) {
    return Bits(depth) == Bits(kUnwritten) ? Bits(kInfinity) : Bits(depth);
}

// The kind and data id fields lie within one word each.
static_assert(kKindShift >= 64 && kKindShift + kIdBits <= 128 && kDataShift + kIdBits <= 64);
u32 KindField(const SortKey& k) {
    return u32(k.word[1] >> (kKindShift - 64)) & ((1u << kIdBits) - 1);
}
u32 DataField(const SortKey& k) {
    return u32(k.word[0] >> kDataShift) & ((1u << kIdBits) - 1);
}

// One stable pass: keys to out grouped by run; start[d] is where run d
// begins (start[runs] = n).
template <typename Run>
void SplitRuns(const SortKey* keys, SortKey* out, u32 n, u32* start, u32 runs, Run run) {
    for (u32 i = 0; i < n; ++i) ++start[1 + run(keys[i])];
    for (u32 d = 1; d <= runs; ++d) start[d] += start[d - 1];
    u32 place[256];
    std::memcpy(place, start, runs * sizeof(u32));
    for (u32 i = 0; i < n; ++i) out[place[run(keys[i])]++] = keys[i];
}

void InsertionSort(SortKey* keys, u32 n) {
    for (u32 i = 1; i < n; ++i) {
        const SortKey k = keys[i];
        const u128 value = Packed(k);
        u32 j = i;
        for (; j > 0 && Packed(keys[j - 1]) > value; --j) keys[j] = keys[j - 1];
        keys[j] = k;
    }
}

void SortRange(SortKey* keys, SortKey* scratch, u32 n);

// Sorts n > 16 keys by value, keeping equal keys in their order, and answers
// where they lie sorted: keys when all are equal, else out (keys is then left
// in another order). The bits below the highest bit in which some keys differ
// split them into runs by one stable pass, and each run is sorted the same way
// (its keys share those bits, so the next split lies lower). The split takes
// about log2(n) bits, at most eight, so that its count table stays small
// beside the keys; short runs are sorted by insertion.
const SortKey* SortSplit(SortKey* keys, SortKey* out, u32 n) {
    u64 any[2] = {0, 0}, all[2] = {~u64(0), ~u64(0)};
    for (u32 i = 0; i < n; ++i)
        for (u32 w = 0; w < 2; ++w) any[w] |= keys[i].word[w], all[w] &= keys[i].word[w];
    const u64 varyHigh = any[1] ^ all[1], varyLow = any[0] ^ all[0];
    if (!varyHigh && !varyLow) return keys;  // all equal: already in order
    const u32 top = varyHigh ? 127 - u32(std::countl_zero(varyHigh))
                             : 63 - u32(std::countl_zero(varyLow));
    const u32 bits = std::min(u32(std::bit_width(n)) - 1, 8u);
    const u32 shift = top + 1 >= bits ? top + 1 - bits : 0;
    const u32 runs = 1u << bits, mask = runs - 1;
    u32 start[257] = {};
    if (shift < 64 && shift + bits > 64) {
        SplitRuns(keys, out, n, start, runs,
                  [=](const SortKey& k) { return u32(Packed(k) >> shift) & mask; });
    } else {
        const u32 w = shift / 64, at = shift % 64;  // the run bits lie in one word
        SplitRuns(keys, out, n, start, runs,
                  [=](const SortKey& k) { return u32(k.word[w] >> at) & mask; });
    }
    for (u32 d = 0; d < runs; ++d) {
        const u32 count = start[d + 1] - start[d];
        if (count > 16)
            SortRange(out + start[d], keys + start[d], count);
        else if (count >= 2)
            InsertionSort(out + start[d], count);
    }
    return out;
}

// In place, with scratch for n keys.
void SortRange(SortKey* keys, SortKey* scratch, u32 n) {
    if (n <= 16) return InsertionSort(keys, n);
    const SortKey* sorted = SortSplit(keys, scratch, n);
    if (sorted != keys) std::memcpy(keys, sorted, n * sizeof(SortKey));
}

// Parts of equal keys keep their queuing order. The keys hold the kind, data
// id and view from queuing, and kind 2's depth word; kind 1's depth-like words
// are added here, when the nearest depths are final. The sorted keys are
// written to out; the bucket's own are left in any order.
void SortBucket(TArray<SortKey>& keys, u32 kind, SortKey* out) {
    if (kind == 1) {
        State& s = S();
        for (SortKey& k : keys) {
            // A field of all ones is id -1, whose slot is the first.
            const u32 kindSlot = (KindField(k) + 1) & ((1u << kIdBits) - 1);
            const u32 dataSlot = (DataField(k) + 1) & ((1u << kIdBits) - 1);
            const u128 key = Packed(k) | u128(SortBits(s.byKind.Ptr()[kindSlot])) << kFirstShift |
                             u128(SortBits(s.byData.Ptr()[dataSlot])) << kSecondShift;
            k.word[1] = u64(key >> 64);
            k.word[0] = u64(key);
        }
    }
    const u32 n = keys.Count();
    const SortKey* sorted = keys.Ptr();
    if (n <= 16)
        InsertionSort(keys.Ptr(), n);
    else
        sorted = SortSplit(keys.Ptr(), out, n);
    if (sorted != out) std::memcpy(out, sorted, n * sizeof(SortKey));
}

bool Lightable(const GrModelPart* p) {
    if (p->geoset) return true;
    return (DdiGeometryGetFormat(p->dynamicGeometryId) & GR_FVF_NORMAL) != 0;
}

void Prefetch(const void* at, size_t size) {
    const u8* bytes = static_cast<const u8*>(at);
    for (size_t b = 0; b < size; b += 64) __builtin_prefetch(bytes + b);
    __builtin_prefetch(bytes + size - 1);  // the block need not start a line
}

// A model's fields spread over its whole object.
void PrefetchModel(const GrModel* model) {
    const u8* bytes = reinterpret_cast<const u8*>(model);
    static_assert(sizeof(GrModel) <= 6 * 64);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
    __builtin_prefetch(bytes + 192);
    __builtin_prefetch(bytes + 256);
    __builtin_prefetch(bytes + sizeof(GrModel) - 1);
}

template <typename T>
u8* Put(u8* at, const T& cmd) {
    GrDdiWrite(at, cmd);
    return at + sizeof(T);
}

// The draws of order[first] to order[end - 1], one batch of size bytes.
void WriteBatch(u32 deviceId, const SortKey* order, const Queued* queued, u32 first, u32 end,
                u32 size) {
    u8* start = static_cast<u8*>(GrDeviceQueueCommand(deviceId, 2, size));
    GrDdiDrawBatch header = GrDdiMake<GrDdiDrawBatch>();
    header.lightWord = GrLightCurrentWord();
    header.batchSize = size;
    u8* at = Put(start, header);
    u32 kind = 0xFFFFFFFF, data = 0xFFFFFFFF, group = 0, previousSort = 0;
    float* depths = S().byData.Ptr();
    for (u32 i = first; i < end; ++i) {
        // Records come in drawing order, scattered.
        if (i + 8 < end) __builtin_prefetch(&queued[order[i + 8].queued]);
        const Queued& q = queued[order[i].queued];
        if (q.kind != kind) {
            GrDdiBatchSetMaterial cmd = GrDdiMake<GrDdiBatchSetMaterial>();
            cmd.kind = kind = q.kind;
            cmd.flags = q.flags;
            at = Put(at, cmd);
        }
        if (q.data != data) {
            GrDdiBatchSetData cmd = GrDdiMake<GrDdiBatchSetData>();
            cmd.dataId = data = q.data;
            cmd.nearestDepth = depths[data + 1];  // every queued id has its entry
            at = Put(at, cmd);
        }
        group += u32(q.sortValue != previousSort) | u32(kSortKind[q.sortValue] == 2);
        previousSort = q.sortValue;
        std::memcpy(at, &q.draw, sizeof q.draw);
        std::memcpy(at + offsetof(GrDdiBatchDraw, group), &group, 4);
        at += sizeof q.draw;
    }
    KV_ASSERT(u32(at - start) == size);
}

}  // namespace IGrRender

using namespace IGrRender;

namespace IGrRender {

// What a render call looks up once for all its models, and the statistics it
// adds once at its end.
struct QueueContext {
    State* s;
    u32 deviceId;
    u32 deviceValue;  // passed with every texture request
    TArray<GrModel*>* row;
    TArray<GrModelPart*>* buckets;  // the caller's buckets, or null for a render call
    bool render;       // a render call: records and sort keys instead of buckets
    bool lowerDepths;  // the render call lowers the nearest-depth tables
    bool hasDebug;     // every lightable part asks for lights
    u32 litParts;      // queued parts that ask for lights
    // The last view read and its volume made ready; views do not change
    // during the call.
    GrView* view;
    u32 viewId;
    GrCullVolume volume;
    u32 counters[5];   // triangles, vertices, parts considered, parts queued, matrices
};

QueueContext OpenQueue(u32 deviceId, TArray<GrModelPart*>* buckets) {
    State& s = S();
    if (s.rows.Count() <= deviceId) s.rows.SetCountZeroed(deviceId + 1);
    if (!s.rows[deviceId]) s.rows[deviceId] = new TArray<GrModel*>(64);
    return {&s,   deviceId, GrDeviceGetMaterialDetail(deviceId), s.rows[deviceId], buckets,
            !buckets, false, false, 0, nullptr, 0, {}, {}};
}

void CloseQueue(const QueueContext& q) {
    const u32 counters[5] = {GR_PERF_TRIANGLES, GR_PERF_VERTICES, GR_PERF_PARTS_CONSIDERED,
                             GR_PERF_PARTS_QUEUED, GR_PERF_MATRICES};
    for (u32 i = 0; i < 5; ++i) GrPerfCounterIncrease(counters[i], q.counters[i]);
}

// A render call's record and sort key of a queued part.
[[gnu::always_inline]] inline void Record(QueueContext& q, GrModelPart& part, float depth) {
    State& s = *q.s;
    Queued* r = s.queued.New();
    // Filled in place: a copy of a command made on the stack stalls on its
    // partial stores.
    GrDdiBatchDraw& draw = r->draw;
    draw.header.size = sizeof(GrDdiBatchDraw);
    draw.header.opcode = part.geoset ? DDI_BATCH_DRAW_GEOSET : DDI_BATCH_DRAW_DYNAMIC;
    draw.modelId = part.modelId;
    draw.partIndex = part.partIndex;
    draw.geometryId = part.geoset ? part.geosetId : part.dynamicGeometryId;
    draw.geosetDataId = part.geosetDataId;
    draw.viewId = part.viewId;
    draw.materialWord = part.material[3];
    draw.color = (part.material[3] & 0x2000) ? (part.color >> 1) & 0x7F7F7F7F : part.color;
    draw.keyedValues = part.keyedValues.Ptr();
    draw.keyedValueCount = part.keyedValues.Count();
    draw.group = 0;
    draw.lightSet = 0;
    r->kind = part.material[0];
    r->flags = part.material[1];
    r->data = part.material[2];
    r->sortValue = u8(part.sortValue);
    r->lit = (q.hasDebug || (part.material[1] & GR_MATERIAL_LIT)) && Lightable(&part);
    q.litParts += r->lit;
    r->part = &part;

    // Kind 2's depth word is final now (far parts first); kind 1's waits for
    // the nearest depths.
    KV_ASSERTM(part.viewId < 1u << kViewBits, "View id out of range for the sort keys");
    // Without a branch: the buckets come in any order.
    const u32 first = (0x7FFFFFFF - Bits(depth)) & -u32(kSortKind[part.sortValue] == 2);
    const u32 idMask = (1u << kIdBits) - 1;
    // Built word by word; the second depth-like word is still 0.
    static_assert(kFirstShift >= 64 && kSecondShift >= kDataShift + kIdBits);
    SortKey* key = s.keys[part.sortValue].New();
    key->word[1] = u64(first) << (kFirstShift - 64) | u64(r->kind & idMask) << (kKindShift - 64);
    key->word[0] = u64(r->data & idMask) << kDataShift | part.viewId;
    key->queued = s.queued.Count() - 1;

    // Lowered to the nearest depths, or only grown (with 0) when they are kept.
    if (q.lowerDepths) {
        float* data = DepthSlot(s.byData, r->data, kInfinity);
        float* kind = DepthSlot(s.byKind, r->kind, kInfinity);
        if (depth < *data) *data = depth;
        if (depth < *kind) *kind = depth;
    } else {
        DepthSlot(s.byData, r->data, kUnwritten);
        DepthSlot(s.byKind, r->kind, kUnwritten);
    }
}

[[gnu::always_inline]] inline void QueueModel(QueueContext& q, GrModel* model, float* layerTriangles, u32 layerMask, u32 flags) {
    ++model->queueCount;
    q.row->Add(model);

    if (!(layerMask & (1u << (model->layer % 32)))) return;
    if (GrModelNeedsUpdate(model)) GrModelUpdate(model);
    KV_ASSERTM(model->view != nullptr, "Model queued without a view");
    // Models mostly share their view: it is read and its volume made ready once.
    GrCullVolume& volume = q.volume;
    if (model->view != q.view) {
        u32 clipCount;
        const GrPlane* planes;
        const GrPlane* clipPlanes;
        float frustumDepth;
        GrViewGetCullData(model->view, &q.viewId, &planes, &frustumDepth, &clipCount, &clipPlanes);
        q.view = model->view;
        if (volume.view != planes || volume.farDistance != frustumDepth ||
            volume.occluderCount != clipCount / 5 || volume.occluders != clipPlanes)
            GrBoundsCullPrepare(&volume, planes, frustumDepth, clipCount / 5, clipPlanes);
    }
    const u32 viewId = q.viewId;

    u32 queued = 0, triangles = 0, vertices = 0;
    // The device keeps counts for layers 0 to 8 only.
    float* layerCount = model->layer < GR_RENDER_LAYER_COUNTS ? &layerTriangles[model->layer] : nullptr;
    GrModelPart* const parts = model->parts.data();
    const u32 partCount = u32(model->parts.size());
    GrCullFour cull;
    for (u32 i = 0; i < partCount; ++i) {
        // Bounds are culled four at a time, ahead of the parts' own tests (the
        // cull reads nothing else); each part still asks its material first.
        const u32 lane = i % 4, bit = 1u << lane;
        if (!lane) {
            const u32 left = partCount - i;
            if (left > 1)
                GrBoundsCullTestFour(&volume, &parts[i].bound, sizeof(GrModelPart),
                                     std::min(left, 4u), &cull);
            else
                cull.undecided = 1;  // alone, the single test costs less
        }
        GrModelPart& part = parts[i];
        if (!part.drawFlag || !GrMaterialIsReady(part.materialObject)) continue;
        float depth = 0;
        if (cull.undecided & bit) {
            if (!GrBoundsCullTestPrepared(&volume, &part.bound, &depth)) continue;
        } else {
            if (!(cull.visible & bit)) continue;
            depth = cull.depth[lane];
        }
        if (!(depth > 0)) depth = 0;  // negative, -0 or not a number
        part.depth = depth;
        const bool sort16 = part.sortValue == 16;
        if (sort16 != ((flags & GR_RENDER_SORT16_PASS) != 0)) continue;
        u32 t, v;
        if (part.geoset) {
            t = GrGeosetGetIndexCount(part.geoset) / 3;
            v = GrGeosetGetVertexCount(part.geoset);
        } else {
            v = part.dynamic->GetVertexCount();
            const u32 indices = part.dynamic->GetIndexCount();
            t = indices ? indices / 3 : v / 3;
        }
        if (!t) continue;
        KV_ASSERTM(v != 0, "Part with triangles but no vertices");
        part.viewId = viewId;
        part.lightZone = model->lightZone;
        part.lightZone2 = model->lightZone2;
        part.lightSet = 0;
        KV_ASSERT(part.sortValue < GR_RENDER_BUCKETS);
        if (q.render)
            Record(q, part, depth);
        else
            q.buckets[part.sortValue].Add(&part);
        GrMaterialRequestTextures(part.materialObject, q.deviceId, q.deviceValue, depth);
        triangles += t;
        vertices += v;
        if (layerCount) *layerCount += float(t);
        ++queued;
    }
    q.counters[0] += triangles;
    q.counters[1] += vertices;
    q.counters[2] += u32(model->parts.size());
    q.counters[3] += queued;
    q.counters[4] += model->textureSlots.Count() + GrModelTransformCount(model);
}

}  // namespace IGrRender

void GrModelQueue(u32 deviceId, GrModel* model, float* layerTriangles, u32 layerMask, u32 flags,
                  TArray<GrModelPart*>* buckets) {
    KV_ASSERT(buckets != nullptr);
    QueueContext q = OpenQueue(deviceId, buckets);
    QueueModel(q, model, layerTriangles, layerMask, flags);
    CloseQueue(q);
}

void GrModelQueueClear(u32 deviceId) {
    State& s = S();
    if (deviceId >= s.rows.Count() || !s.rows[deviceId]) return;
    TArray<GrModel*>& row = *s.rows[deviceId];
    for (GrModel* model : row) {
        KV_ASSERT(model->queueCount != 0);
        --model->queueCount;
    }
    row.SetCount(0);
}

void GrRenderModels(u32 deviceId, float* layerTriangles, u32 hasDebug, u32 count,
                    const HGrModel* models, u32 flags) {
    State& s = S();
    const bool lowerDepths = !(flags & GR_RENDER_KEEP_DEPTHS);
    if (lowerDepths) {
        for (float& d : s.byData) d = kInfinity;
        for (float& d : s.byKind) d = kInfinity;
    }
    // Each model is resolved four ahead of its turn, so that its object and
    // then its parts (blocks of their own) are fetched while earlier ones are
    // queued.
    TArray<GrModel*>& list = s.models;
    list.SetCount(count);
    GrModel** const resolved = list.Ptr();
    for (u32 i = 0; i < count && i < 4; ++i) resolved[i] = GrModelFromHandle(models[i]);
    // The buckets: each holds the sort keys of its parts, in queuing order.
    for (TArray<SortKey>& k : s.keys) k.SetCount(0);
    s.queued.SetCount(0);
    QueueContext q = OpenQueue(deviceId, nullptr);
    q.lowerDepths = lowerDepths;
    q.hasDebug = hasDebug != 0;
    for (u32 i = 0; i < count; ++i) {
        if (i + 4 < count) PrefetchModel(resolved[i + 4] = GrModelFromHandle(models[i + 4]));
        if (i + 2 < count) {
            const GrModel* ahead = resolved[i + 2];
            Prefetch(ahead->parts.data(), ahead->parts.size() * sizeof(GrModelPart));
        }
        QueueModel(q, resolved[i], layerTriangles, 0xFFFFFFFF, flags);
    }
    CloseQueue(q);
    KV_ASSERT(s.keys[0].Count() == 0);
    // The buckets sorted one after another into the drawing order: bucket 1
    // is drawn first, 16 last.
    const u32 total = s.queued.Count();
    s.order.SetCount(total);
    SortKey* const order = s.order.Ptr();
    for (u32 b = 1, at = 0; b < GR_RENDER_BUCKETS; ++b) {
        const u32 n = s.keys[b].Count();
        if (!n) continue;
        SortBucket(s.keys[b], kSortKind[b], order + at);
        at += n;
    }
    const Queued* const queued = s.queued.Ptr();

    // Without a part that asks for lights the order is one batch, sized here
    // from the keys (equal id fields mean equal ids; -1 is the field of all
    // ones).
    if (!q.litParts) {
        if (!total) return;
        constexpr u32 kNone = (1u << kIdBits) - 1;
        u32 wholeSize = sizeof(GrDdiDrawBatch), lastKind = kNone, lastData = kNone;
        for (u32 i = 0; i < total; ++i) {
            const u32 kind = KindField(order[i]), data = DataField(order[i]);
            wholeSize += u32(kind != lastKind) * sizeof(GrDdiBatchSetMaterial) +
                         u32(data != lastData) * sizeof(GrDdiBatchSetData) + sizeof(GrDdiBatchDraw);
            lastKind = kind;
            lastData = data;
        }
        WriteBatch(deviceId, order, queued, 0, total, wholeSize);
        return;
    }

    for (u32 first = 0; first < total;) {
        // The light pass decides where the batch ends and sizes it.
        u32 used = 0, end = first, size = sizeof(GrDdiDrawBatch);
        u32 kind = 0xFFFFFFFF, data = 0xFFFFFFFF;
        for (; end < total; ++end) {
            Queued& r = s.queued.Ptr()[order[end].queued];
            if (r.lit) {
                GrModelPart* p = r.part;
                p->lightSet = 0;
                const u32 fits = GrLightsSelect(deviceId, p->lightZone, p->lightZone2, &p->bound, 1,
                                                &p->lightSet, &used);
                r.draw.lightSet = p->lightSet;
                if (!fits && end != first) break;
            }
            if (r.kind != kind) size += sizeof(GrDdiBatchSetMaterial), kind = r.kind;
            if (r.data != data) size += sizeof(GrDdiBatchSetData), data = r.data;
            size += sizeof(GrDdiBatchDraw);
        }
        WriteBatch(deviceId, order, queued, first, end, size);
        first = end;
    }
}
