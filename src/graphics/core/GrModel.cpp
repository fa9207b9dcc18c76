/*
 * Builds models from parts, each a geometry with a material, and keeps the matrices and bounds
 * that place them. BuildProgram gives every matrix slot and transform a place in one array and
 * compiles the steps that blend transforms into slots. Transform setters write to a transform's
 * place and mark the model dirty; the next reader of matrices or spheres runs Update, which
 * executes the program and refreshes the bounds. Changes of geometry, material, view or light zone
 * need a model that is not queued for render. Results given out by pointer lie in the model or in
 * shared scratch arrays, so they last only until the next call that rewrites them.
 */
#include "graphics/core/GrModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrServices.h"
#include "graphics/core/GrTrans.h"

namespace IGrModel {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Work arrays shared by all models. The float arrays back the pointers that the Ddi functions hand
// out, so a second call of the same function overwrites the first one's result.
struct Scratch {
    TArray<u32> best{64};
    TArray<GrMatrix> carried{4};
    u32 badTransforms = 0;
    TArray<float> depthRows{16};
    TArray<float> bones{64};
    TArray<float> bumps{64};
    TArray<float> textures{64};
    TArray<float> modelMatrices{64};
};

Scratch& X() {
    static Scratch scratch;
    return scratch;
}

GrModel* FromHandle(HGrModel handle) {
    KV_ASSERT(handle != nullptr);
    // A live model handle answers at once (a render call resolves thousands);
    // anything else takes the checked path, which reports the fault.
    if (handle->accessKey == FourCC("grmd") && handle->object) {
        CIGrIdObject* object = static_cast<CIGrIdObject*>(handle->object);
        if (object->IdType() == GR_ID_MODEL) return static_cast<GrModel*>(object);
    }
    GrModel* model = static_cast<GrModel*>(GrIdObjectFromHandle(GR_ID_MODEL, handle));
    KV_ASSERT(model != nullptr);
    return model;
}

GrModel* FromId(u32 modelId) {
    return static_cast<GrModel*>(GrIdLookup(GR_ID_MODEL, modelId));
}

// Geosets and dynamic geometry share the "grgm" tag but differ in id type, so the handle is
// resolved here, where both types are accepted, and not by GrIdObjectFromHandle, which takes just
// one.
CIGrGeometry* GeometryFromHandle(HGrGeoset handle) {
    KV_ASSERT(handle != nullptr);
    CIGrIdObject* object = static_cast<CIGrIdObject*>(HandleGetObject(handle, FourCC("grgm")));
    KV_ASSERT(object != nullptr);
    KV_ASSERT(object->IdType() == GR_ID_GEOMETRY || object->IdType() == GR_ID_GEOSET_DATA_A);
    return static_cast<CIGrGeometry*>(object);
}

// GrIdObjectFromHandle has no tag for the material type, so the tag is checked here.
CRefObject* MaterialFromHandle(HGrMaterial handle) {
    KV_ASSERT(handle != nullptr);
    CRefObject* object = HandleGetObject(handle, FourCC("grmt"));
    KV_ASSERT(object != nullptr);
    return object;
}

bool IsGeoset(CIGrGeometry* g) {
    return g->IdType() == GR_ID_GEOSET_DATA_A;
}

// Guards the changes that swap references held by the model. Colour, visibility and transform
// setters do not call it.
void AssertIdle(const GrModel* model) {
    KV_ASSERTM(model->queueCount == 0, "Model is queued for render");
}

// Slot count and influence lists of a part's geometry.
u32 SlotCount(CIGrGeometry* g) {
    return IsGeoset(g) ? GrGeosetGetPartCount(static_cast<CIGrGeoset*>(g)) : g->PartCount();
}

// Takes two references to a geoset, for geoset and geosetHeld, and one to a dynamic geometry.
// Exactly one of the geoset and dynamic pointers is set, and the ids of the other kind read
// kGrIdNone. Old pointers are overwritten without a release, so a part in use must go through
// ReleaseGeometry first.
void SetGeometry(GrModelPart& part, CIGrGeometry* g) {
    g->AddRef();
    if (IsGeoset(g)) {
        g->AddRef();
        part.geoset = part.geosetHeld = static_cast<CIGrGeoset*>(g);
        part.dynamic = nullptr;
        part.dynamicGeometryId = kGrIdNone;
        GrGeosetGetIds(part.geoset, &part.geosetId, &part.geosetDataId);
    } else {
        part.dynamic = g;
        part.geoset = part.geosetHeld = nullptr;
        part.dynamicGeometryId = g->Id();
        part.geosetId = part.geosetDataId = kGrIdNone;
    }
}

// Drops exactly what SetGeometry took. The pointers are cleared, so a second call releases
// nothing.
void ReleaseGeometry(GrModelPart& part) {
    if (part.dynamic) part.dynamic->Release();
    if (part.geoset) part.geoset->Release();
    if (part.geosetHeld) part.geosetHeld->Release();
    part.dynamic = nullptr;
    part.geoset = part.geosetHeld = nullptr;
}

CIGrGeometry* Geometry(const GrModelPart& part) {
    return part.dynamic ? part.dynamic : part.geoset;
}

void SetMaterial(GrModelPart& part, CRefObject* material) {
    // Taken before the old reference is dropped, so that setting the same material again cannot
    // destroy it in between.
    material->AddRef();
    if (part.materialObject) part.materialObject->Release();
    part.materialObject = material;
    GrMaterialDrawInfo info;
    GrMaterialGetDrawInfo(material, &info);
    // The part keeps copies of these words; they follow the material only when it is set again.
    part.material[0] = info.shadingId;
    part.material[1] = info.shadingFlags;
    part.material[2] = info.textureSetId;
    part.material[3] = info.materialFlags;
    part.sortValue = info.sortOrder;
}

// Only grows, so slots already set keep their matrices. New entries are all zero, not the
// identity.
void GrowSlots(TArray<GrMatrix>& slots, u32 count) {
    if (slots.Count() < count) slots.SetCountZeroed(count);
}

// Calls visit(slot, influence count, its transform indices) for every slot of
// every part, in order. Counts outside 1 to 4 are fatal.
template <typename Visit>
void ForEachSlot(GrModel* model, Visit visit) {
    for (u32 j = 0; j < model->parts.size(); ++j) {
        CIGrGeometry* g = Geometry(model->parts[j]);
        const u32* counts = g->MatricesPerPart();
        const u32* indices = g->Slots();
        // Index lists are packed per part: counts 1 and 2 give the first slot entry 0 and the
        // second slot entries 1 and 2.
        u32 at = 0;
        for (u32 s = model->offsets[j]; s < model->offsets[j + 1]; ++s) {
            const u32 k = counts[s - model->offsets[j]];
            KV_ASSERT(k >= 1 && k <= 4);
            visit(s, k, indices + at);
            at += k;
        }
    }
}

// Lays out the matrix array as one entry per slot, followed by extra entries for transforms that
// cannot live in a slot. A slot is the average of one to four transforms, and homes[i] says where
// transform i is stored. A home that is also a blended slot is overwritten by its average when the
// program runs, so that transform must be set again before the next run.
void BuildProgram(GrModel* model) {
    const u32 partCount = u32(model->parts.size());
    // Transform indices are shared by all parts, so the model needs as many as its most demanding
    // part.
    u32 n = 0;
    for (const GrModelPart& part : model->parts) {
        const u32 c = Geometry(part)->MatrixCount();
        if (c > n) n = c;
    }
    // Running sums with one entry past the end: parts with 1 and 3 slots give 0, 1, 4, and part j
    // owns slots offsets[j] up to, but not including, offsets[j + 1].
    model->offsets.SetCount(partCount + 1);
    model->offsets[0] = 0;
    for (u32 j = 0; j < partCount; ++j)
        model->offsets[j + 1] = model->offsets[j] + SlotCount(Geometry(model->parts[j]));
    const u32 t = model->offsets[partCount];
    KV_ASSERTM(t != 0, "Model without matrix slots");

    TArray<u32>& best = X().best;
    best.SetCount(n);
    model->homes.SetCount(n);
    for (u32 i = 0; i < n; ++i) best[i] = model->homes[i] = 0xFFFFFFFF;
    u32 influences = 0;
    ForEachSlot(model, [&](u32 s, u32 k, const u32* transforms) {
        influences += k;
        for (u32 m = 0; m < k; ++m) {
            const u32 i = transforms[m];
            // The smallest key wins: fewest influences first, then the highest slot. That is the
            // slot the program writes last among those using the transform, so blending over the
            // home destroys a value no later step reads. Slot 5 with one influence has key
            // 0xFFFFFB, slot 0 with two has 0x2000000.
            const u32 key = k * 0x1000000u - s;
            if (key < best[i]) best[i] = key, model->homes[i] = s;
        }
    });
    u32 next = t, single = 0;
    for (u32 i = n; i-- > 0;) {
        // Keys up to 0x1000000 come from slots with a single influence. There the transform is the
        // slot's matrix, and no instruction is needed.
        if (best[i] <= 0x1000000u) {
            ++single;
        } else if (model->homes[i] == 0xFFFFFFFF) {
            // No slot uses this transform, but setters may still write it, so it gets an entry of
            // its own.
            model->homes[i] = next++;
        } else {
            // Several transforms can pick the same blended slot. The lowest index keeps it and the
            // others move to extra entries, so no two transforms share a home.
            for (u32 j = i; j-- > 0;)
                if (model->homes[j] == model->homes[i]) {
                    model->homes[i] = next++;
                    break;
                }
        }
    }
    // Emptied first, so that every entry is new and zeroed. Transforms do not survive a rebuild
    // unless the caller carries them over, as ReplaceGeometry does.
    model->matrices.SetCount(0);
    model->matrices.SetCountZeroed(next);
    KV_ASSERT(single <= t && influences >= t);

    TArray<u32>& program = model->program;
    program.SetCount(0);
    // Sections run from four influences down to one, in the order RunProgram expects. An
    // instruction is the target slot followed by its source entries; each section closes with
    // 0xFFFFFFFF. Copies come last and read only homes in single-influence slots, which no
    // instruction overwrites.
    for (u32 k = 4; k >= 1; --k) {
        ForEachSlot(model, [&](u32 s, u32 c, const u32* transforms) {
            if (c != k || (k == 1 && model->homes[transforms[0]] == s)) return;
            program.Add(s);
            for (u32 m = 0; m < k; ++m) program.Add(model->homes[transforms[m]]);
        });
        program.Add(0xFFFFFFFF);
    }
    // Each slot costs one word plus its influences, less two for each transform that already sits
    // in its slot, plus four end words. Slots {0}, {1} and {0, 1} give 4 + 3 - 4 + 4 = 7 words:
    // end, end, 2 0 1 end, end.
    KV_ASSERT(program.Count() == influences + t - 2 * single + 4);

    model->slotBounds.SetCount(t);
    model->spheres.SetCountZeroed(t);
    model->spheres.SetCount(t);
    model->dynamicLinks.SetCount(0);
    for (u32 j = 0; j < partCount; ++j) {
        GrModelPart& part = model->parts[j];
        const u32 first = model->offsets[j];
        // A geoset's bounds are measured once here. Dynamic geometry is linked as well, so that
        // Update reads its bounds anew.
        if (part.geoset) {
            GrGeosetComputePartBounds(part.geoset, &model->slotBounds[first]);
            const GrBounds& b = model->slotBounds[first];
            model->spheres[first] = {b.x, b.y, b.z, b.radius};
        } else {
            for (u32 s = first; s < model->offsets[j + 1]; ++s)
                model->slotBounds[s] = part.dynamic->Bounds();
            model->dynamicLinks.Add({part.dynamic, first});
        }
    }
    model->dirty = 1;
}

void LogInvalid(GrModel* model, u32 at) {
    const TArray<u32>& program = model->program;
    LogPrintA(2, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x\n", at,
              program.Count(), model->userValue);
    char line[160];
    u32 length = 0;
    // Programs of up to seven words are printed whole, longer ones as at most eight words from the
    // bad one on.
    u32 from = 0, to = program.Count();
    if (program.Count() > 7) {
        from = at;
        to = at + 8 < program.Count() ? at + 8 : program.Count();
        length = u32(std::snprintf(line, sizeof line, "GrCombiner: Instructions: "));
    } else {
        length = u32(std::snprintf(line, sizeof line, "GrCombiner: All instructions: "));
    }
    // Each word takes eight digits and a space, and the terminator makes ten characters, so a word
    // is printed only when it fits whole.
    for (u32 i = from; i < to && length + 10 < sizeof line; ++i)
        length += u32(std::snprintf(line + length, sizeof line - length, "%08x ", program[i]));
    LogPrintA(2, "%s\n", line);
}

// Runs the combine program; false when an instruction was invalid (the
// program is then rebuilt).
bool RunProgram(GrModel* model) {
    const TArray<u32>& program = model->program;
    const u32 count = model->matrices.Count();
    GrMatrix* m = model->matrices.Ptr();
    u32 at = 0;
    // Section 0 holds the four-source instructions and section 3 the plain copies, matching the
    // order in which BuildProgram wrote them.
    for (u32 section = 0; section < 4; ++section) {
        const u32 sources = 4 - section;
        const float factor = sources == 4 ? 0.25f : sources == 3 ? 0.33333334f : 0.5f;
        while (at < program.Count() && program[at] != 0xFFFFFFFF) {
            const u32 start = at;
            // The instruction must end inside the program and each of its words must be below the
            // matrix count. An end word inside an instruction fails the second test.
            bool valid = at + sources < program.Count();
            for (u32 w = 0; valid && w <= sources; ++w) valid = program[at + w] < count;
            if (!valid) {
                LogInvalid(model, start);
                // The rebuild replaces both the program and the matrices, so the position and
                // pointer held here are stale and the run has to stop.
                BuildProgram(model);
                return false;
            }
            GrMatrix& d = m[program[at]];
            const u32* src = &program[at + 1];
            if (sources == 1) {
                d = m[src[0]];
            } else {
                // Summed apart from the target, because the target slot may itself be the home of
                // one of the sources.
                GrMatrix sum;
                u32 flags = 0;
                for (u32 e = 0; e < 12; ++e) {
                    float v = 0;
                    for (u32 k = sources; k-- > 0;) v += m[src[k]].m[e];
                    // The sources weigh the same: x translations 0, 3 and 6 average to 9 *
                    // 0.33333334 = 3.
                    sum.m[e] = v * factor;
                }
                // Any source with rotation or scale marks the blend too, so later shortcuts are
                // not taken wrongly.
                for (u32 k = 0; k < sources; ++k) flags |= m[src[k]].flags;
                sum.flags = flags;
                d = sum;
            }
            at += 1 + sources;
        }
        ++at;  // the section's end word
    }
    return true;
}

// Brings slot matrices, spheres and part bounds up to date. It must only be called when the model
// is dirty or has dynamic geometry; anything else trips the assertion.
void Update(GrModel* model) {
    KV_ASSERT(model->dirty || model->dynamicLinks.Count());
    if (model->dirty) {
        // Cleared before the run: a failed run rebuilds the program and sets the flag again, which
        // clearing it afterwards would lose.
        model->dirty = 0;
        if (!RunProgram(model)) return;
    }
    for (const GrModel::DynamicLink& link : model->dynamicLinks)
        model->slotBounds[link.slot] = link.geometry->Bounds();
    const u32 slots = model->slotBounds.Count();
    KV_ASSERT(slots != 0 && model->spheres.Count() == slots);
    // Slots fill the front of the matrix array, so slot i's matrix is entry i. A matrix that only
    // translates shifts the centre; otherwise the radius grows by the longest row: radius 2 with
    // rows of length 1, 3 and 1 gives about 6.
    for (u32 i = slots; i-- > 0;) {
        const GrBounds& b = model->slotBounds[i];
        const GrMatrix& m = model->matrices[i];
        GrSphere& s = model->spheres[i];
        if (!(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            s = {b.x + m.m[3], b.y + m.m[7], b.z + m.m[11], b.radius};
        } else {
            const Vec3 c = GrMatrixTransformPoint(&m, {b.x, b.y, b.z});
            s = {c.x, c.y, c.z, b.radius * GrMatrixMaxScale(&m)};
        }
    }
    for (u32 j = 0; j < model->parts.size(); ++j) {
        GrModelPart& part = model->parts[j];
        const u32 s = model->offsets[j], n = model->offsets[j + 1] - s;
        const GrMatrix& m = model->matrices[s];
        // A part with one slot that is only translated keeps the slot's own bounds, shifted. Other
        // parts get bounds made from their spheres.
        if (n == 1 && !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            part.bound = model->slotBounds[s];
            part.bound.x += m.m[3];
            part.bound.y += m.m[7];
            part.bound.z += m.m[11];
        } else {
            GrBoundsFromSpheres(&part.bound, n, &model->spheres[s]);
        }
    }
}

// Fills a new model. References held by earlier parts would not be released, so it is not meant
// for a model already built. A count of 0 yields no slots and stops at the assertion in
// BuildProgram.
void Build(GrModel* model, u32 count, CIGrGeometry* const* geometry, CRefObject* const* materials,
           const u32* drawFlags, const u32* colors) {
    model->parts.resize(count);
    u32 bumpCount = 0, textureCount = 0;
    for (u32 i = 0; i < count; ++i) {
        GrModelPart& part = model->parts[i];
        part.modelId = model->Id();
        part.partIndex = i;
        part.depth = 0;
        part.lightZone = part.lightZone2 = nullptr;
        GrBoundsClear(&part.bound);
        part.lightSet = 0;
        // SetMaterial releases whatever it finds here, so the field must be null before its first
        // use.
        part.materialObject = nullptr;
        SetGeometry(part, geometry[i]);
        SetMaterial(part, materials[i]);
        // Without lists, parts start visible and with colour 0xFFFFFFFF.
        part.drawFlag = drawFlags ? drawFlags[i] : 1;
        part.color = colors ? colors[i] : 0xFFFFFFFF;
        part.viewId = kGrIdNone;
        const u32 stages = GrMaterialGetTransformCount(part.materialObject);
        // Slots are shared by all parts, so the largest stage count decides. Bump slots count only
        // materials with the bump flag.
        if (stages > textureCount) textureCount = stages;
        if ((part.material[1] & GR_MATERIAL_BUMP) && stages > bumpCount) bumpCount = stages;
    }
    model->bumpSlots.SetCountZeroed(bumpCount);
    model->textureSlots.SetCountZeroed(textureCount);
    BuildProgram(model);
}

// Swaps the geometry of a run of parts and keeps the transforms by index. Callers check that the
// run fits into the parts.
void ReplaceGeometry(GrModel* model, u32 count, const HGrGeoset* handles, u32 firstPart) {
    AssertIdle(model);
    for (u32 i = 0; i < count; ++i) {
        CIGrGeometry* g = GeometryFromHandle(handles[i]);
        GrModelPart& part = model->parts[firstPart + i];
        g->AddRef();  // the old geometry may be the new one
        ReleaseGeometry(part);
        SetGeometry(part, g);
        g->Release();
    }
    // New geometry moves the homes, so the matrices are saved by transform index and put back into
    // the new homes. Going from 3 transforms to 5 restores 0 to 2 and leaves 3 and 4 zero until
    // they are set.
    TArray<GrMatrix>& carried = X().carried;
    const u32 saved = model->homes.Count();
    carried.SetCount(saved);
    for (u32 i = 0; i < saved; ++i) carried[i] = model->matrices[model->homes[i]];
    BuildProgram(model);
    for (u32 i = 0; i < saved && i < model->homes.Count(); ++i)
        model->matrices[model->homes[i]] = carried[i];
    model->dirty = 1;
    // Devices that hold a copy of the model are told to drop it, since its parts have changed.
    GrIdInvalidate(GR_ID_MODEL, model->Id());
}

void SetZone(GrModel* model, CRefObject* zone) {
    AssertIdle(model);
    // The new zone is referenced before the old one is released, in case they are the same. Null
    // leaves the model without a zone.
    if (zone) zone->AddRef();
    if (model->lightZone) model->lightZone->Release();
    model->lightZone = zone;
}

bool BadTransform(const GrMatrix& m, float lengths[3]) {
    for (u32 r = 0; r < 3; ++r)
        lengths[r] = m.m[4 * r] * m.m[4 * r] + m.m[4 * r + 1] * m.m[4 * r + 1] +
                     m.m[4 * r + 2] * m.m[4 * r + 2];
    if (lengths[0] == kInfinity) return true;
    // The negated form also rejects NaN, for which every comparison is false.
    if (!(lengths[1] < kInfinity) || !(lengths[2] < kInfinity)) return true;
    // Translations of a million or more in either direction are refused.
    for (u32 r = 0; r < 3; ++r)
        if (std::fabs(m.m[4 * r + 3]) >= 1000000) return true;
    return false;
}

}  // namespace IGrModel

using namespace IGrModel;

GrModel::GrModel() : CIGrIdObject(GR_ID_MODEL) {}

// Destroying a model that is still queued or cached is fatal. References are dropped here; the
// base destructor then frees the id and tells the devices.
GrModel::~GrModel() {
    if (queueCount) {
        LogPrintA(2, "Model 0x%x closed while queued for render.\n", userValue);
        KV_FATAL("Model closed while in render queue");
    }
    if (cacheCount) {
        LogPrintA(2, "Model 0x%x closed while cached.\n", userValue);
        KV_FATAL("Model closed while cached");
    }
    for (size_t i = parts.size(); i-- > 0;) {
        GrModelPart& part = parts[i];
        if (part.materialObject) part.materialObject->Release();
        ReleaseGeometry(part);
    }
    if (view) GrViewRelease(view);
    if (lightZone) lightZone->Release();
    if (lightZone2) lightZone2->Release();
}

GrModel* GrModelFromHandle(HGrModel model) {
    return FromHandle(model);
}

// Makes a model without a handle. The caller owns the one reference taken here.
GrModel* GrModelCreateObject(u32 count, CIGrGeometry* const* geometry,
                             CRefObject* const* materials, const u32* drawFlags,
                             const u32* colors) {
    KV_ASSERT(geometry && materials);
    GrModel* model = new GrModel;
    model->AddRef();
    Build(model, count, geometry, materials, drawFlags, colors);
    return model;
}

HGrModel GrModelCreate(u32 count, const HGrGeoset* geometry, const HGrMaterial* materials,
                       const u32* drawFlags, const u32* colors) {
    KV_ASSERT(geometry && materials);
    TArray<CIGrGeometry*> g;
    TArray<CRefObject*> m;
    // All handles are resolved before the model exists, so a bad one stops the call before any
    // reference is taken.
    for (u32 i = 0; i < count; ++i) {
        g.Add(GeometryFromHandle(geometry[i]));
        m.Add(MaterialFromHandle(materials[i]));
    }
    KV_ASSERT(PropIsInteractive());
    GrModel* model = new GrModel;
    Build(model, count, g.Ptr(), m.Ptr(), drawFlags, colors);
    return HandleCreate(model, "HGrModel", FourCC("grmd"));
}

// Bakes several geosets, each moved by its own matrix, into one geoset with one material. A first
// pass checks and counts, a second appends into buffers of exactly that size.
HGrModel GrModelCreateMerged(u32 count, const HGrGeoset* geosets, HGrMaterial materialHandle,
                             const float* const* rows0, const float* const* rows1,
                             const float* const* rows2, const float* const* texU,
                             const float* const* texV, u32 coordCodes) {
    KV_ASSERT(geosets && rows0 && rows1 && rows2 && texU && texV);
    CRefObject* material = MaterialFromHandle(materialHandle);
    u32 vertices = 0, indices = 0;
    TArray<CIGrGeoset*> list;
    for (u32 g = 0; g < count; ++g) {
        CIGrGeometry* geometry = GeometryFromHandle(geosets[g]);
        // Each geoset is baked with a single matrix, so one with several slots cannot be merged.
        KV_ASSERT(IsGeoset(geometry) && SlotCount(geometry) <= 1);
        CIGrGeoset* geoset = static_cast<CIGrGeoset*>(geometry);
        list.Add(geoset);
        vertices += GrGeosetGetVertexCount(geoset);
        indices += GrGeosetGetIndexCount(geoset);
    }
    u32 sets = GrMaterialGetCoordSetCount(material);
    // coordCodes holds four bits per coordinate set. The highest non-zero group decides how many
    // sets must exist: 0x200 has its top bit at 9, and 9 / 4 + 1 = 3.
    const u32 covered = coordCodes ? MathHighBit(coordCodes) / 4 + 1 : 0;
    if (covered > sets) sets = covered;
    void* vertexData;
    GrFvf format;
    u16* indexData;
    CIGrGeoset* merged = GrGeosetNewEmpty(vertices, sets, indices, &vertexData, &format, &indexData);
    const u32 stride = GrFvfGetSize(format);
    u32 vertexBase = 0, indexBase = 0;
    for (u32 g = 0; g < count; ++g) {
        GrMatrix transform, tex;
        GrMatrixFromRows(&transform, rows0[g], rows1[g], rows2[g]);
        const float ab[3] = {texU[g][0], texU[g][1], texU[g][2]};
        const float cd[3] = {texV[g][0], texV[g][1], texV[g][2]};
        GrMatrixFrom2d(&tex, ab, cd);
        // Appending moves vertexBase on, so the start of this geoset's vertices is kept for the
        // coordinate fills below.
        const u32 first = vertexBase;
        GrGeosetAppendTo(list[g], vertexData, format, indexData, &vertexBase, &indexBase,
                         &transform, &tex);
        u8* at = static_cast<u8*>(vertexData) + size_t(first) * stride;
        for (u32 c = 0; c < 8; ++c) {
            // Code 1 fills the set with the x and y translation of this geoset's matrix, code 2
            // clears it, and any other value leaves it as appended.
            const u32 code = (coordCodes >> (4 * c)) & 0xF;
            if (code == 1) {
                const float uv[2] = {transform.m[3], transform.m[7]};
                GrGeosetFillTexCoords(list[g], at, format, stride, uv, c);
            } else if (code == 2) {
                GrGeosetClearTexCoords(list[g], at, format, stride, c);
            }
        }
    }
    // Both passes must agree, or the merged buffers would be part empty or overrun.
    KV_ASSERT(vertexBase == vertices && indexBase == indices);
    KV_ASSERT(PropIsInteractive());
    CIGrGeometry* geometry = merged;
    GrModel* model = new GrModel;
    Build(model, 1, &geometry, &material, nullptr, nullptr);
    merged->Release();  // the model holds its own two references
    return HandleCreate(model, "HGrModel", FourCC("grmd"));
}

// Copies the compiled tables as they stand, so no rebuild is needed. Copying the parts copies raw
// pointers, hence the added references, two for a geoset. The second light zone is cloned, not
// shared. Layer, user value and the queue and cache counts are not copied, so they start as in a
// new model.
HGrModel GrModelClone(HGrModel handle) {
    GrModel* source = FromHandle(handle);
    GrModel* copy = new GrModel;
    copy->slotBounds = source->slotBounds;
    copy->dirty = source->dirty;
    copy->offsets = source->offsets;
    copy->matrices = source->matrices;
    copy->spheres = source->spheres;
    copy->program = source->program;
    copy->homes = source->homes;
    copy->bumpSlots = source->bumpSlots;
    copy->textureSlots = source->textureSlots;
    copy->dynamicLinks = source->dynamicLinks;  // same slot positions, the copy's own array
    copy->parts = source->parts;
    for (GrModelPart& part : copy->parts) {
        part.modelId = copy->Id();
        if (part.dynamic) part.dynamic->AddRef();
        if (part.geoset) part.geoset->AddRef(), part.geosetHeld->AddRef();
        part.materialObject->AddRef();
    }
    copy->view = source->view;
    if (copy->view) GrViewAddRef(copy->view);
    copy->lightZone = source->lightZone;
    if (copy->lightZone) copy->lightZone->AddRef();
    if (source->lightZone2) copy->lightZone2 = GrLightZoneClone(source->lightZone2);
    return HandleCreate(copy, "HGrModel", FourCC("grmd"));
}

void GrModelObjectSetLayer(GrModel* model, u32 layer) {
    KV_ASSERT(layer < 32);
    model->layer = layer;
}

// index names a transform, not a slot, and homes turns it into a place in the matrix array. The
// setters below do the same.
void GrModelObjectResetTransform(GrModel* model, u32 index) {
    KV_ASSERT(index < model->homes.Count());
    GrMatrixIdentity(&model->matrices[model->homes[index]]);
    model->dirty = 1;
}

// Stores the current model matrix as transform index. A bad matrix is logged and replaced by the
// identity, which keeps infinities out of the blends and bounds.
void GrModelSetTransform(HGrModel handle, u32 index) {
    GrModel* model = FromHandle(handle);
    GrMatrix m = *GrTransGetMatrix(GR_TRANS_MODEL);
    KV_ASSERT(!(m.flags & GR_MATRIX_PROJECTIVE));
    float lengths[3];
    if (BadTransform(m, lengths)) {
        // The counter is shared by all models, and only the first eight bad matrices are logged
        // until GrModelForgetBadTransforms resets it.
        if (X().badTransforms++ < 8) {
            LogPrintA(2, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)\n", s32(index),
                      model->userValue, double(lengths[0]), double(lengths[1]),
                      double(lengths[2]));
            for (u32 r = 0; r < 3; ++r)
                LogPrintA(2, "(%f, %f, %f, %f)\n", double(m.m[4 * r]), double(m.m[4 * r + 1]),
                          double(m.m[4 * r + 2]), double(m.m[4 * r + 3]));
        }
        GrMatrixIdentity(&m);
    }
    KV_ASSERT(index < model->homes.Count());
    model->matrices[model->homes[index]] = m;
    model->dirty = 1;
}

