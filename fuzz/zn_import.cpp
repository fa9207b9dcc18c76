// The bloated "Zones" layer stream as the client imports it. The first byte
// gives the length of the name block (names "m0", "m1", ...), the rest is the
// stream. An imported layer then places its cover over a flat terrain: one
// update at the centre, a draw, and a collect of levels 1 to 4 (model and
// graphics calls are stubs).
#include "terrain/TrnCreate.h"
#include "terrain/ZnApi.h"

#include <cstdint>
#include <string>

namespace {

uintptr_t s_next = 1;
HHandle Handle() {
    return reinterpret_cast<HHandle>(s_next++);
}
HHandle Create(const char16_t*, const float*, u32) {
    return Handle();
}
void Close(HHandle) {}
void Place(HHandle, const Vec3&, const Vec3&, const Vec3&, float, float, u32) {}
void Opacity(HHandle, u32) {}
u32 Render(HHandle h, TArray<HHandle>* list, float, u32) {
    list->Add(h);
    return 1;
}
bool Hits(const HHandle*, u32, const Vec3&, const Vec3&, float) {
    return true;
}
bool Info(const char16_t*, ZnModelInfo* out) {
    out->sizeA = 10, out->sizeB = 40;
    return true;
}
const ZnModelOps kModels = {Create, Close, Place, Opacity, Render, Hits, Info};

void Load(u32 count, const char16_t* const*, HHandle* meshes, u32* slotCount, u32* slots, HHandle* textures,
          u32* flags) {
    *slotCount = count;
    for (u32 i = 0; i < count; ++i) meshes[i] = Handle(), slots[i] = i, textures[i] = Handle(), flags[i] = i & 1;
}
HHandle Mesh() {
    return Handle();
}
HHandle Sized(u32, u32) {
    return Handle();
}
void Copy(HHandle, s32, s32, HHandle) {}
HHandle Material(HHandle) {
    return Handle();
}
HHandle Build(u32, const HHandle*, HHandle, const float* const*, const float* const*, const float* const*,
              const float* const*, const float* const*, u32) {
    return Handle();
}
void Alpha(HHandle, u8) {}
u32 Caps() {
    return 0x101000;
}
HHandle Light(ZnZones*, u32, u32) {
    return Handle();
}
HHandle Program(HHandle, HHandle, u32) {
    return Handle();
}
HHandle Stored(HHandle, HHandle, u32, u32) {
    return Handle();
}
u32 Prepare(HHandle) {
    return 1;
}
void Constant(const char*, const float*) {}
void Transform(HHandle, const float*) {}
const ZnClusterOps kGraphics = {Load, Mesh,  Sized, Sized,   Copy,    Material, Build,    Alpha,
                                Close, Caps, Light, Program, Stored,  Prepare,  Constant, Transform};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x40000) return 0;
    std::u16string names;
    for (u32 i = 0; i < data[0] % 64; ++i) {
        for (char c : "m" + std::to_string(i)) names += char16_t(c);
        names += char16_t(0);
    }
    names += char16_t(0);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    ZnZones* z = ZnImport(rect, 0, u32(size - 1), data + 1, names.c_str());
    if (z) {
        // Every imported zone answers its coverage queries within its block.
        for (const IZones::Zone& zone : z->zones.zones)
            for (u32 level = 0; level < 5; ++level)
                for (s32 c = -2; c <= 2; ++c) ZnZoneCoverage(z->zones, zone, level, zone.coverage[0] + c, zone.coverage[1] + c);
        ZnSetModelOps(&kModels);
        ZnSetClusterOps(&kGraphics);
        TrnTerrain* t = TrnCreate({rect[0], rect[1], rect[2], rect[3]}, 0);
        ZnSetTerrain(z, t);
        ZnUpdate(z, {100, 200, -500}, {600, 200, -100});
        TArray<HHandle> list;
        ZnDraw(z, 0, 16, 1.0f, 1, &list);
        TArray<u8> out;
        ZnCollect(z, 1, data[0] & 1, &out);
        if (out.Count() % ZN_COLLECT_RECORD_SIZE) __builtin_trap();
        ZnDestroy(z);
        TrnDestroy(t);
        ZnSetModelOps(nullptr);
        ZnSetClusterOps(nullptr);
    }
    return 0;
}
