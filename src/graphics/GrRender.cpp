#include "graphics/GrRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/EdAssert.h"
#include "graphics/GrDdi.h"
#include "graphics/GrDev.h"
#include "graphics/GrDyn.h"
#include "graphics/GrGeoset.h"
#include "graphics/GrPerf.h"
#include "graphics/GrBuild.h"
#include "graphics/GrMaterial.h"
#include "graphics/GrServices.h"
#include "graphics/GrTrans.h"

namespace IGrRender {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Sort kind of each bucket: 1 grouped by material, nearest group first; 2 back
// to front; 3 by material only.
constexpr u8 kSortKind[GR_RENDER_BUCKETS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

// Each bucket order is lexicographic over these words (see SortBucket).
struct SortKey {
    u64 high;  // first depth-like word, kind
    u64 mid;   // second depth-like word, data id
    u32 view;
    float depth;
    GrModelPart* part;
};

struct State {
    TArray<TArray<GrModel*>*> rows{16};
    TArray<GrModelPart*> buckets[GR_RENDER_BUCKETS];
    // Nearest depth per material data id and per material kind; the last entry
    // of each stands for id -1.
    TArray<float> byData{64};
    TArray<float> byKind{64};
    TArray<GrModelPart*> chain{64};
    TArray<GrModel*> models{64};
    TArray<SortKey> keys[GR_RENDER_BUCKETS];

    State() {
        for (TArray<GrModelPart*>& b : buckets) b = TArray<GrModelPart*>(64);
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

float* DepthSlot(TArray<float>& table, u32 id, float fill) {
    const u32 index = id == 0xFFFFFFFF ? 0 : id + 1;
    KV_ASSERTM(index < kTableLimit, "Material id out of range for the depth tables");
    while (table.Count() <= index) table.Add(fill);
    return &table[index];
}

float DataDepth(const GrModelPart* p) {
    return *DepthSlot(S().byData, p->material[2], kInfinity);
}

float KindDepth(const GrModelPart* p) {
    return *DepthSlot(S().byKind, p->material[0], kInfinity);
}

// Each comparator is lexicographic over (depth-like, kind, depth-like, data
// id, view id); depths are never negative nor NaN, so their bit patterns
// order as the values do. The keys are built once per part.
u32 Bits(float depth) {
    u32 bits;
    std::memcpy(&bits, &depth, 4);
    return bits;
}

// The keys hold the kind and data id from queuing; the depth-like words are
// added here, when the nearest depths are final.
void SortBucket(TArray<SortKey>& keys, u32 kind) {
    for (SortKey& k : keys) {
        u32 first = 0, second = 0;
        if (kind == 1) {
            first = Bits(*DepthSlot(S().byKind, u32(k.high), kInfinity));
            second = Bits(*DepthSlot(S().byData, u32(k.mid), kInfinity));
        } else if (kind == 2) {
            first = ~Bits(k.depth);  // far parts first
        }
        k.high = u64(first) << 32 | u32(k.high);
        k.mid = u64(second) << 32 | u32(k.mid);
    }
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.mid != b.mid) return a.mid < b.mid;
        return a.view < b.view;
    });
}

bool Lightable(const GrModelPart* p) {
    if (p->geoset) return true;
    return (DdiGeometryGetFormat(p->dynamicGeometryId) & GR_FVF_NORMAL) != 0;
}

// Parts are visited in drawing order, scattered over the models' blocks.
void Prefetch(const GrModelPart* p) {
    const u8* at = reinterpret_cast<const u8*>(p);
    for (size_t b = 0; b < sizeof(GrModelPart); b += 64) __builtin_prefetch(at + b);
}

template <typename T>
u8* Put(u8* at, const T& cmd) {
    GrDdiWrite(at, cmd);
    return at + sizeof(T);
}

void WriteBatch(u32 deviceId, GrModelPart* const* parts, u32 first, u32 end, u32 size) {
    u8* start = static_cast<u8*>(GrDeviceQueueCommand(deviceId, 2, size));
    GrDdiDrawBatch header = GrDdiMake<GrDdiDrawBatch>();
    header.lightWord = GrLightCurrentWord();
    header.batchSize = size;
    u8* at = Put(start, header);
    u32 kind = 0xFFFFFFFF, data = 0xFFFFFFFF, group = 0, previousSort = 0;
    for (u32 i = first; i < end; ++i) {
        const GrModelPart* p = parts[i];
        if (i + 8 < end) Prefetch(parts[i + 8]);
        if (p->material[0] != kind) {
            GrDdiBatchSetMaterial cmd = GrDdiMake<GrDdiBatchSetMaterial>();
            cmd.kind = kind = p->material[0];
            cmd.flags = p->material[1];
            at = Put(at, cmd);
        }
        if (p->material[2] != data) {
            GrDdiBatchSetData cmd = GrDdiMake<GrDdiBatchSetData>();
            cmd.dataId = data = p->material[2];
            cmd.nearestDepth = DataDepth(p);
            at = Put(at, cmd);
        }
        if (p->sortValue != previousSort || kSortKind[p->sortValue] == 2) ++group;
        previousSort = p->sortValue;
        GrDdiBatchDraw draw = GrDdiMake<GrDdiBatchDraw>();
        if (p->geoset) draw.header.opcode = DDI_BATCH_DRAW_GEOSET;
        draw.modelId = p->modelId;
        draw.partIndex = p->partIndex;
        draw.geometryId = p->geoset ? p->geosetId : p->dynamicGeometryId;
        draw.geosetDataId = p->geosetDataId;
        draw.viewId = p->viewId;
        draw.materialWord = p->material[3];
        draw.color = (p->material[3] & 0x2000) ? (p->color >> 1) & 0x7F7F7F7F : p->color;
        draw.group = group;
        draw.lightSet = p->lightSet;
        draw.keyedValues = p->keyedValues.Ptr();
        draw.keyedValueCount = p->keyedValues.Count();
        at = Put(at, draw);
    }
    KV_ASSERT(u32(at - start) == size);
}

}  // namespace IGrRender