void GrModelForgetBadTransforms() {
    X().badTransforms = 0;
}

// Reads the stored entry without updating the model first. Where that entry is also a blended
// slot, it holds the blend once the program has run.
void GrModelLoadTransform(HGrModel handle, u32 index) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(index < model->homes.Count());
    GrTransLoad(GR_TRANS_MODEL, &model->matrices[model->homes[index]]);
}

// Slots skipped over by the growth are zero matrices. The model is not marked dirty, since texture
// matrices affect neither slots nor bounds. The pointer returned is the current texture matrix,
// not the model's copy.
const GrMatrix* GrModelSetTextureTransform(HGrModel handle, u32 slot) {
    GrModel* model = FromHandle(handle);
    GrowSlots(model->textureSlots, slot + 1);
    const GrMatrix* m = GrTransGetMatrix(GR_TRANS_TEXTURE);
    model->textureSlots[slot] = *m;
    return m;
}

void GrModelSetBumpMatrix(HGrModel handle, u32 slot) {
    GrModel* model = FromHandle(handle);
    GrowSlots(model->bumpSlots, slot + 1);
    model->bumpSlots[slot] = *GrTransGetMatrix(GR_TRANS_BUMP);
}

namespace IGrModel {
u32 SetView(GrModel* model, GrView* view) {
    AssertIdle(model);
    // Referenced before the old view is released, as both may be the same.
    GrViewAddRef(view);
    if (model->view) GrViewRelease(model->view);
    model->view = view;
    return GrViewGetRefCount(view);
}
}  // namespace IGrModel

