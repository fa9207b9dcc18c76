/*
 * Swaps a table of free functions into the material and light hooks and routes calls through the
 * file-level pointers s_active and s_real. Material calls are answered from the fields of a
 * FakeMaterial, or passed on to the replaced services when the object is not one. Light selection,
 * zone lookup and zone cloning are switched by realLights instead. Because those pointers are
 * shared, one fixture can exist at a time.
 */
#include "FakeServices.h"

#include <bit>
#include <typeinfo>

#include "base/rtl/EdAssert.h"

namespace {

FakeServices* s_active = nullptr;
// The services the fakes replaced: real materials made by the code under test
// (text, colour quads) are answered by them, never read as fakes.
const GrMaterialLightServices* s_real = nullptr;

// An exact type check: far cheaper than a cast search per call, and still safe
// when handed a real material. Nothing derives from FakeMaterial.
FakeMaterial* M(CRefObject* material) {
    // The null test comes first because typeid on a dereferenced null pointer throws.
    if (!material || typeid(*material) != typeid(FakeMaterial)) return nullptr;
    return static_cast<FakeMaterial*>(material);
}

void GetDrawInfo(CRefObject* material, GrMaterialDrawInfo* out) {
    if (FakeMaterial* m = M(material)) *out = m->info;
    else s_real->GetDrawInfo(material, out);
}
u32 IsReady(CRefObject* material) {
    FakeMaterial* m = M(material);
    return m ? m->ready : s_real->IsReady(material);
}
// Out of line, so that a counted request costs little.
[[gnu::noinline]] void Keep(const FakeTextureRequest& request) {
    s_active->requests.push_back(request);
}
void RequestTextures(CRefObject* material, u32 deviceId, u32 parameterIndex, float priority) {
    if (FakeMaterial* m = M(material)) {
        ++s_active->requestCount;
        // The record holds a bare pointer, so it can be followed only while the material lives.
        if (s_active->keepRequests) Keep({m, deviceId, parameterIndex, priority});
    } else {
        s_real->RequestTextures(material, deviceId, parameterIndex, priority);
    }
}
u32 CoordSets(CRefObject* material) {
    FakeMaterial* m = M(material);
    return m ? m->coordSets : s_real->GetCoordSetCount(material);
}
u32 Stages(CRefObject* material) {
    FakeMaterial* m = M(material);
    return m ? m->stages : s_real->GetTransformCount(material);
}
u32 Select(u32 deviceId, CRefObject* zone, CRefObject* extraZone, const GrBounds* bounds,
           u32 point, u32* outSlotMask, u32* used) {
    if (s_active->realLights)
        return s_real->LightsSelect(deviceId, zone, extraZone, bounds, point, outSlotMask, used);
    // The number of used bits doubles as the next slot index: used 0b11 has two bits, so the new
    // slot is bit 2 (4) and used becomes 0b111. A slotLimit of at most 32 keeps the shift below
    // the width of a u32.
    const u32 before = *used;
    u32 answer = 0;
    if (u32(std::popcount(before)) < s_active->slotLimit) {
        const u32 bit = 1u << std::popcount(before);
        *outSlotMask = bit;
        *used |= bit;
        answer = 1;
    }
    // Refusals are recorded too, with answer 0; in that case neither output was written.
    s_active->selects.push_back({deviceId, zone, extraZone, point, before, answer});
    return answer;
}
CRefObject* ZoneCurrent() {
    return s_active->realLights ? s_real->LightZoneGetCurrent() : s_active->currentZone;
}
CRefObject* ZoneClone(CRefObject* source) {
    if (s_active->realLights) return s_real->LightZoneClone(source);
    CRefObject* zone = new FakeMaterial;  // any reference-counted object will do
    zone->AddRef();
    return zone;
}
u32 CurrentWord() {
    return s_active->lightWord;
}

const GrMaterialLightServices kFakes = {GetDrawInfo, IsReady,    RequestTextures,
                                        CoordSets,   Stages,     Select,
                                        ZoneCurrent, ZoneClone,  CurrentWord};

}  // namespace

FakeServices::FakeServices() {
    KV_ASSERT(s_active == nullptr);
    // Set before the hooks go in, because the fakes dereference s_active without a check.
    s_active = this;
    m_previous = GrSetMaterialLightHooksForTest(&kFakes);
    s_real = m_previous;
}

FakeServices::~FakeServices() {
    // The handles go while the fakes are still installed, so a service call made during the
    // release still finds both pointers set.
    for (HHandle h : m_handles) HandleFree(h);
    GrSetMaterialLightHooksForTest(m_previous);
    s_real = nullptr;
    s_active = nullptr;
}

HHandle FakeServices::Material(u32 kind, u32 flags, u32 dataId, u32 sortOrder, u32 stages) {
    FakeMaterial* material = new FakeMaterial;
    material->info = {kind, flags, dataId, 0, sortOrder};
    material->stages = stages;
    HHandle handle = HandleCreate(material, "HGrMaterial", FourCC("grmt"));
    m_handles.push_back(handle);
    return handle;
}

// The cast is unchecked, so pass only handles that came from Material.
FakeMaterial* FakeServices::Object(HHandle material) {
    return static_cast<FakeMaterial*>(HandleGetObject(material, FourCC("grmt")));
}

HHandle FakeServices::Zone() {
    HHandle handle = HandleCreate(new FakeMaterial, "HGrLightZone", FourCC("grlz"));
    m_handles.push_back(handle);
    return handle;
}

FakeServices* FakeServicesActive() {
    return s_active;
}