using namespace IGrRender;

namespace IGrRender {

// What a render call looks up once for all its models, and the statistics it
// adds once at its end.
struct QueueContext {
    u32 deviceId;
    u32 deviceValue;  // passed with every texture request
    TArray<GrModel*>* row;
    bool lowerDepths;  // the render call lowers the nearest-depth tables
    TArray<SortKey>* keys;  // the render call's sort keys per bucket, or null
    u32 counters[5];   // triangles, vertices, parts considered, parts queued, matrices
};

QueueContext OpenQueue(u32 deviceId, bool lowerDepths, TArray<SortKey>* keys) {
    State& s = S();
    if (s.rows.Count() <= deviceId) s.rows.SetCountZeroed(deviceId + 1);
    if (!s.rows[deviceId]) s.rows[deviceId] = new TArray<GrModel*>(64);
    return {deviceId, GrDeviceGetMaterialDetail(deviceId), s.rows[deviceId], lowerDepths, keys,
            {}};
}

void CloseQueue(const QueueContext& q) {
    const u32 counters[5] = {GR_PERF_TRIANGLES, GR_PERF_VERTICES, GR_PERF_PARTS_CONSIDERED,
                             GR_PERF_PARTS_QUEUED, GR_PERF_MATRICES};
    for (u32 i = 0; i < 5; ++i) GrPerfCounterIncrease(counters[i], q.counters[i]);
}

void QueueModel(QueueContext& q, GrModel* model, float* layerTriangles, u32 layerMask, u32 flags,
                TArray<GrModelPart*>* buckets) {
    State& s = S();
    ++model->queueCount;
    q.row->Add(model);

    if (!(layerMask & (1u << (model->layer % 32)))) return;
    if (GrModelNeedsUpdate(model)) GrModelUpdate(model);
    KV_ASSERTM(model->view != nullptr, "Model queued without a view");
    u32 viewId, clipCount;
    const GrPlane* planes;
    const GrPlane* clipPlanes;
    float frustumDepth;
    GrViewGetCullData(model->view, &viewId, &planes, &frustumDepth, &clipCount, &clipPlanes);

    u32 queued = 0, triangles = 0, vertices = 0;
    for (GrModelPart& part : model->parts) {
        if (!part.drawFlag || !GrMaterialIsReady(part.materialObject)) continue;
        float depth = 0;
        if (!GrBoundsCullTest(&part.bound, planes, frustumDepth, clipCount / 5, clipPlanes, &depth))
            continue;
        if (!(depth >= 0)) depth = 0;  // negative or not a number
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
        KV_ASSERT(part.sortValue < GR_RENDER_BUCKETS);
        buckets[part.sortValue].Add(&part);
        if (q.keys)
            q.keys[part.sortValue].Add({part.material[0], part.material[2], viewId, depth, &part});
        if (q.lowerDepths) {
            float* data = DepthSlot(s.byData, part.material[2], kInfinity);
            float* kind = DepthSlot(s.byKind, part.material[0], kInfinity);
            if (depth < *data) *data = depth;
            if (depth < *kind) *kind = depth;
        }
        GrMaterialRequestTextures(part.materialObject, q.deviceId, q.deviceValue, depth);
        triangles += t;
        vertices += v;
        // The device keeps counts for layers 0 to 8 only.
        if (model->layer < GR_RENDER_LAYER_COUNTS) layerTriangles[model->layer] += float(t);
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
    QueueContext q = OpenQueue(deviceId, false, nullptr);
    QueueModel(q, model, layerTriangles, layerMask, flags, buckets);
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
    for (TArray<GrModelPart*>& bucket : s.buckets) bucket.SetCount(0);
    const bool lowerDepths = !(flags & GR_RENDER_KEEP_DEPTHS);
    if (lowerDepths) {
        for (float& d : s.byData) d = kInfinity;
        for (float& d : s.byKind) d = kInfinity;
    }
    // Resolved first, so that the parts of the next models can be fetched
    // while one is queued: they live in blocks of their own.
    TArray<GrModel*>& list = s.models;
    list.SetCount(count);
    for (u32 i = 0; i < count; ++i) list[i] = GrModelFromHandle(models[i]);
    for (TArray<SortKey>& k : s.keys) k.SetCount(0);
    QueueContext q = OpenQueue(deviceId, lowerDepths, s.keys);
    for (u32 i = 0; i < count; ++i) {
        if (i + 2 < count) {
            const GrModel* ahead = list[i + 2];
            const u8* parts = reinterpret_cast<const u8*>(ahead->parts.data());
            for (size_t b = 0; b < ahead->parts.size() * sizeof(GrModelPart); b += 64)
                __builtin_prefetch(parts + b);
        }
        QueueModel(q, list[i], layerTriangles, 0xFFFFFFFF, flags, s.buckets);
    }
    CloseQueue(q);
    if (!lowerDepths) {
        // Only grown, with 0, so that every id a part uses has an entry.
        for (u32 b = 1; b < GR_RENDER_BUCKETS; ++b)
            for (GrModelPart* p : s.buckets[b]) {
                DepthSlot(s.byData, p->material[2], 0);
                DepthSlot(s.byKind, p->material[0], 0);
            }
    }
    KV_ASSERT(s.buckets[0].Count() == 0);
    for (u32 b = 1; b < GR_RENDER_BUCKETS; ++b)
        if (s.keys[b].Count() >= 2) SortBucket(s.keys[b], kSortKind[b]);

    // Buckets in order: bucket 1 is drawn first, 16 last.
    TArray<GrModelPart*>& chain = s.chain;
    chain.SetCount(0);
    for (u32 b = 1; b < GR_RENDER_BUCKETS; ++b)
        for (const SortKey& k : s.keys[b]) chain.Add(k.part);

    for (u32 first = 0; first < chain.Count();) {
        // The light pass decides where the batch ends and sizes it.
        u32 used = 0, end = first, size = sizeof(GrDdiDrawBatch);
        u32 kind = 0xFFFFFFFF, data = 0xFFFFFFFF;
        for (; end < chain.Count(); ++end) {
            GrModelPart* p = chain[end];
            if (end + 8 < chain.Count()) Prefetch(chain[end + 8]);
            p->lightSet = 0;
            if ((hasDebug || (p->material[1] & GR_MATERIAL_LIT)) && Lightable(p)) {
                const u32 fits = GrLightsSelect(deviceId, p->lightZone, p->lightZone2, &p->bound, 1,
                                                &p->lightSet, &used);
                if (!fits && end != first) break;
            }
            if (p->material[0] != kind) size += sizeof(GrDdiBatchSetMaterial), kind = p->material[0];
            if (p->material[2] != data) size += sizeof(GrDdiBatchSetData), data = p->material[2];
            size += sizeof(GrDdiBatchDraw);
        }
        WriteBatch(deviceId, chain.Ptr(), first, end, size);
        first = end;
    }
}