u32 GrModelSetView(HGrModel handle) {
    return SetView(FromHandle(handle), GrViewGetCurrent());
}

GrView* GrModelsSetView(u32 count, const HGrModel* models) {
    GrView* view = GrViewGetCurrent();
    for (u32 i = 0; i < count; ++i) SetView(FromHandle(models[i]), view);
    return view;
}

void GrModelsSetLightZone(u32 count, const HGrModel* models, HGrLightZone zoneHandle) {
    CRefObject* zone = nullptr;
    if (zoneHandle) {
        zone = HandleGetObject(zoneHandle, FourCC("grlz"));
        KV_ASSERT(zone != nullptr);
    }
    for (u32 i = 0; i < count; ++i) SetZone(FromHandle(models[i]), zone);
}

void GrModelsSetDefaultLightZone(u32 count, const HGrModel* models) {
    // When no zone is current, null is passed on and clears the models' zones.
    CRefObject* zone = GrLightZoneGetCurrent();
    for (u32 i = 0; i < count; ++i) SetZone(FromHandle(models[i]), zone);
}

void GrModelSetGeoset(HGrModel handle, u32 part, HGrGeoset geometry) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(part < model->parts.size());
    ReplaceGeometry(model, 1, &geometry, part);
}

// Replaces the first count parts; the remaining parts keep their geometry, but the whole program
// is rebuilt.
void GrModelSetGeosets(HGrModel handle, u32 count, const HGrGeoset* geometry) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(count <= model->parts.size());
    ReplaceGeometry(model, count, geometry, 0);
}

