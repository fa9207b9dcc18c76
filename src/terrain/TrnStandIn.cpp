#include "terrain/TrnStandIn.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <cmath>
#include <map>

namespace {

TrnStandInRecorder s_recorder = nullptr;
std::map<u32, std::vector<u8>> s_items;
u16 s_colours[256];
bool s_coloursMade = false;

void Record(const std::string& call) {
    if (s_recorder) s_recorder(call);
}

bool Inside(const TrnTerrain* t, float x, float y) {
    return x >= t->rect.x0 && x <= t->rect.x1 && y >= t->rect.y0 && y <= t->rect.y1;
}

}  // namespace

bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags) {
    KV_ASSERT(t && point && flags);
    *flags = 0;
    return Inside(t, point[0], point[1]);
}

uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (value) *value = 0;
    return 0;
}

uintptr_t TrnQueryTexture(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (!s_coloursMade) {
        for (u16& c : s_colours) c = 0x8410;  // mid grey in RGB 565
        s_coloursMade = true;
    }
    if (value) *value = 0;
    return reinterpret_cast<uintptr_t>(s_colours);
}

u32 TrnSetOverlayShown(TrnTerrain* t, u32 shown) {
    KV_ASSERT(t);
    return shown ? 0 : 1;
}

void ZnUpdate(ZnZones* zones, const Vec3&, const Vec3&) {
    KV_ASSERT(zones);
    Record("ZnUpdate");
}

void ZnDraw(ZnZones* zones, u32 pass, u32, float, u32, TArray<HHandle>* list) {
    KV_ASSERT(zones && list);
    Record("ZnDraw " + std::to_string(pass));
}

void ZnSetFadeOccluders(ZnZones* zones, u32 flag) {
    KV_ASSERT(zones);
    zones->fadeOccluders = flag;
    Record("ZnSetFadeOccluders " + std::to_string(flag));
}

void ZnCollect(ZnZones* zones, u32 kind, u32, TArray<u8>* out) {
    KV_ASSERTM(zones && out, "ZnCollect: no zones or output");
    KV_ASSERTM(kind <= 4, "ZnCollect: no such kind");
    auto it = s_items.find(kind);
    if (it == s_items.end()) return;
    for (u8 b : it->second) out->Add(b);
}

void TrnStandInSetRecorder(TrnStandInRecorder recorder) {
    s_recorder = recorder;
}

void ZnStandInSetItems(u32 kind, const std::vector<u8>& records) {
    if (records.empty()) s_items.erase(kind);
    else s_items[kind] = records;
}