void GrModelSetMaterial(HGrModel handle, u32 part, HGrMaterial material) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(part < model->parts.size());
    AssertIdle(model);
    CRefObject* object = MaterialFromHandle(material);
    SetMaterial(model->parts[part], object);
    // Both slot arrays may need to grow for the new material's stages. Transforms and bounds do
    // not depend on the material, so the model is not marked dirty.
    const u32 stages = GrMaterialGetTransformCount(object);
    GrowSlots(model->textureSlots, stages);
    GrowSlots(model->bumpSlots, stages);
    GrIdInvalidate(GR_ID_MODEL, model->Id());
}

void GrModelSetMaterialAll(HGrModel handle, HGrMaterial material) {
    GrModel* model = FromHandle(handle);
    // The first call clears the held bits of the model's id, so the later ones queue no further
    // release commands.
    for (u32 i = u32(model->parts.size()); i-- > 0;) GrModelSetMaterial(handle, i, material);
}

void GrModelSetPartColor(HGrModel handle, u32 part, const u32* color) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(part < model->parts.size() && color);
    model->parts[part].color = *color;
}

void GrModelSetColor(HGrModel handle, const u32* color) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(color != nullptr);
    for (size_t i = model->parts.size(); i-- > 0;) model->parts[i].color = *color;
}

void GrModelSetAlpha(HGrModel handle, u32 alpha) {
    GrModel* model = FromHandle(handle);
    for (size_t i = model->parts.size(); i-- > 0;) {
        u32& c = model->parts[i].color;
        // Alpha is the top byte, and only the low eight bits of the argument count: 0xFF102030
        // with alpha 0x80 becomes 0x80102030.
        c = (c & 0x00FFFFFF) | (alpha & 0xFF) << 24;
    }
}

void GrModelSetPartVisible(HGrModel handle, u32 part, u32 visible) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(part < model->parts.size());
    model->parts[part].drawFlag = visible;
}

u32 GrModelSetVisible(HGrModel handle, u32 visible) {
    GrModel* model = FromHandle(handle);
    for (size_t i = model->parts.size(); i-- > 0;) model->parts[i].drawFlag = visible;
    return 0;
}

void GrModelSetLayer(HGrModel handle, u32 layer) {
    GrModelObjectSetLayer(FromHandle(handle), layer);
}

void GrModelSetUserValue(HGrModel handle, u32 value) {
    FromHandle(handle)->userValue = value;
}

// Keeps a part's values sorted by key, with one entry per key. A binary search finds the first key
// not below the wanted one; an equal key is overwritten in place.
void GrModelSetPartValue(HGrModel handle, u32 part, u32 key, const u32* words) {
    GrModel* model = FromHandle(handle);
    KV_ASSERT(part < model->parts.size() && words);
    TArray<GrKeyedValue>& values = model->parts[part].keyedValues;
    u32 lo = 0, hi = values.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (values[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == values.Count() || values[lo].key != key) {
        values.New();
        // Shifts from the top down so that nothing is overwritten before it is moved. Adding key 7
        // to 2, 5, 9 moves 9 up and leaves position 2 free.
        for (u32 i = values.Count() - 1; i > lo; --i) values[i] = values[i - 1];
    }
    values[lo].key = key;
    std::memcpy(values[lo].words, words, 16);
}

// Finds the nearest hit on the visible geoset parts. distance is read as well as written: it must
// hold the search limit on entry, and it is also what later parts are compared with. Parts with
// dynamic geometry are skipped.
u32 GrModelIntersectRay(HGrModel handle, const float* origin, const float* direction,
                        float slope, float* distance, u32 flags) {
    GrModel* model = FromHandle(handle);
    const float length2 =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // The test is on the squared length: a direction of length 1.02 gives 1.0404 and is fatal.
    if (std::fabs(length2 - 1) > 0.02f) {
        LogPrintA(2, "(%g, %g, %g) magnitude %g\n", double(direction[0]), double(direction[1]),
                  double(direction[2]), std::sqrt(double(length2)));
        KV_FATAL("Invalid unit vector");
    }
    // Dynamic bounds need no refresh here because those parts are not tested, so only the dirty
    // flag matters.
    if (model->dirty) Update(model);
    const Vec3 o = {origin[0], origin[1], origin[2]}, d = {direction[0], direction[1], direction[2]};
    u32 hit = 0;
    for (u32 j = u32(model->parts.size()); j-- > 0;) {
        GrModelPart& part = model->parts[j];
        if (!part.drawFlag || !part.geoset) continue;
        if ((part.material[1] & GR_MATERIAL_NO_RAY_TEST) && (flags & 1)) continue;
        const GrSphere sphere = {part.bound.x, part.bound.y, part.bound.z, part.bound.radius};
        // Slope 0 is a thin ray, and a part whose sphere starts no nearer than the best distance
        // is passed over. Any other slope tests the sphere against a cone.
        if (slope == 0) {
            if (!(GrSphereRayDistance(&sphere, o, d) < *distance)) continue;
        } else if (!GrSphereInCone(&sphere, o, d, slope)) {
            continue;
        }
        hit |= GrGeosetIntersectParts(part.geoset, &model->matrices[model->offsets[j]], origin,
                                      direction, slope, distance);
    }
    return hit;
}

// While the count is not zero the destructor refuses to run, so each call must be paired with
// GrModelsReleaseCacheRef.
void GrModelsAddCacheRef(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) ++FromHandle(models[i])->cacheCount;
}

void GrModelsReleaseCacheRef(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        GrModel* model = FromHandle(models[i]);
        KV_ASSERT(model->cacheCount != 0);
        --model->cacheCount;
    }
}

u32 GrModelGetUserValue(GrModel* model) {
    return model->userValue;
}

// Returns one matrix per slot of the part, after blending. The pointer leads into the model's own
// array and is stale once the program is rebuilt.
const GrMatrix* GrModelGetPartMatrices(GrModel* model, u32 part, u32* outCount) {
    KV_ASSERT(part < model->parts.size());
    if (model->dirty) Update(model);
    KV_ASSERT(model->offsets[part + 1] <= model->slotBounds.Count());
    *outCount = model->offsets[part + 1] - model->offsets[part];
    return &model->matrices[model->offsets[part]];
}

CIGrGeometry* GrModelGetPartGeometry(GrModel* model, u32 part) {
    KV_ASSERT(part < model->parts.size());
    return Geometry(model->parts[part]);
}

const GrMatrix* GrModelGetBumpSlots(GrModel* model, u32* outCount) {
    *outCount = model->bumpSlots.Count();
    return model->bumpSlots.Ptr();
}

const GrMatrix* GrModelGetTextureSlots(GrModel* model, u32* outCount) {
    *outCount = model->textureSlots.Count();
    return model->textureSlots.Ptr();
}

// Gives direct access to a transform's entry. Writing through the pointer does not mark the model
// dirty.
GrMatrix* GrModelGetTransformSlot(GrModel* model, u32 index) {
    KV_ASSERT(index < model->homes.Count());
    return &model->matrices[model->homes[index]];
}

const GrSphere* GrModelGetSpheres(GrModel* model, u32* outCount) {
    // Update asserts that it has a reason to run, so the question is asked first.
    if (GrModelNeedsUpdate(model)) Update(model);
    *outCount = model->spheres.Count();
    return model->spheres.Ptr();
}

void GrModelUpdate(GrModel* model) {
    Update(model);
}

// Measures models around a vertical axis through point. A sphere centred 3 and 4 away in x and y
// with radius 2 reaches 7. Spheres of radius 0 are ignored; if none count, the radius is 0 and the
// heights are +infinity and -infinity, so low lies above high.
void GrModelsComputeBounds(u32 modelCount, GrModel* const* models, const float* point,
                           float* outRadius, float* outHeights) {
    float radius = 0, low = kInfinity, high = -kInfinity;
    for (u32 i = 0; i < modelCount; ++i) {
        u32 count;
        const GrSphere* spheres = GrModelGetSpheres(models[i], &count);
        for (u32 s = 0; s < count; ++s) {
            const GrSphere& sp = spheres[s];
            if (sp.radius == 0) continue;
            const float dx = sp.x - point[0], dy = sp.y - point[1];
            const float r = std::sqrt(dx * dx + dy * dy) + sp.radius;
            if (r > radius) radius = r;
            if (sp.z - sp.radius < low) low = sp.z - sp.radius;
            if (sp.z + sp.radius > high) high = sp.z + sp.radius;
        }
    }
    *outRadius = radius;
    outHeights[0] = low;
    outHeights[1] = high;
}

u32 DdiModelGetUserValue(u32 modelId) {
    return FromId(modelId)->userValue;
}

void DdiTransformGet(u32 viewId, u32 modelId, u32 partIndex, const float** out) {
    const GrMatrix* vp = GrTransformGetMatrices(GrViewFromId(viewId));
    const float* v = vp[0].m;
    const float* p = vp[1].m;
    // The third row of projection times view. Only this row is needed to get depth, so the full
    // product is not formed.
    const float z[4] = {p[8] * v[0] + p[9] * v[4] + p[10] * v[8],
                        p[8] * v[1] + p[9] * v[5] + p[10] * v[9],
                        p[8] * v[2] + p[9] * v[6] + p[10] * v[10],
                        p[8] * v[3] + p[9] * v[7] + p[10] * v[11] + p[11]};
    u32 n;
    const GrMatrix* m = GrModelGetPartMatrices(FromId(modelId), partIndex, &n);
    TArray<float>& rows = X().depthRows;
    rows.SetCount(4 * n);
    for (u32 i = 0; i < n; ++i) {
        const float* a = m[i].m;
        // Takes the row through each slot matrix. The four floats, applied to a point in the
        // part's own space, give its projected z. The constant term enters only the last column.
        for (u32 c = 0; c < 4; ++c)
            rows[4 * i + c] = z[0] * a[c] + z[1] * a[4 + c] + z[2] * a[8 + c] + (c == 3 ? z[3] : 0);
    }
    *out = rows.Ptr();
}

void DdiModelGetTransform(u32 modelId, u32 partIndex, const GrMatrix** out) {
    u32 n;
    *out = GrModelGetPartMatrices(FromId(modelId), partIndex, &n);
}

// Gives 16 floats per slot, transposed for row vectors, so the translation is in the fourth row.
void DdiModelGetBones(u32 modelId, u32 partIndex, u32* outCount, const float** out) {
    u32 n;
    const GrMatrix* m = GrModelGetPartMatrices(FromId(modelId), partIndex, &n);
    TArray<float>& bones = X().bones;
    bones.SetCount(16 * n);
    for (u32 i = 0; i < n; ++i) GrMatrixTo4x4(&bones[16 * i], &m[i]);
    *outCount = n;
    *out = bones.Ptr();
}

void DdiModelGetBumpMatrices(u32 modelId, u32 count, const u32* stageCodes, const float** out) {
    GrModel* model = FromId(modelId);
    TArray<float>& buffer = X().bumps;
    // The buffer only grows, and stages with code 0xFFFFFFFF are skipped, so their entries keep
    // whatever an earlier call left. The low byte of a code selects the slot.
    if (buffer.Count() < 4 * count) buffer.SetCountZeroed(4 * count);
    for (u32 i = 0; i < count; ++i) {
        if (stageCodes[i] == 0xFFFFFFFF) continue;
        const u32 k = stageCodes[i] & 0xFF;
        KV_ASSERT(k < model->bumpSlots.Count());
        const float* m = model->bumpSlots[k].m;
        float* e = &buffer[4 * i];
        // The upper left 2x2 part, stored column by column.
        e[0] = m[0], e[1] = m[4], e[2] = m[1], e[3] = m[5];
    }
    *out = buffer.Ptr();
}

void DdiModelGetTextureMatrices(u32 modelId, u32 count, const u32* stageCodes,
                                const u32* flags3d, const float** out) {
    GrModel* model = FromId(modelId);
    TArray<float>& buffer = X().textures;
    if (buffer.Count() < 16 * count) buffer.SetCountZeroed(16 * count);
    for (u32 i = 0; i < count; ++i) {
        if (stageCodes[i] == 0xFFFFFFFF) continue;
        const u32 k = stageCodes[i] & 0xFF;
        KV_ASSERT(k < model->textureSlots.Count());
        // Stages flagged 3-D get the full matrix; the others get the 2-D layout, which drops the z
        // terms and puts the translation in the third row.
        if (flags3d[i])
            GrMatrixTo4x4(&buffer[16 * i], &model->textureSlots[k]);
        else
            GrMatrixToTexture4x4(&buffer[16 * i], &model->textureSlots[k]);
    }
    *out = buffer.Ptr();
}

void GrTransGetModelMatrices(u32 modelId, u32 partIndex, u32* outCount, const float** out) {
    u32 n;
    const GrMatrix* m = GrModelGetPartMatrices(FromId(modelId), partIndex, &n);
    TArray<float>& buffer = X().modelMatrices;
    buffer.SetCount(12 * n);
    // A GrMatrix is 52 bytes with its flags, so the 48 bytes of floats are copied one matrix at a
    // time to pack them.
    for (u32 i = 0; i < n; ++i) std::memcpy(&buffer[12 * i], m[i].m, 48);
    *outCount = n;
    *out = buffer.Ptr();
}
